// Storing an instrument's data logger: 60 sessions with 100 000 data-logger records of 4 sensors
// into a fresh results database, by the program's writer (bulk statements, one transaction per
// session) and by raw COPY of the same rows into the same tables on the same server.
//
// Needs the throw-away PostgreSQL of the tests:
//   scripts/pg-cluster start build/pgtest && build/bench/bench_records; scripts/pg-cluster stop build/pgtest

#include "PgTestServer.h"

#include "records/InstrumentLogs.h"

#include "common/Formatting.h"
#include "common/db/Database.h"
#include "instrument/Kor7Codec.h"

#include <pqxx/pqxx>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimeZone>
#include <QtEndian>

#include <cstdio>

using namespace vx8;
using namespace vx8::records;

namespace {

// The workload sizes. makeInput spreads kRecords over kSessions, and each record carries kSensors
// sensor blocks.
constexpr int kSessions = 60;
constexpr int kRecords = 100000;
constexpr int kSensors = 4;

// Writes v little-endian at offset, with no bounds check. The callers size their buffers first:
// 296 bytes for a header and 72 for a record. For example, put<quint32>(h, 20, x) fills bytes 20
// to 23.
template <typename T> void put(QByteArray& b, int offset, T v)
{
    qToLittleEndian<T>(v, reinterpret_cast<uchar*>(b.data()) + offset);
}

// Counts seconds from the 2000 epoch at midnight UTC, taking t's date and time as UTC whatever its
// own zone. A time one day after the epoch gives 86400.
quint32 seconds(const QDateTime& t)
{
    return quint32(QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc())
                       .secsTo(QDateTime(t.date(), t.time(), QTimeZone::utc())));
}

// DLRecords begins with one empty entry and gets another after each session, so session i's
// records sit between two empty entries. rawCopy relies on this layout.
SessionLogInput makeInput()
{
    SessionLogInput in;
    in.ProgramVersionFull = QStringLiteral("bench");
    in.DLRecords << QByteArray();
    const quint8 types[kSensors] = {11, 21, 81, 101};
    int left = kRecords;
    for (int i = 1; i <= kSessions; ++i) {
        // Each session takes an even share of what is left. The first gets 100000 / 60 = 1666, and
        // the last gets the whole remainder, so the sessions add up to exactly kRecords.
        const int records = left / (kSessions - i + 1);
        left -= records;
        const QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(6, 0)).addDays(i);
        // rawCopy reads offset 20 as the start time, 24 as the stop time, 256 as the record count
        // and 244 onward as the sensor type bytes.
        QByteArray h(296, '\0');
        h[9] = char(i);
        put<quint16>(h, 10, 123);
        put<quint32>(h, 12, 456789);
        put<quint32>(h, 20, seconds(start));
        // The stop time is the time of the last record at 10 s spacing. For example, 1666 records
        // put it 16650 s after the start.
        put<quint32>(h, 24, seconds(start.addSecs(qint64(records - 1) * 10)));
        // There are six sensor slots. Slots past kSensors get type 254, and every slot gets serial
        // 300000 + s.
        for (int s = 0; s < 6; ++s) {
            h[244 + s] = char(s < kSensors ? types[s] : 254);
            put<quint32>(h, 28 + 4 * s, quint32(300000 + s));
        }
        // The 10 at offset 260 matches the 10 s record spacing that rawCopy uses for times and
        // sampleint.
        put<quint16>(h, 256, quint16(records));
        h[258] = char(kSensors);
        put<quint16>(h, 260, 10);
        in.Headers << h;
        // Each record has an 8-byte head followed by 16 bytes per sensor. Twelve of those 16 bytes
        // are filled: five qint16 values and a quint16 at +10.
        for (int m = 1; m <= records; ++m) {
            QByteArray r(8 + 16 * kSensors, '\0');
            // This value ranges from -20 to 19. rawCopy stores it plus 64 as tempmax.
            r[0] = char(qint8(m % 40 - 20));
            r[1] = char(90);
            r[2] = char(m % 3);
            r[3] = char(i);
            for (int s = 0; s < kSensors; ++s) {
                const int o = 8 + 16 * s;
                put<qint16>(r, o, qint16(m % 500 + s));
                put<qint16>(r, o + 2, qint16(m % 300));
                put<qint16>(r, o + 4, qint16(m % 400));
                put<qint16>(r, o + 6, qint16(m % 100));
                put<qint16>(r, o + 8, qint16(m % 90));
                put<quint16>(r, o + 10, quint16(m % 2));
            }
            in.DLRecords << r;
        }
        in.DLRecords << QByteArray();
    }
    return in;
}

std::string conninfo(const TDBSettings& s)
{
    return db::Connection::connectionString(s, 10).toStdString();
}

std::string ts(const QDateTime& t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

// The same rows by COPY: sessions, session sensors, records and record sensors, keys given.
double rawCopy(const TDBSettings& s, const SessionLogInput& in)
{
    // Rows prepared before the clock starts: COPY gets its input for free.
    struct Rec
    {
        // dlidx runs from 1 to kRecords across all sessions. sesidx is the header index plus 1.
        long dlidx, sesidx;
        std::string time;
        int tmax, batt, alarm;
    };
    struct Sen
    {
        long sesidx, dlidx;
        int senid;
        std::string name, serial;
        // Holds the five signed values and then the unsigned one at offset +10, in the order of
        // the COPY columns.
        int v[6];
    };
    std::vector<Rec> recs;
    std::vector<Sen> sens;
    recs.reserve(kRecords);
    sens.reserve(size_t(kRecords) * kSensors);
    long dlidx = 0;
    // The index starts at 1, skipping the leading empty entry.
    int rec = 1;
    for (int i = 0; i < in.Headers.size(); ++i) {
        const QByteArray& h = in.Headers[i];
        const int records = qFromLittleEndian<quint16>(h.constData() + 256);
        const QDateTime stop = kor7::SecondsToDateTime(qFromLittleEndian<quint32>(h.constData() + 24));
        for (int m = 1; m <= records; ++m, ++rec) {
            const QByteArray& r = in.DLRecords[rec];
            ++dlidx;
            // Times count back from the session's stop time, (records - m) × 10 s. With 1666
            // records, record 1 lands 16650 s before the stop, which is the start time.
            recs.push_back({dlidx, long(i + 1), ts(stop.addSecs(-qint64(records - m) * 10)), qint8(r[0]) + 64,
                            quint8(r[1]), quint8(r[2])});
            for (int sIdx = 0; sIdx < kSensors; ++sIdx) {
                const int t = quint8(h[244 + sIdx]);
                // The sensor id is the header's type byte. The serial is rebuilt from 300000 +
                // sIdx, the same value makeInput wrote into the header, rather than read back from
                // it.
                Sen x{long(i + 1), dlidx, t, GasName(t).toStdString(), FormatSensorSerial(300000 + sIdx).toStdString(), {}};
                for (int k = 0; k < 6; ++k) {
                    // k from 0 to 4 reads the signed values at +0 to +8, and k = 5 reads the
                    // unsigned value at +10.
                    x.v[k] = k < 5 ? qFromLittleEndian<qint16>(r.constData() + 8 + 16 * sIdx + 2 * k)
                                   : qFromLittleEndian<quint16>(r.constData() + 8 + 16 * sIdx + 10);
                }
                sens.push_back(std::move(x));
            }
        }
        ++rec; // the empty slot between sessions
    }

    // The clock starts only after all conversion is done. Connecting, the three COPYs and the
    // commit are timed.
    QElapsedTimer t;
    t.start();
    pqxx::connection c(conninfo(s));
    pqxx::work tx(c);
    {
        // Instrument type and serial are constants here. Each stream is completed in its own block
        // before the next one opens on the same transaction.
        pqxx::stream_to ses(tx, "sesdata", std::vector<std::string>{"sesidx", "instrument_type", "instr_serial_number",
                                                                    "starttime", "stoptime", "numofpts", "sampleint"});
        for (int i = 0; i < in.Headers.size(); ++i) {
            const QByteArray& h = in.Headers[i];
            ses << std::make_tuple(i + 1, std::string("K7"), std::string("000456789"),
                                   ts(kor7::SecondsToDateTime(qFromLittleEndian<quint32>(h.constData() + 20))),
                                   ts(kor7::SecondsToDateTime(qFromLittleEndian<quint32>(h.constData() + 24))),
                                   int(qFromLittleEndian<quint16>(h.constData() + 256)), 10);
        }
        ses.complete();
    }
    {
        pqxx::stream_to d(tx, "dldata",
                          std::vector<std::string>{"dlidx", "sesidx", "rectime", "tempmin", "tempmax", "batt", "alarmstatus1",
                                                   "alarmstatus2", "alarmstatus3", "alarmstatus4"});
        for (const Rec& r : recs) {
            // Columns that the writer's input does not provide get -999.
            d << std::make_tuple(r.dlidx, r.sesidx, r.time, -999, r.tmax, r.batt, r.alarm, -999, -999, -999);
        }
        d.complete();
    }
    {
        pqxx::stream_to d(tx, "dlsensors",
                          std::vector<std::string>{"sesidx", "dlidx", "senid", "sensor_name", "sensor_serial", "pmax", "pmin",
                                                   "pavg", "stel", "twa", "alarmflags"});
        for (const Sen& x : sens) {
            d << std::make_tuple(x.sesidx, x.dlidx, x.senid, x.name, x.serial, x.v[0], x.v[1], x.v[2], x.v[3], x.v[4],
                                 x.v[5]);
        }
        d.complete();
    }
    tx.commit();
    return t.nsecsElapsed() / 1e9;
}

// Appends the table name unquoted. It is only called with fixed names.
long rows(const TDBSettings& s, const char* table)
{
    pqxx::connection c(conninfo(s));
    pqxx::nontransaction tx(c);
    return tx.exec(std::string("SELECT count(*) FROM ") + table)[0][0].as<long>();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The build directory is supplied only when neither variable was given.
    if (qEnvironmentVariableIsEmpty("VX8_TEST_BINARY_DIR") && qEnvironmentVariableIsEmpty("VX8_PG_CONNECTION_FILE")) {
        qputenv("VX8_TEST_BINARY_DIR", QByteArray(VX8_BUILD_DIR));
    }
    // Exit status 2 means the workload could not run, as opposed to 1 for a wrong result.
    if (!test::PgTestServer::instance().loaded()) {
        std::fprintf(stderr, "No database server: %s\nStart one with: scripts/pg-cluster start build/pgtest\n",
                     qPrintable(test::PgTestServer::instance().error()));
        return 2;
    }
    // The input is built once, before any timing, and both methods store the same data.
    const SessionLogInput in = makeInput();
    std::printf("Data logger: %d sessions, %d records of %d sensors (%d sensor rows)\n", kSessions, kRecords, kSensors,
                kRecords * kSensors);

    // Two scratch databases, so each method writes into empty tables.
    test::ScratchDatabase bulkDb;
    test::ScratchDatabase copyDb;
    if (!bulkDb.ok() || !copyDb.ok()) {
        std::fprintf(stderr, "Cannot create the databases: %s %s\n", qPrintable(bulkDb.error()), qPrintable(copyDb.error()));
        return 2;
    }

    InstrumentLogWriter writer(bulkDb.settings());
    QElapsedTimer t;
    t.start();
    const LogWriteResult r = writer.AddSesDataToDb(in);
    const double bulk = t.nsecsElapsed() / 1e9;
    // Any failed session, or a record count other than 100000, ends the run before COPY is tried.
    if (!r.AllStored() || r.Records != kRecords) {
        std::fprintf(stderr, "The writer did not store everything: %d new, %d failed, %lld records\n", r.New, r.Failed,
                     static_cast<long long>(r.Records));
        return 1;
    }
    double copy = 0;
    // Connection, COPY and commit failures from pqxx surface as std::exception.
    try {
        copy = rawCopy(copyDb.adminSettings(), in);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "COPY failed: %s\n", e.what());
        return 1;
    }
    // For comparison, the COPY database should hold 100000 dldata rows and 400000 dlsensors rows,
    // matching the vectors built in rawCopy.
    std::printf("rows stored by the writer: dldata %ld, dlsensors %ld; by COPY: dldata %ld, dlsensors %ld\n",
                rows(bulkDb.adminSettings(), "dldata"), rows(bulkDb.adminSettings(), "dlsensors"),
                rows(copyDb.adminSettings(), "dldata"), rows(copyDb.adminSettings(), "dlsensors"));
    std::printf("program's writer (bulk, one transaction per session): %.3f s\n", bulk);
    std::printf("raw COPY of the same rows:                            %.3f s\n", copy);
    // For example, 0.5 s of COPY against 1.6 s for the writer prints 31 %.
    std::printf("writer speed as a share of COPY's: %.0f %% (goal >= 25 %%); writer time goal <= 2 s\n", 100.0 * copy / bulk);
    return 0;
}
