/*
 * Writes one test's rows into the results database. WriteInstrumentRows stores the register, kor7
 * and sensor rows in one transaction, WriteResultsRow stores the results row in another, and
 * WriteQCLine hands the QC line to the QC file. Each write that does not commit is sorted by
 * outcomeOfFailure into unreachable or refused, which Flush uses to decide whether to go on.
 */
#include "records/ResultsWriter.h"

#include "records/RecordLocks.h"
#include "records/RowWrite.h"

#include "common/Trace.h"
#include "docklink/DockCodec.h"
#include "instrument/Kor7Memory.h"

namespace vx8::records {

bool TestSnapshot::passed() const
{
    return dock::bitOf(Instrument.Record.PassFailFlags, 15);
}

void ResultsWriter::log(const QString& line) const
{
    if (m_log) {
        m_log(line);
    }
}

WriteOutcome ResultsWriter::outcomeOfFailure() const
{
    const db::ErrorKind kind = m_conn.lastErrorKind();
    // A lock not granted in time (another writer of the same key went quiet) is worth another
    // attempt, like a server that could not be reached.
    if (kind == db::ErrorKind::Connect || kind == db::ErrorKind::Lost || kind == db::ErrorKind::Settings ||
        kind == db::ErrorKind::Busy || !m_conn.isOpen()) {
        // A closed connection counts as unreachable, whatever error kind was recorded.
        return WriteOutcome::Unreachable;
    }
    // Every other kind is Refused; Flush keeps such an entry but moves on to the next one.
    return WriteOutcome::Refused;
}

WriteOutcome ResultsWriter::WriteInstrumentRows(const TestSnapshot& snap)
{
    LocalDebugString(QStringLiteral("UpdateDatabase"), lcDb());
    const QString serial = snap.serialText();
    InstrumentRecordWriter writer(m_conn, snap.Instrument, m_log);
    // A step that returns false ends the lambda, so later rows are not attempted and committed is
    // false; the order register, kor7, sensors follows the lock order that RecordLocks sets.
    const bool committed = m_conn.transaction([&] {
        if (!writer.UpdateInstrTable(InstrumentTypeK7, serial)) {
            return false;
        }
        if (!writer.UpdateKOR7Table(0, serial, snap.Instrument.Dock.DockSerial)) {
            return false;
        }
        // Slots whose type marks them empty are skipped; the rest go from block 6 down to 0.
        for (int block = 6; block >= 0; --block) {
            const int type = snap.Instrument.Record.Sensors[size_t(block)].SensorType;
            if (kor7::isEmptySlotType(type)) {
                continue;
            }
            if (!writer.UpdateSensorTable(0, serial, snap.Instrument.Dock.DockSerial, block, type)) {
                return false;
            }
        }
        return true;
    });
    return committed ? WriteOutcome::Stored : outcomeOfFailure();
}

QDateTime ResultsWriter::ResultsTime(const TestSnapshot& snap)
{
    if (snap.passedAndCompleted()) {
        // A passed and completed test is dated by the instrument's own test time; any other test
        // by the snapshot's update time.
        return dock::FromCalderVX8Time(snap.Instrument.Record.TestTime);
    }
    return snap.UpdateTime;
}

QString ResultsWriter::ResultText(const TestSnapshot& snap)
{
    return snap.passedAndCompleted() ? QStringLiteral("PASS") : QStringLiteral("FAIL");
}

bool ResultsWriter::PostResultsRow(const QDateTime& dateTime, const QString& serialText, const QString& result,
                                   const QString& systemCode, const QString& report)
{
    // Runs as a savepoint inside the caller's transaction.
    return m_conn.savepoint([&] {
        const QString where = QStringLiteral("date_time = $1 AND model = $2 AND serial_number = $3");
        const db::Params key{dateTime, ModelKor7, serialText};
        // The key is locked before the count, so two workstations cannot both see no row and both
        // insert one; the lock parts match the WHERE values in the same order.
        if (!m_conn.lockKey(RecordLocks::Results(dateTime, ModelKor7, serialText))) {
            return false;
        }
        const db::Rows found = m_conn.query(QStringLiteral("SELECT count(*) AS n FROM results WHERE ") + where, key);
        if (!found.ok()) {
            return false;
        }
        RowWrite row(QStringLiteral("results"));
        row.set(QStringLiteral("SystemCode"), systemCode)
            .set(QStringLiteral("Test_Report"), report)
            .set(QStringLiteral("Result"), result)
            .set(QStringLiteral("Date_Time"), dateTime)
            .set(QStringLiteral("Serial_Number"), serialText)
            .set(QStringLiteral("Model"), ModelKor7);
        // An existing row is overwritten in place with the same six columns; otherwise a new row
        // is inserted.
        if (found.first().toInt(QStringLiteral("n")) > 0) {
            return row.update(m_conn, where, key);
        }
        return row.insert(m_conn).has_value();
    });
}

WriteOutcome ResultsWriter::WriteResultsRow(const TestSnapshot& snap, int attempt)
{
    LocalDebugString(QStringLiteral("UpdateResultsTable"), lcDb());
    const QString serial = snap.serialText();
    m_instrumentFailed = false;
    const bool committed = m_conn.transaction([&] {
        // A test that did not pass gets only its register row, written here in the same
        // transaction before the results row, as the lock order requires; m_instrumentFailed
        // records that this step was the one that failed.
        if (!snap.passed()) {
            InstrumentRecordWriter writer(m_conn, snap.Instrument, m_log);
            if (!writer.UpdateInstrTable(InstrumentTypeK7, serial)) {
                m_instrumentFailed = true;
                return false;
            }
        }
        // Only attempt 1 logs the start line; the outbox replay passes 0.
        if (attempt == 1) {
            log(QStringLiteral("Updating Results Table..."));
        }
        return PostResultsRow(ResultsTime(snap), serial, ResultText(snap),
                              ResultsSystemCode(snap.Instrument.Dock.DockDescription, snap.Instrument.Dock.DockSerial),
                              snap.TestReport);
    });
    if (committed) {
        log(QStringLiteral("Results Table Updated..."));
        log(QStringLiteral("Database Updated..."));
        return WriteOutcome::Stored;
    }
    return outcomeOfFailure();
}

void WriteQCLine(const TestSnapshot& snap, bool once, const LogFn& log)
{
    if (snap.QCLine.isEmpty()) {
        return;
    }
    LocalDebugString(QStringLiteral("UpdateQCFile"), lcFrame());
    // A line the file cannot take now is kept by the QC file itself and written before the next.
    AppendQCLine(snap.QCFile, snap.QCLine, once, log);
}

} // namespace vx8::records
