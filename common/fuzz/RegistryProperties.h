#pragma once

// The properties the settings-file parser keeps for any bytes, checked by the fuzz target
// (fuzz_registry.cpp) and by tst_registry on the inputs the fuzzer once broke them with.
//
// Input: byte 0 picks an edit, the rest is the file as found on disk. Any bytes must parse and
// keep their bytes; an edit that changes nothing must leave the bytes alone; a value set must read
// back exactly from the edited bytes (also when the file is cut or its encoding unusual), a value
// deleted must be gone and its key still there, and the values of other keys must stay as they
// were.

#include "common/RegistryDocument.h"
#include "common/Windows1252.h"

#include <QByteArray>
#include <QString>

namespace vx8::fuzz {

// The first property the input breaks, or an empty text when it keeps them all.
inline QString BrokenRegistryProperty(const QByteArray& input)
{
    if (input.isEmpty())
        return {};
    const QString key = QStringLiteral("Software\\Calderwick\\VX8");
    const QString other = QStringLiteral("Software\\Calderwick\\Vexa");
    const QString otherName = QStringLiteral("SupressLogin");
    const int which = quint8(input[0]);
    const QByteArray bytes = input.mid(1);
    const RegistryDocument doc(bytes);
    if (doc.bytes() != bytes)
        return QStringLiteral("the parsed document does not keep the file's bytes");
    const auto keys = doc.keys();
    const auto otherBefore = doc.value(other, otherName);

    // A text from the input itself: any characters, line breaks and quotes included.
    const QString text = which & 1 ? fromWindows1252(bytes.left(40)) : QString::fromUtf8(bytes.left(40));
    const QString name = which & 2 ? QStringLiteral("DockTimeout") : QStringLiteral("Name \"q\" \\ x");
    QByteArray out;
    switch (which % 3) {
    case 0: {
        const auto edit = doc.setValue(key, name, text, out);
        if (text.contains(QChar(u'\0')) && doc.value(key, name) != std::optional<QString>(text)) {
            if (edit != RegistryDocument::Edit::Refused)
                return QStringLiteral("a text holding a NUL was not refused");
            return {};
        }
        if (edit == RegistryDocument::Edit::Refused)
            return QStringLiteral("a value was refused");
        const RegistryDocument after(edit == RegistryDocument::Edit::Changed ? out : bytes);
        if (after.value(key, name) != std::optional<QString>(text))
            return QStringLiteral("the value set does not read back from the edited file");
        if (edit == RegistryDocument::Edit::Unchanged && doc.value(key, name) != std::optional<QString>(text))
            return QStringLiteral("an edit reported as no change was one");
        if (after.value(other, otherName) != otherBefore)
            return QStringLiteral("setting a value changed another key's value");
        return {};
    }
    case 1: {
        const auto edit = doc.deleteValue(key, name, out);
        if (edit == RegistryDocument::Edit::Refused)
            return QStringLiteral("a delete was refused");
        const RegistryDocument after(edit == RegistryDocument::Edit::Changed ? out : bytes);
        if (after.value(key, name).has_value())
            return QStringLiteral("the value deleted still reads from the edited file");
        if (!after.keyExists(key))
            return QStringLiteral("the key of the value deleted is missing from the edited file");
        if (after.value(other, otherName) != otherBefore)
            return QStringLiteral("deleting a value changed another key's value");
        return {};
    }
    default:
        // Setting what a key already holds changes nothing.
        for (const auto& k : keys) {
            for (const auto& v : k.values) {
                if (doc.value(k.name, v.first) != std::optional<QString>(v.second))
                    continue; // a name spelled twice in different cases: the last line counts
                if (doc.setValue(k.name, v.first, v.second, out) != RegistryDocument::Edit::Unchanged)
                    return QStringLiteral("setting the value a key holds changed the file");
            }
        }
        return {};
    }
}

} // namespace vx8::fuzz
