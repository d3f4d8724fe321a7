/*
 * Filters the layout requests of one tab widget. Each request takes a snapshot of the tab widget's
 * and tab bar's size hints, the widget's size, its tab count and its current tab. A request is
 * swallowed when its snapshot equals the one from the last request let through. The filter's
 * QObject parent is the tab widget, which deletes it.
 */
#include "SteadyTabWidget.h"

#include <QEvent>
#include <QTabBar>
#include <QTabWidget>

namespace vx8 {

void SteadyTabWidget::apply(QTabWidget* tabs)
{
    // A null widget gets no filter. Otherwise the tab widget owns the new filter as its child, so
    // the pointer is not kept.
    if (tabs) {
        new SteadyTabWidget(tabs);
    }
}

SteadyTabWidget::SteadyTabWidget(QTabWidget* tabs) : QObject(tabs), m_tabs(tabs)
{
    tabs->installEventFilter(this);
}

SteadyTabWidget::Shape SteadyTabWidget::shape() const
{
    Shape s;
    s.hint = m_tabs->sizeHint();
    s.minimum = m_tabs->minimumSizeHint();
    s.barHint = m_tabs->tabBar()->sizeHint();
    s.barMinimum = m_tabs->tabBar()->minimumSizeHint();
    s.barVisible = m_tabs->tabBar()->isVisibleTo(m_tabs);
    s.size = m_tabs->size();
    s.count = m_tabs->count();
    s.current = m_tabs->currentIndex();
    return s;
}

bool SteadyTabWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tabs && event->type() == QEvent::LayoutRequest) {
        const Shape now = shape();
        // The first request always passes because m_known starts false; after that, an unchanged
        // snapshot is consumed before the tab widget sees it.
        if (m_known && now == m_last) {
            return true; // laid out as it stands: nothing to do, nothing to repaint
        }
        m_last = now;
        m_known = true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vx8
