#pragma once

#include "common/db/DBSettings.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vx8::db {

// Statement parameters, bound to $1, $2, ... in order. Every value goes to the server as a bound
// parameter, never as text pasted into the statement:
//   null QVariant        -> SQL NULL
//   bool                 -> true / false
//   integers             -> decimal
//   double               -> shortest exact decimal text
//   QDateTime            -> "yyyy-MM-dd hh:mm:ss" (local wall-clock time, seconds)
//   QDate                -> "yyyy-MM-dd"
//   anything else        -> QVariant::toString(), sent as UTF-8
using Params = QList<QVariant>;

enum class ErrorKind {
    None,
    Settings,  // the connection settings cannot be used (no server name, port not a number, ...)
    Connect,   // the server could not be reached or refused the login
    Statement, // the server refused a statement (syntax, missing table or column, constraint, ...)
    Busy,      // a lock was not granted in time, or the server broke a deadlock: worth another try
    Lost,      // the connection broke during an operation
};

// One result row. Columns are looked up by name, case-insensitively (the server folds unquoted
// names to lower case; callers may spell them as the statements do, "Serial_Number").
class Row
{
public:
    Row() = default;

    bool has(const QString& column) const;
    // NULL, or no such column.
    bool isNull(const QString& column) const;
    // The value as the server's text, or a null QVariant for NULL / a missing column.
    QVariant value(const QString& column) const;
    QString text(const QString& column, const QString& fallback = {}) const;
    // NULL, missing or not an integer: empty.
    std::optional<qint64> integer(const QString& column) const;
    int toInt(const QString& column, int fallback = 0) const;
    double toDouble(const QString& column, double fallback = 0.0) const;
    // Booleans as the server writes them ("t"/"f"), and integer columns used as flags (non-zero).
    bool toBool(const QString& column, bool fallback = false) const;
    // Timestamp or date columns; invalid for NULL, a missing column or unreadable text.
    QDateTime toDateTime(const QString& column) const;

    int columnCount() const { return int(m_values.size()); }
    QString columnName(int i) const;
    std::optional<QString> at(int i) const;

private:
    friend class Connection;
    int indexOf(const QString& column) const;

    std::shared_ptr<const QStringList> m_columns; // lower-cased
    std::vector<std::optional<QString>> m_values;
};

// The rows of a query. ok() is false when the statement failed (Connection::lastError says why).
class Rows
{
public:
    Rows() = default;

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    int size() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    // An empty row when there is none.
    Row first() const { return m_rows.isEmpty() ? Row() : m_rows.first(); }
    const Row& at(int i) const { return m_rows.at(i); }
    QList<Row>::const_iterator begin() const { return m_rows.cbegin(); }
    QList<Row>::const_iterator end() const { return m_rows.cend(); }
    // Lower-cased column names as the server returned them.
    QStringList columns() const { return m_columns ? *m_columns : QStringList(); }
    // Rows changed by an INSERT, UPDATE or DELETE.
    qint64 affected() const { return m_affected; }

private:
    friend class Connection;
    bool m_ok = false;
    qint64 m_affected = 0;
    std::shared_ptr<const QStringList> m_columns;
    QList<Row> m_rows;
};

// Rows for Connection::copyRows, built field by field.
class CopyText
{
public:
    void reserve(qsizetype bytes) { m_data.reserve(bytes); }
    CopyText& number(qint64 v)
    {
        sep();
        char buf[24];
        char* end = buf + sizeof buf;
        char* p = end;
        const bool negative = v < 0;
        quint64 u = negative ? 0 - quint64(v) : quint64(v);
        do {
            *--p = char('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (negative) {
            *--p = '-';
        }
        m_data.append(p, end - p);
        return *this;
    }
    // UTF-8 text, escaped.
    CopyText& text(const QByteArray& utf8);
    // Already in the text format (escaped or needing no escape, such as a time stamp).
    CopyText& raw(const char* bytes, qsizetype size)
    {
        sep();
        m_data.append(bytes, size);
        return *this;
    }
    CopyText& endRow()
    {
        m_data.append('\n');
        m_fieldsInRow = 0;
        return *this;
    }
    const QByteArray& data() const { return m_data; }
    bool isEmpty() const { return m_data.isEmpty(); }
    void clear()
    {
        m_data.clear();
        m_fieldsInRow = 0;
    }
    // A text field's escaped form, for a value repeated in many rows.
    static QByteArray escaped(const QByteArray& utf8);

private:
    void sep()
    {
        if (m_fieldsInRow++ > 0) {
            m_data.append('\t');
        }
    }
    QByteArray m_data;
    int m_fieldsInRow = 0;
};

// One connection to the results database, opened for one operation and closed at its end (or
// when the object goes). The client encoding is UTF-8. No exception leaves this class: failures
// are false / empty results with lastError() and lastErrorKind() set. A connection belongs to
// the thread that uses it; worker jobs open their own.
class Connection
{
public:
    explicit Connection(TDBSettings settings, int connectTimeoutSeconds = 10);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects with host ServerName, port ServerPort, database DatabaseName, user UserName and
    // password Password. True when connected (also when already open).
    bool open();
    bool isOpen() const;
    void close();

    // Runs one statement with bound parameters and returns its rows. Opens the connection
    // first when it is not open.
    Rows query(const QString& sql, const Params& params = {});
    // Runs a statement that returns no rows; affected (optional) receives the changed row count.
    bool exec(const QString& sql, const Params& params = {}, qint64* affected = nullptr);
    // Runs an INSERT ... RETURNING <column> and returns the first column of the first row
    // (the new key), or empty on failure.
    std::optional<qint64> insertReturning(const QString& sql, const Params& params = {});

    // Bulk load: COPY table (columns) FROM STDIN with rows in the server's text format (fields
    // separated by a tab, rows ended by a line feed, "\\N" for NULL, backslash, tab, line feed and
    // carriage return escaped with a backslash, see CopyText). The values travel as data, never
    // as statement text; table and columns are the caller's own names. False with lastError()
    // when the server refused a row or the connection broke.
    bool copyRows(const QString& table, const QStringList& columns, const QByteArray& rows);

    // Runs body inside one transaction: committed when body returns true and every statement in
    // it succeeded, rolled back otherwise. Returns whether it was committed. Inside body the
    // statements above run in the transaction; a nested call joins the outer one.
    bool transaction(const std::function<bool()>& body);
    bool inTransaction() const;
    // Inside a transaction: runs body under a savepoint. When body fails (returns false or a
    // statement in it fails) only its own statements are undone and the transaction goes on, so
    // one failed write does not poison the statements after it. Returns whether body's work was
    // kept. Outside a transaction it is the same as transaction(body).
    bool savepoint(const std::function<bool()>& body);
    // Inside a transaction: serialises writers that select-then-insert by the same natural key
    // (pg_advisory_xact_lock on advisoryKey() of the key text); released at commit or rollback
    // (or at the rollback of a savepoint taken before it). Writers of other keys do not wait. A
    // lock not granted within LockWaitSeconds fails with ErrorKind::Busy. False outside a
    // transaction.
    bool lockKey(const QString& key);
    // Several keys in one statement, in ascending order of their advisory keys (so two writers
    // that lock overlapping sets cannot wait for each other in a circle); duplicates once.
    bool lockKeys(const QStringList& keys);

    const TDBSettings& settings() const { return m_settings; }
    QString lastError() const { return m_lastError; }
    ErrorKind lastErrorKind() const { return m_lastKind; }
    // The server's five-character SQLSTATE of the last failed statement, when there was one.
    QString lastSqlState() const { return m_lastSqlState; }

    // The libpq connection string for the settings; empty with error text when unusable.
    static QString connectionString(const TDBSettings& settings, int connectTimeoutSeconds,
                                    QString* error = nullptr);
    // The parameter text the server receives for a value (see Params); empty for NULL.
    static std::optional<QString> parameterText(const QVariant& value);
    // The 64-bit advisory-lock key of a key text: the first 8 bytes of the SHA-256 digest of its
    // UTF-8 bytes, read big-endian as a signed integer. Every program that writes these rows must
    // lock the same numbers; on the server the same value is
    //   ('x' || left(encode(sha256(convert_to(key, 'UTF8')), 'hex'), 16))::bit(64)::bigint
    static qint64 advisoryKey(const QString& key);
    // The TLS mode the settings ask for, as libpq spells it ("prefer" when empty); empty when
    // the text is not a libpq sslmode.
    static QString sslMode(const TDBSettings& settings);
    // How long a statement waits for a lock before it fails (ErrorKind::Busy).
    static constexpr int LockWaitSeconds = 60;

private:
    template <typename Body> bool guarded(const QString& sql, Body body);
    Rows run(const QString& sql, const Params& params);
    // The connection is open and no earlier error aborted the open transaction (else the error
    // says so); the last error is cleared for the statement that follows.
    bool readyForStatement();
    void setError(ErrorKind kind, const QString& text, const QString& sqlState = {});
    void clearError();
    // The body of a transaction or savepoint: what it returns, or false (and the error set) when it
    // throws.
    bool runBody(const std::function<bool()>& body, const QString& unknownText);
    // After a rollback: the error that caused it is the last error again, or `fallback` when there
    // was none (the body just returned false).
    void restoreError(ErrorKind kind, const QString& text, const QString& sqlState, const QString& fallback);

    TDBSettings m_settings;
    int m_timeout;
    struct Handles; // the libpqxx connection and the open transaction
    std::unique_ptr<Handles> m_h;
    bool m_workFailed = false;
    QString m_lastError;
    ErrorKind m_lastKind = ErrorKind::None;
    QString m_lastSqlState;
};

} // namespace vx8::db
