#pragma once

// What the tests of the test cycle share besides the rig: the instruments they dock, the
// template job that asks for every log, the program's view of the results database and a count
// of rows in it.
#include "common/db/Database.h"
#include "common/db/ResultsDatabase.h"
#include "records/TemplateJob.h"

#include <QJsonObject>

namespace vx8::test {

// An instrument for the simulator with the given serial and a 20 s test, plus the extra keys.
inline QJsonObject instrument(quint32 serial, const QJsonObject& extra = {})
{
    QJsonObject o{{"serial", qint64(serial)}, {"testDuration", 20000}};
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        o[it.key()] = it.value();
    }
    return o;
}
inline QJsonObject instrument(const QJsonObject& extra = {})
{
    return instrument(456789, extra);
}

// The template job of a results database that asks for the logs and their clears; the image is
// left as it was read.
inline records::TemplateJobResult downloadAll(const records::TemplateJobInput& input)
{
    records::TemplateJobResult r;
    r.image = input.image;
    r.screens = input.screens;
    r.outcome.FTemplateName = QStringLiteral("Downloads");
    r.outcome.FDownloadDL = true;
    r.outcome.FClearDL = true;
    r.outcome.FClearEL = true;
    return r;
}

// The program's view of the results database for the life of the object.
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
inline int count(db::Connection& c, const QString& sql, const QVariantList& params = {})
{
    return c.query(sql, params).first().toInt(QStringLiteral("n"), -1);
}

} // namespace vx8::test
