/*
 * A widget that shows and edits one gas inlet (0 to 3) of a dock's configuration record: its gas
 * type, up to eight component concentrations, its priority and two dock setting flags.
 * LoadGasConfig fills the widgets from the record, the gas setup INI file and a cal gas range row,
 * and sets m_loading meanwhile so that Edited is not emitted. UpdateGasConfig writes the shown
 * concentrations and the flags back. Choosing another gas type replaces the inlet block with that
 * type's defaults from the INI file and reloads. Concentrations are stored as integers and shown
 * divided by GasDivisor of the component's gas code.
 */
#include "gasconfig/GasConfigurationFrame.h"

#include "common/Formatting.h"
#include "common/ProgramFolder.h"
#include "common/Prompter.h"
#include "common/Trace.h"
#include "common/db/Database.h"
#include "docklink/CalderwickVX8Dock.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <cmath>

namespace vx8 {

namespace {
// The highest concentration the record holds as a value; above it the inlet is out of range.
constexpr int MaxStoredConcentration = 65000;
} // namespace

// The eight concentration spin boxes take two grid columns each, four per row in rows 1 and 2,
// e.g. k = 4 sits at row 2, columns 0 and 1. The installed box stays hidden until a load for
// software type 100 shows it.
TfraGasConfiguration::TfraGasConfiguration(QWidget* parent, Prompter* prompter)
    : QWidget(parent), m_prompter(prompter)
{
    INIConfig = new TMyINISetupFile(this);
    INIConfig->setObjectName(QStringLiteral("INIConfig"));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    auto* typeLabel = new QLabel(QStringLiteral("Gas Type"), this);
    cboDockGasType = new QComboBox(this);
    cboDockGasType->setObjectName(QStringLiteral("cboDockGasType"));
    cboDockGasType->setMinimumContentsLength(14);
    chkGasEnabled = new QCheckBox(QStringLiteral("Enabled"), this);
    chkGasEnabled->setObjectName(QStringLiteral("chkGasEnabled"));
    chkGasInstalled = new QCheckBox(QStringLiteral("Installed"), this);
    chkGasInstalled->setObjectName(QStringLiteral("chkGasInstalled"));
    chkGasInstalled->hide();
    auto* priorityLabel = new QLabel(QStringLiteral("Priority"), this);
    letGasPriority = new QLineEdit(this);
    letGasPriority->setObjectName(QStringLiteral("letGasPriority"));
    letGasPriority->setReadOnly(true);
    letGasPriority->setMaximumWidth(40);
    grid->addWidget(typeLabel, 0, 0);
    grid->addWidget(cboDockGasType, 0, 1, 1, 3);
    grid->addWidget(priorityLabel, 0, 4);
    grid->addWidget(letGasPriority, 0, 5);
    grid->addWidget(chkGasEnabled, 0, 6);
    grid->addWidget(chkGasInstalled, 0, 7);
    for (int k = 0; k < 8; ++k) {
        lblDockGasCont[k] = new QLabel(QStringLiteral("Gas[%1]").arg(k + 1), this);
        lblDockGasCont[k]->setObjectName(QStringLiteral("lblDockGasCont%1").arg(k + 1));
        pbsDockGasCont[k] = new QDoubleSpinBox(this);
        pbsDockGasCont[k]->setObjectName(QStringLiteral("pbsDockGasCont%1").arg(k + 1));
        pbsDockGasCont[k]->setDecimals(0);
        pbsDockGasCont[k]->setRange(0, 1);
        pbsDockGasCont[k]->setMinimumWidth(80);
        const int row = 1 + k / 4;
        const int col = (k % 4) * 2;
        grid->addWidget(lblDockGasCont[k], row, col, Qt::AlignRight);
        grid->addWidget(pbsDockGasCont[k], row, col + 1);
        // Value changes made while m_loading is set come from LoadGasConfig itself and are not
        // reported as edits.
        connect(pbsDockGasCont[k], &QDoubleSpinBox::valueChanged, this, [this] {
            if (!m_loading) {
                emit Edited();
            }
        });
    }
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(8, 1);

    // Single shot with 50 ms: starting it defers the load until the event loop has run.
    tmrLoadGasConfig = new QTimer(this);
    tmrLoadGasConfig->setObjectName(QStringLiteral("tmrLoadGasConfig"));
    tmrLoadGasConfig->setSingleShot(true);
    tmrLoadGasConfig->setInterval(50);
    connect(tmrLoadGasConfig, &QTimer::timeout, this, &TfraGasConfiguration::tmrLoadGasConfigTimer);

    // activated fires only on a user's choice, not on setCurrentIndex, so the selection
    // LoadGasConfig makes does not start a type change.
    connect(cboDockGasType, &QComboBox::activated, this, &TfraGasConfiguration::onGasTypeActivated);
    for (QCheckBox* box : {chkGasEnabled, chkGasInstalled}) {
        connect(box, &QCheckBox::toggled, this, [this] {
            if (!m_loading) {
                emit Edited();
            }
        });
    }
}

Prompter& TfraGasConfiguration::prompter() const
{
    return m_prompter ? *m_prompter : Prompter::instance();
}

QString TfraGasConfiguration::gasSetupFileName() const
{
    // A GasSetupFileName callback, when set, takes precedence; otherwise the file of that name in
    // the program folder is used.
    return GasSetupFileName ? GasSetupFileName() : programPath(QString::fromLatin1(TMyINISetupFile::FileName));
}

void TfraGasConfiguration::SetInletIndex(int index)
{
    // Clamped to the four inlets, so 7 selects inlet 3 and -1 inlet 0; every record access goes
    // through Inlets[m_inlet].
    m_inlet = qBound(0, index, 3);
}

void TfraGasConfiguration::tmrLoadGasConfigTimer()
{
    LocalDebugString(QStringLiteral("tmrLoadGasConfigTimer"));
    tmrLoadGasConfig->stop();
    if (m_dock) {
        LoadGasConfig(true);
    } else {
        prompter().inform(QStringLiteral("Dock Object Not Assigned"));
    }
}

void TfraGasConfiguration::LoadGasConfig(bool highlight)
{
    LocalDebugString(QStringLiteral("LoadGasConfig"));
    if (!m_dock) {
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_loading = true;
    InletBlock& block = m_dock->DockConfigRecord().Inlets[size_t(m_inlet)];

    // The INI file is reopened on each load. The combo lists the supported types and selects the
    // one stored in the inlet, compared after trimming and ignoring case; an unknown name selects
    // the first type, and an empty list selects none.
    INIConfig->Open(gasSetupFileName());
    const TIniFile& ini = INIConfig->INI();
    const QStringList types = gassetup::supportedGasTypes(ini);
    cboDockGasType->clear();
    cboDockGasType->addItems(types);
    const QString stored = gassetup::inletGasTypeName(block).trimmed();
    int selected = -1;
    for (int i = 0; i < types.size(); ++i) {
        if (types[i].compare(stored, Qt::CaseInsensitive) == 0) {
            selected = i;
            break;
        }
    }
    cboDockGasType->setCurrentIndex(selected >= 0 ? selected : (types.isEmpty() ? -1 : 0));

    // Without a SoftwareType callback type 10 is assumed. The enabled box reads dock setting 16 +
    // inlet and the installed box setting inlet, the same numbers UpdateGasConfig writes.
    const int software = SoftwareType ? SoftwareType() : 10;
    chkGasInstalled->setVisible(software == 100);
    chkGasEnabled->setChecked(m_dock->GetDockSetting(16 + m_inlet));
    chkGasInstalled->setChecked(m_dock->GetDockSetting(m_inlet));

    const QString type = cboDockGasType->currentText();
    ComponentList = gassetup::componentNames(ini, type);
    // Rows shown are as many as the INI file asks for, capped at the number of listed components;
    // ranges for instrument type "K7" are read only when at least one row is shown and a reader is
    // set.
    const int shown = qMin(gassetup::shownComponentCount(ini, type), int(ComponentList.size()));
    const CalGasRangeRow ranges = (shown > 0 && ReadCalGasRanges) ? ReadCalGasRanges(QStringLiteral("K7")) : CalGasRangeRow{};
    bool outOfRange = false;
    for (int k = 0; k < 8; ++k) {
        QDoubleSpinBox* spin = pbsDockGasCont[k];
        QLabel* label = lblDockGasCont[k];
        // Unused rows are hidden and reset to a 0..1 range with value 0, so no value is left over
        // from a type with more components.
        if (k >= shown) {
            spin->hide();
            label->hide();
            label->setText(QStringLiteral("Gas[%1]").arg(k + 1));
            spin->setDecimals(0);
            spin->setRange(0, 1);
            spin->setValue(0);
            continue;
        }
        const QString& name = ComponentList[k];
        // The gas code comes from the INI file, falling back to the code stored in the inlet block
        // at the same position.
        const int code = gassetup::componentGasCode(ini, type, name).value_or(block.GasCode[size_t(k)]);
        label->setText(name + QStringLiteral("(") + GasUnit(code) + QStringLiteral(")"));
        int max = 0, min = 0;
        GetSensorCalGasRanges(ranges, name, max, min);
        RangeMin[size_t(k)] = min;
        RangeMax[size_t(k)] = max;
        const int value = block.Concentration[size_t(k)];
        InitializeGasValueLevel(spin, value, code, max, min);
        // Only the timer's load asks for this, resetting the text colour to black.
        if (highlight) {
            QPalette pal = spin->palette();
            pal.setColor(QPalette::Text, Qt::black);
            spin->setPalette(pal);
        }
        // Checked on the raw stored value, before scaling: 65001 sets outOfRange, 65000 does not.
        if (value > MaxStoredConcentration) {
            outOfRange = true;
        }
        spin->show();
        label->show();
    }
    letGasPriority->setText(QString::number(block.GasPriority));
    m_loading = false;

    // Defaults that are themselves out of range (a component without a default value) are not
    // restored again and again: the second load after a restore shows them as they are.
    if (outOfRange && !m_restoring) {
        prompter().warn(QStringLiteral("One or more cal gas concentrations are out of range.  Default concentrations "
                                       "have been restored.  Please verify all concentrations and make changes if "
                                       "necessary."));
        // Reselects the type shown during the load, by its text, before that type's defaults
        // replace the block.
        const int index = cboDockGasType->findText(type);
        cboDockGasType->setCurrentIndex(index);
        m_restoring = true;
        const bool restored = cboDockGasTypeChange();
        m_restoring = false;
        if (restored) {
            emit DefaultsRestored();
        }
    }
    setEnabled(true);
    QApplication::restoreOverrideCursor();
}

// Returns true only when the INI file yields defaults for the selected type, and then replaces the
// inlet block with them; in both cases the widgets are reloaded from the block, without
// highlighting.
bool TfraGasConfiguration::cboDockGasTypeChange()
{
    LocalDebugString(QStringLiteral("cboDockGasTypeChange"));
    if (!m_dock || cboDockGasType->currentIndex() < 0) {
        return false;
    }
    InletBlock& block = m_dock->DockConfigRecord().Inlets[size_t(m_inlet)];
    // Read afresh: the file may have changed since the inlet was shown.
    INIConfig->Open(gasSetupFileName());
    QString error;
    const auto defaults = gassetup::gasTypeDefaults(INIConfig->INI(), cboDockGasType->currentText(), block, &error);
    if (!defaults) {
        prompter().error(error + QStringLiteral("  The gas inlet has not been changed."));
        LoadGasConfig(false); // back to what the inlet holds
        return false;
    }
    block = *defaults;
    LoadGasConfig(false);
    return true;
}

void TfraGasConfiguration::onGasTypeActivated(int)
{
    // Ignored during a load; GasTypeChosen carries the name read before the change and is emitted
    // only when the defaults were applied.
    if (m_loading) {
        return;
    }
    const QString type = cboDockGasType->currentText();
    if (cboDockGasTypeChange()) {
        emit GasTypeChosen(type);
    }
}

void TfraGasConfiguration::UpdateGasConfig()
{
    LocalDebugString(QStringLiteral("UpdateGasConfig"));
    if (!m_dock) {
        return;
    }
    InletBlock& block = m_dock->DockConfigRecord().Inlets[size_t(m_inlet)];
    // Uses the INI data from the last Open, made by the last load or type change.
    const TIniFile& ini = INIConfig->INI();
    const QString type = cboDockGasType->currentText();
    // Only the concentrations shown are taken back: a hidden control holds no value of the inlet
    // (a gas type shown without lines would otherwise send 0 for its first component).
    for (int k = 0; k < 8 && k < ComponentList.size(); ++k) {
        QDoubleSpinBox* spin = pbsDockGasCont[k];
        if (spin->isHidden() || !spin->isEnabled()) {
            continue;
        }
        const int code = gassetup::componentGasCode(ini, type, ComponentList[k]).value_or(block.GasCode[size_t(k)]);
        // FinalizeGasValueLevel scales back and bounds to 0..65535 before the narrowing cast to
        // quint16.
        block.Concentration[size_t(k)] = quint16(FinalizeGasValueLevel(spin, code));
    }
    // The two flags are written whether or not any concentration was taken.
    m_dock->SetDockSetting(16 + m_inlet, chkGasEnabled->isChecked());
    m_dock->SetDockSetting(m_inlet, chkGasInstalled->isChecked());
}

void TfraGasConfiguration::GetSensorCalGasRanges(const CalGasRangeRow& row, const QString& gasName, int& max, int& min)
{
    // Maps a component name to the range row's column names: every name except CO+ and CO- is
    // lower-cased, and three names share a base gas's columns, e.g. "SO2HI" reads
    // so2minautospancal and so2maxautospancal. Both limits stay 0 when the row was not found or
    // lacks the column.
    max = 0;
    min = 0;
    if (!row.found) {
        return;
    }
    QString name = gasName;
    if (name != QLatin1String("CO+") && name != QLatin1String("CO-")) {
        name = name.toLower();
    }
    if (name == QLatin1String("so2hi")) {
        name = QStringLiteral("so2");
    } else if (name == QLatin1String("co_duo")) {
        name = QStringLiteral("co");
    } else if (name == QLatin1String("h2s_duo")) {
        name = QStringLiteral("h2s");
    }
    name = name.toLower(); // the server folds column names
    min = row.columns.value(name + QStringLiteral("minautospancal"), 0);
    max = row.columns.value(name + QStringLiteral("maxautospancal"), 0);
}

void TfraGasConfiguration::InitializeGasValueLevel(QDoubleSpinBox* spin, int value, int gasCode, int max, int min)
{
    // When both limits are 0 no range is known, and the box spans 0 to 65000 scaled: with a
    // divisor of 10, a stored 1234 becomes 123.4 within 0–6500. The value is set after the range,
    // so the spin box clamps a value outside it.
    const double scale = GasDivisor(gasCode);
    spin->setDecimals(GasDecimals(gasCode));
    spin->setSingleStep(GasResolution(gasCode));
    if (max == 0 && min == 0) {
        spin->setRange(0, MaxStoredConcentration / scale);
    } else {
        spin->setRange(min / scale, max / scale);
    }
    spin->setValue(value / scale);
}

int TfraGasConfiguration::FinalizeGasValueLevel(const QDoubleSpinBox* spin, int gasCode)
{
    // The inverse of InitializeGasValueLevel: 123.4 with a divisor of 10 gives 1234. Rounding
    // keeps 1233.999… from truncating, and the bound keeps the result within the record's 16-bit
    // field.
    const double scaled = std::round(spin->value() * GasDivisor(gasCode));
    return int(qBound(0.0, scaled, 65535.0));
}

CalGasRangeRow TfraGasConfiguration::ReadCalGasRangesFromDatabase(const TDBSettings& settings,
                                                                   const QString& instrumentType)
{
    // Takes the first row of autocalgasranges for the instrument type, which is passed as a bound
    // parameter. Only columns that read as integers are kept, under lower-cased names; a failed
    // query is logged and, like an empty result, yields a row with found false.
    CalGasRangeRow out;
    db::Connection connection(settings, 5);
    const db::Rows rows =
        connection.query(QStringLiteral("SELECT * FROM autocalgasranges WHERE instrumenttype = $1"), {instrumentType});
    if (!rows.ok() || rows.isEmpty()) {
        if (!rows.ok()) {
            LocalDebugString(QStringLiteral("GetSensorCalGasRanges: ") + connection.lastError());
        }
        return out;
    }
    const db::Row row = rows.first();
    out.found = true;
    for (int i = 0; i < row.columnCount(); ++i) {
        if (const auto v = row.integer(row.columnName(i))) {
            out.columns.insert(row.columnName(i).toLower(), int(*v));
        }
    }
    return out;
}

} // namespace vx8
