// The test results on a real dock frame and its summary frame, with the frame's own link to a
// simulated dock over loopback TCP: the report of the dock's record in the process log and on the
// widgets, the dock's battery events on the level bar and the battery LED, the fault sound's
// failure line, the certificate kept as a PDF file when no printer is installed.
#include "SimScenario.h"
#include "TestFrameHost.h"
#include "TestSupport.h"
#include "common/BarGauge.h"
#include "common/LedIndicator.h"
#include "common/Prompter.h"
#include "dockframe/DockEventHandlers.h"
#include "dockframe/DockInfoFrame.h"
#include "dockframe/DockStatusFrame.h"
#include "docklink/CalderwickVX8Dock.h"
#include "sim/SimServer.h"

#include <QCoro/QCoroTask>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vx8;
using vx8::test::scaled;

namespace {

// A frame and its summary frame on one simulated dock that has tested an instrument on its own.
struct Rig
{
    sim::SimServer sim;
    UnattendedPrompter prompter;
    vx8::test::TestFrameHost host;
    DockFrameServices services{prompter, host};
    std::unique_ptr<TfraDockStatus> summary;
    std::unique_ptr<TfraDockInfo> frame;
    DockFrameSettings& settings = host.settings;
    TestResultsSettings& results = host.results;

    bool start(const QJsonObject& instrument, QString* error)
    {
        prompter.setEcho(false);
        const QString firstAddress = vx8::test::freshLoopbackAddress(200);
        const QJsonObject dock{{"serial", 10005},
                               {"standalone", true},
                               {"configuration", QJsonObject{{"BumpLow", 50}, {"BumpHigh", 150}, {"AudioMin", 90}}},
                               {"instrument", instrument}};
        if (!sim.loadScenario(vx8::test::simScenario(QJsonArray{dock}, 0.01, firstAddress), error)) {
            return false;
        }
        QSignalSpy completed(sim.dock(0), &sim::SimDock::testCompleted);
        if (!sim.start(error)) {
            return false;
        }
        if (!completed.wait(scaled(10000))) {
            *error = QStringLiteral("the dock's own test did not end");
            return false;
        }
        summary = std::make_unique<TfraDockStatus>();
        frame = std::make_unique<TfraDockInfo>(services, nullptr);
        frame->ReleaseUSBDevice();
        frame->SetStatusFrame(summary.get());
        TCalderwickVX8Dock* link = frame->VexaExpressDock1;
        link->SetEthernetAddress(sim.dock(0)->address().toString());
        link->SetPorts(sim.dock(0)->controlPort(), sim.dock(0)->dataPort());
        settings.FormatSettings = QLocale::c();
        frame->Core().State().FDockSerial = 10005; // as the start-up took it from the configuration
        if (!QCoro::waitFor(link->EnableDock(true))) {
            *error = QStringLiteral("the link did not connect");
            return false;
        }
        // The configuration the report takes the bump limits and audio values from.
        return QCoro::waitFor(link->GetConfiguration());
    }

    QStringList log() const { return frame->LogText().split(u'\n'); }
};

} // namespace

class TestResultsFrameTest : public QObject
{
    Q_OBJECT
private slots:
    void reportOnTheFrame_data();
    void reportOnTheFrame();
    void batteryEventsOnTheLevelBar();
    void faultSoundFailureInTheProcessLog();
    void certificateKeptWithoutAPrinter_data();
    void certificateKeptWithoutAPrinter();
};

void TestResultsFrameTest::reportOnTheFrame_data()
{
    QTest::addColumn<QJsonObject>("instrument");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<bool>("bumpLed");
    QTest::newRow("pass") << QJsonObject{{"serial", 456789}, {"result", 0}, {"testDuration", 300}} << true << true;
    QTest::newRow("failed bump, calibrated")
        << QJsonObject{{"serial", 456790}, {"result", 0}, {"testDuration", 300}, {"failedBump", QJsonArray{3}}}
        << true << false;
    QTest::newRow("failed bump and calibration")
        << QJsonObject{{"serial", 456791},
                       {"result", 0},
                       {"testDuration", 300},
                       {"failedBump", QJsonArray{3}},
                       {"testRecord", QJsonObject{{"PassFailFlags", 0x7800},
                                                  {"Sensors", QJsonArray{QJsonObject{{"Slot", 3},
                                                                                     {"SensorStatus", 0x5200}}}}}}}
        << false << false;
}

void TestResultsFrameTest::reportOnTheFrame()
{
    QFETCH(QJsonObject, instrument);
    QFETCH(bool, passed);
    QFETCH(bool, bumpLed);

    Rig rig;
    QString error;
    QVERIFY2(rig.start(instrument, &error), qPrintable(error));
    const QString serial = QStringLiteral("%1").arg(instrument["serial"].toInt(), 9, 10, QLatin1Char('0'));
    const bool read = QCoro::waitFor(rig.frame->DisplayTestResults(serial, 112));
    QVERIFY(read);

    const QStringList log = rig.log();
    QVERIFY(log.contains(QStringLiteral("Instrument Serial #: ") + serial));
    QVERIFY(log.contains(QStringLiteral("Dock Serial #: 10005")));
    QVERIFY(log.contains(QStringLiteral("1)   Peak on Left Alarm: >90 dBAs ")));
    QVERIFY(log.contains(passed ? QStringLiteral("Testing Result:  Pass") : QStringLiteral("Test Result:  FAILURE")));
    QCOMPARE(log.last(), QString(46, u'*'));
    QVERIFY(!rig.frame->gbTestDetails->isHidden());
    QCOMPARE(rig.frame->edtBattVolt->text(), QStringLiteral("Rechargeable: 4.1v"));
    QCOMPARE(rig.frame->ledMLBumpTest->isOn(), bumpLed);
    QVERIFY(rig.frame->ledMLZeroCalTest->isOn());
    QCOMPARE(rig.frame->ledMLZeroCalTest->onColor(), LedLime);
    QCOMPARE(rig.frame->FCertificateContents.FilledRows, 4);
    QCOMPARE(rig.frame->FCertificateContents.SerialNumber, serial);
    // The overall result on both frames: the rechargeable pass waits for its battery in yellow; a
    // failure lights the fault LED steadily.
    for (LedIndicator* ok : {rig.frame->ledMLCalComplete, rig.summary->ledMLCalComplete}) {
        QCOMPARE(ok->isOn(), passed);
        if (passed) {
            QCOMPARE(ok->onColor(), LedYellow);
        }
    }
    for (LedIndicator* fault : {rig.frame->ledMLFaulted, rig.summary->ledMLFaulted}) {
        QCOMPARE(fault->isOn(), !passed);
        QVERIFY(!fault->isBlinking());
    }
    if (passed) {
        QCOMPARE(rig.frame->ledBattStatus->hint(), QStringLiteral("Battery Type: Rechargable"));
        QCOMPARE(rig.summary->ledBattStatus->hint(), QStringLiteral("Battery Type: Rechargable"));
    }
}

void TestResultsFrameTest::batteryEventsOnTheLevelBar()
{
    Rig rig;
    QString error;
    QVERIFY2(rig.start(QJsonObject{{"serial", 456792}, {"result", 0}, {"testDuration", 300}}, &error),
             qPrintable(error));
    QVERIFY(!!rig.frame->gauBatt->isHidden());

    // Charging at 3750 mV (0x0EA6).
    rig.sim.dock(0)->sendEvent('E', QByteArrayLiteral("C0EA6"));
    QTRY_VERIFY_WITH_TIMEOUT(!rig.frame->gauBatt->isHidden(), scaled(5000));
    QCOMPARE(rig.frame->gauBatt->progress(), 50);
    QCOMPARE(rig.frame->gauBatt->hint(), QStringLiteral("Charging (50% complete): 3.75v"));
    QVERIFY(rig.frame->ledBattStatus->isOn());
    QVERIFY(rig.frame->ledBattStatus->isBlinking());
    QCOMPARE(rig.frame->ledBattStatus->hint(), QStringLiteral("Charging"));
    QCOMPARE(rig.summary->ledBattStatus->hint(), QStringLiteral("Charging (50% complete): 3.75v"));
    QCOMPARE(rig.frame->ledMLCalComplete->onColor(), LedYellow);
    QVERIFY(rig.log().last().startsWith(QStringLiteral("Battery: Charging Started at ")));

    // Below empty while charging: the lowest step.
    rig.sim.dock(0)->sendEvent('E', QByteArrayLiteral("C0C80")); // 3200 mV
    QTRY_COMPARE_WITH_TIMEOUT(rig.frame->gauBatt->progress(), 5, scaled(5000));

    // Charged (4200 mV, 0x1068): full bar, steady LED, the charge time logged.
    rig.sim.dock(0)->sendEvent('E', QByteArrayLiteral("D1068"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.frame->gauBatt->progress(), 100, scaled(5000));
    QCOMPARE(rig.frame->gauBatt->hint(), QStringLiteral("Charged(100%): 4.20v"));
    QVERIFY(!rig.frame->ledBattStatus->isBlinking());
    QCOMPARE(rig.frame->ledBattStatus->hint(), QStringLiteral("Charged"));
    QCOMPARE(rig.frame->ledMLCalComplete->onColor(), LedLime);
    const QStringList log = rig.log();
    QVERIFY(log[log.size() - 2].startsWith(QStringLiteral("Battery: Charged at ")));
    QVERIFY(log.last().startsWith(QStringLiteral("Battery Charge Time: 0 hr(s) 0 min(s) ")));

    // The next instrument hides the bar.
    rig.frame->ResetBatteryDisplay();
    QVERIFY(!!rig.frame->gauBatt->isHidden());
}

void TestResultsFrameTest::faultSoundFailureInTheProcessLog()
{
    Rig rig;
    QString error;
    QVERIFY2(rig.start(QJsonObject{{"serial", 456793}, {"result", 0}, {"testDuration", 300}}, &error),
             qPrintable(error));
    QTemporaryDir dir;
    rig.results.Sound = FaultSoundSettings{QStringLiteral("True"), QStringLiteral("alarm.wav"), dir.path()};
    // The dock's "failed to connect" plays the fault sound; its file is missing.
    rig.frame->FFrameActive = true;
    rig.frame->Core().Events().VexaExpressDock1xFailedToConnect();
    const QString expected =
        TFaultSound::FailureLine(QStringLiteral("Sound file not found: ") + dir.path() + QStringLiteral("/alarm.wav"));
    QCOMPARE(rig.log().filter(QStringLiteral("FAULT: PC Audio FAILED")), QStringList{expected});
    QVERIFY(rig.frame->ledMLFaulted->isOn());
}

void TestResultsFrameTest::certificateKeptWithoutAPrinter_data()
{
    QTest::addColumn<bool>("calibration"); // the setting asks for calibration certificates, else bump ones
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("printer"); // chosen with File, Print Setup ("": the default printer)
    QTest::addColumn<QString>("notPrinted");
    const QString none = QStringLiteral("No printer is installed: the certificate was not printed");
    QTest::newRow("calibration certificate") << true << "_Calibration_" << "VX8 Calibration Certificate" << ""
                                             << none;
    QTest::newRow("bump certificate") << false << "_Bump_" << "VX8 Bump Test Certificate" << "" << none;
    // A printer chosen with Print Setup, on a machine without printers.
    QTest::newRow("printer of Print Setup, no printer installed")
        << true << "_Calibration_" << "VX8 Calibration Certificate" << "VX8 Bench Printer" << none;
}

// The settings ask for certificates and no printer is installed: nothing goes on paper, and the
// certificate of the passed test is kept as a PDF file in the certificate folder all the same.
void TestResultsFrameTest::certificateKeptWithoutAPrinter()
{
    QFETCH(bool, calibration);
    QFETCH(QString, file);
    QFETCH(QString, title);
    QFETCH(QString, printer);
    QFETCH(QString, notPrinted);
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QFAIL("pdftotext (poppler-utils) is needed: scripts/install-deps installs it");
    vx8::test::TempHome home;
    // A printing system that has no printer, whatever this machine has: no test prints on paper.
    qputenv("CUPS_SERVER", QFile::encodeName(home.path("no-cups-here.sock")));
    Rig rig;
    QString error;
    QVERIFY2(rig.start(QJsonObject{{"serial", 456794},
                                   {"result", 0},
                                   {"testDuration", 300},
                                   {"mode", calibration ? "cal" : "bump"}},
                       &error),
             qPrintable(error));
    (calibration ? rig.results.PrintCalCerticate : rig.results.PrintBumpCerticate) = QStringLiteral("True");
    rig.host.printer = printer;
    QVERIFY(QCoro::waitFor(rig.frame->DisplayTestResults(QStringLiteral("000456794"), 112)));

    const QStringList saved = rig.log().filter(QStringLiteral("Certificate saved as "));
    QCOMPARE(saved.size(), 1);
    const QString pdf = saved.first().mid(QStringLiteral("Certificate saved as ").size());
    QCOMPARE(QFileInfo(pdf).absolutePath(), QDir::cleanPath(home.path("Certificates")));
    QVERIFY2(QFileInfo(pdf).fileName().startsWith(QStringLiteral("000456794") + file), qPrintable(pdf));
    // Kept first, then the printer's absence is logged.
    const QStringList log = rig.log();
    QVERIFY(log.indexOf(notPrinted) > log.indexOf(saved.first()));
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    const QString content = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(content.contains(title) && content.contains(QStringLiteral("000456794")), qPrintable(content));
    QCOMPARE(QDir(home.path("Certificates")).entryList(QDir::Files), QStringList{QFileInfo(pdf).fileName()});
}

QTEST_MAIN(TestResultsFrameTest)
#include "tst_testresultsframe.moc"
