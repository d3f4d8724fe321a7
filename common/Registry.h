#pragma once

#include "common/RegistryDocument.h"

#include <QMutex>
#include <QString>

#include <memory>
#include <optional>

namespace vx8 {

// The machine-wide settings store: one text file in the registry-export format (see
// RegistryDocument for what it may hold and how edits keep the rest of it).
//
// Only string values are read and written. Key and value names compare case-insensitively and keep
// the spelling they were first written with. The file is parsed once per change (its identity,
// size and times), not per read. A write that changes nothing leaves the file alone; any other
// write re-reads the file under a lock and replaces it atomically (temporary file + rename), so two
// programs sharing the file never see half of it.
class Registry
{
public:
    // The file named by VX8_REGISTRY, else the default of the program's layout (ProgramFolder.h):
    // "registry.reg" in the program folder of an installed program, /etc/vx8/registry.reg for a
    // build tree.
    static QString defaultPath();
    // The registry every part of the program uses (on defaultPath()).
    static Registry& machine();

    explicit Registry(QString path);

    const QString& path() const { return m_path; }

    // The file as it is now; parsed again only when it changed since the last call.
    std::shared_ptr<const RegistryDocument> document() const;

    // False when the key does not exist.
    bool keyExists(const QString& key) const;
    // Missing key or value: an empty optional.
    std::optional<QString> value(const QString& key, const QString& name) const;
    // Creates the key when missing. False when the file cannot be written or the text cannot be
    // stored (it holds a NUL).
    bool setValue(const QString& key, const QString& name, const QString& text);
    // Creates the key when missing, then removes the value. False when the file cannot be written.
    bool deleteValue(const QString& key, const QString& name);

    // The string values of a file's text, for the tests.
    using Key = RegistryDocument::Key;
    static QList<Key> parse(const QString& text);

private:
    struct Stamp
    {
        bool exists = false;
        quint64 device = 0, inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0, changedNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp stamp() const;
    template <typename Edit> bool update(Edit edit);

    QString m_path;
    mutable QMutex m_mutex;
    mutable std::shared_ptr<const RegistryDocument> m_document;
    mutable Stamp m_stamp;
};

// The three helpers the program uses, always on the machine-wide root.
// A key that cannot be opened leaves the result empty; a value is at most 512 characters.
QString ReadRegistryString(const QString& key, const QString& name);
bool WriteRegistryString(const QString& key, const QString& name, const QString& text);
bool DeleteRegistryValue(const QString& key, const QString& name);

// The keys the program reads and writes.
namespace RegKey {
inline const QString Family = QStringLiteral("Software\\Calderwick\\Vexa");
inline const QString Database = QStringLiteral("Software\\Calderwick\\Vexa\\SQLServer");
inline const QString Fennra = QStringLiteral("Software\\Calderwick\\FennraII");
inline const QString Program = QStringLiteral("Software\\Calderwick\\VX8");
inline const QString QC = QStringLiteral("Software\\Calderwick\\VX8\\QC");
inline const QString Flash = QStringLiteral("SOFTWARE\\Calderwick\\Flash Upload Utilities");
} // namespace RegKey

} // namespace vx8
