/*
 * Keeps the dock definitions in an SQLite file: a DockDef table (serial text, dock type, address,
 * network mode, alias, UpdateDockName) and a db_version table holding the schema number and a
 * growing information log. Every operation opens its own DockDefConnection on the stored path and
 * closes it on return, so no connection is kept between calls. The connection also resets the
 * file's permissions on each open. UpdateDockDatabase is the check and upgrade step: it records
 * m_problem, m_notice and m_readOnly for the caller. The address lists, the discovery registration
 * and the row editing calls (Rows, CountRows, ValidateRow, SaveRow, DeleteRow, UpdateAllRecords)
 * all work on the same table afterwards.
 */
#include "DockDefDatabase.h"
#include "DockDefConnection.h"

#include "common/Formatting.h"
#include "common/ProgramFolder.h"
#include "common/Prompter.h"
#include "common/Trace.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>
#include <QUrlQuery>
#include <QSet>
#include <QVariant>

#include <utility>

namespace vx8 {

namespace {

void trace(const QString& text)
{
    LocalDebugString(text, lcDb());
}

// Nobody but the owner may read the file (mode 0600); in the machine's program folder, shared by
// the operators' group, the group too (0660), so that every operator's copy can use it.
QFileDevice::Permissions ownerOnly()
{
    // Used for a file this code has just created; an existing file goes through keepForOwnerOnly
    // instead.
    QFileDevice::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (programLayout().machineFolder) {
        p |= QFileDevice::ReadGroup | QFileDevice::WriteGroup;
    }
    return p;
}

// Nobody but the owner (and, in the machine's folder, its group) may read the file; the own write
// permission is left as it is (a file made read-only stays read-only).
void keepForOwnerOnly(const QString& path)
{
    const QFileDevice::Permissions now = QFile::permissions(path);
    // Only the owner's write and execute bits survive from the current mode. Example: a 0644 file
    // becomes 0600 (0660 in the machine folder), while a read-only 0444 file becomes 0400 (0440 in
    // the machine folder).
    QFileDevice::Permissions wanted = (now & (QFileDevice::WriteOwner | QFileDevice::ExeOwner)) | QFileDevice::ReadOwner;
    if (programLayout().machineFolder) {
        wanted |= QFileDevice::ReadGroup;
        if (now & QFileDevice::WriteOwner) {
            wanted |= QFileDevice::WriteGroup;
        }
    }
    // setPermissions is called only when the mode differs from the wanted one.
    if (now != wanted) {
        QFile::setPermissions(path, wanted);
    }
}

// The columns of DockDef in their order, as a missing one is added back.
struct ColumnDef
{
    const char* name;
    const char* definition;
};
const ColumnDef DockDefColumns[] = {
    {"DockSerialNum", "DockSerialNum TEXT COLLATE NOCASE"},
    {"DockType", "DockType INTEGER DEFAULT 15"},
    {"IP Address", "[IP Address] TEXT COLLATE NOCASE"},
    {"Network Connection", "[Network Connection] TEXT COLLATE NOCASE DEFAULT 'DISABLED'"},
    {"Alias", "Alias TEXT COLLATE NOCASE DEFAULT ''"},
    {"UpdateDockName", "UpdateDockName INTEGER DEFAULT 0"},
};

// A dock seen on the network that could not be stored: said once per dock and file, traced always.
void reportWriteFailure(const QString& path, const QString& serial, const QString& address, const QString& why,
                        Prompter* prompter)
{
    // Lives for the whole run and is keyed by path, serial and address. The same dock showing up
    // at another address is therefore reported again, while the trace line is written on every
    // call.
    static QSet<QString> reported;
    const QString text = QStringLiteral("Dock %1 (%2) could not be stored in the Dock Setup Database: %3\r\n\r\n"
                                        "Database Location: %4")
                             .arg(serial, address, why, path);
    trace(QStringLiteral("UpdateDockInfo - ") + text);
    const QString key = path + u'|' + serial + u'|' + address;
    if (prompter && !reported.contains(key)) {
        reported.insert(key);
        prompter->error(text);
    }
}

bool usableAddress(QString& address)
{
    return CheckIPAddress(address) && address != QLatin1String("0.0.0.0");
}

// Addresses of the rows in the given mode, in serial order, each address once.
std::optional<QStringList> addressesOf(DockDefConnection& c, const QString& mode)
{
    // The mode is matched case-insensitively. nullopt means the query failed; an empty list is a
    // valid answer.
    QSqlQuery q;
    if (!c.exec(q,
                QStringLiteral("SELECT [IP Address] FROM DockDef WHERE [Network Connection] = ? "
                               "COLLATE NOCASE ORDER BY DockSerialNum"),
                {mode})) {
        return std::nullopt;
    }
    QStringList list;
    while (q.next()) {
        QString address = q.value(0).toString().trimmed();
        if (!usableAddress(address)) {
            trace(QStringLiteral("DockDefDatabase - %1 row with address \"%2\" skipped").arg(mode, q.value(0).toString()));
            continue;
        }
        // When two rows share an address, the one with the lower serial text is kept.
        if (list.contains(address)) {
            trace(QStringLiteral("DockDefDatabase - second %1 row for %2 skipped").arg(mode, address));
            continue;
        }
        list.append(address);
    }
    return list;
}

// addressesOf on the database at `path`; when it cannot be read, the status text says so.
std::optional<QStringList> addressesIn(const QString& path, const QString& mode, QString* statusText)
{
    // The connection is opened without create mode, so a missing file also ends as nullopt with
    // the connection-failed status text.
    DockDefConnection c(path);
    auto addresses = c.ok() ? addressesOf(c, mode) : std::nullopt;
    if (!addresses && statusText) {
        *statusText = QStringLiteral("Dock Setup Database Connection Failed!!!!");
    }
    return addresses;
}

} // namespace

void DockDefKeepForOwner(const QString& path)
{
    // Called by DockDefConnection after every successful open.
    keepForOwnerOnly(path);
}

QString DockDefDatabase::defaultFolder()
{
    return programPath(QStringLiteral("DockSetup"));
}

QString DockDefDatabase::defaultPath()
{
    return programPath(QStringLiteral("DockSetup/DockSetup.db"));
}

DockDefDatabase::DockDefDatabase(QString path) : m_path(std::move(path)) {}

bool DockDefDatabase::folderExists() const
{
    // Tests the directory part of the path, not the file.
    return QFileInfo(QFileInfo(m_path).absolutePath()).isDir();
}

bool DockDefDatabase::fileExists() const
{
    return QFileInfo(m_path).isFile();
}

bool DockDefDatabase::create(const QString& path, int schemaVersion, QString* error)
{
    // Never overwrites: an existing file is refused before any folder is made.
    if (QFileInfo::exists(path)) {
        if (error) {
            *error = QStringLiteral("file exists: ") + path;
        }
        return false;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    DockDefConnection c(path, true);
    if (!c.ok()) {
        if (error) {
            *error = c.error();
        }
        return false;
    }
    // Unlike DockDefColumns, these columns get no defaults except UpdateDockName. A schemaVersion
    // below 2 leaves UpdateDockName out, and UpdateDockDatabase adds it later.
    QString dockDef = QStringLiteral(
        "CREATE TABLE DockDef (DockSerialNum TEXT COLLATE NOCASE, DockType INTEGER, "
        "[IP Address] TEXT COLLATE NOCASE, [Network Connection] TEXT COLLATE NOCASE, "
        "Alias TEXT COLLATE NOCASE");
    if (schemaVersion >= 2) {
        dockDef += QStringLiteral(", UpdateDockName INTEGER DEFAULT 0");
    }
    dockDef += QLatin1Char(')');
    QSqlQuery q;
    // The three statements run in order and stop at the first failure. The file made so far stays
    // on disk, and the permissions below are set in either case.
    const bool ok = c.exec(q, dockDef)
                    && c.exec(q, QStringLiteral("CREATE TABLE db_version (db_version INTEGER, information TEXT COLLATE NOCASE)"))
                    && c.exec(q, QStringLiteral("INSERT INTO db_version (db_version, information) VALUES (?, ?)"),
                              {schemaVersion, QStringLiteral("Dock definitions, version %1").arg(schemaVersion)});
    if (!ok && error) {
        *error = q.lastError().text();
    }
    QFile::setPermissions(path, ownerOnly());
    return ok;
}

bool DockDefDatabase::UpdateDockDatabase(bool networkDocksEnabled, QString* statusText,
                                         const QString& dateTimeFormat)
{
    LocalDebugString(QStringLiteral("TfrmMain.UpdateDockDatabase"), lcApp());
    // State from an earlier call is cleared first, so a caller reads only this call's result,
    // including the early return when network docks are off.
    m_problem.clear();
    m_notice.clear();
    m_readOnly = false;
    if (!networkDocksEnabled) {
        return true;
    }
    const QString failedText = QStringLiteral("Dock Setup Database Update Failed!!!!");
    // The status line gets a fixed text; m_problem gets the detail, which is also traced with the
    // path.
    auto failed = [&](const QString& problem) {
        if (statusText) {
            *statusText = failedText;
        }
        m_problem = problem;
        trace(QStringLiteral("DockDefDatabase - %1 %2").arg(m_path, problem));
        return false;
    };
    const bool exists = fileExists();
    DockDefConnection c(m_path);
    if (!c.ok()) {
        // rw mode cannot create a file, so a missing file fails here with an empty problem; only a
        // file that exists gets the "cannot be opened" detail.
        return failed(exists ? QStringLiteral("cannot be opened (%1)").arg(c.error()) : QString());
    }
    // The tables: a file that is not a database, an empty one or another program's fails here.
    QSqlQuery q;
    if (!c.exec(q, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
        return failed(QStringLiteral("is not a dock definition database (%1)").arg(c.error()));
    }
    QStringList tables;
    while (q.next()) {
        tables << q.value(0).toString().toLower();
    }
    q.finish();
    if (tables.isEmpty()) {
        // A zero-length file is told apart from a non-empty database without tables.
        return failed(QFileInfo(m_path).size() == 0 ? QStringLiteral("is empty")
                                                    : QStringLiteral("holds no tables"));
    }
    // Both tables are required, and names are compared in lower case.
    for (const QString& table : {QStringLiteral("DockDef"), QStringLiteral("db_version")}) {
        if (!tables.contains(table.toLower())) {
            return failed(QStringLiteral("has no %1 table (its tables: %2)").arg(table, tables.join(QStringLiteral(", "))));
        }
    }
    QStringList columns;
    if (!c.exec(q, QStringLiteral("PRAGMA table_info(DockDef)"))) {
        return failed(QStringLiteral("cannot be read (%1)").arg(c.error()));
    }
    while (q.next()) {
        // Column 1 of table_info is the column name.
        columns << q.value(1).toString().toLower();
    }
    q.finish();
    QStringList missing;
    for (const ColumnDef& col : DockDefColumns) {
        if (!columns.contains(QString::fromLatin1(col.name).toLower())) {
            missing << QString::fromLatin1(col.name);
        }
    }
    // Written to at all? A read-only file still lists its docks, but discovery cannot add any.
    // (The header's user version written back unchanged: a write that fails on a read-only file.)
    int userVersion = 0;
    // Writing the header's user_version back unchanged alters nothing but still needs the write
    // lock. BEGIN IMMEDIATE takes that lock at once, waiting up to the connection's 5000 ms busy
    // timeout.
    if (c.exec(q, QStringLiteral("PRAGMA user_version")) && q.next()) {
        userVersion = q.value(0).toInt();
    }
    q.finish();
    if (!c.exec(q, QStringLiteral("BEGIN IMMEDIATE"))
        || !c.exec(q, QStringLiteral("PRAGMA user_version = %1").arg(userVersion))) {
        const QString why = c.error();
        c.exec(q, QStringLiteral("ROLLBACK"));
        m_readOnly = true;
        trace(QStringLiteral("DockDefDatabase - %1 cannot be written: %2").arg(m_path, why));
        // A read-only file that lacks columns cannot be upgraded, so it fails. One with all
        // columns is still usable for reading and returns true with a notice.
        if (!missing.isEmpty()) {
            return failed(QStringLiteral("is read-only (%1) and lacks the column(s) %2").arg(why, missing.join(QStringLiteral(", "))));
        }
        m_notice = QStringLiteral("The Dock Setup Database is read-only (%1): newly detected docks cannot be added "
                                  "and changes cannot be saved.\r\n\r\nDatabase Location: %2")
                       .arg(why, m_path);
        return true;
    }
    q.finish();
    // An older file gets its missing columns, each filled with its default.
    for (const ColumnDef& col : DockDefColumns) {
        if (missing.contains(QString::fromLatin1(col.name))
            && !c.exec(q, QStringLiteral("ALTER TABLE DockDef ADD COLUMN ") + QString::fromLatin1(col.definition))) {
            const QString why = c.error();
            c.exec(q, QStringLiteral("ROLLBACK"));
            return failed(QStringLiteral("cannot be upgraded (%1)").arg(why));
        }
    }
    bool ok = c.exec(q, QStringLiteral("SELECT db_version FROM db_version"));
    // Only the first db_version row is read. Without a row, version is 0 and no upgrade or log
    // line is written.
    const bool hasVersion = ok && q.next();
    const int version = hasVersion ? q.value(0).toInt() : 0;
    q.finish();
    QString line;
    const QString format = dateTimeFormat.isEmpty() ? QLocale().dateTimeFormat(QLocale::ShortFormat) : dateTimeFormat;
    const QString now = QLocale().toString(QDateTime::currentDateTime(), format);
    // A version 0 or 1 file gets UpdateDockName cleared on every row and a log line saying it
    // reached version 2.
    if (hasVersion && version < 2) {
        ok = ok && c.exec(q, QStringLiteral("UPDATE DockDef SET UpdateDockName = 0"));
        line += QStringLiteral("\r\n") + now + QStringLiteral(": Updated database to version 2");
    }
    // Example: version 1 missing UpdateDockName and Alias logs only Alias here, because the
    // version-2 line already covers UpdateDockName. Version 3 missing UpdateDockName logs it as
    // added.
    const QStringList addedBeyondVersion2 = [&] {
        QStringList l = missing;
        if (version < 2) {
            l.removeAll(QStringLiteral("UpdateDockName"));
        }
        return l;
    }();
    if (hasVersion && !addedBeyondVersion2.isEmpty()) {
        line += QStringLiteral("\r\n") + now + QStringLiteral(": Added missing column(s) ") +
                addedBeyondVersion2.join(QStringLiteral(", "));
    }
    if (ok && !line.isEmpty()) {
        // qMax keeps a higher version, e.g. 3 stays 3 while 1 becomes 2. The log text is appended
        // to information on every db_version row.
        ok = c.exec(q, QStringLiteral("UPDATE db_version SET db_version = ?, information = COALESCE(information, '') || ?"),
                    {qMax(version, 2), line});
    }
    if (!ok) {
        const QString why = c.error();
        c.exec(q, QStringLiteral("ROLLBACK"));
        return failed(QStringLiteral("cannot be upgraded (%1)").arg(why));
    }
    if (!c.exec(q, QStringLiteral("COMMIT"))) {
        const QString why = c.error();
        c.exec(q, QStringLiteral("ROLLBACK"));
        return failed(QStringLiteral("cannot be upgraded (%1)").arg(why));
    }
    // Runs after COMMIT. The column has just been filled with 'DISABLED', so the notice tells how
    // many docks are now off; the count stays 0 if it cannot be read.
    if (missing.contains(QStringLiteral("Network Connection"))) {
        int rows = 0;
        if (c.exec(q, QStringLiteral("SELECT COUNT(*) FROM DockDef")) && q.next()) {
            rows = q.value(0).toInt();
        }
        m_notice = QStringLiteral("The Dock Setup Database had no \"Network Connection\" column; it has been added "
                                  "and its %1 dock(s) are DISABLED until their Network Connection is set in the "
                                  "Network/Alias Dock Setup.\r\n\r\nDatabase Location: %2")
                       .arg(rows)
                       .arg(m_path);
    }
    return true;
}

bool DockDefDatabase::LoadNetworkDockDef(bool networkDocksEnabled, QStringList& remoteList, QString* statusText)
{
    LocalDebugString(QStringLiteral("TfrmMain.LoadNetworkDockDef"), lcApp());
    if (!networkDocksEnabled) {
        return false;
    }
    const auto addresses = addressesIn(m_path, QStringLiteral("LIVE"), statusText);
    if (!addresses) {
        return false;
    }
    // Appends to what remoteList already holds; it is not cleared first.
    remoteList.append(*addresses);
    return true;
}

bool DockDefDatabase::GetListeningDockList(bool networkDocksEnabled, QStringList& list, QString* statusText)
{
    LocalDebugString(QStringLiteral("TfrmMain.GetListeningDockList"), lcApp());
    if (!networkDocksEnabled) {
        return false;
    }
    const auto addresses = addressesIn(m_path, QStringLiteral("LISTENING"), statusText);
    if (!addresses) {
        return false;
    }
    // An empty result leaves the caller's list as it was but still returns true.
    if (!addresses->isEmpty()) {
        list = *addresses;
    }
    return true;
}

DockDefDatabase::UpdateResult DockDefDatabase::UpdateDockInfo(bool networkDocksEnabled, const QString& serialText,
                                                              const QString& addressText, Prompter* prompter)
{
    LocalDebugString(QStringLiteral("TfrmDockSetup.UpdateDockInfo"), lcApp());
    UpdateResult r;
    if (!networkDocksEnabled) {
        return r;
    }
    const auto serial = NormalisedDockSerial(serialText);
    QString address = addressText.trimmed();
    // An IPv4-mapped IPv6 address loses its 7-character "::ffff:" prefix, so the plain IPv4 text
    // is checked and stored.
    if (address.startsWith(QLatin1String("::ffff:"))) {
        address = address.mid(7);
    }
    if (!serial || !CheckIPAddress(address)) {
        trace(QStringLiteral("UpdateDockInfo - refused serial \"%1\" address \"%2\"").arg(serialText, addressText));
        r.failed = true;
        return r;
    }
    DockDefConnection c(m_path);
    if (!c.ok()) {
        if (prompter) {
            prompter->error(QStringLiteral("Dock Setup Database Connection Failed"));
        }
        r.failed = true;
        return r;
    }
    QSqlQuery q;
    // Matched by numeric value within VX8DockType only, so a row stored as "0042" is found for
    // serial 42.
    if (!c.selectDockBySerial(q, VX8DockType, serial->toInt())) {
        r.failed = true;
        return r;
    }
    // A dock not yet stored is added with an empty alias and DISABLED, so it is not used until its
    // mode is set.
    if (!q.next()) {
        q.finish();
        if (!c.exec(q,
                    QStringLiteral("INSERT INTO DockDef (DockType, DockSerialNum, [IP Address], Alias, "
                                   "[Network Connection]) VALUES (?, ?, ?, '', 'DISABLED')"),
                    {VX8DockType, *serial, address})) {
            reportWriteFailure(m_path, *serial, address, c.error(), prompter);
            r.failed = true;
            return r;
        }
        r.added = true;
        r.changed = true;
        return r;
    }
    const qint64 rowid = q.value(0).toLongLong();
    const QString storedSerial = q.value(1).toString();
    const QString storedAddress = q.value(2).toString();
    q.finish();
    // result is set only when the stored serial is spelled differently from the normalised form.
    // changed is also set when the address moved. Nothing is written when both match.
    if (storedAddress != address) {
        r.changed = true;
    }
    if (storedSerial != *serial) {
        r.result = true;
        r.changed = true;
    }
    if (r.changed
        && !c.exec(q, QStringLiteral("UPDATE DockDef SET [IP Address] = ?, DockSerialNum = ? WHERE rowid = ?"),
                   {address, *serial, rowid})) {
        reportWriteFailure(m_path, *serial, address, c.error(), prompter);
        // A failed write returns only failed, whatever the earlier flags said.
        r = UpdateResult{};
        r.failed = true;
    }
    return r;
}

DockDefDatabase::UpdateResult DockDefDatabase::RegisterDiscoveryReply(bool networkDocksEnabled, const QString& reply,
                                                                      const QString& address, Prompter* prompter)
{
    // A reply without a usable serial counts as a failure without touching the database.
    const auto serial = SerialFromDiscoveryReply(reply);
    if (!serial) {
        trace(QStringLiteral("DockEnumerator1ListChanged - answer without a dock serial ignored"));
        UpdateResult r;
        r.failed = true;
        return r;
    }
    return UpdateDockInfo(networkDocksEnabled, *serial, address, prompter);
}

std::optional<DockDefDatabase::Counts> DockDefDatabase::CountRows()
{
    DockDefConnection c(m_path);
    QSqlQuery q;
    if (!c.ok() || !c.exec(q, QStringLiteral("SELECT [Network Connection] FROM DockDef"))) {
        return std::nullopt;
    }
    Counts counts;
    // Modes are compared case-insensitively. Any other value, including NULL, counts only in all.
    while (q.next()) {
        const QString mode = q.value(0).toString();
        ++counts.all;
        if (mode.compare(QLatin1String("LIVE"), Qt::CaseInsensitive) == 0) {
            ++counts.live;
        } else if (mode.compare(QLatin1String("LISTENING"), Qt::CaseInsensitive) == 0) {
            ++counts.listening;
        } else if (mode.compare(QLatin1String("DISABLED"), Qt::CaseInsensitive) == 0) {
            ++counts.disabled;
        }
    }
    return counts;
}

std::optional<QList<DockDefDatabase::Row>> DockDefDatabase::Rows()
{
    DockDefConnection c(m_path);
    QSqlQuery q;
    // Reads rows of every dock type, ordered by the serial text.
    if (!c.ok() || !c.exec(q, QStringLiteral("SELECT rowid, * FROM DockDef ORDER BY DockSerialNum"))) {
        return std::nullopt;
    }
    QList<Row> rows;
    const QSqlRecord rec = q.record();
    const int update = rec.indexOf(QStringLiteral("UpdateDockName"));
    while (q.next()) {
        Row row;
        row.rowid = q.value(QStringLiteral("rowid")).toLongLong();
        row.serial = q.value(QStringLiteral("DockSerialNum")).toString();
        row.dockType = q.value(QStringLiteral("DockType")).toInt();
        row.address = q.value(QStringLiteral("IP Address")).toString();
        row.mode = q.value(QStringLiteral("Network Connection")).toString();
        row.alias = q.value(QStringLiteral("Alias")).toString();
        // UpdateDockName is looked up by index because a file not yet upgraded may lack the
        // column; the row then gets 0.
        row.updateDockName = update >= 0 ? q.value(update).toInt() : 0;
        rows.append(row);
    }
    return rows;
}

bool DockDefDatabase::ValidateRow(Row& row, const QString& previousMode, const Counts& counts, Prompter* prompter,
                                  int* firstBadColumn)
{
    const auto bad = [firstBadColumn](int column) {
        if (firstBadColumn && *firstBadColumn < 0) {
            *firstBadColumn = column;
        }
    };
    // Every check below runs, so several messages can appear. firstBadColumn keeps the first
    // failing column: 0 serial, 1 address, 2 mode, or -1 when all pass.
    if (firstBadColumn) {
        *firstBadColumn = -1;
    }
    LocalDebugString(QStringLiteral("TfrmDockSetup.ADOQuery1BeforePost"), lcApp());
    const auto say = [prompter](Prompter::Kind kind, const QString& text) {
        if (prompter) {
            prompter->ask(kind, text, Prompter::Ok, Prompter::Ok);
        }
    };
    bool ok = true;
    // Set before any check, so even a refused row comes back with the dock type and UpdateDockName
    // set.
    row.dockType = VX8DockType;
    row.updateDockName = 1;

    bool numeric = false;
    // Example: "123456" is numeric but above 99999 and is refused. "42" passes and is rewritten by
    // FormatDockSerial.
    const qlonglong serial = row.serial.trimmed().toLongLong(&numeric);
    if (!numeric) {
        say(Prompter::Kind::Error, QStringLiteral("Serial Number must be Numeric!"));
        bad(0);
        ok = false;
    } else if (serial < 1 || serial > 99999) {
        say(Prompter::Kind::Error, QStringLiteral("Serial Number must a number between 1 and 99,999!"));
        bad(0);
        ok = false;
    } else {
        row.serial = FormatDockSerial(quint64(serial));
    }

    const QString typedAddress = row.address.trimmed();
    QString address = typedAddress;
    if (CheckIPAddress(address)) {
        row.address = address;
    } else {
        say(Prompter::Kind::Error, QStringLiteral("IP Address must be in xxx.xxx.xxx.xxx format and the range of "
                                                  "xxx must be 0 to 255!"));
        bad(1);
        ok = false;
    }

    const QString mode = row.mode.trimmed().toUpper();
    const bool live = mode == QLatin1String("LIVE");
    const bool listening = mode == QLatin1String("LISTENING");
    // A zero address blocks only LIVE and LISTENING. Both the typed text and the address left by
    // CheckIPAddress are tested, so a DISABLED USB dock may keep 0.0.0.0.
    if ((live || listening)
        && (typedAddress == QLatin1String("000.000.000.000") || typedAddress == QLatin1String("0.0.0.0")
            || row.address == QLatin1String("0.0.0.0"))) {
        say(Prompter::Kind::Information,
            QStringLiteral("Dock cannot not be set tp LIVE or LISTENING with IP Address of 000.000.000.000 or "
                           "0.0.0.0 .  This is probably a USB only dock."));
        bad(1);
        ok = false;
    }
    if (!live && !listening && mode != QLatin1String("DISABLED")) {
        say(Prompter::Kind::Error, QStringLiteral("A Network Connection mode must be selected!"));
        bad(2);
        ok = false;
    } else {
        // The mode is stored upper-cased, and only when it is one of the three known values.
        row.mode = mode;
    }
    const bool wasLive = previousMode.trimmed().compare(QLatin1String("LIVE"), Qt::CaseInsensitive) == 0;
    const bool wasListening = previousMode.trimmed().compare(QLatin1String("LISTENING"), Qt::CaseInsensitive) == 0;
    const QString note = QStringLiteral(").  Please select a different mode.\r\n\r\nNote: If you want this dock(s) to "
                                        "operate in this mode, you can install VX8 on another computer and set it up there.");
    // counts are taken before the edit, so the row adds itself unless it was already LIVE.
    // Example: with counts.live equal to MaxLiveDocks, a previously DISABLED row is refused, while
    // a previously LIVE row passes.
    if (live && counts.live + (wasLive ? 0 : 1) > MaxLiveDocks) {
        say(Prompter::Kind::Warning,
            QStringLiteral("The maximum number of LIVE mode docks has been exceed(") + QString::number(MaxLiveDocks) + note);
        bad(2);
        ok = false;
    }
    if (listening && counts.listening + (wasListening ? 0 : 1) > MaxListeningDocks) {
        say(Prompter::Kind::Warning, QStringLiteral("The maximum number of LISTENING mode docks has been exceed(")
                                         + QString::number(MaxListeningDocks) + note);
        bad(2);
        ok = false;
    }
    return ok;
}

bool DockDefDatabase::SaveRow(Row& row)
{
    DockDefConnection c(m_path);
    QSqlQuery q;
    if (!c.ok()) {
        return false;
    }
    const QVariantList values{row.serial, row.dockType, row.address, row.mode, row.alias, row.updateDockName};
    // A negative rowid marks a new row. The insert hands back its rowid, so a second save of the
    // same row updates it instead of inserting again.
    if (row.rowid < 0) {
        if (!c.exec(q,
                    QStringLiteral("INSERT INTO DockDef (DockSerialNum, DockType, [IP Address], [Network Connection], "
                                   "Alias, UpdateDockName) VALUES (?, ?, ?, ?, ?, ?)"),
                    values)) {
            return false;
        }
        row.rowid = q.lastInsertId().toLongLong();
        return true;
    }
    QVariantList withId = values;
    withId.append(row.rowid);
    // True only when exactly one row changed, so a row deleted in the meantime gives false.
    return c.exec(q,
                  QStringLiteral("UPDATE DockDef SET DockSerialNum = ?, DockType = ?, [IP Address] = ?, "
                                 "[Network Connection] = ?, Alias = ?, UpdateDockName = ? WHERE rowid = ?"),
                  withId)
           && q.numRowsAffected() == 1;
}

bool DockDefDatabase::DeleteRow(qint64 rowid)
{
    DockDefConnection c(m_path);
    QSqlQuery q;
    // A rowid that matches no row still returns true.
    return c.ok() && c.exec(q, QStringLiteral("DELETE FROM DockDef WHERE rowid = ?"), {rowid});
}

bool DockDefDatabase::UpdateAllRecords(const QString& requested, Prompter* prompter)
{
    LocalDebugString(QStringLiteral("TfrmDockSetup.UpdateAllRecords"), lcApp());
    // Without a prompter there is no confirmation. With one, the default answer is No.
    if (prompter
        && !prompter->confirm(QStringLiteral("Are you sure you want to change all Network Connection to ") + requested
                                  + QStringLiteral("?"),
                              Prompter::No)) {
        return false;
    }
    const auto rows = Rows();
    if (!rows) {
        if (prompter) {
            prompter->error(QStringLiteral("Dock Setup Database Connection Failed"));
        }
        return false;
    }
    if (rows->isEmpty()) {
        if (prompter) {
            prompter->warn(QStringLiteral("No Docks defined to edit!"));
        }
        return false;
    }
    QString mode = requested;
    // requested is compared exactly, so only upper-case LIVE or LISTENING gets a limit; 0 means no
    // limit.
    int limit = mode == QLatin1String("LIVE") ? MaxLiveDocks + 1 : mode == QLatin1String("LISTENING") ? MaxListeningDocks + 1 : 0;
    DockDefConnection c(m_path);
    if (!c.ok()) {
        return false;
    }
    QSqlDatabase db = c.db();
    db.transaction();
    int changed = 0;
    QSqlQuery q;
    for (const Row& row : *rows) {
        // Example: with a maximum of N, rows 1 to N in serial order get the requested mode. At row
        // N+1, changed + 1 reaches N+1, so the warning is shown once and the remaining rows get
        // DISABLED.
        if (limit > 0 && changed + 1 >= limit) {
            if (prompter) {
                prompter->warn(QStringLiteral("The maximum number of docks that can run in %1 Mode is %2.  Only the first "
                                              "%2 docks have been changed.  The rest will be changed to DISABLED.\r\n\r\n"
                                              "Note: If you want this dock(s) to operate in this mode, you can install "
                                              "VX8 on another computer and set it up there.")
                                   .arg(mode)
                                   .arg(limit - 1));
            }
            mode = QStringLiteral("DISABLED");
            limit = 0;
        }
        // Any failed update rolls back the whole transaction, so either all rows change or none
        // does.
        if (!c.exec(q, QStringLiteral("UPDATE DockDef SET [Network Connection] = ? WHERE rowid = ?"), {mode, row.rowid})) {
            db.rollback();
            return false;
        }
        ++changed;
    }
    db.commit();
    return true;
}

std::optional<QString> NormalisedDockSerial(const QString& text)
{
    const QString t = text.trimmed();
    // Only 1 to 9 plain digits are accepted; signs and spaces inside are refused. Nine digits keep
    // toInt within int range.
    if (t.isEmpty() || t.size() > 9) {
        return std::nullopt;
    }
    for (QChar ch : t) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    // Example: "0042" becomes FormatDockSerial(42); "0" and "100000" give nullopt.
    const int value = t.toInt();
    if (value < 1 || value > 99999) {
        return std::nullopt;
    }
    return FormatDockSerial(quint64(value));
}

std::optional<QString> SerialFromDiscoveryReply(const QString& reply)
{
    const int hash = int(reply.indexOf(QLatin1Char('#')));
    if (hash < 0 || reply.size() < 2) {
        return std::nullopt;
    }
    // The serial is the text after the first '#' with its last character dropped. Example:
    // "X#00042;" gives "00042", which normalises to 42. With only one character after '#', nothing
    // remains and the result is nullopt.
    const QString rest = reply.mid(hash + 1);
    if (rest.isEmpty()) {
        return std::nullopt;
    }
    return NormalisedDockSerial(rest.left(rest.size() - 1));
}

} // namespace vx8
