#pragma once

#include "DockFrameTypes.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QPointer>
#include <QString>

#include <chrono>

namespace vx8 {

class DockFrameView;
class DockLinkPort;
class TDockController;
struct TDockFrameState;

// The start-up dialogue of a dock frame: the dock enabled and found free, its configuration read
// (twice at most), the e-mail settings and the dock name written back, its clock set, slave mode,
// the stored test records downloaded, the dock registered, the firmware check started.
class TDockStartUp
{
public:
    explicit TDockStartUp(TDockController& core);

    QCoro::Task<bool> DockEnable();
    QCoro::Task<bool> DockStartUp(bool enable, const QString& flashFileName, int pageIndex);
    void UpdateScreenInfo(const QString& calNow, const QString& skipCal);
    // The calibration policy text of lbl_Info.
    static QString ScreenInfoText(const QString& calNow, const QString& skipCal, const QString& o2Flag);

    static constexpr int ProgramProtocolVersion = 1;
    inline static const QString DownloadAddress = QStringLiteral("www.calderwick.com/downloads");

private:
    QCoro::Task<bool> startUp(quint64 generation, bool enable, const QString& flashFileName, int pageIndex);
    QCoro::Task<int> configuredSteps(quint64 generation, const DockFrameSettings& s);
    static qint64 wholeSecondsLeft(const QDeadlineTimer& deadline, std::chrono::milliseconds window);
    QCoro::Task<int> waitForFreeDock(quint64 generation); // 1 free, 0 busy, -1 abandoned
    QCoro::Task<int> slaveDock(quint64 generation);
    bool stillCurrent(const QPointer<TDockController>& self, quint64 generation) const;
    void tmrFlashUploadTimer();
    DockFrameView* view() const;

    TDockController& m_core;
    TDockFrameState& m_state;
    bool m_configRead = false;
};

} // namespace vx8
