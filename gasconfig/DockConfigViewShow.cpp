// The configuration record to the page and back, the edited mark and the control highlighting.
#include "gasconfig/DockConfigView.h"

#include "common/BusyCursor.h"
#include "common/Formatting.h"
#include "common/Prompter.h"
#include "common/Trace.h"
#include "docklink/CalderwickVX8Dock.h"
#include "transport/USBDevice.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>

namespace vx8 {

namespace {

// Marks a timed test as switched off. Any stored time outside 0 to 1439 is turned into this value
// when the page is shown.
constexpr qint32 TimedTestOff = 2147483647;

// The Base role is the background of edits and combo boxes; only that colour changes, and the rest
// of the widget's palette is kept.
void setBase(QWidget* w, const QColor& c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, c);
    w->setPalette(pal);
}

// The version is held in hundredths, with the minor part padded to two digits: 756 gives "7.56",
// 705 gives "7.05" and 1203 gives "12.03".
QString sprintfVersion(quint16 version)
{
    return QStringLiteral("%1.%2").arg(version / 100).arg(version % 100, 2, 10, QLatin1Char('0'));
}

} // namespace

// ---- Show --------------------------------------------------------------------------------------

QCoro::Task<void> TDockConfigView::ShowDockConfiguration()
{
    LocalDebugString(QStringLiteral("ShowDockConfiguration"));
    // m_showing blocks a second display while this one waits. It also makes UpdateConfigEditStatus
    // ignore the change signals raised while the controls are filled.
    if (m_showing || !m_dock) {
        co_return;
    }
    QPointer<TDockConfigView> self(this);
    QPointer<TCalderwickVX8Dock> link = m_dock;
    m_showing = true;
    std::optional<BusyCursor> cursor(std::in_place);

    // The backup battery is measured by the dock (ADC channel 1).
    const int battery = co_await link->LithiumBatVoltage();
    if (!self || !link) {
        co_return;
    }
    // The battery value counts only when the link reports fresh ADC counts after the read;
    // otherwise the field shows N/A.
    const bool batteryRead = link->AdcCountsFresh();
    DockConfigRecord& r = link->DockConfigRecord();
    const int type = softwareType();
    const QString sep = TimeSeparator();

    // Timed tests: docks below firmware 756 have none.
    if (r.FirmwareVersion < 756) {
        gbTimedBumpCal->hide();
        // The record is set to off as well, and CopyPageToRecord writes off for all three times
        // while this group is hidden.
        r.AutoBumpTime1 = r.AutoBumpTime2 = r.AutoBumpTime3 = TimedTestOff;
        for (int n = 0; n < 3; ++n) {
            edtAutoBump[size_t(n)]->clear();
            chkAutoCal[size_t(n)]->setChecked(false);
        }
    } else {
        gbTimedBumpCal->show();
        qint32* times[3] = {&r.AutoBumpTime1, &r.AutoBumpTime2, &r.AutoBumpTime3};
        for (int n = 0; n < 3; ++n) {
            // Valid times run from 0 to 1439, the minutes of one day. A stored 1440 or -1 becomes
            // off and its row is cleared; a valid row takes its auto-cal box from settings 20, 21
            // and 22.
            if (*times[n] > 1439 || *times[n] < 0) {
                *times[n] = TimedTestOff;
                edtAutoBump[size_t(n)]->clear();
                chkAutoCal[size_t(n)]->setChecked(false);
            } else {
                edtAutoBump[size_t(n)]->setText(TimeText(*times[n], sep));
                chkAutoCal[size_t(n)]->setChecked(link->GetDockSetting(20 + n));
            }
        }
    }

    // The inlets: a tab for every fitted valve (all four in SHOP and QC), loaded shortly after.
    for (int n = 0; n < 4; ++n) {
        TfraGasConfiguration* frame = fraGasConfiguration[size_t(n)];
        frame->SetDock(link);
        frame->SetInletIndex(n);
        const bool fitted = link->GetDockSetting(n);
        // Settings 0 to 3 flag the fitted inlets. Software types 100 and 999 show every tab and
        // pump button whatever the flags say.
        pgcGasSetup->setTabVisible(n, fitted || type == 100 || type == 999);
        rbPumpGas[size_t(n)]->setVisible(fitted || type == 100 || type == 999);
        frame->tmrLoadGasConfig->start();
    }
    pgcGasSetup->setCurrentIndex(0);

    // The hardware configuration.
    edtDockSerialNum->setText(FormatDockSerial(r.SerialNumber));
    // The serial can be edited only in types 100 and 999; UpdateControlHighlights greys it
    // otherwise.
    edtDockSerialNum->setReadOnly(!(type == 100 || type == 999));
    edtDockSoftVer->setText(sprintfVersion(r.FirmwareVersion));
    edtDockSoftVer->setToolTip(QStringLiteral("Protocol Version: ") + QString::number(r.ProtocolVersion));
    tbrLCDContrast->setValue(r.LCDContrast);
    cboIrDAConnectSpeed->setCurrentIndex(IrDAIndexOfMask(r.IrDASpeedMask));
    cboAudioSensitivity->setCurrentIndex(AudioSpanIndex(r.AudioSpan));
    cboAudioSensitivity->setToolTip(QStringLiteral("Audio Peak dBAs must be ") +
                                    QString::number(AudioSpanOfIndex(cboAudioSensitivity->currentIndex())) +
                                    QStringLiteral(" dBAs > the Audio Min"));
    // A value above 150 is reported and reset to 90 in the record only. The dock keeps its value
    // until the next write.
    if (r.AudioMin > 150) {
        prompter().error(QStringLiteral("The Audio Min testing parameter is out of range(") + QString::number(r.AudioMin) +
                         QStringLiteral(").") +
                         QStringLiteral(" This will cause errors when testing the audio alarms until this is corrected. "
                                        "The Audio Min has been set to the default.  Please update the dock "
                                        "configuration with \"Set Config\" button to correct the problem."));
        if (!self || !link) {
            co_return;
        }
        r.AudioMin = 90; // sent with the next "Set Config"
    }
    tbrAudioMin->setValue(r.AudioMin);
    tbrAudioMin->setToolTip(QStringLiteral("Audio Peak must be > ") + QString::number(tbrAudioMin->value()) +
                            QStringLiteral(" dBAs on Left Alarm and > ") + QString::number(tbrAudioMin->value() - 5) +
                            QStringLiteral(" on the Right Alarm"));
    // Index 1 when setting 2 or 3 is set, otherwise index 0.
    cboDockType->setCurrentIndex(link->GetDockSetting(2) || link->GetDockSetting(3) ? 1 : 0);
    // Setting 7 (on) wins over setting 6 (off); with neither set, No Change is selected. The
    // selected button is remembered so onAfterTestingChosen can tell a real change.
    if (link->GetDockSetting(7)) {
        rd_OnAfterTesting->setChecked(true);
    } else if (link->GetDockSetting(6)) {
        rd_OffAfterTesting->setChecked(true);
    } else {
        rb_InstrModeNoChange->setChecked(true);
    }
    m_afterTestingShown = qobject_cast<QRadioButton*>(m_afterTesting->checkedButton());
    chkO2BumpOptimize->setChecked(link->GetDockSetting(13));
    chkAirInletZero->setChecked(link->GetDockSetting(14));
    // The PIN is padded to four digits, so 42 shows as "0042".
    edtPIN->setText(QStringLiteral("%1").arg(r.AccessPIN, 4, 10, QLatin1Char('0')));
    chkCheckPIN->setChecked(link->GetDockSetting(10));
    chkWritePIN->setChecked(link->GetDockSetting(9));
    updatePinStatus();
    chkUseDockCalInterval->setChecked(link->GetDockSetting(11));
    // Intervals 1 to 180 map to indexes 0 to 179; any other value shows index 29, the entry for
    // 30.
    cboDockCalInterval->setCurrentIndex(r.CalInterval >= 1 && r.CalInterval <= 180 ? r.CalInterval - 1 : 29);

    // The advanced values.
    edtDockPumpFlow->setText(QString::number(r.PumpFlow));
    edtDockVisualSpan->setText(QString::number(r.VisualSpan));
    edtDockAudioSpan->setText(QString::number(r.AudioSpan));
    edtDockAudioMin->setText(QString::number(r.AudioMin));
    edtDockBumpLow->setText(QString::number(r.BumpLow));
    edtDockBumpHigh->setText(QString::number(r.BumpHigh));
    edtDockRecordCtr->setText(QString::number(r.RecordCount));
    edtDockFirstRec->setText(QString::number(r.FirstRecord));
    edtDockNextRec->setText(QString::number(r.NextRecord));
    edtMicGain->setText(QString::number(r.MicGain));
    edtProtoVer->setText(QString::number(r.ProtocolVersion));
    // The combo starts at low-flow point 11: 11 gives index 0, and the default index 30 stands for
    // 41.
    cbo_PumpLowFlow->setCurrentIndex(int(r.LowFlowPoint) - 11);

    // The backup battery.
    m_batteryLow = false;
    if (batteryRead) {
        // The reading is in hundredths of a volt: 287 shows "2.87 volts", and anything below 200
        // counts as low and turns the field red in UpdateControlHighlights.
        edtBattery->setText(QString::asprintf("%2.2f", battery / 100.0) + QStringLiteral(" volts"));
        m_batteryLow = battery < 200;
    } else {
        edtBattery->setText(QStringLiteral("N/A"));
    }
    edtBattery->setToolTip(m_batteryLow ? QStringLiteral("Memory backup battery is too low.") + QStringLiteral("\n\r") +
                                              QStringLiteral("Please contact Stravik to get replaced or test records "
                                                             "will be lost when dock is powered down.")
                                        : QString());

    status(0, QStringLiteral("Last Action: Configuration Retrieved at ") + now());
    // Status field 1 names the transport: USB when the link has a USB device, ETHERNET otherwise.
    status(1, link->USBDevice() ? QStringLiteral("USB") : QStringLiteral("ETHERNET"));

    // Setting 5 enables both Ethernet buttons; the e-mail button stays hidden and disabled here as
    // after a write.
    const bool ethernet = link->GetDockSetting(5);
    cmd_Ethernet->setEnabled(ethernet);
    cmd_TestIPAddress->setEnabled(ethernet);
    cmd_Email->hide();
    cmd_Email->setEnabled(false);

    gbDockMainInfo->setEnabled(true);
    pgcGasSetup->setEnabled(true);
    // Types 100 and 999 get the advanced values and lose the LCD, PIN and calibration-interval
    // groups; every other type gets the reverse.
    const bool shop = type == 100 || type == 999;
    gbDockAdvanced->setEnabled(shop);
    gbLCDDisplay->setEnabled(!shop);
    gbAccessPin->setEnabled(!shop);
    gbDockCalInterval->setEnabled(!shop);
    cbSetConfig->setEnabled(true);
    cbGetConfig->setEnabled(false);
    status(0, QStringLiteral("Last Action: Dock Configuration Received and Displayed..."));
    // Cleared before the highlights are redrawn, so later edits mark the page again.
    m_showing = false;
    cursor.reset();
    UpdateControlHighlights();
}

// ---- Keep --------------------------------------------------------------------------------------

void TDockConfigView::CopyPageToRecord()
{
    // Copies the page into the record and the dock settings, and runs before every write in
    // UpdateDockConfig. Text that does not parse or is out of range leaves the record's earlier
    // value in place.
    LocalDebugString(QStringLiteral("CopyPageToRecord"));
    if (!m_dock) {
        return;
    }
    TCalderwickVX8Dock* link = m_dock;
    DockConfigRecord& r = link->DockConfigRecord();
    const QString sep = TimeSeparator();

    link->SetDockSetting(11, chkUseDockCalInterval->isChecked());
    // With the box unchecked, the earlier interval stays in the record; only setting 11 records
    // that it is unused.
    if (chkUseDockCalInterval->isChecked()) {
        r.CalInterval = quint8(cboDockCalInterval->currentIndex() + 1);
    }
    // Any value from 0 to the full 32-bit range is accepted here, unlike the 1 to 99999 asked for
    // after a read.
    if (const auto serial = parseDecimal(edtDockSerialNum->text()); serial && *serial >= 0 && *serial <= 0xFFFFFFFFLL) {
        r.SerialNumber = quint32(*serial);
    }
    // Values 0 to 9999; "0042" is stored as 42, and "12345" leaves the old PIN.
    if (const auto pin = parseDecimal(edtPIN->text().trimmed()); pin && *pin >= 0 && *pin <= 9999) {
        r.AccessPIN = quint16(*pin);
    }
    link->SetDockSetting(9, chkWritePIN->isChecked());
    link->SetDockSetting(10, chkCheckPIN->isChecked());
    updatePinStatus();
    for (TfraGasConfiguration* frame : fraGasConfiguration) {
        frame->UpdateGasConfig();
    }
    for (int n = 0; n < 3; ++n) {
        link->SetDockSetting(20 + n, chkAutoCal[size_t(n)]->isChecked());
    }
    link->SetDockSetting(13, chkO2BumpOptimize->isChecked());
    link->SetDockSetting(14, chkAirInletZero->isChecked());
    // No Change leaves both settings false.
    link->SetDockSetting(6, rd_OffAfterTesting->isChecked());
    link->SetDockSetting(7, rd_OnAfterTesting->isChecked());
    r.LCDContrast = quint8(tbrLCDContrast->value());
    const auto flow = parseDecimal(edtDockPumpFlow->text());
    if (flow) {
        // The flow is clamped to 30 to 255: "20" stores 30 and "300" stores 255. Unreadable text
        // keeps the old value, raised to 30 if it is lower.
        r.PumpFlow = quint8(std::clamp<qint64>(*flow, 30, 255));
    } else if (r.PumpFlow < 30) {
        r.PumpFlow = 30;
    }
    r.AudioSpan = AudioSpanOfIndex(cboAudioSensitivity->currentIndex());
    r.IrDASpeedMask = IrDAMaskOfIndex(cboIrDAConnectSpeed->currentIndex());

    // The timed tests from their texts; one unreadable text turns all three off.
    qint32* times[3] = {&r.AutoBumpTime1, &r.AutoBumpTime2, &r.AutoBumpTime3};
    std::array<std::optional<qint32>, 3> parsed;
    bool allReadable = true;
    for (int n = 0; n < 3; ++n) {
        bool readable = true;
        // A hidden group yields no value for every row, so all three times become off.
        parsed[size_t(n)] = gbTimedBumpCal->isHidden() ? std::nullopt
                                                       : ParseKeptTime(edtAutoBump[size_t(n)]->text(), sep, &readable);
        allReadable = allReadable && readable;
    }
    // A readable row that gives no value turns off alone; a single unreadable row turns off all
    // three, whatever the other two hold.
    for (int n = 0; n < 3; ++n) {
        *times[n] = allReadable && parsed[size_t(n)] ? *parsed[size_t(n)] : TimedTestOff;
    }
    // In software type 100 the edits below run afterwards, so a readable Audio Min or Audio Span
    // text there overrides the slider and the combo.
    r.AudioMin = quint16(tbrAudioMin->value());

    if (softwareType() == 100) {
        // Writes the field only when the text parses within 0 to max, converted to the field's own
        // type; otherwise the field keeps its value.
        auto keep = [](QLineEdit* e, auto& field, qint64 max) {
            if (const auto v = parseDecimal(e->text()); v && *v >= 0 && *v <= max) {
                field = std::remove_reference_t<decltype(field)>(*v);
            }
        };
        keep(edtDockVisualSpan, r.VisualSpan, 65535);
        keep(edtDockAudioSpan, r.AudioSpan, 65535);
        keep(edtDockAudioMin, r.AudioMin, 65535);
        keep(edtDockBumpLow, r.BumpLow, 255);
        keep(edtDockBumpHigh, r.BumpHigh, 255);
        keep(edtDockRecordCtr, r.RecordCount, 65535);
        keep(edtDockFirstRec, r.FirstRecord, 0xFFFFFFFFLL);
        keep(edtDockNextRec, r.NextRecord, 0xFFFFFFFFLL);
        keep(edtMicGain, r.MicGain, 255);
        if (const auto v = parseDecimal(edtProtoVer->text()); v && *v >= 0 && *v <= 255) {
            r.ProtocolVersion = quint8(*v);
        } else {
            // An unreadable or out-of-range protocol version keeps the record's value and shows
            // "OR" in the edit.
            edtProtoVer->setText(QStringLiteral("OR"));
        }
        // No selection (index -1) keeps the record's value; index 30 stores 41.
        if (cbo_PumpLowFlow->currentIndex() >= 0) {
            r.LowFlowPoint = quint8(cbo_PumpLowFlow->currentIndex() + 11);
        }
    }
}

// ---- Edited mark and highlighting -------------------------------------------------------------

void TDockConfigView::UpdateConfigEditStatus()
{
    // Ignored while the page is being filled, and until the context reports that startup is
    // complete, so only real edits set the changed flag and the status text.
    if (m_showing) {
        return;
    }
    if (Context.StartUpCompleted && Context.StartUpCompleted()) {
        if (Context.SetConfigChanged) {
            Context.SetConfigChanged(true);
        }
        if (Context.SetStatusLook) {
            Context.SetStatusLook(true, true);
        }
        status(0, QStringLiteral("Last Action: Configuration Edited [Not Saved]"));
    }
}

// Clears the changed flag and resets the status look; called after a read, a successful write or
// an accepted Ethernet setup.
void TDockConfigView::DockConfigUpdated()
{
    LocalDebugString(QStringLiteral("DockConfigUpdated"));
    if (Context.SetConfigChanged) {
        Context.SetConfigChanged(false);
    }
    if (Context.SetStatusLook) {
        Context.SetStatusLook(false, true);
    }
    status(0, QStringLiteral("Last Action: Configuration Updated"));
}

// The listed controls are usable only while both the data group and the main-info group are
// enabled. Their edits and combos use the normal background when on and Midlight when off.
// Display-only fields always use Midlight, and the advanced edits follow the advanced group.
void TDockConfigView::UpdateControlHighlights()
{
    const bool on = gbDockData->isEnabled() && gbDockMainInfo->isEnabled();
    const QColor window = QApplication::palette().color(QPalette::Base);
    const QColor light = QApplication::palette().color(QPalette::Midlight);
    QList<QWidget*> controls{rbPumpOff, rbPumpAir, rd_OnAfterTesting, rd_OffAfterTesting, rb_InstrModeNoChange,
                             cboIrDAConnectSpeed, cboAudioSensitivity, cboDockType, cboDockCalInterval, tbrLCDContrast,
                             tbrAudioMin, tbrPumpSpeed, chkO2BumpOptimize, chkAirInletZero, edtPIN, chkCheckPIN,
                             chkUseDockCalInterval, cmd_GetLCDDisplay, memLCDDisplay};
    for (int n = 0; n < 4; ++n) {
        controls << rbPumpGas[size_t(n)];
    }
    for (int n = 0; n < 3; ++n) {
        controls << edtAutoBump[size_t(n)] << chkAutoCal[size_t(n)];
    }
    for (QWidget* w : controls) {
        w->setEnabled(on);
        if (qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w)) {
            setBase(w, on ? window : light);
        }
    }
    // Same rule as updatePinStatus: writing the PIN is offered only while PIN checking is off.
    chkWritePIN->setEnabled(on && !chkCheckPIN->isChecked());
    for (QLineEdit* e : {edtDockSoftVer, edtADC, edtADCMax}) {
        setBase(e, light);
    }
    setBase(edtBattery, m_batteryLow ? QColor(Qt::red) : light);
    // Editable only where it is not read-only and the controls are on; the background shows which.
    setBase(edtDockSerialNum, edtDockSerialNum->isReadOnly() || !on ? light : window);
    const bool advanced = gbDockAdvanced->isEnabled();
    for (QLineEdit* e : {edtDockPumpFlow, edtDockVisualSpan, edtDockAudioSpan, edtDockAudioMin, edtDockBumpLow,
                         edtDockBumpHigh, edtDockRecordCtr, edtDockFirstRec, edtDockNextRec, edtMicGain, edtProtoVer}) {
        setBase(e, advanced ? window : light);
    }
    setBase(cbo_PumpLowFlow, advanced ? window : light);
}

// Checking the PIN turns PIN writing off and locks it. Otherwise PIN writing follows the
// access-PIN group's enabled state, and the label names whichever mode is active.
void TDockConfigView::updatePinStatus()
{
    if (chkCheckPIN->isChecked()) {
        chkWritePIN->setChecked(false);
        chkWritePIN->setEnabled(false);
        lblPINStatus->setText(QStringLiteral("PIN Lock Enabled"));
    } else {
        chkWritePIN->setEnabled(gbAccessPin->isEnabled());
        lblPINStatus->setText(chkWritePIN->isChecked() ? QStringLiteral("PIN Lock Writing Enabled") : QString());
    }
}

// ---- Handlers of the editable controls ----------------------------------------------------------

bool TDockConfigView::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses on the three timed-test edits are filtered; every other object and event
    // goes to the base class.
    for (QLineEdit* e : edtAutoBump) {
        if (watched != e || event->type() != QEvent::KeyPress) {
            continue;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Keys with no text and the editing and navigation keys pass through unchanged.
        if (text.isEmpty() || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
            key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Return ||
            key->key() == Qt::Key_Enter) {
            return false;
        }
        // A single digit or the time separator passes; anything else, such as "a", beeps and is
        // swallowed.
        if (text == TimeSeparator() || (text.size() == 1 && text[0].isDigit())) {
            return false;
        }
        QApplication::beep();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TDockConfigView::connectEditHandlers()
{
    // setText does not emit textEdited, so only typing marks the page as edited, never the filling
    // done by ShowDockConfiguration.
    auto edited = [this] { UpdateConfigEditStatus(); };
    for (QLineEdit* e : {edtDockSerialNum, edtPIN, edtDockPumpFlow, edtDockVisualSpan, edtDockAudioSpan, edtDockAudioMin,
                         edtDockBumpLow, edtDockBumpHigh, edtDockRecordCtr, edtDockFirstRec, edtDockNextRec, edtMicGain,
                         edtProtoVer}) {
        connect(e, &QLineEdit::textEdited, this, edited);
    }
    for (int n = 0; n < 3; ++n) {
        QLineEdit* e = edtAutoBump[size_t(n)];
        connect(e, &QLineEdit::textEdited, this, edited);
        // On leaving a time edit its text is normalized; setText runs only when the text changed,
        // so an unchanged edit keeps its cursor.
        connect(e, &QLineEdit::editingFinished, this, [this, e] {
            QString text = e->text();
            NormalizeTimeEdit(text, TimeSeparator());
            if (text != e->text()) {
                e->setText(text);
            }
        });
        connect(chkAutoCal[size_t(n)], &QCheckBox::clicked, this, edited);
    }
    for (QSlider* s : {tbrLCDContrast, tbrAudioMin}) {
        // Both sliders share one handler, which refreshes the Audio Min tooltip and marks the page
        // edited.
        connect(s, &QSlider::valueChanged, this, [this] {
            tbrAudioMin->setToolTip(QStringLiteral("Audio Peak must be > ") + QString::number(tbrAudioMin->value()) +
                                    QStringLiteral(" dBAs on Left Alarm and > ") +
                                    QString::number(tbrAudioMin->value() - 5) + QStringLiteral(" on the Right Alarm"));
            UpdateConfigEditStatus();
        });
    }
    for (QCheckBox* c : {chkO2BumpOptimize, chkAirInletZero, chkWritePIN, chkUseDockCalInterval}) {
        connect(c, &QCheckBox::clicked, this, [this] {
            updatePinStatus();
            UpdateConfigEditStatus();
        });
    }
    connect(chkCheckPIN, &QCheckBox::clicked, this, [this] {
        updatePinStatus();
        UpdateConfigEditStatus();
    });
    // Unlike the other combos, the IrDA choice goes into the record at once as well as at
    // CopyPageToRecord.
    connect(cboIrDAConnectSpeed, &QComboBox::activated, this, [this](int index) {
        if (m_dock) {
            m_dock->DockConfigRecord().IrDASpeedMask = IrDAMaskOfIndex(index);
        }
        UpdateConfigEditStatus();
    });
    connect(cboAudioSensitivity, &QComboBox::activated, this, [this](int index) {
        cboAudioSensitivity->setToolTip(QStringLiteral("Audio Peak dBAs must be ") +
                                        QString::number(AudioSpanOfIndex(index)) + QStringLiteral(" dBAs > the Audio Min"));
        UpdateConfigEditStatus();
    });
    for (QComboBox* c : {cboDockCalInterval, cbo_PumpLowFlow, cboDockType}) {
        connect(c, &QComboBox::activated, this, edited);
    }
    connect(m_afterTesting, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton* b) { onAfterTestingChosen(qobject_cast<QRadioButton*>(b)); });

    // The coroutine handlers start when the signal fires; the tasks they return are not kept.
    connect(cbGetConfig, &QPushButton::clicked, this, [this] { cbGetConfigClick(); });
    connect(cbSetConfig, &QPushButton::clicked, this, [this] { cbSetConfigClick(); });
    connect(cbDockSetDefaults, &QPushButton::clicked, this, &TDockConfigView::cbDockSetDefaultsClick);
    connect(cmd_Advanced, &QPushButton::clicked, this, &TDockConfigView::cmd_AdvancedClick);
    connect(cmd_Ethernet, &QPushButton::clicked, this, &TDockConfigView::cmd_EthernetClick);
    connect(cmd_TestIPAddress, &QPushButton::clicked, this, &TDockConfigView::TestIPAddressRequested);

    connect(rbPumpOff, &QRadioButton::clicked, this, [this] { rbPumpOffClick(); });
    connect(rbPumpAir, &QRadioButton::clicked, this, [this] { rbPumpAirClick(); });
    for (int n = 0; n < 4; ++n) {
        connect(rbPumpGas[size_t(n)], &QRadioButton::clicked, this, [this, n] { rbPumpGasClick(n + 1); });
    }
    connect(tbrPumpSpeed, &QSlider::sliderReleased, this, [this] { tbrPumpSpeedExit(); });
    // The keys, the wheel and a click beside the handle move the bar without a release: the new
    // speed goes to the dock when the bar has rested, not once per step.
    connect(tbrPumpSpeed, &QSlider::actionTriggered, this, [this](int action) {
        // A drag (SliderMove) ends with a release, which already sends the speed; each other step
        // restarts the timer, so only a bar at rest sends.
        if (action != QAbstractSlider::SliderMove) {
            tmr_PumpSpeed->start();
        }
    });
    connect(tmr_PumpSpeed, &QTimer::timeout, this, [this] { tbrPumpSpeedExit(); });
    connect(cbReadADCounts, &QPushButton::clicked, this, [this] { cbReadADCountsClick(); });
    connect(chkADCAuto, &QCheckBox::clicked, this, [this] { chkADCAutoClick(); });
    // A tick reads again only while auto mode is checked, otherwise it stops the timer.
    connect(tmr_ADC, &QTimer::timeout, this, [this] {
        if (chkADCAuto->isChecked()) {
            cbReadADCountsClick();
        } else {
            tmr_ADC->stop();
        }
    });
    connect(cbAudioCal, &QPushButton::clicked, this, [this] { cbAudioCalClick(); });
    connect(cbGetDockTime, &QPushButton::clicked, this, [this] { cbGetDockTimeClick(); });
    connect(cbSetDockTime, &QPushButton::clicked, this, [this] { cbSetDockTimeClick(); });
    connect(cmd_GetLCDDisplay, &QPushButton::clicked, this, [this] { cmd_GetLCDDisplayClick(); });
}

// Choosing On asks once per view; after a confirmation it is not asked again. Declining switches
// to Off. No Change asks every time and falls back to Off when declined; Off needs no prompt.
// Settings 6 and 7 are written straight into the record.
void TDockConfigView::onAfterTestingChosen(QRadioButton* button)
{
    if (!button || !m_dock) {
        return;
    }
    QRadioButton* chosen = button;
    if (button == rd_OnAfterTesting && !m_keepOnAccepted) {
        if (prompter().confirm(QStringLiteral("WARNING: Selecting to keep the instrument on after testing will not "
                                              "charge the battery!") +
                                   QStringLiteral("\r\n\r\n") +
                                   QStringLiteral("Do you still want to keep the instrument on after testing?"),
                               Prompter::No)) {
            m_keepOnAccepted = true;
        } else {
            chosen = rd_OffAfterTesting;
        }
    } else if (button == rb_InstrModeNoChange) {
        if (!prompter().confirm(QStringLiteral("WARNING: If the instrument is on when entering the dock, the battery "
                                               "will not be charged after testing!") +
                                    QStringLiteral("\r\n\r\n") +
                                    QStringLiteral("Do you still want to keep the No Change option?"),
                                Prompter::No)) {
            chosen = rd_OffAfterTesting;
        }
    }
    // Checked again because the modal prompt may have let the dock go away.
    if (!m_dock) {
        return;
    }
    chosen->setChecked(true);
    // Only a choice different from the one shown before marks the page edited; clicking On while
    // On is shown changes nothing.
    const bool changed = chosen != m_afterTestingShown;
    m_afterTestingShown = chosen;
    m_dock->SetDockSetting(6, chosen == rd_OffAfterTesting);
    m_dock->SetDockSetting(7, chosen == rd_OnAfterTesting);
    if (changed) {
        UpdateConfigEditStatus();
    }
}

// Choosing CO2 warns that a zero-gas cylinder is needed and checks the air-inlet-zero box.
// setChecked emits no clicked signal, so setting 14 follows at the next CopyPageToRecord.
void TDockConfigView::onGasTypeChosen(int, const QString& type)
{
    UpdateConfigEditStatus();
    if (type == QLatin1String("CO2")) {
        prompter().warn(QStringLiteral("A gas cylinder containing 0PPM CO2 is required for zero calibration of IR CO2 "
                                       "sensor.  The \"Air Inlet as Zero Air\" option will be selected and the "
                                       "cylinder must be connected to calibrate this sensor.  ") +
                        QStringLiteral("\r\n\r\n") +
                        QStringLiteral("Please see the KOR7 reference manual for further details on CO2 calibration."));
        chkAirInletZero->setChecked(true);
    }
}

} // namespace vx8
