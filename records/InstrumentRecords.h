#pragma once

// The instrument data stored with every test: the instrument register row
// (Instrument_information), one calibration record per test (kor7) and one sensor record per
// sensor and test (SensorData). The writers run on a connection (and usually inside a
// transaction) the caller owns; each write runs under a savepoint, so a failed one leaves the
// transaction usable and undoes only itself.

#include "records/RecordInputs.h"

#include "common/db/Database.h"

namespace vx8::records {

class InstrumentRecordWriter
{
public:
    InstrumentRecordWriter(db::Connection& conn, InstrumentRecordInput input, LogFn log = {});

    // The register row of the instrument: added with its default template ("New Instrument -
    // Adding Record..."), or only its out-of-service mark cleared ("Updating Instrument
    // Record..."). True when written.
    bool UpdateInstrTable(const QString& instrumentType, const QString& serialText);
    // The kor7 row of the test (serial and test time): appended, or the existing one edited.
    // standalone 0: a docked test (values from the instrument image and the frame); 1: a record
    // the dock stored on its own (defaults, or the settings of the instrument's latest earlier
    // row). True when written.
    bool UpdateKOR7Table(int standalone, const QString& serialText, quint32 dockSerial);
    // The SensorData row of test-record sensor entry `entry` (0–6, instrument slot 6 − entry);
    // typeCode names the sensor in the log lines. True when written.
    bool UpdateSensorTable(int standalone, const QString& serialText, quint32 dockSerial, int entry, int typeCode);

    // The test time of the record (seconds since 2000 on the dock's clock).
    QDateTime TestTime() const;
    const InstrumentRecordInput& Input() const { return m_in; }

    // The default template of an instrument type: (id, name); (0, "Generic(No Change)") when
    // the type has none or it cannot be read.
    static QPair<int, QString> DefaultTemplate(db::Connection& conn, const QString& instrumentType);

private:
    void log(const QString& line) const;
    bool writeInstrTable(const QString& instrumentType, const QString& serialText);
    bool writeKor7(bool standalone, const QString& serialText, quint32 dockSerial);
    bool writeSensor(bool standalone, const QString& serialText, quint32 dockSerial, int entry, int typeCode);

    db::Connection& m_conn;
    InstrumentRecordInput m_in;
    LogFn m_log;
};

} // namespace vx8::records
