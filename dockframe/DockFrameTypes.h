#pragma once

#include "common/SoftwareType.h"

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <array>
#include <functional>

namespace vx8 {

// The values of the global settings the frame reads. The frame asks its host for them afresh at
// every use, so a change in the options dialog reaches the frames at once.
struct DockFrameSettings
{
    int SoftwareType = SoftwareType::Normal;
    int DockTimeout = 10;         // seconds
    int InstrCommandTimeout = 30; // seconds
    int NetworkVerificationInMinutes = 10;
    int ListeningModeInterval = 10; // the listening docks' query interval, in ListeningModeUnits
    int ListeningModeUnits = 1;     // 1 minutes, 2 hours, 3 days
    QString CalNow = QStringLiteral("False");
    QString SkipCal = QStringLiteral("False");
    QString SetO2GasCalFlag = QStringLiteral("False");
    QString FlashInstr = QStringLiteral("False"); // "True": the instrument firmware is checked and upgraded
    bool EmailEnabled = false;
    std::array<int, 4> SmtpAddress{0, 0, 0, 0};
    QString EmailRecipient;
    QString EmailMessageText;
    QLocale FormatSettings;
    // Where a PDF copy of every printed certificate is kept (relative: below the program folder).
    QString CertificateFolder = QStringLiteral("Certificates");

    // The date-time format of the settings.
    QString FormatDateTime(const QDateTime& t) const { return FormatSettings.toString(t, QLocale::ShortFormat); }
};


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
    // The six check LEDs of the "Testing Details" box (this frame only).
    MLAudioTest,
    MLVibratorTest,
    MLVisualTest,
    MLBumpTest,
    MLZeroCalTest,
    MLSpanCalTest,
};

// The dock page's controls as the network supervision sets them.
enum class NetworkControls {
    Restored,        // a verification passed: pump, actions and "Set Config" usable again
    Restarted,       // the dock was restarted: "Get Config" off, Ethernet and "Set Config" on
    RestartFailed,   // the restart failed: the configuration buttons off
    PingFailed,      // a failed ping of a running dock: only the ping and the actions usable
    PingFailedOffLine, // a failed ping before the start-up completed: the instrument display reset too
};

// A dock definition as the start-up needs it (from the dock definition database).
struct DockDescriptionInfo
{
    bool found = false;
    QString alias;
    QString address;
    bool updateDockName = false;
    QString serial;
    // What went wrong reading the dock definitions (empty when nothing did).
    QString problem;
};

// Five-digit dock serial; "INVLD" when longer.
QString DockSerialText(quint64 serial);

} // namespace vx8
