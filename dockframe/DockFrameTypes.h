#pragma once

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <array>
#include <functional>

namespace vx8 {

// The values of the global settings the frame reads. The main window hands the frame a function
// that reads them afresh, so a change in the options dialog reaches the frames at once.
struct DockFrameSettings
{
    int SoftwareType = 10;
    int DockTimeout = 10;         // seconds
    int InstrCommandTimeout = 30; // seconds
    int NetworkVerificationInMinutes = 10;
    QString CalNow = QStringLiteral("False");
    QString SkipCal = QStringLiteral("False");
    QString SetO2GasCalFlag = QStringLiteral("False");
    QString FlashInstr = QStringLiteral("False"); // "True": the instrument firmware is checked and upgraded
    bool EmailEnabled = false;
    std::array<int, 4> SmtpAddress{0, 0, 0, 0};
    QString EmailRecipient;
    QString EmailMessageText;
    QLocale FormatSettings;

    // The date-time format of the settings.
    QString FormatDateTime(const QDateTime& t) const { return FormatSettings.toString(t, QLocale::ShortFormat); }
};

namespace SoftwareType {
inline constexpr int Normal = 10;
inline constexpr int Shop = 100;
inline constexpr int FlashOnly = 200;
inline constexpr int DownloadAndFlashOnly = 201;
inline constexpr int FlashAndCalOnly = 202;
inline constexpr int SerialNumberUpdate = 300;
inline constexpr int QC = 999;
} // namespace SoftwareType

// The LEDs of the frame. Every change to one of them is made to the summary frame's LED of the
// same name as well; DockConnectionStatus exists only on the summary frame, ACPower only here.
enum class FrameLed {
    MLDetected,
    MLConnected,
    MLProcessing,
    MLCalComplete,
    MLFaulted,
    BattStatus,
    ACPower,
    DockConnectionStatus,
};

// The test-cycle states (FTestState). Values 12, 15, 32, 33, 42 and 45 are not used by the cycle.
namespace TestState {
inline constexpr quint8 isDisconnected = 0;
inline constexpr quint8 isInserted = 1;
inline constexpr quint8 isDetected = 2;
inline constexpr quint8 isConnected = 3;
inline constexpr quint8 isRcvUnit = 4;
inline constexpr quint8 isGetSensorTable = 5;
inline constexpr quint8 isRcvSensorTable = 6;
inline constexpr quint8 isGetSensor = 7;
inline constexpr quint8 isRcvSensor = 8;
inline constexpr quint8 isGetCustSevrScrs = 9;
inline constexpr quint8 isRcvCustServScrs = 10;
inline constexpr quint8 isApplyTemplate = 11;
inline constexpr quint8 isTestCalCompleted = 13;
inline constexpr quint8 isTestCalCompletedOk = 14;
inline constexpr quint8 isSendUnit = 16;
inline constexpr quint8 isSentUnit = 17;
inline constexpr quint8 isSendSensor = 18;
inline constexpr quint8 isSentSensor = 19;
inline constexpr quint8 isSendCustServScrs = 20;
inline constexpr quint8 isSentCustServScrs = 21;
inline constexpr quint8 isConfigUploaded = 22;
inline constexpr quint8 isMemory = 23;
inline constexpr quint8 isDownloadEvents = 24;
inline constexpr quint8 isDownloadSessions = 25;
inline constexpr quint8 isDownloadBBSessions = 26;
inline constexpr quint8 isDownloadDLRecs = 27;
inline constexpr quint8 isClearEL = 28;
inline constexpr quint8 isClearDL = 29;
inline constexpr quint8 isSaveSessions = 30;
inline constexpr quint8 isStartQCMode = 31;
inline constexpr quint8 isPumpFreshAir = 34;
inline constexpr quint8 isPumpingFreshAir = 35;
inline constexpr quint8 isFinalize = 36;
inline constexpr quint8 isRemoved = 37;
inline constexpr quint8 isCheckInstrFlash = 38;
inline constexpr quint8 isStartInstrFlashing = 39;
inline constexpr quint8 isFlashingInstr = 40;
inline constexpr quint8 isFlashComplete = 41;
inline constexpr quint8 isQCGetRAC1 = 43;
inline constexpr quint8 isQCGetRAC2 = 44;
inline constexpr quint8 isEthernetPingFailed = 46;
inline constexpr quint8 isReEnableDockAfterFailure = 47;
inline constexpr int Count = 48;
// The state's name as the trace shows it on entry; empty for the unused values.
const char* Name(int state);
} // namespace TestState

// A dock definition as the start-up needs it (from the dock definition database).
struct DockDescriptionInfo
{
    bool found = false;
    QString alias;
    QString address;
    bool updateDockName = false;
};

// Five-digit dock serial; "INVLD" when longer.
QString DockSerialText(quint64 serial);

} // namespace vx8
