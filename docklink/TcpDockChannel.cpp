/*
 * Runs a network dock's link over two QTcpSockets: control (channel 0) and user data (channel 1).
 * Socket signals are turned into the link's callbacks, posted as queued calls, and every state
 * change calls notifyState. notifyState wakes coroutines parked in waitUntil, which then re-test
 * their condition. Open connects both sockets at once and waits until both have settled. WriteUser
 * sends user data in chunks and, after each write, waits for the socket to report its buffer
 * empty. A Lifetime guard lets each coroutine stop without touching members once the channel is
 * destroyed.
 */
#include "TcpDockChannel.h"

#include "CalderwickVX8Dock.h"

#include "common/Trace.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace vx8 {

TcpDockChannel::TcpDockChannel(const DockTiming& timing, QObject* parent) : QObject(parent), m_timing(timing)
{
    setupSocket(m_controlSocket, 0);
    setupSocket(m_dataSocket, 1);
    // bytesWritten with nothing left to write means the whole user-data buffer has gone to the
    // system. WriteUser clears m_dataSent before each write and waits on this.
    connect(&m_dataSocket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_dataSocket.bytesToWrite() == 0) {
            m_dataSent = true;
            notifyState();
        }
    });
}

TcpDockChannel::~TcpDockChannel()
{
    // Disconnects the socket signals first, so nothing the sockets emit while being destroyed
    // reaches this object.
    Silence();
    m_life.End();
    // Woken after End, so a resumed waitUntil finds its guard ended on its next check and returns
    // false.
    for (const auto& w : std::as_const(m_stateWaiters))
        wake(w, false);
    m_stateWaiters.clear();
}

void TcpDockChannel::Silence()
{
    m_controlSocket.disconnect(this);
    m_dataSocket.disconnect(this);
}

void TcpDockChannel::SetPorts(quint16 controlPort, quint16 dataPort)
{
    m_controlPort = controlPort;
    m_dataPort = dataPort;
}

bool TcpDockChannel::IsOpen() const
{
    return m_controlSocket.state() == QAbstractSocket::ConnectedState &&
           m_dataSocket.state() == QAbstractSocket::ConnectedState;
}

// ---- Waiting --------------------------------------------------------------------------------

void TcpDockChannel::notifyState()
{
    // The list is taken before waking, because a resumed waiter may append a fresh wake to
    // m_stateWaiters. That new wait is left for the next notification.
    const auto waiters = std::exchange(m_stateWaiters, {});
    for (const auto& w : waiters)
        wake(w, true);
}

QCoro::Task<bool> TcpDockChannel::waitUntil(std::function<bool()> cond, int timeoutMs)
{
    const LifeGuard life = m_life.Guard();
    // A negative time-out counts as zero: cond is still tested once before the expired deadline
    // returns false.
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (;;) {
        if (!life)
            co_return false;
        if (cond())
            co_return true;
        if (deadline.hasExpired())
            co_return false;
        // Each pass arms a new wake twice, as a state waiter and on a single-shot timer for the
        // time left. Whichever fires first resumes the loop, which re-tests life, cond and the
        // deadline. Example: with 500 ms and a state change at 200 ms that leaves cond false, the
        // next timer runs for about 300 ms.
        const WakePtr w = makeWake();
        m_stateWaiters.append(w);
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [w] { wake(w, false); });
        // At least 1 ms, so a deadline with nothing left still arms a timer rather than one
        // started with zero.
        timer.start(int(qMax<qint64>(1, deadline.remainingTime())));
        co_await awaitWake(w);
    }
}

// ---- Sessions -------------------------------------------------------------------------------

void TcpDockChannel::setupSocket(QTcpSocket& socket, int channel)
{
    QTcpSocket* s = &socket;
    // Channel 0 is the control session; any other value is the user-data session.
    const Stream stream = channel == 0 ? Stream::Control : Stream::User;
    connect(s, &QTcpSocket::readyRead, this, [this, s, stream] {
        if (OnReceived)
            OnReceived(stream, s->readAll());
    });
    connect(s, &QTcpSocket::connected, this, [this] {
        // Raised once, by the connection that completes the pair.
        m_closedOwed = true;
        if (IsOpen())
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (OnSessionsConnected)
                        OnSessionsConnected();
                },
                Qt::QueuedConnection);
        notifyState();
    });
    connect(s, &QTcpSocket::disconnected, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (OnSessionClosed)
                    OnSessionClosed();
            },
            Qt::QueuedConnection);
        notifyState();
    });
    connect(s, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState) { notifyState(); });
    // The text is taken from the socket now, since by the time the queued call runs the socket may
    // be in another state.
    connect(s, &QTcpSocket::errorOccurred, this, [this, s, channel](QAbstractSocket::SocketError error) {
        // A peer that closes the session is reported as the session closing, not as an error.
        if (error == QAbstractSocket::RemoteHostClosedError)
            return;
        // Socket errors are reported as Windows socket error codes, mapped by
        // dock::winsockErrorCode.
        const int code = dock::winsockErrorCode(error);
        const QString text = s->errorString();
        QMetaObject::invokeMethod(
            this,
            [this, channel, code, text] {
                if (OnError)
                    OnError(channel, code, text);
            },
            Qt::QueuedConnection);
        notifyState();
    });
}

// Reports a socket that is not connected through OnError at once, not queued. Otherwise it
// succeeds only when QTcpSocket::write accepted every byte into its buffer, which says nothing yet
// about delivery.
bool TcpDockChannel::write(QTcpSocket& socket, int channel, const QByteArray& bytes)
{
    if (socket.state() != QAbstractSocket::ConnectedState) {
        if (OnError)
            OnError(channel, dock::WSAENOTCONN, QStringLiteral("Socket is not connected"));
        return false;
    }
    return socket.write(bytes) == bytes.size();
}

void TcpDockChannel::WriteControl(const QByteArray& bytes)
{
    write(m_controlSocket, 0, bytes);
}

void TcpDockChannel::Drain()
{
    // Hands on bytes the sockets have already buffered but readyRead has not delivered: control
    // first, then user data.
    if (!OnReceived)
        return;
    if (m_controlSocket.bytesAvailable() > 0)
        OnReceived(Stream::Control, m_controlSocket.readAll());
    if (m_dataSocket.bytesAvailable() > 0)
        OnReceived(Stream::User, m_dataSocket.readAll());
}

bool TcpDockChannel::AnySessionUp() const
{
    // Connecting and closing states count as up; only Unconnected does not.
    return m_controlSocket.state() != QAbstractSocket::UnconnectedState ||
           m_dataSocket.state() != QAbstractSocket::UnconnectedState;
}

void TcpDockChannel::AbortSessions()
{
    // Losing one session takes the whole link down; the other's close notification follows.
    if (m_controlSocket.state() != QAbstractSocket::UnconnectedState)
        m_controlSocket.abort();
    if (m_dataSocket.state() != QAbstractSocket::UnconnectedState)
        m_dataSocket.abort();
}

QCoro::Task<bool> TcpDockChannel::Open()
{
    const LifeGuard life = m_life.Guard();
    // Both attempts start from Unconnected and run at the same time.
    m_controlSocket.abort();
    m_dataSocket.abort();
    m_controlSocket.connectToHost(m_address, m_controlPort);
    m_dataSocket.connectToHost(m_address, m_dataPort);
    auto settled = [this] {
        if (IsOpen())
            return true;
        // Both attempts over (each connected or given up): nothing more will change.
        const auto done = [](const QTcpSocket& s) {
            return s.state() == QAbstractSocket::ConnectedState || s.state() == QAbstractSocket::UnconnectedState;
        };
        return done(m_controlSocket) && done(m_dataSocket);
    };
    co_await waitUntil(settled, m_timing.tcpConnectMs);
    // The channel was destroyed during the wait, so no member may be touched.
    if (!life)
        co_return false;
    if (!IsOpen()) {
        // No half-open link: a session that did connect is flushed and closed.
        for (QTcpSocket* s : {&m_controlSocket, &m_dataSocket}) {
            // A connected socket is closed gently so buffered bytes can still go. One still
            // connecting is aborted.
            if (s->state() == QAbstractSocket::ConnectedState) {
                s->flush();
                s->disconnectFromHost();
            } else if (s->state() != QAbstractSocket::UnconnectedState) {
                s->abort();
            }
        }
        LocalDebugString(QStringLiteral("TCalderwickVX8Dock.EnableDock - no link to ") + m_address, lcDock());
    }
    co_return IsOpen();
}

void TcpDockChannel::Close()
{
    // disconnectFromHost may leave a socket closing (bytes pending) or still connecting. The
    // aborts below then drop it, so both sockets are Unconnected when Close returns.
    m_controlSocket.disconnectFromHost();
    m_dataSocket.disconnectFromHost();
    if (m_controlSocket.state() != QAbstractSocket::UnconnectedState)
        m_controlSocket.abort();
    if (m_dataSocket.state() != QAbstractSocket::UnconnectedState)
        m_dataSocket.abort();
}

// ---- User data ------------------------------------------------------------------------------

QCoro::Task<bool> TcpDockChannel::WriteUser(QByteArray data, int drainMs)
{
    const LifeGuard life = m_life.Guard();
    const int total = int(data.size());
    const int chunkSize = TCalderwickVX8Dock::TcpUserChunk;
    auto message = [this](const QString& text) {
        if (OnMessage)
            OnMessage(text, false);
    };
    auto sentOrGone = [this] { return m_dataSent || m_dataSocket.state() != QAbstractSocket::ConnectedState; };
    int sent = 0;
    int failures = 0;
    // A message of at most one chunk is written once and waits for its drain only at the end.
    if (total <= chunkSize) {
        m_dataSent = false;
        if (!write(m_dataSocket, 1, data)) {
            message(QStringLiteral("Error sending data on TCP!"));
            co_return false;
        }
        sent = total;
    } else {
        // Example: with chunk size C and 2.5C bytes, three writes of C, C and 0.5C. OnUserProgress
        // reports 1.5C, 0.5C and 0 bytes left. The loop also ends when either session drops.
        while (sent < total && IsOpen()) {
            const QByteArray chunk = data.mid(sent, chunkSize);
            m_dataSent = false;
            if (!write(m_dataSocket, 1, chunk)) {
                message(QStringLiteral("Error sending data on TCP!"));
                // A failed chunk is retried at the same offset, because sent is not advanced.
                // sendRetries failures in a row end the send; a value below 1 counts as 1.
                if (++failures >= qMax(1, m_timing.sendRetries))
                    co_return false;
            } else {
                failures = 0;
                sent += int(chunk.size());
            }
            // (co_await is kept out of conditions: GCC 12 miscompiles it there.)
            const bool drained = co_await waitUntil(sentOrGone, drainMs);
            // A send that did not drain is logged only while the channel still exists.
            if (!drained) {
                if (life)
                    LocalDebugString(QStringLiteral("TCalderwickVX8Dock.SendUserData - send did not complete"),
                                     lcDock());
                co_return false;
            }
            if (!life)
                co_return false;
            if (OnUserProgress)
                OnUserProgress(total, total - sent);
            co_await QCoro::sleepFor(std::chrono::milliseconds(qMax(0, m_timing.tcpChunkPauseMs)));
            if (!life)
                co_return false;
        }
    }
    if (sent < total) {
        // The session went while the message was being sent: the rest has no connection to go on.
        if (OnError)
            OnError(1, dock::WSAENOTCONN, QStringLiteral("Socket is not connected"));
        co_return false;
    }
    // For the chunked path the last chunk has already drained, so this returns at once unless the
    // state changed.
    const bool drained = co_await waitUntil(sentOrGone, drainMs);
    if (!drained || !life)
        co_return false;
    co_await QCoro::sleepFor(std::chrono::milliseconds(qMax(0, m_timing.tcpAfterSendPauseMs)));
    if (!life)
        co_return false;
    // True only when every byte went, the last write was taken by the system, and both sessions
    // are still up.
    co_return sent == total && m_dataSent && IsOpen();
}

} // namespace vx8
