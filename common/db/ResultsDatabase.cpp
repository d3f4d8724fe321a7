/*
 * Keeps the program-wide results-database state in one function-local static guarded by one mutex.
 * Each static getter and setter of ResultsDatabase locks it for a single read or write.
 * reportReachable ignores reports from connections aimed elsewhere, changes the flag only when the
 * state differs, and emits the watch signal after releasing the lock.
 */
#include "common/db/ResultsDatabase.h"

#include <QMutex>
#include <QMutexLocker>

namespace vx8::db {

namespace {
struct State
{
    QMutex mutex;
    TDBSettings settings;
    bool connected = false;
    int dbVersion = 0;
    int required = 0;
    // Starts true, so the server counts as reachable until a report says otherwise.
    bool reachable = true;
};
State& state()
{
    // Built on first use with thread-safe initialisation, so worker threads calling in early still
    // find a constructed mutex.
    static State s;
    return s;
}
} // namespace

TDBSettings ResultsDatabase::settings()
{
    QMutexLocker lock(&state().mutex);
    return state().settings;
}

void ResultsDatabase::setSettings(const TDBSettings& settings)
{
    QMutexLocker lock(&state().mutex);
    state().settings = settings;
}

bool ResultsDatabase::connected()
{
    QMutexLocker lock(&state().mutex);
    return state().connected;
}

void ResultsDatabase::setConnected(bool connected)
{
    QMutexLocker lock(&state().mutex);
    state().connected = connected;
}

int ResultsDatabase::dbVersion()
{
    QMutexLocker lock(&state().mutex);
    return state().dbVersion;
}

void ResultsDatabase::setDbVersion(int version)
{
    QMutexLocker lock(&state().mutex);
    state().dbVersion = version;
}

int ResultsDatabase::requiredProgramVersion()
{
    QMutexLocker lock(&state().mutex);
    return state().required;
}

void ResultsDatabase::setRequiredProgramVersion(int hundredths)
{
    QMutexLocker lock(&state().mutex);
    state().required = hundredths;
}

QString ResultsDatabase::serverVersion()
{
    QMutexLocker lock(&state().mutex);
    // The server version lives inside the settings, so a later setSettings replaces it.
    return state().settings.ServerVersion;
}

void ResultsDatabase::setServerVersion(const QString& text)
{
    QMutexLocker lock(&state().mutex);
    state().settings.ServerVersion = text;
}

bool ResultsDatabase::reachable()
{
    QMutexLocker lock(&state().mutex);
    return state().reachable;
}

void ResultsDatabase::reportReachable(const TDBSettings& used, bool reachable)
{
    {
        QMutexLocker lock(&state().mutex);
        const TDBSettings& mine = state().settings;
        // Only the results database counts (not a scratch database or another server).
        if (mine.ServerName.trimmed().isEmpty() || used.ServerName.trimmed() != mine.ServerName.trimmed() ||
            used.ServerPort.trimmed() != mine.ServerPort.trimmed() || used.DatabaseName != mine.DatabaseName) {
            return;
        }
        // Repeated reports of one state emit nothing: ten failed writes in a row emit one signal.
        if (state().reachable == reachable) {
            return;
        }
        state().reachable = reachable;
    }
    // Emitted outside the lock scope, so a directly connected receiver that calls reachable() does
    // not wait on the mutex this thread holds.
    emit ResultsDatabaseWatch::instance()->reachabilityChanged(reachable, QDateTime::currentDateTime());
}

ResultsDatabaseWatch* ResultsDatabaseWatch::instance()
{
    static ResultsDatabaseWatch* watch = new ResultsDatabaseWatch;
    return watch;
}

} // namespace vx8::db
