/*
 * Writes the rows stored for each docked instrument test: the instrument register row, the kor7
 * calibration row and one SensorData row per sensor entry. Each public Update method runs its
 * private write inside m_conn.savepoint and logs a fixed failure line when that write returns
 * false. Each private write follows the same order: take a record lock on the row's natural key,
 * look the row up, build a RowWrite, then insert when nothing was found or update the found row.
 * Docked writes read unit and sensor settings from the instrument image in m_in. Standalone writes
 * use fixed defaults, or kor7 settings copied from an earlier row.
 */
#include "records/InstrumentRecords.h"

#include "records/RecordLocks.h"
#include "records/RowWrite.h"

#include "common/Formatting.h"
#include "common/Trace.h"
#include "docklink/DockCodec.h"
#include "instrument/Kor7Codec.h"
#include "instrument/Kor7Memory.h"

#include <QLocale>

namespace vx8::records {

namespace {

// Converts times kept in the instrument's own memory through the kor7 codec; the test time of the
// record itself goes through the dock conversion in TestTime instead.
QDateTime instrumentTime(quint32 seconds)
{
    return kor7::SecondsToDateTime(seconds);
}

// Example: 37 tenths gives "3.7", then the point is swapped for the locale's decimal separator, so
// a locale that uses a comma stores "3,7".
QString voltageText(quint8 tenths)
{
    return QString::asprintf("%2.1f", tenths / 10.0).replace(QLatin1Char('.'), DecimalSeparator());
}

// True only when both bit 10 and bit 15 of PassFailFlags are set; one bit alone gives false.
bool bumpTestOnly(const TestRecord& r)
{
    return dock::bitOf(r.PassFailFlags, 10) && dock::bitOf(r.PassFailFlags, 15);
}

} // namespace

InstrumentRecordWriter::InstrumentRecordWriter(db::Connection& conn, InstrumentRecordInput input, LogFn log)
    : m_conn(conn), m_in(std::move(input)), m_log(std::move(log))
{
}

// Logging is optional: without a callback every progress and failure line is dropped.
void InstrumentRecordWriter::log(const QString& line) const
{
    if (m_log) {
        m_log(line);
    }
}

// The same value keys the kor7 row, the SensorData rows and their record locks, so all rows of one
// test share one timestamp.
QDateTime InstrumentRecordWriter::TestTime() const
{
    return dock::FromCalderVX8Time(m_in.Record.TestTime);
}

// Needs two lookups: the type's DefaultTemplate id in InstrDetails, then that id's name in
// Templates. Every failure falls back to (0, generic name): a failed query, no InstrDetails row,
// an id of 0 or below, or a missing Templates row. Example: the type has DefaultTemplate 0, so the
// result is (0, generic name) and Templates is never queried.
QPair<int, QString> InstrumentRecordWriter::DefaultTemplate(db::Connection& conn, const QString& instrumentType)
{
    const db::Rows details =
        conn.query(QStringLiteral("SELECT * FROM InstrDetails WHERE Instrument_Type = $1"), {instrumentType});
    if (!details.ok() || details.isEmpty()) {
        return {0, GenericTemplateName()};
    }
    const int id = details.first().toInt(QStringLiteral("DefaultTemplate"), 0);
    if (id <= 0) {
        return {0, GenericTemplateName()};
    }
    const db::Rows templ = conn.query(QStringLiteral("SELECT * FROM Templates WHERE TemplateID = $1"), {id});
    if (!templ.ok() || templ.isEmpty()) {
        return {0, GenericTemplateName()};
    }
    return {id, templ.first().text(QStringLiteral("TemplateName"))};
}

// ---- Instrument register -----------------------------------------------------------------------

bool InstrumentRecordWriter::UpdateInstrTable(const QString& instrumentType, const QString& serialText)
{
    LocalDebugString(QStringLiteral("UpdateInstrTable"), lcDb());
    // A false result from writeInstrTable, such as a failed lock, query or insert, is undone by
    // the savepoint without ending the caller's transaction.
    const bool ok = m_conn.savepoint([&] { return writeInstrTable(instrumentType, serialText); });
    if (!ok) {
        log(QStringLiteral("Adding New Instrument Record FAILED!!!"));
    }
    return ok;
}

bool InstrumentRecordWriter::writeInstrTable(const QString& instrumentType, const QString& serialText)
{
    // Another workstation storing the same instrument waits here until this transaction ends.
    if (!m_conn.lockKey(RecordLocks::Instrument(instrumentType, serialText))) {
        // The lock is taken before the existence check, so two workstations cannot both see no row
        // and both insert one.
        return false;
    }
    QPair<int, QString> templ;
    // In QC mode the template comes from the settings and the database's default for the type is
    // not consulted.
    if (m_in.Settings.qcMode()) {
        templ = {m_in.Settings.QCTemplateID, m_in.Settings.QCTemplateName};
    } else {
        templ = DefaultTemplate(m_conn, instrumentType);
    }
    const QString where = QStringLiteral("Instrument_type = $1 AND Serial_Number = $2");
    const db::Rows found =
        m_conn.query(QStringLiteral("SELECT * FROM Instrument_information WHERE ") + where, {instrumentType, serialText});
    if (!found.ok()) {
        return false;
    }
    // A new instrument gets a full row. In the loop below, 22 free-text columns are filled with a
    // single space rather than left unset.
    if (found.isEmpty()) {
        log(QStringLiteral("New Instrument - Adding Record..."));
        RowWrite row(QStringLiteral("Instrument_information"));
        row.set(QStringLiteral("Instrument_type"), instrumentType).set(QStringLiteral("Serial_Number"), serialText);
        for (const char* column : {"UserName", "Manager", "Owner", "Email1", "Location", "Department", "ServiceHistory",
                                   "RevisionHistory", "O2_Name", "O2_Serial", "LEL_Name", "LEL_Serial", "HC_Name",
                                   "HC_Serial", "TOX1_Name", "TOX1_Serial", "TOX2_Name", "TOX2_Serial", "TOX3_Name",
                                   "TOX3_Serial", "CO2_Name", "CO2_Serial"}) {
            row.set(QLatin1String(column), QStringLiteral(" "));
        }
        // Rechargeable comes from bit 14 of the test record's InstrumentFlags (1 when set, else
        // 0); the comment text uses the short date format of the configured locale.
        row.set(QStringLiteral("InstrPlaceInService"), m_in.Today)
            .set(QStringLiteral("TemplateID"), templ.first)
            .set(QStringLiteral("TemplateName"), templ.second)
            .set(QStringLiteral("Comments"),
                 QStringLiteral("Placed in Service on ") + m_in.Settings.FormatLocale.toString(m_in.Today, QLocale::ShortFormat))
            .set(QStringLiteral("Rechargeable"), dock::bitOf(m_in.Record.InstrumentFlags, 14) ? 1 : 0)
            .set(QStringLiteral("Locked"), false)
            .set(QStringLiteral("Tagged"), false)
            .set(QStringLiteral("outofservice"), false);
        if (!row.insert(m_conn)) {
            return false;
        }
        log(QStringLiteral("New Instrument Added..."));
        return true;
    }
    // For an instrument already registered, only outofservice is cleared. The template, comments
    // and other columns stay as they were stored.
    log(QStringLiteral("Updating Instrument Record..."));
    RowWrite row(QStringLiteral("Instrument_information"));
    row.set(QStringLiteral("outofservice"), false);
    return row.update(m_conn, where, {instrumentType, serialText});
}

// ---- Calibration record --------------------------------------------------------------------------

bool InstrumentRecordWriter::UpdateKOR7Table(int standalone, const QString& serialText, quint32 dockSerial)
{
    LocalDebugString(QStringLiteral("UpdateKOR7Table"), lcDb());
    // Any nonzero standalone value selects the standalone path.
    const bool ok = m_conn.savepoint([&] { return writeKor7(standalone != 0, serialText, dockSerial); });
    if (!ok) {
        log(standalone ? QStringLiteral("Adding KOR7 Cal Record From Standalone testing FAILED!!!")
                       : QStringLiteral("Adding KOR7 Cal Record FAILED!!!"));
    }
    return ok;
}

bool InstrumentRecordWriter::writeKor7(bool standalone, const QString& serialText, quint32 dockSerial)
{
    const TestRecord& r = m_in.Record;
    const QDateTime testTime = TestTime();
    const QString description = m_in.Dock.DockDescription;
    const QString where = QStringLiteral("Serial_Number = $1 AND Date_Time = $2");
    // Locks on serial and test time, the same pair that identifies the row, before the lookup that
    // decides between insert and update at the end.
    if (!m_conn.lockKey(RecordLocks::Kor7(serialText, testTime))) {
        return false;
    }
    // Only the key is read here; whether a row came back decides insert versus update after all
    // columns are set.
    const db::Rows found = m_conn.query(QStringLiteral("SELECT kor7idx FROM kor7 WHERE ") + where, {serialText, testTime});
    if (!found.ok()) {
        return false;
    }
    if (!standalone) {
        log(QStringLiteral("Adding Instrument Cal Record..."));
    }

    // These columns are set the same way for docked and standalone records. audiodbmax takes the
    // left-side maximum.
    RowWrite row(QStringLiteral("kor7"));
    // Common to both kinds.
    row.set(QStringLiteral("Serial_Number"), serialText)
        .set(QStringLiteral("Date_Time"), testTime)
        .set(QStringLiteral("SystemCode"), ResultsSystemCode(description.trimmed(), dockSerial))
        .set(QStringLiteral("ControllerID"), QStringLiteral("VX8 Dock ") + DockSerialFive(dockSerial))
        .set(QStringLiteral("DockID"), DockSerialFive(dockSerial))
        .set(QStringLiteral("Locked"), false)
        .set(QStringLiteral("ID_Num"), ModelKor7)
        .set(QStringLiteral("OTP_Ver"), QStringLiteral("N/A"))
        .set(QStringLiteral("Software_Ver"), FormatHundredths(r.InstrumentVersion))
        .set(QStringLiteral("Voltage"), voltageText(r.InstrumentBattery))
        .set(QStringLiteral("audiodbmin"), int(r.AudioDbMin))
        .set(QStringLiteral("audiodbmax"), int(r.AudioDbMaxLeft))
        .set(QStringLiteral("BumpTestOnly"), bumpTestOnly(r));

    if (!standalone) {
        // A docked record needs the whole image. A missing or short image fails the write, and
        // UpdateKOR7Table then logs the failure line.
        if (!m_in.Image || m_in.Image->size() < kor7::ImageSize) {
            LocalDebugString(QStringLiteral("UpdateKOR7Table: no instrument image for a docked test"), lcDb());
            return false;
        }
        kor7::Kor7Image image;
        // Only the unit-memory part of the image is decoded here; the sensor slots are decoded
        // separately in writeSensor.
        image.setUnitBytes(m_in.Image->mid(kor7::UnitMemoryOffset, kor7::UnitMemorySize));
        const kor7::UnitConfig u = image.unit();
        row.set(QStringLiteral("FullCalDate"), instrumentTime(r.FullCalDate))
            .set(QStringLiteral("UserID"), DockedUserID(description))
            .set(QStringLiteral("RemindInterval"), m_in.Template.FCalDueReminder)
            .set(QStringLiteral("Settings"), qint32(u.options)) // the 32-bit word as signed
            .set(QStringLiteral("Security_Interval"), int(u.securityBeepInterval))
            .set(QStringLiteral("Sampling_Interval"), int(u.sampleInterval))
            .set(QStringLiteral("StelTime"), int(u.stelMinutes))
            .set(QStringLiteral("PeakReadingsEnabled"), u.option(kor7::PeakAlarmEnabled))
            .set(QStringLiteral("STELReadingsEnabled"), u.option(kor7::StelAlarmEnabled))
            .set(QStringLiteral("TWAReadingsEnabled"), u.option(kor7::TwaAlarmEnabled))
            .set(QStringLiteral("AlarmLatch"), u.option(kor7::AlarmLatchEnabled))
            .set(QStringLiteral("flags1"), int(u.statusFlags))
            .set(QStringLiteral("BL_Timeout"), int(u.backlightTimeOut))
            .set(QStringLiteral("Alarm_Freq1"), 0)
            .set(QStringLiteral("Alarm_Freq2"), 0)
            .set(QStringLiteral("TemplateName"), m_in.Template.FTemplateName)
            .set(QStringLiteral("TemplateID"), m_in.Template.FTemplateID)
            .set(QStringLiteral("VibratingAlarm"), u.option(kor7::VibratorInstalled))
            .set(QStringLiteral("BumpInterval"), int(u.bumpReminderDays))
            .set(QStringLiteral("totalruntime"), qint64(u.totalRunTime))
            .set(QStringLiteral("turnontime"), instrumentTime(u.turnOnTime))
            .set(QStringLiteral("bumpdate"), instrumentTime(u.lastBump))
            .set(QStringLiteral("servicedate"), instrumentTime(u.lastService))
            .set(QStringLiteral("servicereminder"), int(u.serviceReminderDays))
            .set(QStringLiteral("twahours"), int(u.twaHours))
            .set(QStringLiteral("avgeenabled"), u.option(kor7::AvgReadingsEnabled))
            .set(QStringLiteral("uselargeclamp"), u.option(kor7::LargeClampEnabled))
            .set(QStringLiteral("calduelockout"), u.option(kor7::CalDueLockout))
            .set(QStringLiteral("freshaircalonstart"), u.option(kor7::FreshAirCalStart))
            .set(QStringLiteral("enteruseronstart"), u.option(kor7::EnterUserOnStart));
    } else {
        // A reminder interval outside 0–360 is stored as 0. For example, 400 and -1 both become 0.
        const int remind = m_in.Settings.CalDueReminderInterval;
        row.set(QStringLiteral("FullCalDate"), testTime)
            .set(QStringLiteral("UserID"), StandaloneUserID(description))
            .set(QStringLiteral("RemindInterval"), remind >= 0 && remind <= 360 ? remind : 0)
            .set(QStringLiteral("Settings"), 0)
            .set(QStringLiteral("Security_Interval"), 0)
            .set(QStringLiteral("Sampling_Interval"), 60)
            .set(QStringLiteral("StelTime"), 15)
            .set(QStringLiteral("PeakReadingsEnabled"), true)
            .set(QStringLiteral("STELReadingsEnabled"), false)
            .set(QStringLiteral("TWAReadingsEnabled"), false)
            .set(QStringLiteral("AlarmLatch"), false)
            .set(QStringLiteral("flags1"), 0)
            .set(QStringLiteral("BL_Timeout"), 0)
            .set(QStringLiteral("Alarm_Freq1"), 0)
            .set(QStringLiteral("Alarm_Freq2"), 0)
            .set(QStringLiteral("TemplateName"), GenericTemplateName())
            .set(QStringLiteral("TemplateID"), 0)
            .set(QStringLiteral("VibratingAlarm"), false)
            .set(QStringLiteral("BumpInterval"), 0)
            .set(QStringLiteral("totalruntime"), 0)
            .set(QStringLiteral("turnontime"), PlaceholderDate())
            .set(QStringLiteral("bumpdate"), testTime)
            .set(QStringLiteral("servicedate"), PlaceholderDate())
            .set(QStringLiteral("servicereminder"), 0)
            .set(QStringLiteral("twahours"), 0)
            .set(QStringLiteral("avgeenabled"), false)
            .set(QStringLiteral("uselargeclamp"), true)
            .set(QStringLiteral("calduelockout"), false)
            .set(QStringLiteral("freshaircalonstart"), false)
            .set(QStringLiteral("enteruseronstart"), false);
        log(QStringLiteral("Looking for Previous Calibration Record..."));
        // The instrument's latest row before this test: a standalone record downloaded after a
        // later docked test must not take that later test's settings.
        const db::Rows previous = m_conn.query(
            QStringLiteral("SELECT * FROM kor7 WHERE Serial_Number = $1 AND Date_Time < $2 ORDER BY Date_Time DESC LIMIT 1"),
            {serialText, testTime});
        if (!previous.ok()) {
            return false;
        }
        // When an earlier row exists, its stored values replace the defaults set above for the
        // listed columns. FullCalDate, UserID and the template columns are not in the list, so
        // they keep the test time, the standalone user and the generic template.
        if (!previous.isEmpty()) {
            const db::Row p = previous.first();
            for (const char* column :
                 {"RemindInterval", "Settings", "Security_Interval", "Sampling_Interval", "StelTime", "PeakReadingsEnabled",
                  "STELReadingsEnabled", "TWAReadingsEnabled", "AlarmLatch", "flags1", "VibratingAlarm", "BumpInterval",
                  "BL_Timeout", "Alarm_Freq1", "Alarm_Freq2", "totalruntime", "turnontime", "bumpdate", "servicedate",
                  "servicereminder", "twahours", "avgeenabled", "uselargeclamp", "calduelockout", "freshaircalonstart",
                  "enteruseronstart"}) {
                const QString name = QLatin1String(column);
                // The stored text goes back as it was read (NULL stays NULL).
                row.set(name, p.value(name));
            }
            log(QStringLiteral("Found Last Calibration Record, Getting Standalone Defaults..."));
        }
    }

    // These columns are written only when DBVersion is 24 or higher. The right minimum is stored
    // as 5 below the dock's AudioMin; for example, AudioMin 70 gives 65 on the right and 70 on the
    // left.
    if (m_in.Settings.DBVersion > 23) {
        const DockConfigRecord& c = m_in.Dock.Config;
        row.set(QStringLiteral("livemode"), 1)
            .set(QStringLiteral("audiotstpeakright"), int(r.AudioDbMaxRight))
            .set(QStringLiteral("audiotstmin"), int(r.AudioDbMin))
            .set(QStringLiteral("audiotstparmminright"), int(c.AudioMin) - 5)
            .set(QStringLiteral("audiotstparmminleft"), int(c.AudioMin))
            .set(QStringLiteral("audiotstparmspan"), int(c.AudioSpan));
    }

    if (found.isEmpty()) {
        // The insert reports success only when it returns the new kor7idx from the named sequence.
        return row.insert(m_conn, QStringLiteral("kor7idx"), QStringLiteral("kor7_kor7idx_seq")).has_value();
    }
    return row.update(m_conn, QStringLiteral("kor7idx = $1"), {found.first().integer(QStringLiteral("kor7idx")).value_or(-1)});
}

// ---- Sensor record -----------------------------------------------------------------------------

bool InstrumentRecordWriter::UpdateSensorTable(int standalone, const QString& serialText, quint32 dockSerial, int entry,
                                               int typeCode)
{
    LocalDebugString(QStringLiteral("UpdateSensorTable"), lcDb());
    // An entry outside 0–6 skips the write entirely, without a savepoint, and is reported with the
    // same failure line as a failed write.
    const bool ok = entry >= 0 && entry <= 6 &&
                    m_conn.savepoint([&] { return writeSensor(standalone != 0, serialText, dockSerial, entry, typeCode); });
    if (!ok) {
        log(standalone ? QStringLiteral("Adding Sensor Data Record From Standalone testing FAILED!!!")
                       : QStringLiteral("Adding SENSOR Record FAILED!!!"));
    }
    return ok;
}

bool InstrumentRecordWriter::writeSensor(bool standalone, const QString& serialText, quint32 dockSerial, int entry,
                                         int typeCode)
{
    const TestRecord& r = m_in.Record;
    // The entry index was range-checked by UpdateSensorTable before this call.
    const TestSensorEntry& e = r.Sensors[size_t(entry)];
    const int type = e.SensorType;
    const QDateTime testTime = TestTime();
    const QString name = GasName(type);
    const QString sensorSerial = FormatSensorSerial(e.SensorSerial);
    const QString description = m_in.Dock.DockDescription;

    std::optional<kor7::SensorConfig> slot;
    if (!standalone) {
        if (!m_in.Image || m_in.Image->size() < kor7::ImageSize) {
            LocalDebugString(QStringLiteral("UpdateSensorTable: no instrument image for a docked test"), lcDb());
            return false;
        }
        kor7::Kor7Image image;
        // Only the bytes of the one image slot that matches this entry are decoded. They start at
        // SensorSlotsOffset + s × SensorSlotSize; for example, slot 2 starts two slot sizes past
        // the offset.
        const int s = kor7::slotOfTestRecordEntry(entry);
        image.setSlotBytes(s, m_in.Image->mid(kor7::SensorSlotsOffset + s * kor7::SensorSlotSize, kor7::SensorSlotSize));
        slot = image.sensor(s);
    }

    const QString where = QStringLiteral(
        "Date_Time = $1 AND Instrument_Type = $2 AND Instr_Serial_Number = $3 AND Sensor_Name = $4 AND Sensor_Serial = $5");
    // The parameter order matches $1–$5 of the where clause, so the same key serves the lock, the
    // count and the final update.
    const db::Params key{testTime, InstrumentTypeK7, serialText, name, sensorSerial};
    if (!m_conn.lockKey(RecordLocks::Sensor(testTime, InstrumentTypeK7, serialText, name, sensorSerial))) {
        return false;
    }
    const db::Rows found = m_conn.query(QStringLiteral("SELECT count(*) AS n FROM SensorData WHERE ") + where, key);
    if (!found.ok()) {
        return false;
    }
    // count(*) always returns one row, so first() is safe to read even when no sensor row exists.
    const bool exists = found.first().toInt(QStringLiteral("n")) > 0;
    // The log names the sensor by typeCode, while the row's Sensor_Name comes from the entry's own
    // SensorType, so the two can differ.
    log((exists ? QStringLiteral("Editing ") : QStringLiteral("Adding ")) + GasName(typeCode) +
        QStringLiteral(" Sensor Record..."));

    RowWrite row(QStringLiteral("SensorData"));
    row.set(QStringLiteral("Date_Time"), testTime)
        .set(QStringLiteral("Instrument_Type"), InstrumentTypeK7)
        .set(QStringLiteral("Instr_Serial_Number"), serialText)
        .set(QStringLiteral("Sensor_Name"), name)
        .set(QStringLiteral("Sensor_Serial"), sensorSerial)
        .set(QStringLiteral("sensor_type"), type)
        .set(QStringLiteral("voccode"), int(r.VOCCode))
        .set(QStringLiteral("wexpdate"), QDateTime(dock::FromInstrumentDate(e.ExpiryDate), QTime(0, 0)))
        .set(QStringLiteral("UserID"), DockedUserID(description))
        .set(QStringLiteral("SystemCode"), SensorSystemCode(description, dockSerial))
        .set(QStringLiteral("CalGasLotNum"), m_in.Settings.CalGasLotNum)
        .set(QStringLiteral("CalGasPONum"), m_in.Settings.CalGasPONum)
        .set(QStringLiteral("DockFirmware"), m_in.Dock.DockFirmware.isEmpty() ? QStringLiteral("N/A") : m_in.Dock.DockFirmware)
        .set(QStringLiteral("PCSoftwareVersion"), m_in.Settings.ProgramVersionFull);
    for (const char* column : {"Manuf_Serial", "Manuf_Location", "Manuf_Date", "Warranty_Exp"}) {
        row.set(QLatin1String(column), QStringLiteral("N/A"));
    }
    row.set(QStringLiteral("Sensor_Service_Date_Time"), PlaceholderDate());
    // Calibration dates 2–8 get the placeholder date; date 1 is set to the test time below and
    // replaced by the slot's last zero and span times on a docked test.
    for (int n = 2; n <= 8; ++n) {
        row.set(QStringLiteral("Zero_Date_Time%1").arg(n), PlaceholderDate());
        row.set(QStringLiteral("Span_Date_Time%1").arg(n), PlaceholderDate());
    }
    for (const char* column :
         {"Temperature_Low_Alarm", "Temperature_High_Alarm", "Span_Cal_Gas_Type", "Zero_Correct", "Span_Correct",
          "Min_Current_Delta", "Min_Current_Delta2", "Max_Current_Delta", "Warn_Low_Alarm", "Warn_Stel_Alarm",
          "Warn_Twa_Alarm", "Warn_Ceiling_Alarm", "Def2_Ceiling_Alarm", "Def2_Stel_Alarm", "Def2_Twa_Alarm",
          "Sensor_Version", "Min_Auto_Span_Cal", "Min_Auto_Span_Cal2", "Max_Auto_Span_Cal", "Max_Auto_Span_Cal2",
          "Min_Auto_Span_Time", "Auto_Span_Stability", "Prove_Time", "Zero_Band", "Span_Band", "Min_Current",
          "Max_Current", "Info", "Zero_Cal_Current", "Span_Cal_Current", "Def_Low_Alarm", "Def_Ceiling_Alarm",
          "Def_Stel_Alarm", "Def_Twa_Alarm"}) {
        // Every numeric column starts as NoReading. A docked test with a non-empty slot sets Info,
        // the two calibration currents and the four Def_ alarms again below.
        row.set(QLatin1String(column), NoReading);
    }
    row.set(QStringLiteral("Zero_Date_Time1"), testTime)
        .set(QStringLiteral("Span_Date_Time1"), testTime)
        .set(QStringLiteral("TemplateName"), GenericTemplateName())
        .set(QStringLiteral("TemplateID"), 0);

    // For an empty slot only the defaults above and BumpTestOnly are written; alarms and
    // calibration values stay unset.
    if (!kor7::isEmptySlotType(type)) {
        int stel = 0;
        int twa = 0;
        // Types 10–19 (the range the code calls oxygen below) take the low and ceiling alarms
        // directly and use the ceiling as the warning. All other types use the warning alarm as
        // both the low alarm and the warning.
        if (type >= 10 && type <= 19) {
            row.set(QStringLiteral("Low_Alarm"), int(e.LowAlarm))
                .set(QStringLiteral("Ceiling_Alarm"), int(e.HighAlarm))
                .set(QStringLiteral("Ceiling_Warning"), int(e.HighAlarm));
        } else {
            row.set(QStringLiteral("Low_Alarm"), int(e.WarningAlarm))
                .set(QStringLiteral("Ceiling_Alarm"), int(e.HighAlarm))
                .set(QStringLiteral("Ceiling_Warning"), int(e.WarningAlarm));
            // STEL and TWA stay 0 for the 10–29 range. For example, type 25 takes the else branch
            // but fails this test, so both stay 0, while type 35 copies its STEL and TWA alarms.
            if (type < 20 || type > 29) {
                stel = e.STELAlarm;
                twa = e.TWAAlarm;
            }
        }
        row.set(QStringLiteral("Stel_Alarm"), stel).set(QStringLiteral("Twa_Alarm"), twa);
        // Set only on a docked test. Default STEL and TWA are 0 for the oxygen and combustible
        // ranges, and the oxygen range takes its own default low alarm.
        if (slot) {
            const bool oxygen = type >= 10 && type <= 19;
            const bool combustible = type >= 20 && type <= 29;
            row.set(QStringLiteral("Def_Low_Alarm"), int(oxygen ? slot->defaultLowAlarmO2 : slot->defaultLowAlarm))
                .set(QStringLiteral("Def_Ceiling_Alarm"), int(slot->defaultHighAlarm))
                .set(QStringLiteral("Def_Stel_Alarm"), oxygen || combustible ? 0 : int(slot->defaultStelAlarm))
                .set(QStringLiteral("Def_Twa_Alarm"), oxygen || combustible ? 0 : int(slot->defaultTwaAlarm))
                .set(QStringLiteral("Info"), int(slot->flags))
                .set(QStringLiteral("Zero_Date_Time1"), instrumentTime(slot->lastZeroCal))
                .set(QStringLiteral("Span_Date_Time1"), instrumentTime(slot->lastSpanCal))
                .set(QStringLiteral("Zero_Cal_Current"), int(slot->zeroCalCurrent))
                .set(QStringLiteral("Span_Cal_Current"), int(slot->spanCalCurrent))
                .set(QStringLiteral("TemplateName"), m_in.Template.FTemplateName)
                .set(QStringLiteral("TemplateID"), m_in.Template.FTemplateID);
        }
        // The calibration gas value fills both the value and the concentration column.
        row.set(QStringLiteral("Cal_Gas_Value"), int(e.CalGasValue))
            .set(QStringLiteral("Cal_Gas_Concentration"), int(e.CalGasValue))
            .set(QStringLiteral("Max_Possible_Span"), int(e.MaxPossibleSpan))
            .set(QStringLiteral("Old_Span"), int(e.OldSpan))
            .set(QStringLiteral("BumpResponse"), int(e.BumpResponse))
            .set(QStringLiteral("BumpTime"), int(e.BumpTime))
            .set(QStringLiteral("T63"), int(e.T63))
            .set(QStringLiteral("Sensor_Display_Order"), 7 - entry);
    }
    // Written for every entry, including empty slots.
    row.set(QStringLiteral("BumpTestOnly"), bumpTestOnly(r));

    // Insert and update use the same five-column key that was counted above.
    if (!exists) {
        return row.insert(m_conn).has_value();
    }
    return row.update(m_conn, where, key);
}

} // namespace vx8::records
