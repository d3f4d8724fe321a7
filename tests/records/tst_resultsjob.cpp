// The end-of-test database job and the outbox of results kept while the database is down, against
// the real PostgreSQL fixture and real files.

#include "DbFixtures.h"
#include "PgTestServer.h"
#include "RecordFixtures.h"
#include "TestSupport.h"

#include "records/DatabaseUpdateJob.h"
#include "records/ResultsOutbox.h"

#include "docklink/DockCodec.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace vx8;
using namespace vx8::records;
using vx8::test::closedPort;
using vx8::test::ScratchDatabase;
using vx8::test::count;

namespace {

// kTestTime is the time stored in the instrument record. liveResults expects a PASS row to carry
// it and a FAIL row to carry the snapshot's UpdateTime, which is 4 minutes 30 seconds later.
const QDateTime kTestTime(QDate(2026, 3, 4), QTime(10, 15, 30));
const QDateTime kUpdateTime(QDate(2026, 3, 4), QTime(10, 20, 0));

// Builds a snapshot of instrument 456789 from the shared passed record. passed=false clears bit
// 0x8000 of PassFailFlags, and completed says whether the record was read in this test.
// liveResults expects completed=false to give a FAIL row with no instrument rows, even though the
// record itself passed.
TestSnapshot snapshot(bool passed, bool completed, const QDateTime& updateTime = kUpdateTime)
{
    TestSnapshot s;
    TestRecord r = vx8::test::passedRecord(456789, kTestTime);
    if (!passed) {
        r.PassFailFlags &= quint16(~0x8000);
    }
    s.InstrSerial = 456789;
    s.TestCompleted = completed;
    s.Instrument = vx8::test::recordInput(r, true);
    s.TestReport = QStringLiteral("Test of 'Bay 1'\nO2 Sensor (100001)\nTesting Result:  Pass");
    s.UpdateTime = updateTime;
    return s;
}

// Options for a reachable database: 11 attempts, a 3-second connect timeout and a Sleep that does
// nothing, so retries cost no wall time. databaseDownKeepsResultsUntilItIsBack swaps in a counting
// Sleep. An empty outbox path is what the cases that keep no outbox pass.
DatabaseJobOptions options(const TDBSettings& db, const QString& outbox = {})
{
    DatabaseJobOptions o;
    o.Db = db;
    o.DBConnected = true;
    o.Attempts = 11;
    o.OutboxPath = outbox;
    o.ConnectTimeoutSeconds = 3;
    o.Sleep = [](std::chrono::milliseconds) {};
    return o;
}

// Makes the database unreachable for a job with these options: "closed port" (no server answers),
// "not connected" (not found at start-up), "terminated" (every insert into the tables listed
// ends the session, as a server restart would). undo() makes it reachable again.
struct DatabaseDown
{
    // The scratch database that holds the triggers; undo() reaches it through its admin settings.
    ScratchDatabase& sdb;
    // The tables the last "terminated" apply put triggers on. It stays empty for the other two
    // ways, so undo() then drops nothing and returns true.
    QStringList tables;
    // "closed port" and "not connected" only edit the options, leaving the server untouched. Any
    // other value of how installs the trigger function and one trigger per table in
    // terminatedTables.
    bool apply(const QString& how, DatabaseJobOptions& o, const QStringList& terminatedTables = {"kor7", "results"})
    {
        if (how == QLatin1String("closed port")) {
            o.Db.ServerPort = closedPort();
            return true;
        }
        if (how == QLatin1String("not connected")) {
            o.DBConnected = false;
            return true;
        }
        // The trigger function ends its own backend with pg_terminate_backend before the row is
        // stored. The job's session therefore drops inside its transaction, and nothing from that
        // transaction commits.
        if (!sdb.exec(QStringLiteral("CREATE FUNCTION drop_me() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                     "PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NEW; END $$"))) {
            return false;
        }
        tables = terminatedTables;
        for (const QString& t : tables) {
            // Each trigger is named drop_<table> and fires before every inserted row. With the
            // default list, the first insert into kor7 or results ends the session.
            if (!sdb.exec(QStringLiteral("CREATE TRIGGER drop_%1 BEFORE INSERT ON %1 FOR EACH ROW EXECUTE FUNCTION drop_me()")
                              .arg(t))) {
                return false;
            }
        }
        return true;
    }
    bool undo()
    {
        // Only the triggers are dropped; drop_me stays in the database but no longer fires once no
        // trigger calls it.
        db::Connection admin(sdb.adminSettings());
        for (const QString& t : tables) {
            if (!admin.exec(QStringLiteral("DROP TRIGGER drop_%1 ON %1").arg(t))) {
                return false;
            }
        }
        return true;
    }
};

// The data lines of a QC file (no header is written without login suppression).
QStringList qcLines(const QString& qcDir)
{
    // The QC file name comes from QCFileName(qcDir). A missing file yields an empty list, which
    // the tests read as "no line written".
    QFile f(QCFileName(qcDir));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Splitting on CRLF with empty parts skipped means a trailing line break adds no extra entry.
    return QString::fromLatin1(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// A QC-mode test: its line made from its record, for the QC folder given.
void makeQCTest(TestSnapshot& s, const QString& qcDir, const QString& spool)
{
    // Sets SoftwareType to 999, the value this file uses for a QC-mode test, and computes the
    // expected QCLine from the same record, serial and kUpdateTime. The file contents can then be
    // compared to s.QCLine exactly. The lot number follows the serial, e.g. "LOT-456789".
    s.Instrument.Settings.SoftwareType = 999;
    QCFileInput qc;
    qc.testRecord = s.Instrument.Record;
    qc.instrSerial = s.InstrSerial;
    qc.now = kUpdateTime;
    qc.calGasLotNum = QStringLiteral("LOT-%1").arg(s.InstrSerial);
    s.QCLine = QCLine(qc, s.QCFault);
    // The folder, false and the spool path go into QCFileSettings. The spool path is empty in
    // liveResults and a file in the temporary dir in the QC outbox test.
    s.QCFile = QCFileSettings{qcDir, false, spool};
}

} // namespace

// Each slot creates its own ScratchDatabase, so rows written by one case are never seen by
// another.
class TstResultsJob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void liveResults_data();
    void liveResults();
    void failedRetestKeepsEarlierPass();
    void sameResultTwiceIsOneRow();
    void databaseDownKeepsResultsUntilItIsBack_data();
    void databaseDownKeepsResultsUntilItIsBack();
    void outboxCutShortKeepsCompleteEntries();
    void qcLineWrittenOnceWhenDatabaseIsBack_data();
    void qcLineWrittenOnceWhenDatabaseIsBack();
};

void TstResultsJob::initTestCase()
{
    // Stops the whole run at once, with the fixture's error text, when the PostgreSQL test server
    // could not be loaded.
    QVERIFY2(vx8::test::PgTestServer::instance().loaded(), qPrintable(vx8::test::PgTestServer::instance().error()));
}

// A passed record that was read gives PASS, one kor7 row and three SensorData rows. An unread or
// failed record gives FAIL with no instrument rows. A serial of 0 or of ten digits (1000000000)
// makes the job skip, writing no row and no log line.
void TstResultsJob::liveResults_data()
{
    QTest::addColumn<bool>("passed");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<quint32>("serial");
    QTest::addColumn<QString>("result"); // empty: nothing written
    QTest::addColumn<int>("kor7Rows");
    QTest::addColumn<int>("sensorRows");
    QTest::newRow("passed, record read") << true << true << 456789u << QStringLiteral("PASS") << 1 << 3;
    QTest::newRow("passed, no record read") << true << false << 456789u << QStringLiteral("FAIL") << 0 << 0;
    QTest::newRow("failed") << false << true << 456789u << QStringLiteral("FAIL") << 0 << 0;
    QTest::newRow("serial 0") << true << true << 0u << QString() << 0 << 0;
    QTest::newRow("serial above nine digits") << true << true << 1000000000u << QString() << 0 << 0;
}

void TstResultsJob::liveResults()
{
    QFETCH(bool, passed);
    QFETCH(bool, completed);
    QFETCH(quint32, serial);
    QFETCH(QString, result);
    QFETCH(int, kor7Rows);
    QFETCH(int, sensorRows);
    ScratchDatabase sdb;
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    TestSnapshot snap = snapshot(passed, completed);
    // Only InstrSerial is overridden; the record inside the snapshot still holds 456789.
    snap.InstrSerial = serial;
    QStringList lines;
    DatabaseJobOptions opt = options(sdb.settings());
    QTemporaryDir qcDir;
    // Every row runs in QC mode without a spool. Only the "passed, record read" row expects a QC
    // line, because only it stores instrument rows.
    makeQCTest(snap, qcDir.path(), {});
    const DatabaseJobOutcome out = DatabaseUpdateJob(snap, opt, [&](const QString& l) { lines << l; }).Run();

    db::Connection c(sdb.settings());
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM kor7")), kor7Rows);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM SensorData")), sensorRows);
    const db::Rows rows = c.query(QStringLiteral("SELECT * FROM results"));
    if (result.isEmpty()) {
        // A skipped job must not allow the dock to be cleared, and must leave the results table
        // and the log untouched.
        QVERIFY(out.Skipped);
        QVERIFY(!out.MayClearDock());
        QCOMPARE(rows.size(), 0);
        QVERIFY(lines.isEmpty());
        return;
    }
    QVERIFY(out.ResultsStored);
    QVERIFY(out.MayClearDock());
    QVERIFY(out.Warnings.isEmpty());
    // QC mode: the line of a passed test, once its instrument rows are stored.
    QCOMPARE(qcLines(qcDir.path()), kor7Rows ? QStringList{snap.QCLine} : QStringList());
    QCOMPARE(rows.size(), 1);
    const db::Row r = rows.first();
    QCOMPARE(r.text(QStringLiteral("Result")), result);
    // A PASS row is dated by the test time inside the record; a FAIL row is dated by the
    // snapshot's UpdateTime.
    QCOMPARE(r.toDateTime(QStringLiteral("Date_Time")), result == QLatin1String("PASS") ? kTestTime : kUpdateTime);
    // The serial is zero-padded to nine digits: 456789 becomes "000456789".
    QCOMPARE(r.text(QStringLiteral("Serial_Number")), QStringLiteral("000456789"));
    QCOMPARE(r.toInt(QStringLiteral("Model")), 15);
    QCOMPARE(r.text(QStringLiteral("SystemCode")), QStringLiteral("VX8 Dock 12345"));
    QCOMPARE(r.text(QStringLiteral("Test_Report")), snap.TestReport);
    // A failed test and a passed one with its instrument rows register the instrument.
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM Instrument_information")), !passed || kor7Rows ? 1 : 0);
    QVERIFY(lines.contains(QStringLiteral("Results Table Updated...")));
    // "Updating Database..." is logged only in the row that stores the kor7 row.
    QCOMPARE(lines.contains(QStringLiteral("Updating Database...")), kor7Rows == 1);
}

void TstResultsJob::failedRetestKeepsEarlierPass()
{
    ScratchDatabase sdb;
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    // The first job stores a PASS row together with the instrument rows.
    QVERIFY(DatabaseUpdateJob(snapshot(true, true), options(sdb.settings()), {}).Run().ResultsStored);
    // The re-test fails before its record is read: the link still holds the earlier record.
    TestSnapshot retest = snapshot(true, false, kUpdateTime.addSecs(600));
    retest.TestReport = QStringLiteral("Testing Aborted");
    QVERIFY(DatabaseUpdateJob(retest, options(sdb.settings()), {}).Run().ResultsStored);
    db::Connection c(sdb.settings());
    const db::Rows rows = c.query(QStringLiteral("SELECT * FROM results ORDER BY Date_Time"));
    // Two rows: the failed re-test adds its own FAIL row and leaves the earlier PASS row, its time
    // and its report as the first job wrote them.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).text(QStringLiteral("Result")), QStringLiteral("PASS"));
    QCOMPARE(rows.at(0).toDateTime(QStringLiteral("Date_Time")), kTestTime);
    QCOMPARE(rows.at(0).text(QStringLiteral("Test_Report")), snapshot(true, true).TestReport);
    QCOMPARE(rows.at(1).text(QStringLiteral("Result")), QStringLiteral("FAIL"));
    QCOMPARE(rows.at(1).toDateTime(QStringLiteral("Date_Time")), kUpdateTime.addSecs(600));
}

void TstResultsJob::sameResultTwiceIsOneRow()
{
    ScratchDatabase sdb;
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    TestSnapshot snap = snapshot(true, true);
    QVERIFY(DatabaseUpdateJob(snap, options(sdb.settings()), {}).Run().MayClearDock());
    // Only the report changes between the two runs. The single results row then holds the second
    // text, so a repeated result updates its row rather than adding one.
    snap.TestReport += QStringLiteral("\nsecond");
    QVERIFY(DatabaseUpdateJob(snap, options(sdb.settings()), {}).Run().MayClearDock());
    db::Connection c(sdb.settings());
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM results")), 1);
    // The kor7 row is also not duplicated by the second run.
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM kor7")), 1);
    QCOMPARE(c.query(QStringLiteral("SELECT Test_Report FROM results")).first().text(QStringLiteral("Test_Report")),
             snap.TestReport);
}

// "closed port" and "not connected" each expect exactly one warning text from DatabaseUpdateJob.
// The mid-transaction case passes an empty warning, which skips the warnings check.
void TstResultsJob::databaseDownKeepsResultsUntilItIsBack_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("warning");
    QTest::newRow("server not answering") << QStringLiteral("closed port") << DatabaseUpdateJob::CannotConnectText();
    QTest::newRow("not found at start-up") << QStringLiteral("not connected") << DatabaseUpdateJob::DatabaseNotFoundText();
    QTest::newRow("server gone mid-transaction") << QStringLiteral("terminated") << QString();
}

void TstResultsJob::databaseDownKeepsResultsUntilItIsBack()
{
    QFETCH(QString, how);
    QFETCH(QString, warning);
    ScratchDatabase sdb;
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    QTemporaryDir dir;
    // The outbox file lives inside the temporary dir and goes away with it.
    const QString outboxPath = ResultsOutbox::DefaultPath(dir.path());

    DatabaseJobOptions down = options(sdb.settings(), outboxPath);
    // tables starts empty; apply fills it only for "terminated".
    DatabaseDown stopped{sdb, {}};
    QVERIFY(stopped.apply(how, down));
    int sleeps = 0;
    // Replaces the no-op Sleep from options() with a counter of back-offs.
    down.Sleep = [&](std::chrono::milliseconds) { ++sleeps; };
    QStringList lines;
    const TestSnapshot first = snapshot(true, true);
    const DatabaseJobOutcome out = DatabaseUpdateJob(first, down, [&](const QString& l) { lines << l; }).Run();
    QVERIFY(!out.ResultsStored);
    QVERIFY(!out.MayClearDock());
    QVERIFY(out.KeptInOutbox);
    // With the database down the results are kept, not stored. The dock may not be cleared, and
    // the log says the results will be written later.
    QVERIFY(lines.contains(QStringLiteral("Results stored locally, they will be written when the database is back.")));
    if (!warning.isEmpty()) {
        QCOMPARE(out.Warnings, QStringList{warning});
    }
    // With DBConnected false the sleep count is not checked.
    if (how != QLatin1String("not connected")) {
        // 11 attempts give 10 pauses between them.
        QCOMPARE(sleeps, 10); // backed off between the 11 attempts
    }
    // Exactly one entry is in the outbox, and the admin connection below finds no results or kor7
    // rows.
    QCOMPARE(ResultsOutbox(outboxPath).Count(), 1);

    db::Connection admin(sdb.adminSettings());
    QCOMPARE(count(admin, QStringLiteral("SELECT count(*) AS n FROM results")), 0);
    QCOMPARE(count(admin, QStringLiteral("SELECT count(*) AS n FROM kor7")), 0);
    // The triggers are dropped before the next job runs, so its inserts succeed.
    QVERIFY(stopped.undo());

    // The database is back: the next job writes the kept result first, then its own.
    TestSnapshot second = snapshot(false, true, kUpdateTime.addSecs(3600));
    second.InstrSerial = 456790;
    lines.clear();
    const DatabaseJobOutcome back =
        DatabaseUpdateJob(second, options(sdb.settings(), outboxPath), [&](const QString& l) { lines << l; }).Run();
    QVERIFY(back.ResultsStored);
    // One kept entry was written. The outbox file is removed once it is empty, not left behind as
    // an empty file.
    QCOMPARE(back.OutboxWritten, 1);
    QCOMPARE(ResultsOutbox(outboxPath).Count(), 0);
    QVERIFY(!QFile::exists(outboxPath));
    // Ordering by serial puts the kept PASS of 000456789, with its own test time and report,
    // before 000456790.
    const db::Rows rows = admin.query(QStringLiteral("SELECT * FROM results ORDER BY Serial_Number"));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).text(QStringLiteral("Result")), QStringLiteral("PASS"));
    QCOMPARE(rows.at(0).toDateTime(QStringLiteral("Date_Time")), kTestTime);
    QCOMPARE(rows.at(0).text(QStringLiteral("Test_Report")), first.TestReport);
    QCOMPARE(rows.at(1).text(QStringLiteral("Serial_Number")), QStringLiteral("000456790"));
    // The one kor7 row and three SensorData rows come from the kept passed entry; the failed
    // second test adds none.
    QCOMPARE(count(admin, QStringLiteral("SELECT count(*) AS n FROM kor7")), 1);
    QCOMPARE(count(admin, QStringLiteral("SELECT count(*) AS n FROM SensorData")), 3);
    // The flush line names the kept serial. Its index must come before the second job's "Results
    // Table Updated..." line, which shows the outbox is written first. indexOf returns -1 when the
    // line is absent, and the message then prints the whole log.
    const int flushLine = int(lines.indexOf(QRegularExpression(QStringLiteral("Kept result of instrument 000456789 .*"))));
    QVERIFY2(flushLine >= 0, qPrintable(lines.join(u'|')));
    QVERIFY(flushLine < lines.indexOf(QStringLiteral("Results Table Updated...")));

    // Nothing is written twice.
    QVERIFY(DatabaseUpdateJob(second, options(sdb.settings(), outboxPath), {}).Run().ResultsStored);
    QCOMPARE(count(admin, QStringLiteral("SELECT count(*) AS n FROM results")), 2);
}

void TstResultsJob::outboxCutShortKeepsCompleteEntries()
{
    QTemporaryDir dir;
    const QString path = ResultsOutbox::DefaultPath(dir.path());
    ResultsOutbox outbox(path);
    for (int i = 0; i < 3; ++i) {
        OutboxEntry e;
        // Entries 0 and 2 are passed tests with instrument rows pending; entry 1 is a failed one
        // without. Serials run 1000 to 1002, and update times are 1 second apart. Each report
        // holds quotes and a line break, to check they survive being written and read back.
        e.Snapshot = snapshot(i != 1, true, kUpdateTime.addSecs(i));
        e.Snapshot.InstrSerial = quint32(1000 + i);
        e.Snapshot.TestReport = QStringLiteral("report %1 with 'quotes'\nand lines").arg(i);
        e.InstrumentRowsPending = i != 1;
        QVERIFY2(outbox.Append(e), qPrintable(outbox.error()));
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    f.close();
    // The test takes the last "VX8-OUTBOX" marker as the start of the third entry.
    const qsizetype third = all.lastIndexOf("VX8-OUTBOX");
    // Power lost half-way through the third entry.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Keeps everything up to the third marker plus half of what follows. For a 900-byte file with
    // the marker at 600, the first 750 bytes stay, cutting the third entry in two.
    f.write(all.left(third + (all.size() - third) / 2));
    f.close();

    // Only the two complete entries are read back. Their serials, report text, record, image and
    // pending flags must match what was appended.
    QList<OutboxEntry> entries = ResultsOutbox(path).Entries();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).Snapshot.InstrSerial, 1000u);
    QCOMPARE(entries.at(1).Snapshot.InstrSerial, 1001u);
    QCOMPARE(entries.at(1).Snapshot.TestReport, QStringLiteral("report 1 with 'quotes'\nand lines"));
    QCOMPARE(entries.at(0).Snapshot.Instrument.Record, snapshot(true, true).Instrument.Record);
    QCOMPARE(entries.at(0).Snapshot.Instrument.Image, snapshot(true, true).Instrument.Image);
    QVERIFY(entries.at(0).InstrumentRowsPending);
    QVERIFY(!entries.at(1).InstrumentRowsPending);

    // The next append cuts the torn tail away and follows the complete entries.
    OutboxEntry next;
    next.Snapshot = snapshot(true, true);
    next.Snapshot.InstrSerial = 2000;
    // Appending to the torn file must yield three readable entries with the new one last, so the
    // torn bytes cannot sit between them.
    QVERIFY(ResultsOutbox(path).Append(next));
    entries = ResultsOutbox(path).Entries();
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.at(2).Snapshot.InstrSerial, 2000u);

    // A damaged byte inside an entry ends the readable part there.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // Searching from offset 10 skips the first entry's marker, so second is the start of the
    // second entry. Byte 60 into it is flipped between 'x' and 'y', so it always changes.
    const qsizetype second = bytes.indexOf("VX8-OUTBOX", 10);
    bytes[second + 60] = bytes[second + 60] == 'x' ? 'y' : 'x';
    f.seek(0);
    f.write(bytes);
    f.close();
    // Only the entry before the damaged one is counted. The damaged entry and the one after it are
    // no longer read.
    QCOMPARE(ResultsOutbox(path).Count(), 1);
}

void TstResultsJob::qcLineWrittenOnceWhenDatabaseIsBack_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QStringList>("terminated"); // tables whose inserts end the session
    QTest::addColumn<bool>("lineAtOnce");        // the instrument rows were committed all the same
    QTest::newRow("server not answering") << QStringLiteral("closed port") << QStringList() << false;
    QTest::newRow("not found at start-up") << QStringLiteral("not connected") << QStringList() << false;
    QTest::newRow("server gone at the instrument rows")
        << QStringLiteral("terminated") << QStringList{"kor7", "results"} << false;
    QTest::newRow("server gone at the results row") << QStringLiteral("terminated") << QStringList{"results"} << true;
}

void TstResultsJob::qcLineWrittenOnceWhenDatabaseIsBack()
{
    QFETCH(QString, how);
    QFETCH(QStringList, terminated);
    QFETCH(bool, lineAtOnce);
    ScratchDatabase sdb;
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    QTemporaryDir dir;
    const QString outboxPath = ResultsOutbox::DefaultPath(dir.path());
    // The QC folder and the spool file sit in the temporary dir. The spool must not exist once the
    // kept line has been written.
    const QString qcDir = dir.filePath(QStringLiteral("QC"));
    const QString spool = dir.filePath(QStringLiteral("KOR7_QC_unsent.txt"));
    QVERIFY(QDir().mkpath(qcDir));

    DatabaseJobOptions downOptions = options(sdb.settings(), outboxPath);
    DatabaseDown down{sdb, {}};
    // The terminated list is used only by the "terminated" rows; the other rows pass an empty list
    // that apply ignores.
    QVERIFY(down.apply(how, downOptions, terminated));
    TestSnapshot first = snapshot(true, true);
    makeQCTest(first, qcDir, spool);
    QStringList lines;
    const DatabaseJobOutcome out = DatabaseUpdateJob(first, downOptions, [&](const QString& l) { lines << l; }).Run();
    QVERIFY(out.KeptInOutbox);
    QVERIFY(!out.MayClearDock());
    // The line follows the instrument rows: written when they were committed, else kept with them.
    QCOMPARE(qcLines(qcDir), lineAtOnce ? QStringList{first.QCLine} : QStringList());
    // The result is kept in the outbox in every row, including the one whose instrument rows and
    // line were already written.
    QCOMPARE(ResultsOutbox(outboxPath).Count(), 1);
    QVERIFY(down.undo());

    // A crash right after the next job wrote the kept rows and the line, before the outbox was
    // rewritten, hands the same entry over once more.
    QFile outboxFile(outboxPath);
    QVERIFY(outboxFile.open(QIODevice::ReadOnly));
    // A byte copy of the outbox as it stood before the flush, written back further down.
    const QByteArray kept = outboxFile.readAll();
    outboxFile.close();

    // The database is back: the next job (a failed test: no line of its own) writes the kept
    // rows and then the kept line.
    TestSnapshot second = snapshot(false, true, kUpdateTime.addSecs(3600));
    second.InstrSerial = 456790;
    // The second test is a failed QC test, so it adds no line of its own; any line in the file
    // afterwards is the kept one.
    makeQCTest(second, qcDir, spool);
    lines.clear();
    const DatabaseJobOutcome back =
        DatabaseUpdateJob(second, options(sdb.settings(), outboxPath), [&](const QString& l) { lines << l; }).Run();
    QVERIFY(back.ResultsStored);
    QCOMPARE(back.OutboxWritten, 1);
    // After the flush the file holds exactly first.QCLine. In the lineAtOnce row it was written
    // earlier and is not written a second time.
    QCOMPARE(qcLines(qcDir), QStringList{first.QCLine});
    // "QC File Updated: " must be logged when this job wrote the line, which is every row except
    // lineAtOnce.
    QVERIFY2(lines.contains(QStringLiteral("QC File Updated: ") + QCFileName(qcDir)) || lineAtOnce, qPrintable(lines.join(u'|')));
    QVERIFY(!QFile::exists(spool));

    // Restores the outbox as it was before the flush, so the same entry is offered again.
    QVERIFY(outboxFile.open(QIODevice::WriteOnly));
    QCOMPARE(outboxFile.write(kept), kept.size());
    outboxFile.close();
    // The replayed entry counts as written, yet the QC file still holds one line and kor7 one row.
    // The results table has two rows: the kept one and the second test's.
    QCOMPARE(DatabaseUpdateJob(second, options(sdb.settings(), outboxPath), {}).Run().OutboxWritten, 1);
    QCOMPARE(qcLines(qcDir), QStringList{first.QCLine});
    db::Connection admin(sdb.adminSettings());
    QCOMPARE(count(admin, QStringLiteral("SELECT count(*) AS n FROM results")), 2);
    QCOMPARE(count(admin, QStringLiteral("SELECT count(*) AS n FROM kor7")), 1);

    // A passed QC test with the database up writes its line at once, after the kept one.
    TestSnapshot third = snapshot(true, true, kUpdateTime.addSecs(7200));
    third.InstrSerial = 456791;
    third.Instrument.Record.InstrumentSerial = 456791;
    makeQCTest(third, qcDir, spool);
    QVERIFY(DatabaseUpdateJob(third, options(sdb.settings(), outboxPath), {}).Run().MayClearDock());
    QCOMPARE(qcLines(qcDir), (QStringList{first.QCLine, third.QCLine}));
}

// Runs the slots without a GUI application object.
QTEST_GUILESS_MAIN(TstResultsJob)
#include "tst_resultsjob.moc"
