#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace vx8 {

// Paints a window at most once per interval. Qt repaints a window at the first turn of the event
// loop after any change in it; with many docks talking at once that is hundreds of times a
// second, each repaint costing about a millisecond that every dock then waits for. The filter
// holds back a repaint that comes sooner than the interval after the last one and lets it happen
// when the interval is over, with every change made meanwhile: nothing is lost, a change shows
// at most one interval later.
class PaintPacer : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultIntervalMs = 40;
    static void apply(QWidget* window, int intervalMs = kDefaultIntervalMs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PaintPacer(QWidget* window, int intervalMs);

    QPointer<QWidget> m_window;
    int m_intervalMs;
    QElapsedTimer m_sinceLast;
    QTimer m_later;
};

} // namespace vx8
