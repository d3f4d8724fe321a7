// The simulator as a server: loopback addresses only, bad scenarios refused, many docks at once,
// discovery, the in-process USB face, kernel and flash, the transcript file and the program.
#include "SimDockFixture.h"
#include "SimRecords.h"
#include "SimUsbDevice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

using namespace vx8::sim;
using namespace vx8::sim::test;
using vx8::test::scaled;
using vx8::test::simScenario;

namespace {

// Asks the system for an unused port by listening on port 0 at the given address, then reports the
// port it was given. The listener closes when it goes out of scope, so the port is free again but
// not reserved. The function returns 0 when listening fails, which is why callers check for a
// non-zero port.
quint16 freePort(const QHostAddress& a)
{
    QTcpServer s;
    return s.listen(a, 0) ? s.serverPort() : 0;
}

} // namespace

// Each private slot is one test. A slot ending in _data supplies the rows that QFETCH reads in the
// slot of the same name without the suffix.
class TstSimServer : public QObject
{
    Q_OBJECT
private slots:
    void nonLoopbackRefused_data();
    void nonLoopbackRefused();
    void badScenarioRefused_data();
    void badScenarioRefused();
    void sixtyFourDocks();
    void discovery();
    void usbDevice();
    void kernelAndFlash_data();
    void kernelAndFlash();
    void transcriptFile();
    void programHelp();
    void programServesUntilStopped();
    void demoScenarioLoads();
};

void TstSimServer::nonLoopbackRefused_data()
{
    QTest::addColumn<QJsonObject>("scenario");
    QTest::newRow("invalid first address") << QJsonObject{{"firstAddress", "192.168.1.20"}};
    QTest::newRow("invalid dock address")
        << QJsonObject{{"docks", QJsonArray{QJsonObject{{"address", "10.0.0.5"}}}}};
    QTest::newRow("invalid any address")
        << QJsonObject{{"docks", QJsonArray{QJsonObject{{"address", "0.0.0.0"}}}}};
    QTest::newRow("invalid discovery address")
        << QJsonObject{{"discovery", QJsonObject{{"address", "0.0.0.0"}}}};
    QTest::newRow("invalid broadcast address")
        << QJsonObject{{"discovery", QJsonObject{{"address", "255.255.255.255"}}}};
    QTest::newRow("ipv6") << QJsonObject{{"docks", QJsonArray{QJsonObject{{"address", "::1"}}}}};
}

// A refused scenario must leave no docks behind, so a failure partway through loading still ends
// with dockCount 0.
void TstSimServer::nonLoopbackRefused()
{
    QFETCH(QJsonObject, scenario);
    SimServer sim;
    QString err;
    QVERIFY(!sim.loadScenario(scenario, &err));
    QVERIFY2(err.contains(QLatin1String("loopback")), qPrintable(err));
    QCOMPARE(sim.dockCount(), 0);
}

// Each row gives the settings of a second dock and a fragment the error must contain. The "fault
// kind" row uses "nack", while the other rows use "nak" as a kind, and "nack" is expected to be
// reported as an unknown fault kind.
void TstSimServer::badScenarioRefused_data()
{
    QTest::addColumn<QJsonObject>("dock");
    QTest::addColumn<QString>("message");
    QTest::newRow("fault kind") << QJsonObject{{"faults", QJsonArray{QJsonObject{{"command", "REE"},
                                                                                 {"kind", "nack"}}}}}
                                << "unknown fault kind";
    QTest::newRow("fault without trigger")
        << QJsonObject{{"faults", QJsonArray{QJsonObject{{"kind", "nak"}}}}} << "needs a";
    QTest::newRow("step fault kind") << QJsonObject{{"faults", QJsonArray{QJsonObject{{"testStep", 3},
                                                                                      {"kind", "nak"}}}}}
                                     << "test step";
    QTest::newRow("fault channel") << QJsonObject{{"faults", QJsonArray{QJsonObject{{"command", "RUE"},
                                                                                    {"channel", "user"},
                                                                                    {"kind", "nak"}}}}}
                                   << "channel";
    QTest::newRow("timeline action") << QJsonObject{{"timeline", QJsonArray{QJsonObject{
                                                                     {"at", 5}, {"action", "insert"}}}}}
                                     << "timeline action";
    QTest::newRow("timeline fault")
        << QJsonObject{{"timeline",
                        QJsonArray{QJsonObject{{"action", "fault"}, {"fault", QJsonObject{{"kind", "x"}}}}}}}
        << "fault kind";
    QTest::newRow("transport") << QJsonObject{{"transport", "serial"}} << "transport";
}

// The bad settings belong to the second of two docks, so the error must name "dock 2". Any one bad
// dock rejects the whole scenario. Afterwards a valid one-dock scenario loads on the same
// SimServer, which shows a failed load does not block later loads.
void TstSimServer::badScenarioRefused()
{
    QFETCH(QJsonObject, dock);
    QFETCH(QString, message);
    SimServer sim;
    QString err;
    QVERIFY(!sim.loadScenario(simScenario({QJsonObject{}, dock}), &err));
    QVERIFY2(err.contains(message) && err.contains("dock 2"), qPrintable(err));
    QCOMPARE(sim.dockCount(), 0);
    // Added at run time, a wrong fault is refused the same way.
    QVERIFY(sim.loadScenario(simScenario({QJsonObject{}}), &err));
    // addFault applies the same check as loading: with "nack" it returns false and fills err.
    QVERIFY(!sim.dock(0)->addFault(QJsonObject{{"command", "REE"}, {"kind", "nack"}}, &err));
    QVERIFY(err.contains("unknown fault kind"));
}

void TstSimServer::sixtyFourDocks()
{
    // 64 docks share the same two port numbers, each on its own loopback address.
    // The pair is free on the first address; another program may hold it on a later one, so a
    // few pairs are tried.
    SimServer sim;
    QString err;
    quint16 cp = 0, dp = 0;
    bool started = false;
    // Two ports are taken one after the other on 127.0.0.2. Because the first listener has already
    // closed, both calls can return the same port; that attempt is skipped. Up to five pairs are
    // tried, and a QVERIFY failure inside the loop ends the test at once.
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        cp = freePort(QHostAddress("127.0.0.2"));
        dp = freePort(QHostAddress("127.0.0.2"));
        QVERIFY(cp && dp);
        if (cp == dp) {
            continue;
        }
        QVERIFY2(sim.loadScenario(QJsonObject{{"controlPort", cp},
                                              {"dataPort", dp},
                                              {"dockCount", 64},
                                              {"serialBase", 30001},
                                              {"discovery", QJsonObject{{"enabled", false}}}},
                                  &err),
                 qPrintable(err));
        started = sim.start(&err);
    }
    QVERIFY2(started, qPrintable(err));
    QCOMPARE(sim.dockCount(), 64);
    QCOMPARE(sim.dock(63)->address(), QHostAddress("127.0.0.65"));
    std::vector<std::unique_ptr<SimClient>> clients;
    for (int i = 0; i < 64; ++i) {
        clients.push_back(std::make_unique<SimClient>());
        QCOMPARE(sim.dock(i)->controlPort(), cp);
        QVERIFY(clients.back()->open(sim.dock(i)));
        clients.back()->ctl.write("REE");
    }
    for (int i = 0; i < 64; ++i) {
        SimClient& c = *clients[size_t(i)];
        // The reply is complete once 507 bytes have arrived. The 32-bit big-endian value just
        // after the first three bytes must equal serialBase plus the dock index, for example 30001
        // + 5 = 30006 for dock 5.
        QVERIFY(QTest::qWaitFor([&] { return c.ctlAll().size() >= 507; }, scaled(10000)));
        QCOMPARE(be32(c.ctlAll().mid(3), 0), quint32(30001 + i));
    }
    // Served and idle: no dock keeps a timer running.
    for (int i = 0; i < 64; ++i) {
        QCOMPARE(sim.dock(i)->activeTimers(), 0);
    }
}

void TstSimServer::discovery()
{
    // Replies go to replyPort, not back to the asking socket, so a separate listener on an
    // ephemeral port receives them.
    QUdpSocket listener;
    QVERIFY(listener.bind(QHostAddress("127.0.0.1"), 0));
    SimServer sim;
    QString err;
    QVERIFY(sim.loadScenario(
        QJsonObject{{"controlPort", 0},
                    {"dataPort", 0},
                    {"dockCount", 2},
                    {"serialBase", 1234},
                    {"discovery", QJsonObject{{"port", 0}, {"replyPort", listener.localPort()}}}},
        &err));
    QVERIFY2(sim.start(&err), qPrintable(err));
    QUdpSocket asker;
    QVERIFY(asker.bind(QHostAddress("127.0.0.1"), 0));
    asker.writeDatagram("ENQ", sim.discoveryAddress(), sim.discoveryPort());
    QMap<QString, QByteArray> replies;
    // Replies are keyed by sender address, so each dock is counted once and a repeated reply from
    // the same dock overwrites the earlier one. The buffer is sized from pendingDatagramSize so
    // each datagram is read whole.
    QVERIFY(QTest::qWaitFor(
        [&] {
            while (listener.hasPendingDatagrams()) {
                QByteArray d(int(listener.pendingDatagramSize()), '\0');
                QHostAddress from;
                listener.readDatagram(d.data(), d.size(), &from);
                replies[from.toString()] = d;
            }
            return replies.size() == 2;
        },
        scaled(5000)));
    QCOMPARE(replies.value("127.0.0.2"), QByteArray("VX8#01234\r"));
    QCOMPARE(replies.value("127.0.0.3"), QByteArray("VX8#01235\r"));
}

void TstSimServer::usbDevice()
{
    // With transport "usb" the dock is registered on the VirtualUsbBus singleton under the path
    // "sim-usb:" followed by its serial. The host reaches it through numbered pipes, not TCP.
    SimFixture f;
    QVERIFY2(f.start({QJsonObject{{"serial", 777}, {"transport", "usb"}}}), qPrintable(f.err));
    SimServer& sim = f.sim;
    SimDock* dock = sim.dock(0);
    auto* dev = dock->usbDevice();
    QVERIFY(dev);
    QVERIFY(vx8::VirtualUsbBus::instance().devices().contains(dev));
    QCOMPARE(dev->devicePath(), QStringLiteral("sim-usb:777"));
    QMap<int, QByteArray> in;
    bool removed = false;
    // Bytes are collected per pipe: commands go in on pipe 3 and replies come out on pipe 2. The
    // removed callback records when the device leaves the bus.
    dev->deviceToHost = [&](int pipe, const QByteArray& b) { in[pipe] += b; };
    dev->removed = [&] { removed = true; };
    QVERIFY(dev->hostWrite(3, "REE"));
    QVERIFY(QTest::qWaitFor([&] { return in[2].size() >= 507; }, scaled(5000)));
    QCOMPARE(be32(in[2].mid(3), 0), 777u);
    QVERIFY(!dev->hostWrite(2, "REE")); // an IN pipe cannot be written
    // Events on pipe 2, the instrument behind pipes 0 and 1, the record dump on pipe 1 before
    // its acknowledgement on pipe 2.
    dock->dockInstrument(QJsonObject{{"serial", 2468}});
    QVERIFY(dev->hostWrite(3, "SLV"));
    QVERIFY(QTest::qWaitFor([&] { return in[2].contains("EVT1"); }, scaled(5000)));
    // Pipe 0 carries bytes to the docked instrument, and that instrument's answer comes back on
    // pipe 1.
    QVERIFY(dev->hostWrite(0, "ENQ3"));
    QVERIFY(QTest::qWaitFor([&] { return in[1] == "ACK3"; }, scaled(5000)));
    dock->setStoredRecords({buildTestRecord(QJsonObject{{"InstrumentSerial", 13579}})});
    // Earlier pipe contents are cleared so the equality checks below see only the record dump. The
    // new callback also logs the pipe of every delivery.
    in.clear();
    QList<int> order;
    dev->deviceToHost = [&](int pipe, const QByteArray& b) {
        in[pipe] += b;
        order.append(pipe);
    };
    QVERIFY(dev->hostWrite(3, "STD"));
    QVERIFY(QTest::qWaitFor([&] { return in[2] == "ACK"; }, scaled(5000)));
    QCOMPARE(in[1].size(), 276);
    QCOMPARE(be32(in[1], 0), 13579u);
    // Exactly two deliveries are expected: the whole 276-byte record on pipe 1, then "ACK" on pipe
    // 2.
    QCOMPARE(order, (QList<int>{1, 2}));
    // After vanish the device must be gone from the bus, must have called removed, and must refuse
    // further writes.
    dock->vanish();
    QVERIFY(removed);
    QVERIFY(!vx8::VirtualUsbBus::instance().devices().contains(dev));
    QVERIFY(!dev->hostWrite(3, "ENQ"));
}

void TstSimServer::kernelAndFlash_data()
{
    // The rows differ only in the 16-bit value written at offset 2002 of the flash image, which
    // decides whether the dock accepts it.
    QTest::addColumn<quint16>("marker");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("image for this dock") << quint16(36000) << true;
    QTest::newRow("corrupt image") << quint16(36001) << false;
}

void TstSimServer::kernelAndFlash()
{
    QFETCH(quint16, marker);
    QFETCH(bool, accepted);
    SimFixture f;
    QVERIFY2(f.open({QJsonObject{{"restartMs", 200}}}, 1.0), qPrintable(f.err));
    SimServer& sim = f.sim;
    SimDock* dock = sim.dock(0);
    SimClient& c = f.c;
    // PGR is refused until a kernel load has begun with LDK. The kernel is then sent in two parts:
    // 2304 bytes, then PGR and LKR, then the remaining 1792 bytes. receivedKernel must equal all
    // 4096 bytes.
    QCOMPARE(c.command("PGR", 3), QByteArray("NAK")); // out of order
    QCOMPARE(c.command("LDK", 3), QByteArray("ACK"));
    QByteArray kernel(4096, '\0');
    // The multiplier 13 gives non-zero, varying bytes; the product is truncated to char, so it
    // wraps modulo 256.
    for (int i = 0; i < kernel.size(); ++i) {
        kernel[i] = char(i * 13);
    }
    c.data.write(kernel.left(2304));
    QVERIFY(QTest::qWaitFor([&] { return dock->receivedKernel().size() == 2304; }, scaled(5000)));
    QCOMPARE(c.command("PGR", 3), QByteArray("ACK"));
    QCOMPARE(c.command("LKR", 3), QByteArray("ACK"));
    c.data.write(kernel.mid(2304));
    QVERIFY(QTest::qWaitFor([&] { return dock->receivedKernel().size() == 4096; }, scaled(5000)));
    QCOMPARE(dock->receivedKernel(), kernel);
    QCOMPARE(c.command("ERS", 3), QByteArray("ACK"));

    QByteArray image(131072, '\0');
    for (int i = 0; i < image.size(); ++i) {
        image[i] = char((i * 7) >> 3);
    }
    // Offset 2000 holds the version the dock reports after the restart (812 is read back from the
    // REE reply). A NUL-terminated text at offset 2012 is what GFD returns later.
    putBE16(image, 2000, 812);
    putBE16(image, 2002, marker);
    const QByteArray text("2026-02-01 08:30:00");
    image.replace(2012, text.size() + 1, text + '\0');
    // The 131072-byte image is 128 blocks of 1024 bytes. Each block is flushed on its own and
    // answered with an 8-byte line, so 128 × 8 = 1024 acknowledgement bytes are expected, starting
    // with "OK0001\r\n". A rejected image shows an 'F' somewhere in those lines.
    for (int off = 0; off < image.size(); off += 1024) {
        c.data.write(image.mid(off, 1024));
        c.data.flush();
    }
    QVERIFY(QTest::qWaitFor([&] { return c.dataAll().size() >= 128 * 8; }, scaled(10000)));
    const QByteArray acks = c.dataAll();
    QCOMPARE(acks.size(), 128 * 8);
    QCOMPARE(acks.left(8), QByteArray("OK0001\r\n"));
    QCOMPARE(acks.contains('F'), !accepted);
    // The dock records the whole image even when it rejects it.
    QCOMPARE(dock->receivedFlash(), image);
    if (!accepted) {
        // After a rejected image RST is refused and the firmware version stays at 756.
        QCOMPARE(c.command("RST", 3), QByteArray("NAK"));
        QCOMPARE(dock->firmwareVersion(), 756);
        return;
    }
    QCOMPARE(c.command("RST", 3), QByteArray("ACK"));
    // An accepted RST closes the control connection. The test then waits until the dock no longer
    // reports itself as vanished and connects a fresh client.
    QVERIFY(
        QTest::qWaitFor([&] { return c.ctl.state() == QAbstractSocket::UnconnectedState; }, scaled(5000)));
    QVERIFY(QTest::qWaitFor([&] { return !dock->isVanished(); }, scaled(5000)));
    SimClient after;
    QVERIFY(after.open(dock));
    QCOMPARE(be16(after.command("REE", 507).mid(3), 8), 812u);
    QCOMPARE(after.command("GFD", 3 + text.size()), QByteArray("ACK") + text);
    QCOMPARE(dock->restarts(), 1);
}

void TstSimServer::transcriptFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.jsonl");
    SimServer sim;
    QString err;
    // The transcript path is a top-level scenario key, next to the docks built by simScenario.
    QJsonObject s = simScenario({QJsonObject{{"serial", 321}}});
    s["transcript"] = path;
    QVERIFY(sim.loadScenario(s, &err));
    QVERIFY(sim.start(&err));
    SimClient c;
    QVERIFY(c.open(sim.dock(0)));
    c.command("REE", 507);
    // Entries are looked up by dock serial, channel and direction. A single incoming REE and 507
    // outgoing bytes are expected.
    const auto in = sim.transcript().entriesFor(321, "control", "in");
    QCOMPARE(in.size(), 1);
    QCOMPARE(in[0].bytes, QByteArray("REE"));
    QCOMPARE(sim.transcript().bytesFor(321, "control", "out").size(), 507);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    bool sawIn = false, sawOut = false;
    double lastT = -1;
    // The file is JSON lines. Each line must parse to an object, carry a non-decreasing time "t",
    // and name the dock by its serial. Incoming bytes are stored as hex, so "REE" appears as
    // "524545".
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.isEmpty()) {
            continue;
        }
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        QVERIFY2(!o.isEmpty(), line.constData());
        QVERIFY(o.value("t").toDouble() >= lastT);
        lastT = o.value("t").toDouble();
        QCOMPARE(o.value("dock").toInt(), 321);
        if (o.value("dir") == "in" && o.value("channel") == "control") {
            QCOMPARE(o.value("hex").toString(), QStringLiteral("524545"));
            sawIn = true;
        }
        if (o.value("dir") == "out" && o.value("len").toInt() == 507) {
            sawOut = true;
        }
    }
    QVERIFY(sawIn && sawOut);
}

void TstSimServer::programHelp()
{
    QProcess p;
    // VX8_DOCKSIM_PATH is supplied by the build as the path of the simulator program.
    p.start(QStringLiteral(VX8_DOCKSIM_PATH), {"--help"});
    QVERIFY(p.waitForFinished(scaled(10000)));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray out = p.readAllStandardOutput();
    QVERIFY(out.contains("--scenario"));
    QVERIFY(out.contains("--time-factor"));
    QProcess bad;
    // A non-loopback address given on the command line must make the program exit with a non-zero
    // code and a message on standard error naming loopback.
    bad.start(QStringLiteral(VX8_DOCKSIM_PATH), {"--first-address", "10.1.1.1"}); // invalid: not loopback
    QVERIFY(bad.waitForFinished(scaled(10000)));
    QVERIFY(bad.exitCode() != 0);
    QVERIFY(bad.readAllStandardError().contains("loopback"));
}

void TstSimServer::programServesUntilStopped()
{
    QTemporaryDir dir;
    const quint16 cp = freePort(QHostAddress("127.0.0.2"));
    const quint16 dp = freePort(QHostAddress("127.0.0.2"));
    QVERIFY(cp && dp && cp != dp);
    QFile scenario(dir.filePath("s.json"));
    QVERIFY(scenario.open(QIODevice::WriteOnly));
    scenario.write(QJsonDocument(QJsonObject{{"docks", QJsonArray{QJsonObject{{"serial", 4711}}}}}).toJson());
    scenario.close();
    QProcess p;
    p.start(QStringLiteral(VX8_DOCKSIM_PATH),
            {"--scenario", scenario.fileName(), "--control-port", QString::number(cp), "--data-port",
             QString::number(dp), "--no-discovery", "--transcript", dir.filePath("t.jsonl")});
    QVERIFY(p.waitForStarted(scaled(10000)));
    // The program signals readiness by printing "serving 1 dock" on standard output. Connections
    // are made only after that line appears.
    QVERIFY(
        QTest::qWaitFor([&] { return p.readAllStandardOutput().contains("serving 1 dock"); }, scaled(10000)));
    QTcpSocket ctl, data;
    ctl.connectToHost(QHostAddress("127.0.0.2"), cp);
    data.connectToHost(QHostAddress("127.0.0.2"), dp);
    QVERIFY(ctl.waitForConnected(scaled(5000)) && data.waitForConnected(scaled(5000)));
    ctl.write("REE");
    QByteArray got;
    QVERIFY(QTest::qWaitFor(
        [&] {
            got += ctl.readAll();
            return got.size() >= 507;
        },
        scaled(5000)));
    QCOMPARE(be32(got.mid(3), 0), 4711u);
    // terminate asks the program to stop, and it must then exit normally with code 0. The
    // transcript file it leaves must hold the REE that was sent.
    p.terminate();
    QVERIFY(p.waitForFinished(scaled(10000)));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QFile t(dir.filePath("t.jsonl"));
    QVERIFY(t.open(QIODevice::ReadOnly));
    QVERIFY(t.readAll().contains("\"hex\":\"524545\""));
}

void TstSimServer::demoScenarioLoads()
{
    // The scenario shipped for demonstrations stays valid; served here on free ports.
    const QJsonObject s = vx8::test::shippedScenario(QStringLiteral(VX8_SIM_SCENARIOS "/demo.json"));
    QVERIFY(!s.isEmpty());
    SimServer sim;
    QString err;
    QVERIFY2(sim.loadScenario(s, &err), qPrintable(err));
    QVERIFY2(sim.start(&err), qPrintable(err));
    QCOMPARE(sim.dockCount(), 3);
    SimClient c;
    // The dock is found by serial rather than by index. Its configuration must hold 1 as a 16-bit
    // value at offset 10 and "Quad Mix" in bytes 52 to 59.
    QVERIFY(c.open(sim.dockBySerial(10001)));
    const QByteArray cfg = c.command("REE", 507).mid(3);
    QCOMPARE(be16(cfg, 10), 1u);
    QCOMPARE(cfg.mid(52, 8), QByteArray("Quad Mix"));
    QCOMPARE(be32(sim.dock(0)->storedRecords().value(0), 0), 300101u);
}

// The test runs without a GUI application object. The moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstSimServer)
#include "tst_simserver.moc"
