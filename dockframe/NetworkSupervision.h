#pragma once

#include "TestState.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <array>
#include <functional>

namespace vx8 {

class DockFrameView;
class DockLinkPort;
class TDockController;
struct TDockFrameState;

// The network supervision of a live network dock: the periodic verification by ping (only while
// the frame is idle), the user's "Ping..." button, the connection LED, the two test-cycle states
// that handle a failed ping and the re-enabling of the dock, the restart of the dock and the TCP
// events of the dock link. Every wait is a coroutine; after each one the owner is checked, and a
// dock whose firmware is being uploaded is never touched.
class TNetworkSupervision : public QObject
{
    Q_OBJECT
public:
    enum class PingState : quint8 { Inactive = 2, Test = 3 };

    explicit TNetworkSupervision(TDockController& core);
    ~TNetworkSupervision() override;

    PingState pPingState() const { return m_pingState; }

    // tmr_NetworkActivity fired: a verification ping unless the frame is busy (then it stays armed
    // and tries again at its next interval).
    void tmr_NetworkActivityTimer();
    // The "Ping..." button.
    void cmd_TestIPAddressClick();
    // The ping's outcome (status 1: an echo came back).
    QCoro::Task<void> ICSPing1EchoReply(int status);

    // Re-establishes the dock: its clock set (then slave mode and the record download), or the
    // whole start-up again. False when the dock could not be restarted.
    QCoro::Task<bool> RestartDock();

    // The entry actions of the two test-cycle states of the supervision.
    QCoro::Task<void> isEthernetPingFailed();
    QCoro::Task<void> isReEnableDockAfterFailure();
    // Moves the test cycle to a state of the supervision and runs its entry action.
    void GoToState(TestState state);

    // TCP events of the dock link.
    void TCPConnected();
    void TCPClosed();
    void TCPError(int channel, int error, const QString& description);
    void MultipleTCPConnections();

    // "000.000.000.000" when all four bytes are 0, else the bytes in decimal joined by ".".
    static QString FormatIPAddress(const std::array<quint8, 4>& bytes);

    // The download of the dock's stored records after a verification or a restart (the frame's).
    std::function<QCoro::Task<bool>()> RecordsDownload;

    // An operation of the supervision (ping, restart, entry action) is under way.
    bool Busy() const { return m_running > 0; }

signals:
    // An operation of the supervision ended (tests wait for it).
    void Idle();

private:
    QCoro::Task<void> ping(PingState state);
    QCoro::Task<void> InactivePing1EchoReplyPass();
    void InactivePing1EchoReplyFail();
    QCoro::Task<void> TestPing1EchoReplyPass();
    void TestPing1EchoReplyFail();
    void failureLed();
    void passLed();
    void setConnectionLed(const QColor& color, bool blinking, const QString& hint = {});
    QCoro::Task<bool> dockDownload();
    // Sets the dock's clock to now and lights the connection LED as passed; a refused clock takes
    // the frame to re-enabling the dock. False when the pass ends there (the clock was refused, a
    // flash began or the supervision is gone).
    QCoro::Task<bool> clockPass(DockLinkPort* link);
    QCoro::Task<bool> configurationReadable();
    bool isNetworkDock() const;
    bool flashing() const;
    QString now() const;
    DockFrameView* view() const;
    void spawn(QCoro::Task<void> task);
    void endOperation();

    TDockController& m_core;
    TDockFrameState& m_state;
    PingState m_pingState = PingState::Inactive;
    int m_running = 0;
    friend class RunningGuard;
};

} // namespace vx8
