// The dock frame's end-of-test database job and the clearing of the dock's record afterwards.
#include "DockController.h"

#include "common/Prompter.h"
#include "common/Trace.h"

#include <QCoro/QCoroTask>

namespace vx8 {

// Builds the channel 2 work. On the worker it makes the job's stop check poll the thread, and
// posts each log line to the main thread in order. It returns a closure that runs the completion
// on the main thread. Every use of the controller goes through the QPointer, so lines and the
// completion are dropped if the controller is gone.
TGenericThread::Work2Fn TDockController::DatabaseUpdateWork(records::TestSnapshot snapshot,
                                                             records::DatabaseJobOptions options)
{
    QPointer<TDockController> self(this);
    return [self, snapshot = std::move(snapshot), options = std::move(options)](TGenericThread& thread) mutable
           -> std::function<void()> {
        options.StopRequested = [&thread] { return thread.StopRequested(); };
        auto log = [self, &thread](const QString& line) {
            thread.PostToMain([self, line] {
                if (self) {
                    self->m_view->AddLogLine(line);
                }
            });
        };
        // Run blocks the worker thread until the job ends or the stop request is seen.
        const records::DatabaseJobOutcome outcome = records::DatabaseUpdateJob(std::move(snapshot), options, log).Run();
        return [self, outcome] {
            if (self) {
                self->After_thUpdateDatabase(outcome);
            }
        };
    };
}

void TDockController::After_thUpdateDatabase(const records::DatabaseJobOutcome& outcome)
{
    LocalDebugString(QStringLiteral("After_thUpdateDatabase"), lcFrame());
    // The outcome is kept and the clear-attempt count is reset before the dock's record may be
    // cleared again.
    LastDatabaseOutcome = outcome;
    m_view->AddLogLine(QStringLiteral("Database Update Task Ended."));
    m_view->ShowMainStatus(0, QStringLiteral("Last Action: Database Updated"));
    FClearAttempts = 0;
    // The next instrument may already be in the cycle: the frame is idle again only when not.
    if (FTestState == TestState::isRemoved || FTestState == TestState::isDisconnected) {
        FIdle = true;
    }
    // Each warning is shown once, and only when a prompter exists.
    for (const QString& warning : outcome.Warnings) {
        if (m_prompter) {
            m_prompter->warn(warning);
        }
    }
    // The record is kept when the outcome forbids clearing or no clearing function is set. The
    // "stays in the dock" line appears only when the job ran and the outcome forbids clearing. In
    // every kept case the callback gets an empty clear result.
    if (!outcome.MayClearDock() || !ClearDockRecordAfterTest) {
        if (!outcome.Skipped && !outcome.MayClearDock()) {
            m_view->AddLogLine(QStringLiteral("The test record stays in the dock until it is in the database."));
        }
        if (DatabaseUpdateFinished) {
            DatabaseUpdateFinished(outcome, std::nullopt);
        }
        return;
    }
    QPointer<TDockController> self(this);
    // self and outcome are parameters, not captures, so they are copied into the coroutine frame
    // and outlive the return of this method.
    auto clear = [](QPointer<TDockController> self, records::DatabaseJobOutcome outcome) -> QCoro::Task<void> {
        const bool cleared = co_await self->ClearDockRecordAfterTest();
        if (self && self->DatabaseUpdateFinished) {
            self->DatabaseUpdateFinished(outcome, cleared);
        }
    };
    // The task is started and not awaited: this method returns at the first suspension, and the
    // callback runs when the clearing ends.
    clear(self, outcome);
}

} // namespace vx8
