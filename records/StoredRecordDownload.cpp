/*
 * Downloads the test records the dock stored while testing on its own, writes each into the
 * database, and clears the dock's memory only when nothing was left behind. DockDownload drives
 * the sequence: it brings the dock online and takes the record count from the dock's
 * configuration. For a count in range it opens a connection and fetches the records, then builds a
 * standalone report for each and stores it through WriteRecord, one transaction per record. A zero
 * or out-of-range count instead leads to clock setting and memory initialisation. ClearDockEeprom
 * clears records and then rereads and optionally rewrites the configuration; ClearAfterTest
 * retries it after a live test.
 */
#include "records/StoredRecordDownload.h"

#include "records/InstrumentRecords.h"
#include "records/ResultsWriter.h"

#include "common/Formatting.h"
#include "common/Trace.h"
#include "common/db/Database.h"
#include "docklink/DockCodec.h"
#include "instrument/Kor7Memory.h"

#include <QCoro/QCoroTimer>
#include <QLocale>

#include <chrono>
#include <memory>

namespace vx8::records {

// Returning false from the lambda rolls the whole record back. The outcome tells how far it got:
// Skipped when the register row failed, Kept when a KOR7 or sensor row failed, ResultsFailed when
// the results row or the commit failed, else Stored.
StoredRecordWrite StoredRecordDownload::WriteRecord(db::Connection& c, const TestRecord& rec, const QString& serial,
                                                    const DockDownloadOptions& opt, const QString& dockFirmware,
                                                    const QString& report, const LogFn& log)
{
    StoredRecordWrite w;
    InstrumentRecordInput in;
    in.Record = rec;
    in.Dock.DockSerial = opt.DockSerial;
    in.Dock.DockDescription = opt.DockDescription;
    in.Dock.DockFirmware = dockFirmware;
    in.Settings = opt.Settings;
    InstrumentRecordWriter writer(c, in, log);
    // Bit 15 is the overall pass; only passed records get KOR7 and sensor rows, while a failed
    // record gets just its register and results rows.
    const bool passed = dock::bitOf(rec.PassFailFlags, 15);
    const bool committed = c.transaction([&] {
        w.instrumentOk = writer.UpdateInstrTable(InstrumentTypeK7, serial);
        if (!w.instrumentOk) {
            w.outcome = StoredRecordOutcome::Skipped;
            return false;
        }
        if (passed) {
            w.kor7Ok = writer.UpdateKOR7Table(1, serial, opt.DockSerial);
            w.sensorsOk = w.kor7Ok;
            // Blocks 6 down to 0, skipping empty slots; the loop ends at the first failed write,
            // which leaves sensorsOk false.
            for (int block = 6; block >= 0 && w.sensorsOk; --block) {
                const int type = rec.Sensors[size_t(block)].SensorType;
                if (!kor7::isEmptySlotType(type)) {
                    w.sensorsOk = writer.UpdateSensorTable(1, serial, opt.DockSerial, block, type);
                }
            }
            if (!w.kor7Ok || !w.sensorsOk) {
                w.outcome = StoredRecordOutcome::Kept;
                return false;
            }
        } else {
            // Set true so that the caller's messages about bad tables do not name rows a failed
            // record never writes.
            w.kor7Ok = w.sensorsOk = true;
        }
        // Built on the same connection inside the lambda, so the results row is part of this
        // record's transaction.
        ResultsWriter results(c);
        // The key date-time is the record's own test time, so a record that is downloaded again
        // edits its existing row instead of appending a new one.
        if (!results.PostResultsRow(dock::FromCalderVX8Time(rec.TestTime), serial,
                                    passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"),
                                    ResultsSystemCode(opt.DockDescription, opt.DockSerial), report)) {
            w.outcome = StoredRecordOutcome::ResultsFailed;
            return false;
        }
        w.outcome = StoredRecordOutcome::Stored;
        return true;
    });
    // Not committed covers both a rollback by the lambda and a failed commit; only in the latter
    // case does the outcome still read Stored, so it becomes ResultsFailed.
    if (!committed) {
        w.error = c.lastError();
        if (w.outcome == StoredRecordOutcome::Stored) {
            w.outcome = StoredRecordOutcome::ResultsFailed; // the commit failed
        }
    }
    return w;
}

namespace {

// Awaiting a zero-length single-shot timer resumes the coroutine on a later pass of the event
// loop, after pending events have been handled.
QCoro::Task<void> yieldToEventLoop()
{
    QTimer next;
    next.setSingleShot(true);
    next.start(0);
    co_await next;
}

} // namespace

StoredRecordDownload::StoredRecordDownload(StoredRecordsDock& dock, StoredRecordView& view, DockDownloadOptions options)
    : m_dock(dock), m_view(view), m_opt(std::move(options))
{
}

// The order is: optional slave mode, clearing count records, rereading the configuration, and
// optionally writing it back. silent suppresses only the two failure messages; a refused slave
// switch returns false without any message.
QCoro::Task<bool> StoredRecordDownload::ClearDockEeprom(bool writeConfig, bool setSlave, bool silent, int count)
{
    m_view.Trace(QStringLiteral("ClearDockEeprom"));
    if (setSlave) {
        const bool slaved = co_await m_dock.SetDockMode(true);
        if (!slaved) {
            co_return false;
        }
    }
    const bool cleared = co_await m_dock.ClearTestRecords(count);
    if (!cleared) {
        if (!silent) {
            m_view.ShowMessage(QStringLiteral("Clearing of the Dock Eeprom FAILED!"));
        }
        co_return false;
    }
    const bool read = co_await m_dock.GetConfiguration();
    if (!read) {
        if (!silent) {
            m_view.ShowMessage(QStringLiteral("Downloading the Dock Eeprom FAILED!"));
        }
        co_return false;
    }
    if (m_opt.Settings.SoftwareType == 100) {
        m_view.ShowRecordCounters(m_dock.Configuration());
    }
    if (!writeConfig) {
        co_return true;
    }
    // Writes back the configuration just read; the view hears of it only after a successful write.
    const bool written = co_await m_dock.WriteConfiguration(m_dock.Configuration());
    if (written) {
        m_view.DockConfigUpdated();
    }
    co_return written;
}

QCoro::Task<bool> StoredRecordDownload::ClearAfterTest()
{
    // Up to 7 attempts, each after a 50 ms pause, clearing one record without writing the
    // configuration; attempts 1 to 6 are silent and only the seventh shows its failure. Returns
    // true at the first success.
    for (int attempt = 1; attempt <= 7; ++attempt) {
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(std::chrono::milliseconds(50));
        co_await pause;
        const bool ok = co_await ClearDockEeprom(false, true, attempt < 7, 1);
        if (ok) {
            co_return true;
        }
    }
    co_return false;
}

QCoro::Task<bool> StoredRecordDownload::initialiseMemory()
{
    // A copy of the current configuration with the record pointers and count zeroed is written
    // back; no records are cleared through ClearTestRecords here.
    DockConfigRecord config = m_dock.Configuration();
    config.NextRecord = 0;
    config.RecordCount = 0;
    config.FirstRecord = 0;
    const bool written = co_await m_dock.WriteConfiguration(config);
    if (written) {
        m_view.DockConfigUpdated();
    }
    co_return written;
}

// Shared exit for failures: online again unless firmware is being verified, and the download view
// closes only outside listening mode.
QCoro::Task<void> StoredRecordDownload::recover(const QString& lastAction)
{
    if (!m_dock.FirmwareVerifying()) {
        co_await m_dock.GoOnLine();
    }
    m_view.ShowLastAction(lastAction);
    if (!m_opt.Listening) {
        m_view.EndDownload();
    }
}

QCoro::Task<DockDownloadResult> StoredRecordDownload::DockDownload()
{
    m_view.Trace(QStringLiteral("DockDownload"));
    DockDownloadResult result;
    const QString serial = DockSerialFive(m_opt.DockSerial);
    co_await m_dock.GoOnLine();
    // Ok starts true and is set false on each failure path; the caller reads Stored, Initialised
    // and Cleared alongside it.
    result.Ok = true;
    m_view.ShowLastAction(QStringLiteral("Last Action: Checking Dock ") + serial + QStringLiteral(" Memory..."));
    const DockConfigRecord config = m_dock.Configuration();
    result.DockFirmware = DockFirmwareText(config.FirmwareVersion);
    bool clearAfterwards = true;
    // The count comes from the configuration as the dock object holds it now; clearCount starts
    // equal to it and drops to 0 only for an out-of-range count.
    const int n = config.RecordCount;
    result.Records = n;
    int clearCount = n;
    // The database work runs here, between the dock's replies; after each record the event loop
    // runs once, so the other docks and the window keep going.
    std::unique_ptr<db::Connection> conn;
    std::optional<QList<std::optional<TestRecord>>> records;

    // Only counts from 1 to MaxRecords are downloaded; 0 means nothing is stored, and a count
    // above MaxRecords is handled below as corrupted memory.
    if (n >= 1 && n <= MaxRecords) {
        // Without a database, return before reading any record, so the dock keeps all of them.
        if (!m_opt.DBConnected) {
            m_view.ShowMessage(QStringLiteral("Database was NOT Found"));
            co_await recover(QStringLiteral("Last Action: Dock EEPROM Download Failed (DB NOT Found)..."));
            result.Ok = false;
            co_return result;
        }
        // One connection for the whole download; it is closed on the normal path and before the
        // abort below.
        conn = std::make_unique<db::Connection>(m_opt.Db, m_opt.ConnectTimeoutSeconds);
        const bool connected = conn->open();
        if (!connected) {
            m_view.ShowMessage(QStringLiteral("No Database Connection Established"));
            co_await recover(QStringLiteral("Last Action: Dock EEPROM Download Failed (No DB Connection)..."));
            result.Ok = false;
            co_return result;
        }
        records = co_await m_dock.GetTestRecords(n);
        if (!records) {
            m_view.ShowMessage(QStringLiteral("Dock was not able to return Test Records."));
            result.Ok = false;
            clearAfterwards = false; // the records stay in the dock
        } else {
            m_view.ShowLastAction(QStringLiteral("Last Action: Downloading Dock ") + serial + QStringLiteral(" Eeprom..."));
            const int total = n;
            m_view.BeginDownload(QStringLiteral("Dock ") + serial + QStringLiteral(" Download Status"), total);
            const QLocale locale = m_opt.Settings.FormatLocale;
            for (int i = 1; i <= total; ++i) {
                m_view.DownloadProgress(i, total,
                                        QStringLiteral("Record %1 out of %2 from Dock %3").arg(i).arg(total).arg(serial));
                // If fewer records came back than n, the missing indices are handled like
                // incomplete ones.
                const std::optional<TestRecord> rec = i - 1 < records->size() ? records->at(i - 1) : std::nullopt;
                if (!rec) {
                    // Not all of its bytes arrived: it stays in the dock with the others.
                    m_view.Trace(QStringLiteral("DockDownload: record %1 incomplete").arg(i));
                    clearAfterwards = false;
                    continue;
                }
                // A serial above nine digits is written as "000000000".
                const QString instrSerial = rec->InstrumentSerial > 999999999u ? QStringLiteral("000000000")
                                                                              : FormatInstrSerial(rec->InstrumentSerial);
                m_view.CurrentRecordInfo(QStringLiteral("Adding Test Record for KOR7 Serial #: ") + instrSerial);
                for (int e = 6; e >= 0; --e) {
                    m_view.Trace(QStringLiteral("Record %1 sensor entry %2: %3")
                                     .arg(i)
                                     .arg(e)
                                     .arg(SensorTypeName(rec->Sensors[size_t(e)].SensorType)));
                }
                const QDateTime when = dock::FromCalderVX8Time(rec->TestTime);
                StandaloneReportInput report;
                report.Record = *rec;
                report.Config = config;
                report.ProgramVersionFull = m_opt.Settings.ProgramVersionFull;
                report.DockFirmware = result.DockFirmware;
                // An empty format falls back to the locale's short date-time format.
                report.DateTimeText = m_opt.DateTimeFormat.isEmpty() ? locale.toString(when, QLocale::ShortFormat)
                                                                     : locale.toString(when, m_opt.DateTimeFormat);
                const QString text = BuildStandaloneReport(report, m_opt.Report);
                const LogFn writerLog = [this](const QString& line) { m_view.WriterLog(line); };
                // Each record is written in its own transaction, so earlier stored records stay
                // committed when a later one fails.
                const StoredRecordWrite w =
                    WriteRecord(*conn, *rec, instrSerial, m_opt, result.DockFirmware, text, writerLog);
                // Yields after every write, whatever its outcome.
                co_await yieldToEventLoop();
                if (w.outcome == StoredRecordOutcome::Stored) {
                    ++result.Stored;
                    continue;
                }
                // Any record not stored keeps the whole memory in the dock, since the clear below
                // is skipped.
                clearAfterwards = false;
                // Skipped and Kept records are only traced and the loop goes on; a ResultsFailed
                // record aborts the download.
                if (w.outcome != StoredRecordOutcome::ResultsFailed) {
                    m_view.Trace(QStringLiteral("DockDownload: record %1 not stored: %2").arg(i).arg(w.error));
                    continue;
                }
                // Each flag left false adds its own message before the general failure.
                if (!w.instrumentOk) {
                    m_view.ShowMessage(QStringLiteral("Bad Instrument Table Data Records from Dock ") + serial);
                }
                if (!w.kor7Ok) {
                    m_view.ShowMessage(QStringLiteral("Bad KOR7 Table Data Records from Dock ") + serial);
                }
                if (!w.sensorsOk) {
                    m_view.ShowMessage(QStringLiteral("Bad Sensor Table Data Records from Dock ") + serial);
                }
                m_view.ShowMessage(QStringLiteral("Failed to add record, \"UpdateResultsTable2\" ") + w.error);
                m_view.ShowMessage(QStringLiteral("Downloading of Test Records from Dock ") + serial +
                                   QStringLiteral(" FAILED!"));
                // Closed before recover; the dock is not cleared, so every record stays in it.
                conn->close();
                co_await recover(QStringLiteral("Last Action: Dock EEPROM Download FAILED!!!"));
                result.Ok = false;
                co_return result;
            }
        }
        conn->close();
    }

    // In listening mode, a count of 0 or above MaxRecords sets the dock clock to now; a nonzero
    // count there can only be above MaxRecords, which is reported as corruption and initialised.
    if ((n == 0 || n > MaxRecords) && m_opt.Listening) {
        const bool clockSet = co_await m_dock.SetDateTime(QDateTime::currentDateTime());
        if (clockSet) {
            m_view.ListeningLog(QStringLiteral(" - Dock Date/Time Updated"));
        }
        if (n != 0) {
            m_view.ListeningRecordCount(QStringLiteral("??"));
            m_view.ListeningLog(QStringLiteral(" - Dock Memory Corrupted!!!!"));
            co_await initialiseMemory();
            result.Initialised = true;
            m_view.ListeningLog(QStringLiteral(" - Dock Memory Initialized!!!!"));
        } else {
            m_view.ListeningRecordCount(QStringLiteral("0"));
            m_view.ListeningLog(QStringLiteral(" - No Records Available"));
        }
    }
    // Outside listening mode an oversized count is initialised too, but the dock clock is left as
    // it is.
    if (n > MaxRecords && !m_opt.Listening) {
        co_await initialiseMemory();
        result.Initialised = true;
        m_view.ShowLastAction(QStringLiteral("Last Action: Initializing Dock ") + serial + QStringLiteral(" Memory..."));
    }
    if (n > MaxRecords) {
        clearCount = 0; // the memory was initialised: nothing of it is downloaded or counted
    }

    // Runs when no record was left behind, and also for a count of 0 or above MaxRecords, where
    // clearCount is 0. Both writeConfig and setSlave are true, and failures are shown.
    if (clearAfterwards) {
        if (m_opt.Listening) {
            m_view.ListeningLog(QStringLiteral(" - %1 records downloaded").arg(result.Stored));
            m_view.ListeningRecordsDownloaded(result.Stored);
        }
        m_view.CurrentRecordInfo(QStringLiteral("Clearing Dock Memory"));
        m_view.ShowLastAction(QStringLiteral("Last Action: Clearing Dock ") + serial + QStringLiteral(" Memory..."));
        result.Cleared = co_await ClearDockEeprom(true, true, false, clearCount);
        m_view.CurrentRecordInfo(QStringLiteral("Dock Memory Cleared"));
        if (m_opt.Listening) {
            m_view.ListeningLog(QStringLiteral(" - Eeprom Cleared"));
        }
    }

    m_view.ShowLastAction(QStringLiteral("Last Action: Dock Memory Status Checked..."));
    // In listening mode the download view stays open and the dock is not brought online here.
    if (!m_opt.Listening) {
        m_view.EndDownload();
        if (!m_dock.FirmwareVerifying()) {
            co_await m_dock.GoOnLine();
        }
    }
    co_return result;
}

} // namespace vx8::records
