/*
 * Qt Test suite for DockDefDatabase, the SQLite file of dock definitions, and for TDockEnumerator,
 * which finds docks by UDP. Each database test runs inside a test::TempHome, so the database path
 * resolves to DockSetup/DockSetup.db under a temporary home. Fixtures are built or inspected with
 * sql(), a separate connection that bypasses the class, before the test checks what the class
 * reads, rewrites or refuses. Messages meant for a person are collected by an UnattendedPrompter,
 * which init() clears before every test. The discovery tests stand in for a dock with a UDP socket
 * on loopback and free ports.
 */
#include "app/dockdefs/DockDefDatabase.h"
#include "app/dockdefs/DockEnumerator.h"
#include "common/Prompter.h"
#include "TestSupport.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUdpSocket>
#include <QtTest>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace vx8;

namespace {

// Runs SQL on the file directly, as a person with sqlite3 would.
QVariantList sql(const QString& path, const QString& statement, bool* ok = nullptr)
{
    // The connection lives in an inner scope so every QSqlDatabase and QSqlQuery copy is destroyed
    // before removeDatabase. Removing a connection still in use makes Qt warn, and the same name
    // "direct" is reused by every call. Opening a missing file with QSQLITE creates it, which is
    // how some tests make their files.
    QVariantList values;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("direct"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        const bool done = q.exec(statement);
        if (ok) {
            *ok = done;
        }
        // Only the first column of each result row is collected. Statements without results give
        // an empty list, and ok reports only whether exec succeeded.
        while (q.next()) {
            values.append(q.value(0));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("direct"));
    return values;
}

// Inserts a row straight into DockDef with type 15 and an empty alias, skipping the class's
// validation. This lets tests store values the class would rewrite, such as "live" in lower case
// or "12" unpadded. Values are pasted into the SQL text, so they must contain no quote.
void addRow(const QString& path, const QString& serial, const QString& address, const QString& mode)
{
    bool ok = false;
    sql(path,
        QStringLiteral("INSERT INTO DockDef (DockSerialNum, DockType, \"IP Address\", \"Network Connection\", Alias) "
                       "VALUES ('%1', 15, '%2', '%3', '')")
            .arg(serial, address, mode),
        &ok);
    QVERIFY(ok);
}

QString FormatDockSerialForTest(int n)
{
    // Pads to five digits, for example 7 gives "00007", the form the class stores serials in.
    return QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
}

// Makes a file read-only for this thread, as for a user who does not own it: mode 0400, and for
// root the capabilities that override file permissions dropped while the object lives.
class ReadOnlyFile
{
public:
    explicit ReadOnlyFile(const QString& path) : m_path(path)
    {
        // The old mode is saved first so the destructor can restore it. Mode 0400 stops writes for
        // an ordinary user.
        m_mode = QFile::permissions(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner);
        // Root ignores file modes through CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH, and may change
        // them with CAP_FOWNER. Only the effective set is reduced, and the permitted set is kept
        // so the saved set can be put back later. A header pid of 0 makes capget and capset act on
        // the calling thread only.
        if (geteuid() == 0 && syscall(SYS_capget, &m_header, m_saved) == 0) {
            __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
            // All three capabilities are numbered below 32, so only the first of the two data
            // words needs changing.
            reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
            m_dropped = syscall(SYS_capset, &m_header, reduced) == 0;
        }
    }
    ~ReadOnlyFile()
    {
        // Capabilities come back first, then the file mode, undoing the constructor in reverse
        // order.
        if (m_dropped) {
            syscall(SYS_capset, &m_header, m_saved);
        }
        QFile::setPermissions(m_path, m_mode);
    }
    // False only for root when capset failed. The file would then stay writable, and a read-only
    // test could not hold.
    bool ok() const { return geteuid() != 0 || m_dropped; }

private:
    QString m_path;
    QFileDevice::Permissions m_mode;
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // An unreadable file yields a marker rather than empty bytes, so it cannot compare equal to a
    // file that was empty before.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

quint16 freeUdpPort()
{
    // Port 0 lets the system choose a free port. The socket closes on return, so nothing holds the
    // port afterwards.
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
}

} // namespace

class TestDockDefs : public QObject
{
    Q_OBJECT

private:
    UnattendedPrompter prompter;

private Q_SLOTS:
    void init()
    {
        prompter.setEcho(false);
        prompter.clear();
    }

    void missingFileIsNotCreated()
    {
        // Checks that no entry point creates the file. The folder is made but the file is not, and
        // each call with network docks enabled then fails with its own status or prompt text.
        test::TempHome home;
        DockDefDatabase db;
        QCOMPARE(db.path(), home.path(QStringLiteral("DockSetup/DockSetup.db")));
        QVERIFY(!db.folderExists());
        QVERIFY(QDir().mkpath(home.path(QStringLiteral("DockSetup"))));
        QVERIFY(db.folderExists());
        QVERIFY(!db.fileExists());
        QString status;
        QVERIFY(!db.UpdateDockDatabase(true, &status));
        QCOMPARE(status, QStringLiteral("Dock Setup Database Update Failed!!!!"));
        QStringList remote;
        QVERIFY(!db.LoadNetworkDockDef(true, remote, &status));
        QCOMPARE(status, QStringLiteral("Dock Setup Database Connection Failed!!!!"));
        QVERIFY(!db.GetListeningDockList(true, remote, &status));
        const auto r = db.UpdateDockInfo(true, QStringLiteral("00012"), QStringLiteral("127.0.0.2"), &prompter);
        QVERIFY(r.failed);
        QCOMPARE(prompter.texts(), QStringList{QStringLiteral("Dock Setup Database Connection Failed")});
        QVERIFY(!db.fileExists());
        // With network docks disabled the readers do nothing.
        status.clear();
        // With the first argument false, UpdateDockDatabase succeeds without touching the file,
        // while LoadNetworkDockDef still returns false. The status check accepts either an empty
        // text or a connection message.
        QVERIFY(db.UpdateDockDatabase(false, &status));
        QVERIFY(!db.LoadNetworkDockDef(false, remote, &status));
        QVERIFY(status.isEmpty() || status.contains(QLatin1String("Connection")));
        QVERIFY(!db.fileExists());
    }

    void upgradesSchemaOne()
    {
        // A version 1 file with two rows is upgraded to version 2 with an explicit timestamp
        // format. Existing rows get UpdateDockName 0, and the information text gains exactly one
        // CRLF-separated line ending with the upgrade note.
        test::TempHome home;
        DockDefDatabase db;
        QVERIFY(DockDefDatabase::create(db.path(), 1));
        addRow(db.path(), QStringLiteral("00001"), QStringLiteral("127.0.0.2"), QStringLiteral("LIVE"));
        addRow(db.path(), QStringLiteral("00002"), QStringLiteral("127.0.0.3"), QStringLiteral("DISABLED"));
        const QString before = sql(db.path(), QStringLiteral("SELECT information FROM db_version")).value(0).toString();
        // A file copied in readable by all is kept for its owner only once opened.
        QFile::setPermissions(db.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                             | QFileDevice::ReadOther);
        QString status;
        QVERIFY(db.UpdateDockDatabase(true, &status, QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        QCOMPARE(sql(db.path(), QStringLiteral("SELECT db_version FROM db_version")), QVariantList{2});
        QCOMPARE(sql(db.path(), QStringLiteral("SELECT UpdateDockName FROM DockDef")), (QVariantList{0, 0}));
        const QString after = sql(db.path(), QStringLiteral("SELECT information FROM db_version")).value(0).toString();
        QVERIFY(after.startsWith(before + QStringLiteral("\r\n")));
        QVERIFY(after.endsWith(QStringLiteral(": Updated database to version 2")));
        QCOMPARE(after.count(QStringLiteral("\r\n")), 1);
        // A second start finds version 2 and changes nothing.
        QVERIFY(db.UpdateDockDatabase(true, &status));
        QCOMPARE(sql(db.path(), QStringLiteral("SELECT information FROM db_version")).value(0).toString(), after);
        const QFileDevice::Permissions mode = QFile::permissions(db.path());
        QVERIFY(mode.testFlag(QFileDevice::ReadOwner) && mode.testFlag(QFileDevice::WriteOwner));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QVERIFY(!(mode & others));
    }

    // Files that cannot serve as the definitions: each is named with what is wrong, and left as it is.
    void brokenFileIsNamed_data()
    {
        // Each row gives the kind of file to build and the expected start of Problem(), which is
        // compared as a prefix.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("problem");
        QTest::newRow("not a database") << "text" << "is not a dock definition database (file is not a database";
        QTest::newRow("empty") << "empty" << "is empty";
        QTest::newRow("another program's tables") << "other" << "has no DockDef table (its tables: readings)";
        QTest::newRow("no version table") << "noversion" << "has no db_version table (its tables: dockdef)";
    }
    void brokenFileIsNamed()
    {
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        test::TempHome home;
        DockDefDatabase db;
        QVERIFY(QDir().mkpath(DockDefDatabase::defaultFolder()));
        if (kind == QLatin1String("text")) {
            // 25 bytes repeated 40 times gives 1000 bytes of text that is not SQLite.
            QVERIFY(home.writeFile(QStringLiteral("DockSetup/DockSetup.db"), QByteArray("VX8 dock list\n00012 LIVE\n").repeated(40)));
        } else if (kind == QLatin1String("empty")) {
            QVERIFY(home.writeFile(QStringLiteral("DockSetup/DockSetup.db"), QByteArray()));
        } else {
            // The other two kinds are made by sql(), which creates the file on opening it. "other"
            // gets only a foreign table, and "noversion" gets a DockDef table but no db_version.
            bool ok = false;
            sql(db.path(), kind == QLatin1String("other") ? QStringLiteral("CREATE TABLE readings (x INTEGER)")
                                                          : QStringLiteral("CREATE TABLE DockDef (DockSerialNum TEXT, DockType INTEGER, "
                                                                           "\"IP Address\" TEXT, \"Network Connection\" TEXT, Alias TEXT)"),
                &ok);
            QVERIFY(ok);
        }
        // Comparing the bytes before and after shows a refused file is left exactly as it was.
        const QByteArray before = fileBytes(db.path());
        QString status;
        QVERIFY(!db.UpdateDockDatabase(true, &status));
        QCOMPARE(status, QStringLiteral("Dock Setup Database Update Failed!!!!"));
        QVERIFY2(db.Problem().startsWith(problem), qPrintable(db.Problem()));
        QCOMPARE(fileBytes(db.path()), before);
    }

    // A table from before the "Network Connection" column: upgraded by adding it, and said so.
    void oldTableGetsItsMissingColumns()
    {
        // The DockDef table lacks the "Network Connection" column. After the update the notice
        // must name the column, say that the 2 existing docks are DISABLED, and give the path. The
        // history must gain both the version line and the added-column line.
        test::TempHome home;
        DockDefDatabase db;
        QVERIFY(QDir().mkpath(DockDefDatabase::defaultFolder()));
        bool ok = false;
        sql(db.path(), QStringLiteral("CREATE TABLE DockDef (DockSerialNum TEXT, DockType INTEGER, \"IP Address\" TEXT, Alias TEXT)"), &ok);
        QVERIFY(ok);
        sql(db.path(), QStringLiteral("CREATE TABLE db_version (db_version INTEGER, information TEXT)"), &ok);
        sql(db.path(), QStringLiteral("INSERT INTO db_version VALUES (1, 'first')"), &ok);
        sql(db.path(), QStringLiteral("INSERT INTO DockDef VALUES ('00012', 15, '127.0.0.2', 'Bay 1'), ('00013', 15, '127.0.0.3', '')"), &ok);
        QVERIFY(ok);
        QString status;
        QVERIFY(db.UpdateDockDatabase(true, &status, QStringLiteral("yyyy-MM-dd")));
        QVERIFY(db.Problem().isEmpty());
        QVERIFY2(db.Notice().contains(QStringLiteral("\"Network Connection\" column")) &&
                     db.Notice().contains(QStringLiteral("its 2 dock(s) are DISABLED")) && db.Notice().contains(db.path()),
                 qPrintable(db.Notice()));
        QCOMPARE(sql(db.path(), QStringLiteral("SELECT db_version FROM db_version")), QVariantList{2});
        const QString info = sql(db.path(), QStringLiteral("SELECT information FROM db_version")).value(0).toString();
        QVERIFY2(info.startsWith(QStringLiteral("first\r\n")) && info.contains(QStringLiteral(": Updated database to version 2")) &&
                     info.contains(QStringLiteral(": Added missing column(s) Network Connection")),
                 qPrintable(info));
        const auto rows = db.Rows();
        QVERIFY(rows);
        QCOMPARE(rows->size(), 2);
        QCOMPARE(rows->at(0).mode, QStringLiteral("DISABLED"));
        QCOMPARE(rows->at(0).alias, QStringLiteral("Bay 1"));
        // Once set LIVE the dock is loaded.
        sql(db.path(), QStringLiteral("UPDATE DockDef SET \"Network Connection\" = 'LIVE' WHERE DockSerialNum = '00012'"), &ok);
        QStringList remote;
        QVERIFY(db.LoadNetworkDockDef(true, remote, &status));
        QCOMPARE(remote, QStringList{QStringLiteral("127.0.0.2")});
        // The next start finds nothing to do.
        QVERIFY(db.UpdateDockDatabase(true, &status));
        QVERIFY(db.Notice().isEmpty());
        QCOMPARE(sql(db.path(), QStringLiteral("SELECT information FROM db_version")).value(0).toString(), info);
    }

    // A read-only file still lists its docks; a dock it cannot store is reported, once.
    void readOnlyFileIsReported()
    {
        test::TempHome home;
        DockDefDatabase db;
        // The file is made unwritable only after its row is added. UpdateDockDatabase still
        // succeeds but sets ReadOnly and a notice with the path, and reading LIVE docks keeps
        // working.
        QVERIFY(DockDefDatabase::create(db.path()));
        addRow(db.path(), QStringLiteral("00012"), QStringLiteral("127.0.0.2"), QStringLiteral("LIVE"));
        ReadOnlyFile readOnly(db.path());
        QVERIFY(readOnly.ok());
        QString status;
        QVERIFY(db.UpdateDockDatabase(true, &status));
        QVERIFY(db.ReadOnly());
        QVERIFY2(db.Notice().startsWith(QStringLiteral("The Dock Setup Database is read-only")) && db.Notice().contains(db.path()),
                 qPrintable(db.Notice()));
        QStringList remote;
        QVERIFY(db.LoadNetworkDockDef(true, remote, &status));
        QCOMPARE(remote, QStringList{QStringLiteral("127.0.0.2")});
        // Two attempts to store an unknown dock both fail, yet the prompter must hold only one
        // text. The refused dock must not appear in Rows.
        for (int i = 0; i < 2; ++i) {
            const auto r = db.UpdateDockInfo(true, QStringLiteral("00077"), QStringLiteral("127.0.0.9"), &prompter);
            QVERIFY(r.failed && !r.added);
        }
        const QStringList texts = prompter.texts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().startsWith(QStringLiteral("Dock 00077 (127.0.0.9) could not be stored in the Dock Setup Database: ")) &&
                     texts.first().contains(db.path()),
                 qPrintable(texts.first()));
        QCOMPARE(db.Rows()->size(), 1);
    }

    void readersListByMode()
    {
        test::TempHome home;
        DockDefDatabase db;
        QVERIFY(DockDefDatabase::create(db.path()));
        QString status;
        // An empty database must leave the listening list untouched rather than clear it.
        QStringList listening{QStringLiteral("kept")};
        QVERIFY(db.GetListeningDockList(true, listening, &status));
        QCOMPARE(listening, QStringList{QStringLiteral("kept")}); // no LISTENING row: list kept

        addRow(db.path(), QStringLiteral("00030"), QStringLiteral("127.0.0.4"), QStringLiteral("LIVE"));
        addRow(db.path(), QStringLiteral("00010"), QStringLiteral("127.0.0.2"), QStringLiteral("live"));
        addRow(db.path(), QStringLiteral("00020"), QStringLiteral("127.0.0.3"), QStringLiteral("LISTENING"));
        addRow(db.path(), QStringLiteral("00040"), QStringLiteral("000.000.000.000"), QStringLiteral("LIVE"));
        addRow(db.path(), QStringLiteral("00050"), QStringLiteral("127.000.000.002"), QStringLiteral("LIVE"));
        addRow(db.path(), QStringLiteral("00060"), QStringLiteral("127.0.0.9"), QStringLiteral("DISABLED"));
        addRow(db.path(), QStringLiteral("00070"), QStringLiteral("127.0.0.10"), QStringLiteral("LISTENING"));
        QStringList remote{QStringLiteral("127.0.0.1")};
        QVERIFY(db.LoadNetworkDockDef(true, remote, &status));
        QCOMPARE(remote, (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"),
                                      QStringLiteral("127.0.0.4")}));
        QVERIFY(db.GetListeningDockList(true, listening, &status));
        QCOMPARE(listening, (QStringList{QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.10")}));
        const auto counts = db.CountRows();
        QVERIFY(counts);
        // Four LIVE rows (00010, 00030, 00040, 00050), counted regardless of case and address,
        // plus two LISTENING and one DISABLED, make seven.
        QCOMPARE(counts->all, 7);
        QCOMPARE(counts->live, 4);
        QCOMPARE(counts->listening, 2);
        QCOMPARE(counts->disabled, 1);
    }

    void updateDockInfo()
    {
        test::TempHome home;
        DockDefDatabase db;
        QVERIFY(DockDefDatabase::create(db.path()));
        addRow(db.path(), QStringLiteral("12"), QStringLiteral("127.0.0.5"), QStringLiteral("LIVE"));
        addRow(db.path(), QStringLiteral("00300"), QStringLiteral("127.0.0.6"), QStringLiteral("LISTENING"));

        // A new serial is added as DISABLED with type 15 and no alias. Rows sort by serial text,
        // so "00300" < "01234" < "12" puts the new row at index 1.
        auto r = db.UpdateDockInfo(true, QStringLiteral("01234"), QStringLiteral("127.0.0.2"), &prompter);
        QVERIFY(r.added && r.changed && !r.result && !r.failed);
        auto rows = db.Rows();
        QCOMPARE(rows->size(), 3);
        QCOMPARE(rows->at(0).serial, QStringLiteral("00300"));
        QCOMPARE(rows->at(1).serial, QStringLiteral("01234"));
        QCOMPARE(rows->at(1).mode, QStringLiteral("DISABLED"));
        QCOMPARE(rows->at(1).address, QStringLiteral("127.0.0.2"));
        QCOMPARE(rows->at(1).dockType, 15);
        QVERIFY(rows->at(1).alias.isEmpty());

        // The same serial and address change nothing. "1234" matches the stored "01234" and only
        // moves its address, so result stays false.
        r = db.UpdateDockInfo(true, QStringLiteral("01234"), QStringLiteral("127.0.0.2"), &prompter);
        QVERIFY(!r.added && !r.changed && !r.failed);
        r = db.UpdateDockInfo(true, QStringLiteral("1234"), QStringLiteral("127.0.0.3"), &prompter);
        QVERIFY(!r.added && r.changed && !r.result);
        QCOMPARE(db.Rows()->at(1).address, QStringLiteral("127.0.0.3"));
        // A row stored as "12" is the same dock as 00012: its serial is rewritten (result true).
        r = db.UpdateDockInfo(true, QStringLiteral("00012"), QStringLiteral("127.0.0.5"), &prompter);
        QVERIFY(!r.added && r.changed && r.result);
        rows = db.Rows();
        QCOMPARE(rows->size(), 3);
        QCOMPARE(rows->at(0).serial, QStringLiteral("00012"));
        QCOMPARE(rows->at(0).mode, QStringLiteral("LIVE"));

        // Junk is refused before anything is written.
        for (const QString& bad : {QStringLiteral("1' OR '1'='1"), QStringLiteral("0"), QStringLiteral("100000"),
                                   QStringLiteral("12a"), QString()}) {
            // Each bad serial (quotes, zero, six digits, letters, empty) fails before any write.
            r = db.UpdateDockInfo(true, bad, QStringLiteral("127.0.0.7"), &prompter);
            QVERIFY2(r.failed && !r.changed, qPrintable(bad));
        }
        r = db.UpdateDockInfo(true, QStringLiteral("00300"), QStringLiteral("127.0.0.999"), &prompter);
        QVERIFY(r.failed);
        QCOMPARE(db.Rows()->size(), 3);
        QCOMPARE(db.Rows()->at(1).address, QStringLiteral("127.0.0.6"));
        QVERIFY(prompter.texts().isEmpty());
    }


    void validateRow_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("storedSerial");
        QTest::addColumn<QString>("storedAddress");
        QTest::addColumn<QStringList>("messages");
        const QStringList none;
        QTest::newRow("short serial") << "12" << "127.0.0.2" << "LIVE" << true << "00012" << "127.0.0.2" << none;
        QTest::newRow("leading zeros") << "00300" << "010.001.002.003" << "DISABLED" << true << "00300" << "10.1.2.3" << none;
        QTest::newRow("too large") << "123456" << "127.0.0.2" << "LIVE" << false << "" << ""
                                   << QStringList{"Serial Number must a number between 1 and 99,999!"};
        QTest::newRow("zero") << "0" << "127.0.0.2" << "LIVE" << false << "" << ""
                              << QStringList{"Serial Number must a number between 1 and 99,999!"};
        QTest::newRow("letters") << "12a" << "127.0.0.2" << "LIVE" << false << "" << ""
                                 << QStringList{"Serial Number must be Numeric!"};
        QTest::newRow("bad address") << "5" << "127.0.0.256" << "DISABLED" << false << "" << ""
                                     << QStringList{"IP Address must be in xxx.xxx.xxx.xxx format and the range of xxx must be 0 to 255!"};
        const QString usbOnly = "Dock cannot not be set tp LIVE or LISTENING with IP Address of 000.000.000.000 or 0.0.0.0 .  This is probably a USB only dock.";
        QTest::newRow("live usb-only") << "5" << "0.0.0.0" << "LIVE" << false << "" << "" << QStringList{usbOnly};
        QTest::newRow("listening usb-only") << "5" << "000.000.000.000" << "LISTENING" << false << "" << "" << QStringList{usbOnly};
        QTest::newRow("disabled usb-only") << "5" << "000.000.000.000" << "DISABLED" << true << "00005" << "0.0.0.0" << none;
        QTest::newRow("no mode") << "5" << "127.0.0.2" << "" << false << "" << ""
                                 << QStringList{"A Network Connection mode must be selected!"};
        QTest::newRow("two faults") << "x" << "1.2.3" << "LIVE" << false << "" << ""
                                    << QStringList{"Serial Number must be Numeric!",
                                                   "IP Address must be in xxx.xxx.xxx.xxx format and the range of xxx must be 0 to 255!"};
    }
    void validateRow()
    {
        QFETCH(QString, serial);
        QFETCH(QString, address);
        QFETCH(QString, mode);
        QFETCH(bool, ok);
        QFETCH(QString, storedSerial);
        QFETCH(QString, storedAddress);
        QFETCH(QStringList, messages);
        DockDefDatabase::Row row;
        row.serial = serial;
        row.address = address;
        row.mode = mode;
        // dockType starts at 3 to show that ValidateRow forces 15 and sets updateDockName to 1
        // even when the row is refused. The empty old mode and zero Counts keep the dock limits
        // out of play.
        row.dockType = 3;
        QCOMPARE(DockDefDatabase::ValidateRow(row, QString(), DockDefDatabase::Counts{}, &prompter), ok);
        QCOMPARE(prompter.texts(), messages);
        QCOMPARE(row.dockType, 15);
        QCOMPARE(row.updateDockName, 1);
        if (ok) {
            QCOMPARE(row.serial, storedSerial);
            QCOMPARE(row.address, storedAddress);
        }
    }

    void limitCountsTheEditedRowOnce()
    {
        DockDefDatabase::Counts counts;
        // 50 LIVE and 200 LISTENING are the limits, and the test fills both. A row whose old mode
        // is already the new mode is counted once, so it passes. Coming from DISABLED it would be
        // the 51st and is refused with a single message.
        counts.live = 50;
        counts.listening = 200;
        DockDefDatabase::Row row;
        row.serial = "7";
        row.address = "127.0.0.2";
        row.mode = "LIVE";
        // Already LIVE (an alias edit): allowed.
        QVERIFY(DockDefDatabase::ValidateRow(row, "LIVE", counts, &prompter));
        // Becoming the 51st LIVE dock: refused with the limit message.
        QVERIFY(!DockDefDatabase::ValidateRow(row, "DISABLED", counts, &prompter));
        QCOMPARE(prompter.texts().size(), 1);
        QVERIFY(prompter.texts().first().startsWith("The maximum number of LIVE mode docks has been exceed(50).  Please select a different mode.\r\n\r\nNote: If you want this dock(s) to operate in this mode, you can install VX8 on another computer and set it up there."));
        prompter.clear();
        row.mode = "LISTENING";
        // The old mode "listening" in lower case counts as the same mode, so it passes, while an
        // empty old mode would exceed 200.
        QVERIFY(DockDefDatabase::ValidateRow(row, "listening", counts, &prompter));
        QVERIFY(!DockDefDatabase::ValidateRow(row, QString(), counts, &prompter));
        QVERIFY(prompter.texts().first().startsWith("The maximum number of LISTENING mode docks has been exceed(200)."));
    }

    void allLiveStopsAtTheLimit()
    {
        test::TempHome home;
        DockDefDatabase db;
        QVERIFY(DockDefDatabase::create(db.path()));
        // On an empty database, answering No changes nothing twice, and answering Yes ends with
        // "No Docks defined to edit!".
        prompter.addRule("Are you sure", Prompter::No);
        QVERIFY(!db.UpdateAllRecords("LIVE", &prompter));
        QVERIFY(!db.UpdateAllRecords("LIVE", &prompter)); // default answer No: nothing asked changes
        prompter.clear();
        prompter.addRule("Are you sure", Prompter::Yes);
        QVERIFY(!db.UpdateAllRecords("LIVE", &prompter));
        QCOMPARE(prompter.texts().last(), QStringLiteral("No Docks defined to edit!"));
        // Sixty rows are saved from 60 down to 1 through ValidateRow and SaveRow, so serials are
        // padded. Rows still come back in order 00001 to 00060.
        for (int i = 60; i >= 1; --i) {
            DockDefDatabase::Row row;
            row.serial = QString::number(i);
            row.address = QStringLiteral("127.0.1.%1").arg(i);
            row.mode = "DISABLED";
            QVERIFY(DockDefDatabase::ValidateRow(row, QString(), {}, &prompter));
            QVERIFY(db.SaveRow(row));
        }
        prompter.clear();
        for (int i = 0; i < 2; ++i)
            prompter.addRule("Are you sure", Prompter::Yes);
        // The result is one confirmation and one limit message: the first 50 rows become LIVE and
        // rows 51 to 60 DISABLED. Switching all to LISTENING then succeeds for all 60, below its
        // limit of 200.
        QVERIFY(db.UpdateAllRecords("LIVE", &prompter));
        QCOMPARE(prompter.texts().size(), 2);
        QCOMPARE(prompter.texts().at(0), QStringLiteral("Are you sure you want to change all Network Connection to LIVE?"));
        QVERIFY(prompter.texts().at(1).startsWith("The maximum number of docks that can run in LIVE Mode is 50.  Only the first 50 docks have been changed.  The rest will be changed to DISABLED.\r\n\r\n"));
        const auto rows = db.Rows();
        QCOMPARE(rows->size(), 60);
        for (int i = 0; i < 60; ++i) {
            QCOMPARE(rows->at(i).serial, FormatDockSerialForTest(i + 1));
            QCOMPARE(rows->at(i).mode, i < 50 ? QStringLiteral("LIVE") : QStringLiteral("DISABLED"));
        }
        QVERIFY(db.UpdateAllRecords("LISTENING", &prompter));
        QCOMPARE(db.CountRows()->listening, 60);
    }

    void serialFromReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("serial");
        // The text after '#' is trimmed and must be digits from 1 to 99999, padded to five. A
        // second '#', letters, a quote, zero, six digits or "VX8#5" give no serial.
        QTest::newRow("five digits") << "VX8#01234\r" << "01234";
        QTest::newRow("short number") << "VX8#12\r" << "00012";
        QTest::newRow("padded") << "VX8 # 00777 \n" << "00777";
        QTest::newRow("no hash") << "VX8 hello" << "";
        QTest::newRow("nothing after hash") << "VX8#" << "";
        QTest::newRow("last char only") << "VX8#5" << "";
        QTest::newRow("letters") << "VX8#12a4\r" << "";
        QTest::newRow("too large") << "VX8#123456\r" << "";
        QTest::newRow("zero") << "VX8#00000\r" << "";
        QTest::newRow("quote") << "VX8#1' OR '1'='1\r" << "";
        QTest::newRow("second hash") << "VX8#12#34\r" << "";
    }
    void serialFromReply()
    {
        QFETCH(QString, reply);
        QFETCH(QString, serial);
        const auto got = SerialFromDiscoveryReply(reply);
        QCOMPARE(got.value_or(QString()), serial);
    }

    void discoveryOverLoopback()
    {
        test::TempHome home;
        DockDefDatabase db;
        QVERIFY(DockDefDatabase::create(db.path()));
        const quint16 listenPort = freeUdpPort();
        QUdpSocket fakeDock;
        QVERIFY(fakeDock.bind(QHostAddress::LocalHost, 0));

        // By default the enumerator listens on 6461 and sends to broadcast on 6462. The test
        // points both at loopback, with the fake dock's port as the destination.
        TDockEnumerator e(&prompter);
        QCOMPARE(e.ListenPort(), quint16(6461));
        QCOMPARE(e.BroadcastPort(), quint16(6462));
        QCOMPARE(e.BroadcastAddress(), QHostAddress(QHostAddress::Broadcast));
        e.SetBroadcastAddress(QHostAddress::LocalHost);
        e.SetListenAddress(QHostAddress::LocalHost);
        e.SetPorts(listenPort, fakeDock.localPort());
        e.SetRoundTime(test::scaled(1500));
        QList<DockDefDatabase::UpdateResult> registered;
        // Called once per accepted reply, this stores the newest one in the database, as the
        // application would.
        e.OnListChanged = [&](QObject*) {
            registered.append(db.RegisterDiscoveryReply(true, e.Replies().last(), e.Addresses().last(), &prompter));
        };
        e.Enumerate();
        QVERIFY(e.Listening());

        QTRY_VERIFY_WITH_TIMEOUT(fakeDock.hasPendingDatagrams(), test::scaled(5000));
        const QNetworkDatagram request = fakeDock.receiveDatagram();
        QCOMPARE(request.data(), QByteArrayLiteral("ENQ"));
        // The ORX reply is not taken, so four replies remain. The datagram with a NUL is cut at
        // it, giving "VX8#02222\r". "VX8 hello" and the quoted reply are taken but fail to
        // register, so only 01234 and 02222 are added, as DISABLED. Every sender address is
        // 127.0.0.1.
        const QList<QByteArray> answers{"VX8#01234\r", "ORX#05555\r", "VX8 hello", "VX8#1' OR '1'='1\r",
                                        QByteArray("VX8#02222\r\0junk", 15)};
        for (const QByteArray& a : answers) {
            fakeDock.writeDatagram(a, QHostAddress::LocalHost, listenPort);
        }
        QTRY_COMPARE_WITH_TIMEOUT(e.Replies().size(), 4, test::scaled(5000));
        QCOMPARE(e.Replies().at(0), QStringLiteral("VX8#01234\r"));
        QCOMPARE(e.Replies().at(3), QStringLiteral("VX8#02222\r"));
        QCOMPARE(e.Addresses(), QStringList(4, QStringLiteral("127.0.0.1")));
        QCOMPARE(registered.size(), 4);
        QVERIFY(registered.at(0).added);
        QVERIFY(registered.at(1).failed && registered.at(2).failed);
        QVERIFY(registered.at(3).added);
        const auto rows = db.Rows();
        QCOMPARE(rows->size(), 2);
        QCOMPARE(rows->at(0).serial, QStringLiteral("01234"));
        QCOMPARE(rows->at(1).serial, QStringLiteral("02222"));
        QCOMPARE(rows->at(0).mode, QStringLiteral("DISABLED"));

        // The round ends by itself; answers after it are not taken.
        QTRY_VERIFY_WITH_TIMEOUT(!e.Listening(), test::scaled(10000));
        fakeDock.writeDatagram("VX8#03333\r", QHostAddress::LocalHost, listenPort);
        QTest::qWait(test::scaled(100));
        QCOMPARE(e.Replies().size(), 4);
        QVERIFY(prompter.texts().isEmpty());
    }

    void startFailureIsReported()
    {
        // The listening port is taken by a socket that does not share it.
        QUdpSocket holder;
        // DontShareAddress keeps the enumerator from binding the same port, so its start fails.
        // Without a handler, the failure goes to the prompter as one message.
        QVERIFY(holder.bind(QHostAddress::LocalHost, 0, QUdpSocket::DontShareAddress));
        TDockEnumerator e(&prompter);
        e.SetBroadcastAddress(QHostAddress::LocalHost);
        e.SetListenAddress(QHostAddress::LocalHost);
        e.SetPorts(holder.localPort(), freeUdpPort());
        e.SetRoundTime(test::scaled(1000));
        e.Enumerate();
        QVERIFY(!e.Listening());
        QCOMPARE(prompter.texts(), QStringList{QStringLiteral("Could not start dock auto detection, check your network!")});
        int failed = 0;
        // Once OnEnumerationStartFailed is set, the failure goes to it instead, and nothing is
        // prompted.
        e.OnEnumerationStartFailed = [&](QObject*) { ++failed; };
        prompter.clear();
        e.Enumerate();
        QCOMPARE(failed, 1);
        QVERIFY(prompter.texts().isEmpty());
    }
};

// The test runs without a GUI but with the event loop that the sockets and QTRY macros need.
QTEST_GUILESS_MAIN(TestDockDefs)
#include "tst_dockdefs.moc"
