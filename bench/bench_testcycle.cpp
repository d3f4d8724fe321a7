// The time the program adds to a full test cycle, with 1 and 16 simulated docks cycling at once,
// and the longest stall of the main thread's event loop meanwhile.
//
//   build/bench/bench_testcycle [rounds [docks [time factor]]]
//
// Each round docks one instrument (events and a session of data-logger records to download) into
// every dock at once and waits until every dock has released its instrument (the dock's
// "Cmd_Disc") and its cycle stands still. The simulator's own delays (announcement, the dock's
// test) are scaled down by its time factor and subtracted; the cycle's own fixed waits (the 2 s
// pause, the processing timers) are set to 0. What remains is the program's time: commands,
// replies, coroutine resumptions, the log and the LEDs. A timer that records its own lateness
// every 5 ms measures how long the event loop was kept from running.
//
// The frames are shown twice over: as the main window shows them (one tab per dock in one
// window, the first dock's tab in front, repainted at most once per PaintPacer interval; a frame in
// a tab behind is not painted), and every frame in a window of its own, all of them visible and
// painted at every change. The time the main thread spent
// painting is printed with each run.
#include "BenchPlatform.h"
#include "CycleRig.h"
#include "common/OpaqueTabPage.h"
#include "common/PaintPacer.h"
#include "common/SteadyTabWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

using namespace vx8;
using namespace vx8::test;

namespace {

// The simulator's delays shrunk a thousandfold: the cycle is almost all the program's own time,
// and 16 docks queue for the one main thread through the whole cycle (the hardest case).
constexpr double kTimeFactor = 0.001;
// Paced nearer a real dock (a 20 s test takes 1 s): the docks' work falls into each other's waits
// as it does on a workstation (a real dock is twenty times slower still).
constexpr double kPacedTimeFactor = 0.05;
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

// Counts the main thread's time in repaints (the outermost event only: a paint inside another
// event is that event's time).
class BenchApplication : public QApplication
{
public:
    using QApplication::QApplication;
    qint64 paintNs = 0;
    // With VX8_BENCH_PAINTS set: the paint events each widget received, printed at the end.
    bool countPaints = qEnvironmentVariableIsSet("VX8_BENCH_PAINTS");
    QHash<QString, int> paints;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && countPaints) {
            const QObject* parent = receiver->parent();
            ++paints[QStringLiteral("%1 %2 in %3")
                         .arg(QString::fromLatin1(receiver->metaObject()->className()), receiver->objectName(),
                              parent ? parent->objectName() : QString())];
        }
        if (m_depth > 0) {
            return QApplication::notify(receiver, event);
        }
        const bool paint = event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint;
        QElapsedTimer clock;
        clock.start();
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        if (paint) {
            paintNs += clock.nsecsElapsed();
        }
        return result;
    }

private:
    int m_depth = 0;
};

enum class Layout { MainWindowTabs, WindowEach };

struct Figures
{
    double meanCycleMs = 0;
    double meanAddedMs = 0;
    double maxCycleMs = 0;
    qint64 maxStallMs = 0;
    double paintMs = 0;
    int cycles = 0;
    bool ok = true;
};

Figures run(BenchApplication& app, int docks, int rounds, Layout layout, double timeFactor = kTimeFactor)
{
    Figures f;
    CycleRig rig;
    QString error;
    QJsonArray specs;
    for (int i = 0; i < docks; ++i) {
        specs.append(QJsonObject{});
    }
    if (!rig.start(specs, &error, timeFactor)) {
        std::fprintf(stderr, "start: %s\n", qPrintable(error));
        f.ok = false;
        return f;
    }
    // The main window's arrangement (one tab per dock, tab pages as it sets them up); the frames
    // go back to the rig before the window ends.
    QTabWidget window;
    SteadyTabWidget::apply(&window);
    struct GiveBack
    {
        CycleRig& rig;
        ~GiveBack()
        {
            for (auto& frame : rig.frames) {
                frame->setParent(nullptr);
            }
        }
    } giveBack{rig};
    for (int i = 0; i < docks; ++i) {
        TfraDockInfo* frame = &rig.frame(i);
        if (layout == Layout::MainWindowTabs) {
            auto* tab = new QWidget;
            auto* tabLayout = new QVBoxLayout(tab);
            tabLayout->setContentsMargins(0, 0, 0, 0);
            tabLayout->addWidget(frame);
            window.addTab(tab, QStringLiteral("Dock %1").arg(i + 1));
            OpaqueTabPage::apply(&window, tab);
        }
        frame->show();
    }
    if (layout == Layout::MainWindowTabs) {
        window.resize(1024, 768);
        // As the main window: at most one repaint per interval (VX8_BENCH_UNPACED: at every change).
        if (!qEnvironmentVariableIsSet("VX8_BENCH_UNPACED")) {
            PaintPacer::apply(&window);
        }
        window.show();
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
    // The simulator's own delays in one cycle: the announcement (in range, connected), the start
    // of the test after TST 0 (100 ms), the end of the session after TST 1 (200 ms) and the test
    // as the dock planned it (its step timer's intervals, taken after each round).
    const double fixedSimDelayMs = (2 * kAnnounceMs + 100 + 200) * timeFactor;
    double simDelayTotal = 0;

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
    qint64 paintNs = 0;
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
        const qint64 paintBefore = app.paintNs;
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
                    // The cheap checks first: the count of Cmd_Disc reads the transcript.
                    if (done[i] < 0 && (rig.state(i) == TestState::isDisconnected || rig.state(i) == TestState::isRemoved) &&
                        rig.idle(i) && rig.discCount(i) > discsBefore[i]) {
                        done[i] = clock.elapsed();
                    }
                    every = every && done[i] >= 0;
                }
                return every;
            },
            60000);
        probe.stop();
        paintNs += app.paintNs - paintBefore;
        if (!all) {
            std::fprintf(stderr, "round %d: not every dock released its instrument\n", round);
            f.ok = false;
            return f;
        }
        for (int i = 0; i < docks; ++i) {
            total += done[i];
            simDelayTotal += fixedSimDelayMs + rig.dock(i)->plannedTestMs();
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
    f.meanAddedMs = f.meanCycleMs - simDelayTotal / f.cycles;
    f.maxStallMs = maxStall;
    f.paintMs = paintNs / 1e6 / f.cycles;
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    UseOffscreenPlatformUnlessChosen();
    BenchApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 3;
    // For a profiler: "bench_testcycle ROUNDS DOCKS [TIMEFACTOR]" runs only the main window's layout
    // with DOCKS docks.
    if (argc > 2) {
        const int docks = qBound(1, QByteArray(argv[2]).toInt(), 64);
        const double factor = argc > 3 ? qBound(0.0001, QByteArray(argv[3]).toDouble(), 1.0) : kTimeFactor;
        const Figures f = run(app, docks, rounds, Layout::MainWindowTabs, factor);
        std::printf("%d docks: mean cycle %.1f ms, added %.1f ms/cycle, longest stall %lld ms, painting %.1f ms/cycle, %s\n", docks,
                    f.meanCycleMs, f.meanAddedMs, static_cast<long long>(f.maxStallMs), f.paintMs, f.ok ? "complete" : "NOT complete");
        if (app.countPaints) {
            QList<std::pair<int, QString>> byCount;
            for (auto it = app.paints.cbegin(); it != app.paints.cend(); ++it) {
                byCount.append({it.value(), it.key()});
            }
            std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            for (int i = 0; i < std::min<qsizetype>(25, byCount.size()); ++i) {
                std::printf("%7d paints  %s\n", byCount[i].first, qPrintable(byCount[i].second));
            }
        }
        return f.ok ? 0 : 1;
    }
    std::printf("test cycle: %d round(s), the cycle's fixed waits set to 0\n", rounds);
    bool ok = true;
    struct Setting
    {
        Layout layout;
        double timeFactor;
        const char* title;
    };
    for (const Setting& setting :
         {Setting{Layout::MainWindowTabs, kTimeFactor, "one tab per dock in one window (as the main window)"},
          Setting{Layout::WindowEach, kTimeFactor, "every frame in a window of its own, all visible"},
          Setting{Layout::MainWindowTabs, kPacedTimeFactor, "one tab per dock in one window, the simulator paced nearer a real dock"}}) {
        const Figures one = run(app, 1, rounds, setting.layout, setting.timeFactor);
        const Figures many = run(app, 16, rounds, setting.layout, setting.timeFactor);
        std::printf("\n%s (simulator time factor %.3f)\n", setting.title, setting.timeFactor);
        std::printf("docks  cycles  mean cycle ms  added ms/cycle  longest cycle ms  longest loop stall ms  painting ms/cycle  complete\n");
        for (const auto& [docks, f] : {std::pair{1, one}, std::pair{16, many}}) {
            std::printf("%5d  %6d  %13.1f  %14.1f  %16.1f  %21lld  %17.1f  %s\n", docks, f.cycles, f.meanCycleMs, f.meanAddedMs,
                        f.maxCycleMs, static_cast<long long>(f.maxStallMs), f.paintMs, f.ok ? "yes" : "NO");
        }
        if (one.meanCycleMs > 0) {
            std::printf("16 docks: mean cycle %.0f %% of the single-dock cycle\n", 100.0 * many.meanCycleMs / one.meanCycleMs);
        }
        ok = ok && one.ok && many.ok;
    }
    return ok ? 0 : 1;
}
