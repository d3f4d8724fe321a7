// The test results of a dock frame: the report texts, the check LEDs and the certificate of a
// record (tst_testresultsdock: records read from a dock, the battery display and the fault sound).
#include "TestResultsRig.h"

#include "common/Formatting.h"
#include "dockframe/TestResultsFormat.h"
#include "docklink/DockCodec.h"

#include <QLocale>
#include <QTest>

#include <algorithm>

using namespace vx8;
using namespace vx8::test;

namespace {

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

} // namespace

// Tests the dock frame's result code at two levels. The plain formatting functions (gas and alarm
// texts, percent rounding, battery levels, clock texts) are called directly with data-driven rows.
// Record posting goes through a Results rig whose view records the log, LED states, hints, status
// lines, sounds and printed certificates. Each posting test builds a TestRecord from
// fourSensorRecord, twoSensorRecord or sensor() with status words such as BumpPassed or
// spanStatus(...). It then checks the returned PostedResults or TestDetails, or the rig's recorded
// state.
class TestResultsTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs before any row so that formatted numbers use '.' and times use ':'; most expected
    // strings below would not match under a locale with other separators.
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
};

// Each row feeds one raw value and sensor type to both formatters, and the rows pin the scaling
// per type: 209 with type 11 gives 20.9 (tenths), 2500 with type 41 gives 2.50 (thousandths shown
// with two decimals), and types 141 and 181 print the alarm with two decimals while the gas text
// keeps one.
void TestResultsTest::gasValueAndAlarmTexts_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("withUnit");
    QTest::addColumn<QString>("gasText");
    QTest::addColumn<QString>("alarmText");

    QTest::newRow("O2") << 209 << 11 << true << "20.9 %"
                        << "20.9 %";
    QTest::newRow("O2 negative") << -4 << 11 << true << "-0.4 %"
                                 << "-0.4 %";
    QTest::newRow("LEL") << 500 << 21 << true << "50.0 %"
                         << "50.0 %";
    QTest::newRow("LEL no unit") << 55 << 25 << false << "5.5"
                                 << "5.5";
    QTest::newRow("CH4 41 thousandths") << 2500 << 41 << true << "2.50 %"
                                        << "2.50 %";
    // 1005 thousandths is 1.005, which must come out as 1.01, so a tie rounds away from zero
    // rather than to even.
    QTest::newRow("CO2 rounds half away") << 1005 << 70 << true << "1.01 %"
                                          << "1.01 %";
    // 1234 is read as hundredths here: 12.34 is cut to one decimal for the gas text but kept whole
    // in the alarm text.
    QTest::newRow("ClO2 alarm two decimals") << 1234 << 141 << true << "12.3 ppm"
                                             << "12.34 ppm";
    QTest::newRow("PH3 alarm two decimals") << 55 << 181 << true << "5.5 ppm"
                                            << "5.50 ppm";
    QTest::newRow("CO") << 350 << 81 << true << "35.0 ppm"
                        << "35.0 ppm";
    QTest::newRow("VOC") << 1000 << 31 << true << "100.0 ppm"
                         << "100.0 ppm";
    // A type outside the known list falls back to tenths with a ppm unit, so 7 gives 0.7 ppm.
    QTest::newRow("unknown type") << 7 << 250 << true << "0.7 ppm"
                                  << "0.7 ppm";
    // Zero is the one value the alarm formatter turns into Disabled; the gas formatter still
    // prints 0.0.
    QTest::newRow("zero: value 0, alarm disabled") << 0 << 81 << true << "0.0 ppm"
                                                   << "Disabled";
    QTest::newRow("zero O2 alarm disabled, no unit") << 0 << 11 << false << "0.0"
                                                     << "Disabled";
}

void TestResultsTest::gasValueAndAlarmTexts()
{
    QFETCH(int, value);
    QFETCH(int, type);
    QFETCH(bool, withUnit);
    QFETCH(QString, gasText);
    QFETCH(QString, alarmText);
    QCOMPARE(FormatGasValueLevel(value, type, withUnit), gasText);
    // Starts true so that the comparison below also proves the formatter writes false for non-zero
    // values instead of leaving the flag untouched.
    bool disabled = true;
    QCOMPARE(FormatAlarmLevel(value, type, withUnit, &disabled), alarmText);
    QCOMPARE(disabled, value == 0);
}

// The rows pin the clamp. Results stay between 5 and 95: anything below 10 gives 5, anything from
// 95 up gives 95, and negative input also gives 95. In between, the value drops to the multiple of
// 5 below it, so 14 gives 10 and 94 gives 90.
void TestResultsTest::roundTo5_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("shown");
    const int rows[][2] = {{-11, 95}, {-1, 95}, {0, 5},   {9, 5},   {10, 10},  {14, 10},
                           {50, 50},  {94, 90}, {95, 95}, {99, 95}, {100, 95}, {250, 95}};
    for (const auto& r : rows) {
        // The row is named after its input, so a failing row names the percent that went wrong.
        QTest::addRow("%d", r[0]) << r[0] << r[1];
    }
}

void TestResultsTest::roundTo5()
{
    QFETCH(int, percent);
    QFETCH(int, shown);
    QCOMPARE(RoundTo5(percent), shown);
}

// The charging rows fit a linear scale from 3300 mV as 0 to 4200 mV as 100, so 3750 mV is 450/900
// of the span, or 50. The position is the percent passed through RoundTo5, so 100 still sits at 95
// and 0 or 1 sits at 5.
void TestResultsTest::batteryLevels_data()
{
    QTest::addColumn<bool>("charging");
    QTest::addColumn<int>("millivolts");
    QTest::addColumn<QString>("percentText");
    QTest::addColumn<int>("position");

    QTest::newRow("charging 3750") << true << 3750 << "50" << 50;
    // Above full while charging, the text is capped at 95, unlike the resting row for 4300 mV,
    // which shows 111.
    QTest::newRow("charging 4300 above full") << true << 4300 << "95" << 95;
    QTest::newRow("charging at full") << true << 4200 << "100" << 95;
    QTest::newRow("charging 3349 rounds to 5") << true << 3349 << "5" << 5;
    // 5 mV over empty is 5/900 of the span, 0.56, shown as 1, so the text rounds to nearest rather
    // than down.
    QTest::newRow("charging 3305 rounds to 1") << true << 3305 << "1" << 5;
    QTest::newRow("charging at empty") << true << 3300 << "0" << 5;
    // Below empty is the lowest step, not 95 %.
    QTest::newRow("charging 3200 below empty") << true << 3200 << "0" << 5;
    QTest::newRow("charging 0 mV") << true << 0 << "0" << 5;
    QTest::newRow("resting 3302") << false << 3302 << "0" << 5;
    QTest::newRow("resting 3750") << false << 3750 << "50" << 50;
    QTest::newRow("resting 3309 cut to 3305") << false << 3309 << "1" << 5;
    // 800/900 is 88.9, shown as 89; RoundTo5 then drops it to position 85.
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
    // Both battery functions return the same BatteryLevel shape, so one pair of comparisons serves
    // the charging and the resting rows.
    const BatteryLevel level = charging ? ChargingBatteryLevel(millivolts) : RestingBatteryLevel(millivolts);
    QCOMPARE(level.percentText, percentText);
    QCOMPARE(level.position, position);
}

// Minutes since midnight become hh:mm, so 450 is 7 h 30 min and 1439 is 23:59; NoTimeSet yields an
// empty text instead of a time.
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
    // These checks do not depend on the row and so repeat for each one; TwoDigits pads to two
    // digits but leaves longer numbers uncut.
    QCOMPARE(TwoDigits(0), QStringLiteral("00"));
    QCOMPARE(TwoDigits(9), QStringLiteral("09"));
    QCOMPARE(TwoDigits(10), QStringLiteral("10"));
    QCOMPARE(TwoDigits(123), QStringLiteral("123"));
    // The separator comes from the locale passed in, not the default, so the Finnish locale yields
    // '.' even though the test runs under the C locale.
    QCOMPARE(TimeSeparator(QLocale(QLocale::Finnish, QLocale::Finland)), QStringLiteral("."));
}

// Posts the four-sensor record through ShowTestRecord with the calibration certificate switched
// on. It then checks, in one pass, the frame log against the report text, the LEDs, the hints, the
// status line and the certificate.
void TestResultsTest::fullReportOfFourSensors()
{
    Results r;
    TestReportSettings settings = reportSettings();
    settings.PrintCalCerticate = QStringLiteral("True");
    const TestRecord record = fourSensorRecord();
    r.results.ShowTestRecord(record, QStringLiteral("000456789"), settings);

    QString expected = QString::fromUtf8(fourSensorReport);
    // The report date depends on the record's time, so the placeholder is filled using the same
    // conversion from the dock's time format.
    expected.replace(
        QStringLiteral("@DATE@"),
        dock::FromCalderVX8Time(record.TestTime).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    const QStringList want = expected.split(u'\n');
    // Comparing line by line before comparing the sizes makes a failure name the first differing
    // line rather than just a count.
    for (int i = 0; i < std::min(want.size(), r.view.log.size()); ++i) {
        QCOMPARE(r.view.log[i], want[i]);
    }
    QCOMPARE(r.view.log.size(), want.size());

    // Only the VOC gas calibration passed and PrintCalCerticate is exactly True, so one
    // calibration certificate is printed.
    QCOMPARE(r.printed, QList<CertificateKind>{CertificateKind::Calibration});
    // A passed record plays no fault sound.
    QCOMPARE(r.sounds, 0);
    QVERIFY(r.view.testDetailsVisible);
    QVERIFY(r.view.spanTestLabelVisible);
    QVERIFY(r.results.TestRecordRead());
    QCOMPARE(r.view.battVoltText, QStringLiteral("Rechargeable: 4.1v"));
    // The span LED is green here because one sensor passed a gas calibration while the others were
    // Not Performed; in the two-sensor row with bumps only, span stays off.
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

    // Sensors whose gas calibration was Not Performed carry Bump Passed and no values, while the
    // VOC row holds its Cal From and Cal To texts from the report. Row 4 keeps its default because
    // only four sensors are filled.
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

// Checks two orderings. A sensor's own lines appear as one unbroken block of the full report, and
// certificate rows are filled in the record's block order rather than by index.
void TestResultsTest::sensorRowsFollowTheReportOrder()
{
    // The lines of one entry are the record report's lines of that entry; an empty entry has none.
    {
        const TestRecord four = fourSensorRecord();
        const QStringList report = BuildTestDetails(four, QStringLiteral("x"), reportSettings()).Lines;
        const QStringList voc = SensorReportLines(four.Sensors[3], four.VOCCode, reportSettings());
        // 18 lines: the header, the star line, six alarm and VOC display lines, the isobutylene
        // note, eight gas lines and the trailing blank line.
        QCOMPARE(voc.size(), 18);
        // Locating the block by its first line and slicing voc.size() lines proves the lines are
        // contiguous and in the same order.
        QCOMPARE(report.mid(report.indexOf(voc.first()), voc.size()), voc);
        // Blocks 4 and 1 are unused in the four-sensor record, so they produce no lines.
        QVERIFY(SensorReportLines(four.Sensors[4], 0, reportSettings()).isEmpty());
        QVERIFY(SensorReportLines(four.Sensors[1], 0, reportSettings()).isEmpty());
    }
    // Blocks 6, 3 and 0 fill rows 0, 1 and 2; with "Calibrate Now" every row carries values.
    TestRecord record;
    record.Sensors[6] = sensor(11, 1, BumpPassed);
    record.Sensors[3] = sensor(101, 2, BumpPassed);
    record.Sensors[0] = sensor(81, 3, CalPassed);
    // Runs the same record with CalNow off and on; only row 0, whose sensor just bumped, changes
    // between the two runs.
    for (const bool calNow : {false, true}) {
        TestReportSettings s = reportSettings();
        s.CalNow = calNow ? QStringLiteral("True") : QStringLiteral("False");
        const TestDetails d = BuildTestDetails(record, QStringLiteral("x"), s);
        QCOMPARE(d.Certificate.FilledRows, 3);
        // The serial number 1 given to sensor() is shown zero-padded to six digits.
        QCOMPARE(d.Certificate.Rows[0].SensorSerial, QStringLiteral("000001"));
        QCOMPARE(d.Certificate.Rows[1].SensorName, QStringLiteral("H2S"));
        QCOMPARE(d.Certificate.Rows[2].SensorSerial, QStringLiteral("000003"));
        QCOMPARE(d.Certificate.Rows[0].CalFrom,
                 calNow ? QStringLiteral("0.0 %") : QStringLiteral("Bump Passed"));
        // Row 2's sensor passed calibration, so it shows values in both runs.
        QCOMPARE(d.Certificate.Rows[2].CalFrom, QStringLiteral("0.0 ppm"));
        QCOMPARE(d.Certificate.Rows[3], CertificateRow{});
    }
}

// Each row gives spanStatus a span state and a cause. State 2 prints FAILED followed by the text
// of the cause, except cause 1, which adds no line; a cause with no text, such as 9, prints its
// number. State 3 prints NO GAS DETECTED alone, without a cause.
void TestResultsTest::spanFaultCauseLines_data()
{
    QTest::addColumn<int>("span");
    QTest::addColumn<int>("cause");
    QTest::addColumn<QStringList>("lines");
    const QString failed = QStringLiteral("** CO (000005):  FAILED **");
    QTest::newRow("cause 0") << 2 << 0 << QStringList{failed, "** CAUSE: No Gas Detected **"};
    QTest::newRow("cause 1 adds none") << 2 << 1 << QStringList{failed};
    QTest::newRow("cause 2")
        << 2 << 2
        << QStringList{failed, "** CAUSE: Reading Decreased, Possible Sensor Failure or Gas Tank Empty **"};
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
    // The same word the passing records use elsewhere, so only the sensor's span result makes the
    // calibration fail.
    record.PassFailFlags = 0xF800;
    // Block 2 with type 81 and serial 5 gives the CO (000005) label expected in every row.
    record.Sensors[2] = sensor(81, 5, spanStatus(span, cause));
    const PostedResults p = BuildPostedResults(record, reportSettings(), true, true);
    // The lines are read right after the section heading, so the test does not depend on anything
    // before it.
    const qsizetype at = p.Lines.indexOf(QStringLiteral("*****Gas Calibrations(s)****"));
    QVERIFY(at >= 0);
    QCOMPARE(p.Lines.mid(at + 1, lines.size()), lines);
    const QString stars37(37, u'*');
    // After the cause lines comes a five-line banner framed by 37 stars, whatever the cause.
    QCOMPARE(p.Lines.mid(at + 1 + lines.size(), 5),
             (QStringList{stars37, "*", "* GAS CAL FAILURE: Check Results Above", "*", stars37}));
    QCOMPARE(p.SpanCal, CheckLed::Failed);
    QVERIFY(p.CalFailed);
}

// Each row sets the record's pass/fail word, the instrument flags and the statuses of sensors 6
// and 0, and can light the fault LED first. It expects eight LED states in the noted order, a
// count of fault sounds, and lines that must appear in the posted report.
void TestResultsTest::checkLedsAndOverallResult_data()
{
    QTest::addColumn<quint16>("passFail");
    QTest::addColumn<quint16>("instrumentFlags");
    QTest::addColumn<quint16>("status6");
    QTest::addColumn<quint16>("status0");
    QTest::addColumn<bool>("faultedBefore");
    QTest::addColumn<QStringList>("leds"); // audio, visual, vibrator, zero, bump, span, cal complete, fault
    QTest::addColumn<int>("sounds");
    QTest::addColumn<QStringList>("markers"); // lines the report must hold

    const QString green = QStringLiteral("#00ff00"), red = QStringLiteral("#ff0000");
    const QString redBlink = red + QStringLiteral(" blinking"), off = QStringLiteral("off");
    QTest::newRow("all passed, alkaline")
        << quint16(0xF800) << quint16(0x2000) << BumpPassed << BumpPassed << false
        << QStringList{green, green, green, green, green, off, green, off} << 0
        << QStringList{"Testing Result:  Pass"};
    // The bump LED is green only when every bump passed; a failure in either block leaves it off,
    // not red.
    QTest::newRow("bump passed in 6, failed in 0: the bump LED is off")
        << quint16(0xF800) << quint16(0x2000) << BumpPassed << BumpFailed << false
        << QStringList{green, green, green, green, off, off, green, off} << 0
        << QStringList{"O2 (000001):  Passed", "CO (000002):  FAILED"};
    QTest::newRow("bump failed in 6, passed in 0: still off")
        << quint16(0xF800) << quint16(0x2000) << BumpFailed << BumpPassed << false
        << QStringList{green, green, green, green, off, off, green, off} << 0
        << QStringList{"O2 (000001):  FAILED", "CO (000002):  Passed"};
    // A bump failure that was then calibrated lights the span LED, and the sensor is reported as
    // Passed.
    QTest::newRow("failed bump calibrated: span green, bump off")
        << quint16(0xF800) << quint16(0x2000) << BumpFailedCal << BumpPassed << false
        << QStringList{green, green, green, green, off, green, green, off} << 0
        << QStringList{"O2 (000001):  Passed"};
    // A failed calibration in either block, in either order, makes span blink red, turns the OK
    // LED off, lights the fault LED and plays one sound.
    QTest::newRow("calibration passed then failed: span red")
        << quint16(0x7800) << quint16(0x2000) << CalPassed << spanStatus(2, 3, true) << false
        << QStringList{green, green, green, green, green, redBlink, off, red} << 1
        << QStringList{"** CAUSE: Sensor Output to Low **", "Test Result:  FAILURE"};
    QTest::newRow("calibration failed then passed: span stays red")
        << quint16(0x7800) << quint16(0x2000) << spanStatus(2, 0, true) << CalPassed << false
        << QStringList{green, green, green, green, green, redBlink, off, red} << 1
        << QStringList{"** CAUSE: No Gas Detected **"};
    // With instrument flags of 0 the vibrator LED stays off and the report says Not Installed,
    // while the failed audio and visual tests blink red.
    QTest::newRow("vibrator not installed, audio and visual failed")
        << quint16(0x8800) << quint16(0) << BumpPassed << BumpPassed << false
        << QStringList{redBlink, redBlink, off, green, green, off, green, off} << 0
        << QStringList{"Audio Test:  FAILED", "Visual Test:  FAILED", "Vibrator Test:  Not Installed"};
    QTest::newRow("vibrator failed") << quint16(0xD800) << quint16(0x2000) << BumpPassed << BumpPassed
                                     << false
                                     << QStringList{green, green, redBlink, green, green, off, green, off}
                                     << 0 << QStringList{"Vibrator Test:  FAILED"};
    // The fresh-air failure and the overall failure each play a sound, so two are counted.
    QTest::newRow("fresh air failed and overall failed: two sounds")
        << quint16(0x7000) << quint16(0x2000) << spanStatus(0, 1, true, false) << BumpPassed << false
        << QStringList{green, green, green, redBlink, green, off, off, red} << 2
        << QStringList{"O2 (000001):  FAILED", "KOR7 FRESH AIR CAL FAILURE: Check Results Above",
                       "Test Result:  FAILURE"};
    // A fault LED lit earlier keeps the OK LED off even for a passing record.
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
        // Lights the fault LED before the record is posted, as an earlier failure would have done.
        LEDFault(r.view, FrameLed::MLFaulted);
    }
    TestRecord record = twoSensorRecord(passFail, status6, status0);
    record.InstrumentFlags = instrumentFlags;
    QStringList memo;
    // The sink receives each report line. Across these tests the fourth argument lets the posting
    // drive LEDs and sound, and the fifth allows printing.
    r.results.PostTestResults([&](const QString& l) { memo << l; }, record, reportSettings(), true, true);

    const FrameLed order[] = {FrameLed::MLAudioTest,   FrameLed::MLVisualTest, FrameLed::MLVibratorTest,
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
    // Every posted report ends with a line of 46 stars.
    QCOMPARE(memo.last(), QString(46, u'*'));
    QVERIFY(r.view.log.isEmpty()); // the memo given, not the frame's log
}

void TestResultsTest::failureDarkensTheOkLed()
{
    // The dock's battery event during the test lit the OK LED; the failed record turns it off.
    Results r;
    // A battery event at 4100 mV lights the OK LED green before any record is posted.
    r.results.VexaExpressDock1BatteryStatus(false, true, 4100, QDateTime::currentDateTime());
    QCOMPARE(ledState(r.view, FrameLed::MLCalComplete), QStringLiteral("#00ff00"));
    TestRecord record;
    record.PassFailFlags = 0x7800;
    record.Sensors[6] = sensor(11, 1, BumpPassed);
    // Printing is not allowed here, so only the LED effects are under test.
    r.results.PostTestResults([](const QString&) {}, record, reportSettings(), true, false);
    QCOMPARE(ledState(r.view, FrameLed::MLCalComplete), QStringLiteral("off"));
    QCOMPARE(ledState(r.view, FrameLed::MLFaulted), QStringLiteral("#ff0000"));
    // Later battery events leave it off while the fault LED is lit.
    r.results.VexaExpressDock1BatteryStatus(false, true, 4100, QDateTime::currentDateTime());
    QCOMPARE(ledState(r.view, FrameLed::MLCalComplete), QStringLiteral("off"));
}

// kind is the expected int value of p.Print: 0 for the calibration certificate, 1 for the bump
// certificate and -1 for none.
void TestResultsTest::certificateChoice_data()
{
    QTest::addColumn<QString>("printCal");
    QTest::addColumn<QString>("printBump");
    QTest::addColumn<quint16>("status6");
    QTest::addColumn<quint16>("status0");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<bool>("allowPrint");
    QTest::addColumn<int>("kind");

    QTest::newRow("calibration passed") << "True"
                                        << "False" << CalPassed << BumpPassed << true << true << 0;
    // A failed calibration in either block withholds the calibration certificate even when the
    // other block passed.
    QTest::newRow("calibrations 1 and 2: no calibration certificate")
        << "True"
        << "False" << CalPassed << spanStatus(2, 3, true) << true << true << -1;
    // When the calibration certificate is withheld but every bump passed and bump printing is on,
    // the bump certificate is chosen instead.
    QTest::newRow("calibrations 1 and 2, bumps passed: the bump certificate instead")
        << "True"
        << "True" << CalPassed << spanStatus(2, 3, true) << true << true << 1;
    QTest::newRow("bump only, two bumps passed") << "False"
                                                 << "True" << BumpPassed << BumpPassed << true << true << 1;
    QTest::newRow("cal asked but no calibration: bump certificate")
        << "True"
        << "True" << BumpPassed << BumpPassed << true << true << 1;
    // The bump certificate needs every bump to pass, so the BumpFailedCal sensor alone keeps it
    // from printing.
    QTest::newRow("a bump failed: no bump certificate")
        << "False"
        << "True" << BumpPassed << BumpFailedCal << true << true << -1;
    // Switch texts are compared exactly, so lower- or upper-case spellings select nothing.
    QTest::newRow("switch must be exactly True") << "true"
                                                 << "TRUE" << CalPassed << BumpPassed << true << true << -1;
    QTest::newRow("test failed") << "True"
                                 << "True" << CalPassed << BumpPassed << false << true << -1;
    QTest::newRow("print not allowed") << "True"
                                       << "True" << CalPassed << BumpPassed << true << false << -1;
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
    // The pass/fail word alone decides whether the test passed; the sensor statuses decide which
    // certificate is chosen.
    const TestRecord record = twoSensorRecord(passed ? 0xF800 : 0x7800, status6, status0);
    QStringList memo;
    const PostedResults p =
        r.results.PostTestResults([&](const QString& l) { memo << l; }, record, s, true, allowPrint);
    QCOMPARE(int(p.Print), kind);
    // The rig records one print per certificate chosen and none when Print is negative.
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
    // Both switches are off: no LEDs, no sound and no print, only lines to the sink.
    r.results.PostTestResults([&](const QString& l) { memo << l; }, record, s, false, false);
    QVERIFY(r.view.ledOps.isEmpty());
    QCOMPARE(r.sounds, 0);
    QVERIFY(r.printed.isEmpty());
    // The battery status line belongs to the live posting only, so this report ends with a blank
    // line, the result line and the star line.
    QVERIFY(!memo.contains(QStringLiteral("Determining Battery Status")));
    QCOMPARE(memo.mid(memo.size() - 3),
             (QStringList{QString(), QStringLiteral("Testing Result:  Pass"), QString(46, u'*')}));

    record.PassFailFlags = 0x3000; // failed, fresh air failed
    memo.clear();
    // Even a failed record posted this way plays no sound and touches no LED.
    r.results.PostTestResults([&](const QString& l) { memo << l; }, record, s, false, false);
    QCOMPARE(r.sounds, 0);
    QVERIFY(r.view.ledOps.isEmpty());
    QVERIFY(memo.contains(QStringLiteral("Test Result:  FAILURE")));
}

QTEST_GUILESS_MAIN(TestResultsTest)
#include "tst_testresults.moc"
