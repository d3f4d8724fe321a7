#pragma once

#include "common/db/DBSettings.h"

#include <QDateTime>
#include <QObject>

namespace vx8::db {

// What the program knows about the results database after start-up: the connection settings,
// whether the server answered (DBConnected), the schema version read (DBVersion, 0 until read) and
// the lowest program version it accepts (DBRequiredVersion, hundredths). Set on the main thread
// during start-up; read from any thread (worker jobs take a copy of the settings).
class ResultsDatabase
{
public:
    static TDBSettings settings();
    static void setSettings(const TDBSettings& settings);
    static bool connected();
    static void setConnected(bool connected);
    static int dbVersion();
    static void setDbVersion(int version);
    static int requiredProgramVersion();
    static void setRequiredProgramVersion(int hundredths);
    static QString serverVersion();
    static void setServerVersion(const QString& text);

    // Whether the results database answered the last attempt of any part of the program to
    // connect to it (a write, a check); true until an attempt fails. Every connection to the
    // results database reports here, from any thread.
    static bool reachable();
    static void reportReachable(const TDBSettings& used, bool reachable);
};

// Announces each change of ResultsDatabase::reachable() (from the thread that found it; a
// receiver on the main thread gets it queued).
class ResultsDatabaseWatch : public QObject
{
    Q_OBJECT
public:
    static ResultsDatabaseWatch* instance();

signals:
    void reachabilityChanged(bool reachable, const QDateTime& when);

private:
    ResultsDatabaseWatch() = default;
    friend class ResultsDatabase;
};

} // namespace vx8::db
