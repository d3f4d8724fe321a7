#pragma once

// What tests of the results database share besides the server: the program's view of the
// database for the life of an object, and a row count.
#include "common/db/Database.h"
#include "common/db/DBSettings.h"
#include "common/db/ResultsDatabase.h"

#include <QString>

namespace vx8::test {

// The program's view of the results database (its settings, connected or not) for the life of
// the object; afterwards no settings and not connected.
struct ResultsDatabaseAs
{
    ResultsDatabaseAs(const TDBSettings& settings, bool connected)
    {
        db::ResultsDatabase::setSettings(settings);
        db::ResultsDatabase::setConnected(connected);
    }
    ~ResultsDatabaseAs()
    {
        db::ResultsDatabase::setSettings(TDBSettings{});
        db::ResultsDatabase::setConnected(false);
    }
    ResultsDatabaseAs(const ResultsDatabaseAs&) = delete;
    ResultsDatabaseAs& operator=(const ResultsDatabaseAs&) = delete;
};

// The "n" column of the first row of a query; -1 when there is none.
inline int count(db::Connection& c, const QString& sql, const db::Params& params = {})
{
    return c.query(sql, params).first().toInt(QStringLiteral("n"), -1);
}

} // namespace vx8::test
