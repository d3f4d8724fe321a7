/*
 * Implements the dock link over whichever transport is active: the USB channel when a device is
 * set, otherwise the TCP channel created in the constructor. Both channels pass received bytes to
 * queueChunk, and processInbox later drains them from a queued call: control bytes are parsed into
 * events and at most one reply, and user bytes go to flash acknowledgement, capture or the
 * OnRcvUserData event. ExecuteCommand sends a command, marks it Pending and suspends until
 * handleReply, the command timer, a send failure or a lost link ends it through finishCommandWait.
 * m_life guards coroutines and loops whose handlers may destroy the dock.
 */
#include "CalderwickVX8Dock.h"

#include "TcpDockChannel.h"
#include "UsbDockChannel.h"

#include "common/Prompter.h"
#include "common/Trace.h"

#include <QDeadlineTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

namespace vx8 {

using namespace std::chrono_literals;

namespace dock {

// Maps Qt socket errors to Winsock numbers; any error not listed gives 10022.
int winsockErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return 10061; // WSAECONNREFUSED
    case QAbstractSocket::RemoteHostClosedError:
        return 10054; // WSAECONNRESET
    case QAbstractSocket::HostNotFoundError:
        return 11001; // WSAHOST_NOT_FOUND
    case QAbstractSocket::SocketAccessError:
        return 10013; // WSAEACCES
    case QAbstractSocket::SocketResourceError:
        return 10055; // WSAENOBUFS
    case QAbstractSocket::SocketTimeoutError:
        return 10060; // WSAETIMEDOUT
    case QAbstractSocket::DatagramTooLargeError:
        return 10040; // WSAEMSGSIZE
    case QAbstractSocket::NetworkError:
        return 10065; // WSAEHOSTUNREACH
    case QAbstractSocket::AddressInUseError:
        return 10048; // WSAEADDRINUSE
    case QAbstractSocket::SocketAddressNotAvailableError:
        return 10049; // WSAEADDRNOTAVAIL
    case QAbstractSocket::UnsupportedSocketOperationError:
        return 10045; // WSAEOPNOTSUPP
    case QAbstractSocket::UnfinishedSocketOperationError:
        return 10036; // WSAEINPROGRESS
    case QAbstractSocket::OperationError:
        return WSAENOTCONN;
    default:
        return 10022; // WSAEINVAL
    }
}

} // namespace dock

// The command timer is single-shot with a 10000 ms default. The TCP channel always exists, so
// channel() has a transport even without a USB device.
TCalderwickVX8Dock::TCalderwickVX8Dock(QObject* parent, Prompter* prompter)
    : QObject(parent), m_prompter(prompter)
{
    m_commandTimer.setSingleShot(true);
    m_commandTimer.setInterval(10000);
    connect(&m_commandTimer, &QTimer::timeout, this, &TCalderwickVX8Dock::onCommandTimeout);
    m_holdTimer.setSingleShot(true);
    connect(&m_holdTimer, &QTimer::timeout, this, &TCalderwickVX8Dock::flushHeldControl);
    m_tcp = std::make_unique<TcpDockChannel>(m_timing);
    m_tcp->SetPorts(DefaultControlPort, DefaultDataPort);
    bindChannel(*m_tcp, true);
    m_tcp->OnSessionsConnected = [this] { onSessionsConnected(); };
    m_tcp->OnSessionClosed = [this] { onSessionClosed(); };
    m_tcp->OnError = [this](int channel, int code, const QString& text) { raise(OnTCPError, channel, code, text); };
}

// The TCP channel is silenced before the transport is closed, and m_life is ended before the final
// linkLost. Any coroutine or loop still holding a guard then stops instead of touching the dock.
TCalderwickVX8Dock::~TCalderwickVX8Dock()
{
    m_tcp->Silence();
    if (IsEnabled()) {
        channel().Close();
        linkLost();
    }
    m_life.End();
    linkLost();
}

DockChannel& TCalderwickVX8Dock::channel() const
{
    // A USB channel, when present, takes precedence over the TCP one.
    if (m_usbChannel)
        return *m_usbChannel;
    return *m_tcp;
}

void TCalderwickVX8Dock::bindChannel(DockChannel& c, bool tcp)
{
    // The tcp flag travels with every chunk so that handleUserChunk can apply the TCP-only
    // short-chunk rule.
    c.OnReceived = [this, tcp](DockChannel::Stream stream, QByteArray bytes) {
        queueChunk(stream, std::move(bytes), tcp);
    };
    c.OnLost = [this] { linkLost(); };
    c.OnMessage = [this](const QString& text, bool warning) { showMessage(text, warning); };
    c.OnUserProgress = [this](int total, int remain) { raise(OnFlashProgress, total, remain); };
}

TUSBDevice* TCalderwickVX8Dock::USBDevice() const
{
    return m_usbChannel ? m_usbChannel->Device() : nullptr;
}

QString TCalderwickVX8Dock::EthernetAddress() const
{
    return m_tcp->Peer();
}

void TCalderwickVX8Dock::SetEthernetAddress(const QString& value)
{
    m_tcp->SetPeer(value);
}

bool TCalderwickVX8Dock::DataSentFlag() const
{
    return m_tcp->DataSent();
}

Prompter& TCalderwickVX8Dock::prompter() const
{
    // Falls back to the program's prompter when none was given.
    return m_prompter ? *m_prompter : Prompter::instance();
}

// Messages are shown from the event loop, never from inside the link's own processing, so that
// a modal box cannot nest the dispatcher in itself.
void TCalderwickVX8Dock::showMessage(const QString& text, bool warning)
{
    LocalDebugString(QStringLiteral("TCalderwickVX8Dock message: ") + text, lcDock());
    QPointer<TCalderwickVX8Dock> self(this);
    Prompter* p = &prompter();
    // The functor has this as its context object, so Qt drops the queued call if the dock is
    // destroyed before the event loop runs it.
    QMetaObject::invokeMethod(
        this,
        [p, text, warning] {
            if (warning)
                p->warn(text);
            else
                p->error(text);
        },
        Qt::QueuedConnection);
}

void TCalderwickVX8Dock::SetTimerInterval(int ms)
{
    // Zero or negative values become 1 ms.
    m_commandTimer.setInterval(qMax(1, ms));
}

void TCalderwickVX8Dock::SetPorts(quint16 controlPort, quint16 dataPort)
{
    m_tcp->SetPorts(controlPort, dataPort);
}

bool TCalderwickVX8Dock::IsEnabled() const
{
    return channel().IsOpen();
}

void TCalderwickVX8Dock::SetCaptureUserData(bool on)
{
    // The buffer is cleared only when capture goes from off to on; switching it on again while it
    // is already on keeps what was captured.
    if (on && !m_capture) {
        m_userDataBuffer.clear();
        m_captureOverflow = false;
    }
    m_capture = on;
}

void TCalderwickVX8Dock::SetFlashMode(bool on)
{
    // Only entering flash mode resets the error mark. FlashAckCount is not reset here.
    if (on && !m_flashMode)
        m_flashError = false;
    m_flashMode = on;
}

void TCalderwickVX8Dock::ReverseData(char* buffer, int count)
{
    // A null buffer or fewer than two bytes is left untouched.
    if (buffer && count > 1)
        std::reverse(buffer, buffer + count);
}

// ---- Commands -------------------------------------------------------------------------------

QCoro::Task<bool> TCalderwickVX8Dock::ExecuteCommand(QByteArray Command, dock::ReplyKind kind)
{
    // A second command while one is pending is refused outright, so replies cannot be matched to
    // the wrong command.
    if (m_cmdState == TCmdState::Pending) {
        // "Can't Send, Pending Command": nothing is sent and nothing is shown.
        LocalDebugString(QStringLiteral("TCalderwickVX8Dock.ExecuteCommand - Can't Send, Pending Command ") +
                             QString::fromLatin1(Command.left(3)),
                         lcDock());
        co_return false;
    }
    const LifeGuard life = m_life.Guard();
    // A reply held from before belongs to no command any more: it must not be joined with the
    // answer to this one.
    if (m_heldIsReply)
        flushHeldControl();
    if (!m_commandTimer.isActive())
        m_commandTimer.start(); // a running timer is not restarted
    // Assigned after the flush above, so a held fragment is still decoded with the kind of the
    // command it belonged to.
    m_replyKind = kind;         // bound only now that the command is really sent
    const WakePtr wait = makeWake();
    m_commandWait = wait;
    SendControlData(Command);
    if (Command.size() > 2)
        m_lastCommand = QString::fromLatin1(Command.left(3)).toUpper();
    // Covers transports that accept writes while closed: the command cannot be answered, so it
    // fails now instead of waiting for the time-out.
    if (m_cmdState == TCmdState::Pending && !IsEnabled())
        linkLost();
    // If SendControlData or linkLost already ended the command, this wakes the wait before the
    // co_await below begins.
    finishCommandWait();
    const bool result = co_await awaitWake(wait);
    // The dock was destroyed while the command waited, so its outcome is not reported.
    if (!life)
        co_return false;
    co_return result;
}

// Ends the wait of the command in flight once it is no longer pending: true exactly when it was
// acknowledged. The outcome is fixed here, so a link lost after the ACK cannot undo it.
void TCalderwickVX8Dock::finishCommandWait()
{
    if (!m_commandWait || m_cmdState == TCmdState::Pending)
        return;
    // std::exchange empties m_commandWait, so a later call cannot wake the same wait twice.
    wake(std::exchange(m_commandWait, {}), m_cmdState == TCmdState::Acknowledged);
}

// The link went down: a command still pending fails.
void TCalderwickVX8Dock::linkLost()
{
    // Only a pending command is turned into a failure; Acknowledged or Idle states are kept.
    if (m_cmdState == TCmdState::Pending) {
        m_commandTimer.stop();
        m_cmdState = TCmdState::Failed;
    }
    finishCommandWait();
}

void TCalderwickVX8Dock::SendControlData(const QByteArray& Data)
{
    raise(OnDebugSndControlData, Data);
    // On a closed transport that refuses writes the command fails at once, without being written.
    if (!channel().WritesWhileClosed() && !IsEnabled()) {
        m_cmdState = TCmdState::Failed;
        showMessage(QStringLiteral("Send Error, Dock not Enabled!"));
        return;
    }
    m_cmdState = TCmdState::Pending;
    channel().WriteControl(Data);
}

void TCalderwickVX8Dock::onCommandTimeout()
{
    // A timed-out command ends as Idle, not Failed, but its waiter still receives false.
    m_cmdState = TCmdState::Idle;
    m_commandTimer.stop();
    // The part of a reply that came is dropped with its command.
    if (m_heldIsReply)
        flushHeldControl();
    if (m_commandWait)
        wake(std::exchange(m_commandWait, {}), false);
    LocalDebugString(QStringLiteral("TCalderwickVX8Dock.CommandTimerTimer - time-out of ") + m_lastCommand,
                     lcDock());
    raise(OnCmdTimeOut);
}

// ---- Reception ------------------------------------------------------------------------------

void TCalderwickVX8Dock::queueChunk(Channel channel, QByteArray bytes, bool tcp)
{
    // Empty notifications are ignored, so they never schedule processing.
    if (bytes.isEmpty())
        return;
    m_inbox.append(Chunk{channel, std::move(bytes), tcp});
    scheduleProcessing();
}

void TCalderwickVX8Dock::scheduleProcessing()
{
    // Bursts of chunks are handled by a single queued processInbox call.
    if (m_processScheduled)
        return;
    m_processScheduled = true;
    QMetaObject::invokeMethod(this, &TCalderwickVX8Dock::processInbox, Qt::QueuedConnection);
}

void TCalderwickVX8Dock::processInbox()
{
    // Cleared first, so chunks that arrive while handlers run schedule another pass.
    m_processScheduled = false;
    const LifeGuard life = m_life.Guard();
    // Chunks are taken one at a time, so a handler that waits (or shows a modal box) and lets
    // this run again nested continues with the later chunks in order.
    while (life && !m_inbox.isEmpty()) {
        const Chunk c = m_inbox.takeFirst();
        if (c.channel == Channel::Control)
            handleControlChunk(c.bytes);
        else
            handleUserChunk(c.bytes, c.tcp);
    }
}

void TCalderwickVX8Dock::handleControlChunk(const QByteArray& chunk)
{
    raise(OnDebugRcvControlData, chunk);
    // Bytes held from the previous chunk are prepended. For example, "AC" held and "K..." arriving
    // are parsed together as "ACK...".
    QByteArray data = std::exchange(m_heldControl, {}) + chunk;
    m_heldIsReply = false;
    m_holdTimer.stop();
    // Parsed as non-final, so a token cut by the end of the data is reported through consumed and
    // replyCut instead of being decoded.
    const dock::ParsedChunk parsed = dock::parseControlChunk(data, m_replyKind, false);
    // The unconsumed tail is kept for the next chunk. A cut reply to a pending command relies on
    // the command timer, whose time-out flushes it; anything else relies on the hold timer.
    if (parsed.consumed < data.size()) {
        m_heldControl = data.mid(parsed.consumed);
        m_heldIsReply = parsed.replyCut;
        // The transports split and merge anywhere. The rest of the pending command's reply is
        // awaited until the command's time-out (its length is known); an event cut short, or a
        // reply nobody waits for, only for the short hold.
        if (!(parsed.replyCut && m_cmdState == TCmdState::Pending))
            m_holdTimer.start(qMax(1, m_timing.holdSplitMs));
    }
    applyParsed(parsed);
}

// The rest of a token cut short did not come: decode what there is.
void TCalderwickVX8Dock::flushHeldControl()
{
    // Reached from the hold timer, from a new command, or from a command time-out. The fragment is
    // parsed as final so that whatever can be decoded is decoded.
    m_holdTimer.stop();
    m_heldIsReply = false;
    if (m_heldControl.isEmpty())
        return;
    const QByteArray data = std::exchange(m_heldControl, {});
    LocalDebugString(QStringLiteral("TCalderwickVX8Dock.OnControlData - incomplete reply or event: ") +
                         QString::fromLatin1(data.left(40).toHex()),
                     lcDock());
    applyParsed(dock::parseControlChunk(data, m_replyKind, true));
}

void TCalderwickVX8Dock::applyParsed(const dock::ParsedChunk& parsed)
{
    if (parsed.droppedEvents > 0)
        LocalDebugString(QStringLiteral("TCalderwickVX8Dock.OnControlData - %1 event(s) ignored")
                             .arg(parsed.droppedEvents),
                         lcDock());
    if (parsed.strayReplies > 0)
        LocalDebugString(
            QStringLiteral("TCalderwickVX8Dock.OnControlData - %1 further reply token(s) ignored")
                .arg(parsed.strayReplies),
            lcDock());
    // Event handlers run user code that may destroy the dock; the guard stops the loop and skips
    // the reply once that happens.
    const LifeGuard life = m_life.Guard();
    for (const dock::DockEvent& ev : parsed.events) {
        handleEvent(ev);
        if (!life)
            return;
    }
    // Events in a chunk are raised before its reply completes the command.
    if (parsed.reply)
        handleReply(*parsed.reply);
}

void TCalderwickVX8Dock::handleEvent(const dock::DockEvent& ev)
{
    // Event codes '0'–'9' and 'A'–'E' are dispatched; any other code is ignored.
    switch (ev.code) {
    case '0':
        raise(OnPumpLowFlow);
        break;
    case '1':
        raise(OnInstrumentConnected);
        break;
    case '2':
        raise(OnInstrumentDisconnected);
        break;
    case '3':
        m_testResult = TTestResult(ev.value);
        raise(OnTestCompleted, m_testResult);
        break;
    case '4':
        raise(OnDeviceInRange);
        break;
    case '5':
        raise(OnDeviceRemoved);
        break;
    case '6':
        raise(OnFailedToConnect);
        break;
    case '7':
        m_dockState = TDockState(ev.value);
        raise(OnStateChange, m_dockState);
        break;
    case '8':
        raise(OnDebugMessage, QString::fromLatin1(ev.text));
        break;
    case '9': {
        TGasReading reading = ev.reading;
        raise(OnGotGasReading, reading);
        break;
    }
    case 'A':
        raise(OnDeviceInserted, TInstState(ev.value));
        break;
    case 'B':
        m_spanCause = TSpanCalDueTo(ev.value);
        m_spanSensors = TSensorFlags{ev.sensors};
        raise(OnSpanCalibration, m_spanCause, m_spanSensors);
        break;
    case 'C':
        raise(OnMultipleTCPConnections);
        break;
    case 'D':
        raise(OnEmailDelivered, ev.flag);
        break;
    case 'E':
        // A single flag gives both arguments: Charging is the flag, and Charged is its inverse.
        raise(OnBatteryStatus, ev.flag, !ev.flag, ev.voltage);
        break;
    default:
        break;
    }
}

void TCalderwickVX8Dock::handleReply(const dock::DockReply& reply)
{
    // Only a pending command accepts a reply. A reply arriving after a time-out, NAK or link loss
    // is discarded.
    if (m_cmdState != TCmdState::Pending) {
        // A reply sent twice, or one that came after its command had ended: it answers nothing
        // now and must not overwrite what the command decoded.
        LocalDebugString(
            QStringLiteral("TCalderwickVX8Dock.OnControlData - reply with no command pending (last ") +
                m_lastCommand + QStringLiteral("): dropped"),
            lcDock());
        return;
    }
    m_commandTimer.stop();
    // A NAK fails the command with no payload decoded.
    if (!reply.ack) {
        m_cmdState = TCmdState::Failed;
        finishCommandWait();
        return;
    }
    m_cmdState = TCmdState::Acknowledged;
    const QByteArray& p = reply.payload;
    bool ok = true;
    switch (m_replyKind) {
    case dock::ReplyKind::None:
        break;
    case dock::ReplyKind::AdcCounts:
        // The fresh mark is set only on a successful decode. A failure leaves the previous counts
        // in place.
        if (auto v = dock::decodeAdc(p)) {
            m_adcCounts = *v;
            m_adcFresh = true;
        } else
            ok = false;
        break;
    case dock::ReplyKind::AdcPeaks:
        if (auto v = dock::decodeAdc(p))
            m_adcPeaks = *v;
        else
            ok = false;
        break;
    case dock::ReplyKind::Clock: {
        const dock::ClockReply c = dock::decodeClock(p);
        // An incomplete clock reply fails the command. A complete one that does not encode a valid
        // date only shows a message, and the command stays acknowledged.
        if (!c.complete)
            ok = false;
        else if (c.value)
            m_dateTime = *c.value;
        else
            showMessage(QStringLiteral("Error encoding date time!"));
        break;
    }
    case dock::ReplyKind::Configuration:
        if (auto r = dock::decodeConfiguration(p))
            m_config = *r;
        else
            ok = false;
        break;
    case dock::ReplyKind::Test:
        if (auto r = dock::decodeTestRecord(p))
            m_testRecord = *r;
        else
            ok = false;
        break;
    case dock::ReplyKind::Busy:
        if (auto b = dock::decodeBusy(p))
            m_dockBusy = *b;
        else
            ok = false;
        break;
    case dock::ReplyKind::FlashDateText:
        // The flash date text is stored as decoded; this kind never fails the command.
        m_flashDateTimeText = dock::decodeFlashDateText(p);
        break;
    case dock::ReplyKind::LcdText:
        if (auto t = dock::decodeLcdText(p))
            m_lcdText = *t;
        else
            ok = false;
        break;
    }
    // A payload that is acknowledged but undecodable turns the outcome into a failure.
    if (!ok) {
        LocalDebugString(
            QStringLiteral("TCalderwickVX8Dock.OnControlData - reply to %1 too short or malformed (%2 bytes)")
                .arg(m_lastCommand)
                .arg(p.size()),
            lcDock());
        m_cmdState = TCmdState::Failed;
    }
    finishCommandWait();
}

void TCalderwickVX8Dock::handleUserChunk(const QByteArray& chunk, bool tcp)
{
    // Marks the time of the last user data from either transport.
    m_lastUserData.start();
    if (tcp) {
        raise(OnDebugRcvUserData, chunk);
        // TCP chunks of one or two bytes never reach the capture or OnRcvUserData. In flash mode
        // they are checked for error marks but not counted.
        if (chunk.size() <= 2) {
            // Short chunks are dropped; in flash mode they are still looked at for error marks.
            if (m_flashMode)
                handleFlashAck(chunk, false);
            return;
        }
    }
    if (m_flashMode)
        handleFlashAck(chunk, true);
    else
        onUserData(chunk);
}

void TCalderwickVX8Dock::handleFlashAck(const QByteArray& chunk, bool count)
{
    // Chunks of 100 bytes or more are neither checked for marks nor counted.
    if (chunk.size() >= 100)
        return;
    if (chunk.contains('B')) {
        m_flashError = true;
        showMessage(QStringLiteral("Error erasing Flash!"));
    }
    if (chunk.contains('F')) {
        m_flashError = true;
        showMessage(QStringLiteral("Error writing Flash!"));
    }
    // Each acknowledged byte counts once, so a 3-byte chunk adds 3.
    if (count)
        m_flashAckCount += qint32(chunk.size());
}

void TCalderwickVX8Dock::onUserData(const QByteArray& chunk)
{
    if (chunk.isEmpty())
        return;
    if (!m_capture) {
        raise(OnRcvUserData, chunk);
        return;
    }
    if (m_captureOverflow)
        return;
    // Appends only up to the cap. For example, with 10 bytes of room a 30-byte chunk adds 10 and
    // sets the overflow, after which chunks are dropped until capture is restarted.
    const qsizetype room = UserDataBufferCap - m_userDataBuffer.size();
    m_userDataBuffer.append(chunk.constData(), qMin(room, chunk.size()));
    if (m_userDataBuffer.size() >= UserDataBufferCap) {
        m_captureOverflow = true;
        showMessage(QStringLiteral("Buffer overflow!"));
    }
}

// ---- User data out --------------------------------------------------------------------------

QCoro::Task<bool> TCalderwickVX8Dock::SendUserData(QByteArray Data)
{
    // The limit is 0xFFFFF bytes; a longer message is refused before anything is written.
    if (Data.size() > MaxUserDataMessage) {
        showMessage(QStringLiteral("Error, Message too long!"));
        co_return false;
    }
    if (!IsEnabled()) {
        showMessage(QStringLiteral("Send Error, Dock not Enabled!"));
        co_return false;
    }
    // The write may wait at most the larger of drainMinMs and the command time-out, which is 10000
    // ms with the defaults.
    co_return co_await channel().WriteUser(std::move(Data), qMax(m_timing.drainMinMs, CommandTimeOut()));
}

int TCalderwickVX8Dock::UserDataBufferCount() const
{
    return channel().UserBytesQueued();
}

// ---- Enable / disable -----------------------------------------------------------------------

void TCalderwickVX8Dock::SetUSBDevice(TUSBDevice* device)
{
    // Setting the current device again does nothing.
    if (device == USBDevice())
        return;
    // An open USB link is closed, and a pending command fails before the channel is dropped. A
    // null device leaves the TCP channel in use.
    if (m_usbChannel && IsEnabled()) {
        m_usbChannel->Close();
        linkLost();
    }
    m_usbChannel.reset();
    if (device) {
        m_usbChannel = std::make_unique<UsbDockChannel>(device);
        bindChannel(*m_usbChannel, false);
    }
}

QCoro::Task<bool> TCalderwickVX8Dock::EnableDock(bool Enable)
{
    // When the state is already as requested, the current state is returned without touching the
    // transport.
    if (Enable == IsEnabled())
        co_return IsEnabled();
    if (Enable) {
        // Fragments held from an earlier session are discarded so they are not joined with the new
        // session's bytes.
        m_heldControl.clear();
        m_heldIsReply = false;
        m_holdTimer.stop();
        co_return co_await channel().Open();
    }
    // After close, linkLost fails a pending command. The state is then reset to Idle so the next
    // command starts clean.
    channel().Close();
    linkLost();
    m_commandTimer.stop(); // a stale timer would otherwise cut the next command short
    m_cmdState = TCmdState::Idle;
    finishCommandWait();
    co_return IsEnabled();
}

// ---- The TCP sessions' events ---------------------------------------------------------------

void TCalderwickVX8Dock::onSessionsConnected()
{
    // Raised only while TCP is the active transport and the link is open.
    if (onTcp() && IsEnabled())
        raise(OnTCPConnected);
}

void TCalderwickVX8Dock::onSessionClosed()
{
    if (!onTcp())
        return;
    // What arrived before the close is handled first: an acknowledgement that came with the
    // close still completes its command.
    m_tcp->Drain();
    // Handles the drained bytes right away. A queued processInbox that is still pending will then
    // find the inbox empty.
    processInbox();
    // With both sessions down, the close is reported only when TakeClosedOwed says it is owed.
    if (!m_tcp->AnySessionUp()) {
        linkLost();
        if (m_tcp->TakeClosedOwed())
            raise(OnTCPClosed);
        return;
    }
    // One session has closed while the other is still up: the pending command fails and the
    // remaining session is aborted.
    linkLost();
    m_tcp->AbortSessions();
}

} // namespace vx8
