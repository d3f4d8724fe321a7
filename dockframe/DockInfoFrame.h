#pragma once

#include "dockframe/DockController.h"
#include "dockframe/DockFrameView.h"
#include "dockframe/TestCycle.h"
#include "dockframe/TestCycleView.h"
#include "dockframe/TestResults.h"
#include "common/AsyncWake.h"
#include "records/DatabaseUpdateJob.h"
#include "records/InstrumentLogs.h"
#include "records/QCFile.h"
#include "records/StoredRecordDownload.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLineEdit;
class QGroupBox;
class QLabel;
class QMenu;
class QAction;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTimer;

namespace vx8 {

class BarGauge;
class DockLinkAdapter;
class LedIndicator;
class Pinger;
class Prompter;
class TDockDatabaseTask;
class TCalderwickVX8Dock;
class TInstrumentView;
class TKor7;
class TKorLink;
class TUSBDevice;
class TfraDockStatus;
class TDockConfigView;
class TListeningMode;
class TFirmwareUpgrade;

// The controller frame of one dock: one per live dock, and one that serves every listening dock.
// The main window creates it hidden on a hidden tab, starts it, shuts its dock down when it is
// idle and frees it at the end of the close sequence. It is made with the services the main window
// builds for all its frames (DockFrameServices.h) and wires every part of itself from them when it
// is made: there is nothing left for its owner to plug in.
//
// The frame is the view: its logic (start-up dialogue, dock events, worker thread) is the
// TDockController it owns, which shows everything through the DockFrameView this frame
// implements. Every change to one of the frame's LEDs is made to the summary frame's LED of the
// same name as well, in the same order.
// Holds the frame's logic, constructed before the frame's members that refer to its fields.
// The frame owns its state; its logic works on it.
struct FrameCoreHolder
{
    explicit FrameCoreHolder(const DockFrameServices& services)
        : FCore(std::make_unique<TDockController>(FState, nullptr, services))
    {
    }
    TDockFrameState FState;
    std::unique_ptr<TDockController> FCore;
};

class TfraDockInfo : public QWidget, protected FrameCoreHolder, public DockFrameView, public TestCycleView
{
    Q_OBJECT
public:
    explicit TfraDockInfo(const DockFrameServices& services, QWidget* parent = nullptr);
    ~TfraDockInfo() override;

    // The hooks between the frame's parts that the frame fills when it is made, named where one
    // is left unset (nothing for a frame as it is made: whatever a part reaches through a hook
    // must be there in the program, not only where a test sets it).
    QStringList MissingCollaborators();

    // The logic and state of the frame.
    TDockController& Core() { return *FCore; }
    const TDockController& Core() const { return *FCore; }

    // The frame's private state (read-only for other folders; the main window sets the fields
    // below).
    const TDockFrameState& State() const { return FState; }

    // Frame state the main window reads and sets.
    bool& FFrameActive;
    bool& FIdle;
    bool& FShutDownDone;
    bool& FShuttingDown;
    bool& FStartUpCancel;
    bool& FFirmwareUploaded;
    QString& FDockDescription;
    bool FConfigChanged = false; // the dock configuration was edited and not yet sent
    // True while the start-up download and firmware check run; StartUpDownloadingChanged follows it.
    bool StartUpDownloading() const { return FCore->StartUpDownloading(); }

    // The dock link (owned).
    TCalderwickVX8Dock* VexaExpressDock1 = nullptr;
    // The dock's USB device (owned), the dock link's USB device from construction on. The main
    // window frees it for a network dock (ReleaseUSBDevice) and names the device of a USB dock.
    TUSBDevice* USBDevice1 = nullptr;
    // A network dock: the link's USB device nil and the frame's own device freed.
    void ReleaseUSBDevice();
    // Set through FFlashUploading while a firmware upgrade of the dock runs.
    bool& FFlashUploading;
    // The instrument link through the dock link (owned), and the instrument protocol on it.
    TKorLink* KorLink1 = nullptr;
    TKor7* Mellic1 = nullptr;
    // The ICMP echo of the network supervision (the controller's).
    Pinger* FPing = nullptr;
    // Stands in for the hidden certificate frame until the certificates are built.
    QWidget* FCertificate = nullptr;
    // What the certificate shows: filled when a test record is reported.
    CertificateContents FCertificateContents;
    // Prints the certificate of the kind with FCertificateContents (the certificate printing is
    // called from here).
    virtual void PrintCertificate(CertificateKind kind);
    // ---- Test results ----
    // The report of the dock's test record, the check LEDs, the certificate and the battery
    // display (the dock's battery events reach it).
    std::unique_ptr<TTestResults> FTestResults;
    // The fault sound's player.
    TFaultSound* StockAudioPlayer1 = nullptr;
    // What the report reads besides the record: the settings, the dock's firmware and serial, the
    // bump limits and audio values of the dock configuration read last.
    TestReportSettings ReportSettings() const;
    // Reads the dock's test record (GTR) and reports it; false when it could not be read.
    QCoro::Task<bool> DisplayTestResults(QString instrSerialText, int firmwareWord);
    // Plays the fault sound the settings name (the argument is not used); failures are logged.
    void PlaySound(const QString& fileName = QString());
    // A new instrument: the level bar hidden and the battery flags cleared.
    void ResetBatteryDisplay() override;

    // The frame's pop-up menu: "Debug Window" (enabled while the debug window exists), "Exit".
    QMenu* PopupMenu1 = nullptr;
    QAction* DebugWindow1 = nullptr;
    QAction* Exit1 = nullptr;
    void DebugWindow1Click();

    QTimer* tmr_NetworkActivity = nullptr; // network supervision of an idle network dock
    QTimer* tmr_ListeningMode = nullptr;   // query rounds of the listening docks

    // ---- The dock configuration ("Dock" page) ----
    // The page: configuration controls, gas inlets, service controls, Ethernet settings. The
    // group boxes and buttons below that other parts of the frame switch are its widgets.
    TDockConfigView* fraDockConfig = nullptr;
    void UpdateControlHighlights() override;
    // Deletes the oldest Count test records in the dock (the page's operation).
    QCoro::Task<bool> ClearDockEeprom(bool WriteBack, bool SlaveFirst, bool Silent, int Count);
    // The dock's report of an e-mail it sent (event "D"): one line in the process log.
    void VexaExpressDock1EmailDelivered(bool delivered);

    // ---- components ----
    QTabWidget* pgeDockInfo = nullptr;
    QWidget* tsExpressDock = nullptr;
    QWidget* tsInstrument = nullptr;
    QGroupBox* gbMLStatus = nullptr;
    LedIndicator* ledMLDetected = nullptr;
    LedIndicator* ledMLConnected = nullptr;
    LedIndicator* ledMLProcessing = nullptr;
    LedIndicator* ledMLCalComplete = nullptr;
    LedIndicator* ledMLFaulted = nullptr;
    LedIndicator* ledBattStatus = nullptr;
    LedIndicator* ledACPower = nullptr;
    QLabel* lblBatteryStatus = nullptr;
    QGroupBox* gbTestDetails = nullptr;
    // The check LEDs of the test details, the caption of the gas calibration LED and the battery
    // voltage of the last test record.
    LedIndicator* ledMLAudioTest = nullptr;
    LedIndicator* ledMLVibratorTest = nullptr;
    LedIndicator* ledMLVisualTest = nullptr;
    LedIndicator* ledMLBumpTest = nullptr;
    LedIndicator* ledMLZeroCalTest = nullptr;
    LedIndicator* ledMLSpanCalTest = nullptr;
    QLabel* lblMLSpanTest = nullptr;
    QLineEdit* edtBattVolt = nullptr;
    // The battery level bar (hidden until a battery event of the instrument in the dock).
    BarGauge* gauBatt = nullptr;
    QPlainTextEdit* memInProcess = nullptr;
    QStatusBar* stbAction = nullptr;
    QLabel* stbPanel[3] = {nullptr, nullptr, nullptr};
    QLabel* lbl_Info = nullptr;
    QGroupBox* gbGasReadings = nullptr;
    QLabel* lblGasReadings = nullptr;
    QLabel* lblGasReadingStatus = nullptr;
    QGroupBox* gbDockEepromDownload = nullptr;
    QGroupBox* gbDockData = nullptr;
    QGroupBox* gbDockActions = nullptr;
    QGroupBox* gbLCDDisplay = nullptr;
    QLabel* lblLCDDisplay = nullptr;
    QGroupBox* gbDockCalInterval = nullptr;
    QComboBox* cboDockCalInterval = nullptr;
    QGroupBox* gbAccessPin = nullptr;
    QGroupBox* gbDockAdvanced = nullptr;
    QPushButton* cmd_Advanced = nullptr;
    QPushButton* cmd_TestIPAddress = nullptr;
    QPushButton* cmd_Ethernet = nullptr;
    QWidget* cbGetConfig = nullptr;
    // The instrument configuration pages (hidden until an instrument has been read).
    TInstrumentView* pgSensorData = nullptr;

    // The instrument firmware file handed to the frame's instrument component.
    void SetInstrFlashFileName(const QString& file)
    {
        FInstrFlashFileName = file;
        FCycle->InstrFlashFileName = file;
    }
    // The test cycle of the instruments docked here.
    TTestCycle& Cycle() { return *FCycle; }
    // The download and firmware-upgrade gauge with its label.
    QProgressBar* gauDL = nullptr;
    QLabel* lbl_DLProgress = nullptr;
    const QString& InstrFlashFileName() const { return FInstrFlashFileName; }

    // The dock's serial number from its configuration (0 before the configuration was read).
    virtual quint32 DockSerialNumber() const { return FState.FDockSerial; }
    // True while the frame's dock link is enabled.
    virtual bool DockLinkEnabled() const;
    // Releases the dock: pump off ("PSS" 0 0), back to master mode ("MST"), link disabled.
    virtual QCoro::Task<> ShutDownDock();

    // ---- Results database (DockInfoFrameRecords.cpp) ----
    // The settings the results writers read (the global settings, the program version).
    records::RecordSettings RecordSettingsNow() const;
    // The download of the dock's stored test records: the start-up's DockDownload.
    QCoro::Task<bool> DownloadStoredRecords();
    // The download as the frame shows it (DockInfoFrameDownload.cpp): the configuration groups
    // give way to the download box with its gauge, record line and current record, and come back
    // as they were at its end; in SHOP the record counters follow the dock.
    QProgressBar* gauDockDownload = nullptr;
    QLabel* lblDockDLProgress = nullptr;
    QLabel* lblDockRecInfo = nullptr;
    void BeginDockDownload(const QString& caption, int total);
    void DockDownloadProgress(int position, int total, const QString& label);
    void DockDownloadRecordInfo(const QString& text);
    void EndDockDownload();
    void ShowDockRecordCounters(const DockConfigRecord& config);
    // The listening frame's download box holds its panels instead.
    void HideDockDownloadControls();
    // The same into another view (a listening dock's panel), with its figures.
    QCoro::Task<records::DockDownloadResult> DownloadStoredRecordsTo(records::StoredRecordView* listeningView);
    // The end-of-test database update (queue it at Cmd_Disc with the test's snapshot and
    // DatabaseJobOptionsNow()); it clears the dock's record when everything was committed.
    TDockDatabaseTask& DatabaseTask();
    QCoro::Task<bool> ClearDockRecordAfterTest();
    records::DatabaseJobOptions DatabaseJobOptionsNow() const;
    records::DockDownloadOptions DockDownloadOptionsNow() const;
    // What the end-of-test update stores, copied from the frame, the dock link, the instrument
    // component and the test cycle when the dock reports the instrument's release.
    records::TestSnapshot TestSnapshotNow() const;
    // Queues the end-of-test update with TestSnapshotNow() (the dock's Cmd_Disc); in the QC
    // software type the job also appends the QC file line once the instrument rows are stored
    // (or keeps it with them in the outbox while the database is down).
    void StartDatabaseUpdate();
    // The first pause after a failed connection of the end-of-test update (it doubles, at most
    // 8 s); tests shorten it.
    std::chrono::milliseconds DatabaseRetryPause{1000};
    // The QC file's folder, header rule and spool file (the main window's settings).
    records::QCFileSettings QCFileSettingsNow() const;
    // The instrument's event logger and its sessions stored on the frame's worker (the cycle's
    // AddEventsToDb and AddSesDataToDb): the new events or -1, and whether all sessions were stored.
    QCoro::Task<int> StoreInstrumentEvents(InstrumentLogs logs);
    QCoro::Task<bool> StoreInstrumentSessions(InstrumentLogs logs);
    // One log writer on the worker (channel 2) with ENQ keep-alive and the progress shown: started
    // here, awaited through `done`, ended with EndLogWriter(); the result stays empty when it threw.
    using LogWriterFn =
        std::function<records::LogWriteResult(records::InstrumentLogWriter&, const records::LogProgress&)>;
    struct LogWriterRun
    {
        WakePtr done;
        std::shared_ptr<std::optional<records::LogWriteResult>> result;
    };
    LogWriterRun StartLogWriter(const QString& job, const QString& what, const LogWriterFn& write);
    void EndLogWriter();

    // ---- operations the main window calls ----
    virtual QCoro::Task<bool> DockEnable();
    virtual QCoro::Task<bool> DockStartUp(QTabWidget* pageControl, QWidget* dockTab, bool enable,
                                          const QString& flashFileName, TfraDockStatus* statusFrame,
                                          int pageIndex);
    void UpdateScreenInfo(const QString& calNow, const QString& skipCal);
    // A network dock that did not start stays a frame: its dock page reads "Dock(OffLine)", only
    // "Test IP Address" is offered, its summary frame shows it off line, and the frame is shown.
    void ShowOffLine();
    // Scrolls the process log to its caret (a tab's OnEnter/OnShow).
    void UpdateMemoLocation();
    // Entering the page control, entering or showing the instrument page: the newest log lines
    // come into view.
    void tsInstrumentShow();
    // Keeps the frame at its parent's width (the frame's layouts keep its pages and boxes sized).
    void FrameResize();
    void SetStatusFrame(TfraDockStatus* statusFrame);
    // The main page control and this frame's tab on it (kept as the start-up keeps them).
    void BindPages(QTabWidget* pageControl, QWidget* dockTab);
    // The listening mode of the frame that serves the listening docks (made on first use).
    TListeningMode& ListeningMode();
    // The dock firmware check and upgrade of a live dock's frame (made on first use).
    TFirmwareUpgrade& FirmwareUpgrade();
    // The listening frame's "next query" and current-dock line (made by the listening mode).
    QLabel* lblCurrentRecInfo = nullptr;
    TfraDockStatus* StatusFrame() const { return FStatusFrame; }

    // ---- DockFrameView ----
    void ShowMainStatus(int panel, const QString& text) override;
    void SetMainStatusBusyLook(bool busy, bool bold) override;
    void SetBusyCursor(bool busy) override;
    void ShowFrameStatus(int panel, const QString& text) override;
    void SetFrameStatusHint(const QString& hint) override;
    // A line goes to memInProcess a moment later (kLogFlushMs) with every other line added
    // meanwhile: one insertion lays out and repaints the log once instead of per line. A log
    // that is not on the screen takes its lines when it is shown. Whatever reads or changes
    // the log's text counts the waiting lines in (LogText()).
    void AddLogLine(const QString& line) override;
    QString LastLogLine() const override;
    // The lines waiting for memInProcess appended now.
    void FlushLog();
    // The whole process log, with the lines still waiting.
    QString LogText() const;
    void SetLedOn(FrameLed led, bool on) override;
    void SetLedColor(FrameLed led, const QColor& color) override;
    void SetLedBlinking(FrameLed led, bool blinking) override;
    void SetLedHint(FrameLed led, const QString& hint) override;
    void PrepareForStartUp() override;
    void PrepareConfigurationRead(bool shopOrQc) override;
    void SetInfoText(const QString& text) override;
    void SetDockPageCaption(const QString& caption) override;
    void SetDockPageHint(const QString& hint) override;
    void SetDockTab(const QString& caption, const QString& hint) override;
    void SetStatusFrameCaption(const QString& caption) override;
    void SetStatusFrameHint(const QString& hint) override;
    void ShowFrameAndSelectTab(int pageIndex) override;
    void SetGasReadingStatus(const QString& text, const QColor& color, const QString& hint) override;
    void ApplySoftwareType(int softwareType) override;
    void HideDockTabAndStatusFrame() override;

    // ---- TestCycleView ----
    void ClearLog() override;
    int LogLineCount() const override;
    void DeleteFirstLogLines(int count) override;
    void ShowInstrumentPage() override;
    void SetInstrumentCaption(const QString& caption) override;
    void SetInstrumentInProgress(bool inProgress, bool ethernetInstalled) override;
    void HideTestDetails() override;
    void ClearLcdDisplay() override;
    QCoro::Task<void> ShowInstrConfig() override;
    void ShowSensorConfig(int slot) override;
    void ShowTemplate(const QString& name) override;
    void HideSensorPages() override;
    void ShowCustomScreens(const QStringList& custom, const QStringList& service) override;
    void ShowDownloadProgress(int position, int total, const QString& hint, const QString& label) override;
    void HideDownloadProgress() override;
    bool LedIsOn(int led) const override;
    bool LedIsOn(FrameLed led) const override;
    QColor LedColor(FrameLed led) const override;
    void SetLedShowHint(FrameLed led, bool show) override;
    void SetSummaryLedHint(FrameLed led, const QString& hint) override;
    void SetTestDetailsVisible(bool visible) override;
    void SetSpanTestLabelVisible(bool visible) override;
    void SetBatteryVoltText(const QString& text) override;
    void SetBatteryGauge(int position, const QString& hint) override;
    void SetBatteryGaugeVisible(bool visible) override;
    void PrepareCertificate() override;
    void SetCertificate(const CertificateContents& contents) override;
    void ApplyNetworkControls(NetworkControls which, bool networkDock) override;
    void ClearProcessLog() override;
    void SetInstrumentClockEnabled(bool enabled) override;
    void DockFreeAgain() override;

    // The LEDs of one name: this frame's and the summary frame's (either may be null).
    LedIndicator* OwnLed(FrameLed led) const;
    LedIndicator* SummaryLed(FrameLed led) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    records::StoredRecordsDock& RecordsPort();
    std::shared_ptr<records::StoredRecordsDock> FRecordsPort;
    std::shared_ptr<TDockDatabaseTask> FDatabaseTask;
    void buildLayout();
    void bindLinkEvents();
    void createInstrumentComponents();
    void bindConfigView();
    void createTestResults();
    void bindNetworkSupervision();
    void createTestCycle();
    void createDownloadControls();
    // The hooks of the logic the frame fills: download, firmware check, the O2 warning.
    void bindCore();
    void createUsbDevice();
    void clearUsbHandlers();

    std::unique_ptr<DockLinkAdapter> FPort;
    QPointer<QTabWidget> FDockPages;
    QPointer<QWidget> FDockTab;
    QPointer<TfraDockStatus> FStatusFrame;
    int FCursorDepth = 0;
    QString FInstrFlashFileName;
    TListeningMode* FListening = nullptr;
    TFirmwareUpgrade* FFirmware = nullptr;
    std::unique_ptr<TTestCycle> FCycle;
    // The download box's own controls, and the dock page's groups a download hid.
    QWidget* FDockDownloadControls = nullptr;
    QList<QPointer<QWidget>> FHiddenForDownload;
    // The blocks of the log lines not yet in memInProcess, and whether their flush is queued.
    QStringList FPendingLog;
    bool FLogFlushQueued = false;
};

} // namespace vx8
