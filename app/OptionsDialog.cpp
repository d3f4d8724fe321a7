/*
 * Implements the non-modal Options dialog, whose three tabs edit part of TGlobalVars: dock and
 * instrument time-outs, gas lot and order numbers, calibration flags, certificate printing and the
 * instrument fault sound. Each show started by code centres the dialog on its owner and reloads
 * every control from the settings through FormShow and LoadControls. The settings change only on
 * OK, in UpdateGlobalOptions; they are then saved, and OnGlobalDockUpdate passes the calibration
 * flags on. Fields set in Environment (vars, prompter, sounds folder, printer check, save
 * callback) replace the program-wide defaults. m_shownSound and m_selectedSound carry the fault
 * sound between the list, the Play button and OK.
 */
#include "app/OptionsDialog.h"

#include "app/GlobalVars.h"
#include "app/MainWindow.h"
#include "app/RegistrySettings.h"
#include "app/WavePlayer.h"
#include "common/ProgramFolder.h"
#include "common/Prompter.h"
#include "common/Registry.h"
#include "common/Trace.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vx8 {

namespace {

// One tooltip shared by the lot number and the purchase order number fields.
const QString LotHint =
    QStringLiteral("This value will be logged with each calibration to help with Gas Tank tracking");

// Flags are kept as the texts "True" and "False", the form TGlobalVars::isTrue reads back when the
// controls are loaded.
QString flagText(const QCheckBox* box)
{
    return box->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
}

// Fills the list with the values and selects the entry at `index`. A setting whose index lies
// outside the list gets an entry of its own (in numeric order) and that entry is selected, so that
// OK stores exactly the setting unless the user chose another entry.
void fillAndSelect(QComboBox* box, const QList<int>& values, int index, int setting)
{
    box->clear();
    for (const int v : values) {
        box->addItem(QString::number(v), v);
    }
    if (index >= 0 && index < values.size()) {
        box->setCurrentIndex(index);
        return;
    }
    // Zero and negative settings are never offered, so the box is left without a current entry and
    // selectedValue later keeps the stored value.
    if (setting < 1) {
        box->setCurrentIndex(-1); // not a value any list could hold: no selection
        return;
    }
    // The new entry goes before the first larger value. For example, with the list 5..30 and a
    // stored time-out of 3, the index 3/5-1 is -1, so 3 is inserted at position 0 and selected.
    int at = 0;
    while (at < box->count() && box->itemData(at).toInt() < setting) {
        ++at;
    }
    box->insertItem(at, QString::number(setting), setting);
    box->setCurrentIndex(at);
}

// The value of the selected entry; the current setting when nothing is selected.
int selectedValue(const QComboBox* box, int current)
{
    // Nothing selected: the setting stays as it is rather than becoming zero.
    if (box->currentIndex() < 0) {
        return current;
    }
    bool ok = false;
    const int v = box->currentData().toInt(&ok);
    // An entry without a positive whole number also leaves the setting unchanged.
    return ok && v > 0 ? v : current;
}

// Both ends are included: range(5, 30, 5) gives 5, 10, 15, 20, 25 and 30, and range(1, 10) gives
// ten values.
QList<int> range(int first, int last, int step = 1)
{
    QList<int> values;
    for (int v = first; v <= last; v += step) {
        values << v;
    }
    return values;
}

QLabel* label(const QString& text, QWidget* buddy)
{
    auto* l = new QLabel(text);
    // The buddy ties the label to the control it names, so that focus and accessibility follow it.
    l->setBuddy(buddy);
    return l;
}

} // namespace

// The controls must exist before the wave player is attached, because the player's finished
// handler re-enables the Play button.
TfrmOptions1::TfrmOptions1(Environment env, QWidget* owner) : QDialog(owner), m_env(std::move(env))
{
    setObjectName(QStringLiteral("frmOptions1"));
    setWindowTitle(QStringLiteral("Options"));
    setModal(false);
    build();
    SetWavePlayer(new TWavePlayer(this));
    // Fixed border: the designed size, unless the fonts of this desktop need a little more.
    setFixedSize(QSize(365, 194).expandedTo(sizeHint()));
}

TfrmOptions1::~TfrmOptions1() = default;

// Creates the three tab pages with their grids, then the OK and Cancel row under the tabs, and
// connects the handlers last, after every control they touch exists. Controls are created without
// a parent and are owned through the layout that places them.
void TfrmOptions1::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    outer->setSpacing(4);
    pge_Options = new QTabWidget(this);
    pge_Options->setObjectName(QStringLiteral("pge_Options"));
    outer->addWidget(pge_Options);

    // ---- "Dock" ----
    tsOptDock = new QWidget;
    tsOptDock->setObjectName(QStringLiteral("tsOptDock"));
    cboExpressDockTimeout = new QComboBox;
    cboExpressDockTimeout->setObjectName(QStringLiteral("cboExpressDockTimeout"));
    cboExpressDockTimeout->setToolTip(QStringLiteral(
        "Time the software will wait for a reponse to command or a Network Ping sent to the Dock"));
    edt_CalGasLotNum = new QLineEdit;
    edt_CalGasLotNum->setObjectName(QStringLiteral("edt_CalGasLotNum"));
    // The same 25-character limit applies to both gas fields; longer pasted text is cut to it.
    edt_CalGasLotNum->setMaxLength(25);
    edt_CalGasLotNum->setToolTip(LotHint);
    edt_CalGasPONum = new QLineEdit;
    edt_CalGasPONum->setObjectName(QStringLiteral("edt_CalGasPONum"));
    edt_CalGasPONum->setMaxLength(25);
    edt_CalGasPONum->setToolTip(LotHint);
    chk_PlayInstrFaultTone = new QCheckBox(QStringLiteral("Play Sound on Instrument Fault"));
    chk_PlayInstrFaultTone->setObjectName(QStringLiteral("chk_PlayInstrFaultTone"));
    cbo_SoundList = new QComboBox;
    cbo_SoundList->setObjectName(QStringLiteral("cbo_SoundList"));
    // The list is kept to about twelve characters wide so that the Play button stays beside it on
    // the fixed-size dialog.
    cbo_SoundList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbo_SoundList->setMinimumContentsLength(12);
    cb_PlayWAV = new QPushButton(QStringLiteral("Play"));
    cb_PlayWAV->setObjectName(QStringLiteral("cb_PlayWAV"));
    {
        auto* g = new QGridLayout(tsOptDock);
        g->setContentsMargins(6, 6, 6, 4);
        g->setHorizontalSpacing(6);
        g->setVerticalSpacing(3);
        g->addWidget(label(QStringLiteral("Dock Timeout (secs):"), cboExpressDockTimeout), 0, 0);
        g->addWidget(cboExpressDockTimeout, 0, 1, Qt::AlignLeft);
        g->addWidget(label(QStringLiteral("Cal Gas Lot #"), edt_CalGasLotNum), 1, 0);
        g->addWidget(edt_CalGasLotNum, 1, 1, 1, 2);
        g->addWidget(label(QStringLiteral("Cal Gas PO #"), edt_CalGasPONum), 2, 0);
        g->addWidget(edt_CalGasPONum, 2, 1, 1, 2);
        g->addWidget(chk_PlayInstrFaultTone, 3, 0, 1, 3);
        auto* sound = new QHBoxLayout;
        sound->setSpacing(4);
        sound->addWidget(cbo_SoundList, 1);
        sound->addWidget(cb_PlayWAV);
        g->addLayout(sound, 4, 0, 1, 3);
        // The empty third column takes the spare width, so the time-out box keeps its own size
        // next to its label.
        g->setColumnStretch(2, 1);
        g->setRowStretch(5, 1);
    }
    pge_Options->addTab(tsOptDock, QStringLiteral("Dock"));

    // ---- instrument page ----
    tsOptInstr = new QWidget;
    tsOptInstr->setObjectName(QStringLiteral("tsOptInstr"));
    cboMLCmdTimeout = new QComboBox;
    cboMLCmdTimeout->setObjectName(QStringLiteral("cboMLCmdTimeout"));
    cboMLCmdTimeout->setToolTip(QStringLiteral(
        "Length of time the software will wait for a reponse to command sent to the Mellic/Ltd"));
    cboCalDueReminder = new QComboBox;
    cboCalDueReminder->setObjectName(QStringLiteral("cboCalDueReminder"));
    cboCalDueReminder->setMaxVisibleItems(15);
    cboCalDueReminder->setToolTip(QStringLiteral("This value will be used if selected Template does not have a set "
                                                 "value and for Standalone records logged in Dock"));
    grpCalibrationOptions = new QGroupBox(QStringLiteral("Calibration Options"));
    grpCalibrationOptions->setObjectName(QStringLiteral("grpCalibrationOptions"));
    chk_CalibrateNow = new QCheckBox(QStringLiteral("Calibrate Now"));
    chk_CalibrateNow->setObjectName(QStringLiteral("chk_CalibrateNow"));
    chk_CalibrateNow->setToolTip(
        QStringLiteral("This option will force the instrument to Zero and Span Calibrate  everytime"));
    chk_SkipCal = new QCheckBox(QStringLiteral("Skip Calibration"));
    chk_SkipCal->setObjectName(QStringLiteral("chk_SkipCal"));
    chk_SkipCal->setToolTip(QStringLiteral("This option will skip calibration and only apply the assignment "
                                           "template.  No record will be made in database."));
    chkUpgradeInstr = new QCheckBox(QStringLiteral("Upgrade Instrument"));
    chkUpgradeInstr->setObjectName(QStringLiteral("chkUpgradeInstr"));
    chkUpgradeInstr->setToolTip(QStringLiteral("This option will check and upgrade Quorra flash if needed. "
                                               "Downloading MUST BE enabled from a Vexa Template."));
    {
        auto* box = new QVBoxLayout(grpCalibrationOptions);
        box->setContentsMargins(6, 4, 6, 4);
        box->setSpacing(2);
        box->addWidget(chk_CalibrateNow);
        box->addWidget(chk_SkipCal);
        auto* g = new QGridLayout(tsOptInstr);
        g->setContentsMargins(6, 6, 6, 4);
        g->setHorizontalSpacing(6);
        g->setVerticalSpacing(3);
        g->addWidget(label(QStringLiteral("Instrument Timeout (secs):"), cboMLCmdTimeout), 0, 0);
        g->addWidget(cboMLCmdTimeout, 0, 1, Qt::AlignLeft);
        g->addWidget(label(QStringLiteral("Cal Due Reminder (days):"), cboCalDueReminder), 1, 0);
        g->addWidget(cboCalDueReminder, 1, 1, Qt::AlignLeft);
        g->addWidget(grpCalibrationOptions, 2, 0, 1, 2);
        g->addWidget(chkUpgradeInstr, 3, 0, 1, 2);
        g->setColumnStretch(2, 1);
        g->setRowStretch(4, 1);
    }
    // The instrument tab's text is set again on every load by LoadControls.
    pge_Options->addTab(tsOptInstr, QStringLiteral("KOR7"));

    // ---- "Certificates" ----
    tsOptCertificates = new QWidget;
    tsOptCertificates->setObjectName(QStringLiteral("tsOptCertificates"));
    chkPrintCalCertificates = new QCheckBox(QStringLiteral("Print Cal Certificates"));
    chkPrintCalCertificates->setObjectName(QStringLiteral("chkPrintCalCertificates"));
    chkPrintCalCertificates->setToolTip(
        QStringLiteral("Forces the software to print a Calibration Certificate after every successful Cal"));
    chkPrintBumpCertificates = new QCheckBox(QStringLiteral("Print Bump Certificates"));
    chkPrintBumpCertificates->setObjectName(QStringLiteral("chkPrintBumpCertificates"));
    chkPrintBumpCertificates->setToolTip(
        QStringLiteral("Forces the software to print a Bump Certificate after every successful Bump"));
    {
        auto* v = new QVBoxLayout(tsOptCertificates);
        v->setContentsMargins(6, 6, 6, 4);
        v->addWidget(chkPrintCalCertificates);
        v->addWidget(chkPrintBumpCertificates);
        v->addStretch(1);
    }
    pge_Options->addTab(tsOptCertificates, QStringLiteral("Certificates"));

    // ---- buttons ----
    cmbOK = new QPushButton(QStringLiteral("&OK"));
    cmbOK->setObjectName(QStringLiteral("cmbOK"));
    // Enter presses OK, which applies and saves the settings.
    cmbOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("&Cancel"));
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmbOK);
    buttons->addWidget(cmdCancel);
    outer->addLayout(buttons);

    connect(cmbOK, &QPushButton::clicked, this, &TfrmOptions1::cmbOKClick);
    connect(cmdCancel, &QPushButton::clicked, this, &TfrmOptions1::cmdCancelClick);
    connect(cb_PlayWAV, &QPushButton::clicked, this, &TfrmOptions1::cb_PlayWAVClick);
    // A choice of the user (not the filling of the list).
    connect(cbo_SoundList, &QComboBox::activated, this, &TfrmOptions1::cbo_SoundListChange);
    // The exclusion holds however a box becomes checked, also while the controls are loaded.
    connect(chk_CalibrateNow, &QCheckBox::toggled, this, &TfrmOptions1::chk_CalibrateNowClick);
    connect(chk_SkipCal, &QCheckBox::toggled, this, &TfrmOptions1::chk_SkipCalClick);
    // Only the user's click checks for the firmware file.
    connect(chkUpgradeInstr, &QCheckBox::clicked, this, &TfrmOptions1::chkUpgradeInstrClick);
}

// Replaces the player that sounds are played with. A player that belongs to this dialog is
// released, the new one is adopted as a child, and passing the current player again changes
// nothing, so that player is never deleted.
void TfrmOptions1::SetWavePlayer(TWavePlayer* player)
{
    if (player == m_player) {
        return;
    }
    if (m_player && m_player->parent() == this) {
        // The deletion waits for the event loop, so a player that is still emitting a signal is
        // not destroyed during it.
        m_player->deleteLater();
    }
    m_player = player;
    if (m_player) {
        m_player->setParent(this);
        m_player->setObjectName(QStringLiteral("StockAudioPlayer1"));
        // "Play" can be pressed again once the sound has ended.
        connect(m_player, &TWavePlayer::finished, this, [this] { cb_PlayWAV->setEnabled(true); });
        // Errors reported after playback has started reach the user in the same way as a failed
        // start in cb_PlayWAVClick.
        connect(m_player, &TWavePlayer::failed, this, [this](const QString& text) { prompter().error(text); });
    }
}

TGlobalVars* TfrmOptions1::Vars() const
{
    // Can return null when neither the environment nor the program has globals; every caller stops
    // in that case.
    return m_env.vars ? m_env.vars : GlobalVars();
}

Prompter& TfrmOptions1::prompter() const
{
    return m_env.prompter ? *m_env.prompter : Prompter::instance();
}

QString TfrmOptions1::SoundsFolder() const
{
    // The folder always ends in '/' because callers append a file name directly, so
    // "C:/App/Sounds" becomes "C:/App/Sounds/".
    QString folder = m_env.soundsFolder.isEmpty() ? programPath(QStringLiteral("Sounds/")) : m_env.soundsFolder;
    if (!folder.endsWith(u'/')) {
        folder += u'/';
    }
    return folder;
}

void TfrmOptions1::showEvent(QShowEvent* event)
{
    // Only shows started by code reload the controls; a show from the window system, such as
    // restoring from minimised, keeps what the user has typed so far.
    if (!event->spontaneous()) {
        if (QWidget* owner = parentWidget()) {
            QRect r = frameGeometry();
            // The dialog is centred on the owner's top-level window, not on the owner widget
            // itself.
            r.moveCenter(owner->window()->frameGeometry().center());
            move(r.topLeft());
        }
        FormShow();
    }
    QDialog::showEvent(event);
}

void TfrmOptions1::FormShow()
{
    LocalDebugString(QStringLiteral("FormShow"));
    LoadControls();
}

// Overwrites every control from the current settings and discards unsaved edits; without globals
// the controls keep what they show.
void TfrmOptions1::LoadControls()
{
    LocalDebugString(QStringLiteral("LoadControls"));
    TGlobalVars* v = Vars();
    if (!v) {
        return;
    }
    // 1. The instrument page, the reminder list.
    pge_Options->setTabText(pge_Options->indexOf(tsOptInstr), QStringLiteral("KOR7"));
    // 2.
    LoadSoundList();
    // 3. Every control from the settings, in this order: "Calibrate Now" is set after "Skip
    // Calibration", so when both were stored as "True" only "Calibrate Now" stays checked.
    fillAndSelect(cboExpressDockTimeout, range(1, 10), v->DockTimeout - 1, v->DockTimeout);
    chk_SkipCal->setChecked(TGlobalVars::isTrue(v->SkipCal));
    chk_CalibrateNow->setChecked(TGlobalVars::isTrue(v->CalNow));
    chkUpgradeInstr->setChecked(TGlobalVars::isTrue(v->FlashInstr));
    // The list holds 5, 10, ... 30 seconds and the index is the setting divided by 5, minus one;
    // for 20 that is 3, the entry "20".
    fillAndSelect(cboMLCmdTimeout, range(5, 30, 5), v->InstrCommandTimeout / 5 - 1, v->InstrCommandTimeout);
    chkPrintCalCertificates->setChecked(TGlobalVars::isTrue(v->PrintCalCerticate));
    chkPrintBumpCertificates->setChecked(TGlobalVars::isTrue(v->PrintBumpCerticate));
    edt_CalGasLotNum->setText(v->CalGasLotNum);
    edt_CalGasPONum->setText(v->CalGasPONum);
    // Values from 1 to 180 days; a stored 200 gives index 199, which is outside the list, so an
    // entry "200" is appended and selected.
    fillAndSelect(cboCalDueReminder, range(1, 180), v->CalDueReminderInterval - 1, v->CalDueReminderInterval);
    chk_PlayInstrFaultTone->setChecked(TGlobalVars::isTrue(v->PlaySoundOnFault));
    // This runs after LoadSoundList, which set m_shownSound; a name missing from the list gives -1
    // and so no selection.
    cbo_SoundList->setCurrentIndex(m_shownSound.isEmpty() ? -1 : cbo_SoundList->findText(m_shownSound));
    // Play starts enabled after each load, whatever state the last playback left it in.
    cb_PlayWAV->setEnabled(true);
}

// Rebuilds the sound list from the sounds folder and decides which stored sound is shown. The same
// reload applies each time the dialog is shown.
void TfrmOptions1::LoadSoundList()
{
    LocalDebugString(QStringLiteral("LoadSoundList"));
    const QString folder = SoundsFolder();
    cbo_SoundList->clear();
    cbo_SoundList->setToolTip(QStringLiteral("Sound Files Folder: ") + folder);
    // "*.wav" in any case of letters, files only, by name.
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
    cbo_SoundList->addItems(names);
    // A stored sound whose file has gone is not offered again; OK then stores no sound unless one
    // is chosen. The settings themselves change only with OK.
    m_shownSound.clear();
    if (TGlobalVars* v = Vars()) {
        m_shownSound = v->FaultSoundFile.trimmed();
    }
    // Example: a stored "alarm.wav" whose file was deleted is dropped and the fault-tone box is
    // unchecked; an empty name leaves the box as the settings had it.
    if (m_shownSound.isEmpty() || !QFileInfo(folder + m_shownSound).isFile()) {
        if (!m_shownSound.isEmpty()) {
            chk_PlayInstrFaultTone->setChecked(false);
        }
        m_shownSound.clear();
    }
    // Play uses the shown sound until the user chooses another entry.
    m_selectedSound = m_shownSound;
}

void TfrmOptions1::cbo_SoundListChange()
{
    // Only the user's choice reaches this handler, because it is connected to activated, so
    // refilling the list keeps the last choice.
    m_selectedSound = cbo_SoundList->currentText();
    cb_PlayWAV->setEnabled(true);
}

void TfrmOptions1::cb_PlayWAVClick()
{
    LocalDebugString(QStringLiteral("cb_PlayWAVClick"));
    // The button is disabled while a sound plays and is enabled again when the player finishes,
    // when Play fails, or when another sound is chosen.
    cb_PlayWAV->setEnabled(false);
    if (m_selectedSound.trimmed().isEmpty()) {
        prompter().inform(QStringLiteral("No WAV file selected!"));
        return;
    }
    if (!m_player) {
        return;
    }
    // A failed start re-enables the button at once, because no finished signal will follow.
    if (!m_player->Play(SoundsFolder() + m_selectedSound)) {
        cb_PlayWAV->setEnabled(true);
        prompter().error(m_player->ErrorText());
    }
}

void TfrmOptions1::chk_CalibrateNowClick()
{
    // Unchecking from the other handler emits toggled again, but the unchecked branch does
    // nothing, so the two handlers never call each other in a loop.
    if (chk_CalibrateNow->isChecked()) {
        chk_SkipCal->setChecked(false);
    }
}

void TfrmOptions1::chk_SkipCalClick()
{
    if (chk_SkipCal->isChecked()) {
        chk_CalibrateNow->setChecked(false);
    }
}

// Checking the box is allowed only when the globals report a firmware file; otherwise the user is
// warned with the flash folder from the registry and the box is unchecked again.
void TfrmOptions1::chkUpgradeInstrClick()
{
    LocalDebugString(QStringLiteral("chkUpgradeInstrClick"));
    if (!chkUpgradeInstr->isChecked()) {
        return;
    }
    const TGlobalVars* v = Vars();
    // With a firmware file the box stays checked; the setting itself changes with OK.
    if (v && v->InstrFlashAvailable) {
        return;
    }
    QString folder = ReadRegistryString(RegKey::Flash, QStringLiteral("KOR7"));
    // Trailing separators are removed only for the message: "C:\Flash\\" becomes "C:\Flash", while
    // a lone "/" is left as it is.
    while (folder.endsWith(u'\\') || (folder.size() > 1 && folder.endsWith(u'/'))) {
        folder.chop(1);
    }
    prompter().warn(QStringLiteral("Flash File for KOR7 was not found, flashing can't be enabled!") +
                    QStringLiteral("\r\n") + QStringLiteral("Flash Location: ") + folder);
    chkUpgradeInstr->setChecked(false);
}

// Writes every control into the globals; cmbOKClick is the only caller shown. Nothing is validated
// beyond the combo values, and the globals change even when the save that follows fails.
void TfrmOptions1::UpdateGlobalOptions()
{
    LocalDebugString(QStringLiteral("UpdateGlobalOptions"));
    TGlobalVars* v = Vars();
    if (!v) {
        return;
    }
    // 1. Time-outs: the entry chosen (an entry of its own holds the stored value).
    v->DockTimeout = selectedValue(cboExpressDockTimeout, v->DockTimeout);
    v->InstrCommandTimeout = selectedValue(cboMLCmdTimeout, v->InstrCommandTimeout);
    // 2. Flags.
    v->SkipCal = flagText(chk_SkipCal);
    v->CalNow = flagText(chk_CalibrateNow);
    v->FlashInstr = flagText(chkUpgradeInstr);
    v->PrintCalCerticate = flagText(chkPrintCalCertificates);
    v->PrintBumpCerticate = flagText(chkPrintBumpCertificates);
    // 3. Lot and order numbers cleaned as the start-up cleans them, so the value in use now is the
    // one the next start reads ("N/A" when nothing is left).
    v->CalGasLotNum = cleanLotNumber(edt_CalGasLotNum->text());
    v->CalGasPONum = cleanLotNumber(edt_CalGasPONum->text());
    // 4.
    v->CalDueReminderInterval = selectedValue(cboCalDueReminder, v->CalDueReminderInterval);
    // 5. Certificates: without a printer nothing goes on paper (the warning says so); the
    // certificates chosen are still made and kept as PDF files in the certificate folder.
    if (TGlobalVars::isTrue(v->PrintCalCerticate) || TGlobalVars::isTrue(v->PrintBumpCerticate)) {
        // The environment's printer check replaces the program's own PrinterInstalled when it is
        // set.
        const bool printer = m_env.printerInstalled ? m_env.printerInstalled() : PrinterInstalled();
        if (!printer) {
            prompter().warn(QStringLiteral("There is no defined default printer.  All print options will be disabled "
                                           "until a default printer is installed."));
        }
    }
    // 6. The fault sound: the list's entry, else the sound shown (none when its file had gone).
    v->PlaySoundOnFault = flagText(chk_PlayInstrFaultTone);
    const QString chosen = cbo_SoundList->currentText();
    // For example, with no entry selected and a stored sound that still exists, that sound is
    // kept; when its file had gone, m_shownSound is empty and no sound is stored.
    v->FaultSoundFile = chosen.trimmed().isEmpty() ? m_shownSound : chosen;
    // 7. The dock frames show the calibration policy.
    if (OnGlobalDockUpdate) {
        // The texts just written, "True" or "False", are passed on so that the live dock frames
        // show the new calibration policy.
        OnGlobalDockUpdate(v->CalNow, v->SkipCal);
    }
}

void TfrmOptions1::cmbOKClick()
{
    LocalDebugString(QStringLiteral("cmbOKClick"));
    // The globals are updated before the save, so the save writes the new values.
    UpdateGlobalOptions();
    if (m_env.saveRegistryDefaults) {
        m_env.saveRegistryDefaults();
    } else if (TGlobalVars* v = Vars()) {
        SaveRegistryDefaults(*v, prompter());
    }
    done(QDialog::Accepted);
}

void TfrmOptions1::cmdCancelClick()
{
    LocalDebugString(QStringLiteral("cmdCancelClick"));
    // The globals are left untouched; the next show reloads the controls from them.
    done(QDialog::Rejected);
}

} // namespace vx8
