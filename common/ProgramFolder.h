#pragma once

#include <QString>

namespace vx8 {

// Where a program keeps its files, found from the executable's folder and the environment:
//
//   - the program folder ("Sounds/", "DockFlash/", "DockSetup/", the error logs, the outbox,
//     "VX8GasSetup.ini"): VX8_HOME when set; else, for a program installed from the package
//     (<prefix>/bin beside <prefix>/share/vx8), the machine's folder (/var/lib/vx8/), shared by
//     the operators' group; else (a build tree) the executable's folder;
//   - the settings file: VX8_REGISTRY when set; else, installed, "registry.reg" in the program
//     folder; else the machine-wide /etc/vx8/registry.reg;
//   - the shared data the package installs (gas setup file, sounds, certificate picture, schema):
//     <prefix>/share/vx8/ of an installed program, none for a build tree.
struct ProgramLayout
{
    QString programFolder;     // ends with "/"
    QString registryPath;
    QString sharedDataFolder;  // ends with "/"; empty for a build tree
    bool installed = false;
    bool machineFolder = false; // the program folder is the machine's, shared by its group
};

// The layout for an executable in executableFolder with the given VX8_HOME and VX8_REGISTRY
// (empty: not set).
ProgramLayout programLayout(const QString& executableFolder, const QString& home, const QString& registry);

// The layout of this process (its executable, VX8_HOME, VX8_REGISTRY); needs no application object.
ProgramLayout programLayout();

// The program folder of this process. Always ends with "/".
QString programFolder();

// programFolder() + relative path ("Sounds/alarm.wav").
QString programPath(const QString& relative);

// The shared data folder of this process (ends with "/"), empty when it runs from a build tree.
QString sharedDataFolder();

// A file of the program folder, else the package's copy in the shared data folder, else the
// program folder's path (that names where it belongs): for data a site may replace with its own.
QString programOrSharedPath(const QString& relative);
QString programOrSharedPath(const ProgramLayout& layout, const QString& relative);

// In the machine's folder every file and folder the program makes is shared with the folder's
// group (the operators) and with nobody else: the file mode creation mask becomes 007. Elsewhere
// nothing changes. Every program that writes into the program folder calls it once at start.
void ShareNewFilesWithGroup();

// The machine's program folder of an installed program ("/var/lib/vx8/").
QString machineFolder();

// Joins a folder and a file name with exactly one separator between them.
QString joinPath(const QString& folder, const QString& name);

} // namespace vx8
