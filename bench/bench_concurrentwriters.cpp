// Several workstations storing into one results database: 1 writer, then 8 concurrent writers
// (threads with connections of their own), each storing N instruments (default 100). An
// instrument is what the end of a test and its downloads store: the register, calibration, three
// sensor rows and the PASS results row (the end-of-test job), 20 events, and 2 sessions of 500
// data-logger records of 4 sensors. Every writer has instruments of its own, so the key locks
// never make one wait for another. Prints instruments per second overall and per writer, and the
// ratio of the 8-writer throughput to the 1-writer one.
//
// Needs the throw-away PostgreSQL of the tests:
//   scripts/pg-cluster start build/pgtest && build/bench/bench_concurrentwriters [N] [writers...]
//   scripts/pg-cluster stop build/pgtest

#include "PgTestServer.h"
#include "RecordFixtures.h"

#include "records/DatabaseUpdateJob.h"
#include "records/InstrumentLogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <latch>
#include <memory>
#include <vector>

using namespace vx8;
using namespace vx8::records;

namespace {

constexpr int kEvents = 20;
constexpr int kSessions = 2;
constexpr int kSessionRecords = 500;

struct WriterResult
{
    int Instruments = 0;
    int Failures = 0;
    double Seconds = 0;
};

// Stores instrument `serial` as a workstation does; false when anything was not committed.
bool storeInstrument(const TDBSettings& db, quint32 serial, const QDateTime& testTime, quint32 dockSerial)
{
    TestSnapshot snap;
    snap.InstrSerial = serial;
    snap.TestCompleted = true;
    snap.Instrument = vx8::test::recordInput(vx8::test::passedRecord(serial, testTime), true);
    snap.Instrument.Dock.DockSerial = dockSerial;
    snap.TestReport = QStringLiteral("Benchmark test of %1").arg(serial);
    snap.UpdateTime = testTime.addSecs(60);
    DatabaseJobOptions opt;
    opt.Db = db;
    opt.DBConnected = true;
    const DatabaseJobOutcome out = DatabaseUpdateJob(snap, opt, {}).Run();
    bool ok = out.ResultsStored && out.InstrumentRowsStored;

    InstrumentLogWriter logs(db);
    EventLogInput events;
    events.InstrSerial = serial;
    events.ProgramVersionFull = QStringLiteral("bench");
    for (int k = 0; k < kEvents; ++k) {
        events.Events << vx8::test::eventRecord(testTime.addSecs(-600 * (k + 1)), 60);
    }
    ok = logs.AddEventsToDb(events).New == kEvents && ok;
    SessionLogInput sessions = vx8::test::sessions(kSessions, kSessionRecords, serial, testTime.addDays(-10));
    sessions.ProgramVersionFull = QStringLiteral("bench");
    ok = logs.AddSesDataToDb(sessions).New == kSessions && ok;
    return ok;
}

// One phase: `writers` threads, each storing `perWriter` instruments of its own.
bool phase(int writers, int perWriter, double* overall)
{
    vx8::test::ScratchDatabase sdb(vx8::test::ScratchDatabase::Guards::Dropped);
    if (!sdb.ok()) {
        std::fprintf(stderr, "bench_concurrentwriters: %s\n", qPrintable(sdb.error()));
        return false;
    }
    const TDBSettings db = sdb.settings();
    std::vector<WriterResult> results(static_cast<size_t>(writers));
    std::latch start(writers + 1);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back(QThread::create([&, w] {
            WriterResult& r = results[size_t(w)];
            start.arrive_and_wait();
            QElapsedTimer t;
            t.start();
            const QDateTime base(QDate(2026, 6, 1), QTime(6, 0));
            for (int i = 0; i < perWriter; ++i) {
                const quint32 serial = quint32(100000 + 1000 * w + i);
                if (!storeInstrument(db, serial, base.addSecs(3600 * i), quint32(20000 + w))) {
                    ++r.Failures;
                }
                ++r.Instruments;
            }
            r.Seconds = double(t.nsecsElapsed()) / 1e9;
        }));
        threads.back()->start();
    }
    QElapsedTimer wall;
    start.arrive_and_wait();
    wall.start();
    for (auto& t : threads) {
        t->wait();
    }
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    int total = 0;
    int failures = 0;
    for (const WriterResult& r : results) {
        total += r.Instruments;
        failures += r.Failures;
    }
    *overall = total / seconds;
    std::printf("%d writer(s) x %d instruments: %.1f s, overall %.2f instruments/s", writers, perWriter, seconds, *overall);
    if (failures) {
        std::printf(", %d NOT STORED", failures);
    }
    std::printf("\n  per writer (instruments/s):");
    for (const WriterResult& r : results) {
        std::printf(" %.2f", r.Instruments / r.Seconds);
    }
    std::printf("\n");
    std::fflush(stdout);
    return failures == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("VX8_PG_CONNECTION_FILE") && qEnvironmentVariableIsEmpty("VX8_TEST_BINARY_DIR")) {
        qputenv("VX8_TEST_BINARY_DIR", VX8_BUILD_DIR);
    }
    const vx8::test::PgTestServer& server = vx8::test::PgTestServer::instance();
    if (!server.loaded()) {
        std::fprintf(stderr, "bench_concurrentwriters: %s\n", qPrintable(server.error()));
        return 1;
    }
    const QStringList args = app.arguments();
    const int perWriter = args.size() > 1 ? qMax(1, args.at(1).toInt()) : 100;
    QList<int> writerCounts;
    for (int i = 2; i < args.size(); ++i) {
        writerCounts << qMax(1, args.at(i).toInt());
    }
    if (writerCounts.isEmpty()) {
        writerCounts = {1, 8};
    }
    std::printf("Each instrument: register, kor7, 3 sensor and results rows, %d events, %d sessions of %d records\n",
                kEvents, kSessions, kSessionRecords);
    bool ok = true;
    double first = 0;
    for (int i = 0; i < writerCounts.size(); ++i) {
        double overall = 0;
        ok = phase(writerCounts.at(i), perWriter, &overall) && ok;
        if (i == 0) {
            first = overall;
        } else if (first > 0) {
            std::printf("  %d writers / %d: %.2fx the throughput\n", writerCounts.at(i), writerCounts.at(0), overall / first);
        }
    }
    return ok ? 0 : 1;
}
