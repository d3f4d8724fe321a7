#pragma once

#include "DockChannel.h"

#include "common/AsyncWake.h"
#include "common/Lifetime.h"

#include <QList>
#include <QObject>
#include <QTcpSocket>

namespace vx8 {

struct DockTiming;

// A network dock's two TCP sessions: control (port 5004) and user data (port 5005). Both must be
// up for the channel to be open; losing one takes the other down.
class TcpDockChannel : public QObject, public DockChannel
{
    Q_OBJECT
public:
    // `timing` is the link's and outlives the channel.
    explicit TcpDockChannel(const DockTiming& timing, QObject* parent = nullptr);
    ~TcpDockChannel() override;

    void SetPeer(const QString& address) { m_address = address; }
    const QString& Peer() const { return m_address; }
    void SetPorts(quint16 controlPort, quint16 dataPort);

    bool IsOpen() const override;
    QCoro::Task<bool> Open() override;
    void Close() override;
    void WriteControl(const QByteArray& bytes) override;
    bool WritesWhileClosed() const override { return true; }
    QCoro::Task<bool> WriteUser(QByteArray bytes, int drainMs) override;
    int UserBytesQueued() const override { return 0; }

    // The last user-data write has been taken by the system.
    bool DataSent() const { return m_dataSent; }
    // Stops reporting anything (the link is going).
    void Silence();

    // ---- What a session closing needs of the channel ----
    // Hands on what the sessions still hold.
    void Drain();
    bool AnySessionUp() const;
    void AbortSessions();
    // True once after a session connected since the last call.
    bool TakeClosedOwed() { return std::exchange(m_closedOwed, false); }

    // ---- Set by the link: the TCP events it raises ----
    std::function<void()> OnSessionsConnected;                                 // queued
    std::function<void()> OnSessionClosed;                                     // queued
    std::function<void(int channel, int code, const QString& text)> OnError;  // socket errors queued

private:
    void setupSocket(QTcpSocket& socket, int channel);
    bool write(QTcpSocket& socket, int channel, const QByteArray& bytes);
    // Waits until cond() holds, every socket event re-checking it; false on time-out or when
    // the channel is gone.
    QCoro::Task<bool> waitUntil(std::function<bool()> cond, int timeoutMs);
    void notifyState();

    const DockTiming& m_timing;
    Lifetime m_life;
    QTcpSocket m_controlSocket;
    QTcpSocket m_dataSocket;
    QString m_address;
    quint16 m_controlPort = 5004;
    quint16 m_dataPort = 5005;
    bool m_dataSent = false;
    bool m_closedOwed = false; // a session connected since OnTCPClosed was last raised
    QList<WakePtr> m_stateWaiters;
};

} // namespace vx8
