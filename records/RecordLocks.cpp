/*
 * Turns each natural key into its lock text: the table name and the key values joined by '|', each
 * value formatted by the connection's parameterText, so the text matches what the statements bind.
 */
#include "records/RecordLocks.h"

#include "common/db/Database.h"

namespace vx8::records {

namespace {

QString keyText(const QString& table, const QVariantList& parts)
{
    QStringList texts{table};
    for (const QVariant& p : parts) {
        // A value that parameterText cannot format becomes an empty part; it does not end the key.
        texts << db::Connection::parameterText(p).value_or(QString());
    }
    return texts.join(u'|');
}

QStringList startKeys(const QString& table, const QString& instrumentType, const QString& serialText,
                      const QDateTime& start)
{
    // Earlier second first; for a start at 08:00:05 the keys are 08:00:04 and 08:00:05, and a
    // writer starting at 08:00:06 locks 08:00:05 and 08:00:06, so the two meet on 08:00:05.
    return {keyText(table, {instrumentType, serialText, start.addSecs(-1)}),
            keyText(table, {instrumentType, serialText, start})};
}

} // namespace

QString RecordLocks::Instrument(const QString& instrumentType, const QString& serialText)
{
    // This key has no date, so every register write for one instrument waits on the same lock.
    return keyText(QStringLiteral("instrument_information"), {instrumentType, serialText});
}

QString RecordLocks::Kor7(const QString& serialText, const QDateTime& dateTime)
{
    return keyText(QStringLiteral("kor7"), {serialText, dateTime});
}

QString RecordLocks::Sensor(const QDateTime& dateTime, const QString& instrumentType, const QString& serialText,
                            const QString& sensorName, const QString& sensorSerial)
{
    return keyText(QStringLiteral("sensordata"), {dateTime, instrumentType, serialText, sensorName, sensorSerial});
}

QString RecordLocks::Results(const QDateTime& dateTime, int model, const QString& serialText)
{
    return keyText(QStringLiteral("results"), {dateTime, model, serialText});
}

QStringList RecordLocks::Event(const QString& instrumentType, const QString& serialText, const QDateTime& start)
{
    return startKeys(QStringLiteral("eventdata"), instrumentType, serialText, start);
}

QStringList RecordLocks::Session(const QString& instrumentType, const QString& serialText, const QDateTime& start)
{
    return startKeys(QStringLiteral("sesdata"), instrumentType, serialText, start);
}

} // namespace vx8::records
