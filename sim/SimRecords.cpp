/*
 * Turns JSON descriptions into the simulator's binary records: the dock configuration block, test
 * records, the instrument memory image, its event records and its logged sessions. The
 * configuration and test records are filled with the putBE helpers; the image, events and sessions
 * use the putLE helpers. Any field missing from the JSON gets a fixed default, and a "hex" or
 * "imageHex" field supplies the bytes outright. jsonInt and jsonTime read every field. Events and
 * sessions take their sensor types, serials and alarm levels from an instrument image, so they
 * stay consistent with the instrument's slots.
 */
#include "SimRecords.h"

#include "SimBytes.h"

#include <QDateTime>
#include <QJsonArray>

namespace vx8::sim {

QString hexOf(const QByteArray& bytes)
{
    // Lowercase hex, two digits per byte with no separators.
    return QString::fromLatin1(bytes.toHex());
}

QString printable(const QByteArray& bytes)
{
    QString s;
    s.reserve(bytes.size());
    for (char c : bytes) {
        const auto u = quint8(c);
        // Each byte becomes exactly one character: ASCII 32 to 126 is kept and anything else
        // becomes '.', so "A\x01" gives "A." and the length never changes.
        s.append(u >= 32 && u < 127 ? QChar(u) : QChar('.'));
    }
    return s;
}

qint64 jsonInt(const QJsonObject& o, const QString& key, qint64 def)
{
    const QJsonValue v = o.value(key);
    // Numbers are truncated toward zero (2.9 gives 2) and booleans give 1 or 0. Strings are
    // trimmed and read as decimal, or as hex after "0x" in either case ("0x1F" gives 31). A string
    // that does not parse, and any other kind of value (missing, null, array, object), gives def.
    if (v.isDouble()) {
        return qint64(v.toDouble());
    }
    if (v.isBool()) {
        return v.toBool() ? 1 : 0;
    }
    if (v.isString()) {
        bool ok = false;
        const QString t = v.toString().trimmed();
        const qint64 n = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toLongLong(&ok, 16)
                                                                                : t.toLongLong(&ok);
        return ok ? n : def;
    }
    return def;
}

qint64 jsonTime(const QJsonObject& o, const QString& key, qint64 def)
{
    const QJsonValue v = o.value(key);
    // An ISO date-time string becomes seconds since 2000. Anything else, including a string that
    // is not a valid date, goes to jsonInt, so plain numbers and numeric strings still count as
    // raw seconds.
    if (v.isString()) {
        const QDateTime dt = QDateTime::fromString(v.toString(), Qt::ISODate);
        if (dt.isValid()) {
            return secondsSince2000(dt);
        }
    }
    return jsonInt(o, key, def);
}

int settingBit(const QString& name)
{
    // A name's position in this table is its bit number counted from the most significant bit. The
    // nullptr entries leave bits 4 and 15 without a name. An unknown name returns -1.
    static const char* const names[] = {"Sol1Installed",
                                        "Sol2Installed",
                                        "Sol3Installed",
                                        "Sol4Installed",
                                        nullptr,
                                        "EthernetInstalled",
                                        "ResumeInstrumentOFF",
                                        "ResumeInstrumentON",
                                        "UseDHCP",
                                        "WritePIN",
                                        "CheckPIN",
                                        "UseCal_Interval",
                                        "Enable_Emailing",
                                        "OptimizeO2Bump",
                                        "AirInletIs0Air",
                                        nullptr,
                                        "Gas1Enabled",
                                        "Gas2Enabled",
                                        "Gas3Enabled",
                                        "Gas4Enabled",
                                        "AutoTimeCal1",
                                        "AutoTimeCal2",
                                        "AutoTimeCal3"};
    for (int n = 0; n < int(std::size(names)); ++n) {
        if (names[n] && name == QLatin1String(names[n])) {
            return n;
        }
    }
    return -1;
}

static void putAddress(QByteArray& b, int off, const QJsonObject& o, const QString& key, quint32 def)
{
    // def stays in force when the key is missing or its text is not an IPv4 address.
    quint32 v = def;
    if (o.contains(key)) {
        bool ok = false;
        const quint32 a = QHostAddress(o.value(key).toString()).toIPv4Address(&ok);
        if (ok) {
            v = a;
        }
    }
    putBE32(b, off, v);
}

QByteArray buildConfiguration(const QJsonObject& o, quint32 serial, const QHostAddress& ip)
{
    QByteArray b(kConfigSize, '\0');
    // A SerialNumber field overrides the serial argument for this word only; the default MAC
    // address below is still derived from the argument.
    putBE32(b, 0, quint32(jsonInt(o, QStringLiteral("SerialNumber"), serial)));

    quint32 flags = 0;
    const QJsonValue fv = o.value(QStringLiteral("SettingFlags"));
    // SettingFlags takes three forms. A list of names sets one bit per known name and ignores
    // unknown ones. Any other present value is read with jsonInt as the whole word, so a null
    // gives 0. A missing key gives the default set below.
    if (fv.isArray()) {
        for (const QJsonValue& n : fv.toArray()) {
            const int bit = settingBit(n.toString());
            if (bit >= 0) {
                flags |= 0x80000000u >> bit;
            }
        }
    } else if (!fv.isUndefined()) {
        flags = quint32(jsonInt(o, QStringLiteral("SettingFlags"), 0));
    } else {
        // Two valves fitted, inlets 1 and 2 in use, the Ethernet option.
        for (const char* n :
             {"Sol1Installed", "Sol2Installed", "Gas1Enabled", "Gas2Enabled", "EthernetInstalled"}) {
            // The default set is bits 0, 1, 16, 17 and 5, which gives 0xC400C000.
            flags |= 0x80000000u >> settingBit(QLatin1String(n));
        }
    }
    putBE32(b, 4, flags);
    putBE16(b, 8, quint32(jsonInt(o, QStringLiteral("FirmwareVersion"), 756)));
    putBE16(b, 10, 0);
    putBE32(b, 12, quint32(jsonInt(o, QStringLiteral("FirstRecord"), 0)));
    putBE32(b, 16, quint32(jsonInt(o, QStringLiteral("NextRecord"), 0)));
    putBE16(b, 20, quint32(jsonInt(o, QStringLiteral("VisualSpan"), 50)));
    putBE16(b, 22, quint32(jsonInt(o, QStringLiteral("AudioSpan"), 5)));
    putBE16(b, 24, quint32(jsonInt(o, QStringLiteral("AudioMin"), 90)));
    // Single-byte fields keep only the low 8 bits of the JSON value, so a BumpLow of 300 is stored
    // as 44.
    b[26] = char(jsonInt(o, QStringLiteral("BumpLow"), 50));
    b[27] = char(jsonInt(o, QStringLiteral("BumpHigh"), 150));
    b[28] = char(jsonInt(o, QStringLiteral("LCDContrast"), 20));
    b[29] = char(jsonInt(o, QStringLiteral("LowFlowPoint"), 21));
    // A locally administered MAC address derived from the serial number.
    const QByteArray mac =
        QByteArray::fromHex(o.value(QStringLiteral("MACAddress")).toString().remove(':').toLatin1());
    // A given MACAddress is used only if it decodes to exactly 6 bytes once colons are removed.
    // Otherwise the address is 02:56 followed by the serial's four bytes, most significant first;
    // serial 0x01020304 gives 02:56:01:02:03:04.
    for (int i = 0; i < 6; ++i) {
        b[30 + i] = mac.size() == 6 ? mac[i]
                                    : char(i < 2 ? (i == 0 ? 0x02 : 0x56) : (serial >> (8 * (5 - i))) & 0xFF);
    }
    putAddress(b, 36, o, QStringLiteral("IPAddress"), ip.toIPv4Address());
    putAddress(b, 40, o, QStringLiteral("GatewayAddress"), 0x7F000001);
    putAddress(b, 44, o, QStringLiteral("SubnetMask"), 0xFF000000);
    b[48] = 0;
    b[49] = char(jsonInt(o, QStringLiteral("IrDASpeedMask"), 63));
    putBE16(b, 50, quint32(jsonInt(o, QStringLiteral("AccessPIN"), 0)));

    const QJsonArray inlets = o.value(QStringLiteral("Inlets")).toArray();
    // Four 60-byte inlet blocks start at 52, 112, 172 and 232; the last ends at 292, where
    // CalInterval goes. A missing inlet reads as an empty object and gets a blank gas type and
    // default values.
    for (int i = 0; i < 4; ++i) {
        const int base = 52 + 60 * i;
        const QJsonObject in = inlets.at(i).toObject();
        putText(b, base, 16, in.value(QStringLiteral("GasType")).toString(), ' ');
        b[base + 16] = char(jsonInt(in, QStringLiteral("GasPriority"), 0));
        putBE16(b, base + 17, quint32(jsonInt(in, QStringLiteral("Reserved17"), 0)));
        b[base + 19] = char(jsonInt(in, QStringLiteral("Reserved19"), 0));
        const QJsonArray comps = in.value(QStringLiteral("Components")).toArray();
        for (int c = 0; c < 10; ++c) {
            const QJsonObject co = comps.at(c).toObject();
            const bool present = c < comps.size();
            // Components are stored in reverse, with component c in position 9 - c. With two
            // components, the first lands at base+38 and the second at base+36. Unused positions
            // hold 65535 and 255, and components past the tenth are ignored.
            putBE16(b, base + 20 + 2 * (9 - c),
                    present ? quint32(jsonInt(co, QStringLiteral("Concentration"), 0)) : 65535);
            b[base + 40 + (9 - c)] = char(present ? jsonInt(co, QStringLiteral("GasCode"), 255) : 255);
            b[base + 50 + (9 - c)] = char(present ? jsonInt(co, QStringLiteral("BumpDuration"), 30) : 255);
        }
    }
    b[292] = char(jsonInt(o, QStringLiteral("CalInterval"), 30));
    putText(b, 293, 24, o.value(QStringLiteral("DockDescription")).toString());
    b[317] = 0;
    putText(b, 318, 50, o.value(QStringLiteral("EmailRecipient")).toString());
    putText(b, 368, 50, o.value(QStringLiteral("EmailText")).toString());
    putAddress(b, 418, o, QStringLiteral("SMTPAddress"), 0);
    b[422] = char(jsonInt(o, QStringLiteral("PumpFlow"), 50));
    b[423] = char(jsonInt(o, QStringLiteral("MicGain"), 30));
    b[424] = char(jsonInt(o, QStringLiteral("ProtocolVersion"), 1));
    b[425] = char(jsonInt(o, QStringLiteral("DHCPDelay"), 0));
    putBE32(b, 426, quint32(jsonInt(o, QStringLiteral("AutoBumpTime1"), 2147483647)));
    putBE32(b, 430, quint32(jsonInt(o, QStringLiteral("AutoBumpTime2"), 2147483647)));
    putBE32(b, 434, quint32(jsonInt(o, QStringLiteral("AutoBumpTime3"), 2147483647)));
    for (int i = 438; i < kConfigSize; ++i) {
        b[i] = 'h';
    }
    return b;
}

// A record given byte for byte ("hex"), cut or padded with zeros to `size`.
static QByteArray rawRecord(const QJsonObject& o, int size)
{
    // fromHex skips characters that are not hex digits. resize then cuts longer input and pads
    // shorter input with zeros.
    QByteArray raw = QByteArray::fromHex(o.value(QStringLiteral("hex")).toString().toLatin1());
    raw.resize(size, '\0');
    return raw;
}

QByteArray buildTestRecord(const QJsonObject& o)
{
    // A "hex" field wins over every other field in the object.
    if (o.contains(QStringLiteral("hex"))) {
        return rawRecord(o, kTestRecordSize);
    }
    QByteArray b(kTestRecordSize, '\0');
    putBE32(b, 0, quint32(jsonInt(o, QStringLiteral("InstrumentSerial"), 0)));
    putBE32(b, 4, quint32(jsonTime(o, QStringLiteral("TestTime"), 0)));
    putBE32(b, 8, quint32(jsonTime(o, QStringLiteral("FullCalDate"), 0)));
    putBE16(b, 12, quint32(jsonInt(o, QStringLiteral("InstrumentVersion"), 0)));
    b[14] = char(jsonInt(o, QStringLiteral("InstrumentBattery"), 0));
    b[15] = char(jsonInt(o, QStringLiteral("RemindInterval"), 0));
    b[16] = char(jsonInt(o, QStringLiteral("AudioDbMin"), 0));
    b[17] = char(jsonInt(o, QStringLiteral("AudioDbMaxLeft"), 0));
    putBE16(b, 18, quint32(jsonInt(o, QStringLiteral("PassFailFlags"), 0)));
    const QJsonArray sensors = o.value(QStringLiteral("Sensors")).toArray();
    // A sensor whose Slot is missing or outside 0..kSlotCount-1 is skipped. A later entry for the
    // same slot overwrites an earlier one.
    for (const QJsonValue& sv : sensors) {
        const QJsonObject s = sv.toObject();
        const int slot = int(jsonInt(s, QStringLiteral("Slot"), -1));
        if (slot < 0 || slot >= kSlotCount) {
            continue;
        }
        // The table runs in reverse slot order: slot 0 fills entry 6 and slot 1 fills entry 5.
        const int e = 20 + kSensorEntrySize * (6 - slot); // entry 6 - slot
        putBE32(b, e + 0, quint32(jsonInt(s, QStringLiteral("SensorSerial"), 0)));
        putBE16(b, e + 4, quint32(jsonInt(s, QStringLiteral("TWAAlarm"), 0)));
        putBE16(b, e + 6, quint32(jsonInt(s, QStringLiteral("STELAlarm"), 0)));
        putBE16(b, e + 8, quint32(jsonInt(s, QStringLiteral("HighAlarm"), 0)));
        putBE16(b, e + 10, quint32(jsonInt(s, QStringLiteral("WarningAlarm"), 0)));
        putBE16(b, e + 12, quint32(jsonInt(s, QStringLiteral("Reserved12"), 0)));
        putBE16(b, e + 14, quint32(jsonInt(s, QStringLiteral("LowAlarm"), 0)));
        putBE16(b, e + 16, quint32(jsonInt(s, QStringLiteral("OldSpan"), 0)));
        putBE16(b, e + 18, quint32(jsonInt(s, QStringLiteral("CalGasValue"), 0)));
        putBE16(b, e + 20, quint32(jsonInt(s, QStringLiteral("MaxPossibleSpan"), 0)));
        putBE16(b, e + 22, quint32(jsonInt(s, QStringLiteral("BumpResponse"), 0)));
        b[e + 24] = char(jsonInt(s, QStringLiteral("BumpTime"), 0));
        b[e + 25] = char(jsonInt(s, QStringLiteral("T63"), 0));
        b[e + 26] = char(jsonInt(s, QStringLiteral("SensorType"), 0));
        b[e + 27] = char(jsonInt(s, QStringLiteral("GasPort"), 0));
        putBE16(b, e + 28, quint32(jsonInt(s, QStringLiteral("GasValue"), 0)));
        putBE16(b, e + 30, quint32(jsonInt(s, QStringLiteral("VOCRatio"), 0)));
        putBE16(b, e + 32, quint32(jsonInt(s, QStringLiteral("ExpiryDate"), 0)));
        putBE16(b, e + 34, quint32(jsonInt(s, QStringLiteral("SensorStatus"), 0)));
    }
    putBE16(b, 272, quint32(jsonInt(o, QStringLiteral("InstrumentFlags"), 0)));
    b[274] = char(jsonInt(o, QStringLiteral("AudioDbMaxRight"), 0));
    b[275] = char(jsonInt(o, QStringLiteral("VOCCode"), 0));
    return b;
}

// Default sensors of an instrument that names none: O2, LEL, CO and H2S.
static QJsonArray defaultSensors()
{
    QJsonArray a;
    // These keys are lowercase to match buildInstrumentImage's sensor reader, not the capitalised
    // keys buildTestRecord reads. Slots 2 and 5 are left out, so they stay empty.
    auto add = [&](int slot, int type, int serial, int low, int warn, int high, int stel, int twa, int cal) {
        QJsonObject s;
        s[QStringLiteral("slot")] = slot;
        s[QStringLiteral("type")] = type;
        s[QStringLiteral("serial")] = serial;
        s[QStringLiteral("lowAlarm")] = low;
        s[QStringLiteral("warningAlarm")] = warn;
        s[QStringLiteral("highAlarm")] = high;
        s[QStringLiteral("stelAlarm")] = stel;
        s[QStringLiteral("twaAlarm")] = twa;
        s[QStringLiteral("calGas")] = cal;
        a.append(s);
    };
    add(0, 11, 100001, 195, 0, 235, 0, 0, 209);
    add(1, 21, 100002, 0, 10, 20, 0, 0, 50);
    add(3, 81, 100003, 0, 35, 200, 400, 35, 100);
    add(4, 101, 100004, 0, 10, 15, 15, 10, 25);
    return a;
}

QByteArray buildInstrumentImage(const QJsonObject& in)
{
    QByteArray img(kImageSize, '\0');
    // Decoded bytes are returned as they are, after being cut or zero-padded to kImageSize, and
    // every other key in the object is ignored.
    if (in.contains(QStringLiteral("imageHex"))) {
        QByteArray raw = QByteArray::fromHex(in.value(QStringLiteral("imageHex")).toString().toLatin1());
        raw.resize(kImageSize, '\0');
        return raw;
    }
    // Unit memory. Bytes not named below carry a recognisable pattern so that a write-back that
    // loses or moves them shows.
    for (int i = 0; i < kUnitSize; ++i) {
        // Byte i is (7i + 3) modulo 256, so byte 0 is 3 and byte 1 is 10. The named fields below
        // overwrite their own bytes.
        img[i] = char((i * 7 + 3) & 0xFF);
    }
    img[3] = char(jsonInt(in, QStringLiteral("statusFlags"), 0));
    putLE32(img, 4, quint32(jsonInt(in, QStringLiteral("serial"), 123456)));
    putLE16(img, 8, quint32(jsonInt(in, QStringLiteral("firmwareVersion"), 110)));
    // Time fields go through jsonTime, so ISO strings are accepted; the defaults are raw second
    // counts.
    putLE32(img, 12, quint32(jsonTime(in, QStringLiteral("turnOnTime"), 800000000)));
    putLE32(img, 16, quint32(jsonInt(in, QStringLiteral("runTime"), 3600)));
    putLE16(img, 20, quint32(jsonInt(in, QStringLiteral("backlightTimeout"), 10)));
    putLE16(img, kUnitPinOffset, quint32(jsonInt(in, QStringLiteral("pin"), 0)));
    putLE16(img, 32, quint32(jsonInt(in, QStringLiteral("securityBeep"), 0)));
    putLE16(img, 34, quint32(jsonInt(in, QStringLiteral("sampleInterval"), 60)));
    putLE32(img, 36, quint32(jsonTime(in, QStringLiteral("lastCal"), 790000000)));
    putLE32(img, 40, quint32(jsonTime(in, QStringLiteral("lastBump"), 795000000)));
    // The default options word has bits 22, 11 and 10 set, which is 0x00400C00.
    putLE32(img, 52, quint32(jsonInt(in, QStringLiteral("options"), (1u << 22) | (1u << 10) | (1u << 11))));
    putLE16(img, 56, quint32(jsonInt(in, QStringLiteral("calReminder"), 180)));
    putLE16(img, 58, quint32(jsonInt(in, QStringLiteral("bumpReminder"), 30)));
    putLE16(img, 60, quint32(jsonInt(in, QStringLiteral("serviceReminder"), 365)));
    img[62] = char(jsonInt(in, QStringLiteral("stelPeriod"), 15));
    img[63] = char(jsonInt(in, QStringLiteral("twaPeriod"), 8));
    putLE32(img, 64, quint32(jsonTime(in, QStringLiteral("lastService"), 780000000)));

    // Sensor slots: empty slots hold type 0.
    for (int s = 0; s < kSlotCount; ++s) {
        const int base = kUnitSize + kSlotSize * s;
        for (int i = 0; i < kSlotSize; ++i) {
            // Each slot gets its own pattern (5i + s + 1) so that data copied into the wrong slot
            // shows. Bytes 2 and 3 (flags and type) are then cleared, which marks the slot empty
            // until a sensor below fills it.
            img[base + i] = char((i * 5 + s + 1) & 0xFF);
        }
        img[base + 2] = 0;
        img[base + 3] = 0;
    }
    // A "sensors" key replaces the defaults entirely, so an empty array gives an instrument with
    // no sensors.
    const QJsonArray sensors = in.contains(QStringLiteral("sensors"))
                                   ? in.value(QStringLiteral("sensors")).toArray()
                                   : defaultSensors();
    for (const QJsonValue& v : sensors) {
        const QJsonObject s = v.toObject();
        const int slot = int(jsonInt(s, QStringLiteral("slot"), -1));
        if (slot < 0 || slot >= kSlotCount) {
            continue;
        }
        const int base = kUnitSize + kSlotSize * slot;
        // A listed sensor gets flags 0x20 unless told otherwise. Its type defaults to 0, which
        // buildSessions counts as an empty slot.
        img[base + 2] = char(jsonInt(s, QStringLiteral("flags"), 0x20));
        img[base + 3] = char(jsonInt(s, QStringLiteral("type"), 0));
        putLE32(img, base + 4, quint32(jsonInt(s, QStringLiteral("serial"), 0)));
        putLE32(img, base + 8, quint32(jsonTime(s, QStringLiteral("lastSpan"), 790000000)));
        putLE32(img, base + 12, quint32(jsonTime(s, QStringLiteral("lastZero"), 790000000)));
        putLE16(img, base + 16, quint32(jsonInt(s, QStringLiteral("lowAlarm"), 0)));
        putLE16(img, base + 20, quint32(jsonInt(s, QStringLiteral("warningAlarm"), 0)));
        putLE16(img, base + 22, quint32(jsonInt(s, QStringLiteral("highAlarm"), 0)));
        putLE16(img, base + 24, quint32(jsonInt(s, QStringLiteral("stelAlarm"), 0)));
        putLE16(img, base + 26, quint32(jsonInt(s, QStringLiteral("twaAlarm"), 0)));
        putLE16(img, base + 44, quint32(jsonInt(s, QStringLiteral("calGas"), 0)));
        putLE16(img, base + 54, quint32(jsonInt(s, QStringLiteral("calFrom"), 0)));
        putLE16(img, base + 56, quint32(jsonInt(s, QStringLiteral("calTo"), 0)));
        putLE16(img, base + 126, quint32(jsonInt(s, QStringLiteral("t63"), 20)));
        putLE32(img, base + 136, quint32(jsonTime(s, QStringLiteral("lastBump"), 795000000)));
        putLE32(img, base + 144, quint32(jsonTime(s, QStringLiteral("manufactured"), 700000000)));
        putLE32(img, base + 148, quint32(jsonTime(s, QStringLiteral("warrantyEnd"), 900000000)));
        putLE16(img, base + 208, quint32(jsonInt(s, QStringLiteral("vocFactor"), 100)));
        img[base + 224] = char(jsonInt(s, QStringLiteral("vocCode"), 0));
    }
    // The 384 bytes no command reads or writes.
    for (int i = 2056; i < kScreensOffset; ++i) {
        img[i] = 0;
    }
    const QJsonArray screens = in.value(QStringLiteral("screens")).toArray();
    for (int k = 0; k < 8; ++k) {
        // Each of the eight screens takes 16 bytes. Up to 15 bytes of text are written with ' ' as
        // filler and byte 15 is always zero. Screens not in the list are called "Screen 1" to
        // "Screen 8".
        const QString text =
            k < screens.size() ? screens.at(k).toString() : QStringLiteral("Screen %1").arg(k + 1);
        putText(img, kScreensOffset + 16 * k, 15, text, ' ');
        img[kScreensOffset + 16 * k + 15] = 0;
    }
    return img;
}

// The entries under `key`: the array given, or as many entries made by `make` (from the index) as
// the number given (none when the key is missing).
template <typename Make> static QJsonArray listOrCount(const QJsonObject& in, const QString& key, Make make)
{
    const QJsonValue v = in.value(key);
    // An array is used as given. A number, or a numeric string, n produces n generated entries. A
    // missing key gives 0 and a negative count gives none.
    if (v.isArray()) {
        return v.toArray();
    }
    QJsonArray list;
    const int n = int(jsonInt(in, key, 0));
    for (int i = 0; i < n; ++i) {
        list.append(make(i));
    }
    return list;
}

static int slotType(const QByteArray& image, int slot)
{
    // Byte 3 of a slot is where buildInstrumentImage stores the sensor type.
    return quint8(image[kUnitSize + kSlotSize * slot + 3]);
}

QList<QByteArray> buildEventRecords(const QJsonObject& in)
{
    QList<QByteArray> out;
    // Generated events start one hour apart from 800000000, with durations 30, 31, 32 and so on.
    const QJsonArray list = listOrCount(in, QStringLiteral("events"), [](int i) {
        QJsonObject e;
        e[QStringLiteral("start")] = 800000000 + 3600 * i;
        e[QStringLiteral("duration")] = 30 + i;
        return e;
    });
    // The image is rebuilt from the same object so that each event's six type bytes match the
    // instrument's first six slots.
    const QByteArray image = buildInstrumentImage(in);
    for (int i = 0; i < list.size(); ++i) {
        const QJsonObject e = list.at(i).toObject();
        if (e.contains(QStringLiteral("hex"))) {
            out.append(rawRecord(e, kEventSize));
            continue;
        }
        QByteArray r(kEventSize, '\0');
        // An explicit event without a start time gets the same hourly default as a generated one.
        putLE32(r, 0, quint32(jsonTime(e, QStringLiteral("start"), 800000000 + 3600 * i)));
        putLE16(r, 4, quint32(jsonInt(e, QStringLiteral("duration"), 30)));
        const QJsonArray mins = e.value(QStringLiteral("min")).toArray();
        const QJsonArray maxs = e.value(QStringLiteral("max")).toArray();
        const QJsonArray avgs = e.value(QStringLiteral("avg")).toArray();
        for (int s = 0; s < 6; ++s) {
            r[6 + s] = char(slotType(image, s));
            // The min, max and avg lists may be short or missing. Missing values default to 2s for
            // min, 100 + 10s + i for max and 50 + s for avg; for event 1, slot 2 gets 4, 121 and
            // 52. A list entry that is not an integer gives 0.
            putLE16(r, 12 + 2 * s, quint32(mins.size() > s ? mins.at(s).toInt() : s * 2));
            putLE16(r, 24 + 2 * s, quint32(maxs.size() > s ? maxs.at(s).toInt() : 100 + s * 10 + i));
            putLE16(r, 36 + 2 * s, quint32(avgs.size() > s ? avgs.at(s).toInt() : 50 + s));
        }
        out.append(r);
    }
    return out;
}

QList<SimSession> buildSessions(const QJsonObject& in, const QByteArray& image)
{
    QList<SimSession> out;
    const QJsonArray list = listOrCount(in, QStringLiteral("sessions"), [](int i) {
        QJsonObject s;
        s[QStringLiteral("number")] = i + 1;
        s[QStringLiteral("records")] = 5;
        return s;
    });
    int sensorsPresent = 0;
    // Types 0 and 254 count as absent. The remaining count among the first six slots is each
    // session's default sensor count, which sets the record size; the default sensors give 4.
    for (int s = 0; s < 6; ++s) {
        const int t = slotType(image, s);
        if (t != 0 && t != 254) {
            ++sensorsPresent;
        }
    }
    for (int i = 0; i < list.size(); ++i) {
        const QJsonObject s = list.at(i).toObject();
        SimSession ses;
        // Only the low 8 bits are kept, so 257 becomes 1. The same number goes into header byte 9,
        // record byte 3 and the default location.
        ses.number = int(jsonInt(s, QStringLiteral("number"), i + 1)) & 0xFF;
        const int nSensors = int(jsonInt(s, QStringLiteral("sensors"), sensorsPresent));
        const int nRecords = int(jsonInt(s, QStringLiteral("records"), 5));
        const int interval = int(jsonInt(s, QStringLiteral("interval"), 60));
        const quint32 start = quint32(jsonTime(s, QStringLiteral("start"), 800000000 + 86400 * i));
        QByteArray h(kSessionHeaderSize, '\0');
        h[9] = char(ses.number);
        // The header copies the instrument's identity from the image: its firmware version (offset
        // 8), serial (4) and options (52).
        putLE16(h, 10, getLE16(image, 8));
        putLE32(h, 12, getLE32(image, 4));
        putLE32(h, 16, getLE32(image, 52));
        putLE32(h, 20, start);
        // Stop defaults to start plus interval × records; the defaults give 60 × 5 = 300 seconds.
        putLE32(h, 24, quint32(jsonTime(s, QStringLiteral("stop"), start + quint32(interval * nRecords))));
        for (int slot = 0; slot < 6; ++slot) {
            const int base = kUnitSize + kSlotSize * slot;
            putLE32(h, 28 + 4 * slot, getLE32(image, base + 4));
            for (int k = 0; k < 5; ++k) {
                // Five placeholder words per slot, 10k + slot, so slot 2 gets 2, 12, 22, 32 and
                // 42.
                putLE16(h, 52 + 10 * slot + 2 * k, quint32(10 * k + slot));
            }
            // Each slot's 12-byte alarm block holds the low alarm twice, then the warning, high,
            // STEL and TWA alarms, read from slot offsets 16, 20, 22, 24 and 26.
            putLE16(h, 112 + 12 * slot + 0, getLE16(image, base + 16));
            putLE16(h, 112 + 12 * slot + 2, getLE16(image, base + 16));
            putLE16(h, 112 + 12 * slot + 4, getLE16(image, base + 20));
            putLE16(h, 112 + 12 * slot + 6, getLE16(image, base + 22));
            putLE16(h, 112 + 12 * slot + 8, getLE16(image, base + 24));
            putLE16(h, 112 + 12 * slot + 10, getLE16(image, base + 26));
            // The last zero time (slot offset 12) goes to 196 and the last span time (offset 8) to
            // 220.
            putLE32(h, 196 + 4 * slot, getLE32(image, base + 12));
            putLE32(h, 220 + 4 * slot, getLE32(image, base + 8));
            h[244 + slot] = char(slotType(image, slot));
        }
        h[250] = char(jsonInt(s, QStringLiteral("alarmFlags"), 0));
        // The values pass through qint16 so that negatives keep their 16-bit two's complement
        // form; -5 is stored as 0xFFFB.
        putLE16(h, 252, quint32(qint16(jsonInt(s, QStringLiteral("minTemp"), 18))));
        putLE16(h, 254, quint32(qint16(jsonInt(s, QStringLiteral("maxTemp"), 24))));
        // announcedRecords only sets the count claimed in the header. The number of records
        // actually built always comes from nRecords, so the two can be made to disagree.
        putLE16(h, 256, quint32(jsonInt(s, QStringLiteral("announcedRecords"), nRecords)));
        h[258] = char(nSensors);
        h[259] = char(jsonInt(s, QStringLiteral("vocCode"), 0));
        putLE16(h, 260, quint32(interval));
        putText(h, 264, 16, s.value(QStringLiteral("user")).toString(QStringLiteral("Operator")));
        putText(h, 280, 16,
                s.value(QStringLiteral("location")).toString(QStringLiteral("Site %1").arg(ses.number)));
        ses.header = h;
        for (int r = 0; r < nRecords; ++r) {
            // A record is 8 bytes plus 16 per sensor, using the session's sensor count rather than
            // the image's, so 4 sensors give 72 bytes. Bytes 12 to 15 of each sensor entry stay
            // zero.
            QByteArray rec(8 + 16 * nSensors, '\0');
            // Byte 0 cycles through 84 to 88 and byte 1 through 40, 39 and 38, so consecutive
            // records differ.
            rec[0] = char(20 + 64 + (r % 5));
            rec[1] = char(40 - (r % 3));
            rec[2] = 0;
            rec[3] = char(ses.number);
            for (int k = 0; k < nSensors; ++k) {
                const int o = 8 + 16 * k;
                putLE16(rec, o + 0, quint32(100 + r + k));
                putLE16(rec, o + 2, quint32(r + k));
                putLE16(rec, o + 4, quint32(50 + r));
                putLE16(rec, o + 6, quint32(k));
                putLE16(rec, o + 8, quint32(k + 1));
                putLE16(rec, o + 10, 0);
            }
            ses.records.append(rec);
        }
        out.append(ses);
    }
    return out;
}

} // namespace vx8::sim
