// The instrument's events, sessions and data-logger records in the results database (real
// PostgreSQL fixture).

#include "DbFixtures.h"
#include "PgTestServer.h"
#include "RecordFixtures.h"

#include "records/InstrumentLogs.h"

#include "common/db/Database.h"
#include "instrument/Kor7Codec.h"

#include <QtEndian>
#include <QtTest>

#include <ctime>

using namespace vx8;
using namespace vx8::records;
using vx8::test::ScratchDatabase;
using vx8::test::count;
using vx8::test::secondsSince2000;

namespace {

// Fixed start time that every test derives its times from: the first event starts here, the second
// 3600 s later (the 09:00:00 row queried in events), and session start times are offsets in days
// from it.
const QDateTime kStart(QDate(2026, 2, 1), QTime(8, 0, 0));

using vx8::test::eventRecord;
using vx8::test::put;

// Sessions 1..n of `records` records each (see vx8::test::sessions), starting the day after kStart.
SessionLogInput sessions(int n, int records, quint32 serial = 456789)
{
    // Forwards to the shared fixture with kStart as the base time, so each test here sees the same
    // session start times.
    return vx8::test::sessions(n, records, serial, kStart);
}

} // namespace

// Each slot except databaseDown builds its own ScratchDatabase, so rows never carry over between
// tests. Each drives InstrumentLogWriter and then reads the tables back through its own
// db::Connection to check what was written.
class TstInstrumentLogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void events_data();
    void events();
    void sessionsWithRecords();
    void sessionsStoredTwiceAndStaleRecords();
    void failedSessionIsRolledBackAndStoredNextTime();
    void databaseDown();
    void recordTimes_data();
    void recordTimes();
};

void TstInstrumentLogs::initTestCase()
{
    // Stops the whole run at once if the PostgreSQL test server failed to load, and prints the
    // server's error instead of letting every later slot fail on its own.
    QVERIFY2(vx8::test::PgTestServer::instance().loaded(), qPrintable(vx8::test::PgTestServer::instance().error()));
}

// Each row may seed one eventdata row and then gives how many of the two incoming events must
// count as new. The seeded row with the same serial at 07:59:59 suppresses the event at 08:00:00,
// so 1 is new. One seeded at 08:00:01 suppresses nothing, so 2 are new. A seed for serial
// 000456790 does not match serial 456789.
void TstInstrumentLogs::events_data()
{
    QTest::addColumn<QString>("existing"); // SQL run first, or empty
    QTest::addColumn<int>("type2");
    QTest::addColumn<int>("newEvents");
    QTest::addColumn<QString>("summary");
    // Serials are stored as nine-digit, zero-padded text, which is why 456789 appears as
    // '000456789'.
    const QString row = QStringLiteral("INSERT INTO eventdata (instrument_type, instr_serial_number, starttime) VALUES ('K7', '%1', '%2')");
    QTest::newRow("first time") << QString() << 101 << 2 << QStringLiteral("2 New Events Added to Database...");
    QTest::newRow("stored one second earlier")
        << row.arg(QStringLiteral("000456789"), QStringLiteral("2026-02-01 07:59:59")) << 101 << 1
        << QStringLiteral("1 New Events Added to Database...");
    QTest::newRow("stored one second later is another event")
        << row.arg(QStringLiteral("000456789"), QStringLiteral("2026-02-01 08:00:01")) << 101 << 2
        << QStringLiteral("2 New Events Added to Database...");
    QTest::newRow("another instrument, same start")
        << row.arg(QStringLiteral("000456790"), QStringLiteral("2026-02-01 08:00:00")) << 101 << 2
        << QStringLiteral("2 New Events Added to Database...");
    QTest::newRow("VOC sensor") << QString() << 31 << 2 << QStringLiteral("2 New Events Added to Database...");
}

void TstInstrumentLogs::events()
{
    QFETCH(QString, existing);
    QFETCH(int, type2);
    QFETCH(int, newEvents);
    QFETCH(QString, summary);
    ScratchDatabase sdb;
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    if (!existing.isEmpty()) {
        QVERIFY(sdb.exec(existing));
    }
    EventLogInput in;
    in.InstrSerial = 456789;
    in.ProgramVersionFull = QStringLiteral("3.1.0.7");
    in.Events << eventRecord(kStart, 90, quint8(type2), 3) << eventRecord(kStart.addSecs(3600), 30, quint8(type2), 3);
    InstrumentLogWriter w(sdb.settings());
    QStringList lines;
    // The options hold three callbacks: a text line sink followed by two progress callbacks, as
    // used in sessionsWithRecords. Only the line sink is set here.
    const LogWriteResult first = w.AddEventsToDb(in, {[&](const QString& l) { lines << l; }, {}, {}});
    QVERIFY(first.AllStored());
    QCOMPARE(first.New, newEvents);
    QCOMPARE(InstrumentLogWriter::EventsSummaryLine(first), summary);
    // Only the first two progress lines are fixed; later lines are not checked.
    QCOMPARE(lines.mid(0, 2), (QStringList{QStringLiteral("****** Processing Event Data**********"),
                                          QStringLiteral("Adding Event Data to Database, Please wait...")}));

    db::Connection c(sdb.settings());
    const db::Rows ev = c.query(QStringLiteral("SELECT * FROM eventdata WHERE starttime = '2026-02-01 09:00:00'"));
    QCOMPARE(ev.size(), 1);
    const db::Row e = ev.first();
    QCOMPARE(e.text(QStringLiteral("instr_serial_number")), QStringLiteral("000456789"));
    QCOMPARE(e.toDateTime(QStringLiteral("stoptime")), kStart.addSecs(3630));
    QCOMPARE(e.toInt(QStringLiteral("duration")), 30);
    QCOMPARE(e.text(QStringLiteral("comments")), QStringLiteral("Downloaded By Fennra II - v3.1.0.7"));
    // A VOC type moves the value 3 into voccode and leaves the second sensor's pavg at -999. Any
    // other type does the reverse. -999 is the value the writer stores when a field has no value.
    const bool voc = type2 >= 30 && type2 <= 39;
    QCOMPARE(e.toInt(QStringLiteral("voccode")), voc ? 3 : -999);
    const db::Rows sensors = c.query(QStringLiteral("SELECT * FROM eventsensors WHERE evtidx = $1 ORDER BY sensorslot"),
                                     {e.integer(QStringLiteral("evtidx")).value_or(-1)});
    QCOMPARE(sensors.size(), 2);
    QCOMPARE(sensors.at(0).text(QStringLiteral("sensor_name")), QStringLiteral("O2"));
    QCOMPARE(sensors.at(0).toInt(QStringLiteral("pmin")), 190);
    QCOMPARE(sensors.at(0).toInt(QStringLiteral("pmax")), 209);
    QCOMPARE(sensors.at(0).toInt(QStringLiteral("pavg")), 200);
    QCOMPARE(sensors.at(0).text(QStringLiteral("sensor_serial")), QStringLiteral("N/A"));
    QCOMPARE(sensors.at(1).toInt(QStringLiteral("senid")), type2);
    QCOMPARE(sensors.at(1).toInt(QStringLiteral("pavg")), voc ? -999 : 3);

    // The same events again: nothing new.
    const LogWriteResult again = w.AddEventsToDb(in);
    QCOMPARE(again.New, 0);
    QCOMPARE(InstrumentLogWriter::EventsSummaryLine(again),
             QStringLiteral("NOTE: No New Events, All Events Already Stored in Database..."));
    // The seeded row counts only when it carries this serial. "stored one second earlier" expects
    // 1 + 1 = 2 rows, and "another instrument, same start" expects 0 + 2.
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM eventdata WHERE instr_serial_number = '000456789'")),
             (existing.contains(QLatin1String("000456789")) ? 1 : 0) + newEvents);
}

void TstInstrumentLogs::sessionsWithRecords()
{
    ScratchDatabase sdb;
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    const SessionLogInput in = sessions(3, 50);
    InstrumentLogWriter w(sdb.settings());
    // With 50 records per session this makes four record batches per session: 16, 16, 16 and 2.
    w.BatchRecords = 16; // several statements per session
    QStringList lines;
    QList<QPair<int, int>> sessionGauge;
    int lastRecordPos = 0;
    // The three callbacks receive the text lines, a (position, total) pair per session, and the
    // record position within the current session.
    const LogWriteResult r = w.AddSesDataToDb(in, {[&](const QString& l) { lines << l; },
                                                   [&](int p, int t) { sessionGauge << qMakePair(p, t); },
                                                   [&](int p, int) { lastRecordPos = p; }});
    QVERIFY(r.AllStored());
    QCOMPARE(r.New, 3);
    QCOMPARE(r.Records, 150);
    // The last record position reported equals the record count of a session.
    QCOMPARE(lastRecordPos, 50);
    // The first gauge entry is skipped. The rest count down 3, 2, 1, matching the order in which
    // sessions are written.
    QCOMPARE(sessionGauge.mid(1), (QList<QPair<int, int>>{{3, 3}, {2, 3}, {1, 3}}));
    QCOMPARE(lines.last(), QStringLiteral("3 New Session(s) Added to Database"));
    QVERIFY(lines.contains(QStringLiteral("Adding Datalogger records for Session 3")));

    db::Connection c(sdb.settings());
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM sesdata")), 3);
    // Four sensors per session give 12 sessensors rows. 150 records times four sensors give 600
    // dlsensors rows.
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM sessensors")), 4 * 3);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM dldata")), 150);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM dlsensors")), 600);
    // Every dlsensors row points at a dldata row of its own session.
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM dlsensors s JOIN dldata d ON d.dlidx = s.dlidx "
                                     "AND d.sesidx = s.sesidx")),
             600);

    // The session starting two days after kStart. Its sesidx is used to find its sensors and
    // records below.
    const db::Row ses = c.query(QStringLiteral("SELECT * FROM sesdata WHERE starttime = $1"), {kStart.addDays(2)}).first();
    const qint64 key = ses.integer(QStringLiteral("sesidx")).value_or(-1);
    QCOMPARE(ses.text(QStringLiteral("usertext")), QStringLiteral("O'Neil\u00e9"));
    QCOMPARE(ses.text(QStringLiteral("locationtext")), QStringLiteral("Site 9"));
    // The settings column holds a signed 32-bit value, so a word with the top bit set reads back
    // as a negative number.
    QCOMPARE(ses.toInt(QStringLiteral("settings")), qint32(0x80000001u));
    // Commas are replaced with dots so the check passes whichever decimal separator the version
    // string was written with.
    QCOMPARE(ses.text(QStringLiteral("software_ver")).replace(u',', u'.'), QStringLiteral("1.23"));
    QCOMPARE(ses.toInt(QStringLiteral("numofpts")), 50);
    QCOMPARE(ses.toInt(QStringLiteral("tempmin")), -5);
    QCOMPARE(ses.toInt(QStringLiteral("voccode")), 2);
    QCOMPARE(ses.toInt(QStringLiteral("sampleint")), 60);
    QCOMPARE(ses.toInt(QStringLiteral("userid")), -999);
    const db::Row h2s =
        c.query(QStringLiteral("SELECT * FROM sessensors WHERE sesidx = $1 AND sensorslot = 1"), {key}).first();
    QCOMPARE(h2s.text(QStringLiteral("sensor_name")), QStringLiteral("H2S"));
    QCOMPARE(h2s.text(QStringLiteral("sensor_serial")), QStringLiteral("200001"));
    QCOMPARE(h2s.toInt(QStringLiteral("pmin")), 10);
    QCOMPARE(h2s.toInt(QStringLiteral("pmax")), 11);
    QCOMPARE(h2s.toInt(QStringLiteral("twa")), 14);
    QCOMPARE(h2s.toInt(QStringLiteral("dangeralmlow")), 100);
    QCOMPARE(h2s.toInt(QStringLiteral("twaalm")), 105);
    QCOMPARE(h2s.toInt(QStringLiteral("sensoralms")), 1);
    // Two days before this session's start, which is kStart itself.
    QCOMPARE(h2s.toDateTime(QStringLiteral("lastspan")), kStart.addDays(2).addDays(-2));

    // The last record carries the stop time; each earlier one an interval less.
    const db::Rows recs = c.query(QStringLiteral("SELECT * FROM dldata WHERE sesidx = $1 ORDER BY dlidx"), {key});
    QCOMPARE(recs.size(), 50);
    // Fifty records at the 60 s sample interval put the last one 49 × 60 s after the start, at
    // 08:49:00 on that day.
    const QDateTime stop = kStart.addDays(2).addSecs(49 * 60);
    QCOMPARE(recs.at(49).toDateTime(QStringLiteral("rectime")), stop);
    QCOMPARE(recs.at(0).toDateTime(QStringLiteral("rectime")), stop.addSecs(-49 * 60));
    // For the first record this works out to -10 + 1 + 64 = 55.
    QCOMPARE(recs.at(0).toInt(QStringLiteral("tempmax")), -10 + 1 % 3 + 64);
    QCOMPARE(recs.at(0).toInt(QStringLiteral("tempmin")), -999);
    QCOMPARE(recs.at(0).toInt(QStringLiteral("batt")), 80);
    QCOMPARE(recs.at(0).toInt(QStringLiteral("alarmstatus1")), 1);
    QCOMPARE(recs.at(0).toInt(QStringLiteral("alarmstatus4")), -999);
    // Reads the sensor row with senid 21 of the fifth record of that session.
    const db::Row lel = c.query(QStringLiteral("SELECT * FROM dlsensors WHERE dlidx = $1 AND senid = 21"),
                                {recs.at(4).integer(QStringLiteral("dlidx")).value_or(-1)})
                            .first();
    QCOMPARE(lel.text(QStringLiteral("sensor_name")), QStringLiteral("LEL"));
    QCOMPARE(lel.text(QStringLiteral("sensor_serial")), QStringLiteral("200002"));
    QCOMPARE(lel.toInt(QStringLiteral("pmax")), 2005);
    QCOMPARE(lel.toInt(QStringLiteral("pmin")), -2005);
    QCOMPARE(lel.toInt(QStringLiteral("alarmflags")), 6);
}

void TstInstrumentLogs::sessionsStoredTwiceAndStaleRecords()
{
    ScratchDatabase sdb;
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    // Rows left under the key the next session will get.
    QVERIFY(sdb.exec(QStringLiteral("INSERT INTO dldata (sesidx, rectime) VALUES (1, '2020-01-01'), (1, '2020-01-02')")));
    QVERIFY(sdb.exec(QStringLiteral("INSERT INTO dlsensors (sesidx, dlidx, senid) VALUES (1, 1, 11)")));
    // The first session stored (the highest number) gets key 1.
    QVERIFY(sdb.exec(QStringLiteral("SELECT setval('sesdata_sesidx_seq', 1, false)")));
    SessionLogInput in = sessions(2, 10);
    InstrumentLogWriter w(sdb.settings());
    QStringList lines;
    const LogWriteResult first = w.AddSesDataToDb(in, {[&](const QString& l) { lines << l; }, {}, {}});
    QCOMPARE(first.New, 2);
    QVERIFY(lines.contains(QStringLiteral("Deleting Duplicate Data From Session")));
    db::Connection c(sdb.settings());
    // Both stale dldata rows and the stale dlsensors row are gone. What remains is exactly 2 × 10
    // records and 20 × 4 sensor rows.
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM dldata WHERE rectime < '2021-01-01'")), 0);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM dldata")), 20);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM dlsensors")), 80);

    lines.clear();
    const LogWriteResult again = w.AddSesDataToDb(in, {[&](const QString& l) { lines << l; }, {}, {}});
    QCOMPARE(again.New, 0);
    // The second pass counts both sessions as already stored and writes no records.
    QCOMPARE(again.Skipped, 2);
    QCOMPARE(lines.last(), QStringLiteral("Note: No New Session Data.  All Session Data was Previously Added to Database"));
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM dldata")), 20);

    // A session stored one second earlier by another program counts as stored; another
    // instrument's session at the same time does not.
    QVERIFY(sdb.exec(QStringLiteral("INSERT INTO sesdata (instrument_type, instr_serial_number, starttime) VALUES "
                                    "('K7', '000111222', '2026-02-02 07:59:59'), ('K7', '000111223', '2026-02-02 08:00:00')")));
    SessionLogInput other = sessions(1, 5, 111222);
    QCOMPARE(w.AddSesDataToDb(other).Skipped, 1);
    other = sessions(1, 5, 111223);
    QCOMPARE(w.AddSesDataToDb(other).Skipped, 1);
    other = sessions(1, 5, 111224);
    QCOMPARE(w.AddSesDataToDb(other).New, 1);
}

void TstInstrumentLogs::failedSessionIsRolledBackAndStoredNextTime()
{
    ScratchDatabase sdb;
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    // The server refuses one record of session 2 (records 1-7 of session i carry max 1000*s + m).
    QVERIFY(sdb.exec(QStringLiteral("ALTER TABLE dlsensors ADD CONSTRAINT refuse CHECK (pmax <> 3007)")));
    InstrumentLogWriter w(sdb.settings());
    SessionLogInput in = sessions(3, 8);
    // Only session 2's record 7 has the refused value in slot 3.
    for (int i = 1; i < in.DLRecords.size(); ++i) {
        QByteArray& r = in.DLRecords[i];
        if (r.size() >= 8 && quint8(r.at(3)) != 12) {
            put<qint16>(r, 8 + 48, 1);
        }
    }
    QStringList lines;
    const LogWriteResult r = w.AddSesDataToDb(in, {[&](const QString& l) { lines << l; }, {}, {}});
    // Reached stays true: the database was reachable even though one session failed.
    QVERIFY(r.Reached);
    QCOMPARE(r.New, 2);
    QCOMPARE(r.Failed, 1);
    QVERIFY(!r.AllStored());
    QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const QString& l) {
        return l.startsWith(QLatin1String("ERROR: Session 2 could not be stored: ")) && l.contains(QLatin1String("refuse"));
    }));
    db::Connection c(sdb.settings());
    // Only sessions 1 and 3 remain (2 sessions, 2 × 8 records, 2 × 4 sensors). Nothing of session
    // 2 was kept.
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM sesdata")), 2);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM dldata")), 16);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM sessensors")), 8);

    QVERIFY(sdb.exec(QStringLiteral("ALTER TABLE dlsensors DROP CONSTRAINT refuse")));
    // With the constraint gone, the rerun writes only session 2 and skips the two already stored,
    // bringing dldata to 3 × 8 = 24 rows.
    const LogWriteResult next = w.AddSesDataToDb(in);
    QCOMPARE(next.New, 1);
    QCOMPARE(next.Skipped, 2);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM dldata")), 24);
}

void TstInstrumentLogs::databaseDown()
{
    // A copy of the shared server settings pointed at a database that does not exist, so every
    // connection attempt fails.
    TDBSettings s = vx8::test::PgTestServer::instance().settings();
    s.DatabaseName = QStringLiteral("no_such_database");
    InstrumentLogWriter w(s, 3);
    QStringList lines;
    EventLogInput ev;
    ev.Events << eventRecord(kStart, 5);
    const LogWriteResult e = w.AddEventsToDb(ev, {[&](const QString& l) { lines << l; }, {}, {}});
    QVERIFY(!e.Reached);
    QCOMPARE(lines.last(), QStringLiteral("ERROR: Could NOT Connect to Database, Event Data NOT SAVED!!!!!!"));
    // Even when the database was never reached, the summary line is a fixed error text.
    QCOMPARE(InstrumentLogWriter::EventsSummaryLine(e), QStringLiteral("ERROR: Added to Events to Database..."));
    const LogWriteResult sres = w.AddSesDataToDb(sessions(1, 2), {[&](const QString& l) { lines << l; }, {}, {}});
    QVERIFY(!sres.Reached);
    QCOMPARE(lines.last(), QStringLiteral("ERROR: Could NOT Connect to Database, Session Data NOT SAVED!!!!!!"));
}

void TstInstrumentLogs::recordTimes_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDateTime>("stop");
    QTest::addColumn<int>("count");    // the header's record count
    QTest::addColumn<int>("records");  // the records the instrument sent
    QTest::addColumn<int>("interval"); // seconds
    // In the plain case, record 1 is 39 × 600 s = 6 h 30 min before 2026-03-01 00:05 UTC, at
    // 2026-02-28 17:35:00.
    QTest::newRow("plain") << QByteArray("UTC") << QDateTime(QDate(2026, 3, 1), QTime(0, 5)) << 40 << 40 << 600;
    QTest::newRow("across midnight and a month end")
        << QByteArray("Europe/Berlin") << QDateTime(QDate(2026, 3, 1), QTime(0, 5)) << 40 << 40 << 600;
    QTest::newRow("clocks go forward") << QByteArray("Europe/Berlin") << QDateTime(QDate(2026, 3, 29), QTime(4, 0))
                                       << 30 << 30 << 600;
    QTest::newRow("clocks go back") << QByteArray("Europe/Berlin") << QDateTime(QDate(2026, 10, 25), QTime(3, 30))
                                    << 30 << 30 << 600;
    // Records beyond the header count get times after the stop time. With count 10, record 25 is
    // 15 × 600 s after 01:00, and record 1 is 5400 s before it.
    QTest::newRow("more records than the header counts")
        << QByteArray("Europe/Berlin") << QDateTime(QDate(2026, 3, 29), QTime(1, 0)) << 10 << 25 << 600;
    // Sixty records at 36000 s span 59 × 36000 = 2124000 s, a little over 24 days.
    QTest::newRow("over weeks") << QByteArray("Europe/Berlin") << QDateTime(QDate(2026, 4, 20), QTime(12, 0)) << 60
                                << 60 << 36000;
}

// Record m of count carries the stop time less (count - m) intervals, as the workstation's clock
// counts them, daylight-saving changes included.
void TstInstrumentLogs::recordTimes()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, stop);
    QFETCH(int, count);
    QFETCH(int, records);
    QFETCH(int, interval);
    // Sets TZ and calls tzset so that local-time conversions in this process use the row's zone.
    // The guard restores the old value, or unsets TZ if it was unset, so later tests keep the
    // original zone.
    const QByteArray oldZone = qgetenv("TZ");
    qputenv("TZ", zone);
    tzset();
    auto restore = qScopeGuard([&] {
        if (oldZone.isNull()) {
            qunsetenv("TZ");
        } else {
            qputenv("TZ", oldZone);
        }
        tzset();
    });
    ScratchDatabase sdb;
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    SessionLogInput in;
    in.ProgramVersionFull = QStringLiteral("3.1.0.7");
    // The empty first entry means record m sits at index m of DLRecords.
    in.DLRecords << QByteArray();
    QByteArray h = vx8::test::sessionHeader(7, 456789, stop.addDays(-1), count, interval);
    put<quint32>(h, 24, secondsSince2000(stop));
    in.Headers << h;
    for (int m = 1; m <= records; ++m) {
        in.DLRecords << vx8::test::dlRecord(7, m);
    }
    InstrumentLogWriter w(sdb.settings());
    w.BatchRecords = 16;
    QVERIFY(w.AddSesDataToDb(in).AllStored());

    db::Connection c(sdb.settings());
    // to_char formats rectime on the server, so the check compares wall-clock text rather than
    // values converted by the client.
    const db::Rows rows =
        c.query(QStringLiteral("SELECT to_char(rectime, 'YYYY-MM-DD HH24:MI:SS') AS t FROM dldata ORDER BY dlidx"));
    QCOMPARE(rows.size(), records);
    // Uses the same seconds-to-time conversion as the writer. addSecs then steps back in the
    // process's zone, so the expected times include any daylight-saving change.
    const QDateTime stopTime = kor7::SecondsToDateTime(secondsSince2000(stop));
    for (int m = 1; m <= records; ++m) {
        const QString expected = stopTime.addSecs(-qint64(count - m) * interval).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QCOMPARE(rows.at(m - 1).text(QStringLiteral("t")), expected);
    }
}

// Runs the tests with a non-GUI Qt application object.
QTEST_GUILESS_MAIN(TstInstrumentLogs)
#include "tst_instrumentlogs.moc"
