/*
 * Converts between UTF-16 text and the Windows-1252 code page. Bytes outside 0x80-0x9F map to the
 * code point of the same number, and the 32 bytes of that range go through the High table in both
 * directions. byteOf is the one test for whether a unit can be encoded, and both toWindows1252 and
 * fitsWindows1252 rely on it. isValidUtf8 stands apart: a strict decoder that only checks
 * well-formedness.
 */
#include "Windows1252.h"

#include <array>

namespace vx8 {

namespace {

// The characters of 0x80-0x9F; the unassigned bytes map to the control character of their number.
constexpr std::array<char16_t, 32> High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

// The byte of one UTF-16 unit, or -1 when the code page has none.
int byteOf(char16_t c)
{
    // Both ranges are identity. Units 0x80-0x9F fall through to the table search, where only the
    // five control characters kept in it find themselves.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        return int(c);
    }
    for (std::size_t i = 0; i < High.size(); ++i) {
        if (High[i] == c) {
            return int(0x80 + i);
        }
    }
    return -1;
}

} // namespace

QString fromWindows1252(QByteArrayView bytes)
{
    // Each byte decodes to exactly one BMP character, so the output has the input's length.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        dst[i] = QChar(b >= 0x80 && b < 0xA0 ? High[b - 0x80] : char16_t(b));
    }
    return out;
}

QByteArray toWindows1252(QStringView text, bool* lossless)
{
    QByteArray out;
    out.reserve(text.size());
    bool exact = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const int b = byteOf(c);
        if (b >= 0) {
            out += char(b);
            continue;
        }
        exact = false;
        out += '?';
        // A surrogate pair is one character: one '?'.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        }
    }
    if (lossless) {
        *lossless = exact;
    }
    return out;
}

bool fitsWindows1252(QStringView text)
{
    for (QChar c : text) {
        if (byteOf(c.unicode()) < 0) {
            return false;
        }
    }
    return true;
}

bool isValidUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if ((b & 0xE0) == 0xC0) {
            extra = 1, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, cp = b & 0x07, min = 0x10000;
        } else {
            // Continuation bytes 0x80-0xBF and the bytes 0xF8-0xFF start no sequence.
            return false;
        }
        // The last continuation byte sits at i + extra, so that index must be below n. For a lead
        // byte 0xE2 at i = n - 2, extra is 2 and i + 2 equals n: the sequence is cut short and
        // rejected.
        if (i + extra >= n) { // cut short
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            const unsigned char c = p[i + k];
            if ((c & 0xC0) != 0x80) {
                return false;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // min rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Surrogates and
        // values past U+10FFFF are not Unicode scalar values.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

} // namespace vx8
