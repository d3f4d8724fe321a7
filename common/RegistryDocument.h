#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace vx8 {

// One settings file in the registry-export format, held as its bytes plus an index of what they say:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\Software\Calderwick\Vexa]
//   "Name"="value"
//   "Flag"=dword:00000001
//   ; a comment
//
// String values are "quoted" (backslash escapes the next character) or hex(1)/hex(2) data (UTF-16LE
// up to its terminating zero, possibly continued over lines ending in a backslash). Other value
// types, the default value (@=), comments and lines that mean nothing here are kept but not read.
// A name given twice in a key reads as its last line, as an import would leave it.
//
// An edit returns the bytes of the edited file: every line it does not touch keeps its bytes, new
// lines use the file's encoding and line ends. The encoding is read from the bytes: UTF-16LE or
// UTF-8 with their byte-order marks, UTF-8 when the bytes are valid UTF-8, else Windows-1252.
class RegistryDocument
{
public:
    enum class Encoding { Utf8, Utf8Bom, Utf16Le, Windows1252 };
    enum class Edit { Unchanged, Changed, Refused };

    struct Key
    {
        QString name;
        QList<QPair<QString, QString>> values; // string values only, in first-seen order
    };

    RegistryDocument(); // no file: an empty UTF-8 document
    explicit RegistryDocument(QByteArray bytes);

    const QByteArray& bytes() const { return m_bytes; }
    Encoding encoding() const { return m_encoding; }

    bool keyExists(const QString& key) const;
    // Missing key or value, or a value of another type: an empty optional.
    std::optional<QString> value(const QString& key, const QString& name) const;
    // Every key with its string values.
    QList<Key> keys() const;

    // Sets a string value, creating the key when missing. A text that a quoted string cannot carry
    // (line breaks and other control characters, characters the file's encoding lacks) is written
    // as hex(1) data. Refused for a text holding a NUL (a registry string ends there) or a key or
    // value name the encoding cannot hold. out receives the new bytes when Changed.
    Edit setValue(const QString& key, const QString& name, const QString& text, QByteArray& out) const;
    // Removes every line of the value; creates the key when it is missing.
    Edit deleteValue(const QString& key, const QString& name, QByteArray& out) const;

    // How many documents were parsed in this process (each construction from bytes is one).
    static quint64 parseCount();

    static QString normaliseKey(QString key);

private:
    struct Entry
    {
        qsizetype begin = 0; // first byte of its first line
        qsizetype end = 0;   // after the line end of its last line
        bool isString = false;
    };
    struct KeyIndex
    {
        QString name;             // as first spelled
        qsizetype insertAt = 0;   // where a new value of the key goes
        QStringList names;        // folded value names in first-seen order
        QHash<QString, QList<Entry>> entries; // by folded value name
    };

    void index();
    QString decode(qsizetype begin, qsizetype end) const;
    QByteArray encode(const QString& text, bool* lossless) const;
    qsizetype lineEnd(qsizetype pos, qsizetype& next) const;
    bool endsWithNewline(qsizetype end) const;
    std::optional<QString> entryValue(const Entry& e, QString* name) const;
    std::optional<QByteArray> valueLine(const QString& name, const QString& text) const;
    QByteArray newline() const { return encode(m_newline, nullptr); }
    QByteArray appendKeyPrefix(const QString& key, bool* ok) const;
    QByteArray realign() const;

    QByteArray m_bytes;
    Encoding m_encoding = Encoding::Utf8;
    qsizetype m_bomSize = 0;
    QString m_newline = QStringLiteral("\n");
    bool m_openAtEnd = false;              // the last value's data goes on past the end of the file
    QStringList m_keyOrder;                // folded key names in first-seen order
    QHash<QString, KeyIndex> m_keys;       // by folded key name
};

} // namespace vx8
