#pragma once

#include "instrument/VocList.h"

#include <QList>
#include <QObject>

namespace vx8 {

class TDockController;

// The VOC gas list of the results database, loaded on a thread of its own so that a slow or
// unreachable database server never holds up the dock's start-up or the other docks. Without a
// database the list stays empty (every VOC name reads "Unknown"). The controller's VocListLoaded
// reports each load that was not overtaken by a later one.
class TVocListLoader
{
public:
    explicit TVocListLoader(TDockController& core) : m_core(core) {}
    ~TVocListLoader();

    TVocList& List() { return m_list; }
    // Clears the list and loads it afresh.
    void LoadVocList();
    bool Loading() const { return m_loads > 0; }

private:
    TDockController& m_core;
    TVocList m_list;
    quint64 m_generation = 0;
    int m_loads = 0;
    QList<QThread*> m_threads; // loads still running (waited for on destruction)
};

} // namespace vx8
