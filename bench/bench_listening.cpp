// A listening round over 16 simulated listening docks: all answering, against 4 of them not
// answering their ping (their echoes time out after 2 s). The pings of a round go out at once,
// so the docks that do not answer cost one time-out together, not one each.
//
//   build/bench/bench_listening
//
// Docks on 127.0.x.y with ports of their own choosing; no network namespace needed.
#include "BenchPlatform.h"
#include "TestFrameHost.h"
#include "common/LedIndicator.h"
#include "common/Prompter.h"
#include "dockframe/ListenDockStatus.h"
#include "dockframe/DockInfoFrame.h"
#include "dockframe/DockStatusFrame.h"
#include "dockframe/ListeningMode.h"
#include "dockframe/Pinger.h"
#include "docklink/CalderwickVX8Dock.h"
#include "sim/SimServer.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTabWidget>
#include <QTcpServer>

#include <chrono>
#include <cstdio>

using namespace vx8;

namespace {

// Loopback echoes: the silent addresses time out, the others answer at once.
class BenchPinger : public Pinger
{
public:
    // The addresses that must not answer. round() fills this before the pinger is handed to the
    // frame's core.
    QSet<QString> silent;
    // The second argument is ignored. An answering address resolves after 1 ms with Success. A
    // silent one resolves only after the full timeoutMs with TimedOut, so each silent dock costs
    // one whole time-out of waiting.
    QCoro::Task<Status> Ping(QString address, int, int timeoutMs) override
    {
        const bool answers = !silent.contains(address);
        co_await QCoro::sleepFor(std::chrono::milliseconds(answers ? 1 : timeoutMs));
        co_return answers ? Status::Success : Status::TimedOut;
    }
};

// Looks for a loopback port p where both p and p + 1 could be bound at the time of the check,
// because the simulator takes p as its control port and p + 1 as its data port. Both servers close
// at the end of each attempt, so the pair is returned free but not reserved. After 20 failed
// attempts it returns 0.
quint16 freePort()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTcpServer a, b;
        // Port 0 lets the system choose a port for a. The attempt succeeds only if the port right
        // after it is also free.
        if (a.listen(QHostAddress::LocalHost, 0) && b.listen(QHostAddress::LocalHost, quint16(a.serverPort() + 1))) {
            return a.serverPort();
        }
    }
    return 0;
}

// One round over n docks, `silent` of which (every fourth) do not answer; milliseconds, or -1.
qint64 round(int n, int silent, int base)
{
    const quint16 port = freePort();
    QStringList addresses;
    QSet<QString> silentAddresses;
    QJsonArray docks;
    for (int i = 0; i < n; ++i) {
        const QString address = QStringLiteral("127.0.%1.%2").arg(base).arg(10 + i);
        addresses << address;
        // i % 4 == 3 picks i = 3, 7, 11 and 15, and the size check stops once `silent` addresses
        // are taken. A silent address stays in `addresses`, so the listening mode still pings it,
        // but it gets no simulated dock.
        if (i % 4 == 3 && silentAddresses.size() < silent) {
            silentAddresses.insert(address);
            continue;
        }
        docks.append(QJsonObject{{"serial", 30001 + i}, {"address", address}});
    }
    sim::SimServer sim;
    QString error;
    // The simulator listens on the port pair from freePort(). Discovery is off, so only the listed
    // docks exist.
    if (!sim.loadScenario(QJsonObject{{"controlPort", port},
                                      {"dataPort", port + 1},
                                      {"discovery", QJsonObject{{"enabled", false}}},
                                      {"docks", docks}},
                          &error) ||
        !sim.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return -1;
    }
    TfraDockStatus status;
    vx8::test::TestFrameServices services;
    services.host.settings.DockTimeout = 10;
    services.host.settings.ListeningModeInterval = 10;
    services.host.settings.ListeningModeUnits = 1;
    TfraDockInfo frame(services.services, nullptr);
    frame.ReleaseUSBDevice();
    // Points the frame's dock link at the same port pair the simulator serves.
    frame.VexaExpressDock1->SetPorts(port, quint16(port + 1));
    BenchPinger pinger;
    pinger.silent = silentAddresses;
    // The core pings through BenchPinger, so silent addresses time out without any network
    // traffic. The pinger is local to this function and outlives the wait loop below.
    frame.Core().SetPinger(&pinger);
    QTabWidget pages;
    auto* tab = new QWidget;
    pages.addTab(tab, QStringLiteral("Dock"));
    TListeningMode& mode = frame.ListeningMode();
    mode.Addresses = addresses;
    mode.ListeningModeStartUp(&pages, tab, QString(), &status, 0);
    bool finished = false;
    // Only the end of the round matters here. The bool carried by RoundFinished is ignored.
    QObject::connect(&mode, &TListeningMode::RoundFinished, &mode, [&finished](bool) { finished = true; });
    QElapsedTimer t;
    t.start();
    mode.ListeningModeDownload(true);
    // Waits up to 600000 ms (ten minutes), blocking at most 50 ms per processEvents call so the
    // finished flag and the clock are checked again.
    while (!finished && t.elapsed() < 600000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    const qint64 ms = t.elapsed();
    // The listening timer is stopped once the round has been measured.
    frame.tmr_ListeningMode->stop();
    int ok = 0;
    // A dock counts as queried when its panel's OK LED is on. With 16 docks and 4 silent, 12 LEDs
    // are expected.
    for (TfraListenDockStatus* p : mode.Panels) {
        ok += p->ledOK->isOn() ? 1 : 0;
    }
    if (ok != n - int(silentAddresses.size())) {
        std::fprintf(stderr, "%d of %d docks queried\n", ok, n - int(silentAddresses.size()));
    }
    // Only a round that never finished yields -1. A short LED count is reported on stderr but
    // still returns the time.
    return finished ? ms : -1;
}

} // namespace

int main(int argc, char** argv)
{
    UseOffscreenPlatformUnlessChosen();
    QApplication app(argc, argv);
    UnattendedPrompter prompter;
    prompter.setEcho(false);
    Prompter::setInstance(&prompter);
    // The third octet lies in 100..149 and depends on the process id. Both rounds use the same
    // base, and each round's simulator ends when round() returns.
    const int base = 100 + int(QCoreApplication::applicationPid() % 50);
    const qint64 all = round(16, 0, base);
    const qint64 four = round(16, 4, base);
    std::printf("listening round over 16 docks, all answering:      %6lld ms\n", static_cast<long long>(all));
    std::printf("listening round over 16 docks, 4 without an answer: %6lld ms (difference %lld ms; one echo "
                "time-out is 2000 ms, four in turn would be 8000 ms)\n",
                static_cast<long long>(four), static_cast<long long>(four - all));
    // The exit status is 1 if either round did not finish within its wait.
    return all < 0 || four < 0 ? 1 : 0;
}
