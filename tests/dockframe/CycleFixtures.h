#pragma once

// What the tests of the test cycle share besides the rig: the instruments they dock, the
// template job that asks for every log, and the rig on a scratch results database.
#include "CycleRig.h"
#include "DbFixtures.h"
#include "PgTestServer.h"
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

// A scratch results database the program sees as connected, and a rig with one dock (no
// instrument) started by its frame: the set-up of every test of what a cycle stores. Declared in
// this order, the frames go before the database.
struct DatabaseCycle
{
    ScratchDatabase sdb;
    ResultsDatabaseAs dbAs{sdb.settings(), true};
    CycleRig rig;
    QString error;

    bool start()
    {
        if (!sdb.ok()) {
            error = sdb.error();
            return false;
        }
        return rig.start(QJsonArray{QJsonObject{}}, &error);
    }
};

} // namespace vx8::test
