/*
 * Builds a fixed-size status panel for one listening dock. It holds four captioned LEDs, the last
 * and total record counts, and a Show/Hide button that grows the frame to reveal a hidden, capped
 * details memo. As the stored-record download's view, it takes log lines, which are time-stamped
 * into the memo, and record counts, which update the labels. Each downloaded batch is added to the
 * running total and passed on to OnRecordsDownloaded.
 */
#include "ListenDockStatus.h"

#include "common/LedIndicator.h"
#include "dockframe/LedMeanings.h"

#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace vx8 {

TfraListenDockStatus::TfraListenDockStatus(QWidget* parent) : QFrame(parent)
{
    // Starts collapsed; the group box is 2 pixels shorter than the frame, as in both states of
    // cbDetailsClick.
    setFixedSize(586, 57);
    gbListenStatus = new QGroupBox(this);
    gbListenStatus->setObjectName(QStringLiteral("gbListenStatus"));
    gbListenStatus->setGeometry(0, 0, 586, 55);
    auto* outer = new QVBoxLayout(gbListenStatus);
    outer->setContentsMargins(6, 2, 6, 4);
    auto* row = new QHBoxLayout;
    outer->addLayout(row);
    auto led = [&](const QColor& on, const QString& name, const QString& caption) {
        // Spacing 0 keeps each caption tight above its LED.
        return MakeCaptionedLed(gbListenStatus, row, on, name, caption, 0);
    };
    ledDownloading = led(LedYellow, QStringLiteral("ledDownloading"), QStringLiteral("Download"));
    ledProcessing = led(LedYellow, QStringLiteral("ledProcessing"), QStringLiteral("Query"));
    ledOK = led(LedLime, QStringLiteral("ledOK"), QStringLiteral("OK"));
    ledFault = led(LedRed, QStringLiteral("ledFault"), QStringLiteral("Fault"));
    row->addSpacing(12);
    row->addWidget(new QLabel(QStringLiteral("Records"), gbListenStatus));
    lblRecordsValue = new QLabel(QStringLiteral("0"), gbListenStatus);
    lblRecordsValue->setObjectName(QStringLiteral("lblRecordsValue"));
    row->addWidget(lblRecordsValue);
    row->addSpacing(12);
    row->addWidget(new QLabel(QStringLiteral("Total Records"), gbListenStatus));
    lblTotRecordsValue = new QLabel(QStringLiteral("0"), gbListenStatus);
    lblTotRecordsValue->setObjectName(QStringLiteral("lblTotRecordsValue"));
    row->addWidget(lblTotRecordsValue);
    row->addStretch(1);
    cbDetails = new QPushButton(QStringLiteral("Show Details..."), gbListenStatus);
    cbDetails->setObjectName(QStringLiteral("cbDetails"));
    row->addWidget(cbDetails);
    memDLDetails = new QPlainTextEdit(gbListenStatus);
    memDLDetails->setObjectName(QStringLiteral("memDLDetails"));
    memDLDetails->setReadOnly(true);
    memDLDetails->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memDLDetails->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memDLDetails->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The oldest lines go first once the memo holds more than it keeps.
    memDLDetails->setMaximumBlockCount(MaxDetailLines);
    // Hidden until the panel is expanded.
    memDLDetails->hide();
    outer->addWidget(memDLDetails, 1);
    connect(cbDetails, &QPushButton::clicked, this, &TfraListenDockStatus::cbDetailsClick);
}

void TfraListenDockStatus::cbDetailsClick()
{
    // Each click flips the state; the group box and frame heights change together so that the
    // shown memo has room.
    m_expanded = !m_expanded;
    if (m_expanded) {
        gbListenStatus->setFixedHeight(270);
        setFixedHeight(280);
        cbDetails->setText(QStringLiteral("Hide Details..."));
    } else {
        gbListenStatus->setFixedHeight(55);
        setFixedHeight(57);
        cbDetails->setText(QStringLiteral("Show Details..."));
    }
    memDLDetails->setVisible(m_expanded);
}

void TfraListenDockStatus::AddPlainLine(const QString& text)
{
    memDLDetails->appendPlainText(text);
}

void TfraListenDockStatus::AddDetailLine(const QString& text)
{
    // Prefixes the current time in the locale's short format and one space.
    AddPlainLine(QLocale().toString(QTime::currentTime(), QLocale::ShortFormat) + u' ' + text);
}

QStringList TfraListenDockStatus::DetailLines() const
{
    // Returns only the lines the memo still holds: past MaxDetailLines the oldest lines are
    // dropped, the header lines included.
    return memDLDetails->toPlainText().split(u'\n');
}

void TfraListenDockStatus::SetTotalRecords(int total)
{
    m_total = total;
    lblTotRecordsValue->setText(QString::number(total));
}

void TfraListenDockStatus::ListeningRecordCount(const QString& text)
{
    lblRecordsValue->setText(text);
}

// The label shows this batch and the total grows by it. With a total of 12 and a batch of 5, the
// label reads 5, the total becomes 17 and the callback gets 5.
void TfraListenDockStatus::ListeningRecordsDownloaded(int count)
{
    lblRecordsValue->setText(QString::number(count));
    SetTotalRecords(m_total + count);
    // The callback is optional; an unset one is skipped.
    if (OnRecordsDownloaded) {
        OnRecordsDownloaded(count);
    }
}

} // namespace vx8
