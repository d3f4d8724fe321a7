#pragma once

// What the dock-loading tests share: the dock definition file, the simulated docks, the main
// window's options, the commands a simulated dock received, and the program folder of a case.

#include "TestSupport.h"
#include "app/MainWindow.h"
#include "app/dockdefs/DockDefDatabase.h"
#include "common/Prompter.h"
#include "common/Registry.h"
#include "sim/SimFirmwareFiles.h"
#include "sim/SimServer.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>

namespace vx8::test {


inline bool writeDefinitions(const QString& path, const QList<QPair<QString, QString>>& rows)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!DockDefDatabase::create(path)) {
        return false;
    }
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
        db.setDatabaseName(path);
        ok = db.open();
        int serial = 10001;
        for (const auto& r : rows) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("INSERT INTO DockDef (DockSerialNum, DockType, \"IP Address\", "
                                     "\"Network Connection\", Alias, UpdateDockName) VALUES (?, 15, ?, ?, '', 0)"));
            q.addBindValue(QStringLiteral("%1").arg(serial++));
            q.addBindValue(r.first);
            q.addBindValue(r.second);
            ok = ok && q.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));
    return ok;
}

// Discovery goes to the simulator's responder on 127.0.0.1, never to a broadcast address.
inline void discoveryOnLoopback()
{
    WriteRegistryString(RegKey::Program, QStringLiteral("DiscoveryBroadcastAddress"), QStringLiteral("127.0.0.1"));
}

// The simulator with these docks; discovery answered (on 127.0.0.1) or not.
inline bool startDocks(sim::SimServer& sim, const QJsonArray& docks, bool discovery = false)
{
    QString error;
    const QJsonObject disc = discovery ? QJsonObject{{"enabled", true}, {"address", "127.0.0.1"}}
                                       : QJsonObject{{"enabled", false}};
    if (!sim.loadScenario(QJsonObject{{"docks", docks}, {"discovery", disc}}, &error) || !sim.start(&error)) {
        qWarning("simulator: %s", qPrintable(error));
        return false;
    }
    return true;
}

// Simulated network docks 10001, 10002, ... on 127.0.0.2, ...; discovery answered or not. The
// faults, when given, are those of each dock in turn.
inline bool startSim(sim::SimServer& sim, int docks, bool discovery, const QList<QJsonArray>& faults = {})
{
    QJsonArray list;
    for (int i = 0; i < docks; ++i) {
        QJsonObject dock{{QStringLiteral("serial"), 10001 + i}};
        if (i < faults.size() && !faults[i].isEmpty()) {
            dock.insert(QStringLiteral("faults"), faults[i]);
        }
        list.append(dock);
    }
    return startDocks(sim, list, discovery);
}

// The main window without its FormCreate; every address answers its ping but the silent ones.
inline TfrmMain::Options loadingOptions(bool* terminated = nullptr, const QStringList& silent = {})
{
    TfrmMain::Options options;
    options.runFormCreate = false;
    options.terminate = [terminated](int) {
        if (terminated) {
            *terminated = true;
        }
    };
    options.ping = [silent](QString address, int) -> QCoro::Task<quint8> {
        co_return silent.contains(address) ? quint8(1) : quint8(2);
    };
    return options;
}

// The control commands a simulated dock received, by mnemonic.
inline QStringList commandsOf(sim::SimServer& sim, quint32 serial)
{
    QStringList cmds;
    for (const auto& e : sim.transcript().entriesFor(serial, QStringLiteral("control"), QStringLiteral("in"))) {
        cmds << QString::fromLatin1(e.bytes.left(3));
    }
    return cmds;
}

// The start-up dialogue's order on a dock: status, configuration, clock, slave mode.
inline bool startUpDialogueSeen(const QStringList& cmds)
{
    const int gst = cmds.indexOf(QStringLiteral("GST")), ree = cmds.indexOf(QStringLiteral("REE")),
              stc = cmds.indexOf(QStringLiteral("STC")), slv = cmds.indexOf(QStringLiteral("SLV"));
    return gst >= 0 && gst < ree && ree < stc && stc < slv;
}

inline bool tabVisible(TfrmMain& main, int i)
{
    return main.pgVexaExpressDocks->isTabVisible(main.pgVexaExpressDocks->indexOf(main.DockTabs[i]));
}

inline QList<DockDefDatabase::Row> definitionRows(const QString& path)
{
    return DockDefDatabase(path).Rows().value_or(QList<DockDefDatabase::Row>());
}

// What every loading case needs: a program folder with its registry, discovery pointed at
// loopback, and a silent prompter, installed for the case and removed when it ends (also when a
// check fails half-way).
struct LoadingRig
{
    test::TempHome home;
    UnattendedPrompter prompter;
    LoadingRig()
    {
        discoveryOnLoopback();
        prompter.setEcho(false);
        Prompter::setInstance(&prompter);
    }
    ~LoadingRig() { Prompter::setInstance(nullptr); }

    // The dock loading as the program runs it after FormCreate: the newest file of "DockFlash/"
    // is the simulated docks' own firmware (7.56, the same date text), so every started dock
    // passes its firmware check without an upgrade.
    void loadAllDocks(TfrmMain& main, bool firmwareFile = true)
    {
        if (firmwareFile) {
            home.writeFile(QStringLiteral("DockFlash/VX8_756.bin"),
                           sim::dockFirmwareImage(756, QByteArrayLiteral("2025-01-15 10:00:00")));
            main.LatestDockFlashFile = QStringLiteral("VX8_756.bin");
        }
        main.LoadAllDocks();
    }
};


} // namespace vx8::test
