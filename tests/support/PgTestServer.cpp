/*
 * Reads the connection settings of a PostgreSQL test server from a key=value file and turns them
 * into TDBSettings, either for the application user or for the admin user. instance() builds one
 * shared server for the whole process. PgOwnCluster starts a server of its own in a temporary
 * folder through scripts/pg-cluster, then reads the connection.env that the script writes into
 * that folder. ScratchDatabase creates a uniquely named database from the template over an admin
 * connection and drops it again in its destructor. Failures are not thrown: they are kept as error
 * strings behind loaded() or ok().
 */
#include "PgTestServer.h"

#include "common/db/Database.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>

namespace vx8::test {

// VX8_PG_CONNECTION_FILE wins when it is set. Otherwise the path is built from
// VX8_TEST_BINARY_DIR, and if that is unset too the path becomes "/pgtest/connection.env".
PgTestServer::PgTestServer()
{
    m_file = qEnvironmentVariable("VX8_PG_CONNECTION_FILE");
    if (m_file.isEmpty()) {
        m_file = qEnvironmentVariable("VX8_TEST_BINARY_DIR") + QStringLiteral("/pgtest/connection.env");
    }
    load();
}

PgTestServer::PgTestServer(const QString& connectionFile) : m_file(connectionFile)
{
    load();
}

void PgTestServer::load()
{
    QFile f(m_file);
    // A missing or unreadable file leaves m_loaded false, and every getter then returns an empty
    // string.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_error = QStringLiteral("no database server settings in %1 (run the test through ctest, "
                                 "which starts the server with the fixture db_cluster_start)")
                      .arg(m_file);
        return;
    }
    QHash<QString, QString> values;
    // Only the line's ends are trimmed, so a key or value keeps any spaces around '='. Blank
    // lines, '#' lines and lines with no '=' or a leading '=' are skipped. The value is everything
    // after the first '=', so "VX8_DB_PASSWORD=a=b" yields "a=b". A repeated key keeps its last
    // value.
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const int eq = int(line.indexOf(u'='));
        if (line.isEmpty() || line.startsWith(u'#') || eq <= 0) {
            continue;
        }
        values.insert(line.left(eq), line.mid(eq + 1));
    }
    m_host = values.value(QStringLiteral("VX8_DB_HOST"));
    m_port = values.value(QStringLiteral("VX8_DB_PORT"));
    m_database = values.value(QStringLiteral("VX8_DB_NAME"));
    m_template = values.value(QStringLiteral("VX8_DB_TEMPLATE"));
    m_user = values.value(QStringLiteral("VX8_DB_USER"));
    m_password = values.value(QStringLiteral("VX8_DB_PASSWORD"));
    m_adminUser = values.value(QStringLiteral("VX8_DB_ADMIN_USER"));
    m_adminPassword = values.value(QStringLiteral("VX8_DB_ADMIN_PASSWORD"));
    m_caFile = values.value(QStringLiteral("VX8_DB_SSLROOTCERT"));
    // Only host, port, database name and user are required; the password, template, admin values
    // and CA file may be empty.
    m_loaded = !m_host.isEmpty() && !m_port.isEmpty() && !m_database.isEmpty() && !m_user.isEmpty();
    if (!m_loaded) {
        m_error = QStringLiteral("incomplete database server settings in %1").arg(m_file);
    }
}

const PgTestServer& PgTestServer::instance()
{
    // This function-local static is built once, on the first call, and C++ makes that
    // initialisation thread-safe. A failed load is kept for the life of the process and never
    // retried.
    static const PgTestServer server;
    return server;
}

TDBSettings PgTestServer::settings() const
{
    return settingsAs(m_database, m_user, m_password);
}

TDBSettings PgTestServer::adminSettings(const QString& database) const
{
    return settingsAs(database, m_adminUser, m_adminPassword);
}

// Only server, port, database, user and password are filled in; every other TDBSettings field
// keeps its default.
TDBSettings PgTestServer::settingsAs(const QString& database, const QString& user, const QString& password) const
{
    TDBSettings s;
    s.ServerName = m_host;
    s.ServerPort = m_port;
    s.DatabaseName = database;
    s.UserName = user;
    s.Password = password;
    return s;
}

namespace {

// Runs scripts/pg-cluster; its output goes into the test's log when it fails.
bool runPgCluster(const QStringList& arguments, QString* error)
{
    const QString script = qEnvironmentVariable("VX8_TEST_SOURCE_DIR") + QStringLiteral("/scripts/pg-cluster");
    QProcess p;
    // Merging the channels lets readAll() capture the script's stderr in the error text as well as
    // its stdout.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(script, arguments);
    // The script gets at most 180 s. A time-out, a crash, a failure to start or a non-zero exit
    // all count as failure.
    if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error) {
            *error = QStringLiteral("%1 %2 failed: %3")
                         .arg(script, arguments.join(u' '), QString::fromLocal8Bit(p.readAll()) + p.errorString());
        }
        return false;
    }
    return true;
}

} // namespace

// The steps run in order: make the temporary folder, start the script, then read the file it wrote
// there. Any early return leaves m_server null, so ok() stays false.
PgOwnCluster::PgOwnCluster(bool tls)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_dir.errorString();
        return;
    }
    QStringList args{QStringLiteral("start"), m_dir.path()};
    if (tls) {
        args << QStringLiteral("--tls");
    }
    if (!runPgCluster(args, &m_error)) {
        return;
    }
    m_server = std::make_unique<PgTestServer>(m_dir.filePath(QStringLiteral("connection.env")));
    if (!m_server->loaded()) {
        m_error = m_server->error();
    }
}

// stop runs whenever the folder exists, even if start failed, and its errors are ignored. The
// QTemporaryDir member is destroyed after this body, so the folder is removed only after the
// server has been stopped.
PgOwnCluster::~PgOwnCluster()
{
    if (m_dir.isValid()) {
        runPgCluster({QStringLiteral("stop"), m_dir.path()}, nullptr);
    }
}

ScratchDatabase::ScratchDatabase(Guards guards)
{
    const PgTestServer& server = PgTestServer::instance();
    if (!server.loaded()) {
        m_error = server.error();
        return;
    }
    // The counter is shared by every instance in the process. A name looks like "t_4312_0_58211":
    // the pid keeps processes apart, the counter keeps databases within one process apart, and the
    // random number is below 1000000.
    static QAtomicInteger<int> counter;
    m_name = QStringLiteral("t_%1_%2_%3")
                 .arg(QCoreApplication::applicationPid())
                 .arg(counter.fetchAndAddRelaxed(1))
                 .arg(QRandomGenerator::global()->bounded(1000000));
    db::Connection admin(server.adminSettings());
    // Names are made here from digits and letters only; identifiers cannot be bound parameters.
    if (!admin.exec(QStringLiteral("CREATE DATABASE %1 OWNER %2 TEMPLATE %3")
                        .arg(m_name, server.user(), server.templateDatabase()))) {
        m_error = admin.lastError();
        return;
    }
    // From here on the database exists. If dropping a guard fails, the database is dropped at once
    // and m_ok is cleared, so the destructor does not try again.
    m_ok = true;
    if (guards == Guards::Dropped) {
        // Each guard goes through exec(), which opens a fresh admin connection into the scratch
        // database and overwrites m_error; the prefix is added to that message.
        for (const char* guard : {"instrument_information_guard", "kor7_guard", "results_guard"}) {
            if (!exec(QStringLiteral("DROP INDEX ") + QLatin1String(guard))) {
                m_error = QStringLiteral("the guards could not be dropped: ") + m_error;
                // FORCE ends any sessions still connected to the database, so the drop does not
                // fail because of them.
                admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
                m_ok = false;
                return;
            }
        }
    }
}

ScratchDatabase::~ScratchDatabase()
{
    // Nothing is dropped when creation failed or when the database was already dropped during
    // guard removal.
    if (!m_ok) {
        return;
    }
    db::Connection admin(PgTestServer::instance().adminSettings());
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
}

TDBSettings ScratchDatabase::settings() const
{
    // Uses the shared server's application user and password, pointed at this scratch database.
    TDBSettings s = PgTestServer::instance().settings();
    s.DatabaseName = m_name;
    return s;
}

TDBSettings ScratchDatabase::adminSettings() const
{
    return PgTestServer::instance().adminSettings(m_name);
}

bool ScratchDatabase::exec(const QString& sql)
{
    // Every call opens a new superuser connection, so no session state carries over from one call
    // to the next.
    db::Connection admin(adminSettings());
    if (!admin.exec(sql)) {
        m_error = admin.lastError();
        return false;
    }
    return true;
}

QString closedPort()
{
    QTcpServer s;
    // Port 0 lets the OS pick a free port, which is closed again at once, so normally nothing
    // listens there afterwards. If listening fails, "1" is returned instead.
    if (!s.listen(QHostAddress::LocalHost, 0)) {
        return QStringLiteral("1");
    }
    const quint16 p = s.serverPort();
    s.close();
    return QString::number(p);
}

} // namespace vx8::test
