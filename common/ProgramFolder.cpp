/*
 * Finds where a program's files live. programLayout(folder, home, registry) chooses the program
 * folder, settings file and shared data folder, and the calls without arguments feed it this
 * process's executable folder and environment. A program counts as installed when the shared data
 * folder exists relative to its executable. withSlash and joinPath normalise separators, so
 * folders end in one slash and joined paths have exactly one.
 */
#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#ifndef VX8_MACHINE_FOLDER
// Build settings may replace both defaults.
#define VX8_MACHINE_FOLDER "/var/lib/vx8"
#endif
#ifndef VX8_SHARED_DATA_FROM_BIN
#define VX8_SHARED_DATA_FROM_BIN "../share/vx8"
#endif

namespace vx8 {

namespace {

QString withSlash(QString folder)
{
    folder = QDir::fromNativeSeparators(folder);
    // "/opt/vx8" becomes "/opt/vx8/"; a folder that already ends in a slash is unchanged.
    if (!folder.endsWith(u'/')) {
        folder += u'/';
    }
    return folder;
}

QString executableFolder()
{
    // The link names the running file itself, also before an application object exists.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!exe.isEmpty()) {
        return QFileInfo(exe).absolutePath();
    }
    // When the link cannot be resolved, the application's folder is used if an application object
    // exists, else the current folder.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

} // namespace

QString machineFolder()
{
    return withSlash(QStringLiteral(VX8_MACHINE_FOLDER));
}

ProgramLayout programLayout(const QString& executableFolder, const QString& home, const QString& registry)
{
    ProgramLayout l;
    // For an executable in /usr/bin this is /usr/share/vx8.
    const QString shared = QDir::cleanPath(joinPath(executableFolder, QStringLiteral(VX8_SHARED_DATA_FROM_BIN)));
    l.installed = QFileInfo(shared).isDir();
    if (l.installed) {
        l.sharedDataFolder = withSlash(shared);
    }
    // VX8_HOME wins over everything; only an installed program without it uses the machine's
    // folder.
    if (!home.isEmpty()) {
        l.programFolder = withSlash(home);
    } else if (l.installed) {
        l.programFolder = machineFolder();
        l.machineFolder = true;
    } else {
        l.programFolder = withSlash(executableFolder);
    }
    if (!registry.isEmpty()) {
        l.registryPath = registry;
    } else if (l.installed) {
        l.registryPath = l.programFolder + QStringLiteral("registry.reg");
    } else {
        l.registryPath = QStringLiteral("/etc/vx8/registry.reg");
    }
    return l;
}

ProgramLayout programLayout()
{
    // The executable does not move while it runs: its folder is looked up once.
    static const QString folder = executableFolder();
    // Unlike the folder, both environment variables are read on every call.
    return programLayout(folder, qEnvironmentVariable("VX8_HOME"), qEnvironmentVariable("VX8_REGISTRY"));
}

QString programFolder()
{
    const QString home = qEnvironmentVariable("VX8_HOME");
    if (!home.isEmpty()) {
        return withSlash(home); // the common case of the tests: no look at the executable
    }
    return programLayout().programFolder;
}

QString programPath(const QString& relative)
{
    return joinPath(programFolder(), relative);
}

QString sharedDataFolder()
{
    return programLayout().sharedDataFolder;
}

QString programOrSharedPath(const QString& relative)
{
    return programOrSharedPath(programLayout(), relative);
}

QString programOrSharedPath(const ProgramLayout& l, const QString& relative)
{
    const QString own = joinPath(l.programFolder, relative);
    // The own path is kept when it exists, when there is no shared folder, or when the shipped
    // copy is missing too.
    if (!QFileInfo::exists(own) && !l.sharedDataFolder.isEmpty()) {
        const QString shipped = joinPath(l.sharedDataFolder, relative);
        if (QFileInfo::exists(shipped)) {
            return shipped;
        }
    }
    return own;
}

void ShareNewFilesWithGroup()
{
    if (programLayout().machineFolder) {
        ::umask(007);
    }
}

QString joinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty()) {
        return name;
    }
    QString f = QDir::fromNativeSeparators(folder);
    QString n = QDir::fromNativeSeparators(name);
    // Trailing slashes go, but a lone "/" is kept, and the name's leading slashes go too:
    // ("/var/lib/vx8/", "/Sounds/a.wav") gives "/var/lib/vx8/Sounds/a.wav", and ("/", "etc") gives
    // "/etc".
    while (f.endsWith(u'/') && f.size() > 1) {
        f.chop(1);
    }
    while (n.startsWith(u'/')) {
        n.remove(0, 1);
    }
    return f == QStringLiteral("/") ? f + n : f + u'/' + n;
}

} // namespace vx8
