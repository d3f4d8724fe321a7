#pragma once

// The end-of-test database job (thUpdateDatabase), run on the frame's worker thread from a
// snapshot taken when the dock reported the disconnect. It writes the instrument rows of a passed
// test and the results row, with up to 11 attempts that back off between connection failures,
// writes earlier results kept in the outbox first, and keeps this test's results in the outbox
// when the database cannot be reached. In QC mode the test's QC line follows its instrument rows:
// written when they are committed, else kept with them in the outbox. It never touches frame state: its log lines go through
// the log function (the frame queues them to the main thread), and the warnings come back in the
// outcome for the main thread to show once.

#include "records/ResultsOutbox.h"
#include "records/ResultsWriter.h"

#include "common/db/DBSettings.h"

#include <chrono>
#include <functional>

namespace vx8::records {

struct DatabaseJobOptions
{
    TDBSettings Db;
    bool DBConnected = false;        // the start-up reached the database
    int Attempts = 11;               // results-row attempts (0 to 10)
    std::chrono::milliseconds Backoff{1000}; // first pause after a failed connection; doubles, at most 8 s
    QString OutboxPath;              // empty: no outbox
    int ConnectTimeoutSeconds = 10;
    // The worker is being stopped: no further attempts (the results go to the outbox).
    std::function<bool()> StopRequested;
    // Waits between attempts (tests replace it).
    std::function<void(std::chrono::milliseconds)> Sleep;
};

struct DatabaseJobOutcome
{
    bool Skipped = false;              // serial 0 or out of range: nothing written
    bool InstrumentRowsStored = false; // the kor7/sensor/register rows (a passed test)
    bool ResultsStored = false;        // the results row
    bool KeptInOutbox = false;         // not written, kept in the outbox file
    int OutboxWritten = 0;             // earlier kept results written by this job
    QStringList Warnings;              // each warning text once, for the main thread

    // The dock's copy of the test may be deleted only when everything of it is in the database.
    bool MayClearDock() const { return !Skipped && ResultsStored && InstrumentRowsStored; }
};

class DatabaseUpdateJob
{
public:
    DatabaseUpdateJob(TestSnapshot snapshot, DatabaseJobOptions options, LogFn log);

    DatabaseJobOutcome Run();

    // The warning texts.
    static QString DatabaseNotFoundText();
    static QString CannotConnectText();
    static QString Kor7NotUpdatedText();

private:
    void log(const QString& line) const;
    void warn(const QString& text);
    void pause(int failures) const;
    bool stopRequested() const;
    // Connects and writes the outbox first; false when the database cannot be reached.
    bool connect(db::Connection& conn);
    void keepInOutbox();

    TestSnapshot m_snap;
    DatabaseJobOptions m_opt;
    LogFn m_log;
    DatabaseJobOutcome m_out;
    bool m_outboxFlushed = false;
};

} // namespace vx8::records
