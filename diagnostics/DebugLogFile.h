#pragma once

#include <QFile>
#include <QString>

namespace vx8 {

// A log file of limited size that service staff can be sent from a site: lines are appended to
// NAME.log; when the next line would take the file past its cap, NAME.log becomes NAME.1.log
// (NAME.1.log becomes NAME.2.log, and so on; the file beyond the number kept is removed) and a new
// NAME.log is begun. So the files together never hold more than cap x (kept + 1) bytes.
class TDebugLogFile
{
public:
    static constexpr qint64 DefaultMaxBytes = 1024 * 1024;
    static constexpr int DefaultKeep = 4;

    explicit TDebugLogFile(QString path, qint64 maxBytes = DefaultMaxBytes, int keep = DefaultKeep);
    ~TDebugLogFile();

    TDebugLogFile(const TDebugLogFile&) = delete;
    TDebugLogFile& operator=(const TDebugLogFile&) = delete;

    // Opens the file for appending (creating it and its folder when missing). False, with
    // ErrorText() set, when it cannot be opened.
    bool Open();
    bool IsOpen() const { return m_file.isOpen(); }
    // Appends the line and a line feed, flushed at once, rotating first when the cap asks for it.
    // A line longer than the cap is cut to it. False, with ErrorText() set and the file closed,
    // when the write, the rotation or reopening failed.
    bool Write(const QString& line);
    void Close();

    const QString& Path() const { return m_path; }
    qint64 MaxBytes() const { return m_maxBytes; }
    int Keep() const { return m_keep; }
    const QString& ErrorText() const { return m_error; }

    // The name of the n-th older file: "VX8_Debug.log" gives "VX8_Debug.1.log" for n = 1 (n = 0
    // is the current file).
    static QString RotatedPath(const QString& path, int n);

private:
    bool rotate();

    QString m_path;
    qint64 m_maxBytes;
    int m_keep;
    QFile m_file;
    QString m_error;
};

} // namespace vx8
