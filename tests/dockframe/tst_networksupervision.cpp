// The network supervision of a live network dock against the simulator over loopback: the
// periodic verification and its connection-LED rules, the user's ping and the restart it offers,
// the two test-cycle states of a failed ping, the TCP events, and the deferral of a verification
// while the frame is busy. The ping's outcome is the test's (a ScriptedPinger); everything else is
// the real frame, link and simulated dock.
#include "SupervisionRig.h"

#include "common/LedIndicator.h"
#include "dockframe/NetworkSupervision.h"
#include "gasconfig/DockConfigView.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

using namespace vx8;
using namespace vx8::test;

namespace {

const QColor kLime(0x00, 0xFF, 0x00);
const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);

// Lets the verification timer fire now and waits until the supervision has finished with it.
bool verifyNow(SupervisionRig& r)
{
    const int before = r.pinger->asked;
    r.frame->tmr_NetworkActivity->setInterval(5);
    r.frame->tmr_NetworkActivity->start();
    const bool pinged = QTest::qWaitFor([&]() { return r.pinger->asked > before; }, scaled(20000));
    r.frame->tmr_NetworkActivity->setInterval(600000); // once, not every few milliseconds
    if (r.frame->tmr_NetworkActivity->isActive()) {
        r.frame->tmr_NetworkActivity->start();
    }
    return pinged && QTest::qWaitFor([&]() { return !r.frame->Core().Network().Busy(); }, scaled(20000));
}

// The user's "Ping..." button, and the wait for everything it started.
bool userPing(SupervisionRig& r)
{
    const int before = r.pinger->asked;
    emit r.frame->fraDockConfig->TestIPAddressRequested();
    return QTest::qWaitFor(
        [&]() { return r.pinger->asked > before && !r.frame->Core().Network().Busy(); }, scaled(30000));
}

QString panel(SupervisionRig& r, int i)
{
    return r.frame->stbPanel[i]->text();
}

LedIndicator* connectionLed(SupervisionRig& r)
{
    return r.status->ledDockConnectiontStatus;
}

} // namespace

class TstNetworkSupervision : public QObject
{
    Q_OBJECT
private slots:
    void formatIPAddress_data();
    void formatIPAddress();
    void lostDockTurnsRedAndComesBack();
    void restartRunsTheStartUpWhenTheClockIsRefused();
    void userPingMessages_data();
    void userPingMessages();
    void verificationWaitsForAnIdleFrame_data();
    void verificationWaitsForAnIdleFrame();
    void tcpEvents();
    void downloadFlagClearedOnEveryExit();
};

void TstNetworkSupervision::formatIPAddress_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("d");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << 0 << 0 << 0 << QStringLiteral("000.000.000.000");
    QTest::newRow("plain") << 192 << 168 << 1 << 20 << QStringLiteral("192.168.1.20");
    QTest::newRow("one zero byte") << 10 << 0 << 0 << 0 << QStringLiteral("10.0.0.0");
    QTest::newRow("last only") << 0 << 0 << 0 << 7 << QStringLiteral("0.0.0.7");
}

void TstNetworkSupervision::formatIPAddress()
{
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, c);
    QFETCH(int, d);
    QFETCH(QString, text);
    QCOMPARE(TNetworkSupervision::FormatIPAddress({quint8(a), quint8(b), quint8(c), quint8(d)}), text);
}

// The dock goes (its sessions closed, connections refused, no ping answer): the TCP close is
// reported, the first failed verification makes the LED blink yellow, the second turns it steady
// red. When it answers again, the user's ping offers to enable it and Yes brings it back.
void TstNetworkSupervision::lostDockTurnsRedAndComesBack()
{
    SupervisionRig r;
    QString error;
    QVERIFY2(r.start(QJsonArray{QJsonObject{{"serial", 10001}}}, &error), qPrintable(error));
    QVERIFY(r.startUp());
    QCOMPARE(r.frame->State().FRestartState, quint8(0));
    QVERIFY(r.frame->tmr_NetworkActivity->isActive());
    const QString address = testAddress(0);

    r.sim.dock(0)->vanish();
    QVERIFY(QTest::qWaitFor([&]() { return panel(r, 0).startsWith(QStringLiteral("Network Connection DOWN at ")); },
                            scaled(10000)));
    QVERIFY(!r.frame->State().gDockStartUpCompleted);
    QVERIFY(r.frame->tmr_NetworkActivity->isActive()); // the supervision goes on

    r.pinger->answerAll = false;
    QVERIFY(verifyNow(r));
    QCOMPARE(r.pinger->addresses.last(), address);
    QCOMPARE(connectionLed(r)->onColor(), kYellow);
    QVERIFY(connectionLed(r)->isBlinking());
    QVERIFY(connectionLed(r)->isOn());
    QCOMPARE(r.frame->State().FRestartState, quint8(1));
    QVERIFY(panel(r, 2).startsWith(QStringLiteral("Network Verification FAILED at ")));
    QCOMPARE(r.frame->State().FTestState, TestState::isEthernetPingFailed);
    QVERIFY(r.frame->LogText().startsWith(QStringLiteral("Network Verification FAILED at ")));
    QCOMPARE(connectionLed(r)->hint(),
             QStringLiteral("Connection: IP Address: ") + address + QStringLiteral(" (Network Verification FAILED)"));
    QVERIFY(r.frame->cmd_TestIPAddress->isEnabled());
    QVERIFY(!r.frame->fraDockConfig->cbSetConfig->isEnabled());

    QVERIFY(verifyNow(r));
    QCOMPARE(connectionLed(r)->onColor(), kRed);
    QVERIFY(!connectionLed(r)->isBlinking());
    QVERIFY(connectionLed(r)->isOn());

    // Back again: the user's ping offers to enable the dock.
    r.sim.dock(0)->reappear();
    r.pinger->answerAll = true;
    r.prompter.clear();
    r.prompter.addRule(QStringLiteral("Do you want to enable Dock?"), Prompter::Yes);
    const int before = int(r.commands().size());
    QVERIFY(userPing(r));
    QVERIFY(r.prompter.texts().contains(QStringLiteral("Ping Successful to ") + address +
                                        QStringLiteral("!\r\n\r\nDo you want to enable Dock?")));
    QVERIFY(QTest::qWaitFor([&]() { return r.frame->State().gDockStartUpCompleted; }, scaled(20000)));
    QCOMPARE(connectionLed(r)->onColor(), kLime);
    QVERIFY(!connectionLed(r)->isBlinking());
    QCOMPARE(r.frame->State().FRestartState, quint8(0));
    const QStringList after = r.commands().mid(before);
    // The clock set, slave mode, and the configuration read again.
    QVERIFY2(after.contains(QStringLiteral("STC")) && after.contains(QStringLiteral("SLV")) &&
                 after.contains(QStringLiteral("REE")),
             qPrintable(after.join(u' ')));
    QVERIFY(r.frame->DockLinkEnabled());
    QVERIFY(r.frame->tmr_NetworkActivity->isActive());
}

// A dock that refuses its clock after a failure is restarted with the whole start-up dialogue.
void TstNetworkSupervision::restartRunsTheStartUpWhenTheClockIsRefused()
{
    SupervisionRig r;
    QString error;
    // The start-up's STC passes; the restart's is refused.
    const QJsonObject dock{{"serial", 10002},
                           {"faults", QJsonArray{QJsonObject{{"command", "STC"}, {"kind", "nak"}, {"occurrence", 2}}}}};
    QVERIFY2(r.start(QJsonArray{dock}, &error), qPrintable(error));
    QVERIFY(r.startUp());
    r.pinger->answerAll = false;
    QVERIFY(verifyNow(r));
    QCOMPARE(connectionLed(r)->onColor(), kYellow);
    r.pinger->answerAll = true;
    r.prompter.addRule(QStringLiteral("Do you want to enable Dock?"), Prompter::Yes);
    const int before = int(r.commands().size());
    QVERIFY(userPing(r));
    QVERIFY(QTest::qWaitFor([&]() { return connectionLed(r)->onColor() == kLime && !r.frame->Core().Network().Busy(); },
                            scaled(20000)));
    const QStringList after = r.commands().mid(before);
    const int gst = after.indexOf(QStringLiteral("GST")), ree = after.indexOf(QStringLiteral("REE"), gst),
              stc = after.indexOf(QStringLiteral("STC"), ree), slv = after.indexOf(QStringLiteral("SLV"), stc);
    QVERIFY2(gst >= 0 && ree > gst && stc > ree && slv > stc,
             qPrintable(after.join(u' ') + QStringLiteral(" | ") + r.prompter.texts().join(u'|') +
                        QStringLiteral(" | ") + panel(r, 0)));
    QVERIFY(r.prompter.texts().filter(QStringLiteral("The Dock was not Enabled")).isEmpty());
}

void TstNetworkSupervision::userPingMessages_data()
{
    QTest::addColumn<QString>("kind"); // answers, silent, usb, no address
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("panel2");
    QTest::newRow("answers, no failure showing") << "answers" << "Ping Successful to %1\r\n\r\n"
                                                 << "Ping Sent to IP Address:  %1 at ";
    QTest::newRow("no answer") << "silent" << "Ping Failed to IP Address: %1!" << "Ping FAILED to IP Address: %1!";
    QTest::newRow("usb dock") << "usb" << "Dock is connected by USB.  Ping is not available!" << "";
    QTest::newRow("no address") << "no address" << "Test Not Performed.  Ethernet Address is not setup!!" << "";
}

void TstNetworkSupervision::userPingMessages()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(QString, panel2);
    SupervisionRig r;
    QString error;
    QVERIFY2(r.start(QJsonArray{QJsonObject{{"serial", 10003}}}, &error, 1), qPrintable(error));
    r.prompter.clear();
    if (kind == QLatin1String("usb")) {
        // A frame keeps its own USB device until told it serves a network dock.
        TfraDockInfo usbFrame(r.services, nullptr);
        usbFrame.Core().SetPinger(r.pinger);
        emit usbFrame.fraDockConfig->TestIPAddressRequested();
        QCOMPARE(r.pinger->asked, 0);
        QCOMPARE(r.prompter.texts(), QStringList{message});
        return;
    }
    if (kind == QLatin1String("no address")) {
        r.frame->VexaExpressDock1->SetEthernetAddress(QString());
        emit r.frame->fraDockConfig->TestIPAddressRequested();
        QCOMPARE(r.pinger->asked, 0);
        QCOMPARE(r.prompter.texts(), QStringList{message});
        return;
    }
    QVERIFY(r.startUp());
    const QString address = testAddress(1);
    r.prompter.clear();
    r.pinger->answerAll = kind != QLatin1String("silent");
    QVERIFY(userPing(r));
    QCOMPARE(r.prompter.texts(), QStringList{message.arg(address)});
    QVERIFY2(panel(r, 2).startsWith(panel2.arg(address)), qPrintable(panel(r, 2)));
    if (kind == QLatin1String("silent")) {
        QCOMPARE(connectionLed(r)->onColor(), kYellow);
        QVERIFY(r.frame->LogText().contains(QStringLiteral("Next Verification Scheduled  at ")));
        QVERIFY(panel(r, 0).startsWith(QStringLiteral("Last Action: Network Test Verification FAILED at ")));
    } else {
        QCOMPARE(connectionLed(r)->onColor(), kLime);
    }
}

void TstNetworkSupervision::verificationWaitsForAnIdleFrame_data()
{
    QTest::addColumn<QString>("busy");
    QTest::newRow("instrument under test") << "test";
    QTest::newRow("download under way") << "download";
}

// A verification that falls while an instrument is tested (or a download runs) waits: no ping,
// the timer stays armed, and the next firing after the frame is idle verifies.
void TstNetworkSupervision::verificationWaitsForAnIdleFrame()
{
    QFETCH(QString, busy);
    SupervisionRig r;
    QString error;
    QVERIFY2(r.start(QJsonArray{QJsonObject{{"serial", 10004}}}, &error, 2), qPrintable(error));
    QVERIFY(r.startUp());
    TDockFrameState& st = const_cast<TDockFrameState&>(r.frame->State());
    if (busy == QLatin1String("test")) {
        st.FIdle = false;
    } else {
        st.CurrentlyDownLoadingData = true;
    }
    r.frame->tmr_NetworkActivity->setInterval(5);
    r.frame->tmr_NetworkActivity->start();
    QTest::qWait(200);
    QCOMPARE(r.pinger->asked, 0);
    QVERIFY(r.frame->tmr_NetworkActivity->isActive());
    st.FIdle = true;
    st.CurrentlyDownLoadingData = false;
    QVERIFY(QTest::qWaitFor([&]() { return r.pinger->asked == 1 && !r.frame->Core().Network().Busy(); },
                            scaled(20000)));
    r.frame->tmr_NetworkActivity->stop();
    QVERIFY(panel(r, 2).startsWith(QStringLiteral("Network Verification at ")));
}

void TstNetworkSupervision::tcpEvents()
{
    SupervisionRig r;
    QString error;
    QVERIFY2(r.start(QJsonArray{QJsonObject{{"serial", 10005}}}, &error, 3), qPrintable(error));
    QVERIFY(r.startUp());
    TCalderwickVX8Dock* link = r.frame->VexaExpressDock1;
    r.prompter.clear();
    link->OnTCPError(link, 0, 10054, QStringLiteral("Connection reset by peer"));
    QVERIFY(panel(r, 0).startsWith(QStringLiteral("TCP Error: 10054 at ")));
    QVERIFY(r.prompter.texts().isEmpty());
    // 10057 outside an upload is only reported in the panel.
    link->OnTCPError(link, 1, 10057, QStringLiteral("Socket is not connected"));
    QVERIFY(r.prompter.texts().isEmpty());
    QVERIFY(!r.frame->State().FStartUpCancel);
    // During a firmware upload it ends the program.
    r.frame->FFlashUploading = true;
    link->OnTCPError(link, 1, 10057, QStringLiteral("Socket is not connected"));
    QCOMPARE(r.prompter.texts(),
             QStringList{QStringLiteral("ERROR: The network connection went down during flashing!  Check network "
                                        "connection and retry.\r\n\r\nError: 10057\r\n\r\nDescription: Socket is not "
                                        "connected")});
    QVERIFY(r.frame->State().FStartUpCancel);
    r.frame->FFlashUploading = false;
    link->OnMultipleTCPConnections(link);
    QVERIFY(panel(r, 2).startsWith(QStringLiteral("External Connection Attempted at ")));
    // A close while the main window shuts the dock down is not reported.
    r.frame->ShowFrameStatus(0, QString());
    r.frame->FShuttingDown = true;
    r.sim.dock(0)->vanish();
    QVERIFY(QTest::qWaitFor([&]() { return !r.frame->State().gDockStartUpCompleted; }, scaled(10000)));
    QCOMPARE(panel(r, 0), QString());
    QVERIFY(!r.frame->tmr_NetworkActivity->isActive());
}

// The stored-record download leaves its flag clear on every way out (here: no results database),
// so the verification is not stopped for good.
void TstNetworkSupervision::downloadFlagClearedOnEveryExit()
{
    SupervisionRig r;
    QString error;
    // One stored record and no results database: the download gives up early.
    const QJsonObject record{{"InstrumentSerial", 1001}, {"TestTime", "2026-01-05T09:00:00"}, {"PassFailFlags", 0x8000}};
    QVERIFY2(r.start(QJsonArray{QJsonObject{{"serial", 10006}, {"storedRecords", QJsonArray{record}}}}, &error, 4),
             qPrintable(error));
    QVERIFY(r.startUp());
    bool done = false, ok = true, flagDuring = false;
    auto run = [](SupervisionRig* r, bool* done, bool* ok) -> QCoro::Task<void> {
        *ok = co_await r->frame->DownloadStoredRecords();
        *done = true;
    };
    // The message of the missing database comes while the download runs.
    r.prompter.onPrompt = [&](const UnattendedPrompter::Record&) {
        flagDuring = r.frame->State().CurrentlyDownLoadingData;
    };
    auto t = run(&r, &done, &ok);
    QVERIFY(QTest::qWaitFor([&]() { return done; }, scaled(20000)));
    QVERIFY(flagDuring);
    QVERIFY(!ok);
    r.prompter.onPrompt = nullptr;
    QVERIFY(!r.frame->State().CurrentlyDownLoadingData);
    QVERIFY(verifyNow(r));
}

QTEST_MAIN(TstNetworkSupervision)
#include "tst_networksupervision.moc"
