// What a test cycle leaves in the results database: an instrument docked in a simulated dock
// (loopback TCP) is tested, and its results row, instrument register, calibration record, sensor
// rows and logs reach the real PostgreSQL server of the "db" fixture; a failed test is stored as
// FAIL, never as PASS; with the server gone the results wait in the outbox and the dock keeps its
// record until a later connection writes them.
#include "CycleFixtures.h"
#include "CycleRig.h"
#include "PgTestServer.h"

#include "common/LedIndicator.h"
#include "common/db/Database.h"
#include "common/db/ResultsDatabase.h"
#include "dockframe/DockDatabaseTask.h"
#include "records/ResultsOutbox.h"
#include "sim/SimInstrument.h"

#include <QFile>
#include <QTcpServer>
#include <QTest>

using namespace vx8;
using namespace vx8::test;

namespace {

// One frame's end-of-test jobs as they finish.
struct Jobs
{
    // One entry per finished end-of-test job, in the order they finish; the tests wait on its size
    // to know that a docked instrument's job is over.
    QList<records::DatabaseJobOutcome> outcomes;
    // Appended together with outcomes, so index i of both lists belongs to the same job; the tests
    // read true as the dock's record cleared (a CLT sent) and an empty optional as the record left
    // in the dock.
    QList<std::optional<bool>> cleared;
    // Replaces the Finished callback of the frame's database task with one that captures this, so
    // the Jobs object has to stay alive for as long as the frame can still finish a job.
    void watch(TfraDockInfo& frame)
    {
        frame.DatabaseTask().Finished = [this](const records::DatabaseJobOutcome& o, std::optional<bool> c) {
            outcomes << o;
            cleared << c;
        };
    }
};

// Nine decimal digits, zero padded, the form the results rows and the log lines carry: 456789
// gives "000456789" and 0 gives "000000000".
QString serialText(quint32 serial)
{
    return QStringLiteral("%1").arg(serial, 9, 10, QLatin1Char('0'));
}

} // namespace

// Each slot builds its own cycle and database connection, so no state passes from one test to the
// next through this object.
class TstCycleResults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void resultsOfATest_data();
    void resultsOfATest();
    void logsReachTheDatabase();
    void databaseDownKeepsTheResults();
    void removedDuringTheTest_data();
    void removedDuringTheTest();
    void unreadInstrumentStoresNothingUnderAnother();
    void serialEnteredAtTheDock_data();
    void serialEnteredAtTheDock();
};

void TstCycleResults::initTestCase()
{
    // A failed check in initTestCase stops QTest from running any test function, so a missing
    // PostgreSQL fixture shows up as one clear error.
    QVERIFY2(PgTestServer::instance().loaded(), qPrintable(PgTestServer::instance().error()));
}

// extra is merged into the simulated instrument's spec; the other columns are what the results
// row, the calibration and sensor tables and the stored test report must then hold. Only the
// passing row expects a calibration record and four sensor rows.
void TstCycleResults::resultsOfATest_data()
{
    QTest::addColumn<QJsonObject>("extra");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("kor7Rows");
    QTest::addColumn<int>("sensorRows");
    QTest::addColumn<QString>("reportLine");
    QTest::newRow("passed") << QJsonObject{} << "PASS" << 1 << 4 << "Testing Result:  Pass";
    QTest::newRow("no cal gas at the dock") << QJsonObject{{"result", 3}} << "FAIL" << 0 << 0 << "NO CAL GAS DETECTED!!!";
    // The test record is read, but its pass/fail flags make the overall result a fail, so nothing
    // but the FAIL row is written.
    QTest::newRow("record read, overall fail")
        << QJsonObject{{"testRecord", QJsonObject{{"PassFailFlags", 0x7800}}}} << "FAIL" << 0 << 0 << "Testing Completed";
}

void TstCycleResults::resultsOfATest()
{
    QFETCH(QJsonObject, extra);
    QFETCH(QString, result);
    QFETCH(int, kor7Rows);
    QFETCH(int, sensorRows);
    QFETCH(QString, reportLine);
    DatabaseCycle t;
    QVERIFY2(t.start(), qPrintable(t.error));
    CycleRig& rig = t.rig;
    Jobs jobs;
    jobs.watch(rig.frame());
    // Both counts are taken before docking because the start-up already sent a CLT, and the checks
    // at the end expect exactly one more.
    const int storedBefore = int(rig.dock()->storedRecords().size());
    const qsizetype clearsBefore = rig.sentSequence().count(QStringLiteral("dock:CLT")); // the start-up's
    rig.dock()->dockInstrument(instrument(456789, extra));
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.log()));
    // The database job ends after the instrument is released, so its outcome is waited for
    // separately, with its own scaled timeout.
    QVERIFY2(waitFor([&]() { return !jobs.outcomes.isEmpty(); }, scaled(20000)), qPrintable(rig.log()));
    QVERIFY(rig.log().contains(QStringLiteral("Database Update Task Started...")));
    QVERIFY(rig.log().contains(QStringLiteral("Database Update Task Ended.")));
    // Only one instrument was docked, so the first outcome is this test's.
    const records::DatabaseJobOutcome o = jobs.outcomes.first();
    QVERIFY(o.ResultsStored);
    QVERIFY(!o.KeptInOutbox);

    // A connection of its own, with the scratch database's settings, reads what the frame wrote
    // independently of the frame's connection.
    db::Connection c(t.sdb.settings());
    QVERIFY(c.open());
    const QString serial = serialText(456789);
    // Exactly one row, so a result written twice for the same test fails here.
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM results WHERE serial_number = $1"), {serial}), 1);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM results WHERE serial_number = $1 AND result = $2 "
                                     "AND model = 15"),
                   {serial, result}),
             1);
    // Whatever the outcome, never a PASS for a test that did not pass.
    if (result != QLatin1String("PASS")) {
        // Counts over the whole table, not just this serial, so a PASS stored under any serial is
        // caught.
        QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM results WHERE result = 'PASS'")), 0);
    }
    const db::Rows report = c.query(QStringLiteral("SELECT test_report FROM results WHERE serial_number = $1"), {serial});
    QVERIFY(report.first().text(QStringLiteral("test_report")).contains(reportLine));
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM kor7 WHERE serial_number = $1"), {serial}), kor7Rows);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM sensordata WHERE instr_serial_number = $1"), {serial}),
             sensorRows);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM instrument_information WHERE serial_number = $1"),
                   {serial}),
             1);
    if (result == QLatin1String("PASS")) {
        // The PASS row carries the time of the dock's test record.
        const TestRecord& r = rig.frame().VexaExpressDock1->TestRecord();
        // TestTime counts seconds from 2000-01-01 00:00 local time: a value of 86400 gives
        // 2000-01-02 00:00, which must match the row's date_time.
        const QDateTime testTime = QDateTime(QDate(2000, 1, 1), QTime(0, 0)).addSecs(r.TestTime);
        QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM results WHERE date_time = $1"), {testTime}), 1);
    }
    // Everything of the test is in the database: the dock's copy is deleted (CLT).
    QVERIFY(waitFor([&]() { return !jobs.cleared.isEmpty(); }, scaled(10000)));
    // true only after everything of the test was stored; the dock's copy is then deleted.
    QCOMPARE(jobs.cleared.first(), std::optional<bool>(true));
    QCOMPARE(rig.sentSequence().count(QStringLiteral("dock:CLT")), clearsBefore + 1);
    // The stored records are back to the count before docking: the CLT removed the record this
    // test added.
    QCOMPARE(int(rig.dock()->storedRecords().size()), storedBefore);
}

void TstCycleResults::logsReachTheDatabase()
{
    DatabaseCycle t;
    QVERIFY2(t.start(), qPrintable(t.error));
    CycleRig& rig = t.rig;
    Jobs jobs;
    jobs.watch(rig.frame());
    // downloadAll makes the cycle download the event and data logs, which a plain cycle leaves
    // alone.
    rig.frame().Cycle().ApplyTemplateJob = downloadAll;
    // Three events and two sessions of 6 and 9 records give 3 eventdata rows, 2 sesdata rows and 6
    // + 9 = 15 dldata rows, joined to this serial through sesidx.
    const QJsonObject spec = instrument(
        456789, {{"events", 3},
                 {"sessions", QJsonArray{QJsonObject{{"number", 1}, {"records", 6}, {"sensors", 4}},
                                         QJsonObject{{"number", 3}, {"records", 9}, {"sensors", 4}}}}});
    rig.dock()->dockInstrument(spec);
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.log()));
    QVERIFY2(waitFor([&]() { return !jobs.outcomes.isEmpty(); }, scaled(20000)), qPrintable(rig.log()));

    db::Connection c(t.sdb.settings());
    QVERIFY(c.open());
    const QString serial = serialText(456789);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM eventdata WHERE instr_serial_number = $1"), {serial}), 3);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM sesdata WHERE instr_serial_number = $1"), {serial}), 2);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM dldata d JOIN sesdata s ON s.sesidx = d.sesidx "
                                     "WHERE s.instr_serial_number = $1"),
                   {serial}),
             15);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM results WHERE serial_number = $1 AND result = 'PASS'"),
                   {serial}),
             1);
    const QString log = rig.log();
    QVERIFY2(log.contains(QStringLiteral("3 New Events Added to Database...")), qPrintable(log));
    QVERIFY(!log.contains(QStringLiteral("NOT Saved")));
    // Stored, so cleared at the instrument.
    QVERIFY(log.contains(QStringLiteral("Eventlogger Cleared...")));
    QVERIFY(log.contains(QStringLiteral("Datalogger Cleared...")));
    // The instrument's own logs are empty only because the database held them first.
    QVERIFY(rig.dock()->instrument()->events().isEmpty());
    QVERIFY(rig.dock()->instrument()->sessions().isEmpty());
}

void TstCycleResults::databaseDownKeepsTheResults()
{
    // A scratch database of its own rather than a DatabaseCycle, so the settings can point at a
    // closed port first and at the real server later.
    ScratchDatabase sdb;
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    TDBSettings down = sdb.settings();
    down.ServerPort = closedPort();
    // The start-up reached the server; it has gone since.
    ResultsDatabaseAs dbAs(down, true);
    CycleRig rig;
    QString error;
    QVERIFY2(rig.start(QJsonArray{QJsonObject{}}, &error), qPrintable(error));
    // A 1 ms pause between retries keeps the failing connection attempts well inside the 30 s
    // wait.
    rig.frame().DatabaseRetryPause = std::chrono::milliseconds(1);
    Jobs jobs;
    jobs.watch(rig.frame());
    // The outbox file lies in the rig's home folder; its existence and later its entries show
    // where the results went.
    const QString outbox = records::ResultsOutbox::DefaultPath(rig.home.folder());
    // The start-up's download cleared the (empty) record memory of the dock; the test's is counted.
    const qsizetype clearsBefore = rig.sentSequence().count(QStringLiteral("dock:CLT"));

    rig.dock()->dockInstrument(instrument(456789));
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.log()));
    QVERIFY2(waitFor([&]() { return !jobs.outcomes.isEmpty(); }, scaled(30000)), qPrintable(rig.log()));
    // The results went to the outbox and not to the server, so ResultsStored must be false.
    QVERIFY(jobs.outcomes.first().KeptInOutbox);
    QVERIFY(!jobs.outcomes.first().ResultsStored);
    QVERIFY(QFile::exists(outbox));
    QVERIFY2(rig.log().contains(QStringLiteral("Results stored locally, they will be written when the database is back.")),
             qPrintable(rig.log()));
    // The dock keeps its record.
    QCOMPARE(jobs.cleared.first(), std::optional<bool>());
    // No new CLT: the dock still holds the only other copy of the record.
    QCOMPARE(rig.sentSequence().count(QStringLiteral("dock:CLT")), clearsBefore);
    QVERIFY(rig.log().contains(QStringLiteral("The test record stays in the dock until it is in the database.")));

    // The server is back: the next instrument's job writes the kept results first, then its own.
    db::ResultsDatabase::setSettings(sdb.settings());
    // The instrument is taken out and the removal awaited before the next one is docked, so the
    // second cycle starts from a clean dock.
    rig.dock()->removeInstrument();
    QVERIFY(rig.waitForState(TestState::isRemoved));
    const int discs = rig.discCount();
    rig.dock()->dockInstrument(instrument(456790));
    QVERIFY2(rig.waitForRelease(0, 30000, discs), qPrintable(rig.log()));
    QVERIFY2(waitFor([&]() { return jobs.outcomes.size() == 2; }, scaled(30000)), qPrintable(rig.log()));
    // One entry was kept from the first instrument, and the second job writes exactly that one
    // before its own results.
    QCOMPARE(jobs.outcomes.at(1).OutboxWritten, 1);
    QVERIFY(jobs.outcomes.at(1).ResultsStored);

    db::Connection c(sdb.settings());
    QVERIFY(c.open());
    // Each serial has one PASS row and one calibration record, so the kept results were written
    // once and not again from the dock.
    for (quint32 serial : {456789u, 456790u}) {
        QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM results WHERE serial_number = $1 AND result = 'PASS'"),
                       {serialText(serial)}),
                 1);
        QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM kor7 WHERE serial_number = $1"), {serialText(serial)}),
                 1);
    }
    // Written once: the outbox holds nothing any more.
    QCOMPARE(records::ResultsOutbox(outbox).Entries().size(), 0);
}

void TstCycleResults::removedDuringTheTest_data()
{
    // "dock:" entries are dock commands in the rig's sent sequence; "DED" is matched as it stands.
    QTest::addColumn<QString>("after"); // the command after which the instrument is taken out
    QTest::newRow("the dock's test") << "dock:TST0";
    QTest::newRow("the record read") << "dock:GTR";
    QTest::newRow("the downloads") << "DED";
}

void TstCycleResults::removedDuringTheTest()
{
    QFETCH(QString, after);
    DatabaseCycle t;
    QVERIFY2(t.start(), qPrintable(t.error));
    CycleRig& rig = t.rig;
    rig.frame().Cycle().ApplyTemplateJob = downloadAll;
    Jobs jobs;
    jobs.watch(rig.frame());
    rig.dock()->dockInstrument(instrument(456789, {{"events", 2}}));
    // The instrument is removed as soon as the chosen command shows up in the sent sequence, that
    // is, in the middle of that step.
    QVERIFY2(waitFor([&]() { return rig.sentSequence().contains(after); }, scaled(30000)), qPrintable(rig.log()));
    rig.dock()->removeInstrument();
    QVERIFY(rig.waitForState(TestState::isRemoved));
    // Whatever the dock still reports for it, the instrument is stored as FAIL or not at all.
    waitFor([&]() { return rig.discCount() > 0 && !jobs.outcomes.isEmpty(); }, scaled(3000));
    db::Connection c(t.sdb.settings());
    QVERIFY(c.open());
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM results WHERE result = 'PASS'")), 0);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM kor7")), 0);
    // At most one results row: a FAIL or nothing.
    QVERIFY(count(c, QStringLiteral("SELECT count(*) AS n FROM results")) <= 1);

    // The next instrument runs clean and is stored under its own serial.
    const int discs = rig.discCount();
    // The first instrument may or may not have reported a job, so the next outcome is counted from
    // here.
    const int jobsBefore = int(jobs.outcomes.size());
    rig.dock()->dockInstrument(instrument(777001));
    QVERIFY2(rig.waitForRelease(0, 30000, discs), qPrintable(rig.log()));
    QVERIFY2(waitFor([&]() { return jobs.outcomes.size() > jobsBefore; }, scaled(20000)), qPrintable(rig.log()));
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM results WHERE result = 'PASS' AND serial_number = $1"),
                   {serialText(777001)}),
             1);
    // The PASS count over the whole table is 1, so nothing of the removed instrument was stored as
    // PASS.
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM results WHERE result = 'PASS'")), 1);
}

// An instrument whose unit memory cannot be read has no serial of its own: the end of its test
// stores nothing, and above all nothing under the serial of the instrument tested before it.
void TstCycleResults::unreadInstrumentStoresNothingUnderAnother()
{
    DatabaseCycle t;
    QVERIFY2(t.start(), qPrintable(t.error));
    CycleRig& rig = t.rig;
    Jobs jobs;
    jobs.watch(rig.frame());
    rig.dock()->dockInstrument(instrument(456789));
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.log()));
    QVERIFY(waitFor([&]() { return jobs.outcomes.size() == 1; }, scaled(20000)));
    rig.dock()->removeInstrument();
    QVERIFY(rig.waitForState(TestState::isRemoved));

    // The unit memory read (RUE) on the data channel is NAKed from its first occurrence, twenty
    // times over, so the second instrument's unit data cannot be read.
    QVERIFY(rig.dock()->addFault(
        QJsonObject{{"command", "RUE"}, {"channel", "data"}, {"kind", "nak"}, {"occurrence", 1}, {"count", 20}}, &t.error));
    const int discs = rig.discCount();
    rig.dock()->dockInstrument(instrument(456790));
    QVERIFY2(rig.waitForRelease(0, 30000, discs), qPrintable(rig.log()));
    QVERIFY2(rig.logLines().contains(QStringLiteral("*** Error Reading UNIT DATA ***")), qPrintable(rig.log()));
    QVERIFY2(waitFor([&]() { return jobs.outcomes.size() == 2; }, scaled(20000)), qPrintable(rig.log()));
    // The job for the unreadable instrument reports Skipped rather than writing anything.
    QVERIFY(jobs.outcomes.at(1).Skipped);

    db::Connection c(t.sdb.settings());
    QVERIFY(c.open());
    // One row in all: the first instrument's, and nothing under its serial for the second.
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM results")), 1);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM results WHERE serial_number = $1 AND result = 'PASS'"),
                   {serialText(456789)}),
             1);
}

void TstCycleResults::serialEnteredAtTheDock_data()
{
    // softwareType goes into the frame's settings, serial is the instrument's own, entry is typed
    // at the prompt, and lines must show up in the log in this order.
    QTest::addColumn<int>("softwareType");
    QTest::addColumn<int>("serial");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("storedAs"); // empty: nothing is stored
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("serial update, answered")
        << 300 << 456789 << "123450777" << "123450777"
        << QStringList{"FAULT: Instrument Serial is NEEDS TO BE CHANGED(000456789)in Dock 10001!",
                       "CORRECTED: User Entered Valid Instrument Serial Number (123450777)in Dock 10001."};
    // An entry of six digits is stored zero padded to nine, as serialText pads: "123456" becomes
    // "000123456".
    QTest::newRow("serial 0, answered")
        << 10 << 0 << "123456" << "000123456"
        << QStringList{"FAULT: Instrument Serial is OUT OF RANGE(0)in Dock 10001!",
                       "CORRECTED: User Entered Valid Instrument Serial Number (000123456)in Dock 10001."};
    QTest::newRow("serial 0, invalid entry")
        << 10 << 0 << "12a" << ""
        << QStringList{"FAULT: Instrument Serial is OUT OF RANGE(0)in Dock 10001!",
                       "FAULT: User Entered Serial Number Invalid.  Fail Test!"};
}

// The serial number entered at the dock is the one the results are stored under: the instrument
// is tested with it and its rows carry it, none the serial it came with. An entry that is no
// serial number fails the test and stores nothing.
void TstCycleResults::serialEnteredAtTheDock()
{
    QFETCH(int, softwareType);
    QFETCH(int, serial);
    QFETCH(QString, entry);
    QFETCH(QString, storedAs);
    QFETCH(QStringList, lines);
    DatabaseCycle t;
    QVERIFY2(t.start(), qPrintable(t.error));
    CycleRig& rig = t.rig;
    rig.settings.SoftwareType = softwareType;
    // The prompter answers the serial prompt with entry; the check below expects exactly one such
    // prompt.
    rig.prompter.addInput(QStringLiteral("Please enter the Serial Number from the back of the instrument"), entry);
    Jobs jobs;
    jobs.watch(rig.frame());
    rig.dock()->dockInstrument(instrument(quint32(serial)));
    QVERIFY2(rig.waitForRelease(), qPrintable(rig.log()));
    QVERIFY2(waitFor([&]() { return !jobs.outcomes.isEmpty(); }, scaled(20000)), qPrintable(rig.log()));
    const QStringList log = rig.logLines();
    QString missing;
    // inOrder is negative when the lines are not found in order, and it then fills missing with
    // the line it did not find.
    QVERIFY2(inOrder(log, lines, &missing) >= 0, qPrintable(missing + QStringLiteral(" | ") + rig.log()));
    QCOMPARE(rig.prompter.inputs().size(), 1);
    QCOMPARE(rig.host.badSerialPages, QList<int>{0});

    db::Connection c(t.sdb.settings());
    QVERIFY(c.open());
    const QString original = serialText(quint32(serial));
    // In every row the serial the instrument came with has neither a results row nor an instrument
    // register row.
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM results WHERE serial_number = $1"), {original}), 0);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM instrument_information WHERE serial_number = $1"),
                   {original}),
             0);
    // An invalid entry fails the test before the dock's test (TST0) is sent: no rows, and the
    // fault LED is on.
    if (storedAs.isEmpty()) {
        QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM results")), 0);
        QVERIFY(rig.frame().ledMLFaulted->isOn());
        QVERIFY(!rig.sentSequence().contains(QStringLiteral("dock:TST0")));
        return;
    }
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM results WHERE serial_number = $1 AND result = 'PASS'"),
                   {storedAs}),
             1);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM instrument_information WHERE serial_number = $1"),
                   {storedAs}),
             1);
    // The instrument itself now carries the serial entered.
    QCOMPARE(rig.dock()->lastInstrument()->serial(), storedAs.toUInt());
}

QTEST_MAIN(TstCycleResults)
#include "tst_cycleresults.moc"
