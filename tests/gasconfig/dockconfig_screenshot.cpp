// Takes pictures of the "Dock" page of a dock frame showing a simulated dock with two gas inlets
// in use, and of the Ethernet dialog for that dock. The simulator serves the dock on loopback; the
// frame runs its start-up against it as the program does.
//
//   vx8-dockconfig-screenshot GAS_SETUP_FILE OUTPUT_FOLDER   (under xvfb-run: scripts/dockconfig-screenshot)

#include "SimDockFrame.h"
#include "TestFrameHost.h"
#include "common/Prompter.h"
#include "dockframe/DockInfoFrame.h"
#include "dockframe/DockStatusFrame.h"
#include "docklink/CalderwickVX8Dock.h"
#include "gasconfig/DockConfigView.h"
#include "gasconfig/EthernetSetupDialog.h"
#include "sim/SimServer.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace vx8;

namespace {

// Runs the event loop for about ms milliseconds, handing it at most 20 ms at a time, so timers,
// repaints and socket replies queued by the steps before are handled before a picture is grabbed.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// Builds one inlet block in the form the simulator reads: each (gas code, concentration) pair
// becomes a component, and every component gets a bump duration of 30.
QJsonObject inlet(const QString& type, const QList<QPair<int, int>>& components)
{
    QJsonArray comps;
    for (const auto& c : components) {
        comps.append(QJsonObject{{"GasCode", c.first}, {"Concentration", c.second}, {"BumpDuration", 30}});
    }
    return QJsonObject{{"GasType", type}, {"Components", comps}};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // A missing argument exits with 2; a failure after this point exits with 1.
    if (argc < 3) {
        std::fprintf(stderr, "usage: vx8-dockconfig-screenshot GAS_SETUP_FILE OUTPUT_FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    QTemporaryDir home;
    // The gas setup file is copied under the name the program looks for, into a temporary folder
    // that VX8_HOME then points at, so the user's own home is never touched; QTemporaryDir deletes
    // the folder when main returns.
    QFile::copy(QString::fromLocal8Bit(argv[1]), home.filePath(QStringLiteral("VX8GasSetup.ini")));
    qputenv("VX8_HOME", home.path().toLocal8Bit());

    UnattendedPrompter prompter;
    prompter.setEcho(false);
    sim::SimServer sim;
    // Solenoids 1 and 2 are installed and gases 1 and 2 are enabled, so the page shows two inlets
    // in use even though four inlet blocks are given.
    const QJsonObject config{
        {"SettingFlags", QJsonArray{"Sol1Installed", "Sol2Installed", "Gas1Enabled", "Gas2Enabled", "EthernetInstalled",
                                    "ResumeInstrumentOFF", "UseCal_Interval", "AutoTimeCal1"}},
        {"DockDescription", "Bay 3"},
        {"CalInterval", 30},
        {"AutoBumpTime1", 450},
        {"AutoBumpTime2", 1020},
        {"LCDContrast", 28},
        {"Inlets", QJsonArray{inlet(QStringLiteral("Quad Mix"), {{21, 500}, {11, 180}, {81, 1000}, {101, 250}}),
                              inlet(QStringLiteral("Five Gas"), {{21, 500}, {11, 190}, {81, 1000}, {101, 250}, {121, 50}}),
                              inlet(QStringLiteral("CO Only"), {{81, 500}}), inlet(QStringLiteral("CO Only"), {{81, 500}})}}};
    QString error;
    const QJsonObject scenario{{"controlPort", 0},
                               {"dataPort", 0},
                               {"timeFactor", 0.01},
                               {"firstAddress", "127.0.0.2"},
                               {"discovery", QJsonObject{{"enabled", false}}},
                               {"docks", QJsonArray{QJsonObject{{"serial", 10042},
                                                                {"firmwareVersion", 757},
                                                                {"adc", QJsonArray{200, 700, 300, 500}},
                                                                {"lcd", QJsonArray{"  VX8 READY     ", "Insert KOR7     "}},
                                                                {"configuration", config}}}}};
    // Both the scenario load and the start must succeed; the first one that fails fills error,
    // which is printed.
    if (!sim.loadScenario(scenario, &error) || !sim.start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }

    test::TestFrameHost host;
    DockFrameServices services(prompter, host);
    TfraDockInfo frame(services, nullptr);
    test::withoutFirmwareCheck(frame);
    frame.ReleaseUSBDevice();
    // The frame's own dock link is pointed at the simulated dock, using the address and ports the
    // simulator reports once it has started.
    TCalderwickVX8Dock* link = frame.VexaExpressDock1;
    link->SetEthernetAddress(sim.dock(0)->address().toString());
    link->SetPorts(sim.dock(0)->controlPort(), sim.dock(0)->dataPort());
    // With the C locale, numbers and dates in the pictures come out the same on any host.
    host.settings.FormatSettings = QLocale::c();
    frame.resize(1000, 760);
    frame.show();

    bool done = false;
    // Enables the dock and runs the start-up only if enabling worked. done is set in both cases,
    // so the wait loop below ends either way.
    auto run = [](TfraDockInfo* f, bool* done) -> QCoro::Task<void> {
        const bool enabled = co_await f->DockEnable();
        if (enabled) {
            co_await f->DockStartUp(nullptr, nullptr, true, QString(), nullptr, 0);
        }
        *done = true;
    };
    // task must stay alive until done is set; the loop drives the coroutine by processing events
    // for at most 30 seconds.
    auto task = run(&frame, &done);
    QElapsedTimer wait;
    wait.start();
    while (!done && wait.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (!done) {
        std::fprintf(stderr, "the dock start-up did not end\n");
        return 1;
    }
    frame.pgeDockInfo->setCurrentIndex(0);
    // The LCD text is read from the dock so that the page shows the simulator's two lines in the
    // picture.
    QCoro::waitFor(frame.fraDockConfig->cmd_GetLCDDisplayClick());
    settle(500);
    bool ok = frame.grab().save(out + QStringLiteral("/dock-page.png"));
    frame.fraDockConfig->pgcGasSetup->setCurrentIndex(1);
    settle(200);
    // The save comes before && ok, so every picture is still attempted after an earlier one has
    // failed.
    ok = frame.grab().save(out + QStringLiteral("/dock-page-gas2.png")) && ok;

    TfrmEthernetSetup dialog(&frame, &prompter);
    dialog.SetDock(link);
    dialog.SetSoftwareType(10);
    dialog.FormShow();
    dialog.show();
    dialog.FormActivate();
    settle(300);
    ok = dialog.grab().save(out + QStringLiteral("/ethernet-setup.png")) && ok;
    // The three paths go to stdout; the exit code is 0 only when all three saves succeeded.
    std::printf("%s/dock-page.png\n%s/dock-page-gas2.png\n%s/ethernet-setup.png\n", qPrintable(out), qPrintable(out),
                qPrintable(out));
    return ok ? 0 : 1;
}
