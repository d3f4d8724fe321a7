#include "VocListLoader.h"

#include "DockController.h"

#include "common/Prompter.h"
#include "common/Trace.h"

#include <QThread>

#include <memory>

namespace vx8 {

namespace {
struct VocOutcome
{
    bool ok = false;
    QList<TVoc> list;
    QString error;
};
} // namespace

TVocListLoader::~TVocListLoader()
{
    for (QThread* thread : std::as_const(m_threads)) {
        thread->wait();
        delete thread;
    }
    m_threads.clear();
}

void TVocListLoader::LoadVocList()
{
    LocalDebugString(QStringLiteral("LoadVocList"), lcFrame());
    // Emptied first: a restart never keeps (or doubles) the entries of an earlier load.
    m_list.setEntries({});
    const quint64 generation = ++m_generation;
    const TDBSettings settings = m_core.Host().ResultsDatabase();
    auto outcome = std::make_shared<VocOutcome>();
    QThread* thread = QThread::create([settings, outcome]() {
        // The message of a failed load is reported once by the frame, not as a dialog per dock.
        UnattendedPrompter quiet;
        quiet.setEcho(false);
        TVocList list;
        outcome->ok = list.LoadVocList(settings, &quiet);
        outcome->list = list.entries();
        outcome->error = quiet.texts().join(QLatin1Char(' '));
    });
    m_threads.append(thread);
    ++m_loads;
    const bool databaseSet = settings.isAssigned();
    QObject::connect(thread, &QThread::finished, &m_core, [this, thread, outcome, generation, databaseSet]() {
        m_threads.removeOne(thread);
        thread->deleteLater();
        --m_loads;
        if (generation != m_generation) {
            return; // a later start-up loads it again
        }
        m_list.setEntries(outcome->list);
        if (!outcome->ok) {
            LocalDebugString(QStringLiteral("LoadVocList: ") + outcome->error, lcFrame());
            if (DockFrameView* view = m_core.View()) {
                view->ShowFrameStatus(2, QStringLiteral("VOC List not loaded: Database Error"));
            }
        }
        emit m_core.VocListLoaded(outcome->ok, outcome->error);
        // A database that is set but cannot be reached is said to the user (the VOC sensors are
        // named "Unknown" until the next start-up loads the list). Without a database set there
        // is nothing to reach.
        if (!outcome->ok && databaseSet && !outcome->error.isEmpty()) {
            m_core.Prompt()->warn(outcome->error);
        }
    });
    thread->start();
}

} // namespace vx8
