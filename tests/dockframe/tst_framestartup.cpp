// The start-up of a dock frame made with its services, as the main window makes it, against a
// simulated dock over loopback TCP: the dock serial asked for when it is out of range, the
// instrument time-out of the settings, the splash window, the dock's registration, and the
// firmware check when "DockFlash/" has no file for it.
#include "CoroRunner.h"
#include "SimDockFrame.h"
#include "SimScenario.h"
#include "TestFrameHost.h"
#include "TestSupport.h"
#include "common/Prompter.h"
#include "common/Formatting.h"
#include "dockframe/DockInfoFrame.h"
#include "gasconfig/DockConfigView.h"
#include "docklink/CalderwickVX8Dock.h"
#include "instrument/Kor7.h"
#include "sim/SimServer.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QJsonObject>
#include <QTest>

#include <memory>

using namespace vx8;
using vx8::test::scaled;

namespace {

struct StartUpRig
{
    test::TempHome home; // the program folder: no "DockFlash/" unless a case makes one
    sim::SimServer sim;
    UnattendedPrompter prompter;
    test::TestFrameHost host;
    DockFrameServices services{prompter, host};
    std::unique_ptr<TfraDockInfo> frame;

    // withFirmwareCheck: the frame runs the dock firmware check after its start-up, as the
    // program's frames do.
    bool start(QJsonObject dockSpec, QString* error, bool withFirmwareCheck = false)
    {
        prompter.setEcho(false);
        if (!dockSpec.contains(QStringLiteral("serial"))) {
            dockSpec[QStringLiteral("serial")] = 10001;
        }
        const QString firstAddress = test::freshLoopbackAddress(160);
        if (!sim.loadScenario(test::simScenario(QJsonArray{dockSpec}, 0.01, firstAddress), error) ||
            !sim.start(error)) {
            return false;
        }
        frame = std::make_unique<TfraDockInfo>(services, nullptr);
        test::pointAtDock(*frame, *sim.dock(0));
        host.settings.DockTimeout = 2;
        host.settings.FormatSettings = QLocale::c();
        test::useShortWaits(*frame);
        if (!withFirmwareCheck) {
            test::withoutFirmwareCheck(*frame);
        }
        return true;
    }

    bool startUp()
    {
        const std::optional<bool> result = test::run(test::enableAndStartUp(frame.get()), scaled(30000));
        return result.value_or(false);
    }
};

} // namespace

class TstFrameStartUp : public QObject
{
    Q_OBJECT
private slots:
    void dockSerialOutOfRangeIsAskedFor_data();
    void dockSerialOutOfRangeIsAskedFor();
    void settingsAndWindowOfTheProgram();
    void noDockFirmwareFileEndsTheProgram_data();
    void noDockFirmwareFileEndsTheProgram();
};

void TstFrameStartUp::dockSerialOutOfRangeIsAskedFor_data()
{
    QTest::addColumn<int>("serial");
    QTest::addColumn<QString>("entry"); // "<cancel>": the box is closed
    QTest::addColumn<int>("kept");      // the serial the frame goes on with
    QTest::addColumn<bool>("invalid");  // the invalid-serial message is shown
    QTest::newRow("0, valid entry") << 0 << "12345" << 12345 << false;
    QTest::newRow("100000, valid entry") << 100000 << "00042" << 42 << false;
    QTest::newRow("0, integer out of range") << 0 << "123456" << 0 << true;
    QTest::newRow("0, the default") << 0 << "00000" << 0 << true;
    QTest::newRow("0, not a number") << 0 << "12a" << 0 << false;
    QTest::newRow("0, cancelled") << 0 << "<cancel>" << 0 << false;
}

// A dock whose configuration holds a serial of 0 or above 99999 is asked for it: a valid entry
// goes into the configuration in memory (it reaches the dock with the next "Set Config") and names
// the dock from then on; an integer out of range is refused with the message; anything else is
// ignored. The start-up goes on in every case.
void TstFrameStartUp::dockSerialOutOfRangeIsAskedFor()
{
    QFETCH(int, serial);
    QFETCH(QString, entry);
    QFETCH(int, kept);
    QFETCH(bool, invalid);
    StartUpRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonObject{{"configuration", QJsonObject{{"SerialNumber", serial}}}}, &error),
             qPrintable(error));
    const QString prompt = QStringLiteral("Please enter the Dock Serial Number and then send the configuration to the Dock");
    if (entry == QLatin1String("<cancel>")) {
        rig.prompter.addCancelledInput(prompt);
    } else {
        rig.prompter.addInput(prompt, entry);
    }
    QVERIFY(rig.startUp());
    QCOMPARE(rig.prompter.inputs().size(), 1);
    const UnattendedPrompter::Record& box = rig.prompter.inputs().first();
    QCOMPARE(box.title, QStringLiteral("Dock Serial Number Out of Range"));
    QCOMPARE(box.text, prompt);
    const quint32 expected = kept != 0 ? quint32(kept) : quint32(serial);
    QCOMPARE(rig.frame->VexaExpressDock1->DockConfigRecord().SerialNumber, expected);
    QCOMPARE(rig.frame->State().FDockSerial, expected);
    QCOMPARE(rig.frame->fraDockConfig->edtDockSerialNum->text(), FormatDockSerial(expected));
    const QString invalidText =
        QStringLiteral("Invalid Dock Serial Number! Please restart the program to enter the correct serial number");
    QCOMPARE(rig.prompter.texts().contains(invalidText), invalid);
    if (kept != 0) {
        QCOMPARE(rig.frame->State().FDockSerialText, QStringLiteral("%1").arg(kept, 5, 10, QLatin1Char('0')));
        QCOMPARE(rig.host.registered.last().serialText, rig.frame->State().FDockSerialText);
    }
    // Not written to the dock by the start-up: no configuration it wrote carries the entry.
    for (const auto& e : rig.sim.transcript().entriesFor(rig.sim.dock(0)->serial(), QStringLiteral("control"),
                                                         QStringLiteral("in"))) {
        if (e.bytes.startsWith("WEE") && e.bytes.size() >= 7) {
            const quint32 written = (quint32(quint8(e.bytes[3])) << 24) | (quint32(quint8(e.bytes[4])) << 16) |
                                    (quint32(quint8(e.bytes[5])) << 8) | quint32(quint8(e.bytes[6]));
            QCOMPARE(written, quint32(serial));
        }
    }
}

// The start-up applies the settings' instrument time-out to the instrument component, hides the
// splash window once the dock is shown, and registers the dock with its address.
void TstFrameStartUp::settingsAndWindowOfTheProgram()
{
    StartUpRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonObject{}, &error), qPrintable(error));
    rig.host.settings.InstrCommandTimeout = 9;
    QVERIFY(rig.frame->Mellic1->CmdTimeOut() != 9);
    QVERIFY(rig.startUp());
    QCOMPARE(rig.frame->Mellic1->CmdTimeOut(), 9);
    QVERIFY(rig.host.splashHidden >= 1);
    QVERIFY(!rig.host.registered.isEmpty());
    const test::TestFrameHost::Registered& r = rig.host.registered.last();
    QCOMPARE(r.serialText, QStringLiteral("10001"));
    QCOMPARE(r.address, rig.sim.dock(0)->address().toString());
    QVERIFY(r.overEthernet);
    QVERIFY(rig.host.mainStatusTexts(1).contains(QStringLiteral("Dock is Slaved...")));
    QVERIFY(rig.prompter.inputs().isEmpty()); // a serial in range is not asked for
}

void TstFrameStartUp::noDockFirmwareFileEndsTheProgram_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("no DockFlash folder") << false;
    QTest::newRow("empty DockFlash folder") << true;
}

// Without a dock firmware file the docks' firmware cannot be checked: the message names the
// folder, the dock is released and the program ends, whether the folder is missing or empty.
void TstFrameStartUp::noDockFirmwareFileEndsTheProgram()
{
    QFETCH(bool, folder);
    StartUpRig rig;
    if (folder) {
        QVERIFY(QDir().mkpath(rig.home.path(QStringLiteral("DockFlash"))));
    }
    QString error;
    QVERIFY2(rig.start(QJsonObject{}, &error, true), qPrintable(error));
    QVERIFY(rig.startUp());
    QTRY_VERIFY_WITH_TIMEOUT(!rig.frame->StartUpDownloading(), scaled(15000));
    QTRY_COMPARE_WITH_TIMEOUT(rig.host.terminated, 1, scaled(10000));
    QVERIFY(rig.frame->State().FStartUpCancel);
    QVERIFY2(rig.prompter.texts().size() == 1, qPrintable(rig.prompter.texts().join(QStringLiteral(" | "))));
    QVERIFY2(rig.prompter.texts().first().startsWith(
                 QStringLiteral("The flash files for the VX8 Dock (*.bin) have been removed from:")),
             qPrintable(rig.prompter.texts().first()));
    QVERIFY(rig.prompter.texts().first().contains(rig.home.path(QStringLiteral("DockFlash/"))));
    // The dock was released: pump off, master mode, link closed.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.frame->DockLinkEnabled(), scaled(10000));
}

QTEST_MAIN(TstFrameStartUp)
#include "tst_framestartup.moc"
