// The test results of a dock frame fed by the dock: a record read (or not) from a simulated dock
// over loopback, the demo's scenario, the battery display and the fault sound.
#include "TestResultsRig.h"

#include "SimScenario.h"
#include "TestSupport.h"
#include "common/Prompter.h"
#include "dockframe/TestResultsFormat.h"
#include "dockframe/TestResultsSound.h"
#include "docklink/CalderwickVX8Dock.h"
#include "docklink/DockCodec.h"
#include "sim/SimServer.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace vx8;
using namespace vx8::test;

// Qt Test case whose private slots run in declaration order under QTEST_GUILESS_MAIN; each slot
// with a _data partner runs once per row that partner adds.
class TestResultsDockTest : public QObject
{
    Q_OBJECT
private slots:
    // Sets the C locale as default so the numbers and times compared below, such as "3.75v" and
    // "10:00:00", come out the same on any machine.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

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

void TestResultsDockTest::unreadRecordReportsNothing()
{
    // The rig pairs a TTestResults with a recording view whose log, LEDs, gauge and certificate
    // the checks read back.
    Results r;
    // A certificate of the previous instrument is emptied before the read.
    r.results.ShowTestRecord(fourSensorRecord(), QStringLiteral("1"), reportSettings());
    // Clears what ShowTestRecord left in the view so the checks after the failed read see only
    // what that read did.
    r.view.log.clear();
    r.view.ledOps.clear();
    r.view.testDetailsVisible = false;
    // The reader yields std::nullopt, which stands for a record the dock could not deliver.
    auto task = r.results.DisplayTestResults(
        []() -> QCoro::Task<std::optional<TestRecord>> { co_return std::nullopt; },
        QStringLiteral("000000001"), 112, reportSettings());
    // waitFor drives the event loop until the coroutine finishes and hands back its bool.
    const bool ok = QCoro::waitFor(std::move(task));
    QVERIFY(!ok);
    QVERIFY(r.view.log.isEmpty());
    QVERIFY(r.view.ledOps.isEmpty());
    QVERIFY(!r.view.testDetailsVisible);
    // The certificate was still prepared once, emptied to zero rows in both view and results, so
    // the previous instrument's rows do not survive a failed read.
    QCOMPARE(r.view.certificatePrepared, 1);
    QCOMPARE(r.view.certificate.FilledRows, 0);
    QCOMPARE(r.results.Certificate().FilledRows, 0);

    // A second display on the same object succeeds: the prepare counter rises to 2, so each
    // display prepares the certificate anew, and four sensors fill four rows.
    auto task2 = r.results.DisplayTestResults(
        []() -> QCoro::Task<std::optional<TestRecord>> { co_return fourSensorRecord(); },
        QStringLiteral("000456789"), 112, reportSettings());
    QVERIFY(QCoro::waitFor(std::move(task2)));
    QCOMPARE(r.view.certificatePrepared, 2);
    QCOMPARE(r.view.certificate.FilledRows, 4);
    QVERIFY(r.view.testDetailsVisible);
}

void TestResultsDockTest::recordReadFromASimulatedDock_data()
{
    // Each non-empty fault targets the GTR command, and every such row expects the read to fail.
    QTest::addColumn<QJsonObject>("gtrFault"); // empty: none
    QTest::addColumn<bool>("read");
    QTest::newRow("record read") << QJsonObject{} << true;
    QTest::newRow("refused") << QJsonObject{{"command", "GTR"}, {"kind", "nak"}} << false;
    // The "cut" kind carries a byte count of 100.
    QTest::newRow("cut short") << QJsonObject{{"command", "GTR"}, {"kind", "cut"}, {"bytes", 100}} << false;
    QTest::newRow("no reply") << QJsonObject{{"command", "GTR"}, {"kind", "noReply"}} << false;
}

void TestResultsDockTest::recordReadFromASimulatedDock()
{
    QFETCH(QJsonObject, gtrFault);
    QFETCH(bool, read);

    // A dock that tests on its own: the instrument's CO sensor (slot 3) fails its bump and is
    // calibrated; the record stays in the dock for GTR.
    const QString address = vx8::test::freshLoopbackAddress(150);
    // A standalone dock that runs its own test on instrument 456789; failedBump lists slot 3, the
    // CO sensor.
    const QJsonObject dock{{"serial", 10007},
                           {"standalone", true},
                           {"instrument", QJsonObject{{"serial", 456789},
                                                      {"result", 0},
                                                      {"testDuration", 400},
                                                      {"failedBump", QJsonArray{3}}}}};
    sim::SimServer sim;
    QString error;
    // The dock's own test at its real pace (time factor 1).
    QVERIFY2(sim.loadScenario(vx8::test::simScenario(QJsonArray{dock}, 1.0, address), &error), qPrintable(error));
    // The spy exists before start so an early testCompleted emission is not missed.
    QSignalSpy completed(sim.dock(0), &sim::SimDock::testCompleted);
    QVERIFY2(sim.start(&error), qPrintable(error));
    QVERIFY(completed.wait(vx8::test::scaled(10000)));
    // The first argument of the first testCompleted emission must be 0.
    QCOMPARE(completed.first().first().toInt(), 0);
    // The fault is added only after the dock's own test has completed, so it hits the GTR read
    // below and not the test.
    if (!gtrFault.isEmpty()) {
        QVERIFY2(sim.dock(0)->addFault(gtrFault, &error), qPrintable(error));
    }

    UnattendedPrompter prompter;
    prompter.setEcho(false);
    // The link prompts through an unattended prompter with echo off.
    TCalderwickVX8Dock link(nullptr, &prompter);
    link.SetEthernetAddress(sim.dock(0)->address().toString());
    link.SetPorts(sim.dock(0)->controlPort(), sim.dock(0)->dataPort());
    link.SetCommandTimeOut(1000);
    // The dock must be enabled before its test record can be requested.
    QVERIFY(QCoro::waitFor(link.EnableDock(true)));

    Results r;
    TestReportSettings settings = reportSettings();
    // Printing of the bump certificate is switched on, so the empty r.printed below comes from the
    // failed bump rather than from the setting.
    settings.PrintBumpCerticate = QStringLiteral("True");
    // Adapts the link's bool-returning GetTestRecord into the optional the results expect; it
    // captures link by reference, which is alive until waitFor returns.
    auto gtr = [&link]() -> QCoro::Task<std::optional<TestRecord>> {
        const bool ok = co_await link.GetTestRecord();
        if (!ok) {
            co_return std::nullopt;
        }
        co_return link.TestRecord();
    };
    const bool ok =
        QCoro::waitFor(r.results.DisplayTestResults(gtr, QStringLiteral("000456789"), 112, settings));
    QCOMPARE(ok, read);
    // A failed read must leave no log, no LED changes, no certificate rows, and TestRecordRead
    // false.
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
    // The log must begin with exactly the lines BuildTestDetails produces for that record.
    QCOMPARE(r.view.log.mid(0, details.Lines.size()), details.Lines);
    QVERIFY(r.view.log.contains(QStringLiteral("Instrument Serial #: 000456789")));
    // The CO sensor is picked as the first entry whose SensorType lies in 80..99.
    const auto coEntry =
        std::find_if(stored->Sensors.begin(), stored->Sensors.end(),
                     [](const TestSensorEntry& e) { return e.SensorType >= 80 && e.SensorType <= 99; });
    QVERIFY(coEntry != stored->Sensors.end());
    const QString co = QStringLiteral("CO (") + FormatSensorSerial(coEntry->SensorSerial) + u')';
    // The FAILED line is searched from the bump header onward, so the CO line must come after the
    // header.
    const qsizetype bumps = r.view.log.indexOf(QStringLiteral("*****Bump Test(s)****"));
    QVERIFY(r.view.log.indexOf(co + QStringLiteral(":  FAILED"), bumps) > bumps);
    // The test as a whole still passes even though one bump failed.
    QVERIFY(r.view.log.contains(QStringLiteral("Testing Result:  Pass")));
    // A bump failed: the bump LED stays dark, the calibration LED is green, no bump certificate.
    QCOMPARE(ledState(r.view, FrameLed::MLBumpTest), QStringLiteral("off"));
    QCOMPARE(ledState(r.view, FrameLed::MLSpanCalTest), QStringLiteral("#00ff00"));
    QVERIFY(r.printed.isEmpty());
    // Four sensors, all calibrated: every row carries the calibration values.
    QCOMPARE(r.view.certificate.FilledRows, 4);
    // Each of the four rows shows its calibration gas in " %" or " ppm" and has a span reserve.
    for (int i = 0; i < 4; ++i) {
        QVERIFY(r.view.certificate.Rows[std::size_t(i)].CalFrom.endsWith(QStringLiteral(" %")) ||
                r.view.certificate.Rows[std::size_t(i)].CalFrom.endsWith(QStringLiteral(" ppm")));
        QVERIFY(!r.view.certificate.Rows[std::size_t(i)].SpanReserve.isEmpty());
    }
    QVERIFY(r.view.testDetailsVisible);
    QVERIFY(r.results.TestRecordRead());
}

void TestResultsDockTest::reportDroppedWhenTheFrameGoesDuringTheRead()
{
    // The view and the results are owned apart so the results can be destroyed while the view
    // survives to be inspected.
    auto view = std::make_unique<RecordingView>();
    auto results = std::make_unique<TTestResults>(view.get());
    bool readEnded = false;
    auto task = results->DisplayTestResults(
        [&readEnded]() -> QCoro::Task<std::optional<TestRecord>> {
            // The timer lives in the coroutine frame and delays the reader by 50 ms, so the read
            // is still pending when the results are destroyed.
            QTimer t;
            t.setSingleShot(true);
            t.start(50);
            co_await t;
            readEnded = true;
            co_return fourSensorRecord();
        },
        QStringLiteral("000456789"), 112, reportSettings());
    // Destroys the results while the read is still in flight.
    results.reset(); // the frame goes while the dock answers
    const bool ok = QCoro::waitFor(std::move(task));
    // The reader still runs to the end, but the task reports false and nothing reaches the
    // surviving view.
    QVERIFY(readEnded);
    QVERIFY(!ok);
    QVERIFY(view->log.isEmpty());
}

void TestResultsDockTest::batteryDisplay_data()
{
    // State is 0 when not charging, 1 when charging and 2 when charged, matching the rows below.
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

    // Charging: the LED blinks green, the OK LED waits in yellow (dark after a fault).
    const auto charging = [](const char* name, int millivolts, bool faulted, int position,
                             const QString& gauge) {
        QTest::newRow(name) << true << false << millivolts << faulted << position << gauge
                            << "#00ff00 blinking"
                            << "Charging" << gauge << (faulted ? "off" : "#ffff00")
                            << "Testing Completed: Charging"
                            << QStringList{"Battery: Charging Started at 10:00:00"} << 1;
    };
    // 3750 mV puts the gauge at 50 and 4300 mV at 95.
    charging("charging 3750", 3750, false, 50, "Charging (50% complete): 3.75v");
    charging("charging 4300", 4300, false, 95, "Charging (95% complete): 4.30v");
    // At 3200 mV the gauge sits at 5 while the text says 0% complete, so the bar keeps a minimum
    // position while the shown percentage does not.
    charging("charging 3200: lowest step", 3200, false, 5, "Charging (0% complete): 3.20v");
    // With the fault LED already lit, the OK LED goes dark instead of waiting in yellow.
    charging("charging with a fault", 3750, true, 50, "Charging (50% complete): 3.75v");
    // Not charging: the LED is dark, the OK LED green; nothing is logged.
    const auto notCharging = [](const char* name, int millivolts, const QString& gauge) {
        // Not-charging rows also use position 5, down to 3100 mV, with an empty log.
        QTest::newRow(name) << false << false << millivolts << false << 5 << gauge << "off"
                            << "NOT Charging"
                            << "NOT Charging"
                            << "#00ff00"
                            << "Testing Completed: NOT Charging" << QStringList{} << 0;
    };
    notCharging("not charging 3302", 3302, "NOT Charging (0% complete): 3.30v");
    notCharging("not charging 3100: lowest step", 3100, "NOT Charging (0% complete): 3.10v");
    // Charged, whether or not the dock also says charging.
    const auto charged = [](const char* name, bool chargingToo) {
        // Charged rows all use 4190 mV, position 100, state 2 and an empty OK-LED hint, whatever
        // the charging flag says.
        QTest::newRow(name) << chargingToo << true << 4190 << false << 100 << "Charged(100%): 4.19v"
                            << "#00ff00"
                            << "Charged"
                            << "Charged"
                            << "#00ff00"
                            << "" << QStringList{"Battery: Charged at 10:00:00"} << 2;
    };
    charged("charged", false);
    charged("charged wins over charging", true);
}

void TestResultsDockTest::batteryDisplay()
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
    // Lights the fault LED before the battery event so the row can check that the OK LED stays
    // dark.
    if (faulted) {
        LEDFault(r.view, FrameLed::MLFaulted);
    }
    // A fixed time makes the logged clock time predictable; only 10:00:00 appears in the expected
    // lines.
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
    // Repeating the same event logs nothing, so lines are logged only when the battery state
    // changes.
    r.results.VexaExpressDock1BatteryStatus(charging, charged, millivolts, now);
    QVERIFY(r.view.log.isEmpty());
    // ResetForInstrument hides the gauge, returns FBatteryState to 0 and clears FChargingSeen.
    r.results.ResetForInstrument();
    QVERIFY(!r.view.gaugeVisible);
    QCOMPARE(int(r.results.FBatteryState), 0);
    QVERIFY(!r.results.FChargingSeen);
}

void TestResultsDockTest::chargeTimeNeedsAChargeStartOfThisInstrument()
{
    Results r;
    const QDateTime start(QDate(2026, 12, 12), QTime(9, 0, 0));
    // Charging starts at 09:00:00; the second charging event at +600 s keeps that start time.
    r.results.VexaExpressDock1BatteryStatus(true, false, 3750, start);
    r.results.VexaExpressDock1BatteryStatus(true, false, 3900,
                                            start.addSecs(600)); // still charging: no new start
    // Charged at +3723 s, which is 10:02:03, so the charge time is 3723 s = 1 h 2 min 3 s.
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

void TestResultsDockTest::faultSoundFailuresAreLoggedOnce_data()
{
    QTest::addColumn<QString>("playSetting");
    QTest::addColumn<QString>("fileName");
    // An empty array means no file is written.
    QTest::addColumn<QByteArray>("contents"); // empty: no file written
    QTest::addColumn<bool>("outputAvailable");
    // An '@' in the reason is replaced by the sound file's full path before comparing.
    QTest::addColumn<QString>("reason"); // empty: nothing logged

    QTest::newRow("switched off") << "False"
                                  << "fault.wav" << QByteArray("x") << true << "";
    // The switch is compared exactly, so lower-case "true" plays nothing and logs nothing.
    QTest::newRow("switch must be exactly True") << "true"
                                                 << "fault.wav" << QByteArray("x") << true << "";
    // A blank file name counts as no sound configured and is not an error.
    QTest::newRow("no file named") << "True"
                                   << "  " << QByteArray() << true << "";
    QTest::newRow("missing file") << "True"
                                  << "missing.wav" << QByteArray() << true << "Sound file not found: @";
    QTest::newRow("no audio output") << "True"
                                     << "fault.wav" << QByteArray("RIFF") << false
                                     << "No audio output device for @";
    // The file exists and output is available, yet the player cannot decode the contents, so the
    // failure is reported later rather than at the call.
    QTest::newRow("file the player cannot decode")
        << "True"
        << "fault.wav" << QByteArray("this is not a wave file at all") << true << "Cannot play @";
}

void TestResultsDockTest::faultSoundFailuresAreLoggedOnce()
{
    QFETCH(QString, playSetting);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, contents);
    QFETCH(bool, outputAvailable);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder ends in '/', so folder + fileName forms the path that also replaces '@'.
    const QString folder = dir.path() + QStringLiteral("/Sounds/");
    QVERIFY(QDir().mkpath(folder));
    if (!contents.isEmpty()) {
        QFile f(folder + fileName);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents);
    }
    TFaultSound sound;
    QStringList lines;
    // Log and AudioOutputAvailable are injected hooks, so the test captures lines and chooses
    // whether audio output exists.
    sound.Log = [&lines](const QString& l) { lines << l; };
    sound.AudioOutputAvailable = [outputAvailable] { return outputAvailable; };
    const FaultSoundSettings settings{playSetting, fileName, folder};
    sound.PlaySound(settings);
    // For silent rows a 50 ms wait gives any delayed failure the chance to appear before checking
    // the log is empty.
    if (reason.isEmpty()) {
        QTest::qWait(50);
        QVERIFY(lines.isEmpty());
        return;
    }
    // The expected line is built by FailureLine from the reason with '@' filled in.
    const QString expected = TFaultSound::FailureLine(QString(reason).replace(u'@', folder + fileName));
    // Polls for up to 5 s because decode failures can arrive asynchronously; the 100 ms wait and
    // second compare then check the line was logged only once.
    QTRY_COMPARE_WITH_TIMEOUT(lines, QStringList{expected}, 5000);
    QTest::qWait(100);
    QCOMPARE(lines, QStringList{expected});
    // The next fault logs its own line.
    sound.PlaySound(settings);
    QTRY_COMPARE_WITH_TIMEOUT(lines.size(), 2, 5000);
    QCOMPARE(lines.last(), expected);
}

void TestResultsDockTest::demoScenarioLoads()
{
    // The scenario of the demo stays valid (served here on free ports, without discovery), and
    // its failed bump is a failed test whose CO sensor failed its bump and its calibration.
    const QJsonObject s = vx8::test::shippedScenario(QStringLiteral(VX8_SIM_SCENARIOS "/test-cycle.json"));
    QVERIFY(!s.isEmpty());
    sim::SimServer sim;
    QString error;
    QVERIFY2(sim.loadScenario(s, &error), qPrintable(error));
    QVERIFY2(sim.start(&error), qPrintable(error));
    // The scenario serves four docks.
    QCOMPARE(sim.dockCount(), 4);
    // Reads the test record of the first timeline event of the second dock.
    const QJsonObject failed = s["docks"]
                                   .toArray()[1]
                                   .toObject()["timeline"]
                                   .toArray()[0]
                                   .toObject()["instrument"]
                                   .toObject()["testRecord"]
                                   .toObject();
    // Bit 15 of PassFailFlags is clear, which is what makes the record a failed test.
    QVERIFY(!dock::bitOf(quint16(failed["PassFailFlags"].toInt()), 15));
    const quint16 status = quint16(failed["Sensors"].toArray()[0].toObject()["SensorStatus"].toInt());
    // The first sensor's status shows a failed bump, and passFailSpan and spanFaultCause both
    // return 2.
    QVERIFY(!dock::passFailBump(status));
    QCOMPARE(dock::passFailSpan(status), 2);
    QCOMPARE(dock::spanFaultCause(status), 2);
}

// Runs the test without a GUI application object; the .moc include below is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestResultsDockTest)
#include "tst_testresultsdock.moc"
