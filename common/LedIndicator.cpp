/*
 * Implements the LED widget. The setters change on, blinking or colours, then start or stop the
 * blink timer, repaint, and rebuild the tool tip. isLit combines on, blinking and the blink phase.
 * Every change that may alter it reads isLit first and passes that value to refresh, which emits
 * litChanged only when what is painted really changed. The timer runs only while the LED is both
 * on and blinking, and each tick flips the phase.
 */
#include "common/LedIndicator.h"

#include <QPainter>
#include <QRadialGradient>

namespace vx8 {

LedIndicator::LedIndicator(QWidget* parent) : QWidget(parent)
{
    m_timer.setInterval(DefaultBlinkInterval);
    connect(&m_timer, &QTimer::timeout, this, &LedIndicator::blink);
    // A fixed size policy keeps layouts at sizeHint, 15 by 15 pixels, instead of stretching the
    // LED.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

LedIndicator::LedIndicator(const QColor& onColor, QWidget* parent) : LedIndicator(parent)
{
    m_onColor = onColor;
}

void LedIndicator::setOn(bool on)
{
    if (on == m_on)
        return;
    // Read before the change, so refresh can compare the old painted state with the new one.
    const bool wasLit = isLit();
    m_on = on;
    // Restarting at the lit half makes a blinking LED that is switched on light at once, so
    // litChanged(true) comes immediately rather than one interval later.
    m_blinkPhase = true; // a blink starts with the lit half
    updateTimer();
    refresh(wasLit);
    updateToolTip();
}

void LedIndicator::setOnColor(const QColor& color)
{
    if (color == m_onColor)
        return;
    m_onColor = color;
    update();
    updateToolTip();
}

void LedIndicator::setOffColor(const QColor& color)
{
    if (color == m_offColor)
        return;
    m_offColor = color;
    update();
}

void LedIndicator::setBlinking(bool blinking)
{
    if (blinking == m_blinking)
        return;
    const bool wasLit = isLit();
    m_blinking = blinking;
    m_blinkPhase = true;
    updateTimer();
    refresh(wasLit);
    updateToolTip();
}

void LedIndicator::setBlinkInterval(int ms)
{
    // Zero or a negative interval becomes 1 ms.
    m_timer.setInterval(qMax(1, ms));
}

void LedIndicator::setHint(const QString& hint)
{
    m_hint = hint;
    updateToolTip();
}

void LedIndicator::setShowHint(bool show)
{
    m_showHint = show;
    updateToolTip();
}

QSize LedIndicator::sizeHint() const
{
    return {DefaultSize, DefaultSize};
}

QSize LedIndicator::minimumSizeHint() const
{
    return {8, 8};
}

void LedIndicator::blink()
{
    const bool wasLit = isLit();
    m_blinkPhase = !m_blinkPhase;
    refresh(wasLit);
}

void LedIndicator::refresh(bool wasLit)
{
    update();
    if (isLit() != wasLit)
        emit litChanged(isLit());
}

void LedIndicator::updateTimer()
{
    if (m_on && m_blinking) {
        // An already running timer is left alone, so its ticks keep their rhythm.
        if (!m_timer.isActive())
            m_timer.start();
    } else {
        m_timer.stop();
    }
}

void LedIndicator::setMeaning(const QString& meaning, StateText state)
{
    m_meaning = meaning;
    m_state = std::move(state);
    updateToolTip();
}

void LedIndicator::updateToolTip()
{
    const QString hint = m_showHint ? m_hint : QString();
    if (m_meaning.isEmpty()) {
        setToolTip(hint);
        return;
    }
    QString text = m_meaning;
    // The state text is rebuilt from the current values on every change.
    const QString state = m_state ? m_state(m_on, m_onColor, m_blinking) : QString();
    if (!state.isEmpty()) {
        text += QStringLiteral(": ") + state;
    }
    if (!hint.isEmpty()) {
        text += u'\n' + hint;
    }
    setToolTip(text);
}

void LedIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height());
    // A square centred in the widget; for 30 by 15 pixels: side 15, circle at (8.0, 0.5) with side
    // 14. The half-pixel shift and the one pixel less keep the 1-pixel outline inside the widget.
    const QRectF circle((width() - side) / 2.0 + 0.5, (height() - side) / 2.0 + 0.5, side - 1.0, side - 1.0);

    const QColor base = currentColor();
    // The centre is moved up and left to place the highlight there, and a lit LED gets a stronger
    // highlight (170 against 130).
    QRadialGradient gradient(circle.center() - QPointF(side / 6.0, side / 6.0), side / 1.6);
    gradient.setColorAt(0.0, base.lighter(isLit() ? 170 : 130));
    gradient.setColorAt(1.0, base.darker(isLit() ? 110 : 140));
    painter.setBrush(gradient);
    painter.setPen(QPen(base.darker(200), 1.0));
    painter.drawEllipse(circle);
}

} // namespace vx8
