#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <chrono>

class QScrollArea;
class QTabWidget;
class QVBoxLayout;
class QWidget;

namespace vx8 {

class TfraDockInfo;
class TfraDockStatus;
class TfraListenDockStatus;

// The firmware file the listening mode compares a dock with: its header, read by the program.
struct ListenFlashFile
{
    bool exists = false;
    bool valid = false; // the type marker of this dock's files
    int version = 0;    // version x 100
    QByteArray dateTimeText;
};

// The listening mode of a dock frame: one frame visits every listening dock in turn at the query
// interval, downloads the test records each stored meanwhile into the results database, and shows
// one status panel per dock. The pings of all docks of a round go out at once, so docks that do
// not answer cost one ping time-out together, not one each; the docks that answered are then
// queried one after the other over the frame's one dock link.
class TListeningMode : public QObject
{
    Q_OBJECT
public:
    explicit TListeningMode(TfraDockInfo& frame);
    ~TListeningMode() override;

    // The addresses of the listening docks (the dock definitions' LISTENING rows).
    QStringList Addresses;
    // The query interval and its units come from the frame's settings; the notice of a newer
    // firmware file is shown once per program run (the frame's host keeps that).

    // The header of a firmware file of "DockFlash/" by its name.
    static ListenFlashFile ReadFlashFile(const QString& fileName);

    bool ListeningModeStartUp(QTabWidget* pageControl, QWidget* dockTab, const QString& flashFileName,
                              TfraDockStatus* statusFrame, int pageIndex);
    void tmr_ListeningModeTimer();
    QCoro::Task<bool> ListeningModeDownload(bool first);
    // Pings the panel's dock: 2 answered, 1 not within DockTimeout + 1 s.
    QCoro::Task<quint8> PingListenDock(int index);
    TfraListenDockStatus* CreateOneListenFrame();
    // Milliseconds of N minutes (units 1), hours (2) or days (3); 10 minutes for other units. The
    // value is capped to what a timer can hold.
    static int ListenIntervalCal(int interval, int units);
    // Whether the dock the link reads now should get the file (its firmware is older).
    QCoro::Task<bool> CheckForFlashUpdate(QString fileName);

    // How long a busy dock is asked again before it counts as not enabled (tests shorten it).
    std::chrono::milliseconds BusyWindow{10000};

    QList<TfraListenDockStatus*> Panels;
    QScrollArea* scrListeningDocks = nullptr;
    int FTotalRecords = 0;
    bool FFirstListenQuery = false;
    bool RoundRunning() const { return m_running; }

signals:
    void RoundFinished(bool ok);

private:
    QCoro::Task<void> queryDock(int index, quint8 pinged, bool first, int* failures);
    QCoro::Task<void> disableLink();
    QString timeText() const;

    TfraDockInfo& m_frame;
    QWidget* m_panelBox = nullptr;
    QVBoxLayout* m_panelLayout = nullptr;
    int m_created = 0;
    bool m_running = false;
};

} // namespace vx8
