#pragma once

// The simulator's scenario as the tests write it: free ports, no discovery, so that tests can run
// side by side.

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace vx8::test {

// The docks on consecutive loopback addresses from firstAddress (empty: the simulator's own
// first address, 127.0.0.2). Durations of the docks' own work are multiplied by timeFactor.
inline QJsonObject simScenario(const QJsonArray& docks, double timeFactor = 0.01, const QString& firstAddress = {})
{
    QJsonObject s{{"controlPort", 0},
                  {"dataPort", 0},
                  {"timeFactor", timeFactor},
                  {"discovery", QJsonObject{{"enabled", false}}},
                  {"docks", docks}};
    if (!firstAddress.isEmpty()) {
        s.insert(QStringLiteral("firstAddress"), firstAddress);
    }
    return s;
}

// A scenario file as the simulator ships it (a demo's), served instead on free ports without
// discovery; empty when the file cannot be read or holds no object.
inline QJsonObject shippedScenario(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    QJsonObject s = QJsonDocument::fromJson(f.readAll()).object();
    if (s.isEmpty()) {
        return {};
    }
    s.insert(QStringLiteral("controlPort"), 0);
    s.insert(QStringLiteral("dataPort"), 0);
    s.insert(QStringLiteral("discovery"), QJsonObject{{"enabled", false}});
    return s;
}

// A loopback address of its own for every call in this process (127.0.<block + pid % 50>.<10 + n>),
// so that rigs of one test, and tests running side by side, never meet each other's docks.
inline QString freshLoopbackAddress(int block)
{
    static int next = 0;
    return QStringLiteral("127.0.%1.%2").arg(block + int(QCoreApplication::applicationPid() % 50)).arg(10 + next++);
}

} // namespace vx8::test
