/*
 * Writes data downloaded from an instrument into the database. AddEventsToDb stores each event
 * with its per-slot sensor rows, and AddSesDataToDb stores each session header with its sensor
 * rows and then its data-logger records, copied in batches. Each event or session runs in one
 * transaction that first locks its keys and checks for an existing row with the same start time or
 * one second earlier, and skips the item when one is found. tally counts the outcomes and stops
 * the loop, counting the rest as failed, once the connection is gone. Byte fields are read
 * little-endian with bounds checks that give 0 past the end, and RecordTimes formats the record
 * times.
 */
#include "records/InstrumentLogs.h"

#include "records/RecordLocks.h"
#include "records/RowWrite.h"

#include "common/Formatting.h"
#include "common/Trace.h"
#include "common/db/Database.h"
#include "instrument/Kor7Codec.h"
#include "instrument/Kor7Memory.h"

#include <QtEndian>

#include <array>
#include <cstring>
#include <limits>

namespace vx8::records {

namespace {

template <typename T> T le(const QByteArray& b, int offset)
{
    // A field that does not fit wholly inside b gives 0, so short buffers yield zeros instead of
    // reading past the end; for example, le<quint32> at offset 6 of an 8-byte array returns 0.
    if (offset < 0 || offset + int(sizeof(T)) > b.size()) {
        return T(0);
    }
    return qFromLittleEndian<T>(reinterpret_cast<const uchar*>(b.constData()) + offset);
}

quint8 byteAt(const QByteArray& b, int offset)
{
    // An offset outside the array gives 0.
    return offset >= 0 && offset < b.size() ? quint8(b.at(offset)) : 0;
}

QDateTime timeOf(quint32 seconds)
{
    return kor7::SecondsToDateTime(seconds);
}

// Used for the start times in the error lines.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The wall-clock times of a session's records as "yyyy-MM-dd HH:mm:ss": record m of count
// carries stop.addSecs(-(count - m) * interval), the workstation's local time. Within a range
// that no daylight-saving change crosses that is plain arithmetic on the wall clock; otherwise
// each time is taken from QDateTime.
class RecordTimes
{
public:
    // Ten date characters, a space and eight time characters; no terminating zero is written.
    static constexpr int TextSize = 19;

    // records is how many records will be formatted, with m running from 1 to records, so the
    // offsets back from stop at the two ends are (count − 1) × interval and (count − records) ×
    // interval. For example, count 100, interval 10 and records 100 give 990 and 0 seconds.
    // m_plain holds when both ends lie exactly their offset from stop's wall clock and no more
    // than 14 days apart.
    RecordTimes(const QDateTime& stop, int count, int interval, int records)
        : m_stop(stop), m_count(count), m_interval(interval)
    {
        const qint64 stopWall = wallSeconds(stop);
        const qint64 firstOffset = qint64(count - 1) * interval;
        const qint64 lastOffset = qint64(count - records) * interval;
        // The same offset from UTC at both ends of a range shorter than any two changes apart.
        m_plain = records <= 0 ||
                  (qAbs(firstOffset - lastOffset) <= 14 * 86400 &&
                   wallSeconds(stop.addSecs(-firstOffset)) == stopWall - firstOffset &&
                   wallSeconds(stop.addSecs(-lastOffset)) == stopWall - lastOffset);
        m_stopWall = stopWall;
    }

    // Writes record m's 19 characters into out. In the plain case, the time is stop's wall seconds
    // minus (count − m) × interval, split into a day and a second of the day. Because the division
    // truncates toward zero, a negative wall value needs the fix below: wall −10 gives day 0 and
    // sec −10, which becomes sec 86390 and day −1.
    void text(int m, char* out) const
    {
        const qint64 back = qint64(m_count - m) * m_interval;
        // Otherwise QDateTime computes each time, so a daylight-saving change inside the range
        // shows in the text.
        if (!m_plain) {
            const QDateTime t = m_stop.addSecs(-back);
            write(t.date().toJulianDay(), t.time().msecsSinceStartOfDay() / 1000, out);
            return;
        }
        const qint64 wall = m_stopWall - back;
        qint64 day = wall / 86400;
        qint64 sec = wall % 86400;
        if (sec < 0) {
            sec += 86400;
            --day;
        }
        write(day, int(sec), out);
    }

private:
    // Seconds of the wall-clock time counted from Julian day 0.
    static qint64 wallSeconds(const QDateTime& t)
    {
        // Milliseconds are dropped; only whole seconds count.
        return t.date().toJulianDay() * 86400 + t.time().msecsSinceStartOfDay() / 1000;
    }
    void write(qint64 julianDay, int sec, char* out) const
    {
        // The 11-character date prefix is cached for the last Julian day seen, so consecutive
        // records on one day skip the QDate conversion.
        if (julianDay != m_day) {
            m_day = julianDay;
            const QDate d = QDate::fromJulianDay(julianDay);
            int y = 0, mo = 0, dd = 0;
            d.getDate(&y, &mo, &dd);
            digits(m_date, y, 4);
            m_date[4] = '-';
            digits(m_date + 5, mo, 2);
            m_date[7] = '-';
            digits(m_date + 8, dd, 2);
            m_date[10] = ' ';
        }
        std::memcpy(out, m_date, 11);
        digits(out + 11, sec / 3600, 2);
        out[13] = ':';
        digits(out + 14, sec / 60 % 60, 2);
        out[16] = ':';
        digits(out + 17, sec % 60, 2);
    }
    static void digits(char* out, int v, int width)
    {
        // Writes v as exactly width digits, padded with zeros on the left. Higher digits are cut
        // off, so a year above 9999 keeps only its last four. v must not be negative.
        for (int i = width - 1; i >= 0; --i) {
            out[i] = char('0' + v % 10);
            v /= 10;
        }
    }

    QDateTime m_stop;
    int m_count;
    int m_interval;
    bool m_plain = true;
    qint64 m_stopWall = 0;
    // The lowest qint64 makes the first write fill the date. Both cache fields are mutable because
    // the const text updates them.
    mutable qint64 m_day = std::numeric_limits<qint64>::min();
    mutable char m_date[11] = {};
};

void say(const LogProgress& p, const QString& line)
{
    // With no log function set, the line is dropped.
    if (p.Log) {
        p.Log(line);
    }
}

// Field offsets of the session header.
namespace hdr {
// Byte offsets into a session header. The per-slot arrays start at Values (10 bytes a slot),
// Alarms (12), SensorSerial, LastZero and LastSpan (4 each), SensorFlags (2) and TypeCode (1).
constexpr int SessionNumber = 9;
constexpr int Version = 10;
constexpr int Serial = 12;
constexpr int Settings = 16;
constexpr int Start = 20;
constexpr int Stop = 24;
constexpr int SensorSerial = 28;
constexpr int Values = 52;
constexpr int Alarms = 112;
constexpr int SensorFlags = 184;
constexpr int LastZero = 196;
constexpr int LastSpan = 220;
constexpr int TypeCode = 244;
constexpr int AlarmFlags = 250;
constexpr int TempMin = 252;
constexpr int TempMax = 254;
constexpr int RecordCount = 256;
constexpr int SensorCount = 258;
constexpr int VocCode = 259;
constexpr int SampleInterval = 260;
constexpr int UserText = 264;
constexpr int LocationText = 280;
} // namespace hdr

// The sensorSlots of a session that carry a sensor: below the header's sensor count (at most 6), type
// neither 0 nor 254.
QList<int> sessionSlots(const QByteArray& h)
{
    QList<int> out;
    // The cap of 6 keeps TypeCode + s within the six type bytes that end where AlarmFlags begins.
    const int n = qMin<int>(byteAt(h, hdr::SensorCount), 6);
    for (int s = 0; s < n; ++s) {
        if (!kor7::isEmptySlotType(byteAt(h, hdr::TypeCode + s))) {
            out << s;
        }
    }
    return out;
}

// Is there a row of this instrument starting at S or one second before?
std::optional<bool> alreadyStored(db::Connection& c, const QString& table, const QDateTime& start, const QString& serial)
{
    // The table name is spliced in with arg, so it must be one of the fixed names the callers
    // pass; the other values are bound parameters. Matching start or start − 1 s treats a row
    // stored one second earlier as the same record.
    const db::Rows r = c.query(QStringLiteral("SELECT count(*) AS n FROM %1 WHERE (starttime = $1 OR starttime = $2) "
                                              "AND instrument_type = $3 AND instr_serial_number = $4")
                                   .arg(table),
                               {start, start.addSecs(-1), InstrumentTypeK7, serial});
    // A failed query gives an empty optional, which the callers turn into a failed transaction.
    if (!r.ok()) {
        return std::nullopt;
    }
    return r.first().toInt(QStringLiteral("n")) > 0;
}

// Inside the transaction: waits for another workstation storing the same row (the lock is held
// until the commit), then looks for the row. Empty when either failed.
std::optional<bool> lockAndFind(db::Connection& c, const QStringList& keys, const QString& table, const QDateTime& start,
                                const QString& serial)
{
    if (!c.lockKeys(keys)) {
        return std::nullopt;
    }
    return alreadyStored(c, table, start, serial);
}

// Counts one event's or session's outcome. False when the connection is gone: the `left` ones
// not yet tried cannot be stored either and count as failed.
bool tally(LogWriteResult& r, bool ok, bool skipped, bool connected, int left)
{
    if (ok) {
        ++(skipped ? r.Skipped : r.New);
        return true;
    }
    ++r.Failed;
    if (connected) {
        return true;
    }
    // For example, with 10 events where the fourth fails and the connection has closed, three are
    // counted as New or Skipped and Failed becomes 1 + 6 = 7; Reached turns false and the caller's
    // loop stops.
    r.Failed += left;
    r.Reached = false;
    return false;
}

} // namespace

InstrumentLogWriter::InstrumentLogWriter(TDBSettings db, int connectTimeoutSeconds)
    : m_db(std::move(db)), m_timeout(connectTimeoutSeconds)
{
}

QString InstrumentLogWriter::CommentsText(const QString& programVersionFull)
{
    return QStringLiteral("Downloaded By Fennra II - v") + programVersionFull;
}

QString InstrumentLogWriter::EventsSummaryLine(const LogWriteResult& r)
{
    // An unreached database takes precedence over any counts.
    if (!r.Reached) {
        return QStringLiteral("ERROR: Added to Events to Database...");
    }
    if (r.New > 0) {
        return QString::number(r.New) + QStringLiteral(" New Events Added to Database...");
    }
    return QStringLiteral("NOTE: No New Events, All Events Already Stored in Database...");
}

// ---- Events ---------------------------------------------------------------------------------------

LogWriteResult InstrumentLogWriter::AddEventsToDb(const EventLogInput& in, const LogProgress& progress)
{
    LocalDebugString(QStringLiteral("AddEventsToDb"), lcDb());
    LogWriteResult result;
    say(progress, QStringLiteral("****** Processing Event Data**********"));
    say(progress, QStringLiteral("Adding Event Data to Database, Please wait..."));
    db::Connection c(m_db, m_timeout);
    // When the open fails, Reached stays false and every count stays 0.
    if (!c.open()) {
        say(progress, QStringLiteral("ERROR: Could NOT Connect to Database, Event Data NOT SAVED!!!!!!"));
        return result;
    }
    result.Reached = true;
    const QString serial = FormatInstrSerial(in.InstrSerial);
    const QString comments = CommentsText(in.ProgramVersionFull);
    for (int i = 0; i < in.Events.size(); ++i) {
        const QByteArray& ev = in.Events.at(i);
        // A record too short to hold an event counts as failed without touching the database, and
        // the loop goes on.
        if (ev.size() < kor7::EventRecordSize) {
            ++result.Failed;
            continue;
        }
        // Bytes 0–3 hold the start in seconds and bytes 4–5 the duration in seconds; stoptime is
        // start plus duration.
        const QDateTime start = timeOf(le<quint32>(ev, 0));
        const int duration = le<quint16>(ev, 4);
        bool skipped = false;
        // All writes for one event run in one transaction; a false return from any step ends it as
        // failed, and tally counts it.
        const bool ok = c.transaction([&] {
            const auto stored =
                lockAndFind(c, RecordLocks::Event(InstrumentTypeK7, serial, start), QStringLiteral("eventdata"), start, serial);
            if (!stored) {
                return false;
            }
            // An event already stored counts as skipped and nothing is written.
            if (*stored) {
                skipped = true;
                return true;
            }
            RowWrite row(QStringLiteral("eventdata"));
            row.set(QStringLiteral("instrument_type"), InstrumentTypeK7)
                .set(QStringLiteral("instr_serial_number"), serial)
                .set(QStringLiteral("starttime"), start)
                .set(QStringLiteral("stoptime"), start.addSecs(duration))
                .set(QStringLiteral("duration"), duration)
                .set(QStringLiteral("voccode"), NoReading)
                .set(QStringLiteral("comments"), comments);
            const auto key = row.insert(c, QStringLiteral("evtidx"), QStringLiteral("eventdata_evtidx_seq"));
            if (!key) {
                return false;
            }
            std::optional<int> vocCode;
            // Each of the six slots has its type byte at 6 + s and signed 16-bit values at 12 + 2s
            // (minimum), 24 + 2s (maximum) and 36 + 2s (average).
            for (int s = 0; s < 6; ++s) {
                const int type = byteAt(ev, 6 + s);
                if (kor7::isEmptySlotType(type)) {
                    continue;
                }
                const int average = le<qint16>(ev, 36 + 2 * s);
                const bool voc = kor7::isVocType(type);
                if (voc) {
                    vocCode = average; // a VOC sensor's average is the VOC gas code
                }
                RowWrite sensor(QStringLiteral("eventsensors"));
                sensor.set(QStringLiteral("evtidx"), *key)
                    .set(QStringLiteral("senid"), type)
                    .set(QStringLiteral("sensorslot"), s)
                    .set(QStringLiteral("sensor_name"), GasName(type))
                    .set(QStringLiteral("sensor_serial"), QStringLiteral("N/A"))
                    .set(QStringLiteral("pmax"), int(le<qint16>(ev, 24 + 2 * s)))
                    .set(QStringLiteral("pmin"), int(le<qint16>(ev, 12 + 2 * s)))
                    .set(QStringLiteral("pavg"), voc ? NoReading : average);
                // An existing row for this event key and slot is updated, and otherwise one is
                // inserted, so a slot never gets a second row.
                const db::Rows found = c.query(
                    QStringLiteral("SELECT count(*) AS n FROM eventsensors WHERE evtidx = $1 AND sensorslot = $2"), {*key, s});
                if (!found.ok()) {
                    return false;
                }
                const bool written = found.first().toInt(QStringLiteral("n")) > 0
                                         ? sensor.update(c, QStringLiteral("evtidx = $1 AND sensorslot = $2"), {*key, s})
                                         : sensor.insert(c, QStringLiteral("evtsenidx"),
                                                         QStringLiteral("eventsensors_evtsenidx_seq"))
                                               .has_value();
                if (!written) {
                    return false;
                }
            }
            // When several slots are VOC, the last one read sets the code.
            if (vocCode) {
                RowWrite voc(QStringLiteral("eventdata"));
                voc.set(QStringLiteral("voccode"), *vocCode);
                if (!voc.update(c, QStringLiteral("evtidx = $1"), {*key})) {
                    return false;
                }
            }
            return true;
        });
        if (!ok) {
            say(progress, QStringLiteral("ERROR: Event of %1 could not be stored: %2")
                              .arg(start.toString(kTimeFormat), c.lastError()));
        }
        // left is the number of events after this one; c.isOpen tells whether the failure also
        // lost the connection.
        if (!tally(result, ok, skipped, c.isOpen(), int(in.Events.size()) - i - 1)) {
            break;
        }
    }
    return result;
}

// ---- Sessions -------------------------------------------------------------------------------------

LogWriteResult InstrumentLogWriter::AddSesDataToDb(const SessionLogInput& in, const LogProgress& progress)
{
    LocalDebugString(QStringLiteral("AddSesDataToDb"), lcDb());
    LogWriteResult result;
    const int total = int(in.Headers.size());
    say(progress, QStringLiteral("****** Processing Session Data**********"));
    say(progress, QStringLiteral("Adding Session Data to Database, Please wait..."));
    if (progress.Sessions) {
        // Progress shows 1 of total before the connection is opened.
        progress.Sessions(1, total);
    }
    db::Connection c(m_db, m_timeout);
    if (!c.open()) {
        say(progress, QStringLiteral("ERROR: Could NOT Connect to Database, Session Data NOT SAVED!!!!!!"));
        return result;
    }
    result.Reached = true;
    say(progress, QStringLiteral("Checking for Duplicate Sessions, Please wait..."));
    const QString comments = CommentsText(in.ProgramVersionFull);
    // The data-logger records by the session number they carry, in order (the first entry of the
    // list is not a record).
    std::array<QList<const QByteArray*>, 256> bySession;
    // Records shorter than 8 bytes are dropped. Byte 3 is the session number and indexes one of
    // 256 lists, so every quint8 value has a list. The pointers stay valid only while in.DLRecords
    // is unchanged during the call.
    for (int i = 1; i < in.DLRecords.size(); ++i) {
        const QByteArray& rec = in.DLRecords.at(i);
        if (rec.size() >= 8) {
            bySession[byteAt(rec, 3)].append(&rec);
        }
    }

    // Sessions are handled from the last header to the first; n is 1-based and reads header n − 1.
    for (int n = total; n >= 1; --n) {
        if (progress.Sessions) {
            progress.Sessions(n, total);
        }
        const QByteArray& h = in.Headers.at(n - 1);
        // A short header counts as failed and the loop goes on.
        if (h.size() < kor7::SessionHeaderSize) {
            ++result.Failed;
            continue;
        }
        const QString serial = FormatInstrSerial(le<quint32>(h, hdr::Serial));
        const QDateTime start = timeOf(le<quint32>(h, hdr::Start));
        const QDateTime stop = timeOf(le<quint32>(h, hdr::Stop));
        const int recordCount = le<quint16>(h, hdr::RecordCount);
        const int interval = le<quint16>(h, hdr::SampleInterval);
        const quint8 sessionNumber = byteAt(h, hdr::SessionNumber);
        const QList<int> sensorSlots = sessionSlots(h);
        bool skipped = false;
        qint64 stored = 0;
        // The lock, the duplicate check and all rows of one session run in one transaction; stored
        // is reported only when it succeeds.
        const bool ok = c.transaction([&] {
            const auto known =
                lockAndFind(c, RecordLocks::Session(InstrumentTypeK7, serial, start), QStringLiteral("sesdata"), start, serial);
            if (!known) {
                return false;
            }
            // A session already stored counts as skipped; its records are neither written nor
            // counted.
            if (*known) {
                skipped = true;
                return true;
            }
            RowWrite row(QStringLiteral("sesdata"));
            row.set(QStringLiteral("instrument_type"), InstrumentTypeK7)
                .set(QStringLiteral("instr_serial_number"), serial)
                .set(QStringLiteral("starttime"), start)
                .set(QStringLiteral("stoptime"), stop)
                .set(QStringLiteral("usertext"), InstrumentText(h.mid(hdr::UserText, 16)))
                .set(QStringLiteral("locationtext"), InstrumentText(h.mid(hdr::LocationText, 16)))
                .set(QStringLiteral("userid"), NoReading)
                .set(QStringLiteral("locationid"), NoReading)
                .set(QStringLiteral("settings"), le<qint32>(h, hdr::Settings))
                .set(QStringLiteral("software_ver"), FormatHundredths(le<quint16>(h, hdr::Version)))
                .set(QStringLiteral("alarmflags"), int(byteAt(h, hdr::AlarmFlags)))
                .set(QStringLiteral("alarmstatus1"), NoReading)
                .set(QStringLiteral("alarmstatus2"), NoReading)
                .set(QStringLiteral("numofpts"), recordCount)
                .set(QStringLiteral("voccode"), int(byteAt(h, hdr::VocCode)))
                .set(QStringLiteral("sampleint"), interval)
                .set(QStringLiteral("tempmin"), int(le<qint16>(h, hdr::TempMin)))
                .set(QStringLiteral("tempmax"), int(le<qint16>(h, hdr::TempMax)))
                .set(QStringLiteral("lelgascode"), NoReading)
                .set(QStringLiteral("ppmperlel"), NoReading)
                .set(QStringLiteral("comments"), comments);
            const auto key = row.insert(c, QStringLiteral("sesidx"), QStringLiteral("sesdata_sesidx_seq"));
            if (!key) {
                return false;
            }
            QList<RowWrite> sensors;
            for (const int s : sensorSlots) {
                const int type = byteAt(h, hdr::TypeCode + s);
                // Each slot's block holds five 16-bit values at Values + 10s (pmin, pmax, pavg,
                // stel, twa) and six 16-bit alarm levels at Alarms + 12s.
                const int v = hdr::Values + 10 * s;
                const int a = hdr::Alarms + 12 * s;
                RowWrite sensor(QStringLiteral("sessensors"));
                sensor.set(QStringLiteral("sesidx"), *key)
                    .set(QStringLiteral("senid"), type)
                    .set(QStringLiteral("sensorslot"), s)
                    .set(QStringLiteral("sensor_name"), GasName(type))
                    .set(QStringLiteral("sensor_serial"), FormatSensorSerial(le<quint32>(h, hdr::SensorSerial + 4 * s)).left(6))
                    .set(QStringLiteral("instr_serial_number"), serial)
                    .set(QStringLiteral("instrument_type"), InstrumentTypeK7)
                    .set(QStringLiteral("pmin"), int(le<qint16>(h, v)))
                    .set(QStringLiteral("pmax"), int(le<qint16>(h, v + 2)))
                    .set(QStringLiteral("pavg"), int(le<qint16>(h, v + 4)))
                    .set(QStringLiteral("stel"), int(le<qint16>(h, v + 6)))
                    .set(QStringLiteral("twa"), int(le<qint16>(h, v + 8)))
                    .set(QStringLiteral("dangeralmlow"), int(le<qint16>(h, a)))
                    .set(QStringLiteral("warnalmlow"), int(le<qint16>(h, a + 2)))
                    .set(QStringLiteral("warnalmhigh"), int(le<qint16>(h, a + 4)))
                    .set(QStringLiteral("dangeralmhigh"), int(le<qint16>(h, a + 6)))
                    .set(QStringLiteral("stelalm"), int(le<qint16>(h, a + 8)))
                    .set(QStringLiteral("twaalm"), int(le<qint16>(h, a + 10)))
                    .set(QStringLiteral("lastzero"), timeOf(le<quint32>(h, hdr::LastZero + 4 * s)))
                    .set(QStringLiteral("lastspan"), timeOf(le<quint32>(h, hdr::LastSpan + 4 * s)))
                    .set(QStringLiteral("needscal"), NoReading)
                    .set(QStringLiteral("sensoralms"), int(le<quint16>(h, hdr::SensorFlags + 2 * s)));
                sensors << sensor;
            }
            // All sensor rows of the session are inserted in one insertRows call after they are
            // built.
            if (!RowWrite::insertRows(c, sensors, QStringLiteral("sessensorsidx"), QStringLiteral("sessensors_sessensorsidx_seq"))) {
                return false;
            }
            // A new key with data-logger rows left from elsewhere: they are not this session's.
            const db::Rows stale = c.query(QStringLiteral("SELECT sesidx FROM dldata WHERE sesidx = $1 LIMIT 1"), {*key});
            if (!stale.ok()) {
                return false;
            }
            if (!stale.isEmpty()) {
                say(progress, QStringLiteral("Deleting Duplicate Data From Session"));
                // Both the data-logger rows and their sensor rows under the reused key are removed
                // before new ones are added.
                if (!c.exec(QStringLiteral("DELETE FROM dldata WHERE sesidx = $1"), {*key}) ||
                    !c.exec(QStringLiteral("DELETE FROM dlsensors WHERE sesidx = $1"), {*key})) {
                    return false;
                }
            }

            say(progress, QStringLiteral("Adding Datalogger records for Session ") + QString::number(n));
            // The session's records, in order; record m of count carries stop − (count − m) × interval.
            const QList<const QByteArray*>& records = bySession[sessionNumber];
            if (progress.Records) {
                progress.Records(0, recordCount);
            }
            // What every row of a sensor repeats: its type, name and serial, as COPY fields.
            struct SensorFields
            {
                int slot;
                int type;
                QByteArray name, serial;
            };
            QList<SensorFields> sensorFields;
            for (const int s : sensorSlots) {
                const int type = byteAt(h, hdr::TypeCode + s);
                // Name and serial are escaped once per sensor instead of once per record.
                sensorFields.append({s, type, db::CopyText::escaped(GasName(type).toUtf8()),
                                     db::CopyText::escaped(FormatSensorSerial(le<quint32>(h, hdr::SensorSerial + 4 * s)).toUtf8())});
            }
            // For example, with stop 12:00:00, count 3 and interval 60, records 1, 2 and 3 get
            // 11:58:00, 11:59:00 and 12:00:00.
            const RecordTimes times(stop, recordCount, interval, int(records.size()));
            db::CopyText dlRows, sensorRows;
            // Each batch of up to BatchRecords records takes its dldata keys from the sequence in
            // one query, builds COPY text for dldata and dlsensors, and copies both.
            for (int first = 0; first < records.size(); first += BatchRecords) {
                const int last = qMin<int>(int(records.size()), first + BatchRecords);
                const db::Rows keys = c.query(
                    QStringLiteral("SELECT nextval('dldata_dlidx_seq') AS k FROM generate_series(1, $1)"), {last - first});
                // A key list shorter than the batch fails the session instead of leaving rows
                // without keys.
                if (!keys.ok() || keys.size() != last - first) {
                    return false;
                }
                dlRows.clear();
                sensorRows.clear();
                // The buffers are sized at an estimated 64 bytes a row.
                dlRows.reserve(qsizetype(last - first) * 64);
                sensorRows.reserve(qsizetype(last - first) * sensorFields.size() * 64);
                char stamp[RecordTimes::TextSize];
                for (int i = first; i < last; ++i) {
                    const QByteArray& rec = *records.at(i);
                    const qint64 dlKey = keys.at(i - first).integer(QStringLiteral("k")).value_or(0);
                    // Records are numbered from 1 for RecordTimes.
                    times.text(i + 1, stamp);
                    // The field order must match the dldata column list of the copy below: key,
                    // session key, time, then tempmin through alarmstatus4.
                    dlRows.number(dlKey)
                        .number(*key)
                        .raw(stamp, RecordTimes::TextSize)
                        .number(NoReading)
                        .number(int(qint8(byteAt(rec, 0))) + 64)
                        .number(byteAt(rec, 1))
                        .number(byteAt(rec, 2))
                        .number(NoReading)
                        .number(NoReading)
                        .number(NoReading)
                        .endRow();
                    for (const SensorFields& f : sensorFields) {
                        // Each sensor's 12 bytes sit at 8 + 16 × slot, so slot 2 reads bytes 40 to
                        // 51.
                        const int o = 8 + 16 * f.slot;
                        if (o + 12 > rec.size()) {
                            continue; // the record carries fewer sensors than the header says
                        }
                        // The field order must match the dlsensors column list below, with pmax
                        // read before pmin.
                        sensorRows.number(*key)
                            .number(dlKey)
                            .number(f.type)
                            .raw(f.name.constData(), f.name.size())
                            .raw(f.serial.constData(), f.serial.size())
                            .number(le<qint16>(rec, o))
                            .number(le<qint16>(rec, o + 2))
                            .number(le<qint16>(rec, o + 4))
                            .number(le<qint16>(rec, o + 6))
                            .number(le<qint16>(rec, o + 8))
                            .number(le<quint16>(rec, o + 10))
                            .endRow();
                    }
                }
                if (!c.copyRows(QStringLiteral("dldata"),
                                {QStringLiteral("dlidx"), QStringLiteral("sesidx"), QStringLiteral("rectime"),
                                 QStringLiteral("tempmin"), QStringLiteral("tempmax"), QStringLiteral("batt"),
                                 QStringLiteral("alarmstatus1"), QStringLiteral("alarmstatus2"),
                                 QStringLiteral("alarmstatus3"), QStringLiteral("alarmstatus4")},
                                dlRows.data())) {
                    return false;
                }
                // With no sensor rows (no sensor slots, or every record too short), the second
                // copy is skipped.
                if (!sensorRows.isEmpty() &&
                    !c.copyRows(QStringLiteral("dlsensors"),
                                {QStringLiteral("sesidx"), QStringLiteral("dlidx"), QStringLiteral("senid"),
                                 QStringLiteral("sensor_name"), QStringLiteral("sensor_serial"), QStringLiteral("pmax"),
                                 QStringLiteral("pmin"), QStringLiteral("pavg"), QStringLiteral("stel"),
                                 QStringLiteral("twa"), QStringLiteral("alarmflags")},
                                sensorRows.data())) {
                    return false;
                }
                // stored counts the records copied so far; it is added to Records only when the
                // whole transaction succeeds and the session was not skipped.
                stored = last;
                if (progress.Records) {
                    progress.Records(last, recordCount);
                }
            }
            return true;
        });
        if (!ok) {
            say(progress, QStringLiteral("ERROR: Session %1 could not be stored: %2").arg(n).arg(c.lastError()));
        } else if (!skipped) {
            result.Records += stored;
        }
        // n − 1 is the number of headers still to try, those before this one.
        if (!tally(result, ok, skipped, c.isOpen(), n - 1)) {
            break;
        }
    }
    if (result.Reached) {
        // Short headers also count in Failed, so any failure selects the count line even when New
        // is 0.
        if (result.New == 0 && result.Failed == 0) {
            say(progress, QStringLiteral("Note: No New Session Data.  All Session Data was Previously Added to Database"));
        } else {
            say(progress, QString::number(result.New) + QStringLiteral(" New Session(s) Added to Database"));
        }
    }
    return result;
}

} // namespace vx8::records
