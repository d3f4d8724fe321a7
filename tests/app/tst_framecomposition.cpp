// The dock frames as the main window makes them: every frame is made with the window's services
// (the program's prompter and the window as host), every part of it is wired, and what the frames
// ask of the window reaches the window: the settings, the dock page brought to the front for a
// serial number, the splash window, the end of the program, the gas setup date, Print Setup.
#include "app/GlobalVars.h"
#include "app/MainWindow.h"
#include "app/MainWindowFrameHost.h"
#include "app/RegistrySettings.h"
#include "app/StartUpForm.h"
#include "common/DebugSink.h"
#include "common/Prompter.h"
#include "common/Registry.h"
#include "dockframe/DockInfoFrame.h"
#include "dockframe/DockStatusFrame.h"
#include "instrument/Kor7.h"
#include "TestSupport.h"

#include <QTabWidget>
#include <QtTest>

#include <memory>

using namespace vx8;

namespace {

// The program's main window without a database (its start-up goes on as if it had connected),
// with the program's prompter installed before it is made, as the program entry does.
struct Program
{
    test::TempHome home;
    UnattendedPrompter prompter;
    int terminations = 0;
    std::unique_ptr<TfrmMain> window;

    Program()
    {
        prompter.setEcho(false);
        Prompter::setInstance(&prompter);
        TfrmMain::Options o;
        o.terminate = [this](int) { ++terminations; };
        o.printerInstalled = [] { return false; };
        window = std::make_unique<TfrmMain>(o);
        terminations = 0; // FormCreate ends the start-up without a database
        window->LoadRegistryDefaults();
        prompter.clear();
    }
    ~Program()
    {
        window.reset();
        Prompter::setInstance(nullptr);
    }
    // A live dock's frame, made as the dock loading makes it.
    TfraDockInfo* addFrame()
    {
        window->CreateOneDockFrame(QStringLiteral("LIVE"));
        return window->DockFrames.value(window->DockCount - 1);
    }
};

} // namespace

class TstFrameComposition : public QObject
{
    Q_OBJECT
private slots:
    void everyCollaboratorIsPresent();
    void settingsAreTheProgramsAtEveryUse();
    void badSerialBringsTheDocksPageToTheFront();
    void windowCallbacksReachTheWindow();
    void configurationSentWritesTheGasFileDate();
};

// A frame made by the window has the window's services, and every hook between its parts is set.
void TstFrameComposition::everyCollaboratorIsPresent()
{
    Program p;
    TfraDockInfo* frame = p.addFrame();
    QVERIFY(frame);
    QCOMPARE(&frame->Core().Services().prompter(), &Prompter::instance());
    QCOMPARE(&frame->Core().Host(), &p.window->FrameServices().host());
    QVERIFY(dynamic_cast<MainWindowFrameHost*>(&frame->Core().Host()));
    const QStringList missing = frame->MissingCollaborators();
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    // The listening frame is made the same way.
    p.window->CreateOneDockFrame(QStringLiteral("LISTENING"));
    TfraDockInfo* listening = p.window->DockFrames.value(1);
    QVERIFY(listening);
    QCOMPARE(&listening->Core().Host(), &p.window->FrameServices().host());
    QVERIFY(listening->MissingCollaborators().isEmpty());
}

// The frame reads the settings of TGlobalVars when it uses them: a change in the options reaches
// every frame at once, the instrument time-out and the firmware upgrade switch included.
void TstFrameComposition::settingsAreTheProgramsAtEveryUse()
{
    Program p;
    TfraDockInfo* frame = p.addFrame();
    TGlobalVars* vars = GlobalVars();
    QVERIFY(vars);
    vars->InstrCommandTimeout = 15;
    vars->FlashInstr = QStringLiteral("True");
    vars->DockTimeout = 7;
    vars->ListeningModeInterval = 4;
    vars->ListeningModeUnits = 2;
    vars->SoftwareType = SoftwareType::SerialNumberUpdate;
    DockFrameSettings s = frame->Core().CurrentSettings();
    QCOMPARE(s.InstrCommandTimeout, 15);
    QCOMPARE(s.FlashInstr, QStringLiteral("True"));
    QCOMPARE(s.DockTimeout, 7);
    QCOMPARE(s.ListeningModeInterval, 4);
    QCOMPARE(s.ListeningModeUnits, 2);
    QCOMPARE(s.SoftwareType, int(SoftwareType::SerialNumberUpdate));
    vars->InstrCommandTimeout = 20;
    QCOMPARE(frame->Core().CurrentSettings().InstrCommandTimeout, 20);
    // The instrument time-out the start-up applies goes to the frame's instrument component.
    frame->Core().SetInstrumentCommandTimeOut(frame->Core().CurrentSettings().InstrCommandTimeout);
    QCOMPARE(frame->Mellic1->CmdTimeOut(), 20);
}

// An instrument serial to enter at the third dock: the window keeps the dock's page index and
// shows that page, whichever page was in front.
void TstFrameComposition::badSerialBringsTheDocksPageToTheFront()
{
    Program p;
    for (int i = 0; i < 3; ++i) {
        p.addFrame();
        p.window->pgVexaExpressDocks->setTabVisible(i, true);
        p.window->DockTabs[i]->setEnabled(true);
    }
    p.window->pgVexaExpressDocks->setCurrentIndex(0);
    TfraDockInfo* third = p.window->DockFrames[2];
    third->Core().Host().OnBadInstrSerial(2);
    QCOMPARE(p.window->BadSerialDockIndex, 2);
    QCOMPARE(p.window->pgVexaExpressDocks->currentIndex(), 2);
    p.window->DockFrames[1]->Core().Host().OnBadInstrSerial(1);
    QCOMPARE(p.window->pgVexaExpressDocks->currentIndex(), 1);
}

// The status bar, the splash window, the end of the program, the printer, the debug window.
void TstFrameComposition::windowCallbacksReachTheWindow()
{
    Program p;
    TfrmStartUp1 splash(p.window.get());
    p.window->SetStartUpWindow(&splash);
    splash.show();
    TfraDockInfo* frame = p.addFrame();
    DockFrameHost& host = frame->Core().Host();

    frame->ShowMainStatus(1, QStringLiteral("Dock is Slaved..."));
    QCOMPARE(p.window->StatusText(1), QStringLiteral("Dock is Slaved..."));
    host.HideSplash();
    QVERIFY(!splash.isVisible());
    host.TerminateApplication();
    QCOMPARE(p.terminations, 1);
    QVERIFY(p.window->TerminateRequested());
    // No printer chosen with Print Setup: the system's default printer.
    QCOMPARE(host.CertificatePrinter(), QString());
    QCOMPARE(host.DebugWindow(), DebugSink::program());
    // The upgrade question is asked once for every dock of the run.
    QVERIFY(host.AskDockFlashUpgrade());
    host.ClearAskDockFlashUpgrade();
    QVERIFY(!p.window->DockFrames[0]->Core().Host().AskDockFlashUpgrade());
    QVERIFY(!GlobalVars()->AskDockFlashUpgrade);
}

// A dock configuration sent to a dock makes the newer gas setup file the one in force: its date is
// written to the registry at once, and the next start does not warn about it again.
void TstFrameComposition::configurationSentWritesTheGasFileDate()
{
    Program p;
    TfraDockInfo* frame = p.addFrame();
    TGlobalVars* vars = GlobalVars();
    const QDateTime fileDate(QDate(2024, 3, 5), QTime(14, 30, 0));
    vars->GasIniDate = QDateTime(QDate(2023, 1, 2), QTime(9, 0, 0));
    vars->GasFileDate = fileDate;
    frame->Core().Host().DockConfigurationSent();
    QCOMPARE(vars->GasIniDate, fileDate);
    const QString stored = ReadRegistryString(RegKey::Program, QStringLiteral("GasIniDate"));
    QCOMPARE(parseGasDate(stored, vars->FormatSettings), fileDate);

    // Without a newer file (the placeholder date) nothing changes.
    vars->GasFileDate = TGlobalVars::initialDate();
    frame->Core().Host().DockConfigurationSent();
    QCOMPARE(vars->GasIniDate, fileDate);
}

QTEST_MAIN(TstFrameComposition)
#include "tst_framecomposition.moc"
