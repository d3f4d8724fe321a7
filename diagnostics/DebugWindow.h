#pragma once

#include "common/DebugSink.h"
#include "diagnostics/DebugLogFile.h"

#include <QWidget>

#include <memory>

class QPlainTextEdit;

namespace vx8 {

// "Debug Window": the raw traffic between the program, its docks and the docked instruments, one
// time-stamped line each, written by the dock frames. Created at program start, shown (not modal)
// from a frame's pop-up menu; closing it only hides it, so its lines stay until the program ends.
// While it exists it is the program's debug sink.
//
// With a log file started (the program does so when "EnhancedDebugging" is "YES") every line
// appended also goes to that file, which keeps its size within a cap by rotating.
class TfrmDebug : public QWidget, public DebugSink
{
    Q_OBJECT
public:
    // The window is a top-level window of its own; the owner only frees it.
    explicit TfrmDebug(QWidget* owner = nullptr);
    ~TfrmDebug() override;

    QPlainTextEdit* memDebug = nullptr;

    // DebugSink: the writers apply the 500-line rule through LineCount and Clear.
    int LineCount() const override;
    void Clear() override;
    void AppendLine(const QString& line) override;
    void ShowWindow() override;

    // The memo at the top, as high as the window less 35 and as wide as the window less 10 (the
    // window's outer size, title bar and borders included), never larger than the window's inside.
    void FormResize();

    // The lines as the memo holds them.
    QStringList Lines() const;

    // Starts copying every appended line to a rotating log file. False, with the reason as a line
    // in the window, when the file cannot be opened.
    bool StartLogFile(const QString& path, qint64 maxBytes = TDebugLogFile::DefaultMaxBytes,
                      int keep = TDebugLogFile::DefaultKeep);
    void StopLogFile();
    const TDebugLogFile* LogFile() const { return m_log.get(); }

    // The log file's name in the program folder.
    static QString DefaultLogFileName() { return QStringLiteral("VX8_Debug.log"); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void writeLog(const QString& line);

    std::unique_ptr<TDebugLogFile> m_log;
    bool m_hasText = false;
    bool m_placed = false;
};

} // namespace vx8
