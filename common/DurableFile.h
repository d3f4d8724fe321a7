#pragma once

// Files that must outlive a crash, a kill or a power cut at any instant: written beside their
// place, flushed to the disk, then renamed over it (a reader sees the old file or the new one,
// never a part), with the folder's entry flushed too.

#include <QByteArray>
#include <QString>

class QFile;

namespace vx8 {

// Flushes the file's bytes to the disk (fsync); false with the reason.
bool SyncFile(QFile& file, QString* error = nullptr);
// Flushes a folder's entries (a file created, renamed or removed in it) to the disk.
bool SyncFolder(const QString& folder, QString* error = nullptr);
// Makes `written` (a finished file beside `target`) the file `target` is: flushed, renamed over
// it, the folder flushed. On failure `written` is removed and `target` is as it was.
bool ReplaceDurably(const QString& written, const QString& target, QString* error = nullptr);
// Writes the whole file that way.
bool WriteFileDurably(const QString& path, const QByteArray& bytes, QString* error = nullptr);
// Removes a file and flushes its folder; true when the file is gone.
bool RemoveDurably(const QString& path, QString* error = nullptr);

} // namespace vx8
