#pragma once

#include "records/DatabaseUpdateJob.h"

#include "GenericThread.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace vx8 {

class TDockController;

// The frame's end-of-test database update (thUpdateDatabase / After_thUpdateDatabase) and the
// clearing of the dock's record afterwards. The job runs on the frame's worker (channel 2) with
// the snapshot the test cycle took at Cmd_Disc; its log lines reach the process log in order, its
// warnings are shown once on the main thread, and the dock's record is cleared (SLV, CLT 1, REE;
// 7 tries 50 ms apart) only when everything of the test was committed.
class TDockDatabaseTask : public QObject
{
    Q_OBJECT
public:
    explicit TDockDatabaseTask(TDockController& core, QObject* parent = nullptr);

    // The work to queue on channel 2 (TGenericThread::StartWork2).
    TGenericThread::Work2Fn DatabaseUpdateWork(records::TestSnapshot snapshot, records::DatabaseJobOptions options);
    // Queues it: logs "Database Update Task Started...".
    void Start(records::TestSnapshot snapshot, records::DatabaseJobOptions options);
    // The completion on the main thread.
    void After_thUpdateDatabase(const records::DatabaseJobOutcome& outcome);

    // Clears the dock's record of the finished test; set by the frame (its dock link).
    std::function<QCoro::Task<bool>()> ClearDockRecordAfterTest;

    // The last job's outcome.
    records::DatabaseJobOutcome LastOutcome;
    // Raised after the completion and after the record clearing (its result, or empty when the
    // dock's record was kept).
    std::function<void(const records::DatabaseJobOutcome&, std::optional<bool> cleared)> Finished;

private:
    QCoro::Task<void> clearAfter(records::DatabaseJobOutcome outcome);

    TDockController& m_core;
};

} // namespace vx8
