#pragma once

// The rows of one live test: the instrument rows (register, calibration record, sensor records)
// and the results row. Each group is written in one transaction on a connection the caller
// opened; every outcome says whether the group was committed, and when not, whether the server
// refused it or could not be reached (the latter is worth another attempt or the outbox).

#include "records/InstrumentRecords.h"
#include "records/QCFile.h"
#include "records/RecordInputs.h"

#include "common/db/Database.h"

namespace vx8::records {

// Everything the end-of-test database job needs, copied on the main thread when the job starts.
struct TestSnapshot
{
    quint32 InstrSerial = 0;    // FInstrSerial
    bool TestCompleted = false; // the test ran and its record was read
    bool QCFault = false;
    InstrumentRecordInput Instrument; // test record, dock, image, template outcome, settings
    QString TestReport;               // the process log text
    QDateTime UpdateTime;             // when the job started (the time of a FAIL row), whole seconds
    // QC mode: this test's QC file line, made when the job starts, and where it goes. It is
    // written once the instrument rows are committed, by the job or, when the database was
    // down, by the outbox that keeps it with the rows. Empty: no QC line.
    QString QCLine;
    QCFileSettings QCFile;

    // The dock's overall pass (bit 15 of the pass/fail word).
    bool passed() const;
    // Passed and the record was read: a PASS row with the instrument rows.
    bool passedAndCompleted() const { return passed() && TestCompleted; }
    bool serialValid() const { return InstrSerial != 0 && InstrSerial <= 999999999; }
    QString serialText() const { return SerialText(InstrSerial); }
};

enum class WriteOutcome {
    Stored,      // committed
    Refused,     // the server refused a statement; rolled back
    Unreachable, // no connection, it broke during the transaction, or a lock was not granted in
                 // time; rolled back
};

class ResultsWriter
{
public:
    ResultsWriter(db::Connection& conn, LogFn log = {}) : m_conn(conn), m_log(std::move(log)) {}

    // The instrument, kor7 and sensor rows of a passed live test (sensor entries 6 down to 0 that
    // are not empty), in one transaction; stops at the first failure.
    WriteOutcome WriteInstrumentRows(const TestSnapshot& snap);
    // The results row of a live test. A failed test also gets its register row first. PASS rows
    // carry the test record's time; FAIL rows the time of the update, and are found by that same
    // time, so a failed re-test never edits an earlier PASS row.
    WriteOutcome WriteResultsRow(const TestSnapshot& snap, int attempt);
    // The last WriteResultsRow failed at the register row of a failed test.
    bool InstrumentRowFailed() const { return m_instrumentFailed; }

    // The results row by its key (date-time, model 15, serial): edited when it exists, else
    // appended. For the downloaded records too.
    bool PostResultsRow(const QDateTime& dateTime, const QString& serialText, const QString& result,
                        const QString& systemCode, const QString& report);

    // The key values a live test's results row is written with.
    static QDateTime ResultsTime(const TestSnapshot& snap);
    static QString ResultText(const TestSnapshot& snap);

private:
    WriteOutcome outcomeOfFailure() const;
    void log(const QString& line) const;

    db::Connection& m_conn;
    LogFn m_log;
    bool m_instrumentFailed = false;
};

// The QC line of a test whose instrument rows were just committed (nothing without one). once:
// the line is handed over again after a crash may have written it already (the outbox).
void WriteQCLine(const TestSnapshot& snap, bool once, const LogFn& log);

} // namespace vx8::records
