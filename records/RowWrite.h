#pragma once

// One row to append or edit, as column/value pairs: the writers fill it and it becomes one
// INSERT or UPDATE with every value bound as a parameter.

#include "common/db/Database.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <optional>

namespace vx8::records {

class RowWrite
{
public:
    explicit RowWrite(QString table) : m_table(std::move(table)) {}

    // Sets (or replaces) the value of a column.
    RowWrite& set(const QString& column, const QVariant& value);
    bool has(const QString& column) const;
    QVariant value(const QString& column) const;
    const QList<QPair<QString, QVariant>>& values() const { return m_values; }

    // INSERT with the columns set; when keyColumn is given its value comes from the sequence
    // (nextval) and the new key is returned; else the result is 0 on success.
    std::optional<qint64> insert(db::Connection& conn, const QString& keyColumn = {},
                                 const QString& sequence = {}) const;
    // Several rows of one table with the same columns in one INSERT (keys from the sequence, in
    // row order, as one insert() after the other would take them). True when all were stored.
    static bool insertRows(db::Connection& conn, const QList<RowWrite>& rows, const QString& keyColumn,
                           const QString& sequence);
    // UPDATE of the rows matching "where" (its own placeholders are numbered from $1, the set
    // values follow them).
    bool update(db::Connection& conn, const QString& where, const db::Params& whereParams) const;

private:
    QString m_table;
    QList<QPair<QString, QVariant>> m_values;
};

// Date-times the writers store: the placeholder 1990-01-01 00:00:00.
QDateTime PlaceholderDate();

} // namespace vx8::records
