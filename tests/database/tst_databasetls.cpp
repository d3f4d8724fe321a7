// Encrypted connections: a throw-away server of this test's own with ssl = on and a self-signed
// certificate made by openssl at start (only its database "postgres" takes unencrypted
// connections), reached with every TLS mode; and the TLS setting read from the registry by the
// start-up check.

#include "PgTestServer.h"
#include "TestSupport.h"

#include "app/database/DatabaseChecks.h"
#include "common/Prompter.h"
#include "common/Registry.h"
#include "common/db/Database.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace vx8;
using vx8::test::PgOwnCluster;

namespace {

struct Quiet : UnattendedPrompter
{
    Quiet() { setEcho(false); }
};

} // namespace

class TstDatabaseTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void modes_data();
    void modes();
    void startUpUsesTheRegistrySetting();

private:
    std::unique_ptr<PgOwnCluster> m_cluster;
    QTemporaryDir m_home;
    QString m_otherCa;
    QByteArray m_oldHome;
};

void TstDatabaseTls::initTestCase()
{
    QVERIFY(m_home.isValid());
    // libpq looks for a CA file of its own in ~/.postgresql when none is given: an empty home.
    m_oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(m_home.path()));
    for (const char* name : {"PGSSLMODE", "PGSSLROOTCERT", "PGSSLCERT", "PGSSLKEY", "PGSSLCRL"}) {
        qunsetenv(name);
    }
    m_cluster = std::make_unique<PgOwnCluster>(true);
    QVERIFY2(m_cluster->ok(), qPrintable(m_cluster->error()));
    QVERIFY(QFile::exists(m_cluster->server().caFile()));

    // A certificate authority the server's certificate does not come from.
    m_otherCa = m_home.filePath(QStringLiteral("other-ca.crt"));
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                   m_home.filePath(QStringLiteral("other-ca.key")), QStringLiteral("-out"), m_otherCa});
    QVERIFY(openssl.waitForFinished(vx8::test::scaled(30000)));
    QVERIFY2(openssl.exitCode() == 0, openssl.readAll().constData());
}

void TstDatabaseTls::cleanupTestCase()
{
    m_cluster.reset();
    qputenv("HOME", m_oldHome);
}

void TstDatabaseTls::modes_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("ca");       // "server", "other" or "" (none given)
    QTest::addColumn<QString>("database"); // "vx8" needs encryption, "postgres" takes both
    QTest::addColumn<int>("encrypted");    // 1 encrypted, 0 plain, -1 refused
    QTest::addColumn<QStringList>("inError");
    const QStringList server{QStringLiteral("\"127.0.0.1\"")};
    QTest::newRow("verify-full with the CA file") << "verify-full" << "server" << "vx8" << 1 << QStringList{};
    QTest::newRow("verify-full without a CA file")
        << "verify-full" << "" << "vx8" << -1 << (server + QStringList{QStringLiteral("root certificate file")});
    QTest::newRow("verify-full with another CA")
        << "verify-full" << "other" << "vx8" << -1 << (server + QStringList{QStringLiteral("certificate verify failed")});
    QTest::newRow("verify-ca with the CA file") << "verify-ca" << "server" << "vx8" << 1 << QStringList{};
    QTest::newRow("verify-ca without a CA file")
        << "verify-ca" << "" << "vx8" << -1 << (server + QStringList{QStringLiteral("root certificate file")});
    // require encrypts without checking the certificate, unless a CA file is given: then libpq
    // checks it as verify-ca does.
    QTest::newRow("require") << "require" << "" << "vx8" << 1 << QStringList{};
    QTest::newRow("require with another CA")
        << "require" << "other" << "vx8" << -1 << (server + QStringList{QStringLiteral("certificate verify failed")});
    QTest::newRow("prefer, the default") << "" << "" << "vx8" << 1 << QStringList{};
    QTest::newRow("allow: plain refused, then encrypted") << "allow" << "" << "vx8" << 1 << QStringList{};
    QTest::newRow("disable where plain connections are taken") << "disable" << "" << "postgres" << 0 << QStringList{};
    QTest::newRow("disable where encryption is required")
        << "disable" << "" << "vx8" << -1 << (server + QStringList{QStringLiteral("no encryption")});
    QTest::newRow("prefer where plain connections are taken") << "prefer" << "" << "postgres" << 1 << QStringList{};
}

void TstDatabaseTls::modes()
{
    QFETCH(QString, mode);
    QFETCH(QString, ca);
    QFETCH(QString, database);
    QFETCH(int, encrypted);
    QFETCH(QStringList, inError);
    TDBSettings s = m_cluster->server().settings();
    s.DatabaseName = database == QLatin1String("vx8") ? m_cluster->server().database() : database;
    s.SslMode = mode;
    s.SslRootCert = ca == QLatin1String("server") ? m_cluster->server().caFile()
                    : ca == QLatin1String("other") ? m_otherCa
                                                   : QString();
    db::Connection c(s, 10);
    const db::Rows r = c.query(QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()"));
    if (encrypted < 0) {
        QVERIFY(!r.ok());
        QCOMPARE(int(c.lastErrorKind()), int(db::ErrorKind::Connect));
        for (const QString& part : inError) {
            QVERIFY2(c.lastError().contains(part), qPrintable(c.lastError()));
        }
        return;
    }
    QVERIFY2(r.ok(), qPrintable(c.lastError()));
    QCOMPARE(r.first().toBool(QStringLiteral("ssl"), false), encrypted == 1);
}

// The registry's TLS setting reaches the start-up check, as the tool writes it.
void TstDatabaseTls::startUpUsesTheRegistrySetting()
{
    vx8::test::TempHome home;
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(qEnvironmentVariable("VX8_TEST_BINARY_DIR") + QStringLiteral("/app/database/vx8-dbsettings"),
               {QStringLiteral("--env"), m_cluster->server().connectionFile(), QStringLiteral("--sslmode"),
                QStringLiteral("verify-full")});
    QVERIFY(tool.waitForFinished(vx8::test::scaled(30000)));
    QVERIFY2(tool.exitCode() == 0, tool.readAll().constData());
    QCOMPARE(ReadRegistryString(RegKey::Database, QStringLiteral("SSLMode")), QStringLiteral("verify-full"));
    QCOMPARE(ReadRegistryString(RegKey::Database, QStringLiteral("SSLRootCert")), m_cluster->server().caFile());

    Quiet prompter;
    const TDatabaseStartup ok = RunDatabaseStartup(prompter, 2.3);
    QCOMPARE(int(ok.outcome), int(TDatabaseStartup::Outcome::Connected));
    QCOMPARE(ok.settings.SslMode, QStringLiteral("verify-full"));
    QVERIFY(prompter.texts().isEmpty());

    // Without the CA file the server cannot be checked: the program does not start on it.
    QVERIFY(WriteRegistryString(RegKey::Database, QStringLiteral("SSLRootCert"), QString()));
    Quiet refused;
    const TDatabaseStartup no = RunDatabaseStartup(refused, 2.3);
    QVERIFY(no.outcome != TDatabaseStartup::Outcome::Connected);
    QVERIFY(!CheckDBConnection(no.settings, false, refused));
}

QTEST_GUILESS_MAIN(TstDatabaseTls)
#include "tst_databasetls.moc"
