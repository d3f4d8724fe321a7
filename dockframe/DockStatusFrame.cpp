/*
 * Builds the fixed 250 by 51 dock summary. A private group box paints its own border, leaving a
 * gap in the top edge for the connection LED and a caption shortened to fit. Six captioned LEDs
 * sit below it in equal columns. The constants in the anonymous namespace tie the LED position,
 * the caption start and the border gap together, so the constructor and paintEvent must agree on
 * them. Clicks reach gbDockStatusClick through the event filter. SetShown restyles the summary,
 * and the Show methods reuse the constructor's widgets, finding the first three captions by the
 * object names it gives them.
 */
#include "dockframe/DockStatusFrame.h"

#include "common/LedIndicator.h"
#include "dockframe/LedMeanings.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTabWidget>

namespace vx8 {

namespace {
constexpr int kLedSize = 15;
constexpr int kGapLeft = 4;   // where the opening in the top border begins
// The LED starts two pixels inside the border gap, and the caption starts four pixels after the
// LED: 4 + 2 = 6, then 6 + 15 + 4 = 25.
constexpr int kLedLeft = kGapLeft + 2;
constexpr int kTitleLeft = kLedLeft + kLedSize + 4;

// The summary's group box: the connection LED sits in an opening of the top border, left of the
// caption, and the caption is shortened with "..." rather than run over the right border. Nothing
// is drawn across the LED or the caption.
class DockStatusGroupBox : public QGroupBox
{
public:
    using QGroupBox::QGroupBox;

    // Height of the caption line: the caption's or the LED's, whichever is taller.
    int headerHeight() const { return qMax(fontMetrics().height(), kLedSize); }
    // The caption as drawn (elided to the room there is).
    QString shownTitle() const
    {
        // The room is the box width less the caption start and an 8 px margin, never negative. At
        // the fixed width of 250 the caption may take 250 - 25 - 8 = 217 px before "..." replaces
        // its end.
        return fontMetrics().elidedText(title(), Qt::ElideRight, qMax(0, width() - kTitleLeft - 8));
    }
    // Where the caption is drawn.
    QRect titleRect() const
    {
        // An empty caption gives a zero-width rectangle, which paintEvent takes as the sign that
        // there is no caption.
        return QRect(kTitleLeft, 0, fontMetrics().horizontalAdvance(shownTitle()), headerHeight());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The top border runs through the middle of the caption line, so the LED and the caption
        // straddle it.
        const int lineY = headerHeight() / 2;
        const QRect text = titleRect();
        // The gap ends 2 px after the LED when there is no caption (6 + 15 + 2 = 23), otherwise 4
        // px after the caption's right edge.
        const int gapRight = text.isEmpty() ? kLedLeft + kLedSize + 2 : text.right() + 4;
        const int right = width() - 1;
        const int bottom = height() - 1;
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(0, lineY, kGapLeft, lineY);
        // When the caption reaches almost to the right border, no stretch of the top line is left
        // to draw.
        if (gapRight < right) {
            p.drawLine(gapRight, lineY, right, lineY);
        }
        p.drawLine(0, lineY, 0, bottom);
        p.drawLine(right, lineY, right, bottom);
        p.drawLine(0, bottom, right, bottom);
        // The caption is greyed with the disabled palette when the box is disabled.
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, shownTitle());
    }
};
} // namespace

TfraDockStatus::TfraDockStatus(QWidget* parent) : QFrame(parent)
{
    setFixedSize(250, 51);
    auto* box = new DockStatusGroupBox(this);
    gbDockStatus = box;
    gbDockStatus->setObjectName(QStringLiteral("gbDockStatus"));
    gbDockStatus->setGeometry(0, 0, 250, 51);
    // QGroupBox has no click signal, so this frame watches its mouse events in eventFilter.
    gbDockStatus->installEventFilter(this);

    const int header = box->headerHeight();
    ledDockConnectiontStatus = MakeFrameLed(gbDockStatus, LedLime, QStringLiteral("ledDockConnectiontStatus"));
    // Centres the LED in the caption line: a header of 15 gives y 0, a font 19 high gives y 2.
    ledDockConnectiontStatus->move(kLedLeft, (header - kLedSize) / 2);
    ledDockConnectiontStatus->setOn(true);

    struct Column
    {
        const char* caption;
        const char* led;
        QColor on;
    };
    const Column columns[] = {
        {"Detect", "ledMLDetected", LedLime},    {"Connect", "ledMLConnected", LedLime},
        {"Process", "ledMLProcessing", LedYellow}, {"Battery", "ledBattStatus", LedLime},
        {"OK", "ledMLCalComplete", LedLime},     {"Fault", "ledMLFaulted", LedRed},
    };
    // These are in the same order as columns, so the loop's index stores each new LED in its
    // member.
    LedIndicator** targets[] = {&ledMLDetected, &ledMLConnected, &ledMLProcessing,
                                &ledBattStatus, &ledMLCalComplete, &ledMLFaulted};
    const int columnWidth = 40;
    // Centres the six columns: (250 - 240) / 2 = 5 px on each side.
    const int left = (width() - 6 * columnWidth) / 2;
    // The small caption font, smaller still where a caption would not fit its column.
    QFont small = font();
    small.setPointSize(7);
    // Tries 7, 6 and 5 points and stops at the first size where every caption fits its 38 px. If
    // none fits, the last size tried, 5, stays set.
    for (int size = 7; size >= 5; --size) {
        small.setPointSize(size);
        const QFontMetrics fm(small);
        bool fits = true;
        for (const Column& c : columns) {
            fits = fits && fm.horizontalAdvance(QString::fromLatin1(c.caption)) <= columnWidth - 2;
        }
        if (fits) {
            break;
        }
    }
    const int captionTop = header + 1;
    const int captionHeight = QFontMetrics(small).height();
    // The LEDs below their captions, clear of the bottom border.
    const int ledTop = qMin(captionTop + captionHeight + 2, height() - kLedSize - 3);
    for (int i = 0; i < 6; ++i) {
        const int x = left + i * columnWidth;
        auto* caption = new QLabel(QString::fromLatin1(columns[i].caption), gbDockStatus);
        caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        caption->setFont(small);
        // The caption's height is cut where it would reach the LED.
        caption->setGeometry(x, captionTop, columnWidth, qMin(captionHeight, ledTop - captionTop));
        // ShowListeningMode looks up the labels lblCaption0 to lblCaption2 by these names.
        caption->setObjectName(QStringLiteral("lblCaption%1").arg(i));
        // Column 3 is the battery caption. It is renamed, so no child named lblCaption3 exists
        // afterwards.
        if (i == 3) {
            lblBatteryStatus = caption;
            caption->setObjectName(QStringLiteral("lblBatteryStatus"));
        }
        LedIndicator* led = MakeFrameLed(gbDockStatus, columns[i].on, QString::fromLatin1(columns[i].led));
        led->move(x + (columnWidth - kLedSize) / 2, ledTop);
        *targets[i] = led;
    }
    DescribeFrameLed(ledDockConnectiontStatus, FrameLed::DockConnectionStatus);
    DescribeFrameLed(ledMLDetected, FrameLed::MLDetected);
    DescribeFrameLed(ledMLConnected, FrameLed::MLConnected);
    DescribeFrameLed(ledMLProcessing, FrameLed::MLProcessing);
    DescribeFrameLed(ledBattStatus, FrameLed::BattStatus);
    DescribeFrameLed(ledMLCalComplete, FrameLed::MLCalComplete);
    DescribeFrameLed(ledMLFaulted, FrameLed::MLFaulted);
}

void TfraDockStatus::SetShown(bool shown)
{
    // A repeated call with the same value changes nothing.
    if (shown == FShown) {
        return;
    }
    FShown = shown;
    // The dock whose page is shown: its summary on the selection colour, its caption bold.
    setAutoFillBackground(shown);
    QPalette p = palette();
    p.setColor(QPalette::Window, shown ? p.color(QPalette::Highlight).lighter(185) : QPalette().color(QPalette::Window));
    setPalette(p);
    QFont f = gbDockStatus->font();
    f.setBold(shown);
    gbDockStatus->setFont(f);
    gbDockStatus->update();
}

QRect TfraDockStatus::captionRect() const
{
    // This cast is valid because the constructor always creates gbDockStatus as a
    // DockStatusGroupBox.
    return static_cast<const DockStatusGroupBox*>(gbDockStatus)->titleRect();
}

QString TfraDockStatus::shownCaption() const
{
    return static_cast<const DockStatusGroupBox*>(gbDockStatus)->shownTitle();
}

void TfraDockStatus::SetPageControl(QTabWidget* pages, int index)
{
    FPageControl = pages;
    FPageIndex = index;
}

void TfraDockStatus::gbDockStatusClick()
{
    // With no page control, or the default index -1, or an index past the last page, a click does
    // nothing.
    if (FPageControl && FPageIndex >= 0 && FPageIndex < FPageControl->count()) {
        FPageControl->setCurrentIndex(FPageIndex);
    }
}

bool TfraDockStatus::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left-button release selects the page. The event always goes on to the base filter, so
    // the group box still receives it.
    if (watched == gbDockStatus && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            gbDockStatusClick();
        }
    }
    return QFrame::eventFilter(watched, event);
}

void TfraDockStatus::ShowConnectionFailed()
{
    // Nothing in this class turns the LED back to lime or stops the blinking.
    ledDockConnectiontStatus->setOnColor(LedRed);
    ledDockConnectiontStatus->setBlinking(true);
}

void TfraDockStatus::SetConnectionHint(const QString& hint)
{
    ledDockConnectiontStatus->setShowHint(true);
    ledDockConnectiontStatus->setHint(hint);
}

void TfraDockStatus::SetDockHint(const QString& hint)
{
    gbDockStatus->setToolTip(hint);
}

void TfraDockStatus::ShowOffLine()
{
    gbDockStatus->setTitle(QStringLiteral("Dock(OffLine)"));
    ShowConnectionFailed();
    // " (OffLine)" is added to whatever the hint holds, so a second call adds it twice.
    ledDockConnectiontStatus->setHint(ledDockConnectiontStatus->hint() + QStringLiteral(" (OffLine)"));
}

void TfraDockStatus::ShowListeningMode()
{
    gbDockStatus->setTitle(QStringLiteral("Listening Mode"));
    // Only the first three captions change; the other columns keep theirs.
    const char* captions[] = {"Recs", "Active", "   Query"};
    for (int i = 0; i < 3; ++i) {
        if (auto* label = gbDockStatus->findChild<QLabel*>(QStringLiteral("lblCaption%1").arg(i))) {
            label->setText(QString::fromLatin1(captions[i]));
        }
    }
    if (lblBatteryStatus) {
        lblBatteryStatus->hide();
    }
    // Both the battery caption and its LED are hidden, leaving an empty column.
    ledBattStatus->hide();
}

} // namespace vx8
