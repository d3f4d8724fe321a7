// vx8-dbsettings: writes the results-database settings into the registry file (VX8_REGISTRY, else
// the machine-wide default) as the administration program does, with the password stored
// encrypted. Used by the demo script and by tests that start the program.
//
//   vx8-dbsettings --env build/demo-db/connection.env
//   vx8-dbsettings --server 127.0.0.1 --port 5432 --database vx8 --user vx8 --password secret
//   vx8-dbsettings --sslmode verify-full --sslrootcert /etc/vx8/results-ca.crt
//   vx8-dbsettings --set 'Software\Calderwick\Vexa:SupressLogin=YES'   (any other value, as text)

#include "common/CalderCryptor.h"
#include "common/ProgramFolder.h"
#include "common/ProgramVersion.h"
#include "common/Registry.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QTextStream>

using namespace vx8;

// Sources are applied in a fixed order: each --set value is written at once, then the --env file
// is read, then the single options overwrite what the file gave for the same name, and last the
// collected values go to the database key. Exit codes are 2 for a malformed --set or for no
// options at all, 1 for a file that cannot be read or a value that cannot be written, and 0
// otherwise.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vx8-dbsettings"));
    QCoreApplication::setApplicationVersion(FullVersionText());
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes the results-database settings into the registry file (VX8_REGISTRY, else the\n"
        "machine's settings file), the password stored encrypted, as the administration program does."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption env(QStringLiteral("env"), QStringLiteral("connection.env of scripts/pg-cluster"), QStringLiteral("file"));
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("server name"), QStringLiteral("name"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("server port"), QStringLiteral("port"));
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("database name"), QStringLiteral("name"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("user name"), QStringLiteral("name"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("password (stored encrypted)"), QStringLiteral("text"));
    const QCommandLineOption set(QStringLiteral("set"), QStringLiteral("another value: KEY:NAME=TEXT (repeatable)"),
                                 QStringLiteral("value"));
    const QCommandLineOption sslmode(QStringLiteral("sslmode"),
                                     QStringLiteral("TLS mode: disable, allow, prefer (default), require, verify-ca, verify-full"),
                                     QStringLiteral("mode"));
    const QCommandLineOption sslrootcert(QStringLiteral("sslrootcert"),
                                         QStringLiteral("CA file the server's certificate is checked against"),
                                         QStringLiteral("file"));
    parser.addOptions({env, server, port, database, user, password, sslmode, sslrootcert, set});
    // QCommandLineParser::process handles --help and --version itself and ends the program on an
    // unknown option, so the code below only runs for a valid command line.
    parser.process(app);
    // In the machine's folder the file belongs to the operators' group.
    ShareNewFilesWithGroup();

    // Other values first: KEY:NAME=TEXT, the key as the program names it (Software\Calderwick\Vexa).
    for (const QString& item : parser.values(set)) {
        // Example: for "Software\Calderwick\Vexa:SupressLogin=YES" the colon splits off the key
        // and the first '=' after it ends the name, giving name "SupressLogin" and text "YES". The
        // key cannot hold ':', but the text may hold further '=' signs.
        const int colon = int(item.indexOf(u':'));
        const int eq = colon > 0 ? int(item.indexOf(u'=', colon)) : -1;
        // colon > 0 rejects an empty key and eq > colon + 1 rejects an empty name or a missing
        // '='. An empty text after '=' is accepted.
        if (colon <= 0 || eq <= colon + 1) {
            QTextStream(stderr) << "vx8-dbsettings: --set needs KEY:NAME=TEXT, not " << item << "\n";
            return 2;
        }
        // Values are written one at a time, so when a later --set fails, the earlier ones stay in
        // the file.
        if (!WriteRegistryString(item.left(colon), item.mid(colon + 1, eq - colon - 1), item.mid(eq + 1))) {
            QTextStream(stderr) << "vx8-dbsettings: cannot write " << Registry::defaultPath() << "\n";
            return 1;
        }
    }

    // Keyed by the registry value name, so a later insert for the same name replaces an earlier
    // one.
    QHash<QString, QString> v;
    if (parser.isSet(env)) {
        QFile f(parser.value(env));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            QTextStream(stderr) << "vx8-dbsettings: cannot read " << f.fileName() << "\n";
            return 1;
        }
        const QHash<QString, QString> names = {
            {QStringLiteral("VX8_DB_HOST"), QStringLiteral("ServerName")},
            {QStringLiteral("VX8_DB_PORT"), QStringLiteral("ServerPort")},
            {QStringLiteral("VX8_DB_NAME"), QStringLiteral("DatabaseName")},
            {QStringLiteral("VX8_DB_USER"), QStringLiteral("UserName")},
            {QStringLiteral("VX8_DB_PASSWORD"), QStringLiteral("Password")},
            {QStringLiteral("VX8_DB_SSLMODE"), QStringLiteral("SSLMode")},
            {QStringLiteral("VX8_DB_SSLROOTCERT"), QStringLiteral("SSLRootCert")},
        };
        // Each line is trimmed, which also drops a trailing '\r'. Lines without '=' or with a name
        // outside the table are ignored, the value is taken verbatim after the first '=', and a
        // repeated name keeps its last line.
        for (const QByteArray& raw : f.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            const int eq = int(line.indexOf(u'='));
            if (eq > 0 && names.contains(line.left(eq))) {
                v.insert(names.value(line.left(eq)), line.mid(eq + 1));
            }
        }
    }
    const QList<QPair<QCommandLineOption, QString>> options = {
        {server, QStringLiteral("ServerName")}, {port, QStringLiteral("ServerPort")},
        {database, QStringLiteral("DatabaseName")}, {user, QStringLiteral("UserName")},
        {password, QStringLiteral("Password")}, {sslmode, QStringLiteral("SSLMode")},
        {sslrootcert, QStringLiteral("SSLRootCert")},
    };
    // Inserted after the --env values, so an option given on the command line wins over the file.
    for (const auto& [option, name] : options) {
        if (parser.isSet(option)) {
            v.insert(name, parser.value(option));
        }
    }
    // Neither database values nor --set: the help is printed and showHelp ends the program with
    // code 2.
    if (v.isEmpty() && !parser.isSet(set)) {
        parser.showHelp(2);
    }
    // Only --set was given: its values are already written, so the program ends without touching
    // the database key and prints no message.
    if (v.isEmpty()) {
        return 0;
    }
    // QHash gives no fixed order, and a failed write stops the loop, leaving the values written
    // before it in place.
    for (auto it = v.cbegin(); it != v.cend(); ++it) {
        // Only the "Password" value is encrypted. Every other value is stored as given.
        const QString text = it.key() == QLatin1String("Password")
                                 ? TCalderCryptor::EncryptPassword(it.value(), TCalderCryptor::Passphrase)
                                 : it.value();
        if (!WriteRegistryString(RegKey::Database, it.key(), text)) {
            QTextStream(stderr) << "vx8-dbsettings: cannot write " << Registry::defaultPath() << "\n";
            return 1;
        }
    }
    QTextStream(stdout) << "vx8-dbsettings: database settings written to " << Registry::defaultPath() << "\n";
    return 0;
}
