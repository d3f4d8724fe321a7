#include "app/Application.h"

#include "app/AboutBox.h"
#include "app/AppException.h"
#include "app/FirmwareFiles.h"
#include "app/GlobalVars.h"
#include "app/database/DBLoginDialog.h"
#include "common/db/DBLogin.h"
#include "app/MainWindow.h"
#include "app/OptionsDialog.h"
#include "app/ProgramFolderSetup.h"
#include "app/SingleInstance.h"
#include "app/StartUpForm.h"
#include "app/StopSignals.h"
#include "common/ProgramFolder.h"
#include "common/ProgramVersion.h"
#include "common/Prompter.h"
#include "common/Trace.h"
#include "diagnostics/DebugWindow.h"
#include "records/TemplateSelectDialog.h"

#include <QApplication>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <memory>

namespace vx8 {

namespace {
std::function<void(TfrmMain&)>& shownHook()
{
    static std::function<void(TfrmMain&)> hook;
    return hook;
}

struct CommandLine
{
    bool help = false;
    bool version = false;
    bool unattended = false;
    QString answers;
    bool bad = false;
    QString error;
};

CommandLine parse(int argc, char** argv)
{
    CommandLine c;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            c.help = true;
        } else if (std::strcmp(a, "--version") == 0 || std::strcmp(a, "-v") == 0) {
            c.version = true;
        } else if (std::strcmp(a, "--unattended") == 0) {
            c.unattended = true;
        } else if (std::strcmp(a, "--answers") == 0 && i + 1 < argc) {
            c.answers = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strncmp(a, "--answers=", 10) == 0) {
            c.answers = QString::fromLocal8Bit(a + 10);
        } else if (std::strcmp(a, "--answers") == 0) {
            c.bad = true;
            c.error = QStringLiteral("--answers needs a file name");
        }
        // Anything else belongs to Qt (-platform, -style, ...).
    }
    return c;
}

const char* const HelpText =
    "Usage: vx8 [--unattended [--answers FILE]] [Qt options such as -platform NAME]\n"
    "\n"
    "Runs the gas-detector docking stations of this workstation: every Kor7 instrument placed in a\n"
    "dock goes through its test cycle, and the results go to the PostgreSQL results database.\n"
    "\n"
    "Options:\n"
    "  -h, --help          Shows this text and ends.\n"
    "  -v, --version       Shows the version and ends.\n"
    "  --unattended        No person at the screen: every prompt is answered by its default (or by\n"
    "                      the answer file) and written, with every status-bar text, to standard\n"
    "                      output and to VX8_Unattended.log in the program folder. Without a\n"
    "                      display the windows are drawn off screen.\n"
    "  --answers FILE      Answers for --unattended, one a line: Yes<TAB>text the prompt contains.\n"
    "\n"
    "Environment:\n"
    "  VX8_HOME            The program folder (dock definitions, firmware, sounds, logs,\n"
    "                      certificates, results waiting for the database).\n"
    "  VX8_REGISTRY        The settings file (database settings, options).\n";

// The folders this copy uses, as its layout finds them (nothing is made or opened).
QString folderHelp()
{
    const ProgramLayout l = programLayout();
    return QStringLiteral("\nThis copy's folders (see \"man vx8\"):\n  program folder  ") + l.programFolder +
           QStringLiteral("\n  settings file   ") + l.registryPath + QStringLiteral("\n  shared data     ") +
           (l.sharedDataFolder.isEmpty() ? QStringLiteral("none (run from a build tree)") : l.sharedDataFolder) + u'\n';
}
} // namespace

void SetMainWindowShownHook(std::function<void(TfrmMain&)> hook)
{
    shownHook() = std::move(hook);
}

int RunVx8(int argc, char** argv)
{
    const CommandLine options = parse(argc, argv);
    // Answered before any application object exists: no display, no file.
    if (options.help) {
        std::fputs(HelpText, stdout);
        std::fputs(folderHelp().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(VersionMessage(QStringLiteral("vx8")).toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (options.bad) {
        std::fprintf(stderr, "vx8: %s\n", qPrintable(options.error));
        return 2;
    }
    // Without a display an unattended run draws off screen.
    if (options.unattended && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VX8"));
    // The installed menu entry (vx8.desktop) and its icon: the desktop pairs the windows with them.
    QGuiApplication::setDesktopFileName(QStringLiteral("vx8"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("vx8")));

    // In the machine's folder, what the program makes belongs to the operators' group.
    ShareNewFilesWithGroup();

    // 1. One copy per program folder.
    SingleInstanceGuard guard(programFolder());
    if (!guard.acquire()) {
        return 0;
    }
    // The folder itself, made on a first start with what the program needs (before the
    // unattended log goes into it).
    const ProgramFolderSetup folderSetup = PrepareProgramFolder();

    // 2. The application; its prompter.
    QApplication::setApplicationDisplayName(QStringLiteral("VX8 Pro"));
    std::unique_ptr<Prompter> prompter;
    if (options.unattended) {
        auto unattended = std::make_unique<UnattendedPrompter>();
        unattended->setLogFile(programPath(QStringLiteral("VX8_Unattended.log")));
        if (!options.answers.isEmpty() && !unattended->loadScript(options.answers)) {
            std::fprintf(stderr, "vx8: cannot read the answer file %s\n", qPrintable(options.answers));
            return 2;
        }
        prompter = std::move(unattended);
    } else {
        prompter = std::make_unique<GuiPrompter>();
    }
    Prompter::setInstance(prompter.get());
    if (!folderSetup.error.isEmpty()) {
        prompter->error(folderSetup.error);
        Prompter::setInstance(nullptr);
        return 1;
    }
    if (folderSetup.firstStart) {
        // A second start while this message is up brings it to the front.
        guard.onRaiseRequested = [] {
            qCInfo(lcApp) << "A second start of the program raised this window";
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modal->raise();
                modal->activateWindow();
            }
        };
        prompter->inform(folderSetup.message);
    }
    installFatalSignalHandlers();
    // A stop asked for by the system (service manager, logout, Ctrl+C) waits in the pipe until
    // the main window can run its close sequence.
    TStopSignals stopSignals;

    int code = 0;
    try {
        // 3. The windows, in order: the main window (its FormCreate runs now), the splash window,
        // the about box, the debug window, the options dialog, the login dialog and the QC
        // template choice. The dock set-up window is made on first use.
        guard.onRaiseRequested = [] {
            if (TfrmMain* w = frmMain()) {
                w->RaiseFromSecondStart();
            }
        };
        auto main = std::make_unique<TfrmMain>();
        QObject::connect(&stopSignals, &TStopSignals::stopRequested, main.get(), &TfrmMain::SystemStop);
        setAppExceptionMainWindow(main.get());
        if (auto* gui = dynamic_cast<GuiPrompter*>(prompter.get())) {
            gui->setParent(main.get());
        }
        auto splash = std::make_unique<TfrmStartUp1>(main.get());
        main->SetStartUpWindow(splash.get());
        auto about = std::make_unique<TfrmAbout>(main.get());
        main->SetAboutBox(about.get());
        about->DockFlashFile = [window = main.get()]() -> QString {
            if (window->LatestDockFlashFile.isEmpty()) {
                return {};
            }
            const QString path = programPath(QStringLiteral("DockFlash/")) + window->LatestDockFlashFile;
            const DockFlashHeader header = ReadDockFlashHeader(path, nullptr);
            return path + QStringLiteral(" (version ") + QString::number(header.version) +
                   (header.dateTimeText.isEmpty() ? QString()
                                                  : QStringLiteral(", ") + QString::fromLatin1(header.dateTimeText)) +
                   u')';
        };
        // The debug window is the frames' sink from now on; with enhanced debugging its lines
        // also go to a rotating log file in the program folder.
        auto debug = std::make_unique<TfrmDebug>(main.get());
        if (main->EnhancedDebuggingOn) {
            debug->StartLogFile(programPath(TfrmDebug::DefaultLogFileName()));
        }
        TfrmMain* owner = main.get();
        TfrmOptions1::Environment optionsEnv;
        optionsEnv.prompter = prompter.get();
        optionsEnv.printerInstalled = [owner] { return owner->PrinterAvailable(); };
        optionsEnv.saveRegistryDefaults = [owner] { return owner->SaveRegistryDefaults(); };
        auto optionsDialog = std::make_unique<TfrmOptions1>(optionsEnv, main.get());
        main->SetOptionsDialog(optionsDialog.get());
        // The login dialog (owned by the main window), and the rights check every guarded action
        // uses, the dock frames' included.
        // Unattended, nobody could type into it: every guarded action is then refused (logged).
        if (!options.unattended) {
            main->SetLoginDialog(new TfrmDBLogin(prompter.get(), main.get()));
            // The QC session's template, chosen at start-up in the QC software type.
            main->SelectQCTemplate = [window = main.get(), p = prompter.get()] {
                records::TfrmTempSel dialog(window->DBSettings, p, window);
                dialog.exec();
                return std::pair<int, QString>{dialog.TemplateID(), dialog.TemplateName()};
            };
        }
        TfrmMain* mainWindow = main.get();
        SetRightsContext({[mainWindow] { return mainWindow->globalVars() ? int(mainWindow->globalVars()->SoftwareType) : 10; },
                          [mainWindow] { return mainWindow->LoginSuppressed; },
                          [mainWindow] { mainWindow->ShowLoginDialog(); }});
        // 4. The message loop, unless the start-up already ended the program.
        if (main->TerminateRequested()) {
            code = main->ExitCode();
        } else {
            main->show();
            if (shownHook()) {
                shownHook()(*main);
            }
            code = app.exec();
        }
        guard.onRaiseRequested = nullptr;
        setAppExceptionMainWindow(nullptr);
        if (auto* gui = dynamic_cast<GuiPrompter*>(prompter.get())) {
            gui->setParent(nullptr);
        }
        optionsDialog.reset();
        debug.reset();
        about.reset();
        splash.reset();
        main.reset();
    } catch (const AppError& e) {
        setAppExceptionMainWindow(nullptr);
        AppException(e.message(), false);
        code = 1;
    } catch (const std::exception& e) {
        setAppExceptionMainWindow(nullptr);
        AppException(QString::fromLocal8Bit(e.what()), false);
        code = 1;
    }
    SetRightsContext({});
    Prompter::setInstance(nullptr);
    return code;
}

} // namespace vx8
