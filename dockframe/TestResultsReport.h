#pragma once

#include "docklink/DockTypes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace vx8 {

// The report of a dock test record: the lines written to the instrument's process log (and stored
// as the results row's test report), the pass/fail outcome of each check for the LEDs, the rows of
// the certificate and which certificate to print. Pure functions of the record and of the values
// below; TTestResults shows their outcome on the dock frame, and the stored-record download writes
// the same lines for records read from the dock's memory.

// What the report reads besides the test record.
struct TestReportSettings
{
    QString ProgramVersion;
    QString DockFirmware = QStringLiteral("N/A");
    quint32 DockSerial = 0;
    // From the dock configuration: the bump limits (percent of the gas value) and the audio test's
    // minimum and span (dB).
    quint8 BumpLow = 0;
    quint8 BumpHigh = 0;
    quint16 AudioMin = 0;
    quint16 AudioSpan = 0;
    // Settings texts ("True" switches them on; anything else is off).
    QString CalNow = QStringLiteral("False");
    QString PrintCalCerticate = QStringLiteral("False");
    QString PrintBumpCerticate = QStringLiteral("False");
    // The settings' date-time format; ISO text when not given.
    std::function<QString(const QDateTime&)> FormatDateTime;
    // The name of a VOC code of the VOC list; the code as text when not given.
    std::function<QString(int vocCode)> VocName;

    // Takes the bump limits and the audio values from a dock configuration.
    void TakeDockConfiguration(const DockConfigRecord& config);
};

// One sensor row of the certificate.
struct CertificateRow
{
    QString SensorName;
    QString SensorSerial;
    QString CalFrom;
    QString CalTo;
    QString SpanReserve;
    bool operator==(const CertificateRow&) const = default;
};

// What the certificate shows of a test: filled by the test details, printed on request.
struct CertificateContents
{
    static constexpr int RowCount = 7;
    QString InstrumentModel;
    QString SerialNumber;
    QDateTime Date;
    // One row per sensor of the record, in the report's order (entry 6 first); the rest empty.
    std::array<CertificateRow, RowCount> Rows{};
    int FilledRows = 0;
};

enum class CertificateKind
{
    None = -1,
    Calibration = 0,
    Bump = 1,
};

// The test-details part of the report: everything from the heading to the flags word.
struct TestDetails
{
    QStringList Lines;
    CertificateContents Certificate;
    bool Rechargeable = false;
    QString BatteryVoltText; // "Rechargeable: 4.1v" or "Alkaline: 3.0v"
};
TestDetails BuildTestDetails(const TestRecord& record, const QString& instrSerialText,
                             const TestReportSettings& settings);

// The report lines of one sensor entry: heading, alarms, gas port and value, bump response with its
// range, bump time, calibration values, maximum possible span, SQF and a blank line (the record's
// VOC code names the VOC of a photo-ionization sensor). Empty for an empty entry (type 0 or 254).
// The stored-record download builds its report of the entries from these lines as well.
QStringList SensorReportLines(const TestSensorEntry& sensor, int vocCode, const TestReportSettings& settings);

// The outcome of a check for its LED.
enum class CheckLed
{
    Unchanged, // nothing to show (no sensor reported)
    Passed,    // LEDSuccessful
    Failed,    // LEDFault
    Reset,     // LEDReset lime: not installed, or (bump) a failure among the sensors
};

// The pass/fail part of the report.
struct PostedResults
{
    QStringList Lines;   // up to and including the overall result
    QString ClosingLine; // the line of asterisks after the certificate print
    CheckLed Audio = CheckLed::Unchanged;
    CheckLed Visual = CheckLed::Unchanged;
    CheckLed Vibrator = CheckLed::Unchanged;
    CheckLed ZeroCal = CheckLed::Unchanged;
    CheckLed Bump = CheckLed::Unchanged;
    CheckLed SpanCal = CheckLed::Unchanged;
    bool ZeroCalPassed = false;
    bool OverallPassed = false;
    bool Rechargeable = false;
    bool BumpPassed = false, BumpFailed = false; // some sensor's bump passed / failed
    bool CalPassed = false, CalFailed = false;   // some sensor's gas calibration passed / failed
    CertificateKind Print = CertificateKind::None;
};
// updateLeds adds the battery line of a rechargeable instrument's pass; allowPrint lets the
// certificate switches choose a certificate.
PostedResults BuildPostedResults(const TestRecord& record, const TestReportSettings& settings, bool updateLeds,
                                 bool allowPrint);

// The cause line of a failed gas calibration (empty for cause 1, "none").
QString SpanFaultCauseLine(int cause);
// The overall result of a test record (the pass/fail word's bit 15).
bool TestRecordPassed(const TestRecord& record);

} // namespace vx8
