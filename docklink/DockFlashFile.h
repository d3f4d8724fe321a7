#pragma once

#include <QByteArray>
#include <QString>

namespace vx8::dock {

// A dock firmware file: exactly 131 072 bytes, all of them the image written to the dock. Its
// header: version x 100 at offset 2000 and the type marker at 2002 (both big-endian; 36000 for
// this dock), the build date-time text from 2012 up to the first zero byte (at most to 2048).
inline constexpr int FlashImageSize = 131072;
inline constexpr int FlashFileType = 36000;
inline constexpr int FlashHeaderBytes = 2049;
// The programming kernel: 4096 bytes, sent as 2304 bytes and then the other 1792.
inline constexpr int KernelSize = 4096;
inline constexpr int KernelFirstBlock = 2304;

// The outcome of programming a dock's flash.
enum class FlashResult {
    Failed,               // nothing or not all of it was written, or the dock did not restart
    Programmed,           // written and restarted
    ProgrammedWithErrors, // written and restarted, but the dock reported erase or write errors
};

struct FlashFileHeader
{
    bool loaded = false; // the version and the marker could be read (at least 2004 bytes)
    bool valid = false;  // the type marker of this dock's files
    int version = 0;
    QByteArray dateTimeText;
};

// Whether a file can be written to a dock as it stands: exactly FlashImageSize bytes with this
// dock's type marker. Read before anything of an upgrade is sent.
enum class FlashImageProblem {
    None,
    Unreadable, // missing or not readable
    WrongSize,  // not FlashImageSize bytes
    WrongType,  // not this dock's type marker
};
struct FlashImageCheck
{
    FlashImageProblem problem = FlashImageProblem::Unreadable;
    qint64 size = 0;   // the file's size in bytes (what could be read, at most 2 x FlashImageSize)
    QString error;     // why it could not be read
    QByteArray image;  // the whole file when it can be written (problem None)
};
FlashImageCheck CheckFlashImage(const QString& path);
// The reason in a sentence for the user ("131071 bytes, a firmware file holds 131072 bytes").
QString FlashImageProblemText(const FlashImageCheck& check);

// Reads only the header bytes. A file too short to hold the version and the marker is not loaded
// (version 0, invalid, no text); the text is taken only from bytes that were read.
FlashFileHeader ReadFlashFileHeader(const QString& path);

// "%d.%02d" of version div 100 and version mod 100 (756 gives "7.56", 5 gives "0.05").
QString FlashVersionText(int version);

// Whether a dock needs the file: the file's version is higher, or the versions are equal and the
// file's date text sorts after the dock's byte by byte (a prefix sorts first).
bool DockNeedsFirmware(int dockVersion, const QByteArray& dockText, int fileVersion, const QByteArray& fileText);

// The kernel image carried with the program: "VX8TCPKERNEL" for a dock on Ethernet, "KERNEL" for
// one on USB. Empty when the image is missing.
QByteArray KernelImage(bool ethernet);

} // namespace vx8::dock
