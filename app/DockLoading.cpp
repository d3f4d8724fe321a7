// The dock loading at start-up: dock definitions, one frame per live dock (USB docks first, then
// the LIVE network docks) and one for the listening docks, then each live dock started in turn.
#include "app/FirmwareFiles.h"
#include "app/GlobalVars.h"
#include "app/dockdefs/DockDefDatabase.h"
#include "app/dockdefs/DockEnumerator.h"
#include "app/dockdefs/DockSetupDialog.h"
#include "app/MainWindow.h"
#include "app/StartUpForm.h"
#include "common/AsyncWake.h"
#include "common/LedIndicator.h"
#include "common/ProgramFolder.h"
#include "common/Prompter.h"
#include "common/Trace.h"
#include "dockframe/DockInfoFrame.h"
#include "dockframe/DockStatusFrame.h"
#include "dockframe/ListeningMode.h"
#include "dockframe/Pinger.h"
#include "docklink/CalderwickVX8Dock.h"
#include "transport/USBDevice.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QPushButton>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace vx8 {

namespace {

// Catches Escape anywhere in the application while the docks load.
class EscapeWatch : public QObject
{
public:
    // Filters every event of the whole application for as long as the watch lives; the flag it
    // writes must outlive it, and the destructor removes the filter.
    explicit EscapeWatch(bool* flag) : m_flag(flag) { qApp->installEventFilter(this); }
    ~EscapeWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            *m_flag = true;
        }
        // Returning false lets the Escape key still reach its target; the watch only records that
        // it was pressed.
        return false;
    }

private:
    bool* m_flag;
};

// Formats the current time with the program's FormatSettings locale when the global variables
// exist, otherwise with the default locale.
QString nowText()
{
    const TGlobalVars* vars = GlobalVars();
    const QLocale loc = vars ? vars->FormatSettings : QLocale();
    return loc.toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
}

} // namespace

// Lines are separated by "\n\r". The count leads the first line, so failed = 2 gives "2 Dock(s)
// Failed to Initialize!", followed by separate USB and network checklists.
QString TfrmMain::PartialFailureText(int failed)
{
    const QString lfcr = QStringLiteral("\n\r");
    return QString::number(failed) + QStringLiteral(" Dock(s) Failed to Initialize!") + lfcr + lfcr +
           QStringLiteral("Possible Solutions for USB Connected Docks:") + lfcr +
           QStringLiteral("1) Dock is currently testing an Instrument.  Wait until completed and restart ") +
           QStringLiteral("software.") + lfcr + QStringLiteral("2) Verify power to Dock(s).  Restart software.") + lfcr +
           QStringLiteral("3) Check all USB cables are securely connected to the Dock(s) with ") +
           QStringLiteral("serial numbers that do not appear in the list.  Restart software.") + lfcr +
           QStringLiteral("4) A Dock should NOT have both the Ethernet and USB cables connected at the same ") +
           QStringLiteral("time.  Remove one and restart software.") + lfcr + lfcr +
           QStringLiteral("Possible Solutions for Network Connected Docks:") + lfcr +
           QStringLiteral("1) Verify power to Dock(s).  Restart software.") + lfcr +
           QStringLiteral("2) A Dock should NOT have both the Ethernet and USB cable connected at the ") +
           QStringLiteral("same time.  Remove one and restart software.") + lfcr +
           QStringLiteral("3) Check the Ethernet dock connections on the dock with a RED connection ") +
           QStringLiteral("led!  Restart software.") + lfcr + QStringLiteral("4) Verify another ") +
           QStringLiteral("VX8") + QStringLiteral(" program does not already have ") +
           QStringLiteral("control of the Dock(s)!");
}

QString TfrmMain::TotalFailureText(int failed)
{
    const QString lfcr = QStringLiteral("\n\r");
    return QStringLiteral("All ") + QString::number(failed) + QStringLiteral(" Dock(s) Failed to Initialize!") + lfcr +
           lfcr + QStringLiteral("Possible Solutions:") + lfcr + lfcr +
           QStringLiteral("1) Dock is currently testing an Instrument.  Wait until ") +
           QStringLiteral("completed and restart software.") + lfcr +
           QStringLiteral("2) Check all USB/Ethernet cables are securely connected to ") +
           QStringLiteral("Dock.  Restart Software.") + lfcr + QStringLiteral("3) Verify another ") +
           QStringLiteral("VX8") + QStringLiteral(" program does not ") +
           QStringLiteral("already have control of the Dock(s)!");
}

void TfrmMain::ShowMainStatusMessage(QObject*)
{
    ShowStatus(1, QStringLiteral("Dock Detection Failed, Check Network Cable..."));
}

// Ends the program when the caller passes 1 or Escape was pressed during the loading; returns
// false, with no side effect, otherwise.
bool TfrmMain::CheckCancelState(quint8 cancel)
{
    if (cancel != 1 && !FEscapePressed) {
        return false;
    }
    ShowStatus(1, QStringLiteral(" User Pressed ESC, Terminating..."));
    Terminate(0);
    return true;
}

bool TfrmMain::InitializeDocks(int count)
{
    LocalDebugString(QStringLiteral("InitializeDocks"));
    ShowStatus(0, QString::number(count) + QStringLiteral(" VX8 Docks Found, Initializing..."));
    const QStringList remote = RemoteList->toPlainText().split(u'\n', Qt::SkipEmptyParts);
    const QStringList usbDocks = USBDevice1->DeviceList();
    const int usbCount = int(usbDocks.size());
    for (int i = 0; i < count && i < DockFrames.size(); ++i) {
        TfraDockInfo* frame = DockFrames[i];
        // A frame whose link is already up keeps its connection untouched.
        if (!frame || frame->DockLinkEnabled()) {
            continue;
        }
        if (i < usbCount) {
            if (frame->USBDevice1) {
                frame->USBDevice1->SetDeviceName(usbDocks[i]);
            }
        } else {
            // A network frame drops any USB device; remote.value() yields an empty address when
            // the list is shorter than the frame count.
            frame->VexaExpressDock1->SetUSBDevice(nullptr);
            frame->VexaExpressDock1->SetEthernetAddress(remote.value(i - usbCount).trimmed());
        }
    }
    // Always reports success; nothing in the body can fail.
    return true;
}

// Replies: 3 means no ping was needed (USB dock or no frame), 2 means the dock answered, 1 means
// it did not; 0 is left in PingReply while the ping is outstanding.
QCoro::Task<quint8> TfrmMain::PingDock(int index)
{
    QPointer<TfrmMain> self(this);
    TfraDockInfo* frame = DockFrames.value(index);
    if (!frame || frame->VexaExpressDock1->USBDevice()) {
        co_return quint8(3);
    }
    const QString address = frame->VexaExpressDock1->EthernetAddress();
    PingReply = 0;
    ShowStatus(0, QStringLiteral("Waiting for Ping Return from IP Address:  ") + address);
    // Without global variables a dock time-out of 10 is assumed. That gives (10 + 1) × 1000 =
    // 11000 ms, capped at 2000; a DockTimeout of 0 gives 1000 ms.
    const int dockTimeout = GlobalVars() ? GlobalVars()->DockTimeout : 10;
    // The echo's own time-out is 2000 ms; the wait ends at DockTimeout + 1 s at the latest.
    const int timeoutMs = qMin(2000, (dockTimeout + 1) * 1000);
    quint8 reply = 1;
    // An injected ping function in FOptions replaces the real echo when set.
    if (FOptions.ping) {
        reply = co_await FOptions.ping(address, timeoutMs);
    } else {
        Pinger pinger;
        const Pinger::Status status = co_await pinger.Ping(address, 64, timeoutMs);
        reply = status == Pinger::Status::Success ? 2 : 1;
    }
    // The window may have been destroyed during the ping; then 1 is returned without touching any
    // member.
    if (!self) {
        co_return quint8(1);
    }
    PingReply = reply;
    co_return PingReply;
}

// The task is not awaited: it runs until its first suspension, and this call returns then.
void TfrmMain::LoadAllDocks()
{
    // Runs on by itself; the window is disabled until it ends.
    LoadAllDocksTask();
}

QCoro::Task<> TfrmMain::LoadAllDocksTask()
{
    LocalDebugString(QStringLiteral("LoadAllDocks"));
    QPointer<TfrmMain> self(this);
    Prompter& prompter = Prompter::instance();

    // 1-4
    SetHourglass(true);
    // The program version is appended to the current title each time the loading runs.
    setWindowTitle(windowTitle() + u' ' + ProgramVersion);
    if (TDockEnumerator* enumerator = DockEnumerator1()) {
        enumerator->OnEnumerationStartFailed = [this](QObject* sender) { ShowMainStatusMessage(sender); };
    }
    FEscapePressed = false;
    // The watch is owned by the coroutine frame, so Escape is caught until the loading ends by any
    // path, early returns included.
    auto escape = std::make_unique<EscapeWatch>(&FEscapePressed);
    DocksLoading = true;
    NewNetworkDocks = false;
    constexpr int enableAttempts = 2;
    if (frmStartUp1) {
        frmStartUp1->show();
    }
    LoadINIDefaults();

    // Leaves the loading early: the window stays usable for the close that follows.
    auto finish = [this]() {
        // Marks the docks as loaded even on an early exit, so whatever checks DocksLoaded sees the
        // loading as over.
        DocksLoading = false;
        DocksLoaded = true;
        SetHourglass(false);
    };

    // 5
    const QString setupFolder = programPath(QStringLiteral("DockSetup"));
    const QString setupPath = setupFolder + QStringLiteral("/DockSetup.db");
    // Without the DockSetup folder the program cannot go on: the error is shown and the program
    // ends with the start-up failure code.
    if (!QFileInfo(setupFolder).isDir()) {
        prompter.error(QStringLiteral("Missing Dock Database Directory Structure") + QStringLiteral("\r\n") +
                       QStringLiteral("Program Exiting"));
        finish();
        Terminate(ExitStartUpFailed);
        co_return;
    }
    // The same path is kept on the window and in the global variables.
    DockSetupFile = setupPath;
    if (TGlobalVars* vars = GlobalVars()) {
        vars->DockSetupConnection = setupPath;
    }

    // 6-7
    ShowStatus(0, QStringLiteral("Scanning for Network VX8 Docks Definitions..."));
    RemoteList->clear();
    NetworkDocksEnabled = true;
    QStringList live, listening;
    DockDefDatabase definitions(setupPath);
    QString defsStatus;
    // A failed update only shows its status text; the loading carries on.
    if (!definitions.UpdateDockDatabase(NetworkDocksEnabled, &defsStatus)) {
        ShowStatus(1, defsStatus);
    }
    // A file that is there but cannot be used is named with what is wrong with it; the loading
    // goes on with USB docks only, and does not blame the cables when none is found.
    bool definitionsBroken = false;
    // A database that is present but reports a Problem turns network docks off and greys out the
    // network setup menu; a Notice alone is only a warning.
    if (QFileInfo::exists(setupPath) && !definitions.Problem().isEmpty()) {
        definitionsBroken = true;
        prompter.error(QStringLiteral("The Dock Setup Database cannot be used: the file ") + setupPath + u' ' +
                       definitions.Problem() + QStringLiteral(".") + QStringLiteral("\r\n\r\n") +
                       QStringLiteral("Only USB connections will be supported until it is repaired or restored.") +
                       QStringLiteral("\r\n") +
                       QStringLiteral("Note: This database can be restore re-installing the VX8 software."));
        // The prompt was up for a while; if the window was destroyed meanwhile, nothing more is
        // touched.
        if (!self) {
            co_return;
        }
        NetworkDocksEnabled = false;
        mnuNetworkDockSetup1->setEnabled(false);
    } else if (QFileInfo::exists(setupPath) && !definitions.Notice().isEmpty()) {
        prompter.warn(definitions.Notice());
        if (!self) {
            co_return;
        }
    }
    if (definitionsBroken) {
        // Nothing to read from it; no discovery to store.
    } else if (QFileInfo::exists(setupPath)) {
        // A discovery round: docks that answer are registered while the loading waits (an unknown
        // one as DISABLED, announced at the end); answers have about 2.1 s to arrive.
        if (TfrmDockSetup* setup = DockSetupWindow()) {
            setup->setNetworkDocksEnabled(NetworkDocksEnabled);
            // The discovery round then gets 21 waits of 100 ms (2.1 s) to register answering
            // docks, and the window is checked after each wait.
            setup->StartAutoDetect();
        }
        for (int wait = 0; wait < 21; ++wait) {
            co_await QCoro::sleepFor(100ms);
            if (!self) {
                co_return;
            }
        }
        // Because of the short circuit, a failed live-dock read skips the listening-dock read, and
        // the status shows the first failure's text.
        if (!definitions.LoadNetworkDockDef(NetworkDocksEnabled, live, &defsStatus) ||
            !definitions.GetListeningDockList(NetworkDocksEnabled, listening, &defsStatus)) {
            ShowStatus(1, defsStatus);
        }
        // The live addresses, one per line, are what InitializeDocks reads back to give each
        // network frame its address.
        RemoteList->setPlainText(live.join(u'\n'));
        if (TGlobalVars* vars = GlobalVars()) {
            vars->ListeningDocks = listening;
        }
    } else {
        prompter.error(QStringLiteral("The Dock Setup Database is missing!") + QStringLiteral("\r\n\r\n") +
                       QStringLiteral("This database must be restored for support for network connection of docks. "
                                      "Only USB connections will be supported.") +
                       QStringLiteral("\r\n") +
                       QStringLiteral("Note: This database can be restore re-installing the VX8 software.") +
                       QStringLiteral("\r\n\r\n") + QStringLiteral("Database Location: ") + setupPath);
        if (!self) {
            co_return;
        }
        NetworkDocksEnabled = false;
        mnuNetworkDockSetup1->setEnabled(false);
    }

    // 8-9
    ShowStatus(0, QStringLiteral("Updating Docks List..."));
    // USB docks plugged in since the program started count as well.
    USBDevice1->UpdateDeviceList();
    const int usbCount = int(USBDevice1->DeviceList().size());
    // USB docks come first in the count: 2 USB docks and 3 live network docks give LiveDockCount
    // 5, with frames 0–1 for USB and 2–4 for network.
    LiveDockCount = usbCount + int(live.size());
    ListeningDockCount = int(listening.size());
    ShowStatus(0, QStringLiteral("Initializing for ") + QString::number(LiveDockCount) +
                      QStringLiteral(" Defined VX8 Docks..."));

    // 10-11
    for (int i = 0; i < LiveDockCount; ++i) {
        // Frames are created in index order, so frame i matches dock i in the USB-then-network
        // numbering.
        CreateOneDockFrame(QStringLiteral("LIVE"));
        if (i >= usbCount && DockFrames.value(i)) {
            // A network dock: no USB device on its link, and the frame's own one freed.
            DockFrames[i]->ReleaseUSBDevice();
        }
        ShowStatus(0, QStringLiteral("Creating Dock Frame ") + QString::number(i + 1) + u'/' +
                          QString::number(LiveDockCount) + QStringLiteral("..."));
        // Escape or a cancel between frames ends the loading and the program.
        if (CheckCancelState(0)) {
            finish();
            co_return;
        }
    }
    if (ListeningDockCount > 0) {
        // One extra frame, at index LiveDockCount, serves all listening docks.
        CreateOneDockFrame(QStringLiteral("LISTENING"));
    }
    // Every frame was made with the window's services (settings, definitions, database, the
    // window's callbacks): nothing is left to plug in here.

    // 12
    FormResize();

    // 13: the no-dock ending.
    if (LiveDockCount + ListeningDockCount == 0) {
        // With no frame at all, newly discovered docks lead to an offer to open the network dock
        // list; otherwise the operator is told no dock is connected.
        if (NewNetworkDocks) {
            ShowStatus(0, QStringLiteral("New VX8 Docks Available!"));
            const bool view = prompter.ask(Prompter::Kind::Information,
                                           QStringLiteral("New Network Docks have been detected.") +
                                               QStringLiteral("\r\n\r\n") +
                                               QStringLiteral("The new docks need their network connection set to be "
                                                              "used.  Do you want to view the dock list?"),
                                           Prompter::Yes | Prompter::No, Prompter::No) == Prompter::Yes;
            if (!self) {
                co_return;
            }
            if (view) {
                mnuNetworkDockSetup1Click();
            }
        } else if (definitionsBroken) {
            // Already said: the definitions are what is wrong, not the cables.
            ShowStatus(0, QStringLiteral("No VX8 Docks Connected!"));
        } else {
            // The menu text's '&' mnemonic marker is removed so the caption reads as plain text in
            // the message.
            prompter.inform(QStringLiteral("No VX8 Docks Connected!  Please check cable connections and/or ") +
                            mnuNetworkDockSetup1->text().remove(u'&') + QStringLiteral(" and try again."));
            if (!self) {
                co_return;
            }
            ShowStatus(0, QStringLiteral("No VX8 Docks Connected!"));
        }
        if (frmStartUp1) {
            frmStartUp1->close();
        }
        setEnabled(true);
        finish();
        co_return;
    }

    // 14
    InitializeDocks(LiveDockCount);
    // The counters are reset before the docks are started; they drive the summary and failure
    // messages at the end.
    DocksReady = 0;
    DocksFailed = 0;

    // The pings of all network docks go out at once, so that docks that do not answer cost one
    // time-out together rather than one each; the loop takes each answer in its turn.
    struct PingRound
    {
        // One slot per live dock; 0 means the answer has not come yet.
        QList<quint8> replies;
        QTimer wake; // started when an answer comes in
    };
    auto pings = std::make_shared<PingRound>();
    pings->replies.fill(0, LiveDockCount);
    pings->wake.setSingleShot(true);
    for (int i = 0; i < LiveDockCount; ++i) {
        // The lambda captures nothing, so its arguments are copied into the coroutine frame. The
        // shared_ptr keeps the round alive even if LoadAllDocksTask returns before every ping has
        // answered.
        auto ask = [](TfrmMain* main, int index, std::shared_ptr<PingRound> round) -> QCoro::Task<> {
            const quint8 reply = co_await main->PingDock(index);
            // A 0 reply is stored as 1, because 0 in the list means still waiting and would keep
            // the loop below from ever ending.
            round->replies[index] = reply == 0 ? quint8(1) : reply;
            round->wake.start(0);
        };
        // The task starts at once and runs up to its first suspension, so all pings are in flight
        // before the first dock is handled.
        ask(this, i, pings);
    }

    // 15: the live docks, strictly one after the other.
    for (int i = 0; i < LiveDockCount; ++i) {
        // Guarded pointers, because a frame can be destroyed during any of the awaits below.
        QPointer<TfraDockInfo> frame = DockFrames.value(i);
        QPointer<TfraDockStatus> status = DockStatusFrames.value(i);
        QPointer<QWidget> tab = DockTabs.value(i);
        if (!frame || !status || !tab) {
            continue;
        }
        const bool usb = frame->VexaExpressDock1->USBDevice() != nullptr;
        bool started = false;
        int attempt = 1;
        // The tab moves to dock i only once some dock is ready, so the view does not jump while
        // every start so far has failed.
        if (DocksReady > 0) {
            pgVexaExpressDocks->setCurrentIndex(i);
        }
        if (!usb && pings->replies.value(i) == 0) {
            ShowStatus(0, QStringLiteral("Waiting for Ping Return from IP Address:  ") +
                              frame->VexaExpressDock1->EthernetAddress());
        }
        // Each answer restarts the shared timer; the loop checks this dock's slot after every
        // wake, so answers for other docks just wake it again.
        while (pings->replies.value(i) == 0) {
            co_await nextTimeout(pings->wake);
            if (!self || !frame) {
                co_return;
            }
        }
        const quint8 r = pings->replies.value(i);
        // 2 is an answered ping and 3 a USB dock, which is not pinged; both go on to the enable
        // attempts.
        if (r == 2 || r == 3) {
            if (!usb) {
                frame->ShowFrameStatus(2, QStringLiteral("Network Verification at ") + nowText());
                frame->ShowFrameStatus(1, QStringLiteral("Dock Responded to Ping ") + nowText());
            }
            // A dock counts by the outcome of its last attempt: a link that drops after a good
            // start-up is started again, and the dock is ready only when that start succeeds.
            while (!frame->DockLinkEnabled() && attempt <= enableAttempts && !frame->FFirmwareUploaded) {
                started = false;
                const QString n = QString::number(i + 1) + u'/' + QString::number(LiveDockCount);
                if (attempt == 1) {
                    ShowStatus(0, QStringLiteral("Enabling Dock ") + n + QStringLiteral(" ..."));
                } else {
                    ShowStatus(0, QStringLiteral("Enabling Dock ") + n + QStringLiteral(" (Attempt ") +
                                      QString::number(attempt) + u'/' + QString::number(enableAttempts) +
                                      QStringLiteral(") ..."));
                    // A retry waits one second before enabling again. With enableAttempts 2, a
                    // failed first attempt leads to "Attempt 2/2", and a second failure ends the
                    // loop with attempt 3.
                    co_await QCoro::sleepFor(1000ms);
                    if (!self || !frame) {
                        co_return;
                    }
                }
                const bool enabled = co_await frame->DockEnable();
                if (!self || !frame) {
                    co_return;
                }
                if (enabled) {
                    // A USB device is taken out of its halted state only after the dock was
                    // enabled, and before the start-up runs.
                    if (TUSBDevice* device = usb ? frame->VexaExpressDock1->USBDevice() : nullptr) {
                        device->SetHalted(false);
                    }
                    const bool ok = co_await frame->DockStartUp(pgVexaExpressDocks, tab, true, LatestDockFlashFile,
                                                                status, i);
                    if (!self || !frame) {
                        co_return;
                    }
                    // The start-up's result becomes the dock's result, which the next pass of the
                    // loop may replace.
                    started = ok;
                    // Wait for the frame's start-up download and firmware check.
                    while (frame->StartUpDownloading()) {
                        // A cancel set by the frame ends the whole loading at once.
                        if (frame->FStartUpCancel) {
                            finish();
                            co_return;
                        }
                        // Wakes when the flag changes, or after 200 ms. The connection belongs to
                        // the timer of this wait, so a change reported after the wait has ended is
                        // dropped with it (a signal awaiter with a time-out would still be called
                        // after it was gone).
                        QTimer wake;
                        wake.setSingleShot(true);
                        QObject::connect(&frame->Core(), &TDockController::StartUpDownloadingChanged, &wake,
                                         [&wake] { wake.start(0); });
                        // The 200 ms start is the fallback wake when the flag change is never
                        // reported.
                        wake.start(200);
                        co_await wake;
                        if (!self || !frame) {
                            co_return;
                        }
                        if (CheckCancelState(frame->FStartUpCancel ? 1 : 0)) {
                            // Closing: no frame is touched any more.
                            finish();
                            co_return;
                        }
                    }
                } else if (CheckCancelState(frame->FStartUpCancel ? 1 : 0)) {
                    // A failed enable also checks for a cancel before the next attempt.
                    finish();
                    co_return;
                }
                ++attempt;
            }
        } else {
            if (!usb) {
                frame->ShowFrameStatus(2, QStringLiteral("Initial Network Verification FAILED at ") + nowText());
            }
            // A dock that did not answer its ping is never enabled and counts as failed.
            status->ShowConnectionFailed();
            started = false;
        }
        if (started) {
            ++DocksReady;
        }
        // The hint names the connection kind whether or not the dock started.
        status->SetConnectionHint(usb ? QStringLiteral("Connection: Local USB")
                                      : QStringLiteral("Connection: IP Address: ") +
                                            frame->VexaExpressDock1->EthernetAddress());

        if (!started) {
            ++DocksFailed;
            // A failed dock's tab is hidden and disabled, and its description goes to the tooltip
            // and hint; USB docks stay hidden.
            const int index = pgVexaExpressDocks->indexOf(tab);
            tab->setEnabled(false);
            pgVexaExpressDocks->setTabVisible(index, false);
            pgVexaExpressDocks->setTabToolTip(index, frame->FDockDescription);
            status->SetDockHint(frame->FDockDescription);
            if (!usb) {
                // A failed network dock still runs its start-up with false and is then shown off
                // line on a visible, enabled "Dock(OffLine)" tab.
                co_await frame->DockStartUp(pgVexaExpressDocks, tab, false, LatestDockFlashFile, status, i);
                if (!self || !frame) {
                    co_return;
                }
                frame->ShowOffLine(); // with its summary frame
                pgVexaExpressDocks->setTabText(index, QStringLiteral("Dock(OffLine)"));
                tab->setEnabled(true);
                pgVexaExpressDocks->setTabVisible(index, true);
                pgVexaExpressDocks->setTabEnabled(index, true);
            }
            // A failed dock is marked idle and already shut down.
            frame->FIdle = true;
            frame->FShutDownDone = true;
        }
    }

    // 16: one frame serves every listening dock.
    if (ListeningDockCount > 0 && DockFrames.value(LiveDockCount)) {
        // The listening frame gets every listening address and starts, but its timer runs only
        // after the loading has finished.
        TfraDockInfo* frame = DockFrames[LiveDockCount];
        TListeningMode& mode = frame->ListeningMode();
        mode.Addresses = listening;
        mode.ListeningModeStartUp(pgVexaExpressDocks, DockTabs.value(LiveDockCount), LatestDockFlashFile,
                                  DockStatusFrames.value(LiveDockCount), LiveDockCount);
    }

    // 17: the summary column, dock 0 at the top.
    for (int i = int(DockStatusFrames.size()) - 1; i >= 0; --i) {
        TfraDockStatus* status = DockStatusFrames[i];
        TfraDockInfo* frame = DockFrames.value(i);
        // A summary frame is shown only when its dock frame is visible within its parent.
        if (status && frame && frame->isVisibleTo(frame->parentWidget())) {
            status->show();
        }
    }

    // 18
    ShowStatus(0, QString::number(DocksReady) + QStringLiteral(" VX8 Dock(s) Ready on StartUp..."));
    // With no live dock ready, the status names only the listening docks; otherwise it gives both
    // counts.
    if (DocksReady == 0 && ListeningDockCount > 0) {
        ShowStatus(0, QString::number(ListeningDockCount) +
                          QStringLiteral(" Dock(s) set for \"Listening\" Mode on StartUp..."));
    } else if (ListeningDockCount > 0) {
        ShowStatus(0, QString::number(DocksReady) + QStringLiteral(" \"Live\"/") + QString::number(ListeningDockCount) +
                          QStringLiteral(" \"Listening\" ") + QStringLiteral("VX8") +
                          QStringLiteral(" Dock(s) Ready on StartUp..."));
    }

    // 19
    for (int i = 0; i < LiveDockCount; ++i) {
        // A single flash-uploaded dock ends the program before the failure messages, since a
        // restart is needed to finish the upload.
        if (DockFrames.value(i) && DockFrames[i]->FFirmwareUploaded) {
            prompter.inform(QStringLiteral("Some of the Dock(s) were Flash Uploaded!  The software must be restarted "
                                           "to complete the Flash upload!"));
            finish();
            Terminate(0);
            co_return;
        }
    }

    // 20
    if (DocksFailed > 0 && DocksFailed < LiveDockCount) {
        // With 3 live docks, 1 or 2 failures give the partial text and 3 failures the total one.
        prompter.error(PartialFailureText(DocksFailed));
    } else if (DocksFailed > 0 && DocksFailed == LiveDockCount) {
        prompter.error(TotalFailureText(DocksFailed));
    }
    if (!self) {
        co_return;
    }

    // 21
    if (DBConnected) {
        // When the database is connected, its name goes to the status bar and server details go to
        // the tooltip.
        const QString name = QStringLiteral("Database Name: ") + FDatabaseName;
        ShowStatus(1, name);
        stbAction->setToolTip(name + QStringLiteral(" @ Server: ") + DBSettings.ServerName + QStringLiteral(" Port: ") +
                              DBSettings.ServerPort + QStringLiteral("\r\n") + QStringLiteral("Server Version: ") +
                              DBSettings.ServerVersion);
    } else {
        prompter.warn(QStringLiteral("WARNING: The selected database ") + FDatabaseName +
                      QStringLiteral(" CANNOT be accessed.") + QStringLiteral("\r\n") +
                      QStringLiteral(" Test data will not be stored until access is restored!  Use ") +
                      QStringLiteral("Administrator") + QStringLiteral(" to verify the database."));
        if (!self) {
            co_return;
        }
        ShowStatus(1, QStringLiteral("Database Name: NOT FOUND"));
    }

    // 22
    if (DocksReady > 0) {
        // The first tab is shown once at least one dock is ready.
        pgVexaExpressDocks->setCurrentIndex(0);
    }
    if (frmStartUp1) {
        frmStartUp1->close();
    }

    // 23: docks that answered the discovery for the first time.
    if (NewNetworkDocks) {
        // Docks found for the first time in this round lead straight to the network setup form.
        prompter.inform(QStringLiteral("New Network Dock(s) have been detected.  The \"") +
                        mnuNetworkDockSetup1->text().remove(u'&') +
                        QStringLiteral("\" form will now be loaded to set the Network Connection"));
        if (!self) {
            co_return;
        }
        ShowStatus(0, QStringLiteral("New VX8 Dock(s) Available!"));
        mnuNetworkDockSetup1Click();
    }

    // 24-25
    setEnabled(true);
    finish();
    if (ListeningDockCount > 0 && DockFrames.value(LiveDockCount)) {
        // Listening-mode polling starts only after the window has been re-enabled and the loading
        // marked done.
        DockFrames[LiveDockCount]->tmr_ListeningMode->start();
    }
    if (FCloseWhileLoading) {
        // A close asked for while the docks were loading runs now that no frame is in use.
        FCloseWhileLoading = false;
        // The close is queued so it runs after this coroutine has returned.
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

} // namespace vx8
