// The test results of a dock frame: the report texts, the check LEDs, the certificate, the battery
// display and the fault sound; and the report of a record read from a simulated dock over loopback.
#include "RecordingView.h"

#include "TestSupport.h"
#include "common/Formatting.h"
#include "common/Prompter.h"
#include "docklink/CalderwickVX8Dock.h"
#include "sim/SimServer.h"

#include "dockframe/TestResults.h"
#include "dockframe/TestResultsFormat.h"
#include "dockframe/TestResultsReport.h"
#include "dockframe/TestResultsSound.h"
#include "docklink/DockCodec.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace vx8;

namespace {

// SensorStatus words: bit 15 bump passed, bits 13-14 span result, bit 12 zero passed, bits 8-11 cause.
constexpr quint16 BumpPassed = 0x9100;    // bump and zero passed, no calibration
constexpr quint16 CalPassed = 0xB100;     // bump passed, calibrated, zero passed
constexpr quint16 BumpFailedCal = 0x3100; // bump failed, then calibrated
constexpr quint16 BumpFailed = 0x1100;    // bump failed, no calibration

quint16 spanStatus(int span, int cause, bool bump = false, bool zero = true)
{
    return quint16((bump ? 0x8000 : 0) | (span << 13) | (zero ? 0x1000 : 0) | (cause << 8));
}

TestSensorEntry sensor(int type, quint32 serial, quint16 status)
{
    TestSensorEntry s;
    s.SensorType = quint8(type);
    s.SensorSerial = serial;
    s.SensorStatus = status;
    return s;
}

// A record with an O2, an LEL, a VOC and a CO sensor in entries 6, 5, 3 and 0 (slots 0, 1, 3, 6).
TestRecord fourSensorRecord()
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

    TestSensorEntry o2 = sensor(11, 7001, BumpPassed);
    o2.HighAlarm = 235;
    o2.LowAlarm = 195;
    o2.GasPort = 0;
    o2.GasValue = 209;
    o2.BumpResponse = 207;
    o2.BumpTime = 12;
    o2.OldSpan = 208;
    o2.CalGasValue = 209;
    o2.MaxPossibleSpan = 150;
    o2.T63 = 20;
    r.Sensors[6] = o2;

    TestSensorEntry lel = sensor(21, 7002, BumpPassed);
    lel.WarningAlarm = 100;
    lel.HighAlarm = 200;
    lel.GasPort = 1;
    lel.GasValue = 500;
    lel.BumpResponse = 480;
    lel.BumpTime = 15;
    lel.OldSpan = 470;
    lel.CalGasValue = 500;
    lel.MaxPossibleSpan = 180;
    lel.T63 = 25;
    r.Sensors[5] = lel;

    TestSensorEntry voc = sensor(31, 7004, CalPassed);
    voc.WarningAlarm = 500;
    voc.HighAlarm = 1000;
    voc.STELAlarm = 0;
    voc.TWAAlarm = 100;
    voc.VOCRatio = 125;
    voc.GasPort = 2;
    voc.GasValue = 1000;
    voc.BumpResponse = 950;
    voc.BumpTime = 20;
    voc.OldSpan = 900;
    voc.CalGasValue = 1000;
    voc.MaxPossibleSpan = 200;
    voc.T63 = 30;
    r.Sensors[3] = voc;

    TestSensorEntry co = sensor(81, 7007, BumpPassed);
    co.WarningAlarm = 350;
    co.HighAlarm = 2000;
    co.STELAlarm = 1000;
    co.TWAAlarm = 250;
    co.GasPort = 3;
    co.GasValue = 1000;
    co.BumpResponse = 970;
    co.BumpTime = 18;
    co.OldSpan = 800;
    co.CalGasValue = 1000;
    co.MaxPossibleSpan = 210;
    co.T63 = 22;
    r.Sensors[0] = co;
    // Entry 4 holds an empty slot marker, entries 1 and 2 nothing.
    r.Sensors[4].SensorType = 254;
    return r;
}

TestReportSettings reportSettings()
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

// Everything the frame was told, in the order it appears in the process log.
const char* const fourSensorReport = R"( 
******** Testing Details ********
Test Date: @DATE@
VX8 PC: 2.10
Dock Firmware: 7.56
Dock Serial #: 10001
Instrument Type: KOR7
Instrument Serial #: 000456789
Instrument Version: 1.12
Battery Type: Rechargeable
Battery: 4.1v
 
O2 Sensor (007001)
************************
High Alarm: 23.5 %
Low Alarm: 19.5 %
Gas Port: 1
Gas Value: 20.9 %
Bump Response: 20.7 % (Range: 22.9 %(102%) to 18.9 % (98%)
Bump Time: 12
Cal From: 20.8 %
Cal To: 20.9 %
Max Possible Span: 150
SQF: 20
 
LEL Sensor (007002)
************************
Warning Alarm: 10.0 %
Danger Alarm: 20.0 %
Gas Port: 2
Gas Value: 50.0 %
Bump Response: 48.0 % (Range: 75.0 %(150%) to 25.0 % (50%)
Bump Time: 15
Cal From: 47.0 %
Cal To: 50.0 %
Max Possible Span: 180
SQF: 25
 
VOC Sensor (007004)
************************
Display VOC Name: Toluene
Display VOC Ratio: 1.25
Warning Alarm: 50.0 ppm
Danger Alarm: 100.0 ppm
STEL Alarm: Disabled
TWA Alarm: 10.0 ppm
** Note: All Bump Test and Calibration values are based on Calibration gas (Isobutylene) not displayed VOC **
Gas Port: 3
Gas Value: 100.0 ppm
Bump Response: 95.0 ppm (Range: 150.0 ppm(150%) to 50.0 ppm (50%)
Bump Time: 20
Cal From: 90.0 ppm
Cal To: 100.0 ppm
Max Possible Span: 200
SQF: 30
 
CO Sensor (007007)
************************
Warning Alarm: 35.0 ppm
Danger Alarm: 200.0 ppm
STEL Alarm: 100.0 ppm
TWA Alarm: 25.0 ppm
Gas Port: 4
Gas Value: 100.0 ppm
Bump Response: 97.0 ppm (Range: 150.0 ppm(150%) to 50.0 ppm (50%)
Bump Time: 18
Cal From: 80.0 ppm
Cal To: 100.0 ppm
Max Possible Span: 210
SQF: 22
 
PassFail Byte: 63488
Flags Word: 24576
Audio DB Min: 65
 Audio DB Max(Left Alarm): 95
Audio DB Max(Right Alarm): 96
Audio Test Parameters:
1)   Peak on Left Alarm: >90 dBAs 
2)  Peak on Right Alarm: >85 dBAs 
3) Peak Change From Min: >20 dBAs
Audio Test:  Passed
Visual Test:  Passed
Vibrator Test:  Passed
*****Fresh Air Calibration(s)****
O2 (007001):  Passed
LEL (007002):  Passed
VOC (007004):  Passed
CO (007007):  Passed

KOR7 Fresh Air Cal:  Passed
*****Bump Test(s)****
O2 (007001):  Passed
LEL (007002):  Passed
VOC (007004):  Passed
CO (007007):  Passed
*****Gas Calibrations(s)****
O2 (007001):  Not Performed
LEL (007002):  Not Performed
VOC (007004):  Passed
CO (007007):  Not Performed

Testing Result:  Pass
Determining Battery Status
PRINTED 0
**********************************************)";

QString ledState(const RecordingView& v, FrameLed led)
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

} // namespace

class TestResultsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void gasValueAndAlarmTexts_data();
    void gasValueAndAlarmTexts();
    void roundTo5_data();
    void roundTo5();
    void batteryLevels_data();
    void batteryLevels();
    void configurationViewTexts_data();
    void configurationViewTexts();

    void fullReportOfFourSensors();
    void sensorRowsFollowTheReportOrder();
    void spanFaultCauseLines_data();
    void spanFaultCauseLines();
    void checkLedsAndOverallResult_data();
    void checkLedsAndOverallResult();
    void failureDarkensTheOkLed();
    void certificateChoice_data();
    void certificateChoice();
    void storedRecordPostingLeavesTheFrameAlone();

    void unreadRecordReportsNothing();
    void recordReadFromASimulatedDock_data();
    void recordReadFromASimulatedDock();
    void reportDroppedWhenTheFrameGoesDuringTheRead();
    void demoScenarioLoads();

    void batteryDisplay_data();
    void batteryDisplay();
    void chargeTimeNeedsAChargeStartOfThisInstrument();

    void faultSoundFailuresAreLoggedOnce_data();
    void faultSoundFailuresAreLoggedOnce();
};

void TestResultsTest::gasValueAndAlarmTexts_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("withUnit");
    QTest::addColumn<QString>("gasText");
    QTest::addColumn<QString>("alarmText");

    QTest::newRow("O2") << 209 << 11 << true << "20.9 %" << "20.9 %";
    QTest::newRow("O2 negative") << -4 << 11 << true << "-0.4 %" << "-0.4 %";
    QTest::newRow("LEL") << 500 << 21 << true << "50.0 %" << "50.0 %";
    QTest::newRow("LEL no unit") << 55 << 25 << false << "5.5" << "5.5";
    QTest::newRow("CH4 41 thousandths") << 2500 << 41 << true << "2.50 %" << "2.50 %";
    QTest::newRow("CO2 rounds half away") << 1005 << 70 << true << "1.01 %" << "1.01 %";
    QTest::newRow("ClO2 alarm two decimals") << 1234 << 141 << true << "12.3 ppm" << "12.34 ppm";
    QTest::newRow("PH3 alarm two decimals") << 55 << 181 << true << "5.5 ppm" << "5.50 ppm";
    QTest::newRow("CO") << 350 << 81 << true << "35.0 ppm" << "35.0 ppm";
    QTest::newRow("VOC") << 1000 << 31 << true << "100.0 ppm" << "100.0 ppm";
    QTest::newRow("unknown type") << 7 << 250 << true << "0.7 ppm" << "0.7 ppm";
    QTest::newRow("zero: value 0, alarm disabled") << 0 << 81 << true << "0.0 ppm" << "Disabled";
    QTest::newRow("zero O2 alarm disabled, no unit") << 0 << 11 << false << "0.0" << "Disabled";
}

void TestResultsTest::gasValueAndAlarmTexts()
{
    QFETCH(int, value);
    QFETCH(int, type);
    QFETCH(bool, withUnit);
    QFETCH(QString, gasText);
    QFETCH(QString, alarmText);
    QCOMPARE(FormatGasValueLevel(value, type, withUnit), gasText);
    bool disabled = true;
    QCOMPARE(FormatAlarmLevel(value, type, withUnit, &disabled), alarmText);
    QCOMPARE(disabled, value == 0);
}

void TestResultsTest::roundTo5_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("shown");
    const int rows[][2] = {{-11, 95}, {-1, 95}, {0, 5},   {9, 5},   {10, 10}, {14, 10},
                           {50, 50},  {94, 90}, {95, 95}, {99, 95}, {100, 95}, {250, 95}};
    for (const auto& r : rows) {
        QTest::addRow("%d", r[0]) << r[0] << r[1];
    }
}

void TestResultsTest::roundTo5()
{
    QFETCH(int, percent);
    QFETCH(int, shown);
    QCOMPARE(RoundTo5(percent), shown);
}

void TestResultsTest::batteryLevels_data()
{
    QTest::addColumn<bool>("charging");
    QTest::addColumn<int>("millivolts");
    QTest::addColumn<QString>("percentText");
    QTest::addColumn<int>("position");

    QTest::newRow("charging 3750") << true << 3750 << "50" << 50;
    QTest::newRow("charging 4300 above full") << true << 4300 << "95" << 95;
    QTest::newRow("charging at full") << true << 4200 << "100" << 95;
    QTest::newRow("charging 3349 rounds to 5") << true << 3349 << "5" << 5;
    QTest::newRow("charging 3305 rounds to 1") << true << 3305 << "1" << 5;
    QTest::newRow("charging at empty") << true << 3300 << "0" << 5;
    // Below empty is the lowest step, not 95 %.
    QTest::newRow("charging 3200 below empty") << true << 3200 << "0" << 5;
    QTest::newRow("charging 0 mV") << true << 0 << "0" << 5;
    QTest::newRow("resting 3302") << false << 3302 << "0" << 5;
    QTest::newRow("resting 3750") << false << 3750 << "50" << 50;
    QTest::newRow("resting 3309 cut to 3305") << false << 3309 << "1" << 5;
    QTest::newRow("resting 4100") << false << 4100 << "89" << 85;
    QTest::newRow("resting 4300") << false << 4300 << "111" << 95;
    QTest::newRow("resting 3100 below empty") << false << 3100 << "0" << 5;
}

void TestResultsTest::batteryLevels()
{
    QFETCH(bool, charging);
    QFETCH(int, millivolts);
    QFETCH(QString, percentText);
    QFETCH(int, position);
    const BatteryLevel level = charging ? ChargingBatteryLevel(millivolts) : RestingBatteryLevel(millivolts);
    QCOMPARE(level.percentText, percentText);
    QCOMPARE(level.position, position);
}

void TestResultsTest::configurationViewTexts_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("time");
    QTest::newRow("07:30") << 450 << "07:30";
    QTest::newRow("midnight") << 0 << "00:00";
    QTest::newRow("last minute") << 1439 << "23:59";
    QTest::newRow("ten o'clock") << 600 << "10:00";
    QTest::newRow("no time set") << NoTimeSet << "";
}

void TestResultsTest::configurationViewTexts()
{
    QFETCH(int, minutes);
    QFETCH(QString, time);
    QCOMPARE(MinutesToTime(minutes, QLocale::c()), time);
    QCOMPARE(TwoDigits(0), QStringLiteral("00"));
    QCOMPARE(TwoDigits(9), QStringLiteral("09"));
    QCOMPARE(TwoDigits(10), QStringLiteral("10"));
    QCOMPARE(TwoDigits(123), QStringLiteral("123"));
    QCOMPARE(TimeSeparator(QLocale(QLocale::Finnish, QLocale::Finland)), QStringLiteral("."));
}

void TestResultsTest::fullReportOfFourSensors()
{
    Results r;
    TestReportSettings settings = reportSettings();
    settings.PrintCalCerticate = QStringLiteral("True");
    const TestRecord record = fourSensorRecord();
    r.results.ShowTestRecord(record, QStringLiteral("000456789"), settings);

    QString expected = QString::fromUtf8(fourSensorReport);
    expected.replace(QStringLiteral("@DATE@"),
                     dock::FromCalderVX8Time(record.TestTime).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    const QStringList want = expected.split(u'\n');
    for (int i = 0; i < std::min(want.size(), r.view.log.size()); ++i) {
        QCOMPARE(r.view.log[i], want[i]);
    }
    QCOMPARE(r.view.log.size(), want.size());

    QCOMPARE(r.printed, QList<CertificateKind>{CertificateKind::Calibration});
    QCOMPARE(r.sounds, 0);
    QVERIFY(r.view.testDetailsVisible);
    QVERIFY(r.view.spanTestLabelVisible);
    QVERIFY(r.results.TestRecordRead());
    QCOMPARE(r.view.battVoltText, QStringLiteral("Rechargeable: 4.1v"));
    for (FrameLed led : {FrameLed::MLAudioTest, FrameLed::MLVisualTest, FrameLed::MLVibratorTest,
                         FrameLed::MLZeroCalTest, FrameLed::MLBumpTest, FrameLed::MLSpanCalTest}) {
        QCOMPARE(ledState(r.view, led), QStringLiteral("#00ff00"));
    }
    // A rechargeable instrument that passed waits for its battery state.
    QCOMPARE(ledState(r.view, FrameLed::MLCalComplete), QStringLiteral("#ffff00"));
    QCOMPARE(r.view.leds.value(FrameLed::MLCalComplete).hint,
             QStringLiteral("Testing Completed: Determining Battery Status"));
    QCOMPARE(r.view.leds.value(FrameLed::BattStatus).hint, QStringLiteral("Battery Type: Rechargable"));
    QCOMPARE(r.view.frameStatus[0].value(0), QStringLiteral("Last Action: Determining Battery Status"));

    const CertificateContents& c = r.view.certificate;
    QCOMPARE(c.InstrumentModel, QStringLiteral("KOR7"));
    QCOMPARE(c.SerialNumber, QStringLiteral("000456789"));
    QCOMPARE(c.Date, dock::FromCalderVX8Time(record.TestTime));
    QCOMPARE(c.FilledRows, 4);
    QCOMPARE(c.Rows[0], (CertificateRow{"O2", "007001", "Bump Passed", "", ""}));
    QCOMPARE(c.Rows[1], (CertificateRow{"LEL", "007002", "Bump Passed", "", ""}));
    QCOMPARE(c.Rows[2], (CertificateRow{"VOC", "007004", "90.0 ppm", "100.0 ppm", "20.0 ppm"}));
    QCOMPARE(c.Rows[3], (CertificateRow{"CO", "007007", "Bump Passed", "", ""}));
    QCOMPARE(c.Rows[4], CertificateRow{});
}

void TestResultsTest::sensorRowsFollowTheReportOrder()
{
    // The lines of one entry are the record report's lines of that entry; an empty entry has none.
    {
        const TestRecord four = fourSensorRecord();
        const QStringList report = BuildTestDetails(four, QStringLiteral("x"), reportSettings()).Lines;
        const QStringList voc = SensorReportLines(four.Sensors[3], four.VOCCode, reportSettings());
        QCOMPARE(voc.size(), 18);
        QCOMPARE(report.mid(report.indexOf(voc.first()), voc.size()), voc);
        QVERIFY(SensorReportLines(four.Sensors[4], 0, reportSettings()).isEmpty());
        QVERIFY(SensorReportLines(four.Sensors[1], 0, reportSettings()).isEmpty());
    }
    // Blocks 6, 3 and 0 fill rows 0, 1 and 2; with "Calibrate Now" every row carries values.
    TestRecord record;
    record.Sensors[6] = sensor(11, 1, BumpPassed);
    record.Sensors[3] = sensor(101, 2, BumpPassed);
    record.Sensors[0] = sensor(81, 3, CalPassed);
    for (const bool calNow : {false, true}) {
        TestReportSettings s = reportSettings();
        s.CalNow = calNow ? QStringLiteral("True") : QStringLiteral("False");
        const TestDetails d = BuildTestDetails(record, QStringLiteral("x"), s);
        QCOMPARE(d.Certificate.FilledRows, 3);
        QCOMPARE(d.Certificate.Rows[0].SensorSerial, QStringLiteral("000001"));
        QCOMPARE(d.Certificate.Rows[1].SensorName, QStringLiteral("H2S"));
        QCOMPARE(d.Certificate.Rows[2].SensorSerial, QStringLiteral("000003"));
        QCOMPARE(d.Certificate.Rows[0].CalFrom, calNow ? QStringLiteral("0.0 %") : QStringLiteral("Bump Passed"));
        QCOMPARE(d.Certificate.Rows[2].CalFrom, QStringLiteral("0.0 ppm"));
        QCOMPARE(d.Certificate.Rows[3], CertificateRow{});
    }
}

void TestResultsTest::spanFaultCauseLines_data()
{
    QTest::addColumn<int>("span");
    QTest::addColumn<int>("cause");
    QTest::addColumn<QStringList>("lines");
    const QString failed = QStringLiteral("** CO (000005):  FAILED **");
    QTest::newRow("cause 0") << 2 << 0 << QStringList{failed, "** CAUSE: No Gas Detected **"};
    QTest::newRow("cause 1 adds none") << 2 << 1 << QStringList{failed};
    QTest::newRow("cause 2") << 2 << 2
                             << QStringList{failed,
                                            "** CAUSE: Reading Decreased, Possible Sensor Failure or Gas Tank Empty **"};
    QTest::newRow("cause 3") << 2 << 3 << QStringList{failed, "** CAUSE: Sensor Output to Low **"};
    QTest::newRow("cause 4") << 2 << 4 << QStringList{failed, "** CAUSE: Sensor Output to High **"};
    QTest::newRow("cause 5") << 2 << 5 << QStringList{failed, "** CAUSE: PID Lamp Did Not Start **"};
    QTest::newRow("cause 9") << 2 << 9 << QStringList{failed, "** CAUSE: Unknown (9)**"};
    QTest::newRow("no gas detected") << 3 << 0 << QStringList{"** CO (000005):  NO GAS DETECTED **"};
}

void TestResultsTest::spanFaultCauseLines()
{
    QFETCH(int, span);
    QFETCH(int, cause);
    QFETCH(QStringList, lines);
    TestRecord record;
    record.PassFailFlags = 0xF800;
    record.Sensors[2] = sensor(81, 5, spanStatus(span, cause));
    const PostedResults p = BuildPostedResults(record, reportSettings(), true, true);
    const qsizetype at = p.Lines.indexOf(QStringLiteral("*****Gas Calibrations(s)****"));
    QVERIFY(at >= 0);
    QCOMPARE(p.Lines.mid(at + 1, lines.size()), lines);
    const QString stars37(37, u'*');
    QCOMPARE(p.Lines.mid(at + 1 + lines.size(), 5),
             (QStringList{stars37, "*", "* GAS CAL FAILURE: Check Results Above", "*", stars37}));
    QCOMPARE(p.SpanCal, CheckLed::Failed);
    QVERIFY(p.CalFailed);
}

void TestResultsTest::checkLedsAndOverallResult_data()
{
    QTest::addColumn<quint16>("passFail");
    QTest::addColumn<quint16>("instrumentFlags");
    QTest::addColumn<quint16>("status6");
    QTest::addColumn<quint16>("status0");
    QTest::addColumn<bool>("faultedBefore");
    QTest::addColumn<QStringList>("leds");  // audio, visual, vibrator, zero, bump, span, cal complete, fault
    QTest::addColumn<int>("sounds");
    QTest::addColumn<QStringList>("markers"); // lines the report must hold

    const QString green = QStringLiteral("#00ff00"), red = QStringLiteral("#ff0000");
    const QString redBlink = red + QStringLiteral(" blinking"), off = QStringLiteral("off");
    QTest::newRow("all passed, alkaline")
        << quint16(0xF800) << quint16(0x2000) << BumpPassed << BumpPassed << false
        << QStringList{green, green, green, green, green, off, green, off} << 0 << QStringList{"Testing Result:  Pass"};
    QTest::newRow("bump passed in 6, failed in 0: the bump LED is off")
        << quint16(0xF800) << quint16(0x2000) << BumpPassed << BumpFailed << false
        << QStringList{green, green, green, green, off, off, green, off} << 0
        << QStringList{"O2 (000001):  Passed", "CO (000002):  FAILED"};
    QTest::newRow("bump failed in 6, passed in 0: still off")
        << quint16(0xF800) << quint16(0x2000) << BumpFailed << BumpPassed << false
        << QStringList{green, green, green, green, off, off, green, off} << 0
        << QStringList{"O2 (000001):  FAILED", "CO (000002):  Passed"};
    QTest::newRow("failed bump calibrated: span green, bump off")
        << quint16(0xF800) << quint16(0x2000) << BumpFailedCal << BumpPassed << false
        << QStringList{green, green, green, green, off, green, green, off} << 0
        << QStringList{"O2 (000001):  Passed"};
    QTest::newRow("calibration passed then failed: span red")
        << quint16(0x7800) << quint16(0x2000) << CalPassed << spanStatus(2, 3, true) << false
        << QStringList{green, green, green, green, green, redBlink, off, red} << 1
        << QStringList{"** CAUSE: Sensor Output to Low **", "Test Result:  FAILURE"};
    QTest::newRow("calibration failed then passed: span stays red")
        << quint16(0x7800) << quint16(0x2000) << spanStatus(2, 0, true) << CalPassed << false
        << QStringList{green, green, green, green, green, redBlink, off, red} << 1
        << QStringList{"** CAUSE: No Gas Detected **"};
    QTest::newRow("vibrator not installed, audio and visual failed")
        << quint16(0x8800) << quint16(0) << BumpPassed << BumpPassed << false
        << QStringList{redBlink, redBlink, off, green, green, off, green, off} << 0
        << QStringList{"Audio Test:  FAILED", "Visual Test:  FAILED", "Vibrator Test:  Not Installed"};
    QTest::newRow("vibrator failed")
        << quint16(0xD800) << quint16(0x2000) << BumpPassed << BumpPassed << false
        << QStringList{green, green, redBlink, green, green, off, green, off} << 0
        << QStringList{"Vibrator Test:  FAILED"};
    QTest::newRow("fresh air failed and overall failed: two sounds")
        << quint16(0x7000) << quint16(0x2000) << spanStatus(0, 1, true, false) << BumpPassed << false
        << QStringList{green, green, green, redBlink, green, off, off, red} << 2
        << QStringList{"O2 (000001):  FAILED", "KOR7 FRESH AIR CAL FAILURE: Check Results Above",
                       "Test Result:  FAILURE"};
    QTest::newRow("pass while the fault LED is lit keeps the OK LED dark")
        << quint16(0xF800) << quint16(0x2000) << BumpPassed << BumpPassed << true
        << QStringList{green, green, green, green, green, off, off, redBlink} << 0
        << QStringList{"Testing Result:  Pass"};
}

void TestResultsTest::checkLedsAndOverallResult()
{
    QFETCH(quint16, passFail);
    QFETCH(quint16, instrumentFlags);
    QFETCH(quint16, status6);
    QFETCH(quint16, status0);
    QFETCH(bool, faultedBefore);
    QFETCH(QStringList, leds);
    QFETCH(int, sounds);
    QFETCH(QStringList, markers);

    Results r;
    if (faultedBefore) {
        LEDFault(r.view, FrameLed::MLFaulted);
    }
    TestRecord record;
    record.PassFailFlags = passFail;
    record.InstrumentFlags = instrumentFlags;
    record.Sensors[6] = sensor(11, 1, status6);
    record.Sensors[0] = sensor(81, 2, status0);
    QStringList memo;
    r.results.PostTestResults([&](const QString& l) { memo << l; }, record, reportSettings(), true, true);

    const FrameLed order[] = {FrameLed::MLAudioTest,  FrameLed::MLVisualTest, FrameLed::MLVibratorTest,
                              FrameLed::MLZeroCalTest, FrameLed::MLBumpTest,   FrameLed::MLSpanCalTest,
                              FrameLed::MLCalComplete, FrameLed::MLFaulted};
    QStringList got;
    for (FrameLed led : order) {
        got << ledState(r.view, led);
    }
    QCOMPARE(got, leds);
    QCOMPARE(r.sounds, sounds);
    for (const QString& m : markers) {
        QVERIFY2(memo.contains(m), qPrintable(m));
    }
    QCOMPARE(memo.last(), QString(46, u'*'));
    QVERIFY(r.view.log.isEmpty()); // the memo given, not the frame's log
}

void TestResultsTest::failureDarkensTheOkLed()
{
    // The dock's battery event during the test lit the OK LED; the failed record turns it off.
    Results r;
    r.results.VexaExpressDock1BatteryStatus(false, true, 4100, QDateTime::currentDateTime());
    QCOMPARE(ledState(r.view, FrameLed::MLCalComplete), QStringLiteral("#00ff00"));
    TestRecord record;
    record.PassFailFlags = 0x7800;
    record.Sensors[6] = sensor(11, 1, BumpPassed);
    r.results.PostTestResults([](const QString&) {}, record, reportSettings(), true, false);
    QCOMPARE(ledState(r.view, FrameLed::MLCalComplete), QStringLiteral("off"));
    QCOMPARE(ledState(r.view, FrameLed::MLFaulted), QStringLiteral("#ff0000"));
    // Later battery events leave it off while the fault LED is lit.
    r.results.VexaExpressDock1BatteryStatus(false, true, 4100, QDateTime::currentDateTime());
    QCOMPARE(ledState(r.view, FrameLed::MLCalComplete), QStringLiteral("off"));
}

void TestResultsTest::certificateChoice_data()
{
    QTest::addColumn<QString>("printCal");
    QTest::addColumn<QString>("printBump");
    QTest::addColumn<quint16>("status6");
    QTest::addColumn<quint16>("status0");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<bool>("allowPrint");
    QTest::addColumn<int>("kind");

    QTest::newRow("calibration passed") << "True" << "False" << CalPassed << BumpPassed << true << true << 0;
    QTest::newRow("calibrations 1 and 2: no calibration certificate")
        << "True" << "False" << CalPassed << spanStatus(2, 3, true) << true << true << -1;
    QTest::newRow("calibrations 1 and 2, bumps passed: the bump certificate instead")
        << "True" << "True" << CalPassed << spanStatus(2, 3, true) << true << true << 1;
    QTest::newRow("bump only, two bumps passed") << "False" << "True" << BumpPassed << BumpPassed << true << true << 1;
    QTest::newRow("cal asked but no calibration: bump certificate")
        << "True" << "True" << BumpPassed << BumpPassed << true << true << 1;
    QTest::newRow("a bump failed: no bump certificate")
        << "False" << "True" << BumpPassed << BumpFailedCal << true << true << -1;
    QTest::newRow("switch must be exactly True") << "true" << "TRUE" << CalPassed << BumpPassed << true << true << -1;
    QTest::newRow("test failed") << "True" << "True" << CalPassed << BumpPassed << false << true << -1;
    QTest::newRow("print not allowed") << "True" << "True" << CalPassed << BumpPassed << true << false << -1;
}

void TestResultsTest::certificateChoice()
{
    QFETCH(QString, printCal);
    QFETCH(QString, printBump);
    QFETCH(quint16, status6);
    QFETCH(quint16, status0);
    QFETCH(bool, passed);
    QFETCH(bool, allowPrint);
    QFETCH(int, kind);

    Results r;
    TestReportSettings s = reportSettings();
    s.PrintCalCerticate = printCal;
    s.PrintBumpCerticate = printBump;
    TestRecord record;
    record.PassFailFlags = passed ? 0xF800 : 0x7800;
    record.Sensors[6] = sensor(11, 1, status6);
    record.Sensors[0] = sensor(81, 2, status0);
    QStringList memo;
    const PostedResults p =
        r.results.PostTestResults([&](const QString& l) { memo << l; }, record, s, true, allowPrint);
    QCOMPARE(int(p.Print), kind);
    QCOMPARE(r.printed.size(), kind < 0 ? 0 : 1);
}

void TestResultsTest::storedRecordPostingLeavesTheFrameAlone()
{
    // The stored-record download posts without LEDs, sound or print: only lines.
    Results r;
    TestReportSettings s = reportSettings();
    s.PrintCalCerticate = QStringLiteral("True");
    TestRecord record = fourSensorRecord();
    QStringList memo;
    r.results.PostTestResults([&](const QString& l) { memo << l; }, record, s, false, false);
    QVERIFY(r.view.ledOps.isEmpty());
    QCOMPARE(r.sounds, 0);
    QVERIFY(r.printed.isEmpty());
    QVERIFY(!memo.contains(QStringLiteral("Determining Battery Status")));
    QCOMPARE(memo.mid(memo.size() - 3),
             (QStringList{QString(), QStringLiteral("Testing Result:  Pass"), QString(46, u'*')}));

    record.PassFailFlags = 0x3000; // failed, fresh air failed
    memo.clear();
    r.results.PostTestResults([&](const QString& l) { memo << l; }, record, s, false, false);
    QCOMPARE(r.sounds, 0);
    QVERIFY(r.view.ledOps.isEmpty());
    QVERIFY(memo.contains(QStringLiteral("Test Result:  FAILURE")));
}

void TestResultsTest::unreadRecordReportsNothing()
{
    Results r;
    // A certificate of the previous instrument is emptied before the read.
    r.results.ShowTestRecord(fourSensorRecord(), QStringLiteral("1"), reportSettings());
    r.view.log.clear();
    r.view.ledOps.clear();
    r.view.testDetailsVisible = false;
    auto task = r.results.DisplayTestResults(
        []() -> QCoro::Task<std::optional<TestRecord>> { co_return std::nullopt; }, QStringLiteral("000000001"), 112,
        reportSettings());
    const bool ok = QCoro::waitFor(std::move(task));
    QVERIFY(!ok);
    QVERIFY(r.view.log.isEmpty());
    QVERIFY(r.view.ledOps.isEmpty());
    QVERIFY(!r.view.testDetailsVisible);
    QCOMPARE(r.view.certificatePrepared, 1);
    QCOMPARE(r.view.certificate.FilledRows, 0);
    QCOMPARE(r.results.Certificate().FilledRows, 0);

    auto task2 = r.results.DisplayTestResults(
        []() -> QCoro::Task<std::optional<TestRecord>> { co_return fourSensorRecord(); }, QStringLiteral("000456789"),
        112, reportSettings());
    QVERIFY(QCoro::waitFor(std::move(task2)));
    QCOMPARE(r.view.certificatePrepared, 2);
    QCOMPARE(r.view.certificate.FilledRows, 4);
    QVERIFY(r.view.testDetailsVisible);
}

void TestResultsTest::recordReadFromASimulatedDock_data()
{
    QTest::addColumn<QJsonObject>("gtrFault"); // empty: none
    QTest::addColumn<bool>("read");
    QTest::newRow("record read") << QJsonObject{} << true;
    QTest::newRow("refused") << QJsonObject{{"command", "GTR"}, {"kind", "nak"}} << false;
    QTest::newRow("cut short") << QJsonObject{{"command", "GTR"}, {"kind", "cut"}, {"bytes", 100}} << false;
    QTest::newRow("no reply") << QJsonObject{{"command", "GTR"}, {"kind", "noReply"}} << false;
}

void TestResultsTest::recordReadFromASimulatedDock()
{
    QFETCH(QJsonObject, gtrFault);
    QFETCH(bool, read);

    // A dock that tests on its own: the instrument's CO sensor (slot 3) fails its bump and is
    // calibrated; the record stays in the dock for GTR.
    static int rig = 0;
    const QString address =
        QStringLiteral("127.0.%1.%2").arg(150 + QCoreApplication::applicationPid() % 50).arg(10 + rig++);
    const QJsonObject dock{{"serial", 10007},
                           {"standalone", true},
                           {"instrument", QJsonObject{{"serial", 456789},
                                                      {"result", 0},
                                                      {"testDuration", 400},
                                                      {"failedBump", QJsonArray{3}}}}};
    sim::SimServer sim;
    QString error;
    QVERIFY2(sim.loadScenario(QJsonObject{{"controlPort", 0},
                                          {"dataPort", 0},
                                          {"firstAddress", address},
                                          {"discovery", QJsonObject{{"enabled", false}}},
                                          {"docks", QJsonArray{dock}}},
                              &error),
             qPrintable(error));
    QSignalSpy completed(sim.dock(0), &sim::SimDock::testCompleted);
    QVERIFY2(sim.start(&error), qPrintable(error));
    QVERIFY(completed.wait(vx8::test::scaled(10000)));
    QCOMPARE(completed.first().first().toInt(), 0);
    if (!gtrFault.isEmpty()) {
        QVERIFY2(sim.dock(0)->addFault(gtrFault, &error), qPrintable(error));
    }

    UnattendedPrompter prompter;
    prompter.setEcho(false);
    TCalderwickVX8Dock link(nullptr, &prompter);
    link.SetEthernetAddress(sim.dock(0)->address().toString());
    link.SetPorts(sim.dock(0)->controlPort(), sim.dock(0)->dataPort());
    link.SetCommandTimeOut(1000);
    QVERIFY(QCoro::waitFor(link.EnableDock(true)));

    Results r;
    TestReportSettings settings = reportSettings();
    settings.PrintBumpCerticate = QStringLiteral("True");
    auto gtr = [&link]() -> QCoro::Task<std::optional<TestRecord>> {
        const bool ok = co_await link.GetTestRecord();
        if (!ok) {
            co_return std::nullopt;
        }
        co_return link.TestRecord();
    };
    const bool ok = QCoro::waitFor(r.results.DisplayTestResults(gtr, QStringLiteral("000456789"), 112, settings));
    QCOMPARE(ok, read);
    if (!read) {
        QVERIFY(r.view.log.isEmpty());
        QVERIFY(r.view.ledOps.isEmpty());
        QCOMPARE(r.view.certificate.FilledRows, 0);
        QVERIFY(!r.results.TestRecordRead());
        return;
    }
    // The record of the dock, as the dock stored it, is what the report shows.
    const std::optional<TestRecord> stored = dock::decodeTestRecord(sim.dock(0)->lastTestRecord());
    QVERIFY(stored);
    const TestDetails details = BuildTestDetails(*stored, QStringLiteral("000456789"), settings);
    QCOMPARE(r.view.log.mid(0, details.Lines.size()), details.Lines);
    QVERIFY(r.view.log.contains(QStringLiteral("Instrument Serial #: 000456789")));
    const auto coEntry = std::find_if(stored->Sensors.begin(), stored->Sensors.end(),
                                      [](const TestSensorEntry& e) { return e.SensorType >= 80 && e.SensorType <= 99; });
    QVERIFY(coEntry != stored->Sensors.end());
    const QString co = QStringLiteral("CO (") + FormatSensorSerial(coEntry->SensorSerial) + u')';
    const qsizetype bumps = r.view.log.indexOf(QStringLiteral("*****Bump Test(s)****"));
    QVERIFY(r.view.log.indexOf(co + QStringLiteral(":  FAILED"), bumps) > bumps);
    QVERIFY(r.view.log.contains(QStringLiteral("Testing Result:  Pass")));
    // A bump failed: the bump LED stays dark, the calibration LED is green, no bump certificate.
    QCOMPARE(ledState(r.view, FrameLed::MLBumpTest), QStringLiteral("off"));
    QCOMPARE(ledState(r.view, FrameLed::MLSpanCalTest), QStringLiteral("#00ff00"));
    QVERIFY(r.printed.isEmpty());
    // Four sensors, all calibrated: every row carries the calibration values.
    QCOMPARE(r.view.certificate.FilledRows, 4);
    for (int i = 0; i < 4; ++i) {
        QVERIFY(r.view.certificate.Rows[std::size_t(i)].CalFrom.endsWith(QStringLiteral(" %")) ||
                r.view.certificate.Rows[std::size_t(i)].CalFrom.endsWith(QStringLiteral(" ppm")));
        QVERIFY(!r.view.certificate.Rows[std::size_t(i)].SpanReserve.isEmpty());
    }
    QVERIFY(r.view.testDetailsVisible);
    QVERIFY(r.results.TestRecordRead());
}

void TestResultsTest::reportDroppedWhenTheFrameGoesDuringTheRead()
{
    auto view = std::make_unique<RecordingView>();
    auto results = std::make_unique<TTestResults>(view.get());
    bool readEnded = false;
    auto task = results->DisplayTestResults(
        [&readEnded]() -> QCoro::Task<std::optional<TestRecord>> {
            QTimer t;
            t.setSingleShot(true);
            t.start(50);
            co_await t;
            readEnded = true;
            co_return fourSensorRecord();
        },
        QStringLiteral("000456789"), 112, reportSettings());
    results.reset(); // the frame goes while the dock answers
    const bool ok = QCoro::waitFor(std::move(task));
    QVERIFY(readEnded);
    QVERIFY(!ok);
    QVERIFY(view->log.isEmpty());
}

void TestResultsTest::batteryDisplay_data()
{
    QTest::addColumn<bool>("charging");
    QTest::addColumn<bool>("charged");
    QTest::addColumn<int>("millivolts");
    QTest::addColumn<bool>("faulted");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("gaugeHint");
    QTest::addColumn<QString>("battLed");
    QTest::addColumn<QString>("battHint");
    QTest::addColumn<QString>("summaryHint");
    QTest::addColumn<QString>("okLed");
    QTest::addColumn<QString>("okHint");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<int>("state");

    const QString green = QStringLiteral("#00ff00"), yellow = QStringLiteral("#ffff00");
    QTest::newRow("charging 3750") << true << false << 3750 << false << 50 << "Charging (50% complete): 3.75v"
                                   << "#00ff00 blinking" << "Charging" << "Charging (50% complete): 3.75v" << yellow
                                   << "Testing Completed: Charging" << QStringList{"Battery: Charging Started at 10:00:00"}
                                   << 1;
    QTest::newRow("charging 4300") << true << false << 4300 << false << 95 << "Charging (95% complete): 4.30v"
                                   << "#00ff00 blinking" << "Charging" << "Charging (95% complete): 4.30v" << yellow
                                   << "Testing Completed: Charging" << QStringList{"Battery: Charging Started at 10:00:00"}
                                   << 1;
    QTest::newRow("charging 3200: lowest step") << true << false << 3200 << false << 5
                                                << "Charging (0% complete): 3.20v" << "#00ff00 blinking" << "Charging"
                                                << "Charging (0% complete): 3.20v" << yellow
                                                << "Testing Completed: Charging"
                                                << QStringList{"Battery: Charging Started at 10:00:00"} << 1;
    QTest::newRow("charging with a fault") << true << false << 3750 << true << 50 << "Charging (50% complete): 3.75v"
                                           << "#00ff00 blinking" << "Charging" << "Charging (50% complete): 3.75v"
                                           << "off" << "Testing Completed: Charging"
                                           << QStringList{"Battery: Charging Started at 10:00:00"} << 1;
    QTest::newRow("not charging 3302") << false << false << 3302 << false << 5 << "NOT Charging (0% complete): 3.30v"
                                       << "off" << "NOT Charging" << "NOT Charging" << green
                                       << "Testing Completed: NOT Charging" << QStringList{} << 0;
    QTest::newRow("not charging 3100: lowest step")
        << false << false << 3100 << false << 5 << "NOT Charging (0% complete): 3.10v" << "off" << "NOT Charging"
        << "NOT Charging" << green << "Testing Completed: NOT Charging" << QStringList{} << 0;
    QTest::newRow("charged") << false << true << 4190 << false << 100 << "Charged(100%): 4.19v" << green << "Charged"
                             << "Charged" << green << "" << QStringList{"Battery: Charged at 10:00:00"} << 2;
    QTest::newRow("charged wins over charging") << true << true << 4190 << false << 100 << "Charged(100%): 4.19v"
                                                << green << "Charged" << "Charged" << green << ""
                                                << QStringList{"Battery: Charged at 10:00:00"} << 2;
}

void TestResultsTest::batteryDisplay()
{
    QFETCH(bool, charging);
    QFETCH(bool, charged);
    QFETCH(int, millivolts);
    QFETCH(bool, faulted);
    QFETCH(int, position);
    QFETCH(QString, gaugeHint);
    QFETCH(QString, battLed);
    QFETCH(QString, battHint);
    QFETCH(QString, summaryHint);
    QFETCH(QString, okLed);
    QFETCH(QString, okHint);
    QFETCH(QStringList, log);
    QFETCH(int, state);

    Results r;
    if (faulted) {
        LEDFault(r.view, FrameLed::MLFaulted);
    }
    const QDateTime now(QDate(2026, 12, 12), QTime(10, 0, 0));
    r.results.VexaExpressDock1BatteryStatus(charging, charged, millivolts, now);
    QCOMPARE(r.view.gaugePosition, position);
    QCOMPARE(r.view.gaugeHint, gaugeHint);
    QVERIFY(r.view.gaugeVisible);
    QCOMPARE(ledState(r.view, FrameLed::BattStatus), battLed);
    QCOMPARE(r.view.leds.value(FrameLed::BattStatus).hint, battHint);
    QCOMPARE(r.view.leds.value(FrameLed::BattStatus).summaryHint, summaryHint);
    QVERIFY(r.view.leds.value(FrameLed::BattStatus).showHint);
    QCOMPARE(ledState(r.view, FrameLed::MLCalComplete), okLed);
    QCOMPARE(r.view.leds.value(FrameLed::MLCalComplete).hint, okHint);
    QCOMPARE(r.view.log, log);
    QCOMPARE(int(r.results.FBatteryState), state);

    // A second event of the same kind logs nothing more; a new instrument hides the bar.
    r.view.log.clear();
    r.results.VexaExpressDock1BatteryStatus(charging, charged, millivolts, now);
    QVERIFY(r.view.log.isEmpty());
    r.results.ResetForInstrument();
    QVERIFY(!r.view.gaugeVisible);
    QCOMPARE(int(r.results.FBatteryState), 0);
    QVERIFY(!r.results.FChargingSeen);
}

void TestResultsTest::chargeTimeNeedsAChargeStartOfThisInstrument()
{
    Results r;
    const QDateTime start(QDate(2026, 12, 12), QTime(9, 0, 0));
    r.results.VexaExpressDock1BatteryStatus(true, false, 3750, start);
    r.results.VexaExpressDock1BatteryStatus(true, false, 3900, start.addSecs(600)); // still charging: no new start
    r.results.VexaExpressDock1BatteryStatus(false, true, 4190, start.addSecs(3723));
    QCOMPARE(r.view.log, (QStringList{"Battery: Charging Started at 09:00:00", "Battery: Charged at 10:02:03",
                                      "Battery Charge Time: 1 hr(s) 2 min(s) 3 sec(s)"}));

    // The next instrument arrives charged: its charge started before it was seen, so no charge time
    // (and none measured from the previous instrument's start).
    r.results.ResetForInstrument();
    r.view.log.clear();
    r.results.VexaExpressDock1BatteryStatus(false, true, 4190, start.addSecs(7200));
    QCOMPARE(r.view.log, QStringList{"Battery: Charged at 11:00:00"});
}

void TestResultsTest::faultSoundFailuresAreLoggedOnce_data()
{
    QTest::addColumn<QString>("playSetting");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("contents"); // empty: no file written
    QTest::addColumn<bool>("outputAvailable");
    QTest::addColumn<QString>("reason"); // empty: nothing logged

    QTest::newRow("switched off") << "False" << "fault.wav" << QByteArray("x") << true << "";
    QTest::newRow("switch must be exactly True") << "true" << "fault.wav" << QByteArray("x") << true << "";
    QTest::newRow("no file named") << "True" << "  " << QByteArray() << true << "";
    QTest::newRow("missing file") << "True" << "missing.wav" << QByteArray() << true << "Sound file not found: @";
    QTest::newRow("no audio output") << "True" << "fault.wav" << QByteArray("RIFF") << false
                                     << "No audio output device for @";
    QTest::newRow("file the player cannot decode")
        << "True" << "fault.wav" << QByteArray("this is not a wave file at all") << true << "Cannot play @";
}

void TestResultsTest::faultSoundFailuresAreLoggedOnce()
{
    QFETCH(QString, playSetting);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, contents);
    QFETCH(bool, outputAvailable);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.path() + QStringLiteral("/Sounds/");
    QVERIFY(QDir().mkpath(folder));
    if (!contents.isEmpty()) {
        QFile f(folder + fileName);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }
    TFaultSound sound;
    QStringList lines;
    sound.Log = [&lines](const QString& l) { lines << l; };
    sound.AudioOutputAvailable = [outputAvailable] { return outputAvailable; };
    const FaultSoundSettings settings{playSetting, fileName, folder};
    sound.PlaySound(settings);
    if (reason.isEmpty()) {
        QTest::qWait(50);
        QVERIFY(lines.isEmpty());
        return;
    }
    const QString expected = TFaultSound::FailureLine(QString(reason).replace(u'@', folder + fileName));
    QTRY_COMPARE_WITH_TIMEOUT(lines, QStringList{expected}, 5000);
    QTest::qWait(100);
    QCOMPARE(lines, QStringList{expected});
    // The next fault logs its own line.
    sound.PlaySound(settings);
    QTRY_COMPARE_WITH_TIMEOUT(lines.size(), 2, 5000);
    QCOMPARE(lines.last(), expected);
}

void TestResultsTest::demoScenarioLoads()
{
    // The scenario of the demo stays valid (served here on free ports, without discovery), and
    // its failed bump is a failed test whose CO sensor failed its bump and its calibration.
    QFile f(QStringLiteral(VX8_SIM_SCENARIOS "/test-cycle.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QJsonObject s = QJsonDocument::fromJson(f.readAll()).object();
    QVERIFY(!s.isEmpty());
    s["controlPort"] = 0;
    s["dataPort"] = 0;
    s["discovery"] = QJsonObject{{"enabled", false}};
    sim::SimServer sim;
    QString error;
    QVERIFY2(sim.loadScenario(s, &error), qPrintable(error));
    QVERIFY2(sim.start(&error), qPrintable(error));
    QCOMPARE(sim.dockCount(), 4);
    const QJsonObject failed = s["docks"].toArray()[1].toObject()["timeline"].toArray()[0].toObject()["instrument"]
                                   .toObject()["testRecord"].toObject();
    QVERIFY(!dock::bitOf(quint16(failed["PassFailFlags"].toInt()), 15));
    const quint16 status = quint16(failed["Sensors"].toArray()[0].toObject()["SensorStatus"].toInt());
    QVERIFY(!dock::passFailBump(status));
    QCOMPARE(dock::passFailSpan(status), 2);
    QCOMPARE(dock::spanFaultCause(status), 2);
}

QTEST_GUILESS_MAIN(TestResultsTest)
#include "tst_testresults.moc"
