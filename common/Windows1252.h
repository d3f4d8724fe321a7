#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace vx8 {

// The Windows-1252 single-byte code page: the encoding of settings files written by single-byte
// programs and of the dock's own text fields.
//
// 0x00-0x7F and 0xA0-0xFF are the same code points; 0x80-0x9F hold the typographic characters
// (euro sign, quotes, dashes, ...). The five bytes the code page leaves unassigned (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) decode to the control characters of the same number and encode back to
// themselves, so decoding and encoding any byte string gives back the same bytes.
QString fromWindows1252(QByteArrayView bytes);

// Characters the code page cannot hold become '?'; lossless (when given) tells whether none did.
// A character outside the Basic Multilingual Plane is one '?'.
QByteArray toWindows1252(QStringView text, bool* lossless = nullptr);

// True when every character of the text has a byte in the code page.
bool fitsWindows1252(QStringView text);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(QByteArrayView bytes);

} // namespace vx8
