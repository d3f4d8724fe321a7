#pragma once

#include "common/db/DBSettings.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace vx8::test {

// The throw-away PostgreSQL cluster started by the ctest fixture "db" (scripts/pg-cluster). Its
// settings come from the file VX8_PG_CONNECTION_FILE, else <build>/pgtest/connection.env.
class PgTestServer
{
public:
    // The server of this test run; loaded() is false (with error()) when the file is missing.
    static const PgTestServer& instance();

    bool loaded() const { return m_loaded; }
    QString error() const { return m_error; }
    QString connectionFile() const { return m_file; }

    QString host() const { return m_host; }
    QString port() const { return m_port; }
    // The shared database (schema + seed); tests that change data use a ScratchDatabase instead.
    QString database() const { return m_database; }
    QString templateDatabase() const { return m_template; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    QString adminUser() const { return m_adminUser; }
    QString adminPassword() const { return m_adminPassword; }
    // The CA file of a server started with TLS (its self-signed certificate); empty otherwise.
    QString caFile() const { return m_caFile; }

    // The program's settings for the shared database.
    TDBSettings settings() const;
    // Superuser settings for a database of this server.
    TDBSettings adminSettings(const QString& database = QStringLiteral("postgres")) const;

    // The settings of a server started by scripts/pg-cluster, read from its connection.env.
    explicit PgTestServer(const QString& connectionFile);

private:
    PgTestServer();
    void load();
    TDBSettings settingsAs(const QString& database, const QString& user, const QString& password) const;
    bool m_loaded = false;
    QString m_error, m_file;
    QString m_host, m_port, m_database, m_template, m_user, m_password, m_adminUser, m_adminPassword, m_caFile;
};

// A throw-away server of one test's own, in a temporary folder (scripts/pg-cluster start), stopped
// and removed when the object goes. With tls the server runs with ssl = on and a self-signed
// certificate for 127.0.0.1 that openssl makes at start; the certificate is the CA file
// (server().caFile()), and only the database "postgres" takes unencrypted connections.
class PgOwnCluster
{
public:
    explicit PgOwnCluster(bool tls);
    ~PgOwnCluster();
    PgOwnCluster(const PgOwnCluster&) = delete;
    PgOwnCluster& operator=(const PgOwnCluster&) = delete;

    bool ok() const { return m_server && m_server->loaded(); }
    QString error() const { return m_error; }
    QString folder() const { return m_dir.path(); }
    const PgTestServer& server() const { return *m_server; }

private:
    QTemporaryDir m_dir;
    QString m_error;
    std::unique_ptr<PgTestServer> m_server;
};

// A fresh database for one test case, copied from the template (schema + seed) and dropped again
// when the object goes. Without the guards it is as the administration program makes a
// production database: the unique indexes on the natural keys (marked "guard" in db/schema.sql)
// are dropped, so only the writers' own locking keeps rows single.
class ScratchDatabase
{
public:
    enum class Guards { Kept, Dropped };
    explicit ScratchDatabase(Guards guards = Guards::Kept);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    QString name() const { return m_name; }
    // The program's settings (the application user) for this database.
    TDBSettings settings() const;
    TDBSettings adminSettings() const;
    // Runs statements as the superuser in this database (test set-up); false with error().
    bool exec(const QString& sql);

private:
    bool m_ok = false;
    QString m_error, m_name;
};

// A loopback port nobody listens on: the address of a database server that is not there.
QString closedPort();

} // namespace vx8::test
