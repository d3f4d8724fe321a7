// The "Dock" page on a dock frame: the start-up shows the simulated dock's configuration on it,
// an edit marks the frame's configuration as not sent (the close question asks about it), "Set
// Config" writes the edits with the e-mail settings of the database, and the dock's e-mail
// delivery reports reach the process log.
#include "ConfigViewRig.h"
#include "CoroRunner.h"
#include "SimDockFrame.h"
#include "TestFrameHost.h"
#include "SimScenario.h"
#include "dockframe/DockInfoFrame.h"
#include "dockframe/DockStatusFrame.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>

using namespace vx8;
using vx8::test::scaled;

namespace {

struct FrameRig
{
    sim::SimServer sim;
    UnattendedPrompter prompter;
    test::TestFrameHost host;
    DockFrameServices services{prompter, host};
    test::TempHome home;
    std::unique_ptr<TfraDockInfo> frame;
    DockFrameSettings& settings = host.settings;

    bool start(QString* error)
    {
        prompter.setEcho(false);
        const QString firstAddress =
            QStringLiteral("127.0.%1.20").arg(150 + (QCoreApplication::applicationPid() % 50));
        const QJsonObject config{{"SettingFlags", QJsonArray{"Sol1Installed", "Sol2Installed", "Gas1Enabled",
                                                             "Gas2Enabled", "EthernetInstalled"}},
                                 {"Inlets", test::fourValidInlets()}};
        const QJsonArray docks{QJsonObject{{"serial", 10007}, {"configuration", config}}};
        if (!sim.loadScenario(test::simScenario(docks, 0.01, firstAddress), error) || !sim.start(error)) {
            return false;
        }
        QFile example(qEnvironmentVariable("VX8_TEST_SOURCE_DIR") + QStringLiteral("/gasconfig/VX8GasSetup.ini"));
        if (!example.open(QIODevice::ReadOnly) || !home.writeFile(QStringLiteral("VX8GasSetup.ini"), example.readAll())) {
            *error = QStringLiteral("no example gas setup file");
            return false;
        }
        frame = std::make_unique<TfraDockInfo>(services, nullptr);
        test::pointAtDock(*frame, *sim.dock(0));
        settings.DockTimeout = 2;
        settings.FormatSettings = QLocale::c();
        settings.EmailEnabled = true;
        settings.EmailRecipient = QStringLiteral("safety@example.org");
        settings.EmailMessageText = QStringLiteral("Bay 7");
        settings.SmtpAddress = {127, 0, 0, 9};
        test::useTestWaits(*frame);
        frame->resize(980, 760);
        return true;
    }

    bool startUp()
    {
        const std::optional<bool> result = test::run(test::enableAndStartUp(frame.get()), scaled(30000));
        if (!result) {
            return false;
        }
        // The inlets load shortly after the page is shown.
        return *result && QTest::qWaitFor(
                             [this] {
                                 for (auto* f : frame->fraDockConfig->fraGasConfiguration) {
                                     if (f->tmrLoadGasConfig->isActive()) {
                                         return false;
                                     }
                                 }
                                 return true;
                             },
                             scaled(5000));
    }

    QList<QByteArray> sent(const char* prefix) const
    {
        QList<QByteArray> out;
        for (const auto& e : const_cast<sim::SimServer&>(sim).transcript().entriesFor(
                 sim.dock(0)->serial(), QStringLiteral("control"), QStringLiteral("in"))) {
            if (e.bytes.startsWith(prefix)) {
                out << e.bytes;
            }
        }
        return out;
    }
};

} // namespace

class TstDockFrameConfig : public QObject
{
    Q_OBJECT
private slots:
    void startUpShowsTheConfiguration();
    void editSetConfigAndEmailReports_data();
    void editSetConfigAndEmailReports();
};

void TstDockFrameConfig::startUpShowsTheConfiguration()
{
    FrameRig rig;
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    QVERIFY(rig.startUp());
    TDockConfigView* v = rig.frame->fraDockConfig;
    QVERIFY(rig.frame->tsExpressDock->isAncestorOf(v));
    QCOMPARE(rig.frame->gbDockData, v->gbDockData);
    QCOMPARE(rig.frame->cmd_Ethernet, v->cmd_Ethernet);
    QCOMPARE(v->edtDockSerialNum->text(), QStringLiteral("10007"));
    QCOMPARE(v->fraGasConfiguration[0]->cboDockGasType->currentText(), QStringLiteral("Quad Mix"));
    QCOMPARE(v->fraGasConfiguration[1]->cboDockGasType->currentText(), QStringLiteral("CO Only"));
    QVERIFY(v->cbSetConfig->isEnabled());
    QVERIFY(v->cmd_Ethernet->isEnabled());
    QVERIFY(!rig.frame->FConfigChanged);
    // The start-up's own writes carried the e-mail settings: the e-mail update, then the stored-
    // record download's clearing (a dock with no records is cleared and its configuration written).
    const QList<QByteArray> wee = rig.sent("WEE");
    QCOMPARE(wee.size(), 2);
    for (const QByteArray& w : wee) {
        QCOMPARE(w.mid(3 + 318, 18), QByteArray("safety@example.org"));
    }
    QCOMPARE(rig.sent("CLT").size(), 1);
    // The page read the configuration only once (the start-up's read, then the clearing's): the
    // battery reading did not get in its way.
    QCOMPARE(rig.sent("REE").size(), 2);
    QCOMPARE(rig.sent("ADC").size(), 1);
    QVERIFY(rig.prompter.records().isEmpty());
}

void TstDockFrameConfig::editSetConfigAndEmailReports_data()
{
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<QString>("line");
    QTest::newRow("delivered") << true << "Email Notification Sent to: safety@example.org at ";
    QTest::newRow("failed") << false << "FAILED: Email Notification to: safety@example.org at ";
}

void TstDockFrameConfig::editSetConfigAndEmailReports()
{
    FrameRig rig;
    QString error;
    QVERIFY2(rig.start(&error), qPrintable(error));
    QVERIFY(rig.startUp());
    test::installLogin(LevelAdministrator);
    TDockConfigView* v = rig.frame->fraDockConfig;

    v->tbrLCDContrast->setValue(44);
    QVERIFY(rig.frame->FConfigChanged); // the main window's close question asks about it
    QCOMPARE(rig.frame->stbAction->palette().color(QPalette::Window), QColor(Qt::red));
    QVERIFY(rig.frame->stbAction->font().bold());
    QCOMPARE(rig.frame->stbPanel[0]->text(), QStringLiteral("Last Action: Configuration Edited [Not Saved]"));

    const int written = int(rig.sent("WEE").size()); // the start-up's
    QVERIFY(QCoro::waitFor(v->cbSetConfigClick()));
    const QList<QByteArray> wee = rig.sent("WEE");
    QCOMPARE(int(wee.size()), written + 1);
    // The configuration sent: the gas setup file in force is the one the dock now holds.
    QCOMPARE(rig.host.configurationsSent, 1);
    QCOMPARE(int(quint8(wee.last()[3 + 28])), 44);
    QCOMPARE(wee.last().mid(3 + 368, 5), QByteArray("Bay 7"));
    QCOMPARE(wee.last().mid(3 + 418, 4), QByteArray("\x7f\x00\x00\x09", 4));
    QVERIFY(!rig.frame->FConfigChanged);
    QVERIFY(rig.frame->stbAction->palette().color(QPalette::Window) != QColor(Qt::red));
    QCOMPARE(rig.frame->stbPanel[0]->text(), QStringLiteral("Last Action: Configuration Updated"));

    QFETCH(bool, delivered);
    rig.sim.dock(0)->sendEvent('D', QByteArray(1, delivered ? '1' : '0'));
    QFETCH(QString, line);
    QTRY_VERIFY_WITH_TIMEOUT(rig.frame->LogText().contains(line), scaled(3000));
}

QTEST_MAIN(TstDockFrameConfig)
#include "tst_dockframeconfig.moc"
