#pragma once

#include "common/Trace.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

namespace vx8 {

// Nobody but the owner may read the file; the owner's own write permission is left as it is.
void DockDefKeepForOwner(const QString& path);

// One connection for one operation: opened on an existing file only, removed when it goes.
class DockDefConnection
{
public:
    explicit DockDefConnection(const QString& path, bool mayCreate = false)
    {
        static QAtomicInt counter;
        m_name = QStringLiteral("vx8-dockdefs-%1").arg(counter.fetchAndAddRelaxed(1));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("mode"), mayCreate ? QStringLiteral("rwc") : QStringLiteral("rw"));
        url.setQuery(query);
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
        m_ok = db.open();
        if (!m_ok) {
            m_error = db.lastError().text();
            LocalDebugString(QStringLiteral("DockDefDatabase - cannot open %1: %2").arg(path, m_error), lcDb());
        } else {
            DockDefKeepForOwner(path);
        }
    }
    ~DockDefConnection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            if (db.isOpen()) {
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    DockDefConnection(const DockDefConnection&) = delete;
    DockDefConnection& operator=(const DockDefConnection&) = delete;

    bool ok() const { return m_ok; }
    const QString& error() const { return m_error; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    // The row (rowid, DockSerialNum, [IP Address]) of the dock of this type and serial number: a row
    // stored with another spelling of the same number ("0042" for 42) is the same dock.
    bool selectDockBySerial(QSqlQuery& query, int dockType, int serial)
    {
        return exec(query,
                    QStringLiteral("SELECT rowid, DockSerialNum, [IP Address] FROM DockDef WHERE DockType = ? "
                                   "AND DockSerialNum GLOB '[0-9]*' AND NOT DockSerialNum GLOB '*[^0-9]*' "
                                   "AND CAST(DockSerialNum AS INTEGER) = ? ORDER BY DockSerialNum LIMIT 1"),
                    {dockType, serial});
    }

    // Prepares and runs a statement with its values bound in order.
    bool exec(QSqlQuery& query, const QString& sql, const QVariantList& values = {})
    {
        query = QSqlQuery(db());
        if (!query.prepare(sql)) {
            m_error = query.lastError().text();
            LocalDebugString(QStringLiteral("DockDefDatabase - ") + sql + QStringLiteral(": ") + m_error, lcDb());
            return false;
        }
        for (const QVariant& v : values) {
            query.addBindValue(v);
        }
        if (!query.exec()) {
            m_error = query.lastError().text();
            LocalDebugString(QStringLiteral("DockDefDatabase - ") + sql + QStringLiteral(": ") + m_error, lcDb());
            return false;
        }
        return true;
    }

private:
    QString m_name;
    bool m_ok = false;
    QString m_error;
};

} // namespace vx8
