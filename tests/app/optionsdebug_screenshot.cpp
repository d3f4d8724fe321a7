// Draws the options dialog (each of its pages) and the debug window with the traffic of a real
// start-up of a simulated dock, into PNG files: vx8-optionsdebug-screenshot OUTPUT_FOLDER
// writes options-dock.png, options-kor7.png, options-certificates.png and debug-window.png.
#include "app/AppException.h"
#include "app/GlobalVars.h"
#include "app/OptionsDialog.h"
#include "SimDockFrame.h"
#include "TestFrameHost.h"
#include "common/Prompter.h"
#include "diagnostics/DebugWindow.h"
#include "dockframe/DockInfoFrame.h"
#include "dockframe/DockStatusFrame.h"
#include "docklink/CalderwickVX8Dock.h"
#include "instrument/Kor7.h"
#include "sim/SimServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <memory>

using namespace vx8;

namespace {

bool writeSilence(const QString& path)
{
    // A WAV file of 0.1 s of silence: 1600 zero bytes of 16-bit mono PCM at 8000 samples per
    // second, which is the 16000 bytes per second written into the format block.
    QByteArray data(1600, '\0');
    QByteArray fmt(16, '\0');
    qToLittleEndian<quint16>(1, fmt.data());
    qToLittleEndian<quint16>(1, fmt.data() + 2);
    qToLittleEndian<quint32>(8000, fmt.data() + 4);
    qToLittleEndian<quint32>(16000, fmt.data() + 8);
    qToLittleEndian<quint16>(2, fmt.data() + 12);
    qToLittleEndian<quint16>(16, fmt.data() + 14);
    // Each RIFF size and length field is a 4-byte little-endian number, as the WAV format
    // requires.
    auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    const QByteArray body = "WAVEfmt " + le32(16) + fmt + "data" + le32(quint32(data.size())) + data;
    QFile f(path);
    // The RIFF size counts everything after itself, that is the body; the result is false when the
    // file cannot be opened or nothing is written.
    return f.open(QIODevice::WriteOnly) && f.write("RIFF" + le32(quint32(body.size())) + body) > 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    // The home folder and registry file live in a temporary folder that is removed when home goes
    // out of scope at the end of main.
    QTemporaryDir home;
    qputenv("VX8_HOME", home.path().toLocal8Bit());
    qputenv("VX8_REGISTRY", (home.path() + QStringLiteral("/registry.reg")).toLocal8Bit());
    TApplication app(argc, argv);
    UnattendedPrompter prompter;
    prompter.setEcho(false);
    // The prompter is installed globally here and cleared again just before the event loop exits.
    Prompter::setInstance(&prompter);
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    // The return values are ignored; a failed write only leaves a sound file missing.
    QDir().mkpath(home.path() + QStringLiteral("/Sounds"));
    writeSilence(home.path() + QStringLiteral("/Sounds/Chime.wav"));
    writeSilence(home.path() + QStringLiteral("/Sounds/Fault Alarm.wav"));

    // Fixed settings, so each options page shows filled-in values; FaultSoundFile names one of the
    // sound files written above.
    TGlobalVars vars;
    vars.SettingsLoaded = true;
    vars.InstrFlashAvailable = true;
    vars.DockTimeout = 7;
    vars.InstrCommandTimeout = 30;
    vars.CalDueReminderInterval = 180;
    vars.CalNow = QStringLiteral("True");
    vars.CalGasLotNum = QStringLiteral("LOT-2026-0412");
    vars.CalGasPONum = QStringLiteral("PO 88172");
    vars.PlaySoundOnFault = QStringLiteral("True");
    vars.FaultSoundFile = QStringLiteral("Fault Alarm.wav");
    vars.PrintCalCerticate = QStringLiteral("True");

    TfrmOptions1::Environment env;
    env.vars = &vars;
    env.prompter = &prompter;
    env.printerInstalled = [] { return true; };
    TfrmOptions1 options(env);
    options.show();

    // The debug window with the traffic of one dock's start-up.
    TfrmDebug debug;
    sim::SimServer sim;
    QString error;
    // One simulated dock, serial 10231, holding one instrument; the frame below reads the dock's
    // address and both ports back from the simulator.
    const QJsonObject scenario{{"controlPort", 0},
                               {"dataPort", 0},
                               {"timeFactor", 0.01},
                               {"firstAddress", "127.0.77.2"},
                               {"discovery", QJsonObject{{"enabled", false}}},
                               {"docks", QJsonArray{QJsonObject{{"serial", 10231},
                                                                {"instrument", QJsonObject{{"serial", 123456}}}}}}};
    // A simulator that cannot load or start ends the run with 1 before the event loop runs.
    if (!sim.loadScenario(scenario, &error) || !sim.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }
    test::TestFrameHost host;
    DockFrameServices services(prompter, host);
    TfraDockInfo frame(services, nullptr);
    test::withoutFirmwareCheck(frame);
    frame.ReleaseUSBDevice();
    frame.VexaExpressDock1->SetEthernetAddress(sim.dock(0)->address().toString());
    frame.VexaExpressDock1->SetPorts(sim.dock(0)->controlPort(), sim.dock(0)->dataPort());
    host.settings.DockTimeout = 2;
    bool started = false;
    // done is set at the end whether or not each step succeeds; a failed enable skips the
    // start-up, and a failed start-up skips going on line.
    auto startUp = [](TfraDockInfo* f, bool* done) -> QCoro::Task<void> {
        const bool enabled = co_await f->DockEnable();
        if (enabled) {
            const bool ok = co_await f->DockStartUp(nullptr, nullptr, true, QString(), nullptr, 0);
            if (ok) {
                // The docked instrument brought on line: its frames through the dock.
                f->Mellic1->SetCmdTimeOut(-5000);
                co_await f->Mellic1->GoOnLine(true);
            }
        }
        *done = true;
    };
    // The task object is kept so the coroutine is not dropped while it waits inside the event
    // loop.
    auto task = startUp(&frame, &started);

    int code = 0;
    QTimer poll;
    int waited = 0;
    poll.setInterval(100);
    // Ticks every 100 ms until the start-up has finished or 300 ticks (30000 ms) have passed; the
    // pictures are drawn in either case.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        waited += 100;
        if (!started && waited < 30000) {
            return;
        }
        poll.stop();
        debug.ShowWindow();
        // The 500 ms delay lets the freshly shown debug window paint before it is grabbed.
        QTimer::singleShot(500, [&] {
            const char* pages[] = {"dock", "kor7", "certificates"};
            for (int i = 0; i < 3; ++i) {
                options.pge_Options->setCurrentIndex(i);
                // processEvents lets each newly chosen page lay out and paint before the grab.
                QCoreApplication::processEvents();
                if (!options.grab().save(out + QStringLiteral("/options-%1.png").arg(QLatin1String(pages[i])))) {
                    // A failed save sets the exit code to 1, but the remaining pictures are still
                    // drawn.
                    code = 1;
                }
            }
            if (!debug.grab().save(out + QStringLiteral("/debug-window.png"))) {
                code = 1;
            }
            Prompter::setInstance(nullptr);
            // The code passed here becomes the return value of app.exec() and so of main.
            QCoreApplication::exit(code);
        });
    });
    poll.start();
    return app.exec();
}
