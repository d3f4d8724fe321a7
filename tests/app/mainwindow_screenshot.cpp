// Draws the real program's windows into PNG files. It is the program itself (RunVx8) with a hook
// that waits until the docks are loaded, lets it run VX8_SCREENSHOT_WAIT ms more (default 4000),
// then draws: the main window, the network dock set-up window, the about box (its first and its
// flash page) and the login dialog (empty, and after a refused password); then it closes the
// program through its close sequence. scripts/screenshot-main-window runs it in the demo's place.
//
//   vx8-mainwindow-screenshot FOLDER [program options]
#include "app/AboutBox.h"
#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/database/DBLoginDialog.h"
#include "app/dockdefs/DockSetupDialog.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <vector>

using namespace vx8;

namespace {
QString g_folder;
int g_failures = 0;

void save(QWidget* w, const QString& name)
{
    const QString path = g_folder + u'/' + name;
    if (!w || !w->grab().save(path)) {
        std::fprintf(stderr, "vx8-mainwindow-screenshot: could not draw %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
    std::fflush(stdout);
}

// Lets the event loop run for ms milliseconds (the windows paint, the docks go on).
void settle(int ms)
{
    QTest::qWait(ms);
}

void drawAll(TfrmMain& window)
{
    save(&window, QStringLiteral("main-window.png"));

    window.mnuNetworkDockSetup1->trigger();
    settle(800);
    TfrmDockSetup* setup = window.DockSetupWindow();
    save(setup, QStringLiteral("network-dock-setup.png"));
    setup->close();

    window.About1->trigger();
    settle(500);
    auto* about = window.findChild<TfrmAbout*>();
    save(about, QStringLiteral("about.png"));
    if (about) {
        about->pages->setCurrentIndex(2);
        settle(200);
        save(about, QStringLiteral("about-flash.png"));
        about->pages->setCurrentIndex(0);
        about->close();
    }

    if (auto* login = window.findChild<TfrmDBLogin*>()) {
        login->open();
        settle(500);
        save(login, QStringLiteral("login.png"));
        QTest::keyClicks(login->edtUserID, QStringLiteral("admin"));
        QTest::keyClicks(login->edtPW, QStringLiteral("wrong"));
        login->cb_OK->click();
        settle(300);
        save(login, QStringLiteral("login-refused.png"));
        login->reject();
    } else {
        std::fprintf(stderr, "vx8-mainwindow-screenshot: no login dialog (an unattended run has none)\n");
        ++g_failures;
    }
    settle(300);
    window.close();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [program options]\n", argv[0]);
        return 2;
    }
    g_folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_folder);
    const int wait = qEnvironmentVariableIsSet("VX8_SCREENSHOT_WAIT") ? qEnvironmentVariableIntValue("VX8_SCREENSHOT_WAIT")
                                                                      : 4000;
    SetMainWindowShownHook([wait](TfrmMain& window) {
        auto* poll = new QTimer(&window);
        poll->setInterval(200);
        QObject::connect(poll, &QTimer::timeout, &window, [poll, &window, wait] {
            if (!window.DocksLoaded || window.DocksLoading) {
                return;
            }
            poll->stop();
            QTimer::singleShot(wait, &window, [&window] { drawAll(window); });
        });
        poll->start();
    });
    // The program sees its own name and the options after the folder.
    std::vector<char*> args{argv[0]};
    for (int i = 2; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    int n = int(args.size()) - 1;
    const int code = RunVx8(n, args.data());
    return g_failures ? 1 : code;
}
