/*
 * Builds the display texts for the instrument pages from their arguments alone. It keeps no state
 * and reads no instrument. Gas value, alarm level and calibration texts forward to the shared
 * formatting functions. The interval, caption and reading-line texts are composed here.
 */
#include "instrument/Kor7Format.h"

#include "common/Formatting.h"

namespace vx8::kor7 {

QString FormatGasValueLevelText(int raw, int t, bool withUnit)
{
    return FormatGasValueLevel(raw, t, withUnit);
}

QString FormatAlarmLevelText(int raw, int t, bool withUnit)
{
    return FormatAlarmLevel(raw, t, withUnit);
}

QString CalGasText(quint16 raw, int t)
{
    return FormatFixed(raw, GasDivisor(t), 1, 2);
}

IntervalText DLIntervalText(int seconds, bool dataLogging)
{
    // The BlackBox rule is tested first, so the interval is ignored without data logging.
    if (!dataLogging)
        return {QStringLiteral("BlackBox"), TextColor::Blue};
    if (seconds == 0)
        return {QStringLiteral("Disabled"), TextColor::Green};
    // 125 seconds gives " 2:05": minutes right-aligned in two places with a space, seconds
    // zero-padded to two digits.
    return {QStringLiteral("%1:%2").arg(seconds / 60, 2).arg(seconds % 60, 2, 10, QLatin1Char('0')),
            TextColor::Black};
}

IntervalText SecurityBeepIntervalText(int seconds)
{
    if (seconds == 0)
        return {QStringLiteral("Disabled"), TextColor::Green};
    return {QStringLiteral("%1:%2").arg(seconds / 60, 2).arg(seconds % 60, 2, 10, QLatin1Char('0')),
            TextColor::Unchanged};
}

QString SensorCaption(const SensorConfig& s, const QString& vocName)
{
    // A VOC sensor shows the caller's VOC name instead of its gas name.
    const QString name = isVocType(s.typeCode) ? vocName : GasName(s.typeCode);
    return name + QStringLiteral(" (") + FormatSensorSerial(s.serialNumber) + QStringLiteral(")");
}

QString GasReadingsText(const QByteArray& sensorTable, const std::array<int, 7>& dockReading)
{
    QString text;
    const auto bySlot = gasReadingBySlot(dockReading);
    // Stops at whichever is shorter, the slot count or the table, so a short table covers fewer
    // slots.
    for (int s = 0; s < SensorSlotCount && s < sensorTable.size(); ++s) {
        const int t = static_cast<quint8>(sensorTable[s]);
        // Empty slots are skipped. With no sensors the text is empty; otherwise it starts with a
        // space.
        if (isEmptySlotType(t))
            continue;
        text += QStringLiteral(" ") + GasName(t) + QStringLiteral(": ") +
                FormatGasValueLevelText(bySlot[s], t, true);
    }
    return text;
}

} // namespace vx8::kor7
