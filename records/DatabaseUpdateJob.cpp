/*
 * Runs the end-of-test database job for one test snapshot: Run writes the instrument rows of a
 * passed, completed test once, then tries the results row up to Attempts times, pausing with a
 * doubling wait between failures. Every connection goes through connect, which on its first
 * success also flushes earlier results held in the outbox file, so those reach the database before
 * this test's results. All progress is kept in m_out, which Run returns, and warnings are
 * collected there without duplicates. When the database could not be reached and something is
 * still unstored, keepInOutbox saves only what is pending for a later job.
 */
#include "records/DatabaseUpdateJob.h"

#include "common/Trace.h"

#include <QThread>

#include <algorithm>

namespace vx8::records {

DatabaseUpdateJob::DatabaseUpdateJob(TestSnapshot snapshot, DatabaseJobOptions options, LogFn log)
    : m_snap(std::move(snapshot)), m_opt(std::move(options)), m_log(std::move(log))
{
}

// These three texts are what warn collects into Warnings, which compares them by exact text.
QString DatabaseUpdateJob::DatabaseNotFoundText()
{
    return QStringLiteral("Database Not Found!  Please check status of Database Server, restart the software and try again.");
}

QString DatabaseUpdateJob::CannotConnectText()
{
    return QStringLiteral(
        "Cannot Connect to Database!  Please check status of Database Server, restart the software and try again.");
}

QString DatabaseUpdateJob::Kor7NotUpdatedText()
{
    return QStringLiteral("KOR7 table could not be Updated! Restart the software and try again.");
}

void DatabaseUpdateJob::log(const QString& line) const
{
    // With no log function set, the line is dropped.
    if (m_log) {
        m_log(line);
    }
}

void DatabaseUpdateJob::warn(const QString& text)
{
    // Duplicates are dropped by exact text, so eleven attempts that fail the same way still yield
    // one warning.
    if (!m_out.Warnings.contains(text)) {
        m_out.Warnings.append(text);
    }
}

bool DatabaseUpdateJob::stopRequested() const
{
    // An unset StopRequested means a stop is never requested.
    return m_opt.StopRequested && m_opt.StopRequested();
}

void DatabaseUpdateJob::pause(int failures) const
{
    // A zero or negative Backoff means no pause at all. Otherwise the wait is Backoff ×
    // 2^min(failures, 4), capped at 8 s. With the default 1000 ms, failures 0 waits 1 s, 1 waits 2
    // s, 3 waits 8 s, and 4 or more would be 16 s but is capped at 8 s.
    if (m_opt.Backoff.count() <= 0) {
        return;
    }
    const auto wait = std::min<std::chrono::milliseconds>(m_opt.Backoff * (1 << std::min(failures, 4)),
                                                          std::chrono::milliseconds(8000));
    // An injected Sleep takes the whole wait in one call and is not cut short by a stop request.
    if (m_opt.Sleep) {
        m_opt.Sleep(wait);
        return;
    }
    // Sleep in short steps so that a stop request ends the wait early.
    auto left = wait;
    while (left.count() > 0 && !stopRequested()) {
        const auto step = std::min(left, std::chrono::milliseconds(100));
        QThread::msleep(quint64(step.count()));
        left -= step;
    }
}

// False when the connection does not open or when the outbox flush cannot reach the database; the
// caller treats both as unreachable. m_outboxFlushed stays false after a failed flush, so the next
// connect tries the flush again, and OutboxWritten adds up what each try wrote.
bool DatabaseUpdateJob::connect(db::Connection& conn)
{
    if (!conn.open()) {
        return false;
    }
    if (!m_outboxFlushed && !m_opt.OutboxPath.isEmpty()) {
        ResultsOutbox outbox(m_opt.OutboxPath);
        const ResultsOutbox::FlushResult r = outbox.Flush(conn, m_log);
        m_out.OutboxWritten += r.Written;
        if (!r.Reached) {
            return false;
        }
        m_outboxFlushed = true;
    }
    return true;
}

void DatabaseUpdateJob::keepInOutbox()
{
    // With no outbox path, nothing is kept.
    if (m_opt.OutboxPath.isEmpty()) {
        return;
    }
    OutboxEntry entry;
    entry.Snapshot = m_snap;
    // Rows are pending only for a passed, completed test whose rows were not stored; the results
    // row is pending whenever it was not stored.
    entry.InstrumentRowsPending = m_snap.passedAndCompleted() && !m_out.InstrumentRowsStored;
    entry.ResultsPending = !m_out.ResultsStored;
    if (!entry.InstrumentRowsPending) {
        entry.Snapshot.QCLine.clear(); // written with the rows, or there is none
    }
    if (!entry.InstrumentRowsPending && !entry.ResultsPending) {
        return;
    }
    ResultsOutbox outbox(m_opt.OutboxPath);
    // When the append fails, KeptInOutbox stays false and the error is only logged.
    if (outbox.Append(entry)) {
        m_out.KeptInOutbox = true;
        log(QStringLiteral("Results stored locally, they will be written when the database is back."));
    } else {
        log(QStringLiteral("Results could NOT be stored locally: ") + outbox.error());
    }
}

DatabaseJobOutcome DatabaseUpdateJob::Run()
{
    LocalDebugString(QStringLiteral("thUpdateDatabase"), lcDb());
    // An invalid serial returns at once with Skipped set and nothing written or kept, so
    // MayClearDock is false.
    if (!m_snap.serialValid()) {
        m_out.Skipped = true;
        return m_out;
    }
    // Nothing but a passed, completed test has instrument rows to write.
    m_out.InstrumentRowsStored = !m_snap.passedAndCompleted();
    // Set when the last relevant outcome was a connection failure; it decides the outbox step at
    // the end.
    bool unreachable = false;

    // The instrument rows of a passed test.
    if (m_snap.passedAndCompleted()) {
        db::Connection conn(m_opt.Db, m_opt.ConnectTimeoutSeconds);
        // With DBConnected false, no connection is opened and the rows count as unreachable.
        if (!m_opt.DBConnected || !connect(conn)) {
            log(QStringLiteral("Database Connection Failed..."));
            unreachable = true;
        } else {
            log(QStringLiteral("Updating Database..."));
            ResultsWriter writer(conn, m_log);
            const WriteOutcome o = writer.WriteInstrumentRows(m_snap);
            if (o == WriteOutcome::Stored) {
                m_out.InstrumentRowsStored = true;
                // The QC line is written only after the rows are stored; otherwise keepInOutbox
                // keeps it with them.
                WriteQCLine(m_snap, false, m_log);
            } else {
                log(QStringLiteral("Database Update FAILED!!!"));
                // A write that reached the server but failed leaves unreachable false here.
                unreachable = o == WriteOutcome::Unreachable;
            }
        }
    }

    // The results row: up to 11 attempts; only an unreachable database is tried again.
    if (!m_opt.DBConnected) {
        // Without a start-up connection, no attempt is made: the warning is added and the test is
        // marked for the outbox.
        warn(DatabaseNotFoundText());
        unreachable = true;
    } else {
        int failures = 0;
        // Attempts are numbered 0 to Attempts − 1; the loop also ends on the first stored row.
        for (int attempt = 0; attempt < m_opt.Attempts && !m_out.ResultsStored; ++attempt) {
            if (attempt > 0) {
                // Stop requests are checked only before retries, so the first attempt runs even
                // when a stop was already requested.
                if (stopRequested()) {
                    break;
                }
                // Every path that reaches another attempt has counted a failure, so failures is at
                // least 1 and the first retry waits Backoff.
                pause(failures - 1);
            }
            db::Connection conn(m_opt.Db, m_opt.ConnectTimeoutSeconds);
            if (!connect(conn)) {
                warn(CannotConnectText());
                ++failures;
                unreachable = true;
                continue;
            }
            ResultsWriter writer(conn, m_log);
            const WriteOutcome o = writer.WriteResultsRow(m_snap, attempt);
            if (o == WriteOutcome::Stored) {
                m_out.ResultsStored = true;
                // A stored row clears the unreachable flag set by earlier attempts or by the
                // instrument-row step.
                unreachable = false;
                break;
            }
            if (writer.InstrumentRowFailed()) {
                warn(Kor7NotUpdatedText());
            }
            const int shown = attempt + 1;
            log(QStringLiteral("FAILED Results Table - Retry %1...").arg(shown));
            log(QStringLiteral("FAILED to Update Results Table..."));
            // From the tenth attempt on (shown 10 or 11), the final failure line is logged as
            // well.
            if (shown > 9) {
                log(QStringLiteral("Database Update FAILURE..."));
            }
            if (o == WriteOutcome::Refused) {
                // Reached but not posted: not tried again.
                break;
            }
            ++failures;
            unreachable = true;
        }
    }

    // What the database could not take goes to the outbox; a row the server refused does not
    // (it would be refused again), and the dock keeps its copy of the test either way.
    if (unreachable && (!m_out.ResultsStored || !m_out.InstrumentRowsStored)) {
        keepInOutbox();
    }
    return m_out;
}

} // namespace vx8::records
