#pragma once

// Test records, dock configurations and instrument images for the results-database writers.

#include "records/RecordInputs.h"

#include "docklink/DockCodec.h"
#include "instrument/Kor7Memory.h"

#include <QDateTime>
#include <QTimeZone>

namespace vx8::test {

// Seconds since 2000-01-01 of a wall-clock time.
inline quint32 secondsSince2000(const QDateTime& t)
{
    const QDateTime base(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc());
    return quint32(base.secsTo(QDateTime(t.date(), t.time(), QTimeZone::utc())));
}

// One sensor entry of a test record.
inline TestSensorEntry sensorEntry(quint8 type, quint32 serial, int base)
{
    TestSensorEntry e;
    e.SensorType = type;
    e.SensorSerial = serial;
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

} // namespace vx8::test
