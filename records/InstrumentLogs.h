#pragma once

// The instrument's event logger and its sessions with their data-logger records, stored in the
// results database after the downloads. Both writers skip what is already stored (an event or a
// session of the same instrument starting at the same second or one second later), so docking
// the same instrument twice does not duplicate its history.
//
// Each event and each session (header, sensors and every data-logger record) is written in one
// transaction: a failure rolls that one back, is logged, and the next one is tried, so a half
// written session never hides itself from the next download. The data-logger records of a
// session are written in bulk: their keys are reserved from the sequence, and the rows go in a
// few multi-row statements with array parameters instead of one statement per row.
//
// The writers block while they run; call them on a worker thread (the frame keeps the dock alive
// with its ENQ timer meanwhile) and hand progress and log lines to the main thread.

#include "records/RecordInputs.h"

#include "common/db/DBSettings.h"

#include <QByteArray>
#include <QList>

#include <functional>

namespace vx8::records {

struct EventLogInput
{
    QList<QByteArray> Events; // the events received, 48 bytes each
    qint64 InstrSerial = 0;   // from the unit memory
    QString ProgramVersionFull;
};

struct SessionLogInput
{
    QList<QByteArray> Headers;   // session headers 1..n (296 bytes each), element i - 1 is header i
    QList<QByteArray> DLRecords; // all collected data-logger records (slot 0 unused, empty slots between sessions)
    QString ProgramVersionFull;
};

struct LogProgress
{
    LogFn Log;
    // Session gauge: position and total ("Session n of total").
    std::function<void(int position, int total)> Sessions;
    // Record gauge of the session being stored: position and total ("n/total").
    std::function<void(int position, int total)> Records;
};

struct LogWriteResult
{
    bool Reached = false; // the database could be reached
    int New = 0;          // events or sessions stored now
    int Skipped = 0;      // already stored
    int Failed = 0;       // could not be stored (rolled back)
    qint64 Records = 0;   // data-logger records stored
    // Everything downloaded is in the database now (the instrument's log may be cleared).
    bool AllStored() const { return Reached && Failed == 0; }
};

class InstrumentLogWriter
{
public:
    explicit InstrumentLogWriter(TDBSettings db, int connectTimeoutSeconds = 10);

    LogWriteResult AddEventsToDb(const EventLogInput& input, const LogProgress& progress = {});
    LogWriteResult AddSesDataToDb(const SessionLogInput& input, const LogProgress& progress = {});

    // The line the frame logs after storing the events: "ERROR: Added to Events to Database...",
    // n + " New Events Added to Database...", or "NOTE: No New Events, All Events Already Stored
    // in Database...".
    static QString EventsSummaryLine(const LogWriteResult& result);
    // "Downloaded By Fennra II - v" + version.
    static QString CommentsText(const QString& programVersionFull);

    // Data-logger records per statement of the bulk write.
    int BatchRecords = 5000;

private:
    TDBSettings m_db;
    int m_timeout;
};

} // namespace vx8::records
