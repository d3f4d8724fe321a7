/*
 * Builds a read-only panel for one sensor slot and fills it from a Kor7Image. The owner calls
 * setSlotImage, and setVoc for the VOC caption, before LoadSensorData runs. LoadSensorData reads
 * the slot's SensorConfig, relabels and shows or hides the alarm rows by sensor group, then fills
 * the dates, calibration values, flag LEDs and decimal-point box. The single-shot 50 ms timer
 * calls LoadSensorData when it fires, so several starts within the interval produce one reload.
 * The panel keeps the image pointer without owning it, so the image must stay valid while a load
 * can run.
 */
#include "instrument/SensorFrame.h"

#include "instrument/Kor7Format.h"

#include "common/Formatting.h"
#include "common/LedIndicator.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace vx8 {

using namespace kor7;

namespace {
// Every value field is one of these: read-only, at least 150 pixels wide and parented to its group
// box.
QLineEdit* readOnlyEdit(QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setMinimumWidth(150);
    return e;
}
} // namespace

// The LED is switched on in both cases, red when the flag is set and green when it is clear, so no
// LED stays dark after a load.
void setFlagLed(LedIndicator* led, bool flagSet)
{
    led->setOnColor(flagSet ? QColor(Qt::red) : QColor(Qt::green));
    led->setOn(true);
}

TfraSensor::TfraSensor(QWidget* parent) : QWidget(parent)
{
    // Starting the timer again before it fires pushes the reload back, so a burst of requests ends
    // in one LoadSensorData call.
    m_tmrLoadData.setSingleShot(true);
    m_tmrLoadData.setInterval(50);
    connect(&m_tmrLoadData, &QTimer::timeout, this, [this] {
        m_tmrLoadData.stop();
        LoadSensorData();
    });

    auto* outer = new QVBoxLayout(this);
    gbSensor = new QGroupBox(QStringLiteral("Sensor Name - xxxxx"), this);
    outer->addWidget(gbSensor);
    auto* columns = new QHBoxLayout(gbSensor);

    gbSenAlms = new QGroupBox(QStringLiteral("Alarms (ppm)"), gbSensor);
    auto* alarms = new QGridLayout(gbSenAlms);
    lblDanger = new QLabel(QStringLiteral("Danger "), gbSenAlms);
    lblWarning = new QLabel(QStringLiteral("Warning"), gbSenAlms);
    lblStel = new QLabel(QStringLiteral("STEL"), gbSenAlms);
    lblTwa = new QLabel(QStringLiteral("TWA"), gbSenAlms);
    edDanger = readOnlyEdit(gbSenAlms);
    edWarning = readOnlyEdit(gbSenAlms);
    edStel = readOnlyEdit(gbSenAlms);
    edTwa = readOnlyEdit(gbSenAlms);
    int row = 0;
    // Danger, Warning, STEL and TWA take rows 0 to 3, and the stretch on row 4 keeps them packed
    // at the top.
    for (auto [l, e] :
         {std::pair{lblDanger, edDanger}, {lblWarning, edWarning}, {lblStel, edStel}, {lblTwa, edTwa}}) {
        alarms->addWidget(l, row, 0);
        alarms->addWidget(e, row++, 1);
    }
    alarms->setRowStretch(row, 1);
    columns->addWidget(gbSenAlms);

    gbsenCal = new QGroupBox(QStringLiteral("Calibration"), gbSensor);
    auto* cal = new QFormLayout(gbsenCal);
    lblCalGas = new QLabel(QStringLiteral("Manual Cal Gas"), gbsenCal);
    edCalGas = readOnlyEdit(gbsenCal);
    cal->addRow(lblCalGas, edCalGas);
    // The eight date and calibration edits are created through pointers to their members, in this
    // order, below the manual cal gas row.
    for (auto [edit, caption] : {std::pair{&edLastFreshAirCal, "Last Fresh Air Cal"},
                                 {&edLastGasCal, "Last Gas Cal"},
                                 {&edLastBump, "Last Bump"},
                                 {&edCalFrom, "Cal From"},
                                 {&edCalTo, "Cal To"},
                                 {&edSqf, "SQF"},
                                 {&edExpiration, "Expiration Date"},
                                 {&edManufacture, "Manufacture Date"}}) {
        *edit = readOnlyEdit(gbsenCal);
        cal->addRow(QString::fromLatin1(caption), *edit);
    }
    lblVocFactor = new QLabel(QStringLiteral("VOC Factor"), gbsenCal);
    edVocFactor = readOnlyEdit(gbsenCal);
    cal->addRow(lblVocFactor, edVocFactor);
    // The VOC factor row starts hidden, and LoadSensorData shows it only for VOC sensor types.
    lblVocFactor->setVisible(false);
    edVocFactor->setVisible(false);
    columns->addWidget(gbsenCal);

    auto* status = new QVBoxLayout();
    chkDecPoint = new QCheckBox(QStringLiteral("Enable Dec Point"), gbSensor);
    status->addWidget(chkDecPoint);
    // Each LED sits left of its caption on its own line, and the trailing stretch keeps the pair
    // left-aligned.
    auto addLed = [&](const QString& text) {
        auto* line = new QHBoxLayout();
        auto* led = new LedIndicator(gbSensor);
        line->addWidget(led);
        line->addWidget(new QLabel(text, gbSensor));
        line->addStretch();
        status->addLayout(line);
        return led;
    };
    ledZeroCal = addLed(QStringLiteral("Zero Cal"));
    ledSpanCal = addLed(QStringLiteral("Span Cal"));
    ledBump = addLed(QStringLiteral("Bump"));
    status->addStretch();
    columns->addLayout(status);
    outer->addStretch();
}

void TfraSensor::setSlotImage(const Kor7Image* image, int slot)
{
    m_image = image;
    m_slot = slot;
}

void TfraSensor::setVoc(int code, const QString& name)
{
    m_vocCode = code;
    m_vocName = name;
}

void TfraSensor::LoadSensorData()
{
    // Without an image, before setSlotImage or after it was given null, the panel keeps whatever
    // it showed before.
    if (!m_image)
        return;
    const SensorConfig s = m_image->sensor(m_slot);
    const int t = s.typeCode;
    auto show = [](QWidget* w, bool on) { w->setVisible(on); };

    // Each group sets the visibility of the STEL, TWA and cal gas rows explicitly, because an
    // earlier load of another group may have changed it. Oxygen relabels the rows High and Low and
    // puts lowAlarm in the second row. Combustible hides STEL and TWA but keeps cal gas.
    switch (s.group()) {
    case SensorGroup::Oxygen:
        show(lblStel, false), show(edStel, false), show(lblTwa, false), show(edTwa, false);
        show(lblCalGas, false), show(edCalGas, false);
        gbSenAlms->setTitle(QStringLiteral("Alarms (%)"));
        lblDanger->setText(QStringLiteral("High"));
        lblWarning->setText(QStringLiteral("Low"));
        edDanger->setText(FormatAlarmLevelText(s.dangerAlarm, t, false));
        edWarning->setText(FormatAlarmLevelText(s.lowAlarm, t, false));
        break;
    case SensorGroup::Combustible:
        show(lblStel, false), show(edStel, false), show(lblTwa, false), show(edTwa, false);
        show(lblCalGas, true), show(edCalGas, true);
        gbSenAlms->setTitle(QStringLiteral("Alarms (%)"));
        lblDanger->setText(QStringLiteral("Danger"));
        lblWarning->setText(QStringLiteral("Warning"));
        edDanger->setText(FormatAlarmLevelText(s.dangerAlarm, t, false));
        edWarning->setText(FormatAlarmLevelText(s.warningAlarm, t, false));
        break;
    case SensorGroup::PercentVolume:
    case SensorGroup::Voc:
    case SensorGroup::Toxic:
    // Empty slots share the toxic layout, with all four alarm rows and cal gas shown. Only
    // PercentVolume switches the title to "%".
    case SensorGroup::Empty: {
        const bool percent = s.group() == SensorGroup::PercentVolume;
        show(lblStel, true), show(edStel, true), show(lblTwa, true), show(edTwa, true);
        show(lblCalGas, true), show(edCalGas, true);
        gbSenAlms->setTitle(percent ? QStringLiteral("Alarms (%)") : QStringLiteral("Alarms (ppm)"));
        lblDanger->setText(QStringLiteral("Danger"));
        lblWarning->setText(QStringLiteral("Warning"));
        edDanger->setText(FormatAlarmLevelText(s.dangerAlarm, t, false));
        edWarning->setText(FormatAlarmLevelText(s.warningAlarm, t, false));
        edStel->setText(FormatAlarmLevelText(s.stelAlarm, t, false));
        edTwa->setText(FormatAlarmLevelText(s.twaAlarm, t, false));
        break;
    }
    }
    edCalGas->setText(CalGasText(s.calGasValue, t));

    gbSensor->setTitle(SensorCaption(s, m_vocName));
    const bool voc = isVocType(t);
    lblVocFactor->setVisible(voc);
    edVocFactor->setVisible(voc);
    // vocFactor is held in hundredths: 125 formats as "1.25", and the '.' is then replaced by
    // DecimalSeparator(), giving "1,25" when that returns ','.
    if (voc)
        edVocFactor->setText(
            QString::asprintf("%2.2f", s.vocFactor / 100.0).replace(QLatin1Char('.'), DecimalSeparator()));
    else
        edVocFactor->clear();

    edLastFreshAirCal->setText(SecondsToText(s.lastZeroCal));
    edLastGasCal->setText(SecondsToText(s.lastSpanCal));
    edLastBump->setText(SecondsToText(s.lastBump));
    edExpiration->setText(SecondsToText(s.warrantyExpiration));
    edManufacture->setText(SecondsToText(s.manufactureDate));
    edCalFrom->setText(FormatGasValueLevelText(s.calFrom, t, false));
    edCalTo->setText(FormatGasValueLevelText(s.calTo, t, false));
    edSqf->setText(QString::number(s.t63));

    setFlagLed(ledZeroCal, s.flag(FlagNeedsZero));
    setFlagLed(ledSpanCal, s.flag(FlagNeedsSpan));
    setFlagLed(ledBump, s.flag(FlagNeedsBump));
    // The box mirrors the enabled flag only when the instrument reports a decimal point as
    // available. Otherwise it is unchecked and disabled, so it cannot show a stale state from an
    // earlier slot.
    if (s.flag(FlagDecimalPointAvailable)) {
        chkDecPoint->setEnabled(true);
        chkDecPoint->setChecked(s.flag(FlagDecimalPointEnabled));
    } else {
        chkDecPoint->setChecked(false);
        chkDecPoint->setEnabled(false);
    }
}

} // namespace vx8
