#include "diagnostics/DebugWindow.h"

#include "common/Trace.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace vx8 {

TfrmDebug::TfrmDebug(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("frmDebug"));
    setWindowTitle(QStringLiteral("Debug Window"));
    resize(361, 370);
    memDebug = new QPlainTextEdit(this);
    memDebug->setObjectName(QStringLiteral("memDebug"));
    memDebug->setReadOnly(true);
    memDebug->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memDebug->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The traffic is easiest to read in a fixed-pitch font.
    QFont font = memDebug->font();
    font.setStyleHint(QFont::TypeWriter);
    font.setFamily(QStringLiteral("Monospace"));
    memDebug->setFont(font);
    FormResize();
    DebugSink::setProgram(this);
}

TfrmDebug::~TfrmDebug()
{
    if (DebugSink::program() == this) {
        DebugSink::setProgram(nullptr);
    }
}

int TfrmDebug::LineCount() const
{
    // An empty memo has one empty block but no line; a memo holding text has one line per block
    // (a CR, an LF or a CR LF inside an appended text starts a new one, as it would in the memo).
    return m_hasText ? memDebug->document()->blockCount() : 0;
}

void TfrmDebug::Clear()
{
    memDebug->clear();
    m_hasText = false;
}

void TfrmDebug::AppendLine(const QString& line)
{
    if (m_hasText) {
        memDebug->appendPlainText(line);
    } else {
        memDebug->setPlainText(line);
        m_hasText = true;
    }
    memDebug->moveCursor(QTextCursor::End);
    memDebug->ensureCursorVisible();
    writeLog(line);
}

QStringList TfrmDebug::Lines() const
{
    QStringList lines;
    if (!m_hasText) {
        return lines;
    }
    for (QTextBlock b = memDebug->document()->firstBlock(); b.isValid(); b = b.next()) {
        lines << b.text();
    }
    return lines;
}

void TfrmDebug::ShowWindow()
{
    LocalDebugString(QStringLiteral("ShowWindow"));
    if (!m_placed) {
        // Centred on the screen the first time; afterwards where the user left it.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            QRect r = frameGeometry();
            r.moveCenter(area.center());
            move(r.topLeft());
        }
        m_placed = true;
    }
    show();
    raise();
    activateWindow();
    // The newest lines in view (once the memo has laid out its text for the window's size).
    memDebug->moveCursor(QTextCursor::End);
    QTimer::singleShot(0, memDebug, [memo = memDebug] {
        memo->verticalScrollBar()->setValue(memo->verticalScrollBar()->maximum());
    });
}

void TfrmDebug::FormResize()
{
    const QSize outer = frameGeometry().size();
    const int height = std::clamp(outer.height() - 35, 0, this->height());
    const int width = std::clamp(outer.width() - 10, 0, this->width());
    memDebug->setGeometry(0, 0, width, height);
}

void TfrmDebug::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TfrmDebug::closeEvent(QCloseEvent* event)
{
    // Only hidden: the lines stay for the next showing.
    hide();
    event->ignore();
}

bool TfrmDebug::StartLogFile(const QString& path, qint64 maxBytes, int keep)
{
    m_log = std::make_unique<TDebugLogFile>(path, maxBytes, keep);
    if (!m_log->Open()) {
        const QString reason = m_log->ErrorText();
        m_log.reset();
        AppendDebugLine(this, reason);
        return false;
    }
    return true;
}

void TfrmDebug::StopLogFile()
{
    m_log.reset();
}

void TfrmDebug::writeLog(const QString& line)
{
    if (!m_log) {
        return;
    }
    if (!m_log->Write(line)) {
        // Reported once in the window; the window goes on without the file.
        const QString reason = m_log->ErrorText();
        m_log.reset();
        AppendDebugLine(this, reason);
    }
}

} // namespace vx8
