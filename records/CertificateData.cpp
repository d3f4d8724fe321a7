/*
 * Turns a dock test record into certificate values: the instrument and dock serials, the test time
 * in the locale's short format, and one row per sensor block that holds a sensor.
 */
#include "records/CertificateData.h"

#include "common/Formatting.h"
#include "docklink/DockCodec.h"
#include "instrument/Kor7Format.h"

namespace vx8::records {

CertificateData certificateFromTestRecord(const TestRecord& record, quint32 dockSerial, bool calNow,
                                          const QLocale& format)
{
    CertificateData d;
    d.serialNumber = FormatInstrSerial(record.InstrumentSerial);
    d.testDateTime = dock::FromCalderVX8Time(record.TestTime);
    d.dateOfCalibration = format.toString(d.testDateTime, QLocale::ShortFormat);
    d.dockSerial = dockSerial;
    // Blocks are read from 6 down to 0, so the rows come out in that order. Empty slots add no
    // row, which leaves fewer than seven.
    for (int e = 6; e >= 0; --e) {
        const TestSensorEntry& s = record.Sensors[std::size_t(e)];
        if (kor7::isEmptySlotType(s.SensorType))
            continue;
        CertificateRow row;
        row.sensorName = GasName(s.SensorType);
        row.sensorSerial = FormatSensorSerial(s.SensorSerial);
        // A row reads "Bump Passed" only when the bump passed, calNow is false and the span result
        // is zero. Its calTo and spanReserve then stay empty.
        const bool bumpOnly =
            dock::passFailBump(s.SensorStatus) && !calNow && dock::passFailSpan(s.SensorStatus) == 0;
        if (bumpOnly) {
            row.calFrom = QStringLiteral("Bump Passed");
        } else {
            row.calFrom = kor7::FormatGasValueLevelText(s.OldSpan, s.SensorType, true);
            row.calTo = kor7::FormatGasValueLevelText(s.CalGasValue, s.SensorType, true);
            row.spanReserve = kor7::FormatGasValueLevelText(s.MaxPossibleSpan, s.SensorType, true);
        }
        d.rows << row;
    }
    return d;
}

} // namespace vx8::records
