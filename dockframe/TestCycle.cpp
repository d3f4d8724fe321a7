// The tick of the test cycle, its dispatch over the states, and the entry actions of the states
// that connect and read the instrument (writing it back: TestCycleWrite.cpp).
#include "TestCycle.h"

#include "DockController.h"
#include "DockFrameView.h"
#include "LedMeanings.h"

#include "common/Formatting.h"
#include "common/Trace.h"
#include "common/AsyncWake.h"
#include "docklink/CalderwickVX8Dock.h"

#include <QCoro/QCoroTimer>

#include <chrono>

using namespace std::chrono_literals;

namespace vx8 {


namespace {
// When a state's action keeps choosing a next state that resumes at once, 64 of them run in one
// tick; runTick then ends and, because a move is still owed, schedules another tick through
// Resume.
constexpr int kChainLimit = 64; // states run back to back before the tick lets the loop breathe
} // namespace

using enum TestState;

// Only sets up the timers: tmr_ENQ repeats every 15 s and tmr_PumpFreshAir every second, while the
// processing timers are single-shot (200 ms, 500 ms for records, 50 ms for progress). Callbacks
// into the cycle are bound later, in Attach.
TTestCycle::TTestCycle(TDockController& core, DockFrameView* view, TestCycleView* cycleView,
                       TCalderwickVX8Dock* dock, TKor7* kor7, QObject* parent)
    : QObject(parent), m_core(core), m_s(core.State()), m_view(view), m_cycleView(cycleView), m_dock(dock), m_kor7(kor7)
{
    tmr_ENQ.setInterval(15000);
    connect(&tmr_ENQ, &QTimer::timeout, this, &TTestCycle::tmr_ENQTimer);
    tmr_PumpFreshAir.setInterval(1000);
    connect(&tmr_PumpFreshAir, &QTimer::timeout, this, &TTestCycle::tmr_PumpFreshAirTimer);
    for (QTimer* t : {&tmr_EventsProcessing, &tmr_SessionProcessing, &tmr_DLRecsProcessing2}) {
        t->setSingleShot(true);
        t->setInterval(200);
    }
    tmr_DLRecsProcessing.setSingleShot(true);
    tmr_DLRecsProcessing.setInterval(500);
    tmr_DownloadProgress.setSingleShot(true);
    tmr_DownloadProgress.setInterval(50);
    connect(&tmr_EventsProcessing, &QTimer::timeout, this, &TTestCycle::tmr_EventsProcessingTimer);
    connect(&tmr_SessionProcessing, &QTimer::timeout, this, &TTestCycle::ProcessSessionHeaders);
    connect(&tmr_DLRecsProcessing, &QTimer::timeout, this, &TTestCycle::tmr_DLRecsProcessingTimer);
    connect(&tmr_DLRecsProcessing2, &QTimer::timeout, this, &TTestCycle::tmr_DLRecsProcessing2Timer);
}

// Every running coroutine keeps a copy of m_alive and checks it after each await; clearing it
// first makes them all stop without touching the cycle. The callbacks this cycle set on the
// instrument and the dock are then cleared.
TTestCycle::~TTestCycle()
{
    *m_alive = false;
    if (m_kor7) {
        // Nothing of the instrument component may reach a cycle that has gone.
        TKor7* k = m_kor7;
        k->OnIsOnline = nullptr;
        k->OnErrorReadingRTC = k->OnErrorWritingRTC = k->OnErrorReadingUnitEE = k->OnErrorWritingUnitEE = nullptr;
        k->OnGotSensorCounts = nullptr;
        k->OnGotCounts = nullptr;
        k->OnErrorReadingCounts = k->OnErrorReadingGas = nullptr;
        k->OnFlashProgress = nullptr;
        k->OnProgFlashSent = nullptr;
        k->OnDataloggerCleared = k->OnErrorClearingDatalogger = k->OnEventLoggerCleared = k->OnErrorClearingEvents = nullptr;
        k->OnEventsDownloaded = k->OnErrorDownloadingEvents = k->OnIsBlackbox = k->OnErrorDownloadingSessions = nullptr;
        k->OnErrorDownloadingRecords = k->OnCommandTimeOut = nullptr;
        k->OnSessionsDownloaded = nullptr;
        k->OnRecordsDownloaded = nullptr;
        k->OnEvtDownloadProgress = k->OnSessDownloadProgress = k->OnRecDownloadProgress = nullptr;
    }
    if (m_dock) {
        m_dock->OnTestCompleted = nullptr;
        m_dock->OnSpanCalibration = nullptr;
    }
}

void TTestCycle::Attach()
{
    // Each tick of the cycle comes from the frame's worker: Resume enables it, and Tick disables
    // it again before doing any work.
    m_core.Worker().After1 = [this](TGenericThread&) { Tick(); };
    m_core.OnInstrumentEvent = [this](TestState state) { instrumentEvent(state); };
    bindInstrumentEvents();
    bindDownloadEvents();
    if (m_dock) {
        m_dock->OnTestCompleted = [this](QObject*, TTestResult r) { ProcessTestingResults(int(r)); };
        m_dock->OnSpanCalibration = [this](QObject*, TSpanCalDueTo cause, TSensorFlags sensors) {
            VexaExpressDock1SpanCalibration(cause, sensors);
        };
    }
}

QCoro::Task<void> TTestCycle::StartInstrumentLink()
{
    // Runs only once per cycle; the flag is set before the await, so a second call made while
    // GoOnLine is pending returns at once.
    if (m_korBound || !m_kor7) {
        co_return;
    }
    m_korBound = true;
    // Binds the instrument link to the dock's instrument events: from now on every instrument
    // the dock connects starts its handshake by itself.
    QPointer<TKor7> kor7 = m_kor7;
    co_await kor7->GoOnLine(true);
}

// ---- The tick ----------------------------------------------------------------------------------

void TTestCycle::Resume()
{
    // Schedules a tick: the worker then calls After1, which is Tick.
    m_core.Worker().SetEnabled1(true);
}

// Every move bumps m_moves, which invalidates any Guard taken before. With resume the tick runs
// the new state's entry action; without it, m_ranMoves is set equal to m_moves, so the tick treats
// that action as already run.
void TTestCycle::Enter(TestState state, bool resume)
{
    m_s.FTestState = state;
    ++m_moves;
    if (resume) {
        Resume();
    } else {
        m_ranMoves = m_moves; // the state waits for its event: its entry action is not run
    }
}

// Snapshot of the instrument generation and the move count. lost() is true once either has
// changed, that is once another instrument arrived or the state moved during an await; an action's
// result must then not be applied.
TTestCycle::Guard TTestCycle::guard() const
{
    return Guard{m_s.FInstrGeneration, m_moves};
}

bool TTestCycle::lost(const Guard& g) const
{
    return g.generation != m_s.FInstrGeneration || g.moves != m_moves;
}

// Events are queued in arrival order, up to 16. Beyond that an event is dropped, but it still
// counts as a move and still schedules a tick.
void TTestCycle::instrumentEvent(TestState state)
{
    ++m_moves;
    if (m_presence.size() < 16) {
        m_presence.append(state);
    }
    Resume();
}

void TTestCycle::Tick()
{
    m_core.Worker().SetEnabled1(false);
    // A tick that arrives during an action is not lost: the action's runTick resumes again at its
    // end when events or moves are still owed.
    if (m_running) {
        return; // the action under way ends first; the tick then goes on with what is owed
    }
    m_running = true;
    // Fire and forget: the task runs on its own, and the empty continuation only keeps it tied to
    // this object.
    QCoro::connect(runTick(), this, []() {});
}

QCoro::Task<void> TTestCycle::runTick()
{
    auto alive = m_alive;
    int chained = 0;
    for (;;) {
        // The instrument events first, in the order they came; then the current state, once per move.
        TestState state = m_s.FTestState;
        // Queued events run before the current state. With an empty queue, the current state runs
        // only if it has moved since its entry action last ran.
        if (!m_presence.isEmpty()) {
            state = m_presence.takeFirst();
        } else if (m_ranMoves == m_moves) {
            break; // its entry action has run: the cycle waits for an event
        }
        // Only the current state may advance FTestState. If the event just taken equals the
        // current state and the queue is now empty, it counts as running the current state, and
        // the move is marked as run.
        const bool current = state == m_s.FTestState && m_presence.isEmpty();
        if (current) {
            m_ranMoves = m_moves;
        }
        m_core.tmr_NetworkActivity.stop();
        // The supervision is held off during every action, and its interval is set from the
        // settings with a floor of one minute: 5 gives 300000 ms, and 0 or less gives 60000 ms.
        m_core.tmr_NetworkActivity.setInterval(qMax(1, settings().NetworkVerificationInMinutes) * 60000);
        const Guard g = guard();
        ++m_entries;
        LocalDebugString(TestStateName(state), lcFrame());
        emit StateEntered(state);
        const Next next = co_await entryAction(state);
        // The cycle may have been destroyed during the action, so no member is read after that.
        if (!*alive) {
            co_return;
        }
        // The returned state is applied only if nothing else moved the cycle or replaced the
        // instrument meanwhile; otherwise the newer state stands.
        if (current && next.state && !lost(g)) {
            // Resumed here, at once, by the loop (not through the frame's worker).
            m_s.FTestState = *next.state;
            ++m_moves;
            if (!next.resume) {
                m_ranMoves = m_moves; // the state waits for its event: its entry action is not run
            }
        }
        // The network supervision watches an idle network dock; not after the early exits.
        const bool earlyExit = (state == isInserted && !m_s.FFrameActive) ||
                               (state == isRcvUnit && next.state == isCheckInstrFlash);
        if (m_s.FViaEthernet && m_s.FFrameActive && !earlyExit) {
            m_core.tmr_NetworkActivity.start();
        }
        // The state just entered waits for an event, so the loop ends here instead of looping once
        // more only to find nothing owed.
        if (current && !next.resume && m_ranMoves == m_moves) {
            break; // waits for an event
        }
        if (++chained >= kChainLimit) {
            break;
        }
    }
    m_running = false;
    // Re-arms the worker for work that came in while the loop ran, including what the chain limit
    // left over.
    if (!m_presence.isEmpty() || m_ranMoves != m_moves) {
        Resume();
    }
}

// One case per state: its entry action. States without an action of the cycle only re-arm the
// network supervision (the tick does that for every state).
QCoro::Task<TTestCycle::Next> TTestCycle::entryAction(TestState state)
{
    switch (state) {
    case isDisconnected: co_return co_await enter_isDisconnected();
    case isInserted: co_return co_await enter_isInserted();
    case isDetected: co_return co_await enter_isDetected();
    case isConnected: co_return co_await enter_isConnected();
    case isRcvUnit: co_return co_await enter_isRcvUnit();
    case isGetSensorTable: co_return co_await enter_isGetSensorTable();
    // Has no action of its own: it goes straight to the first slot read.
    case isRcvSensorTable: co_return Go(isGetSensor);
    case isGetSensor: co_return co_await enter_isGetSensor();
    case isRcvSensor: co_return co_await enter_isRcvSensor();
    case isGetCustSevrScrs: co_return co_await enter_isGetCustSevrScrs();
    case isRcvCustServScrs: co_return enter_isRcvCustServScrs();
    case isApplyTemplate: co_return co_await enter_isApplyTemplate();
    case isTestCalCompleted: co_return co_await enter_isTestCalCompleted();
    case isTestCalCompletedOk: co_return co_await enter_isTestCalCompletedOk();
    case isSendUnit: co_return co_await enter_isSendUnit();
    case isSentUnit: co_return enter_isSentUnit();
    case isSendSensor: co_return co_await enter_isSendSensor();
    case isSentSensor: co_return enter_isSentSensor();
    case isSendCustServScrs: co_return co_await enter_isSendCustServScrs();
    case isSentCustServScrs: co_return enter_isSentCustServScrs();
    case isConfigUploaded: co_return co_await enter_isConfigUploaded();
    case isMemory: co_return enter_isMemory();
    case isDownloadEvents: co_return enter_isDownloadEvents();
    case isDownloadSessions: co_return enter_isDownloadSessions();
    case isDownloadBBSessions: co_return enter_isDownloadBBSessions();
    case isDownloadDLRecs: co_return enter_isDownloadDLRecs();
    case isClearEL: co_return co_await enter_isClearEL();
    case isClearDL: co_return co_await enter_isClearDL();
    case isSaveSessions: co_return co_await enter_isSaveSessions();
    case isStartQCMode: co_return Go(isQCGetRAC1);
    case isQCGetRAC1: co_return co_await enter_isQCGetRAC1();
    case isQCGetRAC2: co_return co_await enter_isQCGetRAC2();
    case isPumpFreshAir: co_return co_await enter_isPumpFreshAir();
    // Waits with no action; the fresh-air pumping is driven by tmr_PumpFreshAir.
    case isPumpingFreshAir: co_return Wait();
    case isFinalize: co_return co_await enter_isFinalize();
    case isRemoved: co_return enter_isRemoved();
    case isCheckInstrFlash: co_return co_await enter_isCheckInstrFlash();
    case isStartInstrFlashing: co_return co_await enter_isStartInstrFlashing();
    case isFlashingInstr: co_return co_await enter_isFlashingInstr();
    case isFlashComplete: co_return co_await enter_isFlashComplete();
    default: co_return Wait(); // network supervision and the unused values
    }
}

// ---- Dock commands, one at a time ------------------------------------------------------------

QCoro::Task<bool> TTestCycle::dockCommand(std::function<QCoro::Task<bool>(TCalderwickVX8Dock&)> command)
{
    // Serialises dock commands in first-in, first-out order. A waiter woken from m_dockQueue
    // checks m_dockBusy again, because a command that arrived in between may already hold the
    // dock.
    auto alive = m_alive;
    while (m_dockBusy) {
        auto w = makeWake();
        m_dockQueue.append(w);
        co_await awaitWake(w);
        if (!*alive) {
            co_return false;
        }
    }
    m_dockBusy = true;
    bool ok = false;
    // A command of another part of the frame may be waiting for its answer: let it end first.
    for (int i = 0; m_dock && m_dock->CmdState() == TCmdState::Pending && i < 500; ++i) {
        co_await QCoro::sleepFor(10ms);
        if (!*alive) {
            co_return false;
        }
    }
    // With no dock the command is not run and the result is false, but the dock is still released
    // below.
    if (TCalderwickVX8Dock* d = m_dock) {
        ok = co_await command(*d);
    }
    // If the cycle was destroyed, m_dockBusy and the queue belong to a dead object and are left
    // alone.
    if (!*alive) {
        co_return ok;
    }
    m_dockBusy = false;
    if (!m_dockQueue.isEmpty()) {
        // Wakes only the oldest waiter; the rest stay queued until it, in turn, releases the dock.
        wake(m_dockQueue.takeFirst());
    }
    co_return ok;
}

QCoro::Task<bool> TTestCycle::lcd(int line, QString text)
{
    // The command is a named local, not a temporary of the co_await expression: GCC 12 destroyed
    // the captured text of such a temporary once too often (a text built at run time was freed
    // while the dock still sent it).
    std::function<QCoro::Task<bool>(TCalderwickVX8Dock&)> command = [line, text = std::move(text)](TCalderwickVX8Dock& d) {
        return d.SetLCDText(line, text);
    };
    const bool ok = co_await dockCommand(std::move(command));
    co_return ok;
}

QCoro::Task<bool> TTestCycle::sendTest(quint8 mode)
{
    // A named command, as in lcd(): never a temporary of the co_await expression.
    std::function<QCoro::Task<bool>(TCalderwickVX8Dock&)> command = [mode](TCalderwickVX8Dock& d) {
        return d.PerFormTest(mode);
    };
    const bool ok = co_await dockCommand(std::move(command));
    co_return ok;
}

QCoro::Task<bool> TTestCycle::pumpOff()
{
        co_return co_await dockCommand([](TCalderwickVX8Dock& d) { return d.SetPumpStatus(0, 0); });
}

// ---- View helpers ------------------------------------------------------------------------------

DockFrameSettings TTestCycle::settings() const
{
    // Returns a fresh copy on each call; actions that need consistent values over an await keep
    // their own copy, as enter_isConnected does.
    return m_core.CurrentSettings();
}

void TTestCycle::log(const QString& line)
{
    m_view->AddLogLine(line);
}

void TTestCycle::panel0(const QString& text)
{
    m_view->ShowFrameStatus(0, text);
}

// Fault is red and blinking, caution a steady colour, success a steady lime; ledReset switches the
// LED off with its colour preset and its hint cleared.
void TTestCycle::ledFault(FrameLed led)
{
    m_view->SetLedColor(led, LedRed);
    m_view->SetLedOn(led, true);
    m_view->SetLedBlinking(led, true);
}

void TTestCycle::ledCaution(FrameLed led, const QColor& colour)
{
    m_view->SetLedColor(led, colour);
    m_view->SetLedOn(led, true);
    m_view->SetLedBlinking(led, false);
}

void TTestCycle::ledSuccessful(FrameLed led)
{
    ledCaution(led, LedLime);
}

void TTestCycle::ledReset(FrameLed led, const QColor& colour)
{
    m_view->SetLedColor(led, colour);
    m_view->SetLedOn(led, false);
    m_view->SetLedBlinking(led, false);
    m_view->SetLedHint(led, QString());
}

void TTestCycle::fault()
{
    ledFault(FrameLed::MLFaulted);
    // The cycle's own sound handler comes first and the controller's second; with neither set, the
    // fault is silent.
    if (PlayFaultSound) {
        PlayFaultSound();
    } else if (m_core.PlayFaultSound) {
        m_core.PlayFaultSound();
    }
}

void TTestCycle::displayReset()
{
    m_cycleView->SetInstrumentCaption(QStringLiteral("KOR7"));
    for (FrameLed led : {FrameLed::MLDetected, FrameLed::MLFaulted, FrameLed::MLCalComplete, FrameLed::MLProcessing,
                         FrameLed::MLConnected}) {
        m_view->SetLedOn(led, false);
        m_view->SetLedBlinking(led, false);
    }
    ledReset(FrameLed::BattStatus, LedLime);
    m_cycleView->ResetBatteryDisplay();
    m_cycleView->SetInstrumentInProgress(false, m_dock && m_dock->EthernetInstalled());
    m_view->SetInstrumentClockEnabled(true);
}

bool TTestCycle::isEmptySlot(int slot) const
{
    return kor7::isEmptySlotType(sensorType(slot));
}

int TTestCycle::sensorType(int slot) const
{
    // Slots run from 0 to 6; any other slot, or a missing instrument, gives type 0.
    if (!m_kor7 || slot < 0 || slot > 6) {
        return 0;
    }
    return quint8(m_kor7->SensorTable().at(slot));
}

QString TTestCycle::gasName(int slot) const
{
    return GasName(sensorType(slot));
}

void TTestCycle::clearTemplateOutcome()
{
    FTemplate = records::TemplateOutcome{};
    // A cleared outcome names the generic template and leaves the calibration-due reminder
    // unchanged.
    FTemplate.FTemplateName = records::GenericTemplateName();
    FTemplate.FCalDueReminder = records::TemplateNoChange;
}

records::TemplateOutcome TTestCycle::TemplateOutcomeNow() const
{
    return FTemplate;
}

TTestCycle::Next TTestCycle::repeatOrFail(bool ok, TestState next, TestState again, const QString& failure,
                                          const std::function<void()>& beforeRepeat)
{
    // Success resets the repeat count for the next step.
    if (ok) {
        m_repeats = 0;
        return Go(next);
    }
    // With MaxRepeats N, the (N+1)th consecutive failure gives up, so there are N + 1 attempts in
    // all. With the link down, the increment is skipped and the failure is reported at once.
    if (linkConnected() && ++m_repeats <= MaxRepeats) {
        if (beforeRepeat) {
            beforeRepeat();
        }
        return Go(again);
    }
    m_repeats = 0;
    instrumentError(failure);
    return Wait();
}

QString TTestCycle::serial9() const
{
    return FormatInstrSerial(m_s.FInstrSerial);
}

bool TTestCycle::linkConnected() const
{
    return m_kor7 && m_kor7->KorLink() && m_kor7->KorLink()->Connected();
}

// ---- Entry actions: arrival and connection -----------------------------------------------------

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isDisconnected()
{
    // The flag is cleared before the awaits, so a QC fault is shown only once even if the state is
    // entered again.
    if (m_s.FQCFault) {
        const Guard g = guard();
        m_s.FQCFault = false;
        ledFault(FrameLed::MLFaulted);
        fault();
        co_await lcd(0, m_s.FQCFaultLine0);
        co_await lcd(1, m_s.FQCFaultLine1);
        Q_UNUSED(g);
    }
    co_return Wait();
}

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isInserted()
{
    // A network dock whose frame is inactive is left as it is; the tick then does not arm the
    // supervision either.
    if (m_s.FViaEthernet && !m_s.FFrameActive) {
        co_return Wait();
    }
    QCoro::connect(StartInstrumentLink(), this, []() {});
    tmr_ENQ.stop();
    tmr_PumpFreshAir.stop();
    m_cycleView->ShowInstrumentPage();
    m_view->SetLedColor(FrameLed::DockConnectionStatus, LedLime);
    m_view->SetLedOn(FrameLed::DockConnectionStatus, true);
    m_view->SetLedBlinking(FrameLed::DockConnectionStatus, false);
    ledReset(FrameLed::MLFaulted, LedRed);
    ledReset(FrameLed::MLCalComplete, LedLime);
    ledReset(FrameLed::MLProcessing, LedYellow);
    ledReset(FrameLed::MLConnected, LedLime);
    ledReset(FrameLed::BattStatus, LedLime);
    m_cycleView->ResetBatteryDisplay();
    m_s.gDockStartUpCompleted = true;
    m_s.FSerialCorrected = false;
    m_s.FFlashStatus = 0;
    // The QC fault lines are saved before the reset below clears them, so that they can still be
    // sent to the dock's display at the end.
    QString qcLine0, qcLine1;
    // While FMemoryDownload is set, the state of the instrument before is kept; otherwise
    // everything of that instrument is reset.
    if (!m_s.FMemoryDownload) {
        m_s.FTemplateApplied = false;
        m_s.FTestCompleted = false;
        // The serial comes from this instrument's unit memory: until it is read, the end of a
        // test must not store anything under the serial of the instrument before.
        m_s.FInstrSerial = 0;
        if (!m_s.FKeepLog) {
            m_cycleView->ClearLog();
        }
        // Nothing of the instrument before carries over: its QC fault, counts and template outcome.
        if (m_s.FQCFault) {
            qcLine0 = m_s.FQCFaultLine0;
            qcLine1 = m_s.FQCFaultLine1;
        }
        m_s.FQCFault = false;
        m_s.FQCFaultLine0.clear();
        m_s.FQCFaultLine1.clear();
        m_s.FCounts.fill(0);
        clearTemplateOutcome();
        m_cycleView->ShowTemplate(QStringLiteral("N/A"));
        FEventsNotStored = false;
        FSessionsNotStored = false;
        FIsBlackbox = false;
    }
    m_cycleView->HideDownloadProgress();
    switch (m_s.FInsertStatus) {
    case quint8(TInstState::IS_WakingUp):
        log(QStringLiteral("Instrument Inserted"));
        break;
    case quint8(TInstState::IS_Charging):
    case quint8(TInstState::IS_DeadAlkaline):
        log(QStringLiteral("Instrument Inserted - Charging: Battery Too Low For Testing"));
        break;
    default:
        break;
    }
    panel0(QStringLiteral("Last Action: Instrument Inserted"));
    m_cycleView->SetInstrumentInProgress(true, false);
    m_view->SetInstrumentClockEnabled(false);
    m_s.FPinFault = false;
    if (!qcLine0.isEmpty() || !qcLine1.isEmpty()) {
        // The QC fault of the instrument before stays on the dock's display until this one.
        co_await lcd(0, qcLine0);
        co_await lcd(1, qcLine1);
    }
    co_return Wait();
}

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isDetected()
{
    m_s.FTestCommand = 0;
    m_view->SetInstrumentClockEnabled(false);
    m_view->SetLedOn(FrameLed::MLDetected, true);
    m_view->SetLedOn(FrameLed::DockConnectionStatus, true);
    // Marks where this instrument's lines begin in the process log.
    m_s.FLogMark = m_cycleView->LogLineCount();
    log(QStringLiteral("Infrared Device in Range"));
    panel0(QStringLiteral("Last Action: Infrared Device in Range"));
    co_return Wait();
}

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isConnected()
{
    const Guard g = guard();
    const DockFrameSettings s = settings();
    m_s.FRemovedShown = 0;
    m_view->SetInstrumentClockEnabled(false);
    m_view->SetLedOn(FrameLed::MLConnected, true);
    m_view->SetLedOn(FrameLed::MLDetected, true);
    m_view->SetLedOn(FrameLed::MLFaulted, false);
    m_view->SetLedOn(FrameLed::MLCalComplete, false);
    m_view->SetLedOn(FrameLed::MLProcessing, true);
    m_view->SetLedBlinking(FrameLed::MLProcessing, true);
    log(QStringLiteral("Infrared Connection Established"));
    m_cycleView->HideTestDetails();

    // Captured once, so the time logged is the time that was sent to the dock.
    const QDateTime now = QDateTime::currentDateTime();
    std::function<QCoro::Task<bool>(TCalderwickVX8Dock&)> setClock = [now](TCalderwickVX8Dock& d) {
        return d.SetDateTime(now);
    };
    const bool clockSet = co_await dockCommand(std::move(setClock));
    // Each await is followed by this check, because the instrument may have left or the state
    // moved meanwhile.
    if (lost(g)) {
        co_return Wait();
    }
    if (clockSet) {
        log(QStringLiteral("Dock ") + m_s.FDockSerialText + QStringLiteral(" Time Updated at ") +
            s.FormatDateTime(now));
    }
    const bool configRead =
        co_await dockCommand([](TCalderwickVX8Dock& d) { return d.GetConfiguration(); });
    if (lost(g)) {
        co_return Wait();
    }
    if (configRead && m_dock) {
        m_s.FDockSerial = m_dock->DockConfigRecord().SerialNumber;
        m_s.FDockSerialText = DockSerialText(m_s.FDockSerial);
        m_view->SetDockPageCaption(QStringLiteral("Dock (") + m_s.FDockSerialText + QStringLiteral(")"));
        // Into the process log, and so into the stored report of the test.
        log(QStringLiteral("Dock Firmware Version: ") + m_s.FDockFirmware);
        const QString& alias = m_s.FDockDescription;
        if (alias.isEmpty()) {
            const QString caption = QStringLiteral("Dock (") + m_s.FDockSerialText + QStringLiteral(")");
            m_view->SetDockTab(caption, alias);
            m_view->SetStatusFrameCaption(caption);
        } else {
            m_view->SetDockTab(alias + QStringLiteral(" (") + m_s.FDockSerialText + QStringLiteral(")"), alias);
            // The alias is cut to 30 characters and the serial padded to five digits: serial 42
            // shows as "00042".
            m_view->SetStatusFrameCaption(alias.left(30).trimmed() + QStringLiteral(" (") +
                                          QStringLiteral("%1").arg(m_s.FDockSerial, 5, 10, QLatin1Char('0')) +
                                          QStringLiteral(")"));
        }
    }
    if (!m_kor7) {
        co_return Wait();
    }
    const auto version = m_kor7->InstrumentFlashVersionValue();
    // The numeric flash version is logged when the instrument gives one; otherwise its text form
    // is used.
    log(QStringLiteral("Instrument Firmware Version: ") +
        (version ? QString::number(*version) : m_kor7->InstrumentFlashVersion()));
    const bool read = co_await m_kor7->ReadUnitEE();
    if (lost(g)) {
        co_return Wait();
    }
    // A failed read is reported by the instrument's error event, which finalizes.
    co_return read ? Go(isRcvUnit) : Wait();
}

// ---- Entry actions: sensor table, slots, screens -----------------------------------------------

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isGetSensorTable()
{
    const Guard g = guard();
    // Only the first attempt shows the configuration page and hides the sensor pages; repeats skip
    // this.
    if (m_repeats == 0) {
        co_await m_cycleView->ShowInstrConfig();
        if (lost(g)) {
            co_return Wait();
        }
        m_cycleView->HideSensorPages();
    }
    // Starts at -1 because isGetSensor increments before reading, so the first slot read is 0.
    m_s.FSensorSlot = -1;
    const bool ok = co_await m_kor7->ReadSensorTable();
    if (lost(g)) {
        co_return Wait();
    }
    co_return repeatOrFail(ok, isRcvSensorTable, isGetSensorTable, QStringLiteral("*** Error Reading Sensor Table ***"));
}

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isGetSensor()
{
    const Guard g = guard();
    ++m_s.FSensorSlot;
    // All seven slots (0 to 6) have been handled, so the custom screens come next.
    if (m_s.FSensorSlot > 6) {
        co_return Go(isGetCustSevrScrs);
    }
    // Empty slots are skipped by chaining straight on, and each skip counts toward kChainLimit.
    if (isEmptySlot(m_s.FSensorSlot)) {
        co_return Go(isGetSensor);
    }
    panel0(QStringLiteral("Reading Sensor Slot ") + QString::number(m_s.FSensorSlot) + QStringLiteral("..."));
    const int slot = m_s.FSensorSlot;
    const bool ok = co_await m_kor7->ReadSensorEE(quint8(slot));
    if (lost(g)) {
        co_return Wait();
    }
    if (ok) {
        m_cycleView->ShowSensorConfig(slot);
    }
    co_return repeatOrFail(ok, isRcvSensor, isGetSensor, QStringLiteral("*** Error Reading SENSOR Eeprom ***"),
                           [this] { --m_s.FSensorSlot; }); // the same slot again
}

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isRcvSensor()
{
    const int slot = m_s.FSensorSlot;
    // A slot out of range or empty has nothing to check, so the cycle goes on to the next slot.
    if (slot < 0 || slot > 6 || isEmptySlot(slot)) {
        co_return Go(isGetSensor);
    }
    log(QStringLiteral("Retrieving ") + gasName(slot) + QStringLiteral(" SENSOR Eeprom"));
    const int type = sensorType(slot);
    const int word = m_kor7->EEImage().unit().firmwareVersion;
    // Only VOC sensors need the check. The firmware word is the version × 100, as the log line
    // shows: 105 prints as "1.05" and fails, while 106 and above pass.
    if (!kor7::isVocType(type) || word >= 106) {
        co_return Go(isGetSensor);
    }
    const Guard g = guard();
    const QString stars(54, QLatin1Char('*'));
    log(stars);
    log(QStringLiteral("FAULT: Instrument Firmware Below Min Requirement(") +
        QString::asprintf("%2.2f", word / 100.0) + QStringLiteral(") to calibrate a PID sensor!"));
    log(QStringLiteral("SOLUTION: Instrument Firmware Must Be Upgraded to 1.06 or Greater."));
    log(stars);
    // The test ends as for every fault the PC finds (TST 1, so that the dock ends the session and
    // the failure is stored), and the instrument is released.
    Enter(isTestCalCompletedOk, false);
    m_s.FTestCommand = 1;
    fault();
    co_await sendTest(1);
    m_releasedByPc = true;
    // The flag is set before the disconnect, so that the disconnection it causes is already marked
    // as released by the PC.
    co_await dockCommand([](TCalderwickVX8Dock& d) { return d.DisconnectInstrument(); });
    co_await lcd(0, QStringLiteral("  PID VERISON "));
    co_await lcd(1, QStringLiteral(" NOT SUPPORTED"));
    co_await pumpOff();
    Q_UNUSED(g);
    co_return Wait();
}

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isGetCustSevrScrs()
{
    const Guard g = guard();
    // Logged only on the first attempt, not on repeats.
    if (m_repeats == 0) {
        log(QStringLiteral("Retrieving Custom Start Up and Service Screen Text"));
    }
    const bool ok = co_await m_kor7->ReadCustServScrs();
    if (lost(g)) {
        co_return Wait();
    }
    co_return repeatOrFail(ok, isRcvCustServScrs, isGetCustSevrScrs, QStringLiteral("*** Error Reading Custom Screens ***"));
}

TTestCycle::Next TTestCycle::enter_isRcvCustServScrs()
{
    panel0(QStringLiteral("Retrieving Custom Start Up and Service Screen Text..."));
    const QStringList screens = m_kor7->CustServScrs();
    // The first four texts go to one display and all the rest to the other.
    m_cycleView->ShowCustomScreens(screens.mid(0, 4), screens.mid(4));
    return Go(isApplyTemplate);
}

} // namespace vx8
