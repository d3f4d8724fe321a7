// The start-up dialogue of a dock frame against the simulator over loopback TCP.
#include "RecordingView.h"

#include "CoroRunner.h"
#include "SimScenario.h"
#include "TestFrameHost.h"
#include "TestSupport.h"
#include "common/Prompter.h"
#include "dockframe/DockController.h"
#include "dockframe/DockEventHandlers.h"
#include "dockframe/DockLinkAdapter.h"
#include "docklink/CalderwickVX8Dock.h"
#include "sim/SimServer.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <memory>

using namespace vx8;
using vx8::test::scaled;

namespace {

// One frame's logic with its link to one simulated dock.
struct Rig
{
    // The simulator serving the one dock of the JSON spec; its transcript keeps every byte the
    // application sent, which commands() and lastCommand() read back.
    sim::SimServer sim;
    // start() turns echo off; the tests later read records() and texts() to see which messages the
    // frame tried to show.
    UnattendedPrompter prompter;
    test::TestFrameHost host;
    // Members are built in declaration order, so prompter and host already exist when services is
    // built from them.
    DockFrameServices services{prompter, host};
    RecordingView view;
    // link, port and frame are declared in this order so that destruction runs in reverse: the
    // frame goes first, then the adapter it points to, then the TCP link the adapter wraps.
    std::unique_ptr<TCalderwickVX8Dock> link;
    std::unique_ptr<DockLinkAdapter> port;
    std::unique_ptr<TDockController> frame;
    // References into the host, so a test that changes rig.settings or rig.definition changes the
    // host's own objects.
    DockFrameSettings& settings = host.settings;
    DockDescriptionInfo& definition = host.definition;
    QString firstAddress;

    // Must succeed before startUp(). It returns false with the simulator's error text when the
    // scenario can't be loaded or the server can't start. A spec without "serial" gets 10001, so
    // QJsonObject{} yields dock 10001.
    bool start(QJsonObject dockSpec, QString* error)
    {
        prompter.setEcho(false);
        // A fresh loopback address per rig, free ports: tests never meet each other's docks.
        firstAddress = test::freshLoopbackAddress(100);
        if (!dockSpec.contains(QStringLiteral("serial"))) {
            dockSpec[QStringLiteral("serial")] = 10001;
        }
        // The scenario holds exactly one dock. The || stops early, so start() is never called on a
        // scenario that failed to load.
        if (!sim.loadScenario(test::simScenario(QJsonArray{dockSpec}, 1.0, firstAddress), error) || !sim.start(error)) {
            return false;
        }
        // The link is aimed at the address and ports read back from the started simulator's dock
        // 0, not at firstAddress itself.
        link = std::make_unique<TCalderwickVX8Dock>(nullptr, &prompter);
        link->SetEthernetAddress(sim.dock(0)->address().toString());
        link->SetPorts(sim.dock(0)->controlPort(), sim.dock(0)->dataPort());
        port = std::make_unique<DockLinkAdapter>(link.get());
        frame = std::make_unique<TDockController>(&view, services);
        frame->SetLink(port.get());
        // Short timings keep failing rows quick. The 1500 ms free-dock window is also the base of
        // the schedule in quickBusyAnswerAskedAgainOnSchedule: 1500 / 30 = 50 ms per schedule
        // second.
        settings.DockTimeout = 1;
        frame->FreeDockWindow = std::chrono::milliseconds(1500);
        frame->RetryPause = std::chrono::milliseconds(200);
        return true;
    }

    // DockEnable and DockStartUp(true, QString(), 0) run as one coroutine, and start-up is tried
    // only if enabling succeeded. The result is false on either failure, or when run() gives back
    // no value within scaled(30000).
    bool startUp()
    {
        // The lambda captures nothing and reaches the rig through its parameter, so the coroutine
        // doesn't rely on a lambda object that ends with this statement.
        auto runner = [](Rig* r) -> QCoro::Task<bool> {
            const bool enabled = co_await r->frame->DockEnable();
            if (!enabled) {
                co_return false;
            }
            const bool started = co_await r->frame->DockStartUp(true, QString(), 0);
            co_return started;
        };
        const std::optional<bool> result = vx8::test::run(runner(this), scaled(30000));
        if (!result) {
            qWarning("start-up did not end");
            return false;
        }
        return *result;
    }

    // The mnemonics the application sent on the control channel, in order.
    QStringList commands() const
    {
        QStringList out;
        // Only control-channel entries coming in for this dock's serial count. The first three
        // bytes of each entry form its mnemonic, so an STC with its clock bytes shows as "STC". A
        // repeated command appears once per send, which the tests count.
        for (const auto& e : const_cast<sim::SimServer&>(sim).transcript().entriesFor(sim.dock(0)->serial(),
                                                                                       QStringLiteral("control"),
                                                                                       QStringLiteral("in"))) {
            out << QString::fromLatin1(e.bytes.left(3));
        }
        return out;
    }
    // Returns the whole bytes of the last matching entry, because later matches overwrite earlier
    // ones. It returns an empty array when the mnemonic was never sent.
    QByteArray lastCommand(const QString& mnemonic) const
    {
        QByteArray found;
        for (const auto& e : const_cast<sim::SimServer&>(sim).transcript().entriesFor(sim.dock(0)->serial(),
                                                                                       QStringLiteral("control"),
                                                                                       QStringLiteral("in"))) {
            if (e.bytes.startsWith(mnemonic.toLatin1())) {
                found = e.bytes;
            }
        }
        return found;
    }
};

} // namespace

// QTest runs the private slots in declaration order and pairs each foo_data with foo by name, so
// aliasInTheDocksCodePage_data works even though it is declared apart from its test.
class TstDockStartUp : public QObject
{
    Q_OBJECT
private slots:
    void startsInOrderWithThePcClock();
    void failures_data();
    void failures();
    void aliasOfThirtyCharacters();
    void aliasInTheDocksCodePage_data();
    void refusedEmailSettingsAreReported_data();
    void refusedEmailSettingsAreReported();
    void aliasInTheDocksCodePage();
    void stateChangesBeforeAndAfterStartUp();
    void linkLostIsNotABusyDock_data();
    void linkLostIsNotABusyDock();
    void quickBusyAnswerAskedAgainOnSchedule();
};

void TstDockStartUp::startsInOrderWithThePcClock()
{
    Rig rig;
    QString error;
    QVERIFY2(rig.start(QJsonObject{{QStringLiteral("serial"), 10001}}, &error), qPrintable(error));
    // before and after bracket the whole start-up, so the clock carried by STC must fall between
    // them. One second of slack on each side allows for whole-second resolution.
    const QDateTime before = QDateTime::currentDateTime();
    QVERIFY(rig.startUp());
    const QDateTime after = QDateTime::currentDateTime();
    QVERIFY(rig.frame->State().gDockStartUpCompleted);
    QCOMPARE(rig.frame->State().FRestartState, quint8(0));
    QCOMPARE(rig.frame->State().FDockSerialText, QStringLiteral("10001"));
    QCOMPARE(rig.frame->State().FDockFirmware, QStringLiteral("7.56"));
    QVERIFY(rig.prompter.records().isEmpty());

    // The dialogue's order: dock status, configuration, clock, slave mode.
    const QStringList cmds = rig.commands();
    // indexOf gives the first occurrence or -1. With gst >= 0 and each later index strictly
    // greater than the one before, all four commands must be present.
    const int gst = cmds.indexOf(QStringLiteral("GST"));
    const int ree = cmds.indexOf(QStringLiteral("REE"));
    const int stc = cmds.indexOf(QStringLiteral("STC"));
    const int slv = cmds.indexOf(QStringLiteral("SLV"));
    QVERIFY2(gst >= 0 && gst < ree && ree < stc && stc < slv, qPrintable(cmds.join(u',')));
    QVERIFY(rig.sim.dock(0)->isSlave());

    // STC carries the PC's clock: second, minute, hour, day, month, unused, year of the century.
    const QByteArray stcBytes = rig.lastCommand(QStringLiteral("STC"));
    // Three mnemonic bytes plus seven clock bytes.
    QCOMPARE(stcBytes.size(), 10);
    // Reads clock byte i after the mnemonic as unsigned, so a byte above 127 doesn't turn
    // negative.
    const auto b = [&](int i) { return int(quint8(stcBytes.at(3 + i))); };
    // Byte 5 is skipped as unused, and the year-of-century byte is added to 2000.
    const QDateTime sent(QDate(2000 + b(6), b(4), b(3)), QTime(b(2), b(1), b(0)));
    QVERIFY2(sent >= before.addSecs(-1) && sent <= after.addSecs(1), qPrintable(sent.toString(Qt::ISODate)));

    // QStringList::contains matches whole entries, so the double space in the expected text must
    // be sent exactly.
    QVERIFY(rig.view.mainStatus[1].contains(QStringLiteral("Received Configuration  for Dock 10001")));
    QVERIFY(rig.view.mainStatus[1].contains(QStringLiteral("Dock is Slaved...")));
    QCOMPARE(rig.view.tabCaption, QStringLiteral("Dock (10001)"));
    QCOMPARE(rig.view.shownPage, 0);
    QCOMPARE(rig.view.frameStatus[1].last(), QStringLiteral("ETHERNET"));
    QCOMPARE(rig.view.busyCursor, 0);
    // The start-up download flag is cleared by the firmware check tick that follows.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.frame->StartUpDownloading(), scaled(5000));
}

void TstDockStartUp::failures_data()
{
    QTest::addColumn<QJsonObject>("dock");
    QTest::addColumn<int>("softwareType");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QString>("message"); // empty: no message at all
    QTest::addColumn<bool>("clockSent");

    // The exact prompt expected for protocol version 2 with firmware 729; it is compared whole,
    // spacing included.
    const QString tooNew = QStringLiteral(
        "The firmware in dock 10001 is incompatible with the Quorra Vexa Express PC software (Protocol Version "
        "mismatch [Dock: 2 PC: 1]).  Please visit www.calderwick.com/downloads for an PC software upgrade or "
        "contact Stravik.");
    // The same mismatch fails with software type 10, but with 100 it completes and still sends the
    // clock. The 728 row passes silently, so firmware decides as well as protocol.
    QTest::newRow("protocol too new") << QJsonObject{{"protocolVersion", 2}, {"firmwareVersion", 729}} << 10 << false
                                      << false << tooNew << false;
    QTest::newRow("protocol too new, SHOP goes on")
        << QJsonObject{{"protocolVersion", 2}, {"firmwareVersion", 729}} << 100 << true << true << tooNew << true;
    QTest::newRow("protocol 2 with firmware 728")
        << QJsonObject{{"protocolVersion", 2}, {"firmwareVersion", 728}} << 10 << true << true << QString() << true;
    // The dock gets no reply to REE. The row expects failure with gDockStartUpCompleted still true
    // and the connection-error prompt.
    QTest::newRow("never answers REE")
        << QJsonObject{{"faults", QJsonArray{QJsonObject{{"command", "REE"}, {"kind", "noReply"}, {"occurrence", 0}}}}}
        << 10 << false << true
        << QStringLiteral("Connection Error: The dock with address %ADDR% could not be enabled! Check the dock status "
                          "and try again.")
        << false;
    // GST is refused, so the dock stays busy until the 1500 ms window runs out; the row expects
    // failure with no prompt and no STC.
    QTest::newRow("busy for the whole window")
        << QJsonObject{{"faults", QJsonArray{QJsonObject{{"command", "GST"}, {"kind", "nak"}, {"occurrence", 0}}}}}
        << 10 << false << false << QString() << false;
    // Refusing slave mode fails start-up after the clock was already sent.
    QTest::newRow("refuses slave mode")
        << QJsonObject{{"faults", QJsonArray{QJsonObject{{"command", "SLV"}, {"kind", "nak"}, {"occurrence", 0}}}}}
        << 10 << false << false << QString() << true;
}

void TstDockStartUp::failures()
{
    QFETCH(QJsonObject, dock);
    QFETCH(int, softwareType);
    QFETCH(bool, result);
    QFETCH(bool, completed);
    QFETCH(QString, message);
    QFETCH(bool, clockSent);
    Rig rig;
    QString error;
    QVERIFY2(rig.start(dock, &error), qPrintable(error));
    // Set after start() but before startUp(), so start-up reads the software type of the row.
    rig.settings.SoftwareType = softwareType;
    QCOMPARE(rig.startUp(), result);
    QCOMPARE(rig.frame->State().gDockStartUpCompleted, completed);
    // The simulated dock's address is known only once the rig has started, so the placeholder is
    // filled in here.
    message.replace(QStringLiteral("%ADDR%"), rig.sim.dock(0)->address().toString());
    // An empty message column means no prompt at all, checked as an empty list rather than a list
    // holding one empty string.
    if (message.isEmpty()) {
        QCOMPARE(rig.prompter.texts(), QStringList());
    } else {
        QCOMPARE(rig.prompter.texts(), QStringList{message});
    }
    QCOMPARE(rig.commands().contains(QStringLiteral("STC")), clockSent);
    QCOMPARE(rig.view.busyCursor, 0);
}

void TstDockStartUp::aliasOfThirtyCharacters()
{
    Rig rig;
    QString error;
    QVERIFY2(rig.start(QJsonObject{{QStringLiteral("serial"), 12345}}, &error), qPrintable(error));
    const QString alias = QStringLiteral("North Bay Calibration Room 12");
    // Guards the literal: 29 characters plus the appended 'X' make 30.
    QCOMPARE(alias.size() + 1, 30);
    // Only the description field carries the 30-character name; the other fields match
    // aliasInTheDocksCodePage.
    rig.definition = DockDescriptionInfo{true, alias + QLatin1Char('X'), QString(), true, QString()};
    QVERIFY(rig.startUp());
    // The dock keeps the first 24 characters, the summary frame shows 30.
    const QByteArray wee = rig.lastCommand(QStringLiteral("WEE"));
    QVERIFY(!wee.isEmpty());
    QCOMPARE(rig.frame->State().FDockDescription, alias + QLatin1Char('X'));
    QCOMPARE(rig.view.statusCaption, alias + QStringLiteral("X (12345)"));
    QCOMPARE(rig.view.tabCaption, alias + QStringLiteral("X (12345)"));
    // The stored configuration holds the first 24 characters but not the first 25, which shows the
    // cut at 24.
    QVERIFY(rig.sim.dock(0)->configuration().contains((alias + QLatin1Char('X')).left(24).toLatin1()));
    QVERIFY(!rig.sim.dock(0)->configuration().contains((alias + QLatin1Char('X')).left(25).toLatin1()));
}

void TstDockStartUp::aliasInTheDocksCodePage_data()
{
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QByteArray>("stored"); // the dock's field up to its padding
    // Each row pairs an alias with the bytes the dock is expected to store. In the last row,
    // characters outside the code page become '?'.
    QTest::newRow("latin-1") << QString::fromUtf8("Café Nord") << QByteArray("Caf\xE9 Nord");
    QTest::newRow("windows-1252 only") << QString::fromUtf8("Büro €5 – Süd") << QByteArray("B\xFCro \x80" "5 \x96 S\xFC" "d");
    QTest::newRow("beyond the code page") << QString::fromUtf8("Зал 3 ✓ 🔥") << QByteArray("??? 3 ? ?");
}

void TstDockStartUp::aliasInTheDocksCodePage()
{
    QFETCH(QString, alias);
    QFETCH(QByteArray, stored);
    Rig rig;
    QString error;
    QVERIFY2(rig.start(QJsonObject{{QStringLiteral("serial"), 12345}}, &error), qPrintable(error));
    rig.definition = DockDescriptionInfo{true, alias, QString(), true, QString()};
    QVERIFY(rig.startUp());
    const int writes = int(rig.commands().count(QStringLiteral("WEE")));
    QCOMPARE(writes, 1);
    // The dock's field is padded with NUL bytes up to 24, so each stored row must stay within 24
    // bytes.
    const QByteArray field = stored + QByteArray(24 - stored.size(), '\0');
    QVERIFY2(rig.sim.dock(0)->configuration().contains(field), rig.sim.dock(0)->configuration().toHex().constData());
    QCOMPARE(rig.frame->State().FDockDescription, alias);
    // The next start finds the name as the dock can hold it: nothing to write.
    QVERIFY(rig.startUp());
    QCOMPARE(int(rig.commands().count(QStringLiteral("WEE"))), writes);
    QCOMPARE(rig.frame->State().FDockDescription, alias);
}

void TstDockStartUp::refusedEmailSettingsAreReported_data()
{
    QTest::addColumn<QString>("kind"); // the dock's answer to the e-mail settings' WEE
    QTest::addColumn<bool>("written");
    // An empty kind adds no fault, so the dock accepts the write.
    QTest::newRow("accepted") << "" << true;
    QTest::newRow("refused") << "nak" << false;
}

void TstDockStartUp::refusedEmailSettingsAreReported()
{
    QFETCH(QString, kind);
    QFETCH(bool, written);
    Rig rig;
    QString error;
    QJsonObject dock{{QStringLiteral("serial"), 12345}};
    if (!kind.isEmpty()) {
        // A WEE fault with no "occurrence" key, unlike the failure rows.
        dock[QStringLiteral("faults")] =
            QJsonArray{QJsonObject{{QStringLiteral("command"), QStringLiteral("WEE")}, {QStringLiteral("kind"), kind}}};
    }
    QVERIFY2(rig.start(dock, &error), qPrintable(error));
    // Turning e-mail on makes start-up write the e-mail settings with WEE.
    rig.settings.EmailEnabled = true;
    rig.settings.SmtpAddress = {127, 0, 0, 1};
    rig.settings.EmailRecipient = QStringLiteral("gas-safety@localhost");
    rig.settings.EmailMessageText = QStringLiteral("Dock message");
    QVERIFY(rig.startUp()); // the start-up goes on either way
    QVERIFY(rig.commands().contains(QStringLiteral("WEE")));
    const QStringList status = rig.view.mainStatus[1];
    const QString updating = QStringLiteral("Updating Email Settings on Dock 12345");
    // When the write is accepted, the exact updating line appears. When it is refused, a line
    // starting with the FAILED text appears in both the status panel and the log, and the updating
    // line is absent.
    QCOMPARE(status.contains(updating), written);
    bool failedShown = false;
    for (const QString& t : status) {
        failedShown |= t.startsWith(QStringLiteral("Email Settings Update FAILED on Dock 12345"));
    }
    QCOMPARE(failedShown, !written);
    bool logged = false;
    for (const QString& l : rig.view.log) {
        logged |= l.startsWith(QStringLiteral("Email Settings Update FAILED on Dock 12345"));
    }
    QCOMPARE(logged, !written);
}

void TstDockStartUp::stateChangesBeforeAndAfterStartUp()
{
    Rig rig;
    QString error;
    // An empty spec gets the default serial 10001 from start().
    QVERIFY2(rig.start(QJsonObject{}, &error), qPrintable(error));
    // Before the start-up completed: nothing is logged.
    rig.frame->State().FFrameActive = true;
    rig.frame->Events().VexaExpressDock1xStateChange(0);
    QVERIFY(rig.view.log.isEmpty());
    QVERIFY(rig.startUp());
    // A state above 34 with an empty log: no line, panel 0 rewritten from the (empty) last line.
    rig.frame->Events().VexaExpressDock1xStateChange(40);
    QVERIFY(rig.view.log.isEmpty());
    QCOMPARE(rig.view.frameStatus[0].last(), QStringLiteral("Last Action: "));
    rig.frame->Events().VexaExpressDock1xStateChange(0);
    // After start-up, state 0 logs its line and rewrites panel 0 with it.
    QCOMPARE(rig.view.log, QStringList{QStringLiteral("Sending ENQ")});
    QCOMPARE(rig.view.frameStatus[0].last(), QStringLiteral("Last Action: Sending ENQ"));
    // LED operations are recorded as text, "<led> blink <n>".
    QVERIFY(rig.view.ledOps.contains(QStringLiteral("%1 blink 1").arg(int(FrameLed::MLProcessing))));
    rig.frame->Events().VexaExpressDock1xStateChange(24);
    // Only the prefix is checked, since the rest of the line carries a time.
    QVERIFY(rig.view.log.last().startsWith(QStringLiteral("Disconnected at ")));
    QVERIFY(rig.frame->State().FIdle); // no database job given: the frame is idle again
}

// The connection closes during the start-up: the failed command is a link failure, reported at
// once in the process log and the status bar, not a busy dock waited on for the whole window.
void TstDockStartUp::linkLostIsNotABusyDock_data()
{
    QTest::addColumn<QString>("command"); // the dock closes the connection instead of answering it
    QTest::addColumn<QString>("step");
    QTest::addColumn<QStringList>("notSent");
    // Each row names the command closed by the dock, the step text expected in the log, and the
    // later commands that must not follow.
    QTest::newRow("status question") << "GST" << "Checking Dock Status" << QStringList{"REE"};
    QTest::newRow("e-mail settings") << "WEE" << "Updating Email Settings" << QStringList{"STC", "SLV"};
    QTest::newRow("clock") << "STC" << "Updating Clock" << QStringList{"SLV"};
    QTest::newRow("slave mode") << "SLV" << "Waiting to Slave" << QStringList();
}

void TstDockStartUp::linkLostIsNotABusyDock()
{
    QFETCH(QString, command);
    QFETCH(QString, step);
    QFETCH(QStringList, notSent);
    Rig rig;
    QString error;
    // A "close" fault makes the dock drop the connection instead of answering the named command.
    QJsonObject dock{{QStringLiteral("serial"), 12345},
                     {QStringLiteral("faults"), QJsonArray{QJsonObject{{QStringLiteral("command"), command},
                                                                       {QStringLiteral("kind"), QStringLiteral("close")}}}}};
    QVERIFY2(rig.start(dock, &error), qPrintable(error));
    // E-mail is enabled so that WEE is part of the dialogue, which the WEE row needs.
    rig.settings.EmailEnabled = true;
    rig.settings.SmtpAddress = {127, 0, 0, 1};
    rig.settings.EmailRecipient = QStringLiteral("gas-safety@localhost");
    // Start-up fails in every row.
    QVERIFY(!rig.startUp());
    const QStringList commands = rig.commands();
    QCOMPARE(commands.count(command), 1); // asked once, not again and again
    for (const QString& c : notSent) {
        QVERIFY2(!commands.contains(c), qPrintable(commands.join(u',')));
    }
    // Losing the link during GST expects the message to name the dock by address; losing it at any
    // later step expects serial 12345.
    const QString lost = (command == QLatin1String("GST") ? QStringLiteral("Connection to Dock %1 LOST at ")
                                                                .arg(rig.sim.dock(0)->address().toString())
                                                          : QStringLiteral("Connection to Dock 12345 LOST at "));
    bool logged = false;
    for (const QString& l : rig.view.log) {
        // The log line must start with the loss text and end with " (step)"; the time in between
        // isn't checked.
        logged |= l.startsWith(lost) && l.endsWith(QStringLiteral(" (") + step + u')');
    }
    QVERIFY2(logged, qPrintable(rig.view.log.join(u'\n')));
    const QStringList status = rig.view.mainStatus[1];
    bool shown = false, waited = false;
    for (const QString& t : status) {
        shown |= t.startsWith(lost);
        // A busy line in the status panel would mean the loss was waited on as a busy dock.
        waited |= t.startsWith(QStringLiteral("Dock is Busy(Instrument Cal)"));
    }
    QVERIFY(shown);
    QVERIFY2(!waited, qPrintable(status.join(u'\n')));
    // Losing the link during WEE also has to report the e-mail failure in the log.
    if (command == QLatin1String("WEE")) {
        bool emailReported = false;
        for (const QString& l : rig.view.log) {
            emailReported |= l.startsWith(QStringLiteral("Email Settings Update FAILED on Dock 12345"));
        }
        QVERIFY(emailReported);
    }
    // A failed start-up leaves no start-up download flag set, no prompt and no busy cursor.
    QVERIFY(!rig.frame->StartUpDownloading());
    QCOMPARE(rig.prompter.texts(), QStringList());
    QCOMPARE(rig.view.busyCursor, 0);
}

// A dock that answers "B" at once (a dock on a fast network) is asked again at the schedule's
// next second, not at once.
void TstDockStartUp::quickBusyAnswerAskedAgainOnSchedule()
{
    // The first SLV is answered "B" without any delay; the others go to the dock.
    struct QuickBusyPort : DockLinkAdapter
    {
        using DockLinkAdapter::DockLinkAdapter;
        // Started by the test just before the link swap; asked keeps the elapsed milliseconds of
        // each SetDockMode call.
        QElapsedTimer clock;
        QList<qint64> asked; // ms
        QCoro::Task<BusyReply> SetDockMode(bool slave) override
        {
            asked << clock.elapsed();
            if (asked.size() == 1) {
                // The first call is answered here and never reaches the simulator, so the
                // simulator's transcript holds only the later SLV.
                co_return BusyReply{true, true};
            }
            const BusyReply reply = co_await DockLinkAdapter::SetDockMode(slave);
            co_return reply;
        }
    };
    Rig rig;
    QString error;
    QVERIFY2(rig.start(QJsonObject{{QStringLiteral("serial"), 12345}}, &error), qPrintable(error));
    // The fake wraps the same TCP link and is used for this start-up only. It is swapped back
    // afterwards so the frame keeps no pointer to this local object.
    QuickBusyPort port(rig.link.get());
    port.clock.start();
    rig.frame->SetLink(&port);
    QVERIFY(rig.startUp());
    rig.frame->SetLink(rig.port.get());
    // Exactly two calls: the faked busy answer and one real one.
    QCOMPARE(port.asked.size(), 2);
    // The window is 30 seconds of the schedule: the second question at 25 seconds left at the earliest.
    const double second = double(rig.frame->FreeDockWindow.count()) / 30.0;
    // With the 1500 ms window, one schedule second is 50 ms, so the second call must come at least
    // 200 ms after the first.
    QVERIFY2(port.asked[1] - port.asked[0] >= 4 * second,
             qPrintable(QStringLiteral("%1 ms apart").arg(port.asked[1] - port.asked[0])));
    // Only the second SLV went over the wire.
    QCOMPARE(rig.commands().count(QStringLiteral("SLV")), 1);
}

// QTEST_MAIN supplies main(), and the moc include is needed because the Q_OBJECT class is defined
// in this .cpp file.
QTEST_MAIN(TstDockStartUp)
#include "tst_dockstartup.moc"
