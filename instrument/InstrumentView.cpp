/*
 * Shows an instrument read from the dock on a tab widget: tab 0 holds the Instrument page with its
 * General, Calibration/Bump Testing, Features, Service / Security and Custom Screens sub-tabs, and
 * tabs 1 to 7 hold one sensor frame per slot. setKor7 must come first, since ShowInstrConfig,
 * ShowCustomScreens, ShowSensorConfig and the clock buttons read the TKor7 it stores and do
 * nothing without one. Coroutines take a guard from m_life before they wait and return when it
 * fails afterwards, and the destructor ends m_life; ShowInstrConfig and readTime also recheck
 * their QPointer to the TKor7 after waiting. Gas readings from the dock update the bump status and
 * a readings label whose colour changes on each update.
 */
#include "instrument/InstrumentView.h"

#include "common/OpaqueTabPage.h"
#include "common/SteadyTabWidget.h"
#include "instrument/Kor7.h"
#include "instrument/Kor7Format.h"
#include "instrument/SensorFrame.h"
#include "instrument/VocList.h"

#include "common/Formatting.h"
#include "common/LedIndicator.h"
#include "common/Prompter.h"
#include "common/Trace.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <utility>

namespace vx8 {

using namespace kor7;

namespace {

// Readings colours that alternate between updates; black ends the alternation.
const QColor Navy(0x00, 0x00, 0x80);
const QColor Maroon(0x80, 0x00, 0x00);

QLineEdit* field(QWidget* parent)
{
    // Fields only display instrument values, so they are read-only.
    auto* e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setMinimumWidth(170);
    return e;
}

// A read-only field on its own labelled row of a form.
QLineEdit* row(QWidget* parent, QFormLayout* form, const QString& label)
{
    QLineEdit* e = field(parent);
    form->addRow(label, e);
    return e;
}

void setTextColor(QLineEdit* edit, const QColor& color)
{
    QPalette p = edit->palette();
    p.setColor(QPalette::Text, color);
    edit->setPalette(p);
}

void setTextColor(QLineEdit* edit, TextColor color)
{
    switch (color) {
    // Unchanged leaves whatever colour the field already has, which is why callers set a base
    // colour first.
    case TextColor::Unchanged:
        return;
    case TextColor::Black:
        setTextColor(edit, QColor(Qt::black));
        return;
    case TextColor::Green:
        setTextColor(edit, QColor(Qt::darkGreen));
        return;
    case TextColor::Blue:
        setTextColor(edit, QColor(Qt::blue));
        return;
    }
}

void setLabelColor(QLabel* label, const QColor& color)
{
    // Labels draw their text with the WindowText role, not Text.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

// The seven sensor pages, in slot order.
const char* const SensorPageNames[7] = {"tsO2", "tsEX1", "tsEX2", "tsTOX1", "tsTOX2", "tsTOX3", "tsDuoTox"};

} // namespace

QString FormatDLInterval(QLineEdit* Edit, int Seconds, bool DataLogging)
{
    const IntervalText t = DLIntervalText(Seconds, DataLogging);
    // A null edit only formats: the text is returned without touching any widget.
    if (Edit) {
        // Bold and italic are cleared and the colour set to black before the interval colour, so
        // an Unchanged colour leaves plain black text rather than a style left from an earlier
        // value.
        QFont font = Edit->font();
        font.setBold(false);
        font.setItalic(false);
        Edit->setFont(font);
        setTextColor(Edit, QColor(Qt::black));
        setTextColor(Edit, t.color);
        Edit->setText(t.text);
    }
    return t.text;
}

QString FormatSecurityBeepInterval(QLineEdit* Edit, int Seconds)
{
    const IntervalText t = SecurityBeepIntervalText(Seconds);
    if (Edit) {
        // Unlike the data-log interval, the font style is left as it is here.
        setTextColor(Edit, t.color);
        Edit->setText(t.text);
    }
    return t.text;
}

TInstrumentView::TInstrumentView(QWidget* parent, Prompter* prompter) : QWidget(parent), m_prompter(prompter)
{
    auto* outer = new QVBoxLayout(this);
    pgSensorData = new QTabWidget(this);
    pgSensorData->setObjectName(QStringLiteral("pgSensorData"));
    SteadyTabWidget::apply(pgSensorData);
    outer->addWidget(pgSensorData, 1);
    // The Instrument page is added before the sensor pages, so it is tab 0 and sensor slot s is
    // tab s + 1.
    buildInstrumentPage();
    for (int s = 0; s < SensorSlotCount; ++s) {
        auto* page = new QWidget(pgSensorData);
        page->setObjectName(QLatin1String(SensorPageNames[s]));
        auto* l = new QVBoxLayout(page);
        fraSensor[s] = new TfraSensor(page);
        fraSensor[s]->setObjectName(QStringLiteral("fraSensor%1").arg(s));
        l->addWidget(fraSensor[s]);
        sensorPage[s] = page;
        pgSensorData->addTab(page, QStringLiteral("Sensor %1").arg(s + 1));
        OpaqueTabPage::apply(pgSensorData, page);
        // Each sensor tab stays hidden until ShowSensorConfig finds a non-empty sensor in its
        // slot.
        pgSensorData->setTabVisible(s + 1, false);
    }

    auto* bottom = new QHBoxLayout();
    gbGasReadings = new QGroupBox(QStringLiteral("Gas Readings"), this);
    auto* gl = new QVBoxLayout(gbGasReadings);
    lblGasReadings = new QLabel(gbGasReadings);
    lblGasReadings->setObjectName(QStringLiteral("lblGasReadings"));
    gl->addWidget(lblGasReadings);
    // The readings box stays hidden until a reading arrives in a state other than standby or zero
    // check.
    gbGasReadings->setVisible(false);
    bottom->addWidget(gbGasReadings, 1);
    lblBumpStatus = new QLabel(this);
    bottom->addWidget(lblBumpStatus);
    cbInstrReadTime = new QPushButton(QStringLiteral("Read Instrument Time"), this);
    cbInstrSetTime = new QPushButton(QStringLiteral("Set Instrument Time"), this);
    bottom->addWidget(cbInstrReadTime);
    bottom->addWidget(cbInstrSetTime);
    outer->addLayout(bottom);

    connect(cbInstrReadTime, &QPushButton::clicked, this, [this] { readTime(); });
    connect(cbInstrSetTime, &QPushButton::clicked, this, [this] { setTime(); });

    // The program's input box (window-modal: only this window waits).
    AskSerialNumber = [this](QString title, QString prompt) -> QCoro::Task<std::optional<QString>> {
        // The guard is taken before the input box waits, so an answer arriving after the view has
        // gone comes back empty.
        const LifeGuard life = m_life.Guard();
        const std::optional<QString> entry = co_await this->prompter().inputBox(title, prompt, QString());
        if (!life)
            co_return std::nullopt;
        co_return entry;
    };
}

TInstrumentView::~TInstrumentView()
{
    // Ends m_life; the coroutines test their guards from it after each wait and return when they
    // fail.
    m_life.End();
}

Prompter& TInstrumentView::prompter() const
{
    // Without a prompter passed in, the program-wide Prompter instance is used.
    return m_prompter ? *m_prompter : Prompter::instance();
}

void TInstrumentView::setKor7(TKor7* kor7)
{
    m_kor7 = kor7;
    // Each sensor frame gets the new image and its slot index; a null kor7 gives every frame a
    // null image.
    for (int s = 0; s < SensorSlotCount; ++s)
        fraSensor[s]->setSlotImage(kor7 ? &kor7->EEImage() : nullptr, s);
}

void TInstrumentView::buildInstrumentPage()
{
    auto* page = new QWidget(pgSensorData);
    page->setObjectName(QStringLiteral("tsInstrument"));
    auto* l = new QVBoxLayout(page);
    pgInstrument = new QTabWidget(page);
    SteadyTabWidget::apply(pgInstrument);
    l->addWidget(pgInstrument);
    pgSensorData->addTab(page, QStringLiteral("Instrument"));
    OpaqueTabPage::apply(pgSensorData, page);

    // Each call adds one sub-tab with a form layout and returns both, so the structured bindings
    // below name the tab and its form.
    auto form = [this](const QString& title) {
        auto* tab = new QWidget(pgInstrument);
        auto* f = new QFormLayout(tab);
        pgInstrument->addTab(tab, title);
        OpaqueTabPage::apply(pgInstrument, tab);
        return std::pair{tab, f};
    };
    auto check = [](QWidget* parent, QFormLayout* f, const QString& text) {
        auto* c = new QCheckBox(text, parent);
        c->setEnabled(false); // shows the instrument's setting; templates change it
        f->addRow(c);
        return c;
    };
    auto led = [](QWidget* parent, QFormLayout* f, const QString& text) {
        auto* line = new QWidget(parent);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        auto* led = new LedIndicator(line);
        h->addWidget(led);
        h->addWidget(new QLabel(text, line));
        h->addStretch();
        f->addRow(line);
        return led;
    };

    auto [general, g] = form(QStringLiteral("General"));
    edInstrSerial = row(general, g, QStringLiteral("Serial Number"));
    edFirmware = row(general, g, QStringLiteral("Firmware"));
    edTurnOnTime = row(general, g, QStringLiteral("Turn On Time"));
    edTotalRunTime = row(general, g, QStringLiteral("Total Run Time"));
    edtTemplate = row(general, g, QStringLiteral("Template"));
    edtTemplate->setObjectName(QStringLiteral("edtTemplate"));
    ShowTemplate(QStringLiteral("N/A"));
    ledNeedsZero = led(general, g, QStringLiteral("Zero Cal"));
    ledNeedsSpan = led(general, g, QStringLiteral("Span Cal"));
    ledNeedsBump = led(general, g, QStringLiteral("Bump"));
    // The General sub-tab stays disabled until ShowInstrConfig has filled it.
    general->setEnabled(false);

    auto [cal, c] = form(QStringLiteral("Calibration/Bump Testing"));
    edLastFullCal = row(cal, c, QStringLiteral("Last Full Calibration"));
    edLastBump = row(cal, c, QStringLiteral("Last Bump"));
    edCalReminder = row(cal, c, QStringLiteral("Calibration Reminder"));
    edBumpReminder = row(cal, c, QStringLiteral("Bump Reminder"));
    chkCalDueLockout = check(cal, c, QStringLiteral("Cal Due Lockout"));
    chkFreshAirCal = check(cal, c, QStringLiteral("Fresh Air Cal on StartUp"));

    auto [features, f] = form(QStringLiteral("Features"));
    edSampleInterval = row(features, f, QStringLiteral("Sample Interval"));
    edStel = row(features, f, QStringLiteral("STEL Period"));
    edTwa = row(features, f, QStringLiteral("TWA Period"));
    chkPeak = check(features, f, QStringLiteral("Enable PEAK Readings"));
    chkAverage = check(features, f, QStringLiteral("Enable Average Readings"));
    chkStel = check(features, f, QStringLiteral("Enable Stel Readings"));
    chkTwa = check(features, f, QStringLiteral("Enable TWA Readings"));
    chkLatch = check(features, f, QStringLiteral("Enable Latch Alarm"));
    chkLargeClamp = check(features, f, QStringLiteral("Enable Large Clamp"));
    chkVibrator = check(features, f, QStringLiteral("Enable Vibrator"));
    chkSelectUser = check(features, f, QStringLiteral("Enable Select User/Location on Start Up"));

    auto [service, sv] = form(QStringLiteral("Service / Security"));
    edSecurityBeep = row(service, sv, QStringLiteral("Security Beep"));
    edServiceReminder = row(service, sv, QStringLiteral("Service Reminder"));
    edLastService = row(service, sv, QStringLiteral("Last Service Date"));

    auto [screens, sc] = form(QStringLiteral("Custom Screens"));
    for (int k = 0; k < ScreenCount; ++k) {
        edScreen[k] = row(screens, sc, QStringLiteral("Screen %1").arg(k + 1));
    }
}

QCoro::Task<void> TInstrumentView::ShowInstrConfig()
{
    LocalDebugString(QStringLiteral("ShowInstrConfig"), lcInstr());
    // Guard and QPointer are taken before the first wait, since the input box can stay open while
    // the view or the TKor7 goes away.
    const LifeGuard life = m_life.Guard();
    if (!m_kor7)
        co_return;
    QPointer<TKor7> kor7 = m_kor7;
    pgSensorData->setCurrentIndex(0);

    UnitConfig unit = kor7->EEImage().unit();
    // Asked again until a valid serial is entered, also after the box was closed. The same answer
    // twice in a row (nobody at the screen answers with the default) leaves the serial shown in
    // red instead of asking for ever.
    std::optional<QString> lastEntry;
    bool asked = false;
    // While serialValid fails, the field turns red and shows the stored serial as the question is
    // asked.
    while (!unit.serialValid()) {
        setTextColor(edInstrSerial, QColor(Qt::red));
        edInstrSerial->setText(FormatInstrSerial(unit.serialNumber));
        const auto entry =
            co_await AskSerialNumber(QStringLiteral("Serial Number Out of Range"),
                                     QStringLiteral("Please enter the Serial Number from the instrument ") +
                                         QString::number(unit.serialNumber));
        if (!life || !kor7)
            co_return;
        // Closing the box twice also ends the loop, since two empty answers compare equal.
        if (asked && entry == lastEntry)
            break;
        asked = true;
        lastEntry = entry;
        bool ok = false;
        // A closed box or non-numeric text leaves ok false, so nothing is stored and the loop asks
        // again; only 1 to 999999999 is written, so "0" or "1000000000" are refused.
        const qint64 value = entry ? entry->trimmed().toLongLong(&ok) : 0;
        if (ok && value >= 1 && value <= 999999999) {
            // The unit is read again from the image rather than from the copy taken before the
            // wait, so only the serial number changes in what is written back.
            UnitConfig changed = kor7->EEImage().unit();
            changed.serialNumber = static_cast<quint32>(value);
            kor7->EEImage().setUnit(changed);
        }
        // Reading again after the possible write lets serialValid judge the value actually stored.
        unit = kor7->EEImage().unit();
    }
    // Once the loop ends, the serial goes back to the widget's normal text colour.
    setTextColor(edInstrSerial, palette().color(QPalette::Text));

    edInstrSerial->setText(FormatInstrSerial(unit.serialNumber));
    edFirmware->setText(FormatHundredths(unit.firmwareVersion));
    edTurnOnTime->setText(SecondsToText(unit.turnOnTime));
    edTotalRunTime->setText(FormatDuration(unit.totalRunTime));
    // The sample interval text depends on whether the DLStatus option is set.
    FormatDLInterval(edSampleInterval, unit.sampleInterval, unit.option(DLStatus));
    edLastFullCal->setText(SecondsToText(unit.lastFullCal));
    edLastBump->setText(SecondsToText(unit.lastBump));
    setFlagLed(ledNeedsZero, unit.needsZero());
    setFlagLed(ledNeedsSpan, unit.needsSpan());
    setFlagLed(ledNeedsBump, unit.needsBump());
    FormatSecurityBeepInterval(edSecurityBeep, unit.securityBeepInterval);
    edCalReminder->setText(QString::number(unit.calReminderDays) + QStringLiteral(" day(s)"));
    edBumpReminder->setText(QString::number(unit.bumpReminderDays) + QStringLiteral(" day(s)"));
    edStel->setText(QString::number(unit.stelMinutes) + QStringLiteral(" min(s)"));
    edTwa->setText(QString::number(unit.twaHours) + QStringLiteral(" hour(s)"));
    edServiceReminder->setText(QString::number(unit.serviceReminderDays) + QStringLiteral(" day(s)"));
    edLastService->setText(SecondsToText(unit.lastService));
    // The "Enable Vibrator" box shows bit 25, whether the vibrator is installed.
    const std::pair<QCheckBox*, OptionBit> boxes[] = {
        {chkCalDueLockout, CalDueLockout},  {chkPeak, PeakAlarmEnabled},
        {chkAverage, AvgReadingsEnabled},   {chkStel, StelAlarmEnabled},
        {chkTwa, TwaAlarmEnabled},          {chkLatch, AlarmLatchEnabled},
        {chkLargeClamp, LargeClampEnabled}, {chkVibrator, VibratorInstalled},
        {chkFreshAirCal, FreshAirCalStart}, {chkSelectUser, EnterUserOnStart}};
    // Each box shows its option bit; the boxes stay disabled, so this only displays.
    for (const auto& [box, option] : boxes)
        box->setChecked(unit.option(option));
    ShowCustomScreens();
    // Sub-tab 0 is General, disabled at build time and enabled now that it holds the instrument's
    // values.
    pgInstrument->widget(0)->setEnabled(true);
}

void TInstrumentView::ShowCustomScreens()
{
    if (!m_kor7)
        return;
    // value(k) gives an empty string for screens past the decoded list, so every field is set even
    // when fewer texts decode.
    const QStringList texts = decodeScreenTexts(m_kor7->EEImage().screenBytes());
    for (int k = 0; k < ScreenCount; ++k)
        edScreen[k]->setText(texts.value(k));
}

void TInstrumentView::HideSensorPages()
{
    // Tab 0, the Instrument page, is never hidden.
    for (int s = 0; s < SensorSlotCount; ++s)
        pgSensorData->setTabVisible(s + 1, false);
}

void TInstrumentView::ShowSensorConfig(int Slot)
{
    LocalDebugString(QStringLiteral("ShowSensorConfig %1").arg(Slot), lcInstr());
    // A slot outside 0 to SensorSlotCount - 1 is ignored, as is a call before setKor7.
    if (!m_kor7 || Slot < 0 || Slot >= SensorSlotCount)
        return;
    const SensorConfig s = m_kor7->EEImage().sensor(Slot);
    // An empty slot hides its tab, which may have been shown for an earlier reading.
    if (s.empty()) {
        pgSensorData->setTabVisible(Slot + 1, false);
        return;
    }
    TfraSensor* frame = fraSensor[Slot];
    frame->setSlotImage(&m_kor7->EEImage(), Slot);
    QString vocName;
    if (isVocType(s.typeCode)) {
        // Without a VOC list the name is "Unknown"; the name also goes into the tab caption.
        vocName = m_vocList ? m_vocList->GetVocName(s.vocCode) : QStringLiteral("Unknown");
        frame->setVoc(s.vocCode, vocName);
    }
    pgSensorData->setTabText(Slot + 1, SensorCaption(s, vocName));
    pgSensorData->setTabVisible(Slot + 1, true);
    frame->startLoad();
}

void TInstrumentView::VexaExpressDock1xGotGasReading(TDockState LastDockState, const TGasReading& Reading)
{
    // The state the dock was last in decides the status text and where the readings colour starts:
    // a zero check restarts at navy, and a passed bump sets black.
    switch (LastDockState) {
    case TDockState::Cmd_CheckZero:
        lblBumpStatus->setToolTip(QString());
        m_readingsColor = Navy;
        break;
    case TDockState::Cmd_WaitForGas:
        lblBumpStatus->setText(QStringLiteral("Bumping..."));
        setLabelColor(lblBumpStatus, Qt::black);
        break;
    case TDockState::Cmd_Bumping:
        lblBumpStatus->setText(QStringLiteral("Bump Passed"));
        lblBumpStatus->setToolTip(QStringLiteral("Bump Passed"));
        setLabelColor(lblBumpStatus, Qt::darkGreen);
        m_readingsColor = Qt::black;
        break;
    default:
        break;
    }
    // Readings are shown for every state except standby and zero check.
    if (LastDockState != TDockState::Cmd_Stb && LastDockState != TDockState::Cmd_CheckZero) {
        gbGasReadings->setVisible(true);
        std::array<int, 7> values{};
        for (int i = 0; i < 7; ++i)
            values[i] = Reading[i];
        // Without a TKor7 an empty sensor table is passed.
        const QByteArray table = m_kor7 ? m_kor7->SensorTable() : QByteArray();
        lblGasReadings->setText(GasReadingsText(table, values));
    }
    // Every update is visible: the colour alternates between maroon and navy (black stays).
    if (m_readingsColor != QColor(Qt::black))
        m_readingsColor = m_readingsColor == Maroon ? Navy : Maroon;
    setLabelColor(lblGasReadings, m_readingsColor);
}

void TInstrumentView::ShowTemplate(const QString& name)
{
    edtTemplate->setText(name);
    edtTemplate->setToolTip(name);
}

void TInstrumentView::SetClockButtonsEnabled(bool enabled)
{
    // The hint explains disabled buttons in their tooltips and is cleared when they are enabled
    // again.
    const QString hint = enabled ? QString()
                                 : QStringLiteral("Not available while the instrument is being tested");
    for (QPushButton* b : {cbInstrReadTime, cbInstrSetTime}) {
        b->setEnabled(enabled);
        b->setToolTip(hint);
    }
}

QCoro::Task<void> TInstrumentView::readTime()
{
    const LifeGuard life = m_life.Guard();
    QPointer<TKor7> kor7 = m_kor7;
    // Nothing happens without an instrument or while the buttons are disabled for testing.
    if (!kor7 || !cbInstrReadTime->isEnabled())
        co_return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The instrument is brought on line first; the clock is read only when that succeeds and the
    // TKor7 still exists.
    const bool online = co_await kor7->GoOnLine(true);
    bool ok = false;
    if (online && kor7)
        ok = co_await kor7->ReadRTC();
    // The cursor is restored before the life check, so it comes back even when the view has gone.
    QApplication::restoreOverrideCursor();
    if (!life)
        co_return;
    // A TKor7 destroyed during the wait and a failed read give the same message.
    if (!kor7 || !ok) {
        // The instrument left the dock or did not answer (after a test the dock has let it go).
        prompter().error(QStringLiteral("The Instrument Time could not be read!  Check that the instrument is in "
                                        "the dock and try again."));
        co_return;
    }
    // The instrument time is shown in the short format of the user's locale.
    prompter().inform(QLocale().toString(kor7->DateTime(), QLocale::ShortFormat));
}

QCoro::Task<void> TInstrumentView::setTime()
{
    const LifeGuard life = m_life.Guard();
    QPointer<TKor7> kor7 = m_kor7;
    if (!kor7 || !cbInstrSetTime->isEnabled())
        co_return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The instrument clock is set to this computer's current local time.
    const bool ok = co_await kor7->SetRTC(QDateTime::currentDateTime());
    // As in readTime, the cursor is restored before the life check so it never stays a wait
    // cursor.
    QApplication::restoreOverrideCursor();
    if (!life)
        co_return;
    if (!ok) {
        prompter().error(QStringLiteral("The Instrument Time could not be set!  Check that the instrument is in "
                                        "the dock and try again."));
        co_return;
    }
    prompter().inform(QStringLiteral("Instrument Time is set!"));
}

} // namespace vx8
