/*
 * Turns gas codes, raw sensor integers, serials, durations and IP texts into display text. Integer
 * helpers do all numeric formatting. fixedText gives fixed decimals with half-away rounding.
 * roundedText gives whole numbers with ties to even. zeroPadded gives padded digits. readingText
 * picks a helper and a unit per code range, and formatReading falls back to an initial text when
 * no number applies. The three public reading formatters differ only in that initial text and in
 * which raw values count as shown.
 */
#include "common/Formatting.h"

#include <QLocale>

#include <QStringList>

#include <algorithm>

namespace vx8 {

namespace {

bool inRange(int code, int low, int high)
{
    return code >= low && code <= high;
}

QString unknownGas(int code)
{
    return QStringLiteral("Unknown (%1)").arg(code);
}

// Pads to a minimum width only; a longer text comes back whole.
QString padLeft(const QString& text, int width)
{
    return text.size() >= width ? text : QString(width - text.size(), QLatin1Char(' ')) + text;
}

// raw / divisor with the given number of decimals, blank-padded on the left to width ("%W.Df").
// Works on the integer so that no binary fraction gets in the way: where the quotient has more
// decimals than shown (a divisor of 1000 shown with two), the last digit is rounded half away from
// zero, so 1005 / 1000 reads "1.01".
QString fixedText(qint64 raw, int divisor, int decimals, int width)
{
    // Example: fixedText(1005, 1000, 2, 2). Here scale is 100 and numerator 100500. The quotient
    // is 100 with remainder 500, and 2*500 >= 1000 rounds it to 101. The text is "1" + separator +
    // "01".
    qint64 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const bool negative = raw < 0;
    // Negating in unsigned arithmetic gives the magnitude even for the most negative qint64, with
    // no signed overflow.
    const quint64 magnitude = negative ? quint64(0) - quint64(raw) : quint64(raw);
    const quint64 numerator = magnitude * quint64(scale);
    quint64 quotient = numerator / quint64(divisor);
    if (2 * (numerator % quint64(divisor)) >= quint64(divisor))
        ++quotient;
    // The sign comes from raw, not from the rounded result. So raw -1 over 1000 with two decimals
    // reads "-0.00".
    QString text = negative ? QStringLiteral("-") : QString();
    text += QString::number(quotient / quint64(scale));
    if (decimals > 0) {
        text += DecimalSeparator();
        // The fraction is zero-filled to the number of decimals, so a remainder of 1 with two
        // decimals is "01".
        text += QStringLiteral("%1").arg(quotient % quint64(scale), decimals, 10, QLatin1Char('0'));
    }
    return padLeft(text, width);
}

// raw / divisor rounded to the nearest integer, ties to even, right-aligned in width ("%W.1d").
QString roundedText(qint64 raw, int divisor, int width)
{
    const bool negative = raw < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(raw) : quint64(raw);
    // Example: 25/10 gives quotient 2 and twice 10, a tie; 2 is even and stays. 35/10 gives 3,
    // which is odd, so it becomes 4.
    quint64 quotient = magnitude / quint64(divisor);
    const quint64 twice = 2 * (magnitude % quint64(divisor));
    if (twice > quint64(divisor) || (twice == quint64(divisor) && (quotient & 1)))
        ++quotient;
    // A value that rounds to zero drops its minus sign, so -4/10 reads "0".
    QString text = (negative && quotient != 0) ? QStringLiteral("-") : QString();
    text += QString::number(quotient);
    return padLeft(text, width);
}

// Names the public formatter that asks. Only Reading changes the format, for codes 30-39 and
// 180-189.
enum class Variant
{
    Value,
    Edit,
    Reading
};

// The number and unit text of a reading, or an empty number for codes that show none.
struct ReadingText
{
    QString number;
    QString unit;
};

// Example: code 11 with raw 209 gives divisor 10, so the number is "20.9" and the unit is " %".
// Codes that match no range give an empty number.
ReadingText readingText(int raw, int code, Variant variant)
{
    const int divisor = GasDivisor(code);
    const QString percent = QStringLiteral(" %");
    const QString ppm = QStringLiteral(" ppm");
    if (inRange(code, 10, 19))
        return {fixedText(raw, divisor, 1, 2), percent};
    if (inRange(code, 20, 29) || code == 40)
        return {roundedText(raw, divisor, 3), percent};
    if (inRange(code, 30, 39)) {
        if (variant == Variant::Reading)
            return {fixedText(raw, divisor, 1, 2), ppm};
        return {roundedText(raw, divisor, 2), ppm};
    }
    if (code == 41 || inRange(code, 70, 79))
        return {fixedText(raw, divisor, 2, 2), percent};
    if (inRange(code, 140, 149))
        return {fixedText(raw, divisor, 2, 2), ppm};
    if (inRange(code, 80, 139) || inRange(code, 150, 209)) {
        if (variant == Variant::Reading && inRange(code, 180, 189))
            return {fixedText(raw, divisor, 2, 2), ppm};
        return {fixedText(raw, divisor, 1, 2), ppm};
    }
    return {};
}

// The initial text appears when the caller hides the number or when the code has no number format.
QString formatReading(int raw, int code, bool appendUnit, Variant variant, const QString& initial,
                      bool showNumber)
{
    if (!showNumber)
        return initial;
    const ReadingText reading = readingText(raw, code, variant);
    if (reading.number.isEmpty())
        return initial;
    return appendUnit ? reading.number + reading.unit : reading.number;
}

// printf-style "%W.Wd": at least width digits, zero-padded, a minus sign in front when negative.
QString zeroPadded(qint64 value, int width)
{
    const bool negative = value < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    QString digits = QString::number(magnitude);
    if (digits.size() < width)
        digits.prepend(QString(width - digits.size(), QLatin1Char('0')));
    return negative ? QStringLiteral("-") + digits : digits;
}

QString serialText(qint64 value, int width, const char* invalid)
{
    const QString text = zeroPadded(value, width);
    // A text longer than width means a minus sign or too many digits. Example: -5 at width 6 is
    // "-000005", 7 characters, so the result is invalid.
    return text.size() > width ? QString::fromLatin1(invalid) : text;
}

bool isAsciiDigit(QChar c)
{
    // Restricts digits to '0'-'9', so digits of other scripts are rejected.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

template <typename Byte> qsizetype copyText(std::span<Byte> buffer, const QString& text)
{
    if (buffer.empty())
        return 0;
    // toLatin1 turns characters outside Latin-1 into '?'.
    const QByteArray bytes = text.toLatin1();
    // One slot is held back for the zero terminator. Example: a buffer of 4 and "ABCDE" copies 3
    // characters.
    const qsizetype count = std::min<qsizetype>(bytes.size(), qsizetype(buffer.size()) - 1);
    for (qsizetype i = 0; i < count; ++i)
        buffer[size_t(i)] = Byte(bytes[i]);
    buffer[size_t(count)] = Byte(0);
    return count;
}

} // namespace

QString DecimalSeparator()
{
    // A default-constructed QLocale is read on each call, so a new default locale applies to the
    // next formatted number.
    return QLocale().decimalPoint();
}

QString GasName(int code)
{
    if (inRange(code, 10, 19))
        return QStringLiteral("O2");
    // Order matters: 28 and 41 are tested before the 20-29 LEL range, and 83 and 84 before the
    // 80-99 CO range.
    if (code == 28 || code == 41)
        return QStringLiteral("CH4");
    if (inRange(code, 20, 29) || code == 42)
        return QStringLiteral("LEL");
    if (inRange(code, 30, 39))
        return QStringLiteral("VOC");
    if (code == 40)
        return QStringLiteral("EX");
    if (inRange(code, 70, 79))
        return QStringLiteral("CO2");
    if (code == 83)
        return QStringLiteral("CO+");
    if (code == 84)
        return QStringLiteral("CO-");
    if (inRange(code, 80, 99))
        return QStringLiteral("CO");
    if (inRange(code, 100, 119))
        return QStringLiteral("H2S");
    if (inRange(code, 120, 129))
        return QStringLiteral("SO2");
    if (inRange(code, 130, 139))
        return QStringLiteral("Cl2");
    if (inRange(code, 140, 149))
        return QStringLiteral("ClO2");
    if (inRange(code, 150, 159))
        return QStringLiteral("NO2");
    if (inRange(code, 160, 169))
        return QStringLiteral("NO");
    if (inRange(code, 170, 179))
        return QStringLiteral("NH3");
    if (inRange(code, 180, 189))
        return QStringLiteral("PH3");
    if (inRange(code, 190, 199))
        return QStringLiteral("HCN");
    return unknownGas(code);
}

int GasDivisor(int code)
{
    if (code == 41 || inRange(code, 70, 79))
        return 1000;
    if (inRange(code, 140, 149))
        return 100;
    return 10;
}

double GasResolution(int code)
{
    if (inRange(code, 0, 9) || inRange(code, 41, 79) || inRange(code, 140, 149) || inRange(code, 210, 255))
        return 0.01;
    if (inRange(code, 20, 29))
        return 1.0;
    return 0.1;
}

QString GasUnit(int code)
{
    if (inRange(code, 10, 29) || code == 41 || inRange(code, 70, 79))
        return QStringLiteral("%");
    return QStringLiteral("ppm");
}

int GasDecimals(int code)
{
    if (inRange(code, 20, 29))
        return 0;
    if (code == 41 || inRange(code, 70, 79) || inRange(code, 140, 149))
        return 2;
    return 1;
}

int GasCodeOfName(const QString& name)
{
    const QString folded = name.toLower().trimmed();
    int code = 0;
    // Each test is separate and a later match overwrites code. The listed names differ, so at most
    // one of them matches.
    if (name == QLatin1String("O2"))
        code = 11;
    if (name == QLatin1String("CO") || folded == QLatin1String("co_duo"))
        code = 81;
    if (name == QLatin1String("CO+"))
        code = 83;
    if (name == QLatin1String("CO-"))
        code = 84;
    if (name == QLatin1String("H2S") || folded == QLatin1String("h2s_duo"))
        code = 101;
    if (name == QLatin1String("SO2"))
        code = 121;
    if (name == QLatin1String("CL2"))
        code = 131;
    if (name == QLatin1String("CLO2"))
        code = 141;
    if (name == QLatin1String("NH3"))
        code = 171;
    if (name == QLatin1String("NO2"))
        code = 151;
    if (name == QLatin1String("PH3"))
        code = 181;
    if (name == QLatin1String("HCN"))
        code = 191;
    if (name == QLatin1String("LEL"))
        code = 21;
    if (name == QLatin1String("H2"))
        code = 201;
    if (name == QLatin1String("VOC"))
        code = 31;
    if (name == QLatin1String("CH4"))
        code = 41;
    if (name == QLatin1String("CO2"))
        code = 71;
    return code;
}

QString FormatGasValue(int raw, int code, bool appendUnit)
{
    // A raw value of 0 or below shows the initial text.
    const QString initial = inRange(code, 10, 40) ? QStringLiteral("N/A") : QStringLiteral("Disabled");
    return formatReading(raw, code, appendUnit, Variant::Value, initial, raw > 0);
}

QString FormatGasEditText(int raw, int code, bool appendUnit, bool* lowValue)
{
    // Set from the same test (raw <= 0) that hides the number, so a maroon edit always shows the
    // initial text.
    if (lowValue)
        *lowValue = raw <= 0;
    const QString initial =
        (inRange(code, 10, 29) || code == 40) ? QStringLiteral("N/A") : QStringLiteral("Disabled");
    return formatReading(raw, code, appendUnit, Variant::Edit, initial, raw > 0);
}

QString FormatGasReading(int raw, int code, bool appendUnit)
{
    // Only -999 hides the number; zero and negative readings are formatted.
    return formatReading(raw, code, appendUnit, Variant::Reading, QStringLiteral("N/A"), raw != NoReading);
}

QString FormatInstrSerial(qint64 serial)
{
    return serialText(serial, 9, "INVALID");
}

QString FormatSensorSerial(qint64 serial)
{
    return serialText(serial, 6, "INVALD");
}

QString FormatDockSerial(quint64 serial)
{
    // An unsigned serial cannot be negative, so only values above 99,999 get longer than five
    // digits.
    const QString text = QStringLiteral("%1").arg(serial, 5, 10, QLatin1Char('0'));
    return text.size() > 5 ? QStringLiteral("INVLD") : text;
}

QString FormatHundredths(quint16 value)
{
    // Example: 123 gives "1.23", and 5 gives "0.05".
    return fixedText(value, 100, 2, 2);
}

QString FormatFixed(qint64 raw, int divisor, int decimals, int width)
{
    // A divisor of 0 or below becomes 1, so nothing is divided by zero. The decimals are clamped
    // to 0-9, which keeps scale at 10^9 at most.
    return fixedText(raw, divisor <= 0 ? 1 : divisor, std::clamp(decimals, 0, 9), width);
}

namespace {
int valueLevelDecimals(int type)
{
    return type == 41 || inRange(type, 70, 79) ? 2 : 1;
}

int alarmLevelDecimals(int type)
{
    return type == 41 || inRange(type, 70, 79) || inRange(type, 140, 149) || inRange(type, 180, 189) ? 2 : 1;
}

QString levelText(int value, int type, int decimals, bool withUnit)
{
    // Example: value 209 of type 11 uses divisor 10 and reads "20.9", or "20.9 %" with the unit.
    const QString number = FormatFixed(value, GasDivisor(type), decimals, 2);
    if (!withUnit) {
        return number;
    }
    const bool percent = type == 41 || inRange(type, 10, 29) || inRange(type, 70, 79);
    return number + (percent ? QStringLiteral(" %") : QStringLiteral(" ppm"));
}
} // namespace

QString FormatGasValueLevel(int value, int sensorType, bool withUnit)
{
    return levelText(value, sensorType, valueLevelDecimals(sensorType), withUnit);
}

QString FormatAlarmLevel(int value, int sensorType, bool withUnit, bool* disabled)
{
    // The flag is set from the same test that picks "Disabled".
    if (disabled) {
        *disabled = value == 0;
    }
    if (value == 0) {
        return QStringLiteral("Disabled");
    }
    return levelText(value, sensorType, alarmLevelDecimals(sensorType), withUnit);
}

QString FormatDuration(qint64 seconds)
{
    const bool negative = seconds < 0;
    const quint64 total = negative ? quint64(0) - quint64(seconds) : quint64(seconds);
    // Width 2 is only a minimum. 3725 gives "01h 02m 05s", and 360000 gives "100h 00m 00s".
    const QString text = QStringLiteral("%1h %2m %3s")
                             .arg(total / 3600, 2, 10, QLatin1Char('0'))
                             .arg((total / 60) % 60, 2, 10, QLatin1Char('0'))
                             .arg(total % 60, 2, 10, QLatin1Char('0'));
    return negative ? QStringLiteral("-") + text : text;
}

int BitIsSet(quint8 value, int bitNumber)
{
    // The shift count is taken mod 32 as the processor does; "& 31" also maps negative numbers
    // onto 0..31 instead of shifting by a negative count.
    const quint32 bit = quint32(bitNumber) & 31u;
    // The byte is widened to 32 bits, so bit numbers 8-31 read zeros and give 0.
    return ((quint32(value) >> bit) & 1u) ? 1 : 0;
}

QString AddTrailingBackslash(const QString& text)
{
    if (text.endsWith(QLatin1Char('/')))
        return text;
    return text + QLatin1Char('/');
}

bool CheckIPAddress(QString& address)
{
    const QString& text = address;
    const qsizetype n = text.size();
    if (n < 1 || n > 15)
        return false;

    qsizetype dots[3] = {0, 0, 0}; // 1-based positions
    int dotCount = 0;
    // One pass rejects any character other than a digit or a dot. It counts every dot but records
    // only the first three, as 1-based positions.
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('.')) {
            if (dotCount < 3)
                dots[dotCount] = i + 1;
            ++dotCount;
        } else if (!isAsciiDigit(c)) {
            return false;
        }
    }
    if (dotCount != 3)
        return false;

    if (text.startsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char('.')) ||
        text.contains(QLatin1String("..")))
        return false;

    const auto between = [](qsizetype d, qsizetype low, qsizetype high) { return d >= low && d <= high; };
    if (!between(dots[0], 2, 4) || !between(dots[1] - dots[0], 2, 4) || !between(dots[2] - dots[1], 2, 4) ||
        !between(n - dots[2], 1, 3))
        return false;

    // A 1-based dot position equals the 0-based index of the next character. So starts are where
    // parts begin, and ends (dot position - 1) are exclusive.
    const qsizetype starts[4] = {0, dots[0], dots[1], dots[2]};
    const qsizetype ends[4] = {dots[0] - 1, dots[1] - 1, dots[2] - 1, n};
    QStringList parts;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int value = text.mid(starts[i], ends[i] - starts[i]).toInt(&ok, 10);
        if (!ok || value < 0 || value > 255)
            return false;
        // Re-printing the parsed value drops leading zeros ("010" becomes "10").
        parts << QString::number(value);
    }
    // The address is only rewritten once all four parts pass; any earlier return leaves it
    // unchanged.
    address = parts.join(QLatin1Char('.'));
    return true;
}

QString BytesToText(const QByteArray& bytes)
{
    // The length is passed explicitly, so zero bytes become characters instead of ending the text.
    return QString::fromLatin1(bytes.constData(), bytes.size());
}

QString ZBytesToText(const QByteArray& bytes, qsizetype highestIndex)
{
    // A negative highestIndex makes the limit zero or less, which gives an empty text.
    const qsizetype limit = std::min<qsizetype>(highestIndex + 1, bytes.size());
    qsizetype length = 0;
    while (length < limit && bytes.at(length) != '\0')
        ++length;
    return QString::fromLatin1(bytes.constData(), length);
}

qsizetype TextToBytes(std::span<char> buffer, const QString& text)
{
    return copyText(buffer, text);
}

qsizetype TextToBytes(std::span<quint8> buffer, const QString& text)
{
    return copyText(buffer, text);
}

} // namespace vx8
