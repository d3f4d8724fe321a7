#pragma once

// The "Dock" page of a dock frame: the dock's configuration record in editable controls with its
// four gas inlets, "Change Config" / "Set Config" / "Set Defaults", the access-PIN group behind
// "Advanced >>", the dock's service controls (pump and valves, ADC and microphone gain, clock,
// display) and the buttons that open the Ethernet settings. Edits stay in the dock link's record
// in memory until "Set Config" writes it ("WEE").

#include "common/db/DBLogin.h"
#include "docklink/DockCodec.h"
#include "gasconfig/GasConfigurationFrame.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QTimer;

namespace vx8 {

class Prompter;
class TCalderwickVX8Dock;

// What the page needs of the frame it sits on.
struct DockConfigContext
{
    std::function<int()> SoftwareType;                     // 10 Normal, 100 SHOP, 999 QC, ...
    std::function<bool()> StartUpCompleted;                // the frame's start-up has run to its end
    std::function<void(bool changed)> SetConfigChanged;    // the frame's "edited, not sent" flag
    std::function<void(int panel, const QString& text)> ShowStatus; // the frame's status bar
    std::function<void(bool red, bool bold)> SetStatusLook;
    std::function<QString(const QDateTime&)> FormatDateTime;
    // The program's e-mail settings (from the results database), put into every record written.
    std::function<dock::DockEmailSettings()> EmailSettings;
    // Records the dock in the dock definitions after a successful "Set Config".
    std::function<void()> RegisterDock;
    // A "Set Config" reached the dock: the gas setup file in force is the one the docks now hold.
    std::function<void()> ConfigurationSent;
    // The login and rights check of "Set Config" and "Advanced".
    std::function<bool(GuardedAction action)> RightsCheck;
    std::function<CalGasRangeRow(const QString& instrumentType)> ReadCalGasRanges;
    std::function<QString()> GasSetupFileName;
    // The Ethernet dialog the program shares between its docks (the page makes its own when unset).
    std::function<class TfrmEthernetSetup*()> EthernetDialog;
};

class TDockConfigView : public QWidget
{
    Q_OBJECT
public:
    explicit TDockConfigView(QWidget* parent = nullptr, Prompter* prompter = nullptr);
    ~TDockConfigView() override;

    DockConfigContext Context;
    void SetDock(TCalderwickVX8Dock* dock);
    TCalderwickVX8Dock* Dock() const { return m_dock; }

    // ---- Operations of the page ----
    // Fills the page from the configuration record and starts loading the inlets; ignored while
    // it runs.
    QCoro::Task<void> ShowDockConfiguration();
    // Copies the page into the record (no traffic).
    void CopyPageToRecord();
    // Copies the page into the record and writes it ("WEE"); true when the dock took it.
    QCoro::Task<bool> UpdateDockConfig();
    QCoro::Task<bool> cbGetConfigClick();
    // After the rights check; true when the configuration reached the dock.
    QCoro::Task<bool> cbSetConfigClick();
    void cbDockSetDefaultsClick();
    void cmd_AdvancedClick();
    void UpdateConfigEditStatus();
    void DockConfigUpdated();
    void UpdateControlHighlights();
    // A new start-up of the dock: "On after testing" must be accepted again.
    void StartUpBegan() { m_keepOnAccepted = false; }
    // "Ethernet....": the dialog edits the record in memory; an accepted change shows the red
    // status bar of an unsent configuration but does not set the edited flag.
    void cmd_EthernetClick();
    // The frame's handler of the link's e-mail delivery report: the process-log line.
    static QString EmailDeliveredLine(bool delivered, const QString& recipient, const QString& now);

    // Deletes the oldest Count test records in the dock and reads the configuration again; with
    // WriteBack the configuration is written back as well (its outcome is the result).
    QCoro::Task<bool> ClearDockEeprom(bool WriteBack, bool SlaveFirst, bool Silent, int Count);
    // The retry driver of clearing one record: up to seven runs 50 ms apart until one succeeds,
    // only the last one reporting its failure.
    void StartClearDockEepromRetries();
    QTimer* tmr_ClearDockEeprom = nullptr;
    int ClearDockEepromRuns() const { return m_clearRuns; }

    // ---- Service controls ----
    QCoro::Task<void> rbPumpOffClick();
    QCoro::Task<void> rbPumpAirClick();
    QCoro::Task<void> rbPumpGasClick(int inlet); // 1 to 4
    QCoro::Task<void> tbrPumpSpeedExit();
    QCoro::Task<void> cbReadADCountsClick();
    QCoro::Task<void> chkADCAutoClick();
    QCoro::Task<void> cbAudioCalClick();
    QCoro::Task<void> cbGetDockTimeClick();
    QCoro::Task<void> cbSetDockTimeClick();
    QCoro::Task<void> cmd_GetLCDDisplayClick();

    // Texts of the page's rules, for the handlers and their tests.
    static int IrDAIndexOfMask(quint8 mask);
    static quint8 IrDAMaskOfIndex(int index);
    static int AudioSpanIndex(quint16 span);
    static quint16 AudioSpanOfIndex(int index);
    // Minutes to "hh" + separator + "mm"; empty above 1439.
    static QString TimeText(qint32 minutes, const QString& separator);
    // The rule for leaving a timed-test edit: the minutes, or nothing (off) with the text cleared.
    static std::optional<int> NormalizeTimeEdit(QString& text, const QString& separator);
    // The rule of "Set Config" for a timed-test text: empty is off; "h" sep "mm" or four digits.
    static std::optional<qint32> ParseKeptTime(const QString& text, const QString& separator, bool* readable);
    QString TimeSeparator() const;

    // ---- Controls ----
    QGroupBox* gbDockData = nullptr;
    QGroupBox* gbDockMainInfo = nullptr;
    QLineEdit* edtDockSerialNum = nullptr;
    QLineEdit* edtDockSoftVer = nullptr;
    QLineEdit* edtBattery = nullptr;
    QSlider* tbrLCDContrast = nullptr;
    QComboBox* cboIrDAConnectSpeed = nullptr;
    QComboBox* cboAudioSensitivity = nullptr;
    QSlider* tbrAudioMin = nullptr;
    QComboBox* cboDockType = nullptr;
    QRadioButton* rd_OnAfterTesting = nullptr;
    QRadioButton* rd_OffAfterTesting = nullptr;
    QRadioButton* rb_InstrModeNoChange = nullptr;
    QCheckBox* chkO2BumpOptimize = nullptr;
    QCheckBox* chkAirInletZero = nullptr;
    QGroupBox* gbTimedBumpCal = nullptr;
    std::array<QLineEdit*, 3> edtAutoBump{};
    std::array<QCheckBox*, 3> chkAutoCal{};
    QTabWidget* pgcGasSetup = nullptr;
    std::array<TfraGasConfiguration*, 4> fraGasConfiguration{};
    QGroupBox* gbAccessPin = nullptr;
    QLineEdit* edtPIN = nullptr;
    QCheckBox* chkWritePIN = nullptr;
    QCheckBox* chkCheckPIN = nullptr;
    QLabel* lblPINStatus = nullptr;
    QGroupBox* gbDockCalInterval = nullptr;
    QCheckBox* chkUseDockCalInterval = nullptr;
    QComboBox* cboDockCalInterval = nullptr;
    QGroupBox* gbDockAdvanced = nullptr;
    QLineEdit* edtDockPumpFlow = nullptr;
    QLineEdit* edtDockVisualSpan = nullptr;
    QLineEdit* edtDockAudioSpan = nullptr;
    QLineEdit* edtDockAudioMin = nullptr;
    QLineEdit* edtDockBumpLow = nullptr;
    QLineEdit* edtDockBumpHigh = nullptr;
    QLineEdit* edtDockRecordCtr = nullptr;
    QLineEdit* edtDockFirstRec = nullptr;
    QLineEdit* edtDockNextRec = nullptr;
    QLineEdit* edtMicGain = nullptr;
    QLineEdit* edtProtoVer = nullptr;
    QComboBox* cbo_PumpLowFlow = nullptr;
    QPushButton* cbReadADCounts = nullptr;
    QCheckBox* chkADCAuto = nullptr;
    QLineEdit* edtADC = nullptr;
    QLineEdit* edtADCMax = nullptr;
    QPushButton* cbAudioCal = nullptr;
    QTimer* tmr_ADC = nullptr;
    // A speed set with the keyboard or the wheel is sent once the bar has rested this long
    // (dragging sends when the bar is let go).
    QTimer* tmr_PumpSpeed = nullptr;
    QGroupBox* gbLCDDisplay = nullptr;
    QPushButton* cmd_GetLCDDisplay = nullptr;
    QPlainTextEdit* memLCDDisplay = nullptr;
    QLabel* lblLCDDisplay = nullptr;
    QGroupBox* gbPumpControl = nullptr;
    QRadioButton* rbPumpOff = nullptr;
    QRadioButton* rbPumpAir = nullptr;
    std::array<QRadioButton*, 4> rbPumpGas{};
    QLabel* lblPumpSpeed = nullptr;
    QSlider* tbrPumpSpeed = nullptr;
    QGroupBox* gbDockActions = nullptr;
    QPushButton* cbGetConfig = nullptr;
    QPushButton* cbSetConfig = nullptr;
    QPushButton* cbDockSetDefaults = nullptr;
    QPushButton* cmd_Advanced = nullptr;
    QPushButton* cmd_Ethernet = nullptr;
    QPushButton* cmd_TestIPAddress = nullptr;
    QPushButton* cmd_Email = nullptr;
    QPushButton* cbGetDockTime = nullptr;
    QPushButton* cbSetDockTime = nullptr;

signals:
    // "Ping..." was pressed (the frame pings the dock).
    void TestIPAddressRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    void buildMainInfo();
    void buildAdvanced();
    void buildServiceControls();
    void connectEditHandlers();
    void onAfterTestingChosen(QRadioButton* button);
    void onGasTypeChosen(int inlet, const QString& type);
    QCoro::Task<bool> writeConfiguration();
    QCoro::Task<bool> ensureLinkEnabled();
    QCoro::Task<void> sendPump(int channel);
    QCoro::Task<void> tmr_ClearDockEepromTimer();
    void updatePinStatus();
    void setAfterTestingButton(QRadioButton* button);
    int softwareType() const;
    bool shopOrQc() const;
    QString now() const;
    void status(int panel, const QString& text);
    Prompter& prompter() const;

    Prompter* m_prompter;
    QPointer<TCalderwickVX8Dock> m_dock;
    QButtonGroup* m_afterTesting = nullptr;
    class TfrmEthernetSetup* m_ownEthernetDialog = nullptr;
    QRadioButton* m_afterTestingShown = nullptr; // the choice before the one being asked about
    bool m_showing = false;
    bool m_keepOnAccepted = false; // "On" after testing accepted once since the start-up
    bool m_batteryLow = false;
    int m_clearRuns = 0;
    bool m_clearRunning = false;
    bool m_adcGreen = false;
    bool m_adcMaxGreen = false;
};

} // namespace vx8
