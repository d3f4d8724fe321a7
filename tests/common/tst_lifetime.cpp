// The guard that ends a coroutine whose owner or generation has gone, and the starter of a
// coroutine nobody waits for.
#include "common/Lifetime.h"
#include "common/Spawn.h"
#include "common/Trace.h"

#include <QCoro/QCoroTimer>
#include <QTest>

#include <chrono>
#include <memory>
#include <stdexcept>

using namespace vx8;
using namespace std::chrono_literals;

namespace {

// Holds the Lifetime whose guards the test takes, and a counter that shows whether a coroutine
// reached its owner: waitThenTouch raises it only while its guard still holds.
struct Owner
{
    Lifetime life;
    int touched = 0;
};

// Waits, then touches its owner only while the guard holds.
QCoro::Task<bool> waitThenTouch(Owner* owner, LifeGuard guard, bool* finished)
{
    // The sleep lets the test end the generation or destroy the owner after the coroutine has
    // started but before it checks its guard.
    co_await QCoro::sleepFor(20ms);
    *finished = true;
    // finished is set before the check so that the test's wait ends in both outcomes, touched or
    // not.
    if (!guard) {
        co_return false;
    }
    ++owner->touched;
    co_return true;
}

// The throw comes after a suspension, so the exception leaves a resumed coroutine and not the
// Spawn call that started it.
QCoro::Task<int> throwsAfterAWait()
{
    co_await QCoro::sleepFor(10ms);
    throw std::runtime_error("the dock went away");
}

} // namespace

class TstLifetime : public QObject
{
    Q_OBJECT
private slots:
    void guardEndsWith_data();
    void guardEndsWith();
    void spawnedTaskThatThrowsIsTraced();
};

// An owner guard ends only when the owner is destroyed; a generation guard also ends with
// NextGeneration.
void TstLifetime::guardEndsWith_data()
{
    QTest::addColumn<bool>("generationGuard");
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("touches");
    QTest::newRow("owner guard, nothing happens") << false << "none" << true;
    QTest::newRow("owner guard, new generation") << false << "generation" << true;
    QTest::newRow("owner guard, owner gone") << false << "gone" << false;
    QTest::newRow("generation guard, nothing happens") << true << "none" << true;
    QTest::newRow("generation guard, new generation") << true << "generation" << false;
    QTest::newRow("generation guard, owner gone") << true << "gone" << false;
}

void TstLifetime::guardEndsWith()
{
    QFETCH(bool, generationGuard);
    QFETCH(QString, event);
    QFETCH(bool, touches);
    auto owner = std::make_unique<Owner>();
    Owner* raw = owner.get();
    Owner survivor; // stands in for the memory a gone owner's coroutine must not touch
    bool finished = false;
    // The guard is taken before the event, so a generation guard belongs to the generation that
    // was current at that moment.
    const LifeGuard guard = generationGuard ? owner->life.GenerationGuard() : owner->life.Guard();
    auto task = waitThenTouch(event == QLatin1String("gone") ? &survivor : raw, guard, &finished);
    if (event == QLatin1String("generation")) {
        owner->life.NextGeneration();
    } else if (event == QLatin1String("gone")) {
        owner.reset();
    }
    // Gives the 20 ms sleep up to 5000 ms to finish.
    QTRY_VERIFY_WITH_TIMEOUT(finished, 5000);
    // Current() must agree with whether the touch happened; for example the "generation guard, new
    // generation" row expects false and a counter of 0.
    QCOMPARE(guard.Current(), touches);
    const int touched = event == QLatin1String("gone") ? survivor.touched : raw->touched;
    QCOMPARE(touched, touches ? 1 : 0);
}

void TstLifetime::spawnedTaskThatThrowsIsTraced()
{
    QStringList traced;
    setTraceSink([&traced](const QString&, const QString& text) { traced << text; });
    // Nothing awaits the task, so its failure can only be seen through the trace text, here
    // "throwing task failed: the dock went away".
    Spawn(throwsAfterAWait(), "throwing task");
    QTRY_VERIFY_WITH_TIMEOUT(!traced.filter(QStringLiteral("throwing task failed: the dock went away")).isEmpty(),
                             5000);
    // Removes the sink before returning, because its lambda holds a reference to the local list.
    setTraceSink({});
}

QTEST_GUILESS_MAIN(TstLifetime)
#include "tst_lifetime.moc"
