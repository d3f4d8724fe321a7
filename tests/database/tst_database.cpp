/*
 * Runs the Connection wrapper against a live PostgreSQL server reached through PgTestServer. It
 * covers opening and its error kinds, bound parameters, column lookup and conversion in Row, and
 * statement errors. It also covers transactions and savepoints, insertReturning, lost sessions,
 * the schema, advisory lock keys and the TLS part of the connection string. Tests that write use a
 * ScratchDatabase and expect its results table to start empty. The remaining tests use the shared
 * server's settings. Failures carry Connection::lastError as their message.
 */
#include "PgTestServer.h"

#include "common/db/Database.h"

#include <QTcpServer>
#include <QtTest>

#include <malloc.h>

using namespace vx8;
using namespace vx8::db;
using vx8::test::PgTestServer;
using vx8::test::closedPort;
using vx8::test::ScratchDatabase;

class TstDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void connectOutcomes_data();
    void connectOutcomes();
    void valuesAreBoundNotPasted_data();
    void valuesAreBoundNotPasted();
    void columnsByNameIgnoreCase();
    void nullsAndConversions();
    void statementErrorsAreResults();
    void transactionCommitsOrRollsBack();
    void insertReturningGivesTheKey();
    void lostConnectionIsReported();
    void lostConnectionsLeaveNothingBehind();
    void schemaHasEveryTableAndSequence_data();
    void schemaHasEveryTableAndSequence();
    void lockKeyIsTheServersHashToo_data();
    void lockKeyIsTheServersHashToo();
    void keyLocksLastAsLongAsTheirTransaction();
    void tlsModeInTheConnectionString_data();
    void tlsModeInTheConnectionString();
};

void TstDatabase::initTestCase()
{
    // Every test needs the shared server, so a failed load here stops the run with the server's
    // error text.
    QVERIFY2(PgTestServer::instance().loaded(), qPrintable(PgTestServer::instance().error()));
}

void TstDatabase::connectOutcomes_data()
{
    // Each row names one setting to spoil and the ErrorKind expected. Bad credentials, an unknown
    // database and the closed port are Connect errors. A malformed port or an empty server name
    // are Settings errors.
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("kind");
    QTest::newRow("connected") << QString() << int(ErrorKind::None);
    QTest::newRow("wrong password") << QStringLiteral("password") << int(ErrorKind::Connect);
    QTest::newRow("unknown user") << QStringLiteral("user") << int(ErrorKind::Connect);
    QTest::newRow("unknown database") << QStringLiteral("database") << int(ErrorKind::Connect);
    QTest::newRow("server down") << QStringLiteral("closed port") << int(ErrorKind::Connect);
    QTest::newRow("port not a number") << QStringLiteral("port text") << int(ErrorKind::Settings);
    QTest::newRow("port empty") << QStringLiteral("port empty") << int(ErrorKind::Settings);
    QTest::newRow("no server name") << QStringLiteral("server empty") << int(ErrorKind::Settings);
}

void TstDatabase::connectOutcomes()
{
    QFETCH(QString, change);
    QFETCH(int, kind);
    // Starts from working settings and changes exactly one field, so each row tests a single
    // cause.
    TDBSettings s = PgTestServer::instance().settings();
    if (change == QLatin1String("password")) {
        s.Password += QStringLiteral("x");
    } else if (change == QLatin1String("user")) {
        s.UserName = QStringLiteral("nobody_here");
    } else if (change == QLatin1String("database")) {
        s.DatabaseName = QStringLiteral("no_such_db");
    } else if (change == QLatin1String("closed port")) {
        s.ServerPort = closedPort();
    } else if (change == QLatin1String("port text")) {
        s.ServerPort = QStringLiteral("54x2");
    } else if (change == QLatin1String("port empty")) {
        s.ServerPort.clear();
    } else if (change == QLatin1String("server empty")) {
        s.ServerName.clear();
    }
    Connection c(s);
    // open, lastErrorKind and isOpen must agree, with success only when the expected kind is None.
    const bool expectOpen = kind == int(ErrorKind::None);
    QCOMPARE(c.open(), expectOpen);
    QCOMPARE(int(c.lastErrorKind()), kind);
    QCOMPARE(c.isOpen(), expectOpen);
    if (expectOpen) {
        const Rows r = c.query(QStringLiteral("SHOW client_encoding"));
        QVERIFY2(r.ok(), qPrintable(c.lastError()));
        // An open connection must use UTF8 as the client encoding.
        QCOMPARE(r.first().text(QStringLiteral("client_encoding")), QStringLiteral("UTF8"));
    } else {
        QVERIFY(!c.lastError().isEmpty());
        // A query on a connection that cannot open fails the same way, without an exception.
        QVERIFY(!c.query(QStringLiteral("SELECT 1")).ok());
    }
}

void TstDatabase::valuesAreBoundNotPasted_data()
{
    // Texts that would break or change a statement if pasted into SQL: quotes, backslashes, dollar
    // quoting, non-ASCII letters and line breaks.
    QTest::addColumn<QString>("text");
    QTest::newRow("apostrophe") << QStringLiteral("O'Brien's dock");
    QTest::newRow("injection") << QStringLiteral("' OR '1'='1");
    QTest::newRow("backslash") << QStringLiteral("x\\");
    QTest::newRow("statement") << QStringLiteral("'); DROP TABLE results; --");
    QTest::newRow("dollar") << QStringLiteral("$1 $$ $tag$");
    QTest::newRow("unicode") << QStringLiteral("Prüfgas 50 % CH₄ ±2");
    QTest::newRow("multi-line") << QStringLiteral("line 1\r\nline 2\n\ttab");
}

void TstDatabase::valuesAreBoundNotPasted()
{
    QFETCH(QString, text);
    ScratchDatabase scratch;
    QVERIFY2(scratch.ok(), qPrintable(scratch.error()));
    // A server that still reads backslashes as escapes must not change the outcome either.
    QVERIFY(scratch.exec(QStringLiteral("ALTER DATABASE %1 SET standard_conforming_strings = off").arg(scratch.name())));
    // Nor a server that writes dates its own way.
    QVERIFY(scratch.exec(QStringLiteral("ALTER DATABASE %1 SET DateStyle = 'SQL, DMY'").arg(scratch.name())));
    // ALTER DATABASE settings apply to new sessions, so the Connection is made only after both
    // changes. The scratch database keeps them away from the other tests.
    Connection c(scratch.settings());
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    // The same text fills two columns, next to a timestamp and an integer, all as bound values.
    QVERIFY2(c.exec(QStringLiteral("INSERT INTO results (SystemCode, Test_Report, Result, Date_Time, Serial_Number, Model) "
                                   "VALUES ($1, $2, $3, $4, $5, $6)"),
                    {text, text, QStringLiteral("PASS"), when, QStringLiteral("000012345"), 15}),
             qPrintable(c.lastError()));
    // The row is found again through a bound timestamp, integer and text, so each type must
    // round-trip under DateStyle 'SQL, DMY'.
    const Rows r = c.query(QStringLiteral("SELECT * FROM results WHERE date_time = $1 AND model = $2 AND serial_number = $3"),
                           {when, 15, QStringLiteral("000012345")});
    QVERIFY2(r.ok(), qPrintable(c.lastError()));
    QCOMPARE(r.size(), 1);
    QCOMPARE(r.first().text(QStringLiteral("Test_Report")), text);
    QCOMPARE(r.first().text(QStringLiteral("SystemCode")), text);
    QCOMPARE(r.first().toDateTime(QStringLiteral("Date_Time")), when);
    const Rows all = c.query(QStringLiteral("SELECT count(*) AS n FROM results"));
    // One row in total shows that the text ran as no extra statement.
    QCOMPARE(all.first().toInt(QStringLiteral("n")), 1);
}

// Row matches column names regardless of case. An unknown column reads as absent and null and
// yields the caller's default.
void TstDatabase::columnsByNameIgnoreCase()
{
    Connection c(PgTestServer::instance().settings());
    const Rows r = c.query(QStringLiteral("SELECT * FROM db_version LIMIT 1"));
    QVERIFY2(r.ok(), qPrintable(c.lastError()));
    QCOMPARE(r.size(), 1);
    const Row row = r.first();
    QCOMPARE(row.toInt(QStringLiteral("db_version")), 23);
    QCOMPARE(row.toInt(QStringLiteral("DB_Version")), 23);
    QCOMPARE(row.toInt(QStringLiteral("VX8_REQ")), 230);
    QVERIFY(!row.has(QStringLiteral("no_such_column")));
    QVERIFY(row.isNull(QStringLiteral("no_such_column")));
    QCOMPARE(row.toInt(QStringLiteral("no_such_column"), -999), -999);
    // Tables named as the statements spell them.
    const Rows t = c.query(QStringLiteral("SELECT InstrNumber, Instrument_Type, DefaultTemplate FROM InstrDetails WHERE Instrument_Type = $1"),
                           {QStringLiteral("K7")});
    QVERIFY2(t.ok(), qPrintable(c.lastError()));
    QCOMPARE(t.first().toInt(QStringLiteral("InstrNumber")), 15);
    // defaulttemplate in lower case finds the column selected as DefaultTemplate.
    QVERIFY(t.first().toInt(QStringLiteral("defaulttemplate")) > 0);
}

void TstDatabase::nullsAndConversions()
{
    Connection c(PgTestServer::instance().settings());
    // Eight bound values are cast on the server, one for each conversion Row must undo; the empty
    // QVariant is sent as NULL.
    const Rows r = c.query(QStringLiteral("SELECT $1::integer AS a, $2::boolean AS b, $3::boolean AS c, $4::text AS d, "
                                          "$5::timestamp AS e, $6::date AS f, $7::double precision AS g, $8::bigint AS h"),
                           {QVariant(), true, false, QString(), QDateTime(QDate(1990, 1, 1), QTime(0, 0)),
                            QDate(2031, 12, 31), 2.5, qint64(-2147483647) - 1});
    QVERIFY2(r.ok(), qPrintable(c.lastError()));
    const Row row = r.first();
    QVERIFY(row.isNull(QStringLiteral("a")));
    // A NULL column gives an invalid QVariant, and toInt falls back to the default passed.
    QVERIFY(!row.value(QStringLiteral("a")).isValid());
    QCOMPARE(row.toInt(QStringLiteral("a"), -999), -999);
    QCOMPARE(row.toBool(QStringLiteral("b")), true);
    // A default of true shows that a stored false is really read and not replaced.
    QCOMPARE(row.toBool(QStringLiteral("c"), true), false);
    QVERIFY(!row.isNull(QStringLiteral("d"))); // an empty text is not NULL
    QCOMPARE(row.text(QStringLiteral("d"), QStringLiteral("x")), QString());
    QCOMPARE(row.toDateTime(QStringLiteral("e")), QDateTime(QDate(1990, 1, 1), QTime(0, 0)));
    // A date column read as a date-time comes back at midnight.
    QCOMPARE(row.toDateTime(QStringLiteral("f")), QDateTime(QDate(2031, 12, 31), QTime(0, 0)));
    QCOMPARE(row.toDouble(QStringLiteral("g")), 2.5);
    // The bigint h holds -2147483648, the lowest int, so toInt must give it back exactly.
    QCOMPARE(row.toInt(QStringLiteral("h")), std::numeric_limits<int>::min());
    // Whole numbers from numeric columns; fractions are not integers.
    const Rows n = c.query(QStringLiteral("SELECT 230.00::numeric AS whole, 2.5::numeric AS half, 'abc' AS word"));
    QCOMPARE(n.first().toInt(QStringLiteral("whole")), 230);
    // integer() yields an empty optional for 2.5 while 230.00 converts. toInt on a word falls back
    // to the default.
    QVERIFY(!n.first().integer(QStringLiteral("half")).has_value());
    QCOMPARE(n.first().toInt(QStringLiteral("word"), -999), -999);
    // Integer columns used as flags.
    const Rows f = c.query(QStringLiteral("SELECT 1 AS one, 0 AS zero"));
    QVERIFY(f.first().toBool(QStringLiteral("one")));
    // The default true proves that 0 is read as false rather than missing.
    QVERIFY(!f.first().toBool(QStringLiteral("zero"), true));
}

void TstDatabase::statementErrorsAreResults()
{
    Connection c(PgTestServer::instance().settings());
    const Rows r = c.query(QStringLiteral("SELECT * FROM no_such_table"));
    QVERIFY(!r.ok());
    // A failed statement sets ErrorKind::Statement and keeps the server's SQLSTATE; 42P01 is
    // PostgreSQL's undefined-table code.
    QCOMPARE(int(c.lastErrorKind()), int(ErrorKind::Statement));
    QCOMPARE(c.lastSqlState(), QStringLiteral("42P01"));
    QVERIFY(c.lastError().contains(QStringLiteral("no_such_table")));
    // Wrong parameter count and a bad value: results, not exceptions; the connection stays usable.
    QVERIFY(!c.exec(QStringLiteral("SELECT $1::integer"), {QStringLiteral("abc")}));
    // One parameter given for two placeholders.
    QVERIFY(!c.exec(QStringLiteral("SELECT $1, $2"), {1}));
    const Rows ok = c.query(QStringLiteral("SELECT 42 AS answer"));
    QVERIFY(ok.ok());
    QCOMPARE(ok.first().toInt(QStringLiteral("answer")), 42);
    // A later successful query resets lastErrorKind to None.
    QCOMPARE(int(c.lastErrorKind()), int(ErrorKind::None));
}

void TstDatabase::transactionCommitsOrRollsBack()
{
    ScratchDatabase scratch;
    QVERIFY2(scratch.ok(), qPrintable(scratch.error()));
    Connection c(scratch.settings());
    // Counts on a fresh Connection each time, so it sees only committed rows of c; -1 marks a
    // failed count.
    auto count = [&] {
        Connection other(scratch.settings());
        return other.query(QStringLiteral("SELECT count(*) AS n FROM results")).first().toInt(QStringLiteral("n"), -1);
    };
    const QString insert = QStringLiteral("INSERT INTO results (Result, Date_Time, Serial_Number, Model) VALUES ('PASS', $1, $2, 15)");
    const QDateTime t(QDate(2026, 1, 2), QTime(3, 4, 5));

    // Committed.
    QVERIFY(c.transaction([&] {
        // The && chain stops at the first false, and a false body rolls the group back.
        return c.lockKey(QStringLiteral("K7 000000001")) && c.exec(insert, {t, QStringLiteral("000000001")}) &&
               c.exec(insert, {t, QStringLiteral("000000002")});
    }));
    QCOMPARE(count(), 2);

    // A failing statement (the duplicate guard) rolls back the whole group.
    QVERIFY(!c.transaction([&] {
        // Both exec results are ignored and the body returns true. transaction must still fail
        // because a statement inside it failed, and row 000000003 goes with it.
        c.exec(insert, {t, QStringLiteral("000000003")});
        c.exec(insert, {t, QStringLiteral("000000001")});
        return true;
    }));
    // 23505 is PostgreSQL's unique-violation code, so the repeated serial at the same time and
    // model is the statement rejected.
    QCOMPARE(c.lastSqlState(), QStringLiteral("23505"));
    QCOMPARE(count(), 2);

    // The body saying no rolls back too.
    QVERIFY(!c.transaction([&] {
        c.exec(insert, {t, QStringLiteral("000000004")});
        return false;
    }));
    QCOMPARE(count(), 2);
    // After a rollback no transaction is left open on c.
    QVERIFY(!c.inTransaction());

    // Nested calls join the outer one.
    QVERIFY(c.transaction([&] {
        // The inner call joins the outer transaction; its single insert counts once the outer call
        // commits, bringing the total from 2 to 3.
        return c.transaction([&] { return c.exec(insert, {t, QStringLiteral("000000005")}); });
    }));
    QCOMPARE(count(), 3);
}

void TstDatabase::insertReturningGivesTheKey()
{
    ScratchDatabase scratch;
    QVERIFY2(scratch.ok(), qPrintable(scratch.error()));
    Connection c(scratch.settings());
    const QString sql = QStringLiteral("INSERT INTO eventdata (instrument_type, instr_serial_number, starttime, duration) "
                                       "VALUES ($1, $2, $3, $4) RETURNING evtidx");
    // RETURNING evtidx hands back the new key. The second key being one more than the first shows
    // both come from the same sequence.
    const auto first = c.insertReturning(sql, {QStringLiteral("K7"), QStringLiteral("000000123"), QDateTime::currentDateTime(), 5});
    QVERIFY2(first.has_value(), qPrintable(c.lastError()));
    const auto second = c.insertReturning(sql, {QStringLiteral("K7"), QStringLiteral("000000123"), QDateTime::currentDateTime(), 6});
    QVERIFY(second.has_value());
    QCOMPARE(*second, *first + 1);
    // An INSERT without RETURNING has no key to give.
    QVERIFY(!c.insertReturning(QStringLiteral("INSERT INTO eventsensors (evtidx) VALUES ($1)"), {*first}).has_value());
}

void TstDatabase::lostConnectionIsReported()
{
    // Ends c's server session from an admin connection by its backend pid. The next query must
    // fail as ErrorKind::Lost and leave c closed.
    Connection c(PgTestServer::instance().settings());
    const Rows me = c.query(QStringLiteral("SELECT pg_backend_pid() AS pid"));
    QVERIFY(me.ok());
    Connection admin(PgTestServer::instance().adminSettings());
    QVERIFY2(admin.exec(QStringLiteral("SELECT pg_terminate_backend($1)"), {me.first().toInt(QStringLiteral("pid"))}),
             qPrintable(admin.lastError()));
    QVERIFY(!c.query(QStringLiteral("SELECT 1")).ok());
    QCOMPARE(int(c.lastErrorKind()), int(ErrorKind::Lost));
    QVERIFY(!c.isOpen());
    // The next operation opens a new connection.
    QVERIFY(c.query(QStringLiteral("SELECT 1")).ok());
}

void TstDatabase::lostConnectionsLeaveNothingBehind()
{
    Connection admin(PgTestServer::instance().adminSettings());
    Connection c(PgTestServer::instance().settings());
    // Opens c, has the server end its session, and runs a statement with parameters on it (alone,
    // or in a transaction).
    bool inTransaction = false;
    // Returns true only when the session really ended and the failed call, alone or inside
    // transaction, reported Lost. c's first query reopens the connection each time.
    auto loseOne = [&]() -> bool {
        const Rows me = c.query(QStringLiteral("SELECT pg_backend_pid() AS pid"));
        if (!me.ok() || !admin.exec(QStringLiteral("SELECT pg_terminate_backend($1)"), {me.first().toInt(QStringLiteral("pid"))})) {
            return false;
        }
        if (inTransaction) {
            const bool committed = c.transaction([&] {
                return c.query(QStringLiteral("SELECT $1::text AS t, $2::int AS n"), {QStringLiteral("lost"), 7}).ok();
            });
            return !committed && c.lastErrorKind() == ErrorKind::Lost;
        }
        const Rows r = c.query(QStringLiteral("SELECT $1::text AS t, $2::int AS n"), {QStringLiteral("lost"), 7});
        return !r.ok() && c.lastErrorKind() == ErrorKind::Lost;
    };
    // The first ten losses run outside the measurement, so allocations made only once are not
    // counted as growth.
    for (int i = 0; i < 10; ++i) {
        QVERIFY2(loseOne(), qPrintable(c.lastError()));
    }
    // The heap in use after many lost connections: what a lost call held is given back (the
    // database library's result of the failed call used to stay, about 2 KB each time).
    constexpr int losses = 150;
    // uordblks from glibc's mallinfo2 is the number of heap bytes currently allocated.
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < losses; ++i) {
        // Odd rounds lose the session inside a transaction and even rounds on a lone query, 75 of
        // each.
        inTransaction = i % 2 == 1;
        QVERIFY2(loseOne(), qPrintable(c.lastError()));
    }
    const size_t after = mallinfo2().uordblks;
    const qint64 growth = qint64(after) - qint64(before);
    qInfo("heap growth over %d lost connections: %lld bytes", losses, growth);
    // Allows under 256 bytes per loss on average: 150 × 256 = 38400 bytes in all.
    QVERIFY2(growth < losses * 256, qPrintable(QStringLiteral("%1 bytes kept").arg(growth)));
}

void TstDatabase::schemaHasEveryTableAndSequence_data()
{
    // An empty sequence means the table has no sequence to check.
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("sequence");
    QTest::newRow("db_version") << "db_version" << "";
    QTest::newRow("emailoptions") << "emailoptions" << "";
    QTest::newRow("users") << "users" << "";
    QTest::newRow("voc_info") << "voc_info" << "voc_info_voc_infoidx_seq";
    QTest::newRow("InstrDetails") << "InstrDetails" << "";
    QTest::newRow("Templates") << "Templates" << "templates_templateid_seq";
    QTest::newRow("instrdefaults") << "instrdefaults" << "";
    QTest::newRow("AutoCalGasRanges") << "AutoCalGasRanges" << "";
    QTest::newRow("Instrument_information") << "Instrument_Information" << "";
    QTest::newRow("kor7") << "kor7" << "kor7_kor7idx_seq";
    QTest::newRow("SensorData") << "SensorData" << "";
    QTest::newRow("results") << "results" << "";
    QTest::newRow("eventdata") << "eventdata" << "eventdata_evtidx_seq";
    QTest::newRow("eventsensors") << "eventsensors" << "eventsensors_evtsenidx_seq";
    QTest::newRow("sesdata") << "sesdata" << "sesdata_sesidx_seq";
    QTest::newRow("sessensors") << "sessensors" << "sessensors_sessensorsidx_seq";
    QTest::newRow("dldata") << "dldata" << "dldata_dlidx_seq";
    QTest::newRow("dlsensors") << "dlsensors" << "dlsensors_dlsensorsidx_seq";
}

void TstDatabase::schemaHasEveryTableAndSequence()
{
    QFETCH(QString, table);
    QFETCH(QString, sequence);
    Connection c(PgTestServer::instance().settings());
    // Table names cannot be parameters; these come from the table above.
    QVERIFY2(c.query(QStringLiteral("SELECT * FROM %1 LIMIT 1").arg(table)).ok(), qPrintable(c.lastError()));
    if (!sequence.isEmpty()) {
        // relkind 'S' limits pg_class to sequences, so exactly one sequence of that name must
        // exist.
        const Rows r = c.query(QStringLiteral("SELECT count(*) AS n FROM pg_class WHERE relkind = 'S' AND relname = $1"), {sequence});
        QCOMPARE(r.first().toInt(QStringLiteral("n")), 1);
    }
}


void TstDatabase::lockKeyIsTheServersHashToo_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("known"); // 0: not pinned
    // Pinned values: another program (and a later version of this one) must lock the same numbers.
    QTest::newRow("kor7 row") << QStringLiteral("kor7|000456789|2026-02-01 08:00:00") << qint64(400155258554941631);
    QTest::newRow("register row") << QStringLiteral("instrument_information|K7|000456789") << qint64(1058551552604951320);
    // The empty and non-ASCII keys are only compared with the server's hash.
    QTest::newRow("empty") << QString() << qint64(0);
    QTest::newRow("not ASCII") << QStringLiteral("sensordata|Z\u00fcrich \u2206 \u6771\u4eac|O'2") << qint64(0);
}

void TstDatabase::lockKeyIsTheServersHashToo()
{
    QFETCH(QString, key);
    QFETCH(qint64, known);
    if (known != 0) {
        QCOMPARE(Connection::advisoryKey(key), known);
    }
    Connection c(PgTestServer::instance().settings());
    // The server's form of the key is the SHA-256 of the UTF-8 text, its first 16 hex digits read
    // as a signed bigint. advisoryKey must agree with it for every row.
    const Rows r = c.query(
        QStringLiteral("SELECT ('x' || left(encode(sha256(convert_to($1, 'UTF8')), 'hex'), 16))::bit(64)::bigint AS k"),
        {key});
    QVERIFY2(r.ok(), qPrintable(c.lastError()));
    // value_or(0) turns a missing or null result into 0.
    QCOMPARE(r.first().integer(QStringLiteral("k")).value_or(0), Connection::advisoryKey(key));
}

void TstDatabase::keyLocksLastAsLongAsTheirTransaction()
{
    const QString key = QStringLiteral("results|2026-02-01 08:00:00|15|000456789");
    Connection a(PgTestServer::instance().settings());
    Connection b(PgTestServer::instance().settings());
    // Could another station take the key now?
    auto free = [&](const QString& k) {
        // b runs each probe outside a transaction, so a lock it takes ends with that statement and
        // the probe leaves nothing held.
        return b.query(QStringLiteral("SELECT pg_try_advisory_xact_lock($1::bigint) AS got"), {Connection::advisoryKey(k)})
            .first()
            .toBool(QStringLiteral("got"));
    };
    QVERIFY(!a.lockKey(key)); // outside a transaction it would end with its statement
    // lockKey refuses to run outside a transaction and says so in its error.
    QVERIFY(a.lastError().contains(QLatin1String("transaction")));

    bool held = false;
    bool otherFree = false;
    QVERIFY(a.transaction([&] {
        // The key repeated in the list must still lock without failing.
        const bool locked = a.lockKeys({key, key, QStringLiteral("kor7|000456789|2026-02-01 08:00:00")});
        held = !free(key) && !free(QStringLiteral("kor7|000456789|2026-02-01 08:00:00"));
        // A key differing by one second maps to another lock, so it stays free while the other two
        // are held.
        otherFree = free(QStringLiteral("results|2026-02-01 08:00:01|15|000456789"));
        return locked;
    }));
    QVERIFY(held);
    QVERIFY(otherFree);
    QVERIFY(free(key)); // released at the commit

    // A savepoint rolled back gives its locks back; the transaction goes on.
    bool freeAfterSavepoint = false;
    QVERIFY(a.transaction([&] {
        // The body always returns false, so the savepoint rolls back and releases the lock taken
        // in it, while the outer transaction still commits.
        a.savepoint([&] { return a.lockKey(key) && false; });
        freeAfterSavepoint = free(key);
        return true;
    }));
    QVERIFY(freeAfterSavepoint);
}

void TstDatabase::tlsModeInTheConnectionString_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("caFile");
    // Each expected piece has a space on both sides so it matches a whole option. A mode is
    // trimmed and lower-cased, and a quote in the certificate path is escaped with a backslash.
    QTest::addColumn<QString>("expected"); // part of the connection string; empty: refused
    QTest::newRow("default") << QString() << QString() << QStringLiteral(" sslmode=prefer ");
    QTest::newRow("disable") << QStringLiteral("disable") << QString() << QStringLiteral(" sslmode=disable ");
    QTest::newRow("verify-full, spelled loosely") << QStringLiteral(" Verify-Full ") << QStringLiteral("/etc/vx8/ca's.crt")
                                                  << QStringLiteral(" sslmode=verify-full sslrootcert='/etc/vx8/ca\\'s.crt' ");
    QTest::newRow("verify-ca") << QStringLiteral("verify-ca") << QStringLiteral("ca.crt")
                               << QStringLiteral(" sslmode=verify-ca sslrootcert='ca.crt' ");
    QTest::newRow("not a mode") << QStringLiteral("verify_full") << QString() << QString();
    QTest::newRow("not a mode either") << QStringLiteral("on") << QString() << QString();
}

void TstDatabase::tlsModeInTheConnectionString()
{
    QFETCH(QString, mode);
    QFETCH(QString, caFile);
    QFETCH(QString, expected);
    TDBSettings s = PgTestServer::instance().settings();
    s.SslMode = mode;
    s.SslRootCert = caFile;
    QString error;
    const QString text = Connection::connectionString(s, 5, &error);
    if (expected.isEmpty()) {
        QVERIFY(text.isEmpty());
        // The error must quote the rejected mode and mention verify-full.
        QVERIFY2(error.contains(mode) && error.contains(QLatin1String("verify-full")), qPrintable(error));
        Connection c(s);
        // The same rejected settings also make open fail as a Settings error.
        QVERIFY(!c.open());
        QCOMPARE(int(c.lastErrorKind()), int(ErrorKind::Settings));
        return;
    }
    QVERIFY2(text.contains(expected), qPrintable(text));
    // The test server has no TLS: prefer and disable reach it unencrypted.
    if (s.SslMode.trimmed().isEmpty() || mode == QLatin1String("disable")) {
        Connection c(s);
        const Rows r = c.query(QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"));
        QVERIFY2(r.ok(), qPrintable(c.lastError()));
        // pg_stat_ssl reports on this session's own backend. The default true makes a missing row
        // fail instead of passing.
        QVERIFY(!r.first().toBool(QStringLiteral("ssl"), true));
    }
}

QTEST_GUILESS_MAIN(TstDatabase)
#include "tst_database.moc"
