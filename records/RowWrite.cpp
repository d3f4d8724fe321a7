/*
 * Builds parameterised INSERT and UPDATE statements from an ordered list of column/value pairs
 * held for one table, so every value travels as a bound parameter and never inside the SQL text.
 * The lookups match column names without regard to case. The statement builders number their
 * placeholders in the order the values were appended to the parameter list. insertRows joins
 * several rows into one multi-row INSERT whose keys all come from one sequence.
 */
#include "records/RowWrite.h"

#include <QDate>
#include <QTime>

namespace vx8::records {

// A linear search; replacing in place keeps the column's first position and first spelling, so
// statement column order is the order of first set.
RowWrite& RowWrite::set(const QString& column, const QVariant& value)
{
    for (auto& pair : m_values) {
        if (pair.first.compare(column, Qt::CaseInsensitive) == 0) {
            pair.second = value;
            return *this;
        }
    }
    m_values.append({column, value});
    return *this;
}

bool RowWrite::has(const QString& column) const
{
    for (const auto& pair : m_values) {
        if (pair.first.compare(column, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QVariant RowWrite::value(const QString& column) const
{
    for (const auto& pair : m_values) {
        if (pair.first.compare(column, Qt::CaseInsensitive) == 0) {
            return pair.second;
        }
    }
    return {};
}

std::optional<qint64> RowWrite::insert(db::Connection& conn, const QString& keyColumn, const QString& sequence) const
{
    QStringList columns;
    QStringList placeholders;
    db::Params params;
    if (!keyColumn.isEmpty()) {
        columns << keyColumn;
        // With a key column the sequence name is always $1, so value placeholders start at $2: key
        // "id" and two values give "nextval($1), $2, $3".
        placeholders << QStringLiteral("nextval($%1)").arg(1);
        params << sequence;
    }
    for (const auto& pair : m_values) {
        params << pair.second;
        columns << pair.first;
        // Numbered after the append, so each placeholder equals its value's position in params.
        placeholders << QStringLiteral("$%1").arg(params.size());
    }
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(m_table, columns.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", ")));
    if (!keyColumn.isEmpty()) {
        sql += QStringLiteral(" RETURNING ") + keyColumn;
        return conn.insertReturning(sql, params);
    }
    if (!conn.exec(sql, params)) {
        return std::nullopt;
    }
    // Without a key column, 0 only signals that exec succeeded.
    return 0;
}

bool RowWrite::insertRows(db::Connection& conn, const QList<RowWrite>& rows, const QString& keyColumn,
                          const QString& sequence)
{
    // An empty list sends no statement and counts as stored.
    if (rows.isEmpty()) {
        return true;
    }
    QStringList columns{keyColumn};
    for (const auto& pair : rows.first().m_values) {
        columns << pair.first;
    }
    db::Params params{sequence};
    QStringList tuples;
    for (const RowWrite& row : rows) {
        // Every row must name the same table and the first row's columns in the same order and
        // exact spelling (case-sensitive here, unlike set); any mismatch returns false before a
        // statement is sent.
        if (row.m_table != rows.first().m_table || row.m_values.size() != columns.size() - 1) {
            return false;
        }
        // All tuples share $1: two rows of two columns give "(nextval($1), $2, $3), (nextval($1),
        // $4, $5)".
        QStringList placeholders{QStringLiteral("nextval($1)")};
        for (int i = 0; i < row.m_values.size(); ++i) {
            if (row.m_values.at(i).first != columns.at(i + 1)) {
                return false;
            }
            params << row.m_values.at(i).second;
            placeholders << QStringLiteral("$%1").arg(params.size());
        }
        tuples << u'(' + placeholders.join(QStringLiteral(", ")) + u')';
    }
    return conn.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                         .arg(rows.first().m_table, columns.join(QStringLiteral(", ")), tuples.join(QStringLiteral(", "))),
                     params);
}

bool RowWrite::update(db::Connection& conn, const QString& where, const db::Params& whereParams) const
{
    // No columns set: no statement, and true.
    if (m_values.isEmpty()) {
        return true;
    }
    // The where parameters go first so its own $1.. stay valid: "serial = $1" with two sets gives
    // "a = $2, b = $3".
    db::Params params = whereParams;
    QStringList sets;
    for (const auto& pair : m_values) {
        params << pair.second;
        sets << QStringLiteral("%1 = $%2").arg(pair.first).arg(params.size());
    }
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(m_table, sets.join(QStringLiteral(", ")), where);
    return conn.exec(sql, params);
}

QDateTime PlaceholderDate()
{
    return QDateTime(QDate(1990, 1, 1), QTime(0, 0));
}

} // namespace vx8::records
