// The dock's stored test records downloaded into the results database by the frame's start-up,
// and the end-of-test job with the clearing of the dock's record, against the simulated dock over
// loopback TCP and the real PostgreSQL fixture.

#include "../dockframe/RecordingView.h"
#include "DbFixtures.h"
#include "PgTestServer.h"
#include "RecordFixtures.h"
#include "SimScenario.h"
#include "TestFrameHost.h"
#include "TestSupport.h"

#include "common/Prompter.h"
#include "dockframe/DockController.h"
#include "dockframe/DockDatabaseTask.h"
#include "dockframe/DockLinkAdapter.h"
#include "dockframe/DockRecordsPort.h"
#include "docklink/CalderwickVX8Dock.h"
#include "docklink/DockCodec.h"
#include "records/StoredRecordDownload.h"
#include "sim/SimServer.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace vx8;
using namespace vx8::records;
using vx8::test::scaled;
using vx8::test::closedPort;
using vx8::test::ScratchDatabase;
using vx8::test::count;

namespace {

// Records what the download shows, so tests can compare messages and last actions, and count how
// often a download began and ended.
struct RecordingRecordsView : StoredRecordView
{
    QStringList messages, lastActions, info;
    int begun = 0, ended = 0;
    void ShowLastAction(const QString& t) override { lastActions << t; }
    void ShowMessage(const QString& t) override { messages << t; }
    void BeginDownload(const QString&, int) override { ++begun; }
    void CurrentRecordInfo(const QString& t) override { info << t; }
    void EndDownload() override { ++ended; }
};

// Builds a stored record for the simulated dock, with two sensors in slots 0 and 3. The tests pass
// 0x8000 as the flags for records they treat as passed and 0 for failed ones.
QJsonObject storedRecord(int serial, const QString& time, int passFail)
{
    return QJsonObject{{QStringLiteral("InstrumentSerial"), serial},
                       {QStringLiteral("TestTime"), time},
                       {QStringLiteral("PassFailFlags"), passFail},
                       {QStringLiteral("InstrumentVersion"), 123},
                       {QStringLiteral("Sensors"),
                        QJsonArray{QJsonObject{{QStringLiteral("Slot"), 0}, {QStringLiteral("SensorSerial"), 7001},
                                               {QStringLiteral("SensorType"), 11}},
                                   QJsonObject{{QStringLiteral("Slot"), 3}, {QStringLiteral("SensorSerial"), 7004},
                                               {QStringLiteral("SensorType"), 101}}}}};
}

// One frame's logic with its link to one simulated dock, its stored-record download plugged into
// the start-up.
struct Rig
{
    // Members are declared in dependency order. services is built from prompter and host, and
    // settings refers to host.settings. The unique_ptrs are destroyed in reverse order, so frame
    // goes before port and recordsPort, and those go before link.
    sim::SimServer sim;
    UnattendedPrompter prompter;
    test::TestFrameHost host;
    DockFrameServices services{prompter, host};
    RecordingView view;
    RecordingRecordsView recordsView;
    std::unique_ptr<TCalderwickVX8Dock> link;
    std::unique_ptr<DockLinkAdapter> port;
    std::unique_ptr<DockRecordsPort> recordsPort;
    std::unique_ptr<TDockController> frame;
    DockFrameSettings& settings = host.settings;
    DockDownloadOptions options;
    DockDownloadResult result;
    bool downloaded = false;

    bool start(QJsonObject dockSpec, const TDBSettings& db, QString* error)
    {
        prompter.setEcho(false);
        // The serial is fixed at 10001, the same value that options.DockSerial and the transcript
        // lookup in commands() use.
        dockSpec[QStringLiteral("serial")] = 10001;
        const QJsonObject scenario = test::simScenario(QJsonArray{dockSpec}, 0.01, test::freshLoopbackAddress(150));
        if (!sim.loadScenario(scenario, error) || !sim.start(error)) {
            return false;
        }
        // port and recordsPort wrap the same link, which talks to the simulated dock's address and
        // ports.
        link = std::make_unique<TCalderwickVX8Dock>(nullptr, &prompter);
        link->SetEthernetAddress(sim.dock(0)->address().toString());
        link->SetPorts(sim.dock(0)->controlPort(), sim.dock(0)->dataPort());
        port = std::make_unique<DockLinkAdapter>(link.get());
        recordsPort = std::make_unique<DockRecordsPort>(link.get());
        frame = std::make_unique<TDockController>(&view, services);
        frame->SetLink(port.get());
        // Short timeouts and pauses keep a start-up against the simulator quick.
        settings.DockTimeout = 2;
        frame->FreeDockWindow = std::chrono::milliseconds(1500);
        frame->RetryPause = std::chrono::milliseconds(200);
        options.Db = db;
        options.DBConnected = true;
        options.DockSerial = 10001;
        options.Settings.ProgramVersionFull = QStringLiteral("3.1.0.7");
        options.ConnectTimeoutSeconds = 3;
        // The frame's start-up calls this hook. options is read only when the download runs, so
        // tests can change it between start and startUp.
        frame->DockDownload = [this]() -> QCoro::Task<bool> { return download(); };
        return true;
    }

    QCoro::Task<bool> download()
    {
        // The result is kept and downloaded is set, so a test can tell whether the start-up ran
        // the download at all and what it returned.
        StoredRecordDownload d(*recordsPort, recordsView, options);
        result = co_await d.DockDownload();
        downloaded = true;
        co_return result.Ok;
    }

    bool startUp()
    {
        bool done = false, ok = false;
        // Start-up runs only if enabling succeeded. ok therefore stays false when enabling fails,
        // as well as when start-up returns false.
        auto runner = [](Rig* r, bool* done, bool* ok) -> QCoro::Task<void> {
            const bool enabled = co_await r->frame->DockEnable();
            if (enabled) {
                *ok = co_await r->frame->DockStartUp(true, QString(), 0);
            }
            *done = true;
        };
        auto t = runner(this, &done, &ok);
        // done and ok point to locals, which stay valid while qWaitFor keeps the event loop
        // running until the coroutine sets done or the scaled timeout runs out.
        if (!QTest::qWaitFor([&]() { return done; }, scaled(60000))) {
            qWarning("start-up did not end");
            return false;
        }
        return ok;
    }

    QStringList commands() const
    {
        QStringList out;
        // Takes the first three bytes of every message the dock received on its control channel,
        // which gives command codes such as CLT, STD and WEE that the tests look for.
        for (const auto& e : const_cast<sim::SimServer&>(sim).transcript().entriesFor(10001, QStringLiteral("control"),
                                                                                       QStringLiteral("in"))) {
            out << QString::fromLatin1(e.bytes.left(3));
        }
        return out;
    }
};

} // namespace

class TstDockDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void storedRecordsBecomeRows_data();
    void storedRecordsBecomeRows();
    void corruptRecordCountInitialisesMemory();
    void endOfTestJobThenClearing_data();
    void endOfTestJobThenClearing();
};

void TstDockDownload::initTestCase()
{
    QVERIFY2(vx8::test::PgTestServer::instance().loaded(), qPrintable(vx8::test::PgTestServer::instance().error()));
}

void TstDockDownload::storedRecordsBecomeRows_data()
{
    QTest::addColumn<QString>("database"); // up, stopped, not found, refuses kor7
    QTest::addColumn<int>("results");
    QTest::addColumn<bool>("cleared");
    QTest::addColumn<QString>("message");
    QTest::newRow("database up") << QStringLiteral("up") << 3 << true << QString();
    QTest::newRow("database stopped") << QStringLiteral("stopped") << 0 << false
                                      << QStringLiteral("No Database Connection Established");
    QTest::newRow("database not found at start-up") << QStringLiteral("not found") << 0 << false
                                                    << QStringLiteral("Database was NOT Found");
    // With one calibration record refused, only two of the three records become results, and the
    // dock is not cleared.
    QTest::newRow("one calibration record refused") << QStringLiteral("refuses") << 2 << false << QString();
}

void TstDockDownload::storedRecordsBecomeRows()
{
    QFETCH(QString, database);
    QFETCH(int, results);
    QFETCH(bool, cleared);
    QFETCH(QString, message);
    ScratchDatabase sdb;
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    // The check constraint makes the kor7 insert fail for instrument 1002, whose serial text is
    // nine digits with leading zeros.
    if (database == QLatin1String("refuses")) {
        QVERIFY(sdb.exec(QStringLiteral("ALTER TABLE kor7 ADD CONSTRAINT refuse CHECK (Serial_Number <> '000001002')")));
    }
    Rig rig;
    QString error;
    // Records 1001 and 1002 carry the passed flag; record 1003 has flags 0 and becomes the FAIL
    // row.
    const QJsonObject dock{{QStringLiteral("storedRecords"),
                            QJsonArray{storedRecord(1001, QStringLiteral("2026-01-05T09:00:00"), 0x8000),
                                       storedRecord(1002, QStringLiteral("2026-01-05T10:00:00"), 0x8000),
                                       storedRecord(1003, QStringLiteral("2026-01-05T11:00:00"), 0)}}};
    QVERIFY2(rig.start(dock, sdb.settings(), &error), qPrintable(error));
    // A closed port stands for a stopped server, and DBConnected false for a database that was not
    // found at start-up.
    if (database == QLatin1String("stopped")) {
        rig.options.Db.ServerPort = closedPort();
    } else if (database == QLatin1String("not found")) {
        rig.options.DBConnected = false;
    }
    QVERIFY(rig.startUp());
    QVERIFY(rig.downloaded);
    // All three records are counted in every case. CLT is sent only when the dock was cleared;
    // otherwise the simulated dock keeps all three records.
    QCOMPARE(rig.result.Records, 3);
    QCOMPARE(rig.result.Cleared, cleared);
    QCOMPARE(rig.commands().contains(QStringLiteral("CLT")), cleared);
    QCOMPARE(rig.sim.dock(0)->storedRecords().size(), cleared ? 0 : 3);
    if (!message.isEmpty()) {
        QCOMPARE(rig.recordsView.messages, QStringList{message});
        // When the download stops on a database message, STD is never sent.
        QVERIFY(!rig.commands().contains(QStringLiteral("STD")));
    }
    db::Connection c(sdb.adminSettings());
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM results")), results);
    if (results == 0) {
        return;
    }
    const db::Rows rows = c.query(QStringLiteral("SELECT * FROM results ORDER BY Date_Time"));
    // Ordered by Date_Time, the last row is 1003, the failed record taken at eleven o'clock.
    const db::Row fail = rows.at(rows.size() - 1);
    QCOMPARE(fail.text(QStringLiteral("Serial_Number")), QStringLiteral("000001003"));
    QCOMPARE(fail.text(QStringLiteral("Result")), QStringLiteral("FAIL"));
    QCOMPARE(fail.toDateTime(QStringLiteral("Date_Time")), QDateTime(QDate(2026, 1, 5), QTime(11, 0)));
    QCOMPARE(fail.text(QStringLiteral("SystemCode")), QStringLiteral("VX8 Dock 10001"));
    const QString report = rows.at(0).text(QStringLiteral("Test_Report"));
    QVERIFY(report.startsWith(QStringLiteral("NOTE: The following Test Record was logged in the VX8 Dock in Standalone mode.")));
    QVERIFY(report.contains(QStringLiteral("\nInstrument Serial #: 000001001\n")));
    QVERIFY(report.contains(QStringLiteral("\nDock Firmware: 7.56\n")));
    QVERIFY(report.contains(QStringLiteral("O2 Sensor (007001)")));
    QCOMPARE(rows.at(0).text(QStringLiteral("Result")), QStringLiteral("PASS"));
    // Passed records have their standalone calibration and sensor records; the failed one not.
    const int passedStored = database == QLatin1String("refuses") ? 1 : 2;
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM kor7")), passedStored);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM SensorData")), 2 * passedStored);
    QCOMPARE(c.query(QStringLiteral("SELECT UserID FROM kor7 LIMIT 1")).first().text(QStringLiteral("UserID")),
             QStringLiteral("VX8(Standalone)"));
    // A record that could not be stored in full leaves nothing of itself behind.
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM Instrument_information")), 1 + passedStored);
}

void TstDockDownload::corruptRecordCountInitialisesMemory()
{
    ScratchDatabase sdb;
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    Rig rig;
    QString error;
    // The override makes the dock report 65535 records. The start-up then sends WEE instead of
    // downloading, and leaves RecordCount at 0 and no results rows.
    const QJsonObject dock{{QStringLiteral("recordCountOverride"), 65535},
                           {QStringLiteral("storedRecords"),
                            QJsonArray{storedRecord(1001, QStringLiteral("2026-01-05T09:00:00"), 0x8000)}}};
    QVERIFY2(rig.start(dock, sdb.settings(), &error), qPrintable(error));
    QVERIFY(rig.startUp());
    QVERIFY(rig.result.Initialised);
    const QStringList cmds = rig.commands();
    QVERIFY2(!cmds.contains(QStringLiteral("STD")), qPrintable(cmds.join(u',')));
    QVERIFY(cmds.contains(QStringLiteral("WEE")));
    QCOMPARE(rig.link->DockConfigRecord().RecordCount, quint16(0));
    QVERIFY(rig.recordsView.lastActions.contains(QStringLiteral("Last Action: Initializing Dock 10001 Memory...")));
    db::Connection c(sdb.adminSettings());
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM results")), 0);
}

void TstDockDownload::endOfTestJobThenClearing_data()
{
    QTest::addColumn<bool>("databaseUp");
    QTest::addColumn<int>("result"); // the simulated test's result (0 passes)
    QTest::newRow("passed, database up") << true << 0;
    QTest::newRow("failed, database up") << true << 3;
    QTest::newRow("passed, database stopped") << false << 0;
}

void TstDockDownload::endOfTestJobThenClearing()
{
    QFETCH(bool, databaseUp);
    QFETCH(int, result);
    ScratchDatabase sdb;
    QVERIFY2(sdb.ok(), qPrintable(sdb.error()));
    QTemporaryDir dir;
    Rig rig;
    QString error;
    // The dock holds the record of the test that just ended (it keeps every test it runs).
    const QJsonObject dock{{QStringLiteral("storedRecords"),
                            QJsonArray{storedRecord(456789, QStringLiteral("2026-03-04T10:15:30"), result == 0 ? 0x8000 : 0)}},
                           {QStringLiteral("instrument"), QJsonObject{{QStringLiteral("serial"), 456789}}}};
    QVERIFY2(rig.start(dock, sdb.settings(), &error), qPrintable(error));
    bool enabled = false;
    // Only the dock is enabled, with no start-up, so the download does not run and the record
    // stays on the dock for the job to clear.
    auto enabler = [](Rig* r, bool* enabled) -> QCoro::Task<void> {
        const bool on = co_await r->frame->DockEnable();
        *enabled = on;
    };
    auto t1 = enabler(&rig, &enabled);
    QVERIFY(QTest::qWaitFor([&] { return enabled; }, scaled(20000)));
    const int storedBefore = int(rig.sim.dock(0)->storedRecords().size());
    QCOMPARE(storedBefore, 1);
    // The dock's raw stored record is decoded and becomes the snapshot's record, so the job writes
    // the same test the dock holds.
    const auto record = dock::decodeTestRecord(rig.sim.dock(0)->storedRecords().at(0));
    QVERIFY(record);

    TestSnapshot snap;
    snap.InstrSerial = 456789;
    snap.TestCompleted = true;
    snap.Instrument.Record = *record;
    snap.Instrument.Dock.DockSerial = 10001;
    snap.Instrument.Dock.Config = rig.link->DockConfigRecord();
    snap.Instrument.Image = rig.sim.dock(0)->instrument()->image();
    snap.Instrument.Settings.ProgramVersionFull = QStringLiteral("3.1.0.7");
    snap.TestReport = QStringLiteral("Testing Result:  'as shown'");
    snap.UpdateTime = QDateTime::currentDateTime();
    // The milliseconds are removed, so the update time is a whole second.
    snap.UpdateTime = snap.UpdateTime.addMSecs(-snap.UpdateTime.time().msec());
    DatabaseJobOptions opt;
    opt.Db = sdb.settings();
    if (!databaseUp) {
        opt.Db.ServerPort = closedPort();
    }
    opt.DBConnected = true;
    // A 1 ms backoff and a 2 second connect timeout keep the stopped-database case short. Its
    // results go to the outbox file in the temporary directory.
    opt.Backoff = std::chrono::milliseconds(1);
    opt.ConnectTimeoutSeconds = 2;
    opt.OutboxPath = dir.filePath(QStringLiteral("outbox.dat"));
    TDockDatabaseTask task(*rig.frame);
    // The clearing hook runs the download's ClearAfterTest with the rig's records port, view and
    // options.
    task.ClearDockRecordAfterTest = [&rig]() -> QCoro::Task<bool> {
        StoredRecordDownload d(*rig.recordsPort, rig.recordsView, rig.options);
        co_return co_await d.ClearAfterTest();
    };
    bool finished = false;
    std::optional<bool> cleared;
    // Finished reports whether clearing succeeded. It has no value when no clearing took place,
    // which is the database-down case.
    task.Finished = [&](const DatabaseJobOutcome&, std::optional<bool> c) {
        finished = true;
        cleared = c;
    };
    rig.frame->State().FTestState = TestState::isRemoved;
    task.Start(snap, opt);
    QVERIFY(QTest::qWaitFor([&] { return finished; }, scaled(30000)));
    QVERIFY(rig.view.log.contains(QStringLiteral("Database Update Task Ended.")));
    QVERIFY(rig.frame->State().FIdle);
    QVERIFY(rig.view.log.contains(QStringLiteral("Database Update Task Started...")));

    db::Connection c(sdb.adminSettings());
    const int passed = result == 0 ? 1 : 0;
    // With the database down, the record stays on the dock, the results stay in the outbox, and
    // the user is warned exactly once.
    if (!databaseUp) {
        QVERIFY(!cleared.has_value());
        QCOMPARE(int(rig.sim.dock(0)->storedRecords().size()), storedBefore);
        QVERIFY(task.LastOutcome.KeptInOutbox);
        QVERIFY(rig.view.log.contains(QStringLiteral("Results stored locally, they will be written when the database is back.")));
        QCOMPARE(rig.prompter.records().size(), 1); // the warning, once
        return;
    }
    // With the database up, the dock loses exactly the one record. The results row carries the
    // snapshot's report, and a kor7 row exists only for a passed test.
    QVERIFY(cleared.value_or(false));
    QCOMPARE(int(rig.sim.dock(0)->storedRecords().size()), storedBefore - 1);
    const db::Row row = c.query(QStringLiteral("SELECT * FROM results")).first();
    QCOMPARE(row.text(QStringLiteral("Result")), passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
    QCOMPARE(row.text(QStringLiteral("Test_Report")), snap.TestReport);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM kor7")), passed);
    QCOMPARE(count(c, QStringLiteral("SELECT count(*) AS n FROM Instrument_information")), 1);
    QVERIFY(rig.view.log.contains(QStringLiteral("Results Table Updated...")));
}

QTEST_GUILESS_MAIN(TstDockDownload)
#include "tst_dockdownload.moc"
