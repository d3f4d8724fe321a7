// The time the program adds to a full test cycle, with 1 and 16 simulated docks cycling at once,
// and the longest stall of the main thread's event loop meanwhile.
//
//   build/bench/bench_testcycle [rounds]
//
// Each round docks one instrument (events and a session of data-logger records to download) into
// every dock at once and waits until every dock has released its instrument (the dock's
// "Cmd_Disc") and its cycle stands still. The simulator's own delays (announcement, the dock's
// test) are scaled down by its time factor and subtracted; the cycle's own fixed waits (the 2 s
// pause, the processing timers) are set to 0. What remains is the program's time: commands,
// replies, coroutine resumptions, the log and the LEDs. A timer that records its own lateness
// every 5 ms measures how long the event loop was kept from running.
#include "CycleRig.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using namespace vx8;
using namespace vx8::test;

namespace {

constexpr double kTimeFactor = 0.001;
constexpr int kTestDurationMs = 20000;
constexpr int kAnnounceMs = 300;

records::TemplateJobResult downloadAll(const records::TemplateJobInput& input)
{
    records::TemplateJobResult r;
    r.image = input.image;
    r.screens = input.screens;
    r.outcome.FDownloadDL = true;
    return r;
}

struct Figures
{
    double meanCycleMs = 0;
    double meanAddedMs = 0;
    double maxCycleMs = 0;
    qint64 maxStallMs = 0;
    int cycles = 0;
    bool ok = true;
};

Figures run(int docks, int rounds)
{
    Figures f;
    CycleRig rig;
    QString error;
    QJsonArray specs;
    for (int i = 0; i < docks; ++i) {
        specs.append(QJsonObject{});
    }
    if (!rig.start(specs, &error, kTimeFactor)) {
        std::fprintf(stderr, "start: %s\n", qPrintable(error));
        f.ok = false;
        return f;
    }
    for (auto& frame : rig.frames) {
        frame->Cycle().ApplyTemplateJob = downloadAll;
        frame->Cycle().AddEventsToDb = [](const InstrumentLogs& logs) -> QCoro::Task<int> { co_return int(logs.events.size()); };
        frame->Cycle().AddSesDataToDb = [](const InstrumentLogs&) -> QCoro::Task<bool> { co_return true; };
        frame->Cycle().CalFlagsPauseMs = 0;
        for (QTimer* t : {&frame->Cycle().tmr_EventsProcessing, &frame->Cycle().tmr_SessionProcessing,
                          &frame->Cycle().tmr_DLRecsProcessing, &frame->Cycle().tmr_DLRecsProcessing2}) {
            t->setInterval(0);
        }
    }
    // The simulator's own delays in one cycle: the announcement (in range, connected) and the test.
    const double simDelayMs = (2 * kAnnounceMs + kTestDurationMs) * kTimeFactor;

    // The lateness probe.
    QElapsedTimer probeClock;
    qint64 lastProbe = 0;
    qint64 maxStall = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&]() {
        const qint64 now = probeClock.elapsed();
        maxStall = std::max(maxStall, now - lastProbe - 5);
        lastProbe = now;
    });

    double total = 0;
    for (int round = 0; round < rounds; ++round) {
        std::vector<int> discsBefore(docks);
        std::vector<qint64> done(docks, -1);
        for (int i = 0; i < docks; ++i) {
            discsBefore[i] = rig.discCount(i);
        }
        QElapsedTimer clock;
        clock.start();
        probeClock.start();
        lastProbe = 0;
        probe.start();
        for (int i = 0; i < docks; ++i) {
            rig.dock(i)->dockInstrument(QJsonObject{
                {"serial", 500000 + 100 * round + i},
                {"testDuration", kTestDurationMs},
                {"announceMs", kAnnounceMs},
                {"events", 3},
                {"sessions", QJsonArray{QJsonObject{{"number", 1}, {"records", 24}, {"sensors", 4}}}}});
        }
        const bool all = waitFor(
            [&]() {
                bool every = true;
                for (int i = 0; i < docks; ++i) {
                    if (done[i] < 0 && rig.discCount(i) > discsBefore[i] &&
                        (rig.state(i) == TestState::isDisconnected || rig.state(i) == TestState::isRemoved) &&
                        rig.idle(i)) {
                        done[i] = clock.elapsed();
                    }
                    every = every && done[i] >= 0;
                }
                return every;
            },
            60000);
        probe.stop();
        if (!all) {
            std::fprintf(stderr, "round %d: not every dock released its instrument\n", round);
            f.ok = false;
            return f;
        }
        for (int i = 0; i < docks; ++i) {
            total += done[i];
            f.maxCycleMs = std::max(f.maxCycleMs, double(done[i]));
            if (!rig.frame(i).Core().State().FTestCompleted) {
                f.ok = false;
            }
        }
        f.cycles += docks;
        if (round + 1 < rounds) {
            for (int i = 0; i < docks; ++i) {
                rig.dock(i)->removeInstrument();
            }
            waitFor(
                [&]() {
                    for (int i = 0; i < docks; ++i) {
                        if (rig.state(i) != TestState::isRemoved || !rig.idle(i)) {
                            return false;
                        }
                    }
                    return true;
                },
                10000);
        }
    }
    f.meanCycleMs = total / f.cycles;
    f.meanAddedMs = f.meanCycleMs - simDelayMs;
    f.maxStallMs = maxStall;
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 3;
    std::printf("test cycle: %d round(s), simulator time factor %.3f, the cycle's fixed waits set to 0\n", rounds,
                kTimeFactor);
    const Figures one = run(1, rounds);
    const Figures many = run(16, rounds);
    std::printf("docks  cycles  mean cycle ms  added ms/cycle  longest cycle ms  longest loop stall ms  complete\n");
    for (const auto& [docks, f] : {std::pair{1, one}, std::pair{16, many}}) {
        std::printf("%5d  %6d  %13.1f  %14.1f  %16.1f  %21lld  %s\n", docks, f.cycles, f.meanCycleMs, f.meanAddedMs,
                    f.maxCycleMs, static_cast<long long>(f.maxStallMs), f.ok ? "yes" : "NO");
    }
    if (one.meanAddedMs > 0) {
        std::printf("16 docks: mean cycle %.0f %% of the single-dock cycle\n", 100.0 * many.meanCycleMs / one.meanCycleMs);
    }
    return one.ok && many.ok ? 0 : 1;
}
