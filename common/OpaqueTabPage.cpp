/*
 * Gives a tab page an opaque background. It samples the colour the style paints for the tab
 * widget's pane and fills the page with it before the page's own painting. The filter object is a
 * child of the page, so it goes with the page. It samples again whenever the page's palette or
 * style changes.
 */
#include "OpaqueTabPage.h"

#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabWidget>

namespace vx8 {

void OpaqueTabPage::apply(QTabWidget* tabs, QWidget* page)
{
    // A null tab widget or page does nothing.
    if (tabs && page) {
        new OpaqueTabPage(tabs, page);
    }
}

OpaqueTabPage::OpaqueTabPage(QTabWidget* tabs, QWidget* page) : QObject(page), m_tabs(tabs), m_page(page)
{
    takeColour();
    page->installEventFilter(this);
}

void OpaqueTabPage::takeColour()
{
    // The pane drawn on a small image: its middle is the colour the page shows.
    constexpr int side = 48;
    QStyleOptionTabWidgetFrame option;
    option.initFrom(m_tabs);
    option.rect = QRect(0, 0, side, side);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        m_tabs->style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, m_tabs);
    }
    QColor colour = image.pixelColor(side / 2, side / 2);
    // Three more points must match the middle; otherwise the pane is not one plain colour.
    for (const QPoint p : {QPoint(side / 4, side / 4), QPoint(3 * side / 4, 3 * side / 4), QPoint(side / 4, 3 * side / 4)}) {
        if (image.pixelColor(p) != colour) {
            colour = QColor(); // a gradient or a pattern: the page stays transparent
            break;
        }
    }
    // A translucent colour is dropped, because an opaque paint event must cover every pixel.
    if (colour.isValid() && colour.alpha() != 255) {
        colour = QColor();
    }
    m_colour = colour;
    // Without a colour the attribute is cleared, and Qt paints what lies behind the page again.
    m_page->setAttribute(Qt::WA_OpaquePaintEvent, m_colour.isValid());
}

bool OpaqueTabPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_page) {
        switch (event->type()) {
        case QEvent::Paint:
            if (m_colour.isValid()) {
                QPainter painter(m_page);
                painter.fillRect(static_cast<QPaintEvent*>(event)->rect(), m_colour);
            }
            break;
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
            takeColour();
            break;
        default:
            break;
        }
    }
    // The base returns false, so the page still paints its own contents over the fill.
    return QObject::eventFilter(watched, event);
}

} // namespace vx8
