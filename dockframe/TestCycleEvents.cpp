// The end of the test cycle (test result, clears, QC steps, finalize, removal) and the handlers of
// the dock's and the instrument's events that move the cycle.
#include "TestCycle.h"

#include "DockController.h"
#include "DockFrameView.h"
#include "LedMeanings.h"

#include "common/Formatting.h"
#include "common/Trace.h"
#include "docklink/CalderwickVX8Dock.h"

#include <QCoro/QCoroTimer>

namespace vx8 {

using enum TestState;

namespace {
// Drives the closing part of an instrument's test cycle: it turns a test result code into a
// message, reads back the test record and unit EEPROM, chooses which logger clears run, runs the
// QC count reads and the fresh-air purge, then releases the instrument or reacts to its removal.
// Each enter_ handler returns a Next built with Go, WaitIn or Wait. The coroutine handlers take a
// Guard before their first await and return Wait when lost(g) reports that the instrument changed
// meanwhile. The instrument and dock callbacks bound here share the m_s state with those handlers,
// and every change of the link bumps FInstrGeneration so that waits begun for the previous
// instrument end.
const QColor kNavy(0x00, 0x00, 0x80);

// True for the two software types that only flash; enter_isFinalize uses it to choose between
// sending a closing test command and the flash-release path.
bool flashOnlyType(int type)
{
    return type == SoftwareType::FlashOnly || type == SoftwareType::DownloadAndFlashOnly;
}
} // namespace

// ---- Test result ---------------------------------------------------------------------------------

QString TTestCycle::TestResultMessage(int result)
{
    // The position in this array is the result code, so inserting or removing an entry shifts the
    // message of every later code; index 0 is the success text.
    static const char* const messages[] = {
        "Testing Completed",
        "GAS TYPE NOT SUPPORTED!!!",
        "INSTRUMENT TYPE NOT SUPPORTED!!!",
        "NO CAL GAS DETECTED!!!",
        "FRESH AIR CAL FAILURE!!!",
        "PUMP LOW FLOW FAILURE!!!",
        "SENSOR TYPE NOT SUPPORTED!!!",
        "INFRARED COMMUNICATION ERROR!!!",
        "Wrong Flash Version in Instrument!!!",
        "Process Aborted by PC!!!",
        "Instrument Serial Number is NOT set!!!",
        "KOR7 BATTERY TOO LOW FOR TESTING!!!",
        "O2 SENSOR NEEDS NITROGEN CAL!!!",
        "KOR7 NOT INSERTED!!!",
        " BAD PIN CODE!!!",
        " PID LAMP FAILURE!!!",
    };
    // There are 16 entries (codes 0 to 15). Any other value, for example 16 or -1, gives "UNKNOWN
    // ERROR16!!!" or "UNKNOWN ERROR-1!!!", with no space before the number.
    if (result >= 0 && result < int(std::size(messages))) {
        return QString::fromLatin1(messages[result]);
    }
    return QStringLiteral("UNKNOWN ERROR") + QString::number(result) + QStringLiteral("!!!");
}

// The Enter calls with false pick the state without running it. The final Enter(m_s.FTestState,
// true) then acts on the state those steps left: isTestCalCompletedOk on success, or the state
// left after isTestCalCompleted and fault() on failure.
void TTestCycle::ProcessTestingResults(int result)
{
    LocalDebugString(QStringLiteral("ProcessTestingResults"), lcFrame());
    if (m_s.FTestState == isRemoved || m_s.FTestState == isDisconnected) {
        // The instrument has already left the cycle (a test command that crossed its removal):
        // the answer is shown, the cycle stays where the instrument left it.
        log(TestResultMessage(result));
        return;
    }
    Enter(isTestCalCompleted, false);
    if (result == int(TTestResult::NO_ERROR)) {
        Enter(isTestCalCompletedOk, false);
        log(TestResultMessage(result));
        // A good result clears the Faulted LED that an earlier attempt may have left on. A bad
        // result clears CalComplete instead and then marks the fault.
        m_view->SetLedOn(FrameLed::MLFaulted, false);
    } else {
        log(TestResultMessage(result));
        m_view->SetLedOn(FrameLed::MLCalComplete, false);
        fault();
    }
    // LastLogLine is the result message logged just above, so the panel repeats it.
    panel0(QStringLiteral("Last Action: ") + m_view->LastLogLine());
    // Resets the counter so enter_isTestCalCompletedOk starts with the full retry budget and logs
    // "Completing Test" on its first pass.
    m_repeats = 0;
    Enter(m_s.FTestState, true);
}

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isTestCalCompleted()
{
    log(QStringLiteral("Completing Test"));
    // The command number is recorded before it is sent. The handler then only waits, so the next
    // state comes from a later dock event.
    m_s.FTestCommand = 1;
    co_await sendTest(1);
    co_return Wait();
}

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isTestCalCompletedOk()
{
    const Guard g = guard();
    // Retries re-enter this state with m_repeats above zero, so the message is logged once per
    // completion.
    if (m_repeats == 0) {
        log(QStringLiteral("Completing Test"));
    }
    bool read = false;
    // When the optional DisplayTestResults callback is set, it fetches the record using the
    // nine-digit serial and the unit's firmware version. Otherwise the dock is asked for the
    // record directly.
    if (DisplayTestResults) {
        read = co_await DisplayTestResults(serial9(), m_kor7->EEImage().unit().firmwareVersion);
    } else {
                read = co_await dockCommand([](TCalderwickVX8Dock& d) { return d.GetTestRecord(); });
    }
    if (lost(g)) {
        co_return Wait();
    }
    if (!read) {
        // The record is asked for again, a bounded number of times.
        if (++m_repeats <= MaxRepeats) {
            co_return Go(isTestCalCompletedOk);
        }
        m_repeats = 0;
        log(QStringLiteral("*** Error Reading Test Record ***"));
        fault();
        co_return Go(isFinalize);
    }
    m_repeats = 0;
    // Only a record that was read makes the test complete: nothing stale is ever stored as its result.
    m_s.FTestCompleted = true;
    log(QStringLiteral("Retrieving UNIT Eeprom"));
    // A failed read only waits here. The OnErrorReadingUnitEE handler bound below moves the cycle
    // to isFinalize when that event fires.
    const bool ok = co_await m_kor7->ReadUnitEE();
    if (lost(g)) {
        co_return Wait();
    }
    co_return ok ? Go(isRcvUnit) : Wait();
}

void TTestCycle::VexaExpressDock1SpanCalibration(TSpanCalDueTo cause, TSensorFlags sensors)
{
    LocalDebugString(QStringLiteral("VexaExpressDock1SpanCalibration"), lcFrame());
    // Empty slots are labelled "N/A", others "gas (serial)". The labels are indexed by slot,
    // matching the bit positions SpanCauseLines tests.
    std::array<QString, 7> labels;
    for (int s = 0; s < 7; ++s) {
        labels[s] = isEmptySlot(s) ? QStringLiteral("N/A")
                                   : gasName(s) + QStringLiteral(" (") +
                                         FormatSensorSerial(m_kor7->EEImage().sensor(s).serialNumber) +
                                         QStringLiteral(")");
    }
    for (const QString& line :
         SpanCauseLines(int(cause), sensors.bits, labels, settings().CalNow == QLatin1String("True"))) {
        log(line);
    }
}

// Builds the framed cause report without logging it. calNow takes precedence over any cause. For
// Span_CalFlag or Span_FailedBump, bit i of mask adds a line for slot i; only bits 0 to 6 are
// read. Example: Span_FailedBump with mask 0x05 gives lines for slots 0 and 2 ending ": Failed
// Bump Test". The frame closes with "***" and 49 stars.
QStringList TTestCycle::SpanCauseLines(int cause, quint8 mask, const std::array<QString, 7>& labels, bool calNow)
{
    QStringList lines{QStringLiteral("************** Gas Calibration Cause(s) **************"), QStringLiteral("***")};
    if (calNow) {
        lines << QStringLiteral("*** 'Calibrate Now' Option Enabled");
    } else if (cause == int(TSpanCalDueTo::Span_CalFlag) || cause == int(TSpanCalDueTo::Span_FailedBump)) {
        const QString why = cause == int(TSpanCalDueTo::Span_CalFlag) ? QStringLiteral(": Gas Cal Flag Raised")
                                                                      : QStringLiteral(": Failed Bump Test");
        for (int i = 0; i < 7; ++i) {
            if (mask & (1u << i)) {
                lines << QStringLiteral("*** ") + labels[i] + why;
            }
        }
    } else if (cause == int(TSpanCalDueTo::Span_DockCalDue)) {
        lines << QStringLiteral("*** Dock's Cal Due Interval Exceeded");
    } else {
        lines << QStringLiteral("*** Unknown");
    }
    lines << QStringLiteral("***") << QString(49, QLatin1Char('*'));
    return lines;
}

// ---- Memory phase: which logs, then the clears --------------------------------------------------

TTestCycle::Next TTestCycle::enter_isMemory()
{
    // Only a fresh download empties the collected records, the per-session counts and the
    // processed count.
    if (!m_s.FDownloadInterrupted) {
        // A download that resumes keeps the sessions it has already collected.
        FDLRecords.clear();
        m_sessionRecordCounts.clear();
        FSessionsProcessed = 0;
    }
    // Downloading, or the SkipCal setting, sends the cycle to the event download first, and no
    // clear is chosen here.
    if (FTemplate.FDownloadDL || settings().SkipCal == QLatin1String("True")) {
        return Go(isDownloadEvents);
    }
    TestState next = isFinalize;
    // FClearEL is tested last, so it wins when both clears are set: the event logger is cleared
    // first, and afterClearEL then leads to the datalogger clear.
    if (FTemplate.FClearDL) {
        next = isClearDL;
    }
    if (FTemplate.FClearEL) {
        next = isClearEL;
    }
    return Go(next);
}

// When the FlashInstr setting is "True" and FFlashStatus is 1, flashing starts next, ahead of any
// datalogger clear.
TestState TTestCycle::afterClearEL() const
{
    TestState next = FTemplate.FClearDL ? isClearDL : isFinalize;
    if (settings().FlashInstr == QLatin1String("True") && m_s.FFlashStatus == 1) {
        next = isStartInstrFlashing;
    }
    return next;
}

// The flash check comes first, as in afterClearEL. QC mode starts only after a reported clear,
// with the QC software type, and when the dock reports a global pass.
TestState TTestCycle::afterClearDL(bool cleared)
{
    const DockFrameSettings s = settings();
    if (s.FlashInstr == QLatin1String("True") && m_s.FFlashStatus == 1) {
        return isStartInstrFlashing;
    }
    if (!cleared || s.SoftwareType != SoftwareType::QC) {
        return isFinalize;
    }
    const QString stars(41, QLatin1Char('*'));
    if (m_dock && !m_dock->PassFailGlobal()) {
        log(stars);
        log(QStringLiteral("* WARNING!!!!!!"));
        log(QStringLiteral("* "));
        log(QStringLiteral("* QC Mode Bypassed Due to Testing Failure!"));
        log(QStringLiteral("* "));
        log(QStringLiteral("* Fixed Testting Failure and try again "));
        log(QStringLiteral("*"));
        log(stars);
        return isFinalize;
    }
    panel0(QStringLiteral("Last Action: Starting QC Mode"));
    log(stars);
    log(QStringLiteral("*"));
    log(QStringLiteral("* Starting QC Mode"));
    log(QStringLiteral("*"));
    log(stars);
    log(QStringLiteral("QC - Fresh Air Purge"));
    // The gas readings are switched to navy before the QC purge starts.
    m_cycleView->SetGasReadingsNavy();
    return isStartQCMode;
}

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isClearEL()
{
    const Guard g = guard();
    // Skips the clear when the events were not stored, but still follows the normal route onward.
    if (FEventsNotStored) {
        // The events are not in the database: the instrument keeps them.
        log(QStringLiteral("*** Eventlogger NOT Cleared: Its Data Was NOT Saved ***"));
        co_return Go(afterClearEL());
    }
    panel0(QStringLiteral("Last Action: Clearing Eventlogger"));
    co_await lcd(0, QStringLiteral("   Clearing     "));
    co_await lcd(1, QStringLiteral("  Eventlogger   "));
    if (lost(g)) {
        co_return Wait();
    }
    const bool ok = co_await m_kor7->ClearEventLogger();
    if (lost(g)) {
        co_return Wait();
    }
    // A failed clear is only logged; the cycle continues the same way as after a success.
    log(ok ? QStringLiteral("Eventlogger Cleared...") : QStringLiteral("*** Error Clearing Eventlogger Data ***"));
    co_return Go(afterClearEL());
}

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isClearDL()
{
    const Guard g = guard();
    // The datalogger is also kept when the events were not stored. Passing true lets this skipped
    // clear lead into QC mode just as a real clear would.
    if (FSessionsNotStored || FEventsNotStored) {
        log(QStringLiteral("*** Datalogger NOT Cleared: Its Data Was NOT Saved ***"));
        co_return Go(afterClearDL(true));
    }
    panel0(QStringLiteral("Last Action: Clearing Datalogger"));
    co_await lcd(0, QStringLiteral("    Clearing    "));
    co_await lcd(1, QStringLiteral("   Datalogger   "));
    if (lost(g)) {
        co_return Wait();
    }
    const bool ok = co_await m_kor7->ClearDatalogger();
    if (lost(g)) {
        co_return Wait();
    }
    log(ok ? QStringLiteral("Datalogger Cleared...") : QStringLiteral("*** Error Clearing Datalogger Data ***"));
    // Passing ok means a failed clear ends in isFinalize, unless flashing is due.
    co_return Go(afterClearDL(ok));
}

// ---- QC steps ------------------------------------------------------------------------------------

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isQCGetRAC1()
{
    const Guard g = guard();
    panel0(QStringLiteral("Last Action: Getting Sensor Counts"));
    log(QStringLiteral("Getting Sensor Counts"));
    log(QString(26, QLatin1Char('*')));
    co_await lcd(0, QStringLiteral("    Getting     "));
    co_await lcd(1, QStringLiteral(" Sensor Counts  "));
    if (lost(g)) {
        co_return Wait();
    }
    // The counts themselves are stored by the OnGotSensorCounts handler below. A failed read skips
    // the unit counts and goes straight to the purge.
    const bool ok = co_await m_kor7->ReadSensorCounts();
    if (lost(g)) {
        co_return Wait();
    }
    co_return Go(ok ? isQCGetRAC2 : isPumpFreshAir);
}

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isQCGetRAC2()
{
    const Guard g = guard();
    panel0(QStringLiteral("Last Action: Getting Battery Counts"));
    log(QStringLiteral("Getting Unit Counts"));
    log(QString(26, QLatin1Char('*')));
    co_await lcd(0, QStringLiteral("    Getting     "));
    co_await lcd(1, QStringLiteral("  Unit Counts "));
    if (lost(g)) {
        co_return Wait();
    }
    // The result is ignored, so the purge follows either way. Read errors are recorded by the
    // OnErrorReadingCounts handler, which sets FQCFault.
    co_await m_kor7->ReadInstrumentCounts();
    if (lost(g)) {
        co_return Wait();
    }
    co_return Go(isPumpFreshAir);
}

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isPumpFreshAir()
{
    const Guard g = guard();
    panel0(QStringLiteral("Last Action: Pumping Fresh Air"));
    log(QStringLiteral("Pumping Fresh Air"));
        // The dock's answer is not checked. Only the lost-instrument guard can stop the purge
        // here.
        co_await dockCommand([](TCalderwickVX8Dock& d) { return d.SetPumpStatus(100, 1); });
    if (lost(g)) {
        co_return Wait();
    }
    // The deadline is stored as an absolute time; tmr_PumpFreshAirTimer compares against it on
    // every tick.
    m_s.FPumpDeadline = QDateTime::currentDateTime().addMSecs(FreshAirPurgeMs);
    tmr_PumpFreshAir.start();
    // WaitIn leaves the cycle in isPumpingFreshAir, where the timer, not a returned Next, ends the
    // purge.
    co_return WaitIn(isPumpingFreshAir);
}

void TTestCycle::tmr_PumpFreshAirTimer()
{
    // Ticks that arrive while a previous tick's coroutine is still awaiting are dropped, so at
    // most one runs at a time.
    if (m_pumpTimerBusy) {
        return; // the handler is detached while it runs
    }
    // A tick after the cycle has left the purge state stops the timer and does nothing else.
    if (m_s.FTestState != isPumpingFreshAir) {
        tmr_PumpFreshAir.stop();
        return;
    }
    m_pumpTimerBusy = true;
    auto run = [](QPointer<TTestCycle> self) -> QCoro::Task<void> {
        const QDateTime now = QDateTime::currentDateTime();
        // Rounds up to whole seconds: 1500 ms left gives (1500 + 999) / 1000 = 2. A passed
        // deadline gives 0, because the truncated quotient is clamped by qMax.
        const qint64 remaining = qMax<qint64>(0, (now.msecsTo(self->m_s.FPumpDeadline) + 999) / 1000);
        self->panel0(QStringLiteral("Pumping Fresh Air:  ") + QString::number(remaining) +
                     QStringLiteral(" sec(s) remaining..."));
        const Guard g = self->guard();
        co_await self->lcd(0, QStringLiteral("  Fresh Air  "));
        // self is a QPointer, so after each await it is null if the cycle object was destroyed,
        // and the coroutine must stop before touching it.
        if (!self) {
            co_return;
        }
        co_await self->lcd(1, QStringLiteral("       ") + QString::number(remaining) + QStringLiteral(" sec(s)"));
        if (!self) {
            co_return;
        }
        // The purge ends only once the deadline has passed and the instrument is still the one
        // guarded. The timer is stopped before pumpOff so no new tick starts meanwhile.
        if (!self->lost(g) && QDateTime::currentDateTime() > self->m_s.FPumpDeadline) {
            self->tmr_PumpFreshAir.stop();
            co_await self->pumpOff();
            if (!self) {
                co_return;
            }
            if (!self->lost(g)) {
                self->Enter(isFinalize);
            }
        }
        // Cleared on every path where the object survives, including a lost instrument, so later
        // ticks run again.
        self->m_pumpTimerBusy = false;
    };
    // Starts the coroutine with this as context and an empty completion callback; the tick itself
    // returns at once.
    QCoro::connect(run(QPointer<TTestCycle>(this)), this, []() {});
}

// ---- Release -------------------------------------------------------------------------------------

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isFinalize()
{
    const Guard g = guard();
    const DockFrameSettings s = settings();
    // Finalizing ends any download and stops the purge timer, whichever state it was entered from.
    m_s.CurrentlyDownLoadingData = false;
    tmr_PumpFreshAir.stop();
    // After a QC fault, bits 0 and 1 of the flags of every occupied slot are set in the EEPROM
    // image.
    if (m_s.FQCFault) {
        for (int slot = 0; slot < 7; ++slot) {
            if (!isEmptySlot(slot)) {
                m_kor7->EEImage().SetSlotFlagBit0(slot);
                m_kor7->EEImage().SetSlotFlagBit1(slot);
            }
        }
    }
    if (!flashOnlyType(s.SoftwareType)) {
        m_s.FTemplateApplied = false;
        // Sends test command 2 after an interrupted download or with SkipCal "True", otherwise 1.
        // The cycle then waits for the dock.
        co_await sendTest(m_s.FDownloadInterrupted || s.SkipCal == QLatin1String("True") ? 2 : 1);
        co_return Wait();
    }
    if (m_s.FFlashStatus == 2) {
        // Set before the disconnect so that Mellic1xIsOnline(false) takes its released-by-PC
        // branch and ends the session without a fault.
        m_releasedByPc = true;
        co_await dockCommand([](TCalderwickVX8Dock& d) { return d.DisconnectInstrument(); });
        co_await lcd(2, QStringLiteral("   Flashing     "));
        co_await lcd(3, QStringLiteral("   Completed    "));
        co_await pumpOff();
        if (lost(g)) {
            co_return Wait();
        }
    }
    // Only FlashOnly resets the display here; DownloadAndFlashOnly does not.
    if (s.SoftwareType == SoftwareType::FlashOnly) {
        displayReset();
    }
    co_return Wait();
}

TTestCycle::Next TTestCycle::enter_isRemoved()
{
    // Removal stops both timers and drops any retry count left by a state cut short.
    tmr_ENQ.stop();
    tmr_PumpFreshAir.stop();
    m_s.CurrentlyDownLoadingData = false;
    m_repeats = 0;
    m_cycleView->ClearLcdDisplay();
    m_cycleView->ShowInstrumentPage();
    // FRemovedShown keeps counting, so the removal message appears only for the first entry into
    // isRemoved.
    if (m_s.FRemovedShown < 1) {
        const QString time = QTime::currentTime().toString(settings().FormatSettings.timeFormat(QLocale::ShortFormat));
        log(QStringLiteral("Device Removed at ") + time);
        panel0(QStringLiteral("Last Action: Device Removed at ") + time + QStringLiteral("..."));
    }
    ++m_s.FRemovedShown;
    displayReset();
    m_cycleView->DockFreeAgain();
    m_s.FIdle = true;
    return Wait();
}

// ---- Instrument events ---------------------------------------------------------------------------

void TTestCycle::bindInstrumentEvents()
{
    // Without an instrument object no callback is bound, and the events below are not handled.
    if (!m_kor7) {
        return;
    }
    TKor7* k = m_kor7;
    k->OnIsOnline = [this](QObject*, bool status) { Mellic1xIsOnline(status); };
    k->OnErrorReadingRTC = [this](QObject*) { instrumentError(QStringLiteral("*** Error Reading Instrument Real Time Clock ***")); };
    k->OnErrorWritingRTC = [this](QObject*) { instrumentError(QStringLiteral("*** Error Writing Real Time Clock ***")); };
    k->OnErrorReadingUnitEE = [this](QObject*) { instrumentError(QStringLiteral("*** Error Reading UNIT DATA ***")); };
    k->OnErrorWritingUnitEE = [this](QObject*) { instrumentError(QStringLiteral("*** Error Writing UNIT Data ***")); };
    k->OnGotSensorCounts = [this](QObject*, const std::array<int, 7>& readings) {
        for (int s = 0; s < 7; ++s) {
            // Every slot's count is stored at FCounts[14 + slot], taken from the reading position
            // that sensorCountElementOfSlot gives. Only occupied slots are logged.
            m_s.FCounts[14 + s] = readings[kor7::sensorCountElementOfSlot(s)];
            if (!isEmptySlot(s)) {
                log(gasName(s) + QStringLiteral(" Counts = ") + QString::number(m_s.FCounts[14 + s]));
            }
        }
    };
    k->OnGotCounts = [this](QObject*, int batteryType, int foto, int battery, int pump, int temperature) {
        // The storage order, indexes 35 to 39, is battery type, battery, temperature, foto, pump,
        // which differs from the parameter order.
        m_s.FCounts[35] = batteryType;
        m_s.FCounts[36] = battery;
        m_s.FCounts[37] = temperature;
        m_s.FCounts[38] = foto;
        m_s.FCounts[39] = pump;
        log(QStringLiteral("Battery Type Counts = ") + QString::number(batteryType));
        log(QStringLiteral("Battery Counts = ") + QString::number(battery));
        log(QStringLiteral("Foto Sensor Counts = ") + QString::number(foto));
        log(QStringLiteral("Pump Counts = ") + QString::number(pump));
        log(QStringLiteral("Temperature Counts = ") + QString::number(temperature));
    };
    k->OnErrorReadingCounts = [this](QObject*) {
        panel0(QStringLiteral("ERROR: Getting QC Counts"));
        // FQCFault makes enter_isFinalize set the slot flag bits. The two fault lines are kept in
        // m_s.
        m_s.FQCFault = true;
        m_s.FQCFaultLine0 = QStringLiteral("  Get Counts ");
        m_s.FQCFaultLine1 = QStringLiteral("   Failed!!!!   ");
        log(QStringLiteral("ERROR: Getting UNIT Counts"));
    };
    // A gas reading error only updates the panel; the cycle state is unchanged.
    k->OnErrorReadingGas = [this](QObject*) { panel0(QStringLiteral("ERROR: Getting Gas Reading - Retrying...")); };
    k->OnFlashProgress = [this](QObject*, int position, int total) { flashProgress(position, total); };
    k->OnProgFlashSent = [this](QObject*, int error) { progFlashSent(error); };
    // The cycle logs the outcome of clearing the loggers itself (isClearEL, isClearDL); without
    // a handler the component would show a message box for every instrument.
    k->OnDataloggerCleared = k->OnErrorClearingDatalogger = [](QObject*) {};
    k->OnEventLoggerCleared = k->OnErrorClearingEvents = [](QObject*) {};
}

void TTestCycle::instrumentError(const QString& line)
{
    const TestState state = m_s.FTestState;
    // Errors that arrive while no instrument is in the cycle are dropped. Any other error is
    // logged and ends the cycle in isFinalize.
    if (state == isRemoved || state == isDisconnected || state == isInserted) {
        return; // no instrument in the cycle
    }
    log(line);
    Enter(isFinalize);
}

void TTestCycle::Mellic1xIsOnline(bool status)
{
    LocalDebugString(QStringLiteral("Mellic1xIsOnline"), lcFrame());
    if (!m_s.FFrameActive) {
        // A frame that has not started its dock (or only listens to it) runs no test cycle: the
        // instrument link may still come on line for the download of the dock's stored records.
        return;
    }
    const DockFrameSettings s = settings();
    // Coming on line starts a new session. FTestCompleted is kept during a memory download, the
    // generation is bumped and any earlier release flag is cleared.
    if (status) {
        m_s.FIdle = false;
        if (!m_s.FMemoryDownload) {
            m_s.FTestCompleted = false;
        }
        ++m_s.FInstrGeneration;
        m_s.FInstrumentOnline = true;
        m_releasedByPc = false;
        Enter(isConnected);
    } else if (m_s.FInstrumentOnline && m_releasedByPc) {
        // Released by the cycle: off line before the dock's Cmd_Disc, the session is over all the same.
        m_s.FInstrumentOnline = false;
        m_releasedByPc = false;
        m_view->SetLedOn(FrameLed::MLProcessing, false);
        m_view->SetLedBlinking(FrameLed::MLProcessing, false);
        m_s.FIdle = true;
        ++m_s.FInstrGeneration;
        Enter(isDisconnected);
    } else if (m_s.FInstrumentOnline) {
        // An unexpected drop while on line, which is not a release by the cycle.
        m_s.FInstrumentOnline = false;
        m_view->SetLedOn(FrameLed::MLProcessing, false);
        m_view->SetLedBlinking(FrameLed::MLProcessing, false);
        // With SkipCal "True", the drop ends the session: CalComplete turns yellow for a
        // rechargeable battery or successful for alkaline, unless the Faulted LED is already on.
        if (s.SkipCal == QLatin1String("True")) {
            const bool faulted = m_cycleView->LedIsOn(int(FrameLed::MLFaulted));
            if (m_dock && m_dock->RechargeableBattery()) {
                if (!faulted) {
                    ledCaution(FrameLed::MLCalComplete, LedYellow);
                }
                m_view->SetLedHint(FrameLed::BattStatus, QStringLiteral("Battery Type: Rechargable"));
                m_view->SetLedHint(FrameLed::MLCalComplete, QStringLiteral("Testing Completed: Determining Battery Status"));
                log(QStringLiteral("Determining Battery Status"));
                panel0(QStringLiteral("Last Action: Determining Battery Status"));
            } else {
                if (!faulted) {
                    ledSuccessful(FrameLed::MLCalComplete);
                }
                m_view->SetLedHint(FrameLed::BattStatus, QStringLiteral("Battery Type: Alkaline"));
                m_view->SetLedHint(FrameLed::MLCalComplete, QStringLiteral("Testing Completed"));
            }
            log(QStringLiteral("Skip Cal Functions Completed!"));
        } else if (m_s.FFlashStatus != 2) {
            fault();
            // The infrared abort message is suppressed when a PIN fault already explains the
            // failure.
            if (!m_s.FPinFault) {
                log(QStringLiteral("Testing Aborted - Infrared Connection Broken!!!"));
            }
        }
        const TestState state = m_s.FTestState;
        // A drop during the memory download asks the user, on the LCD, to remove and replace the
        // instrument so the download can resume.
        if (m_s.FMemoryDownload && (state == isDownloadEvents || state == isDownloadSessions)) {
            auto show = [](QPointer<TTestCycle> self) -> QCoro::Task<void> {
                co_await self->lcd(0, QStringLiteral("  Remove Instr  "));
                if (self) {
                    co_await self->lcd(1, QStringLiteral("  And Replace   "));
                }
            };
            QCoro::connect(show(QPointer<TTestCycle>(this)), this, []() {});
        }
        m_s.FIdle = true;
        ++m_s.FInstrGeneration; // whatever waited for this instrument ends
    } else {
        // Going off line when the cycle had no instrument on line still bumps the generation and
        // enters isDisconnected.
        ++m_s.FInstrGeneration;
        Enter(isDisconnected);
    }
    // The pending flash restart is consumed once. isFlashComplete is entered after whatever the
    // branches above entered.
    if (!status && m_s.FFlashRestart) {
        m_s.FFlashRestart = false;
        Enter(isFlashComplete);
    }
    if (!status) {
        m_view->SetInstrumentClockEnabled(true); // the cycle no longer talks to the instrument
    }
    // The Connected LED is switched off on both transitions, including when the instrument comes
    // on line.
    m_view->SetLedOn(FrameLed::MLConnected, false);
}

// ---- Timers ----------------------------------------------------------------------------------------

void TTestCycle::tmr_ENQTimer()
{
    // The ENQ result is ignored. Only its sending time is written to the debug log, in the long
    // time format of the frame's settings.
    QCoro::connect(dockCommand([](TCalderwickVX8Dock& d) { return d.SendENQ(); }), this, [](bool) {});
    const QLocale format = settings().FormatSettings;
    m_core.WriteDebugLine(QStringLiteral("Sending ENQ at ") + format.toString(QTime::currentTime(), QLocale::LongFormat));
}

} // namespace vx8
