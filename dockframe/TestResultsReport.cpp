/*
 * Builds the text report of a dock test record and the outcomes that drive the frame's LEDs and
 * certificate printing. BuildTestDetails writes the heading, instrument and battery lines, then
 * one block per used sensor entry, and fills one certificate row for each block.
 * BuildPostedResults then writes the audio, visual and vibrator checks and the fresh-air, bump and
 * gas-calibration sections, and finishes with the overall result. Each check's LED state and the
 * certificate kind are derived from the same pass/fail bits the lines print. Both builders walk
 * the seven entries from 6 down to 0 and skip entries of type 0 or 254.
 */
#include "dockframe/TestResultsReport.h"

#include "dockframe/TestResultsFormat.h"

#include "common/Formatting.h"
#include "docklink/DockCodec.h"

namespace vx8 {

namespace {

bool isTrue(const QString& setting)
{
    // The comparison is exact and case-sensitive, so "true" or " True" counts as off.
    return setting == QLatin1String("True");
}

bool inRange(int code, int low, int high)
{
    return code >= low && code <= high;
}

bool blockUsed(const TestSensorEntry& s)
{
    return s.SensorType != 0 && s.SensorType != 254;
}

QString stars(int n)
{
    return QString(n, u'*');
}

// The process log shows a sensor as its gas name and six-digit serial.
QString sensorLabel(const TestSensorEntry& s)
{
    return GasName(s.SensorType) + QStringLiteral(" (") + FormatSensorSerial(s.SensorSerial) + u')';
}

QString gas(int value, int type)
{
    return FormatGasValueLevel(value, type, true);
}

QString alarm(int value, int type)
{
    return FormatAlarmLevel(value, type, true);
}

// "Bump Response: R (Range: A(H%) to B (L%)" with the dock's bump limits; the limits are applied
// to the raw gas value in whole numbers before formatting. The bracket stays open as the stored
// reports have it.
QString configuredBumpLine(const TestSensorEntry& s, const TestReportSettings& settings)
{
    const int type = s.SensorType;
    // The limits truncate toward zero in whole raw units: a gas value of 33 with BumpHigh 150
    // gives 4950 / 100 = 49, not 50.
    const int high = int(s.GasValue) * settings.BumpHigh / 100;
    const int low = int(s.GasValue) * settings.BumpLow / 100;
    return QStringLiteral("Bump Response: ") + gas(s.BumpResponse, type) + QStringLiteral(" (Range: ") +
           gas(high, type) + u'(' + QString::number(settings.BumpHigh) + QStringLiteral("%) to ") + gas(low, type) +
           QStringLiteral(" (") + QString::number(settings.BumpLow) + QStringLiteral("%)");
}

// An O2 sensor is bumped within 2 % (two tenths of a volume percent) of its gas value.
QString oxygenBumpLine(const TestSensorEntry& s)
{
    const int type = s.SensorType;
    // Only the limits follow the gas value; the 102% and 98% in the text are fixed. A gas value of
    // 209 gives limits 229 and 189.
    return QStringLiteral("Bump Response: ") + gas(s.BumpResponse, type) + QStringLiteral(" (Range: ") +
           gas(int(s.GasValue) + 20, type) + QStringLiteral("(102%) to ") + gas(int(s.GasValue) - 20, type) +
           QStringLiteral(" (98%)");
}

void addPortAndGas(QStringList& lines, const TestSensorEntry& s)
{
    // The port is stored zero-based and printed one-based, so port 0 prints as "Gas Port: 1".
    lines << QStringLiteral("Gas Port: ") + QString::number(int(s.GasPort) + 1)
          << QStringLiteral("Gas Value: ") + gas(s.GasValue, s.SensorType);
}

void addBumpTimeAndCal(QStringList& lines, const TestSensorEntry& s)
{
    lines << QStringLiteral("Bump Time: ") + QString::number(s.BumpTime)
          << QStringLiteral("Cal From: ") + gas(s.OldSpan, s.SensorType)
          << QStringLiteral("Cal To: ") + gas(s.CalGasValue, s.SensorType);
}

// The sensor type picks the layout. Types 10 to 19 get high and low alarms and the fixed oxygen
// bump range. Types 20 to 29 get warning and danger alarms and the configured range. Every other
// type gets four alarms and the configured range, and types 30 to 39 also get the VOC lines and
// note. Every block ends with the same bump-time, calibration, span and SQF lines.
void addSensorBlock(QStringList& lines, const TestSensorEntry& s, int vocCode, const TestReportSettings& settings)
{
    if (!blockUsed(s)) {
        return;
    }
    const int type = s.SensorType;
    lines << GasName(type) + QStringLiteral(" Sensor (") + FormatSensorSerial(s.SensorSerial) + u')'
          << stars(24);
    if (inRange(type, 10, 19)) {
        lines << QStringLiteral("High Alarm: ") + alarm(s.HighAlarm, type)
              << QStringLiteral("Low Alarm: ") + alarm(s.LowAlarm, type);
        addPortAndGas(lines, s);
        lines << oxygenBumpLine(s);
    } else if (inRange(type, 20, 29)) {
        lines << QStringLiteral("Warning Alarm: ") + alarm(s.WarningAlarm, type)
              << QStringLiteral("Danger Alarm: ") + alarm(s.HighAlarm, type);
        addPortAndGas(lines, s);
        lines << configuredBumpLine(s, settings);
    } else {
        if (inRange(type, 30, 39)) {
            // Without a VocName lookup, the numeric VOC code is printed instead.
            const QString voc = settings.VocName ? settings.VocName(vocCode) : QString::number(vocCode);
            lines << QStringLiteral("Display VOC Name: ") + voc
                  << QStringLiteral("Display VOC Ratio: ") + FormatFixed(s.VOCRatio, 100, 2, 3);
        }
        lines << QStringLiteral("Warning Alarm: ") + alarm(s.WarningAlarm, type)
              << QStringLiteral("Danger Alarm: ") + alarm(s.HighAlarm, type)
              << QStringLiteral("STEL Alarm: ") + alarm(s.STELAlarm, type)
              << QStringLiteral("TWA Alarm: ") + alarm(s.TWAAlarm, type);
        // The note goes after the alarms and before the gas port, so the second range test cannot
        // be merged into the first one.
        if (inRange(type, 30, 39)) {
            lines << QStringLiteral("** Note: All Bump Test and Calibration values are based on Calibration gas "
                                    "(Isobutylene) not displayed VOC **");
        }
        addPortAndGas(lines, s);
        lines << configuredBumpLine(s, settings);
    }
    addBumpTimeAndCal(lines, s);
    // The SQF line prints the T63 field. The block ends with a single-space line, not an empty
    // one.
    lines << QStringLiteral("Max Possible Span: ") + QString::number(s.MaxPossibleSpan)
          << QStringLiteral("SQF: ") + QString::number(s.T63) << QStringLiteral(" ");
}

CertificateRow certificateRow(const TestSensorEntry& s, const TestReportSettings& settings)
{
    CertificateRow row;
    row.SensorName = GasName(s.SensorType);
    row.SensorSerial = FormatSensorSerial(s.SensorSerial);
    // A bump-only row needs three things: the bump passed, calibration was not forced through
    // CalNow, and span status 0 ("Not Performed" in the posted results). Such a row shows "Bump
    // Passed" and leaves CalTo and SpanReserve empty.
    const bool bumpOnly = dock::passFailBump(s.SensorStatus) && !isTrue(settings.CalNow) &&
                          dock::passFailSpan(s.SensorStatus) == 0;
    if (bumpOnly) {
        row.CalFrom = QStringLiteral("Bump Passed");
    } else {
        row.CalFrom = gas(s.OldSpan, s.SensorType);
        row.CalTo = gas(s.CalGasValue, s.SensorType);
        row.SpanReserve = gas(s.MaxPossibleSpan, s.SensorType);
    }
    return row;
}

CheckLed passedOrFailed(bool passed)
{
    return passed ? CheckLed::Passed : CheckLed::Failed;
}

QString passedText(bool passed)
{
    // A failure prints in upper case so that it stands out in the log.
    return passed ? QStringLiteral("Passed") : QStringLiteral("FAILED");
}

} // namespace

// Copies only the four configuration values. The version, serial, switches and formatters keep
// whatever the caller set.
void TestReportSettings::TakeDockConfiguration(const DockConfigRecord& config)
{
    BumpLow = config.BumpLow;
    BumpHigh = config.BumpHigh;
    AudioMin = config.AudioMin;
    AudioSpan = config.AudioSpan;
}

// Gives an empty list for an unused entry, because addSensorBlock returns before adding anything.
QStringList SensorReportLines(const TestSensorEntry& sensor, int vocCode, const TestReportSettings& settings)
{
    QStringList lines;
    addSensorBlock(lines, sensor, vocCode, settings);
    return lines;
}

bool TestRecordPassed(const TestRecord& record)
{
    // This is the same bit that BuildPostedResults reads for OverallPassed.
    return dock::bitOf(record.PassFailFlags, 15);
}

QString SpanFaultCauseLine(int cause)
{
    switch (cause) {
    case 0: return QStringLiteral("** CAUSE: No Gas Detected **");
    // Cause 1 gives an empty line. BuildPostedResults checks for an empty line and adds nothing to
    // the report.
    case 1: return {};
    case 2: return QStringLiteral("** CAUSE: Reading Decreased, Possible Sensor Failure or Gas Tank Empty **");
    case 3: return QStringLiteral("** CAUSE: Sensor Output to Low **");
    case 4: return QStringLiteral("** CAUSE: Sensor Output to High **");
    case 5: return QStringLiteral("** CAUSE: PID Lamp Did Not Start **");
    // Any code not listed is printed as a number, for example 9 gives "** CAUSE: Unknown (9)**".
    default: return QStringLiteral("** CAUSE: Unknown (") + QString::number(cause) + QStringLiteral(")**");
    }
}

TestDetails BuildTestDetails(const TestRecord& record, const QString& instrSerialText, const TestReportSettings& settings)
{
    TestDetails d;
    QStringList& lines = d.Lines;
    const QDateTime testTime = dock::FromCalderVX8Time(record.TestTime);
    // Without a FormatDateTime the time is shown as ISO text, so the stored reports still carry a
    // date.
    const QString timeText = settings.FormatDateTime ? settings.FormatDateTime(testTime)
                                                     : testTime.toString(Qt::ISODate);
    lines << QStringLiteral(" ") << QStringLiteral("******** Testing Details ********")
          << QStringLiteral("Test Date: ") + timeText << QStringLiteral("VX8 PC: ") + settings.ProgramVersion
          << QStringLiteral("Dock Firmware: ") + settings.DockFirmware
          << QStringLiteral("Dock Serial #: ") + FormatDockSerial(settings.DockSerial)
          << QStringLiteral("Instrument Type: KOR7")
          << QStringLiteral("Instrument Serial #: ") + FormatInstrSerial(record.InstrumentSerial)
          << QStringLiteral("Instrument Version: ") + FormatFixed(record.InstrumentVersion, 100, 2, 2);
    d.Certificate.Date = testTime;
    d.Certificate.InstrumentModel = QStringLiteral("KOR7");
    // The certificate takes the serial text the caller passes in, not the FormatInstrSerial text
    // written to the log line.
    d.Certificate.SerialNumber = instrSerialText;

    // The battery value is in tenths of a volt.
    const QString volts = FormatFixed(record.InstrumentBattery, 10, 1, 2) + u'v';
    // Bit 14 of the instrument flags selects the battery type. BuildPostedResults reads the same
    // bit for its battery-status line.
    d.Rechargeable = dock::bitOf(record.InstrumentFlags, 14);
    if (d.Rechargeable) {
        lines << QStringLiteral("Battery Type: Rechargeable");
        d.BatteryVoltText = QStringLiteral("Rechargeable: ") + volts;
    } else {
        lines << QStringLiteral("Battery Type: Alkaline");
        d.BatteryVoltText = QStringLiteral("Alkaline: ") + volts;
    }
    lines << QStringLiteral("Battery: ") + volts << QStringLiteral(" ");

    // The walk runs from 6 down to 0, so the report blocks and certificate rows come out in the
    // same order. There are at most seven used entries, so FilledRows never goes past RowCount.
    for (int e = 6; e >= 0; --e) {
        const TestSensorEntry& s = record.Sensors[std::size_t(e)];
        if (!blockUsed(s)) {
            continue;
        }
        addSensorBlock(lines, s, record.VOCCode, settings);
        d.Certificate.Rows[std::size_t(d.Certificate.FilledRows++)] = certificateRow(s, settings);
    }
    // The raw pass/fail word and flags word close the details as decimal numbers.
    lines << QStringLiteral("PassFail Byte: ") + QString::number(record.PassFailFlags)
          << QStringLiteral("Flags Word: ") + QString::number(record.InstrumentFlags);
    return d;
}

PostedResults BuildPostedResults(const TestRecord& record, const TestReportSettings& settings, bool updateLeds,
                                 bool allowPrint)
{
    PostedResults r;
    QStringList& lines = r.Lines;
    // flag(n) is bit n of the record's pass/fail word. Bit 14 is the audio test, 13 the vibrator,
    // 12 the visual test, 11 the fresh-air calibration and 15 the overall result.
    const auto flag = [&](int n) { return dock::bitOf(record.PassFailFlags, n); };

    // The right-alarm threshold is 5 dB below the configured minimum: AudioMin 85 prints ">80".
    lines << QStringLiteral("Audio DB Min: ") + QString::number(record.AudioDbMin)
          << QStringLiteral(" Audio DB Max(Left Alarm): ") + QString::number(record.AudioDbMaxLeft)
          << QStringLiteral("Audio DB Max(Right Alarm): ") + QString::number(record.AudioDbMaxRight)
          << QStringLiteral("Audio Test Parameters:")
          << QStringLiteral("1)   Peak on Left Alarm: >") + QString::number(settings.AudioMin) + QStringLiteral(" dBAs ")
          << QStringLiteral("2)  Peak on Right Alarm: >") + QString::number(int(settings.AudioMin) - 5) +
                 QStringLiteral(" dBAs ")
          << QStringLiteral("3) Peak Change From Min: >") + QString::number(settings.AudioSpan) + QStringLiteral(" dBAs");

    lines << QStringLiteral("Audio Test:  ") + passedText(flag(14));
    r.Audio = passedOrFailed(flag(14));
    lines << QStringLiteral("Visual Test:  ") + passedText(flag(12));
    r.Visual = passedOrFailed(flag(12));
    // When bit 13 of the instrument flags is clear, the vibrator is reported as not installed and
    // its LED shows Reset, whatever its pass bit holds.
    if (!dock::bitOf(record.InstrumentFlags, 13)) {
        lines << QStringLiteral("Vibrator Test:  Not Installed");
        r.Vibrator = CheckLed::Reset;
    } else {
        lines << QStringLiteral("Vibrator Test:  ") + passedText(flag(13));
        r.Vibrator = passedOrFailed(flag(13));
    }

    lines << QStringLiteral("*****Fresh Air Calibration(s)****");
    for (int e = 6; e >= 0; --e) {
        const TestSensorEntry& s = record.Sensors[std::size_t(e)];
        if (blockUsed(s)) {
            // The per-sensor lines use each entry's zero status, but the fresh-air LED and
            // ZeroCalPassed come only from bit 11 of the record.
            lines << sensorLabel(s) + QStringLiteral(":  ") + passedText(dock::passFailSensorZero(s.SensorStatus));
        }
    }
    lines << QString();
    r.ZeroCalPassed = flag(11);
    r.ZeroCal = passedOrFailed(r.ZeroCalPassed);
    if (r.ZeroCalPassed) {
        lines << QStringLiteral("KOR7 Fresh Air Cal:  Passed");
    } else {
        lines << stars(43) << QStringLiteral("*") << QStringLiteral("KOR7 FRESH AIR CAL FAILURE: Check Results Above")
              << QStringLiteral("*") << stars(43);
    }

    lines << QStringLiteral("*****Bump Test(s)****");
    for (int e = 6; e >= 0; --e) {
        const TestSensorEntry& s = record.Sensors[std::size_t(e)];
        if (!blockUsed(s)) {
            continue;
        }
        const bool passed = dock::passFailBump(s.SensorStatus);
        lines << sensorLabel(s) + QStringLiteral(":  ") + passedText(passed);
        (passed ? r.BumpPassed : r.BumpFailed) = true;
    }
    // Green only when no bump failed: one failed sensor keeps the LED dark whatever order the
    // sensors are reported in.
    if (r.BumpFailed) {
        // When no entry is used, neither flag is set and the bump LED stays Unchanged.
        r.Bump = CheckLed::Reset;
    } else if (r.BumpPassed) {
        r.Bump = CheckLed::Passed;
    }

    lines << QStringLiteral("*****Gas Calibrations(s)****");
    for (int e = 6; e >= 0; --e) {
        const TestSensorEntry& s = record.Sensors[std::size_t(e)];
        if (!blockUsed(s)) {
            continue;
        }
        // Status 0 sets neither flag, so a test where every entry shows "Not Performed" leaves the
        // gas-cal LED Unchanged. Values above 2 count as a failure.
        switch (dock::passFailSpan(s.SensorStatus)) {
        case 0:
            lines << sensorLabel(s) + QStringLiteral(":  Not Performed");
            break;
        case 1:
            lines << sensorLabel(s) + QStringLiteral(":  Passed");
            r.CalPassed = true;
            break;
        case 2: {
            lines << QStringLiteral("** ") + sensorLabel(s) + QStringLiteral(":  FAILED **");
            const QString cause = SpanFaultCauseLine(dock::spanFaultCause(s.SensorStatus));
            if (!cause.isEmpty()) {
                lines << cause;
            }
            r.CalFailed = true;
            break;
        }
        default:
            lines << QStringLiteral("** ") + sensorLabel(s) + QStringLiteral(":  NO GAS DETECTED **");
            r.CalFailed = true;
            break;
        }
    }
    // A single failed entry makes the LED Failed, even when other entries passed.
    if (r.CalFailed) {
        r.SpanCal = CheckLed::Failed;
        lines << stars(37) << QStringLiteral("*") << QStringLiteral("* GAS CAL FAILURE: Check Results Above")
              << QStringLiteral("*") << stars(37);
    } else if (r.CalPassed) {
        r.SpanCal = CheckLed::Passed;
    }

    r.OverallPassed = flag(15);
    r.Rechargeable = dock::bitOf(record.InstrumentFlags, 14);
    if (r.OverallPassed) {
        lines << QString() << QStringLiteral("Testing Result:  Pass");
        // The battery-status line is added only for a passing, rechargeable instrument when the
        // caller updates the LEDs.
        if (updateLeds && r.Rechargeable) {
            lines << QStringLiteral("Determining Battery Status");
        }
        if (allowPrint) {
            // The calibration certificate is checked first. With both switches "True" and clean
            // calibration results, it wins over the bump certificate. Neither certificate is
            // chosen unless the overall result passed.
            if (isTrue(settings.PrintCalCerticate) && r.CalPassed && !r.CalFailed) {
                r.Print = CertificateKind::Calibration;
            } else if (isTrue(settings.PrintBumpCerticate) && r.BumpPassed && !r.BumpFailed) {
                r.Print = CertificateKind::Bump;
            }
        }
    } else {
        lines << QString() << QStringLiteral("Test Result:  FAILURE");
    }
    // The closing stars are kept apart from Lines so that the caller can place them after the
    // certificate print.
    r.ClosingLine = stars(46);
    return r;
}

} // namespace vx8
