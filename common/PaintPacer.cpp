#include "common/PaintPacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace vx8 {

void PaintPacer::apply(QWidget* window, int intervalMs)
{
    new PaintPacer(window, intervalMs);
}

PaintPacer::PaintPacer(QWidget* window, int intervalMs) : QObject(window), m_window(window), m_intervalMs(intervalMs)
{
    m_later.setSingleShot(true);
    // The held-back repaint: the window's repaint manager still counts its request as sent, so a
    // new one is posted for it.
    connect(&m_later, &QTimer::timeout, this, [this]() {
        if (m_window) {
            QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
        }
    });
    window->installEventFilter(this);
}

bool PaintPacer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::UpdateRequest) {
        if (m_sinceLast.isValid() && m_sinceLast.elapsed() < m_intervalMs) {
            if (!m_later.isActive()) {
                m_later.start(int(m_intervalMs - m_sinceLast.elapsed()));
            }
            return true;
        }
        m_later.stop();
        m_sinceLast.start();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vx8
