/*
 * PrepareProgramFolder makes sure the program folder exists and can be written, and, only when it
 * holds nothing of the program's yet, sets it up for a first start and writes a report of what it
 * did. The checks run in a fixed order: make the folder, probe it with a temporary file, decide
 * with holdsNothingYet whether this is a first start, then create DockSetup and copy the files
 * listed by sharedFilesToCopy, giving them the mode from newFilePermissions. The result travels in
 * ProgramFolderSetup: a non-empty error ends the start, otherwise firstStart and message describe
 * the first start.
 */
#include "app/ProgramFolderSetup.h"

#include "app/database/DatabaseChecks.h"
#include "app/dockdefs/DockDefDatabase.h"
#include "common/ProgramFolder.h"
#include "common/Registry.h"
#include "common/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/stat.h>

namespace vx8 {

namespace {

// Appended only when the layout is the machine's folder; the leading blank lines set it off as its
// own paragraph after the error text.
const QString GroupAdvice = QStringLiteral(
    "\r\n\r\nThe package makes this folder for the group vx8: an administrator adds each operator to "
    "it (sudo adduser NAME vx8), and the operator logs in again. VX8_HOME may name another folder.");

// The package's files a first start copies: the gas setup file and every fault sound.
QStringList sharedFilesToCopy(const QString& shared)
{
    QStringList files;
    if (QFileInfo(shared + QStringLiteral("VX8GasSetup.ini")).isFile()) {
        files << QStringLiteral("VX8GasSetup.ini");
    }
    // Only regular files matching *.wav directly in Sounds are taken, sorted by name so the copy
    // order and the report's list are stable.
    const QStringList sounds = QDir(shared + QStringLiteral("Sounds")).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
    for (const QString& s : sounds) {
        files << QStringLiteral("Sounds/") + s;
    }
    return files;
}

QFileDevice::Permissions newFilePermissions()
{
    // The mask can only be read by setting it, so the second call puts the old mask back. Example:
    // a mask of 022 gives 0666 & ~022 = 0644, that is owner read and write, group read, others
    // read.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = 0666 & ~mask;
    QFileDevice::Permissions p;
    // Each owner bit sets both the Owner and the User flag; execute bits never appear because the
    // mode starts from 0666.
    const std::pair<mode_t, QFileDevice::Permissions> bits[] = {
        {S_IRUSR, QFileDevice::ReadOwner | QFileDevice::ReadUser}, {S_IWUSR, QFileDevice::WriteOwner | QFileDevice::WriteUser},
        {S_IRGRP, QFileDevice::ReadGroup}, {S_IWGRP, QFileDevice::WriteGroup},
        {S_IROTH, QFileDevice::ReadOther}, {S_IWOTH, QFileDevice::WriteOther}};
    for (const auto& [bit, permission] : bits) {
        if (mode & bit) {
            p |= permission;
        }
    }
    return p;
}

// Nothing of the program's in the folder: no folder, no file but the settings file an
// administrator may have written before the first start, and logs of earlier starts that ended
// before the folder was set up.
bool holdsNothingYet(const QString& folder, const QString& registryPath)
{
    // Made absolute so that a relative settings path still compares equal to the absolute entry
    // paths below.
    const QString settings = QFileInfo(registryPath).absoluteFilePath();
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries) {
        const QString path = e.absoluteFilePath();
        // Only files can be skipped: the settings file, its .lock file and any .log file in any
        // letter case; any directory, even an empty one, means the folder was set up before.
        if (e.isFile() && (path == settings || path == settings + QStringLiteral(".lock") ||
                           e.fileName().endsWith(QStringLiteral(".log"), Qt::CaseInsensitive))) {
            continue;
        }
        return false;
    }
    return true;
}

} // namespace

ProgramFolderSetup PrepareProgramFolder()
{
    LocalDebugString(QStringLiteral("PrepareProgramFolder"));
    ProgramFolderSetup r;
    const ProgramLayout layout = programLayout();
    const QString folder = layout.programFolder;
    const QString advice = layout.machineFolder ? GroupAdvice : QString();

    if (!QFileInfo(folder).isDir()) {
        // Cleared so that a value left by an earlier call is not reported; when mkpath fails
        // without setting errno, the generic wording is used.
        errno = 0;
        if (!QDir().mkpath(folder)) {
            const QString why = errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("it cannot be made");
            r.error = QStringLiteral("VX8 cannot make its program folder ") + folder + QStringLiteral(" (") + why +
                      QStringLiteral("). It keeps the settings, the dock definitions, the logs, the certificates and "
                                     "the results waiting for the database there.") +
                      advice;
            return r;
        }
    }
    {
        // A file made and removed again: the only sure test (read-only mounts, access lists).
        QTemporaryFile probe(folder + QStringLiteral(".vx8-write-test-XXXXXX"));
        // The probe file is removed again when it goes out of scope at the end of this block.
        if (!probe.open()) {
            r.error = QStringLiteral("VX8 cannot write in its program folder ") + folder + QStringLiteral(" (") +
                      probe.errorString() +
                      QStringLiteral("). It keeps the settings, the dock definitions, the logs, the certificates and "
                                     "the results waiting for the database there.") +
                      advice;
            return r;
        }
    }

    // A folder that holds anything of the program's was set up before: what it lacks keeps its
    // own message at the dock loading ("Missing Dock Database Directory Structure", "The Dock
    // Setup Database is missing!").
    const QString setupFolder = folder + QStringLiteral("DockSetup");
    // Returned with an empty error and firstStart false, so the caller carries on without a
    // report.
    if (!holdsNothingYet(folder, layout.registryPath)) {
        return r;
    }
    r.firstStart = true;
    QStringList made;
    QStringList problems;
    const QString definitions = setupFolder + QStringLiteral("/DockSetup.db");
    QString error;
    // Each step runs only if the one before succeeded, so at most one of these problems is
    // recorded.
    if (!QDir().mkpath(setupFolder)) {
        problems << QStringLiteral("The folder ") + setupFolder + QStringLiteral(" could not be made.");
    } else if (!DockDefDatabase::create(definitions, DockDefDatabase::SchemaVersion, &error)) {
        problems << QStringLiteral("The dock definition file ") + definitions + QStringLiteral(" could not be made: ") + error;
    } else {
        made << QStringLiteral("the dock definition file DockSetup/DockSetup.db (no docks in it yet)");
    }
    // An empty shared data folder means there is no package to copy from, and no copies are
    // attempted.
    if (!layout.sharedDataFolder.isEmpty()) {
        QStringList copied;
        for (const QString& name : sharedFilesToCopy(layout.sharedDataFolder)) {
            const QString target = folder + name;
            // Files already in the program folder are never overwritten.
            if (QFileInfo::exists(target)) {
                continue;
            }
            // A failure here is not checked; it shows up as a failed copy below.
            QDir().mkpath(QFileInfo(target).absolutePath());
            if (QFile::copy(layout.sharedDataFolder + name, target)) {
                // The copy is the site's own to edit: the mode of a new file (0666 less the file
                // mode creation mask; in the machine's folder the group may edit it too), not the
                // package file's.
                QFile::setPermissions(target, newFilePermissions());
                copied << name;
            } else {
                problems << QStringLiteral("The file ") + layout.sharedDataFolder + name +
                                QStringLiteral(" could not be copied to ") + target + u'.';
            }
        }
        if (!copied.isEmpty()) {
            made << copied.join(QStringLiteral(", ")) + QStringLiteral(" (copies of those in ") + layout.sharedDataFolder +
                        QStringLiteral(", yours to edit)");
        }
    }

    QStringList missing;
    // When the database settings read back unassigned, the report tells the administrator how to
    // write them and where they go.
    if (!ReadDBSettings(nullptr).isAssigned()) {
        missing << QStringLiteral(
                       "- The results database settings: VX8 does not know which database to store the results "
                       "in. An administrator writes them with\r\n"
                       "    vx8-dbsettings --server HOST --port 5432 --database NAME --user USER --password PASSWORD\r\n"
                       "  (see \"man vx8-dbsettings\"); they go into ") +
                   Registry::defaultPath() + u'.';
    }
    // Always listed, because the definition file made above holds no docks.
    missing << QStringLiteral("- Network docks: none are defined yet. Docks attached by USB are found without "
                              "them; network docks that answer the discovery at start-up are added as DISABLED, "
                              "and Tools, \"Network/Alias Dock Setup...\" makes them LIVE or LISTENING.");

    // The message is the opening sentence, then what was made, then the problems, then the missing
    // items, with blank lines between the parts.
    r.message = QStringLiteral("VX8 starts for the first time with the program folder ") + folder + u'.';
    if (!made.isEmpty()) {
        r.message += QStringLiteral(" It has made what it needs there: ") + made.join(QStringLiteral("; ")) + u'.';
    }
    if (!problems.isEmpty()) {
        r.message += QStringLiteral("\r\n\r\n") + problems.join(QStringLiteral("\r\n"));
    }
    r.message += QStringLiteral("\r\n\r\nStill missing:\r\n") + missing.join(QStringLiteral("\r\n"));
    return r;
}

} // namespace vx8
