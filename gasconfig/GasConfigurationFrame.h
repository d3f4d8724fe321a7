#pragma once

// One gas inlet of the dock on the "Dock" page: the gas type chosen from the gas setup file, the
// concentrations of its component gases, and whether the inlet is in use and its valve fitted.

#include "common/db/DBSettings.h"
#include "docklink/CalderwickVX8Dock.h"
#include "gasconfig/GasSetupFile.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace vx8 {

class Prompter;
class TCalderwickVX8Dock;

// The calibration-gas range row of an instrument type (integer columns by lower-cased name); no
// row: found is false.
struct CalGasRangeRow
{
    bool found = false;
    QHash<QString, int> columns;
};

class TfraGasConfiguration : public QWidget
{
    Q_OBJECT
public:
    explicit TfraGasConfiguration(QWidget* parent = nullptr, Prompter* prompter = nullptr);

    // ---- What the dock frame hands the inlet ----
    std::function<int()> SoftwareType;
    // The full name of the gas setup file (the program folder + "VX8GasSetup.ini").
    std::function<QString()> GasSetupFileName;
    // The calibration-gas range row of an instrument type; unset: no database.
    std::function<CalGasRangeRow(const QString& instrumentType)> ReadCalGasRanges;

    void SetDock(TCalderwickVX8Dock* dock) { m_dock = dock; }
    TCalderwickVX8Dock* Dock() const { return m_dock; }
    void SetInletIndex(int index);
    int InletIndex() const { return m_inlet; }

    TMyINISetupFile* INIConfig = nullptr;
    QStringList ComponentList;               // component gases of the selected type, file order
    std::array<int, 8> RangeMin{}, RangeMax{}; // scaled units, per concentration control

    QComboBox* cboDockGasType = nullptr;
    std::array<QDoubleSpinBox*, 8> pbsDockGasCont{};
    std::array<QLabel*, 8> lblDockGasCont{};
    QCheckBox* chkGasEnabled = nullptr;
    QCheckBox* chkGasInstalled = nullptr;
    QLineEdit* letGasPriority = nullptr;
    QTimer* tmrLoadGasConfig = nullptr;

    void tmrLoadGasConfigTimer();
    // Fills the inlet from its block of the dock's configuration.
    void LoadGasConfig(bool highlight);
    // Writes the defaults of the selected gas type into the inlet block and reloads. False (block
    // unchanged, the reason shown) when the gas setup file cannot give a valid gas type.
    bool cboDockGasTypeChange();
    // Copies the inlet back into its block and the setting bits.
    void UpdateGasConfig();

    // The range of a component gas from the range row: the name lower-cased (unless "CO+" or
    // "CO-"), "so2hi" as "so2", "co_duo" as "co", "h2s_duo" as "h2s"; columns name +
    // "minautospancal" / "maxautospancal". Both 0 without a row or a column.
    static void GetSensorCalGasRanges(const CalGasRangeRow& row, const QString& gasName, int& max, int& min);
    // Decimals and step of the gas code; range and value from scaled units. A range of 0 to 0 (no
    // row) leaves the spin edit free over what the record can hold (0 to 65000 scaled), so that
    // no concentration is forced to 0.
    static void InitializeGasValueLevel(QDoubleSpinBox* spin, int value, int gasCode, int max, int min);
    // The spin value in scaled units, rounded (0 to 65535).
    static int FinalizeGasValueLevel(const QDoubleSpinBox* spin, int gasCode);

    // The range row of "K7" from the results database (bound parameter, one connection).
    static CalGasRangeRow ReadCalGasRangesFromDatabase(const TDBSettings& settings, const QString& instrumentType);

signals:
    // A concentration or check box was changed by the user.
    void Edited();
    // The user chose a gas type and its defaults went into the inlet.
    void GasTypeChosen(const QString& gasType);
    // Stored concentrations were out of range and the defaults have been restored: the
    // configuration is to be written to the dock at once.
    void DefaultsRestored();

private:
    void onGasTypeActivated(int index);
    QString gasSetupFileName() const;
    Prompter& prompter() const;

    Prompter* m_prompter;
    QPointer<TCalderwickVX8Dock> m_dock;
    int m_inlet = 0;
    bool m_loading = false;
    bool m_restoring = false;
};

} // namespace vx8
