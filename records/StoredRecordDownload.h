#pragma once

// The test records a dock stored while it tested on its own ("standalone"), downloaded into the
// results database and then cleared from the dock; and the clearing of the dock's record after a
// live test. Records leave the dock only when every one of them is committed: a record that could
// not be stored keeps them all in the dock for the next download.
//
// The dock is reached through StoredRecordsDock (the frame adapts its dock link), the frame's
// controls through StoredRecordView. The database work of each record runs between the dock's
// replies on the main thread, which serves the other docks between two records.

#include "records/RecordInputs.h"
#include "records/StandaloneReport.h"

#include "common/db/DBSettings.h"

#include <QCoro/QCoroTask>

#include <QList>

#include <optional>

namespace vx8::db {
class Connection;
}

namespace vx8::records {

// What the download needs of the dock link.
class StoredRecordsDock
{
public:
    virtual ~StoredRecordsDock() = default;
    // Brings the instrument link on line (after and before the download).
    virtual QCoro::Task<bool> GoOnLine() { co_return true; }
    // The configuration read last (REE).
    virtual DockConfigRecord Configuration() const = 0;
    virtual QCoro::Task<bool> GetConfiguration() = 0;                         // REE
    virtual QCoro::Task<bool> WriteConfiguration(DockConfigRecord record) = 0; // WEE
    // The stored records (STD), decoded; an entry whose 276 bytes did not all arrive is empty.
    virtual QCoro::Task<std::optional<QList<std::optional<TestRecord>>>> GetTestRecords(int count) = 0;
    virtual QCoro::Task<bool> ClearTestRecords(int count) = 0;                 // CLT
    virtual QCoro::Task<bool> SetDockMode(bool slave) = 0;                     // SLV / MST
    virtual QCoro::Task<bool> SetDateTime(QDateTime value) = 0;                // STC
    // A dock firmware verification runs (the link is not brought on line then).
    virtual bool FirmwareVerifying() const { return false; }
};

// What the download shows. Everything has a default that shows nothing.
class StoredRecordView
{
public:
    virtual ~StoredRecordView() = default;
    virtual void ShowLastAction(const QString& text) { Q_UNUSED(text); }     // status bar panel 0
    virtual void ShowMessage(const QString& text) { Q_UNUSED(text); }        // a message for the user
    virtual void BeginDownload(const QString& caption, int total) { Q_UNUSED(caption); Q_UNUSED(total); }
    virtual void DownloadProgress(int position, int total, const QString& label)
    {
        Q_UNUSED(position);
        Q_UNUSED(total);
        Q_UNUSED(label);
    }
    virtual void CurrentRecordInfo(const QString& text) { Q_UNUSED(text); }
    virtual void EndDownload() {}                                            // restores the configuration view
    virtual void ShowRecordCounters(const DockConfigRecord& config) { Q_UNUSED(config); } // SHOP mode
    // Listening frames: a time-stamped line of the details memo, the record count shown, and
    // the records added to the listening totals.
    virtual void ListeningLog(const QString& line) { Q_UNUSED(line); }
    virtual void ListeningRecordCount(const QString& text) { Q_UNUSED(text); }
    virtual void ListeningRecordsDownloaded(int count) { Q_UNUSED(count); }
    virtual void Trace(const QString& line) { Q_UNUSED(line); }
    // A line of the record writers (instrument, calibration and sensor rows) for the process log.
    virtual void WriterLog(const QString& line) { Q_UNUSED(line); }
    virtual void DockConfigUpdated() {}
};

struct DockDownloadOptions
{
    TDBSettings Db;
    bool DBConnected = false;
    bool Listening = false;          // the frame is not active (listening mode)
    quint32 DockSerial = 0;
    QString DockDescription;
    RecordSettings Settings;
    ReportParts Report;              // the live report's shared lines
    QString DateTimeFormat;          // format of "Test Date: "; empty: the locale's short format
    int ConnectTimeoutSeconds = 10;
};

struct DockDownloadResult
{
    bool Ok = false;         // the function's result
    int Records = 0;         // records the dock reported
    int Stored = 0;          // records committed to the database
    bool Cleared = false;    // the dock's records were cleared (CLT)
    bool Initialised = false; // the record memory was corrupt and initialised
    QString DockFirmware;    // FDockFirmware
};

// What became of one downloaded record's rows.
enum class StoredRecordOutcome {
    Stored,        // every row of the record committed
    Skipped,       // its register row failed: nothing of it stored
    Kept,          // its kor7 or sensor rows failed: nothing of it stored
    ResultsFailed, // its results row failed (or the commit): the download stops
};

struct StoredRecordWrite
{
    StoredRecordOutcome outcome = StoredRecordOutcome::ResultsFailed;
    bool instrumentOk = false;
    bool kor7Ok = false;
    bool sensorsOk = false;
    QString error;
};

class StoredRecordDownload
{
public:
    StoredRecordDownload(StoredRecordsDock& dock, StoredRecordView& view, DockDownloadOptions options);

    // Downloads the stored records into the database and clears them from the dock.
    QCoro::Task<DockDownloadResult> DockDownload();

    // SLV (when setSlave), CLT count, REE, and WEE (when writeConfig); messages unless silent.
    QCoro::Task<bool> ClearDockEeprom(bool writeConfig, bool setSlave, bool silent, int count);

    // After a live test whose rows were committed: up to 7 tries 50 ms apart, silently except
    // the last. True when cleared.
    QCoro::Task<bool> ClearAfterTest();

    // The largest record count the dock's memory holds; more means it is corrupt.
    static constexpr int MaxRecords = 1400;

    // The rows of one downloaded record in one transaction on conn: the register row, when it
    // passed its standalone kor7 and sensor rows, then its results row with the report.
    // The writers' lines go to log.
    static StoredRecordWrite WriteRecord(db::Connection& conn, const TestRecord& record, const QString& serialText,
                                         const DockDownloadOptions& options, const QString& dockFirmware,
                                         const QString& report, const LogFn& log = {});

private:
    QCoro::Task<void> recover(const QString& lastAction);
    QCoro::Task<bool> initialiseMemory();

    StoredRecordsDock& m_dock;
    StoredRecordView& m_view;
    DockDownloadOptions m_opt;
};

} // namespace vx8::records
