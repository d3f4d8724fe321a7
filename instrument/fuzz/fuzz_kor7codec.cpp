// libFuzzer target for the instrument's reply decoders and the framing of the older families.
//
// Input: byte 0 picks the decoder, byte 1 is the message index the reply must carry, byte 2 a
// sensor count for the record packets; the rest is the reply as the link received it. Every
// decoder must take any bytes, never read past them, give data only with status Ok, and keep its
// promises (the length limits of the count replies, whole records only, 48-byte events).

#include "instrument/Kor7Codec.h"
#include "instrument/KorFraming.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace vx8;
using namespace vx8::kor7;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// What every decoder promises about an Ok outcome (a Short one may keep what did arrive).
void common(const Reply& r, const QByteArray& reply)
{
    if (r.ok()) {
        check(r.ackPos >= 0 && r.ackPos + 4 <= reply.size());
        check(reply.mid(r.ackPos, 3) == "ACK");
        check(reply.mid(r.ackPos + 4).startsWith(r.data)); // some keep only what they decode
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const int which = data[0];
    const char index = char(data[1]);
    const int sensors = data[2] % 9 - 1; // -1 .. 7: outside 0..6 must be refused
    const QByteArray reply(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));

    switch (which % 20) {
    case 0: common(decodeAck(reply, index), reply); break;
    case 1: { const auto r = decodeWho(reply, index); common(r, reply); check(!r.typeMatches || r.ok()); break; }
    case 2: { const auto r = decodeFlashVersion(reply, index); common(r, reply); check(r.ok() || r.version.isEmpty()); break; }
    case 3: { const auto r = decodeEventCount(reply, index); common(r, reply); check(!r.ok() || reply.size() <= 5); break; }
    case 4: { const auto r = decodeSessionCount(reply, index); common(r, reply); check(!r.ok() || reply.size() <= 6); break; }
    case 5: common(decodeInstrumentCounts(reply, index), reply); break;
    case 6: common(decodeSensorCounts(reply, index), reply); break;
    case 7: common(decodeGasReading(reply, index), reply); break;
    case 8: { const auto r = decodeSensorSlot(reply, index); common(r, reply); check(!r.ok() || r.data.size() >= SensorSlotSize); break; }
    case 9: { const auto r = decodeUnitMemory(reply, index); common(r, reply); check(!r.ok() || r.data.size() >= UnitMemorySize); break; }
    case 10: {
        const auto r = decodeScreens(reply, index);
        common(r, reply);
        if (r.ok()) {
            check(r.data.size() >= ScreensSize);
            check(decodeScreenTexts(r.data.left(ScreensSize)).size() == ScreenCount);
        }
        break;
    }
    case 11: common(decodeSensorTable(reply, index), reply); break;
    case 12: {
        const auto r = decodeClock(reply, index);
        common(r, reply);
        (void)SecondsToText(r.seconds);
        break;
    }
    case 13: common(decodePageEcho(reply, index), reply); break;
    case 14: {
        const auto r = decodeEventPacket(reply, index);
        common(r, reply);
        for (const QByteArray& e : r.events)
            check(e.size() == 48);
        break;
    }
    case 15: {
        const auto r = decodeSessionHeader(reply, index);
        common(r, reply);
        check(!r.ok() || r.header.size() == 296);
        break;
    }
    case 16: {
        const auto r = decodeRecordPacket(reply, index, sensors);
        if (sensors < 0 || sensors > 6) {
            check(r.status == ReplyStatus::Invalid);
            break;
        }
        check(r.records.size() <= qMax(r.announced, 0) || r.status != ReplyStatus::Ok);
        for (const QByteArray& rec : r.records)
            check(rec.size() == dataLoggerRecordSize(sensors));
        break;
    }
    case 17: {
        // The framed families: whatever arrives, a frame taken out is never longer than the buffer.
        for (TKorType type : {TKorType::tpTessary, TKorType::tpMellic, TKorType::tpQuorra}) {
            korframe::ReceiveBuffer buffer;
            const qsizetype cut = reply.isEmpty() ? 0 : qsizetype(uint8_t(index)) % (reply.size() + 1);
            buffer.add(reply.left(cut));
            buffer.add(reply.mid(cut));
            const qsizetype before = buffer.bytes.size();
            const auto frame = korframe::GetTessaryMsg(buffer, type);
            if (frame)
                check(frame->size() <= before);
            check(!buffer.frameComplete);
        }
        break;
    }
    case 18: {
        // Framing round trip: a message framed by us is taken back unchanged.
        for (TKorType type : {TKorType::tpTessary, TKorType::tpMellic, TKorType::tpQuorra}) {
            const auto frame = korframe::buildFrame(type, reply);
            if (!frame)
                continue;
            korframe::ReceiveBuffer buffer;
            buffer.add(*frame);
            if (buffer.frameComplete) {
                const auto back = korframe::GetTessaryMsg(buffer, type);
                check(back.has_value() && *back == reply);
            }
        }
        break;
    }
    default:
        (void)checkReply(reply, index, which % 300, which % 2 ? -1 : reply.size());
        break;
    }
    return 0;
}
