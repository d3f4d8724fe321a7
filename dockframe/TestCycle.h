#pragma once

// The test cycle of one dock frame: a docked instrument taken from insertion to release. The
// cycle is a state machine held in FTestState. One tick runs the entry action of the current
// state; the dock's and the instrument's events move it on. Each state's entry action is one
// named function; Enter() is the one place that sets the next state.
//
// The tick never overlaps itself: while an entry action waits for the dock or the instrument, a
// new tick only marks that it is owed and runs when the action has ended. Every wait is followed
// by a check that the instrument is still the one the action began with (the frame's instrument
// generation) and that nobody moved the cycle meanwhile; otherwise the action ends without
// acting.

#include "DockFrameState.h"
#include "DockFrameTypes.h"
#include "GenericThread.h"
#include "TestCycleView.h"

#include "docklink/DockTypes.h"
#include "common/AsyncWake.h"
#include "instrument/Kor7.h"
#include "records/TemplateJob.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <array>
#include <tuple>
#include <utility>
#include <functional>
#include <optional>

namespace vx8 {

class DockFrameView;
class TCalderwickVX8Dock;
class TDockController;
class TKor7;

// What the writers of the instrument logs are handed: the downloaded records and the identity.
struct InstrumentLogs
{
    quint32 instrSerial = 0;
    quint32 dockSerial = 0;
    QList<QByteArray> events;         // 48-byte event records
    QList<QByteArray> sessionHeaders; // 296-byte headers, index i = session header i + 1
    QList<QByteArray> dlRecords;      // 104-byte slots, one empty slot before each session
    QList<int> sessionRecordCounts;   // records taken per session, in the order of dlRecords
    bool blackbox = false;
};

class TTestCycle : public QObject
{
    Q_OBJECT
public:
    TTestCycle(TDockController& core, DockFrameView* view, TestCycleView* cycleView, TCalderwickVX8Dock* dock,
               TKor7* kor7, QObject* parent = nullptr);
    ~TTestCycle() override;

    // Binds the instrument component's and the dock's test events to this cycle and the frame's
    // tick to Tick().
    void Attach();
    // Binds the instrument link to the dock's instrument events (once; after the dock's start-up).
    QCoro::Task<void> StartInstrumentLink();
    // The instrument firmware file found at start-up.
    QString InstrFlashFileName;

    // ---- Call points of the other parts of the frame ------------------------------------------
    // Reads the dock's test record and reports it (the results display); true when the record
    // was read. Unset: the record is read (GTR) and nothing is shown.
    std::function<QCoro::Task<bool>(const QString& serial9, int firmwareWord)> DisplayTestResults;
    // The template job for channel 2: runs on the worker with its input, returns the outcome.
    // Unset: the records' template job (thApplyTemplate).
    std::function<records::TemplateJobResult(const records::TemplateJobInput& input)> ApplyTemplateJob;
    // Stores the event logger; the number of new events, or -1 when they could not be stored.
    std::function<QCoro::Task<int>(const InstrumentLogs& logs)> AddEventsToDb;
    // Stores the sessions and their data-logger records; false when they could not be stored.
    std::function<QCoro::Task<bool>(const InstrumentLogs& logs)> AddSesDataToDb;
    // The fault sound (PlaySound with the fault sound file).
    std::function<void()> PlayFaultSound;

    // ---- The tick ------------------------------------------------------------------------------
    void Tick();
    bool TickRunning() const { return m_running; }

    // ---- Events --------------------------------------------------------------------------------
    void ProcessTestingResults(int result);
    void VexaExpressDock1SpanCalibration(TSpanCalDueTo cause, TSensorFlags sensors);
    void Mellic1xIsOnline(bool status);
    void tmr_ENQTimer();
    void tmr_PumpFreshAirTimer();

    // The report line of a test result ("UNKNOWN ERROR20!!!" for a value outside the table).
    static QString TestResultMessage(int result);
    // The calibration-cause lines of a span calibration (labels are per slot, "N/A" when empty).
    static QStringList SpanCauseLines(int cause, quint8 mask, const std::array<QString, 7>& labels, bool calNow);

    // ---- Cycle fields beyond the frame's state (named as the frame names them) ----
    bool FResumePending = false;
    // The template in force for the instrument: its name, id and calibration reminder, and what
    // it asks of the cycle (downloads, clearing the loggers, the due flags, the screens).
    records::TemplateOutcome FTemplate;
    bool FIsBlackbox = false;
    int FSessionIndex = 0;
    int FSessionsProcessed = 0;
    QList<QByteArray> FDLRecords;
    quint32 FSessionStartTime = 0;
    int FLastRecordPos = 1;
    // The logs this cycle could not store: their clear is skipped.
    bool FEventsNotStored = false;
    bool FSessionsNotStored = false;

    QTimer tmr_ENQ;
    QTimer tmr_PumpFreshAir;
    QTimer tmr_EventsProcessing, tmr_SessionProcessing, tmr_DLRecsProcessing, tmr_DLRecsProcessing2;
    QTimer tmr_DownloadProgress;

    // The 2 s wait before the unit memory is written after the calibration flags were set;
    // the fresh-air purge (10 s). Tests may shorten them.
    int CalFlagsPauseMs = 2000;
    int FreshAirPurgeMs = 10000;
    // Unanswered reads and writes of a slot or the screens, and unread test records, are asked
    // again this many times before the cycle gives up.
    int MaxRepeats = 20;

    // The template outcome in force for the instrument (its name, id, reminder and choices).
    records::TemplateOutcome TemplateOutcomeNow() const;

    // Counters of the benchmark: ticks run and entry actions run.
    quint64 EntryActions() const { return m_entries; }

signals:
    // The cycle entered a state (tests and the trace).
    void StateEntered(vx8::TestState state);

private:
    // What an entry action decides: the next state and whether the tick runs again at once, or
    // nothing (the cycle waits for an event, or the action was abandoned).
    struct Next
    {
        std::optional<TestState> state;
        bool resume = false;
    };
    static Next Go(TestState state) { return Next{state, true}; }
    static Next WaitIn(TestState state) { return Next{state, false}; }
    static Next Wait() { return Next{}; }

    // The one place that sets FTestState (and resumes the tick when asked).
    void Enter(TestState state, bool resume = true);
    void Resume();
    QCoro::Task<void> runTick();
    QCoro::Task<Next> entryAction(TestState state);

    // The instrument the action began with is still there and nobody moved the cycle.
    struct Guard
    {
        quint64 generation;
        quint64 moves;
    };
    Guard guard() const;
    bool lost(const Guard& g) const;

    // Per-state entry actions (TestCycle.cpp, TestCycleChecks.cpp, TestCycleDownloads.cpp).
    QCoro::Task<Next> enter_isDisconnected();
    QCoro::Task<Next> enter_isInserted();
    QCoro::Task<Next> enter_isDetected();
    QCoro::Task<Next> enter_isConnected();
    QCoro::Task<Next> enter_isRcvUnit();
    QCoro::Task<Next> enter_isGetSensorTable();
    QCoro::Task<Next> enter_isGetSensor();
    QCoro::Task<Next> enter_isRcvSensor();
    QCoro::Task<Next> enter_isGetCustSevrScrs();
    Next enter_isRcvCustServScrs();
    QCoro::Task<Next> enter_isApplyTemplate();
    void afterApplyTemplate(const records::TemplateJobResult& result);
    QCoro::Task<Next> enter_isTestCalCompleted();
    QCoro::Task<Next> enter_isTestCalCompletedOk();
    QCoro::Task<Next> enter_isSendUnit();
    Next enter_isSentUnit();
    QCoro::Task<Next> enter_isSendSensor();
    Next enter_isSentSensor();
    QCoro::Task<Next> enter_isSendCustServScrs();
    Next enter_isSentCustServScrs();
    QCoro::Task<Next> enter_isConfigUploaded();
    Next enter_isMemory();
    Next enter_isDownloadEvents();
    Next enter_isDownloadSessions();
    Next enter_isDownloadBBSessions();
    Next enter_isDownloadDLRecs();
    QCoro::Task<Next> enter_isClearEL();
    QCoro::Task<Next> enter_isClearDL();
    QCoro::Task<Next> enter_isSaveSessions();
    QCoro::Task<Next> enter_isQCGetRAC1();
    QCoro::Task<Next> enter_isQCGetRAC2();
    QCoro::Task<Next> enter_isPumpFreshAir();
    QCoro::Task<Next> enter_isFinalize();
    Next enter_isRemoved();
    QCoro::Task<Next> enter_isCheckInstrFlash();
    QCoro::Task<Next> enter_isStartInstrFlashing();
    QCoro::Task<Next> enter_isFlashingInstr();
    QCoro::Task<Next> enter_isFlashComplete();

    // The unit checks of isRcvUnit, in their order.
    QCoro::Task<std::optional<Next>> checkSerial(Guard g, bool& invalidEntry);
    QCoro::Task<bool> checkPin(Guard g);
    QCoro::Task<Next> checkFirmware(Guard g);
    // A fault the PC found: the test ends through TST 1 with the fault LED and sound.
    QCoro::Task<Next> endWithFault(Guard g);
    // The next state after the event logger was cleared (or its clear skipped).
    TestState afterClearEL() const;
    // The next state after the data logger was cleared; the QC steps come in here.
    TestState afterClearDL(bool cleared);

    // Downloads (TestCycleDownloads.cpp).
    void DownloadInstrEventlogger();
    void DownloadSessionHeaders();
    void DownloadBlackboxSessionHeaders();
    bool StartDownloadQUDLRecords();
    int GetStartSessionNum() const;
    void ProcessSessionHeaders();
    void ProcessDLs();
    void tmr_EventsProcessingTimer();
    void tmr_DLRecsProcessingTimer();
    void tmr_DLRecsProcessing2Timer();
    void startSessions(bool blackbox);
    void showProgress(const QString& what, int position, int total);
    void fireLcd(const QString& line0, const QString& line1);
    InstrumentLogs logsSnapshot() const;
    QCoro::Task<void> processEvents(Guard g);
    void bindDownloadEvents();

    // Instrument events.
    void bindInstrumentEvents();
    void instrumentError(const QString& line);
    void flashProgress(int position, int total);
    void progFlashSent(int error);

    // Dock commands of the cycle, one at a time (the dock refuses a second while one waits).
    QCoro::Task<bool> dockCommand(std::function<QCoro::Task<bool>(TCalderwickVX8Dock&)> command);
    QCoro::Task<bool> lcd(int line, QString text);
    QCoro::Task<bool> sendTest(quint8 mode);
    QCoro::Task<bool> pumpOff();

    // The view helpers.
    void log(const QString& line);
    void panel0(const QString& text);
    void ledFault(FrameLed led);
    void ledCaution(FrameLed led, const QColor& colour);
    void ledSuccessful(FrameLed led);
    void ledReset(FrameLed led, const QColor& colour);
    void fault();
    void displayReset();
    DockFrameSettings settings() const;
    bool isEmptySlot(int slot) const;
    int sensorType(int slot) const;
    QString gasName(int slot) const;
    QString serial9() const;
    void clearTemplateOutcome();
    bool linkConnected() const;
    // After an instrument read or write: done, the cycle goes on to `next`; failed while the link
    // holds, the state is entered again (`again`, after `beforeRepeat`), at most MaxRepeats times
    // in a row; failed beyond that, the instrument error `failure` is reported and the cycle waits.
    Next repeatOrFail(bool ok, TestState next, TestState again, const QString& failure,
                      const std::function<void()>& beforeRepeat = {});

    TDockController& m_core;
    TDockFrameState& m_s;
    DockFrameView* m_view;
    TestCycleView* m_cycleView;
    QPointer<TCalderwickVX8Dock> m_dock;
    QPointer<TKor7> m_kor7;

    // The entry actions of instrument events that came one after another before the tick ran
    // (removed, inserted, in range, connected): each runs, in order.
    void instrumentEvent(TestState state);
    QList<TestState> m_presence;
    quint64 m_ranMoves = ~quint64(0); // the move whose state's entry action has run
    bool m_running = false;
    quint64 m_moves = 0;   // every Enter() counts one
    quint64 m_entries = 0;
    int m_repeats = 0;     // repeats of the current read, write or record request
    bool m_onlineSeen = false;
    bool m_korBound = false;
    // The cycle itself told the dock to release the instrument: its going off line ends the
    // session (whether or not the dock's Cmd_Disc came first), it is no broken connection.
    bool m_releasedByPc = false;
    bool m_timedOut = false; // the instrument did not answer a download request in time
    int m_eventsFound = 0;
    bool m_dockBusy = false;
    QList<std::shared_ptr<WakeState>> m_dockQueue;
    int m_flashPosition = 0;
    int m_flashTotal = 0;
    bool m_pumpTimerBusy = false;
    quint64 m_downloadGeneration = 0;
    bool m_recordsRunning = false;
    quint64 m_recordsGeneration = 0; // the instrument whose session records are being downloaded
    QString m_progressWhat;
    int m_progressPosition = 0;
    int m_progressTotal = 0;
    QList<int> m_sessionRecordCounts;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vx8
