/*
 * Keeps an appended log file under a byte cap by rotating numbered older copies. Open must succeed
 * before Write does anything; Write checks the cap before each line and calls rotate when the line
 * would not fit. rotate removes the oldest kept copy, moves each other copy one number up and
 * reopens the current name. Any failure leaves a reason in m_error and the file closed, so later
 * writes return false until Open is called again.
 */
#include "diagnostics/DebugLogFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace vx8 {

// The cap is raised to at least 64 bytes, so the cut in Write (cap - 1) always keeps some bytes. A
// negative keep count counts as 0.
TDebugLogFile::TDebugLogFile(QString path, qint64 maxBytes, int keep)
    : m_path(std::move(path)), m_maxBytes(std::max<qint64>(maxBytes, 64)), m_keep(std::max(keep, 0)),
      m_file(m_path)
{
}

TDebugLogFile::~TDebugLogFile()
{
    Close();
}

// Worked example: ("logs/VX8_Debug.log", 2) finds the slash at 4 and the dot at 14, giving
// "logs/VX8_Debug.2.log". For ".profile" the dot is at 0, not after slash + 1, so the result is
// ".profile.2".
QString TDebugLogFile::RotatedPath(const QString& path, int n)
{
    if (n <= 0) {
        return path;
    }
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString number = u'.' + QString::number(n);
    if (dot <= slash + 1) {
        return path + number; // no extension (or a hidden file's leading dot only)
    }
    return path.left(dot) + number + path.mid(dot);
}

bool TDebugLogFile::Open()
{
    if (m_file.isOpen()) {
        return true;
    }
    m_error.clear();
    const QFileInfo info(m_path);
    // mkpath also succeeds when the folder already exists, so only a real failure to create it
    // stops the open.
    if (!QDir().mkpath(info.absolutePath())) {
        m_error = QStringLiteral("The folder of the debug log file %1 cannot be created.").arg(m_path);
        return false;
    }
    // Append keeps the lines written before the program started again.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        m_error = QStringLiteral("The debug log file %1 cannot be opened: %2").arg(m_path, m_file.errorString());
        return false;
    }
    return true;
}

void TDebugLogFile::Close()
{
    if (m_file.isOpen()) {
        m_file.close();
    }
}

bool TDebugLogFile::rotate()
{
    // The file is closed so that it can be renamed and then reopened under the same QFile.
    m_file.close();
    // The oldest kept file goes; every other moves one up; the current one becomes the first.
    const QString oldest = RotatedPath(m_path, m_keep);
    if (QFileInfo::exists(oldest) && !QFile::remove(oldest)) {
        m_error = QStringLiteral("The old debug log file %1 cannot be removed.").arg(oldest);
        return false;
    }
    // The loop runs from the highest number down, so no rename lands on a file that has not moved
    // yet. With keep 2: .1 becomes .2, then the current file becomes .1.
    for (int n = m_keep - 1; n >= 0; --n) {
        const QString from = RotatedPath(m_path, n);
        if (!QFileInfo::exists(from)) {
            continue;
        }
        if (!QFile::rename(from, RotatedPath(m_path, n + 1))) {
            m_error = QStringLiteral("The debug log file %1 cannot be renamed.").arg(from);
            return false;
        }
    }
    // With nothing kept the current file is simply begun afresh.
    const QIODevice::OpenMode mode =
        m_keep == 0 ? (QIODevice::WriteOnly | QIODevice::Truncate) : (QIODevice::WriteOnly | QIODevice::Append);
    if (!m_file.open(mode)) {
        m_error = QStringLiteral("The debug log file %1 cannot be opened: %2").arg(m_path, m_file.errorString());
        return false;
    }
    return true;
}

bool TDebugLogFile::Write(const QString& line)
{
    if (!m_file.isOpen()) {
        return false;
    }
    QByteArray bytes = line.toUtf8();
    // Example with a cap of 64: a 100-byte line is cut to 63 bytes, and the line feed makes it
    // exactly 64.
    if (bytes.size() + 1 > m_maxBytes) {
        bytes.truncate(m_maxBytes - 1);
    }
    bytes.append('\n');
    // An empty file never rotates, so one line as long as the cap is still written.
    if (m_file.size() > 0 && m_file.size() + bytes.size() > m_maxBytes) {
        if (!rotate()) {
            m_file.close();
            return false;
        }
    }
    // A short write or a failed flush closes the file, so every later Write returns false at the
    // open check.
    if (m_file.write(bytes) != bytes.size() || !m_file.flush()) {
        m_error = QStringLiteral("The debug log file %1 cannot be written: %2").arg(m_path, m_file.errorString());
        m_file.close();
        return false;
    }
    return true;
}

} // namespace vx8
