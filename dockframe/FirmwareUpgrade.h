#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>


class QGroupBox;
class QLabel;
class QProgressBar;

namespace vx8 {

class TfraDockInfo;

// The dock firmware check a live dock's frame runs once after its start-up: the newest file of
// "DockFlash/" compared with the dock's firmware and, when the file is newer, the kernel loaded and
// the flash programmed, with the "Flash Upload" display and its progress. While it runs the frame's
// FFlashUploading is set; after a successful upgrade FFirmwareUploaded stays set (the program must
// be restarted).
class TFirmwareUpgrade : public QObject
{
    Q_OBJECT
public:
    explicit TFirmwareUpgrade(TfraDockInfo& frame);

    // The question of the first dock that needs an upgrade is asked once for all docks (the
    // frame's host keeps whether it was asked).
    QCoro::Task<void> CheckUpdateFlash();
    // The link's progress (kernel blocks, image, Ethernet chunks).
    void VexaExpressDock1xFlashProgress(int total, int remain);

    // The "Flash Upload" display.
    QGroupBox* gDockFlashUpload = nullptr;
    QLabel* lblDockCurrentFlashValue = nullptr;
    QLabel* lblDockNewFlashValue = nullptr;
    QLabel* lblDockNewFlashDateValue = nullptr;
    QProgressBar* gauDockFlashProgress = nullptr;
    QLabel* lblDockFlashProgress = nullptr;

private:
    QCoro::Task<void> releaseDock();
    QCoro::Task<void> releaseDockAndEnd();
    void endApplication();
    QCoro::Task<void> check();

    TfraDockInfo& m_frame;
};

} // namespace vx8
