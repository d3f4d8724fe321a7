#pragma once

// The natural keys of the results-database rows that writers find by select-then-edit-or-append,
// as the key texts their advisory locks are taken on. Several workstations write into one
// database that has no unique constraints on these keys, so every such group runs in one
// transaction that first locks its key (db::Connection::lockKey: pg_advisory_xact_lock on the
// 64-bit key of the text). Two writers of the same key take turns; writers of other keys do not
// wait. Another program writing these rows must lock the same texts:
//
//   instrument_information|<type>|<serial>                          e.g. instrument_information|K7|000456789
//   kor7|<serial>|<date-time>                                       kor7|000456789|2026-02-01 08:00:00
//   sensordata|<date-time>|<type>|<serial>|<sensor name>|<sensor serial>
//   results|<date-time>|<model>|<serial>                            results|2026-02-01 08:00:00|15|000456789
//   eventdata|<type>|<serial>|<start>, sesdata|<type>|<serial>|<start>
//
// Date-times are written "yyyy-MM-dd hh:mm:ss", every part exactly as it is bound in the
// statements. A transaction that writes several of them takes them in the order register row,
// calibration row, sensor rows (as the test record lists them), results row; events and sessions
// take their own keys only.

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace vx8::db {
class Connection;
}

namespace vx8::records {

class RecordLocks
{
public:
    static QString Instrument(const QString& instrumentType, const QString& serialText);
    static QString Kor7(const QString& serialText, const QDateTime& dateTime);
    static QString Sensor(const QDateTime& dateTime, const QString& instrumentType, const QString& serialText,
                          const QString& sensorName, const QString& sensorSerial);
    static QString Results(const QDateTime& dateTime, int model, const QString& serialText);
    // An event or a session counts as stored when its instrument has one starting at the same
    // second or one second earlier: the keys of both seconds are locked, so writers of starts one
    // second apart take turns as well.
    static QStringList Event(const QString& instrumentType, const QString& serialText, const QDateTime& start);
    static QStringList Session(const QString& instrumentType, const QString& serialText, const QDateTime& start);
};

} // namespace vx8::records
