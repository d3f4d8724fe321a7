/*
 * Writes files so that a crash leaves either the old or the new content. WriteFileDurably writes a
 * sibling ".new" file, flushes it with SyncFile, then ReplaceDurably renames it over the target
 * and SyncFolder flushes the folder entry. RemoveDurably unlinks a file and also flushes its
 * folder. Each function returns false on the first failing step, with the reason put into *error
 * when a pointer is given. On failure the temporary file is deleted.
 */
#include "DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace vx8 {

namespace {

// Callers can write `return fail(error, ...)`. A null error pointer only drops the reason.
bool fail(QString* error, const QString& why)
{
    if (error) {
        *error = why;
    }
    return false;
}

// Reads errno, so it must run before any other system call that could overwrite errno.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

bool SyncFile(QFile& file, QString* error)
{
    // Qt's buffer has to reach the descriptor before fsync; otherwise fsync would flush a file
    // that still lacks the buffered bytes.
    if (!file.flush()) {
        return fail(error, file.errorString());
    }
    if (::fsync(file.handle()) != 0) {
        return fail(error, systemError());
    }
    return true;
}

bool SyncFolder(const QString& folder, QString* error)
{
    // A directory is opened read-only with O_DIRECTORY only so that fsync can flush its entries.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return fail(error, systemError());
    }
    const bool ok = ::fsync(fd) == 0;
    // The reason is taken before close(), which could change errno.
    const QString why = ok ? QString() : systemError();
    ::close(fd);
    return ok || fail(error, why);
}

// The file is reopened ReadWrite, which does not truncate it, only to get a descriptor for
// SyncFile.
bool ReplaceDurably(const QString& written, const QString& target, QString* error)
{
    {
        QFile f(written);
        if (!f.open(QIODevice::ReadWrite) || !SyncFile(f, error)) {
            // When open() fails, SyncFile never ran and set nothing, so Qt's own message fills the
            // gap.
            if (error && error->isEmpty()) {
                *error = f.errorString();
            }
            QFile::remove(written);
            return false;
        }
    }
    // rename() replaces the target in one step; there is no moment without either file.
    if (::rename(QFile::encodeName(written).constData(), QFile::encodeName(target).constData()) != 0) {
        // The message is captured before QFile::remove, whose system calls could change errno.
        const QString why = systemError();
        QFile::remove(written);
        return fail(error, why);
    }
    // The rename is durable only once the target's folder entry is flushed.
    return SyncFolder(QFileInfo(target).absolutePath(), error);
}

bool WriteFileDurably(const QString& path, const QByteArray& bytes, QString* error)
{
    // The temporary file sits in the target's folder, so rename() stays within one file system.
    const QString temp = path + QStringLiteral(".new");
    QFile f(temp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return fail(error, f.errorString());
    }
    // A short write counts as failure just like a failed flush.
    if (f.write(bytes) != bytes.size() || !SyncFile(f, error)) {
        if (error && error->isEmpty()) {
            *error = f.errorString();
        }
        f.close();
        QFile::remove(temp);
        return false;
    }
    // Closed before ReplaceDurably, which opens the file again to sync it.
    f.close();
    return ReplaceDurably(temp, path, error);
}

bool RemoveDurably(const QString& path, QString* error)
{
    // A file that is already missing (ENOENT) counts as removed. The folder is still flushed.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        return fail(error, systemError());
    }
    return SyncFolder(QFileInfo(path).absolutePath(), error);
}

} // namespace vx8
