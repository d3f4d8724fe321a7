/*
 * Builds byte-exact inputs for the results-database writer tests, with every value fixed or
 * derived from the arguments so that expected outputs can be worked out by hand. passedRecord
 * fills sensor entries whose fields are offsets of a base, and instrumentImage fills slots whose
 * values are offsets of the slot index; recordInput wraps both with fixed dock, template and
 * settings values. eventRecord, sessionHeader and dlRecord write log buffers field by field,
 * little-endian, at fixed byte offsets through put. sessions strings headers and data-log records
 * together in collection order.
 */
#pragma once

// Test records, dock configurations and instrument images for the results-database writers.

#include "records/InstrumentLogs.h"
#include "records/RecordInputs.h"

#include "docklink/DockCodec.h"
#include "instrument/Kor7Memory.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtEndian>

namespace vx8::test {

// Seconds since 2000-01-01 of a wall-clock time.
inline quint32 secondsSince2000(const QDateTime& t)
{
    // Both ends are taken as UTC, with t's date and time reused as if they were UTC, so the result
    // is the wall-clock reading whatever t's zone is; 2000-01-02 00:00 gives 86400. A time before
    // 2000 gives a negative count, which wraps on the quint32 cast.
    const QDateTime base(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc());
    return quint32(base.secsTo(QDateTime(t.date(), t.time(), QTimeZone::utc())));
}

// One sensor entry of a test record.
inline TestSensorEntry sensorEntry(quint8 type, quint32 serial, int base)
{
    TestSensorEntry e;
    e.SensorType = type;
    e.SensorSerial = serial;
    // Each field is the base plus its own step from 1 to 9, so a value read from the wrong field
    // shows as the wrong step; base 190 gives LowAlarm 191 and OldSpan 198.
    e.LowAlarm = qint16(base + 1);
    e.WarningAlarm = qint16(base + 2);
    e.HighAlarm = qint16(base + 3);
    e.STELAlarm = qint16(base + 4);
    e.TWAAlarm = qint16(base + 5);
    e.CalGasValue = quint16(base + 6);
    e.MaxPossibleSpan = qint16(base + 7);
    e.OldSpan = qint16(base + 8);
    e.BumpResponse = qint16(base + 9);
    e.BumpTime = quint8(30);
    e.T63 = quint8(12);
    e.ExpiryDate = 9000;
    return e;
}

// A passed test of instrument `serial` at `time` with an O2 sensor in slot 0 (entry 6), an LEL
// sensor in slot 1 (entry 5) and an H2S sensor in slot 3 (entry 3).
inline TestRecord passedRecord(quint32 serial, const QDateTime& time)
{
    TestRecord r;
    r.InstrumentSerial = serial;
    r.TestTime = secondsSince2000(time);
    r.FullCalDate = secondsSince2000(time.addDays(-2));
    r.InstrumentVersion = 123;
    r.InstrumentBattery = 41;
    r.AudioDbMin = 90;
    r.AudioDbMaxLeft = 101;
    r.AudioDbMaxRight = 99;
    r.PassFailFlags = 0x8000 | 0x4000 | 0x1000 | 0x0800;
    r.InstrumentFlags = 0x4000; // rechargeable
    r.VOCCode = 2;
    // The bases keep the three entries' ranges apart: O2 fields run 191 to 199, LEL 11 to 19 and
    // H2S 41 to 49.
    r.Sensors[6] = sensorEntry(11, 100001, 190);
    r.Sensors[5] = sensorEntry(21, 100002, 10);
    r.Sensors[3] = sensorEntry(101, 100004, 40);
    return r;
}

// An instrument image whose slot s carries values made from s (so a wrong slot shows).
inline QByteArray instrumentImage(quint32 serial)
{
    kor7::Kor7Image image;
    kor7::UnitConfig u;
    u.serialNumber = serial;
    u.statusFlags = 5;
    u.firmwareVersion = 123;
    u.securityBeepInterval = 45;
    u.sampleInterval = 30;
    u.stelMinutes = 10;
    u.twaHours = 8;
    u.backlightTimeOut = 20;
    u.bumpReminderDays = 31;
    u.serviceReminderDays = 365;
    u.totalRunTime = 123456;
    u.turnOnTime = 700000000;
    u.lastBump = 700100000;
    u.lastService = 600000000;
    u.options = (1u << kor7::PeakAlarmEnabled) | (1u << kor7::AlarmLatchEnabled) | (1u << kor7::FreshAirCalStart) |
                (1u << kor7::VibratorInstalled);
    image.setUnit(u);
    // Slots 0, 1 and 3 get type codes 11, 21 and 101; the other four get 254, the code the log
    // fixtures below put in their unfilled slots. Every other field is a base plus s, so slot 3's
    // defaultHighAlarm is 3003.
    for (int s = 0; s < 7; ++s) {
        kor7::SensorConfig c;
        c.typeCode = s == 0 ? 11 : s == 1 ? 21 : s == 3 ? 101 : 254;
        c.flags = quint8(s + 1);
        c.lastZeroCal = quint32(700000000 + s);
        c.lastSpanCal = quint32(700001000 + s);
        c.defaultLowAlarmO2 = qint16(1000 + s);
        c.defaultLowAlarm = qint16(2000 + s);
        c.defaultHighAlarm = qint16(3000 + s);
        c.defaultStelAlarm = qint16(4000 + s);
        c.defaultTwaAlarm = qint16(5000 + s);
        c.zeroCalCurrent = qint16(600 + s);
        c.spanCalCurrent = qint16(700 + s);
        image.setSensor(s, c);
    }
    return image.bytes();
}

// Image is set only when docked; otherwise it keeps its default-constructed, empty value. The lot
// and PO strings carry a quote and a comma, and Today is fixed so that any date derived from it
// stays the same on every run.
inline records::InstrumentRecordInput recordInput(const TestRecord& r, bool docked)
{
    records::InstrumentRecordInput in;
    in.Record = r;
    in.Dock.DockSerial = 12345;
    in.Dock.DockDescription = QString();
    in.Dock.DockFirmware = QStringLiteral("7.56");
    in.Dock.Config.AudioMin = 95;
    in.Dock.Config.AudioSpan = 10;
    if (docked) {
        in.Image = instrumentImage(r.InstrumentSerial);
    }
    in.Template.FTemplateName = QStringLiteral("Site A");
    in.Template.FTemplateID = 7;
    in.Template.FCalDueReminder = 90;
    in.Settings.ProgramVersionFull = QStringLiteral("3.1.0.7");
    in.Settings.CalGasLotNum = QStringLiteral("LOT'42");
    in.Settings.CalGasPONum = QStringLiteral("PO, 7");
    in.Today = QDate(2026, 3, 4);
    in.Settings.FormatLocale = QLocale(QLocale::English, QLocale::UnitedKingdom);
    return in;
}

// ---- Instrument logs ------------------------------------------------------------------------

template <typename T> inline void put(QByteArray& b, int offset, T v)
{
    // No bounds check: offset plus sizeof(T) must lie within b's current size. Calling data() on
    // the non-const array detaches it before the write.
    qToLittleEndian<T>(v, reinterpret_cast<uchar*>(b.data()) + offset);
}

// An event at `start` with O2 in slot 0 and a sensor of `type2` in slot 1.
inline QByteArray eventRecord(const QDateTime& start, int duration, quint8 type2 = 101, qint16 avg2 = 7)
{
    // Layout: start time at 0, duration at 4, six type codes at 6 to 11, then three arrays of six
    // qint16, min at 12, max at 24 and avg at 36, so slot s's min sits at 12 + 2s. Only slots 0
    // and 1 get values; the other slots stay zero.
    QByteArray e(48, '\0');
    put<quint32>(e, 0, secondsSince2000(start));
    put<quint16>(e, 4, quint16(duration));
    e[6] = char(11);
    e[7] = char(type2);
    // Writes bytes 8 to 11, the type codes of slots 2 to 5.
    for (int s = 2; s < 6; ++s) {
        e[6 + s] = char(254);
    }
    put<qint16>(e, 12, 190); // min O2
    put<qint16>(e, 24, 209); // max O2
    put<qint16>(e, 36, 200); // avg O2
    put<qint16>(e, 14, 1);
    put<qint16>(e, 26, 55);
    put<qint16>(e, 38, avg2);
    return e;
}

// A session header: number, serial, start, records, interval; sensors O2 (slot 0), H2S (slot 1),
// LEL (slot 2), CO (slot 3).
inline QByteArray sessionHeader(quint8 number, quint32 serial, const QDateTime& start, int records, int interval)
{
    // The per-slot arrays sit back to back: quint32 at 28, five qint16 per slot at 52, six per
    // slot at 112, quint16 at 184, two dates at 196 and 220, and type codes at 244, ending at 250.
    // The end time is start + (records − 1) × interval, so 5 records at 60 s end 240 s after
    // start; records of 0 puts the end before the start.
    QByteArray h(296, '\0');
    h[9] = char(number);
    put<quint16>(h, 10, 123);
    put<quint32>(h, 12, serial);
    put<quint32>(h, 16, 0x80000001u);
    put<quint32>(h, 20, secondsSince2000(start));
    put<quint32>(h, 24, secondsSince2000(start.addSecs(qint64(records - 1) * interval)));
    const quint8 types[6] = {11, 101, 21, 81, 254, 0};
    for (int s = 0; s < 6; ++s) {
        h[244 + s] = char(types[s]);
        put<quint32>(h, 28 + 4 * s, quint32(200000 + s));
        for (int k = 0; k < 5; ++k) {
            // 10s + k and 100s + k make every slot and index pair distinct; slot 2, index 3 writes
            // 23 and 203.
            put<qint16>(h, 52 + 10 * s + 2 * k, qint16(10 * s + k));
        }
        for (int k = 0; k < 6; ++k) {
            put<qint16>(h, 112 + 12 * s + 2 * k, qint16(100 * s + k));
        }
        put<quint16>(h, 184 + 2 * s, quint16(s));
        put<quint32>(h, 196 + 4 * s, secondsSince2000(start.addDays(-1)));
        put<quint32>(h, 220 + 4 * s, secondsSince2000(start.addDays(-2)));
    }
    h[250] = char(3);
    put<qint16>(h, 252, -5);
    put<qint16>(h, 254, 31);
    put<quint16>(h, 256, quint16(records));
    h[258] = char(4);
    h[259] = char(2);
    put<quint16>(h, 260, quint16(interval));
    // The explicit length of 10 is needed because the literal holds a NUL that the char*
    // constructor would stop at. The field thus carries a Latin-1 high byte, a NUL and then
    // trailing bytes.
    const QByteArray user("O'Neil\xE9\0zz", 10);
    h.replace(264, user.size(), user);
    // replace with an equal length overwrites bytes 280 to 285 and leaves the size at 296.
    h.replace(280, 6, QByteArray("Site 9"));
    return h;
}

// 104 bytes: byte 0 cycles through −10, −9 and −8, and four 16-byte sensor blocks fill bytes 8 to
// 71, with the rest zero. max is 1000s + m and min is its negation, so sensor 2 of record 5 holds
// 2005 and −2005.
inline QByteArray dlRecord(quint8 session, int m)
{
    QByteArray r(104, '\0');
    r[0] = char(qint8(-10 + m % 3)); // temperature - 64
    r[1] = char(80);
    r[2] = char(m % 2);
    r[3] = char(session);
    for (int s = 0; s < 4; ++s) {
        const int o = 8 + 16 * s;
        put<qint16>(r, o, qint16(1000 * s + m));      // max
        put<qint16>(r, o + 2, qint16(-1000 * s - m)); // min
        put<qint16>(r, o + 4, qint16(s));
        put<qint16>(r, o + 6, qint16(m % 7));
        put<qint16>(r, o + 8, qint16(m % 5));
        put<quint16>(r, o + 10, quint16(s * 3));
    }
    return r;
}

// Sessions 1..n of `records` records each, session i starting i days after `first`, collected as
// the frame collects them (slot 0 empty, one empty slot between sessions).
inline records::SessionLogInput sessions(int n, int records, quint32 serial, const QDateTime& first)
{
    // DLRecords gets 1 + n × (records + 1) entries: for n = 2 and records = 3 that is an empty
    // entry, three records, an empty entry, three records and an empty entry. Session numbers are
    // i + 10, so each header's number matches byte 3 of its records and never equals the loop
    // index.
    records::SessionLogInput in;
    in.ProgramVersionFull = QStringLiteral("3.1.0.7");
    in.DLRecords << QByteArray();
    for (int i = 1; i <= n; ++i) {
        in.Headers << sessionHeader(quint8(i + 10), serial, first.addDays(i), records, 60);
        for (int m = 1; m <= records; ++m) {
            in.DLRecords << dlRecord(quint8(i + 10), m);
        }
        in.DLRecords << QByteArray();
    }
    return in;
}

} // namespace vx8::test
