#pragma once

// What the simulated-dock tests share: an instrument, one simulator with a plain-socket client,
// and big-endian reads of the dock's images.
#include "SimBytes.h"
#include "SimClient.h"
#include "SimScenario.h"
#include "SimServer.h"

#include <QJsonArray>
#include <QJsonObject>

namespace vx8::sim::test {

using vx8::test::simScenario;

inline QJsonObject instrumentSpec()
{
    return QJsonObject{
        {"serial", 456789},
        {"pin", 1234},
        {"firmwareVersion", 112},
        {"battery", 39},
        {"sensors",
         QJsonArray{
             QJsonObject{{"slot", 0}, {"type", 11}, {"serial", 7001}, {"lowAlarm", 195}, {"highAlarm", 235}},
             QJsonObject{{"slot", 3},
                         {"type", 81},
                         {"serial", 7003},
                         {"warningAlarm", 35},
                         {"highAlarm", 200},
                         {"calGas", 100}}}},
        {"debugMessages", QJsonArray{"Dock test v7"}},
        {"testRecord", QJsonObject{{"AudioDbMin", 71},
                                   {"Sensors", QJsonArray{QJsonObject{{"Slot", 3}, {"BumpTime", 9}}}}}}};
}

// One simulator, started with the docks given on free loopback ports, and a plain-socket client.
struct SimFixture
{
    SimServer sim;
    SimClient c;
    QString err;
    bool start(const QJsonArray& docks, double timeFactor = 0.01)
    {
        return sim.loadScenario(simScenario(docks, timeFactor), &err) && sim.start(&err);
    }
    // Starts the docks and opens the client's two sessions to the first.
    bool open(const QJsonArray& docks, double timeFactor = 0.01)
    {
        if (!start(docks, timeFactor))
            return false;
        if (!c.open(sim.dock(0))) {
            err = QStringLiteral("the client could not connect to the first dock");
            return false;
        }
        return true;
    }
};

inline quint32 be16(const QByteArray& b, int o)
{
    return getBE16(b, o);
}
inline quint32 be32(const QByteArray& b, int o)
{
    return getBE32(b, o);
}

} // namespace vx8::sim::test
