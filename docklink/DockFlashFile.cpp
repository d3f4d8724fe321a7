/*
 * Reads and checks dock firmware files against the layout described in DockFlashFile.h. The header
 * reader takes the version, the type marker and the date text. The full check loads the image only
 * when its size and marker both fit. The remaining helpers format versions and decide on an
 * upgrade, and KernelImage reads the programming kernel from the program's resources.
 */
#include "DockFlashFile.h"

#include <QFile>

namespace vx8::dock {

FlashFileHeader ReadFlashFileHeader(const QString& path)
{
    FlashFileHeader h;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return h;
    }
    const QByteArray bytes = f.read(FlashHeaderBytes);
    // 2004 bytes are the fewest that hold both big-endian words at 2000 and 2002. A shorter file
    // returns the default header with loaded false.
    if (bytes.size() < 2004) {
        return h;
    }
    auto at = [&bytes](int i) { return int(quint8(bytes[i])); };
    h.loaded = true;
    h.version = at(2000) * 256 + at(2001);
    h.valid = at(2002) * 256 + at(2003) == FlashFileType;
    // Stops at the first zero byte, at offset 2048, or at the end of what was read, whichever
    // comes first. A file of 2020 bytes yields at most eight characters (2012 to 2019).
    for (int i = 2012; i < bytes.size() && i <= 2048 && bytes[i] != 0; ++i) {
        h.dateTimeText += bytes[i];
    }
    return h;
}

FlashImageCheck CheckFlashImage(const QString& path)
{
    FlashImageCheck c;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        c.error = f.errorString();
        return c;
    }
    // One byte more than an image is enough to tell a longer file.
    QByteArray bytes = f.read(2 * FlashImageSize);
    c.size = bytes.size();
    if (c.size != FlashImageSize) {
        c.problem = FlashImageProblem::WrongSize;
        return c;
    }
    // The same big-endian marker that ReadFlashFileHeader reads. It is only read once the size is
    // exact, so offset 2003 always exists.
    const int marker = int(quint8(bytes[2002])) * 256 + int(quint8(bytes[2003]));
    if (marker != FlashFileType) {
        c.problem = FlashImageProblem::WrongType;
        return c;
    }
    c.problem = FlashImageProblem::None;
    c.image = std::move(bytes);
    return c;
}

QString FlashImageProblemText(const FlashImageCheck& check)
{
    switch (check.problem) {
    case FlashImageProblem::None:
        return {};
    case FlashImageProblem::Unreadable:
        return QStringLiteral("the file cannot be read: ") + check.error;
    case FlashImageProblem::WrongSize:
        // A file that filled the whole read of 2 x 131072 bytes has an unknown true size, so it is
        // given as "more than 262143" bytes.
        return QStringLiteral("%1 bytes, a firmware file holds %2 bytes")
            .arg(check.size >= 2 * FlashImageSize ? QStringLiteral("more than %1").arg(2 * FlashImageSize - 1)
                                                  : QString::number(check.size))
            .arg(FlashImageSize);
    case FlashImageProblem::WrongType:
        return QStringLiteral("its type marker is not that of a VX8 Dock file");
    }
    return {};
}

QString FlashVersionText(int version)
{
    return QStringLiteral("%1.%2").arg(version / 100).arg(version % 100, 2, 10, QLatin1Char('0'));
}

bool DockNeedsFirmware(int dockVersion, const QByteArray& dockText, int fileVersion, const QByteArray& fileText)
{
    if (fileVersion != dockVersion) {
        return fileVersion > dockVersion;
    }
    return fileText > dockText;
}

QByteArray KernelImage(bool ethernet)
{
    QFile f(ethernet ? QStringLiteral(":/kernels/VX8TCPKERNEL") : QStringLiteral(":/kernels/KERNEL"));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Reads one byte past KernelSize, so a longer resource shows up as more than 4096 bytes.
    return f.read(KernelSize + 1);
}

} // namespace vx8::dock
