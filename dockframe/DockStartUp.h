#pragma once

#include "DockFrameTypes.h"

#include "common/Lifetime.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QString>

#include <chrono>
#include <functional>

namespace vx8 {

namespace dock {
struct BusyReply;
}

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
    // How a poll of the dock's busy state ended: free, still busy after its window, the link
    // went down, or given up because the start-up or its frame has gone.
    enum class DockPoll { Free, Busy, LinkLost, Abandoned };
    // The answer to one question: only an answered "B" (or a question the dock left unanswered)
    // is a busy dock; a question that failed because the link is down is not.
    enum class Answer { Free, Busy, LinkDown };
    // How the steps after the configuration read ended.
    enum class Configured { Succeeded, Ended, LinkLost };
    struct PollSpec
    {
        std::function<void()> beforeFirst;
        std::function<void()> afterFirst;
        std::function<QCoro::Task<Answer>(LifeGuard)> ask;
        std::function<bool(qint64 secondsLeft)> askAt;
        QString waitingText;
        bool boldAfter = false;
    };

    QCoro::Task<bool> startUp(LifeGuard life, bool enable, const QString& flashFileName, int pageIndex);
    QCoro::Task<Configured> configuredSteps(LifeGuard life, const DockFrameSettings& s);
    static qint64 wholeSecondsLeft(const QDeadlineTimer& deadline, std::chrono::milliseconds window);
    QCoro::Task<DockPoll> pollUntilFree(LifeGuard life, PollSpec plan);
    QCoro::Task<DockPoll> waitForFreeDock(LifeGuard life);
    QCoro::Task<DockPoll> slaveDock(LifeGuard life);
    // The start-up's generation is current and the frame still has its link.
    bool current(const LifeGuard& life) const;
    static Answer answerOf(const dock::BusyReply& reply);
    // The link went down during the start-up: said at once in the process log and the status bar.
    void reportLinkLost(const QString& step);
    void tmrFlashUploadTimer();
    DockFrameView* view() const;

    TDockController& m_core;
    TDockFrameState& m_state;
    bool m_configRead = false;
};

} // namespace vx8
