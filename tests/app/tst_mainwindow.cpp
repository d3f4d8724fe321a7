// The main window in one process: the close sequence driven by the unattended prompter, the dock
// frames it creates and frees, and the handler of exceptions nothing caught.
#include "app/AppException.h"
#include "app/GlobalVars.h"
#include "app/MainWindow.h"
#include "common/Prompter.h"
#include "common/Registry.h"
#include "dockframe/DockInfoFrame.h"
#include "dockframe/DockStatusFrame.h"
#include "gasconfig/DockConfigView.h"
#include "TestSupport.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QMenu>
#include <QSignalSpy>
#include "common/LedIndicator.h"
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace vx8;

namespace {

// A dock frame whose dock release is recorded instead of sent.
class FakeFrame : public TfraDockInfo
{
public:
    // Each fake frame keeps a pointer to the harness's release log and the index the factory gave
    // it, which starts at 0 for the first frame made.
    FakeFrame(const DockFrameServices& services, QWidget* parent, QStringList* log, int index)
        : TfraDockInfo(services, parent), m_log(log), m_index(index)
    {
    }
    // The serial is 12 plus the index, so the second dock (index 1) reports 13, which is why the
    // review question in the close tests names "Dock 00013".
    quint32 DockSerialNumber() const override { return quint32(12 + m_index); }
    // Reads the flag that ShutDownDock clears, so a dock counts as still running until its release
    // has been recorded.
    bool DockLinkEnabled() const override { return m_linkEnabled; }
    // Instead of talking to a dock, the release appends "dock N released" to the shared log in the
    // order the window asks for releases. It then drops the link. There is no co_await, so the
    // task completes without suspending.
    QCoro::Task<> ShutDownDock() override
    {
        *m_log << QStringLiteral("dock %1 released").arg(m_index);
        m_linkEnabled = false;
        co_return;
    }

private:
    // Not owned; it points at Harness::releases, which is declared before the window and therefore
    // outlives every frame.
    QStringList* m_log;
    int m_index;
    // Starts true so a freshly made frame looks like a dock with a working link.
    bool m_linkEnabled = true;
};

// The main window made with fake frames and a recorded terminate. Every test that needs the whole
// window builds one and lets it go at the end of the test.
struct Harness
{
    // Declared first, so the temporary home folder is removed last, after the window and the
    // prompter are gone.
    test::TempHome home;
    // Answers questions by the rules a test adds and records every text and status line, so the
    // tests can check exactly what was asked.
    UnattendedPrompter prompter;
    // The release log the fake frames write to, in the order the docks were released.
    QStringList releases;
    int terminations = 0;
    // Stays -1 until terminate is called, so a test can tell "never ended" from exit code 0.
    int exitCode = -1;
    std::unique_ptr<TfrmMain> window;

    // The prompter is installed before the window is built, because the window's own start-up
    // already asks and reports through it.
    Harness()
    {
        prompter.setEcho(false);
        Prompter::setInstance(&prompter);
        TfrmMain::Options o;
        // Captured by value into a mutable lambda, so the counter lives in the factory itself and
        // numbers frames 0, 1, 2… in creation order.
        int created = 0;
        o.dockFrameFactory = [this, created](const DockFrameServices& services, QWidget* parent) mutable {
            return new FakeFrame(services, parent, &releases, created++);
        };
        // Terminate is recorded rather than ending the process, so the test keeps running and can
        // check how often and with which code the program would have ended.
        o.terminate = [this](int code) {
            ++terminations;
            exitCode = code;
        };
        // No printer is reported as installed.
        o.printerInstalled = [] { return false; };
        window = std::make_unique<TfrmMain>(o);
        // Without a database FormCreate ends the start-up; go on as if it had connected.
        terminations = 0;
        // Loads the stored settings that a connected start-up would load.
        window->LoadRegistryDefaults();
        // Drops whatever the start-up asked or reported, so prompter.texts() holds only what the
        // test itself causes.
        prompter.clear();
        // Shown so that the close tests can check visibility before and after closing.
        window->show();
    }
    // The window is destroyed while the prompter is still installed, so anything it reports while
    // tearing down still has somewhere to go.
    ~Harness()
    {
        window.reset();
        Prompter::setInstance(nullptr);
    }
    // A started live dock: active, its tab enabled, its link enabled.
    FakeFrame* addDock(bool idle, bool changed)
    {
        // CreateOneDockFrame appends a frame, so the new live frame is at DockCount - 1.
        window->CreateOneDockFrame(QStringLiteral("LIVE"));
        const int n = window->DockCount - 1;
        // The cast is valid because this harness's factory only makes FakeFrame objects.
        auto* f = static_cast<FakeFrame*>(window->DockFrames[n]);
        // These flags mark the frame as a started dock: active, idle or busy as asked, with or
        // without changed configuration, and not yet shut down.
        f->FFrameActive = true;
        f->FIdle = idle;
        f->FConfigChanged = changed;
        f->FShutDownDone = false;
        // A started dock's tab is enabled; this mirrors what the dock loading would do.
        window->DockTabs[n]->setEnabled(true);
        return f;
    }
    // close() starts the close sequence, which may keep running through the event loop. The test
    // waits until it has finished, scaling the timeout for slow machines.
    void closeAndSettle()
    {
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!window->CloseSequenceRunning(), test::scaled(5000));
    }
};

} // namespace

// Covers the close sequence, frame creation and freeing, the summary column, the error logs,
// system stops, disabled controls, exit items and LED tooltips.
class TstMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void closeSequence_data();
    void closeSequence();
    void closeNowIsEnabledByAClose();
    void framesAndSummaryColumn();
    void listeningFrameIsNotCounted();
    void summaryColumnHeightFollowsDockCount();
    void exceptionInAnEventHandlerWritesTheErrorLog();
    void errorLogFileName();
    void accessViolationWritesTheFatalLog();
    void missingDockDefinitionFolderEndsWithAFailure();
    void brokenDockDefinitionFileIsNamedNotTheCables_data();
    void brokenDockDefinitionFileIsNamedNotTheCables();
    void systemStopClosesWithoutQuestions_data();
    void systemStopClosesWithoutQuestions();
    void systemStopWhileStartingSavesNothing();
    void controlsNotYetBuiltAreDisabledWithATip();
    void exitItemsClose_data();
    void exitItemsClose();
    void ledTooltipsAndOrder_data();
    void ledTooltipsAndOrder();
    void summaryMarksTheShownDock();
};

// Each row lists the docks, the answer given, the question expected, whether the first close ends
// the program, what that close released, and which second step to take.
void TstMainWindow::closeSequence_data()
{
    QTest::addColumn<QStringList>("docks");     // "idle", "busy", "changed" (idle with a changed configuration)
    QTest::addColumn<QString>("answer");        // answer to the question asked, if any
    QTest::addColumn<QString>("question");      // the question expected (empty: none)
    QTest::addColumn<bool>("closesAtOnce");
    QTest::addColumn<QStringList>("releasedFirst"); // docks released by the first close
    QTest::addColumn<QString>("followUp");      // "becomeIdle", "closeAgain" or ""

    // Asked when any dock is busy.
    const QString testing = QStringLiteral("Testing is Inprogress.  Are you sure you want to exit?");
    // Asked when a dock's configuration changed; 00013 is the serial of the second fake dock (12 +
    // 1).
    const QString review =
        QStringLiteral("Changes have been made to Dock 00013!  Do you want to review your changes before closing?");
    // With every dock idle, nothing is asked and both docks are released in order.
    QTest::newRow("all idle") << QStringList{"idle", "idle"} << QString() << QString() << true
                              << QStringList{"dock 0 released", "dock 1 released"} << QString();
    // Answering No to the busy question leaves everything running and releases nothing.
    QTest::newRow("one busy, No") << QStringList{"idle", "busy"} << "No" << testing << false << QStringList{}
                                  << QString();
    // Yes releases the idle dock at once and delays the shutdown until the busy one finishes.
    QTest::newRow("one busy, Yes") << QStringList{"idle", "busy"} << "Yes" << testing << false
                                   << QStringList{"dock 0 released"} << "becomeIdle";
    // Yes to the review question keeps the window open so the changes can be seen; nothing is
    // released until the second close.
    QTest::newRow("changed, Yes") << QStringList{"idle", "changed"} << "Yes" << review << false << QStringList{}
                                  << "closeAgain";
    // No to the review closes at once, as if nothing had changed.
    QTest::newRow("changed, No") << QStringList{"idle", "changed"} << "No" << review << true
                                 << QStringList{"dock 0 released", "dock 1 released"} << QString();
}

void TstMainWindow::closeSequence()
{
    QFETCH(QStringList, docks);
    QFETCH(QString, answer);
    QFETCH(QString, question);
    QFETCH(bool, closesAtOnce);
    QFETCH(QStringList, releasedFirst);
    QFETCH(QString, followUp);

    Harness h;
    QList<FakeFrame*> frames;
    for (const QString& d : docks) {
        // "changed" docks are also idle, because only "busy" makes a dock busy.
        frames << h.addDock(d != QLatin1String("busy"), d == QLatin1String("changed"));
    }
    // "all idle" adds no rule, because no question is expected.
    if (!answer.isEmpty()) {
        h.prompter.addRule(question, Prompter::buttonFromName(answer));
    }
    h.closeAndSettle();

    // Either exactly the one expected question was asked, or nothing was.
    QCOMPARE(h.prompter.texts(), question.isEmpty() ? QStringList{} : QStringList{question});
    QCOMPARE(h.releases, releasedFirst);
    QCOMPARE(h.terminations, closesAtOnce ? 1 : 0);
    // A finished close frees every frame; an interrupted one leaves them all in place.
    QCOMPARE(h.window->DockCount, closesAtOnce ? 0 : docks.size());
    // The settings are saved in every row, even when the close is then held back.
    QVERIFY(h.prompter.statusTexts().contains(QStringLiteral("Saving Registry Settings...")));
    if (closesAtOnce) {
        QVERIFY(!h.window->isVisible());
        // Once the close completes, the program's global settings object is gone.
        QCOMPARE(GlobalVars(), nullptr);
        return;
    }
    QVERIFY(h.window->isVisible());
    QVERIFY(GlobalVars() != nullptr);

    if (followUp == QLatin1String("becomeIdle")) {
        QCOMPARE(h.window->StatusText(0), QStringLiteral("SHUTDOWN DELAYED: All Processes Must Be Completed..."));
        QVERIFY(h.window->tmrShutdown->isActive());
        // The delayed shutdown waits while the dock is busy ...
        QTest::qWait(test::scaled(2500));
        QCOMPARE(h.terminations, 0);
        // ... and closes by itself once it is idle, without asking again.
        frames[1]->FIdle = true;
        QTRY_COMPARE_WITH_TIMEOUT(h.terminations, 1, test::scaled(10000));
        // The delayed close does not ask the busy question a second time.
        QCOMPARE(h.prompter.texts().size(), 1);
        QCOMPARE(h.releases, (QStringList{"dock 0 released", "dock 1 released"}));
        QCOMPARE(h.window->DockCount, 0);
    } else if (followUp == QLatin1String("closeAgain")) {
        // The changed dock's page is shown; its dock still runs.
        QCOMPARE(h.window->pgVexaExpressDocks->currentWidget(), h.window->DockTabs[1]);
        // The changed dock was not released: its link is still enabled.
        QVERIFY(frames[1]->DockLinkEnabled());
        // The second close asks nothing, since texts stays at one, and ends with both docks
        // released.
        h.closeAndSettle();
        QCOMPARE(h.terminations, 1);
        QCOMPARE(h.prompter.texts().size(), 1);
        QCOMPARE(h.releases, (QStringList{"dock 0 released", "dock 1 released"}));
    } else {
        // Nothing changed: every dock goes on running.
        for (FakeFrame* f : frames) {
            QVERIFY(f->DockLinkEnabled());
            QVERIFY(!f->FShutDownDone);
        }
        QVERIFY(!h.window->ClosingInProgress);
    }
}

// "Close Now" becomes enabled only once a close has been held back, and it ends the program
// without releasing busy docks.
void TstMainWindow::closeNowIsEnabledByAClose()
{
    Harness h;
    // A busy dock, so the close asks the testing question.
    h.addDock(false, false);
    QVERIFY(!h.window->CloseNow1->isEnabled());
    // The rule gives only the start of the question.
    h.prompter.addRule(QStringLiteral("Testing is Inprogress"), Prompter::No);
    h.closeAndSettle();
    QVERIFY(h.window->CloseNow1->isEnabled());
    QCOMPARE(h.terminations, 0);
    // Triggering the item counts the termination synchronously, with no waiting needed.
    h.window->CloseNow1->trigger();
    QCOMPARE(h.terminations, 1);
    QVERIFY(h.releases.isEmpty()); // the busy dock is left as it is
}

// Checks how frames are named and set up from the settings, and how the summary frame and the
// removal of frames behave.
void TstMainWindow::framesAndSummaryColumn()
{
    Harness h;
    // Seven minutes becomes a network-activity interval of 7 × 60000 = 420000 ms.
    GlobalVars()->NetworkVerificationInMinutes = 7;
    GlobalVars()->InstrFlashFile = QStringLiteral("/opt/kor7/k7.bin");
    h.window->CreateOneDockFrame(QStringLiteral("LIVE"));
    h.window->CreateOneDockFrame(QStringLiteral("LIVE"));
    QCOMPARE(h.window->DockCount, 2);
    TfraDockInfo* f = h.window->DockFrames[1];
    // Object names take the frame's index, so the second frame is "DockFrame1" and its summary is
    // "DockStatusFrame1".
    QCOMPARE(f->objectName(), QStringLiteral("DockFrame1"));
    QCOMPARE(h.window->DockStatusFrames[1]->objectName(), QStringLiteral("DockStatusFrame1"));
    // A new frame starts idle and shut down, and is not in the middle of shutting down.
    QVERIFY(f->FIdle && f->FShutDownDone && !f->FShuttingDown);
    QCOMPARE(f->tmr_NetworkActivity->interval(), 7 * 60000);
    QCOMPARE(f->InstrFlashFileName(), QStringLiteral("/opt/kor7/k7.bin"));
    // Until the dock is started, its tab is disabled and hidden.
    QVERIFY(!h.window->DockTabs[1]->isEnabledTo(h.window.get()));
    QVERIFY(!h.window->pgVexaExpressDocks->isTabVisible(1));
    // A click on the summary frame's group box selects its page.
    h.window->pgVexaExpressDocks->setTabVisible(1, true);
    h.window->DockStatusFrames[1]->gbDockStatusClick();
    QCOMPARE(h.window->pgVexaExpressDocks->currentIndex(), 1);
    // Frames go from the last.
    QPointer<TfraDockInfo> last = f;
    // Removes the most recently created frame.
    h.window->DestroyOneDockFrame();
    QCOMPARE(h.window->DockCount, 1);
    QVERIFY(last.isNull());
}

// A listening frame is in DockFrames but is not counted in DockCount, hides its battery controls,
// and is still freed by the close.
void TstMainWindow::listeningFrameIsNotCounted()
{
    Harness h;
    h.window->CreateOneDockFrame(QStringLiteral("LIVE"));
    h.window->CreateOneDockFrame(QStringLiteral("LISTENING"));
    QCOMPARE(h.window->DockCount, 1);
    QCOMPARE(h.window->DockFrames.size(), 2);
    // The listening frame hides both the battery label and the battery LED; the live frame keeps
    // its LED.
    QVERIFY(h.window->DockFrames[1]->lblBatteryStatus->isHidden());
    QVERIFY(h.window->DockFrames[1]->ledBattStatus->isHidden());
    QVERIFY(!h.window->DockFrames[0]->ledBattStatus->isHidden());
    // The close frees the listening frame too.
    QPointer<TfraDockInfo> listening = h.window->DockFrames[1];
    // With no busy or changed docks, the close ends the program at once and frees both frames.
    h.closeAndSettle();
    QCOMPARE(h.terminations, 1);
    QVERIFY(listening.isNull());
}

// With 3 live and 2 listening docks the summary box is 337 pixels high. With 3 and 3 it takes the
// window's height less 83, and the dock pages take the width left beside it less 10.
void TstMainWindow::summaryColumnHeightFollowsDockCount()
{
    Harness h;
    h.window->resize(1200, 900);
    h.window->LiveDockCount = 3;
    h.window->ListeningDockCount = 2;
    h.window->FormResize();
    QCOMPARE(h.window->DockStatusBox->height(), 337);
    h.window->ListeningDockCount = 3;
    h.window->FormResize();
    QCOMPARE(h.window->DockStatusBox->height(), h.window->height() - 83);
    QCOMPARE(h.window->pgVexaExpressDocks->width(), h.window->width() - h.window->DockStatusBox->width() - 10);
}

// A bare widget stands in for the main window. Its closeEvent counts the close and then ignores
// it, so the widget outlives the handler's attempt to close it.
void TstMainWindow::exceptionInAnEventHandlerWritesTheErrorLog()
{
    test::TempHome home;
    UnattendedPrompter prompter;
    prompter.setEcho(false);
    Prompter::setInstance(&prompter);

    struct Window : QWidget
    {
        int closes = 0;
        void closeEvent(QCloseEvent* e) override
        {
            ++closes;
            e->ignore();
        }
    } window;
    // Registers the widget as the window that the handler for uncaught exceptions closes.
    setAppExceptionMainWindow(&window);
    // Thrown inside a queued call, so nothing in the test catches it; the test then waits for the
    // handler to have closed the window.
    QTimer::singleShot(0, [] { throw AppError(QStringLiteral("The dock answered nonsense")); });
    QTRY_COMPARE_WITH_TIMEOUT(window.closes, 1, test::scaled(5000));
    // Unregistered before the local widget and prompter go out of scope.
    setAppExceptionMainWindow(nullptr);
    Prompter::setInstance(nullptr);

    // Exactly one error log is written into the temporary home folder.
    const QStringList logs = QDir(home.folder()).entryList({QStringLiteral("VexaX_Error_Log*.log")});
    QCOMPARE(logs.size(), 1);
    QFile f(home.path(logs.first()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromLocal8Bit(f.readAll());
    const QStringList expected = {
        QStringLiteral("An error(non-fatal) has occurred in the program and must be closed!"),
        QString(),
        QStringLiteral("Here are some details about the error:"),
        QString(),
        QStringLiteral("The dock answered nonsense"),
        QString(),
        QStringLiteral("Error log: ") + home.path(logs.first()),
    };
    // Every line, including the last, ends in CRLF; blank entries become empty lines.
    QCOMPARE(text, expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    // The same lines were shown.
    QCOMPARE(prompter.texts(), QStringList{expected.join(QStringLiteral("\r\n"))});
}

// The file name has the date and the hour-minute with dashes; seconds are dropped, so 05:06:07
// gives "05-06".
void TstMainWindow::errorLogFileName()
{
    test::TempHome home;
    QCOMPARE(ErrorLog::fileName(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))),
             home.folder() + QStringLiteral("VexaX_Error_Log2026-03-04_05-06.log"));
    // Passing true selects the fatal wording for the first line.
    const QStringList fatal = ErrorLog::lines(true, QStringLiteral("m"), QStringLiteral("f"));
    QCOMPARE(fatal.first(), QStringLiteral("An fatal error has occurred and the program must be closed!"));
}

// SIGSEGV is raised in a forked child, so only the child is brought down, and the parent checks
// how it ended and what it wrote.
void TstMainWindow::accessViolationWritesTheFatalLog()
{
    test::TempHome home;
    const pid_t child = fork();
    if (child == 0) {
        // The handlers are installed in the child only.
        installFatalSignalHandlers();
        raise(SIGSEGV);
        // _exit skips atexit handlers and static destructors, which would otherwise run the
        // parent's cleanup inside the child.
        _exit(0); // not reached
    }
    QVERIFY(child > 0);
    int status = 0;
    // Waits for that specific child and gets its status.
    QCOMPARE(waitpid(child, &status, 0), child);
    // The handler makes the process exit normally with 128 plus the signal number, rather than
    // dying by the signal.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 128 + SIGSEGV);
    const QStringList logs = QDir(home.folder()).entryList({QStringLiteral("VexaX_Error_Log*.log")});
    QCOMPARE(logs.size(), 1);
    // The log name carries the date and the hour-minute, as ErrorLog::fileName forms it.
    QVERIFY(QRegularExpression(QStringLiteral("^VexaX_Error_Log\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d\\.log$"))
                .match(logs.first())
                .hasMatch());
    QFile f(home.path(logs.first()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromLocal8Bit(f.readAll());
    // Fatal wording followed by the details heading; the details in between are not checked.
    QVERIFY(text.startsWith(QStringLiteral("An fatal error has occurred and the program must be closed!\r\n\r\n"
                                           "Here are some details about the error:\r\n\r\n")));
    // The last line names the log's own path.
    QVERIFY(text.endsWith(QStringLiteral("Error log: ") + home.path(logs.first()) + QStringLiteral("\r\n")));
}

// Loading from a home that has no "DockSetup" folder ends the start-up with ExitStartUpFailed,
// shows the missing-structure message, and creates no docks.
void TstMainWindow::missingDockDefinitionFolderEndsWithAFailure()
{
    Harness h; // its program folder has no "DockSetup" folder
    h.window->LoadAllDocks();
    QTRY_COMPARE_WITH_TIMEOUT(h.terminations, 1, test::scaled(5000));
    QCOMPARE(h.exitCode, TfrmMain::ExitStartUpFailed);
    QCOMPARE(h.window->ExitCode(), TfrmMain::ExitStartUpFailed);
    QVERIFY(h.prompter.texts().contains(QStringLiteral("Missing Dock Database Directory Structure\r\nProgram Exiting")));
    QCOMPARE(h.window->DockCount, 0);
}

// One row gives the file 50 repetitions of a comma-separated text line; the other gives it an
// empty file.
void TstMainWindow::brokenDockDefinitionFileIsNamedNotTheCables_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("problem");
    QTest::newRow("not a database") << QByteArray("serial,address\n00012,127.0.0.2\n").repeated(50)
                                    << "is not a dock definition database";
    QTest::newRow("empty") << QByteArray() << "is empty";
}

// A broken definition file must be reported by its path and its fault, never as a cable problem.
// The program goes on running, but with the network dock setup item disabled.
void TstMainWindow::brokenDockDefinitionFileIsNamedNotTheCables()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, problem);
    Harness h;
    QVERIFY(h.home.writeFile(QStringLiteral("DockSetup/DockSetup.db"), file));
    h.window->LoadAllDocks();
    // DocksLoaded becomes true even though the file could not be used.
    QTRY_VERIFY_WITH_TIMEOUT(h.window->DocksLoaded, test::scaled(10000));
    const QStringList texts = h.prompter.texts();
    const QString path = h.home.path(QStringLiteral("DockSetup/DockSetup.db"));
    bool named = false;
    for (const QString& t : texts) {
        // |= keeps the match once any message names the file and its problem.
        named |= t.startsWith(QStringLiteral("The Dock Setup Database cannot be used: the file ") + path + u' ' + problem);
        QVERIFY2(!t.contains(QStringLiteral("check cable connections")), qPrintable(t));
    }
    QVERIFY2(named, qPrintable(texts.join(QStringLiteral(" | "))));
    QCOMPARE(h.terminations, 0);
    QVERIFY(!h.window->mnuNetworkDockSetup1->isEnabled());
}

// Each row gives the docks, what the stop itself releases, whether the program ends at once, a
// second step, and the releases over the whole run.
void TstMainWindow::systemStopClosesWithoutQuestions_data()
{
    QTest::addColumn<QStringList>("docks");          // "idle", "busy", "changed"
    QTest::addColumn<QStringList>("releasedFirst");  // released by the stop itself
    QTest::addColumn<bool>("endsAtOnce");
    QTest::addColumn<QString>("followUp");           // "becomeIdle", "secondSignal" or ""
    QTest::addColumn<QStringList>("releasedInAll");
    const QStringList four{"dock 0 released", "dock 1 released", "dock 2 released", "dock 3 released"};
    // With four idle docks, all four are released in order and the program ends at once.
    QTest::newRow("all idle") << QStringList{"idle", "idle", "idle", "idle"} << four << true << QString() << four;
    // The review question would keep the window open: a stop asks nothing.
    QTest::newRow("changed configuration") << QStringList{"changed", "idle"}
                                           << QStringList{"dock 0 released", "dock 1 released"} << true << QString()
                                           << QStringList{"dock 0 released", "dock 1 released"};
    // A dock in the middle of a test is released when it is idle, as the close sequence does.
    QTest::newRow("one testing") << QStringList{"idle", "busy"} << QStringList{"dock 0 released"} << false
                                 << "becomeIdle" << QStringList{"dock 0 released", "dock 1 released"};
    // A second stop while the delayed shutdown waits ends at once, as "Close Now".
    QTest::newRow("second signal while testing") << QStringList{"idle", "busy"} << QStringList{"dock 0 released"}
                                                 << false << "secondSignal" << QStringList{"dock 0 released"};
}

// A stop from the system runs the close without any question or message, saves the settings, and
// ends either at once or when the busy docks become idle.
void TstMainWindow::systemStopClosesWithoutQuestions()
{
    QFETCH(QStringList, docks);
    QFETCH(QStringList, releasedFirst);
    QFETCH(bool, endsAtOnce);
    QFETCH(QString, followUp);
    QFETCH(QStringList, releasedInAll);
    Harness h;
    QList<FakeFrame*> frames;
    for (const QString& d : docks) {
        frames << h.addDock(d != QLatin1String("busy"), d == QLatin1String("changed"));
    }
    // Marked as loaded because a stop during the start-up saves nothing, as the next test shows.
    h.window->DocksLoaded = true;
    // Reads the registry file as text, or gives an empty string if it cannot be opened.
    const auto registryText = [] {
        QFile f(Registry::defaultPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // "DockTimeout" is not yet in the file, so finding it there afterwards shows that the stop
    // saved the settings.
    QVERIFY(!registryText().contains(QStringLiteral("\"DockTimeout\"")));

    h.window->SystemStop(SIGTERM, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!h.window->CloseSequenceRunning(), test::scaled(5000));
    // records() counts every question and message, so zero means the stop showed nothing at all.
    QCOMPARE(h.prompter.records().size(), 0); // no question, no message
    QCOMPARE(h.releases, releasedFirst);
    QCOMPARE(h.terminations, endsAtOnce ? 1 : 0);
    QVERIFY(h.prompter.statusTexts().contains(
        QStringLiteral("Stop requested by the system (SIGTERM): closing without questions")));
    // The settings were saved.
    QVERIFY(registryText().contains(QStringLiteral("\"DockTimeout\"")));

    if (followUp == QLatin1String("becomeIdle")) {
        QCOMPARE(h.window->StatusText(0), QStringLiteral("SHUTDOWN DELAYED: All Processes Must Be Completed..."));
        frames.last()->FIdle = true;
        QTRY_COMPARE_WITH_TIMEOUT(h.terminations, 1, test::scaled(8000));
    } else if (followUp == QLatin1String("secondSignal")) {
        // A second stop ends the program at once, and the busy dock is never released.
        h.window->SystemStop(SIGINT, 2);
        QCOMPARE(h.terminations, 1);
    }
    QCOMPARE(h.releases, releasedInAll);
    QCOMPARE(h.prompter.records().size(), 0);
}

// A stop before the docks are loaded ends the program at once with code 0, stops the upload timer,
// and writes no settings.
void TstMainWindow::systemStopWhileStartingSavesNothing()
{
    Harness h;
    QVERIFY(!h.window->DocksLoaded);
    h.window->SystemStop(SIGTERM, 1);
    QCOMPARE(h.terminations, 1);
    QCOMPARE(h.exitCode, 0);
    QVERIFY(!h.window->tmrFormUpload->isActive());
    // Nothing loaded, so nothing saved over the stored settings.
    QFile f(Registry::defaultPath());
    const QString text = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    QVERIFY(!text.contains(QStringLiteral("\"DockTimeout\"")));
}

// The help items are disabled, carry a "not available" tip, and stay disabled whatever happens to
// the window or menu around them.
void TstMainWindow::controlsNotYetBuiltAreDisabledWithATip()
{
    Harness h;
    const QList<QAction*> help{h.window->Contents1, h.window->SearchforHelpOn1, h.window->HowtoUseHelp1};
    for (QAction* a : help) {
        QVERIFY(!a->isEnabled());
        QVERIFY2(a->toolTip().contains(QStringLiteral("not available")), qPrintable(a->toolTip()));
    }
    // The start-up disables the window and enables it again when the docks are loaded; the help
    // menu's items stay disabled through it and do nothing when triggered.
    h.window->setEnabled(false);
    h.window->setEnabled(true);
    h.window->DocksLoaded = true;
    QMenu* menu = nullptr;
    // Keeps the first QMenu among the objects that hold the action.
    for (QObject* o : help.first()->associatedObjects()) {
        menu = menu ? menu : qobject_cast<QMenu*>(o);
    }
    QVERIFY(menu);
    menu->setEnabled(false);
    menu->setEnabled(true);
    // The menu shows tooltips, so the "not available" tip can be seen.
    QVERIFY(menu->toolTipsVisible());
    for (QAction* a : help) {
        QVERIFY(!a->isEnabled());
        // A disabled QAction's trigger() emits nothing, so the count stays 0.
        QSignalSpy triggered(a, &QAction::triggered);
        a->trigger();
        QCOMPARE(triggered.count(), 0);
    }
    // The items beside them that work are live.
    QVERIFY(h.window->About1->isEnabled());
}

// The main window's pop-up Exit, the dock frame's pop-up Exit and File, Exit.
void TstMainWindow::exitItemsClose_data()
{
    QTest::addColumn<QString>("item");
    QTest::newRow("main window pop-up Exit") << "Exit2";
    QTest::newRow("dock frame pop-up Exit") << "frame Exit1";
    QTest::newRow("File, Exit") << "Exit1";
}

void TstMainWindow::exitItemsClose()
{
    QFETCH(QString, item);
    Harness h;
    FakeFrame* f = h.addDock(true, false);
    h.window->DocksLoaded = true;
    // "Exit2" and "Exit1" pick the window's items; any other name picks the frame's own Exit1.
    QAction* action = item == QLatin1String("Exit2")   ? h.window->Exit2
                      : item == QLatin1String("Exit1") ? h.window->Exit1
                                                       : f->Exit1;
    QVERIFY(action->isEnabled());
    action->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(h.terminations, 1, test::scaled(5000));
    // The one idle dock is released before the program ends.
    QCOMPARE(h.releases, QStringList{QStringLiteral("dock 0 released")});
}

// Each row sets one LED's colour, on state and blinking, then gives the tooltip expected.
void TstMainWindow::ledTooltipsAndOrder_data()
{
    QTest::addColumn<int>("led");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("blinking");
    QTest::addColumn<QString>("tip");
    // The same LED reads differently when it is off and when it is on.
    QTest::newRow("fault off") << int(FrameLed::MLFaulted) << "red" << false << false << "Fault: no fault";
    QTest::newRow("test failed") << int(FrameLed::MLFaulted) << "red" << true << false << "Fault: test failed";
    QTest::newRow("passed") << int(FrameLed::MLCalComplete) << "lime" << true << false << "OK: test passed";
    // The colour also counts: yellow on the passed LED adds that the battery is charging.
    QTest::newRow("passed, charging") << int(FrameLed::MLCalComplete) << "yellow" << true << false
                                      << "OK: test passed, battery charging";
    QTest::newRow("no result") << int(FrameLed::MLCalComplete) << "lime" << false << false << "OK: no passed test";
    QTest::newRow("charging") << int(FrameLed::BattStatus) << "lime" << true << true << "Battery: charging";
    QTest::newRow("battery too low") << int(FrameLed::BattStatus) << "red" << true << true
                                     << "Battery: too low for testing";
    QTest::newRow("detected") << int(FrameLed::MLDetected) << "lime" << true << false
                              << "Detect: an instrument is in the dock";
    QTest::newRow("testing") << int(FrameLed::MLProcessing) << "yellow" << true << true << "Process: test in progress";
    QTest::newRow("dock unreachable") << int(FrameLed::DockConnectionStatus) << "red" << true << true
                                      << "Dock connection: the dock cannot be reached";
}

void TstMainWindow::ledTooltipsAndOrder()
{
    QFETCH(int, led);
    QFETCH(QString, colour);
    QFETCH(bool, on);
    QFETCH(bool, blinking);
    QFETCH(QString, tip);
    Harness h;
    FakeFrame* f = h.addDock(true, false);
    TfraDockStatus* summary = h.window->DockStatusFrames[0];
    // Linking the summary frame lets the frame's LED calls reach the summary column's LEDs too.
    f->SetStatusFrame(summary);
    const FrameLed which = FrameLed(led);
    f->SetLedColor(which, QColor(colour));
    f->SetLedOn(which, on);
    f->SetLedBlinking(which, blinking);
    // The same text on the instrument page and in the summary column.
    int described = 0;
    // Either LED may be absent for a given kind; only the ones present are checked, and at least
    // one must be.
    for (LedIndicator* l : {f->OwnLed(which), f->SummaryLed(which)}) {
        if (l) {
            QCOMPARE(l->toolTip(), tip);
            ++described;
        }
    }
    QVERIFY(described > 0);
    // A hint the frame shows comes below the meaning.
    if (which == FrameLed::BattStatus) {
        f->SetLedHint(which, QStringLiteral("Battery Type: Rechargable"));
        f->SetLedShowHint(which, true);
        QCOMPARE(f->OwnLed(which)->toolTip(), tip + QStringLiteral("\nBattery Type: Rechargable"));
    }

    // One order: the instrument page's LEDs left to right as the summary column's.
    f->OwnLed(FrameLed::MLDetected)->parentWidget()->resize(640, 60);
    f->OwnLed(FrameLed::MLDetected)->parentWidget()->layout()->activate();
    const QList<FrameLed> order{FrameLed::MLDetected, FrameLed::MLConnected, FrameLed::MLProcessing,
                                FrameLed::BattStatus, FrameLed::MLCalComplete, FrameLed::MLFaulted};
    // Positions are mapped into each LED's own window, so both rows compare within one coordinate
    // space.
    const auto x = [](LedIndicator* l) { return l->mapTo(l->window(), QPoint(0, 0)).x(); };
    // Each LED in the list must lie strictly to the right of the one before it, on both the
    // instrument page and in the summary column.
    for (int i = 1; i < order.size(); ++i) {
        QVERIFY(x(f->OwnLed(order[i - 1])) < x(f->OwnLed(order[i])));
        QVERIFY(x(f->SummaryLed(order[i - 1])) < x(f->SummaryLed(order[i])));
    }
}

// Only the summary of the dock whose page is in front is marked, and clicking a summary moves both
// the page and the mark.
void TstMainWindow::summaryMarksTheShownDock()
{
    Harness h;
    for (int i = 0; i < 3; ++i) {
        h.addDock(true, false);
        h.window->pgVexaExpressDocks->setTabVisible(i, true);
    }
    for (int shown : {1, 2, 0}) {
        h.window->pgVexaExpressDocks->setCurrentIndex(shown);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(h.window->DockStatusFrames[i]->isShown(), i == shown);
        }
    }
    // A click on a summary shows its dock and moves the mark.
    QTest::mouseClick(h.window->DockStatusFrames[2]->gbDockStatus, Qt::LeftButton, {}, QPoint(30, 30));
    QCOMPARE(h.window->pgVexaExpressDocks->currentIndex(), 2);
    QVERIFY(h.window->DockStatusFrames[2]->isShown() && !h.window->DockStatusFrames[0]->isShown());
}

// Runs the tests under TApplication rather than the plain application that QTEST_MAIN would make.
int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TstMainWindow t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_mainwindow.moc"
