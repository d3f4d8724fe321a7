#pragma once

// A "Dock" page talking to one simulated dock over loopback TCP: the page, its dock link, a
// prompter that records every message, the status bar texts and the edited flag the frame keeps.

#include "SimScenario.h"
#include "TestSupport.h"
#include "common/Prompter.h"
#include "common/db/DBLogin.h"
#include "docklink/CalderwickVX8Dock.h"
#include "gasconfig/DockConfigView.h"
#include "sim/SimServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <memory>

namespace vx8::test {

// Inlet blocks in the form the simulator takes, matching the example gas setup file.
inline QJsonObject inletJson(const QString& type, const QList<QPair<int, int>>& codeAndConcentration, int bump = 30)
{
    QJsonArray comps;
    for (const auto& c : codeAndConcentration) {
        comps.append(QJsonObject{{"GasCode", c.first}, {"Concentration", c.second}, {"BumpDuration", bump}});
    }
    return QJsonObject{{"GasType", type}, {"Components", comps}};
}

// Four inlets every load keeps as they are (types of the example file, values in range).
inline QJsonArray fourValidInlets()
{
    return QJsonArray{inletJson(QStringLiteral("Quad Mix"), {{21, 500}, {11, 180}, {81, 1000}, {101, 250}}),
                      inletJson(QStringLiteral("CO Only"), {{81, 500}}),
                      inletJson(QStringLiteral("H2S Only"), {{101, 250}}),
                      inletJson(QStringLiteral("Methane"), {{41, 2500}})};
}

struct ConfigViewRig
{
    sim::SimServer sim;
    UnattendedPrompter prompter;
    std::unique_ptr<TCalderwickVX8Dock> link;
    std::unique_ptr<TDockConfigView> view;
    TempHome home;
    int softwareType = 10;
    bool startUpCompleted = true;
    bool configChanged = false;
    bool statusRed = false;
    QString panel[3];
    dock::DockEmailSettings email;
    int registered = 0;
    // The titles of the input boxes the page showed, in order (the prompter answers them: its
    // rules, else their default text).
    QStringList inputTitles() const
    {
        QStringList titles;
        for (const UnattendedPrompter::Record& r : prompter.inputs()) {
            titles << r.title;
        }
        return titles;
    }

    bool start(QJsonObject dockSpec, QString* error)
    {
        prompter.setEcho(false);
        const QString firstAddress = freshLoopbackAddress(100);
        if (!dockSpec.contains(QStringLiteral("serial"))) {
            dockSpec[QStringLiteral("serial")] = 10001;
        }
        QJsonObject config = dockSpec.value(QStringLiteral("configuration")).toObject();
        if (!config.contains(QStringLiteral("Inlets"))) {
            config[QStringLiteral("Inlets")] = fourValidInlets();
        }
        dockSpec[QStringLiteral("configuration")] = config;
        if (!sim.loadScenario(simScenario(QJsonArray{dockSpec}, 0.01, firstAddress), error) || !sim.start(error)) {
            return false;
        }
        // The example gas setup file in the program folder.
        QFile example(qEnvironmentVariable("VX8_TEST_SOURCE_DIR") + QStringLiteral("/gasconfig/VX8GasSetup.ini"));
        if (!example.open(QIODevice::ReadOnly) || !home.writeFile(QStringLiteral("VX8GasSetup.ini"), example.readAll())) {
            *error = QStringLiteral("no example gas setup file");
            return false;
        }
        link = std::make_unique<TCalderwickVX8Dock>(nullptr, &prompter);
        link->SetEthernetAddress(sim.dock(0)->address().toString());
        link->SetPorts(sim.dock(0)->controlPort(), sim.dock(0)->dataPort());
        link->SetCommandTimeOut(scaled(3000));
        view = std::make_unique<TDockConfigView>(nullptr, &prompter);
        view->resize(900, 700);
        DockConfigContext& c = view->Context;
        c.SoftwareType = [this] { return softwareType; };
        c.StartUpCompleted = [this] { return startUpCompleted; };
        c.SetConfigChanged = [this](bool on) { configChanged = on; };
        c.ShowStatus = [this](int p, const QString& t) {
            if (p >= 0 && p < 3) {
                panel[p] = t;
            }
        };
        c.SetStatusLook = [this](bool red, bool) { statusRed = red; };
        c.FormatDateTime = [](const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")); };
        c.EmailSettings = [this] { return email; };
        c.RegisterDock = [this] { ++registered; };
        c.GasSetupFileName = [this] { return home.path(QStringLiteral("VX8GasSetup.ini")); };
        view->SetDock(link.get());
        return true;
    }

    // Enables the link and reads the configuration, as the start-up does.
    bool readConfiguration()
    {
        const bool enabled = QCoro::waitFor(link->EnableDock(true));
        return enabled && QCoro::waitFor(link->GetConfiguration());
    }

    // Starts the dock, reads its configuration and shows the page; false with error naming the
    // step that failed.
    bool startShown(const QJsonObject& dockSpec, QString* error)
    {
        if (!start(dockSpec, error)) {
            return false;
        }
        if (!readConfiguration()) {
            *error = QStringLiteral("the configuration was not read");
            return false;
        }
        if (!show()) {
            *error = QStringLiteral("the page's inlets did not load");
            return false;
        }
        return true;
    }

    // Shows the page and waits until the four inlets have loaded.
    bool show()
    {
        QCoro::waitFor(view->ShowDockConfiguration());
        return QTest::qWaitFor(
            [this] {
                for (auto* f : view->fraGasConfiguration) {
                    if (f->tmrLoadGasConfig->isActive()) {
                        return false;
                    }
                }
                return true;
            },
            scaled(5000));
    }

    QList<QByteArray> sent(const QString& prefix) const
    {
        QList<QByteArray> out;
        for (const auto& e : const_cast<sim::SimServer&>(sim).transcript().entriesFor(sim.dock(0)->serial(),
                                                                                      QStringLiteral("control"),
                                                                                      QStringLiteral("in"))) {
            if (e.bytes.startsWith(prefix.toLatin1())) {
                out << e.bytes;
            }
        }
        return out;
    }
    QList<QByteArray> received(const QString& prefix) const
    {
        QList<QByteArray> out;
        for (const auto& e : const_cast<sim::SimServer&>(sim).transcript().entriesFor(sim.dock(0)->serial(),
                                                                                      QStringLiteral("control"),
                                                                                      QStringLiteral("out"))) {
            if (e.bytes.startsWith(prefix.toLatin1())) {
                out << e.bytes;
            }
        }
        return out;
    }
};

// A login that answers with the given level (or a wrong password when level is 0).
inline void installLogin(int level, int softwareType = 10)
{
    SetRightsContext(TRightsContext{[softwareType] { return softwareType; }, [] { return false; },
                                    [level] {
                                        LoginResult = level == 0 ? LoginWrong : LoginAccepted;
                                        UserLevel = qint16(level == 0 ? LevelUser : level);
                                    }});
}

} // namespace vx8::test
