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
    if (bytes.size() < 2004) {
        return h;
    }
    auto at = [&bytes](int i) { return int(quint8(bytes[i])); };
    h.loaded = true;
    h.version = at(2000) * 256 + at(2001);
    h.valid = at(2002) * 256 + at(2003) == FlashFileType;
    for (int i = 2012; i < bytes.size() && i <= 2048 && bytes[i] != 0; ++i) {
        h.dateTimeText += bytes[i];
    }
    return h;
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
    return f.read(KernelSize + 1);
}

} // namespace vx8::dock
