// Pictures of the main window while simulated docks run their test cycles (scripts/cycle-screenshots):
//
//   vx8-cycle-screenshots OUTPUT_FOLDER [TIMEOUT_SECONDS]
//
// Runs the program's main window as the program does (settings from VX8_REGISTRY, program folder
// VX8_HOME, every prompt answered by its default) against docks served elsewhere, and saves, with
// the dock's tab in front:
//   frame-pass.png      the first dock whose instrument passed, once its cycle has ended
//   frame-fail.png      the first dock whose instrument failed, once its cycle has ended
//   frame-download.png  a dock while it downloads data-logger records
// It ends when all three are saved (exit code 0) or when the time is up (1, naming what is missing;
// with VX8_SCREENSHOT_DEBUG=FILE it then also saves the window to FILE and prints each frame's log).
#include "app/MainWindow.h"
#include "common/Prompter.h"
#include "dockframe/DockInfoFrame.h"
#include "dockframe/DockStatusFrame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace vx8;

namespace {

struct Shot
{
    QString file;
    // The frame's process log fits the picture.
    std::function<bool(const QString& log)> ready;
    // How long the condition must have held before the picture is taken (the display settles).
    int settleMs = 0;
    TfraDockInfo* frame = nullptr;
    QElapsedTimer since;
    bool saved = false;
};

Shot makeShot(const QString& file, std::function<bool(const QString&)> ready, int settleMs)
{
    Shot s;
    s.file = file;
    s.ready = std::move(ready);
    s.settleMs = settleMs;
    return s;
}

bool cycleEnded(const QString& log)
{
    return log.contains(QStringLiteral("Disconnected at "));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: vx8-cycle-screenshots OUTPUT_FOLDER [TIMEOUT_SECONDS]\n");
        return 2;
    }
    const QString out = args[1];
    const int timeoutSeconds = args.size() > 2 ? args[2].toInt() : 300;
    UnattendedPrompter prompter;
    prompter.setEcho(false);
    Prompter::setInstance(&prompter);

    QList<Shot> shots{
        makeShot(out + QStringLiteral("/frame-pass.png"),
             [](const QString& log) { return log.contains(QStringLiteral("Testing Result:  Pass")) && cycleEnded(log); },
             1500),
        makeShot(out + QStringLiteral("/frame-fail.png"),
             [](const QString& log) { return log.contains(QStringLiteral("Test Result:  FAILURE")) && cycleEnded(log); },
             1500),
        makeShot(out + QStringLiteral("/frame-download.png"),
             [](const QString& log) {
                 return log.contains(QStringLiteral("Downloading Datalogger Records for Session ")) && !cycleEnded(log);
             },
             1200),
    };

    TfrmMain main;
    if (main.TerminateRequested()) {
        std::fprintf(stderr, "the program ended during its start-up\n");
        return 1;
    }
    main.resize(1260, 1000);
    main.show();

    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(200);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        bool all = true;
        for (Shot& shot : shots) {
            if (shot.saved) {
                continue;
            }
            all = false;
            if (!shot.frame) {
                for (TfraDockInfo* f : main.DockFrames) {
                    if (f && shot.ready(f->memInProcess->toPlainText())) {
                        shot.frame = f;
                        shot.since.start();
                        break;
                    }
                }
                continue;
            }
            if (!shot.ready(shot.frame->memInProcess->toPlainText())) {
                shot.frame = nullptr; // the moment passed; wait for the next one
                continue;
            }
            if (shot.since.elapsed() < shot.settleMs) {
                continue;
            }
            main.pgVexaExpressDocks->setCurrentIndex(main.pgVexaExpressDocks->indexOf(shot.frame->parentWidget()));
            shot.frame->pgeDockInfo->setCurrentWidget(shot.frame->tsInstrument);
            QCoreApplication::processEvents();
            // The overall result (or the newest line) at the foot of the process log's view.
            QPlainTextEdit* memo = shot.frame->memInProcess;
            memo->moveCursor(QTextCursor::End);
            for (const QString& mark : {QStringLiteral("Testing Result:  Pass"), QStringLiteral("Test Result:  FAILURE")}) {
                if (shot.file.endsWith(QStringLiteral("download.png"))) {
                    break;
                }
                if (memo->find(mark, QTextDocument::FindBackward)) {
                    memo->moveCursor(QTextCursor::NextBlock);
                    memo->moveCursor(QTextCursor::NextBlock);
                    break;
                }
            }
            memo->ensureCursorVisible();
            QCoreApplication::processEvents();
            shot.saved = main.grab().save(shot.file);
            std::printf("%s %s after %lld s\n", shot.saved ? "saved" : "could not save", qPrintable(shot.file),
                        static_cast<long long>(clock.elapsed() / 1000));
            std::fflush(stdout);
        }
        if (all) {
            QCoreApplication::exit(0);
        } else if (clock.elapsed() > qint64(timeoutSeconds) * 1000) {
            for (const Shot& shot : shots) {
                if (!shot.saved) {
                    std::fprintf(stderr, "not seen in %d s: %s\n", timeoutSeconds, qPrintable(shot.file));
                }
            }
            if (qEnvironmentVariableIsSet("VX8_SCREENSHOT_DEBUG")) {
                main.grab().save(qEnvironmentVariable("VX8_SCREENSHOT_DEBUG"));
                for (TfraDockInfo* f : main.DockFrames) {
                    if (f) {
                        std::fprintf(stderr, "---- %s\n%s\n", qPrintable(f->objectName()),
                                     qPrintable(f->memInProcess->toPlainText().right(1500)));
                    }
                }
            }
            QCoreApplication::exit(1);
        }
    });
    poll.start();
    const int code = app.exec();
    Prompter::setInstance(nullptr);
    return code;
}
