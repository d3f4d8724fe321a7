// Table tests of the dock's wire format: command bytes, chunk splitting, reply payloads and the
// configuration and test-record images.

#include "docklink/DockCodec.h"

#include <QTest>

using namespace vx8;
using namespace vx8::dock;

namespace {

// Builds a byte array from ints. The char cast keeps only each value's low 8 bits, so callers pass
// 0–255.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// Overwrites bytes in place from offset. Replacing with an equal length keeps the image size
// fixed, so each field lands at its absolute offset as long as offset + b.size() stays inside the
// image.
void put(QByteArray& image, int offset, const QByteArray& b)
{
    image.replace(offset, b.size(), b);
}

// A configuration image written by hand from the dock's layout, field by field.
QByteArray goldenConfigImage()
{
    // 504 bytes is the only length decodeConfiguration accepts (see configurationLength). Bytes
    // not written here, such as 48, stay zero.
    QByteArray im(504, '\0');
    // Multi-byte numbers are big-endian: 0x00 0x01 0x86 0x9F is 65536 + 34304 + 159 = 99999.
    put(im, 0, bytes({0x00, 0x01, 0x86, 0x9F}));              // SerialNumber 99999
    put(im, 4, bytes({0xA8, 0x0F, 0x91, 0x23}));              // SettingFlags
    put(im, 8, bytes({0x02, 0xF4}));                          // FirmwareVersion 756
    put(im, 10, bytes({0x00, 0x2A}));                         // RecordCount 42
    put(im, 12, bytes({0x00, 0x00, 0x01, 0x02}));             // FirstRecord 258
    put(im, 16, bytes({0x00, 0x00, 0x01, 0x2C}));             // NextRecord 300
    put(im, 20, bytes({0x00, 0x14}));                         // VisualSpan 20
    put(im, 22, bytes({0x00, 0x05}));                         // AudioSpan 5
    put(im, 24, bytes({0x00, 0x5A}));                         // AudioMin 90
    put(im, 26, bytes({50, 150, 33, 21}));                    // BumpLow, BumpHigh, LCDContrast, LowFlowPoint
    put(im, 30, bytes({0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F})); // MAC
    put(im, 36, bytes({192, 168, 1, 77}));                    // IP
    put(im, 40, bytes({192, 168, 1, 1}));                     // gateway
    put(im, 44, bytes({255, 255, 255, 0}));                   // mask
    put(im, 49, bytes({15}));                                 // IrDASpeedMask
    put(im, 50, bytes({0x04, 0xD2}));                         // AccessPIN 1234
    // Four inlet blocks of 60 bytes start at 52, 112, 172 and 232. The last ends at 292, where
    // CalInterval sits.
    for (int k = 0; k < 4; ++k) {
        const int b = 52 + 60 * k;
        // The 11-character name sits in a 16-byte field; the five zero bytes after it are kept by
        // the decode (see configurationGolden).
        put(im, b, QByteArray("4-GAS MIX ") + char('1' + k));
        put(im, b + 16, bytes({k + 1}));          // GasPriority
        put(im, b + 17, bytes({0xAB, 0xC0 + k})); // unused, kept
        put(im, b + 19, bytes({0x5A}));           // unused, kept
        for (int i = 0; i < 10; ++i) {
            // Only the first four of the ten gas entries carry values, with k added so the inlets
            // differ. The other six hold 65535 and 255.
            const int conc = i < 4 ? 100 * (i + 1) + k : 65535;
            // Entry i is stored at position 9 − i, so each array is laid out last entry first, and
            // the decoder must reverse it for Concentration[i] to match. For k = 0 and i = 0, the
            // value 100 goes to bytes b + 38 and b + 39.
            put(im, b + 20 + 2 * (9 - i), bytes({conc >> 8, conc & 0xFF}));
            put(im, b + 40 + (9 - i), bytes({i < 4 ? 10 + i : 255}));
            put(im, b + 50 + (9 - i), bytes({i < 4 ? 30 + i : 255}));
        }
    }
    put(im, 292, bytes({180}));                   // CalInterval
    put(im, 293, QByteArray("Bay 3 north wall")); // DockDescription
    put(im, 318, QByteArray(50, 'x'));            // e-mail fields: replaced by filler on read
    put(im, 368, QByteArray(50, 'y'));
    // The four SMTP address bytes. The decode returns "gggg" for them instead, as
    // configurationGolden checks.
    put(im, 418, bytes({10, 0, 0, 25}));
    put(im, 422, bytes({40, 30, 1, 15}));          // PumpFlow, MicGain, ProtocolVersion, DHCPDelay
    put(im, 426, bytes({0x00, 0x00, 0x01, 0xE0})); // AutoBumpTime1 480
    put(im, 430, bytes({0x7F, 0xFF, 0xFF, 0xFF})); // AutoBumpTime2 off
    put(im, 434, bytes({0x00, 0x00, 0x05, 0x9F})); // AutoBumpTime3 1439
    // Bytes 438–503. encodeConfiguration writes 'h' there instead of echoing them.
    put(im, 438, QByteArray(66, 'z'));             // ignored on read
    return im;
}

QByteArray goldenTestRecordImage()
{
    // 276 bytes is the length decodeTestRecord needs; one byte fewer is refused in
    // testRecordGolden.
    QByteArray im(276, '\0');
    put(im, 0, bytes({0x00, 0x45, 0x56, 0x54})); // InstrumentSerial: its bytes spell "EVT"
    put(im, 4, bytes({0x00, 0x01, 0x51, 0x80})); // TestTime 86400
    put(im, 8, bytes({0x12, 0x34, 0x56, 0x78})); // FullCalDate
    put(im, 12, bytes({0x01, 0x2C}));            // InstrumentVersion 300
    put(im, 14, bytes({41, 180, 38, 97}));       // battery, remind, dB min, dB max left
    // bitOf counts from the least significant bit, so 0xC400 has bits 15, 14 and 10. The
    // configuration's dockSetting instead counts from the most significant bit.
    put(im, 18, bytes({0xC4, 0x00}));            // PassFailFlags: 15, 14, 10
    // Seven sensor entries of 36 bytes are written in reverse order: entry e starts at 20 + 36 ×
    // (6 − e). Entry 6 therefore starts at 20 and entry 0 at 236, and the last ends at 272, where
    // InstrumentFlags begins.
    for (int e = 0; e < 7; ++e) {
        const int s = 20 + 36 * (6 - e);
        put(im, s, bytes({0x00, 0x00, 0x10, e})); // SensorSerial 4096 + e
        put(im, s + 4, bytes({0x00, 0x0A + e}));  // TWA
        put(im, s + 6, bytes({0x00, 0x14}));      // STEL
        put(im, s + 8, bytes({0xFF, 0xF6}));      // High -10
        put(im, s + 10, bytes({0x00, 0x32}));     // Warning
        // The record deliberately holds the bytes of ACK and EVT. The chunk tests use this image
        // to show that a payload of known length is not scanned for tokens.
        put(im, s + 12, bytes({0x41, 0x43}));     // unused, "AC"
        put(im, s + 14, bytes({0x4B, 0x00}));     // Low: "K" then 0 (bytes 12-14 spell "ACK")
        put(im, s + 16, bytes({0x00, 0x63}));     // OldSpan 99
        put(im, s + 18, bytes({0xC3, 0x50}));     // CalGasValue 50000
        put(im, s + 20, bytes({0x01, 0x00}));     // MaxPossibleSpan
        put(im, s + 22, bytes({0x00, 0x30}));     // BumpResponse
        // BumpTime 12, T63 63, SensorType (254 for entry 3, else 20 + e) and GasPort e % 4.
        put(im, s + 24, bytes({12, 63, e == 3 ? 254 : 20 + e, e % 4}));
        put(im, s + 28, bytes({0x00, 0x64}));     // GasValue 100
        put(im, s + 30, bytes({0x00, 0x6E}));     // VOCRatio 110
        put(im, s + 32, bytes({0x01, 0x6E}));     // ExpiryDate 366
        put(im, s + 34, bytes({0xE5, 0x07 + e})); // status: bump, span 3, zero 0, cause 5
    }
    put(im, 272, bytes({0xA0, 0x01})); // InstrumentFlags: 15, 13
    // AudioDbMaxRight 99 and VOCCode 7, the record's last two bytes.
    put(im, 274, bytes({99, 7}));
    return im;
}

} // namespace

// Tests DockCodec's command builders, control-chunk parser, reply decoders and record images
// against hand-written bytes. Most slots pair a _data table with a slot that runs one row.
class TstDockCodec : public QObject
{
    Q_OBJECT

private slots:
    void commandBytes_data();
    void commandBytes();
    void chunks_data();
    void chunks();
    void chunkCutShort_data();
    void chunkCutShort();
    void eventValues();
    void replyPayloads();
    void clock();
    void configurationGolden();
    void configurationLength_data();
    void configurationLength();
    void configurationEdits();
    void testRecordGolden();
    void recordFields();
    void audioGainTable_data();
    void audioGainTable();
};

// Each row compares a command builder's output with the expected wire bytes. An empty expected
// array means the builder refuses its arguments.
void TstDockCodec::commandBytes_data()
{
    QTest::addColumn<QByteArray>("actual");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("ADC") << cmdGetAdcCounts() << QByteArray("ADC");
    QTest::newRow("PEK") << cmdGetAdcPeaks() << QByteArray("PEK      PEK Command");
    QTest::newRow("RAP") << cmdResetAdcPeaks() << QByteArray("RAP      RAP Command");
    QTest::newRow("RTC") << cmdGetDateTime() << QByteArray("RTC");
    // STC sends seconds, minutes, hours, day, month, a zero byte, then the year less 2000. So
    // 14:07:09 on 5 March 2009 gives 9, 7, 14, 5, 3, 0, 9, and the 500 ms are dropped.
    QTest::newRow("STC 2009-03-05 14:07:09")
        << cmdSetDateTime(QDateTime(QDate(2009, 3, 5), QTime(14, 7, 9, 500)))
        << (QByteArray("STC") + bytes({9, 7, 14, 5, 3, 0, 9}));
    // The year goes out as year − 2000 in one byte, so for 1999 the builder returns an empty
    // array.
    QTest::newRow("STC before 2000 refused")
        << cmdSetDateTime(QDateTime(QDate(1999, 12, 31), QTime(0, 0))) << QByteArray();
    QTest::newRow("REE") << cmdGetConfiguration() << QByteArray("REE");
    QTest::newRow("GTR") << cmdGetTestRecord() << QByteArray("GTR");
    QTest::newRow("STD") << cmdGetTestRecords() << QByteArray("STD");
    // The count goes out as two big-endian bytes: 300 is 1 × 256 + 44. Counts outside 0–65535 give
    // an empty array.
    QTest::newRow("CLT 300") << cmdClearTestRecords(300) << (QByteArray("CLT") + bytes({1, 44}));
    QTest::newRow("CLT 0") << cmdClearTestRecords(0) << (QByteArray("CLT") + bytes({0, 0}));
    QTest::newRow("CLT 65536 refused") << cmdClearTestRecords(65536) << QByteArray();
    QTest::newRow("CLT -1 refused") << cmdClearTestRecords(-1) << QByteArray();
    QTest::newRow("TST 2") << cmdPerformTest(2) << (QByteArray("TST") + bytes({2}));
    QTest::newRow("GST") << cmdGetIsDockBusy() << QByteArray("GST");
    QTest::newRow("SLV") << cmdSetDockMode(true) << QByteArray("SLV");
    QTest::newRow("MST") << cmdSetDockMode(false) << QByteArray("MST");
    // The text after the four-byte LCDn prefix is padded with spaces or cut to 16 characters, so
    // each LCD command is 20 bytes.
    QTest::newRow("LCD0 padded") << cmdSetLCDText(0, QStringLiteral("ABC"))
                                 << QByteArray("LCD0ABC             ");
    QTest::newRow("LCD1 cut") << cmdSetLCDText(1, QStringLiteral("0123456789ABCDEFGHIJ"))
                              << QByteArray("LCD10123456789ABCDEF");
    QTest::newRow("LCD2") << cmdSetLCDText(2, QString()) << QByteArray("LCD2                ");
    QTest::newRow("LCD3 for line 7") << cmdSetLCDText(7, QStringLiteral("x"))
                                     << QByteArray("LCD3x               ");
    // Text is encoded as Latin-1, so the degree sign becomes the single byte 0xB0 and the padding
    // stays at 16 characters.
    QTest::newRow("LCD Latin-1") << cmdSetLCDText(0, QStringLiteral("\u00B0C"))
                                 << QByteArray("LCD0\xB0"
                                               "C              ");
    QTest::newRow("RLC0") << cmdReadLCDText(0) << QByteArray("RLC0");
    QTest::newRow("RLC1 for line 5") << cmdReadLCDText(5) << QByteArray("RLC1");
    // The first PSS value is held to 0–100: 250 gives 100 and −5 gives 0. The second byte is
    // passed through.
    QTest::newRow("PSS 250,2") << cmdSetPumpStatus(250, 2) << (QByteArray("PSS") + bytes({100, 2}));
    QTest::newRow("PSS -5,0") << cmdSetPumpStatus(-5, 0) << (QByteArray("PSS") + bytes({0, 0}));
    QTest::newRow("DSC") << cmdDisconnectInstrument() << QByteArray("DSC");
    QTest::newRow("IRS") << cmdStartIrDASearch() << QByteArray("IRS");
    QTest::newRow("TEM") << cmdSendTestEmail() << QByteArray("TEM");
    QTest::newRow("ENQ") << cmdSendENQ() << QByteArray("ENQ");
    QTest::newRow("GFD") << cmdGetFlashDateTime() << QByteArray("GFD");
    DockConfigRecord r;
    // WEE is followed by the 504-byte configuration image, so the command is 507 bytes.
    QTest::newRow("WEE length") << cmdWriteConfiguration(r).left(3) +
                                       QByteArray::number(cmdWriteConfiguration(r).size())
                                << QByteArray("WEE507");
}

void TstDockCodec::commandBytes()
{
    QFETCH(QByteArray, actual);
    QFETCH(QByteArray, expected);
    QCOMPARE(actual, expected);
}

// codes: the codes of the events raised, in order; reply: "", "ACK" or "NAK"; payload: the
// reply's payload size.
void TstDockCodec::chunks_data()
{
    QTest::addColumn<QByteArray>("chunk");
    // kind is ReplyKind by integer value. The rows here and in chunkCutShort_data give these
    // payload sizes: 1 ADC 8, 2 PEK 8, 3 RTC 7, 4 REE 504, 5 GTR 276, 6 busy 1, 8 LCD 16. Kind 7
    // (GFD) runs to the end of the chunk.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("codes");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("payload");

    // Event 7 takes the single byte after its code (here 6), so the ACK after it is read as the
    // reply and not as that byte.
    QTest::newRow("state Stb then ACK")
        << (QByteArray("EVT7") + char(6) + "ACK") << 0 << QByteArray("7") << QByteArray("ACK") << 0;
    // Twelve EVT1 events yield ten codes: events raised from one chunk are capped at ten, yet
    // every byte is still consumed.
    QTest::newRow("12 events, 10 raised, then ACK") << (QByteArray("EVT1").repeated(12) + "ACK") << 0
                                                    << QByteArray("1111111111") << QByteArray("ACK") << 0;
    // The unknown code Z raises nothing, and parsing picks up again at the next EVT.
    QTest::newRow("unknown code") << QByteArray("EVTZEVT0ACK") << 0 << QByteArray("0") << QByteArray("ACK")
                                  << 0;
    QTest::newRow("event after ACK comes too")
        << (QByteArray("ACKEVT2")) << 0 << QByteArray("2") << QByteArray("ACK") << 0;
    QTest::newRow("NAK") << QByteArray("NAK") << 0 << QByteArray() << QByteArray("NAK") << 0;
    // With both NAK and ACK present the reply is the ACK. For kind 1 the eight bytes after it
    // become its payload.
    QTest::newRow("ACK wins over NAK") << (QByteArray("NAKACK") + bytes({1, 2, 3, 4, 5, 6, 7, 8})) << 1
                                       << QByteArray() << QByteArray("ACK") << 8;
    QTest::newRow("bytes outside tokens skipped")
        << QByteArray("\r\nxxEVT4zzNAK") << 0 << QByteArray("4") << QByteArray("NAK") << 0;
    // Event 8 carries a length byte and that many bytes of text (10, "no ACK yet"). The ACK inside
    // the text is skipped, and the NAK after it is the reply.
    QTest::newRow("debug text holding ACK") << (QByteArray("EVT8") + char(10) + "no ACK yet" + "NAK") << 0
                                            << QByteArray("8") << QByteArray("NAK") << 0;
    // For kind 4 the 504 bytes after ACK are taken as payload without scanning, so the EVT1 and
    // NAK placed inside raise nothing.
    QByteArray ree(504, 'q');
    ree.replace(100, 4, "EVT1");
    ree.replace(200, 3, "NAK");
    QTest::newRow("REE payload holding EVT and NAK")
        << (QByteArray("ACK") + ree) << 4 << QByteArray() << QByteArray("ACK") << 504;
    QTest::newRow("GTR payload holding EVT and ACK, then an event")
        << (QByteArray("ACK") + goldenTestRecordImage() + "EVT1") << 5 << QByteArray("1") << QByteArray("ACK")
        << 276;
    // Event 9 carries 14 bytes (see eventValues). The twelve ACK bytes and "NA" fill it exactly,
    // leaving the final NAK as the reply.
    QByteArray gas = QByteArray("EVT9") + QByteArray("ACK").repeated(4) + "NA";
    QTest::newRow("gas reading holding ACK, then NAK")
        << (gas + "NAK") << 0 << QByteArray("9") << QByteArray("NAK") << 0;
    // The one extra byte starts no token and stays in the payload. A trailing EVT or NAK after 504
    // bytes is parsed instead, as the next two rows show.
    QTest::newRow("REE 505 is all payload")
        << (QByteArray("ACK") + QByteArray(505, 'a')) << 4 << QByteArray() << QByteArray("ACK") << 505;
    QTest::newRow("REE 504, then an event")
        << (QByteArray("ACK") + QByteArray(504, 'a') + "EVT2") << 4 << QByteArray("2") << QByteArray("ACK") << 504;
    // A second reply after the first is consumed but dropped; only the first ACK is reported.
    QTest::newRow("REE 504, then a second reply")
        << (QByteArray("ACK") + QByteArray(504, 'a') + "NAK") << 4 << QByteArray() << QByteArray("ACK") << 504;
    // For kind 7 the payload runs to the end: "Mar 19 2010 EVT2" is 16 bytes. The EVT2 inside it
    // therefore raises no event.
    QTest::newRow("GFD runs to the end")
        << QByteArray("EVT1ACKMar 19 2010 EVT2") << 7 << QByteArray("1") << QByteArray("ACK") << 16;
    // For kind 6 the one-byte payload is 'N'. The ACK after it is consumed without a second reply,
    // and the closing B is skipped.
    QTest::newRow("second ACK is stray")
        << QByteArray("ACKNACKB") << 6 << QByteArray() << QByteArray("ACK") << 1;
    QTest::newRow("empty") << QByteArray() << 0 << QByteArray() << QByteArray() << 0;
}

// Runs one row as a final parse (last argument true). Every byte must be consumed whatever the
// content.
void TstDockCodec::chunks()
{
    QFETCH(QByteArray, chunk);
    QFETCH(int, kind);
    QFETCH(QByteArray, codes);
    QFETCH(QByteArray, reply);
    QFETCH(int, payload);
    const ParsedChunk p = parseControlChunk(chunk, ReplyKind(kind), true);
    QByteArray got;
    for (const DockEvent& e : p.events)
        got.append(e.code);
    QCOMPARE(got, codes);
    QCOMPARE(p.reply.has_value(), !reply.isEmpty());
    if (p.reply) {
        QCOMPARE(p.reply->ack, reply == "ACK");
        QCOMPARE(int(p.reply->payload.size()), payload);
    }
    QCOMPARE(p.consumed, chunk.size());
}

// A token cut short by the end of the chunk: left unread while more may come, decoded from what
// is there at the end.
void TstDockCodec::chunkCutShort_data()
{
    // A non-final parse stops at unreadFrom, leaving a cut-short token or payload for the next
    // read. finalCodes and finalPayload describe parsing the same bytes as final.
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("unreadFrom"); // consumed when not final
    QTest::addColumn<QByteArray>("finalCodes");
    QTest::addColumn<int>("finalPayload"); // -1: no reply when final

    // ADC expects 8 payload bytes and has 5. The non-final parse consumes nothing, while the final
    // parse returns the 5 it has.
    QTest::newRow("ADC 5 of 8") << (QByteArray("ACK") + bytes({1, 2, 3, 4, 5})) << 1 << 0 << QByteArray()
                                << 5;
    // PEK with no payload yet: the event before the ACK is consumed (4 bytes) and the ACK is held
    // back.
    QTest::newRow("PEK 0 of 8") << QByteArray("EVT1ACK") << 2 << 4 << QByteArray("1") << 0;
    QTest::newRow("RTC 6 of 7") << (QByteArray("ACK") + bytes({1, 2, 3, 4, 5, 6})) << 3 << 0 << QByteArray()
                                << 6;
    QTest::newRow("REE 503") << (QByteArray("ACK") + QByteArray(503, 'r')) << 4 << 0 << QByteArray() << 503;
    QTest::newRow("GTR 275") << (QByteArray("ACK") + QByteArray(275, 't')) << 5 << 0 << QByteArray() << 275;
    QTest::newRow("busy 0 of 1") << QByteArray("ACK") << 6 << 0 << QByteArray() << 0;
    QTest::newRow("LCD 15 of 16") << (QByteArray("ACK") + QByteArray(15, 'l')) << 8 << 0 << QByteArray()
                                  << 15;
    // The ACK is taken (3 bytes), but event 9 needs 14 bytes and has 13, so it waits. A final
    // parse drops the short event.
    QTest::newRow("gas reading 13 of 14")
        << (QByteArray("ACKEVT9") + QByteArray(13, '\1')) << 0 << 3 << QByteArray() << 0;
    // A state event without its byte raises nothing even when final, and there is no reply.
    QTest::newRow("state without byte") << QByteArray("EVT7") << 0 << 0 << QByteArray() << -1;
    // Debug text announcing 16 bytes with only 3 present is still raised when final, unlike the
    // short state, gas and battery events.
    QTest::newRow("debug text 3 of 16")
        << (QByteArray("EVT8") + char(16) + "abc") << 0 << 0 << QByteArray("8") << -1;
    QTest::newRow("battery 3 of 5") << QByteArray("EVTEC01") << 0 << 0 << QByteArray() << -1;
    QTest::newRow("EVT without code") << QByteArray("ACKEVT") << 0 << 3 << QByteArray() << 0;
    // A trailing "AC" or "N" may begin ACK or NAK, so it is held back. An 'x' cannot, so it is
    // consumed with the rest.
    QTest::newRow("trailing AC") << QByteArray("EVT1AC") << 0 << 4 << QByteArray("1") << -1;
    QTest::newRow("trailing N") << QByteArray("EVT1N") << 0 << 4 << QByteArray("1") << -1;
    QTest::newRow("trailing x is not held") << QByteArray("EVT1x") << 0 << 5 << QByteArray("1") << -1;
}

// Parses each row twice, non-final then final. The non-final replyCut flag must match whether the
// unread rest starts with A or N.
void TstDockCodec::chunkCutShort()
{
    QFETCH(QByteArray, chunk);
    QFETCH(int, kind);
    QFETCH(int, unreadFrom);
    QFETCH(QByteArray, finalCodes);
    QFETCH(int, finalPayload);
    const ParsedChunk partial = parseControlChunk(chunk, ReplyKind(kind), false);
    QCOMPARE(int(partial.consumed), unreadFrom);
    // The rest is awaited as a reply (as long as its command waits) exactly when it begins one.
    const bool restIsReply = unreadFrom < chunk.size() && (chunk[unreadFrom] == 'A' || chunk[unreadFrom] == 'N');
    QCOMPARE(partial.replyCut, restIsReply);
    const ParsedChunk last = parseControlChunk(chunk, ReplyKind(kind), true);
    QCOMPARE(last.consumed, chunk.size());
    QByteArray got;
    for (const DockEvent& e : last.events)
        got.append(e.code);
    QCOMPARE(got, finalCodes);
    QCOMPARE(last.reply.has_value(), finalPayload >= 0);
    if (last.reply)
        QCOMPARE(int(last.reply->payload.size()), finalPayload);
    // The two halves joined read like the whole.
    if (unreadFrom < chunk.size()) {
        // Parsing the held-back rest on its own must raise exactly the events the first pass
        // missed, so the two counts add up to the single final parse.
        const ParsedChunk rest = parseControlChunk(chunk.mid(unreadFrom), ReplyKind(kind), true);
        QCOMPARE(rest.events.size() + partial.events.size(), last.events.size());
    }
}

void TstDockCodec::eventValues()
{
    const auto one = [](const QByteArray& chunk) {
        const ParsedChunk p = parseControlChunk(chunk, ReplyKind::None, true);
        return p.events;
    };
    // Battery event: E, then C (flag true) or D (flag false), then four hex digits of millivolts.
    // Here 400 is written as 0190.
    auto ev = one(QByteArray("EVTEC") + QByteArray::number(400, 16).rightJustified(4, '0'));
    QCOMPARE(ev.size(), 1);
    QCOMPARE(ev[0].flag, true);
    QCOMPARE(ev[0].voltage, quint16(400));
    ev = one("EVTED0190");
    QCOMPARE(ev.size(), 1);
    QCOMPARE(ev[0].flag, false);
    QCOMPARE(ev[0].voltage, quint16(400));
    // Any letter but C or D after E, or a non-hex character among the four digits, drops the
    // event.
    QVERIFY(one("EVTEX0190").isEmpty());
    QVERIFY(one("EVTEC01G0").isEmpty());
    ev = one("EVTEcABcd"); // lower-case hex digits are hex digits
    QVERIFY(ev.isEmpty()); // ... but the first character must be "C" or "D"
    ev = one("EVTECabcd");
    QCOMPARE(ev.size(), 1);
    QCOMPARE(ev[0].voltage, quint16(0xABCD));

    // Event A takes its value from the next character; "x" is rejected and raises nothing.
    ev = one("EVTA2");
    QCOMPARE(ev.size(), 1);
    QCOMPARE(TInstState(ev[0].value), TInstState::IS_DeadAlkaline);
    QVERIFY(one("EVTAx").isEmpty());

    ev = one(QByteArray("EVT3") + char(200)); // out-of-range ordinal carried raw
    QCOMPARE(ev.size(), 1);
    QCOMPARE(int(ev[0].value), 200);

    // Event B carries two bytes: the cause (3 here, Span_DockCalDue) and a slot mask. 0x41 has two
    // bits set, and slots 0 and 6 come out flagged while slot 1 does not.
    ev = one(QByteArray("EVTB") + char(3) + char(0x41));
    QCOMPARE(ev.size(), 1);
    QCOMPARE(TSpanCalDueTo(ev[0].value), TSpanCalDueTo::Span_DockCalDue);
    QVERIFY(TSensorFlags{ev[0].sensors}.contains(TSensorSlot::S_SLOT_6));
    QVERIFY(TSensorFlags{ev[0].sensors}.contains(TSensorSlot::S_SLOT_0));
    QVERIFY(!TSensorFlags{ev[0].sensors}.contains(TSensorSlot::S_SLOT_1));

    // Event D takes one character, '1' for true and '0' for false, so two such events can follow
    // each other directly.
    ev = one("EVTD1EVTD0");
    QCOMPARE(ev.size(), 2);
    QCOMPARE(ev[0].flag, true);
    QCOMPARE(ev[1].flag, false);

    // Event 9 carries seven big-endian signed 16-bit readings, 14 bytes in all. 0xFFFE is −2,
    // 0x7FFF is 32767 and 0x8000 is −32768.
    ev = one(QByteArray("EVT9") +
             bytes({0x00, 0x01, 0xFF, 0xFE, 0x7F, 0xFF, 0x80, 0x00, 0, 0, 0, 5, 0x12, 0x34}));
    QCOMPARE(ev.size(), 1);
    const TGasReading expected{1, -2, 32767, -32768, 0, 5, 0x1234};
    QCOMPARE(ev[0].reading, expected);
    // Element 6 − s belongs to instrument slot s.
    QCOMPARE(ev[0].reading[std::size_t(sensorEntryOfSlot(0))], qint16(0x1234));

    // A debug-text event with length 0 still raises an event, with empty text.
    ev = one(QByteArray("EVT8") + char(0));
    QCOMPARE(ev.size(), 1);
    QVERIFY(ev[0].text.isEmpty());
}

void TstDockCodec::replyPayloads()
{
    // The ADC payload is four big-endian 16-bit counts: 0x012C is 300 and 0x0300 is 768. Seven
    // bytes decode to nothing.
    const auto adc = decodeAdc(bytes({0x01, 0x2C, 0x03, 0x00, 0xFF, 0xFF, 0x00, 0x07}));
    QVERIFY(adc);
    QCOMPARE(*adc, (AdcValues{300, 768, 65535, 7}));
    QCOMPARE(lithiumBatVoltage(*adc), 300);
    QVERIFY(!decodeAdc(QByteArray(7, '\0')));
    // 'B' means busy and 'N' means idle. An empty payload gives no answer rather than false.
    QCOMPARE(decodeBusy("B"), std::optional<bool>(true));
    QCOMPARE(decodeBusy("N"), std::optional<bool>(false));
    QVERIFY(!decodeBusy(QByteArray()));
    // LCD text must be exactly 16 characters; "short" is refused.
    QCOMPARE(decodeLcdText("Ready to test   "), std::optional<QString>(QStringLiteral("Ready to test   ")));
    QVERIFY(!decodeLcdText("short"));
    QCOMPARE(decodeFlashDateText("Mar 19 2010"), QStringLiteral("Mar 19 2010"));
}

void TstDockCodec::clock()
{
    // The field order matches STC: seconds, minutes, hours, day, month, a zero byte, year − 2000.
    const ClockReply ok = decodeClock(bytes({9, 7, 14, 5, 3, 0, 9}));
    QVERIFY(ok.complete);
    QCOMPARE(ok.value, std::optional<QDateTime>(QDateTime(QDate(2009, 3, 5), QTime(14, 7, 9))));
    // A seven-byte payload with an impossible date (30 February, or 61 seconds below) is complete
    // but carries no value.
    const ClockReply bad = decodeClock(bytes({0, 0, 0, 30, 2, 0, 9})); // 30 February
    QVERIFY(bad.complete);
    QVERIFY(!bad.value);
    QVERIFY(!decodeClock(bytes({61, 0, 0, 1, 1, 0, 9})).value);
    // Six bytes are one short, so the reply is not yet complete.
    QVERIFY(!decodeClock(bytes({0, 0, 0, 1, 1, 0})).complete);
    QCOMPARE(encodeClock(QDateTime(QDate(2009, 3, 5), QTime(14, 7, 9))), bytes({9, 7, 14, 5, 3, 0, 9}));

    // Dock times count seconds from midnight on 1 January 2000. 86400 is one day later, and the
    // largest 32-bit count reaches 7 February 2136 at 06:28:15.
    QCOMPARE(FromCalderVX8Time(86400), QDateTime(QDate(2000, 1, 2), QTime(0, 0)));
    QCOMPARE(FromCalderVX8Time(0), QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    QCOMPARE(FromCalderVX8Time(0xFFFFFFFFu), QDateTime(QDate(2136, 2, 7), QTime(6, 28, 15)));
    // Instrument dates count days from 1 January 2000. 2000 is a leap year, so day 366 is 1
    // January 2001.
    QCOMPARE(FromInstrumentDate(366), QDate(2001, 1, 1));
}

void TstDockCodec::configurationGolden()
{
    const QByteArray image = goldenConfigImage();
    const auto r = decodeConfiguration(image);
    QVERIFY(r);
    QCOMPARE(r->SerialNumber, 99999u);
    QCOMPARE(r->SettingFlags, 0xA80F9123u);
    QCOMPARE(r->FirmwareVersion, quint16(756));
    QCOMPARE(r->RecordCount, quint16(42));
    QCOMPARE(r->FirstRecord, 258u);
    QCOMPARE(r->NextRecord, 300u);
    QCOMPARE(r->VisualSpan, quint16(20));
    QCOMPARE(r->AudioSpan, quint16(5));
    QCOMPARE(r->AudioMin, quint16(90));
    QCOMPARE(r->BumpLow, quint8(50));
    QCOMPARE(r->BumpHigh, quint8(150));
    QCOMPARE(r->LCDContrast, quint8(33));
    QCOMPARE(r->LowFlowPoint, quint8(21));
    QCOMPARE(r->MACAddress, (std::array<quint8, 6>{0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}));
    QCOMPARE(r->IPAddress, (std::array<quint8, 4>{192, 168, 1, 77}));
    QCOMPARE(r->GatewayAddress, (std::array<quint8, 4>{192, 168, 1, 1}));
    QCOMPARE(r->SubnetMask, (std::array<quint8, 4>{255, 255, 255, 0}));
    QCOMPARE(r->IrDASpeedMask, quint8(15));
    QCOMPARE(r->AccessPIN, quint16(1234));
    for (int k = 0; k < 4; ++k) {
        const InletBlock& in = r->Inlets[std::size_t(k)];
        // GasType keeps the whole 16-byte field, its five trailing zero bytes included.
        QCOMPARE(in.GasType, QByteArray("4-GAS MIX ") + char('1' + k) + QByteArray(5, '\0'));
        QCOMPARE(in.GasPriority, quint8(k + 1));
        QCOMPARE(in.Unused17, quint16(0xABC0 + k));
        QCOMPARE(in.Unused19, quint8(0x5A));
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(in.Concentration[std::size_t(i)], quint16(i < 4 ? 100 * (i + 1) + k : 65535));
            QCOMPARE(in.GasCode[std::size_t(i)], quint8(i < 4 ? 10 + i : 255));
            QCOMPARE(in.BumpDuration[std::size_t(i)], quint8(i < 4 ? 30 + i : 255));
        }
    }
    QCOMPARE(r->CalInterval, quint8(180));
    QCOMPARE(r->DockDescription, QByteArray("Bay 3 north wall") + QByteArray(8, '\0'));
    // The 'x' and 'y' bytes written into the image come back as 50 'e' and 50 'f', and the SMTP
    // bytes as "gggg".
    QCOMPARE(r->EmailRecipient, QByteArray(50, 'e'));
    QCOMPARE(r->EmailText, QByteArray(50, 'f'));
    QCOMPARE(r->SMTPAddress, (std::array<quint8, 4>{'g', 'g', 'g', 'g'}));
    QCOMPARE(r->PumpFlow, quint8(40));
    QCOMPARE(r->MicGain, quint8(30));
    QCOMPARE(r->ProtocolVersion, quint8(1));
    QCOMPARE(r->DHCPDelay, quint8(15));
    QCOMPARE(r->AutoBumpTime1, 480);
    QCOMPARE(r->AutoBumpTime2, 2147483647);
    QCOMPARE(r->AutoBumpTime3, 1439);
    // The image's first byte 0xA8 holds settings 0–7, and its last flags byte 0x23 holds settings
    // 24–31.
    QVERIFY(dockSetting(r->SettingFlags, 0)); // 0xA8: bits 0, 2, 4
    QVERIFY(!dockSetting(r->SettingFlags, 1));
    QVERIFY(dockSetting(r->SettingFlags, 2));
    QVERIFY(dockSetting(r->SettingFlags, 4));
    QVERIFY(dockSetting(r->SettingFlags, 31)); // 0x23: bits 26, 30, 31

    // Written back unedited: 0-317 and 422-437 as read, e-mail filler, byte 48 zero, "h" tail.
    const QByteArray back = encodeConfiguration(*r);
    // Only the decode's replacements differ from the input: the e-mail filler, byte 48 and the
    // tail. Everything else round-trips byte for byte.
    QCOMPARE(back.size(), 504);
    QCOMPARE(back.left(318), image.left(318));
    QCOMPARE(back.mid(318, 50), QByteArray(50, 'e'));
    QCOMPARE(back.mid(368, 50), QByteArray(50, 'f'));
    QCOMPARE(back.mid(418, 4), QByteArray("gggg"));
    QCOMPARE(back.mid(422, 16), image.mid(422, 16));
    QCOMPARE(back.mid(438), QByteArray(66, 'h'));
}

void TstDockCodec::configurationLength_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("decoded");
    QTest::newRow("503") << 503 << false;
    QTest::newRow("504") << 504 << true;
    QTest::newRow("505") << 505 << false;
    QTest::newRow("0") << 0 << false;
}

void TstDockCodec::configurationLength()
{
    QFETCH(int, size);
    QFETCH(bool, decoded);
    QCOMPARE(decodeConfiguration(goldenConfigImage().leftJustified(size, 'p', true)).has_value(), decoded);
}

void TstDockCodec::configurationEdits()
{
    QByteArray image = goldenConfigImage();
    image[48] = char(0x77); // not decoded, written as 0
    // Byte 48 is dropped on decode, so whatever it held is written back as 0.
    image[49] = 5;          // unknown speed mask
    auto r = decodeConfiguration(image);
    QVERIFY(r);
    // A mask of 5 is replaced with 7 on decode, and the encoder does the same to 9 set afterwards.
    // 15 and 63 are kept.
    QCOMPARE(r->IrDASpeedMask, quint8(7));
    QByteArray back = encodeConfiguration(*r);
    QCOMPARE(back[48], '\0');
    QCOMPARE(back[49], char(7));
    r->IrDASpeedMask = 9;
    QCOMPARE(encodeConfiguration(*r)[49], char(7));

    // Off values of the timed tests go out as 2147483647; PumpFlow never below 30.
    r->AutoBumpTime1 = 1440;
    // PumpFlow 12 is raised to 30 on write.
    r->PumpFlow = 12;
    back = encodeConfiguration(*r);
    QCOMPARE(back.mid(426, 4), bytes({0x7F, 0xFF, 0xFF, 0xFF}));
    QCOMPARE(back[422], char(30));

    // Setting bit n is mask 0x80000000 >> n; the others stay.
    quint32 flags = 0x00000010; // bit 27
    flags = withDockSetting(flags, 0, true);
    QCOMPARE(flags, 0x80000010u);
    flags = withDockSetting(flags, 12, true);
    QCOMPARE(flags, 0x80080010u);
    flags = withDockSetting(flags, 0, false);
    QCOMPARE(flags, 0x00080010u);
    // Bit numbers outside 0–31 leave the flags unchanged when set and read as false.
    QCOMPARE(withDockSetting(flags, 32, true), flags);
    QVERIFY(!dockSetting(0xFFFFFFFFu, -1));

    // E-mail settings fill the fields, cut to 50 and zero-filled.
    applyEmailSettings(
        *r, DockEmailSettings{
                true, QStringLiteral("alarms@example.org"), QString(60, QLatin1Char('t')), {10, 1, 2, 3}});
    back = encodeConfiguration(*r);
    QCOMPARE(back.mid(318, 50), QByteArray("alarms@example.org").leftJustified(50, '\0'));
    QCOMPARE(back.mid(368, 50), QByteArray(50, 't'));
    QCOMPARE(back.mid(418, 4), bytes({10, 1, 2, 3}));

    // A long description or gas name is cut to its field; byte 317 stays 0.
    r->DockDescription = QByteArray(40, 'D');
    r->Inlets[0].GasType = QByteArray(20, 'G');
    back = encodeConfiguration(*r);
    QCOMPARE(back.mid(293, 24), QByteArray(24, 'D'));
    QCOMPARE(back[317], '\0');
    QCOMPARE(back.mid(52, 16), QByteArray(16, 'G'));
    QCOMPARE(back[68], char(1)); // GasPriority of inlet 1 untouched
}

void TstDockCodec::testRecordGolden()
{
    const QByteArray image = goldenTestRecordImage();
    const auto r = decodeTestRecord(image);
    QVERIFY(r);
    // The serial is read big-endian over all 32 bits, its leading zero byte included.
    QCOMPARE(r->InstrumentSerial, 0x00455654u);
    QCOMPARE(r->TestTime, 86400u);
    QCOMPARE(r->FullCalDate, 0x12345678u);
    QCOMPARE(r->InstrumentVersion, quint16(300));
    QCOMPARE(r->InstrumentBattery, quint8(41));
    QCOMPARE(r->RemindInterval, quint8(180));
    QCOMPARE(r->AudioDbMin, quint8(38));
    QCOMPARE(r->AudioDbMaxLeft, quint8(97));
    QCOMPARE(r->PassFailFlags, quint16(0xC400));
    QVERIFY(bitOf(r->PassFailFlags, 15) && bitOf(r->PassFailFlags, 14) && bitOf(r->PassFailFlags, 10));
    QVERIFY(!bitOf(r->PassFailFlags, 13));
    for (int e = 0; e < 7; ++e) {
        const TestSensorEntry& s = r->Sensors[std::size_t(e)];
        QCOMPARE(s.SensorSerial, quint32(4096 + e));
        QCOMPARE(s.TWAAlarm, qint16(10 + e));
        QCOMPARE(s.STELAlarm, qint16(20));
        QCOMPARE(s.HighAlarm, qint16(-10));
        QCOMPARE(s.WarningAlarm, qint16(50));
        QCOMPARE(s.Unused12, qint16(0x4143));
        // The bytes "K" and 0 read as the signed big-endian value 0x4B00.
        QCOMPARE(s.LowAlarm, qint16(0x4B00));
        QCOMPARE(s.OldSpan, qint16(99));
        QCOMPARE(s.CalGasValue, quint16(50000));
        QCOMPARE(s.MaxPossibleSpan, qint16(256));
        QCOMPARE(s.BumpResponse, qint16(48));
        QCOMPARE(s.BumpTime, quint8(12));
        QCOMPARE(s.T63, quint8(63));
        QCOMPARE(s.SensorType, quint8(e == 3 ? 254 : 20 + e));
        QCOMPARE(s.GasPort, quint8(e % 4));
        QCOMPARE(s.GasValue, quint16(100));
        QCOMPARE(s.VOCRatio, qint16(110));
        QCOMPARE(s.ExpiryDate, quint16(366));
        QCOMPARE(s.SensorStatus, quint16(0xE507 + e));
        // SensorStatus 0xE507 + e: bit 15 set gives bump pass, bits 13–14 give span 3, bit 12
        // clear gives zero false, and 5 is the span fault cause. recordFields checks each field on
        // its own.
        QVERIFY(passFailBump(s.SensorStatus));
        QCOMPARE(passFailSpan(s.SensorStatus), 3);
        QVERIFY(!passFailSensorZero(s.SensorStatus));
        QCOMPARE(spanFaultCause(s.SensorStatus), 5);
    }
    QCOMPARE(r->InstrumentFlags, quint16(0xA001));
    QCOMPARE(r->AudioDbMaxRight, quint8(99));
    QCOMPARE(r->VOCCode, quint8(7));
    // Re-encoding reproduces every byte, unused fields and flag bytes included.
    QCOMPARE(encodeTestRecord(*r), image);
    // One byte short fails, while bytes past 276 are ignored and the same record is returned.
    QVERIFY(!decodeTestRecord(image.left(275)));
    QCOMPARE(decodeTestRecord(image + "extra"), r);
}

void TstDockCodec::recordFields()
{
    // 0x6000 (bits 13 and 14) reads as span 3, 0x0500 as cause 5, 0x1000 as a zero flag, and
    // 0x7FFF with bit 15 clear as a failed bump.
    QCOMPARE(passFailSpan(0x6000), 3);
    QCOMPARE(spanFaultCause(0x0500), 5);
    QVERIFY(passFailSensorZero(0x1000));
    QVERIFY(!passFailBump(0x7FFF));
    // Entry e sits at 20 + 36 × (6 − e) and belongs to slot 6 − e.
    QCOMPARE(sensorEntryOffset(6), 20);
    QCOMPARE(sensorEntryOffset(0), 236);
    QCOMPARE(instrumentSlotOfSensorEntry(0), 6);
    QCOMPARE(instrumentSlotOfSensorEntry(6), 0);
    QCOMPARE(sensorEntryOfSlot(2), 4);
    // 63 is kept, while 0 and 255 become 7, the value decode also gave for 5.
    QCOMPARE(normalizeIrDASpeedMask(63), quint8(63));
    QCOMPARE(normalizeIrDASpeedMask(0), quint8(7));
    QCOMPARE(normalizeIrDASpeedMask(255), quint8(7));
}

void TstDockCodec::audioGainTable_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<int>("peak");
    QTest::addColumn<int>("gain"); // -1: refused
    // Peaks of 100 and 450 and levels of 90 and 130 dBA are refused, while 110 dBA with peak 200
    // gives 30.
    QTest::newRow("110 dBA, peak 200") << 110.0 << 200 << 30;
    QTest::newRow("peak 100") << 110.0 << 100 << -1;
    QTest::newRow("peak 450") << 110.0 << 450 << -1;
    QTest::newRow("90 dBA") << 90.0 << 200 << -1;
    QTest::newRow("130 dBA") << 130.0 << 200 << -1;
    // A gain past 255 is refused rather than wrapped into the byte. The next row, 124 dBA with
    // peak 101, gives 240.
    QTest::newRow("above 255 would wrap") << 129.0 << 101 << -1;
    QTest::newRow("largest that fits") << 124.0 << 101 << 240;
}

void TstDockCodec::audioGainTable()
{
    QFETCH(double, level);
    QFETCH(int, peak);
    QFETCH(int, gain);
    const auto g = audioGain(level, quint16(peak));
    QCOMPARE(g.has_value(), gain >= 0);
    if (g)
        QCOMPARE(int(*g), gain);
}

QTEST_GUILESS_MAIN(TstDockCodec)
#include "tst_dockcodec.moc"
