#pragma once

#include <QObject>
#include <QSize>

class QTabWidget;

namespace vx8 {

// A tab widget lays itself out again, and repaints itself entirely, at every layout request a
// child sends up, even when nothing in it changed size: every new text in a label on one of its
// pages sends one. This filter lets a layout request through only when the tab widget's or its
// tab bar's size hints changed; the others would lay it out exactly as it stands.
class SteadyTabWidget : public QObject
{
    Q_OBJECT
public:
    static void apply(QTabWidget* tabs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SteadyTabWidget(QTabWidget* tabs);

    struct Shape
    {
        QSize hint, minimum, barHint, barMinimum, size;
        int count = -1, current = -1;
        bool barVisible = false;
        bool operator==(const Shape&) const = default;
    };
    Shape shape() const;

    QTabWidget* m_tabs;
    Shape m_last;
    bool m_known = false;
};

} // namespace vx8
