#pragma once

// Dock frames talking to simulated docks over loopback TCP, started as the program starts them,
// for the tests (and the benchmark) of the test cycle: dock an instrument, wait for the cycle,
// read what the dock and the instrument were sent.
#include "CoroRunner.h"
#include "SimDockFrame.h"
#include "SimScenario.h"
#include "TestFrameHost.h"
#include "TestSupport.h"
#include "common/Prompter.h"
#include "dockframe/DockInfoFrame.h"
#include "dockframe/DockStatusFrame.h"
#include "dockframe/TestCycle.h"
#include "docklink/CalderwickVX8Dock.h"
#include "instrument/Kor7.h"
#include "sim/SimServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTest>

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace vx8::test {

// Runs the event loop as the program does (QTest::qWaitFor sleeps between its rounds, which
// would add its pauses to every exchange) until pred holds or ms have passed.
template <typename Pred> bool waitFor(Pred pred, int ms)
{
    if (pred()) {
        return true;
    }
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
        if (pred()) {
            loop.quit();
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    deadline.start(ms);
    loop.exec();
    return pred();
}

class CycleRig
{
public:
    // The program folder of the frames (the results outbox, the QC spool) for the rig's life.
    TempHome home;
    sim::SimServer sim;
    // The frames are made as the main window makes them, with services of the rig's: a scripted
    // prompter and a host whose settings the tests change.
    UnattendedPrompter prompter;
    TestFrameHost host;
    DockFrameServices services{prompter, host};
    std::vector<std::unique_ptr<TfraDockInfo>> frames;
    DockFrameSettings& settings = host.settings;

    // Docks with the given specs (serials 10001, 10002, ... unless given), started by frames.
    bool start(QJsonArray docks, QString* error, double timeFactor = 0.01)
    {
        prompter.setEcho(false);
        static int next = 0;
        const QString firstAddress =
            QStringLiteral("127.0.%1.%2").arg(100 + (QCoreApplication::applicationPid() % 50)).arg(10 + 20 * (next++ % 10));
        for (int i = 0; i < docks.size(); ++i) {
            QJsonObject d = docks[i].toObject();
            if (!d.contains(QStringLiteral("serial"))) {
                d[QStringLiteral("serial")] = 10001 + i;
            }
            docks[i] = d;
        }
        if (!sim.loadScenario(simScenario(docks, timeFactor, firstAddress), error) || !sim.start(error)) {
            return false;
        }
        settings.DockTimeout = 2;
        settings.FormatSettings = QLocale::c();
        for (int i = 0; i < docks.size(); ++i) {
            auto frame = std::make_unique<TfraDockInfo>(services, nullptr);
            pointAtDock(*frame, *sim.dock(i));
            useTestWaits(*frame);
            frame->Cycle().CalFlagsPauseMs = 20;
            frame->Cycle().FreshAirPurgeMs = 300;
            // The processing timers of the downloads pace nothing the simulator needs.
            for (QTimer* t : {&frame->Cycle().tmr_EventsProcessing, &frame->Cycle().tmr_SessionProcessing,
                              &frame->Cycle().tmr_DLRecsProcessing, &frame->Cycle().tmr_DLRecsProcessing2}) {
                t->setInterval(20);
            }
            frames.push_back(std::move(frame));
        }
        for (auto& f : frames) {
            if (!startUp(f.get())) {
                if (error) {
                    *error = QStringLiteral("the dock start-up failed");
                }
                return false;
            }
            // The start-up set the settings' instrument time-out; an unanswered instrument
            // command fails sooner here.
            f->Mellic1->SetCmdTimeOut(-1500);
        }
        return true;
    }

    static bool startUp(TfraDockInfo* frame)
    {
        const auto started = vx8::test::start(enableAndStartUp(frame));
        if (!waitFor([&]() { return started->done; }, scaled(30000))) {
            return false;
        }
        return started->value.value_or(false);
    }

    TfraDockInfo& frame(int i = 0) { return *frames.at(i); }
    sim::SimDock* dock(int i = 0) { return sim.dock(i); }
    TestState state(int i = 0) { return frames.at(i)->Core().State().FTestState; }
    QString log(int i = 0) { return frames.at(i)->LogText(); }
    QStringList logLines(int i = 0) { return log(i).split(QLatin1Char('\n')); }
    // The frame's log and the cycle's state, for a failed wait's message.
    QString report(int i = 0) { return log(i) + QStringLiteral("\nstate %1").arg(int(state(i))); }

    // Waits until the dock has ended the instrument's session (Cmd_Disc) and the cycle stands
    // still in one of the idle states.
    bool waitForRelease(int i = 0, int ms = 30000, int discsBefore = 0)
    {
        return waitFor(
            [&]() {
                return (state(i) == TestState::isDisconnected || state(i) == TestState::isRemoved) && idle(i) &&
                       discCount(i) > discsBefore;
            },
            scaled(ms));
    }
    bool waitForState(TestState s, int i = 0, int ms = 30000)
    {
        return waitFor([&]() { return state(i) == s && idle(i); }, scaled(ms));
    }
    // The cycle has run the entry action of its state and waits for an event.
    bool idle(int i = 0) { return !frame(i).Cycle().TickRunning() && !frame(i).Core().Worker().Enabled1(); }

    // Cmd_Disc events the dock has sent. Read in place: the waits ask this every few milliseconds
    // for every dock, and a copy of the transcript per question would cost the event loop more
    // than the cycles it measures.
    int discCount(int i = 0)
    {
        int n = 0;
        const quint32 serial = dock(i)->serial();
        for (const auto& e : sim.transcript().entries()) {
            if (e.dock != serial || e.dir != QLatin1String("out") || e.channel != QLatin1String("control")) {
                continue;
            }
            for (int at = e.bytes.indexOf("EVT7"); at >= 0; at = e.bytes.indexOf("EVT7", at + 1)) {
                if (at + 4 < e.bytes.size() && quint8(e.bytes[at + 4]) == 24) {
                    ++n;
                }
            }
        }
        return n;
    }

    // What the program sent, in order: instrument commands as their mnemonics ("RAE" with its
    // slot as "RAE0"), dock commands as "dock:" + mnemonic (+ the TST mode digit).
    QStringList sentSequence(int i = 0)
    {
        QStringList out;
        for (const auto& e : sim.transcript().entriesFor(dock(i)->serial())) {
            if (e.dir != QLatin1String("in") || e.bytes.size() < 3) {
                continue;
            }
            const QString m = QString::fromLatin1(e.bytes.left(3));
            if (e.channel == QLatin1String("data")) {
                if ((m == QLatin1String("RAE") || m == QLatin1String("WAE")) && e.bytes.size() > 4) {
                    out << m + QString::number(quint8(e.bytes[4]));
                } else {
                    out << m;
                }
            } else if (e.channel == QLatin1String("control")) {
                if (m == QLatin1String("TST") && e.bytes.size() > 3) {
                    const int mode = quint8(e.bytes[3]) >= '0' ? quint8(e.bytes[3]) - '0' : quint8(e.bytes[3]);
                    out << QStringLiteral("dock:TST%1").arg(mode);
                } else {
                    out << QStringLiteral("dock:") + m;
                }
            }
        }
        return out;
    }

    // The payloads the program sent for one instrument command (after mnemonic and index).
    QList<QByteArray> sentPayloads(const QString& mnemonic, int i = 0)
    {
        QList<QByteArray> out;
        for (const auto& e : sim.transcript().entriesFor(dock(i)->serial(), QStringLiteral("data"), QStringLiteral("in"))) {
            if (e.bytes.startsWith(mnemonic.toLatin1())) {
                out << e.bytes;
            }
        }
        return out;
    }
};

// The position of each item of `wanted` in `seq`, searched in order; -1 where one is missing.
inline int inOrder(const QStringList& seq, const QStringList& wanted, QString* missing = nullptr)
{
    int at = 0;
    for (const QString& w : wanted) {
        const int found = seq.indexOf(w, at);
        if (found < 0) {
            if (missing) {
                *missing = w;
            }
            return -1;
        }
        at = found + 1;
    }
    return at;
}

} // namespace vx8::test
