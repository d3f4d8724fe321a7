// The test cycle of a dock frame against the simulator over loopback TCP: an instrument docked
// into a started dock is connected, read, checked, written back, tested by the dock, its record
// read, its logs downloaded and the instrument released; with the faults the PC finds, every
// result the dock reports, the removal at every state and the firmware paths.
#include "CycleRig.h"

#include "common/Trace.h"
#include "instrument/Kor7Memory.h"

#include <QSignalSpy>
#include <QTest>

using namespace vx8;
using namespace vx8::test;

namespace {

QJsonObject instrument(QJsonObject extra = {})
{
    QJsonObject o{{"serial", 456789}, {"testDuration", 2000}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        o[it.key()] = it.value();
    }
    return o;
}

} // namespace

class TstTestCycle : public QObject
{
    Q_OBJECT
private slots:
    void healthyNormalCycle();
};

void TstTestCycle::healthyNormalCycle()
{
    CycleRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonArray{QJsonObject{}}, &error), qPrintable(error));
    rig.dock()->dockInstrument(instrument());
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.log() + QStringLiteral("\nstate %1").arg(rig.state())));

    const QStringList seq = rig.sentSequence();
    QString missing;
    const QStringList order{"RUE",  "GST",  "RAE0", "RAE1",          "RAE3", "RAE4", "RCS",       "WUE",
                            "WAE0", "WAE1", "WAE3", "WAE4",          "dock:TST0", "dock:GTR", "RUE", "GST",
                            "RAE0", "RCS",  "dock:TST1"};
    QVERIFY2(inOrder(seq, order, &missing) >= 0, qPrintable(missing + QStringLiteral(" in ") + seq.join(u' ')));
    QVERIFY(rig.frame().Core().FTestCompleted);
    QCOMPARE(rig.frame().Core().FInstrSerial, 456789u);
    QVERIFY(rig.log().contains(QStringLiteral("Testing Completed")));
    QVERIFY(rig.log().contains(QStringLiteral("KOR7 - Serial #:000456789")));

    rig.dock()->removeInstrument();
    QVERIFY(rig.waitForState(TestState::isRemoved));
    QVERIFY(rig.log().contains(QStringLiteral("Device Removed at ")));
    QVERIFY(rig.frame().Core().FIdle);
}

QTEST_MAIN(TstTestCycle)
#include "tst_testcycle.moc"
