/*
 * Builds the texts the results writers store to name a dock or user, each from the dock
 * description and serial with a fixed fallback when the description is blank, and turns raw
 * single-byte instrument fields into text.
 */
#include "records/RecordInputs.h"

#include "common/Formatting.h"

namespace vx8::records {

QString SerialText(qint64 serial)
{
    return FormatInstrSerial(serial);
}

QString DockSerialFive(quint32 dockSerial)
{
    return FormatDockSerial(dockSerial);
}

QString ResultsSystemCode(const QString& description, quint32 dockSerial)
{
    if (description.trimmed().isEmpty()) {
        return QStringLiteral("VX8 Dock ") + DockSerialFive(dockSerial);
    }
    // The cut comes before the trim, so leading blanks count toward the 44; with the five-digit
    // serial the text is at most 44 + 1 + 5 = 50 characters.
    return description.left(44).trimmed() + QLatin1Char(' ') + DockSerialFive(dockSerial);
}

QString SensorSystemCode(const QString& description, quint32 dockSerial)
{
    if (description.trimmed().isEmpty()) {
        return QStringLiteral("VX8") + DockSerialFive(dockSerial);
    }
    return description.left(44).trimmed() + QLatin1Char(' ') + DockSerialFive(dockSerial);
}

QString DockedUserID(const QString& description)
{
    if (description.trimmed().isEmpty()) {
        return QStringLiteral("VX8");
    }
    return description.left(50).trimmed();
}

QString StandaloneUserID(const QString& description)
{
    const QString trimmed = description.trimmed();
    if (trimmed.isEmpty()) {
        return QStringLiteral("VX8(Standalone)");
    }
    // Here the trim comes first; 13 characters of prefix plus at most 37 keeps the text within 50,
    // the same limit as DockedUserID.
    return QStringLiteral("(Standalone) ") + trimmed.left(37);
}

QString InstrumentText(const QByteArray& raw)
{
    QString out;
    for (const char c : raw) {
        const uchar u = uchar(c);
        if (u == 0) {
            break;
        }
        // Only bytes below 0x20 and 0x7F are dropped; bytes from 0x80 up become the Latin-1
        // character with the same code.
        if (u < 0x20 || u == 0x7F) {
            continue;
        }
        out += QChar(u); // single-byte text, Latin-1
    }
    return out;
}

QString DescriptionText(const QByteArray& raw24)
{
    return InstrumentText(raw24.left(24));
}

} // namespace vx8::records
