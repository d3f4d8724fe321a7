#pragma once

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
class TDockEventHandlers;
class TDockStartUp;
class TDockTrafficWriter;
class TNetworkSupervision;
class TVocListLoader;

// What the frame's owner and the other parts of the frame plug into its logic.
struct TDockFrameHooks
{
    std::function<DockFrameSettings()> Settings;
    // The results database the VOC list is loaded from (nothing set: no database).
    std::function<TDBSettings()> ResultsDatabase;
    // Dock definitions: by serial text and by address.
    std::function<DockDescriptionInfo(const QString& serialText)> GetDockDescriptionBySerial;
    std::function<DockDescriptionInfo(const QString& address)> GetDockDescriptionByAddress;
    // Registers the dock in the dock definitions; true when the serial stored for it changed.
    std::function<bool(const QString& serialText, const QString& address, bool overEthernet,
                       bool ethernetInstalled, const QString& description)>
        UpdateDockInfo;
    // The dock configuration view: fills the page from the configuration read last.
    std::function<QCoro::Task<void>()> ShowDockConfiguration;
    std::function<void()> DockConfigUpdated;
    // Deletes the oldest Count test records in the dock and reads the configuration again.
    std::function<QCoro::Task<bool>(bool WriteBack, bool SlaveFirst, bool Silent, int Count)> ClearDockEeprom;
    std::function<void()> HideSplash;
    // Download of the dock's stored test records (results database).
    std::function<QCoro::Task<bool>()> DockDownload;
    // The dock firmware check run once after the start-up; clears FStartUpDownloading when done.
    std::function<QCoro::Task<void>()> FirmwareCheck;
    // Input box: text entered, or nothing when cancelled.
    std::function<std::optional<QString>(const QString& title, const QString& prompt, const QString& def)> InputBox;
    // Starts the end-of-test database update of the instrument the dock has just released
    // (Cmd_Disc) on channel 2, with a snapshot of its test; logs "Database Update Task Started...".
    std::function<void()> StartDatabaseUpdate;
    // Sensor slot 0 holds an O2 sensor that still needs its nitrogen calibration.
    std::function<bool()> O2NeedsNitrogenCal;
    std::function<void()> PlayFaultSound;
    // Ends the program (a start-up or firmware upgrade that asks the application to end).
    std::function<void()> TerminateApplication;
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
// Everything visible goes through a DockFrameView and every question through a Prompter: it owns
// no widget.
class TDockController : public QObject, public TDockFrameHooks
{
    Q_OBJECT
public:
    // The logic of a frame on the frame's own state.
    TDockController(TDockFrameState& state, DockFrameView* view, Prompter* prompter, QObject* parent = nullptr);
    // The logic without a widget frame (tests, benchmarks): it keeps a state of its own.
    TDockController(DockFrameView* view, Prompter* prompter, QObject* parent = nullptr);
    ~TDockController() override;

    TDockFrameState& State() { return m_state; }
    const TDockFrameState& State() const { return m_state; }

    void SetView(DockFrameView* view) { m_view = view; }
    DockFrameView* View() const { return m_view; }
    Prompter* Prompt() const { return m_prompter; }

    // The dock link; not owned (the frame owns the link and outlives this object's use of it).
    void SetLink(DockLinkPort* link) { m_link = link; }
    DockLinkPort* Link() const { return m_link; }

    // The settings as they are now (defaults without a Settings hook).
    DockFrameSettings CurrentSettings() const;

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

    // The debug window the writers use: the one set here, else the program's (null when none).
    DebugSink* DebugWindow() const;
    void SetDebugSink(DebugSink* sink) { m_debugSink = sink; }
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
    Prompter* m_prompter;
    DockLinkPort* m_link = nullptr;
    std::unique_ptr<TGenericThread> m_worker;
    Lifetime m_life;
    bool m_startUpDownloading = false;
    DebugSink* m_debugSink = nullptr;
    Pinger* m_ping = nullptr;
    QPointer<Pinger> m_pingOverride;
    std::unique_ptr<TDockStartUp> m_startUp;
    std::unique_ptr<TDockEventHandlers> m_events;
    std::unique_ptr<TDockTrafficWriter> m_traffic;
    std::unique_ptr<TVocListLoader> m_vocLoader;
    std::unique_ptr<TNetworkSupervision> m_network;
};

} // namespace vx8
