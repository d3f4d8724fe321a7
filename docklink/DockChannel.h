#pragma once

// What carries a dock's bytes: the two TCP sessions of a network dock (TcpDockChannel) or the
// pipes of a USB dock's device (UsbDockChannel). A channel moves bytes and nothing else; the dock
// link's protocol (commands and their acknowledgements, events, user data) sits above it and
// never asks which transport it has.

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace vx8 {

class DockChannel
{
public:
    enum class Stream : quint8
    {
        Control,
        User
    };

    virtual ~DockChannel() = default;

    // Connected: both sessions up, or the device open.
    virtual bool IsOpen() const = 0;
    // Connects; yields IsOpen().
    virtual QCoro::Task<bool> Open() = 0;
    // Disconnects (the link then fails a command still pending).
    virtual void Close() = 0;

    // Hands a command to the control stream.
    virtual void WriteControl(const QByteArray& bytes) = 0;
    // A closed TCP session reports "not connected" itself when written to; a closed USB device
    // is not written to at all.
    virtual bool WritesWhileClosed() const = 0;
    // Sends one user-data message, paced as the transport needs; false when any of it was not
    // sent. A send waits at most drainMs for the transport to take each part.
    virtual QCoro::Task<bool> WriteUser(QByteArray bytes, int drainMs) = 0;
    // Bytes of user data still queued for the dock.
    virtual int UserBytesQueued() const = 0;

    // ---- Set by the link ----
    // Bytes arrived (split anywhere: a reply may come in pieces).
    std::function<void(Stream stream, QByteArray bytes)> OnReceived;
    // The transport went down by itself (device closed or removed).
    std::function<void()> OnLost;
    // A message for the user (shown from the event loop by the link).
    std::function<void(const QString& text, bool warning)> OnMessage;
    // Progress of a long user-data send: total bytes, bytes still to send.
    std::function<void(int total, int remain)> OnUserProgress;
};

} // namespace vx8
