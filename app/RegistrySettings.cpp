/*
 * Reads the program's settings from the registry into a TGlobalVars and writes them back.
 * LoadRegistryDefaults clears SettingsLoaded and resets every value with SetInitialValues. It then
 * overwrites each value whose registry text passes its rule, so a missing or bad entry keeps its
 * initial value; applyIntegerRule, applyFlagRule and cleanLotNumber are those rules.
 * SaveRegistryDefaults writes nothing until a load has set SettingsLoaded, so a load that threw
 * part-way cannot overwrite the registry with initial values. Gas file dates go through
 * gasDateFormat, so formatGasDate and parseGasDate share one locale pattern.
 */
#include "app/RegistrySettings.h"

#include "app/AppException.h"
#include "common/ProgramFolder.h"
#include "common/Prompter.h"
#include "common/Registry.h"
#include "common/TextCleaning.h"
#include "common/Trace.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace vx8 {

namespace {

// The gas setup file is looked up in the program folder through programPath; only whether it
// exists and its modification time are used here.
const QString GasSetupFileName = QStringLiteral("VX8GasSetup.ini");

// Every read from the Program key goes through here. The integer, flag and lot rules then decide
// what an empty or bad value turns into.
QString readProgram(const QString& name)
{
    return ReadRegistryString(RegKey::Program, name);
}

// A decimal integer (optional sign, digits only, surrounding blanks allowed).
bool parseDecimal(const QString& text, long long& value)
{
    // Accepts only ASCII digits with at most one leading sign, after trimming: " 42 " gives 42,
    // "+7" gives 7, and "-" alone or "4 2" give false. Eighteen characters or fewer always fit in
    // a long long, so toLongLong cannot overflow here.
    const QString t = text.trimmed();
    // A longer text made only of digits, such as 25 nines, reports the long long maximum, so
    // callers clamp it to their upper limit instead of dropping it. A long text with a sign or any
    // other character is refused, and so is an empty text.
    if (t.isEmpty() || t.size() > 18) {
        // More than 18 characters cannot be a value we keep; treat it as "huge".
        bool allDigits = !t.isEmpty();
        for (QChar c : t) {
            allDigits = allDigits && c.isDigit() && c.unicode() < 128;
        }
        if (allDigits) {
            value = std::numeric_limits<long long>::max();
            return true;
        }
        return false;
    }
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        const bool sign = i == 0 && (c == u'-' || c == u'+') && t.size() > 1;
        if (!sign && !(c >= u'0' && c <= u'9')) {
            return false;
        }
    }
    bool ok = false;
    value = t.toLongLong(&ok);
    return ok;
}

} // namespace

// Keeps current unless the text is a decimal of at least 1, and caps the result at max. With max
// 300, "45" gives 45, "900" gives 300, and "0", "-3" or "abc" give current. A 20-digit text
// reaches the cap through parseDecimal's maximum.
int applyIntegerRule(const QString& text, int current, int max)
{
    long long v = 0;
    if (!parseDecimal(text, v) || v < 1) {
        return current;
    }
    return v > max ? max : int(v);
}

// Any non-blank text is stored trimmed, exactly as written; only an empty or blank entry becomes
// "False". Whether a flag counts as true is decided later by TGlobalVars::isTrue.
QString applyFlagRule(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? QStringLiteral("False") : t;
}

// A value that is empty after CleanText and trimming is stored as "N/A", and that is also what
// SaveRegistryDefaults writes back.
QString cleanLotNumber(const QString& text)
{
    const QString cleaned = CleanText(text, QStringLiteral(" ")).trimmed();
    return cleaned.isEmpty() ? QStringLiteral("N/A") : cleaned;
}

// One pattern, built from the locale's short date and long time, is used both to write and to read
// GasIniDate, so the two stay in step. A short date such as M/d/yy becomes M/d/yyyy; a pattern
// that already holds yyyy is left alone.
QString gasDateFormat(const QLocale& locale)
{
    QString date = locale.dateFormat(QLocale::ShortFormat);
    if (!date.contains(QLatin1String("yyyy"))) {
        // A two-digit year would read back a century early.
        date.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    }
    // Every t is removed from the time pattern and the blank left behind is trimmed, so h:mm:ss AP
    // t becomes h:mm:ss AP.
    QString time = locale.timeFormat(QLocale::LongFormat);
    time.remove(u't'); // the zone name does not read back
    return date + u' ' + time.trimmed();
}

QString formatGasDate(const QDateTime& when, const QLocale& locale)
{
    return locale.toString(when, gasDateFormat(locale));
}

// Tries the locale pattern first, then ISO 8601. Text that matches neither gives an invalid
// QDateTime, which the loader treats as no stored date.
QDateTime parseGasDate(const QString& text, const QLocale& locale)
{
    const QString t = text.trimmed();
    QDateTime when = locale.toDateTime(t, gasDateFormat(locale));
    if (!when.isValid()) {
        when = QDateTime::fromString(t, Qt::ISODate);
    }
    return when;
}

SettingsLoadResult LoadRegistryDefaults(TGlobalVars& vars, const SettingsEnvironment& env)
{
    LocalDebugString(QStringLiteral("LoadRegistryDefaults"));
    // The prompter passed in env is used when given; otherwise the shared instance is used.
    Prompter& prompter = env.prompter ? *env.prompter : Prompter::instance();
    SettingsLoadResult result;
    // Cleared first so that an exception from any later step, such as the QC folder's AppError,
    // leaves the settings marked unloaded and SaveRegistryDefaults writes nothing.
    vars.SettingsLoaded = false;

    // 1. Initial values.
    const QString gasSetupFile = programPath(GasSetupFileName);
    // Every rule below falls back to the values set here, so this call must come before any
    // registry read.
    vars.SetInitialValues();

    // 2. Software type: one of the known modes, else Normal.
    {
        long long type = 0;
        // A type of 0, an unparsable text, or a value that SoftwareType::isKnown rejects keeps the
        // type set by SetInitialValues. The narrowing cast runs only on values that isKnown
        // accepted.
        if (parseDecimal(readProgram(QStringLiteral("SoftwareType")), type) && type != 0 &&
            SoftwareType::isKnown(type)) {
            vars.SoftwareType = std::uint16_t(type);
        }
    }

    // 3. The QC folder and oxygen gas value, only in QC mode.
    if (vars.SoftwareType == SoftwareType::QC) {
        // QCDir and QC02GasValue come from the QC key, not the Program key. A blank QCDir stops
        // the load with AppError; a non-blank one that is not a directory is only reported at the
        // end.
        vars.QCDir = ReadRegistryString(RegKey::QC, QStringLiteral("QCDir"));
        if (vars.QCDir.trimmed().isEmpty()) {
            throw AppError(QStringLiteral(
                "*** \"QCDir\" registry key does not exist.  Contact supervisor for assistance. ***"));
        }
        vars.QC02GasValue = applyIntegerRule(ReadRegistryString(RegKey::QC, QStringLiteral("QC02GasValue")),
                                             vars.QC02GasValue, SettingLimits::MaxCount);
    }

    // 4. The gas setup file's date.
    {
        // There are three cases. With no stored date, both dates take the program file's
        // modification time, but only when the gas setup file exists and env names a program file.
        // A stored date that cannot be read changes nothing. A readable one becomes GasIniDate and
        // is compared with the gas file.
        const QString text = readProgram(QStringLiteral("GasIniDate"));
        const QFileInfo gasFile(gasSetupFile);
        if (text.trimmed().isEmpty()) {
            if (gasFile.exists() && !env.programFile.isEmpty()) {
                const QDateTime programDate = QFileInfo(env.programFile).lastModified();
                vars.GasIniDate = programDate;
                vars.GasFileDate = programDate;
            }
        } else {
            const QDateTime stored = parseGasDate(text, vars.FormatSettings);
            if (stored.isValid()) {
                vars.GasIniDate = stored;
                if (gasFile.exists()) {
                    const QDateTime fileDate = gasFile.lastModified();
                    // Only the calendar day counts, so a gas file modified later on the same day
                    // as the stored date raises no warning. GasFileDate is updated only in this
                    // case; GasIniDate keeps the stored date.
                    if (fileDate.date() > stored.date()) {
                        prompter.warn(QStringLiteral(
                            "A new gas setup file has been installed to improve performance.  Please "
                            "reselect all gas selections from the Dock's drop down list, verify all cal gas "
                            "values and update each dock's configuration.\r\n\r\nAll dock configurations "
                            "must be updated to gain peak performance."));
                        vars.GasFileDate = fileDate;
                    }
                }
            }
        }
    }

    // 5. Time-outs and the reminder interval.
    vars.DockTimeout =
        applyIntegerRule(readProgram(QStringLiteral("DockTimeout")), vars.DockTimeout, SettingLimits::MaxSeconds);
    vars.InstrCommandTimeout = applyIntegerRule(readProgram(QStringLiteral("InstrCommandTimeout")),
                                                vars.InstrCommandTimeout, SettingLimits::MaxSeconds);
    vars.CalDueReminderInterval = applyIntegerRule(readProgram(QStringLiteral("CalDueReminderInterval")),
                                                   vars.CalDueReminderInterval, SettingLimits::MaxCount);

    // 6. Instrument firmware upgrades.
    vars.FlashInstr = applyFlagRule(readProgram(QStringLiteral("FlashInstr")));
    // Assumed available until the lookup fails. With no latestInstrFlash callback the lookup
    // counts as failed, and the file and folder stay empty.
    vars.InstrFlashAvailable = true;
    QString flashFile, flashFolder;
    const bool found = env.latestInstrFlash && env.latestInstrFlash(flashFile, flashFolder);
    vars.InstrFlashFile = flashFile;
    vars.InstrFlashFolder = flashFolder;
    // A missing flash file turns a true FlashInstr into "False" and shows a message. A false flag
    // is left as it is, and only InstrFlashAvailable drops.
    if (!found) {
        if (TGlobalVars::isTrue(vars.FlashInstr)) {
            prompter.inform(QStringLiteral("Flash File for KOR7 not found, flashing disabled!"));
            vars.FlashInstr = QStringLiteral("False");
        }
        vars.InstrFlashAvailable = false;
    }

    // 7. Calibration flags.
    vars.SkipCal = applyFlagRule(readProgram(QStringLiteral("SkipCal")));
    vars.CalNow = applyFlagRule(readProgram(QStringLiteral("CalNow")));
    vars.SetO2GasCalFlag = applyFlagRule(readProgram(QStringLiteral("SetO2GasCalFlag")));

    // 8. Calibration gas lot and order numbers.
    vars.CalGasLotNum = cleanLotNumber(readProgram(QStringLiteral("CalGasLotNum")));
    vars.CalGasPONum = cleanLotNumber(readProgram(QStringLiteral("CalGasPONum")));
    // The certificate copies' folder (set by an administrator; not written back).
    {
        const QString folder = readProgram(QStringLiteral("CertificateFolder")).trimmed();
        // A blank entry falls back to the relative name Certificates.
        vars.CertificateFolder = folder.isEmpty() ? QStringLiteral("Certificates") : folder;
    }

    // 9. Network verification interval; the obsolete value goes.
    vars.NetworkVerificationInMinutes = 5;
    {
        // Unlike the integer rule, 0 is accepted and mapped to 5, and values above MaxMinutes are
        // capped: "0" gives 5 and "30" gives 30. A negative, empty or non-numeric entry keeps 5
        // and writes "5" into the registry at once, outside SaveRegistryDefaults.
        long long minutes = 0;
        if (parseDecimal(readProgram(QStringLiteral("NetworkVerificationInMinutes")), minutes) && minutes >= 0) {
            vars.NetworkVerificationInMinutes =
                minutes == 0 ? 5 : int(std::min<long long>(minutes, SettingLimits::MaxMinutes));
        } else {
            WriteRegistryString(RegKey::Program, QStringLiteral("NetworkVerificationInMinutes"),
                                QStringLiteral("5"));
        }
    }
    // A delete of NetworkVerifyInterval is requested on every load, whatever the value above
    // turned out to be.
    DeleteRegistryValue(RegKey::Program, QStringLiteral("NetworkVerifyInterval"));

    // 10. Listening mode.
    vars.ListeningModeInterval = applyIntegerRule(readProgram(QStringLiteral("ListeningModeInterval")),
                                                  vars.ListeningModeInterval, SettingLimits::MaxMinutes);
    vars.ListeningModeUnits = applyIntegerRule(readProgram(QStringLiteral("ListeningModeUnits")),
                                               vars.ListeningModeUnits, SettingLimits::MaxCount);

    // 11. Certificates. Without a printer nothing goes on paper, and the message says so; the
    // certificates asked for are still made and kept as PDF files in the certificate folder, so the
    // settings stay as they are (and are written back so).
    vars.PrintCalCerticate = applyFlagRule(readProgram(QStringLiteral("PrintCalCerticate")));
    vars.PrintBumpCerticate = applyFlagRule(readProgram(QStringLiteral("PrintBumpCerticate")));
    // This only informs. Neither print flag is changed, so both are saved as they were read. A
    // missing printerInstalled callback counts as no printer.
    if ((TGlobalVars::isTrue(vars.PrintCalCerticate) || TGlobalVars::isTrue(vars.PrintBumpCerticate)) &&
        !(env.printerInstalled && env.printerInstalled())) {
        prompter.inform(QStringLiteral("There is no defined default printer.  All print options will be "
                                       "disabled until a default printer is installed."));
    }

    // 12. Fault sound.
    vars.PlaySoundOnFault = applyFlagRule(readProgram(QStringLiteral("PlaySoundOnFault")));
    {
        const QString sound = readProgram(QStringLiteral("FaultSoundFile"));
        vars.FaultSoundFile.clear();
        // The name is kept only when Sounds/<name> under the program folder is an existing file.
        // Otherwise FaultSoundFile stays empty, and that empty value is what SaveRegistryDefaults
        // writes.
        if (!sound.trimmed().isEmpty() && QFileInfo(programPath(QStringLiteral("Sounds/") + sound)).isFile()) {
            vars.FaultSoundFile = sound;
        }
    }

    // Every value is read: from here on the settings may be written back.
    vars.SettingsLoaded = true;

    // 13. Caption, serial number mode, QC folder.
    result.captionSuffix = SoftwareType::captionSuffix(vars.SoftwareType);
    if (vars.SoftwareType == SoftwareType::SerialNumberUpdate) {
        vars.SerialUpdateMode = true;
    }
    // This check comes after SettingsLoaded is set, so a missing QC folder returns proceed false
    // yet leaves the settings saveable. fromNativeSeparators turns backslashes into slashes before
    // QFileInfo checks the path.
    if (vars.SoftwareType == SoftwareType::QC && !QFileInfo(QDir::fromNativeSeparators(vars.QCDir)).isDir()) {
        prompter.error(QStringLiteral("The QC Directory CANNOT BE FOUND (QC Dir: ") + vars.QCDir +
                       QStringLiteral(")!\n\r\n\rQC Mode CANNOT function properly.  Please contact your "
                                      "Supervisor for assistance!"));
        result.proceed = false;
    }
    return result;
}

// Returns false when nothing was written because no load finished, or when any single write
// failed. A failed write warns, and the remaining values are still written.
bool SaveRegistryDefaults(const TGlobalVars& vars, Prompter& prompter)
{
    LocalDebugString(QStringLiteral("SaveRegistryDefaults"));
    if (!vars.SettingsLoaded) {
        LocalDebugString(QStringLiteral("SaveRegistryDefaults: settings were never loaded, nothing written"));
        return false;
    }
    bool allWritten = true;
    // label names the value in the warning; setting only switches the warning's last word from
    // value to setting.
    auto write = [&](const QString& key, const QString& name, const QString& text, const QString& label,
                     bool setting = false) {
        if (!WriteRegistryString(key, name, text)) {
            allWritten = false;
            prompter.warn(QStringLiteral("Could not update Registry with updated \"") + label +
                          (setting ? QStringLiteral("\" setting!") : QStringLiteral("\" value!")));
        }
    };
    const QString P = RegKey::Program;
    write(P, QStringLiteral("SoftwareType"), QString::number(vars.SoftwareType), QStringLiteral("Software Type"));
    if (vars.SoftwareType == SoftwareType::QC) {
        // QCDir is written back only while it is still a directory, so a folder that was not found
        // leaves the registry entry unchanged.
        if (QFileInfo(QDir::fromNativeSeparators(vars.QCDir)).isDir()) {
            write(RegKey::QC, QStringLiteral("QCDir"), vars.QCDir, QStringLiteral("QC Dir"));
        }
        write(RegKey::QC, QStringLiteral("QCO2CalGasValue"), QString::number(vars.QC02GasValue),
              QStringLiteral("QC O2 Cal Gas Value"), true);
    }
    // Only a valid date after the year 1990 is written, in the same locale pattern that
    // parseGasDate tries first.
    if (vars.GasIniDate.isValid() && vars.GasIniDate.date().year() > 1990) {
        write(P, QStringLiteral("GasIniDate"), formatGasDate(vars.GasIniDate, vars.FormatSettings),
              QStringLiteral("GasIniDate"));
    }
    write(P, QStringLiteral("InstrCommandTimeout"), QString::number(vars.InstrCommandTimeout),
          QStringLiteral("Instrument Command Timeout"));
    write(P, QStringLiteral("CalDueReminderInterval"), QString::number(vars.CalDueReminderInterval),
          QStringLiteral("Cal Due Reminder Interval"));
    write(P, QStringLiteral("FlashInstr"), vars.FlashInstr, QStringLiteral("Flash Instrument"));
    write(P, QStringLiteral("PlaySoundOnFault"), vars.PlaySoundOnFault, QStringLiteral("PlaySoundOnFault"));
    write(P, QStringLiteral("FaultSoundFile"), vars.FaultSoundFile, QStringLiteral("FaultSoundFile"));
    write(P, QStringLiteral("CalGasLotNum"), vars.CalGasLotNum, QStringLiteral("CalGasLotNum"));
    write(P, QStringLiteral("CalGasPONum"), vars.CalGasPONum, QStringLiteral("CalGasPONum"));
    write(P, QStringLiteral("PrintCalCerticate"), vars.PrintCalCerticate, QStringLiteral("PrintCalCerticate"));
    write(P, QStringLiteral("PrintBumpCerticate"), vars.PrintBumpCerticate, QStringLiteral("PrintBumpCerticate"));
    write(P, QStringLiteral("DockTimeout"), QString::number(vars.DockTimeout), QStringLiteral("Dock Timeout"));
    write(P, QStringLiteral("SkipCal"), vars.SkipCal, QStringLiteral("Skip Cal"));
    write(P, QStringLiteral("CalNow"), vars.CalNow, QStringLiteral("Cal Now"));
    return allWritten;
}

} // namespace vx8
