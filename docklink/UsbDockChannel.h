#pragma once

#include "DockChannel.h"

#include "common/Lifetime.h"

#include <QObject>
#include <QPointer>

namespace vx8 {

class TUSBDevice;

// A USB dock's device: pipe 3 carries commands to the dock, pipe 2 its replies and events, pipe
// 0 user data to the dock and pipe 1 user data from it. The device is not owned; a device
// destroyed or closed under the channel ends the link.
class UsbDockChannel : public QObject, public DockChannel
{
    Q_OBJECT
public:
    explicit UsbDockChannel(TUSBDevice* device, QObject* parent = nullptr);
    ~UsbDockChannel() override;

    TUSBDevice* Device() const { return m_device; }

    bool IsOpen() const override;
    QCoro::Task<bool> Open() override;
    void Close() override;
    void WriteControl(const QByteArray& bytes) override;
    bool WritesWhileClosed() const override { return false; }
    QCoro::Task<bool> WriteUser(QByteArray bytes, int drainMs) override;
    int UserBytesQueued() const override;

private:
    bool connected() const;
    bool halted() const;
    int send(int pipe, const QByteArray& bytes);
    void onPipeData(int pipe);
    void watchPipes();
    void pipeSettled();
    void lost();

    TUSBDevice* m_device;
    QPointer<QObject> m_guard; // the device, while it exists
    bool m_linkUp = false;
    Lifetime m_life;
};

} // namespace vx8
