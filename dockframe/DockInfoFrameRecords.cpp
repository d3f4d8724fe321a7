// The dock frame's results-database work: the download of the dock's stored test records at the
// start-up and the end-of-test update with the clearing of the dock's record.
#include "DockInfoFrame.h"

#include "DockDatabaseTask.h"
#include "DockRecordsPort.h"
#include "DockStatusFrame.h"
#include "TestResultsReport.h"

#include "common/ProgramFolder.h"
#include "common/Prompter.h"
#include "common/db/ResultsDatabase.h"
#include "docklink/CalderwickVX8Dock.h"
#include "docklink/DockCodec.h"
#include "common/Trace.h"
#include "records/InstrumentLogs.h"
#include "records/ResultsOutbox.h"

#include "common/AsyncWake.h"
#include "instrument/Kor7.h"

#include <QApplication>
#include <QGroupBox>
#include <QPlainTextEdit>

namespace vx8 {

namespace {

// The frame's controls as the download shows its progress.
class FrameRecordsView : public records::StoredRecordView
{
public:
    // A listening frame's panel takes the listening lines (and only then).
    explicit FrameRecordsView(TfraDockInfo* frame, records::StoredRecordView* listening = nullptr)
        : m_frame(frame), m_listening(listening)
    {
    }
    // The listening calls go only to a listening panel; without one they are dropped.
    void ListeningLog(const QString& line) override
    {
        if (m_listening) {
            m_listening->ListeningLog(line);
        }
    }
    void ListeningRecordCount(const QString& text) override
    {
        if (m_listening) {
            m_listening->ListeningRecordCount(text);
        }
    }
    void ListeningRecordsDownloaded(int count) override
    {
        if (m_listening) {
            m_listening->ListeningRecordsDownloaded(count);
        }
    }
    // The last action goes to status panel 0, while the record info goes to panel 1 and to the
    // download box.
    void ShowLastAction(const QString& text) override
    {
        if (m_frame) {
            m_frame->ShowMainStatus(0, text);
        }
    }
    void ShowMessage(const QString& text) override
    {
        if (m_frame) {
            m_frame->Core().Prompt()->inform(text);
        }
    }
    // Every call that reaches the frame is skipped once the frame is destroyed, because m_frame
    // then reads as null.
    void BeginDownload(const QString& caption, int total) override
    {
        if (m_frame) {
            m_frame->BeginDockDownload(caption, total);
        }
    }
    void DownloadProgress(int position, int total, const QString& label) override
    {
        if (m_frame) {
            m_frame->DockDownloadProgress(position, total, label);
        }
    }
    void CurrentRecordInfo(const QString& text) override
    {
        if (m_frame) {
            m_frame->DockDownloadRecordInfo(text);
            m_frame->ShowMainStatus(1, text);
        }
    }
    void EndDownload() override
    {
        if (m_frame) {
            m_frame->EndDockDownload();
        }
    }
    void ShowRecordCounters(const DockConfigRecord& config) override
    {
        if (m_frame) {
            m_frame->ShowDockRecordCounters(config);
        }
    }
    // The core's hook is set in bindConfigView; before that it is empty and the call is skipped.
    void DockConfigUpdated() override
    {
        // The dock holds the configuration just written: the page shows it as sent.
        if (m_frame && m_frame->Core().DockConfigUpdated) {
            m_frame->Core().DockConfigUpdated();
        }
    }
    void WriterLog(const QString& line) override
    {
        if (m_frame) {
            m_frame->AddLogLine(line);
        }
    }
    // Written even when the frame no longer exists.
    void Trace(const QString& line) override { LocalDebugString(line, lcFrame()); }

private:
    // Becomes null when the frame is destroyed, which lets a view that outlives the frame across a
    // download's awaits do nothing.
    QPointer<TfraDockInfo> m_frame;
    // Not owned, and not guarded like m_frame; it is used exactly as the caller passed it.
    records::StoredRecordView* m_listening = nullptr;
};

// The live report's sensor lines up to the bump time, and its pass/fail part.
records::ReportParts reportParts(const QString& programVersion, const QString& dockFirmware, quint32 dockSerial)
{
    // Builds the report settings from the captured program version, firmware and serial together
    // with the dock configuration given for each record.
    auto settingsFor = [=](const DockConfigRecord& config) {
        TestReportSettings s;
        s.ProgramVersion = programVersion;
        s.DockFirmware = dockFirmware;
        s.DockSerial = dockSerial;
        s.TakeDockConfiguration(config);
        return s;
    };
    records::ReportParts parts;
    parts.SensorLines = [settingsFor](const TestRecord& r, const DockConfigRecord& config, int block) {
        QStringList lines = SensorReportLines(r.Sensors[size_t(block)], r.VOCCode, settingsFor(config));
        for (int i = 0; i < lines.size(); ++i) {
            if (lines.at(i).startsWith(QLatin1String("Cal From: "))) {
                return lines.mid(0, i);
            }
        }
        return lines;
    };
    // The pass/fail lines are followed by the closing line as the last entry.
    parts.PassFailLines = [settingsFor](const TestRecord& r, const DockConfigRecord& config) {
        const PostedResults posted = BuildPostedResults(r, settingsFor(config), false, false);
        return posted.Lines + QStringList{posted.ClosingLine};
    };
    return parts;
}

} // namespace

// The port is created on the first call and then kept. It is held by shared_ptr so that a running
// download or clearing can keep its own reference.
records::StoredRecordsDock& TfraDockInfo::RecordsPort()
{
    if (!FRecordsPort) {
        auto port = std::make_shared<DockRecordsPort>(VexaExpressDock1);
        // A configuration read leaves filler in the e-mail fields: the program's own e-mail
        // settings go back into every configuration written.
        port->BeforeWrite = [this](DockConfigRecord& record) {
            // With e-mail disabled in the settings, the record is written exactly as the
            // configuration left it.
            const DockFrameSettings s = FCore->CurrentSettings();
            if (!s.EmailEnabled) {
                return;
            }
            dock::DockEmailSettings email;
            email.Enabled = true;
            email.Recipient = s.EmailRecipient;
            email.Text = s.EmailMessageText;
            // Each address part is clamped to 0..255 before narrowing, as in the configuration
            // view's e-mail settings.
            for (int i = 0; i < 4; ++i) {
                email.SMTPAddress[size_t(i)] = quint8(qBound(0, s.SmtpAddress[size_t(i)], 255));
            }
            dock::applyEmailSettings(record, email);
        };
        // Before and after the download the instrument link is brought on line, so that an
        // instrument the dock connects starts its handshake; the download's own commands wait for
        // it (one dock command at a time). Never while the test cycle talks to an instrument: its
        // handshake would start again.
        QPointer<TfraDockInfo> self(this);
        // Every path returns true. Going on line is skipped when the frame is gone, there is no
        // instrument link, the frame is not idle, or the dock link is disabled.
        port->OnGoOnLine = [self]() -> QCoro::Task<bool> {
            if (!self || !self->Mellic1 || !self->FState.FIdle || !self->DockLinkEnabled()) {
                co_return true; // a dropped dock is not reopened through the instrument link
            }
            QPointer<TKor7> kor7 = self->Mellic1;
            co_await kor7->GoOnLine(true);
            co_return true;
        };
        // A firmware verification is reported only while the frame exists and its flash-upload
        // flag is set.
        port->OnFirmwareVerifying = [self]() { return self && self->FState.FFlashUploading; };
        FRecordsPort = port;
    }
    return *FRecordsPort;
}

// Read from the host at each call, so a download started later sees later settings.
records::RecordSettings TfraDockInfo::RecordSettingsNow() const
{
    return FCore->Host().RecordSettings();
}

records::QCFileSettings TfraDockInfo::QCFileSettingsNow() const
{
    return FCore->Host().QCFileSettings();
}

// Listening is true whenever the frame is not active. The database version replaces the setting's
// only when it is positive. The firmware text is built from version 0 when there is no link.
records::DockDownloadOptions TfraDockInfo::DockDownloadOptionsNow() const
{
    records::DockDownloadOptions o;
    const TDockFrameState& st = FCore->State();
    o.Db = db::ResultsDatabase::settings();
    o.DBConnected = db::ResultsDatabase::connected();
    o.Listening = !st.FFrameActive;
    o.DockSerial = st.FDockSerial;
    o.DockDescription = st.FDockDescription;
    o.Settings = RecordSettingsNow();
    o.Settings.DBVersion = db::ResultsDatabase::dbVersion() > 0 ? db::ResultsDatabase::dbVersion() : o.Settings.DBVersion;
    const QString firmware = records::DockFirmwareText(VexaExpressDock1 ? VexaExpressDock1->DockConfigRecord().FirmwareVersion : 0);
    o.Report = reportParts(o.Settings.ProgramVersionFull, firmware, st.FDockSerial);
    return o;
}

// The outbox path lies under the program folder, and failed writes are retried after
// DatabaseRetryPause.
records::DatabaseJobOptions TfraDockInfo::DatabaseJobOptionsNow() const
{
    records::DatabaseJobOptions o;
    o.Db = db::ResultsDatabase::settings();
    o.DBConnected = db::ResultsDatabase::connected();
    o.OutboxPath = records::ResultsOutbox::DefaultPath(programFolder());
    o.Backoff = DatabaseRetryPause;
    return o;
}

// Keeps only the Ok flag of the download result.
QCoro::Task<bool> TfraDockInfo::DownloadStoredRecords()
{
    const records::DockDownloadResult r = co_await DownloadStoredRecordsTo(nullptr);
    co_return r.Ok;
}

// The flag is set right after its guard is constructed, so every exit from the coroutine clears
// it, including a destroyed coroutine frame or an exception.
QCoro::Task<records::DockDownloadResult> TfraDockInfo::DownloadStoredRecordsTo(records::StoredRecordView* listeningView)
{
    QPointer<TfraDockInfo> self(this);
    // Set while the download runs and cleared on every way out of it: the network verification
    // waits for it.
    struct Downloading
    {
        QPointer<TfraDockInfo> frame;
        // Clears the flag only when the frame still exists, since the state belongs to the frame's
        // core.
        ~Downloading()
        {
            if (frame) {
                frame->FCore->State().CurrentlyDownLoadingData = false;
            }
        }
    } downloading{self};
    FCore->State().CurrentlyDownLoadingData = true;
    FrameRecordsView view(this, listeningView);
    // Called only to create the port if needed. The shared_ptr copy keeps the port alive even if
    // the frame is destroyed while the download is awaited.
    RecordsPort();
    const std::shared_ptr<records::StoredRecordsDock> port = FRecordsPort;
    records::StoredRecordDownload download(*port, view, DockDownloadOptionsNow());
    const records::DockDownloadResult r = co_await download.DockDownload();
    // The dock firmware is stored only when the frame survived the download and the result carries
    // a non-empty firmware text.
    if (self && !r.DockFirmware.isEmpty()) {
        FCore->State().FDockFirmware = r.DockFirmware;
    }
    co_return r;
}

// Runs with no listening panel, so the listening lines go nowhere.
QCoro::Task<bool> TfraDockInfo::ClearDockRecordAfterTest()
{
    FrameRecordsView view(this);
    // The port outlives the frame while the clearing runs (the frame may close in its pauses).
    RecordsPort();
    const std::shared_ptr<records::StoredRecordsDock> port = FRecordsPort;
    records::StoredRecordDownload clearing(*port, view, DockDownloadOptionsNow());
    co_return co_await clearing.ClearAfterTest();
}

// Created on the first call. Its clearing hook captures the frame by raw pointer.
TDockDatabaseTask& TfraDockInfo::DatabaseTask()
{
    if (!FDatabaseTask) {
        FDatabaseTask = std::make_shared<TDockDatabaseTask>(*FCore);
        FDatabaseTask->ClearDockRecordAfterTest = [this]() { return ClearDockRecordAfterTest(); };
    }
    return *FDatabaseTask;
}

// A firmware of "N/A" is stored as empty. The image and the template are filled only when the
// instrument link and the cycle exist. The database version overrides the setting's only when it
// is positive.
records::TestSnapshot TfraDockInfo::TestSnapshotNow() const
{
    const TDockFrameState& st = FCore->State();
    records::TestSnapshot snap;
    snap.InstrSerial = st.FInstrSerial;
    snap.TestCompleted = st.FTestCompleted;
    snap.QCFault = st.FQCFault;
    records::InstrumentRecordInput& in = snap.Instrument;
    if (VexaExpressDock1) {
        in.Record = VexaExpressDock1->TestRecord();
        in.Dock.Config = VexaExpressDock1->DockConfigRecord();
    }
    in.Dock.DockSerial = st.FDockSerial;
    in.Dock.DockDescription = st.FDockDescription;
    in.Dock.DockFirmware = st.FDockFirmware == QLatin1String("N/A") ? QString() : st.FDockFirmware;
    if (Mellic1) {
        in.Image = Mellic1->EEImage().bytes();
    }
    if (FCycle) {
        in.Template = FCycle->TemplateOutcomeNow();
    }
    in.Settings = RecordSettingsNow();
    if (db::ResultsDatabase::dbVersion() > 0) {
        in.Settings.DBVersion = db::ResultsDatabase::dbVersion();
    }
    in.Today = QDate::currentDate();
    snap.TestReport = LogText();
    const QDateTime now = QDateTime::currentDateTime();
    // Drops the milliseconds, so 10:15:30.742 becomes 10:15:30.000.
    snap.UpdateTime = now.addMSecs(-now.time().msec());
    return snap;
}

// The QC line and file settings are added only in QC mode. The snapshot and the options are moved
// into the task, which takes them as they are at this moment.
void TfraDockInfo::StartDatabaseUpdate()
{
    records::TestSnapshot snap = TestSnapshotNow();
    records::DatabaseJobOptions options = DatabaseJobOptionsNow();
    if (snap.Instrument.Settings.qcMode()) {
        // The QC line is made of what the test left: the record, the configuration, the image, the
        // counts of the QC steps and the template. The job writes it once the instrument rows are
        // stored; while the database is down it waits with them in the outbox.
        records::QCFileInput qc;
        qc.testRecord = snap.Instrument.Record;
        qc.dockConfig = snap.Instrument.Dock.Config;
        if (Mellic1) {
            qc.image = Mellic1->EEImage();
        }
        qc.counts = FCore->State().FCounts;
        qc.instrSerial = snap.InstrSerial;
        qc.instrCalDate = FCore->State().FInstrCalDate;
        qc.programVersionFull = snap.Instrument.Settings.ProgramVersionFull;
        qc.calGasLotNum = snap.Instrument.Settings.CalGasLotNum;
        qc.templateName = snap.Instrument.Template.FTemplateName;
        qc.templateId = snap.Instrument.Template.FTemplateID;
        qc.format = snap.Instrument.Settings.FormatLocale;
        // The line is built from the collected input and the snapshot's QC fault flag.
        snap.QCLine = records::QCLine(qc, snap.QCFault);
        snap.QCFile = QCFileSettingsNow();
    }
    DatabaseTask().Start(std::move(snap), std::move(options));
}

namespace {

// A log writer's lines and progress, handed from the worker to the frame in order.
records::LogProgress workerProgress(TGenericThread& thread, QPointer<TfraDockInfo> frame, const QString& what)
{
    // Each callback posts its work to the main thread, so the lines and progress reach the frame
    // in the order the worker produced them. Each posted call checks the frame again before using
    // it.
    records::LogProgress p;
    p.Log = [&thread, frame](const QString& line) {
        thread.PostToMain([frame, line]() {
            if (frame) {
                frame->AddLogLine(line);
            }
        });
    };
    // The hint for session progress reads, for example, "Session 3 of 10", and the label reads
    // "3/10".
    p.Sessions = [&thread, frame](int position, int total) {
        thread.PostToMain([frame, position, total]() {
            if (frame) {
                frame->ShowDownloadProgress(position, total,
                                            QStringLiteral("Session ") + QString::number(position) +
                                                QStringLiteral(" of ") + QString::number(total),
                                            QString::number(position) + QStringLiteral("/") + QString::number(total));
            }
        });
    };
    // The hint for record progress is the job's own word, such as "Events" or "Records".
    p.Records = [&thread, frame, what](int position, int total) {
        thread.PostToMain([frame, position, total, what]() {
            if (frame) {
                frame->ShowDownloadProgress(position, total, what, QString::number(position) + QStringLiteral("/") +
                                                                       QString::number(total));
            }
        });
    };
    return p;
}

} // namespace

// Dereferences FCycle unconditionally, so the cycle must exist before this is called. The ENQ
// timer started here is stopped by EndLogWriter.
TfraDockInfo::LogWriterRun TfraDockInfo::StartLogWriter(const QString& job, const QString& what, const LogWriterFn& write)
{
    const TDBSettings settings = db::ResultsDatabase::settings();
    LogWriterRun run{makeWake(), std::make_shared<std::optional<records::LogWriteResult>>()};
    QPointer<TfraDockInfo> self(this);
    // The dock hears from the frame while the worker writes.
    FCycle->tmr_ENQ.start();
    // When the writer throws a std::exception, the result slot stays empty and the error is only
    // traced. The returned function still wakes run.done with true, so the awaiting coroutine
    // always resumes.
    FCore->Worker().StartWork2(job, [job, what, write, settings, run, self](TGenericThread& thread) -> std::function<void()> {
        try {
            records::InstrumentLogWriter writer(settings);
            *run.result = write(writer, workerProgress(thread, self, what));
        } catch (const std::exception& e) {
            LocalDebugString(job + QStringLiteral(": ") + QString::fromUtf8(e.what()), lcDb());
        }
        return [done = run.done]() { wake(done, true); };
    });
    return run;
}

// Without a cycle, neither the timer is stopped nor the gauge hidden.
void TfraDockInfo::EndLogWriter()
{
    if (FCycle) {
        FCycle->tmr_ENQ.stop();
        HideDownloadProgress();
    }
}

// Returns -1 when the database is not connected, when the writer left no result (it threw), or
// when not every event was stored; otherwise it returns the count of new events.
QCoro::Task<int> TfraDockInfo::StoreInstrumentEvents(InstrumentLogs logs)
{
    if (!db::ResultsDatabase::connected()) {
        co_return -1;
    }
    records::EventLogInput input;
    input.Events = logs.events;
    input.InstrSerial = logs.instrSerial;
    input.ProgramVersionFull = RecordSettingsNow().ProgramVersionFull;
    QPointer<TfraDockInfo> self(this);
    const LogWriterRun run = StartLogWriter(QStringLiteral("AddEventsToDb"), QStringLiteral("Events"),
                                            [input](records::InstrumentLogWriter& w, const records::LogProgress& p) {
                                                return w.AddEventsToDb(input, p);
                                            });
    // The frame may be destroyed while the writer runs, so it is checked through self before use.
    co_await awaitWake(run.done);
    if (self) {
        self->EndLogWriter();
    }
    if (!run.result->has_value() || !(*run.result)->AllStored()) {
        co_return -1;
    }
    co_return (*run.result)->New;
}

// Returns false in the same cases that make StoreInstrumentEvents return -1, and true only when
// every record was stored.
QCoro::Task<bool> TfraDockInfo::StoreInstrumentSessions(InstrumentLogs logs)
{
    if (!db::ResultsDatabase::connected()) {
        co_return false;
    }
    records::SessionLogInput input;
    input.Headers = logs.sessionHeaders;
    input.DLRecords = logs.dlRecords;
    input.ProgramVersionFull = RecordSettingsNow().ProgramVersionFull;
    QPointer<TfraDockInfo> self(this);
    const LogWriterRun run = StartLogWriter(QStringLiteral("AddSesDataToDb"), QStringLiteral("Records"),
                                            [input](records::InstrumentLogWriter& w, const records::LogProgress& p) {
                                                return w.AddSesDataToDb(input, p);
                                            });
    co_await awaitWake(run.done);
    if (self) {
        self->EndLogWriter();
    }
    co_return run.result->has_value() && (*run.result)->AllStored();
}

} // namespace vx8
