#pragma once

#include "DockFrameServices.h"
#include "DockFrameState.h"
#include "DockFrameTypes.h"
#include "DockFrameView.h"
#include "DockLinkPort.h"
#include "GenericThread.h"
#include "Pinger.h"

#include "common/Lifetime.h"
#include "common/db/DBSettings.h"
#include "instrument/VocList.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vx8 {

class DebugSink;
class Prompter;
class TKor7;
class TDockEventHandlers;
class TDockStartUp;
class TDockTrafficWriter;
class TNetworkSupervision;
class TVocListLoader;

// What the parts of a frame plug into its logic. The frame sets every one of them when it is
// made (a controller without a widget frame, in a test, gets those its test needs).
struct TDockFrameHooks
{
    // The dock configuration view: fills the page from the configuration read last.
    std::function<QCoro::Task<void>()> ShowDockConfiguration;
    std::function<void()> DockConfigUpdated;
    // Deletes the oldest Count test records in the dock and reads the configuration again.
    std::function<QCoro::Task<bool>(bool WriteBack, bool SlaveFirst, bool Silent, int Count)> ClearDockEeprom;
    // Download of the dock's stored test records (results database).
    std::function<QCoro::Task<bool>()> DockDownload;
    // The dock firmware check run once after the start-up; clears FStartUpDownloading when done.
    std::function<QCoro::Task<void>()> FirmwareCheck;
    // Starts the end-of-test database update of the instrument the dock has just released
    // (Cmd_Disc) on channel 2, with a snapshot of its test; logs "Database Update Task Started...".
    std::function<void()> StartDatabaseUpdate;
    // Sensor slot 0 holds an O2 sensor that still needs its nitrogen calibration.
    std::function<bool()> O2NeedsNitrogenCal;
    std::function<void()> PlayFaultSound;
    // Raised after an instrument event has set FTestState (inserted, in range, connected,
    // removed), so that the test cycle runs its entry action even when the next event comes first.
    std::function<void(TestState state)> OnInstrumentEvent;
};

// The logic of one dock frame (TfraDockInfo). It works on the frame's state (TDockFrameState),
// owns the frame's worker thread and is made of parts with one task each:
//   TDockStartUp        the start-up dialogue with the dock (DockStartUp.h)
//   TDockEventHandlers  the dock's and the USB device's events (DockEventHandlers.h)
//   TDockTrafficWriter  the dock and instrument traffic lines of the debug window (DockTrafficWriter.h)
//   TVocListLoader      the VOC gas list of the results database (VocListLoader.h)
// The test cycle runs as the worker's channel 1 (the tick), resumed by ResumeTick.
// Everything visible goes through a DockFrameView, every question through the prompter of its
// services and everything of the program around it through their host: it owns no widget.
class TDockController : public QObject, public TDockFrameHooks
{
    Q_OBJECT
public:
    // The logic of a frame on the frame's own state.
    TDockController(TDockFrameState& state, DockFrameView* view, const DockFrameServices& services,
                    QObject* parent = nullptr);
    // The logic without a widget frame (tests, benchmarks): it keeps a state of its own.
    TDockController(DockFrameView* view, const DockFrameServices& services, QObject* parent = nullptr);
    ~TDockController() override;

    TDockFrameState& State() { return m_state; }
    const TDockFrameState& State() const { return m_state; }

    void SetView(DockFrameView* view) { m_view = view; }
    DockFrameView* View() const { return m_view; }
    Prompter* Prompt() const { return &m_services.prompter(); }
    // What the program gives the frame: prompter and host.
    const DockFrameServices& Services() const { return m_services; }
    DockFrameHost& Host() const { return m_services.host(); }

    // The dock link; not owned (the frame owns the link and outlives this object's use of it).
    void SetLink(DockLinkPort* link) { m_link = link; }
    DockLinkPort* Link() const { return m_link; }
    // The instrument component on the dock link; not owned (the frame's).
    void SetInstrument(TKor7* kor7);
    // The time-out of the instrument's commands, in seconds (the start-up sets it from the
    // settings); nothing without an instrument component.
    void SetInstrumentCommandTimeOut(int seconds);

    // The settings as they are now (the host's).
    DockFrameSettings CurrentSettings() const;
    // The dock definitions through the host; what went wrong reading or writing them is shown in
    // panel 2 of the frame's status bar.
    DockDescriptionInfo DockDescription(bool bySerial, const QString& key);
    // Registers the dock; true when the serial stored for it changed.
    bool UpdateDockInfo(const QString& serialText, const QString& address, bool overEthernet, bool ethernetInstalled,
                        const QString& description);

    // The frame's worker thread: channel 1 is the test-cycle tick, channel 2 the jobs.
    TGenericThread& Worker() { return *m_worker; }
    // The tick runs again within about 10 ms.
    void ResumeTick();

    // Ends with the logic; its generation changes with every start-up: a wait begun under
    // another generation ends.
    Lifetime& Life() { return m_life; }

    // ---- The parts ----
    TDockStartUp& StartUp() { return *m_startUp; }
    TDockEventHandlers& Events() { return *m_events; }
    TDockTrafficWriter& Traffic() { return *m_traffic; }
    TVocListLoader& VocLoader() { return *m_vocLoader; }
    TNetworkSupervision& Network() { return *m_network; }

    // ---- The operations the main window calls (the start-up's) ----
    QCoro::Task<bool> DockEnable();
    // The start-up dialogue; the index is kept for selecting the frame's tab.
    QCoro::Task<bool> DockStartUp(bool enable, const QString& flashFileName, int pageIndex);
    void UpdateScreenInfo(const QString& calNow, const QString& skipCal);

    // The VOC gas names of the results database, loaded afresh by every start-up (empty without
    // a database; the start-up does not wait for it). VocListLoaded reports each load.
    TVocList& VocList();
    void LoadVocList();
    bool VocListLoading() const;

    // The debug window the writers use: the host's (null when there is none).
    DebugSink* DebugWindow() const;
    // Appends a line to the debug window (nothing without one), clearing it first when it holds
    // more than 500 lines and `capped` is set.
    void WriteDebugLine(const QString& line, bool capped = true);

    // The ICMP echo of the network supervision (tests put one of their own in its place; not
    // owned then, null gives the frame's own back).
    Pinger* Ping() const { return m_pingOverride ? m_pingOverride.data() : m_ping; }
    void SetPinger(Pinger* pinger) { m_pingOverride = pinger; }

    bool StartUpDownloading() const { return m_startUpDownloading; }
    void SetStartUpDownloading(bool on);

    // tmr_NetworkActivity (network supervision) and tmrFlashUpload (the firmware check after the
    // start-up).
    QTimer tmr_NetworkActivity;
    QTimer tmrFlashUpload;

    // The two 30-second windows of the start-up (free dock, slave mode), the pause between its
    // polls and the pause before the second configuration read. Tests shorten them.
    std::chrono::milliseconds FreeDockWindow{30000};
    std::chrono::milliseconds PollInterval{100};
    std::chrono::milliseconds RetryPause{1000};

signals:
    void StartUpDownloadingChanged(bool downloading);
    // A VOC list load ended: ok is false when the results database could not be read.
    void VocListLoaded(bool ok, const QString& error);

private:
    std::unique_ptr<TDockFrameState> m_ownState; // only without a widget frame
    TDockFrameState& m_state;
    DockFrameView* m_view;
    DockFrameServices m_services;
    DockLinkPort* m_link = nullptr;
    QPointer<TKor7> m_instrument;
    std::unique_ptr<TGenericThread> m_worker;
    Lifetime m_life;
    bool m_startUpDownloading = false;
    Pinger* m_ping = nullptr;
    QPointer<Pinger> m_pingOverride;
    std::unique_ptr<TDockStartUp> m_startUp;
    std::unique_ptr<TDockEventHandlers> m_events;
    std::unique_ptr<TDockTrafficWriter> m_traffic;
    std::unique_ptr<TVocListLoader> m_vocLoader;
    std::unique_ptr<TNetworkSupervision> m_network;
};

} // namespace vx8
