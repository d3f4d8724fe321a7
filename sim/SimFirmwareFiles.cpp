/*
 * Builds made-up firmware images for the dock and the instrument, and writes them into a demo
 * folder tree. Each image starts as filler bytes from a fixed seed, so the same arguments always
 * give the same bytes. The header fields the program's readers look for are then stamped at fixed
 * offsets. writeDemoFirmwareFiles creates both folders, builds both images and hands each to
 * writeIfChanged, stopping at the first error.
 */
#include "SimFirmwareFiles.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace vx8::sim {

namespace {
constexpr int DockImageSize = 131072;
constexpr int InstrumentImageSize = 262144;

// Bytes that look like a program rather than zeros, the same for every run.
QByteArray filler(int size, quint32 seed)
{
    QByteArray b(size, '\0');
    quint32 x = seed;
    for (int i = 0; i < size; ++i) {
        // A linear congruential step in 32-bit unsigned arithmetic, which wraps modulo 2^32. Only
        // the top byte of each state is kept because the low bits of such a generator repeat
        // quickly. The dock image is seeded with its version, so it depends on nothing else.
        x = x * 1103515245u + 12345u;
        b[i] = char(x >> 24);
    }
    return b;
}

QString writeIfChanged(const QString& path, const QByteArray& bytes)
{
    QFile existing(path);
    // A file that already holds exactly these bytes is left untouched and counts as success. A
    // missing or unreadable file falls through to the write.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes) {
        return {};
    }
    existing.close();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any old file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        return QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
    }
    return {};
}
} // namespace

QByteArray dockFirmwareImage(int version, const QByteArray& dateTimeText)
{
    QByteArray image = filler(DockImageSize, quint32(version));
    // The version goes in big-endian at 2000-2001 and the marker 36000 (0x8CA0) at 2002-2003; for
    // example, version 756 is stored as 0x02 0xF4.
    image[2000] = char((version >> 8) & 0xFF);
    image[2001] = char(version & 0xFF);
    image[2002] = char((36000 >> 8) & 0xFF);
    image[2003] = char(36000 & 0xFF);
    const QByteArray text = dateTimeText.left(36);
    // Bytes 2012 to 2048 inclusive (37 bytes) are cleared before at most 36 characters are copied
    // in, so the text always ends with at least one zero byte.
    for (int i = 2012; i <= 2048; ++i) {
        image[i] = '\0';
    }
    image.replace(2012, text.size(), text);
    return image;
}

QByteArray instrumentFirmwareImage(const QString& version, const QString& description)
{
    QByteArray image = filler(InstrumentImageSize, 0x4B4F52u);
    // With truncate set, the description becomes exactly 19 bytes and the version exactly 4, cut
    // or padded with spaces, so each replace swaps equal lengths and the image stays 262144 bytes.
    const QByteArray d = description.toLatin1().leftJustified(19, ' ', true);
    image.replace(262080, 19, d);
    image.replace(262100, 4, version.toLatin1().leftJustified(4, ' ', true));
    image[262104] = '\0';
    image[262105] = char(15);
    return image;
}

QString writeDemoFirmwareFiles(const QString& folder, int dockVersion, const QString& instrumentVersion)
{
    const QString dockFolder = folder + QStringLiteral("/DockFlash");
    const QString instrumentFolder = folder + QStringLiteral("/KOR7Flash");
    if (!QDir().mkpath(dockFolder) || !QDir().mkpath(instrumentFolder)) {
        return QStringLiteral("cannot create the firmware folders in %1").arg(folder);
    }
    // The dock file is named after the integer version, so 756 gives VX8_756.bin. The build date
    // is fixed, so a rerun produces identical bytes and the file is kept.
    QString error = writeIfChanged(dockFolder + QStringLiteral("/VX8_%1.bin").arg(dockVersion),
                                   dockFirmwareImage(dockVersion, QByteArrayLiteral("2025-01-15 10:00:00")));
    if (error.isEmpty()) {
        QString digits = instrumentVersion;
        // Dots are dropped from the file name, so "1.10" gives KOR7_110.bin. The instrument file
        // is written only if the dock file succeeded.
        digits.remove(u'.');
        error = writeIfChanged(instrumentFolder + QStringLiteral("/KOR7_%1.bin").arg(digits),
                               instrumentFirmwareImage(instrumentVersion, QStringLiteral("KOR7 DEMO FIRMWARE")));
    }
    return error;
}

} // namespace vx8::sim
