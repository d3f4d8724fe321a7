/*
 * Carries commands to an instrument and brings its replies back, through a dock when one is set
 * and otherwise through a serial port. SendMsg arms a single-shot reply timer before sending. A
 * reply stops the timer and reaches OnReceiveMsg, while an expired timer raises OnTimeOut. Replies
 * carrying another command's message index are dropped or trimmed. Link state changes are reported
 * through OnLinkUp and OnLinkDown. Asynchronous dock callbacks hold a life guard, so they do
 * nothing once the link has been destroyed.
 */
#include "instrument/KorLink.h"

#include "instrument/Kor7Codec.h"

#include "common/Prompter.h"
#include "common/Trace.h"
#include "docklink/CalderwickVX8Dock.h"
#if __has_include("transport/USBDevice.h")
#include "transport/USBDevice.h"
// Defined only when the USB device header exists; connectDock then clears the device's halted
// state.
#define VX8_HAVE_USB_DEVICE 1
#endif

#include <QElapsedTimer>
#include <QSerialPort>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace vx8 {

using namespace std::chrono_literals;

namespace {
void trace(const QString& text)
{
    LocalDebugString(text, lcInstr());
}

// The position of the first reply marker in `data`, or -1.
int firstMarker(const QByteArray& data, int from = 0)
{
    int best = -1;
    // Returns the earliest of the three markers: in "xxNAKyyACK" that is 2.
    for (const char* m : {"ACK", "NAK", "ECK"}) {
        const int p = data.indexOf(m, from);
        if (p >= 0 && (best < 0 || p < best))
            best = p;
    }
    return best;
}
} // namespace

// A null prompter falls back to the shared Prompter instance.
TKorLink::TKorLink(QObject* parent, Prompter* prompter) : QObject(parent), m_prompter(prompter)
{
    m_replyTimer.setSingleShot(true);
    m_replyTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_replyTimer, &QTimer::timeout, this, &TKorLink::onReplyTimer);
}

TKorLink::~TKorLink()
{
    // The life guard ends first, so callbacks still pending from the dock or timers do nothing.
    // The dock hooks are then cleared so the dock cannot call into this object.
    m_life.End();
    m_replyTimer.stop();
    unbindDock();
    closeSerial();
}

Prompter& TKorLink::prompter() const
{
    return m_prompter ? *m_prompter : Prompter::instance();
}

QString TKorLink::SerialPortName() const
{
    if (!m_serialPortName.isEmpty())
        return m_serialPortName;
    // A name set explicitly wins. Otherwise port 1 gives ttyS0, and port 0 or below also gives
    // ttyS0.
    return QStringLiteral("ttyS%1").arg(qMax(0, m_rs232Port - 1));
}

void TKorLink::SetCalderwickVX8Dock(TCalderwickVX8Dock* dock)
{
    // Switching docks clears the old dock's hooks. The new dock is hooked only when connectDock
    // runs.
    if (dock == m_dock)
        return;
    unbindDock();
    m_dock = dock;
}

int TKorLink::timeOutMs(int TimeOut)
{
    // Positive values are seconds, so 3 gives 3000 ms. Zero or negative values are milliseconds
    // negated, so −250 gives 250. Zero gives 0, which stops the timer in SendMsg.
    return TimeOut > 0 ? TimeOut * 1000 : -TimeOut;
}

// ---- Sending ---------------------------------------------------------------------------------

bool TKorLink::SendMsg(QByteArray Msg, int TimeOut)
{
    trace(QStringLiteral("SendMsg"));
    // The index advances before the connection check, so a refused send still uses up an index.
    if (korframe::usesMessageIndex(m_type)) {
        m_messageIndex = kor7::nextIndex(m_messageIndex);
        Msg = kor7::withIndex(Msg, m_messageIndex);
    }
    if (!Connected()) {
        prompter().warn(QStringLiteral("SendMsg Error - Not Connected!"));
        return false;
    }
    // The generation lets a late send result from the dock ignore a failure that belongs to an
    // older command.
    ++m_sendGeneration;
    // Until part of a reply is accepted, incoming data is checked against the current message
    // index.
    m_replyStarted = false;
    // The timer runs before the command leaves, so even an immediate reply finds it armed.
    const int ms = timeOutMs(TimeOut);
    if (ms > 0)
        m_replyTimer.start(ms);
    else
        m_replyTimer.stop();

    // The dock takes the message unframed and reports success later. So true means only that the
    // message was handed over; a refusal arrives through OnSendFailed.
    if (m_dock) {
        if (OnDebugSend)
            OnDebugSend(this, Msg);
        const quint64 generation = m_sendGeneration;
        const LifeGuard life = m_life.Guard();
        QCoro::connect(m_dock->SendUserData(Msg), this, [this, life, generation](bool sent) {
            if (!life || sent || generation != m_sendGeneration)
                return;
            trace(QStringLiteral("SendMsg: the dock did not take the command"));
            m_replyTimer.stop();
            if (OnSendFailed)
                OnSendFailed(this);
        });
        return true;
    }

    const auto frame = korframe::buildFrame(m_type, Msg);
    // An empty frame means the checksum overflowed; the timer is stopped so no time-out follows
    // for a command that never left.
    if (!frame) {
        m_replyTimer.stop();
        prompter().warn(QStringLiteral("Checksum overflow, the command was not sent."));
        return false;
    }
    if (OnDebugSend)
        OnDebugSend(this, *frame);
    // A short write counts as a failure, the same as a closed port.
    if (!m_serial || !m_serial->isOpen() || m_serial->write(*frame) != frame->size()) {
        m_replyTimer.stop();
        if (OnSendFailed)
            OnSendFailed(this);
        return false;
    }
    return true;
}

void TKorLink::onReplyTimer()
{
    m_replyTimer.stop();
    trace(QStringLiteral("OnTimeOut"));
    if (OnTimeOut)
        OnTimeOut(this, 0);
}

// ---- Reception -------------------------------------------------------------------------------

bool TKorLink::isStaleReply(const QByteArray& data) const
{
    // Stale only when checking is on, the family uses an index, and nothing of the current reply
    // has arrived yet. Data with no marker, or no byte after the marker, is passed on.
    if (!m_checkIndex || !korframe::usesMessageIndex(m_type) || m_replyStarted)
        return false;
    const int p = firstMarker(data);
    return p >= 0 && p + 3 < data.size() && data[p + 3] != m_messageIndex;
}

void TKorLink::onUserData(const QByteArray& data)
{
    trace(QStringLiteral("OnRcvUserData"));
    QByteArray reply = data;
    if (isStaleReply(reply)) {
        if (OnDebugReceive)
            OnDebugReceive(this, reply);
        // Two replies may share a chunk: keep the one that answers the current command.
        int p = firstMarker(reply);
        int next = -1;
        // Searches past each marker for one followed by the current index. In "ACK1…ACK2…" with
        // index '2' expected, the reply starts at the second ACK.
        while ((p = firstMarker(reply, p + 3)) >= 0) {
            if (p + 3 < reply.size() && reply[p + 3] == m_messageIndex) {
                next = p;
                break;
            }
        }
        // When no match is found the chunk is dropped and the timer keeps running, so the command
        // can still time out.
        if (next < 0) {
            LocalDebugString(QStringLiteral("Reply to another command dropped (index %1 expected): %2")
                                 .arg(QChar(m_messageIndex))
                                 .arg(QString::fromLatin1(reply.toHex(' '))),
                             lcInstr());
            return;
        }
        reply = reply.mid(next);
        m_replyTimer.stop();
        m_replyStarted = true;
        // This path calls OnReceiveMsg directly, not through deliver, because OnDebugReceive
        // already saw the whole chunk.
        if (Connected() && OnReceiveMsg)
            OnReceiveMsg(this, reply);
        return;
    }
    m_replyTimer.stop();
    m_replyStarted = true;
    deliver(reply);
}

void TKorLink::deliver(const QByteArray& data)
{
    if (!Connected())
        return;
    if (OnDebugReceive)
        OnDebugReceive(this, data);
    if (OnReceiveMsg) {
        TReceiveMsg handler = OnReceiveMsg; // the handler may re-point the event
        handler(this, data);
    }
}

// ---- Dock pass-through -----------------------------------------------------------------------

void TKorLink::bindDock()
{
    if (!m_dock)
        return;
    // Each hook captures the guard, so a dock that calls in after this link has ended does
    // nothing.
    const LifeGuard life = m_life.Guard();
    m_dock->OnInstrumentConnected = [this, life](QObject*) {
        if (life)
            onInstrumentConnected();
    };
    m_dock->OnInstrumentDisconnected = [this, life](QObject*) {
        if (life)
            onInstrumentDisconnected();
    };
    m_dock->OnRcvUserData = [this, life](QObject*, const QByteArray& data) {
        if (life)
            onUserData(data);
    };
    m_dockBound = true;
}

void TKorLink::unbindDock()
{
    // Hooks are cleared only when this link set them.
    if (m_dock && m_dockBound) {
        m_dock->OnInstrumentConnected = nullptr;
        m_dock->OnInstrumentDisconnected = nullptr;
        m_dock->OnRcvUserData = nullptr;
    }
    m_dockBound = false;
}

void TKorLink::onInstrumentConnected()
{
    trace(QStringLiteral("OnInstrumentConnected"));
    m_connected = true;
    m_closing = false;
    m_replyStarted = false;
    if (OnLinkUp)
        OnLinkUp(this, true);
}

void TKorLink::onInstrumentDisconnected()
{
    trace(QStringLiteral("OnInstrumentDisconnected"));
    m_connected = false;
    m_closing = false;
    m_replyTimer.stop();
    if (OnLinkDown)
        OnLinkDown(this, false);
}

QCoro::Task<bool> TKorLink::SetConnected(bool value)
{
    // Connecting here passes no time-out, so a failed connect raises no OnTimeOut. Disconnecting
    // through a dock is queued, so Connected() can still be true on return.
    if (value)
        co_return co_await Connect(0);
    Disconnect();
    co_return Connected();
}

QCoro::Task<bool> TKorLink::Connect(int TimeOut)
{
    trace(QStringLiteral("Connect"));
    if (m_dock)
        co_return co_await connectDock();
    if (m_type == TKorType::tpKor6)
        co_return connectSerial(SerialPortName(), m_baudRate);
    // The other families look for an infrared socket first; there is none here.
    trace(QStringLiteral("Connect: infrared sockets are not available on this platform"));
    if (OnIrError)
        OnIrError(this);
    // Without an infrared port name there is nothing to open. With a positive time-out, the reply
    // timer reports the failed connect as OnTimeOut.
    if (m_irCommPortName.isEmpty()) {
        if (TimeOut > 0)
            m_replyTimer.start(timeOutMs(TimeOut)); // reports the failed connect as a time-out
        co_return false;
    }
    co_return connectSerial(m_irCommPortName, 115200);
}

QCoro::Task<bool> TKorLink::connectDock()
{
    const LifeGuard life = m_life.Guard();
    // The QPointer turns null if the dock is destroyed during an await, and each resume checks it.
    QPointer<TCalderwickVX8Dock> dock = m_dock;
    // Bound first, so an instrument reported while the dock is being set up is not missed.
    bindDock();
    if (!dock->IsEnabled()) {
        const bool enabled = co_await dock->EnableDock(true);
        if (!life || !dock)
            co_return false;
        if (!enabled) {
            trace(QStringLiteral("Connect: the dock could not be enabled"));
            co_return false;
        }
    }
#ifdef VX8_HAVE_USB_DEVICE
    // The owner of the dock's USB device lets its transfers run.
    if (TUSBDevice* usb = dock->USBDevice())
        usb->SetHalted(false);
#endif
    // Let the dock settle before asking for slave mode.
    co_await QCoro::sleepFor(50ms);
    if (!life || !dock)
        co_return false;
    if (!dock->IsEnabled()) {
        // The dock went (its cable pulled) while it settled: nothing to ask it.
        trace(QStringLiteral("Connect: the dock was disabled"));
        co_return false;
    }

    // Asks again until the dock acknowledges and is not busy. It waits 200 ms after a busy answer
    // and 500 ms after no answer, and gives up once m_slaveModeTimeOutMs has passed since the
    // first request.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const dock::BusyReply reply = co_await dock->SetDockMode(true);
        if (!life || !dock)
            co_return false;
        const bool answered = reply.acknowledged;
        if (answered && !reply.busy)
            break;
        if (!dock->IsEnabled()) {
            // Released meanwhile (its firmware check ended the program, its cable was pulled):
            // a disabled dock is not asked again.
            trace(QStringLiteral("Connect: the dock was disabled"));
            co_return false;
        }
        if (waited.elapsed() >= m_slaveModeTimeOutMs) {
            LocalDebugString(QStringLiteral("Connect: the dock did not accept slave mode within %1 s")
                                 .arg(m_slaveModeTimeOutMs / 1000.0),
                             lcInstr());
            co_return false;
        }
        co_await QCoro::sleepFor(answered ? 200ms : 500ms);
        if (!life || !dock)
            co_return false;
    }
    co_return true;
}

void TKorLink::Disconnect()
{
    trace(QStringLiteral("Disconnect"));
    // Returns at once. The link goes down later, when the dock reports through
    // OnInstrumentDisconnected.
    if (m_dock) {
        // Queued: the instrument is released after the current event has finished.
        QPointer<TCalderwickVX8Dock> dock = m_dock;
        QTimer::singleShot(0, this, [dock] {
            if (dock)
                QCoro::connect(dock->DisconnectInstrument(), dock.data(), [](bool) {});
        });
        return;
    }
    closeSerial();
}

// ---- Direct serial carrier -------------------------------------------------------------------

bool TKorLink::connectSerial(const QString& portName, int baud)
{
    // Any open port is closed first, which reports the link down if it was up.
    closeSerial();
    m_serial = std::make_unique<QSerialPort>();
    m_serial->setPortName(portName);
    m_serial->setBaudRate(baud);
    m_serial->setDataBits(QSerialPort::Data8);
    m_serial->setParity(QSerialPort::NoParity);
    m_serial->setStopBits(QSerialPort::OneStop);
    m_serial->setFlowControl(QSerialPort::NoFlowControl);
    connect(m_serial.get(), &QSerialPort::readyRead, this, [this] {
        // Parsed from the event loop, never inside the notification.
        QMetaObject::invokeMethod(this, &TKorLink::onSerialData, Qt::QueuedConnection);
    });
    connect(m_serial.get(), &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::ResourceError) {
            trace(QStringLiteral("Serial port lost"));
            QMetaObject::invokeMethod(this, &TKorLink::closeSerial, Qt::QueuedConnection);
        }
    });
    // On failure the port object is dropped and the link marked down.
    if (!m_serial->open(QIODevice::ReadWrite)) {
        LocalDebugString(
            QStringLiteral("Cannot open serial port %1: %2").arg(portName, m_serial->errorString()),
            lcInstr());
        m_serial.reset();
        setDirectState(false);
        return false;
    }
    m_receiveBuffer = {};
    setDirectState(true);
    return true;
}

void TKorLink::closeSerial()
{
    if (!m_serial)
        return;
    // Signals are disconnected before closing, so no queued read or error handler runs against a
    // closed port.
    m_serial->disconnect(this);
    m_serial->close();
    m_serial.reset();
    setDirectState(false);
}

void TKorLink::setDirectState(bool connected)
{
    // m_closing is cleared every time, but the callbacks run only when the state actually changes.
    const bool was = m_connected;
    m_connected = connected;
    m_closing = false;
    if (was == connected)
        return;
    if (connected && OnLinkUp)
        OnLinkUp(this, true);
    if (!connected) {
        m_replyTimer.stop();
        if (OnLinkDown)
            OnLinkDown(this, false);
    }
}

void TKorLink::onSerialData()
{
    if (!m_serial)
        return;
    const QByteArray data = m_serial->readAll();
    if (data.isEmpty())
        return;
    // Unframed families pass each raw chunk to onUserData, where the message-index filter applies.
    if (!korframe::isFramed(m_type)) {
        onUserData(data);
        return;
    }
    m_receiveBuffer.add(data);
    // On overflow the buffer is discarded and the timer stopped, so the current command gets
    // neither a reply nor a time-out.
    if (m_receiveBuffer.bytes.size() > korframe::MaxReceiveBuffer) {
        m_receiveBuffer = {};
        m_replyTimer.stop();
        return;
    }
    // Framed messages go through deliver and skip the index filter. Extraction continues only
    // while another end character remains in the buffer.
    while (auto message = korframe::GetTessaryMsg(m_receiveBuffer, m_type)) {
        m_replyTimer.stop();
        deliver(*message);
        if (!m_receiveBuffer.bytes.contains(korframe::EndChar))
            break;
        m_receiveBuffer.frameComplete = true;
    }
}

} // namespace vx8
