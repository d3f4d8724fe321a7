/*
 * Builds the Kor7 command messages and decodes the instrument's replies. Each request is three
 * command letters, an index placeholder byte and any arguments; withIndex later writes the real
 * index byte at IndexPosition. Each decoder first runs checkReply, which locates "ACK", checks the
 * index and lengths and sorts the reply into a ReplyStatus. It then pulls typed fields out of the
 * data bytes that follow the index. The file also holds the byte-order helpers, the clock
 * conversions (seconds since 2000), screen text packing, and the firmware file check and its page
 * blocks.
 */
#include "instrument/Kor7Codec.h"

#include <QLocale>
#include <QTimeZone>

#include <limits>

namespace vx8::kor7 {

namespace {

// Gives the letters, then the placeholder index byte, then the arguments. For example,
// command("CKD", "\x01") yields "CKD", the placeholder, then 0x01.
QByteArray command(const char* letters, const QByteArray& args = {})
{
    QByteArray m(letters);
    m.append(IndexPlaceholder);
    m.append(args);
    return m;
}

// Keeps only the low 8 bits, so 300 becomes 0x2C.
char byteOf(int v)
{
    return static_cast<char>(static_cast<quint8>(v));
}

// A write of one memory block: nothing when the block is not exactly `size` bytes long.
QByteArray sizedCommand(const char* letters, const QByteArray& head, const QByteArray& block, int size)
{
    // An empty result is how a caller sees that a write was refused because the block had the
    // wrong length.
    if (block.size() != size)
        return {};
    return command(letters, head + block);
}

} // namespace

// A message no longer than IndexPosition is returned unchanged.
QByteArray withIndex(QByteArray message, char index)
{
    if (message.size() > IndexPosition)
        message[IndexPosition] = index;
    return message;
}

// Steps the index through '0'..'9' and wraps round. '3' gives '4', '9' gives '0', and any byte
// outside the digits restarts at '0'.
char nextIndex(char index)
{
    if (index < '0' || index >= '9')
        return '0';
    return static_cast<char>(index + 1);
}

QByteArray requestEnq()
{
    return command("ENQ");
}
QByteArray requestWho()
{
    return command("WHO");
}
QByteArray requestFlashVersion()
{
    return command("VFL");
}
QByteArray requestClearDatalogger()
{
    return command("CLD");
}
QByteArray requestClearEventLogger()
{
    return command("CLE");
}
QByteArray requestEventCount()
{
    return command("CKE");
}

// The first event number and the count go as one byte each, so values above 255 cannot be
// requested.
QByteArray requestEvents(quint8 first, quint8 count)
{
    return command("DED", QByteArray() + byteOf(first) + byteOf(count));
}

QByteArray requestSessionCount(quint8 alarmsOnly)
{
    return command("CKD", QByteArray(1, byteOf(alarmsOnly)));
}

QByteArray requestSession(quint8 session, quint8 alarmsOnly)
{
    return command("RSS", QByteArray() + byteOf(session) + byteOf(alarmsOnly));
}

// The record number goes high byte first. For example, firstRecord 300 is sent as 0x01 0x2C
// between the session byte and the count byte.
QByteArray requestRecords(quint8 sessionNumber, quint16 firstRecord, quint8 count)
{
    return command("DSD", QByteArray() + byteOf(sessionNumber) + byteOf(firstRecord >> 8) +
                              byteOf(firstRecord & 0xFF) + byteOf(count));
}

QByteArray requestInstrumentCounts()
{
    return command("RAC", "I");
}
QByteArray requestSensorCounts()
{
    return command("RAC", "S");
}
QByteArray requestGasReading()
{
    return command("GGR");
}
QByteArray requestReadSensorSlot(quint8 slot)
{
    return command("RAE", QByteArray(1, byteOf(slot)));
}

QByteArray requestWriteSensorSlot(quint8 slot, const QByteArray& slotBytes)
{
    return sizedCommand("WAE", QByteArray(1, byteOf(slot)), slotBytes, SensorSlotSize);
}

QByteArray requestReadUnitMemory()
{
    return command("RUE");
}

QByteArray requestWriteUnitMemory(const QByteArray& unitBytes)
{
    return sizedCommand("WUE", {}, unitBytes, UnitMemorySize);
}

QByteArray requestReadScreens()
{
    return command("RCS");
}

QByteArray requestWriteScreens(const QByteArray& screenBytes)
{
    return sizedCommand("WCS", {}, screenBytes, ScreensSize);
}

QByteArray requestSensorTable()
{
    return command("GST");
}
QByteArray requestReadClock()
{
    return command("RSC");
}

// The seconds go as four bytes, most significant first; byteOf drops the bits above each byte.
QByteArray requestSetClock(quint32 seconds)
{
    return command("STC", QByteArray() + byteOf(seconds >> 24) + byteOf(seconds >> 16) +
                              byteOf(seconds >> 8) + byteOf(seconds));
}

// A block that is not FlashBlockSize long, or a page at or past FlashPageCount, gives an empty
// request. Otherwise the page number goes big-endian ahead of the block.
QByteArray requestWritePage(quint16 page, const QByteArray& block)
{
    if (block.size() != FlashBlockSize || page >= FlashPageCount)
        return {};
    return command("WEP", QByteArray() + byteOf(page >> 8) + byteOf(page & 0xFF) + block);
}

QByteArray requestStartFlash()
{
    return command("PFM");
}

// ---- Replies ---------------------------------------------------------------------------------

QString replyStatusName(ReplyStatus s)
{
    // Used for readable traces; a value outside the enum gives an empty text.
    switch (s) {
    case ReplyStatus::Ok:
        return QStringLiteral("Ok");
    case ReplyStatus::Nak:
        return QStringLiteral("Nak");
    case ReplyStatus::Eck:
        return QStringLiteral("Eck");
    case ReplyStatus::Short:
        return QStringLiteral("Short");
    case ReplyStatus::WrongIndex:
        return QStringLiteral("WrongIndex");
    case ReplyStatus::Invalid:
        return QStringLiteral("Invalid");
    }
    return {};
}

// The checks run in a fixed order: an "ACK" must be present, its index byte must have arrived and
// match, the whole reply must be within maxLength, and `need` data bytes must follow the index.
// For example, "ACK5" + 2 bytes with index '5' and need 2 is Ok, and the data is those 2 bytes.
// Any bytes before "ACK" count towards maxLength.
Reply checkReply(const QByteArray& reply, char index, int need, int maxLength)
{
    Reply r;
    const int p = reply.indexOf("ACK");
    if (p < 0) {
        // A refusal or an end marker; followed by an index, that index must be ours.
        for (auto [marker, status] :
             {std::pair{"ECK", ReplyStatus::Eck}, std::pair{"NAK", ReplyStatus::Nak}}) {
            const int m = reply.indexOf(marker);
            if (m >= 0) {
                r.status = (index != AnyIndex && m + 3 < reply.size() && reply[m + 3] != index)
                               ? ReplyStatus::WrongIndex
                               : status;
                return r;
            }
        }
        // The first bytes of a reply whose rest is still to come.
        const bool beginning = !reply.isEmpty() && reply.size() <= 2 &&
                               (QByteArray("ACK").startsWith(reply) || QByteArray("NAK").startsWith(reply) ||
                                QByteArray("ECK").startsWith(reply));
        r.status = beginning ? ReplyStatus::Short : ReplyStatus::Invalid;
        return r;
    }
    r.ackPos = p;
    // "ACK" has arrived but its index byte has not.
    if (reply.size() < p + 4) {
        r.status = ReplyStatus::Short;
        return r;
    }
    if (index != AnyIndex && reply[p + 3] != index) {
        r.status = ReplyStatus::WrongIndex;
        return r;
    }
    // A negative maxLength skips the upper bound.
    if (maxLength >= 0 && reply.size() > maxLength) {
        r.status = ReplyStatus::Invalid;
        return r;
    }
    if (reply.size() < p + 4 + need) {
        r.status = ReplyStatus::Short;
        return r;
    }
    r.status = ReplyStatus::Ok;
    // The data runs to the end of the reply and may be longer than `need`; each decoder reads only
    // what it uses.
    r.data = reply.mid(p + 4);
    return r;
}

Reply decodeAck(const QByteArray& reply, char index)
{
    return checkReply(reply, index, 0);
}

WhoReply decodeWho(const QByteArray& reply, char index)
{
    WhoReply w;
    // Only the base Reply part is filled here; the type-specific fields keep their defaults unless
    // the reply is Ok.
    static_cast<Reply&>(w) = checkReply(reply, index, 2);
    // Only the data bytes are looked at: the index or a stray byte before "ACK" must not match.
    if (w.ok())
        w.typeMatches = w.data.contains(InstrumentTypeText);
    return w;
}

FlashVersionReply decodeFlashVersion(const QByteArray& reply, char index)
{
    FlashVersionReply v;
    static_cast<Reply&>(v) = checkReply(reply, index, 1);
    if (v.ok()) {
        QByteArray text = v.data;
        // Strips trailing NUL, space, CR and LF bytes, so "1.20\0\0" becomes "1.20".
        while (!text.isEmpty() &&
               (text.endsWith('\0') || text.endsWith(' ') || text.endsWith('\r') || text.endsWith('\n')))
            text.chop(1);
        v.version = QString::fromLatin1(text);
    }
    return v;
}

EventCountReply decodeEventCount(const QByteArray& reply, char index)
{
    EventCountReply e;
    // The limit of 5 allows "ACK", the index and one count byte when "ACK" starts the reply;
    // anything longer is Invalid.
    static_cast<Reply&>(e) = checkReply(reply, index, 1, 5);
    if (e.ok())
        e.count = static_cast<quint8>(e.data[0]);
    return e;
}

SessionCountReply decodeSessionCount(const QByteArray& reply, char index)
{
    SessionCountReply s;
    // 6 bytes allow "ACK", the index, the data-logger flag byte and the count byte.
    static_cast<Reply&>(s) = checkReply(reply, index, 2, 6);
    if (s.ok()) {
        s.dataLoggerFlag = static_cast<quint8>(s.data[0]);
        s.count = static_cast<quint8>(s.data[1]);
    }
    return s;
}

InstrumentCountsReply decodeInstrumentCounts(const QByteArray& reply, char index)
{
    InstrumentCountsReply c;
    // Ten data bytes hold five big-endian 16-bit counts, in the order the fields are filled.
    static_cast<Reply&>(c) = checkReply(reply, index, 10);
    if (c.ok()) {
        c.batteryType = be16(c.data, 0);
        c.fotoSensor = be16(c.data, 2);
        c.battery = be16(c.data, 4);
        c.pump = be16(c.data, 6);
        c.temperature = be16(c.data, 8);
    }
    return c;
}

SevenValuesReply decodeSensorCounts(const QByteArray& reply, char index)
{
    SevenValuesReply c;
    // Fourteen data bytes hold seven signed big-endian values.
    static_cast<Reply&>(c) = checkReply(reply, index, 14);
    if (c.ok())
        for (int i = 0; i < 7; ++i)
            c.values[i] = be16s(c.data, 2 * i);
    return c;
}

SevenValuesReply decodeGasReading(const QByteArray& reply, char index)
{
    SevenValuesReply g;
    static_cast<Reply&>(g) = checkReply(reply, index, 15);
    // The tag byte decides as soon as it has arrived.
    if (g.status == ReplyStatus::Short && g.ackPos >= 0 && reply.size() > g.ackPos + 4 &&
        reply[g.ackPos + 4] != 'R')
        g.status = ReplyStatus::Invalid;
    if (g.ok()) {
        // Checks the tag again for a reply that arrived whole in one piece.
        if (g.data[0] != 'R') {
            g.status = ReplyStatus::Invalid;
            return g;
        }
        for (int i = 0; i < 7; ++i)
            g.values[i] = be16s(g.data, 1 + 2 * i);
    }
    return g;
}

namespace {
// Cuts off any bytes past the block so the stored block is exactly `size` bytes.
Reply fixedBlock(const QByteArray& reply, char index, int size)
{
    Reply r = checkReply(reply, index, size);
    if (r.ok())
        r.data.truncate(size);
    return r;
}
} // namespace

Reply decodeSensorSlot(const QByteArray& reply, char index)
{
    return fixedBlock(reply, index, SensorSlotSize);
}
Reply decodeUnitMemory(const QByteArray& reply, char index)
{
    return fixedBlock(reply, index, UnitMemorySize);
}
Reply decodeScreens(const QByteArray& reply, char index)
{
    return fixedBlock(reply, index, ScreensSize);
}
Reply decodeSensorTable(const QByteArray& reply, char index)
{
    return fixedBlock(reply, index, SensorTableSize);
}

ClockReply decodeClock(const QByteArray& reply, char index)
{
    ClockReply c;
    static_cast<Reply&>(c) = checkReply(reply, index, 4);
    if (c.ok())
        c.seconds = be32(c.data, 0);
    return c;
}

PageEchoReply decodePageEcho(const QByteArray& reply, char index)
{
    PageEchoReply e;
    static_cast<Reply&>(e) = checkReply(reply, index, 2);
    if (e.ok())
        e.page = be16(e.data, 0);
    return e;
}

EventPacketReply decodeEventPacket(const QByteArray& reply, char index)
{
    EventPacketReply e;
    static_cast<Reply&>(e) = checkReply(reply, index, 2);
    if (!e.ok())
        return e;
    e.first = static_cast<quint8>(e.data[0]);
    const int count = static_cast<quint8>(e.data[1]);
    // With count 3, the data needs 2 + 3 × EventRecordSize bytes. Fewer stays Short so the caller
    // keeps gathering.
    if (e.data.size() < 2 + count * EventRecordSize) {
        e.status = ReplyStatus::Short;
        return e;
    }
    for (int i = 0; i < count; ++i)
        e.events.append(e.data.mid(2 + i * EventRecordSize, EventRecordSize));
    return e;
}

SessionHeaderReply decodeSessionHeader(const QByteArray& reply, char index)
{
    SessionHeaderReply s;
    static_cast<Reply&>(s) = checkReply(reply, index, 1 + SessionHeaderSize);
    if (s.ok()) {
        // The session number comes from the reply, not from the request; the header follows it.
        s.sessionNumber = static_cast<quint8>(s.data[0]);
        s.header = s.data.mid(1, SessionHeaderSize);
    }
    return s;
}

RecordPacketReply decodeRecordPacket(const QByteArray& reply, char index, int sensors)
{
    RecordPacketReply r;
    // A sensor count no record can have is refused whatever the reply holds: no later reply
    // could decode with it either.
    if (sensors < 0 || sensors > MaxRecordSensors) {
        r.status = ReplyStatus::Invalid;
        return r;
    }
    static_cast<Reply&>(r) = checkReply(reply, index, 3);
    if (!r.ok())
        return r;
    // The first three data bytes are the first record number (big-endian) and the count of records
    // announced.
    r.firstRecord = be16(r.data, 0);
    r.announced = static_cast<quint8>(r.data[2]);
    const int size = dataLoggerRecordSize(sensors);
    for (int i = 0; i < r.announced; ++i) {
        const int at = 3 + i * size;
        // A record cut off by the end of the reply makes the status Short, keeping the records
        // already split out.
        if (at + size > r.data.size()) {
            r.status = ReplyStatus::Short;
            break;
        }
        r.records.append(r.data.mid(at, size));
    }
    return r;
}

// ---- Byte order ------------------------------------------------------------------------------

quint16 be16(const QByteArray& b, int at)
{
    // Bytes 0x01 0x2C give 300.
    return static_cast<quint16>((static_cast<quint8>(b[at]) << 8) | static_cast<quint8>(b[at + 1]));
}
qint16 be16s(const QByteArray& b, int at)
{
    return static_cast<qint16>(be16(b, at));
}
quint32 be32(const QByteArray& b, int at)
{
    return (quint32(be16(b, at)) << 16) | be16(b, at + 2);
}
quint16 le16(const QByteArray& b, int at)
{
    // Low byte first: 0x2C 0x01 gives 300.
    return static_cast<quint16>(static_cast<quint8>(b[at]) | (static_cast<quint8>(b[at + 1]) << 8));
}
qint16 le16s(const QByteArray& b, int at)
{
    return static_cast<qint16>(le16(b, at));
}
quint32 le32(const QByteArray& b, int at)
{
    return le16(b, at) | (quint32(le16(b, at + 2)) << 16);
}
void putLe16(QByteArray& b, int at, quint16 v)
{
    // Writes low byte first, so 300 becomes 0x2C 0x01 at `at` and `at + 1`.
    b[at] = byteOf(v & 0xFF);
    b[at + 1] = byteOf(v >> 8);
}
void putLe32(QByteArray& b, int at, quint32 v)
{
    putLe16(b, at, v & 0xFFFF);
    putLe16(b, at + 2, v >> 16);
}

// ---- Clock -----------------------------------------------------------------------------------
// The arithmetic runs on a zone-free clock (UTC) so that a daylight-saving change between 2000 and
// the value never moves the wall-clock result; the result is then read as local wall-clock time.

namespace {
QDateTime naiveUtc(const QDateTime& local)
{
    // Keeps the same date and time fields but labels them UTC, so no zone offset enters the
    // arithmetic.
    return QDateTime(local.date(), local.time(), QTimeZone::utc());
}
} // namespace

QDateTime InstrumentEpoch()
{
    // Midnight on 1 January 2000 in local time.
    return QDateTime(QDate(2000, 1, 1), QTime(0, 0));
}

QDateTime SecondsToDateTime(quint32 seconds)
{
    // 86400 gives 2000-01-02 00:00 local wall-clock time, whatever offset the local zone had in
    // between.
    const QDateTime utc = QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc()).addSecs(seconds);
    return QDateTime(utc.date(), utc.time());
}

quint32 DateTimeToSeconds(const QDateTime& value)
{
    const qint64 s = QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc()).secsTo(naiveUtc(value));
    // Times before 2000 clamp to 0, and times past the 32-bit range clamp to its maximum.
    if (s < 0)
        return 0;
    if (s > std::numeric_limits<quint32>::max())
        return std::numeric_limits<quint32>::max();
    return static_cast<quint32>(s);
}

QString SecondsToText(quint32 seconds)
{
    // Any value under one day (86400 seconds) shows as "N/A" instead of a date.
    if (seconds < 86400)
        return QStringLiteral("N/A");
    return QLocale::system().toString(SecondsToDateTime(seconds), QLocale::ShortFormat);
}

// ---- Screens ---------------------------------------------------------------------------------

std::optional<QByteArray> encodeScreens(const QStringList& screens)
{
    // The list must hold exactly ScreenCount texts, or the result is nothing. Each text is cut or
    // space-padded to ScreenTextLength and then gets a NUL byte, so "Hi" becomes "Hi" + spaces +
    // NUL.
    if (screens.size() != ScreenCount)
        return std::nullopt;
    QByteArray out;
    out.reserve(ScreensSize);
    for (const QString& s : screens) {
        QByteArray text = s.toLatin1().left(ScreenTextLength);
        text.append(QByteArray(ScreenTextLength - text.size(), ' '));
        text.append('\0');
        out.append(text);
    }
    return out;
}

QStringList decodeScreenTexts(const QByteArray& screenBytes)
{
    QStringList list;
    for (int k = 0; k < ScreenCount; ++k)
        list.append(QString::fromLatin1(screenBytes.mid(ScreenSize * k, ScreenTextLength)));
    return list;
}

// ---- Firmware file ---------------------------------------------------------------------------

FlashFileCheck ValidateFlashFile(const QByteArray& image)
{
    FlashFileCheck c;
    // The size is checked first. Version and description are read before the type check, so they
    // are filled even when the type is wrong.
    if (image.size() != FlashFileSize) {
        c.error = QStringLiteral("The instrument firmware file holds %1 bytes, not %2.")
                      .arg(image.size())
                      .arg(FlashFileSize);
        return c;
    }
    c.version = QString::fromLatin1(image.mid(FlashVersionOffset, FlashVersionLength));
    c.description = QString::fromLatin1(image.mid(FlashDescriptionOffset, FlashDescriptionLength));
    if (image[FlashTypeOffset] != InstrumentTypeCode) {
        c.error = QStringLiteral("The firmware file is for instrument type %1, not %2.")
                      .arg(static_cast<quint8>(image[FlashTypeOffset]))
                      .arg(int(InstrumentTypeCode));
        return c;
    }
    c.ok = true;
    return c;
}

QByteArray flashBlock(const QByteArray& image, int page)
{
    // Gives empty for a page out of range or an image too short to hold it. The sum is a 16-bit
    // wrap-round total appended high byte first; for example, bytes summing to 70000 give 4464,
    // sent as 0x11 0x70.
    if (page < 0 || page >= FlashPageCount || image.size() < (page + 1) * FlashPageSize)
        return {};
    QByteArray block = image.mid(page * FlashPageSize, FlashPageSize);
    quint16 sum = 0;
    for (char c : block)
        sum = static_cast<quint16>(sum + static_cast<quint8>(c));
    block.append(byteOf(sum >> 8));
    block.append(byteOf(sum & 0xFF));
    return block;
}

std::optional<double> VersionValue(const QString& text)
{
    bool ok = false;
    // The C locale makes "." the decimal separator whatever the system locale. " 1.25 " gives
    // 1.25, and "v1" gives nothing.
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return v;
}

} // namespace vx8::kor7
