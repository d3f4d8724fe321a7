// Replies that reach the dock link in pieces, twice, or with events in their segment, against a
// scripted dock on loopback: every split point of the configuration (REE) and test-record (GTR)
// replies with a pause between the pieces longer than the link's hold of a cut event, duplicate
// replies, and events before and after a reply.
//
// The link's hold is shortened to 5 ms here so that all the split points run in seconds; the
// pause between two pieces is four times the hold, as a 60 ms pause would be against the dock's
// 50 ms. The simulator cases in tst_docklink split replies with the real hold, on TCP and USB.

#include "CoroRunner.h"

#include "common/Prompter.h"
#include "common/Trace.h"
#include "docklink/CalderwickVX8Dock.h"
#include "tests/support/TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace vx8;
using namespace vx8::test;

namespace {

constexpr int HoldMs = 5;
constexpr int PauseMs = 4 * HoldMs;

// A configuration image whose bytes differ from their neighbours, with the tokens the link looks
// for inside it: a reply cut in the wrong place decodes to another record.
QByteArray configImage()
{
    QByteArray b(dock::ConfigImageSize, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char((i * 7 + 3) & 0xFF);
    b.replace(40, 4, "EVT1");
    b.replace(300, 3, "ACK");
    b.replace(503, 1, "N");
    return b;
}

QByteArray recordImage(quint32 serial)
{
    TestRecord r;
    r.InstrumentSerial = serial;
    r.TestTime = 86400 + serial;
    r.PassFailFlags = 0x8000;
    r.Sensors[3].SensorSerial = 0x00414B43; // "ACK" in its bytes
    r.Sensors[6].SensorSerial = 0x00455654; // "EVT"
    r.Sensors[6].SensorType = 11;
    return dock::encodeTestRecord(r);
}

} // namespace

class TstDockLinkPieces : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void splitReply_data();
    void splitReply();
    void eventsAroundReply_data();
    void eventsAroundReply();
    void lateDuplicateDropped_data();
    void lateDuplicateDropped();
    void cutReplyEndsWithTheTimeOut();

private:
    // Waits until the scripted dock has received a command starting with `mnemonic`.
    bool awaitCommand(const QByteArray& mnemonic);
    // Writes one piece and waits until the link has taken it in as a chunk.
    bool send(const QByteArray& piece);

    UnattendedPrompter m_prompter;
    QTcpServer m_control, m_data;
    std::unique_ptr<TCalderwickVX8Dock> m_link;
    QTcpSocket* m_c = nullptr;
    QTcpSocket* m_u = nullptr;
    int m_chunks = 0;
    QByteArray m_events;
    QStringList m_trace;
};

void TstDockLinkPieces::initTestCase()
{
    m_prompter.setEcho(false);
    QVERIFY(m_control.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    QVERIFY(m_data.listen(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    m_link = std::make_unique<TCalderwickVX8Dock>(nullptr, &m_prompter);
    m_link->SetEthernetAddress(QStringLiteral("127.0.0.2"));
    m_link->SetPorts(m_control.serverPort(), m_data.serverPort());
    m_link->OnDebugRcvControlData = [this](QObject*, const QByteArray&) { ++m_chunks; };
    m_link->OnInstrumentConnected = [this](QObject*) { m_events += '1'; };
    m_link->OnInstrumentDisconnected = [this](QObject*) { m_events += '2'; };
    m_link->OnDeviceInRange = [this](QObject*) { m_events += '4'; };
    m_link->OnStateChange = [this](QObject*, TDockState) { m_events += '7'; };
    setTraceSink([this](const QString&, const QString& text) { m_trace << text; });
    QCOMPARE(run(m_link->EnableDock(true), scaled(10000)), std::optional<bool>(true));
    QTRY_VERIFY(m_control.hasPendingConnections() && m_data.hasPendingConnections());
    m_c = m_control.nextPendingConnection();
    m_u = m_data.nextPendingConnection();
}

void TstDockLinkPieces::cleanupTestCase()
{
    setTraceSink({});
    m_link.reset();
}

void TstDockLinkPieces::init()
{
    QVERIFY(m_link->IsEnabled());
    QCOMPARE(m_link->CmdState() == TCmdState::Pending, false);
    m_link->SetCommandTimeOut(scaled(5000));
    m_link->OnCmdTimeOut = nullptr;
    DockTiming timing;
    timing.holdSplitMs = HoldMs;
    m_link->SetTiming(timing);
    m_link->DockConfigRecord() = DockConfigRecord{};
    m_link->TestRecord() = TestRecord{};
    m_events.clear();
    m_trace.clear();
    m_c->readAll();
}

bool TstDockLinkPieces::awaitCommand(const QByteArray& mnemonic)
{
    QByteArray got;
    return QTest::qWaitFor(
        [&] {
            got += m_c->readAll();
            return got.startsWith(mnemonic);
        },
        scaled(5000));
}

bool TstDockLinkPieces::send(const QByteArray& piece)
{
    const int before = m_chunks;
    m_c->write(piece);
    m_c->flush();
    return QTest::qWaitFor([&] { return m_chunks > before; }, scaled(5000));
}

// Every split point of the two long replies: the command waits for the rest however late it
// comes (within the command time-out) and decodes the whole reply.
void TstDockLinkPieces::splitReply_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("at"); // bytes of "ACK" + payload in the first piece
    for (int at = 1; at < 3 + dock::ConfigImageSize; ++at)
        QTest::addRow("REE at %d", at) << QByteArray("REE") << at;
    for (int at = 1; at < 3 + dock::TestRecordSize; ++at)
        QTest::addRow("GTR at %d", at) << QByteArray("GTR") << at;
}

void TstDockLinkPieces::splitReply()
{
    QFETCH(QByteArray, command);
    QFETCH(int, at);
    const bool ree = command == "REE";
    const QByteArray payload = ree ? configImage() : recordImage(4242);
    const QByteArray reply = QByteArray("ACK") + payload;
    auto task = start(ree ? m_link->GetConfiguration() : m_link->GetTestRecord());
    QVERIFY(awaitCommand(command));
    QVERIFY(send(reply.left(at)));
    QTest::qWait(PauseMs);
    QVERIFY2(!task->done, "the command ended before the rest of its reply came");
    QVERIFY(send(reply.mid(at)));
    QTRY_VERIFY_WITH_TIMEOUT(task->done, scaled(5000));
    QCOMPARE(task->value, std::optional<bool>(true));
    if (ree)
        QCOMPARE(m_link->DockConfigRecord(), *dock::decodeConfiguration(payload));
    else
        QCOMPARE(m_link->TestRecord(), *dock::decodeTestRecord(payload));
    QVERIFY(m_events.isEmpty()); // the tokens inside the payload are not events
}

// Events before and after a reply in its segment are all raised and the reply is decoded; an
// event cut off from the reply's segment comes whole with the next one.
void TstDockLinkPieces::eventsAroundReply_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QList<QByteArray>>("segments");
    QTest::addColumn<QByteArray>("events");

    const QByteArray ree = QByteArray("ACK") + configImage();
    const QByteArray gtr = QByteArray("ACK") + recordImage(4242);
    const QByteArray stb = QByteArray("EVT7") + char(6);
    QTest::newRow("REE then an event") << QByteArray("REE") << QList<QByteArray>{ree + "EVT1"} << QByteArray("1");
    QTest::newRow("event then REE") << QByteArray("REE") << QList<QByteArray>{stb + ree} << QByteArray("7");
    QTest::newRow("events on both sides of GTR")
        << QByteArray("GTR") << QList<QByteArray>{"EVT4" + gtr + "EVT2"} << QByteArray("42");
    QTest::newRow("REE twice and an event in one segment")
        << QByteArray("REE") << QList<QByteArray>{ree + ree + "EVT1"} << QByteArray("1");
    QTest::newRow("REE and the start of an event, its rest later")
        << QByteArray("REE") << QList<QByteArray>{ree + "EV", "T1"} << QByteArray("1");
    QTest::newRow("GTR and an event cut in its state byte")
        << QByteArray("GTR") << QList<QByteArray>{gtr + "EVT7", QByteArray(1, char(6)) + "EVT4"} << QByteArray("74");
    QTest::newRow("event, REE split, event")
        << QByteArray("REE") << QList<QByteArray>{"EVT1" + ree.left(250), ree.mid(250) + "EVT2"} << QByteArray("12");
}

void TstDockLinkPieces::eventsAroundReply()
{
    QFETCH(QByteArray, command);
    QFETCH(QList<QByteArray>, segments);
    QFETCH(QByteArray, events);
    const bool ree = command == "REE";
    // The rest of a cut event comes within its hold here.
    DockTiming timing;
    timing.holdSplitMs = scaled(2000);
    m_link->SetTiming(timing);
    auto task = start(ree ? m_link->GetConfiguration() : m_link->GetTestRecord());
    QVERIFY(awaitCommand(command));
    for (const QByteArray& segment : segments)
        QVERIFY(send(segment));
    QTRY_VERIFY_WITH_TIMEOUT(task->done, scaled(5000));
    QCOMPARE(task->value, std::optional<bool>(true));
    if (ree)
        QCOMPARE(m_link->DockConfigRecord(), *dock::decodeConfiguration(configImage()));
    else
        QCOMPARE(m_link->TestRecord(), *dock::decodeTestRecord(recordImage(4242)));
    QTRY_COMPARE(m_events, events);
}

// A reply that comes again after its command has ended changes nothing, is traced, and does not
// answer the next command.
void TstDockLinkPieces::lateDuplicateDropped_data()
{
    QTest::addColumn<int>("splitAt"); // 0: the duplicate in one segment
    QTest::newRow("whole") << 0;
    QTest::newRow("in two pieces") << 100;
}

void TstDockLinkPieces::lateDuplicateDropped()
{
    QFETCH(int, splitAt);
    auto task = start(m_link->GetTestRecord());
    QVERIFY(awaitCommand("GTR"));
    QVERIFY(send(QByteArray("ACK") + recordImage(4242)));
    QTRY_VERIFY_WITH_TIMEOUT(task->done, scaled(5000));
    QCOMPARE(task->value, std::optional<bool>(true));
    const TestRecord first = m_link->TestRecord();

    const QByteArray again = QByteArray("ACK") + recordImage(9999);
    if (splitAt > 0) {
        QVERIFY(send(again.left(splitAt)));
        QTest::qWait(PauseMs);
        QVERIFY(send(again.mid(splitAt)));
    } else {
        QVERIFY(send(again));
    }
    QTest::qWait(PauseMs);
    QCOMPARE(m_link->TestRecord(), first);
    QCOMPARE(m_link->CmdState(), TCmdState::Acknowledged);
    bool traced = false;
    for (const QString& line : m_trace)
        traced |= line.contains(QStringLiteral("no command pending"));
    QVERIFY2(traced, qPrintable(m_trace.join(u'\n')));

    // The next command waits for its own answer.
    auto enq = start(m_link->SendENQ());
    QVERIFY(awaitCommand("ENQ"));
    QTest::qWait(PauseMs);
    QVERIFY(!enq->done);
    QVERIFY(send("ACK"));
    QTRY_VERIFY_WITH_TIMEOUT(enq->done, scaled(5000));
    QCOMPARE(enq->value, std::optional<bool>(true));
}

// A reply whose rest never comes fails its command at the time-out, not before, and what comes
// after that is not taken for the next command's reply.
void TstDockLinkPieces::cutReplyEndsWithTheTimeOut()
{
    int timeOuts = 0;
    m_link->OnCmdTimeOut = [&](QObject*) { ++timeOuts; };
    m_link->SetCommandTimeOut(scaled(300));
    auto task = start(m_link->GetConfiguration());
    QVERIFY(awaitCommand("REE"));
    const QByteArray reply = QByteArray("ACK") + configImage();
    QVERIFY(send(reply.left(200)));
    QTest::qWait(PauseMs);
    QVERIFY(!task->done);
    QTRY_VERIFY_WITH_TIMEOUT(task->done, scaled(5000));
    QCOMPARE(task->value, std::optional<bool>(false));
    QCOMPARE(timeOuts, 1);
    QCOMPARE(m_link->DockConfigRecord(), DockConfigRecord{});
    m_link->SetCommandTimeOut(scaled(5000));

    auto enq = start(m_link->SendENQ());
    QVERIFY(awaitCommand("ENQ"));
    QVERIFY(send(reply.mid(200, 50))); // the late rest: no token in it
    QTest::qWait(PauseMs);
    QVERIFY(!enq->done);
    QVERIFY(send("ACK"));
    QTRY_VERIFY_WITH_TIMEOUT(enq->done, scaled(5000));
    QCOMPARE(enq->value, std::optional<bool>(true));
}

QTEST_GUILESS_MAIN(TstDockLinkPieces)
#include "tst_docklinkpieces.moc"
