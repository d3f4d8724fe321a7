#pragma once

// The test record the certificate tests and the sample certificates print: O2 in block 6 and
// H2S in block 0 calibrated, CO in block 3 bumped (and calibrated when asked).

#include "docklink/DockTypes.h"
#include "instrument/Kor7Codec.h"

#include <QDateTime>

namespace vx8::test {

inline TestRecord certificateSampleRecord(const QDateTime& when, quint32 serialBase, bool coCalibrated)
{
    constexpr quint16 bumpPassed = 0x8000;
    constexpr quint16 spanPassed = 1 << 13;
    TestRecord r;
    r.InstrumentSerial = 123456;
    r.TestTime = quint32(kor7::InstrumentEpoch().secsTo(when));
    auto sensor = [&](int entry, int type, quint32 serial, qint16 from, quint16 to, qint16 span, quint16 status) {
        TestSensorEntry& s = r.Sensors[std::size_t(entry)];
        s.SensorType = quint8(type);
        s.SensorSerial = serialBase + serial;
        s.OldSpan = from;
        s.CalGasValue = to;
        s.MaxPossibleSpan = span;
        s.SensorStatus = status;
    };
    sensor(6, 11, 111, 205, 209, 250, bumpPassed | spanPassed);
    sensor(3, 81, 333, 480, 500, 900, coCalibrated ? bumpPassed | spanPassed : bumpPassed);
    sensor(0, 101, 444, 230, 250, 400, bumpPassed | spanPassed);
    return r;
}

} // namespace vx8::test
