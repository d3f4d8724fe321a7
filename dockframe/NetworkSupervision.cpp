// The network supervision of a live network dock.
#include "NetworkSupervision.h"

#include "DockController.h"
#include "DockFrameView.h"
#include "LedMeanings.h"
#include "DockLinkPort.h"
#include "Pinger.h"

#include "common/Prompter.h"
#include "common/Spawn.h"
#include "common/Trace.h"

#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <exception>

using namespace std::chrono_literals;

namespace vx8 {

namespace {
// Two CR-LF pairs, so prompt texts built with it show an empty line between their parts.
const QString kLineBreaks = QStringLiteral("\r\n\r\n");
} // namespace

// Counts an operation of the supervision while it runs; Idle is raised when the last one ends.
class RunningGuard
{
public:
    // Increments the owner's counter directly, while the destructor decrements it through
    // endOperation. Nested guards therefore keep the count above zero until the outermost
    // operation ends: ping, ICSPing1EchoReply and a pass handler each hold one, giving a count of
    // 3 during one verification.
    explicit RunningGuard(TNetworkSupervision* owner) : m_owner(owner) { ++owner->m_running; }
    // If the supervision was destroyed while a coroutine holding this guard was suspended, the
    // QPointer is null and the decrement is skipped.
    ~RunningGuard()
    {
        if (m_owner) {
            m_owner->endOperation();
        }
    }
    RunningGuard(const RunningGuard&) = delete;
    RunningGuard& operator=(const RunningGuard&) = delete;

private:
    // Guarded pointer rather than a raw one, because a coroutine frame and its guard can outlive
    // the supervision.
    QPointer<TNetworkSupervision> m_owner;
};

TNetworkSupervision::TNetworkSupervision(TDockController& core) : m_core(core), m_state(core.State())
{
    connect(&m_core.tmr_NetworkActivity, &QTimer::timeout, this, &TNetworkSupervision::tmr_NetworkActivityTimer);
}

TNetworkSupervision::~TNetworkSupervision() = default;

// Idle is raised only when the count reaches exactly zero. For example, guards at 3 fall to 2,
// then 1, and the signal fires only on the last decrement.
void TNetworkSupervision::endOperation()
{
    if (--m_running == 0) {
        emit Idle();
    }
}

DockFrameView* TNetworkSupervision::view() const
{
    return m_core.View();
}

QString TNetworkSupervision::now() const
{
    return m_core.CurrentSettings().FormatDateTime(QDateTime::currentDateTime());
}

// A network dock is one with a link that is not USB; with no link it is false.
bool TNetworkSupervision::isNetworkDock() const
{
    return m_core.Link() && !m_core.Link()->IsUsb();
}

// True both while a firmware upload runs and after one finished. Nearly every coroutine here
// checks it after each await and abandons its work without touching LEDs or state.
bool TNetworkSupervision::flashing() const
{
    return m_state.FFlashUploading || m_state.FFirmwareUploaded;
}

void TNetworkSupervision::spawn(QCoro::Task<void> task)
{
    Spawn(std::move(task), "Network supervision");
}

QString TNetworkSupervision::FormatIPAddress(const std::array<quint8, 4>& bytes)
{
    if (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0) {
        return QStringLiteral("000.000.000.000");
    }
    return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}

// ---- Pings ------------------------------------------------------------------------------------

void TNetworkSupervision::tmr_NetworkActivityTimer()
{
    // A timeout handled while the timer is not running is ignored.
    if (!m_core.tmr_NetworkActivity.isActive()) {
        return;
    }
    // Only an idle frame is verified: not during an instrument's test or download, nor while
    // another operation of the supervision runs. The timer stays armed and tries again.
    if (m_state.CurrentlyDownLoadingData || !m_state.FIdle || Busy()) {
        LocalDebugString(QStringLiteral("tmr_NetworkActivityTimer - deferred, frame busy"), lcFrame());
        return;
    }
    // Stopped so that only one verification runs at a time. It is re-armed by the reply handlers,
    // by isReEnableDockAfterFailure or by TCPClosed. When flashing or when there is no link, it
    // stays stopped here.
    m_core.tmr_NetworkActivity.stop();
    if (flashing() || !m_core.Link()) {
        return;
    }
    // FPingResult 0 means no answer yet; ICSPing1EchoReply later sets 2 for a reply or 1 for none.
    m_pingState = PingState::Inactive;
    m_state.FPingResult = 0;
    // The address is captured when the ping is sent, and all later messages of this verification
    // use this copy.
    m_state.FEthernetAddress = m_core.Link()->EthernetAddress();
    view()->ShowFrameStatus(2, QStringLiteral("Network Verification Sent to IP Address:  ") + m_state.FEthernetAddress);
    // Started detached, so the timer slot returns at once and the reply is handled when the ping
    // completes.
    spawn(ping(PingState::Inactive));
}

void TNetworkSupervision::cmd_TestIPAddressClick()
{
    LocalDebugString(QStringLiteral("cmd_TestIPAddressClick"), lcFrame());
    DockLinkPort* link = m_core.Link();
    if (!link) {
        return;
    }
    if (link->IsUsb()) {
        m_core.Prompt()->inform(QStringLiteral("Dock is connected by USB.  Ping is not available!"));
        return;
    }
    if (link->EthernetAddress().trimmed().isEmpty()) {
        m_core.Prompt()->inform(QStringLiteral("Test Not Performed.  Ethernet Address is not setup!!"));
        return;
    }
    // A test click while another supervised operation runs is dropped without a message.
    if (Busy()) {
        return; // one ping (or restart) at a time
    }
    // Marks this as a manual test, so the reply goes to the Test handlers, which prompt the user
    // instead of scheduling the next verification.
    m_pingState = PingState::Test;
    m_state.FPingResult = 0;
    m_state.FEthernetAddress = link->EthernetAddress();
    view()->ShowFrameStatus(2, QStringLiteral("Ping Sent to IP Address:  ") + m_state.FEthernetAddress +
                                   QStringLiteral(" at ") + now());
    spawn(ping(PingState::Test));
}

QCoro::Task<void> TNetworkSupervision::ping(PingState state)
{
    RunningGuard running(this);
    QPointer<TNetworkSupervision> self(this);
    Pinger* pinger = m_core.Ping();
    if (!pinger) {
        co_return;
    }
    // Any pinger status other than Success is treated as no reply.
    const Pinger::Status status = co_await pinger->Ping(m_state.FEthernetAddress, 64, 2000);
    // After the wait the supervision may be gone, or a firmware upload may have started; either
    // way the result is discarded.
    if (!self || flashing()) {
        co_return;
    }
    // Set again after the await, so the reply is dispatched by the kind of ping this call sent.
    m_pingState = state;
    co_await ICSPing1EchoReply(status == Pinger::Status::Success ? 1 : 0);
}

// Status 1 means answered. Pass handlers are awaited because they talk to the dock, while fail
// handlers are synchronous.
QCoro::Task<void> TNetworkSupervision::ICSPing1EchoReply(int status)
{
    RunningGuard running(this);
    if (status == 1) {
        m_state.FPingResult = 2;
        if (m_pingState == PingState::Test) {
            co_await TestPing1EchoReplyPass();
        } else {
            co_await InactivePing1EchoReplyPass();
        }
    } else {
        m_state.FPingResult = 1;
        if (m_pingState == PingState::Test) {
            TestPing1EchoReplyFail();
        } else {
            InactivePing1EchoReplyFail();
        }
    }
}

// ---- Connection LED ---------------------------------------------------------------------------

void TNetworkSupervision::setConnectionLed(const QColor& color, bool blinking, const QString& hint)
{
    // Always turns the LED on, sets its colour and blinking, and shows its hint. An empty hint
    // leaves the previous hint text in place.
    view()->SetLedColor(FrameLed::DockConnectionStatus, color);
    view()->SetLedBlinking(FrameLed::DockConnectionStatus, blinking);
    view()->SetLedShowHint(FrameLed::DockConnectionStatus, true);
    view()->SetLedOn(FrameLed::DockConnectionStatus, true);
    if (!hint.isEmpty()) {
        view()->SetLedHint(FrameLed::DockConnectionStatus, hint);
    }
}

// FRestartState 0 means no failure yet: the first failure sets 1 and a blinking yellow LED. Any
// later failure shows steady red. A failure while the state is 2 (restart failed) moves it to 3.
// Trace: 0 → yellow/1; 1 → red/1; 2 → red/3.
void TNetworkSupervision::failureLed()
{
    if (m_state.FRestartState != 0) {
        setConnectionLed(LedRed, false);
    } else {
        m_state.FRestartState = 1;
        setConnectionLed(LedYellow, true);
    }
    if (m_state.FRestartState == 2) {
        m_state.FRestartState = 3;
    }
}

// Steady lime; the hint is not touched.
void TNetworkSupervision::passLed()
{
    setConnectionLed(LedLime, false);
}

// ---- Reply handlers ---------------------------------------------------------------------------

void TNetworkSupervision::InactivePing1EchoReplyFail()
{
    // The hint tells a running dock ("Connection Down") from one whose start-up never completed
    // ("OffLine").
    view()->ShowFrameStatus(2, QStringLiteral("Network Verification FAILED at ") + now());
    view()->SetLedHint(FrameLed::DockConnectionStatus,
                       QStringLiteral("Connection: IP Address: ") + m_state.FEthernetAddress +
                           (m_state.gDockStartUpCompleted ? QStringLiteral(" (Connection Down)")
                                                          : QStringLiteral(" (OffLine)")));
    // Re-armed before the failure state runs, so verification keeps retrying until the dock
    // answers again.
    if (isNetworkDock() && m_state.FFrameActive) {
        m_core.tmr_NetworkActivity.start();
    }
    failureLed();
    GoToState(TestState::isEthernetPingFailed);
}

void TNetworkSupervision::TestPing1EchoReplyFail()
{
    // The error prompt is modal and may let other events run, including ones that destroy the
    // supervision; hence the self check after it.
    view()->ShowFrameStatus(2, QStringLiteral("Ping FAILED to IP Address: ") + m_state.FEthernetAddress + u'!');
    QPointer<TNetworkSupervision> self(this);
    m_core.Prompt()->error(QStringLiteral("Ping Failed to IP Address: ") + m_state.FEthernetAddress + u'!');
    if (!self) {
        return;
    }
    failureLed();
    GoToState(TestState::isEthernetPingFailed);
}

// False without a link; otherwise the link's own result of reading the dock's configuration.
QCoro::Task<bool> TNetworkSupervision::configurationReadable()
{
    DockLinkPort* link = m_core.Link();
    if (!link) {
        co_return false;
    }
    co_return co_await link->GetConfiguration();
}

// A RecordsDownload hook, when set, takes precedence over the controller's DockDownload. The
// result is false when flashing or when neither is set.
QCoro::Task<bool> TNetworkSupervision::dockDownload()
{
    if (flashing()) {
        co_return false;
    }
    if (RecordsDownload) {
        co_return co_await RecordsDownload();
    }
    if (!m_core.DockDownload) {
        co_return false;
    }
    co_return co_await m_core.DockDownload();
}

// Sets the dock clock to the computer's current time. On failure it hands over to the re-enable
// state and returns false, so the caller stops. False is also returned, with no state change, when
// the supervision is gone or flashing.
QCoro::Task<bool> TNetworkSupervision::clockPass(DockLinkPort* link)
{
    QPointer<TNetworkSupervision> self(this);
    const bool clockSet = co_await link->SetDateTime(QDateTime::currentDateTime());
    if (!self || flashing()) {
        co_return false;
    }
    if (!clockSet) {
        GoToState(TestState::isReEnableDockAfterFailure);
        co_return false;
    }
    passLed();
    co_return true;
}

QCoro::Task<void> TNetworkSupervision::InactivePing1EchoReplyPass()
{
    RunningGuard running(this);
    QPointer<TNetworkSupervision> self(this);
    DockLinkPort* link = m_core.Link();
    if (!link) {
        co_return;
    }
    passLed();
    bool downloaded = false;
    // State 1 means the previous verification failed; the dock is re-enabled if needed and its
    // clock set before the usual steps.
    if (m_state.FRestartState == 1) {
        // The dock answers again after a failure: it is taken back.
        m_state.FRestartState = 0;
        if (!link->IsEnabled()) {
            co_await link->EnableDock(true);
            if (!self || flashing()) {
                co_return;
            }
        }
        const bool clockSet = co_await clockPass(link);
        if (!clockSet) {
            co_return;
        }
    }
    const bool readable = co_await configurationReadable();
    if (!self || flashing()) {
        co_return;
    }
    // One download per verification: each ends with the configuration written back to the dock.
    if (readable) {
        co_await dockDownload();
        if (!self || flashing()) {
            co_return;
        }
        // Remembered so that the second chance below does not download twice in one verification.
        downloaded = true;
    }
    view()->ShowFrameStatus(2, QStringLiteral("Network Verification at ") + now());
    view()->ApplyNetworkControls(NetworkControls::Restored, isNetworkDock());
    if (m_core.DockConfigUpdated) {
        m_core.DockConfigUpdated();
    }
    view()->UpdateControlHighlights();
    // A dock that never completed start-up, or one with a failed restart (state 2 or 3), is handed
    // to the re-enable state. That state does its own download and re-arms the timer, so this path
    // returns without re-arming it.
    if (!m_state.gDockStartUpCompleted || m_state.FRestartState != 0) {
        GoToState(TestState::isReEnableDockAfterFailure);
        co_return;
    }
    // On a running dock the clock is set on each verification that gets this far; a failure
    // diverts to the re-enable state.
    const bool clockSet = co_await clockPass(link);
    if (!clockSet) {
        co_return;
    }
    if (!downloaded) {
        const bool readableNow = co_await configurationReadable();
        if (!self || flashing()) {
            co_return;
        }
        if (readableNow) {
            co_await dockDownload();
            if (!self) {
                co_return;
            }
        }
    }
    // Re-armed only at the end of this path. The early returns above leave the timer stopped,
    // apart from the re-enable state, which re-arms it itself on success.
    if (isNetworkDock() && m_state.FFrameActive) {
        m_core.tmr_NetworkActivity.start();
    }
}

QCoro::Task<void> TNetworkSupervision::TestPing1EchoReplyPass()
{
    RunningGuard running(this);
    QPointer<TNetworkSupervision> self(this);
    // A failure was showing when the LED was yellow or red.
    const QColor before = view()->LedColor(FrameLed::DockConnectionStatus);
    const bool failureShowing = before == LedYellow || before == LedRed;
    passLed();
    // Clears a first failure (1 → 0). A failed restart that failed again (3) returns to 2, so a
    // later ping failure still ends in red.
    if (m_state.FRestartState == 1) {
        m_state.FRestartState = 0;
    } else if (m_state.FRestartState == 3) {
        m_state.FRestartState = 2;
    }
    const QString address = m_state.FEthernetAddress;
    // Without a visible failure the test only reports success.
    if (!failureShowing) {
        m_core.Prompt()->inform(QStringLiteral("Ping Successful to ") + address + kLineBreaks);
        co_return;
    }
    // Modal question whose default button is Yes; the supervision may be destroyed while it is
    // open.
    const bool enable =
        m_core.Prompt()->ask(Prompter::Kind::Confirmation,
                             QStringLiteral("Ping Successful to ") + address + u'!' + kLineBreaks +
                                 QStringLiteral("Do you want to enable Dock?"),
                             Prompter::Yes | Prompter::No, Prompter::Yes) == Prompter::Yes;
    if (!self || !enable || flashing()) {
        co_return;
    }
    // RestartDock first enables the dock and sets its clock, then falls back to a full disable and
    // start-up.
    const bool restarted = co_await RestartDock();
    if (!self) {
        co_return;
    }
    // After a successful restart the re-enable state runs as well, with its own enable, restart
    // and download.
    if (restarted) {
        view()->ApplyNetworkControls(NetworkControls::Restarted, isNetworkDock());
        m_state.FRestartState = 0;
        GoToState(TestState::isReEnableDockAfterFailure);
        passLed();
    } else {
        view()->ApplyNetworkControls(NetworkControls::RestartFailed, isNetworkDock());
        m_core.Prompt()->error(QStringLiteral("The Dock was not Enabled.  Try rebooting software to restore connection."));
        if (!self) {
            co_return;
        }
        // State 2 records the failed restart; failureLed turns the next ping failure into 3.
        m_state.FRestartState = 2;
        setConnectionLed(LedRed, false);
    }
}

// ---- Restart ------------------------------------------------------------------------------------

QCoro::Task<bool> TNetworkSupervision::RestartDock()
{
    LocalDebugString(QStringLiteral("RestartDock"), lcFrame());
    RunningGuard running(this);
    QPointer<TNetworkSupervision> self(this);
    DockLinkPort* link = m_core.Link();
    if (!link || flashing()) {
        co_return false;
    }
    // 1
    co_await link->EnableDock(true);
    if (!self || flashing()) {
        co_return false;
    }
    // Only a USB link has its halted flag cleared after enabling.
    if (link->IsUsb()) {
        link->ClearUsbHalted();
    }
    // 2
    const bool clockSet = co_await link->SetDateTime(QDateTime::currentDateTime());
    if (!self || flashing()) {
        co_return false;
    }
    // With the clock set, the dock is switched to dock mode and a download follows. The result is
    // true whenever the supervision still exists, whatever the download returned.
    if (clockSet) {
        view()->ShowFrameStatus(0, QStringLiteral("Status: Set Time Passed. Dock Connection Restored!"));
        co_await link->SetDockMode(true);
        if (!self || flashing()) {
            co_return false;
        }
        m_core.Host().HideSplash();
        passLed();
        co_await dockDownload();
        co_return self != nullptr;
    }
    // 3: the whole start-up again.
    view()->ShowFrameStatus(0, QStringLiteral("Status: Set Time FAILED. Attempt Reconnect!"));
    // Step 3 disables the dock and polls every 100 ms until the link reports disabled or
    // DockTimeout + 1 seconds pass. With DockTimeout 5 that is at most 6 s, after which it
    // continues even if the link is still enabled.
    co_await link->EnableDock(false);
    if (!self) {
        co_return false;
    }
    const int dockTimeout = m_core.CurrentSettings().DockTimeout;
    QDeadlineTimer deadline(std::chrono::seconds(dockTimeout + 1));
    while (link->IsEnabled() && !deadline.hasExpired()) {
        co_await QCoro::sleepFor(100ms);
        if (!self) {
            co_return false;
        }
    }
    // The closed sessions' own notifications are handled before the link connects anew (a late
    // one would take the new sessions down with it).
    co_await QCoro::sleepFor(100ms);
    if (!self) {
        co_return false;
    }
    // Enables the dock again, then reruns the controller's start-up with the saved firmware file
    // name and page index.
    const bool enabled = co_await m_core.DockEnable();
    if (!self || !enabled || flashing()) {
        co_return false;
    }
    const bool started = co_await m_core.DockStartUp(true, m_state.FFlashFileName, m_state.FPageIndex);
    if (!self || !started) {
        co_return false;
    }
    // The start-up's download and firmware check.
    while (m_core.StartUpDownloading()) {
        QTimer wake;
        wake.setSingleShot(true);
        connect(&m_core, &TDockController::StartUpDownloadingChanged, &wake, [&wake] { wake.start(0); });
        wake.start(200);
        co_await wake;
        if (!self) {
            co_return false;
        }
        // FStartUpCancel, which TCPError sets when the connection drops during flashing, ends the
        // whole application.
        if (m_state.FStartUpCancel) {
            m_core.Host().TerminateApplication();
            co_return false;
        }
    }
    m_core.Host().HideSplash();
    passLed();
    co_return true;
}

// ---- Test-cycle states --------------------------------------------------------------------------

void TNetworkSupervision::GoToState(TestState state)
{
    // The state is recorded first. Only the two failure states start a handler, and each is
    // detached; any other state resumes the controller's tick.
    m_state.FTestState = state;
    if (state == TestState::isEthernetPingFailed) {
        spawn(isEthernetPingFailed());
    } else if (state == TestState::isReEnableDockAfterFailure) {
        spawn(isReEnableDockAfterFailure());
    } else {
        m_core.ResumeTick();
    }
}

QCoro::Task<void> TNetworkSupervision::isEthernetPingFailed()
{
    LocalDebugString(QStringLiteral("isEthernetPingFailed"), lcFrame());
    // The process log is cleared, so it shows only this failure.
    view()->ClearProcessLog();
    const QString time = now();
    view()->AddLogLine(QStringLiteral("Network Verification FAILED at ") + time);
    // Only a manual test writes the next-verification line. The time in it is the current time
    // plus 60 seconds, but nothing here arms a timer.
    if (m_pingState == PingState::Test) {
        view()->AddLogLine(QStringLiteral("Next Verification Scheduled  at ") +
                           m_core.CurrentSettings().FormatDateTime(QDateTime::currentDateTime().addSecs(60)));
        view()->ShowFrameStatus(0, QStringLiteral("Last Action: Network Test Verification FAILED at ") + time +
                                       QStringLiteral("..."));
    }
    view()->SetLedHint(FrameLed::DockConnectionStatus, QStringLiteral("Connection: IP Address: ") +
                                                           m_state.FEthernetAddress +
                                                           QStringLiteral(" (Network Verification FAILED)"));
    if (m_state.gDockStartUpCompleted) {
        view()->ApplyNetworkControls(NetworkControls::PingFailed, isNetworkDock());
    } else {
        // A dock that never completed start-up has all six instrument and battery LEDs switched
        // off and stops blinking.
        for (FrameLed led : {FrameLed::MLFaulted, FrameLed::MLCalComplete, FrameLed::MLProcessing,
                             FrameLed::MLConnected, FrameLed::MLDetected, FrameLed::BattStatus}) {
            view()->SetLedOn(led, false);
            view()->SetLedBlinking(led, false);
        }
        view()->ApplyNetworkControls(NetworkControls::PingFailedOffLine, isNetworkDock());
        view()->UpdateControlHighlights();
    }
    // Marks the frame idle, so the verification timer no longer defers.
    m_state.FIdle = true;
    co_return;
}

QCoro::Task<void> TNetworkSupervision::isReEnableDockAfterFailure()
{
    LocalDebugString(QStringLiteral("isReEnableDockAfterFailure"), lcFrame());
    RunningGuard running(this);
    QPointer<TNetworkSupervision> self(this);
    if (flashing()) {
        co_return;
    }
    // Copied before the awaits, so every message of this attempt shows the same address.
    const QString address = m_state.FEthernetAddress;
    const bool enabled = co_await m_core.DockEnable();
    if (!self || flashing()) {
        co_return;
    }
    // When the dock cannot be enabled, start-up is marked incomplete and the timer is not re-armed
    // here; the LED blinks red.
    if (!enabled) {
        setConnectionLed(LedRed, true, QStringLiteral("Connection: IP Address: ") + address + QStringLiteral("(OffLine)"));
        view()->ShowFrameStatus(0, QStringLiteral("Reestablishing Network Connection FAILED at ") + now());
        m_state.gDockStartUpCompleted = false;
        co_return;
    }
    // For a dock that was running, a restart is followed by the configuration display and a
    // download. The running flags and lime LED are set only when that download succeeds.
    if (m_state.gDockStartUpCompleted) {
        view()->ShowFrameStatus(0, QStringLiteral("Last Action: Check Dock Enabled Status at ") + now());
        const bool restarted = co_await RestartDock();
        if (!self || !restarted || flashing()) {
            co_return;
        }
        if (m_core.ShowDockConfiguration) {
            co_await m_core.ShowDockConfiguration();
            if (!self) {
                co_return;
            }
        }
        const bool downloaded = co_await dockDownload();
        if (!self) {
            co_return;
        }
        if (downloaded) {
            m_state.FDataSeen = true;
            m_state.FIdle = true;
            m_state.FShutDownDone = true;
            m_state.gDockStartUpCompleted = true;
            setConnectionLed(LedLime, false,
                             QStringLiteral("Connection: IP Address: ") + address + QStringLiteral("(Re-established)"));
        }
        co_return;
    }
    // For a dock whose start-up never completed, a blinking yellow LED shows start-up pending
    // while the restart runs.
    setConnectionLed(LedYellow, true,
                     QStringLiteral("Connection: IP Address: ") + address +
                         QStringLiteral(" (Connection Established - StartUp Pending)"));
    view()->ShowFrameStatus(0, QStringLiteral("Last Action: Establishing Network Connection Passed at ") + now());
    const bool restarted = co_await RestartDock();
    if (!self || flashing()) {
        co_return;
    }
    // A failed restart leaves state 2, so the next ping failure shows red (3) in failureLed.
    if (!restarted) {
        view()->ApplyNetworkControls(NetworkControls::RestartFailed, isNetworkDock());
        setConnectionLed(LedYellow, true);
        view()->ShowFrameStatus(0, QStringLiteral("Last Action: Dock Restart FAILED at ") + now());
        m_state.FRestartState = 2;
        co_return;
    }
    view()->ApplyNetworkControls(NetworkControls::Restarted, isNetworkDock());
    m_state.FRestartState = 0;
    setConnectionLed(LedLime, false, QStringLiteral("Connection: IP Address: ") + address);
    const bool readable = co_await configurationReadable();
    if (!self || !readable || flashing()) {
        co_return;
    }
    DockLinkPort* link = m_core.Link();
    if (!link) {
        co_return;
    }
    // The serial is taken from the configuration just read. The tab caption uses the description
    // when there is one; the status caption keeps only the first 30 characters, so a 40-character
    // description shows its first 30, trimmed, then " (serial)".
    m_state.FDockSerial = link->ConfigSerialNumber();
    m_state.FDockSerialText = DockSerialText(m_state.FDockSerial);
    if (m_state.FDockDescription.isEmpty()) {
        const QString caption = QStringLiteral("Dock (") + m_state.FDockSerialText + u')';
        view()->SetDockTab(caption, m_state.FDockDescription);
        view()->SetStatusFrameCaption(caption);
    } else {
        view()->SetDockTab(m_state.FDockDescription + QStringLiteral(" (") + m_state.FDockSerialText + u')',
                           m_state.FDockDescription);
        view()->SetStatusFrameCaption(m_state.FDockDescription.left(30).trimmed() + QStringLiteral(" (") +
                                      m_state.FDockSerialText + u')');
    }
    if (m_core.ShowDockConfiguration) {
        co_await m_core.ShowDockConfiguration();
        if (!self) {
            co_return;
        }
    }
    co_await dockDownload();
    if (!self) {
        co_return;
    }
    // The dock runs again: the next verification checks it as a running dock.
    m_state.gDockStartUpCompleted = true;
    m_state.FIdle = true;
    // The timer is re-armed only for an active frame.
    if (m_state.FFrameActive) {
        m_core.tmr_NetworkActivity.start();
    }
}

// ---- TCP events ---------------------------------------------------------------------------------

void TNetworkSupervision::TCPConnected()
{
    // Only records that the connection is up; no LED or timer changes.
    m_state.FDataSeen = true;
}

void TNetworkSupervision::TCPClosed()
{
    LocalDebugString(QStringLiteral("TCPClosed"), lcFrame());
    // A closed connection marks start-up incomplete, so the next successful ping goes to the
    // re-enable state instead of the normal download path.
    m_state.FDataSeen = false;
    m_state.gDockStartUpCompleted = false;
    m_state.FIdle = true;
    m_state.FShutDownDone = true;
    // Stopped even when shutting down; for an active frame it is started again below, which
    // restarts its interval.
    m_core.tmr_NetworkActivity.stop();
    if (m_state.FShuttingDown) {
        return;
    }
    if (m_state.FFrameActive) {
        view()->ShowFrameStatus(0, QStringLiteral("Network Connection DOWN at ") + now());
        m_core.tmr_NetworkActivity.start();
    }
}

void TNetworkSupervision::TCPError(int channel, int error, const QString& description)
{
    Q_UNUSED(channel);
    // Only positive error codes are shown in the status line.
    if (error > 0) {
        view()->ShowFrameStatus(0, QStringLiteral("TCP Error: ") + QString::number(error) + QStringLiteral(" at ") + now());
    }
    // The code 10057 during a firmware upload shows a modal error. Afterwards FStartUpCancel is
    // set, but only if the supervision still exists; RestartDock's wait loop reads this flag.
    if (error == 10057 && m_state.FFlashUploading) {
        QPointer<TNetworkSupervision> self(this);
        m_core.Prompt()->error(
            QStringLiteral("ERROR: The network connection went down during flashing!  Check network connection and "
                           "retry.") +
            kLineBreaks + QStringLiteral("Error: ") + QString::number(error) + kLineBreaks +
            QStringLiteral("Description: ") + description);
        if (self) {
            m_state.FStartUpCancel = true;
        }
    }
}

void TNetworkSupervision::MultipleTCPConnections()
{
    // Only reported in the status line; the connection itself is not touched here.
    view()->ShowFrameStatus(2, QStringLiteral("External Connection Attempted at ") + now());
}

} // namespace vx8
