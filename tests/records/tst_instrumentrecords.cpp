// The instrument register, calibration and sensor records against the real PostgreSQL fixture.

#include "DbFixtures.h"
#include "PgTestServer.h"
#include "RecordFixtures.h"

#include "records/InstrumentRecords.h"
#include "records/RowWrite.h"

#include "common/Formatting.h"

#include <QtTest>

using namespace vx8;
using namespace vx8::records;
using vx8::test::ScratchDatabase;
using vx8::test::count;

namespace {

const QDateTime kTestTime(QDate(2026, 3, 4), QTime(10, 15, 30));

} // namespace

class TstInstrumentRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void instrumentRegister_data();
    void instrumentRegister();
    void dockedCalibrationRecord_data();
    void dockedCalibrationRecord();
    void standaloneInheritsEarlierSettings_data();
    void standaloneInheritsEarlierSettings();
    void sensorAlarmsByGroup_data();
    void sensorAlarmsByGroup();
    void sameTestTwiceEditsRows();
    void failedWriteDoesNotPoisonTheTransaction();
};

// Stops the whole run at once with the fixture's own error text when the PostgreSQL test server
// did not load, instead of letting every case fail on its own connection.
void TstInstrumentRecords::initTestCase()
{
    QVERIFY2(vx8::test::PgTestServer::instance().loaded(), qPrintable(vx8::test::PgTestServer::instance().error()));
}

// Each row picks what the register holds before the write: nothing, a template 40 made the default
// for type K7, or an existing K7 row for the same serial that is out of service, with template
// Kept and comment old. The QC row also seeds that type default, so it shows the QC template
// winning over it.
void TstInstrumentRecords::instrumentRegister_data()
{
    QTest::addColumn<QString>("before");     // "", "known", "template"
    QTest::addColumn<bool>("qc");
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QString>("firstLog");
    QTest::newRow("first seen, generic default") << QString() << false << QStringLiteral("Generic(No Change)")
                                                 << QStringLiteral("New Instrument - Adding Record...");
    QTest::newRow("first seen, type default template") << QStringLiteral("template") << false
                                                       << QStringLiteral("Site Default")
                                                       << QStringLiteral("New Instrument - Adding Record...");
    QTest::newRow("first seen, QC template") << QStringLiteral("template") << true << QStringLiteral("QC Session")
                                             << QStringLiteral("New Instrument - Adding Record...");
    QTest::newRow("known, out of service cleared") << QStringLiteral("known") << false << QStringLiteral("Kept")
                                                   << QStringLiteral("Updating Instrument Record...");
}

void TstInstrumentRecords::instrumentRegister()
{
    QFETCH(QString, before);
    QFETCH(bool, qc);
    QFETCH(QString, templateName);
    QFETCH(QString, firstLog);
    // A fresh scratch database per row, so nothing seeded by one row can reach another.
    ScratchDatabase sdb;
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    if (before == QLatin1String("template")) {
        QVERIFY(sdb.exec(QStringLiteral("INSERT INTO Templates (TemplateID, TemplateName) VALUES (40, 'Site Default')")));
        QVERIFY(sdb.exec(QStringLiteral("UPDATE InstrDetails SET DefaultTemplate = 40 WHERE Instrument_Type = 'K7'")));
    } else if (before == QLatin1String("known")) {
        QVERIFY(sdb.exec(QStringLiteral("INSERT INTO Instrument_information (Instrument_type, Serial_Number, TemplateName, "
                                        "Comments, outofservice) VALUES ('K7', '000456789', 'Kept', 'old', true)")));
    }
    db::Connection c(sdb.settings());
    InstrumentRecordInput in = vx8::test::recordInput(vx8::test::passedRecord(456789, kTestTime), true);
    // The qc column reaches the writer only through SoftwareType, 999 for QC rows and 10
    // otherwise; the QC template ID and name are set in every row but are expected only when qc is
    // true.
    in.Settings.SoftwareType = qc ? 999 : 10;
    in.Settings.QCTemplateID = 77;
    in.Settings.QCTemplateName = QStringLiteral("QC Session");
    QStringList lines;
    InstrumentRecordWriter w(c, in, [&](const QString& l) { lines << l; });
    // Instrument 456789 is written under the nine-digit text 000456789, the same padded form that
    // the seeded row and the SELECT below use.
    QVERIFY(w.UpdateInstrTable(QStringLiteral("K7"), QStringLiteral("000456789")));
    QCOMPARE(lines.value(0), firstLog);

    const db::Rows rows = c.query(QStringLiteral("SELECT * FROM Instrument_information WHERE Serial_Number = '000456789'"));
    // Exactly one row afterwards, so the known instrument is updated in place rather than gaining
    // a second register row.
    QCOMPARE(rows.size(), 1);
    const db::Row row = rows.first();
    QCOMPARE(row.text(QStringLiteral("TemplateName")), templateName);
    // The fallback true makes a NULL read as true, so only a stored false passes; the
    // out-of-service flag must be cleared even for the known instrument.
    QCOMPARE(row.toBool(QStringLiteral("outofservice"), true), false);
    // A known instrument keeps its old comment and logs only the update line, with nothing about
    // being placed in service.
    if (before == QLatin1String("known")) {
        QCOMPARE(row.text(QStringLiteral("Comments")), QStringLiteral("old"));
        QCOMPARE(lines.size(), 1);
    } else {
        QCOMPARE(lines.value(1), QStringLiteral("New Instrument Added..."));
        // The in-service comment gives the test date day first, so 4 March 2026 reads 04/03/2026.
        QCOMPARE(row.text(QStringLiteral("Comments")), QStringLiteral("Placed in Service on 04/03/2026"));
        QCOMPARE(row.toDateTime(QStringLiteral("InstrPlaceInService")).date(), QDate(2026, 3, 4));
        // New rows get a single blank, not an empty string, in these text columns.
        QCOMPARE(row.text(QStringLiteral("UserName")), QStringLiteral(" "));
        QCOMPARE(row.text(QStringLiteral("CO2_Serial")), QStringLiteral(" "));
        QCOMPARE(row.toInt(QStringLiteral("Rechargeable")), 1);
        // Expected TemplateID traced per row: QC rows give 77 from QCTemplateID, the Site Default
        // row gives the seeded 40, and the generic row gives 1.
        QCOMPARE(row.toInt(QStringLiteral("TemplateID")), qc ? 77 : templateName == QLatin1String("Site Default") ? 40 : 1);
        // Fallback true again, so NULL fails and only a stored false passes.
        QCOMPARE(row.toBool(QStringLiteral("Locked"), true), false);
        QCOMPARE(row.toBool(QStringLiteral("Tagged"), true), false);
    }
}

// Version 23 has no description, so SystemCode is the controller name and UserID is VX8. Version
// 24 trims the description, keeps its quotes, and builds SystemCode as description, a space and
// dock ID 12345; ControllerID is the same in both rows.
void TstInstrumentRecords::dockedCalibrationRecord_data()
{
    QTest::addColumn<int>("dbVersion");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("systemCode");
    QTest::addColumn<QString>("userId");
    QTest::newRow("version 23, no description") << 23 << QString() << QStringLiteral("VX8 Dock 12345") << QStringLiteral("VX8");
    QTest::newRow("version 24, description") << 24 << QStringLiteral("  Bay 'North'  ") << QStringLiteral("Bay 'North' 12345")
                                             << QStringLiteral("Bay 'North'");
}

void TstInstrumentRecords::dockedCalibrationRecord()
{
    QFETCH(int, dbVersion);
    QFETCH(QString, description);
    QFETCH(QString, systemCode);
    QFETCH(QString, userId);
    ScratchDatabase sdb;
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    db::Connection c(sdb.settings());
    InstrumentRecordInput in = vx8::test::recordInput(vx8::test::passedRecord(456789, kTestTime), true);
    in.Settings.DBVersion = dbVersion;
    in.Dock.DockDescription = description;
    QStringList lines;
    InstrumentRecordWriter w(c, in, [&](const QString& l) { lines << l; });
    // First argument 0 is docked mode (the standalone test passes 1). A docked record logs only
    // the adding line and looks for no earlier record.
    QVERIFY(w.UpdateKOR7Table(0, QStringLiteral("000456789"), 12345));
    QCOMPARE(lines, QStringList{QStringLiteral("Adding Instrument Cal Record...")});

    const db::Rows rows = c.query(QStringLiteral("SELECT * FROM kor7"));
    QCOMPARE(rows.size(), 1);
    const db::Row k = rows.first();
    QCOMPARE(k.toDateTime(QStringLiteral("Date_Time")), kTestTime);
    // Docked records expect FullCalDate two days before the test time; the standalone test expects
    // it to equal the test time.
    QCOMPARE(k.toDateTime(QStringLiteral("FullCalDate")), kTestTime.addDays(-2));
    QCOMPARE(k.text(QStringLiteral("SystemCode")), systemCode);
    QCOMPARE(k.text(QStringLiteral("ControllerID")), QStringLiteral("VX8 Dock 12345"));
    QCOMPARE(k.text(QStringLiteral("DockID")), QStringLiteral("12345"));
    QCOMPARE(k.text(QStringLiteral("UserID")), userId);
    QCOMPARE(k.toInt(QStringLiteral("ID_Num")), 15);
    QCOMPARE(k.text(QStringLiteral("OTP_Ver")), QStringLiteral("N/A"));
    // Commas become points before comparing, so the check holds whichever decimal separator the
    // stored text comes back with.
    QCOMPARE(k.text(QStringLiteral("Software_Ver")).replace(QLatin1Char(','), QLatin1Char('.')), QStringLiteral("1.23"));
    QCOMPARE(k.text(QStringLiteral("Voltage")).replace(QLatin1Char(','), QLatin1Char('.')), QStringLiteral("4.1"));
    QCOMPARE(k.toInt(QStringLiteral("audiodbmin")), 90);
    QCOMPARE(k.toInt(QStringLiteral("audiodbmax")), 101);
    QCOMPARE(k.toInt(QStringLiteral("RemindInterval")), 90);
    QCOMPARE(k.toInt(QStringLiteral("Sampling_Interval")), 30);
    QCOMPARE(k.toInt(QStringLiteral("Security_Interval")), 45);
    QCOMPARE(k.toInt(QStringLiteral("StelTime")), 10);
    QCOMPARE(k.toInt(QStringLiteral("flags1")), 5);
    QCOMPARE(k.toInt(QStringLiteral("BumpInterval")), 31);
    QCOMPARE(k.toInt(QStringLiteral("totalruntime")), 123456);
    // Bit 31 (fresh-air calibration at start) makes the word negative as a 32-bit integer.
    QVERIFY(k.toInt(QStringLiteral("Settings")) < 0);
    QCOMPARE(k.toBool(QStringLiteral("PeakReadingsEnabled")), true);
    // Fallback true turns a NULL into a failure, so these lines prove that false was actually
    // stored.
    QCOMPARE(k.toBool(QStringLiteral("STELReadingsEnabled"), true), false);
    QCOMPARE(k.toBool(QStringLiteral("AlarmLatch")), true);
    QCOMPARE(k.toBool(QStringLiteral("VibratingAlarm")), true);
    QCOMPARE(k.toBool(QStringLiteral("freshaircalonstart")), true);
    QCOMPARE(k.toBool(QStringLiteral("uselargeclamp"), true), false);
    QCOMPARE(k.text(QStringLiteral("TemplateName")), QStringLiteral("Site A"));
    QCOMPARE(k.toInt(QStringLiteral("TemplateID")), 7);
    QCOMPARE(k.toBool(QStringLiteral("BumpTestOnly"), true), false);
    // Only databases after version 23 get the live-mode and audio test columns; at version 23 all
    // six must stay NULL, not zero.
    if (dbVersion > 23) {
        QCOMPARE(k.toInt(QStringLiteral("livemode")), 1);
        QCOMPARE(k.toInt(QStringLiteral("audiotstpeakright")), 99);
        QCOMPARE(k.toInt(QStringLiteral("audiotstmin")), 90);
        QCOMPARE(k.toInt(QStringLiteral("audiotstparmminright")), 90);
        QCOMPARE(k.toInt(QStringLiteral("audiotstparmminleft")), 95);
        QCOMPARE(k.toInt(QStringLiteral("audiotstparmspan")), 10);
    } else {
        for (const char* col : {"livemode", "audiotstpeakright", "audiotstmin", "audiotstparmminright",
                                "audiotstparmminleft", "audiotstparmspan"}) {
            QVERIFY2(k.isNull(QLatin1String(col)), col);
        }
    }
}

// The seeded kor7 row is dated 2026-01-01, before the test, or 2026-06-01, after it. Only the
// earlier one supplies sampling 20, STEL 5, no large clamp and reminder 11; otherwise the fixed
// standalone values apply: 60, 15, large clamp and reminder 30.
void TstInstrumentRecords::standaloneInheritsEarlierSettings_data()
{
    QTest::addColumn<QString>("earlier"); // none, earlier, later-only
    QTest::addColumn<int>("sampling");
    QTest::addColumn<int>("stel");
    QTest::addColumn<bool>("largeClamp");
    QTest::addColumn<bool>("foundLine");
    QTest::newRow("no earlier row: fixed defaults") << QStringLiteral("none") << 60 << 15 << true << false;
    QTest::newRow("earlier row: inherited") << QStringLiteral("earlier") << 20 << 5 << false << true;
    QTest::newRow("only a later row: not used") << QStringLiteral("later") << 60 << 15 << true << false;
}

void TstInstrumentRecords::standaloneInheritsEarlierSettings()
{
    QFETCH(QString, earlier);
    QFETCH(int, sampling);
    QFETCH(int, stel);
    QFETCH(bool, largeClamp);
    QFETCH(bool, foundLine);
    ScratchDatabase sdb;
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    const QString other = earlier == QLatin1String("earlier") ? QStringLiteral("2026-01-01 08:00:00")
                                                               : QStringLiteral("2026-06-01 08:00:00");
    if (earlier != QLatin1String("none")) {
        QVERIFY(sdb.exec(QStringLiteral("INSERT INTO kor7 (Serial_Number, Date_Time, Sampling_Interval, StelTime, "
                                        "uselargeclamp, RemindInterval) VALUES ('000456789', '%1', 20, 5, false, 11)")
                             .arg(other)));
    }
    db::Connection c(sdb.settings());
    // recordInput with false builds standalone input; the dock description then appears in UserID
    // after the (Standalone) prefix.
    InstrumentRecordInput in = vx8::test::recordInput(vx8::test::passedRecord(456789, kTestTime), false);
    in.Dock.DockDescription = QStringLiteral("Workshop");
    QStringList lines;
    InstrumentRecordWriter w(c, in, [&](const QString& l) { lines << l; });
    QVERIFY(w.UpdateKOR7Table(1, QStringLiteral("000456789"), 12345));
    // The found line is logged only when an earlier row was used, while the lookup line always
    // comes first.
    QCOMPARE(lines.contains(QStringLiteral("Found Last Calibration Record, Getting Standalone Defaults...")), foundLine);
    QCOMPARE(lines.value(0), QStringLiteral("Looking for Previous Calibration Record..."));

    // Selecting on the test's Date_Time skips the seeded row, which shares the serial.
    const db::Row k =
        c.query(QStringLiteral("SELECT * FROM kor7 WHERE Date_Time = $1"), {kTestTime}).first();
    QCOMPARE(k.toInt(QStringLiteral("Sampling_Interval")), sampling);
    QCOMPARE(k.toInt(QStringLiteral("StelTime")), stel);
    QCOMPARE(k.toBool(QStringLiteral("uselargeclamp")), largeClamp);
    QCOMPARE(k.toInt(QStringLiteral("RemindInterval")), foundLine ? 11 : 30);
    QCOMPARE(k.text(QStringLiteral("UserID")), QStringLiteral("(Standalone) Workshop"));
    QCOMPARE(k.text(QStringLiteral("TemplateName")), QStringLiteral("Generic(No Change)"));
    QCOMPARE(k.toDateTime(QStringLiteral("FullCalDate")), kTestTime);
    // When earlier settings are inherited, bump and service dates stay NULL; otherwise the bump
    // date is the test time and the service date is the placeholder.
    QCOMPARE(k.toDateTime(QStringLiteral("bumpdate")), foundLine ? QDateTime() : kTestTime);
    QCOMPARE(k.toDateTime(QStringLiteral("servicedate")), foundLine ? QDateTime() : PlaceholderDate());
}

void TstInstrumentRecords::sensorAlarmsByGroup_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<bool>("docked");
    QTest::addColumn<QString>("name");
    // Low, Ceiling, Ceiling warning, STEL, TWA, Def low, Def ceiling, Def STEL, Def TWA
    QTest::addColumn<QList<int>>("alarms");
    // entry 6 = slot 0 (O2, base 190), entry 5 = slot 1 (LEL, base 10), entry 3 = slot 3 (H2S, base 40)
    QTest::newRow("oxygen docked") << 6 << true << QStringLiteral("O2")
                                   << QList<int>{191, 193, 193, 0, 0, 1000, 3000, 0, 0};
    QTest::newRow("combustible docked") << 5 << true << QStringLiteral("LEL")
                                        << QList<int>{12, 13, 12, 0, 0, 2001, 3001, 0, 0};
    QTest::newRow("toxic docked") << 3 << true << QStringLiteral("H2S")
                                  << QList<int>{42, 43, 42, 44, 45, 2003, 3003, 4003, 5003};
    QTest::newRow("toxic standalone") << 3 << false << QStringLiteral("H2S")
                                      << QList<int>{42, 43, 42, 44, 45, -999, -999, -999, -999};
}

void TstInstrumentRecords::sensorAlarmsByGroup()
{
    QFETCH(int, entry);
    QFETCH(bool, docked);
    QFETCH(QString, name);
    QFETCH(QList<int>, alarms);
    ScratchDatabase sdb;
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    db::Connection c(sdb.settings());
    const TestRecord r = vx8::test::passedRecord(456789, kTestTime);
    // Built without a log callback, because this case checks only the stored row.
    InstrumentRecordWriter w(c, vx8::test::recordInput(r, docked));
    // Mode 0 for docked, 1 for standalone; the sensor type passed is the one the record holds at
    // that entry.
    QVERIFY(w.UpdateSensorTable(docked ? 0 : 1, QStringLiteral("000456789"), 12345, entry, r.Sensors[size_t(entry)].SensorType));
    const db::Rows rows = c.query(QStringLiteral("SELECT * FROM SensorData"));
    QCOMPARE(rows.size(), 1);
    const db::Row s = rows.first();
    QCOMPARE(s.text(QStringLiteral("Sensor_Name")), name);
    QCOMPARE(s.text(QStringLiteral("Sensor_Serial")), FormatSensorSerial(r.Sensors[size_t(entry)].SensorSerial));
    const QStringList columns{QStringLiteral("Low_Alarm"),     QStringLiteral("Ceiling_Alarm"), QStringLiteral("Ceiling_Warning"),
                              QStringLiteral("Stel_Alarm"),    QStringLiteral("Twa_Alarm"),     QStringLiteral("Def_Low_Alarm"),
                              QStringLiteral("Def_Ceiling_Alarm"), QStringLiteral("Def_Stel_Alarm"), QStringLiteral("Def_Twa_Alarm")};
    for (int i = 0; i < columns.size(); ++i) {
        // The fallback 123456 matches no expected alarm, so a NULL column fails, and the message
        // shows the stored text.
        QVERIFY2(s.toInt(columns[i], 123456) == alarms[i], qPrintable(columns[i] + QStringLiteral(" = ") + s.text(columns[i])));
    }
    // Entries count down from 6 while slots count up: entry 6 is slot 0 with display order 1, and
    // entry 3 is slot 3 with display order 4.
    const int slot = 6 - entry;
    QCOMPARE(s.toInt(QStringLiteral("Sensor_Display_Order")), 7 - entry);
    // Calibration details from the dock appear only when docked; standalone rows get -999, and the
    // test time as the zero date.
    QCOMPARE(s.toInt(QStringLiteral("Info")), docked ? slot + 1 : -999);
    QCOMPARE(s.toInt(QStringLiteral("Zero_Cal_Current")), docked ? 600 + slot : -999);
    QCOMPARE(s.toDateTime(QStringLiteral("Zero_Date_Time1")),
             docked ? kor7::SecondsToDateTime(quint32(700000000 + slot)) : kTestTime);
    QCOMPARE(s.toDateTime(QStringLiteral("Span_Date_Time4")), PlaceholderDate());
    QCOMPARE(s.text(QStringLiteral("TemplateName")), docked ? QStringLiteral("Site A") : QStringLiteral("Generic(No Change)"));
    QCOMPARE(s.toInt(QStringLiteral("Cal_Gas_Concentration")), int(r.Sensors[size_t(entry)].CalGasValue));
    QCOMPARE(s.toInt(QStringLiteral("Prove_Time")), -999);
    // A quote in the lot number and a comma in the PO number must come back unchanged.
    QCOMPARE(s.text(QStringLiteral("CalGasLotNum")), QStringLiteral("LOT'42"));
    QCOMPARE(s.text(QStringLiteral("CalGasPONum")), QStringLiteral("PO, 7"));
    // The sensor SystemCode joins VX8 and the dock ID with no space, unlike the kor7 controller
    // name.
    QCOMPARE(s.text(QStringLiteral("SystemCode")), QStringLiteral("VX812345"));
    QCOMPARE(s.text(QStringLiteral("UserID")), QStringLiteral("VX8"));
    QCOMPARE(s.text(QStringLiteral("DockFirmware")), QStringLiteral("7.56"));
    QCOMPARE(s.text(QStringLiteral("PCSoftwareVersion")), QStringLiteral("3.1.0.7"));
    QCOMPARE(s.toInt(QStringLiteral("voccode")), 2);
}

// Writes the same docked test twice, changing only the template name, to show that a repeat edits
// the existing rows instead of adding new ones.
void TstInstrumentRecords::sameTestTwiceEditsRows()
{
    ScratchDatabase sdb;
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    db::Connection c(sdb.settings());
    TestRecord r = vx8::test::passedRecord(456789, kTestTime);
    QStringList lines;
    for (int pass = 0; pass < 2; ++pass) {
        InstrumentRecordInput in = vx8::test::recordInput(r, true);
        in.Template.FTemplateName = pass == 0 ? QStringLiteral("First") : QStringLiteral("Second");
        InstrumentRecordWriter w(c, in, [&](const QString& l) { lines << l; });
        // Each pass is one transaction that commits only when every write returned true.
        QVERIFY(c.transaction([&] {
            bool ok = w.UpdateInstrTable(QStringLiteral("K7"), QStringLiteral("000456789")) &&
                      w.UpdateKOR7Table(0, QStringLiteral("000456789"), 12345);
            // Entries run from 6 down to 0 and skip empty slot types, so only O2, LEL and H2S are
            // written, giving three sensor rows.
            for (int e = 6; e >= 0 && ok; --e) {
                if (!kor7::isEmptySlotType(r.Sensors[size_t(e)].SensorType)) {
                    ok = w.UpdateSensorTable(0, QStringLiteral("000456789"), 12345, e, r.Sensors[size_t(e)].SensorType);
                }
            }
            return ok;
        }));
    }
    // After two passes there is still one kor7 row, three sensor rows and one register row, and
    // all of them carry the second template name.
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM kor7")), 1);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM SensorData")), 3);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM Instrument_information")), 1);
    QCOMPARE(c.query(QStringLiteral("SELECT TemplateName FROM kor7")).first().text(QStringLiteral("TemplateName")),
             QStringLiteral("Second"));
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM SensorData WHERE TemplateName = 'Second'")), 3);
    // The log is shared by both passes, so it holds the first pass's Adding line and the second
    // pass's Editing lines.
    QVERIFY(lines.contains(QStringLiteral("Adding O2 Sensor Record...")));
    QVERIFY(lines.contains(QStringLiteral("Editing O2 Sensor Record...")));
    QVERIFY(lines.contains(QStringLiteral("Editing H2S Sensor Record...")));
}

void TstInstrumentRecords::failedWriteDoesNotPoisonTheTransaction()
{
    ScratchDatabase sdb;
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    // The LEL row (display order 2) is refused by the server.
    QVERIFY(sdb.exec(QStringLiteral("ALTER TABLE SensorData ADD CONSTRAINT refuse_lel CHECK (Sensor_Display_Order <> 2)")));
    db::Connection c(sdb.settings());
    const TestRecord r = vx8::test::passedRecord(456789, kTestTime);
    QStringList lines;
    InstrumentRecordWriter w(c, vx8::test::recordInput(r, true), [&](const QString& l) { lines << l; });
    QList<bool> outcomes;
    // The lambda returns true whatever happens, so the commit keeps every write that succeeded.
    QVERIFY(c.transaction([&] {
        outcomes << w.UpdateKOR7Table(0, QStringLiteral("000456789"), 12345);
        // Entry 5 is LEL, with display order 7 - 5 = 2, the value the constraint refuses.
        for (int e : {6, 5, 3}) {
            outcomes << w.UpdateSensorTable(0, QStringLiteral("000456789"), 12345, e, r.Sensors[size_t(e)].SensorType);
        }
        return true; // commit what succeeded
    }));
    // After the server refuses a statement, PostgreSQL rejects further commands in that
    // transaction until it is rolled back, or rolled back to a savepoint if one was set. The later
    // H2S write returning true, and the final counts of one kor7 row and two sensor rows, show
    // that the refusal left the transaction usable.
    QCOMPARE(outcomes, (QList<bool>{true, true, false, true}));
    QVERIFY(lines.contains(QStringLiteral("Adding SENSOR Record FAILED!!!")));
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM kor7")), 1);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM SensorData")), 2);
}

QTEST_GUILESS_MAIN(TstInstrumentRecords)
#include "tst_instrumentrecords.moc"
