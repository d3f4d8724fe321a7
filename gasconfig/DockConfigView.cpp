/*
 * Builds the dock configuration page's widget tree and holds the static conversion rules its
 * handlers use. The constructor runs buildLayout, then connectEditHandlers, so the handlers are
 * wired only once every control exists. buildLayout calls the three builders first, because they
 * create the group boxes it then places in the grid. It also creates the four gas-inlet frames and
 * routes their callbacks through Context, falling back to local defaults for any callback left
 * unset. SetDock passes the dock to all four frames.
 */
#include "gasconfig/DockConfigView.h"


#include "common/Formatting.h"
#include "common/ProgramFolder.h"
#include "common/Prompter.h"
#include "common/Trace.h"
#include "docklink/CalderwickVX8Dock.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vx8 {

namespace {

// The largest qint32. ParseKeptTime caps its 64-bit minute sum at this value so the sum fits its
// 32-bit result.
constexpr qint32 TimedTestOff = 2147483647;

// Like the helpers below, it sets the object name and hands the widget to its Qt parent, which
// deletes it with itself.
QGroupBox* group(const QString& name, const QString& caption, QWidget* parent)
{
    auto* g = new QGroupBox(caption, parent);
    g->setObjectName(name);
    return g;
}

QLineEdit* edit(const QString& name, QWidget* parent, int width = 60)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaximumWidth(width);
    return e;
}

QPushButton* button(const QString& name, const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

QCheckBox* check(const QString& name, const QString& caption, QWidget* parent)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    return c;
}

QRadioButton* radio(const QString& name, const QString& caption, QWidget* parent)
{
    auto* r = new QRadioButton(caption, parent);
    r->setObjectName(name);
    return r;
}

QSlider* trackBar(const QString& name, int min, int max, QWidget* parent)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setRange(min, max);
    s->setMinimumWidth(120);
    return s;
}

// Decimal value of a text, or nothing.
std::optional<qint64> number(const QString& text)
{
    return parseDecimal(text);
}

} // namespace

TDockConfigView::TDockConfigView(QWidget* parent, Prompter* prompter) : QWidget(parent), m_prompter(prompter)
{
    // buildLayout must come first; connectEditHandlers runs after every control has been created.
    buildLayout();
    connectEditHandlers();
}

TDockConfigView::~TDockConfigView() = default;

Prompter& TDockConfigView::prompter() const
{
    // Falls back to the shared Prompter::instance() when the constructor was given no prompter.
    return m_prompter ? *m_prompter : Prompter::instance();
}

int TDockConfigView::softwareType() const
{
    // Without a SoftwareType callback the page behaves as type 10.
    return Context.SoftwareType ? Context.SoftwareType() : 10;
}

bool TDockConfigView::shopOrQc() const
{
    const int t = softwareType();
    // True only for types 100 and 999. The type-10 fallback therefore counts as neither.
    return t == 100 || t == 999;
}

QString TDockConfigView::now() const
{
    const QDateTime t = QDateTime::currentDateTime();
    // Without a FormatDateTime callback, the system locale's short date-time format is used.
    return Context.FormatDateTime ? Context.FormatDateTime(t) : QLocale().toString(t, QLocale::ShortFormat);
}

void TDockConfigView::status(int panel, const QString& text)
{
    // Status text is dropped silently when the frame supplies no ShowStatus.
    if (Context.ShowStatus) {
        Context.ShowStatus(panel, text);
    }
}

QString TDockConfigView::TimeSeparator() const
{
    // Uses "." when the locale's short time format contains a dot (e.g. "HH.mm"), otherwise ":".
    // TimeText and the time parsers take this string as their separator.
    return QLocale().timeFormat(QLocale::ShortFormat).contains(QLatin1Char('.')) ? QStringLiteral(".")
                                                                                  : QStringLiteral(":");
}

void TDockConfigView::SetDock(TCalderwickVX8Dock* dock)
{
    // m_dock is a QPointer, so Dock() reads null once the dock object is destroyed. The four
    // frames get the same dock; they exist from the constructor onward.
    m_dock = dock;
    for (TfraGasConfiguration* f : fraGasConfiguration) {
        f->SetDock(dock);
    }
}

// ---- Layout ----------------------------------------------------------------------------------

void TDockConfigView::buildLayout()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    gbDockData = group(QStringLiteral("gbDockData"), QStringLiteral("Dock Configuration"), this);
    outer->addWidget(gbDockData);
    auto* grid = new QGridLayout(gbDockData);

    // These create gbDockMainInfo, gbPumpControl, gbLCDDisplay, gbDockAdvanced, gbAccessPin,
    // gbDockCalInterval and gbDockActions. If they ran after the grid placement below, null
    // widgets would be added.
    buildMainInfo();
    buildAdvanced();
    buildServiceControls();

    pgcGasSetup = new QTabWidget(gbDockData);
    pgcGasSetup->setObjectName(QStringLiteral("pgcGasSetup"));
    // Four inlet tabs. SetInletIndex takes the 0-based n, while object names and tab captions are
    // 1-based ("Gas 1".."Gas 4").
    for (int n = 0; n < 4; ++n) {
        auto* frame = new TfraGasConfiguration(pgcGasSetup, m_prompter);
        frame->setObjectName(QStringLiteral("fraGasConfiguration%1").arg(n + 1));
        frame->SetInletIndex(n);
        fraGasConfiguration[size_t(n)] = frame;
        pgcGasSetup->addTab(frame, QStringLiteral("Gas %1").arg(n + 1));
        // These lambdas capture this safely: each frame is a descendant of this view through
        // pgcGasSetup and gbDockData, so it is destroyed with the view.
        frame->SoftwareType = [this] { return softwareType(); };
        frame->GasSetupFileName = [this] {
            // Without a GasSetupFileName callback, the path comes from programPath applied to
            // TMyINISetupFile::FileName.
            return Context.GasSetupFileName ? Context.GasSetupFileName()
                                            : programPath(QString::fromLatin1(TMyINISetupFile::FileName));
        };
        frame->ReadCalGasRanges = [this](const QString& type) {
            // Without a reader, a default-constructed CalGasRangeRow is returned.
            return Context.ReadCalGasRanges ? Context.ReadCalGasRanges(type) : CalGasRangeRow{};
        };
        connect(frame, &TfraGasConfiguration::Edited, this, &TDockConfigView::UpdateConfigEditStatus);
        connect(frame, &TfraGasConfiguration::GasTypeChosen, this,
                [this, n](const QString& type) { onGasTypeChosen(n, type); });
        connect(frame, &TfraGasConfiguration::DefaultsRestored, this, [this] {
            // The restored defaults go to the dock at once.
            [](QPointer<TDockConfigView> self) -> QCoro::Task<void> {
                // The coroutine is started and not awaited, and its bool result is dropped. The
                // view is passed as a parameter rather than captured, because coroutine parameters
                // are copied into the coroutine frame while a lambda's captures are not. The
                // QPointer reads null if the view is already gone.
                if (self) {
                    co_await self->writeConfiguration();
                }
            }(this);
        });
    }

    auto* right = new QVBoxLayout;
    right->addWidget(gbPumpControl);
    right->addWidget(gbLCDDisplay);
    right->addWidget(gbDockAdvanced);
    right->addWidget(gbAccessPin);
    right->addWidget(gbDockCalInterval);
    right->addStretch(1);

    // Main info sits top-left and the stacked right column top-right. The inlet tabs and the
    // action buttons each span both columns below them. Columns share width 3:2.
    grid->addWidget(gbDockMainInfo, 0, 0);
    grid->addLayout(right, 0, 1);
    grid->addWidget(pgcGasSetup, 1, 0, 1, 2);
    grid->addWidget(gbDockActions, 2, 0, 1, 2);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setRowStretch(3, 1); // room below the buttons, not inside the inlet tabs
    // Advanced and PIN start hidden; hardware info and inlet tabs start disabled until something
    // enables them.
    gbDockAdvanced->hide();
    gbAccessPin->hide();
    gbDockMainInfo->setEnabled(false);
    pgcGasSetup->setEnabled(false);
}

void TDockConfigView::buildMainInfo()
{
    gbDockMainInfo = group(QStringLiteral("gbDockMainInfo"), QStringLiteral("Hardware Configuration"), gbDockData);
    auto* form = new QGridLayout(gbDockMainInfo);
    edtDockSerialNum = edit(QStringLiteral("edtDockSerialNum"), gbDockMainInfo);
    edtDockSoftVer = edit(QStringLiteral("edtDockSoftVer"), gbDockMainInfo);
    edtDockSoftVer->setReadOnly(true);
    edtBattery = edit(QStringLiteral("edtBattery"), gbDockMainInfo, 90);
    edtBattery->setReadOnly(true);
    // Contrast range 0..63.
    tbrLCDContrast = trackBar(QStringLiteral("tbrLCDContrast"), 0, 63, gbDockMainInfo);
    cboIrDAConnectSpeed = new QComboBox(gbDockMainInfo);
    cboIrDAConnectSpeed->setObjectName(QStringLiteral("cboIrDAConnectSpeed"));
    // Item index n corresponds to the IrDA mask 2^(n+1)-1 used by IrDAIndexOfMask and
    // IrDAMaskOfIndex. For example, index 2 means mask 7.
    cboIrDAConnectSpeed->addItems({QStringLiteral("2400 bps"), QStringLiteral("9600 bps"), QStringLiteral("19.2 kbps"),
                                   QStringLiteral("38.4 kbps"), QStringLiteral("57.6 kpps"), QStringLiteral("115.2 kbps")});
    cboAudioSensitivity = new QComboBox(gbDockMainInfo);
    cboAudioSensitivity->setObjectName(QStringLiteral("cboAudioSensitivity"));
    // Four items, the same count as the indexes 0..3 that AudioSpanIndex and AudioSpanOfIndex
    // convert.
    cboAudioSensitivity->addItems({QStringLiteral("Industrial - Noisy"), QStringLiteral("Industrial - Quiet"),
                                   QStringLiteral("Office - Noisy"), QStringLiteral("Office - Quiet")});
    tbrAudioMin = trackBar(QStringLiteral("tbrAudioMin"), 80, 100, gbDockMainInfo);
    cboDockType = new QComboBox(gbDockMainInfo);
    cboDockType->setObjectName(QStringLiteral("cboDockType"));
    cboDockType->addItems({QStringLiteral("2 Gas Dock"), QStringLiteral("4 Gas Dock")});

    int row = 0;
    // row is captured by reference, so each ++row moves later pairs down. With col 2, the second
    // label and widget of a row land in columns 2 and 3.
    auto addRow = [&](const QString& caption, QWidget* w, int col = 0) {
        form->addWidget(new QLabel(caption, gbDockMainInfo), row, col);
        form->addWidget(w, row, col + 1);
    };
    addRow(QStringLiteral("Serial #"), edtDockSerialNum);
    addRow(QStringLiteral("Firmware"), edtDockSoftVer, 2);
    ++row;
    addRow(QStringLiteral("Backup Battery"), edtBattery);
    addRow(QStringLiteral("Dock Type"), cboDockType, 2);
    ++row;
    addRow(QStringLiteral("LCD Contrast"), tbrLCDContrast);
    addRow(QStringLiteral("IrDA Speed"), cboIrDAConnectSpeed, 2);
    ++row;
    addRow(QStringLiteral("Audio Min"), tbrAudioMin);
    addRow(QStringLiteral("Audio Sensitivity"), cboAudioSensitivity, 2);
    ++row;

    auto* after = new QGroupBox(QStringLiteral("Instrument After Testing"), gbDockMainInfo);
    after->setObjectName(QStringLiteral("gbInstrAfterTesting"));
    auto* afterRow = new QHBoxLayout(after);
    rd_OnAfterTesting = radio(QStringLiteral("rd_OnAfterTesting"), QStringLiteral("On"), after);
    rd_OffAfterTesting = radio(QStringLiteral("rd_OffAfterTesting"), QStringLiteral("Off"), after);
    rb_InstrModeNoChange = radio(QStringLiteral("rb_InstrModeNoChange"), QStringLiteral("No Change"), after);
    // A QButtonGroup is exclusive by default, so exactly one of the three "after testing" choices
    // stays checked.
    m_afterTesting = new QButtonGroup(this);
    for (QRadioButton* r : {rd_OnAfterTesting, rd_OffAfterTesting, rb_InstrModeNoChange}) {
        m_afterTesting->addButton(r);
        afterRow->addWidget(r);
    }
    form->addWidget(after, row++, 0, 1, 4);

    chkO2BumpOptimize = check(QStringLiteral("chkO2BumpOptimize"), QStringLiteral("Optimize O2 Bump Test"), gbDockMainInfo);
    chkAirInletZero = check(QStringLiteral("chkAirInletZero"), QStringLiteral("Air Inlet as Zero Air"), gbDockMainInfo);
    form->addWidget(chkO2BumpOptimize, row, 0, 1, 2);
    form->addWidget(chkAirInletZero, row++, 2, 1, 2);

    gbTimedBumpCal = group(QStringLiteral("gbTimedBumpCal"), QStringLiteral("Timed Bump / Cal"), gbDockMainInfo);
    auto* timed = new QHBoxLayout(gbTimedBumpCal);
    // Three timed bump edits, each paired with a Cal check box. Max length 5 fits TimeText output
    // such as "23:59". Their events go through this view's eventFilter.
    for (int n = 0; n < 3; ++n) {
        edtAutoBump[size_t(n)] = edit(QStringLiteral("edtAutoBump%1").arg(n + 1), gbTimedBumpCal, 55);
        edtAutoBump[size_t(n)]->setMaxLength(5);
        edtAutoBump[size_t(n)]->installEventFilter(this);
        chkAutoCal[size_t(n)] = check(QStringLiteral("chkAutoCal%1").arg(n + 1), QStringLiteral("Cal"), gbTimedBumpCal);
        timed->addWidget(edtAutoBump[size_t(n)]);
        timed->addWidget(chkAutoCal[size_t(n)]);
    }
    timed->addStretch(1);
    form->addWidget(gbTimedBumpCal, row++, 0, 1, 4);
}

void TDockConfigView::buildAdvanced()
{
    gbAccessPin = group(QStringLiteral("gbAccessPin"), QStringLiteral("Access PIN"), gbDockData);
    auto* pin = new QGridLayout(gbAccessPin);
    edtPIN = edit(QStringLiteral("edtPIN"), gbAccessPin, 50);
    // The mask "9999" limits the PIN to four digit positions.
    edtPIN->setInputMask(QStringLiteral("9999"));
    chkWritePIN = check(QStringLiteral("chkWritePIN"), QStringLiteral("Write to Instrument"), gbAccessPin);
    chkCheckPIN = check(QStringLiteral("chkCheckPIN"), QStringLiteral("Check PIN"), gbAccessPin);
    lblPINStatus = new QLabel(gbAccessPin);
    lblPINStatus->setObjectName(QStringLiteral("lblPINStatus"));
    pin->addWidget(new QLabel(QStringLiteral("PIN"), gbAccessPin), 0, 0);
    pin->addWidget(edtPIN, 0, 1);
    pin->addWidget(chkWritePIN, 0, 2);
    pin->addWidget(chkCheckPIN, 0, 3);
    pin->addWidget(lblPINStatus, 1, 0, 1, 4);

    gbDockCalInterval = group(QStringLiteral("gbDockCalInterval"), QStringLiteral("Calibration Interval"), gbDockData);
    auto* cal = new QHBoxLayout(gbDockCalInterval);
    chkUseDockCalInterval =
        check(QStringLiteral("chkUseDockCalInterval"), QStringLiteral("Enable Cal Interval"), gbDockCalInterval);
    cboDockCalInterval = new QComboBox(gbDockCalInterval);
    cboDockCalInterval->setObjectName(QStringLiteral("cboDockCalInterval"));
    // Items 1..180, so the combo index is the number of days minus one.
    for (int i = 1; i <= 180; ++i) {
        cboDockCalInterval->addItem(QString::number(i));
    }
    cal->addWidget(chkUseDockCalInterval);
    cal->addWidget(cboDockCalInterval);
    cal->addWidget(new QLabel(QStringLiteral("days"), gbDockCalInterval));
    cal->addStretch(1);

    gbDockAdvanced = group(QStringLiteral("gbDockAdvanced"), QStringLiteral("Advanced"), gbDockData);
    auto* adv = new QGridLayout(gbDockAdvanced);
    struct Field
    {
        // Each entry holds the address of the member pointer, so the loop below stores each new
        // edit straight into its field.
        QLineEdit** edit;
        const char* name;
        const char* caption;
    };
    const Field fields[] = {
        {&edtDockPumpFlow, "edtDockPumpFlow", "Pump Flow"},     {&edtDockVisualSpan, "edtDockVisualSpan", "Visual Span"},
        {&edtDockAudioSpan, "edtDockAudioSpan", "Audio Span"},  {&edtDockAudioMin, "edtDockAudioMin", "Audio Min"},
        {&edtDockBumpLow, "edtDockBumpLow", "Bump Low"},        {&edtDockBumpHigh, "edtDockBumpHigh", "Bump High"},
        {&edtDockRecordCtr, "edtDockRecordCtr", "Records"},     {&edtDockFirstRec, "edtDockFirstRec", "First Record"},
        {&edtDockNextRec, "edtDockNextRec", "Next Record"},     {&edtMicGain, "edtMicGain", "Mic Gain"},
        {&edtProtoVer, "edtProtoVer", "Protocol"},
    };
    int i = 0;
    for (const Field& f : fields) {
        *f.edit = edit(QString::fromLatin1(f.name), gbDockAdvanced, 70);
        // Three label and edit pairs per grid row. For example, i = 4 goes to row 1, with the
        // label in column 2 and the edit in column 3.
        adv->addWidget(new QLabel(QString::fromLatin1(f.caption), gbDockAdvanced), i / 3, (i % 3) * 2);
        adv->addWidget(*f.edit, i / 3, (i % 3) * 2 + 1);
        ++i;
    }
    cbo_PumpLowFlow = new QComboBox(gbDockAdvanced);
    cbo_PumpLowFlow->setObjectName(QStringLiteral("cbo_PumpLowFlow"));
    // Values 10..50, so the combo index is the value minus 10.
    for (int v = 10; v <= 50; ++v) {
        cbo_PumpLowFlow->addItem(QString::number(v));
    }
    adv->addWidget(new QLabel(QStringLiteral("Low Flow"), gbDockAdvanced), i / 3, (i % 3) * 2);
    adv->addWidget(cbo_PumpLowFlow, i / 3, (i % 3) * 2 + 1);
    ++i;
    // Rounds up to the first row after all placed slots. The 11 fields plus Low Flow make i = 12,
    // so rows 0..3 are full and adcRow is 4. With i = 13 it would be 5, skipping the partly filled
    // row.
    const int adcRow = (i + 2) / 3;
    cbReadADCounts = button(QStringLiteral("cbReadADCounts"), QStringLiteral("Read ADC"), gbDockAdvanced);
    chkADCAuto = check(QStringLiteral("chkADCAuto"), QStringLiteral("ADC Auto Measure"), gbDockAdvanced);
    edtADC = edit(QStringLiteral("edtADC"), gbDockAdvanced, 70);
    edtADC->setReadOnly(true);
    edtADCMax = edit(QStringLiteral("edtADCMax"), gbDockAdvanced, 70);
    edtADCMax->setReadOnly(true);
    cbAudioCal = button(QStringLiteral("cbAudioCal"), QStringLiteral("Cal"), gbDockAdvanced);
    adv->addWidget(cbReadADCounts, adcRow, 0);
    adv->addWidget(chkADCAuto, adcRow, 1, 1, 2);
    adv->addWidget(edtADC, adcRow, 3);
    adv->addWidget(edtADCMax, adcRow, 4);
    adv->addWidget(cbAudioCal, adcRow, 5);
    // Single-shot, 50 ms. Each timeout starts tmr_ClearDockEepromTimer as a coroutine whose task
    // is not awaited.
    tmr_ClearDockEeprom = new QTimer(this);
    tmr_ClearDockEeprom->setObjectName(QStringLiteral("tmr_ClearDockEeprom"));
    tmr_ClearDockEeprom->setSingleShot(true);
    tmr_ClearDockEeprom->setInterval(50);
    connect(tmr_ClearDockEeprom, &QTimer::timeout, this, [this] { tmr_ClearDockEepromTimer(); });
    // Unlike the other two timers, this one repeats, every 500 ms.
    tmr_ADC = new QTimer(this);
    tmr_ADC->setObjectName(QStringLiteral("tmr_ADC"));
    tmr_ADC->setInterval(500);
    tmr_PumpSpeed = new QTimer(this);
    tmr_PumpSpeed->setObjectName(QStringLiteral("tmr_PumpSpeed"));
    tmr_PumpSpeed->setSingleShot(true);
    tmr_PumpSpeed->setInterval(300);
}

void TDockConfigView::buildServiceControls()
{
    gbPumpControl = group(QStringLiteral("gbPumpControl"), QStringLiteral("Pump Diagnostics"), gbDockData);
    auto* pump = new QGridLayout(gbPumpControl);
    rbPumpOff = radio(QStringLiteral("rbPumpOff"), QStringLiteral("Pump Off"), gbPumpControl);
    rbPumpAir = radio(QStringLiteral("rbPumpAir"), QStringLiteral("Pump Air"), gbPumpControl);
    pump->addWidget(rbPumpOff, 0, 0);
    pump->addWidget(rbPumpAir, 0, 1);
    // Gas radios fill rows 1 and 2, two per row: n = 0 is at row 1, column 0, and n = 3 at row 2,
    // column 1. All pump radios share gbPumpControl as parent, so Qt's auto-exclusivity lets only
    // one be checked.
    for (int n = 0; n < 4; ++n) {
        rbPumpGas[size_t(n)] =
            radio(QStringLiteral("rbPumpGas%1").arg(n + 1), QStringLiteral("Pump Gas %1").arg(n + 1), gbPumpControl);
        pump->addWidget(rbPumpGas[size_t(n)], 1 + n / 2, n % 2);
    }
    rbPumpOff->setChecked(true);
    lblPumpSpeed = new QLabel(QStringLiteral("Pump Speed"), gbPumpControl);
    lblPumpSpeed->setObjectName(QStringLiteral("lblPumpSpeed"));
    // 25..100 in steps of 5, starting at 75. The label and bar start hidden.
    tbrPumpSpeed = trackBar(QStringLiteral("tbrPumpSpeed"), 25, 100, gbPumpControl);
    tbrPumpSpeed->setTickInterval(5);
    tbrPumpSpeed->setTickPosition(QSlider::TicksBelow);
    tbrPumpSpeed->setSingleStep(5);
    tbrPumpSpeed->setPageStep(5);
    tbrPumpSpeed->setValue(75);
    tbrPumpSpeed->setToolTip(QStringLiteral("Click on selected pump after changing"));
    pump->addWidget(lblPumpSpeed, 3, 0);
    pump->addWidget(tbrPumpSpeed, 3, 1);
    lblPumpSpeed->hide();
    tbrPumpSpeed->hide();

    gbLCDDisplay = group(QStringLiteral("gbLCDDisplay"), QStringLiteral("Dock LCD Display"), gbDockData);
    auto* lcd = new QGridLayout(gbLCDDisplay);
    cmd_GetLCDDisplay =
        button(QStringLiteral("cmd_GetLCDDisplay"), QStringLiteral("Get Current LCD Display"), gbLCDDisplay);
    memLCDDisplay = new QPlainTextEdit(gbLCDDisplay);
    memLCDDisplay->setObjectName(QStringLiteral("memLCDDisplay"));
    memLCDDisplay->setReadOnly(true);
    memLCDDisplay->setMaximumHeight(48);
    // A monospace font keeps the LCD text in fixed-width columns.
    memLCDDisplay->setFont(QFont(QStringLiteral("Monospace")));
    lblLCDDisplay = new QLabel(gbLCDDisplay);
    lblLCDDisplay->setObjectName(QStringLiteral("lblLCDDisplay"));
    lcd->addWidget(cmd_GetLCDDisplay, 0, 0);
    lcd->addWidget(lblLCDDisplay, 0, 1);
    lcd->addWidget(memLCDDisplay, 1, 0, 1, 2);

    gbDockActions = group(QStringLiteral("gbDockActions"), QString(), gbDockData);
    auto* actions = new QHBoxLayout(gbDockActions);
    cbGetConfig = button(QStringLiteral("cbGetConfig"), QStringLiteral("Change Config"), gbDockActions);
    cbSetConfig = button(QStringLiteral("cbSetConfig"), QStringLiteral("Set Config"), gbDockActions);
    cbDockSetDefaults = button(QStringLiteral("cbDockSetDefaults"), QStringLiteral("Set Defaults"), gbDockActions);
    cmd_Advanced = button(QStringLiteral("cmd_Advanced"), QStringLiteral("Advanced >>"), gbDockActions);
    cmd_Ethernet = button(QStringLiteral("cmd_Ethernet"), QStringLiteral("Ethernet...."), gbDockActions);
    cmd_TestIPAddress = button(QStringLiteral("cmd_TestIPAddress"), QStringLiteral("Ping..."), gbDockActions);
    cmd_Email = button(QStringLiteral("cmd_Email"), QStringLiteral("Email..."), gbDockActions);
    cbGetDockTime = button(QStringLiteral("cbGetDockTime"), QStringLiteral("Get Time"), gbDockActions);
    cbSetDockTime = button(QStringLiteral("cbSetDockTime"), QStringLiteral("Set Time"), gbDockActions);
    // Buttons appear left to right in this order, followed by a stretch.
    for (QPushButton* b : {cbGetConfig, cbSetConfig, cbDockSetDefaults, cmd_Advanced, cmd_Ethernet, cmd_TestIPAddress,
                           cmd_Email, cbGetDockTime, cbSetDockTime}) {
        actions->addWidget(b);
    }
    actions->addStretch(1);
    // E-mail starts hidden and disabled. Set Config, Ethernet and Ping start disabled.
    cmd_Email->hide();
    cmd_Email->setEnabled(false);
    cbSetConfig->setEnabled(false);
    cmd_Ethernet->setEnabled(false);
    cmd_TestIPAddress->setEnabled(false);
}

// ---- Rules of the controls ----------------------------------------------------------------------

int TDockConfigView::IrDAIndexOfMask(quint8 mask)
{
    switch (mask) {
    case 1: return 0;
    case 3: return 1;
    case 7: return 2;
    case 15: return 3;
    case 31: return 4;
    case 63: return 5;
    default: return 2; // the link reads any other mask as 7
    }
}

quint8 TDockConfigView::IrDAMaskOfIndex(int index)
{
    // Index n gives 2^(n+1)-1 after clamping to 0..5. Index 3 gives (1<<4)-1 = 15, and
    // IrDAIndexOfMask(15) returns 3 again. Index 9 clamps to 5 and gives 63; index -1 clamps to 0
    // and gives 1.
    return quint8((1u << (qBound(0, index, 5) + 1)) - 1);
}

int TDockConfigView::AudioSpanIndex(quint16 span)
{
    // Spans 5, 7 and 9 map to 1, 2 and 3. Span 3 and any unlisted value map to 0.
    switch (span) {
    case 5: return 1;
    case 7: return 2;
    case 9: return 3;
    default: return 0;
    }
}

quint16 TDockConfigView::AudioSpanOfIndex(int index)
{
    static const quint16 spans[4] = {3, 5, 7, 9};
    // The index is clamped to 0..3, so index 7 gives 9. A span of 4 does not survive a round trip:
    // it becomes index 0, then span 3.
    return spans[qBound(0, index, 3)];
}

QString TDockConfigView::TimeText(qint32 minutes, const QString& separator)
{
    // Only 0..1439 (00:00 to 23:59) produce text; anything else gives an empty string.
    if (minutes < 0 || minutes > 1439) {
        return {};
    }
    // Hours and minutes are zero-padded to two digits. For example, 605 with ":" gives "10:05".
    return QStringLiteral("%1%2%3").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(separator).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

std::optional<int> TDockConfigView::NormalizeTimeEdit(QString& text, const QString& separator)
{
    QString digits = text;
    // Every occurrence of the separator is removed first. The remaining 1 to 4 characters must be
    // accepted by number() as a whole, otherwise the text is cleared.
    digits.remove(separator);
    digits = digits.trimmed();
    if (digits.isEmpty() || digits.size() > 4 || !number(digits)) {
        text.clear();
        return std::nullopt;
    }
    // Left-padding reads short input as trailing digits. "930" becomes "0930", giving 570 and the
    // text "09:30". "95" becomes "0095", whose 95 minutes is rejected.
    while (digits.size() < 4) {
        digits.prepend(QLatin1Char('0'));
    }
    const int hours = digits.left(2).toInt();
    const int minutes = digits.right(2).toInt();
    // "2460" fails here (24 hours), and so does "0960". A rejected time clears the text and
    // returns nothing.
    if (hours < 24 && minutes < 60) {
        text = TimeText(hours * 60 + minutes, separator);
        return hours * 60 + minutes;
    }
    text.clear();
    return std::nullopt;
}

std::optional<qint32> TDockConfigView::ParseKeptTime(const QString& text, const QString& separator, bool* readable)
{
    *readable = true;
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    std::optional<qint64> hours, minutes;
    const int at = t.indexOf(separator);
    // The text is split at the first separator: "7:05" with ":" gives 7 and 5, which is 425
    // minutes. Without a separator, exactly four characters split 2/2: "0705" is also 425. Any
    // other length, such as "705", leaves hours unset and is unreadable.
    if (at >= 0) {
        hours = number(t.left(at));
        minutes = number(t.mid(at + separator.size()));
    } else if (t.size() == 4) {
        hours = number(t.left(2));
        minutes = number(t.right(2));
    }
    // Only missing or negative parts are rejected; no hour or minute upper limit applies here,
    // unlike NormalizeTimeEdit. "1:75" gives 135.
    if (!hours || !minutes || *hours < 0 || *minutes < 0) {
        *readable = false;
        return std::nullopt;
    }
    // The sum is formed in 64 bits and capped at TimedTestOff before narrowing to qint32.
    return qint32(qMin<qint64>(*hours * 60 + *minutes, TimedTestOff));
}

QString TDockConfigView::EmailDeliveredLine(bool delivered, const QString& recipient, const QString& now)
{
    // For example, true, "r", "t" gives "Email Notification Sent to: r at t". false instead starts
    // the line with "FAILED: Email Notification to: ".
    return (delivered ? QStringLiteral("Email Notification Sent to: ") : QStringLiteral("FAILED: Email Notification to: ")) +
           recipient + QStringLiteral(" at ") + now;
}

} // namespace vx8
