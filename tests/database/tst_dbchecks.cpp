/*
 * Tests the start-up database checks against the shared test server and against scratch databases
 * made per test. Covered are the connection check, the start-up sequence and its outcomes,
 * settings read from the registry, the settings-writer tool, and the version and e-mail option
 * reads. Each row starts from working settings or seeded tables and changes one thing, such as a
 * wrong password, a closed port, an empty field or other table rows. The test then compares the
 * returned value with the exact texts collected by a silent prompter. Tests that write the
 * registry first create a TempHome and write their values inside it.
 */
#include "PgTestServer.h"
#include "TestSupport.h"

#include "app/database/DatabaseChecks.h"
#include "common/CalderCryptor.h"
#include "common/Prompter.h"
#include "common/Registry.h"
#include "common/db/ResultsDatabase.h"

#include <QProcess>
#include <QTcpServer>
#include <QtTest>

using namespace vx8;
using vx8::test::PgTestServer;
using vx8::test::closedPort;
using vx8::test::ScratchDatabase;

namespace {
// The whole message CheckDBConnection is expected to show on failure when asked to show it; it is
// compared as a whole, so any change of wording fails the rows that expect it.
const QString FailureText = QStringLiteral(
    "Vexa Database Connection Failed!  Please check status of Database Server and database using Administrator and try again.");
// The start of the question RunDatabaseStartup asks; startup appends the "Tried:" line built from
// the settings it used.
const QString StartupQuestion = QStringLiteral(
    "The connection to database server or the Vexa database has failed!  The program cannot start until it is resolved!  "
    "Do you want to start Administrator to try to resolve the problem?");

// An UnattendedPrompter with echo turned off; the tests read back what it collected through
// texts(), statusTexts() and records() instead of showing anything.
struct Quiet : UnattendedPrompter
{
    Quiet() { setEcho(false); }
};
} // namespace

class TstDbChecks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void checkDBConnection_data();
    void checkDBConnection();
    void startup_data();
    void startup();
    void settingsFromTheRegistry_data();
    void settingsFromTheRegistry();
    void registryWriterTool();
    void checkDBVersion_data();
    void checkDBVersion();
    void versionChecksNeedAConnection();
    void emailSettings_data();
    void emailSettings();
};

void TstDbChecks::initTestCase()
{
    // Every test here needs the shared server, so the whole case stops with its error text if the
    // server did not load.
    QVERIFY2(PgTestServer::instance().loaded(), qPrintable(PgTestServer::instance().error()));
}

void TstDbChecks::checkDBConnection_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("show");
    QTest::addColumn<bool>("connected");
    QTest::newRow("connected") << "" << true << true;
    QTest::newRow("wrong password, quiet") << "password" << false << false;
    QTest::newRow("wrong password, shown") << "password" << true << false;
    QTest::newRow("server down") << "down" << true << false;
    QTest::newRow("port not a number") << "port" << true << false;
}

void TstDbChecks::checkDBConnection()
{
    QFETCH(QString, change);
    QFETCH(bool, show);
    QFETCH(bool, connected);
    // Each row starts from settings that connect and then changes at most one field, so a failure
    // can only come from that change.
    TDBSettings s = PgTestServer::instance().settings();
    if (change == QLatin1String("password")) {
        s.Password = QStringLiteral("not-the-password");
    } else if (change == QLatin1String("down")) {
        s.ServerPort = closedPort();
    } else if (change == QLatin1String("port")) {
        // A port that is not a number must come back as a plain failed connection, with the same
        // message as the other failures.
        s.ServerPort = QStringLiteral("five");
    }
    Quiet prompter;
    QCOMPARE(CheckDBConnection(s, show, prompter), connected);
    // Worked example: "wrong password, quiet" passes show = false and expects no text; "wrong
    // password, shown" expects exactly one FailureText; "connected" expects none.
    const QStringList expected = (!connected && show) ? QStringList{FailureText} : QStringList{};
    QCOMPARE(prompter.texts(), expected);
}

void TstDbChecks::startup_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("asked");
    using O = TDatabaseStartup::Outcome;
    QTest::newRow("connected") << "" << "" << int(O::Connected) << false;
    // When the port, user or database name is empty, no connection is tried: the outcome is
    // NotAssigned and no question is asked.
    QTest::newRow("port empty: no attempt") << "port empty" << "" << int(O::NotAssigned) << false;
    QTest::newRow("user empty: no attempt") << "user empty" << "" << int(O::NotAssigned) << false;
    QTest::newRow("database empty: no attempt") << "database empty" << "" << int(O::NotAssigned) << false;
    QTest::newRow("wrong password, start administrator") << "password" << "Yes" << int(O::LaunchAdministrator) << true;
    QTest::newRow("wrong password, give up") << "password" << "No" << int(O::Terminate) << true;
    QTest::newRow("server down, give up") << "down" << "No" << int(O::Terminate) << true;
}

void TstDbChecks::startup()
{
    QFETCH(QString, change);
    QFETCH(QString, answer);
    QFETCH(int, outcome);
    QFETCH(bool, asked);
    TDBSettings s = PgTestServer::instance().settings();
    if (change == QLatin1String("port empty")) {
        // Points at a live server: a connection attempt would succeed, so Connected would show it.
        s.ServerPort.clear();
    } else if (change == QLatin1String("user empty")) {
        s.UserName.clear();
    } else if (change == QLatin1String("database empty")) {
        s.DatabaseName.clear();
    } else if (change == QLatin1String("password")) {
        s.Password = QStringLiteral("wrong");
    } else if (change == QLatin1String("down")) {
        s.ServerPort = closedPort();
    }
    Quiet prompter;
    if (!answer.isEmpty()) {
        // The rule answers the question by matching that part of its text; rows with no answer add
        // no rule and also expect no question.
        prompter.addRule(QStringLiteral("Do you want to start Administrator"), Prompter::buttonFromName(answer));
    }
    // 2.3 is the program version passed to the version check, as in checkDBVersion.
    const TDatabaseStartup r = RunDatabaseStartup(prompter, 2.3, s);
    QCOMPARE(int(r.outcome), outcome);
    // The question names what was tried.
    const QString tried = QStringLiteral("\r\n\r\nTried: database \"%1\" on server %2, port %3, user %4")
                              .arg(s.DatabaseName, s.ServerName, s.ServerPort, s.UserName);
    // Example: for "server down, give up" the expected text is StartupQuestion followed by the
    // Tried line naming the database, host, closed port and user from s.
    QCOMPARE(prompter.texts(), asked ? QStringList{StartupQuestion + tried} : QStringList{});
    if (asked) {
        // The question is recorded with the Error kind, not just as plain text.
        QCOMPARE(prompter.records().first().kind, Prompter::Kind::Error);
    }
    const bool connected = outcome == int(TDatabaseStartup::Outcome::Connected);
    // RunDatabaseStartup leaves the shared ResultsDatabase state matching the outcome; every
    // failed or skipped start must leave version 0.
    QCOMPARE(db::ResultsDatabase::connected(), connected);
    QCOMPARE(db::ResultsDatabase::dbVersion(), connected ? 23 : 0);
    if (connected) {
        // The seed: e-mail enabled, version 23, vx8_req 230, and the server's version text kept.
        QVERIFY(r.email.Enabled);
        QCOMPARE(r.email.SmtpAddress, (std::array<quint8, 4>{127, 0, 0, 1}));
        // DBRequiredVersion is the seeded vx8_req value, 230, unchanged.
        QCOMPARE(r.DBRequiredVersion, 230);
        QVERIFY2(r.settings.ServerVersion.startsWith(QStringLiteral("PostgreSQL")), qPrintable(r.settings.ServerVersion));
        QCOMPARE(db::ResultsDatabase::serverVersion(), r.settings.ServerVersion);
    }
}

void TstDbChecks::settingsFromTheRegistry_data()
{
    QTest::addColumn<bool>("storePassword");
    QTest::addColumn<bool>("serverName");
    QTest::newRow("encrypted password") << true << true;
    QTest::newRow("password missing") << false << true;
    QTest::newRow("no server name") << true << false;
}

void TstDbChecks::settingsFromTheRegistry()
{
    QFETCH(bool, storePassword);
    QFETCH(bool, serverName);
    vx8::test::TempHome home;
    const PgTestServer& pg = PgTestServer::instance();
    if (serverName) {
        // The "no server name" row leaves ServerName out of the registry entirely.
        QVERIFY(WriteRegistryString(RegKey::Database, QStringLiteral("ServerName"), pg.host()));
    }
    QVERIFY(WriteRegistryString(RegKey::Database, QStringLiteral("ServerPort"), pg.port()));
    QVERIFY(WriteRegistryString(RegKey::Database, QStringLiteral("DatabaseName"), pg.database()));
    QVERIFY(WriteRegistryString(RegKey::Database, QStringLiteral("UserName"), pg.user()));
    if (storePassword) {
        // The password is written encrypted, and ReadDBSettings must decrypt it back to the plain
        // text.
        QVERIFY(WriteRegistryString(RegKey::Database, QStringLiteral("Password"),
                                    TCalderCryptor::EncryptPassword(pg.password(), TCalderCryptor::Passphrase)));
    }
    Quiet prompter;
    // The prompter receives any decryption failure, so the missing-password row can check its
    // message.
    const TDBSettings s = ReadDBSettings(&prompter);
    if (!serverName) {
        // Without a server name nothing else is read.
        QCOMPARE(s.DatabaseName, QString());
        QCOMPARE(s.Password, QString());
        QVERIFY(prompter.texts().isEmpty());
        return;
    }
    QCOMPARE(s.ServerName, pg.host());
    QCOMPARE(s.Password, storePassword ? pg.password() : QString());
    // With no stored password, decryption fails with exactly one message and the password stays
    // empty.
    QCOMPARE(prompter.texts(), storePassword ? QStringList{} : QStringList{QStringLiteral("Invalid data for Decryption!")});
    // The settings read connect only when the password was read back.
    QCOMPARE(CheckDBConnection(s, false, prompter), storePassword);
}

// The tool the demo uses to write the database key, as the administration program would.
void TstDbChecks::registryWriterTool()
{
    vx8::test::TempHome home;
    QProcess tool;
    // The tool reads the server's connection file through --env and writes the database key of the
    // temporary registry.
    tool.start(qEnvironmentVariable("VX8_TEST_BINARY_DIR") + QStringLiteral("/app/database/vx8-dbsettings"),
               {QStringLiteral("--env"), PgTestServer::instance().connectionFile()});
    QVERIFY(tool.waitForFinished(vx8::test::scaled(30000)));
    QCOMPARE(tool.exitCode(), 0);
    // The stored password must be non-empty and must differ from the plain password.
    const QString stored = ReadRegistryString(RegKey::Database, QStringLiteral("Password"));
    QVERIFY(!stored.isEmpty());
    QVERIFY(stored != PgTestServer::instance().password());
    Quiet prompter;
    // With no settings argument, start-up reads the registry the tool has just written and must
    // still connect with the decrypted password.
    const TDatabaseStartup r = RunDatabaseStartup(prompter, 2.3);
    QCOMPARE(int(r.outcome), int(TDatabaseStartup::Outcome::Connected));
    QCOMPARE(r.settings.Password, PgTestServer::instance().password());
    QVERIFY(prompter.texts().isEmpty());
}

void TstDbChecks::checkDBVersion_data()
{
    QTest::addColumn<QString>("rows"); // VALUES list, or "" for an empty table
    QTest::addColumn<double>("programVersion");
    QTest::addColumn<bool>("pass");
    QTest::addColumn<int>("dbVersion");
    QTest::addColumn<QStringList>("inText");
    // Example: db_version 22 is below the 23 the program needs, so the check fails with the
    // upgrade text and reports 22; 24 passes.
    QTest::newRow("22: upgrade") << "(22, 230)" << 2.3 << false << 22
                                 << QStringList{"UPGRADE INFORMATION: The current version of the database is 22 and MUST BE updated for VX8 to start!",
                                                "to update the database (23)!"};
    QTest::newRow("23") << "(23, 230)" << 2.3 << true << 23 << QStringList{};
    QTest::newRow("24") << "(24, 230)" << 2.3 << true << 24 << QStringList{};
    QTest::newRow("empty table") << "" << 2.3 << true << 0 << QStringList{};
    QTest::newRow("vx8_req 230, program 2.3") << "(23, 230)" << 2.3 << true << 23 << QStringList{};
    // 2.3 and 2.30 are the same double, and both pass against vx8_req 230.
    QTest::newRow("vx8_req 230, program 2.30") << "(23, 230)" << 2.30 << true << 23 << QStringList{};
    // Example: program 2.2 is shown as v2.20 and vx8_req 230 as v2.30; 2.2 is below the
    // requirement, so the check fails. With vx8_req 229 the same program passes, and with 231 it
    // fails showing v2.31.
    QTest::newRow("vx8_req 230, program 2.2") << "(23, 230)" << 2.2 << false << 23
                                              << QStringList{"This version of VX8 (v2.20) is below the minimum requirements of the default Vexa Database(v2.30)!",
                                                             "\r\n\r\nSolution:  Please check "};
    QTest::newRow("vx8_req 229, program 2.3") << "(23, 229)" << 2.3 << true << 23 << QStringList{};
    QTest::newRow("vx8_req 231, program 2.3") << "(23, 231)" << 2.3 << false << 23 << QStringList{"(v2.30)", "(v2.31)"};
    // Only the first row counts: (23, 100) passes and the second row's 999 is ignored.
    QTest::newRow("only the first row") << "(23, 100), (22, 999)" << 2.3 << true << 23 << QStringList{};
    // Without the table, the check fails, leaves version 0 and reports that the version could not
    // be read.
    QTest::newRow("no table") << "drop" << 2.3 << false << 0 << QStringList{"could not be read"};
}

void TstDbChecks::checkDBVersion()
{
    QFETCH(QString, rows);
    QFETCH(double, programVersion);
    QFETCH(bool, pass);
    QFETCH(int, dbVersion);
    QFETCH(QStringList, inText);
    ScratchDatabase scratch;
    QVERIFY2(scratch.ok(), qPrintable(scratch.error()));
    if (rows == QLatin1String("drop")) {
        QVERIFY(scratch.exec(QStringLiteral("DROP TABLE db_version")));
    } else {
        // The seeded rows are deleted first, so only this row's VALUES decide the result.
        QVERIFY(scratch.exec(QStringLiteral("DELETE FROM db_version")));
        if (!rows.isEmpty()) {
            QVERIFY(scratch.exec(QStringLiteral("INSERT INTO db_version (db_version, vx8_req) VALUES ") + rows));
        }
    }
    Quiet prompter;
    // Starting at -1 shows whether the check wrote version, including the failing and empty-table
    // cases where 0 is expected.
    int version = -1;
    int required = -1;
    QString server;
    // Called as connected at start-up, with 23 as the database version the program expects.
    QCOMPARE(CheckDBVersion(scratch.settings(), true, 23, programVersion, version, required, server, prompter), pass);
    QCOMPARE(version, dbVersion);
    if (pass) {
        QVERIFY(prompter.texts().isEmpty());
        // An empty table passes with version 0 but leaves server empty; every other passing row
        // fills it.
        QCOMPARE(server.isEmpty(), rows.isEmpty()); // the server version is read after the checks
    } else {
        // A failure shows exactly one message, checked only for the pieces listed in the row.
        QCOMPARE(prompter.texts().size(), 1);
        for (const QString& piece : inText) {
            QVERIFY2(prompter.texts().first().contains(piece), qPrintable(prompter.texts().first()));
        }
    }
}

void TstDbChecks::versionChecksNeedAConnection()
{
    Quiet prompter;
    int version = -1;
    int required = -1;
    QString server;
    TDBSettings down = PgTestServer::instance().settings();
    down.ServerPort = closedPort();
    // Not connected at start-up: nothing is checked and nothing shown.
    QVERIFY(CheckDBVersion(down, false, 23, 2.3, version, required, server, prompter));
    QCOMPARE(version, 0);
    TEmailSettings email;
    email.Enabled = true;
    // The e-mail read returns false and clears Enabled, even though it was set before the call.
    QVERIFY(!GetEmailSettings(down, false, email, prompter));
    QVERIFY(!email.Enabled);
    QVERIFY(prompter.texts().isEmpty());
    // Connected at start-up but gone now.
    QVERIFY(!CheckDBVersion(down, true, 23, 2.3, version, required, server, prompter));
    QVERIFY(!GetEmailSettings(down, true, email, prompter));
    QCOMPARE(prompter.texts(), (QStringList{QStringLiteral("Database Connection Failed"), QStringLiteral("Database Connection Failed")}));
}

void TstDbChecks::emailSettings_data()
{
    QTest::addColumn<QString>("row"); // VALUES list for emailoptions, "" for none
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("recipient");
    QTest::addColumn<QString>("address"); // octets joined with "."
    QTest::addColumn<bool>("reported");
    QTest::newRow("enabled") << "(true, 'ops@site', 'Dock alarm', '192.168.0.10')" << true << "ops@site" << "192.168.0.10" << false;
    // Blanks around the address are trimmed before it is parsed.
    QTest::newRow("address with blanks") << "(true, 'ops@site', 'x', '  192.168.0.10 ')" << true << "ops@site" << "192.168.0.10" << false;
    QTest::newRow("leading zeros") << "(true, 'a', 'x', '010.001.000.255')" << true << "a" << "10.1.0.255" << false;
    // Disabled, NULL or missing options return false, empty the recipient and zero the address.
    QTest::newRow("disabled") << "(false, 'ops@site', 'Dock alarm', '192.168.0.10')" << false << "" << "0.0.0.0" << false;
    QTest::newRow("enabled NULL") << "(NULL, 'ops@site', 'x', '1.2.3.4')" << false << "" << "0.0.0.0" << false;
    QTest::newRow("no row") << "" << false << "" << "0.0.0.0" << false;
    QTest::newRow("bad address a.b.c.d") << "(true, 'ops@site', 'x', 'a.b.c.d')" << true << "ops@site" << "0.0.0.0" << true;
    QTest::newRow("host name") << "(true, 'r', 'x', 'mail.example.com')" << true << "r" << "0.0.0.0" << true;
    QTest::newRow("octet above 255") << "(true, 'r', 'x', '192.168.0.300')" << true << "r" << "0.0.0.0" << true;
    QTest::newRow("five parts") << "(true, 'r', 'x', '1.2.3.4.5')" << true << "r" << "0.0.0.0" << true;
    QTest::newRow("three parts") << "(true, 'r', 'x', '1.2.3')" << true << "r" << "0.0.0.0" << true;
    QTest::newRow("leading dot") << "(true, 'r', 'x', '.1.2.3')" << true << "r" << "0.0.0.0" << true;
    QTest::newRow("negative") << "(true, 'r', 'x', '1.-2.3.4')" << true << "r" << "0.0.0.0" << true;
    QTest::newRow("address NULL") << "(true, 'r', 'x', NULL)" << true << "r" << "0.0.0.0" << true;
}

void TstDbChecks::emailSettings()
{
    QFETCH(QString, row);
    QFETCH(bool, result);
    QFETCH(QString, recipient);
    QFETCH(QString, address);
    QFETCH(bool, reported);
    ScratchDatabase scratch;
    QVERIFY2(scratch.ok(), qPrintable(scratch.error()));
    QVERIFY(scratch.exec(QStringLiteral("DELETE FROM emailoptions")));
    if (!row.isEmpty()) {
        QVERIFY(scratch.exec(QStringLiteral("INSERT INTO emailoptions (emailenabled, recipient1, addedmsgtext, smtpipaddress) VALUES ") + row));
    }
    Quiet prompter;
    TEmailSettings email;
    // Stale values are set first, so each row proves that every field is overwritten, including on
    // the no-row path.
    email.Recipient = QStringLiteral("stale");
    email.SmtpAddress = {9, 9, 9, 9};
    QCOMPARE(GetEmailSettings(scratch.settings(), true, email, prompter), result);
    QCOMPARE(email.Enabled, result);
    QCOMPARE(email.Recipient, recipient);
    // The four octets are joined with dots so they can be compared with the row's text.
    const QString got = QStringLiteral("%1.%2.%3.%4").arg(email.SmtpAddress[0]).arg(email.SmtpAddress[1]).arg(email.SmtpAddress[2]).arg(email.SmtpAddress[3]);
    QCOMPARE(got, address);
    QVERIFY(prompter.texts().isEmpty()); // no message box, ever
    // A status text appears only for rows whose address could not be parsed.
    QCOMPARE(!prompter.statusTexts().isEmpty(), reported);
    if (reported) {
        QVERIFY(prompter.statusTexts().first().contains(QStringLiteral("is not a valid IP address")));
    }
}

QTEST_GUILESS_MAIN(TstDbChecks)
#include "tst_dbchecks.moc"
