// The memory phase of the test cycle: the event logger, the session headers and the data-logger
// records of each session are downloaded through the instrument component, shown as progress,
// collected and handed to the writers of the results database. The loops themselves are the
// instrument component's; here they are started, their outcomes processed a moment later by
// one-shot timers, and the next step of the cycle chosen.
#include "TestCycle.h"

#include "DockController.h"
#include "DockFrameView.h"

#include "common/Trace.h"
#include "docklink/CalderwickVX8Dock.h"

namespace vx8 {

using enum TestState;

namespace {
// The session's start time is the 32-bit value le32 reads at byte offset 20. A header shorter than
// 24 bytes gives 0.
quint32 headerStartTime(const QByteArray& header)
{
    return header.size() >= 24 ? kor7::le32(header, 20) : 0;
}
} // namespace

// The outcome callbacks only set FDownloadStatus and start a processing timer: 1 for a time-out, 2
// for another error, 3 for done (0 is set when a download starts). The timers' handlers then act
// on the status.
void TTestCycle::bindDownloadEvents()
{
    if (!m_kor7) {
        return;
    }
    TKor7* k = m_kor7;
    // A request the instrument did not answer in time: the failure that follows is a time-out.
    k->OnCommandTimeOut = [this](QObject*) { m_timedOut = true; };
    k->OnEventsDownloaded = [this](QObject*) {
        m_s.FDownloadStatus = 3;
        tmr_EventsProcessing.start();
    };
    k->OnErrorDownloadingEvents = [this](QObject*) {
        m_s.FDownloadStatus = m_timedOut ? 1 : 2;
        tmr_EventsProcessing.start();
    };
    k->OnEvtDownloadProgress = [this](QObject*, int position, int total) {
        showProgress(QStringLiteral("Event "), position, total);
    };
    // A stale instrument generation drops the event. With an upgrade pending (status 1) the
    // blackbox headers are downloaded first. Otherwise only the event logger is kept: the cycle
    // goes to isSaveSessions when events were counted, or finalizes when there were none.
    k->OnIsBlackbox = [this](QObject*) {
        if (m_downloadGeneration != m_s.FInstrGeneration) {
            return;
        }
        FIsBlackbox = true;
        m_cycleView->HideDownloadProgress();
        m_s.FMemoryDownload = false;
        if (m_s.FFlashStatus == 1) {
            log(QStringLiteral("Downloading Blackbox before Flashing Instrument..."));
            Enter(isDownloadBBSessions);
        } else {
            log(QStringLiteral("WARNING: KOR7 is BLACKBOX Datalogger! Only Eventlogger can be downloaded."));
            Enter(m_kor7->EventCounter() > 0 ? isSaveSessions : isFinalize);
        }
    };
    // Missing data is only a warning and still counts as done. Any result other than ddNoError or
    // ddMissingData is an error.
    k->OnSessionsDownloaded = [this](QObject*, TDownloadResult result) {
        switch (result) {
        case TDownloadResult::ddNoError:
            m_s.FDownloadStatus = 3;
            FSessionsProcessed = 1;
            break;
        case TDownloadResult::ddMissingData:
            log(QStringLiteral("*** Warning: Session Datalogger Records Did NOT Match What Was Reported By Instrument. "
                               "Datalogger Should Be Initialized ***"));
            m_s.FDownloadStatus = 3;
            break;
        default:
            m_s.FDownloadStatus = 2;
            break;
        }
        tmr_SessionProcessing.start();
    };
    k->OnErrorDownloadingSessions = [this](QObject*) {
        m_s.FDownloadStatus = m_timedOut ? 1 : 2;
        tmr_SessionProcessing.start();
    };
    k->OnSessDownloadProgress = [this](QObject*, int position, int total) {
        showProgress(QStringLiteral("Session "), position, total);
    };
    // The shown position is capped at the total. FLastRecordPos keeps the raw position, which is
    // where an interrupted session restarts.
    k->OnRecDownloadProgress = [this](QObject*, int position, int total) {
        showProgress(QStringLiteral("Record "), qMin(position, total), total);
        FLastRecordPos = position;
    };
    k->OnRecordsDownloaded = [this](QObject*, TDownloadResult result) {
        const QString counts = QString::number(m_kor7->RecordCounterEffective()) + QStringLiteral(") Did NOT Match What Was Reported By ") +
                               QStringLiteral("Instrument(") + QString::number(m_kor7->RecordCounter());
        // Fewer or more records than the instrument reported are logged as warnings, and both
        // still count as a finished download.
        if (result == TDownloadResult::ddMissingData) {
            log(QStringLiteral("*** Warning: Session Datalogger Records(") + counts +
                QStringLiteral("). Instrument returned LESS data than expected.  *** Datalogger Should Be Initialized ***"));
        } else if (result == TDownloadResult::ddExtraData) {
            log(QStringLiteral("*** Warning: Session Datalogger Records(") + counts +
                QStringLiteral("). Instrument returned MORE data than expected.  *** Datalogger Should Be Initialized ***"));
        }
        m_s.FDownloadStatus = 3;
        tmr_DLRecsProcessing2.start();
    };
    k->OnErrorDownloadingRecords = [this](QObject*) {
        m_s.FDownloadStatus = m_timedOut ? 1 : 2;
        tmr_DLRecsProcessing2.start();
    };
    // Progress events only store their values. The view is painted from the latest values when
    // this timer fires, so a burst of events costs one repaint.
    connect(&tmr_DownloadProgress, &QTimer::timeout, this, [this]() {
        m_cycleView->ShowDownloadProgress(m_progressPosition, m_progressTotal,
                                          m_progressWhat + QString::number(m_progressPosition) + QStringLiteral(" of ") +
                                              QString::number(m_progressTotal),
                                          QString::number(m_progressPosition) + QStringLiteral("/") +
                                              QString::number(m_progressTotal));
    });
}

void TTestCycle::showProgress(const QString& what, int position, int total)
{
    m_progressWhat = what;
    m_progressPosition = position;
    m_progressTotal = total;
    // The timer is started only when it is idle, so new events do not keep pushing the repaint
    // back.
    if (!tmr_DownloadProgress.isActive()) {
        tmr_DownloadProgress.start();
    }
}

void TTestCycle::fireLcd(const QString& line0, const QString& line1)
{
    // The LCD writes run as a detached coroutine. The guarded pointer is checked between them, so
    // the second line is skipped if the cycle has gone.
    auto run = [](QPointer<TTestCycle> self, QString a, QString b) -> QCoro::Task<void> {
        co_await self->lcd(0, a);
        if (self) {
            co_await self->lcd(1, b);
        }
    };
    QCoro::connect(run(QPointer<TTestCycle>(this), line0, line1), this, []() {});
}

// The identity, the instrument's event records and session headers, and the records and
// per-session counts collected by ProcessDLs.
InstrumentLogs TTestCycle::logsSnapshot() const
{
    InstrumentLogs logs;
    logs.instrSerial = m_s.FInstrSerial;
    logs.dockSerial = m_s.FDockSerial;
    logs.events = m_kor7->EventRecords();
    logs.sessionHeaders = m_kor7->SessionHeaders();
    logs.dlRecords = FDLRecords;
    logs.sessionRecordCounts = m_sessionRecordCounts;
    logs.blackbox = FIsBlackbox;
    return logs;
}

// ---- Event logger ----------------------------------------------------------------------------------

TTestCycle::Next TTestCycle::enter_isDownloadEvents()
{
    log(QStringLiteral("**** Eventlogger Download ***"));
    log(QStringLiteral("Downloading EventLogger..."));
    panel0(QStringLiteral("Last Action: Downloading EventLogger"));
    DownloadInstrEventlogger();
    return Wait();
}

void TTestCycle::DownloadInstrEventlogger()
{
    fireLcd(QStringLiteral("   Downloading  "), QStringLiteral("    All Data    "));
    m_s.FMemoryDownload = true;
    m_s.FDownloadStatus = 0;
    m_timedOut = false;
    // The generation is stamped so that outcomes arriving after another instrument was docked are
    // ignored by the processing timer.
    m_downloadGeneration = m_s.FInstrGeneration;
    log(QStringLiteral("Downloading Eventlogger Data..."));
    m_kor7->SetEventsPerPacket(8);
    m_s.CurrentlyDownLoadingData = true;
    QCoro::connect(m_kor7->DownloadEvents(), this, [](bool) {});
}

void TTestCycle::tmr_EventsProcessingTimer()
{
    // A stale generation or a state other than isDownloadEvents means the result is dropped.
    if (m_downloadGeneration != m_s.FInstrGeneration || m_s.FTestState != isDownloadEvents) {
        return; // the instrument has gone, or the cycle moved on
    }
    if (m_s.FDownloadStatus == 1 || m_s.FDownloadStatus == 2) {
        log(m_s.FDownloadStatus == 1 ? QStringLiteral("** Timeout Receiving Eventlogger Data **")
                                 : QStringLiteral("** Error Receiving Eventlogger Data **"));
        Enter(isFinalize);
        return;
    }
    // Status 0 means the download is still running, so nothing is done yet.
    if (m_s.FDownloadStatus != 3) {
        return;
    }
    QCoro::connect(processEvents(guard()), this, []() {});
}

QCoro::Task<void> TTestCycle::processEvents(Guard g)
{
    // The coroutine holds its own copy of the shared flag, so the flag can still be read after the
    // writer's await.
    auto alive = m_alive;
    log(QStringLiteral("EventLogger Download Completed..."));
    log(QStringLiteral("Processing Eventlogger Data..."));
    const int found = int(m_kor7->EventRecords().size());
    if (found > 0) {
        log(QString::number(found) + QStringLiteral(" Events Found..."));
        // With no writer set, added stays -1 and is reported as not stored. FEventsNotStored then
        // makes the event logger's clear be skipped.
        int added = -1;
        if (AddEventsToDb) {
            added = co_await AddEventsToDb(logsSnapshot());
            if (!*alive || lost(g)) {
                co_return;
            }
        }
        if (added < 0) {
            FEventsNotStored = true;
            log(QStringLiteral("ERROR: Added to Events to Database..."));
        } else if (added > 0) {
            log(QString::number(added) + QStringLiteral(" New Events Added to Database..."));
        } else {
            log(QStringLiteral("NOTE: No New Events, All Events Already Stored in Database..."));
        }
    } else {
        log(QStringLiteral("** No Events to Download - Eventlogger Clear **"));
    }
    // The cycle goes on to the session headers whether or not the events were stored.
    Enter(isDownloadSessions);
}

// ---- Session headers -------------------------------------------------------------------------------

TTestCycle::Next TTestCycle::enter_isDownloadSessions()
{
    log(QStringLiteral("**** Datalogger Download ***"));
    log(FTemplate.FDLAlarmsOnly ? QStringLiteral("Downloading Session Headers (ALARMS Only)...")
                               : QStringLiteral("Downloading Session Headers..."));
    panel0(QStringLiteral("Last Action: Downloading Session Headers"));
    DownloadSessionHeaders();
    return Wait();
}

TTestCycle::Next TTestCycle::enter_isDownloadBBSessions()
{
    log(QStringLiteral("**** \"BlackBox\" Datalogger Download ***"));
    log(QStringLiteral("Downloading \"Blackbox\" Session Headers..."));
    panel0(QStringLiteral("Last Action: Downloading \"Blackbox\" Session Headers"));
    DownloadBlackboxSessionHeaders();
    return Wait();
}

void TTestCycle::DownloadSessionHeaders()
{
    const int type = settings().SoftwareType;
    // The Shop and QC types download their headers as blackbox headers.
    startSessions(type == SoftwareType::Shop || type == SoftwareType::QC);
}

void TTestCycle::DownloadBlackboxSessionHeaders()
{
    startSessions(true);
}

void TTestCycle::startSessions(bool blackbox)
{
    m_s.FMemoryDownload = true;
    m_s.FDownloadStatus = 0;
    m_timedOut = false;
    m_downloadGeneration = m_s.FInstrGeneration;
    if (blackbox) {
        log(QStringLiteral("*** Downloading BlackBox Session Headers ***"));
    }
    QCoro::connect(m_kor7->DownloadSessions(FTemplate.FDLAlarmsOnly ? 1 : 0, blackbox), this, [](bool) {});
}

void TTestCycle::ProcessSessionHeaders()
{
    const TestState state = m_s.FTestState;
    // Both the normal and the blackbox header states accept the result.
    if (m_downloadGeneration != m_s.FInstrGeneration || (state != isDownloadSessions && state != isDownloadBBSessions)) {
        return;
    }
    // The pump is switched off, detached, as soon as the header step has an outcome, before the
    // outcome is checked.
    QCoro::connect(pumpOff(), this, [](bool) {});
    if (m_s.FDownloadStatus == 1 || m_s.FDownloadStatus == 2) {
        log(m_s.FDownloadStatus == 1 ? QStringLiteral("** Timeout Receiving Sesion Headers Data **")
                                 : QStringLiteral("*** Error Receiving Session Headers Data ***"));
        Enter(isFinalize);
        return;
    }
    if (m_s.FDownloadStatus != 3) {
        return;
    }
    const int sessions = m_kor7->SessionCounter();
    log(QString::number(sessions) + QStringLiteral(" Session Header Found..."));
    if (sessions > 0) {
        log(QString::number(sessions) + QStringLiteral(" Available Sessions Found..."));
        Enter(isDownloadDLRecs);
    } else {
        log(QStringLiteral("** No Sessions to Download - Datalogger Clear **"));
        Enter(isSaveSessions);
    }
}

// ---- Data-logger records ---------------------------------------------------------------------------

TTestCycle::Next TTestCycle::enter_isDownloadDLRecs()
{
    // A repeated entry while this instrument's sessions are being downloaded waits rather than
    // starting a second download.
    if (m_recordsRunning && m_recordsGeneration == m_s.FInstrGeneration) {
        return Wait(); // the sessions of this instrument are being downloaded
    }
    // A download cut off by the instrument's removal raises no event of its own: it is over.
    m_recordsRunning = false;
    // No session to start from means the memory phase ends here and the cycle finalizes.
    if (!StartDownloadQUDLRecords()) {
        m_s.FMemoryDownload = false;
        return Go(isFinalize);
    }
    return Wait();
}

bool TTestCycle::StartDownloadQUDLRecords()
{
    // Sessions are taken from the highest index down to 1; tmr_DLRecsProcessing2Timer decrements
    // the index after each session.
    FSessionIndex = GetStartSessionNum();
    m_kor7->SetRecordsPerPacket(4);
    if (FSessionIndex <= 0) {
        return false;
    }
    m_recordsRunning = true;
    m_downloadGeneration = m_recordsGeneration = m_s.FInstrGeneration;
    log(QStringLiteral("Starting with Session Header ") + QString::number(FSessionIndex) + QStringLiteral("..."));
    tmr_DLRecsProcessing.start();
    return true;
}

int TTestCycle::GetStartSessionNum() const
{
    const int count = m_kor7->SessionCounter();
    // A fresh download starts at the last session. After an interruption, the headers are searched
    // from the last down to 1 for the start time saved from the cut-off session. Example: with 5
    // sessions and the saved time matching header 3, it resumes at 3; without a match it starts at
    // 5.
    if (!m_s.FDownloadInterrupted) {
        return count;
    }
    const QList<QByteArray>& headers = m_kor7->SessionHeaders();
    for (int i = qMin(count, int(headers.size())); i >= 1; --i) {
        if (headerStartTime(headers.at(i - 1)) == FSessionStartTime) {
            return i;
        }
    }
    return count;
}

void TTestCycle::tmr_DLRecsProcessingTimer()
{
    if (m_downloadGeneration != m_s.FInstrGeneration || m_s.FTestState != isDownloadDLRecs) {
        m_recordsRunning = false;
        return;
    }
    // The index reached 0, so every session has been downloaded and the cycle saves them.
    if (FSessionIndex <= 0) {
        m_recordsRunning = false;
        Enter(isSaveSessions);
        return;
    }
    log(QStringLiteral("Downloading Datalogger Records for Session ") + QString::number(FSessionIndex) +
        QStringLiteral("..."));
    m_s.FDownloadStatus = 0;
    m_timedOut = false;
    // Only the first session after an interruption restarts at FLastRecordPos. Clearing
    // FResumePending makes every later session start at record 1.
    if (FResumePending) {
        log(QStringLiteral("Download Restarted at Session ") + QString::number(FSessionIndex) +
            QStringLiteral(" - Record: ") + QString::number(FLastRecordPos));
        QCoro::connect(m_kor7->DownloadSessionRecords(FSessionIndex, FLastRecordPos), this, [](bool) {});
        FResumePending = false;
    } else {
        FLastRecordPos = 1;
        QCoro::connect(m_kor7->DownloadSessionRecords(FSessionIndex, 1), this, [](bool) {});
        // The session's start time is saved so that GetStartSessionNum can find this session again
        // if the download is cut off.
        const QList<QByteArray>& headers = m_kor7->SessionHeaders();
        if (FSessionIndex <= headers.size()) {
            FSessionStartTime = headerStartTime(headers.at(FSessionIndex - 1));
        }
    }
}

void TTestCycle::tmr_DLRecsProcessing2Timer()
{
    if (m_downloadGeneration != m_s.FInstrGeneration || m_s.FTestState != isDownloadDLRecs) {
        m_recordsRunning = false;
        return;
    }
    const QList<QByteArray>& headers = m_kor7->SessionHeaders();
    if (FSessionIndex >= 1 && FSessionIndex <= headers.size()) {
        FSessionStartTime = headerStartTime(headers.at(FSessionIndex - 1));
    }
    // A time-out or an error ends the memory phase through isFinalize, with the records flag
    // cleared.
    if (m_s.FDownloadStatus == 1 || m_s.FDownloadStatus == 2) {
        if (m_s.FDownloadStatus == 1) {
            log(QStringLiteral("*** Timeout Error Receiving Datalogger Records ***"));
            log(QStringLiteral("Timeout Occurred While Receiving Session ") + QString::number(FSessionIndex) +
                QStringLiteral(" Records..."));
        } else {
            log(QStringLiteral("*** Error Receiving Datalogger Records ***"));
            log(QStringLiteral("Processing Error While Receiving Session ") + QString::number(FSessionIndex) +
                QStringLiteral(" Records..."));
        }
        m_recordsRunning = false;
        Enter(isFinalize);
        return;
    }
    if (m_s.FDownloadStatus != 3) {
        return;
    }
    log(QStringLiteral("Processing ") + QString::asprintf("%4d", m_kor7->RecordCounterEffective()) +
        QStringLiteral(" Datalogger Records from Session ") + QString::number(FSessionIndex) + QStringLiteral("..."));
    if (m_kor7->RecordCounterEffective() > 0) {
        ProcessDLs();
    }
    // Moving to the next lower index and restarting the first timer either downloads the next
    // session or, at index 0, goes to isSaveSessions.
    ++FSessionsProcessed;
    --FSessionIndex;
    tmr_DLRecsProcessing.start();
}

// Appends the records of the session just downloaded to FDLRecords: one empty slot before each
// session (slot 0 before the first). Only the records that really arrived are taken.
void TTestCycle::ProcessDLs()
{
    const QList<QByteArray>& records = m_kor7->DLRecords();
    // Records are taken up to the smaller of the received and reported counts, from index 1 and
    // bounded by the list. Example: effective 10, reported 8 and 12 entries take records 1 to 8.
    // With only 5 entries, records 1 to 4 are taken.
    const int received = qMin(m_kor7->RecordCounterEffective(), m_kor7->RecordCounter());
    FDLRecords.append(QByteArray());
    int taken = 0;
    for (int r = 1; r <= received && r < records.size(); ++r) {
        FDLRecords.append(records.at(r));
        ++taken;
    }
    m_sessionRecordCounts.append(taken);
}

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isSaveSessions()
{
    const Guard g = guard();
    m_cycleView->HideDownloadProgress();
    // The writer is called only when there are session headers. A missing writer or a false answer
    // sets FSessionsNotStored.
    if (!m_kor7->SessionHeaders().isEmpty()) {
        bool stored = false;
        if (AddSesDataToDb) {
            stored = co_await AddSesDataToDb(logsSnapshot());
            if (lost(g)) {
                co_return Wait();
            }
        }
        if (!stored) {
            FSessionsNotStored = true;
            log(QStringLiteral("ERROR: Datalogger Sessions NOT Saved to Database..."));
        }
    }
    // Clearing the event logger comes first. Otherwise a pending upgrade (status 1) overrides the
    // data-logger clear: for example, FClearDL with FFlashStatus 1 goes to isStartInstrFlashing.
    TestState next = isFinalize;
    if (FTemplate.FClearEL) {
        next = isClearEL;
    } else {
        if (FTemplate.FClearDL) {
            next = isClearDL;
        }
        if (m_s.FFlashStatus == 1) {
            next = isStartInstrFlashing;
        }
    }
    // Clearing FMemoryDownload keeps a later docking of the same instrument from being treated as
    // an interrupted download in checkFirmware.
    m_s.FMemoryDownload = false;
    co_return Go(next);
}

} // namespace vx8
