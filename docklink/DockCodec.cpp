/*
 * Builds the dock's command bytes, splits control-channel chunks into events and one reply,
 * decodes reply payloads, and converts the configuration and test-record images to and from
 * records. Each record layout is written once as a template that is driven by ImageReader or
 * ImageWriter, so reading and writing share the same offsets. decodeConfiguration and
 * encodeConfiguration then handle the fields that differ by hand. parseControlChunk reads a chunk
 * left to right, sizing events with eventPayloadLength and replies with replyPayloadLength. With
 * final false it can return early, leaving a cut token that the caller joins with the next chunk.
 */
#include "DockCodec.h"

#include <cmath>
#include <cstring>

namespace vx8::dock {

namespace {

quint16 be16(const char* p)
{
    // Each char is cast to quint8 before shifting so that bytes of 0x80 and up are not
    // sign-extended; bytes 0x12 0x34 give 0x1234.
    return quint16((quint8(p[0]) << 8) | quint8(p[1]));
}

quint32 be32(const char* p)
{
    // Same as be16 over four bytes; 00 00 01 2C gives 300.
    return (quint32(quint8(p[0])) << 24) | (quint32(quint8(p[1])) << 16) | (quint32(quint8(p[2])) << 8) |
           quint32(quint8(p[3]));
}

void put16(char* p, quint16 v)
{
    // High byte first; the char conversion keeps only the low 8 bits of each shifted value.
    p[0] = char(v >> 8);
    p[1] = char(v);
}

void put32(char* p, quint32 v)
{
    p[0] = char(v >> 24);
    p[1] = char(v >> 16);
    p[2] = char(v >> 8);
    p[3] = char(v);
}

template <std::size_t N> std::array<quint8, N> bytesAt(const char* p)
{
    // Value-initialised to zeros before the copy.
    std::array<quint8, N> a{};
    for (std::size_t i = 0; i < N; ++i)
        a[i] = quint8(p[i]);
    return a;
}

template <std::size_t N> void putBytes(char* p, const std::array<quint8, N>& a)
{
    for (std::size_t i = 0; i < N; ++i)
        p[i] = char(a[i]);
}

// Copies at most `width` bytes of `text` and leaves the rest of the field as it is (zero).
void putText(char* p, const QByteArray& text, int width)
{
    std::memcpy(p, text.constData(), std::size_t(qMin<qsizetype>(text.size(), width)));
}

// A record's layout is written once, as a function template over one of these two: the reader
// fills the record's fields from an image (whose size the caller has checked), the writer puts
// them into one. Numbers are big-endian; a signed 16-bit field is stored as its two's complement.
struct ImageReader
{
    const char* d;
    void field(int at, quint32& v) const { v = be32(d + at); }
    void field(int at, quint16& v) const { v = be16(d + at); }
    // The raw word is reinterpreted as two's complement: 0xFFFE reads as -2.
    void field(int at, qint16& v) const { v = qint16(be16(d + at)); }
    void field(int at, quint8& v) const { v = quint8(d[at]); }
    template <std::size_t N> void field(int at, std::array<quint8, N>& v) const { v = bytesAt<N>(d + at); }
    // Takes the whole field width, including padding bytes; nothing is trimmed.
    void text(int at, QByteArray& v, int width) const { v = QByteArray(d + at, width); }
};

struct ImageWriter
{
    char* d;
    void field(int at, quint32 v) const { put32(d + at, v); }
    void field(int at, quint16 v) const { put16(d + at, v); }
    // -2 is written as FF FE, the inverse of the reader's qint16 overload.
    void field(int at, qint16 v) const { put16(d + at, quint16(v)); }
    void field(int at, quint8 v) const { d[at] = char(v); }
    template <std::size_t N> void field(int at, const std::array<quint8, N>& v) const { putBytes(d + at, v); }
    void text(int at, const QByteArray& v, int width) const { putText(d + at, v, width); }
};

QByteArray fixedLatin1(const QString& text, int width, char pad)
{
    QByteArray bytes = text.toLatin1().left(width);
    // Pads to exactly width bytes: "AB" with width 4 and pad ' ' becomes "AB  ".
    if (bytes.size() < width)
        bytes.append(QByteArray(width - bytes.size(), pad));
    return bytes;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Only reached after isHexDigit accepted c, so any other character here is 'a' to 'f'.
    return c - 'a' + 10;
}

// Payload bytes of event `code`, given the bytes after the code; -1: code unknown (no payload).
// For "8" the length byte must be present to know the length; with none present it reports 1.
int eventPayloadLength(char code, const char* p, qsizetype available)
{
    switch (code) {
    case '0':
    case '1':
    case '2':
    case '4':
    case '5':
    case '6':
    case 'C':
        return 0;
    case '3':
    case '7':
    case 'A':
    case 'D':
        return 1;
    case 'B':
        return 2;
    case 'E':
        return 5;
    case '9':
        return 14;
    case '8':
        // The first byte counts the text bytes that follow it: a length byte of 5 means 6 payload
        // bytes.
        return available >= 1 ? 1 + quint8(p[0]) : 1;
    default:
        return -1;
    }
}

// Decodes a complete event payload. False for a malformed one (bad digits) or for an event that
// raises nothing (a battery event with an unknown first character).
bool decodeEvent(char code, const char* p, qsizetype length, DockEvent& ev)
{
    ev.code = code;
    switch (code) {
    case '3':
    case '7':
        ev.value = quint8(p[0]);
        return true;
    case '8':
        // Skips the length byte, so the text is exactly the count that byte gave.
        ev.text = QByteArray(p + 1, length - 1);
        return true;
    case '9':
        for (int k = 0; k < 7; ++k)
            ev.reading[std::size_t(k)] = qint16(be16(p + 2 * k));
        return true;
    case 'A':
        if (p[0] < '0' || p[0] > '9')
            return false;
        // The single ASCII digit becomes 0 to 9.
        ev.value = quint8(p[0] - '0');
        return true;
    case 'B':
        ev.value = quint8(p[0]);
        ev.sensors = quint8(p[1]);
        return true;
    case 'D':
        // Any character other than '1' gives false.
        ev.flag = p[0] == '1';
        return true;
    case 'E': {
        if (p[0] != 'C' && p[0] != 'D')
            return false;
        quint16 v = 0;
        for (int i = 1; i <= 4; ++i) {
            if (!isHexDigit(p[i]))
                return false;
            // The four hex digits build the value most significant first: "C01F4" gives flag true
            // and voltage 0x01F4 = 500.
            v = quint16((v << 4) | hexValue(p[i]));
        }
        ev.flag = p[0] == 'C';
        ev.voltage = v;
        return true;
    }
    default:
        return true; // no payload
    }
}

bool tokenAt(const char* d, const char* token)
{
    // The caller guarantees that three bytes are readable at d.
    return d[0] == token[0] && d[1] == token[1] && d[2] == token[2];
}

// The last 1 or 2 bytes of a chunk could be the start of "EVT", "ACK" or "NAK".
bool isTokenPrefix(const char* d, qsizetype n)
{
    static const char* const tokens[] = {"EVT", "ACK", "NAK"};
    for (const char* t : tokens)
        if (std::memcmp(d, t, std::size_t(n)) == 0)
            return true;
    return false;
}

// ... of "ACK" or "NAK": the start of a reply.
bool isReplyPrefix(const char* d, qsizetype n)
{
    return std::memcmp(d, "ACK", std::size_t(n)) == 0 || std::memcmp(d, "NAK", std::size_t(n)) == 0;
}

// The bytes at d (n of them) begin a token, or are the start of one cut by the end of the chunk.
bool beginsToken(const char* d, qsizetype n)
{
    // With n at 0 nothing can begin, so the result is false.
    if (n >= 3)
        return tokenAt(d, "EVT") || tokenAt(d, "ACK") || tokenAt(d, "NAK");
    return n > 0 && isTokenPrefix(d, n);
}

const QDateTime& calderEpoch()
{
    // UTC has no daylight-saving gaps, so adding seconds to it is plain calendar arithmetic;
    // FromCalderVX8Time drops the zone afterwards.
    static const QDateTime epoch(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch;
}

} // namespace

int replyPayloadLength(ReplyKind kind)
{
    switch (kind) {
    case ReplyKind::None:
        return 0;
    case ReplyKind::AdcCounts:
    case ReplyKind::AdcPeaks:
        return AdcPayloadSize;
    case ReplyKind::Clock:
        return ClockPayloadSize;
    case ReplyKind::Configuration:
        return ConfigImageSize;
    case ReplyKind::Test:
        return TestRecordSize;
    case ReplyKind::Busy:
        return 1;
    case ReplyKind::FlashDateText:
        return -1;
    case ReplyKind::LcdText:
        return LcdTextSize;
    }
    // Reached only for a value outside the enumerators.
    return 0;
}

// ---- Commands -------------------------------------------------------------------------------

QByteArray cmdGetAdcCounts()
{
    return QByteArrayLiteral("ADC");
}
QByteArray cmdGetAdcPeaks()
{
    return QByteArrayLiteral("PEK      PEK Command");
}
QByteArray cmdResetAdcPeaks()
{
    return QByteArrayLiteral("RAP      RAP Command");
}
QByteArray cmdGetDateTime()
{
    return QByteArrayLiteral("RTC");
}

QByteArray cmdSetDateTime(const QDateTime& value)
{
    const QByteArray clock = encodeClock(value);
    // No command is built when encodeClock rejects the value (invalid, or a year outside 2000 to
    // 2255).
    if (clock.isEmpty())
        return {};
    return QByteArrayLiteral("STC") + clock;
}

QByteArray cmdGetConfiguration()
{
    return QByteArrayLiteral("REE");
}

QByteArray cmdWriteConfiguration(const DockConfigRecord& record)
{
    return QByteArrayLiteral("WEE") + encodeConfiguration(record);
}

QByteArray cmdGetTestRecord()
{
    return QByteArrayLiteral("GTR");
}
QByteArray cmdGetTestRecords()
{
    return QByteArrayLiteral("STD");
}

QByteArray cmdClearTestRecords(int count)
{
    if (count < 0 || count > 0xFFFF)
        return {};
    QByteArray c = QByteArrayLiteral("CLT");
    // 300 goes out as 0x01 then 0x2C.
    c.append(char(count >> 8));
    c.append(char(count & 0xFF));
    return c;
}

QByteArray cmdPerformTest(quint8 mode)
{
    QByteArray c = QByteArrayLiteral("TST");
    c.append(char(mode));
    return c;
}

QByteArray cmdGetIsDockBusy()
{
    return QByteArrayLiteral("GST");
}
QByteArray cmdSetDockMode(bool slave)
{
    return slave ? QByteArrayLiteral("SLV") : QByteArrayLiteral("MST");
}

QByteArray cmdSetLCDText(int line, const QString& text)
{
    QByteArray c = QByteArrayLiteral("LCD");
    c.append(line == 0 ? '0' : line == 1 ? '1' : line == 2 ? '2' : '3');
    c.append(fixedLatin1(text, LcdTextSize, ' '));
    return c;
}

QByteArray cmdReadLCDText(int line)
{
    return line == 0 ? QByteArrayLiteral("RLC0") : QByteArrayLiteral("RLC1");
}

QByteArray cmdSetPumpStatus(int speed, quint8 channel)
{
    QByteArray c = QByteArrayLiteral("PSS");
    // Out-of-range speeds are clamped, not rejected: 150 sends 100 and -5 sends 0.
    c.append(char(qBound(0, speed, 100)));
    c.append(char(channel));
    return c;
}

QByteArray cmdDisconnectInstrument()
{
    return QByteArrayLiteral("DSC");
}
QByteArray cmdStartIrDASearch()
{
    return QByteArrayLiteral("IRS");
}
QByteArray cmdSendTestEmail()
{
    return QByteArrayLiteral("TEM");
}
QByteArray cmdSendENQ()
{
    return QByteArrayLiteral("ENQ");
}
QByteArray cmdGetFlashDateTime()
{
    return QByteArrayLiteral("GFD");
}

// ---- Control-channel chunks -----------------------------------------------------------------

ParsedChunk parseControlChunk(const QByteArray& chunk, ReplyKind kind, bool final)
{
    ParsedChunk out;
    const char* d = chunk.constData();
    const qsizetype n = chunk.size();
    qsizetype pos = 0;
    // Counts every "EVT" token, including unknown codes and dropped events, so MaxEventsPerChunk
    // limits tokens rather than delivered events.
    int eventTokens = 0;

    // Stops parsing at `at`; events and any reply already collected are kept in the result.
    auto leaveRest = [&](qsizetype at) {
        out.consumed = at;
        return out;
    };
    auto leaveReply = [&](qsizetype at) {
        out.replyCut = true;
        return leaveRest(at);
    };

    while (pos < n) {
        const qsizetype left = n - pos;
        // Fewer than three bytes can only be the start of a token or stray bytes.
        if (left < 3) {
            // Reply prefixes are checked first so that "A", "AC", "N" and "NA" set replyCut, while
            // "E" and "EV" only leave the rest unread.
            if (!final && isReplyPrefix(d + pos, left))
                return leaveReply(pos);
            if (!final && isTokenPrefix(d + pos, left))
                return leaveRest(pos);
            // The chunk is final, or the bytes start no token, so they are skipped as stray.
            break;
        }
        if (tokenAt(d + pos, "EVT")) {
            // "EVT" with no code byte yet.
            if (left < 4) {
                if (!final)
                    return leaveRest(pos);
                ++out.droppedEvents;
                break;
            }
            const char code = d[pos + 3];
            const qsizetype p = pos + 4;
            const int need = eventPayloadLength(code, d + p, n - p);
            if (need < 0) { // unknown code: the code is consumed, nothing is raised
                ++eventTokens;
                ++out.droppedEvents;
                // Parsing resumes right after the code byte, so bytes that follow are scanned as
                // tokens or stray bytes.
                pos = p;
                continue;
            }
            // For example, "EVTB" followed by one byte needs 2 payload bytes but has only 1.
            if (n - p < need) {
                if (!final)
                    return leaveRest(pos);
                // Cut short by the end of the chunk: a debug text is delivered as far as it came,
                // anything else is dropped.
                if (code == '8' && n - p >= 1 && ++eventTokens <= MaxEventsPerChunk) {
                    DockEvent ev;
                    ev.code = code;
                    ev.text = QByteArray(d + p + 1, n - p - 1);
                    out.events.append(ev);
                } else {
                    ++out.droppedEvents;
                }
                break;
            }
            ++eventTokens;
            DockEvent ev;
            // A token beyond the limit still consumes its payload, so the following bytes stay
            // aligned.
            if (eventTokens > MaxEventsPerChunk || !decodeEvent(code, d + p, need, ev))
                ++out.droppedEvents;
            else
                out.events.append(ev);
            // Skipping the whole payload keeps payload bytes from ever being read as tokens.
            pos = p + need;
            continue;
        }
        const bool ack = tokenAt(d + pos, "ACK");
        if (ack || tokenAt(d + pos, "NAK")) {
            const qsizetype p = pos + 3;
            DockReply reply;
            reply.ack = ack;
            // "NAK" carries no payload, so parsing continues right after it.
            qsizetype next = p;
            if (ack) {
                const int length = replyPayloadLength(kind);
                if (length < 0) {
                    // The flash date text has no fixed length and takes the rest of the chunk.
                    reply.payload = chunk.mid(p);
                    next = n;
                } else if (n - p < length) {
                    if (!final)
                        return leaveReply(pos);
                    // In a final chunk the short payload is kept as is; decoders such as
                    // decodeClock report it as incomplete.
                    reply.payload = chunk.mid(p);
                    next = n;
                } else {
                    reply.payload = chunk.mid(p, length);
                    next = p + length;
                    // The configuration is its 504 bytes exactly: bytes right behind it that begin
                    // no token make it over-long (a reply of the wrong length), while an event or
                    // another reply there is read as such.
                    if (kind == ReplyKind::Configuration && next < n && !beginsToken(d + next, n - next)) {
                        reply.payload = chunk.mid(p);
                        next = n;
                    }
                }
            }
            // The first reply is kept; a later "ACK" replaces an earlier "NAK", and the replaced
            // or later token counts as stray.
            if (!out.reply)
                out.reply = reply;
            else if (ack && !out.reply->ack) {
                out.reply = reply; // "ACK" wins over "NAK"
                ++out.strayReplies;
            } else
                ++out.strayReplies;
            pos = next;
            continue;
        }
        // Advancing one byte at a time finds a token that starts at any offset.
        ++pos; // a byte outside any token
    }
    out.consumed = n;
    return out;
}

// ---- Reply payloads -------------------------------------------------------------------------

std::optional<AdcValues> decodeAdc(const QByteArray& payload)
{
    // Fewer than 8 bytes gives no value; extra bytes are ignored.
    if (payload.size() < AdcPayloadSize)
        return std::nullopt;
    AdcValues v{};
    for (int i = 0; i < 4; ++i)
        v[std::size_t(i)] = be16(payload.constData() + 2 * i);
    return v;
}

QByteArray encodeClock(const QDateTime& value)
{
    if (!value.isValid())
        return {};
    const QDate date = value.date();
    const QTime time = value.time();
    // The year is stored as one byte counted from 2000, so only 2000 to 2255 fit into 0 to 255.
    if (date.year() < 2000 || date.year() > 2255)
        return {};
    QByteArray b(ClockPayloadSize, '\0');
    // Stored smallest unit first: 14:30:15 gives bytes 15, 30 and 14 at the front.
    b[0] = char(time.second());
    b[1] = char(time.minute());
    b[2] = char(time.hour());
    b[3] = char(date.day());
    b[4] = char(date.month());
    b[5] = 0; // not used by the dock
    b[6] = char(date.year() - 2000);
    return b;
}

ClockReply decodeClock(const QByteArray& payload)
{
    ClockReply r;
    if (payload.size() < ClockPayloadSize)
        return r;
    // Set even when the bytes form no valid date-time, so a caller can tell a short payload from a
    // bad one.
    r.complete = true;
    const auto u = [&](int i) { return int(quint8(payload[i])); };
    // Month 0, or day 31 in a 30-day month, makes the date invalid and leaves value empty.
    const QDate date(2000 + u(6), u(4), u(3));
    const QTime time(u(2), u(1), u(0));
    if (date.isValid() && time.isValid())
        r.value = QDateTime(date, time);
    return r;
}

std::optional<bool> decodeBusy(const QByteArray& payload)
{
    if (payload.isEmpty())
        return std::nullopt;
    // Any first byte other than 'B' means not busy.
    return payload[0] == 'B';
}

std::optional<QString> decodeLcdText(const QByteArray& payload)
{
    if (payload.size() < LcdTextSize)
        return std::nullopt;
    // Bytes after the first 16 are ignored.
    return QString::fromLatin1(payload.left(LcdTextSize));
}

QString decodeFlashDateText(const QByteArray& payload)
{
    return QString::fromLatin1(payload);
}

// ---- Records --------------------------------------------------------------------------------

quint8 normalizeIrDASpeedMask(quint8 mask)
{
    // Only masks of one to six contiguous low bits pass; 5 becomes 7.
    switch (mask) {
    case 1:
    case 3:
    case 7:
    case 15:
    case 31:
    case 63:
        return mask;
    default:
        return 7;
    }
}

void fillEmailFiller(DockConfigRecord& record)
{
    // The same filler that decodeConfiguration leaves, so a read record can be written back
    // without real e-mail data.
    record.EmailRecipient = QByteArray(50, 'e');
    record.EmailText = QByteArray(50, 'f');
    record.SMTPAddress = {'g', 'g', 'g', 'g'};
}

void applyEmailSettings(DockConfigRecord& record, const DockEmailSettings& settings)
{
    // '\0' padding leaves the unused tail of each 50-byte field zero.
    record.EmailRecipient = fixedLatin1(settings.Recipient, 50, '\0');
    record.EmailText = fixedLatin1(settings.Text, 50, '\0');
    record.SMTPAddress = settings.SMTPAddress;
}

namespace {

// The fields of the configuration image that read and write alike (Record: DockConfigRecord, or
// const DockConfigRecord for the writer). The rest differ: the IrDA speeds are normalized, the
// e-mail fields are filled on reading, the pump flow and the bump times are bounded on writing.
template <class Image, class Record> void configurationLayout(const Image& io, Record& r)
{
    // The byte width of each field follows from the member's type through the reader and writer
    // overloads.
    io.field(0, r.SerialNumber);
    io.field(4, r.SettingFlags);
    io.field(8, r.FirmwareVersion);
    io.field(10, r.RecordCount);
    io.field(12, r.FirstRecord);
    io.field(16, r.NextRecord);
    io.field(20, r.VisualSpan);
    io.field(22, r.AudioSpan);
    io.field(24, r.AudioMin);
    io.field(26, r.BumpLow);
    io.field(27, r.BumpHigh);
    io.field(28, r.LCDContrast);
    io.field(29, r.LowFlowPoint);
    io.field(30, r.MACAddress);
    io.field(36, r.IPAddress);
    io.field(40, r.GatewayAddress);
    io.field(44, r.SubnetMask);
    io.field(50, r.AccessPIN);
    // Four 60-byte inlet blocks start at 52, 112, 172 and 232; the last one ends at 292, where
    // CalInterval follows.
    for (int k = 0; k < 4; ++k) {
        const int b = 52 + 60 * k;
        auto& in = r.Inlets[std::size_t(k)];
        io.text(b, in.GasType, 16);
        io.field(b + 16, in.GasPriority);
        io.field(b + 17, in.Unused17);
        io.field(b + 19, in.Unused19);
        for (int i = 0; i < 10; ++i) {
            // The arrays are stored reversed: Concentration[0] sits at b+38 and [9] at b+20;
            // GasCode[0] sits at b+49 and BumpDuration[0] at b+59.
            io.field(b + 20 + 2 * (9 - i), in.Concentration[std::size_t(i)]);
            io.field(b + 40 + (9 - i), in.GasCode[std::size_t(i)]);
            io.field(b + 50 + (9 - i), in.BumpDuration[std::size_t(i)]);
        }
    }
    io.field(292, r.CalInterval);
    // The description takes bytes 293 to 316, so byte 317 lies just past it.
    io.text(293, r.DockDescription, 24);
    // Byte 422, the pump flow, is skipped here because it is bounded on writing.
    io.field(423, r.MicGain);
    io.field(424, r.ProtocolVersion);
    io.field(425, r.DHCPDelay);
}

// A test record's image, all of it.
template <class Image, class Record> void testRecordLayout(const Image& io, Record& r)
{
    io.field(0, r.InstrumentSerial);
    io.field(4, r.TestTime);
    io.field(8, r.FullCalDate);
    io.field(12, r.InstrumentVersion);
    io.field(14, r.InstrumentBattery);
    io.field(15, r.RemindInterval);
    io.field(16, r.AudioDbMin);
    io.field(17, r.AudioDbMaxLeft);
    io.field(18, r.PassFailFlags);
    for (int e = 0; e < 7; ++e) {
        // sensorEntryOffset reverses the order: entry 6 starts at 20 and entry 0 at 236, so the
        // seven entries fill bytes 20 to 271.
        const int s = sensorEntryOffset(e);
        auto& x = r.Sensors[std::size_t(e)];
        io.field(s + 0, x.SensorSerial);
        io.field(s + 4, x.TWAAlarm);
        io.field(s + 6, x.STELAlarm);
        io.field(s + 8, x.HighAlarm);
        io.field(s + 10, x.WarningAlarm);
        io.field(s + 12, x.Unused12);
        io.field(s + 14, x.LowAlarm);
        io.field(s + 16, x.OldSpan);
        io.field(s + 18, x.CalGasValue);
        io.field(s + 20, x.MaxPossibleSpan);
        io.field(s + 22, x.BumpResponse);
        io.field(s + 24, x.BumpTime);
        io.field(s + 25, x.T63);
        io.field(s + 26, x.SensorType);
        io.field(s + 27, x.GasPort);
        io.field(s + 28, x.GasValue);
        io.field(s + 30, x.VOCRatio);
        io.field(s + 32, x.ExpiryDate);
        io.field(s + 34, x.SensorStatus);
    }
    io.field(272, r.InstrumentFlags);
    io.field(274, r.AudioDbMaxRight);
    io.field(275, r.VOCCode);
}

} // namespace

std::optional<DockConfigRecord> decodeConfiguration(const QByteArray& image)
{
    // Requires the exact size; 503 or 505 bytes are both rejected.
    if (image.size() != ConfigImageSize)
        return std::nullopt;
    const char* d = image.constData();
    DockConfigRecord r;
    configurationLayout(ImageReader{d}, r);
    // Byte 48 is not read; byte 49 goes through the same normalisation as on writing.
    r.IrDASpeedMask = normalizeIrDASpeedMask(quint8(d[49]));
    // Image bytes 318 to 421 are ignored, and the filler is stored instead.
    fillEmailFiller(r);
    r.PumpFlow = quint8(d[422]);
    // The 32-bit words are reinterpreted as signed.
    r.AutoBumpTime1 = qint32(be32(d + 426));
    r.AutoBumpTime2 = qint32(be32(d + 430));
    r.AutoBumpTime3 = qint32(be32(d + 434));
    return r;
}

QByteArray encodeConfiguration(const DockConfigRecord& r)
{
    // The image starts zero-filled, so text shorter than its field and bytes that are never
    // written stay zero.
    QByteArray image(ConfigImageSize, '\0');
    char* d = image.data();
    configurationLayout(ImageWriter{d}, r);
    d[48] = 0;
    d[49] = char(normalizeIrDASpeedMask(r.IrDASpeedMask));
    d[317] = 0;
    putText(d + 318, r.EmailRecipient, 50);
    putText(d + 368, r.EmailText, 50);
    putBytes(d + 418, r.SMTPAddress);
    // qMax raises values below 30: a PumpFlow of 12 is written as 30.
    d[422] = char(qMax<quint8>(r.PumpFlow, 30));
    // Minutes above 1439 become the largest qint32 (1440 gives 2147483647); smaller and negative
    // values pass unchanged.
    const auto bumpTime = [](qint32 minutes) { return minutes > 1439 ? qint32(2147483647) : minutes; };
    put32(d + 426, quint32(bumpTime(r.AutoBumpTime1)));
    put32(d + 430, quint32(bumpTime(r.AutoBumpTime2)));
    put32(d + 434, quint32(bumpTime(r.AutoBumpTime3)));
    std::memset(d + 438, 'h', ConfigImageSize - 438);
    return image;
}

std::optional<TestRecord> decodeTestRecord(const QByteArray& image)
{
    // Unlike decodeConfiguration, longer input is accepted and only the first 276 bytes are read.
    if (image.size() < TestRecordSize)
        return std::nullopt;
    TestRecord r;
    testRecordLayout(ImageReader{image.constData()}, r);
    return r;
}

QByteArray encodeTestRecord(const TestRecord& r)
{
    QByteArray image(TestRecordSize, '\0');
    testRecordLayout(ImageWriter{image.data()}, r);
    return image;
}

// ---- Record fields --------------------------------------------------------------------------

bool dockSetting(quint32 flags, int n)
{
    if (n < 0 || n > 31)
        return false;
    // Settings are numbered from the most significant bit: n 0 reads bit 31; an out-of-range n
    // reads as false.
    return (flags >> (31 - n)) & 1u;
}

quint32 withDockSetting(quint32 flags, int n, bool value)
{
    if (n < 0 || n > 31)
        return flags;
    // n 3 gives the mask 0x10000000; an out-of-range n returns flags unchanged.
    const quint32 mask = 0x80000000u >> n;
    return value ? (flags | mask) : (flags & ~mask);
}

QDateTime FromCalderVX8Time(quint32 seconds)
{
    // Calendar arithmetic on the wall clock: the dock's clock has no time zone.
    const QDateTime t = calderEpoch().addSecs(qint64(seconds));
    // Keeps the date and time but drops UTC, so 90061 seconds reads as one day, one hour, one
    // minute and one second after the epoch, with no zone.
    return QDateTime(t.date(), t.time());
}

QDate FromInstrumentDate(quint16 days)
{
    // Day 0 is the epoch date itself.
    return QDate(2000, 1, 1).addDays(days);
}

std::optional<quint8> audioGain(double level, quint16 audioPeak)
{
    if (audioPeak <= 100 || audioPeak >= 450)
        return std::nullopt;
    // Written as a negation so that a NaN level is also rejected.
    if (!(level > 90.0 && level < 130.0))
        return std::nullopt;
    // e^(level/10 − ln(10·peak)) equals e^(level/10)/(10·peak); level 100 with peak 200 gives
    // 22026.47/2000 ≈ 11.01.
    const double g = std::exp(level / 10.0 - std::log(10.0 * audioPeak));
    // In the default rounding mode, nearbyint rounds halves to even; 11.01 becomes 11.
    const double rounded = std::nearbyint(g);
    // Level 129 with peak 101 gives about 396, which does not fit the 8-bit field.
    if (rounded > 255.0)
        return std::nullopt;
    return quint8(rounded);
}

} // namespace vx8::dock
