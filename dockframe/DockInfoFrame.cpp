#include "dockframe/DockInfoFrame.h"

#include "common/BarGauge.h"
#include "common/DebugSink.h"
#include "common/LedIndicator.h"
#include "common/Prompter.h"
#include "common/Trace.h"
#include "dockframe/DockDatabaseTask.h"
#include "dockframe/DockEventHandlers.h"
#include "dockframe/DockRecordsPort.h"
#include "dockframe/FirmwareUpgrade.h"
#include "dockframe/DockLinkAdapter.h"
#include "dockframe/NetworkSupervision.h"
#include "dockframe/DockTrafficWriter.h"
#include "dockframe/DockStatusFrame.h"
#include "dockframe/LedMeanings.h"
#include "gasconfig/DockConfigView.h"
#include "dockframe/Pinger.h"
#include "docklink/CalderwickVX8Dock.h"
#include "instrument/InstrumentView.h"
#include "instrument/Kor7.h"
#include "instrument/Kor7Memory.h"
#include "instrument/KorLink.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

namespace vx8 {

namespace {
// Makes a named group box, so lookups by object name find it.
QGroupBox* group(const QString& name, const QString& caption, QWidget* parent)
{
    auto* g = new QGroupBox(caption, parent);
    g->setObjectName(name);
    return g;
}
} // namespace

// The initialiser list reads FState fields, which exist because the FrameCoreHolder base is built
// first. The body's steps depend on each other: buildLayout makes the widgets that
// createInstrumentComponents fills and filters, and bindCore needs Mellic1.
TfraDockInfo::TfraDockInfo(const DockFrameServices& services, QWidget* parent)
    : QWidget(parent), FrameCoreHolder(services),
      FFrameActive(FState.FFrameActive), FIdle(FState.FIdle), FShutDownDone(FState.FShutDownDone),
      FShuttingDown(FState.FShuttingDown), FStartUpCancel(FState.FStartUpCancel),
      FFirmwareUploaded(FState.FFirmwareUploaded), FDockDescription(FState.FDockDescription),
      FFlashUploading(FState.FFlashUploading)
{
    LocalDebugString(QStringLiteral("Create"), lcFrame());
    // The frame registers itself as the controller's view before any part is built that might
    // report to it.
    FCore->SetView(this);
    // A new frame counts as idle and as already shut down until its start-up changes these.
    FState.FIdle = true;
    FState.FShutDownDone = true;
    // The network activity timer belongs to the controller; the frame keeps only a pointer to it
    // under its own object name.
    tmr_NetworkActivity = &FCore->tmr_NetworkActivity;
    tmr_NetworkActivity->setObjectName(QStringLiteral("tmr_NetworkActivity"));
    tmr_ListeningMode = new QTimer(this);
    tmr_ListeningMode->setObjectName(QStringLiteral("tmr_ListeningMode"));
    // The listening-mode timer ticks every 1000 ms.
    tmr_ListeningMode->setInterval(1000);

    VexaExpressDock1 = new TCalderwickVX8Dock(this, FCore->Prompt());
    VexaExpressDock1->setObjectName(QStringLiteral("VexaExpressDock1"));
    VexaExpressDock1->SetCommandTimeOut(10000);
    // The controller talks to the dock through the adapter, not through the raw
    // TCalderwickVX8Dock.
    FPort = std::make_unique<DockLinkAdapter>(VexaExpressDock1);
    FCore->SetLink(FPort.get());
    createUsbDevice();
    bindLinkEvents();
    buildLayout();
    createDownloadControls();
    createInstrumentComponents();
    bindConfigView();
    createTestResults();
    bindNetworkSupervision();
    createTestCycle();
    bindCore();
}

void TfraDockInfo::bindCore()
{
    // Hands the controller the KOR7 model made in createInstrumentComponents; the destructor
    // detaches it again.
    FCore->SetInstrument(Mellic1);
    // The start-up downloads the dock's stored test records into the results database, then
    // checks the dock's firmware against the newest file of "DockFlash/".
    FCore->DockDownload = [this]() { return DownloadStoredRecords(); };
    QPointer<TfraDockInfo> self(this);
    // The coroutine may resume after the frame is destroyed: the QPointer is checked before the
    // firmware check is started.
    FCore->FirmwareCheck = [self]() -> QCoro::Task<void> {
        if (self) {
            co_await self->FirmwareUpgrade().CheckUpdateFlash();
        }
    };
    // A calibration that ends with slot 0's O2 sensor still flagged for its nitrogen
    // calibration does not update the full calibration date: the log says so.
    FCore->O2NeedsNitrogenCal = [this]() {
        // The first byte of the sensor table, taken as unsigned, is slot 0's sensor code. It needs
        // nitrogen calibration only when it is an oxygen sensor and its flag bit 1 is set.
        const int slot0 = quint8(Mellic1->SensorTable().at(0));
        return kor7::sensorGroup(slot0) == kor7::SensorGroup::Oxygen && Mellic1->SlotFlagBit1(0);
    };
}

// Returns the name of every callback still unset after construction, as "Owner.Member"; an empty
// list means the wiring is complete.
QStringList TfraDockInfo::MissingCollaborators()
{
    QStringList missing;
    auto need = [&missing](bool present, const char* name) {
        if (!present) {
            missing << QString::fromLatin1(name);
        }
    };
    // Each need call adds its name only when the function object tests false.
    const TDockController& c = *FCore;
    need(bool(c.ShowDockConfiguration), "Core.ShowDockConfiguration");
    need(bool(c.DockConfigUpdated), "Core.DockConfigUpdated");
    need(bool(c.ClearDockEeprom), "Core.ClearDockEeprom");
    need(bool(c.DockDownload), "Core.DockDownload");
    need(bool(c.FirmwareCheck), "Core.FirmwareCheck");
    need(bool(c.StartDatabaseUpdate), "Core.StartDatabaseUpdate");
    need(bool(c.O2NeedsNitrogenCal), "Core.O2NeedsNitrogenCal");
    need(bool(c.PlayFaultSound), "Core.PlayFaultSound");
    need(bool(c.OnInstrumentEvent), "Core.OnInstrumentEvent");
    need(bool(FCore->Network().RecordsDownload), "Network.RecordsDownload");
    need(bool(FCycle->DisplayTestResults), "Cycle.DisplayTestResults");
    need(bool(FCycle->AddEventsToDb), "Cycle.AddEventsToDb");
    need(bool(FCycle->AddSesDataToDb), "Cycle.AddSesDataToDb");
    need(bool(FCycle->PlayFaultSound), "Cycle.PlayFaultSound");
    need(bool(FTestResults->PlayFaultSound), "Results.PlayFaultSound");
    need(bool(FTestResults->PrintCertificate), "Results.PrintCertificate");
    need(bool(FTestResults->FormatTime), "Results.FormatTime");
    need(bool(StockAudioPlayer1->Log), "FaultSound.Log");
    need(bool(FPort->ClearHalted), "DockLink.ClearHalted");
    const DockConfigContext& v = fraDockConfig->Context;
    need(bool(v.SoftwareType), "DockPage.SoftwareType");
    need(bool(v.StartUpCompleted), "DockPage.StartUpCompleted");
    need(bool(v.SetConfigChanged), "DockPage.SetConfigChanged");
    need(bool(v.ShowStatus), "DockPage.ShowStatus");
    need(bool(v.SetStatusLook), "DockPage.SetStatusLook");
    need(bool(v.FormatDateTime), "DockPage.FormatDateTime");
    need(bool(v.EmailSettings), "DockPage.EmailSettings");
    need(bool(v.RegisterDock), "DockPage.RegisterDock");
    need(bool(v.ConfigurationSent), "DockPage.ConfigurationSent");
    need(bool(v.ReadCalGasRanges), "DockPage.ReadCalGasRanges");
    // The parts made on first use, made here as the program makes them when it needs them.
    const TDockDatabaseTask& task = DatabaseTask();
    need(bool(task.ClearDockRecordAfterTest), "DatabaseTask.ClearDockRecordAfterTest");
    RecordsPort();
    // RecordsPort() above builds the port on first use. If it is not a DockRecordsPort, all three
    // of its names below are reported missing.
    const auto* port = dynamic_cast<const DockRecordsPort*>(FRecordsPort.get());
    need(port && port->OnGoOnLine, "RecordsPort.OnGoOnLine");
    need(port && port->OnFirmwareVerifying, "RecordsPort.OnFirmwareVerifying");
    need(port && port->BeforeWrite, "RecordsPort.BeforeWrite");
    return missing;
}

void TfraDockInfo::createTestResults()
{
    StockAudioPlayer1 = new TFaultSound(this);
    StockAudioPlayer1->setObjectName(QStringLiteral("StockAudioPlayer1"));
    // The fault sound's messages go to the frame's process log.
    StockAudioPlayer1->Log = [this](const QString& line) { AddLogLine(line); };
    FTestResults = std::make_unique<TTestResults>(this);
    FTestResults->PlayFaultSound = [this] { PlaySound(); };
    FTestResults->PrintCertificate = [this](CertificateKind kind) { PrintCertificate(kind); };
    // The time format is read from the current settings at each call, so a change in the options
    // dialog applies to the next line.
    FTestResults->FormatTime = [this](const QDateTime& t) {
        const QLocale locale = FCore->CurrentSettings().FormatSettings;
        return locale.toString(t.time(), locale.timeFormat(QLocale::ShortFormat));
    };
    FCore->PlayFaultSound = [this] { PlaySound(); };
    auto* results = FTestResults.get();
    // Captures the raw results object; the destructor clears OnBatteryStatus before FTestResults
    // goes, so the link cannot call into a destroyed object.
    VexaExpressDock1->OnBatteryStatus = [results](QObject*, bool charging, bool charged, quint16 millivolts) {
        results->VexaExpressDock1BatteryStatus(charging, charged, millivolts);
    };
}

// Built afresh at each call from the host's results settings and the frame's current settings.
TestReportSettings TfraDockInfo::ReportSettings() const
{
    TestReportSettings s;
    const TestResultsSettings r = FCore->Host().ResultsSettings();
    s.ProgramVersion = r.ProgramVersion;
    s.PrintCalCerticate = r.PrintCalCerticate;
    s.PrintBumpCerticate = r.PrintBumpCerticate;
    const DockFrameSettings frame = FCore->CurrentSettings();
    s.CalNow = frame.CalNow;
    // The lambdas capture copies of the settings and the VOC list, so a report keeps the values of
    // the moment it was prepared.
    s.FormatDateTime = [frame](const QDateTime& t) { return frame.FormatDateTime(t); };
    const TVocList vocs = FCore->VocList();
    s.VocName = [vocs](int code) { return vocs.GetVocName(code); };
    s.DockFirmware = FState.FDockFirmware;
    s.DockSerial = FState.FDockSerial;
    s.TakeDockConfiguration(VexaExpressDock1->DockConfigRecord());
    return s;
}

QCoro::Task<bool> TfraDockInfo::DisplayTestResults(QString instrSerialText, int firmwareWord)
{
    QPointer<TCalderwickVX8Dock> link = VexaExpressDock1;
    // The reader yields nullopt when the link is gone before or after the read, or when
    // GetTestRecord reports failure; only then is the record taken.
    auto readTestRecord = [link]() -> QCoro::Task<std::optional<TestRecord>> {
        if (!link) {
            co_return std::nullopt;
        }
        const bool ok = co_await link->GetTestRecord();
        if (!ok || !link) {
            co_return std::nullopt;
        }
        co_return link->TestRecord();
    };
    co_return co_await FTestResults->DisplayTestResults(readTestRecord, instrSerialText, quint16(firmwareWord),
                                                        ReportSettings());
}

void TfraDockInfo::PlaySound(const QString& fileName)
{
    Q_UNUSED(fileName); // the fault sound is always the file the settings name
    // The sound file is read from the host's settings on every call.
    const TestResultsSettings r = FCore->Host().ResultsSettings();
    StockAudioPlayer1->PlaySound(r.Sound);
}

void TfraDockInfo::ResetBatteryDisplay()
{
    // Forwards to the results display, which resets its battery display for the next instrument.
    FTestResults->ResetForInstrument();
}

TfraDockInfo::~TfraDockInfo()
{
    // The worker is stopped and waited for before any widget or the link goes.
    FCore->Worker().StopAndWait(-1);
    // Every callback into the frame, the controller or the results is cleared, so the links cannot
    // reach them during the rest of the teardown.
    VexaExpressDock1->OnBatteryStatus = nullptr;
    FCore->PlayFaultSound = nullptr;
    FCore->O2NeedsNitrogenCal = nullptr;
    FCore->DockDownload = nullptr;
    FCore->FirmwareCheck = nullptr;
    // The controller loses its instrument and link before either is destroyed with the widget.
    FCore->SetInstrument(nullptr);
    FCore->SetLink(nullptr);
    clearUsbHandlers();
    // The links go with the widget after the logic: nothing of theirs may reach it any more.
    VexaExpressDock1->OnDebugRcvControlData = nullptr;
    VexaExpressDock1->OnDebugSndControlData = nullptr;
    KorLink1->OnDebugReceive = nullptr;
    KorLink1->OnDebugSend = nullptr;
    VexaExpressDock1->OnEmailDelivered = nullptr;
    VexaExpressDock1->OnTCPConnected = nullptr;
    VexaExpressDock1->OnTCPClosed = nullptr;
    VexaExpressDock1->OnTCPError = nullptr;
    VexaExpressDock1->OnMultipleTCPConnections = nullptr;
    FCore->Network().RecordsDownload = nullptr;
    // The configuration page goes before the link and the logic it calls into: a page operation
    // still waiting for the dock then ends without touching either.
    delete fraDockConfig;
    // Nulled after deletion, so later code testing the pointer finds no page.
    fraDockConfig = nullptr;
}

// Each dock event is forwarded to the controller's event handlers; the enum arguments become ints,
// which the handlers range-check themselves.
void TfraDockInfo::bindLinkEvents()
{
    QPointer<TfraDockInfo> self(this);
    auto* core = FCore.get();
    // Captures the raw controller: these callbacks stay bound for the life of the link.
    VexaExpressDock1->OnStateChange = [core](QObject*, TDockState s) { core->Events().VexaExpressDock1xStateChange(int(s)); };
    VexaExpressDock1->OnInstrumentConnected = [core](QObject*) { core->Events().VexaExpressDock1xInstrumentConnected(); };
    VexaExpressDock1->OnDeviceInRange = [core](QObject*) { core->Events().VexaExpressDock1xDeviceInRange(); };
    VexaExpressDock1->OnDeviceRemoved = [core](QObject*) { core->Events().VexaExpressDock1xDeviceRemoved(); };
    VexaExpressDock1->OnDeviceInserted = [core](QObject*, TInstState s) { core->Events().VexaExpressDock1DeviceInserted(int(s)); };
    VexaExpressDock1->OnFailedToConnect = [core](QObject*) { core->Events().VexaExpressDock1xFailedToConnect(); };
    VexaExpressDock1->OnCmdTimeOut = [core](QObject*) { core->Events().VexaExpressDock1xCmdTimeOut(); };
}

void TfraDockInfo::createInstrumentComponents()
{
    auto* core = FCore.get();
    // The dock link's control traffic goes to the debug window.
    VexaExpressDock1->OnDebugRcvControlData = [core](QObject*, const QByteArray& data) {
        core->Traffic().VexaExpressDock1xDebugRcvControlData(data);
    };
    VexaExpressDock1->OnDebugSndControlData = [core](QObject*, const QByteArray& data) {
        core->Traffic().VexaExpressDock1xDebugSndControlData(data);
    };

    // The instrument link passes through the dock link; the instrument protocol runs on it.
    KorLink1 = new TKorLink(this, FCore->Prompt());
    KorLink1->setObjectName(QStringLiteral("KorLink1"));
    // The instrument link is fixed to the KOR7 type and sends through the dock link, so instrument
    // traffic rides on the dock's connection.
    KorLink1->SetInstrumentType(TKorType::tpKor7);
    KorLink1->SetCalderwickVX8Dock(VexaExpressDock1);
    KorLink1->OnDebugReceive = [core](QObject*, const QByteArray& data) { core->Traffic().KorLink1DebugReceive(data); };
    KorLink1->OnDebugSend = [core](QObject*, const QByteArray& data) { core->Traffic().KorLink1DebugSend(data); };
    Mellic1 = new TKor7(this, FCore->Prompt());
    Mellic1->setObjectName(QStringLiteral("Mellic1"));
    Mellic1->SetKorLink(KorLink1);
    // The model requests 20 records and 20 events per packet.
    Mellic1->SetRecordsPerPacket(20);
    Mellic1->SetEventsPerPacket(20);

    // The instrument configuration pages, hidden until an instrument has been read.
    pgSensorData = new TInstrumentView(tsInstrument, FCore->Prompt());
    pgSensorData->setObjectName(QStringLiteral("pgSensorDataView"));
    pgSensorData->setKor7(Mellic1);
    pgSensorData->setVocList(&FCore->VocList());
    // The sensor view goes just above the process log only when the page's layout is a
    // QVBoxLayout; otherwise it is not placed in any layout.
    if (auto* page = qobject_cast<QVBoxLayout*>(tsInstrument->layout())) {
        page->insertWidget(page->indexOf(memInProcess), pgSensorData);
    }
    pgSensorData->hide();

    FPing = FCore->Ping();

    // Placeholder of the hidden certificate frame: the certificate frame itself (printing the
    // calibration and bump certificates) takes its place when it is built.
    FCertificate = new QWidget(this);
    FCertificate->setObjectName(QStringLiteral("FCertificate"));
    FCertificate->hide();

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    DebugWindow1 = PopupMenu1->addAction(QStringLiteral("Debug Window"));
    DebugWindow1->setObjectName(QStringLiteral("DebugWindow1"));
    // Enabled only while the host has a debug window; the aboutToShow handler below refreshes this
    // at every showing.
    DebugWindow1->setEnabled(FCore->DebugWindow() != nullptr);
    connect(DebugWindow1, &QAction::triggered, this, &TfraDockInfo::DebugWindow1Click);
    // "Exit" closes the program (the main window's close sequence).
    Exit1 = PopupMenu1->addAction(QStringLiteral("Exit"));
    Exit1->setObjectName(QStringLiteral("Exit1"));
    connect(Exit1, &QAction::triggered, this, [this] { window()->close(); });
    // The debug window may come or go after the frame: its item follows at every showing.
    connect(PopupMenu1, &QMenu::aboutToShow, this,
            [this]() { DebugWindow1->setEnabled(FCore->DebugWindow() != nullptr); });

    // These filters feed eventFilter: page shows, focus, log shows and the parent's resizes.
    pgeDockInfo->installEventFilter(this);
    tsInstrument->installEventFilter(this);
    memInProcess->installEventFilter(this);
    if (parentWidget()) {
        parentWidget()->installEventFilter(this);
    }
}

void TfraDockInfo::DebugWindow1Click()
{
    LocalDebugString(QStringLiteral("DebugWindow1Click"), lcFrame());
    if (DebugSink* window = FCore->DebugWindow()) {
        window->ShowWindow();
    }
}

void TfraDockInfo::contextMenuEvent(QContextMenuEvent* event)
{
    PopupMenu1->popup(event->globalPos());
    event->accept();
}

bool TfraDockInfo::eventFilter(QObject* watched, QEvent* event)
{
    // Showing the instrument page or focusing the page control scrolls the log. Showing the log
    // flushes it. A resize of the parent makes the frame follow its width.
    if ((watched == tsInstrument && event->type() == QEvent::Show) ||
        (watched == pgeDockInfo && event->type() == QEvent::FocusIn)) {
        tsInstrumentShow();
    } else if (watched == memInProcess && event->type() == QEvent::Show) {
        FlushLog();
    } else if (watched == parentWidget() && event->type() == QEvent::Resize) {
        FrameResize();
    }
    // Every event is passed on to the base, so none of them is swallowed.
    return QWidget::eventFilter(watched, event);
}

void TfraDockInfo::tsInstrumentShow()
{
    LocalDebugString(QStringLiteral("tsInstrumentShow"), lcFrame());
    UpdateMemoLocation();
}

void TfraDockInfo::FrameResize()
{
    // In a layout the layout keeps the width; placed freely, the frame follows its parent.
    QWidget* parent = parentWidget();
    if (!parent || (parent->layout() && parent->layout()->indexOf(this) >= 0)) {
        return;
    }
    // Only the width follows the parent; the height stays as it is.
    if (width() != parent->width()) {
        resize(parent->width(), height());
    }
}

void TfraDockInfo::ApplySoftwareType(int softwareType)
{
    // SHOP and QC show the advanced dock controls all the time: their button has nothing to do.
    if (softwareType == SoftwareType::Shop || softwareType == SoftwareType::QC) {
        cmd_Advanced->setEnabled(false);
    }
}

void TfraDockInfo::buildLayout()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    pgeDockInfo = new QTabWidget(this);
    pgeDockInfo->setObjectName(QStringLiteral("pgeDockInfo"));
    tsExpressDock = new QWidget;
    tsExpressDock->setObjectName(QStringLiteral("tsExpressDock"));
    tsInstrument = new QWidget;
    tsInstrument->setObjectName(QStringLiteral("tsInstrument"));
    // Tab 0 is the dock page and tab 1 the instrument page; ShowOffLine renames index 0, and the
    // currentChanged handler tests for index 1.
    pgeDockInfo->addTab(tsExpressDock, QStringLiteral("Dock"));
    pgeDockInfo->addTab(tsInstrument, QStringLiteral("KOR7"));
    outer->addWidget(pgeDockInfo, 1);

    // The "Dock" page: the dock configuration view with its inlets and service controls.
    auto* dockPage = new QVBoxLayout(tsExpressDock);
    dockPage->setContentsMargins(2, 2, 2, 2);
    fraDockConfig = new TDockConfigView(tsExpressDock, FCore->Prompt());
    fraDockConfig->setObjectName(QStringLiteral("fraDockConfig"));
    dockPage->addWidget(fraDockConfig);
    // These members alias widgets that the configuration view owns; they go when fraDockConfig is
    // deleted.
    gbDockData = fraDockConfig->gbDockData;
    gbLCDDisplay = fraDockConfig->gbLCDDisplay;
    lblLCDDisplay = fraDockConfig->lblLCDDisplay;
    gbDockCalInterval = fraDockConfig->gbDockCalInterval;
    cboDockCalInterval = fraDockConfig->cboDockCalInterval;
    gbAccessPin = fraDockConfig->gbAccessPin;
    gbDockAdvanced = fraDockConfig->gbDockAdvanced;
    gbDockActions = fraDockConfig->gbDockActions;
    cmd_Advanced = fraDockConfig->cmd_Advanced;
    cmd_TestIPAddress = fraDockConfig->cmd_TestIPAddress;
    cmd_Ethernet = fraDockConfig->cmd_Ethernet;
    cbGetConfig = fraDockConfig->cbGetConfig;

    // The "KOR7" page: status LEDs, policy text, gas readings, the process log.
    auto* instrPage = new QVBoxLayout(tsInstrument);
    gbMLStatus = group(QStringLiteral("gbMLStatus"), QStringLiteral("Calibration Status"), tsInstrument);
    auto* leds = new QHBoxLayout(gbMLStatus);
    // In the order of the summary column: Detect, Connect, Process, Battery, OK, Fault (then AC).
    auto status = [&](const QColor& on, const QString& name, const QString& caption, QLabel** label = nullptr) {
        return MakeCaptionedLed(gbMLStatus, leds, on, name, caption, -1, label);
    };
    ledMLDetected = status(LedLime, QStringLiteral("ledMLDetected"), QStringLiteral("Detect"));
    ledMLConnected = status(LedLime, QStringLiteral("ledMLConnected"), QStringLiteral("Connect"));
    ledMLProcessing = status(LedYellow, QStringLiteral("ledMLProcessing"), QStringLiteral("Processing"));
    ledBattStatus = status(LedLime, QStringLiteral("ledBattStatus"), QStringLiteral("Battery"), &lblBatteryStatus);
    lblBatteryStatus->setObjectName(QStringLiteral("lblBatteryStatus"));
    ledMLCalComplete = status(LedLime, QStringLiteral("ledMLCalComplete"), QStringLiteral("OK"));
    ledMLFaulted = status(LedRed, QStringLiteral("ledMLFaulted"), QStringLiteral("Fault"));
    ledACPower = status(LedLime, QStringLiteral("ledACPower"), QStringLiteral("AC"));
    gauBatt = new BarGauge(gbMLStatus);
    gauBatt->setObjectName(QStringLiteral("gauBatt"));
    gauBatt->setRange(0, 100);
    gauBatt->setForeColor(LedLime);
    gauBatt->setFixedWidth(90);
    gauBatt->hide();
    leds->addWidget(gauBatt);
    lbl_Info = new QLabel(gbMLStatus);
    lbl_Info->setObjectName(QStringLiteral("lbl_Info"));
    leds->addStretch(1);
    leds->addWidget(lbl_Info);
    instrPage->addWidget(gbMLStatus);

    gbTestDetails = group(QStringLiteral("gbTestDetails"), QStringLiteral("Testing Details"), tsInstrument);
    auto* details = new QHBoxLayout(gbTestDetails);
    auto check = [&](const QString& name, const QString& caption, QLabel** label = nullptr) {
        return MakeCaptionedLed(gbTestDetails, details, LedLime, name, caption, -1, label);
    };
    ledMLAudioTest = check(QStringLiteral("ledMLAudioTest"), QStringLiteral("Audio"));
    ledMLVibratorTest = check(QStringLiteral("ledMLVibratorTest"), QStringLiteral("Vibrator"));
    ledMLVisualTest = check(QStringLiteral("ledMLVisualTest"), QStringLiteral("Visual"));
    ledMLBumpTest = check(QStringLiteral("ledMLBumpTest"), QStringLiteral("Bump"));
    ledMLZeroCalTest = check(QStringLiteral("ledMLZeroCalTest"), QStringLiteral("Fresh Air"));
    ledMLSpanCalTest = check(QStringLiteral("ledMLSpanCalTest"), QStringLiteral("Gas Cal"), &lblMLSpanTest);
    lblMLSpanTest->setObjectName(QStringLiteral("lblMLSpanTest"));
    // MLSpanCalTest is the enum's last value, so k runs from 0 to 13 and every FrameLed,
    // summary-only ones included, gets its description.
    for (int k = 0; k <= int(FrameLed::MLSpanCalTest); ++k) {
        DescribeFrameLed(OwnLed(FrameLed(k)), FrameLed(k));
    }
    details->addStretch(1);
    edtBattVolt = new QLineEdit(gbTestDetails);
    edtBattVolt->setObjectName(QStringLiteral("edtBattVolt"));
    edtBattVolt->setReadOnly(true);
    edtBattVolt->setMaximumWidth(160);
    details->addWidget(edtBattVolt);
    gbTestDetails->hide();
    instrPage->addWidget(gbTestDetails);

    gbGasReadings = group(QStringLiteral("gbGasReadings"), QString(), tsInstrument);
    auto* gas = new QHBoxLayout(gbGasReadings);
    lblGasReadings = new QLabel(QStringLiteral("O2:"), gbGasReadings);
    lblGasReadings->setObjectName(QStringLiteral("lblGasReadings"));
    lblGasReadingStatus = new QLabel(QStringLiteral("Testing"), gbGasReadings);
    lblGasReadingStatus->setObjectName(QStringLiteral("lblGasReadingStatus"));
    gas->addWidget(lblGasReadings, 1);
    gas->addWidget(lblGasReadingStatus);
    gbGasReadings->hide();
    instrPage->addWidget(gbGasReadings);

    gbDockEepromDownload =
        group(QStringLiteral("gbDockEepromDownload"), QStringLiteral("Test Record Download...."), tsInstrument);
    gbDockEepromDownload->hide();

    memInProcess = new QPlainTextEdit(tsInstrument);
    memInProcess->setObjectName(QStringLiteral("memInProcess"));
    memInProcess->setReadOnly(true);
    memInProcess->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    instrPage->addWidget(memInProcess, 1);

    stbAction = new QStatusBar(this);
    stbAction->setObjectName(QStringLiteral("stbAction"));
    stbAction->setSizeGripEnabled(false);
    stbAction->setToolTip(QStringLiteral("Current Dock Status"));
    // Panel 0, 300 wide, takes "Last Action" and panel 2, 50 wide and stretching, takes the
    // pipe-data text. Panel 1, 62 wide, is centred.
    const int widths[3] = {300, 62, 50};
    for (int i = 0; i < 3; ++i) {
        stbPanel[i] = new QLabel(stbAction);
        stbPanel[i]->setObjectName(QStringLiteral("stbActionPanel%1").arg(i));
        stbPanel[i]->setMinimumWidth(widths[i]);
        if (i == 1) {
            stbPanel[i]->setAlignment(Qt::AlignCenter);
        }
        stbAction->addWidget(stbPanel[i], i == 2 ? 1 : 0);
    }
    outer->addWidget(stbAction);

    // Selecting the instrument tab scrolls the log as its Show event does, since a tab change does
    // not always produce one.
    connect(pgeDockInfo, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1) {
            tsInstrumentShow();
        }
    });
}

void TfraDockInfo::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
}

bool TfraDockInfo::DockLinkEnabled() const
{
    // False both when the link object is gone and when it is disabled.
    return VexaExpressDock1 && VexaExpressDock1->IsEnabled();
}

QCoro::Task<> TfraDockInfo::ShutDownDock()
{
    LocalDebugString(QStringLiteral("ShutDownDock"), lcFrame());
    QPointer<TfraDockInfo> self(this);
    QPointer<TCalderwickVX8Dock> link = VexaExpressDock1;
    // A dock that is not enabled gets no shutdown commands. Pump off, dock mode off and disable
    // follow in this order, and each step is skipped once the link is destroyed.
    if (!link || !link->IsEnabled()) {
        co_return;
    }
    co_await link->SetPumpStatus(0, 0);
    if (!link) {
        co_return;
    }
    co_await link->SetDockMode(false);
    if (!link) {
        co_return;
    }
    co_await link->EnableDock(false);
}

QCoro::Task<bool> TfraDockInfo::DockEnable()
{
    co_return co_await FCore->DockEnable();
}

QCoro::Task<bool> TfraDockInfo::DockStartUp(QTabWidget* pageControl, QWidget* dockTab, bool enable,
                                            const QString& flashFileName, TfraDockStatus* statusFrame,
                                            int pageIndex)
{
    // The page control, tab and summary frame are stored before the start-up, which may show them.
    FDockPages = pageControl;
    FDockTab = dockTab;
    SetStatusFrame(statusFrame);
    fraDockConfig->StartUpBegan();
    QPointer<TfraDockInfo> self(this);
    const bool result = co_await FCore->DockStartUp(enable, flashFileName, pageIndex);
    // The frame may be destroyed while the start-up runs; false is returned without touching any
    // member.
    if (!self) {
        co_return false;
    }
    if (result && DockLinkEnabled()) {
        // The instrument link is bound to the dock before the start-up ends, so that its
        // slave-mode request does not compete with the first commands of the dock's page. A dock
        // whose connection dropped meanwhile is not reopened by it: that is the loading's (or the
        // network supervision's) start-up to do.
        co_await FCycle->StartInstrumentLink();
        if (!self) {
            co_return false;
        }
    }
    co_return result;
}

void TfraDockInfo::SetStatusFrame(TfraDockStatus* statusFrame)
{
    FStatusFrame = statusFrame;
}

void TfraDockInfo::UpdateScreenInfo(const QString& calNow, const QString& skipCal)
{
    FCore->UpdateScreenInfo(calNow, skipCal);
}

void TfraDockInfo::ShowOffLine()
{
    // Off line, the dock tab shows "(OffLine)" with the dock's description as hint. Only the ping
    // and the actions stay usable, and the summary frame, when set, shows the same state.
    pgeDockInfo->setTabText(0, QStringLiteral("Dock(OffLine)"));
    pgeDockInfo->setTabToolTip(0, FState.FDockDescription);
    cmd_TestIPAddress->setEnabled(true);
    gbDockActions->setEnabled(true);
    cmd_Ethernet->setEnabled(false);
    cbGetConfig->setEnabled(false);
    if (FStatusFrame) {
        FStatusFrame->ShowOffLine();
    }
    show();
    setEnabled(true);
}

void TfraDockInfo::UpdateMemoLocation()
{
    if (memInProcess) {
        // Pending log lines are flushed first, so the scroll to the bottom reaches the newest one.
        FlushLog();
        memInProcess->ensureCursorVisible();
        memInProcess->verticalScrollBar()->setValue(memInProcess->verticalScrollBar()->maximum());
    }
}

} // namespace vx8
