#pragma once

// Simulator set-up shared by the link tests (and the coroutine runner of tests/support).

#include "CoroRunner.h"
#include "SimServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vx8::test {

// A simulator scenario with free ports and no discovery, so tests can run side by side.
inline QJsonObject simScenario(QJsonArray docks, double timeFactor = 0.01)
{
    return QJsonObject{{"controlPort", 0},
                       {"dataPort", 0},
                       {"timeFactor", timeFactor},
                       {"discovery", QJsonObject{{"enabled", false}}},
                       {"docks", docks}};
}

} // namespace vx8::test
