// Two workstations writing into one results database at the same moments (real PostgreSQL, a
// database without the unique indexes, as the administration program makes it). Each station is a
// thread with connections of its own running the program's writers: the end-of-test job, the
// stored-record download's record write, the event and session writers.

#include "DbFixtures.h"
#include "PgTestServer.h"
#include "RecordFixtures.h"
#include "TestSupport.h"

#include "records/DatabaseUpdateJob.h"
#include "records/InstrumentLogs.h"
#include "records/RecordLocks.h"
#include "records/ResultsWriter.h"
#include "records/StoredRecordDownload.h"

#include "common/Formatting.h"
#include "common/db/Database.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QtTest>

#include <latch>
#include <memory>

using namespace vx8;
using namespace vx8::records;
using vx8::test::ScratchDatabase;
using vx8::test::count;

namespace {

// What a station writes that tells its rows apart from the other's.
struct Station
{
    QString Name;
    quint32 DockSerial = 0;
    QString Lot;
    QDate Today;
    QString Version;
};
const Station kA{QStringLiteral("Bay A"), 11111, QStringLiteral("LOT-A"), QDate(2026, 3, 4), QStringLiteral("9.1.0.1")};
const Station kB{QStringLiteral("Bay B"), 22222, QStringLiteral("LOT-B"), QDate(2026, 3, 5), QStringLiteral("9.1.0.2")};

enum class Kind {
    Live,   // a passed test stored at the end of the test
    Failed, // a failed test: register row and a FAIL results row keyed by the update time
    Stored, // the same test downloaded as a record the dock stored on its own
};

// Per station and per round, the writers get kEvents event records and kSessions sessions of
// kSessionRecords data records each. checkRound expects exactly these counts, so changing one
// constant changes both the write and the check.
constexpr int kEvents = 4;
constexpr int kSessions = 2;
constexpr int kSessionRecords = 20;

const QDateTime kBase(QDate(2026, 5, 6), QTime(7, 0, 0));

// The instrument and the moments that both stations write in one round; checkRound derives every
// natural key it queries from these values.
struct Round
{
    quint32 Serial = 0;
    QDateTime TestTime;
    QDateTime UpdateTime;
    // Event k starts k+1 hours before the test: k = 0 gives one hour before, k = 3 four hours
    // before. The kEvents starts are therefore distinct and all fall before TestTime.
    QDateTime EventStart(int k) const { return TestTime.addSecs(-3600 * (k + 1)); }
    QDateTime SessionsFrom() const { return TestTime.addDays(-10); }
};

// Each round gets a serial and a minute of its own, so rounds never share keys. For example, n = 3
// with firstSerial 600000 gives serial 600003, a test three minutes after kBase and an update time
// 30 seconds later.
Round round(int n, quint32 firstSerial)
{
    Round r;
    r.Serial = firstSerial + quint32(n);
    r.TestTime = kBase.addSecs(60 * n);
    r.UpdateTime = r.TestTime.addSecs(30);
    return r;
}

// Both the end-of-test job and the download store this text. checkRound matches a results row's
// Test_Report against it to tell which station wrote the row.
QString reportOf(const Station& s)
{
    return QStringLiteral("Test report of ") + s.Name;
}

// Everything one station stores for the round's instrument; problems are empty when every write
// was committed and no line a user sees speaks of a failure.
QStringList storeAll(const TDBSettings& db, Kind kind, const Station& st, const Round& rd)
{
    QStringList problems;
    QStringList lines;
    // Every line that the job and the log writers report is collected here and scanned at the end
    // for failure words.
    const LogFn log = [&](const QString& l) { lines << l; };
    TestRecord rec = vx8::test::passedRecord(rd.Serial, rd.TestTime);
    // The Failed kind is the same fixture record as Live, with bit 0x8000 of PassFailFlags
    // cleared.
    if (kind == Kind::Failed) {
        rec.PassFailFlags &= quint16(~0x8000);
    }
    // The fixture's flag is false only for the Stored kind. The station's dock, lot, version and
    // day then overwrite the fixture's values, so every row this station writes carries its own
    // markers.
    InstrumentRecordInput in = vx8::test::recordInput(rec, kind != Kind::Stored);
    in.Dock.DockSerial = st.DockSerial;
    in.Dock.DockDescription = st.Name;
    in.Settings.CalGasLotNum = st.Lot;
    in.Settings.ProgramVersionFull = st.Version;
    in.Today = st.Today;

    // The Stored kind goes through the download's single-record write, on a connection of its own.
    // Any outcome other than Stored is reported as a problem, together with the writer's error
    // text.
    if (kind == Kind::Stored) {
        DockDownloadOptions opt;
        opt.Db = db;
        opt.DBConnected = true;
        opt.DockSerial = st.DockSerial;
        opt.DockDescription = st.Name;
        opt.Settings = in.Settings;
        db::Connection c(db);
        const StoredRecordWrite w = StoredRecordDownload::WriteRecord(c, rec, SerialText(rd.Serial), opt,
                                                                      QStringLiteral("7.56"), reportOf(st));
        if (w.outcome != StoredRecordOutcome::Stored) {
            problems << QStringLiteral("stored record not committed: ") + w.error;
        }
    } else {
        // Live and Failed go through the end-of-test job. The snapshot carries the update time,
        // which keys a failed test's results row.
        TestSnapshot snap;
        snap.InstrSerial = rd.Serial;
        snap.TestCompleted = true;
        snap.Instrument = in;
        snap.TestReport = reportOf(st);
        snap.UpdateTime = rd.UpdateTime;
        DatabaseJobOptions opt;
        opt.Db = db;
        opt.DBConnected = true;
        // A no-op Sleep means any retry inside the job does not pause, so the two stations stay
        // close together in time.
        opt.Sleep = [](std::chrono::milliseconds) {};
        const DatabaseJobOutcome out = DatabaseUpdateJob(snap, opt, log).Run();
        // The job counts as a success only if it stored both parts directly. A copy kept in the
        // outbox, or any warning, is reported as a problem even when the rows were written.
        if (!out.ResultsStored || !out.InstrumentRowsStored || out.KeptInOutbox || !out.Warnings.isEmpty()) {
            problems << QStringLiteral("end-of-test job: results %1, instrument rows %2, warnings %3")
                            .arg(out.ResultsStored)
                            .arg(out.InstrumentRowsStored)
                            .arg(out.Warnings.join(u'|'));
        }
    }

    // The event and session writers run for every kind, after the record write, against the same
    // serial that the other station is writing.
    InstrumentLogWriter logs(db);
    EventLogInput events;
    events.InstrSerial = rd.Serial;
    events.ProgramVersionFull = st.Version;
    for (int k = 0; k < kEvents; ++k) {
        events.Events << vx8::test::eventRecord(rd.EventStart(k), 60 + k);
    }
    const LogProgress progress{log, {}, {}};
    const LogWriteResult ev = logs.AddEventsToDb(events, progress);
    // The other station may already have written the same events, so this station can count them
    // as skipped. AllStored must hold, and new plus skipped must cover all kEvents records.
    if (!ev.AllStored() || ev.New + ev.Skipped != kEvents) {
        problems << QStringLiteral("events: new %1, skipped %2, failed %3").arg(ev.New).arg(ev.Skipped).arg(ev.Failed);
    }
    SessionLogInput sessions = vx8::test::sessions(kSessions, kSessionRecords, rd.Serial, rd.SessionsFrom());
    sessions.ProgramVersionFull = st.Version;
    const LogWriteResult ses = logs.AddSesDataToDb(sessions, progress);
    // The same accounting applies to sessions: each of the kSessions sessions must be either new
    // or skipped.
    if (!ses.AllStored() || ses.New + ses.Skipped != kSessions) {
        problems << QStringLiteral("sessions: new %1, skipped %2, failed %3").arg(ses.New).arg(ses.Skipped).arg(ses.Failed);
    }
    // A line that a user would see counts as a problem if it contains FAIL or ERROR. The station
    // name is added so the report shows which side logged it.
    for (const QString& l : std::as_const(lines)) {
        if (l.contains(QLatin1String("FAIL")) || l.contains(QLatin1String("ERROR"))) {
            problems << QStringLiteral("%1 logged: %2").arg(st.Name, l);
        }
    }
    return problems;
}

// A station on a thread of its own.
class StationThread
{
public:
    // The thread starts inside the constructor and writes m_problems. That member is declared
    // before m_thread, so it is constructed before the thread can touch it.
    explicit StationThread(std::function<QStringList()> work)
        : m_thread(QThread::create([this, work = std::move(work)] { m_problems = work(); }))
    {
        m_thread->start();
    }
    // The destructor waits with no deadline, so the thread never outlives the latch, round and
    // settings that the work lambda captures by reference.
    ~StationThread() { m_thread->wait(); }
    // Returns false if the thread is still running after ms milliseconds; the thread keeps running
    // in that case.
    bool finish(int ms) { return m_thread->wait(QDeadlineTimer(ms)); }
    bool isFinished() const { return m_thread->isFinished(); }
    // Returns a copy. It holds the station's result only after finish has returned true, because
    // until then the thread may still be writing it.
    QStringList problems() const { return m_problems; }

private:
    QStringList m_problems;
    std::unique_ptr<QThread> m_thread;
};

// Which station a row's telling values come from: "A", "B", or a description of the mix.
QString stationOf(const QStringList& values, const QStringList& ofA, const QStringList& ofB)
{
    // Whole lists are compared in order. For example, A's date paired with B's comment matches
    // neither station and comes back as "mixed: …", which fromOne reports.
    if (values == ofA) {
        return QStringLiteral("A");
    }
    if (values == ofB) {
        return QStringLiteral("B");
    }
    return QStringLiteral("mixed: ") + values.join(u'|');
}

// Reads the columns in the order given, so the list lines up with the expected lists, which are
// built in the same order.
QStringList texts(const db::Row& row, const QStringList& columns)
{
    QStringList out;
    for (const QString& c : columns) {
        out << row.text(c);
    }
    return out;
}

// Every natural key of the round has exactly one row, each row's values come from one station
// (station A stored it as kindA, station B as kindB).
QStringList checkRound(db::Connection& c, Kind kindA, Kind kindB, const Round& rd)
{
    QStringList bad;
    const QString serial = SerialText(rd.Serial);
    // Mismatches are collected as text instead of failing at once, so one round reports every
    // broken table together.
    auto expect = [&](const QString& what, int got, int want) {
        if (got != want) {
            bad << QStringLiteral("%1: %2 rows, expected %3").arg(what).arg(got).arg(want);
        }
    };
    // A row passes as long as it comes wholly from A or wholly from B; which station wins the race
    // does not matter.
    auto fromOne = [&](const QString& what, const QString& station) {
        if (station.startsWith(QLatin1String("mixed"))) {
            bad << what + QStringLiteral(" ") + station;
        }
    };
    const QLocale locale(QLocale::English, QLocale::UnitedKingdom);
    // Builds the expected placed date and Comments text for one station. The comment uses the UK
    // English short date format, so changing the locale changes the expected text.
    auto placed = [&](const Station& s, Kind kind) {
        // The download's register row is placed in service on the day it runs.
        const QDate day = kind == Kind::Stored ? QDate::currentDate() : s.Today;
        return QStringList{day.toString(Qt::ISODate),
                           QStringLiteral("Placed in Service on ") + locale.toString(day, QLocale::ShortFormat)};
    };

    const db::Rows instr = c.query(
        QStringLiteral("SELECT InstrPlaceInService::date AS placed, Comments FROM Instrument_information "
                       "WHERE Instrument_type = 'K7' AND Serial_Number = $1"),
        {serial});
    // Exactly one register row per serial is expected, whatever the two kinds are.
    expect(QStringLiteral("Instrument_information"), instr.size(), 1);
    for (const db::Row& r : instr) {
        fromOne(QStringLiteral("Instrument_information"),
                stationOf(texts(r, {QStringLiteral("placed"), QStringLiteral("Comments")}), placed(kA, kindA),
                          placed(kB, kindB)));
    }

    // The data rows pair Failed only with Failed, so kindA alone decides whether the test passed.
    const bool passed = kindA != Kind::Failed;
    const db::Rows kor7 = c.query(
        QStringLiteral("SELECT SystemCode, DockID, ControllerID FROM kor7 WHERE Serial_Number = $1 AND Date_Time = $2"),
        {serial, rd.TestTime});
    // Only a passed test has a kor7 row, keyed by serial and test time.
    expect(QStringLiteral("kor7"), kor7.size(), passed ? 1 : 0);
    // The expected SystemCode, DockID and ControllerID. ControllerID is "VX8 Dock " followed by
    // the same DockSerialFive text as DockID.
    auto kor7Of = [](const Station& s) {
        return QStringList{ResultsSystemCode(s.Name, s.DockSerial), DockSerialFive(s.DockSerial),
                           QStringLiteral("VX8 Dock ") + DockSerialFive(s.DockSerial)};
    };
    // Stays empty when there is no kor7 row, as in the failed case, which turns off the
    // kor7/SensorData cross-check below.
    QString kor7Station;
    for (const db::Row& r : kor7) {
        kor7Station = stationOf(texts(r, {QStringLiteral("SystemCode"), QStringLiteral("DockID"),
                                          QStringLiteral("ControllerID")}),
                                kor7Of(kA), kor7Of(kB));
        fromOne(QStringLiteral("kor7"), kor7Station);
    }

    // Rows are grouped per sensor key. If both stations had written the same key, n would be 2,
    // and min and max of code or lot would differ, producing a mixed list.
    const db::Rows sensors = c.query(
        QStringLiteral("SELECT Sensor_Name, Sensor_Serial, count(*) AS n, min(SystemCode) AS code, "
                       "max(SystemCode) AS code2, min(CalGasLotNum) AS lot, max(CalGasLotNum) AS lot2 FROM SensorData "
                       "WHERE Date_Time = $1 AND Instrument_Type = 'K7' AND Instr_Serial_Number = $2 "
                       "GROUP BY Sensor_Name, Sensor_Serial"),
        {rd.TestTime, serial});
    // A passed test is expected to have three sensor keys, which comes from the sensors in the
    // fixture's passed record.
    expect(QStringLiteral("SensorData keys"), sensors.size(), passed ? 3 : 0);
    auto sensorOf = [](const Station& s) {
        const QString code = SensorSystemCode(s.Name, s.DockSerial);
        // For a group written by one station, min equals max, so the expected list repeats the
        // code and the lot.
        return QStringList{code, code, s.Lot, s.Lot};
    };
    for (const db::Row& r : sensors) {
        expect(QStringLiteral("SensorData ") + r.text(QStringLiteral("Sensor_Name")), r.toInt(QStringLiteral("n")), 1);
        const QString station = stationOf(texts(r, {QStringLiteral("code"), QStringLiteral("code2"), QStringLiteral("lot"),
                                                    QStringLiteral("lot2")}),
                                          sensorOf(kA), sensorOf(kB));
        fromOne(QStringLiteral("SensorData"), station);
        // The calibration row and its sensor rows are one transaction: one station wrote both.
        if (!kor7Station.isEmpty() && station != kor7Station) {
            bad << QStringLiteral("kor7 from %1 but SensorData from %2").arg(kor7Station, station);
        }
    }

    // A passed test's results row is keyed by the test time, a failed one's by the update time,
    // which round() sets 30 seconds later.
    const QDateTime resultsTime = passed ? rd.TestTime : rd.UpdateTime;
    const db::Rows results = c.query(
        QStringLiteral("SELECT SystemCode, Test_Report, Result FROM results WHERE date_time = $1 AND model = 15 AND "
                       "serial_number = $2"),
        {resultsTime, serial});
    expect(QStringLiteral("results"), results.size(), 1);
    // A second count over the whole serial catches a stray results row stored under the other time
    // key.
    expect(QStringLiteral("results of the instrument"),
           count(c, QStringLiteral("SELECT count(*) AS n FROM results WHERE serial_number = $1"), {serial}), 1);
    for (const db::Row& r : results) {
        if (r.text(QStringLiteral("Result")) != (passed ? QLatin1String("PASS") : QLatin1String("FAIL"))) {
            bad << QStringLiteral("results row says ") + r.text(QStringLiteral("Result"));
        }
        const QString report = r.text(QStringLiteral("Test_Report"));
        // The report and the SystemCode must name the same station. An unknown code, or a report
        // from the other station, is flagged.
        const QString fromReport = report == reportOf(kA)   ? QStringLiteral("A")
                                   : report == reportOf(kB) ? QStringLiteral("B")
                                                            : QString();
        const QString code = r.text(QStringLiteral("SystemCode"));
        const QString fromCode = code == ResultsSystemCode(kA.Name, kA.DockSerial)   ? QStringLiteral("A")
                                 : code == ResultsSystemCode(kB.Name, kB.DockSerial) ? QStringLiteral("B")
                                                                                      : QString();
        if (fromCode.isEmpty() || fromReport != fromCode) {
            bad << QStringLiteral("results row mixed: %1 / %2").arg(code, report.left(40));
        }
    }

    // Each event start must have exactly one eventdata row with 2 eventsensors rows under its
    // evtidx. value_or(-1) turns a missing index into a key that matches no row, so the count
    // reports 0.
    for (int k = 0; k < kEvents; ++k) {
        const db::Rows ev = c.query(QStringLiteral("SELECT evtidx, comments FROM eventdata WHERE instr_serial_number = $1 "
                                                   "AND starttime = $2"),
                                    {serial, rd.EventStart(k)});
        expect(QStringLiteral("eventdata %1").arg(k), ev.size(), 1);
        for (const db::Row& r : ev) {
            expect(QStringLiteral("eventsensors %1").arg(k),
                   count(c, QStringLiteral("SELECT count(*) AS n FROM eventsensors WHERE evtidx = $1"),
                         {r.integer(QStringLiteral("evtidx")).value_or(-1)}),
                   2);
            fromOne(QStringLiteral("eventdata"), stationOf(texts(r, {QStringLiteral("comments")}),
                                                           {InstrumentLogWriter::CommentsText(kA.Version)},
                                                           {InstrumentLogWriter::CommentsText(kB.Version)}));
        }
    }
    // This total catches events stored under start times other than the kEvents expected ones.
    expect(QStringLiteral("eventdata of the instrument"),
           count(c, QStringLiteral("SELECT count(*) AS n FROM eventdata WHERE instr_serial_number = $1"), {serial}), kEvents);

    // Each of the kSessions sessions must have 4 sessensors rows and kSessionRecords dldata rows
    // under its sesidx.
    const db::Rows ses =
        c.query(QStringLiteral("SELECT sesidx, starttime, comments FROM sesdata WHERE instr_serial_number = $1"), {serial});
    expect(QStringLiteral("sesdata"), ses.size(), kSessions);
    // Collects distinct start texts. Two rows with the same start would leave fewer than kSessions
    // entries in the set.
    QSet<QString> starts;
    for (const db::Row& r : ses) {
        starts << r.text(QStringLiteral("starttime"));
        const qint64 key = r.integer(QStringLiteral("sesidx")).value_or(-1);
        expect(QStringLiteral("sessensors"),
               count(c, QStringLiteral("SELECT count(*) AS n FROM sessensors WHERE sesidx = $1"), {key}), 4);
        expect(QStringLiteral("dldata"), count(c, QStringLiteral("SELECT count(*) AS n FROM dldata WHERE sesidx = $1"), {key}),
               kSessionRecords);
        fromOne(QStringLiteral("sesdata"), stationOf(texts(r, {QStringLiteral("comments")}),
                                                     {InstrumentLogWriter::CommentsText(kA.Version)},
                                                     {InstrumentLogWriter::CommentsText(kB.Version)}));
    }
    expect(QStringLiteral("session starts"), int(starts.size()), kSessions);
    return bad;
}

} // namespace

// Registers Kind as a metatype, which QTest needs in order to use it as a data column type.
Q_DECLARE_METATYPE(Kind)

class TstConcurrentWriters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameKeysAtTheSameMoment_data();
    void sameKeysAtTheSameMoment();
    void otherInstrumentsDoNotWait();
    void lockNotGrantedInTimeIsTriedAgain();
};

void TstConcurrentWriters::initTestCase()
{
    // Every test below needs the PostgreSQL fixture; if it did not load, the run stops here with
    // the fixture's error.
    QVERIFY2(vx8::test::PgTestServer::instance().loaded(), qPrintable(vx8::test::PgTestServer::instance().error()));
}

void TstConcurrentWriters::sameKeysAtTheSameMoment_data()
{
    QTest::addColumn<Kind>("kindA");
    QTest::addColumn<Kind>("kindB");
    QTest::newRow("the same passed test at both stations") << Kind::Live << Kind::Live;
    QTest::newRow("the same failed test at both stations") << Kind::Failed << Kind::Failed;
    QTest::newRow("live test at one, stored record at the other") << Kind::Live << Kind::Stored;
}

void TstConcurrentWriters::sameKeysAtTheSameMoment()
{
    QFETCH(Kind, kindA);
    QFETCH(Kind, kindB);
    // Each data row gets a fresh scratch database, so its 50 rounds start from empty tables.
    ScratchDatabase sdb(ScratchDatabase::Guards::Dropped);
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    const TDBSettings db = sdb.settings();
    // The check connection is separate from the stations' own connections and is reused for every
    // round.
    db::Connection check(db);
    constexpr int kRounds = 50;
    QStringList bad;
    // The loop stops after the first round that reports anything, which keeps the failure message
    // to one round.
    for (int n = 0; n < kRounds && bad.isEmpty(); ++n) {
        const Round rd = round(n, 600000);
        // A new latch each round, since a std::latch cannot be reset. Each station blocks in
        // arrive_and_wait until both have arrived, so both begin storeAll together.
        std::latch start(2);
        StationThread a([&] {
            start.arrive_and_wait();
            return storeAll(db, kindA, kA, rd);
        });
        StationThread b([&] {
            start.arrive_and_wait();
            return storeAll(db, kindB, kB, rd);
        });
        // A deadlock the server did not break would keep a station here.
        QVERIFY2(a.finish(vx8::test::scaled(120000)) && b.finish(vx8::test::scaled(120000)),
                 qPrintable(QStringLiteral("round %1 did not end").arg(n)));
        // Both stations' own problems are gathered first, then the rows left in the database are
        // checked.
        for (const QString& p : a.problems() + b.problems()) {
            bad << QStringLiteral("round %1: %2").arg(n).arg(p);
        }
        for (const QString& p : checkRound(check, kindA, kindB, rd)) {
            bad << QStringLiteral("round %1: %2").arg(n).arg(p);
        }
    }
    QVERIFY2(bad.isEmpty(), qPrintable(bad.join(u'\n')));
}

void TstConcurrentWriters::otherInstrumentsDoNotWait()
{
    ScratchDatabase sdb(ScratchDatabase::Guards::Dropped);
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    const TDBSettings db = sdb.settings();
    // x and y share every moment and differ only in serial, so only the serial separates their
    // lock keys.
    const Round x = round(0, 700000);
    Round y = x;
    y.Serial = 700001;

    // A third station in the middle of storing instrument x: its transaction holds every key of x.
    db::Connection holder(db);
    // Transaction-level advisory locks are held until this transaction commits or rolls back.
    QVERIFY(holder.exec(QStringLiteral("BEGIN")));
    // The results key uses TestTime because x is stored as a passed Live test.
    QStringList keys{RecordLocks::Instrument(InstrumentTypeK7, SerialText(x.Serial)),
                     RecordLocks::Kor7(SerialText(x.Serial), x.TestTime),
                     RecordLocks::Results(x.TestTime, ModelKor7, SerialText(x.Serial))};
    for (int k = 0; k < kEvents; ++k) {
        keys << RecordLocks::Event(InstrumentTypeK7, SerialText(x.Serial), x.EventStart(k));
    }
    for (const QString& key : std::as_const(keys)) {
        // advisoryKey turns each key text into the bigint that PostgreSQL's advisory lock
        // functions take.
        QVERIFY(holder.exec(QStringLiteral("SELECT pg_advisory_xact_lock($1::bigint)"), {db::Connection::advisoryKey(key)}));
    }

    // Instrument y, same moments: stored completely while x's keys are held.
    {
        // The inner scope makes the StationThread's destructor wait before y's rows are checked.
        StationThread other([&] { return storeAll(db, Kind::Live, kA, y); });
        QVERIFY2(other.finish(vx8::test::scaled(120000)), "the writer of another instrument waited");
        QVERIFY2(other.problems().isEmpty(), qPrintable(other.problems().join(u'\n')));
    }
    db::Connection check(db);
    QVERIFY2(checkRound(check, Kind::Live, Kind::Live, y).isEmpty(), qPrintable(checkRound(check, Kind::Live, Kind::Live, y).join(u'\n')));

    // Instrument x waits for the holder's transaction, and goes on when it ends.
    StationThread same([&] { return storeAll(db, Kind::Live, kB, x); });
    // Counts backends in this database that are waiting on an advisory lock. Exactly one is
    // expected: the station blocked on x.
    const QString waiting = QStringLiteral(
        "SELECT count(*) AS n FROM pg_stat_activity WHERE datname = current_database() AND wait_event_type = 'Lock' "
        "AND wait_event = 'advisory'");
    QTRY_VERIFY_WITH_TIMEOUT(count(check, waiting, {}) == 1, vx8::test::scaled(30000));
    // The station must still be blocked, and no kor7 row for x may exist yet, showing it wrote
    // nothing while the keys were held.
    QVERIFY(!same.isFinished());
    QCOMPARE(count(check, QStringLiteral("SELECT count(*) AS n FROM kor7 WHERE Serial_Number = $1"), {SerialText(x.Serial)}),
             0);
    // COMMIT releases every lock the holder took, so the waiting station can go on and store x in
    // full.
    QVERIFY(holder.exec(QStringLiteral("COMMIT")));
    QVERIFY(same.finish(vx8::test::scaled(120000)));
    QVERIFY2(same.problems().isEmpty(), qPrintable(same.problems().join(u'\n')));
    QVERIFY2(checkRound(check, Kind::Live, Kind::Live, x).isEmpty(), qPrintable(checkRound(check, Kind::Live, Kind::Live, x).join(u'\n')));
}

void TstConcurrentWriters::lockNotGrantedInTimeIsTriedAgain()
{
    ScratchDatabase sdb(ScratchDatabase::Guards::Dropped);
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    const Round rd = round(0, 800000);
    const QString serial = SerialText(rd.Serial);

    // Every connection of the program gives up on a lock after a while.
    db::Connection writerConn(sdb.settings());
    // The connection's lock_timeout must equal LockWaitSeconds. PostgreSQL shows 60 seconds as
    // "1min", hence the replace: with 60 the expected "60s" becomes "1min", while other values
    // stay as "Ns".
    QCOMPARE(writerConn.query(QStringLiteral("SHOW lock_timeout")).first().text(QStringLiteral("lock_timeout")),
             QStringLiteral("%1s").arg(db::Connection::LockWaitSeconds).replace(QLatin1String("60s"), QLatin1String("1min")));

    // A station that went quiet in the middle of the same results row.
    db::Connection holder(sdb.settings());
    QVERIFY(holder.exec(QStringLiteral("BEGIN")));
    // The holder takes the results key at UpdateTime, because the record below is a failed one,
    // which is keyed by update time.
    QVERIFY(holder.exec(QStringLiteral("SELECT pg_advisory_xact_lock($1::bigint)"),
                        {db::Connection::advisoryKey(RecordLocks::Results(rd.UpdateTime, ModelKor7, serial))}));

    // A short timeout makes the writer give up after 300 ms instead of the program's usual wait.
    QVERIFY(writerConn.exec(QStringLiteral("SET lock_timeout = '300ms'")));
    TestSnapshot snap;
    snap.InstrSerial = rd.Serial;
    snap.TestCompleted = true;
    TestRecord rec = vx8::test::passedRecord(rd.Serial, rd.TestTime);
    rec.PassFailFlags &= quint16(~0x8000);
    snap.Instrument = vx8::test::recordInput(rec, true);
    snap.UpdateTime = rd.UpdateTime;
    ResultsWriter writer(writerConn);
    // The first attempt runs into the timeout. It reports Unreachable, classifies the error as
    // Busy and keeps PostgreSQL's lock_not_available state 55P03.
    QCOMPARE(int(writer.WriteResultsRow(snap, 1)), int(WriteOutcome::Unreachable));
    QCOMPARE(int(writerConn.lastErrorKind()), int(db::ErrorKind::Busy));
    QCOMPARE(writerConn.lastSqlState(), QStringLiteral("55P03"));
    // Nothing of it stayed: the register row went back with the transaction.
    QCOMPARE(count(writerConn, QStringLiteral("SELECT count(*) AS n FROM Instrument_information WHERE Serial_Number = $1"),
                   {serial}),
             0);

    QVERIFY(holder.exec(QStringLiteral("COMMIT")));
    // Once the holder has committed, the second attempt on the same connection stores exactly one
    // results row.
    QCOMPARE(int(writer.WriteResultsRow(snap, 2)), int(WriteOutcome::Stored));
    QCOMPARE(count(writerConn, QStringLiteral("SELECT count(*) AS n FROM results WHERE serial_number = $1"), {serial}), 1);
}

QTEST_GUILESS_MAIN(TstConcurrentWriters)
#include "tst_concurrentwriters.moc"
