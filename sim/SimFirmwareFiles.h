#pragma once

#include <QByteArray>
#include <QString>

namespace vx8::sim {

// Firmware files for a demo or a test installation, made up but valid for the program's header
// readers (and for the simulator's own flash and instrument upgrade):
// - a dock image of 131 072 bytes: firmware version x 100 big-endian at 2000, the image marker
//   36000 at 2002, the build date-time text from 2012 (zero-terminated);
// - an instrument image of 262 144 bytes: a 19-character description at 262080, the 4-character
//   version ("1.10") at 262100 and the instrument type 15 at 262105.
QByteArray dockFirmwareImage(int version, const QByteArray& dateTimeText);
QByteArray instrumentFirmwareImage(const QString& version, const QString& description);

// Writes FOLDER/DockFlash/VX8_<version>.bin and FOLDER/KOR7Flash/KOR7_<version>.bin, keeping files
// that already hold the same bytes. Empty on success, else what failed.
QString writeDemoFirmwareFiles(const QString& folder, int dockVersion, const QString& instrumentVersion);

} // namespace vx8::sim
