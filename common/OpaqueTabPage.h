#pragma once

#include <QColor>
#include <QObject>

class QTabWidget;
class QWidget;

namespace vx8 {

// Makes a tab page paint its own background in the colour the tab widget's pane shows behind it.
// A page is transparent by default: every update inside it (a log line, a status text, an LED)
// then repaints the tab widget's pane and the window under the page as well, which costs far more
// than the update itself. The page looks the same; styles whose pane is not one plain colour
// leave the page as it was.
class OpaqueTabPage : public QObject
{
    Q_OBJECT
public:
    static void apply(QTabWidget* tabs, QWidget* page);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OpaqueTabPage(QTabWidget* tabs, QWidget* page);
    // The pane's colour under the current style and palette; invalid when it is not plain.
    void takeColour();

    QTabWidget* m_tabs;
    QWidget* m_page;
    QColor m_colour;
};

} // namespace vx8
