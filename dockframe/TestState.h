/*
 * Declares the test-cycle states as an 8-bit enum with each ordinal written out, and a table with
 * one row per ordinal that holds the state's trace name and whether the cycle enters it. A
 * compile-time check keeps the rows in ordinal order, which lets every lookup index the table
 * directly by ordinal. The helpers convert between states and ordinals, tell cycle states from
 * gaps, and give names. They bound-check because a quint8 can hold values past the last state.
 */
#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>
#include <string_view>

namespace vx8 {

// The states of the test cycle, every ordinal written out. The values are the ones the frame
// keeps in FTestState and writes to the trace; the six gaps (12, 15, 32, 33, 42, 45) are not used
// by the cycle, for them the tick only re-arms the network supervision.
enum class TestState : quint8 {
    isDisconnected = 0,
    isInserted = 1,
    isDetected = 2,
    isConnected = 3,
    isRcvUnit = 4,
    isGetSensorTable = 5,
    isRcvSensorTable = 6,
    isGetSensor = 7,
    isRcvSensor = 8,
    isGetCustSevrScrs = 9,
    isRcvCustServScrs = 10,
    isApplyTemplate = 11,
    isUnused12 = 12,
    isTestCalCompleted = 13,
    isTestCalCompletedOk = 14,
    isUnused15 = 15,
    isSendUnit = 16,
    isSentUnit = 17,
    isSendSensor = 18,
    isSentSensor = 19,
    isSendCustServScrs = 20,
    isSentCustServScrs = 21,
    isConfigUploaded = 22,
    isMemory = 23,
    isDownloadEvents = 24,
    isDownloadSessions = 25,
    isDownloadBBSessions = 26,
    isDownloadDLRecs = 27,
    isClearEL = 28,
    isClearDL = 29,
    isSaveSessions = 30,
    isStartQCMode = 31,
    isUnused32 = 32,
    isUnused33 = 33,
    isPumpFreshAir = 34,
    isPumpingFreshAir = 35,
    isFinalize = 36,
    isRemoved = 37,
    isCheckInstrFlash = 38,
    isStartInstrFlashing = 39,
    isFlashingInstr = 40,
    isFlashComplete = 41,
    isUnused42 = 42,
    isQCGetRAC1 = 43,
    isQCGetRAC2 = 44,
    isUnused45 = 45,
    isEthernetPingFailed = 46,
    isReEnableDockAfterFailure = 47,
};

// This must equal the number of enumerators. A row missing from kTestStates leaves a default row
// with an empty name, which the static_assert rejects.
inline constexpr int TestStateCount = 48;

struct TestStateInfo
{
    TestState state;
    std::string_view name; // the name the tick writes to the trace on entry
    bool used;             // false for the gaps the cycle never enters
};

// One row per ordinal, in order.
inline constexpr std::array<TestStateInfo, TestStateCount> kTestStates{{
    {TestState::isDisconnected, "isDisconnected", true},
    {TestState::isInserted, "isInserted", true},
    {TestState::isDetected, "isDetected", true},
    {TestState::isConnected, "isConnected", true},
    {TestState::isRcvUnit, "isRcvUnit", true},
    {TestState::isGetSensorTable, "isGetSensorTable", true},
    {TestState::isRcvSensorTable, "isRcvSensorTable", true},
    {TestState::isGetSensor, "isGetSensor", true},
    {TestState::isRcvSensor, "isRcvSensor", true},
    {TestState::isGetCustSevrScrs, "isGetCustSevrScrs", true},
    {TestState::isRcvCustServScrs, "isRcvCustServScrs", true},
    {TestState::isApplyTemplate, "isApplyTemplate", true},
    {TestState::isUnused12, "isUnused12", false},
    {TestState::isTestCalCompleted, "isTestCalCompleted", true},
    {TestState::isTestCalCompletedOk, "isTestCalCompletedOk", true},
    {TestState::isUnused15, "isUnused15", false},
    {TestState::isSendUnit, "isSendUnit", true},
    {TestState::isSentUnit, "isSentUnit", true},
    {TestState::isSendSensor, "isSendSensor", true},
    {TestState::isSentSensor, "isSentSensor", true},
    {TestState::isSendCustServScrs, "isSendCustServScrs", true},
    {TestState::isSentCustServScrs, "isSentCustServScrs", true},
    {TestState::isConfigUploaded, "isConfigUploaded", true},
    {TestState::isMemory, "isMemory", true},
    {TestState::isDownloadEvents, "isDownloadEvents", true},
    {TestState::isDownloadSessions, "isDownloadSessions", true},
    {TestState::isDownloadBBSessions, "isDownloadBBSessions", true},
    {TestState::isDownloadDLRecs, "isDownloadDLRecs", true},
    {TestState::isClearEL, "isClearEL", true},
    {TestState::isClearDL, "isClearDL", true},
    {TestState::isSaveSessions, "isSaveSessions", true},
    {TestState::isStartQCMode, "isStartQCMode", true},
    {TestState::isUnused32, "isUnused32", false},
    {TestState::isUnused33, "isUnused33", false},
    {TestState::isPumpFreshAir, "isPumpFreshAir", true},
    {TestState::isPumpingFreshAir, "isPumpingFreshAir", true},
    {TestState::isFinalize, "isFinalize", true},
    {TestState::isRemoved, "isRemoved", true},
    {TestState::isCheckInstrFlash, "isCheckInstrFlash", true},
    {TestState::isStartInstrFlashing, "isStartInstrFlashing", true},
    {TestState::isFlashingInstr, "isFlashingInstr", true},
    {TestState::isFlashComplete, "isFlashComplete", true},
    {TestState::isUnused42, "isUnused42", false},
    {TestState::isQCGetRAC1, "isQCGetRAC1", true},
    {TestState::isQCGetRAC2, "isQCGetRAC2", true},
    {TestState::isUnused45, "isUnused45", false},
    {TestState::isEthernetPingFailed, "isEthernetPingFailed", true},
    {TestState::isReEnableDockAfterFailure, "isReEnableDockAfterFailure", true},
}};

namespace detail {
// Each row's state must equal its index and its name must not be empty. The names and used flags
// are not compared with the enumerators.
constexpr bool testStateTableInOrder()
{
    for (int i = 0; i < TestStateCount; ++i) {
        if (int(kTestStates[i].state) != i || kTestStates[i].name.empty()) {
            return false;
        }
    }
    return true;
}
} // namespace detail
// Reordering, skipping or adding a state without its matching row stops the build here.
static_assert(detail::testStateTableInOrder(), "every test-cycle state has its row, in ordinal order");

constexpr quint8 Ordinal(TestState state)
{
    // This is the same value the frame stores in FTestState and writes to the trace.
    return quint8(state);
}

// The state of an ordinal; nothing for values above the last state.
constexpr std::optional<TestState> TestStateFromOrdinal(int ordinal)
{
    // Negative ordinals and 48 or above give nullopt, so a stored or received byte can be checked
    // before it is used as a state.
    if (ordinal < 0 || ordinal >= TestStateCount) {
        return std::nullopt;
    }
    return kTestStates[ordinal].state;
}

// True for the states the cycle enters (not the gaps).
constexpr bool IsCycleState(TestState state)
{
    // A state cast from 48 to 255 falls outside the table, so the bound is checked first and the
    // table is not indexed past its end.
    return int(state) < TestStateCount && kTestStates[int(state)].used;
}

inline QString TestStateName(TestState state)
{
    if (int(state) >= TestStateCount) {
        // An out-of-range value still gives readable trace text, for example "TestState(50)".
        return QStringLiteral("TestState(%1)").arg(int(state));
    }
    const std::string_view name = kTestStates[int(state)].name;
    // The length comes from the view because a string_view need not end in a null.
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

} // namespace vx8
