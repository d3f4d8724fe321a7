/*
 * Parses a registry-export file once into an index of byte ranges, reads string values from those
 * ranges on demand, and builds edited copies of the bytes that change one value while every other
 * byte stays as it was. The constructor picks the encoding from the BOM or the bytes, then index()
 * records, per case-folded key, where new values go and every line range holding each value name.
 * value() and keys() decode from those ranges; setValue() and deleteValue() put the new file in
 * `out` and report Unchanged, Refused or Changed, never altering the document itself.
 */
#include "RegistryDocument.h"

#include "Windows1252.h"

#include <atomic>
#include <cstring>

namespace vx8 {

namespace {

const QString Header = QStringLiteral("Windows Registry Editor Version 5.00");
const QString RootPrefix = QStringLiteral("HKEY_LOCAL_MACHINE\\");

// Counts every construction from bytes (the default constructor does not count), across threads;
// parseCount() reads it.
std::atomic<quint64> g_parses{0};

QString fold(const QString& s)
{
    return s.toCaseFolded();
}

// A backslash makes the next character literal, so `a\\b` gives `a\b` and `\"` gives `"`; a
// backslash as the last character is kept.
QString unescape(QStringView s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u'\\' && i + 1 < s.size()) {
            out += s[++i];
        } else {
            out += s[i];
        }
    }
    return out;
}

// The inverse of unescape() for the two characters it treats specially: `C:\x` becomes `C:\\x`.
QString escape(const QString& s)
{
    QString out;
    out.reserve(s.size() + 2);
    for (QChar c : s) {
        if (c == u'\\' || c == u'"') {
            out += u'\\';
        }
        out += c;
    }
    return out;
}

// Reads a quoted string starting at s[pos] == '"'; pos ends after the closing quote.
// False when the quote is never closed.
bool readQuoted(QStringView s, qsizetype& pos, QString& out)
{
    if (pos >= s.size() || s[pos] != u'"') {
        return false;
    }
    const qsizetype start = ++pos;
    while (pos < s.size()) {
        // The escaped character is skipped, so an escaped quote never closes the string; pos may
        // step past the end, which ends the loop as unclosed.
        if (s[pos] == u'\\') {
            pos += 2;
            continue;
        }
        if (s[pos] == u'"') {
            out = unescape(s.mid(start, pos - start));
            ++pos;
            return true;
        }
        ++pos;
    }
    return false;
}

// True when the quoted string starting at s[0] == '"' is closed.
bool quoteClosed(QStringView s)
{
    // Same skip rule as readQuoted(), without building the text; index() uses it to decide whether
    // a quoted line is understood.
    for (qsizetype pos = 1; pos < s.size(); ++pos) {
        if (s[pos] == u'\\') {
            ++pos;
        } else if (s[pos] == u'"') {
            return true;
        }
    }
    return false;
}

// "name" = rest: the unescaped name and the text after '=' (leading blanks skipped).
bool splitValueLine(QStringView line, QString& name, QStringView& rest)
{
    qsizetype pos = 0;
    if (!readQuoted(line, pos, name)) {
        return false;
    }
    while (pos < line.size() && line[pos].isSpace()) {
        ++pos;
    }
    if (pos >= line.size() || line[pos] != u'=') {
        return false;
    }
    ++pos;
    while (pos < line.size() && line[pos].isSpace()) {
        ++pos;
    }
    rest = line.mid(pos);
    return true;
}

// hex(1) and hex(2) are the string and expandable-string types of the export format; any other
// type is not a string value here.
bool isHexString(QStringView rest)
{
    return rest.startsWith(u"hex(1):", Qt::CaseInsensitive) || rest.startsWith(u"hex(2):", Qt::CaseInsensitive);
}

// hex(1)/hex(2) data: comma-separated bytes, UTF-16LE text up to its terminating zero.
std::optional<QString> decodeHexString(QStringView data)
{
    // Example: "41,00,42,00,00,00" gives bytes 41 00 42 00 00 00 and the text "AB". Blanks, line
    // breaks and continuation backslashes are skipped; an empty field (",,"), a third digit in a
    // byte, any other character or an odd byte count fails.
    QByteArray raw;
    raw.reserve(data.size() / 3 + 1);
    int digits = 0;
    int current = 0;
    auto flush = [&]() -> bool {
        if (digits == 0) {
            return false;
        }
        raw += char(current);
        digits = 0;
        current = 0;
        return true;
    };
    for (QChar c : data) {
        const char16_t u = c.unicode();
        int v = -1;
        if (u >= u'0' && u <= u'9') v = u - u'0';
        else if (u >= u'a' && u <= u'f') v = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F') v = u - u'A' + 10;
        if (v >= 0) {
            if (++digits > 2) {
                return std::nullopt;
            }
            current = current * 16 + v;
        } else if (u == u',') {
            if (!flush()) {
                return std::nullopt;
            }
        } else if (!(c.isSpace() || u == u'\\')) {
            return std::nullopt;
        }
    }
    // The last byte has no comma after it.
    if (digits > 0) {
        flush();
    }
    if (raw.size() % 2 != 0) {
        return std::nullopt;
    }
    QString text;
    // The text stops at the first zero code unit; bytes after it are ignored.
    for (qsizetype i = 0; i + 1 < raw.size(); i += 2) {
        const char16_t u = char16_t(static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8));
        if (u == 0) {
            break;
        }
        text += QChar(u);
    }
    return text;
}

// Always writes hex(1), two bytes per UTF-16 unit plus a zero terminator: "A" becomes
// "hex(1):41,00,00,00".
QString hexString(const QString& text)
{
    static const char Digits[] = "0123456789abcdef";
    QString out = QStringLiteral("hex(1):");
    out.reserve(7 + (text.size() + 1) * 6);
    auto byte = [&](unsigned v) {
        if (!out.endsWith(u':')) {
            out += u',';
        }
        out += QLatin1Char(Digits[v >> 4]);
        out += QLatin1Char(Digits[v & 15]);
    };
    for (QChar c : text) {
        byte(c.unicode() & 0xFF);
        byte(c.unicode() >> 8);
    }
    byte(0);
    byte(0);
    return out;
}

// Characters a quoted string line cannot carry back unchanged.
bool needsHex(const QString& text)
{
    // Control characters other than tab, DEL and unpaired surrogates; a line break in a quoted
    // value would end its line early. A paired surrogate is skipped as one character.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if ((u < 0x20 && u != u'\t') || u == 0x7F) {
            return true;
        }
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                ++i;
                continue;
            }
            return true;
        }
        if (QChar::isLowSurrogate(u)) {
            return true;
        }
    }
    return false;
}

} // namespace

quint64 RegistryDocument::parseCount()
{
    return g_parses.load();
}

QString RegistryDocument::normaliseKey(QString key)
{
    key = key.trimmed();
    if (key.startsWith(RootPrefix, Qt::CaseInsensitive)) {
        key = key.mid(RootPrefix.size());
    }
    while (key.startsWith(u'\\')) {
        key.remove(0, 1);
    }
    while (key.endsWith(u'\\')) {
        key.chop(1);
    }
    return key;
}

RegistryDocument::RegistryDocument() = default;

RegistryDocument::RegistryDocument(QByteArray bytes) : m_bytes(std::move(bytes))
{
    ++g_parses;
    // A UTF-16LE file is recognised only by its BOM; bytes that are not valid UTF-8 fall back to
    // Windows-1252. m_bomSize lets indexing and appending skip the BOM.
    if (m_bytes.startsWith("\xFF\xFE")) {
        m_encoding = Encoding::Utf16Le;
        m_bomSize = 2;
    } else if (m_bytes.startsWith("\xEF\xBB\xBF")) {
        m_encoding = Encoding::Utf8Bom;
        m_bomSize = 3;
    } else if (isValidUtf8(m_bytes)) {
        m_encoding = Encoding::Utf8;
    } else {
        m_encoding = Encoding::Windows1252;
    }
    index();
}

QString RegistryDocument::decode(qsizetype begin, qsizetype end) const
{
    // begin and end are byte offsets; in UTF-16 an odd trailing byte is dropped.
    const QByteArrayView view(m_bytes.constData() + begin, end - begin);
    switch (m_encoding) {
    case Encoding::Utf16Le: {
        QString s(view.size() / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < s.size(); ++i) {
            s[i] = QChar(char16_t(static_cast<unsigned char>(view[2 * i]) |
                                  (static_cast<unsigned char>(view[2 * i + 1]) << 8)));
        }
        return s;
    }
    case Encoding::Windows1252:
        return fromWindows1252(view);
    default:
        return QString::fromUtf8(view);
    }
}

QByteArray RegistryDocument::encode(const QString& text, bool* lossless) const
{
    // Only the Windows-1252 path can report a loss; the UTF-16 and UTF-8 paths leave it true.
    if (lossless) {
        *lossless = true;
    }
    switch (m_encoding) {
    case Encoding::Utf16Le: {
        QByteArray out(text.size() * 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i) {
            out[2 * i] = char(text[i].unicode() & 0xFF);
            out[2 * i + 1] = char(text[i].unicode() >> 8);
        }
        return out;
    }
    case Encoding::Windows1252:
        return toWindows1252(text, lossless);
    default:
        // Lone surrogates are the only thing UTF-8 cannot carry; needsHex() keeps them out.
        return text.toUtf8();
    }
}

// The end of the line's text from pos; next is the start of the following line.
qsizetype RegistryDocument::lineEnd(qsizetype pos, qsizetype& next) const
{
    const qsizetype n = m_bytes.size();
    if (m_encoding == Encoding::Utf16Le) {
        // The newline is the byte pair 0A 00; stepping by two from pos (after the two-byte BOM)
        // keeps pairs aligned. The returned end excludes it, so a '\r' stays in the decoded line.
        for (qsizetype i = pos; i + 1 < n; i += 2) {
            if (m_bytes[i] == '\n' && m_bytes[i + 1] == 0) {
                next = i + 2;
                return i;
            }
        }
        next = n;
        return n;
    }
    const qsizetype i = m_bytes.indexOf('\n', pos);
    if (i < 0) {
        next = n;
        return n;
    }
    next = i + 1;
    return i;
}

bool RegistryDocument::endsWithNewline(qsizetype end) const
{
    // end is exclusive: true when the bytes just before it are a newline.
    if (m_encoding == Encoding::Utf16Le) {
        return end >= 2 && m_bytes[end - 2] == '\n' && m_bytes[end - 1] == 0;
    }
    return end >= 1 && m_bytes[end - 1] == '\n';
}

void RegistryDocument::index()
{
    // The line end new lines get: the file's first.
    {
        qsizetype next = 0;
        const qsizetype e = lineEnd(m_bomSize, next);
        // A file with no newline at all keeps the initial value of m_newline.
        if (e < m_bytes.size()) {
            const QString first = decode(m_bomSize, e);
            m_newline = first.endsWith(u'\r') ? QStringLiteral("\r\n") : QStringLiteral("\n");
        }
    }
    QString current; // folded name of the key whose section we are in; empty: none
    qsizetype pos = m_bomSize;
    const qsizetype n = m_bytes.size();
    while (pos < n) {
        qsizetype next = 0;
        const qsizetype end = lineEnd(pos, next);
        const QString text = decode(pos, end);
        const QStringView line = QStringView(text).trimmed();
        // A "[-...]" section ends the current one but indexes nothing, so its value lines are
        // skipped. A key seen in several sections merges into one index entry, and new values go
        // after its latest header or value.
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            current.clear();
            if (!line.startsWith(u"[-")) {
                const QString name = normaliseKey(line.mid(1, line.size() - 2).toString());
                current = fold(name);
                auto it = m_keys.find(current);
                if (it == m_keys.end()) {
                    it = m_keys.insert(current, KeyIndex{name, next, {}, {}});
                    m_keyOrder.append(current);
                }
                it->insertAt = next;
            }
            pos = next;
            continue;
        }
        QString name;
        QStringView rest;
        // Value lines count only inside an indexed section and only when quoted; blank lines,
        // comments and "@=" lines are passed over.
        if (!current.isEmpty() && line.startsWith(u'"') && splitValueLine(line, name, rest)) {
            Entry e{pos, next, false};
            bool known = true;
            if (rest.startsWith(u'"')) {
                known = quoteClosed(rest); // an unclosed quote is a line we do not understand
                e.isString = known;
            } else {
                // Other types may go on over lines that end in a backslash.
                QString data = rest.toString();
                QStringView last = line;
                while (last.endsWith(u'\\') && next < n) {
                    const qsizetype from = next;
                    const qsizetype to = lineEnd(from, next);
                    const QString more = decode(from, to);
                    data += u'\n' + more;
                    last = QStringView(data).mid(data.size() - more.size()).trimmed();
                    e.end = next;
                }
                // Data still going on at the end of the file would take in a line appended there.
                m_openAtEnd = last.endsWith(u'\\');
                // mid(7) drops the "hex(n):" prefix. A dword or other type is indexed with
                // isString false: value() gives nothing for it, yet it holds the name, so
                // setValue() replaces that line.
                e.isString = isHexString(rest) && decodeHexString(QStringView(data).mid(7)).has_value();
            }
            // An unclosed quoted line is not indexed and is passed over as one line.
            if (known) {
                KeyIndex& k = m_keys[current];
                const QString f = fold(name);
                auto it = k.entries.find(f);
                if (it == k.entries.end()) {
                    it = k.entries.insert(f, {});
                    k.names.append(f);
                }
                it->append(e);
                k.insertAt = e.end;
                // Jumps past any continuation lines so they are not read as values of their own.
                pos = e.end;
                continue;
            }
        }
        pos = next;
    }
}

std::optional<QString> RegistryDocument::entryValue(const Entry& e, QString* name) const
{
    // Re-decodes the entry's bytes; '\r' is removed so CRLF and LF files read alike. The name is
    // returned even for non-string entries, which keys() uses for the spelling.
    QString text = decode(e.begin, e.end);
    text.remove(u'\r');
    const qsizetype firstEnd = text.indexOf(u'\n');
    const QStringView line = QStringView(text).left(firstEnd < 0 ? text.size() : firstEnd).trimmed();
    QString n;
    QStringView rest;
    if (!splitValueLine(line, n, rest)) {
        return std::nullopt;
    }
    if (name) {
        *name = n;
    }
    if (!e.isString) {
        return std::nullopt;
    }
    if (rest.startsWith(u'"')) {
        qsizetype p = 0;
        QString value;
        if (readQuoted(rest, p, value)) {
            return value;
        }
        return std::nullopt;
    }
    // Hex data is the first line after its prefix plus the continuation lines, whose '\n' and
    // backslashes decodeHexString() skips.
    QString data = rest.mid(7).toString();
    if (firstEnd >= 0) {
        data += QStringView(text).mid(firstEnd);
    }
    return decodeHexString(data);
}

bool RegistryDocument::keyExists(const QString& key) const
{
    return m_keys.contains(fold(normaliseKey(key)));
}

std::optional<QString> RegistryDocument::value(const QString& key, const QString& name) const
{
    const auto k = m_keys.constFind(fold(normaliseKey(key)));
    if (k == m_keys.cend()) {
        return std::nullopt;
    }
    const auto e = k->entries.constFind(fold(name));
    if (e == k->entries.cend() || e->isEmpty()) {
        return std::nullopt;
    }
    // With duplicate lines of one name, the last one in the file counts.
    return entryValue(e->last(), nullptr);
}

// Keys in order of first appearance, each with the spelling of its first section; a value takes
// its name's spelling from its first line and its text from its last. Non-string values are left
// out, but a key without any string value is still listed.
QList<RegistryDocument::Key> RegistryDocument::keys() const
{
    QList<Key> out;
    for (const QString& f : m_keyOrder) {
        const KeyIndex& k = *m_keys.constFind(f);
        Key key{k.name, {}};
        for (const QString& n : k.names) {
            const QList<Entry>& list = *k.entries.constFind(n);
            QString spelling;
            entryValue(list.first(), &spelling);
            if (const auto v = entryValue(list.last(), nullptr)) {
                key.values.append({spelling, *v});
            }
        }
        out.append(key);
    }
    return out;
}

std::optional<QByteArray> RegistryDocument::valueLine(const QString& name, const QString& text) const
{
    bool nameFits = true;
    const QByteArray head = encode(QLatin1Char('"') + escape(name) + QStringLiteral("\"="), &nameFits);
    // A name has no hex form, so one that cannot be encoded exactly or needs hex refuses the edit.
    if (!nameFits || needsHex(name)) {
        return std::nullopt;
    }
    if (!needsHex(text)) {
        bool fits = true;
        const QByteArray quoted = encode(QLatin1Char('"') + escape(text) + QLatin1Char('"'), &fits);
        if (fits) {
            return head + quoted;
        }
    }
    // Text the quoted form cannot carry goes out as hex: "a\nb" becomes
    // hex(1):61,00,0a,00,62,00,00,00. Hex is ASCII, so its encoding always fits.
    return head + encode(hexString(text), nullptr);
}

QByteArray RegistryDocument::appendKeyPrefix(const QString& key, bool* ok) const
{
    // An empty file gets the header first, and a file without a final newline gets one, so the
    // blank line and section header start on lines of their own.
    QByteArray out = realign();
    if (m_bytes.isEmpty()) {
        out += encode(Header, nullptr) + newline();
    } else if (!endsWithNewline(m_bytes.size())) {
        out += newline();
    }
    bool fits = true;
    out += newline() + encode(QLatin1Char('[') + RootPrefix + key + QLatin1Char(']'), &fits) + newline();
    *ok = fits && !needsHex(key) && !key.contains(u']');
    return out;
}

// A UTF-16 file cut inside a character: one zero byte, so that what is appended lines up again.
QByteArray RegistryDocument::realign() const
{
    // Used only where bytes are appended at the end of the file.
    return m_encoding == Encoding::Utf16Le && m_bytes.size() % 2 != 0 ? QByteArray(1, '\0') : QByteArray();
}

RegistryDocument::Edit RegistryDocument::setValue(const QString& key, const QString& name, const QString& text,
                                                  QByteArray& out) const
{
    const QString keyName = normaliseKey(key);
    const auto k = m_keys.constFind(fold(keyName));
    // What the file holds already is no change, whatever it holds (a NUL read from a file too).
    if (k != m_keys.cend() && value(keyName, name) == std::optional<QString>(text)) {
        return Edit::Unchanged;
    }
    if (text.contains(QChar(u'\0'))) {
        return Edit::Refused;
    }
    if (k == m_keys.cend()) {
        const auto line = valueLine(name, text);
        bool ok = false;
        const QByteArray prefix = appendKeyPrefix(keyName, &ok);
        if (!line || !ok) {
            return Edit::Refused;
        }
        // A missing key becomes a new section at the end of the file.
        out = m_bytes + prefix + *line + newline();
        return Edit::Changed;
    }
    const auto e = k->entries.constFind(fold(name));
    if (e != k->entries.cend() && !e->isEmpty()) {
        // The line that counts is the last; earlier duplicates stay as they are.
        const Entry& last = e->last();
        QString spelling;
        const auto current = entryValue(last, &spelling);
        if (current && *current == text) {
            return Edit::Unchanged;
        }
        const auto line = valueLine(spelling, text);
        if (!line) {
            return Edit::Refused;
        }
        // Only the last line range of the name is replaced, continuation lines included; the
        // newline it had is kept, and none is added when the file ended on it. The line keeps that
        // line's spelling.
        out = m_bytes.left(last.begin) + *line + (endsWithNewline(last.end) ? newline() : QByteArray()) +
              m_bytes.mid(last.end);
        return Edit::Changed;
    }
    const auto line = valueLine(name, text);
    if (!line) {
        return Edit::Refused;
    }
    // A new name in an existing key goes right after the key's last indexed value or header.
    // Example: a file ending `"a"="1"` with no newline gets a newline, then `"b"="2"` and a
    // newline.
    const qsizetype at = k->insertAt;
    QByteArray before = (at == m_bytes.size() ? realign() : QByteArray()) +
                        ((at > m_bomSize && !endsWithNewline(at)) ? newline() : QByteArray());
    if (at == m_bytes.size() && m_openAtEnd) {
        // The last value's data runs to the end over lines ending in a backslash: an empty line
        // ends it (its data stays as it was), so that the new line is a value of its own.
        before += newline();
    }
    out = m_bytes.left(at) + before + *line + newline() + m_bytes.mid(at);
    return Edit::Changed;
}

// A missing key is appended as an empty section, so the key exists afterwards.
RegistryDocument::Edit RegistryDocument::deleteValue(const QString& key, const QString& name, QByteArray& out) const
{
    const QString keyName = normaliseKey(key);
    const auto k = m_keys.constFind(fold(keyName));
    if (k == m_keys.cend()) {
        bool ok = false;
        const QByteArray prefix = appendKeyPrefix(keyName, &ok);
        if (!ok) {
            return Edit::Refused;
        }
        out = m_bytes + prefix;
        return Edit::Changed;
    }
    const auto e = k->entries.constFind(fold(name));
    if (e == k->entries.cend() || e->isEmpty()) {
        return Edit::Unchanged;
    }
    out = m_bytes;
    // Every line of the name goes, duplicates and non-string ones included; removing from the last
    // one back keeps the earlier offsets valid.
    for (qsizetype i = e->size() - 1; i >= 0; --i) {
        const Entry& entry = e->at(i);
        out.remove(entry.begin, entry.end - entry.begin);
    }
    return Edit::Changed;
}

} // namespace vx8
