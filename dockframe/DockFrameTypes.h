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

namespace SoftwareType {
inline constexpr int Normal = 10;
inline constexpr int Shop = 100;
inline constexpr int FlashOnly = 200;
inline constexpr int DownloadAndFlashOnly = 201;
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
    // The six check LEDs of the "Testing Details" box (this frame only).
    MLAudioTest,
    MLVibratorTest,
    MLVisualTest,
    MLBumpTest,
    MLZeroCalTest,
    MLSpanCalTest,
};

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
