/*
 * Runs a dock frame's end-of-test database update on the controller's worker and finishes it on
 * the main thread. Start queues the work built by DatabaseUpdateWork on channel 2. That work runs
 * the job, posts each log line to the controller's view, and returns the closure that calls
 * After_thUpdateDatabase. The completion updates the frame's shared state and shows the warnings.
 * It then either reports at once or awaits the dock's record clearing through clearAfter before
 * calling Finished.
 */
#include "DockDatabaseTask.h"

#include "DockController.h"

#include "common/Prompter.h"
#include "common/Trace.h"

namespace vx8 {

TDockDatabaseTask::TDockDatabaseTask(TDockController& core, QObject* parent) : QObject(parent), m_core(core)
{
}

TGenericThread::Work2Fn TDockDatabaseTask::DatabaseUpdateWork(records::TestSnapshot snapshot,
                                                              records::DatabaseJobOptions options)
{
    QPointer<TDockDatabaseTask> self(this);
    return [self, snapshot = std::move(snapshot), options = std::move(options)](TGenericThread& thread) mutable
           -> std::function<void()> {
        // The job's stop check asks the worker, so a stop request on the thread ends the job.
        options.StopRequested = [&thread] { return thread.StopRequested(); };
        auto log = [self, &thread](const QString& line) {
            thread.PostToMain([self, line] {
                // A line is dropped when this task is gone or the controller has no view.
                if (self && self->m_core.View()) {
                    self->m_core.View()->AddLogLine(line);
                }
            });
        };
        const records::DatabaseJobOutcome outcome = records::DatabaseUpdateJob(std::move(snapshot), options, log).Run();
        return [self, outcome] {
            if (self) {
                self->After_thUpdateDatabase(outcome);
            }
        };
    };
}

void TDockDatabaseTask::Start(records::TestSnapshot snapshot, records::DatabaseJobOptions options)
{
    // The work is queued before the start line is logged, so that line is written even if the job
    // posts lines of its own first.
    m_core.Worker().StartWork2(QStringLiteral("thUpdateDatabase"), DatabaseUpdateWork(std::move(snapshot), std::move(options)));
    if (m_core.View()) {
        m_core.View()->AddLogLine(QStringLiteral("Database Update Task Started..."));
    }
}

void TDockDatabaseTask::After_thUpdateDatabase(const records::DatabaseJobOutcome& outcome)
{
    LocalDebugString(QStringLiteral("After_thUpdateDatabase"), lcFrame());
    LastOutcome = outcome;
    DockFrameView* view = m_core.View();
    if (view) {
        view->AddLogLine(QStringLiteral("Database Update Task Ended."));
        view->ShowMainStatus(0, QStringLiteral("Last Action: Database Updated"));
    }
    // The next instrument may already be in the cycle: the frame is idle again only when not.
    TDockFrameState& st = m_core.State();
    // A test state of removed or disconnected means no next instrument has entered the cycle, so
    // only then does the frame become idle.
    if (st.FTestState == TestState::isRemoved || st.FTestState == TestState::isDisconnected) {
        st.FIdle = true;
    }
    for (const QString& warning : outcome.Warnings) {
        if (m_core.Prompt()) {
            m_core.Prompt()->warn(warning);
        }
    }
    // Example: a skipped job that forbids clearing logs nothing and reports an empty result. A job
    // that ran and forbids clearing logs that the record stays. With a clearing function set and
    // clearing allowed, control goes on to clearAfter.
    if (!outcome.MayClearDock() || !ClearDockRecordAfterTest) {
        if (!outcome.Skipped && !outcome.MayClearDock() && view) {
            view->AddLogLine(QStringLiteral("The test record stays in the dock until it is in the database."));
        }
        if (Finished) {
            Finished(outcome, std::nullopt);
        }
        return;
    }
    // The returned task is not awaited, so After_thUpdateDatabase returns at its first suspension.
    clearAfter(outcome);
}

// outcome is taken by value so it lives in the coroutine frame until Finished is called.
QCoro::Task<void> TDockDatabaseTask::clearAfter(records::DatabaseJobOutcome outcome)
{
    QPointer<TDockDatabaseTask> self(this);
    // The task may be destroyed during the wait, so self is checked before Finished is used after
    // the co_await.
    const bool cleared = co_await ClearDockRecordAfterTest();
    if (self && self->Finished) {
        self->Finished(outcome, cleared);
    }
}

} // namespace vx8
