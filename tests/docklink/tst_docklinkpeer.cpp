// The dock link against a dock the test scripts itself on loopback, for what a simulated dock does
// not send: events that look like replies, an ACK with the close, refused connects, clock replies
// that are not dates, the capture cap, flash acknowledgements, a session lost during a send.

#include "common/Prompter.h"
#include "docklink/CalderwickVX8Dock.h"
#include "docklink/DockCodec.h"
#include "tests/support/CoroRunner.h"
#include "tests/support/TestSupport.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>

using namespace vx8;
using namespace vx8::test;

namespace {

// Two listening sockets on a loopback address play the dock; the link connects to them.
struct ScriptedDock
{
    UnattendedPrompter prompter;
    QTcpServer control, data;
    TCalderwickVX8Dock link{nullptr, &prompter};
    QTcpSocket* c = nullptr; // the dock's side of the control session
    QTcpSocket* u = nullptr; // ... and of the user-data session

    ScriptedDock() { prompter.setEcho(false); }

    bool listen(const QString& address)
    {
        if (!control.listen(QHostAddress(address), 0) || !data.listen(QHostAddress(address), 0))
            return false;
        link.SetEthernetAddress(address);
        link.SetPorts(control.serverPort(), data.serverPort());
        return true;
    }

    // Takes both sessions once the enabled link has connected them.
    bool accept()
    {
        if (!QTest::qWaitFor(
                [this] { return control.hasPendingConnections() && data.hasPendingConnections(); }))
            return false;
        c = control.nextPendingConnection();
        u = data.nextPendingConnection();
        return c && u;
    }
};

} // namespace

class TstDockLinkPeer : public QObject
{
    Q_OBJECT

private slots:
    void rawSocketCases();
    void captureAndFlashAcks();
    void userDataSendFailsWhenTheLinkGoes();
};

void TstDockLinkPeer::rawSocketCases()
{
    ScriptedDock peer;
    QVERIFY(peer.listen(QStringLiteral("127.0.0.2")));
    TCalderwickVX8Dock& d = peer.link;
    QList<int> connectedEvents;
    d.OnTCPConnected = [&](QObject*) { connectedEvents.append(1); };
    QCOMPARE(run(d.EnableDock(true), scaled(10000)), std::optional<bool>(true));
    QCOMPARE(connectedEvents.size(), 1);
    QVERIFY(peer.accept());
    QTcpSocket* c = peer.c;
    QTcpSocket* u = peer.u;

    // A user-data chunk of 1 or 2 bytes reaches only the debug event.
    QList<QByteArray> debugChunks, userChunks;
    d.OnDebugRcvUserData = [&](QObject*, const QByteArray& b) { debugChunks.append(b); };
    d.OnRcvUserData = [&](QObject*, const QByteArray& b) { userChunks.append(b); };
    u->write("xy");
    QTRY_COMPARE(debugChunks.size(), 1);
    u->write("xyz");
    QTRY_COMPARE(userChunks.size(), 1);
    QCOMPARE(userChunks[0], QByteArray("xyz"));

    // A debug text that contains "ACK" and a gas reading that contains "NAK" do not complete the
    // command; the ACK after them does, with its payload read at the right place.
    QStringList debugTexts;
    d.OnDebugMessage = [&](QObject*, const QString& t) { debugTexts.append(t); };
    TGasReading gas{};
    d.OnGotGasReading = [&](QObject*, TGasReading& r) { gas = r; };
    auto adc = start(d.GetAdcCounts());
    QTRY_VERIFY(c->bytesAvailable() >= 3);
    QCOMPARE(c->readAll(), QByteArray("ADC"));
    c->write(QByteArray("EVT8") + char(7) + "got ACK");
    c->write(QByteArray("EVT9") + "NAKNAKNAKNAK" + QByteArray("\x01\x02", 2));
    c->flush();
    QTest::qWait(50);
    QVERIFY(!adc->done);
    c->write(QByteArray("ACK") + QByteArray("\x00\x01\x00\x02\x00\x03\x00\x04", 8));
    QTRY_VERIFY(adc->done);
    QCOMPARE(adc->value, std::optional<bool>(true));
    QCOMPARE(d.AdcCounts(), (dock::AdcValues{1, 2, 3, 4}));
    QCOMPARE(debugTexts, QStringList{QStringLiteral("got ACK")});
    QCOMPARE(gas[0], qint16(0x4E41));

    // An ACK that arrives together with the close still completes its command.
    int closed = 0;
    d.OnTCPClosed = [&](QObject*) { ++closed; };
    auto enq = start(d.SendENQ());
    QTRY_VERIFY(c->bytesAvailable() >= 3);
    c->readAll();
    c->write("ACK");
    c->flush();
    c->disconnectFromHost();
    QTRY_VERIFY(enq->done);
    QCOMPARE(enq->value, std::optional<bool>(true));
    QTRY_COMPARE(closed, 1);
    QVERIFY(!d.IsEnabled());

    // Writing on a closed link reports WSAENOTCONN.
    QList<int> codes;
    d.OnTCPError = [&](QObject*, int channel, int code, const QString&) {
        codes.append(channel * 100000 + code);
    };
    QVERIFY(!run(d.SendENQ(), 5000).value_or(true));
    QCOMPARE(codes, QList<int>{10057});

    // Nobody listening: both connects are refused with 10061 and the link stays down.
    codes.clear();
    const quint16 cp = peer.control.serverPort(), dp = peer.data.serverPort();
    peer.control.close();
    peer.data.close();
    d.SetPorts(cp, dp);
    QCOMPARE(run(d.EnableDock(true), scaled(10000)), std::optional<bool>(false));
    QTRY_COMPARE(codes.size(), 2);
    std::sort(codes.begin(), codes.end());
    QCOMPARE(codes, (QList<int>{10061, 100000 + 10061}));
}

// Capture with its cap, flash acknowledgements, and a clock reply that is not a date.
void TstDockLinkPeer::captureAndFlashAcks()
{
    ScriptedDock peer;
    QVERIFY(peer.listen(QStringLiteral("127.0.0.3")));
    TCalderwickVX8Dock& d = peer.link;
    UnattendedPrompter& prompter = peer.prompter;
    QCOMPARE(run(d.EnableDock(true), scaled(10000)), std::optional<bool>(true));
    QVERIFY(peer.accept());
    QTcpSocket* c = peer.c;
    QTcpSocket* u = peer.u;
    int userEvents = 0;
    d.OnRcvUserData = [&](QObject*, const QByteArray&) { ++userEvents; };
    int seen = 0;
    d.OnDebugRcvUserData = [&](QObject*, const QByteArray& b) { seen += int(b.size()); };
    // Each write is read on its own: the next one goes only once the link has read the last.
    auto send = [&](const QByteArray& b) {
        const int before = seen;
        u->write(b);
        QTRY_COMPARE(seen, before + int(b.size()));
    };

    // The clock reply is acknowledged even when it is not a date; the old value stays.
    const QDateTime before(QDate(2020, 2, 2), QTime(2, 2, 2));
    d.SetDateTimeField(before);
    auto rtc = start(d.GetDateTime());
    QTRY_VERIFY(c->bytesAvailable() >= 3);
    QCOMPARE(c->readAll(), QByteArray("RTC"));
    c->write(QByteArray("ACK") + QByteArray("\x00\x00\x00\x1e\x02\x00\x09", 7)); // 30 February
    QTRY_VERIFY(rtc->done);
    QCOMPARE(rtc->value, std::optional<bool>(true));
    QCOMPARE(d.DateTime(), before);
    QTRY_COMPARE(prompter.texts(), QStringList{QStringLiteral("Error encoding date time!")});
    prompter.clear();

    // Capture stops at 16 777 215 bytes with one "Buffer overflow!".
    d.SetCaptureUserData(true);
    const QByteArray block(1 << 20, 'c');
    for (int i = 0; i < 16; ++i)
        u->write(block);
    u->write(QByteArray(100, 'd'));
    QTRY_COMPARE_WITH_TIMEOUT(d.DataloggerSize(), quint32(TCalderwickVX8Dock::UserDataBufferCap),
                              scaled(20000));
    QTRY_COMPARE(prompter.texts(), QStringList{QStringLiteral("Buffer overflow!")});
    QTest::qWait(50);
    QCOMPARE(d.DataloggerSize(), quint32(TCalderwickVX8Dock::UserDataBufferCap));
    QCOMPARE(userEvents, 0);
    d.SetCaptureUserData(false);
    prompter.clear();

    // Flash acknowledgements: counted unless 100 bytes or more; "B" and "F" report errors, also in
    // a short chunk that is not counted.
    d.SetFlashMode(true);
    d.SetFlashAckCount(0);
    send(QByteArray(99, 'k'));
    QCOMPARE(d.FlashAckCount(), 99);
    send(QByteArray(150, 'k'));
    QCOMPARE(d.FlashAckCount(), 99);
    send("okF");
    QCOMPARE(d.FlashAckCount(), 102);
    QTRY_COMPARE(prompter.texts(), QStringList{QStringLiteral("Error writing Flash!")});
    send("B");
    QTRY_COMPARE(prompter.texts().size(), 2);
    QCOMPARE(prompter.texts().last(), QStringLiteral("Error erasing Flash!"));
    QCOMPARE(d.FlashAckCount(), 102);
    QVERIFY(d.FlashErrorSeen());
    QCOMPARE(userEvents, 0);
}

// A long message whose session goes away part-way is reported as not sent.
void TstDockLinkPeer::userDataSendFailsWhenTheLinkGoes()
{
    ScriptedDock peer;
    QVERIFY(peer.listen(QStringLiteral("127.0.0.4")));
    TCalderwickVX8Dock& d = peer.link;
    DockTiming timing;
    timing.tcpChunkPauseMs = 5;
    d.SetTiming(timing);
    QCOMPARE(run(d.EnableDock(true), scaled(10000)), std::optional<bool>(true));
    QVERIFY(peer.accept());
    QTcpSocket* u = peer.u;
    int progress = 0;
    d.OnFlashProgress = [&](QObject*, int, int) {
        if (++progress == 3)
            u->abort(); // the dock drops the user-data session
    };
    const auto sent = run(d.SendUserData(QByteArray(200 * 1024, 's')), scaled(20000));
    QCOMPARE(sent, std::optional<bool>(false));
    QVERIFY(progress >= 3 && progress < 200);
    QTRY_VERIFY(!d.IsEnabled());
}

QTEST_GUILESS_MAIN(TstDockLinkPeer)
#include "tst_docklinkpeer.moc"
