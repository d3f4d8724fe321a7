#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace vx8 {

class Prompter;
class TGlobalVars;
class TWavePlayer;

// "Options": the everyday settings a technician or administrator changes (time-outs, calibration
// policy, instrument firmware upgrades, calibration gas lot and order numbers, fault sound,
// certificate printing) on three pages. Shown, not modally, by the main window after its rights
// check; every showing loads the controls from the global settings. OK stores the choices in the
// global settings and the registry and tells the dock frames; Cancel stores nothing.
class TfrmOptions1 : public QDialog
{
    Q_OBJECT
public:
    // What the dialog needs from around it; empty members take the program's own.
    struct Environment
    {
        // The settings it shows and changes (default: the program's GlobalVars()).
        TGlobalVars* vars = nullptr;
        Prompter* prompter = nullptr;
        // True when a printer is installed (default PrinterInstalled()).
        std::function<bool()> printerInstalled;
        // Writes the settings to the registry (default SaveRegistryDefaults of the settings).
        std::function<bool()> saveRegistryDefaults;
        // The folder of the fault sounds (default the program folder + "Sounds/").
        QString soundsFolder;
    };

    explicit TfrmOptions1(Environment env, QWidget* owner = nullptr);
    ~TfrmOptions1() override;

    // Raised by OK with the CalNow and SkipCal texts (the main window refreshes every live frame).
    std::function<void(const QString& calNow, const QString& skipCal)> OnGlobalDockUpdate;

    // The controls, public so that the program and the tests drive them as a user would.
    QTabWidget* pge_Options = nullptr;
    QWidget* tsOptDock = nullptr;
    QWidget* tsOptInstr = nullptr;
    QWidget* tsOptCertificates = nullptr;
    QComboBox* cboExpressDockTimeout = nullptr;
    QLineEdit* edt_CalGasLotNum = nullptr;
    QLineEdit* edt_CalGasPONum = nullptr;
    QCheckBox* chk_PlayInstrFaultTone = nullptr;
    QComboBox* cbo_SoundList = nullptr;
    QPushButton* cb_PlayWAV = nullptr;
    QComboBox* cboMLCmdTimeout = nullptr;
    QComboBox* cboCalDueReminder = nullptr;
    QGroupBox* grpCalibrationOptions = nullptr;
    QCheckBox* chk_CalibrateNow = nullptr;
    QCheckBox* chk_SkipCal = nullptr;
    QCheckBox* chkUpgradeInstr = nullptr;
    QCheckBox* chkPrintCalCertificates = nullptr;
    QCheckBox* chkPrintBumpCertificates = nullptr;
    QPushButton* cmbOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    // The wave player of the "Play" button (owned by the dialog; tests hand in one of their own,
    // which the dialog then owns).
    TWavePlayer* StockAudioPlayer1() const { return m_player; }
    void SetWavePlayer(TWavePlayer* player);

    void FormShow();
    void LoadControls();
    void LoadSoundList();
    void UpdateGlobalOptions();
    void cbo_SoundListChange();
    void cb_PlayWAVClick();
    void chk_CalibrateNowClick();
    void chk_SkipCalClick();
    void chkUpgradeInstrClick();
    void cmbOKClick();
    void cmdCancelClick();

    QString SoundsFolder() const;
    // The sound chosen in the list (kept between the list's events).
    QString SelectedSound() const { return m_selectedSound; }

    // The settings the dialog works on.
    TGlobalVars* Vars() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    Prompter& prompter() const;

    Environment m_env;
    TWavePlayer* m_player = nullptr;
    QString m_selectedSound;
    // The fault sound the dialog was shown with (cleared when its file is gone).
    QString m_shownSound;
};

} // namespace vx8
