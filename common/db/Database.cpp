/*
 * Wraps one PostgreSQL connection for the results database. Connection builds a libpq connection
 * string from TDBSettings and opens the connection through the database library, but it runs every
 * statement itself through libpq's PQexecParams or COPY. Each statement runs inside guarded(),
 * which turns an exception into an ErrorKind, a text and an SQLSTATE, and drops the connection
 * when it was lost. Handles tracks transaction and savepoint depth, and m_workFailed marks a
 * transaction that must be rolled back; statements are refused while it is set. Results come back
 * as Rows of Row: text-or-null values under lower-cased column names shared by every row of one
 * result.
 */
#include "common/db/Database.h"
#include "common/db/ResultsDatabase.h"

#include "common/Trace.h"

#include <libpq-fe.h>
#include <pqxx/pqxx>

#include <QCryptographicHash>
#include <QDate>
#include <QTime>
#include <QtEndian>

#include <algorithm>

#include <cmath>

namespace vx8::db {

// ---------------------------------------------------------------------------------------------
// Row

int Row::indexOf(const QString& column) const
{
    // A default-constructed Row has no column list and finds no column.
    if (!m_columns) {
        return -1;
    }
    // run() stores column names lower-cased, so lookups ignore case. With duplicate names, the
    // first column wins.
    const QString wanted = column.toLower();
    return int(m_columns->indexOf(wanted));
}

bool Row::has(const QString& column) const
{
    return indexOf(column) >= 0;
}

bool Row::isNull(const QString& column) const
{
    const int i = indexOf(column);
    // A missing column counts as null.
    return i < 0 || !m_values[size_t(i)].has_value();
}

QVariant Row::value(const QString& column) const
{
    const int i = indexOf(column);
    if (i < 0 || !m_values[size_t(i)]) {
        return {};
    }
    return *m_values[size_t(i)];
}

QString Row::text(const QString& column, const QString& fallback) const
{
    const int i = indexOf(column);
    if (i < 0 || !m_values[size_t(i)]) {
        return fallback;
    }
    // The server's text form comes back unchanged, whatever the column's type.
    return *m_values[size_t(i)];
}

std::optional<qint64> Row::integer(const QString& column) const
{
    const int i = indexOf(column);
    if (i < 0 || !m_values[size_t(i)]) {
        return std::nullopt;
    }
    const QString t = m_values[size_t(i)]->trimmed();
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (ok) {
        return v;
    }
    // numeric columns: "230" may come as "230.00"; only whole numbers count.
    const double d = t.toDouble(&ok);
    // The 9.0e15 bound keeps the value below 2^53, where a double holds every integer exactly, so
    // the cast gives that integer. For example, "230.00" gives 230 and "230.5" gives nothing.
    if (ok && std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) {
        return qint64(d);
    }
    return std::nullopt;
}

int Row::toInt(const QString& column, int fallback) const
{
    const auto v = integer(column);
    // Whole numbers outside the int range give the fallback instead of wrapping.
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) {
        return fallback;
    }
    return int(*v);
}

double Row::toDouble(const QString& column, double fallback) const
{
    const int i = indexOf(column);
    if (i < 0 || !m_values[size_t(i)]) {
        return fallback;
    }
    bool ok = false;
    const double v = m_values[size_t(i)]->trimmed().toDouble(&ok);
    return ok ? v : fallback;
}

bool Row::toBool(const QString& column, bool fallback) const
{
    const int i = indexOf(column);
    if (i < 0 || !m_values[size_t(i)]) {
        return fallback;
    }
    // The server sends booleans as "t" or "f"; the other words and any integer are accepted too.
    // For example, "2" is true, "0" is false and "maybe" gives the fallback.
    const QString t = m_values[size_t(i)]->trimmed().toLower();
    if (t == QLatin1String("t") || t == QLatin1String("true") || t == QLatin1String("yes") ||
        t == QLatin1String("on")) {
        return true;
    }
    if (t == QLatin1String("f") || t == QLatin1String("false") || t == QLatin1String("no") ||
        t == QLatin1String("off")) {
        return false;
    }
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    return ok ? n != 0 : fallback;
}

QDateTime Row::toDateTime(const QString& column) const
{
    const int i = indexOf(column);
    if (i < 0 || !m_values[size_t(i)]) {
        return {};
    }
    // "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss" or with a fraction of up to six digits.
    const QString t = m_values[size_t(i)]->trimmed();
    // The first ten characters must form a date, and a bare date means midnight.
    const QDate date = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) {
        return {};
    }
    if (t.size() == 10) {
        return QDateTime(date, QTime(0, 0));
    }
    // mid(11) skips the character after the date, whether a space or a 'T'; any character there is
    // accepted.
    QString timeText = t.mid(11);
    int ms = 0;
    const int dot = int(timeText.indexOf(u'.'));
    if (dot >= 0) {
        QString frac = timeText.mid(dot + 1);
        int end = 0;
        while (end < frac.size() && frac.at(end).isDigit()) {
            ++end;
        }
        // The fraction is padded or cut to milliseconds: ".5" becomes 500 and ".123456" becomes
        // 123. Digits past the third are dropped, not rounded.
        frac = (frac.left(end) + QStringLiteral("000")).left(3);
        ms = frac.toInt();
        timeText = timeText.left(dot);
    }
    // Only hh:mm:ss is read. A zone offset after the seconds is ignored, and the QDateTime built
    // below is in local time.
    QTime time = QTime::fromString(timeText.left(8), QStringLiteral("HH:mm:ss"));
    if (!time.isValid()) {
        return {};
    }
    return QDateTime(date, time.addMSecs(ms));
}

QString Row::columnName(int i) const
{
    return m_columns && i >= 0 && i < m_columns->size() ? m_columns->at(i) : QString();
}

std::optional<QString> Row::at(int i) const
{
    // Unlike the accessors by name, an index outside the row gives an empty optional, the same as
    // a null value.
    if (i < 0 || i >= int(m_values.size())) {
        return std::nullopt;
    }
    return m_values[size_t(i)];
}

// ---------------------------------------------------------------------------------------------
// Connection

namespace {

// Uses the libpq connection-string syntax: the value goes in single quotes, with each backslash
// and quote preceded by a backslash. For example, o'k becomes 'o\'k'.
QString quoteConnValue(const QString& v)
{
    QString out = QStringLiteral("'");
    for (const QChar c : v) {
        if (c == u'\\' || c == u'\'') {
            out += u'\\';
        }
        out += c;
    }
    out += u'\'';
    return out;
}

QString fromStd(const std::string& s)
{
    // Trimming removes surrounding whitespace, such as the newline that ends libpq messages.
    return QString::fromUtf8(s.data(), qsizetype(s.size())).trimmed();
}

// The direct connection, telling where its server connection is: statements with parameters go
// to it through libpq itself. (On a connection lost in the middle of such a statement the
// database library threw before it owned the server's result, and about 2 KB stayed behind
// every time; here the result is ours and always freed.)
class RawConnect;
// The RawConnect constructor sets this so open() can find the policy object that the connection
// built inside itself. Being thread_local, it keeps opens on different threads apart.
thread_local RawConnect* t_constructing = nullptr;

class RawConnect : public pqxx::connect_direct
{
public:
    explicit RawConnect(const std::string& options) : pqxx::connect_direct(options) { t_constructing = this; }
    // Each hook records the handle it passes on, so raw() follows the server connection through
    // connect, completion, drop and disconnect.
    handle do_startconnect(handle orig) override { return m_raw = pqxx::connect_direct::do_startconnect(orig); }
    handle do_completeconnect(handle orig) override { return m_raw = pqxx::connect_direct::do_completeconnect(orig); }
    handle do_dropconnect(handle orig) noexcept override { return m_raw = pqxx::connect_direct::do_dropconnect(orig); }
    handle do_disconnect(handle orig) noexcept override { return m_raw = pqxx::connect_direct::do_disconnect(orig); }
    PGconn* raw() const { return m_raw; }

private:
    PGconn* m_raw = nullptr;
};
using RawConnection = pqxx::basic_connection_base<RawConnect>;

struct ResultDeleter
{
    // Frees the server's result whichever way the statement ends, including the throws in exec and
    // copyIn.
    void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

} // namespace

struct Connection::Handles
{
    std::unique_ptr<RawConnection> conn;
    // Not owned. It points into conn and is cleared wherever conn is reset.
    RawConnect* policy = nullptr; // inside conn
    bool inTransaction = false; // BEGIN sent, COMMIT or ROLLBACK not yet
    int savepoints = 0;         // savepoints open inside the transaction

    // Runs one statement on the server connection; throws as the database library does
    // (broken_connection when the connection is gone, sql_error when the server refused it).
    ResultPtr exec(const std::string& statement, const std::vector<const char*>& values = {}) const
    {
        PGconn* raw = policy ? policy->raw() : nullptr;
        if (!raw || PQstatus(raw) == CONNECTION_BAD) {
            throw pqxx::broken_connection("The connection to the server is gone");
        }
        // Parameters go as text with their types left to the server, and a null entry means SQL
        // NULL. The final 0 asks for results in text form.
        ResultPtr r(PQexecParams(raw, statement.c_str(), int(values.size()), nullptr, values.data(), nullptr,
                                 nullptr, 0));
        const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        // This is checked before the result status so that a lost connection is thrown as
        // broken_connection, which guarded() answers by dropping the connection, and not as an SQL
        // error.
        if (PQstatus(raw) == CONNECTION_BAD) {
            throw pqxx::broken_connection(PQerrorMessage(raw));
        }
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            // A null result has no SQLSTATE and takes its message from the connection.
            const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
            const char* message = r ? PQresultErrorMessage(r.get()) : PQerrorMessage(raw);
            throw pqxx::sql_error(message && *message ? message : "The statement failed", statement, state);
        }
        return r;
    }

    // COPY ... FROM STDIN with the rows given, in pieces; throws as exec does.
    void copyIn(const std::string& statement, const QByteArray& rows) const
    {
        PGconn* raw = policy ? policy->raw() : nullptr;
        if (!raw || PQstatus(raw) == CONNECTION_BAD) {
            throw pqxx::broken_connection("The connection to the server is gone");
        }
        auto fail = [&](PGresult* r) {
            if (PQstatus(raw) == CONNECTION_BAD) {
                throw pqxx::broken_connection(PQerrorMessage(raw));
            }
            const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
            const char* message = r ? PQresultErrorMessage(r) : PQerrorMessage(raw);
            throw pqxx::sql_error(message && *message ? message : "The statement failed", statement, state);
        };
        {
            const ResultPtr start(PQexec(raw, statement.c_str()));
            // The statement must put the connection into COPY IN state; any other outcome, such as
            // an SQL error, goes through fail.
            if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN) {
                fail(start.get());
            }
        }
        // Data goes in 1 MiB pieces, so each size fits the int that PQputCopyData takes. For
        // example, 2.5 MiB is sent as 1, 1 and 0.5 MiB.
        constexpr qsizetype piece = 1 << 20;
        for (qsizetype pos = 0; pos < rows.size(); pos += piece) {
            if (PQputCopyData(raw, rows.constData() + pos, int(std::min(piece, rows.size() - pos))) != 1) {
                throw pqxx::broken_connection(PQerrorMessage(raw));
            }
        }
        if (PQputCopyEnd(raw, nullptr) != 1) {
            throw pqxx::broken_connection(PQerrorMessage(raw));
        }
        // The first result after the end of COPY carries the outcome, such as a row the server
        // rejected.
        ResultPtr end(PQgetResult(raw));
        // The COPY's own result, then none.
        while (PGresult* more = PQgetResult(raw)) {
            PQclear(more);
        }
        if (!end || PQresultStatus(end.get()) != PGRES_COMMAND_OK || PQstatus(raw) == CONNECTION_BAD) {
            fail(end.get());
        }
    }
};

Connection::Connection(TDBSettings settings, int connectTimeoutSeconds)
    : m_settings(std::move(settings)), m_timeout(connectTimeoutSeconds), m_h(std::make_unique<Handles>())
{
}

bool Connection::inTransaction() const
{
    return m_h->inTransaction;
}

Connection::~Connection()
{
    close();
}

// Returns an empty string and sets error when the settings cannot make a connection: no server
// name, a port outside 1-65535, or an unknown TLS mode.
QString Connection::connectionString(const TDBSettings& s, int connectTimeoutSeconds, QString* error)
{
    auto fail = [&](const QString& text) {
        if (error) {
            *error = text;
        }
        return QString();
    };
    if (s.ServerName.trimmed().isEmpty()) {
        return fail(QStringLiteral("No database server name"));
    }
    bool ok = false;
    // For example, a port of "54a2" or "0" fails here as a Settings error that quotes the text.
    const int port = s.ServerPort.trimmed().toInt(&ok);
    if (!ok || port <= 0 || port > 65535) {
        return fail(QStringLiteral("Database server port is not a valid number: \"%1\"").arg(s.ServerPort));
    }
    QStringList parts;
    const QString mode = sslMode(s);
    if (mode.isEmpty()) {
        return fail(QStringLiteral("The TLS mode \"%1\" of the database settings is not one of disable, allow, prefer, "
                                   "require, verify-ca, verify-full")
                        .arg(s.SslMode));
    }
    // The database name, user and password are quoted untrimmed; the server name and the root
    // certificate path are trimmed.
    parts << QStringLiteral("host=") + quoteConnValue(s.ServerName.trimmed())
          << QStringLiteral("port=") + QString::number(port)
          << QStringLiteral("dbname=") + quoteConnValue(s.DatabaseName)
          << QStringLiteral("user=") + quoteConnValue(s.UserName)
          << QStringLiteral("password=") + quoteConnValue(s.Password)
          << QStringLiteral("sslmode=") + mode;
    if (!s.SslRootCert.trimmed().isEmpty()) {
        parts << QStringLiteral("sslrootcert=") + quoteConnValue(s.SslRootCert.trimmed());
    }
    parts << QStringLiteral("client_encoding='UTF8'")
          // Date-times are read back in ISO form whatever the server's own default; a lock held
          // by a writer that went quiet (another workstation whose network broke) makes a
          // statement fail after a while instead of waiting for good.
          << QStringLiteral("options='-c DateStyle=ISO,YMD -c lock_timeout=%1s'").arg(LockWaitSeconds)
          << QStringLiteral("application_name='VX8'");
    // Zero or less leaves out connect_timeout, so libpq waits without a limit.
    if (connectTimeoutSeconds > 0) {
        parts << QStringLiteral("connect_timeout=") + QString::number(connectTimeoutSeconds);
    }
    return parts.join(u' ');
}

QString Connection::sslMode(const TDBSettings& s)
{
    // Case and surrounding spaces are ignored. An empty mode becomes prefer, and an unknown one
    // gives an empty string, which connectionString treats as an error.
    const QString mode = s.SslMode.trimmed().toLower();
    if (mode.isEmpty()) {
        return QStringLiteral("prefer");
    }
    static const QStringList modes = {QStringLiteral("disable"),   QStringLiteral("allow"),
                                      QStringLiteral("prefer"),    QStringLiteral("require"),
                                      QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    return modes.contains(mode) ? mode : QString();
}

qint64 Connection::advisoryKey(const QString& key)
{
    // The first eight bytes of the key's SHA-256, read big-endian, form the 64-bit number that an
    // advisory lock takes. Keys whose numbers coincide share one lock.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    return qFromBigEndian<qint64>(digest.constData());
}

std::optional<QString> Connection::parameterText(const QVariant& v)
{
    // An invalid or null variant becomes SQL NULL.
    if (!v.isValid() || v.isNull()) {
        return std::nullopt;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QString::number(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits carry any double back exactly.
        return QString::number(v.toDouble(), 'g', 17);
    case QMetaType::QDateTime:
        // Milliseconds and the time zone are dropped: the date-time's own wall-clock time is
        // written.
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    default:
        // Strings and any other type use QVariant's conversion to text.
        return v.toString();
    }
}

void Connection::setError(ErrorKind kind, const QString& text, const QString& sqlState)
{
    m_lastKind = kind;
    m_lastError = text;
    m_lastSqlState = sqlState;
    LocalDebugString(QStringLiteral("Database error: ") + text, lcDb());
    // Only connection-level failures report the server unreachable; statement errors leave that
    // state as it is.
    if (kind == ErrorKind::Connect || kind == ErrorKind::Lost) {
        ResultsDatabase::reportReachable(m_settings, false);
    }
}

void Connection::clearError()
{
    m_lastKind = ErrorKind::None;
    m_lastError.clear();
    m_lastSqlState.clear();
}

bool Connection::isOpen() const
{
    return m_h->conn != nullptr;
}

bool Connection::open()
{
    // Opening an open connection does nothing and keeps the last error.
    if (m_h->conn) {
        return true;
    }
    clearError();
    QString why;
    const QString conninfo = connectionString(m_settings, m_timeout, &why);
    if (conninfo.isEmpty()) {
        setError(ErrorKind::Settings, why);
        return false;
    }
    try {
        // Cleared before the construction so that a pointer left from an earlier attempt is never
        // taken for this connection's.
        t_constructing = nullptr;
        m_h->conn = std::make_unique<RawConnection>(conninfo.toStdString());
        m_h->policy = t_constructing;
        t_constructing = nullptr;
        // Without the server handle no statement could run, since exec and copyIn go through it.
        if (!m_h->policy || !m_h->policy->raw()) {
            m_h->conn.reset();
            setError(ErrorKind::Connect, QStringLiteral("The connection has no server connection"));
            return false;
        }
        ResultsDatabase::reportReachable(m_settings, true);
        return true;
    } catch (const std::exception& e) {
        m_h->conn.reset();
        setError(ErrorKind::Connect, fromStd(e.what()));
    } catch (...) {
        m_h->conn.reset();
        setError(ErrorKind::Connect, QStringLiteral("Unknown error while connecting"));
    }
    return false;
}

void Connection::close()
{
    // An open transaction is rolled back before disconnecting. Errors are swallowed because
    // close() also runs from the destructor.
    try {
        if (m_h->inTransaction) {
            m_h->exec("ROLLBACK");
        }
    } catch (...) {
    }
    m_h->inTransaction = false;
    try {
        if (m_h->conn) {
            m_h->conn->disconnect();
        }
    } catch (...) {
    }
    m_h->conn.reset();
    m_h->policy = nullptr;
}

// Runs body and returns whether it finished; any exception becomes the last error instead of
// leaving. A lost connection also drops the connection and ends the transaction state, so the next
// statement reopens through open(). Other errors keep the connection.
template <typename Body> bool Connection::guarded(const QString& sql, Body body)
{
    try {
        body();
        return true;
    } catch (const pqxx::broken_connection& e) {
        setError(ErrorKind::Lost, fromStd(e.what()));
        m_h->inTransaction = false;
        m_h->conn.reset();
        m_h->policy = nullptr;
    } catch (const pqxx::sql_error& e) {
        const QString state = QString::fromStdString(e.sqlstate());
        // lock_not_available (lock_timeout), deadlock_detected, serialization_failure
        const bool busy = state == QLatin1String("55P03") || state == QLatin1String("40P01") ||
                          state == QLatin1String("40001");
        // Busy sets lock timeouts, deadlocks and serialization failures apart from other statement
        // errors.
        setError(busy ? ErrorKind::Busy : ErrorKind::Statement, fromStd(e.what()), state);
    } catch (const std::exception& e) {
        setError(ErrorKind::Statement, fromStd(e.what()));
    } catch (...) {
        setError(ErrorKind::Statement, QStringLiteral("Unknown database error"));
    }
    LocalDebugString(QStringLiteral("  in: ") + sql.simplified(), lcDb());
    // Any failure inside a transaction marks it failed, because the server refuses further
    // statements in an aborted transaction until a rollback.
    if (m_h->inTransaction) {
        m_workFailed = true;
    }
    return false;
}

// Opens on demand, so the next statement reopens a connection that was lost earlier.
bool Connection::readyForStatement()
{
    if (!open()) {
        return false;
    }
    // After a failure in the transaction, statements are refused without contacting the server
    // until transaction() or savepoint() rolls back.
    if (m_h->inTransaction && m_workFailed) {
        setError(ErrorKind::Statement, QStringLiteral("The transaction was already aborted by an earlier error"));
        return false;
    }
    clearError();
    return true;
}

Rows Connection::run(const QString& sql, const Params& params)
{
    Rows out;
    if (!readyForStatement()) {
        return out;
    }

    // Pointers into storage are taken only after every string is in it, so no later push_back can
    // move them.
    std::vector<std::string> storage;
    storage.reserve(size_t(params.size()));
    std::vector<const char*> values;
    values.reserve(size_t(params.size()));
    for (const QVariant& p : params) {
        const auto text = parameterText(p);
        if (text) {
            storage.push_back(text->toStdString());
        }
    }
    size_t next = 0;
    for (const QVariant& p : params) {
        // The same call gives the same answer, so null parameters line up with nullptr entries.
        // For example, (5, null, "x") gives storage "5" and "x", and values p0, nullptr, p1.
        if (parameterText(p)) {
            values.push_back(storage[next++].c_str());
        } else {
            values.push_back(nullptr);
        }
    }

    const std::string statement = sql.toStdString();
    out.m_ok = guarded(sql, [&] {
        // Inside a transaction the statement runs in it: the server connection is the same.
        const ResultPtr r = m_h->exec(statement, values);
        auto columns = std::make_shared<QStringList>();
        const int ncols = PQnfields(r.get());
        for (int c = 0; c < ncols; ++c) {
            // Column names are lower-cased once here and shared by every row, as Row::indexOf
            // expects.
            columns->append(QString::fromUtf8(PQfname(r.get(), c)).toLower());
        }
        out.m_columns = columns;
        // An empty count, for a command that reports none, reads as 0.
        out.m_affected = QByteArray(PQcmdTuples(r.get())).toLongLong();
        const int nrows = PQntuples(r.get());
        out.m_rows.reserve(nrows);
        for (int row = 0; row < nrows; ++row) {
            Row outRow;
            outRow.m_columns = columns;
            outRow.m_values.reserve(size_t(ncols));
            for (int c = 0; c < ncols; ++c) {
                if (PQgetisnull(r.get(), row, c)) {
                    outRow.m_values.emplace_back(std::nullopt);
                } else {
                    // Values are decoded as UTF-8, the client encoding that the connection string
                    // sets.
                    outRow.m_values.emplace_back(
                        QString::fromUtf8(PQgetvalue(r.get(), row, c), qsizetype(PQgetlength(r.get(), row, c))));
                }
            }
            out.m_rows.append(std::move(outRow));
        }
    });
    return out;
}

bool Connection::copyRows(const QString& table, const QStringList& columns, const QByteArray& rows)
{
    if (!readyForStatement()) {
        return false;
    }
    // Table and column names go into the statement unquoted. rows must already be in COPY text
    // format, as CopyText builds it.
    const QString sql = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, columns.join(QStringLiteral(", ")));
    const std::string statement = sql.toStdString();
    return guarded(sql, [&] { m_h->copyIn(statement, rows); });
}

// Escapes, byte by byte, the four characters that COPY's text format treats specially: a tab
// becomes backslash-t, and a backslash is doubled. Multibyte UTF-8 sequences never contain these
// bytes, so they pass unchanged.
QByteArray CopyText::escaped(const QByteArray& utf8)
{
    QByteArray out;
    out.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            out.append("\\\\");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        default:
            out.append(c);
        }
    }
    return out;
}

CopyText& CopyText::text(const QByteArray& utf8)
{
    sep();
    m_data.append(escaped(utf8));
    return *this;
}

Rows Connection::query(const QString& sql, const Params& params)
{
    return run(sql, params);
}

bool Connection::exec(const QString& sql, const Params& params, qint64* affected)
{
    const Rows r = run(sql, params);
    if (affected) {
        *affected = r.ok() ? r.affected() : 0;
    }
    return r.ok();
}

std::optional<qint64> Connection::insertReturning(const QString& sql, const Params& params)
{
    const Rows r = run(sql, params);
    if (!r.ok()) {
        return std::nullopt;
    }
    // A statement that ran but returned no row is a failure too. Inside a transaction it marks the
    // transaction failed, as a server error would.
    if (r.isEmpty() || r.columns().isEmpty()) {
        setError(ErrorKind::Statement, QStringLiteral("The statement returned no key"));
        if (m_h->inTransaction) {
            m_workFailed = true;
        }
        return std::nullopt;
    }
    // The key is the first column of the first row; through Row::integer, a text such as "42.00"
    // also counts.
    const auto key = r.first().integer(r.columns().first());
    if (!key) {
        setError(ErrorKind::Statement, QStringLiteral("The returned key is not an integer"));
        if (m_h->inTransaction) {
            m_workFailed = true;
        }
    }
    return key;
}

bool Connection::transaction(const std::function<bool()>& body)
{
    if (m_h->inTransaction) {
        // Joins the outer transaction: its failure aborts the whole.
        const bool ok = body();
        if (!ok) {
            m_workFailed = true;
        }
        // Also returns false when a statement in the body failed but the body still reported
        // success.
        return ok && !m_workFailed;
    }
    if (!open()) {
        return false;
    }
    clearError();
    // inTransaction is set only after the server accepted BEGIN, so a failed BEGIN leaves nothing
    // to roll back.
    if (!guarded(QStringLiteral("BEGIN"), [&] {
            m_h->exec("BEGIN");
            m_h->inTransaction = true;
        })) {
        return false;
    }
    // Reset after BEGIN so that no failure from before this transaction counts against it.
    m_workFailed = false;
    const bool ok = runBody(body, QStringLiteral("Unknown error in a database transaction"));
    if (!m_h->inTransaction) {
        // The connection broke inside the body.
        return false;
    }
    if (ok && !m_workFailed) {
        const bool committed = guarded(QStringLiteral("COMMIT"), [&] {
            // A transaction the server has given up on answers COMMIT with ROLLBACK.
            const ResultPtr r = m_h->exec("COMMIT");
            if (QByteArray(PQcmdStatus(r.get())) != "COMMIT") {
                throw pqxx::failure("The server rolled the transaction back");
            }
        });
        // The transaction is over whether COMMIT succeeded or not, so both flags are cleared.
        m_h->inTransaction = false;
        m_workFailed = false;
        return committed;
    }
    const QString err = m_lastError;
    const ErrorKind kind = m_lastKind;
    const QString state = m_lastSqlState;
    // Errors from ROLLBACK are swallowed; the transaction counts as ended either way.
    try {
        m_h->exec("ROLLBACK");
    } catch (...) {
    }
    m_h->inTransaction = false;
    m_workFailed = false;
    // The body's own error stays as the transaction's error. When the body only returned false,
    // the fallback text is set instead.
    restoreError(kind, err, state, QStringLiteral("The transaction was rolled back"));
    return false;
}

// Exceptions from the body become a Statement error and false. They never leave transaction() or
// savepoint(), so the commit or rollback after the body always runs.
bool Connection::runBody(const std::function<bool()>& body, const QString& unknownText)
{
    try {
        return body();
    } catch (const std::exception& e) {
        setError(ErrorKind::Statement, fromStd(e.what()));
    } catch (...) {
        setError(ErrorKind::Statement, unknownText);
    }
    return false;
}

void Connection::restoreError(ErrorKind kind, const QString& text, const QString& sqlState, const QString& fallback)
{
    // None means the body returned false without any statement failing. The fallback then becomes
    // a Statement error, so a failed transaction or savepoint always has an error text.
    if (kind == ErrorKind::None) {
        setError(ErrorKind::Statement, fallback);
    } else {
        m_lastKind = kind;
        m_lastError = text;
        m_lastSqlState = sqlState;
    }
}

bool Connection::savepoint(const std::function<bool()>& body)
{
    // Outside a transaction, a savepoint is a whole transaction of its own.
    if (!m_h->inTransaction) {
        return transaction(body);
    }
    // An aborted transaction takes no savepoint; false comes back and the earlier error stays.
    if (m_workFailed) {
        return false;
    }
    clearError();
    // Names are numbered by nesting depth, such as vx8_sp1 and then vx8_sp2 inside it, so an inner
    // savepoint never shadows the one its caller will release or roll back to.
    const std::string name = "vx8_sp" + std::to_string(m_h->savepoints + 1);
    if (!guarded(QStringLiteral("SAVEPOINT"), [&] { m_h->exec("SAVEPOINT " + name); })) {
        // Opening the savepoint failed: the transaction is aborted on the server.
        return false;
    }
    ++m_h->savepoints;
    const bool ok = runBody(body, QStringLiteral("Unknown error in a database savepoint"));
    --m_h->savepoints;
    if (!m_h->inTransaction) {
        // The connection broke inside the body: nothing of the transaction is left.
        return false;
    }
    if (ok && !m_workFailed) {
        // Releasing keeps the body's work in the outer transaction; if the release fails,
        // guarded() marks the transaction failed.
        return guarded(QStringLiteral("RELEASE SAVEPOINT"), [&] { m_h->exec("RELEASE SAVEPOINT " + name); });
    }
    const QString err = m_lastError;
    const ErrorKind kind = m_lastKind;
    const QString state = m_lastSqlState;
    // The flag is cleared first because rolling back to the savepoint clears the server's aborted
    // state as well.
    m_workFailed = false;
    // The outer transaction goes on only when the savepoint was undone on the server; otherwise
    // guarded() marks it failed.
    guarded(QStringLiteral("ROLLBACK TO SAVEPOINT"), [&] { m_h->exec("ROLLBACK TO SAVEPOINT " + name); });
    restoreError(kind, err, state, QStringLiteral("The savepoint was rolled back"));
    return false;
}

bool Connection::lockKey(const QString& key)
{
    return lockKeys({key});
}

bool Connection::lockKeys(const QStringList& keys)
{
    if (!m_h->inTransaction) {
        // A transaction-scoped lock outside a transaction would be gone with its statement.
        setError(ErrorKind::Statement, QStringLiteral("A key lock needs a transaction"));
        return false;
    }
    std::vector<qint64> numbers;
    numbers.reserve(size_t(keys.size()));
    for (const QString& k : keys) {
        numbers.push_back(advisoryKey(k));
    }
    // Sorting gives every transaction the same ascending lock order, so two transactions that lock
    // overlapping sets do not wait on each other in a cycle. Duplicates, including distinct keys
    // with the same number, are locked once.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    if (numbers.empty()) {
        return true;
    }
    // The select list is evaluated left to right: the locks are taken in this order.
    QStringList calls;
    Params params;
    for (const qint64 n : numbers) {
        params << n;
        // Each number is a bound parameter cast to bigint. For example, three keys give SELECT
        // pg_advisory_xact_lock($1::bigint), pg_advisory_xact_lock($2::bigint),
        // pg_advisory_xact_lock($3::bigint).
        calls << QStringLiteral("pg_advisory_xact_lock($%1::bigint)").arg(params.size());
    }
    // The locks last until the transaction ends. A wait longer than lock_timeout fails as Busy.
    return exec(QStringLiteral("SELECT ") + calls.join(QStringLiteral(", ")), params);
}

} // namespace vx8::db
