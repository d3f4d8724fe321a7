// The test cycle's template step and the writing of the instrument's memory back: the template
// job on the frame's worker, its outcome taken over only for the instrument it was started for,
// then the unit memory, the sensor slots and the screens written, and the dock asked to test.
#include "TestCycle.h"

#include "DockController.h"
#include "DockFrameView.h"

#include "common/Trace.h"
#include "docklink/CalderwickVX8Dock.h"

#include <QCoro/QCoroTimer>

#include <chrono>

namespace vx8 {

using enum TestState;

// ---- Template ------------------------------------------------------------------------------------

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isApplyTemplate()
{
    // Once the flag is set, entering this state again skips the job and goes straight to isMemory.
    // The flag is set before the first await, so a re-entry while the LCD lines are being written
    // also skips.
    if (m_s.FTemplateApplied) {
        co_return Go(isMemory);
    }
    // After each await below, lost(g) ends the step with Wait() instead of going on with an
    // instrument or cycle that has changed meanwhile.
    const Guard g = guard();
    m_s.FTemplateApplied = true;
    co_await lcd(0, QStringLiteral("   Applying     "));
    co_await lcd(1, QStringLiteral("  Vexa Template "));
    if (lost(g)) {
        co_return Wait();
    }
    // The job reads only input, which the worker lambda captures by value, so the worker needs
    // nothing from this object while it runs except through the checked self pointer.
    const DockFrameSettings set = settings();
    records::TemplateJobInput input;
    input.db = m_core.Host().ResultsDatabase();
    input.dbConnected = input.db.isAssigned();
    input.instrSerial = m_s.FInstrSerial;
    input.image = m_kor7->EEImage();
    input.screens = m_kor7->CustServScrs();
    input.instrCalDate = m_s.FInstrCalDate;
    input.vocList = m_core.VocList().entries();
    input.settings.SoftwareType = set.SoftwareType;
    input.settings.CalNow = set.CalNow;
    input.settings.SkipCal = set.SkipCal;
    input.settings.SetO2GasCalFlag = set.SetO2GasCalFlag;
    // The QC session's template (the QC software type): the one chosen at start-up.
    const records::RecordSettings records = m_core.Host().RecordSettings();
    input.settings.TemplateID = records.QCTemplateID;
    input.settings.TemplateName =
        records.QCTemplateName.isEmpty() ? records::GenericTemplateName() : records.QCTemplateName;
    input.generation = m_s.FInstrGeneration;
    // When ApplyTemplateJob is set it replaces the records job entirely: no sink is used, and its
    // result.log is kept so that afterApplyTemplate logs it.
    auto job = ApplyTemplateJob;
    // self becomes null if this cycle object is destroyed, so every lambda posted back checks it
    // before touching members.
    QPointer<TTestCycle> self(this);
    m_core.Worker().StartWork2(
        QStringLiteral("thApplyTemplate"), [job, input, self](TGenericThread& thread) -> std::function<void()> {
            records::TemplateJobResult result;
            if (job) {
                result = job(input);
            } else {
                // The job's lines reach the process log in order while it runs, unless the
                // instrument has gone meanwhile.
                records::TemplateSink sink;
                // Each posted line or template name is compared with the generation current when
                // it runs, so output from a job whose instrument has been replaced is dropped.
                const quint64 generation = input.generation;
                // thread is captured by reference; the sink is used only inside the
                // thApplyTemplate call below, while thread is still in scope.
                sink.log = [&thread, self, generation](const QString& line) {
                    thread.PostToMain([self, generation, line]() {
                        if (self && self->m_s.FInstrGeneration == generation) {
                            self->log(line);
                        }
                    });
                };
                sink.showTemplate = [&thread, self, generation](const QString& name) {
                    thread.PostToMain([self, generation, name]() {
                        if (self && self->m_s.FInstrGeneration == generation) {
                            self->m_cycleView->ShowTemplate(name);
                        }
                    });
                };
                result = records::thApplyTemplate(input, sink);
                // Clearing the log keeps afterApplyTemplate from logging each line a second time.
                result.log.clear(); // already handed over
            }
            // The generation is stamped in both branches, so afterApplyTemplate can check it even
            // for a replacement job.
            result.generation = input.generation;
            // The returned function carries the result back. It checks self first, since the cycle
            // may be gone by the time it runs.
            return [self, result]() {
                if (self) {
                    self->afterApplyTemplate(result);
                }
            };
        });
    // The cycle waits in isSendUnit. afterApplyTemplate accepts the outcome only while the state
    // is still isSendUnit, and then enters it itself.
    log(QStringLiteral("******** VEXA TEMPLATE ********"));
    log(QStringLiteral("Apply Template Task Started..."));
    co_return WaitIn(isSendUnit);
}

void TTestCycle::afterApplyTemplate(const records::TemplateJobResult& result)
{
    // A job that ends after its instrument has gone, or once the cycle moved on, changes nothing:
    // its image must never be written into another instrument.
    if (result.generation != m_s.FInstrGeneration || m_s.FTestState != isSendUnit || !m_kor7) {
        LocalDebugString(QStringLiteral("After_thApplyTemplate: the instrument has changed, outcome dropped"), lcFrame());
        return;
    }
    // A replacement job's log lines appear only here, after the generation and state check has
    // passed.
    for (const QString& line : result.log) {
        log(line);
    }
    FTemplate = result.outcome;
    m_cycleView->ShowTemplate(FTemplate.FTemplateName);
    // The template's image replaces the instrument's memory image as a whole. enter_isSendUnit
    // then adjusts its flags and writes it.
    m_kor7->EEImage() = result.image;
    // The screens are taken only when the job returns as many as the instrument has, or when the
    // instrument has none. For example, with 3 screens read and 2 returned, the 3 read screens are
    // kept.
    if (result.screens.size() == m_kor7->CustServScrs().size() || m_kor7->CustServScrs().isEmpty()) {
        m_kor7->CustServScrs() = result.screens;
    }
    for (const QString& line : records::afterApplyTemplateLines()) {
        log(line);
    }
    Enter(isSendUnit);
}

// ---- Writing the instrument back ---------------------------------------------------------------

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isSendUnit()
{
    const Guard g = guard();
    const DockFrameSettings s = settings();
    kor7::Kor7Image& image = m_kor7->EEImage();
    // Bit 0 is set on every non-empty slot 0 to 6. Bit 1 is also set, except on oxygen sensors
    // unless SetO2GasCalFlag is the string "True". For example, an oxygen slot 0 with "False" gets
    // bit 0 only.
    if (s.SoftwareType == SoftwareType::QC || FTemplate.FSetCalDueFlags) {
        log(QStringLiteral("Manually Setting Cal Due Flags"));
        for (int slot = 0; slot < 7; ++slot) {
            if (isEmptySlot(slot)) {
                continue;
            }
            image.SetSlotFlagBit0(slot);
            if (kor7::sensorGroup(sensorType(slot)) != kor7::SensorGroup::Oxygen ||
                s.SetO2GasCalFlag == QLatin1String("True")) {
                image.SetSlotFlagBit1(slot);
            }
        }
        // The pause comes after the flags are set and before the unit write. lost(g) is checked
        // once it ends.
        co_await QCoro::sleepFor(std::chrono::milliseconds(CalFlagsPauseMs));
        if (lost(g)) {
            co_return Wait();
        }
    }
    // Only slot 0 is checked, after the flags step, so a bit 1 that came with the template image
    // also triggers the warning.
    if (kor7::sensorGroup(sensorType(0)) == kor7::SensorGroup::Oxygen && image.SlotFlagBit1(0)) {
        log(QStringLiteral("WARNING: O2 Needs Nitrogen Gas Calibration.  Full Cal Date will NOT be Updated until "
                           "performed!!!!!!"));
    }
    const bool ok = co_await m_kor7->WriteUnitEE();
    if (lost(g)) {
        co_return Wait();
    }
    co_return ok ? Go(isSentUnit) : Wait(); // a failed write finalizes through its error event
}

TTestCycle::Next TTestCycle::enter_isSentUnit()
{
    log(QStringLiteral("UNIT Eeprom Updated"));
    // Starting at -1 means the first increment in enter_isSendSensor yields slot 0.
    m_s.FSensorSlot = -1;
    return Go(isSendSensor);
}

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isSendSensor()
{
    const Guard g = guard();
    // Each entry advances one slot. Empty slots are skipped by entering this state again, and
    // after slot 6 the screens follow.
    ++m_s.FSensorSlot;
    if (m_s.FSensorSlot > 6) {
        co_return Go(isSendCustServScrs);
    }
    if (isEmptySlot(m_s.FSensorSlot)) {
        co_return Go(isSendSensor);
    }
    panel0(QStringLiteral("Writing Sensor Slot ") + QString::number(m_s.FSensorSlot) + QStringLiteral("..."));
    const bool ok = co_await m_kor7->WriteSensorEE(quint8(m_s.FSensorSlot));
    if (lost(g)) {
        co_return Wait();
    }
    co_return repeatOrFail(ok, isSentSensor, isSendSensor, QStringLiteral("*** Error Writing SENSOR Eeprom ***"),
                           [this] { --m_s.FSensorSlot; }); // the same slot again
}

TTestCycle::Next TTestCycle::enter_isSentSensor()
{
    // The range check keeps gasName and isEmptySlot within slots 0 to 6.
    if (m_s.FSensorSlot >= 0 && m_s.FSensorSlot <= 6 && !isEmptySlot(m_s.FSensorSlot)) {
        log(QStringLiteral("Writing ") + gasName(m_s.FSensorSlot) + QStringLiteral(" SENSOR Eeprom"));
    }
    return Go(isSendSensor);
}

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isSendCustServScrs()
{
    // The template outcome alone decides whether the screens are written; without its flag the
    // step goes on to the dock test.
    if (!FTemplate.FWriteCustScreens) {
        co_return Go(isConfigUploaded);
    }
    const Guard g = guard();
    panel0(QStringLiteral("Updating CUSTOM STARTUP/SERVICE Screen Text..."));
    const bool ok = co_await m_kor7->WriteCustServScrs();
    if (lost(g)) {
        co_return Wait();
    }
    co_return repeatOrFail(ok, isSentCustServScrs, isSendCustServScrs, QStringLiteral("*** Error Writing Custom Screens ***"));
}

TTestCycle::Next TTestCycle::enter_isSentCustServScrs()
{
    log(QStringLiteral("Writing CUSTOM STARTUP/SERVICE Screen Text..."));
    return Go(isConfigUploaded);
}

QCoro::Task<TTestCycle::Next> TTestCycle::enter_isConfigUploaded()
{
    // With SkipCal set to the string "True", no test is sent and the cycle goes straight to
    // isMemory.
    if (settings().SkipCal == QLatin1String("True")) {
        co_return Go(isMemory);
    }
    const Guard g = guard();
    const bool sent = co_await sendTest(m_s.FTestCommand);
    if (lost(g)) {
        co_return Wait();
    }
    if (!sent) {
        // The dock refused to test: the instrument is released with a fault.
        log(QStringLiteral("*** Dock Did Not Start the Test ***"));
        // fault() marks the instrument before isFinalize releases it.
        fault();
        co_return Go(isFinalize);
    }
    co_return Wait(); // the dock tests the instrument and reports its result
}

} // namespace vx8
