#pragma once

// A one-shot wake-up for coroutines that wait on a device: whoever learns the outcome calls
// wake(); the waiting coroutine is resumed from the event loop (never from inside the caller of
// wake(), so a handler that completes a wait does not run the waiter's continuation nested in
// itself). The dock link and the instrument component wait with it.
//
//     const WakePtr w = makeWake();
//     m_waiters.append(w);                       // someone calls wake(w, true) later
//     const bool ok = co_await awaitWake(w);     // never inside a condition (GCC 12)
//
// A loop that is woken by a timer (re)started elsewhere waits with co_await nextTimeout(timer).

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <utility>

namespace vx8 {

struct WakeState
{
    bool fired = false;
    bool result = false;
    std::coroutine_handle<> handle;
};

using WakePtr = std::shared_ptr<WakeState>;

inline WakePtr makeWake()
{
    return std::make_shared<WakeState>();
}

// Fires the wake once; later calls do nothing.
inline void wake(const WakePtr& w, bool result = true)
{
    if (!w || w->fired)
        return;
    w->fired = true;
    w->result = result;
    if (auto h = std::exchange(w->handle, {})) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
}

struct WakeAwaiter
{
    WakePtr w;
    bool await_ready() const noexcept { return w->fired; }
    void await_suspend(std::coroutine_handle<> h) noexcept { w->handle = h; }
    bool await_resume() const noexcept { return w->result; }
};

// co_await awaitWake(w) suspends until wake(w) and yields its result.
inline WakeAwaiter awaitWake(WakePtr w)
{
    return WakeAwaiter{std::move(w)};
}

// Suspends until `timer` next times out; the timer must outlive the wait. Awaiting
// QTimer::timeout through qCoro() is not used: its queued call binds a reference to Qt's private
// signal tag, which arrives as a null pointer.
inline QCoro::Task<> nextTimeout(QTimer& timer)
{
    struct Connection
    {
        QMetaObject::Connection c;
        ~Connection() { QObject::disconnect(c); }
    };
    const WakePtr w = makeWake();
    const Connection fired{QObject::connect(&timer, &QTimer::timeout, &timer, [w] { wake(w); })};
    co_await awaitWake(w);
}

} // namespace vx8
