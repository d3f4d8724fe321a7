// libFuzzer target for the settings-file parser and its edits.
//
// Input: byte 0 picks an edit, the rest is the file as found on disk. Any bytes must parse; an
// edit that changes nothing must leave the bytes alone; a value set must read back exactly from
// the edited bytes (also when the file is cut or its encoding unusual), and the values of other
// keys must stay as they were.

#include "common/RegistryDocument.h"
#include "common/Windows1252.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace vx8;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

const QString Key = QStringLiteral("Software\\Calderwick\\VX8");
const QString Other = QStringLiteral("Software\\Calderwick\\Vexa");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int which = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const RegistryDocument doc(bytes);
    check(doc.bytes() == bytes);
    const auto keys = doc.keys();
    const auto otherBefore = doc.value(Other, QStringLiteral("SupressLogin"));

    // A text from the input itself: any characters, line breaks and quotes included.
    const QString text = which & 1 ? fromWindows1252(bytes.left(40)) : QString::fromUtf8(bytes.left(40));
    const QString name = which & 2 ? QStringLiteral("DockTimeout") : QStringLiteral("Name \"q\" \\ x");
    QByteArray out;
    switch (which % 3) {
    case 0: {
        const auto edit = doc.setValue(Key, name, text, out);
        if (text.contains(QChar(u'\0')) && doc.value(Key, name) != std::optional<QString>(text)) {
            check(edit == RegistryDocument::Edit::Refused);
            break;
        }
        check(edit != RegistryDocument::Edit::Refused);
        const RegistryDocument after(edit == RegistryDocument::Edit::Changed ? out : bytes);
        check(after.value(Key, name) == std::optional<QString>(text));
        if (edit == RegistryDocument::Edit::Unchanged)
            check(doc.value(Key, name) == std::optional<QString>(text));
        check(after.value(Other, QStringLiteral("SupressLogin")) == otherBefore);
        break;
    }
    case 1: {
        const auto edit = doc.deleteValue(Key, name, out);
        check(edit != RegistryDocument::Edit::Refused);
        const RegistryDocument after(edit == RegistryDocument::Edit::Changed ? out : bytes);
        check(!after.value(Key, name).has_value());
        check(after.keyExists(Key));
        check(after.value(Other, QStringLiteral("SupressLogin")) == otherBefore);
        break;
    }
    default: {
        // Setting what a key already holds changes nothing.
        for (const auto& k : keys) {
            for (const auto& v : k.values) {
                if (doc.value(k.name, v.first) != std::optional<QString>(v.second))
                    continue; // a name spelled twice in different cases: the last line counts
                check(doc.setValue(k.name, v.first, v.second, out) == RegistryDocument::Edit::Unchanged);
            }
        }
        break;
    }
    }
    return 0;
}
