#pragma once

// Starts a coroutine nobody waits for. It runs on by itself; anything it throws is caught and
// written to the trace under `what`, so an exception never escapes into the event loop and never
// goes unseen. Use it instead of calling a task and dropping it:
//
//     Spawn(handshake(), "TKor7 handshake");

#include "common/Trace.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <utility>

namespace vx8 {

namespace detail {
template <typename T> QCoro::Task<void> spawned(QCoro::Task<T> task, const char* what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        LocalDebugString(QString::fromLatin1(what) + QStringLiteral(" failed: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        LocalDebugString(QString::fromLatin1(what) + QStringLiteral(" failed"));
    }
}
} // namespace detail

template <typename T> void Spawn(QCoro::Task<T> task, const char* what)
{
    detail::spawned(std::move(task), what);
}

} // namespace vx8
