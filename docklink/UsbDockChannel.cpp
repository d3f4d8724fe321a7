/*
 * Runs a USB dock's link over a TUSBDevice it does not own. A QPointer tells whether the device
 * still exists. The device's OnPipeData callback passes pipe 2 input to the control stream and
 * pipe 1 input to the user stream. Open sets m_linkUp from the device's connection and watches the
 * pipes. Close, the device's destruction, or a pipe settling while the device is disconnected
 * clears m_linkUp. Of these, only the last two raise OnLost, and only on the change from up to
 * down.
 */
#include "UsbDockChannel.h"

#include "common/Trace.h"
#include "transport/USBDevice.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace vx8 {

namespace {
constexpr int PipeUserOut = 0;
constexpr int PipeUserIn = 1;
constexpr int PipeControlIn = 2;
constexpr int PipeControlOut = 3;
} // namespace

UsbDockChannel::UsbDockChannel(TUSBDevice* device, QObject* parent) : QObject(parent), m_device(device)
{
    m_guard = m_device;
    // A device destroyed under the link ends the link (without touching the device).
    connect(m_device, &QObject::destroyed, this, [this] {
        // Testing m_linkUp first means OnLost is raised once, however the link ends.
        if (m_linkUp) {
            m_linkUp = false;
            lost();
        }
    });
    m_device->SetDeviceType(TDeviceType::tpCalderwickVX8);
    m_device->OnPipeData = [this](QObject*, int pipe, int) { onPipeData(pipe); };
}

UsbDockChannel::~UsbDockChannel()
{
    m_life.End();
    // The callback is cleared only while the device still exists; a destroyed device is never
    // touched.
    if (m_guard)
        m_device->OnPipeData = nullptr; // nothing of this channel's is called any more
}

void UsbDockChannel::lost()
{
    if (OnLost)
        OnLost();
}

bool UsbDockChannel::connected() const
{
    return m_guard && m_device->IsConnected();
}

bool UsbDockChannel::halted() const
{
    return m_guard && m_device->Halted();
}

bool UsbDockChannel::IsOpen() const
{
    return m_linkUp && connected();
}

int UsbDockChannel::send(int pipe, const QByteArray& bytes)
{
    // A device that is gone gives -1, which callers treat like a failed send (any negative count).
    if (!m_guard)
        return -1;
    const int n = m_device->SendData(pipe, bytes);
    if (n < 0)
        LocalDebugString(QStringLiteral("TCalderwickVX8Dock - USB send on pipe %1 failed").arg(pipe), lcDock());
    return n;
}

int UsbDockChannel::UserBytesQueued() const
{
    if (!m_guard)
        return 0;
    const TUSBPipe* p = m_device->Pipe(PipeUserOut);
    // Counts bytes still waiting in the user-out pipe's output buffer. Gives 0 without a device or
    // that pipe.
    return p ? p->OutputBufferCount() : 0;
}

void UsbDockChannel::WriteControl(const QByteArray& bytes)
{
    // A halted device is reported (with the flag true) but the command is still handed to it.
    if (halted() && OnMessage)
        OnMessage(QStringLiteral("Cant Send, Usb Device is Halted!"), true);
    send(PipeControlOut, bytes);
}

QCoro::Task<bool> UsbDockChannel::WriteUser(QByteArray bytes, int)
{
    // drainMs is ignored. Success means the device accepted the bytes and the link is still up.
    const bool sent = send(PipeUserOut, bytes) >= 0;
    co_return sent && IsOpen();
}

void UsbDockChannel::onPipeData(int pipe)
{
    if (!m_guard || !OnReceived)
        return;
    TUSBPipe* p = m_device->Pipe(pipe);
    if (!p)
        return;
    // Input from the output pipes (0 and 3) is ignored.
    if (pipe == PipeControlIn)
        OnReceived(Stream::Control, p->TakeInput());
    else if (pipe == PipeUserIn)
        OnReceived(Stream::User, p->TakeInput());
}

// The pipes report when their output settles, which includes their closing; a closed device
// (removal or Close) ends the link and fails a command still waiting.
void UsbDockChannel::watchPipes()
{
    for (int n = 0; n < m_device->PipeCount(); ++n) {
        TUSBPipe* p = m_device->Pipe(n);
        // UniqueConnection keeps repeated Opens from connecting the same pipe twice, which would
        // call pipeSettled twice per event.
        connect(p, &TUSBPipe::outputSettled, this, &UsbDockChannel::pipeSettled, Qt::UniqueConnection);
    }
}

void UsbDockChannel::pipeSettled()
{
    if (m_linkUp && !connected()) {
        m_linkUp = false;
        lost();
    }
}

QCoro::Task<bool> UsbDockChannel::Open()
{
    const LifeGuard life = m_life.Guard();
    if (!m_guard)
        co_return false;
    m_device->OnPipeData = [this](QObject*, int pipe, int) { onPipeData(pipe); };
    // Without a chosen device, the first one in a fresh device list is used.
    if (m_device->DeviceName().isEmpty()) {
        m_device->UpdateDeviceList();
        if (m_device->DeviceList().isEmpty()) {
            if (OnMessage)
                OnMessage(QStringLiteral("No devices found!"), false);
            co_return false;
        }
        m_device->SetDeviceName(m_device->DeviceList().first());
    }
    m_device->Open(); // leaves the device halted; its owner clears the halt
    m_linkUp = m_device->IsConnected();
    if (m_linkUp)
        watchPipes();
    // Yields once to the event loop, so Open always finishes asynchronously. The channel may be
    // destroyed meanwhile, hence the guard check.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!life)
        co_return false;
    co_return IsOpen();
}

void UsbDockChannel::Close()
{
    // m_linkUp is cleared before the device closes, so the pipes settling as it closes do not
    // raise OnLost for this deliberate close.
    m_linkUp = false;
    if (m_guard)
        m_device->Close();
}

} // namespace vx8
