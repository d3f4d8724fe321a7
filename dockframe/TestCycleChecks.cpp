// The unit checks of the test cycle (serial number, access PIN, firmware gates) and the
// instrument firmware check and upgrade.
#include "TestCycle.h"

#include "DockController.h"
#include "DockFrameView.h"

#include "common/Formatting.h"
#include "common/Trace.h"
#include "docklink/CalderwickVX8Dock.h"

namespace vx8 {

using enum TestState;

namespace {
// True for the two software types whose whole job is the firmware upgrade. They are kept out of
// the unit checks and are sent to isFinalize once the flash check has nothing more to do.
bool flashOnlyType(int type)
{
    return type == SoftwareType::FlashOnly || type == SoftwareType::DownloadAndFlashOnly;
}
} // namespace

// Each step below that awaits is followed by lost(g). If the instrument changed or the cycle was
// moved during the wait, the action returns Wait() and sets no state.
QCoro::Task<TTestCycle::Next> TTestCycle::enter_isRcvUnit()
{
    const Guard g = guard();
    const DockFrameSettings s = settings();
    const kor7::UnitConfig unit = m_kor7->EEImage().unit();
    m_s.FInstrSerial = unit.serialNumber;
    m_s.FInstrCalDate = TKor7::SecondsToDateTime(unit.lastFullCal);

    // Firmware gate: the flash types, and any type with the instrument-flash setting on, have the
    // firmware checked first.
    const int type = s.SoftwareType;
    // The unit checks go on only when the firmware question needs no answer first. Either the
    // flash check has already run (FFlashStatus non-zero) for a type that is not flash-only, or
    // the type is neither flash-only nor FlashAndCalOnly and the FlashInstr setting is not "True".
    // Example: FlashAndCalOnly with FFlashStatus 0 goes to isCheckInstrFlash. That check sets the
    // status to 1 or 2, so a later entry here goes on. Flash-only types never go on.
    const bool goOn = (m_s.FFlashStatus != 0 && !flashOnlyType(type)) ||
                      (!flashOnlyType(type) && type != SoftwareType::FlashAndCalOnly &&
                       s.FlashInstr != QLatin1String("True"));
    if (!goOn) {
        co_return Go(isCheckInstrFlash);
    }

    // FKeepLog is set when an upgrade begins and is consumed once here. The view is asked to
    // delete its first log lines by FLogMark only when the docked serial differs from the last
    // instrument's.
    if (m_s.FKeepLog) {
        m_s.FKeepLog = false;
        if (m_s.FInstrSerial != m_s.FLastInstrSerial) {
            m_cycleView->DeleteFirstLogLines(m_s.FLogMark);
        }
    }

    // The serial check only records a bad entry. It is acted on after the PIN check, so a PIN
    // mismatch ends the test first.
    bool invalidEntry = false;
    const std::optional<Next> serialOutcome = co_await checkSerial(g, invalidEntry);
    if (lost(g)) {
        co_return Wait();
    }
    if (serialOutcome) {
        co_return *serialOutcome;
    }
    const bool pinFault = co_await checkPin(g);
    if (lost(g)) {
        co_return Wait();
    }
    // checkPin has already ended the test through endWithFault, so nothing is left to do but wait
    // for the dock.
    if (pinFault) {
        co_return Wait();
    }
    if (invalidEntry) {
        log(QStringLiteral("FAULT: User Entered Serial Number Invalid.  Fail Test!"));
        co_return co_await endWithFault(g);
    }
    co_return co_await checkFirmware(g);
}

// Asks for the serial number when it is out of range (and once per instrument in the serial
// update mode). invalidEntry is set when the answer is not a serial number.
QCoro::Task<std::optional<TTestCycle::Next>> TTestCycle::checkSerial(Guard g, bool& invalidEntry)
{
    const DockFrameSettings s = settings();
    const quint32 serial = m_s.FInstrSerial;
    const bool updateMode = s.SoftwareType == SoftwareType::SerialNumberUpdate;
    // The serial is asked for when it is 0 or has more than nine digits (for example 1234567890).
    // In the serial update mode it is also asked for as long as FSerialCorrected is not set.
    if (!(serial == 0 || serial > 999999999u || (updateMode && !m_s.FSerialCorrected))) {
        co_return std::nullopt;
    }
    // The main window brings this dock's page to the front.
    m_core.Host().OnBadInstrSerial(m_s.FPageIndex);
    const QString dockSerial5 = m_s.FDockSerialText;
    const QString prompt = QStringLiteral("Please enter the Serial Number from the back of the instrument in Dock ");
    QString title;
    QString question;
    if (updateMode) {
        log(QStringLiteral("FAULT: Instrument Serial is NEEDS TO BE CHANGED(") + serial9() + QStringLiteral(")in Dock ") +
            dockSerial5 + QStringLiteral("!"));
        title = QStringLiteral("Serial Number Incorrect(") + QString::number(serial) + QStringLiteral(")");
        question = prompt + QString::number(m_s.FDockSerial);
    } else {
        log(QStringLiteral("FAULT: Instrument Serial is OUT OF RANGE(") + QString::number(serial) +
            QStringLiteral(")in Dock ") + dockSerial5 + QStringLiteral("!"));
        title = QStringLiteral("Serial Number Out of Range");
        question = prompt + dockSerial5;
    }
    // The dock hears from the program while the box waits (the instrument stays awake).
    tmr_ENQ.start();
    if (!updateMode) {
        // Not capped: the keep-alive line stays when the traffic lines fill the window.
        m_core.WriteDebugLine(QStringLiteral("ENQ Timer Active at ") + s.FormatDateTime(QDateTime::currentDateTime()),
                              false);
    }
    // The box opens pre-filled with a single space; the answer is trimmed before it is parsed.
    QString def = QStringLiteral(" ");
    const std::optional<QString> entry = co_await m_core.Prompt()->inputBox(title, question, def);
    // The keep-alive stops as soon as the box closes, before the lost check, so it never outlives
    // the prompt.
    tmr_ENQ.stop();
    if (lost(g)) {
        co_return std::nullopt;
    }
    bool isInt = false;
    // An empty optional (no answer) counts as not a number. Example: " 12345 " is accepted as
    // 12345, while "0", "12a" or 1000000000 set invalidEntry and reset FInstrSerial to 0.
    const qlonglong value = entry ? entry->trimmed().toLongLong(&isInt) : 0;
    if (isInt && value >= 1 && value <= 999999999) {
        // The corrected serial is written into the instrument's EE image. Setting FSerialCorrected
        // keeps the update mode from asking again while the flag stays set.
        kor7::UnitConfig unit = m_kor7->EEImage().unit();
        unit.serialNumber = quint32(value);
        m_kor7->EEImage().setUnit(unit);
        m_s.FInstrSerial = quint32(value);
        log(QStringLiteral("CORRECTED: User Entered Valid Instrument Serial Number (") + FormatInstrSerial(value) +
            QStringLiteral(")in Dock ") + dockSerial5 + QStringLiteral("."));
        m_s.FSerialCorrected = true;
    } else {
        invalidEntry = true;
        m_s.FInstrSerial = 0;
    }
    co_return std::nullopt;
}

// The access PIN: compared when the dock asks for it, copied into the instrument when the dock
// asks for that. True when the PIN does not match (the test has then been ended).
QCoro::Task<bool> TTestCycle::checkPin(Guard g)
{
    // Cleared on every call so a fault from an earlier instrument does not carry over.
    m_s.FPinFault = false;
    // Without a dock there is no PIN to compare or copy, and no fault is reported.
    if (!m_dock) {
        co_return false;
    }
    const quint16 dockPin = m_dock->DockConfigRecord().AccessPIN;
    kor7::UnitConfig unit = m_kor7->EEImage().unit();
    // The PIN is compared only when the dock's configuration asks for it. A mismatch marks
    // FPinFault, ends the test and returns true to the caller.
    if (m_dock->CheckPIN()) {
        if (unit.accessPin == dockPin) {
            log(QStringLiteral("Access PIN Checked and PASSED."));
        } else {
            log(QStringLiteral("FAULT: The instrument Access PIN does not match the dock Access PIN!"));
            log(QStringLiteral("SOLUTION: Instrument Access PIN must be set to match the dock."));
            m_s.FPinFault = true;
            co_await endWithFault(g);
            co_return true;
        }
    }
    // The copy also runs after a passed check. It uses the unit config read before the comparison
    // and writes only the PIN back.
    if (m_dock->WritePIN()) {
        unit.accessPin = dockPin;
        m_kor7->EEImage().setUnit(unit);
        log(QStringLiteral("Access PIN on KOR7 set to match Dock."));
    }
    co_return false;
}

QCoro::Task<TTestCycle::Next> TTestCycle::checkFirmware(Guard g)
{
    // The firmware word is the version times 100. Example: 95 is logged as "0.95" and fails the
    // minimum, while 100 (1.00) passes.
    const int word = m_kor7->EEImage().unit().firmwareVersion;
    if (word < 100) {
        log(QStringLiteral("FAULT: Instrument Flash Below Min Requirement(") + QString::asprintf("%2.2f", word / 100.0) +
            QStringLiteral(")!"));
        log(QStringLiteral("SOLUTION: Instrument Flash Must Be Upgraded to 1.00 or Greater."));
        co_return co_await endWithFault(g);
    }
    m_s.FDownloadInterrupted = false;
    // The same serial as the last instrument while a memory download is still flagged means that
    // download was cut off. The cycle resumes at isMemory, and FResumePending makes the records
    // restart at the saved record position.
    if (m_s.FInstrSerial == m_s.FLastInstrSerial && m_s.FMemoryDownload) {
        log(QStringLiteral("Memory Download Interrupted.  Restarting ..."));
        m_s.FDownloadInterrupted = true;
        FResumePending = true;
        co_return Go(isMemory);
    }
    // A different instrument arrived while an old download was flagged. Every trace of the old
    // download and template is cleared and the log starts afresh.
    if (m_s.FMemoryDownload) {
        // Another instrument than the one whose download was interrupted: it starts afresh.
        m_s.FDownloadInterrupted = false;
        FResumePending = false;
        m_s.FMemoryDownload = false;
        m_s.FTemplateApplied = false;
        m_s.FTestCompleted = false;
        clearTemplateOutcome();
        m_cycleView->ClearLog();
        log(QStringLiteral("Infrared Device in Range"));
        log(QStringLiteral("Infrared Connection Established"));
    }
    // This is the serial that the next instrument's interrupted-download test compares against.
    m_s.FLastInstrSerial = m_s.FInstrSerial;
    m_cycleView->SetInstrumentCaption(QStringLiteral("KOR7 (") + serial9() + QStringLiteral(")"));
    if (!m_s.FTemplateApplied) {
        log(QStringLiteral("KOR7 - Serial #:") + serial9());
    }
    co_return Go(isGetSensorTable);
}

// Returns Wait() so the calling entry action sets no further state. The state was already entered
// here with resume off, so the tick does not run again until the dock answers.
QCoro::Task<TTestCycle::Next> TTestCycle::endWithFault(Guard g)
{
    // The state is set before the dock is told: its answer (the session's end) may come first.
    Q_UNUSED(g);
    Enter(isTestCalCompletedOk, false);
    m_s.FTestCommand = 1;
    fault();
    co_await sendTest(1);
    co_return Wait();
}

// ---- Instrument firmware -------------------------------------------------------------------------

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isCheckInstrFlash()
{
    const DockFrameSettings s = settings();
    const int type = s.SoftwareType;
    panel0(QStringLiteral("Last Action: Checking KOR7 Flash"));
    log(QStringLiteral("Checking KOR7 FLASH"));
    log(QStringLiteral("Checking ") + InstrFlashFileName + QStringLiteral(" for flash file"));
    // The instrument's and the file's versions are optional. All three results must be present for
    // the versions to be compared.
    const bool loaded = m_kor7->LoadFlashFile(InstrFlashFileName);
    const auto instrument = m_kor7->InstrumentFlashVersionValue();
    const auto file = m_kor7->FlashFileVersionValue();
    // The instrument is up to date. Status 2 lets the gate in enter_isRcvUnit go on for
    // non-flash-only types, while flash-only types have nothing left and finalize.
    if (loaded && instrument && file && *instrument >= *file) {
        m_s.FFlashStatus = 2;
        log(QStringLiteral("KOR7 FLASH is the latest version"));
        m_s.FMemoryDownload = false;
        co_return Go(flashOnlyType(type) ? isFinalize : isRcvUnit);
    }
    // An update is needed. The later test overrides the earlier one: for example, FlashOnly with
    // the FlashInstr setting "True" goes to isMemory first, not straight to flashing, so the logs
    // are downloaded before the upgrade.
    if (loaded && instrument && file) {
        log(QStringLiteral("KOR7 FLASH (") + m_kor7->InstrumentFlashVersion() + QStringLiteral(") Needs Update!"));
        m_s.FFlashStatus = 1;
        TestState next = isRcvUnit;
        if (type == SoftwareType::FlashOnly || type == SoftwareType::FlashAndCalOnly) {
            next = isStartInstrFlashing;
        }
        if (type == SoftwareType::DownloadAndFlashOnly || s.FlashInstr == QLatin1String("True")) {
            next = isMemory;
            FTemplate.FDownloadDL = true; // the logs are saved before the upgrade
        }
        co_return Go(next);
    }
    // The file could not be loaded or a version is unknown. Status 2 keeps the gate in
    // enter_isRcvUnit from sending the cycle back here.
    m_s.FFlashStatus = 2;
    log(QStringLiteral("*** Error Loading KOR7 Flash File ***"));
    log(QStringLiteral("*** Cannot Determine if Update is Needed ***"));
    m_s.FMemoryDownload = false;
    if (flashOnlyType(type)) {
        // These types do nothing but the upgrade: without a file there is nothing to do, and the
        // instrument is released with a fault instead of being checked again and again.
        fault();
        co_return Go(isFinalize);
    }
    co_return Go(isRcvUnit);
}

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isStartInstrFlashing()
{
    // The LCD writes and the pump-off command are awaited before the single lost check.
    const Guard g = guard();
    m_s.FFlashPercent = 0;
    co_await lcd(0, QStringLiteral("   Upgrading    "));
    co_await lcd(1, QStringLiteral("   KOR7     "));
    co_await pumpOff();
    if (lost(g)) {
        co_return Wait();
    }
    log(QStringLiteral("Upgrading KOR7 From V") + m_kor7->InstrumentFlashVersion() + QStringLiteral(" To V") +
        m_kor7->FlashFileVersion() + QStringLiteral(" (") + m_kor7->FlashFileDescription() + QStringLiteral(")"));
    m_cycleView->ShowDownloadProgress(0, kor7::FlashFileSize, QString(), QString());
    // Keeps the log across the instrument's restart after the upgrade; the flag is consumed in
    // enter_isRcvUnit.
    m_s.FKeepLog = true;
    // Programming runs detached. Its progress and end arrive through flashProgress and
    // progFlashSent, and the action only waits.
    QCoro::connect(m_kor7->ProgramFlash(), this, [](bool) {});
    co_return Wait();
}

void TTestCycle::flashProgress(int position, int total)
{
    // Progress is ignored unless the cycle is in one of the two flashing states.
    if (m_s.FTestState != isStartInstrFlashing && m_s.FTestState != isFlashingInstr) {
        return;
    }
    m_flashPosition = position;
    m_flashTotal = total;
    // The counter is shown in 256-byte units with integer division. Example: 51200 of 131072 shows
    // "200/512".
    m_cycleView->ShowDownloadProgress(position, total, QString(),
                                      QString::number(position / 256) + QStringLiteral("/") +
                                          QString::number(total / 256));
    // Each progress event enters isFlashingInstr again, so its entry action runs once per event.
    Enter(isFlashingInstr);
}

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isFlashingInstr()
{
    // No total has arrived yet, so there is nothing to show.
    if (m_flashTotal <= 0) {
        co_return Wait();
    }
    const int percent = int(std::lround(double(m_flashPosition) / m_flashTotal * 100.0));
    // The LCD is written only when the rounded percentage rises. Example: 51200/131072 is 39.06%,
    // which gives 39; further events that still round to 39 write nothing.
    if (percent > m_s.FFlashPercent) {
        m_s.FFlashPercent = percent;
        co_await lcd(1, QStringLiteral("KOR7 ") + QString::number(percent) + QStringLiteral("%") +
                            QStringLiteral(" done"));
    }
    co_return Wait();
}

void TTestCycle::progFlashSent(int error)
{
    // Same state filter as flashProgress: a late result after the cycle moved on is dropped.
    if (m_s.FTestState != isStartInstrFlashing && m_s.FTestState != isFlashingInstr) {
        return;
    }
    if (error != 0) {
        log(QStringLiteral("KOR7 UPGRADE failed..."));
        Enter(isFinalize);
        return;
    }
    // For every type except FlashOnly the cycle stays in the flashing state after success, waiting
    // for the instrument to restart.
    m_s.FInstrumentOnline = false;
    m_s.FFlashRestart = true;
    const QString stars(51, QLatin1Char('*'));
    log(stars);
    log(QStringLiteral("KOR7 UPGRADE completed!"));
    if (settings().SoftwareType == SoftwareType::FlashOnly) {
        log(QStringLiteral("Instrument will RESTART!"));
        log(QStringLiteral("Please Remove or instrument will reconnect!!!"));
        log(stars);
        Enter(isFinalize);
        return;
    }
    log(QStringLiteral("Instrument will RESTART, Please Wait....."));
    log(stars);
}

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isFlashComplete()
{
    const Guard g = guard();
    co_await lcd(2, QStringLiteral("   Restarting   "));
    co_await lcd(3, QStringLiteral("      KOR7      "));
    // The keep-alive stops before the dock is told to search for the instrument again.
    tmr_ENQ.stop();
        co_await dockCommand([](TCalderwickVX8Dock& d) { return d.StartIrDASearch(); });
    if (lost(g)) {
        co_return Wait();
    }
    // Status 2 lets the restarted instrument pass the firmware gate of enter_isRcvUnit when it
    // comes back through isDisconnected.
    m_s.FFlashStatus = 2;
    co_return Go(isDisconnected);
}

} // namespace vx8
