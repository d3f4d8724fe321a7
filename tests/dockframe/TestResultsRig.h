#pragma once

// What the test-results tests share: sensor entries and records, the report settings, and the
// frame's test results on a recording view.
#include "RecordingView.h"

#include "dockframe/TestResults.h"
#include "dockframe/TestResultsReport.h"
#include "docklink/DockTypes.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace vx8::test {

// SensorStatus words: bit 15 bump passed, bits 13-14 span result, bit 12 zero passed, bits 8-11 cause.
inline constexpr quint16 BumpPassed = 0x9100;    // bump and zero passed, no calibration
inline constexpr quint16 CalPassed = 0xB100;     // bump passed, calibrated, zero passed
inline constexpr quint16 BumpFailedCal = 0x3100; // bump failed, then calibrated
inline constexpr quint16 BumpFailed = 0x1100;    // bump failed, no calibration

inline quint16 spanStatus(int span, int cause, bool bump = false, bool zero = true)
{
    return quint16((bump ? 0x8000 : 0) | (span << 13) | (zero ? 0x1000 : 0) | (cause << 8));
}

inline TestSensorEntry sensor(int type, quint32 serial, quint16 status)
{
    TestSensorEntry s;
    s.SensorType = quint8(type);
    s.SensorSerial = serial;
    s.SensorStatus = status;
    return s;
}

// A record with an O2, an LEL, a VOC and a CO sensor in entries 6, 5, 3 and 0 (slots 0, 1, 3, 6).
inline TestRecord fourSensorRecord()
{
    TestRecord r;
    r.InstrumentSerial = 456789;
    r.TestTime = 880'000'000;
    r.InstrumentVersion = 112;
    r.InstrumentBattery = 41;
    r.InstrumentFlags = 0x6000; // rechargeable, vibrator installed
    r.PassFailFlags = 0xF800;   // overall, audio, vibrator, visual, fresh air passed
    r.AudioDbMin = 65;
    r.AudioDbMaxLeft = 95;
    r.AudioDbMaxRight = 96;
    r.VOCCode = 3;

    // clang-format off
    r.Sensors[6] = {.SensorSerial = 7001, .HighAlarm = 235, .LowAlarm = 195, .OldSpan = 208, .CalGasValue = 209,
                    .MaxPossibleSpan = 150, .BumpResponse = 207, .BumpTime = 12, .T63 = 20, .SensorType = 11,
                    .GasPort = 0, .GasValue = 209, .SensorStatus = BumpPassed};
    r.Sensors[5] = {.SensorSerial = 7002, .HighAlarm = 200, .WarningAlarm = 100, .OldSpan = 470, .CalGasValue = 500,
                    .MaxPossibleSpan = 180, .BumpResponse = 480, .BumpTime = 15, .T63 = 25, .SensorType = 21,
                    .GasPort = 1, .GasValue = 500, .SensorStatus = BumpPassed};
    r.Sensors[3] = {.SensorSerial = 7004, .TWAAlarm = 100, .STELAlarm = 0, .HighAlarm = 1000, .WarningAlarm = 500,
                    .OldSpan = 900, .CalGasValue = 1000, .MaxPossibleSpan = 200, .BumpResponse = 950, .BumpTime = 20,
                    .T63 = 30, .SensorType = 31, .GasPort = 2, .GasValue = 1000, .VOCRatio = 125,
                    .SensorStatus = CalPassed};
    r.Sensors[0] = {.SensorSerial = 7007, .TWAAlarm = 250, .STELAlarm = 1000, .HighAlarm = 2000, .WarningAlarm = 350,
                    .OldSpan = 800, .CalGasValue = 1000, .MaxPossibleSpan = 210, .BumpResponse = 970, .BumpTime = 18,
                    .T63 = 22, .SensorType = 81, .GasPort = 3, .GasValue = 1000, .SensorStatus = BumpPassed};
    // clang-format on
    // Entry 4 holds an empty slot marker, entries 1 and 2 nothing.
    r.Sensors[4].SensorType = 254;
    return r;
}

// A record with an O2 sensor in entry 6 and a CO sensor in entry 0.
inline TestRecord twoSensorRecord(quint16 passFail, quint16 status6, quint16 status0)
{
    TestRecord r;
    r.PassFailFlags = passFail;
    r.Sensors[6] = sensor(11, 1, status6);
    r.Sensors[0] = sensor(81, 2, status0);
    return r;
}

inline TestReportSettings reportSettings()
{
    TestReportSettings s;
    s.ProgramVersion = QStringLiteral("2.10");
    s.DockFirmware = QStringLiteral("7.56");
    s.DockSerial = 10001;
    s.BumpLow = 50;
    s.BumpHigh = 150;
    s.AudioMin = 90;
    s.AudioSpan = 20;
    s.FormatDateTime = [](const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); };
    s.VocName = [](int code) { return code == 3 ? QStringLiteral("Toluene") : QStringLiteral("?"); };
    return s;
}

inline QString ledState(const RecordingView& v, FrameLed led)
{
    const RecordingView::Led l = v.leds.value(led);
    if (!l.on) {
        return QStringLiteral("off");
    }
    return l.colour.name() + (l.blinking ? QStringLiteral(" blinking") : QString());
}

// The frame's test results on a recording view, printing into its log.
struct Results
{
    RecordingView view;
    TTestResults results{&view};
    QList<CertificateKind> printed;
    int sounds = 0;
    Results()
    {
        results.PlayFaultSound = [this] { ++sounds; };
        results.PrintCertificate = [this](CertificateKind k) {
            printed << k;
            view.AddLogLine(QStringLiteral("PRINTED %1").arg(int(k)));
        };
        results.FormatTime = [](const QDateTime& t) { return t.toString(QStringLiteral("hh:mm:ss")); };
        // The LEDs' colours as the frame is built with them.
        for (int i = 0; i <= int(FrameLed::MLSpanCalTest); ++i) {
            view.SetLedColor(FrameLed(i), LedLime);
        }
        view.SetLedColor(FrameLed::MLFaulted, LedRed);
        view.SetLedColor(FrameLed::MLProcessing, LedYellow);
        view.ledOps.clear();
    }
};

} // namespace vx8::test
