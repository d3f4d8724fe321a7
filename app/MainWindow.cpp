/*
 * Builds and runs the main window: the menus, a left column of dock summary frames, a tab per dock
 * on the right, and a two-panel status bar. The constructor registers the window for frmMain() and
 * fills in any option hooks left empty. It then builds the menus, layout and timers, and runs
 * FormCreate only when the options ask for it. Each dock number n owns three matching slots,
 * DockTabs[n], DockFrames[n] and DockStatusFrames[n]; CreateOneDockFrame makes them together and
 * DeleteDockWidgets removes them together. Menu handlers launch the sibling programs, set up
 * printing and close, and Terminate passes the exit code to the options hook.
 */
#include "app/MainWindow.h"

#include "common/NotYetAvailable.h"
#include "common/OpaqueTabPage.h"
#include "common/PaintPacer.h"
#include "common/SteadyTabWidget.h"
#include "common/db/ResultsDatabase.h"

#include "app/AboutBox.h"
#include "app/MainWindowFrameHost.h"
#include "app/StartUpForm.h"
#include "common/LedIndicator.h"
#include "app/GlobalVars.h"
#include "common/ProgramFolder.h"
#include "common/Prompter.h"
#include "common/Trace.h"
#include "dockframe/DockInfoFrame.h"
#include "dockframe/DockStatusFrame.h"
#include "transport/USBDevice.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace vx8 {

namespace {
// Set by the constructor and cleared by the destructor only while it still points at that window.
TfrmMain* g_mainWindow = nullptr;

// The maker's download page that "Check for Update..." opens.
const QString UpdatePageAddress = QStringLiteral("https://downloads.calderwick.example/vx8/");

// A drawing of a dock with an instrument in it, for the picture under the summary column.
QPixmap dockPicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The picture is drawn on a 258 by 258 grid and scaled to the requested size, so a size of
    // 258, the size of imgDock, draws one unit per pixel.
    const qreal s = size / 258.0;
    p.scale(s, s);
    // base
    QLinearGradient body(0, 120, 0, 240);
    body.setColorAt(0, QColor(70, 74, 82));
    body.setColorAt(1, QColor(30, 32, 36));
    p.setBrush(body);
    p.setPen(QPen(QColor(20, 20, 20), 2));
    p.drawRoundedRect(QRectF(24, 130, 210, 100), 18, 18);
    // cradle
    p.setBrush(QColor(45, 48, 54));
    p.drawRoundedRect(QRectF(84, 110, 90, 40), 10, 10);
    // instrument
    QLinearGradient instr(0, 30, 0, 140);
    instr.setColorAt(0, QColor(255, 196, 0));
    instr.setColorAt(1, QColor(214, 140, 0));
    p.setBrush(instr);
    p.drawRoundedRect(QRectF(94, 28, 70, 112), 14, 14);
    p.setBrush(QColor(30, 60, 40));
    p.drawRoundedRect(QRectF(104, 44, 50, 34), 4, 4);
    p.setBrush(QColor(40, 40, 40));
    p.drawEllipse(QPointF(129, 104), 9, 9);
    // indicator lamps of the dock
    const QColor lamps[] = {QColor(0, 255, 0), QColor(0, 255, 0), QColor(255, 255, 0), QColor(255, 0, 0)};
    // Four lamps 46 units apart, centred at x 60, 106, 152 and 198 on the row y 196, drawn with no
    // outline; the text after them sets a pen again.
    for (int i = 0; i < 4; ++i) {
        p.setBrush(lamps[i]);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(60 + i * 46, 196), 7, 7);
    }
    p.setPen(QColor(200, 200, 200));
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(16);
    p.setFont(f);
    p.drawText(QRectF(24, 206, 210, 22), Qt::AlignCenter, QStringLiteral("VX8"));
    return pm;
}
} // namespace

TfrmMain* frmMain()
{
    return g_mainWindow;
}

bool PrinterInstalled()
{
    // True when the system reports at least one printer by name; this is the default printer check
    // put into the options.
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

TfrmMain::TfrmMain() : TfrmMain(Options{}) {}

TfrmMain::TfrmMain(Options options) : FOptions(std::move(options))
{
    // Registered first, so frmMain() already returns this window while the rest of the constructor
    // and FormCreate run.
    g_mainWindow = this;
    setObjectName(QStringLiteral("frmMain"));
    // Every dock frame is made with the same services: the program's prompter and this window.
    FFrameHost = std::make_unique<MainWindowFrameHost>(*this);
    FFrameServices = std::make_unique<DockFrameServices>(Prompter::instance(), *FFrameHost);
    // Each hook left empty in the options gets a default here, so the rest of the class calls them
    // without checking for empty.
    if (!FOptions.dockFrameFactory) {
        FOptions.dockFrameFactory = [](const DockFrameServices& services, QWidget* parent) {
            return new TfraDockInfo(services, parent);
        };
    }
    if (!FOptions.printerInstalled) {
        FOptions.printerInstalled = [] { return PrinterInstalled(); };
    }
    if (!FOptions.terminate) {
        FOptions.terminate = [](int code) { QCoreApplication::exit(code); };
    }
    buildMenus();
    buildLayout();
    // Lists the attached USB docks for the dock loading (it opens none, so it has no messages).
    USBDevice1 = new TUSBDevice(nullptr, this);
    USBDevice1->setObjectName(QStringLiteral("USBDevice1"));
    USBDevice1->SetDeviceType(TDeviceType::tpCalderwickVX8);

    tmrFormUpload = new QTimer(this);
    tmrFormUpload->setObjectName(QStringLiteral("tmrFormUpload"));
    // Single-shot: each start gives one call of its handler 500 ms later.
    tmrFormUpload->setInterval(500);
    tmrFormUpload->setSingleShot(true);
    connect(tmrFormUpload, &QTimer::timeout, this, &TfrmMain::tmrFormUploadTimer);
    tmrShutdown = new QTimer(this);
    tmrShutdown->setObjectName(QStringLiteral("tmrShutdown"));
    // Single-shot 2 s; CloseNow1Click stops it so it cannot fire once the program has been told to
    // end.
    tmrShutdown->setInterval(2000);
    tmrShutdown->setSingleShot(true);
    connect(tmrShutdown, &QTimer::timeout, this, &TfrmMain::tmrShutdownTimer);
    // While the results database does not answer, it is tried again now and then, so that the
    // status bar says when it is back.
    tmrDatabaseCheck = new QTimer(this);
    tmrDatabaseCheck->setObjectName(QStringLiteral("tmrDatabaseCheck"));
    // Repeats every 30 s once started; it is not started here.
    tmrDatabaseCheck->setInterval(30000);
    connect(tmrDatabaseCheck, &QTimer::timeout, this, &TfrmMain::tmrDatabaseCheckTimer);
    connect(db::ResultsDatabaseWatch::instance(), &db::ResultsDatabaseWatch::reachabilityChanged, this,
            &TfrmMain::DatabaseReachabilityChanged);

    // Client area 966 x 693; the smallest window keeps the summary column and the pages usable.
    resize(966, 693 + menuBar()->sizeHint().height());
    setMinimumSize(966, 651);
    // Centres the window's client rectangle on the primary screen's free area; with no primary
    // screen the window keeps Qt's default position.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    // FormCreate is optional, so a window can be built without running the start-up sequence.
    if (FOptions.runFormCreate) {
        FormCreate();
    }
}

TfrmMain::~TfrmMain()
{
    // The override cursor belongs to the application and would outlive the window, so it is
    // released here if still on.
    SetHourglass(false);
    // The frames go before the services they were made with.
    for (int i = 0; i < DockFrames.size(); ++i) {
        // DeleteDockWidgets nulls each slot it frees, and deleting a null slot does nothing.
        DeleteDockWidgets(i);
    }
    if (g_mainWindow == this) {
        g_mainWindow = nullptr;
    }
}

void TfrmMain::buildMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    LedgraLaunch = file->addAction(QStringLiteral("Database Manager..."), this, &TfrmMain::LedgraLaunchClick);
    LedgraLaunch->setObjectName(QStringLiteral("LedgraLaunch"));
    LedgraLaunch->setEnabled(false);
    FennraLaunch = file->addAction(QStringLiteral("Fennra II..."), this, &TfrmMain::FennraLaunchClick);
    FennraLaunch->setObjectName(QStringLiteral("FennraLaunch"));
    FennraLaunch->setEnabled(false);
    file->addSeparator();
    PrintSetup1 = file->addAction(QStringLiteral("P&rint Setup..."), this, &TfrmMain::PrintSetup1Click);
    PrintSetup1->setObjectName(QStringLiteral("PrintSetup1"));
    PrintSetup1->setEnabled(false);
    file->addSeparator();
    Exit1 = file->addAction(QStringLiteral("E&xit"), this, &TfrmMain::Exit1Click);
    Exit1->setObjectName(QStringLiteral("Exit1"));

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    mnuNetworkDockSetup1 = tools->addAction(QStringLiteral("&Network/Alias Dock Setup..."), this,
                                            &TfrmMain::mnuNetworkDockSetup1Click);
    mnuNetworkDockSetup1->setObjectName(QStringLiteral("mnuNetworkDockSetup1"));
    Options1 = tools->addAction(QStringLiteral("&Options..."), this, &TfrmMain::Options1Click);
    Options1->setObjectName(QStringLiteral("Options1"));

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    Contents1 = help->addAction(QStringLiteral("&Contents"));
    Contents1->setObjectName(QStringLiteral("Contents1"));
    SearchforHelpOn1 = help->addAction(QStringLiteral("&Search for Help On..."));
    SearchforHelpOn1->setObjectName(QStringLiteral("SearchforHelpOn1"));
    HowtoUseHelp1 = help->addAction(QStringLiteral("&How to Use Help"));
    HowtoUseHelp1->setObjectName(QStringLiteral("HowtoUseHelp1"));
    // These three entries have no handler; they are marked as not yet available.
    for (QAction* a : {Contents1, SearchforHelpOn1, HowtoUseHelp1}) {
        MarkNotYetAvailable(a, QStringLiteral("Opens the program's help"));
    }
    // The sibling programs: enabled at start-up when they are installed.
    file->setToolTipsVisible(true);
    LedgraLaunch->setToolTip(QStringLiteral("Starts the Database Manager (enabled when it is installed)"));
    FennraLaunch->setToolTip(QStringLiteral("Starts Fennra II (enabled when it is installed)"));
    PrintSetup1->setToolTip(QStringLiteral("Chooses the printer for certificates (enabled when a printer is installed)"));
    help->addSeparator();
    CheckForUpdate1 = help->addAction(QStringLiteral("Check for Update..."), this, &TfrmMain::CheckForUpdate1Click);
    CheckForUpdate1->setObjectName(QStringLiteral("CheckForUpdate1"));
    help->addSeparator();
    About1 = help->addAction(QStringLiteral("&About VX8..."), this, &TfrmMain::About1Click);
    About1->setObjectName(QStringLiteral("About1"));

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    CloseNow1 = PopupMenu1->addAction(QStringLiteral("Close Now"), this, &TfrmMain::CloseNow1Click);
    CloseNow1->setObjectName(QStringLiteral("CloseNow1"));
    // F12 works anywhere in the application, not only in this window; while the entry is disabled,
    // neither the key nor the menu entry does anything.
    CloseNow1->setShortcut(QKeySequence(Qt::Key_F12));
    CloseNow1->setShortcutContext(Qt::ApplicationShortcut);
    CloseNow1->setEnabled(false);
    addAction(CloseNow1); // F12 works without opening the menu
    // "Exit" does what "File, Exit" does.
    Exit2 = PopupMenu1->addAction(QStringLiteral("Exit"), this, &TfrmMain::Exit1Click);
    Exit2->setObjectName(QStringLiteral("Exit2"));
}

void TfrmMain::buildLayout()
{
    FClient = new QWidget(this);
    FClient->setObjectName(QStringLiteral("client"));
    setCentralWidget(FClient);

    DockStatusBox = new QScrollArea(FClient);
    DockStatusBox->setObjectName(QStringLiteral("DockStatusBox"));
    DockStatusBox->setFrameShape(QFrame::NoFrame);
    DockStatusBox->setWidgetResizable(true);
    // Fixed geometry for a 966-wide client area: the column is 273 wide from x 2, and the tabs
    // start at x 277 and are 679 wide. FormResize changes the sizes but not these left edges.
    DockStatusBox->setGeometry(2, 2, 273, 337);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("DockStatusColumn"));
    FStatusColumn = new QVBoxLayout(column);
    FStatusColumn->setContentsMargins(4, 4, 4, 4);
    FStatusColumn->setSpacing(2);
    // The stretch stays the last item and the summaries are inserted before it, so they pack at
    // the top of the column.
    FStatusColumn->addStretch(1);
    DockStatusBox->setWidget(column);

    imgDock = new QLabel(FClient);
    imgDock->setObjectName(QStringLiteral("imgDock"));
    imgDock->setGeometry(7, 336, 258, 258);
    imgDock->setScaledContents(true);
    imgDock->setPixmap(dockPicture(258));
    // The picture starts at y 336, inside the status box, which ends at y 339; lowering it keeps
    // the box on top where they overlap.
    imgDock->lower();

    pgVexaExpressDocks = new QTabWidget(FClient);
    SteadyTabWidget::apply(pgVexaExpressDocks);
    // Many docks talking at once would repaint the window hundreds of times a second.
    PaintPacer::apply(this);
    pgVexaExpressDocks->setObjectName(QStringLiteral("pgVexaExpressDocks"));
    pgVexaExpressDocks->setGeometry(277, 2, 679, 586);
    // The summary column marks the dock whose page is shown.
    connect(pgVexaExpressDocks, &QTabWidget::currentChanged, this, [this](int index) {
        for (int i = 0; i < DockStatusFrames.size(); ++i) {
            if (TfraDockStatus* summary = DockStatusFrames[i]) {
                QWidget* tab = DockTabs.value(i);
                // The tab is found by indexOf rather than by i, because page indices and dock
                // numbers differ once tabs have been deleted. DockTabs.value(i) gives nullptr past
                // the end, which marks that summary as not shown.
                summary->SetShown(tab && pgVexaExpressDocks->indexOf(tab) == index);
            }
        }
    });

    RemoteList = new QPlainTextEdit(FClient);
    RemoteList->setObjectName(QStringLiteral("RemoteList"));
    RemoteList->hide();

    stbAction = new QStatusBar(this);
    stbAction->setObjectName(QStringLiteral("stbAction"));
    stbAction->setSizeGripEnabled(true);
    FPanel0 = new QLabel(stbAction);
    FPanel0->setObjectName(QStringLiteral("stbActionPanel0"));
    // Panel 0 is fixed at 500 pixels and panel 1 takes the rest, so long text in panel 0 is cut
    // off; ShowStatus puts the full text in the tooltip.
    FPanel0->setFixedWidth(500);
    FPanel1 = new QLabel(stbAction);
    FPanel1->setObjectName(QStringLiteral("stbActionPanel1"));
    FPanel1->setMinimumWidth(50);
    stbAction->addWidget(FPanel0);
    stbAction->addWidget(FPanel1, 1);
    setStatusBar(stbAction);
    // Without this the Window colour that SetStatusColour sets would not be painted behind the
    // panels.
    stbAction->setAutoFillBackground(true);
}

void TfrmMain::FormResize()
{
    const int h = height();
    const int w = width();
    // Example: at width 966 with the 273-wide column, the tabs get 966 − 273 − 10 = 683. At height
    // 720 with a 22-high status bar, they get 720 − 22 − 60 = 638. std::max keeps both at zero or
    // more.
    pgVexaExpressDocks->resize(std::max(0, w - DockStatusBox->width() - 10),
                               std::max(0, h - stbAction->height() - 60));
    // The column grows with the window only when more than five docks are counted. For example, 3
    // live plus 3 listening docks at height 720 give 720 − 83 = 637; otherwise it stays 337 high.
    DockStatusBox->resize(DockStatusBox->width(), LiveDockCount + ListeningDockCount > 5 ? std::max(0, h - 83) : 337);
}

void TfrmMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // FormResize uses widgets made by buildLayout, so it runs only once the tab widget exists.
    if (pgVexaExpressDocks) {
        FormResize();
    }
}

void TfrmMain::contextMenuEvent(QContextMenuEvent* event)
{
    PopupMenu1->popup(event->globalPos());
}

void TfrmMain::ShowStatus(int panel, const QString& text)
{
    // Panel 0 picks the first label; any other number picks the second.
    QLabel* label = panel == 0 ? FPanel0 : FPanel1;
    label->setText(text);
    label->setToolTip(text);
    // The prompter gets the same text, marked "(panel 1) " when it is not for panel 0.
    Prompter::instance().status(panel == 0 ? text : QStringLiteral("(panel 1) ") + text);
}

QString TfrmMain::StatusText(int panel) const
{
    return (panel == 0 ? FPanel0 : FPanel1)->text();
}

void TfrmMain::SetHourglass(bool on)
{
    // setOverrideCursor pushes onto a stack, so returning on an unchanged state keeps each push
    // matched by exactly one restore. Without a QApplication (a core-only application) there is no
    // cursor, and the call returns.
    if (on == FHourglass || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return;
    }
    FHourglass = on;
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void TfrmMain::SetStatusColour(bool red)
{
    FStatusRed = red;
    QPalette pal = stbAction->palette();
    // Red marks an alert; otherwise the bar takes the application's Button colour.
    pal.setColor(QPalette::Window, red ? QColor(Qt::red) : QApplication::palette().color(QPalette::Button));
    stbAction->setPalette(pal);
    QFont f = stbAction->font();
    // The panels become bold in both states.
    f.setBold(true);
    FPanel0->setFont(f);
    FPanel1->setFont(f);
}

void TfrmMain::Terminate(int code)
{
    LocalDebugString(QStringLiteral("Terminate"));
    // Recorded before the hook runs, so the flag and code are set even when the hook returns at
    // once; the default QCoreApplication::exit only asks the event loop to stop.
    FTerminateRequested = true;
    FExitCode = code;
    FOptions.terminate(code);
}

void TfrmMain::RaiseFromSecondStart()
{
    LocalDebugString(QStringLiteral("RaiseFromSecondStart"));
    qCInfo(lcApp) << "A second start of the program raised this window";
    // Only a window already shown is raised; a minimized one is restored first, because raise()
    // alone does not restore it.
    if (isVisible()) {
        if (isMinimized()) {
            showNormal();
        }
        raise();
        activateWindow();
    }
    // A question the start-up is asking comes to the front as well.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

// ---------------------------------------------------------------- dock frames

void TfrmMain::CreateOneDockFrame(const QString& mode)
{
    LocalDebugString(QStringLiteral("CreateOneDockFrame"));
    // The new dock's slots are at index DockCount, which this call advances only in LIVE mode.
    const int n = DockCount;

    auto* tab = new QWidget(this);
    tab->setObjectName(QStringLiteral("DockTab") + QString::number(n));
    auto* tabLayout = new QVBoxLayout(tab);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    const int page = pgVexaExpressDocks->addTab(tab, QStringLiteral("Dock"));
    // The dock frame's status texts change many times a second on a busy dock: the tab paints
    // its own background, so such a change does not repaint the whole tab pane.
    OpaqueTabPage::apply(pgVexaExpressDocks, tab);
    // The tab is added disabled and its page hidden; page is its index at the time of adding and
    // is passed to the summary frame below.
    tab->setEnabled(false);
    pgVexaExpressDocks->setTabVisible(page, false);
    // Each slot vector grows to n + 1 when needed, so index n is always valid for the assignment
    // that follows.
    if (DockTabs.size() <= n) {
        DockTabs.resize(n + 1);
    }
    DockTabs[n] = tab;

    TfraDockInfo* frame = FOptions.dockFrameFactory(*FFrameServices, tab);
    if (DockFrames.size() <= n) {
        DockFrames.resize(n + 1);
    }
    DockFrames[n] = frame;
    frame->setObjectName(QStringLiteral("DockFrame") + QString::number(n));
    tabLayout->addWidget(frame);
    // A new frame starts idle, with no shutdown in progress and its shutdown counted as done.
    frame->FIdle = true;
    frame->FShutDownDone = true;
    frame->FShuttingDown = false;
    frame->hide();
    if (TGlobalVars* vars = GlobalVars()) {
        // Minutes to milliseconds: 10 minutes gives 600000 ms. Without a settings object the frame
        // keeps its own interval and flash file name.
        frame->tmr_NetworkActivity->setInterval(vars->NetworkVerificationInMinutes * 60000);
        frame->SetInstrFlashFileName(vars->InstrFlashFile);
    }

    auto* status = new TfraDockStatus(DockStatusBox->widget());
    if (DockStatusFrames.size() <= n) {
        DockStatusFrames.resize(n + 1);
    }
    DockStatusFrames[n] = status;
    status->setObjectName(QStringLiteral("DockStatusFrame") + QString::number(n));
    // count() - 1 is the position of the stretch, so the new summary goes just above it.
    FStatusColumn->insertWidget(FStatusColumn->count() - 1, status);
    status->SetPageControl(pgVexaExpressDocks, page);
    status->hide();

    // LISTENING hides the battery widgets; any mode other than LISTENING or LIVE leaves the frame
    // unchanged and DockCount as it was.
    if (mode == QLatin1String("LISTENING")) {
        frame->lblBatteryStatus->hide();
        frame->ledBattStatus->hide();
    } else if (mode == QLatin1String("LIVE")) {
        ++DockCount;
    }
}

void TfrmMain::GlobalDockUpdate(const QString& calNow, const QString& skipCal)
{
    LocalDebugString(QStringLiteral("GlobalDockUpdate"));
    // The loop is bounded by both LiveDockCount and the slot count, and it skips slots that have
    // been freed.
    for (int i = 0; i < LiveDockCount && i < DockFrames.size(); ++i) {
        if (TfraDockInfo* frame = DockFrames[i]) {
            frame->UpdateScreenInfo(calNow, skipCal);
        }
    }
}

void TfrmMain::DestroyOneDockFrame()
{
    LocalDebugString(QStringLiteral("DestroyOneDockFrame"));
    // Removes the highest-numbered dock; with no docks it does nothing.
    if (DockCount <= 0) {
        return;
    }
    --DockCount;
    DeleteDockWidgets(DockCount);
}

void TfrmMain::DeleteDockWidgets(int index)
{
    // The frame is deleted before its tab, which is its Qt parent, so deleting the tab cannot
    // leave DockFrames holding a deleted frame.
    if (index < DockFrames.size()) {
        delete DockFrames[index];
        DockFrames[index] = nullptr;
    }
    if (index < DockTabs.size()) {
        delete DockTabs[index];
        DockTabs[index] = nullptr;
    }
    if (index < DockStatusFrames.size()) {
        delete DockStatusFrames[index];
        DockStatusFrames[index] = nullptr;
    }
}

void TfrmMain::BadInstrSerialDock(TfraDockInfo* sender)
{
    LocalDebugString(QStringLiteral("BadInstrSerialDock"));
    Q_UNUSED(sender);
    // Shows the page at BadSerialDockIndex; which dock reported the problem does not matter.
    pgVexaExpressDocks->setCurrentIndex(BadSerialDockIndex);
}

// ---------------------------------------------------------------- sibling programs

bool TfrmMain::LaunchExeName(const QString& exeName, int location)
{
    LocalDebugString(QStringLiteral("LaunchExeName"));
    QString folder;
    if (TGlobalVars* vars = GlobalVars()) {
        // Location 2 picks one configured folder; any other value picks the other. Without a
        // settings object the folder stays empty.
        folder = location == 2 ? vars->FennraLocation : vars->LedgraLocation;
    }
    const QString path = joinPath(folder, exeName);
    // An empty folder, or a path that is not an existing file, is reported as not found. A file
    // that exists but fails to start is reported as an error.
    if (!folder.isEmpty() && QFileInfo(path).isFile()) {
        qint64 pid = 0;
        // The program runs detached, with its own folder as the working directory.
        if (!QProcess::startDetached(path, {}, folder, &pid)) {
            Prompter::instance().error(path + QStringLiteral(" could not be started!"));
        }
    } else {
        Prompter::instance().inform(path + QStringLiteral(" could not be found!"));
    }
    // The result is true on every path.
    return true;
}

bool TfrmMain::VexaAdmLaunch()
{
    // Location 1 falls into the same "not 2" branch as location 0.
    return LaunchExeName(QStringLiteral("Vexa_Administrator_Pro.exe"), 1);
}

void TfrmMain::LedgraLaunchClick()
{
    LaunchExeName(QStringLiteral("Ledgra.exe"), 0);
}

void TfrmMain::FennraLaunchClick()
{
    LaunchExeName(QStringLiteral("FennraII.exe"), 2);
}

void TfrmMain::PrintSetup1Click()
{
    LocalDebugString(QStringLiteral("PrintSetup1Click"));
    // The printer is created on first use and kept, so its settings carry over to later dialogs.
    if (!FPrinter) {
        FPrinter = std::make_unique<QPrinter>();
    }
    QPrintDialog dialog(FPrinter.get(), this);
    dialog.setWindowTitle(QStringLiteral("Print Setup"));
    // The dialog's result is not checked; any choice made lives in FPrinter.
    dialog.exec();
}

void TfrmMain::Exit1Click()
{
    // Goes through the window's normal close, the same as the popup menu's Exit.
    close();
}

void TfrmMain::About1Click()
{
    // Does nothing when no about box has been made.
    if (frmAbout) {
        frmAbout->show();
        frmAbout->raise();
    }
}

void TfrmMain::CheckForUpdate1Click()
{
    // Opens the download page in the system's default handler for web addresses.
    QDesktopServices::openUrl(QUrl(UpdatePageAddress));
}

void TfrmMain::CloseNow1Click()
{
    LocalDebugString(QStringLiteral("CloseNow1Click"));
    // Ends the program at once: the docks still busy are left as they are.
    FCloseAccepted = true;
    tmrShutdown->stop();
    SetHourglass(false);
    hide();
    Terminate(0);
}

} // namespace vx8
