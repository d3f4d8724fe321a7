// The buttons of the "Dock" page: reading and writing the configuration, the preset values, the
// access-PIN group, and the service controls that act on the dock directly.
#include "gasconfig/DockConfigView.h"

#include "common/BusyCursor.h"
#include "common/Formatting.h"
#include "common/Prompter.h"
#include "common/Trace.h"
#include "docklink/CalderwickVX8Dock.h"
#include "gasconfig/EthernetSetupDialog.h"
#include "transport/USBDevice.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

namespace vx8 {

namespace {
void setTextColor(QLineEdit* e, const QColor& c)
{
    QPalette pal = e->palette();
    pal.setColor(QPalette::Text, c);
    e->setPalette(pal);
}
} // namespace

// Returns true at once when the link is already enabled. Otherwise it clears the USB device's
// halted state, when the link runs over USB, before asking the dock to enable. The copy into a
// QPointer lets the check after the await notice a link deleted meanwhile: a true answer from a
// vanished link still yields false.
QCoro::Task<bool> TDockConfigView::ensureLinkEnabled()
{
    QPointer<TCalderwickVX8Dock> link = m_dock;
    if (!link) {
        co_return false;
    }
    if (link->IsEnabled()) {
        co_return true;
    }
    if (TUSBDevice* usb = link->USBDevice()) {
        usb->SetHalted(false);
    }
    const bool enabled = co_await link->EnableDock(true);
    co_return enabled && link;
}

// Every record written carries the program's e-mail settings: a read leaves only filler there.
QCoro::Task<bool> TDockConfigView::writeConfiguration()
{
    // When the context supplies e-mail settings, dock setting 12 always mirrors their Enabled
    // flag. Only an enabled set is copied into the link and its configuration record before the
    // write, so a disabled set leaves the record's e-mail fields as they are.
    QPointer<TCalderwickVX8Dock> link = m_dock;
    if (!link) {
        co_return false;
    }
    if (Context.EmailSettings) {
        const dock::DockEmailSettings email = Context.EmailSettings();
        link->SetDockSetting(12, email.Enabled);
        if (email.Enabled) {
            link->SetEmailSettings(email);
            dock::applyEmailSettings(link->DockConfigRecord(), email);
        }
    }
    // The write uses whatever the record holds now, so callers that want the page's edits included
    // must call CopyPageToRecord first, as UpdateDockConfig does.
    const bool ok = co_await link->WriteConfiguration();
    co_return ok && link;
}

// The page is copied into the record, the link is enabled, and only then is the record written. On
// success the editing groups and Set Config are greyed and Get Config is enabled, so the page
// stays closed until a new read through ShowDockConfiguration enables the groups again.
QCoro::Task<bool> TDockConfigView::UpdateDockConfig()
{
    LocalDebugString(QStringLiteral("UpdateDockConfig"));
    // The view can be destroyed while a dock reply or a modal box is pending; every check of self
    // after such a wait stops before a member is touched.
    QPointer<TDockConfigView> self(this);
    if (!m_dock) {
        co_return false;
    }
    // Held in an optional so it can be released before the highlights are redrawn; an early
    // co_return releases it by destruction.
    std::optional<BusyCursor> cursor(std::in_place);
    CopyPageToRecord();
    const bool enabled = co_await ensureLinkEnabled();
    if (!self) {
        co_return false;
    }
    bool ok = false;
    if (enabled) {
        const bool written = co_await writeConfiguration();
        ok = written;
    }
    if (!self) {
        co_return false;
    }
    if (ok) {
        // Clears the changed mark before the success box, because the record and the dock now
        // match.
        DockConfigUpdated();
        for (QWidget* w : std::initializer_list<QWidget*>{gbDockMainInfo, pgcGasSetup, gbDockAdvanced, gbLCDDisplay,
                                                          gbAccessPin, gbDockCalInterval}) {
            w->setEnabled(false);
        }
        status(0, QStringLiteral("Dock Configuration Updated at ") + now());
        prompter().inform(QStringLiteral("Dock Configuration Updated!"));
        if (!self) {
            co_return false;
        }
        cbSetConfig->setEnabled(false);
        cmd_Ethernet->setEnabled(false);
        cmd_TestIPAddress->setEnabled(false);
        cmd_Email->hide();
        cmd_Email->setEnabled(false);
        cbGetConfig->setEnabled(true);
        // Both callbacks are optional and run only after a successful write, registration first.
        if (Context.RegisterDock) {
            Context.RegisterDock();
        }
        if (Context.ConfigurationSent) {
            Context.ConfigurationSent();
        }
    } else {
        // The edits stay in memory (and marked as not sent) so that "Set Config" can be repeated.
        status(0, QStringLiteral("Dock Configuration Failed at ") + now());
        prompter().error(QStringLiteral(
            "ERROR:  Configuration was NOT uploaded Successfully.  Check cable connections and try again."));
        if (!self) {
            co_return false;
        }
    }
    cursor.reset();
    UpdateControlHighlights();
    co_return ok;
}

// The rights check uses the context's callback when one is set, otherwise the view's own check
// with its prompter. After a successful send the access-PIN group is collapsed and the toggle text
// reset, so the page returns to the simple view.
QCoro::Task<bool> TDockConfigView::cbSetConfigClick()
{
    LocalDebugString(QStringLiteral("cbSetConfigClick"));
    QPointer<TDockConfigView> self(this);
    const bool allowed = Context.RightsCheck ? Context.RightsCheck(GuardedAction::SendDockConfiguration)
                                             : RightsCheck(GuardedAction::SendDockConfiguration, prompter());
    if (!allowed || !self) {
        co_return false;
    }
    const bool ok = co_await UpdateDockConfig();
    if (!self || !ok) {
        co_return false;
    }
    gbAccessPin->hide();
    cmd_Advanced->setText(QStringLiteral("Advanced >>"));
    DockConfigUpdated();
    co_return true;
}

// Enables the link, switches the dock to dock mode (its reply is not checked) and reads the
// configuration. A serial of 0 or above 99999 triggers a prompt: entering "12345" stores 12345 in
// the record only, "0" or "123456" shows an error and keeps the old serial, and a cancelled box or
// text that parseDecimal cannot read keeps it silently.
QCoro::Task<bool> TDockConfigView::cbGetConfigClick()
{
    LocalDebugString(QStringLiteral("cbGetConfigClick"));
    QPointer<TDockConfigView> self(this);
    QPointer<TCalderwickVX8Dock> link = m_dock;
    if (!link) {
        co_return false;
    }
    std::optional<BusyCursor> cursor(std::in_place);
    bool ok = co_await ensureLinkEnabled();
    if (ok && self && link) {
        co_await link->SetDockMode(true);
        // Reset so that a view or link lost after the mode switch counts as a failed read.
        ok = false;
        if (self && link) {
            const bool read = co_await link->GetConfiguration();
            ok = read;
        }
    }
    if (!self || !link) {
        co_return false;
    }
    if (ok) {
        const quint32 serial = link->DockConfigRecord().SerialNumber;
        if (serial == 0 || serial > 99999) {
            QString title = QStringLiteral("Dock Serial Number Out of Range");
            QString prompt =
                QStringLiteral("Please enter the Dock Serial Number and then send the configuration to the Dock");
            QString def = QStringLiteral("00000");
            const std::optional<QString> entry = co_await prompter().inputBox(title, prompt, def);
            if (!self || !link) {
                co_return false;
            }
            if (entry) {
                const auto value = parseDecimal(*entry);
                if (value && *value >= 1 && *value <= 99999) {
                    link->DockConfigRecord().SerialNumber = quint32(*value);
                } else if (value) {
                    prompter().error(QStringLiteral(
                        "Invalid Dock Serial Number! Please restart the program to enter the correct serial number"));
                }
            }
        }
        // Released before the display, which sets its own busy cursor while it waits for the
        // battery reading.
        cursor.reset();
        co_await ShowDockConfiguration();
        if (!self) {
            co_return false;
        }
        DockConfigUpdated();
    } else {
        // A failed read greys the same editing groups as a successful write does.
        for (QWidget* w : std::initializer_list<QWidget*>{gbDockMainInfo, pgcGasSetup, gbDockAdvanced, gbLCDDisplay,
                                                          gbAccessPin, gbDockCalInterval}) {
            w->setEnabled(false);
        }
        status(0, QStringLiteral("Last Action: ERROR Reading Dock Configuration"));
        cursor.reset();
        prompter().error(QStringLiteral("Error Reading Dock Configuration"));
        if (!self) {
            co_return false;
        }
    }
    UpdateControlHighlights();
    co_return ok;
}

// Puts preset values into the page controls; the record receives most of them only when
// CopyPageToRecord runs at Set Config. The IrDA mask and settings 14, 6 and 7 go straight into the
// record and match the air-inlet box and the Off-after-testing choice set here.
void TDockConfigView::cbDockSetDefaultsClick()
{
    LocalDebugString(QStringLiteral("cbDockSetDefaultsClick"));
    // Slider setValue calls emit valueChanged, whose handler calls UpdateConfigEditStatus; that
    // returns early while this flag is set.
    m_showing = true; // one edited mark at the end, not one per control
    edtDockPumpFlow->setText(QStringLiteral("75"));
    edtDockVisualSpan->setText(QStringLiteral("80"));
    cboAudioSensitivity->setCurrentIndex(AudioSpanIndex(5));
    edtDockAudioSpan->setText(QStringLiteral("5"));
    edtDockAudioMin->setText(QStringLiteral("90"));
    tbrAudioMin->setValue(90);
    edtDockBumpLow->setText(QStringLiteral("90"));
    edtDockBumpHigh->setText(QStringLiteral("120"));
    tbrLCDContrast->setValue(30);
    edtDockRecordCtr->setText(QStringLiteral("0"));
    edtDockFirstRec->setText(QStringLiteral("0"));
    edtDockNextRec->setText(QStringLiteral("0"));
    cbo_PumpLowFlow->setCurrentIndex(30);
    cboIrDAConnectSpeed->setCurrentIndex(5);
    edtMicGain->setText(QStringLiteral("85"));
    chkAirInletZero->setChecked(false);
    rd_OffAfterTesting->setChecked(true);
    // Kept in step so that a later click on Off is not counted as a change by
    // onAfterTestingChosen.
    m_afterTestingShown = rd_OffAfterTesting;
    if (m_dock) {
        m_dock->DockConfigRecord().IrDASpeedMask = 63;
        m_dock->SetDockSetting(14, false);
        m_dock->SetDockSetting(6, true);
        m_dock->SetDockSetting(7, false);
    }
    // Each inlet's gas type returns to the first entry, and its change handler is called directly.
    // Only inlet 1 is enabled; inlets 1 and 2 are installed, and all four when the dock type reads
    // "4 Gas Dock", so a two-gas dock ends with n = 0 and 1 installed.
    const bool fourGas = cboDockType->currentText() == QLatin1String("4 Gas Dock");
    for (int n = 0; n < 4; ++n) {
        TfraGasConfiguration* frame = fraGasConfiguration[size_t(n)];
        if (frame->cboDockGasType->count() > 0) {
            frame->cboDockGasType->setCurrentIndex(0);
            frame->cboDockGasTypeChange();
        }
        frame->chkGasEnabled->setChecked(n == 0);
        frame->chkGasInstalled->setChecked(n < 2 || fourGas);
    }
    m_showing = false;
    UpdateConfigEditStatus();
}

// Works as a toggle: hiding needs no rights, showing needs the AdvancedDockSettings right. The
// group counts as shown whenever it was not hidden explicitly, even while its parent is not
// visible.
void TDockConfigView::cmd_AdvancedClick()
{
    LocalDebugString(QStringLiteral("cmd_AdvancedClick"));
    if (gbAccessPin->isVisible() || !gbAccessPin->isHidden()) {
        gbAccessPin->hide();
        cmd_Advanced->setText(QStringLiteral("Advanced >>"));
        return;
    }
    const bool allowed = Context.RightsCheck ? Context.RightsCheck(GuardedAction::AdvancedDockSettings)
                                             : RightsCheck(GuardedAction::AdvancedDockSettings, prompter());
    if (!allowed) {
        return;
    }
    gbAccessPin->show();
    cmd_Advanced->setText(QStringLiteral("<< Simple"));
}

void TDockConfigView::cmd_EthernetClick()
{
    LocalDebugString(QStringLiteral("cmd_EthernetClick"));
    // The context's dialog is preferred; otherwise one dialog is created on the first click,
    // parented to this view, and reused afterwards.
    TfrmEthernetSetup* dialog = Context.EthernetDialog ? Context.EthernetDialog() : nullptr;
    if (!dialog) {
        if (!m_ownEthernetDialog) {
            m_ownEthernetDialog = new TfrmEthernetSetup(this, m_prompter);
        }
        dialog = m_ownEthernetDialog;
    }
    QPointer<TDockConfigView> self(this);
    dialog->SetDock(m_dock);
    dialog->SetSoftwareType(softwareType());
    const TfrmEthernetSetup::Result result = dialog->Execute();
    // Only an accepted dialog clears the changed mark; the status look is then set to (true, true)
    // after DockConfigUpdated has set it to (false, true).
    if (!self || result != TfrmEthernetSetup::Result::Accepted) {
        return;
    }
    DockConfigUpdated();
    if (Context.SetStatusLook) {
        Context.SetStatusLook(true, true);
    }
}

// WriteBack writes the record afterwards, SlaveFirst switches to dock mode first and needs an
// acknowledged reply, Silent suppresses the error boxes, and Count goes to ClearTestRecords. The
// configuration is read again after the clear; without WriteBack a successful read alone gives
// true.
QCoro::Task<bool> TDockConfigView::ClearDockEeprom(bool WriteBack, bool SlaveFirst, bool Silent, int Count)
{
    LocalDebugString(QStringLiteral("ClearDockEeprom"));
    QPointer<TDockConfigView> self(this);
    QPointer<TCalderwickVX8Dock> link = m_dock;
    if (!link) {
        co_return false;
    }
    if (SlaveFirst) {
        const dock::BusyReply slaved = co_await link->SetDockMode(true);
        if (!slaved.acknowledged || !self || !link) {
            co_return false;
        }
    }
    const bool cleared = co_await link->ClearTestRecords(Count);
    if (!self || !link) {
        co_return false;
    }
    if (!cleared) {
        if (!Silent) {
            prompter().error(QStringLiteral("Clearing of the Dock Eeprom FAILED!"));
        }
        co_return false;
    }
    const bool read = co_await link->GetConfiguration();
    if (!self || !link) {
        co_return false;
    }
    if (!read) {
        if (!Silent) {
            prompter().error(QStringLiteral("Downloading the Dock Eeprom FAILED!"));
        }
        co_return false;
    }
    // In software type 100 these three edits are copied back into the record by CopyPageToRecord,
    // so refreshing them keeps a later Set Config from restoring the counters from before the
    // clear.
    if (softwareType() == 100) {
        const DockConfigRecord& r = link->DockConfigRecord();
        edtDockRecordCtr->setText(QString::number(r.RecordCount));
        edtDockFirstRec->setText(QString::number(r.FirstRecord));
        edtDockNextRec->setText(QString::number(r.NextRecord));
    }
    if (!WriteBack) {
        co_return true;
    }
    const bool written = co_await writeConfiguration();
    if (!self) {
        co_return false;
    }
    DockConfigUpdated();
    co_return written;
}

void TDockConfigView::StartClearDockEepromRetries()
{
    // The run counter restarts, so each series allows seven attempts.
    m_clearRuns = 0;
    tmr_ClearDockEeprom->start();
}

// Each tick makes one attempt with SlaveFirst, Count 1 and no write-back. Runs 1 to 6 are silent
// and restart the timer after a failure; run 7 shows its errors and starts nothing more. Failing
// three times and then succeeding makes four runs and shows no message.
QCoro::Task<void> TDockConfigView::tmr_ClearDockEepromTimer()
{
    if (m_clearRunning) {
        co_return; // not re-entered while a run waits for the dock
    }
    QPointer<TDockConfigView> self(this);
    m_clearRunning = true;
    ++m_clearRuns;
    const bool last = m_clearRuns >= 7;
    const bool ok = co_await ClearDockEeprom(false, true, !last, 1);
    if (!self) {
        co_return;
    }
    m_clearRunning = false;
    if (!ok && !last) {
        tmr_ClearDockEeprom->start();
    }
}

// ---- Service controls ---------------------------------------------------------------------------

QCoro::Task<void> TDockConfigView::rbPumpOffClick()
{
    // Speed 0 on channel 0 stops the pump. Unlike sendPump, it neither enables the link nor
    // switches the dock mode, and it clears status field 0.
    QPointer<TDockConfigView> self(this);
    QPointer<TCalderwickVX8Dock> link = m_dock;
    if (!link) {
        co_return;
    }
    BusyCursor cursor;
    co_await link->SetPumpStatus(0, 0);
    if (self) {
        status(0, QString());
    }
}

// Channel 1 is the fresh-air inlet and channels 2 to 5 the gas inlets. The speed is read from the
// slider before the first await, so the value at the time of the click is sent. The link is
// enabled and switched to dock mode before the pump command.
QCoro::Task<void> TDockConfigView::sendPump(int channel)
{
    QPointer<TDockConfigView> self(this);
    QPointer<TCalderwickVX8Dock> link = m_dock;
    if (!link) {
        co_return;
    }
    BusyCursor cursor;
    const int speed = tbrPumpSpeed->value();
    const bool enabled = co_await ensureLinkEnabled();
    if (!self || !link || !enabled) {
        co_return;
    }
    co_await link->SetDockMode(true);
    if (!self || !link) {
        co_return;
    }
    co_await link->SetPumpStatus(speed, quint8(channel));
    if (!self) {
        co_return;
    }
    status(0, (channel == 1 ? QStringLiteral("Pump On(Fresh Air)| Speed = ") : QStringLiteral("Pump On(Gas)| Speed = ")) +
                  QString::number(speed) + QStringLiteral("%"));
}

QCoro::Task<void> TDockConfigView::rbPumpAirClick()
{
    co_await sendPump(1);
}

QCoro::Task<void> TDockConfigView::rbPumpGasClick(int inlet)
{
    // Inlet 1 becomes channel 2 and inlet 4 channel 5; an out-of-range inlet such as 7 is clamped
    // to 4 and gives channel 5.
    co_await sendPump(1 + qBound(1, inlet, 4));
}

// Called on slider release and when the rest timer fires. It resends the speed only to a pump
// already selected, without enabling the link or switching the mode. The channel comes from the
// checked radio button, and with Pump Off checked nothing is sent.
QCoro::Task<void> TDockConfigView::tbrPumpSpeedExit()
{
    UpdateConfigEditStatus();
    tbrPumpSpeed->setToolTip(QString::number(tbrPumpSpeed->value()) +
                             QStringLiteral("%.  Click on selected pump after changing."));
    int channel = 0;
    if (rbPumpAir->isChecked()) {
        channel = 1;
    }
    for (int n = 0; n < 4; ++n) {
        if (rbPumpGas[size_t(n)]->isChecked()) {
            // Same mapping as rbPumpGasClick: gas button n (from 0) is inlet n + 1 and channel n +
            // 2; the last checked button wins.
            channel = 2 + n;
        }
    }
    if (channel == 0 || !m_dock) {
        co_return;
    }
    QPointer<TDockConfigView> self(this);
    QPointer<TCalderwickVX8Dock> link = m_dock;
    const int speed = tbrPumpSpeed->value();
    co_await link->SetPumpStatus(speed, quint8(channel));
    if (!self) {
        co_return;
    }
    status(0, (channel == 1 ? QStringLiteral("Pump On(Fresh Air)| Speed = ") : QStringLiteral("Pump On(Gas)| Speed = ")) +
                  QString::number(speed) + QStringLiteral("%"));
}

// The timer is stopped first so that a tick cannot start a second read while this one waits. In
// auto mode channel 0 of the counts and of the peaks is shown, and each edit's colour flips on
// every fresh value so that a repeated number still shows that a reading arrived. The timer
// restarts only if the box is still checked.
QCoro::Task<void> TDockConfigView::cbReadADCountsClick()
{
    tmr_ADC->stop();
    QPointer<TDockConfigView> self(this);
    QPointer<TCalderwickVX8Dock> link = m_dock;
    if (!link) {
        co_return;
    }
    BusyCursor cursor;
    if (chkADCAuto->isChecked()) {
        const bool counts = co_await link->GetAdcCounts();
        if (!self || !link) {
            co_return;
        }
        if (counts) {
            edtADC->setText(QString::number(link->AdcCounts()[0]));
            m_adcGreen = !m_adcGreen;
            setTextColor(edtADC, m_adcGreen ? QColor(Qt::darkGreen) : QColor(Qt::black));
        }
        const bool peaks = co_await link->GetAdcPeaks();
        if (!self || !link) {
            co_return;
        }
        if (peaks) {
            edtADCMax->setText(QString::number(link->AdcPeaks()[0]));
            m_adcMaxGreen = !m_adcMaxGreen;
            setTextColor(edtADCMax, m_adcMaxGreen ? QColor(Qt::darkGreen) : QColor(Qt::black));
        }
        if (chkADCAuto->isChecked()) {
            tmr_ADC->start();
        }
        co_return;
    }
    // Manual mode: all four channels go to status field 2 and into an information box.
    const bool counts = co_await link->GetAdcCounts();
    if (!self || !link || !counts) {
        co_return;
    }
    const dock::AdcValues& v = link->AdcCounts();
    const QString text = QStringLiteral("CH0 (audio) = ") + QString::number(v[0]) + QStringLiteral("    CH1 (bat) = ") +
                         QString::number(v[1]) + QStringLiteral("    CH2 (photo) = ") + QString::number(v[2]) +
                         QStringLiteral("    CH3 (pump) = ") + QString::number(v[3]);
    status(2, text);
    prompter().inform(text);
}

// Unchecking stops polling and shows the audio-calibration button again. Checking first resets the
// dock's peaks; only then is the max field zeroed, the calibration button hidden and polling
// started. A failed reset shows a warning and leaves polling off while the box stays checked.
QCoro::Task<void> TDockConfigView::chkADCAutoClick()
{
    if (!chkADCAuto->isChecked()) {
        tmr_ADC->stop();
        cbAudioCal->show();
        co_return;
    }
    QPointer<TDockConfigView> self(this);
    QPointer<TCalderwickVX8Dock> link = m_dock;
    if (!link) {
        co_return;
    }
    BusyCursor cursor;
    const bool ok = co_await link->ResetAdcPeaks();
    if (!self) {
        co_return;
    }
    if (ok) {
        edtADCMax->setText(QStringLiteral("0"));
        cbAudioCal->hide();
        tmr_ADC->start();
    } else {
        prompter().warn(QStringLiteral("ADC Peak Counts could not be reset."));
    }
}

// A cancelled, blank or non-numeric entry ends without a message. Only levels strictly between 90
// and 130 are used, so 90 and 130 themselves are rejected. After a successful calibration the
// record's MicGain is shown and the page is marked edited.
QCoro::Task<void> TDockConfigView::cbAudioCalClick()
{
    if (!m_dock) {
        co_return;
    }
    QPointer<TDockConfigView> self(this);
    QString title = QStringLiteral("Reference Audio Level");
    QString prompt = QStringLiteral("Enter Reference Audio Level");
    const std::optional<QString> answer = co_await prompter().inputBox(title, prompt, QString());
    if (!self || !answer || answer->trimmed().isEmpty() || !m_dock) {
        co_return;
    }
    bool numeric = false;
    const double level = answer->trimmed().toDouble(&numeric);
    if (!numeric) {
        co_return;
    }
    if (!(level > 90 && level < 130)) {
        prompter().error(QStringLiteral("Please enter a Reference Audio Level between 90 and 130"));
        co_return;
    }
    if (m_dock->CalibrateAudioGain(level)) {
        prompter().inform(QStringLiteral("Calibration Completed!"));
        if (m_dock) {
            edtMicGain->setText(QString::number(m_dock->DockConfigRecord().MicGain));
            UpdateConfigEditStatus();
        }
    } else {
        prompter().error(QStringLiteral("Calibration FAILED!!!"));
    }
}

QCoro::Task<void> TDockConfigView::cbGetDockTimeClick()
{
    QPointer<TDockConfigView> self(this);
    QPointer<TCalderwickVX8Dock> link = m_dock;
    if (!link) {
        co_return;
    }
    std::optional<BusyCursor> cursor(std::in_place);
    const bool ok = co_await link->GetDateTime();
    if (!self || !link) {
        co_return;
    }
    cursor.reset();
    if (ok) {
        status(0, QStringLiteral("Last Action: Reading Dock Date/Time"));
        const QDateTime t = link->DateTime();
        // The context's formatter is used when set, otherwise the locale's short format.
        prompter().inform(Context.FormatDateTime ? Context.FormatDateTime(t) : QLocale().toString(t, QLocale::ShortFormat));
    } else {
        status(0, QStringLiteral("Last Action: ERROR Reading Dock Date/Time"));
        prompter().error(QStringLiteral("ERROR Reading Dock Date/Time"));
    }
}

QCoro::Task<void> TDockConfigView::cbSetDockTimeClick()
{
    QPointer<TDockConfigView> self(this);
    QPointer<TCalderwickVX8Dock> link = m_dock;
    if (!link) {
        co_return;
    }
    std::optional<BusyCursor> cursor(std::in_place);
    // Sends the computer's current local date and time.
    const bool ok = co_await link->SetDateTime(QDateTime::currentDateTime());
    if (!self) {
        co_return;
    }
    cursor.reset();
    if (ok) {
        status(0, QStringLiteral("Last Action: Dock Time Updated at ") + now());
        prompter().inform(QStringLiteral("Dock time is set!"));
    } else {
        status(0, QStringLiteral("Last Action: ERROR Setting Date/Time") + now());
        prompter().error(QStringLiteral("ERROR: Setting Dock Time/Date!"));
    }
}

QCoro::Task<void> TDockConfigView::cmd_GetLCDDisplayClick()
{
    QPointer<TDockConfigView> self(this);
    QPointer<TCalderwickVX8Dock> link = m_dock;
    if (!link) {
        co_return;
    }
    // Both display lines are fetched one after the other; the memo is cleared first so only the
    // latest two lines remain, and the label records when they were read.
    BusyCursor cursor;
    memLCDDisplay->clear();
    const QString line0 = co_await link->LCDLine0Text();
    if (!self || !link) {
        co_return;
    }
    memLCDDisplay->appendPlainText(line0);
    const QString line1 = co_await link->LCDLine1Text();
    if (!self) {
        co_return;
    }
    memLCDDisplay->appendPlainText(line1);
    lblLCDDisplay->setText(QStringLiteral(" * as of ") + now());
}

} // namespace vx8
