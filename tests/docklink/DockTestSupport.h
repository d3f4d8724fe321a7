#pragma once

// Simulator set-up shared by the link tests (and the coroutine runner of tests/support).

#include "CoroRunner.h"
#include "SimScenario.h"
#include "SimServer.h"

#include <QTest>
