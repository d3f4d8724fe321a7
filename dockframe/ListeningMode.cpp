// The listening mode of a dock frame.
#include "ListeningMode.h"

#include "DockInfoFrame.h"
#include "DockStatusFrame.h"
#include "ListenDockStatus.h"
#include "Pinger.h"
#include "TestResults.h"

#include "common/AsyncWake.h"
#include "common/LedIndicator.h"
#include "common/ProgramFolder.h"
#include "common/Prompter.h"
#include "common/Trace.h"
#include "docklink/CalderwickVX8Dock.h"
#include "docklink/DockFlashFile.h"
#include "gasconfig/DockConfigView.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <chrono>
#include <climits>
#include <memory>

using namespace std::chrono_literals;

namespace vx8 {

namespace {
// Marks a failure: red and blinking.
void ledFault(LedIndicator* led)
{
    led->setOnColor(LedRed);
    led->setOn(true);
    led->setBlinking(true);
}

// Marks a success: lime and steady, clearing any blinking left from a fault.
void ledSuccessful(LedIndicator* led)
{
    led->setOnColor(LedLime);
    led->setOn(true);
    led->setBlinking(false);
}

// Darkens the LED, pre-sets the colour it shows when next lit, and hides its hint.
void ledReset(LedIndicator* led, const QColor& colour)
{
    led->setOnColor(colour);
    led->setOn(false);
    led->setBlinking(false);
    led->setShowHint(false);
}
} // namespace

// Parented to the frame, so it is destroyed with it; the listening timer's timeouts drive each
// query round.
TListeningMode::TListeningMode(TfraDockInfo& frame) : QObject(&frame), m_frame(frame)
{
    connect(m_frame.tmr_ListeningMode, &QTimer::timeout, this, &TListeningMode::tmr_ListeningModeTimer);
}

TListeningMode::~TListeningMode() = default;

// Turns the settings' interval and unit code into timer milliseconds: unit 1 is minutes, 2 hours
// and 3 days, and any other unit falls back to 600000 (ten minutes). For example, 15 with unit 1
// gives 900000; 30 with unit 3 gives 2592000000, which is cut to INT_MAX.
int TListeningMode::ListenIntervalCal(int interval, int units)
{
    qint64 factor = 0;
    switch (units) {
    case 1: factor = 60000; break;
    case 2: factor = 3600000; break;
    case 3: factor = 86400000; break;
    default: return 600000;
    }
    // A timer holds at most INT_MAX ms (about 24.8 days); a longer interval is cut to that, and
    // a non-positive one would run the queries back to back.
    if (interval < 1) {
        return 600000;
    }
    // The product is formed in 64 bits so it cannot overflow before the cut.
    return int(qMin<qint64>(qint64(interval) * factor, INT_MAX));
}

QString TListeningMode::timeText() const
{
    return m_frame.Core().CurrentSettings().FormatDateTime(QDateTime::currentDateTime());
}

TfraListenDockStatus* TListeningMode::CreateOneListenFrame()
{
    // Panels go into the scroll area's inner widget built in ListeningModeStartUp, so that method
    // must have run first.
    auto* panel = new TfraListenDockStatus(m_panelBox);
    // The counter is never reset here, so panels made in later start-ups still get new names.
    panel->setObjectName(QStringLiteral("ListenStatusFrame") + QString::number(++m_created));
    // Inserted before the trailing stretch, which stays last and keeps the panels packed at the
    // top.
    m_panelLayout->insertWidget(m_panelLayout->count() - 1, panel);
    // Each batch of records a panel reports is also added to the mode's own total.
    panel->OnRecordsDownloaded = [this](int count) { FTotalRecords += count; };
    return panel;
}

bool TListeningMode::ListeningModeStartUp(QTabWidget* pageControl, QWidget* dockTab, const QString& flashFileName,
                                          TfraDockStatus* statusFrame, int pageIndex)
{
    // Switches the frame into the listening layout and builds one panel per address; it returns
    // true in every case.
    LocalDebugString(QStringLiteral("ListeningModeStartUp"), lcFrame());
    TDockFrameState& st = m_frame.Core().State();
    m_frame.SetBusyCursor(true);
    st.FFrameActive = false;
    FTotalRecords = 0;
    st.gDockStartUpCompleted = false;
    st.FRestartState = 3;
    st.FFlashFileName = flashFileName;
    st.FPageIndex = pageIndex;
    m_frame.BindPages(pageControl, dockTab);
    m_frame.SetStatusFrame(statusFrame);
    m_frame.pgeDockInfo->setCurrentIndex(0);
    const DockFrameSettings s = m_frame.Core().CurrentSettings();
    // DockTimeout is in seconds; the link takes milliseconds.
    m_frame.VexaExpressDock1->SetCommandTimeOut(s.DockTimeout * 1000);
    m_frame.ShowFrameStatus(1, QStringLiteral("ETHERNET"));
    m_frame.cmd_Advanced->setText(QStringLiteral("Advanced >>"));

    // The listening layout: no dock configuration, no instrument page; the panels in the
    // download box.
    for (QWidget* w : {static_cast<QWidget*>(m_frame.gbDockData), static_cast<QWidget*>(m_frame.gbDockActions),
                       static_cast<QWidget*>(m_frame.gbDockAdvanced), static_cast<QWidget*>(m_frame.gbLCDDisplay),
                       static_cast<QWidget*>(m_frame.gbAccessPin), static_cast<QWidget*>(m_frame.gbDockCalInterval),
                       static_cast<QWidget*>(m_frame.fraDockConfig)}) {
        w->hide();
    }
    m_frame.pgeDockInfo->setTabVisible(1, false);
    QGroupBox* box = m_frame.gbDockEepromDownload;
    m_frame.HideDockDownloadControls();
    box->setParent(m_frame.tsExpressDock);
    box->setGeometry(8, 4, 633, 485);
    box->setTitle(QStringLiteral("Waiting for Dock Query..."));
    // The box's layout, record label and scroll area are built only on the first start-up; later
    // start-ups reuse them and rebuild only the panels.
    if (!scrListeningDocks) {
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(4, 4, 4, 5);
        m_frame.lblCurrentRecInfo = new QLabel(box);
        m_frame.lblCurrentRecInfo->setObjectName(QStringLiteral("lblCurrentRecInfo"));
        boxLayout->addWidget(m_frame.lblCurrentRecInfo);
        scrListeningDocks = new QScrollArea(box);
        scrListeningDocks->setObjectName(QStringLiteral("scrListeningDocks"));
        scrListeningDocks->setWidgetResizable(true);
        m_panelBox = new QWidget;
        m_panelLayout = new QVBoxLayout(m_panelBox);
        m_panelLayout->setContentsMargins(0, 0, 0, 0);
        m_panelLayout->setSpacing(0);
        m_panelLayout->addStretch(1);
        scrListeningDocks->setWidget(m_panelBox);
        boxLayout->addWidget(scrListeningDocks, 1);
    }
    box->show();
    box->raise();
    if (statusFrame) {
        statusFrame->ShowListeningMode();
    }
    m_frame.SetDockTab(QStringLiteral("Listening Mode"), QString());
    m_frame.lblCurrentRecInfo->clear();
    m_frame.ShowFrameAndSelectTab(pageIndex);
    st.FShutDownDone = false;
    m_frame.Core().SetStartUpDownloading(false);
    st.FStartUpCancel = false;
    m_frame.Core().Host().HideSplash();

    // One panel per listening dock, in the list's order.
    qDeleteAll(Panels);
    Panels.clear();
    const int count = int(Addresses.size());
    for (int i = 0; i < count; ++i) {
        TfraListenDockStatus* panel = CreateOneListenFrame();
        Panels.append(panel);
        const QString address = Addresses.at(i);
        const DockDescriptionInfo def = m_frame.Core().DockDescription(false, address);
        // Left holding the last dock's alias once the loop ends.
        st.FDockDescription = def.alias;
        m_frame.ShowFrameStatus(0, QStringLiteral("Creating \"Listening\" Frame(s) ") + QString::number(i + 1) + u'/' +
                                       QString::number(count) + QStringLiteral(" (Serial #:") + def.serial + u')');
        // Every second panel gets a grey background so neighbouring docks are told apart.
        if (i % 2 == 1) {
            QPalette pal = panel->gbListenStatus->palette();
            pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
            panel->gbListenStatus->setPalette(pal);
            panel->gbListenStatus->setAutoFillBackground(true);
        }
        QFont bold = panel->memDLDetails->font();
        bold.setBold(true);
        panel->memDLDetails->setFont(bold);
        panel->gbListenStatus->setTitle(def.alias.isEmpty() ? def.serial
                                                            : def.alias + QStringLiteral(" (") + def.serial + u')');
        // Header lines go in without time stamps; lines added during queries are time-stamped.
        panel->AddPlainLine(QStringLiteral("Dock    IP Address         Alias"));
        panel->AddPlainLine(QString(52, u'-'));
        panel->AddPlainLine(def.serial + QStringLiteral("   ") + address + QStringLiteral("   ") + def.alias);
        panel->AddPlainLine(QString());
        panel->AddPlainLine(QStringLiteral("Download History"));
        panel->AddPlainLine(QString(42, u'-'));
        panel->show();
        panel->SetTotalRecords(0);
    }
    // Set only after all panels exist. FFirstListenQuery makes the first round also check for
    // newer firmware.
    st.gDockStartUpCompleted = true;
    FFirstListenQuery = true;
    m_frame.SetBusyCursor(false);
    return true;
}

ListenFlashFile TListeningMode::ReadFlashFile(const QString& fileName)
{
    ListenFlashFile file;
    const QString path = programPath(QStringLiteral("DockFlash/") + fileName);
    // A missing file leaves exists false and the other fields at their defaults.
    file.exists = QFileInfo(path).isFile();
    if (file.exists) {
        const dock::FlashFileHeader h = dock::ReadFlashFileHeader(path);
        file.valid = h.loaded && h.valid;
        file.version = h.version;
        file.dateTimeText = h.dateTimeText;
    }
    return file;
}

void TListeningMode::tmr_ListeningModeTimer()
{
    // Does nothing if the timer was stopped in the meantime.
    if (!m_frame.tmr_ListeningMode->isActive()) {
        return;
    }
    // Stopped for the round; ListeningModeDownload restarts it when done, so rounds do not
    // overlap.
    m_frame.tmr_ListeningMode->stop();
    const DockFrameSettings settings = m_frame.Core().CurrentSettings();
    const int interval = settings.ListeningModeInterval;
    const int units = settings.ListeningModeUnits;
    // Re-read on every tick, so a changed interval in the settings takes effect from the next
    // wait.
    m_frame.tmr_ListeningMode->setInterval(ListenIntervalCal(interval, units));
    const TDockFrameState& st = m_frame.Core().State();
    // While firmware is being uploaded or has been uploaded, or a round is still running, the
    // round is skipped and the timer waits another interval.
    if (st.FFlashUploading || st.FFirmwareUploaded || m_running) {
        m_frame.tmr_ListeningMode->start();
        return;
    }
    ListeningModeDownload(FFirstListenQuery);
}

// Returns 2 when the dock answered and 1 otherwise. 0 is kept free so ListeningModeDownload can
// use it for a ping still pending.
QCoro::Task<quint8> TListeningMode::PingListenDock(int index)
{
    QPointer<TListeningMode> self(this);
    const QString address = Addresses.value(index);
    m_frame.ShowFrameStatus(0, QStringLiteral("Waiting for Ping Return from IP Address:  ") + address);
    Pinger* pinger = m_frame.Core().Ping();
    if (!pinger || address.isEmpty()) {
        co_return quint8(1);
    }
    const int dockTimeout = m_frame.Core().CurrentSettings().DockTimeout;
    // At most two seconds: DockTimeout 0 gives 1000 ms, and DockTimeout 1 or more gives 2000 ms.
    const int timeoutMs = qMin(2000, (dockTimeout + 1) * 1000);
    const Pinger::Status status = co_await pinger->Ping(address, 64, timeoutMs);
    // The mode may have been destroyed during the ping; the result then counts as a failure.
    if (!self) {
        co_return quint8(1);
    }
    co_return status == Pinger::Status::Success ? quint8(2) : quint8(1);
}

QCoro::Task<bool> TListeningMode::CheckForFlashUpdate(QString fileName)
{
    // No file name, no file or an invalid header all count as no update.
    if (fileName.isEmpty()) {
        co_return false;
    }
    const ListenFlashFile file = ReadFlashFile(fileName);
    if (!file.exists || !file.valid) {
        co_return false;
    }
    QPointer<TCalderwickVX8Dock> link = m_frame.VexaExpressDock1;
    const int dockVersion = link->DockConfigRecord().FirmwareVersion;
    const dock::TextReply reply = co_await link->GetFlashDateTime();
    if (!link) {
        co_return false;
    }
    // When the dock does not acknowledge the date request, "N/A" is passed as its date text and
    // dock::DockNeedsFirmware decides from that.
    co_return dock::DockNeedsFirmware(dockVersion, reply.acknowledged ? reply.text.toLatin1() : QByteArrayLiteral("N/A"), file.version,
                                file.dateTimeText);
}

// Asks the link to disable the dock, then polls every 100 ms for up to ten seconds until it
// reports disabled. It stops early if the mode or the link is destroyed.
QCoro::Task<void> TListeningMode::disableLink()
{
    QPointer<TListeningMode> self(this);
    QPointer<TCalderwickVX8Dock> link = m_frame.VexaExpressDock1;
    co_await link->EnableDock(false);
    QDeadlineTimer deadline(10s);
    while (self && link && link->IsEnabled() && !deadline.hasExpired()) {
        co_await QCoro::sleepFor(100ms);
    }
}

// Runs one query round over all listening docks and then rearms the timer. Returns false when a
// round is already running or the mode was destroyed mid-round.
QCoro::Task<bool> TListeningMode::ListeningModeDownload(bool first)
{
    LocalDebugString(QStringLiteral("ListeningModeDownload"), lcFrame());
    QPointer<TListeningMode> self(this);
    if (m_running) {
        co_return false;
    }
    m_running = true;
    DockFrameView& view = m_frame;
    const TDockFrameState& st = m_frame.Core().State();
    auto flashing = [&st]() { return st.FFlashUploading || st.FFirmwareUploaded; };
    // 1
    int failures = 0;
    LEDReset(view, FrameLed::MLDetected, LedLime);
    LEDReset(view, FrameLed::MLFaulted, LedRed);
    LEDReset(view, FrameLed::MLCalComplete, LedLime);
    LEDSuccessful(view, FrameLed::DockConnectionStatus);
    if (!Addresses.isEmpty()) {
        LEDBlinking(view, FrameLed::MLProcessing, LedYellow);
    }
    // The pings of all docks at once: the docks that do not answer cost one time-out together.
    const int count = int(std::min<qsizetype>(Addresses.size(), Panels.size()));
    struct Round
    {
        QList<quint8> replies;
        QTimer wake;
    };
    // Shared with every ping coroutine, so the slots and the timer stay alive even if a ping
    // completes after this coroutine has returned.
    auto round = std::make_shared<Round>();
    // A 0 in a slot means that dock's ping has not returned yet.
    round->replies.fill(0, count);
    round->wake.setSingleShot(true);
    for (int q = 0; q < count; ++q) {
        auto ask = [](TListeningMode* mode, int index, std::shared_ptr<Round> r) -> QCoro::Task<> {
            const quint8 reply = co_await mode->PingListenDock(index);
            r->replies[index] = reply;
            // A zero-delay single-shot start wakes the waiting loop below; pings that finish
            // together just restart it.
            r->wake.start(0);
        };
        // The task is not awaited, so all pings run concurrently.
        ask(this, q, round);
    }
    // 2: from the last dock to the first.
    for (int q = count - 1; q >= 0; --q) {
        // Waits for this dock's ping; wakes caused by other docks' pings loop back. With three
        // docks, q starts at 2, so dock 2 is queried as soon as its reply is in, even while dock 0
        // is still pinging.
        while (round->replies.value(q) == 0) {
            co_await nextTimeout(round->wake);
            if (!self) {
                co_return false;
            }
        }
        // A firmware upload that starts during the round ends the queries; the remaining docks
        // wait for the next round.
        if (flashing()) {
            break;
        }
        // Docks are queried one after another because each query re-points the frame's single
        // link.
        co_await queryDock(q, round->replies.value(q), first, &failures);
        if (!self) {
            co_return false;
        }
    }
    // 3
    LEDReset(view, FrameLed::DockConnectionStatus, LedLime);
    LEDReset(view, FrameLed::MLProcessing, LedYellow);
    LEDReset(view, FrameLed::MLConnected, LedYellow);
    // With no failures, the frame's Fault LED stays dark and OK is set with a caution; any failure
    // makes Fault blink.
    if (failures == 0) {
        LEDReset(view, FrameLed::MLFaulted, LedRed);
        LEDCaution(view, FrameLed::MLCalComplete, QColor(0x00, 0x80, 0x00));
    } else {
        LEDBlinking(view, FrameLed::MLFaulted, LedRed);
        LEDReset(view, FrameLed::MLCalComplete, LedLime);
    }
    // 4
    m_frame.SetDockTab(QStringLiteral("Dock (Listening Mode)"), QString());
    m_frame.SetStatusFrameCaption(QStringLiteral("Listening Mode"));
    m_frame.gbDockEepromDownload->setTitle(QStringLiteral("Waiting for Dock Query..."));
    const DockFrameSettings settings = m_frame.Core().CurrentSettings();
    const int interval = settings.ListeningModeInterval;
    const int units = settings.ListeningModeUnits;
    // The shown time is computed apart from the timer interval, so it is not cut at INT_MAX the
    // way ListenIntervalCal is; an unknown unit shows no time.
    QDateTime next = QDateTime::currentDateTime();
    bool known = true;
    switch (units) {
    case 1: next = next.addSecs(qint64(interval) * 60); break;
    case 2: next = next.addSecs(qint64(interval) * 3600); break;
    case 3: next = next.addDays(interval); break;
    default: known = false; break;
    }
    if (known && m_frame.lblCurrentRecInfo) {
        m_frame.lblCurrentRecInfo->setText(QStringLiteral("Next Dock Query at ") +
                                           m_frame.Core().CurrentSettings().FormatDateTime(next));
    }
    // 5
    FFirstListenQuery = false;
    m_running = false;
    m_frame.tmr_ListeningMode->setInterval(ListenIntervalCal(interval, units));
    m_frame.tmr_ListeningMode->start();
    // Reports true when every queried dock passed.
    emit RoundFinished(failures == 0);
    co_return true;
}

// Queries one dock: points the link at its address, enables it, waits for it to be free, reads its
// configuration and updates the stored description. It then checks firmware on the first round and
// downloads the stored records. Each failure lights the panel's Fault LED and adds one to
// *failures; once the dock was enabled, the link is disabled again.
QCoro::Task<void> TListeningMode::queryDock(int q, quint8 pinged, bool first, int* failures)
{
    QPointer<TListeningMode> self(this);
    TDockFrameState& st = m_frame.Core().State();
    // Checked after every await: the mode may be gone, or a firmware upload may have started while
    // waiting. The query then stops without counting a failure.
    auto gone = [&]() { return !self || st.FFlashUploading || st.FFirmwareUploaded; };
    TfraListenDockStatus* panel = Panels.at(q);
    QPointer<TCalderwickVX8Dock> link = m_frame.VexaExpressDock1;
    DockLinkPort* port = m_frame.Core().Link();
    const QString address = Addresses.at(q);
    link->SetUSBDevice(nullptr);
    link->SetEthernetAddress(address);
    DockDescriptionInfo def = m_frame.Core().DockDescription(false, address);
    st.FDockDescription = def.alias;
    m_frame.SetStatusFrameHint(def.alias);
    ledReset(panel->ledFault, LedRed);
    ledReset(panel->ledOK, LedLime);
    if (m_frame.lblCurrentRecInfo) {
        m_frame.lblCurrentRecInfo->setText(QStringLiteral("Dock ") + def.serial + QStringLiteral(" Queried at ") +
                                           timeText());
    }
    // A dock that did not answer the ping was never enabled, so no disable is needed.
    if (pinged != 2) {
        panel->AddDetailLine(QStringLiteral(" - FAILED to Connect"));
        ledFault(panel->ledFault);
        ++*failures;
        co_return;
    }
    panel->ledProcessing->setOn(true);
    co_await port->EnableDock(true);
    if (gone()) {
        co_return;
    }
    co_await port->EnableDock(true);
    if (gone()) {
        co_return;
    }
    // Up to ten seconds for a dock that is testing on its own to become free.
    const auto window = BusyWindow;
    QDeadlineTimer deadline(window);
    bool busy = (co_await port->GetIsDockBusy()).busy;
    if (gone()) {
        co_return;
    }
    qint64 lastSecond = -1;
    while (busy && !deadline.hasExpired()) {
        const qint64 left = qMax<qint64>(0, deadline.remainingTime());
        // Maps the time left to a count that runs from 10 down to 0 over the window. With a window
        // counted as 10000 and 7300 ms left, 7300*10000/10000/1000 = 7. The dock is re-enabled and
        // asked again only when the count first reaches an even value, about every second tenth of
        // the window.
        const qint64 s = left * 10000 / qMax<qint64>(1, window.count()) / 1000;
        if (s != lastSecond && s % 2 == 0) {
            co_await port->EnableDock(true);
            if (gone()) {
                co_return;
            }
            busy = (co_await port->GetIsDockBusy()).busy;
            if (gone()) {
                co_return;
            }
        }
        lastSecond = s;
        if (busy) {
            co_await QCoro::sleepFor(100ms);
            if (gone()) {
                co_return;
            }
        }
    }
    panel->ledProcessing->setOn(false);
    // Still busy when the window ran out, so it counts as a failure.
    if (busy) {
        m_frame.ShowFrameStatus(2, QStringLiteral("Dock ") + def.serial + QStringLiteral(" Could NOT be enabled at ") +
                                       timeText());
        panel->AddDetailLine(QStringLiteral(" - Dock Enable FAILED"));
        ledFault(panel->ledFault);
        ++*failures;
        co_await disableLink();
        co_return;
    }
    const bool read = co_await port->GetConfiguration();
    if (gone()) {
        co_return;
    }
    if (!read) {
        m_frame.ShowFrameStatus(2, QStringLiteral("Dock") + def.serial + QStringLiteral(" Could NOT read configuration at ") +
                                       timeText());
        panel->AddDetailLine(QStringLiteral(" - Reading Configuration FAILED"));
        ledFault(panel->ledFault);
        ++*failures;
        co_await disableLink();
        co_return;
    }
    const quint32 serial = port->ConfigSerialNumber();
    const QString serialText = DockSerialText(serial);
    st.FViaEthernet = true;
    // A true result from UpdateDockInfo means the stored serial for this address was changed; the
    // note records it in the panel.
    if (m_frame.Core().UpdateDockInfo(serialText, address, st.FViaEthernet, true, QString())) {
        panel->AddDetailLine(QStringLiteral("NOTE: Dock serial number updated in Setup to ") + serialText +
                             QStringLiteral(" based Dock configuration"));
    }
    // Read again after the update so the title and tool tips show the stored alias and serial.
    def = m_frame.Core().DockDescription(false, address);
    st.FDockDescription = def.alias;
    panel->gbListenStatus->setToolTip(def.alias);
    panel->gbListenStatus->setTitle(def.alias.isEmpty() ? def.serial
                                                        : def.alias + QStringLiteral(" (") + def.serial + u')');
    panel->cbDetails->setToolTip(address);
    st.FDockSerial = serial;
    st.FDockSerialText = serialText;
    m_frame.ShowFrameStatus(2, QStringLiteral("Dock ") + serialText + QStringLiteral(" Queried at ") + timeText());
    if (def.alias.isEmpty()) {
        m_frame.SetDockTab(QStringLiteral("Dock (") + serialText + u')', QString());
        m_frame.SetStatusFrameCaption(QStringLiteral("Listening Mode - Dock (") + serialText + u')');
    } else {
        m_frame.SetDockTab(def.alias + QStringLiteral(" (") + serialText + u')', def.alias);
        // The status caption keeps at most 30 characters of the alias.
        m_frame.SetStatusFrameCaption(def.alias.left(30).trimmed() + QStringLiteral(" (") + serialText + u')');
    }
    if (first) {
        const bool newer = co_await CheckForFlashUpdate(st.FFlashFileName);
        if (gone()) {
            co_return;
        }
        if (newer) {
            // The prompt appears only while the host's notice flag is set and the flag is then
            // cleared, so it is shown once; every dock that needs firmware still gets the panel
            // note.
            if (m_frame.Core().Host().ShowListenFlashNotice()) {
                m_frame.Core().Prompt()->inform(
                    QStringLiteral("DOCK ") + serialText + QStringLiteral(":  A updated ") + QStringLiteral("VX8") +
                    QStringLiteral(" firmware file is available for the Dock and should be updated!") +
                    QStringLiteral("\r\n\r\n") +
                    QStringLiteral("Change the Dock Mode to LIVE to perform the update automatically."));
                if (gone()) {
                    co_return;
                }
                m_frame.Core().Host().ClearListenFlashNotice();
            }
            panel->AddDetailLine(QStringLiteral("NOTE: New firmware file is Available!"));
            panel->AddDetailLine(QStringLiteral("Change the Dock Mode to LIVE to perform the update automatically."));
        }
    }
    panel->ledDownloading->setOn(true);
    // The panel is the view the download reports to, so its record counts and lines update during
    // the download.
    const records::DockDownloadResult r = co_await m_frame.DownloadStoredRecordsTo(panel);
    // Only the mode's destruction stops the query here; the result is reported even if an upload
    // began during the download.
    if (!self) {
        co_return;
    }
    panel->ledDownloading->setOn(false);
    if (r.Ok) {
        ledSuccessful(panel->ledOK);
    } else {
        ledFault(panel->ledFault);
        ++*failures;
    }
    // Reached after a successful download and after a failed one alike.
    co_await disableLink();
}

} // namespace vx8
