// The test-cycle state table: every ordinal has its state and the name the trace shows.
#include "dockframe/TestState.h"

#include <QTest>

using namespace vx8;

// Checks the mapping between ordinals and TestState values in both directions. Each ordinal from 0
// to TestStateCount − 1 must give a state whose ordinal and name come back unchanged. Ordinals
// outside that range give no state.
class TstTestState : public QObject
{
    Q_OBJECT
private slots:
    void everyOrdinalHasItsName_data();
    void everyOrdinalHasItsName();
    void ordinalsOutsideTheTable();
};

// Builds one row per ordinal. A null entry in the names array marks a gap: its expected name is
// "isUnused" followed by the ordinal (ordinal 12 expects "isUnused12"), and its used flag is
// false. The array holds 48 initialisers.
void TstTestState::everyOrdinalHasItsName_data()
{
    QTest::addColumn<int>("ordinal");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("used");
    // The names as the tick traces them on entry; the gaps are never entered.
    const char* names[TestStateCount] = {
        "isDisconnected",     "isInserted",         "isDetected",           "isConnected",
        "isRcvUnit",          "isGetSensorTable",   "isRcvSensorTable",     "isGetSensor",
        "isRcvSensor",        "isGetCustSevrScrs",  "isRcvCustServScrs",    "isApplyTemplate",
        nullptr,              "isTestCalCompleted", "isTestCalCompletedOk", nullptr,
        "isSendUnit",         "isSentUnit",         "isSendSensor",         "isSentSensor",
        "isSendCustServScrs", "isSentCustServScrs", "isConfigUploaded",     "isMemory",
        "isDownloadEvents",   "isDownloadSessions", "isDownloadBBSessions", "isDownloadDLRecs",
        "isClearEL",          "isClearDL",          "isSaveSessions",       "isStartQCMode",
        nullptr,              nullptr,              "isPumpFreshAir",       "isPumpingFreshAir",
        "isFinalize",         "isRemoved",          "isCheckInstrFlash",    "isStartInstrFlashing",
        "isFlashingInstr",    "isFlashComplete",    nullptr,                "isQCGetRAC1",
        "isQCGetRAC2",        nullptr,              "isEthernetPingFailed", "isReEnableDockAfterFailure",
    };
    for (int i = 0; i < TestStateCount; ++i) {
        const QString name = names[i] ? QString::fromLatin1(names[i]) : QStringLiteral("isUnused%1").arg(i);
        // The row tag joins ordinal and name, as "12 isUnused12" or "0 isDisconnected".
        QTest::addRow("%d %s", i, qPrintable(name)) << i << name << (names[i] != nullptr);
    }
}

void TstTestState::everyOrdinalHasItsName()
{
    QFETCH(int, ordinal);
    QFETCH(QString, name);
    QFETCH(bool, used);
    // Gaps must convert too; only IsCycleState tells a gap from a state the cycle enters.
    const std::optional<TestState> state = TestStateFromOrdinal(ordinal);
    QVERIFY(state.has_value());
    QCOMPARE(int(Ordinal(*state)), ordinal);
    QCOMPARE(TestStateName(*state), name);
    QCOMPARE(IsCycleState(*state), used);
}

void TstTestState::ordinalsOutsideTheTable()
{
    // The names table fills ordinals 0–47, so −1, 48 and 255 all fall outside it.
    QVERIFY(!TestStateFromOrdinal(-1).has_value());
    QVERIFY(!TestStateFromOrdinal(48).has_value());
    QVERIFY(!TestStateFromOrdinal(255).has_value());
    // A byte read back from elsewhere that is no state still has a readable name.
    QCOMPARE(TestStateName(TestState(200)), QStringLiteral("TestState(200)"));
    QVERIFY(!IsCycleState(TestState(200)));
}

QTEST_GUILESS_MAIN(TstTestState)
#include "tst_teststate.moc"
