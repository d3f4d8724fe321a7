#include "Registry.h"
#include "ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutexLocker>
#include <QSaveFile>

#include <sys/stat.h>

#include <optional>

namespace vx8 {

namespace {

// An edit that leaves nothing to write has its answer: true when the document holds the values
// already, false when it refused them; none when the file must be written.
std::optional<bool> settled(RegistryDocument::Edit edit)
{
    switch (edit) {
    case RegistryDocument::Edit::Unchanged:
        return true;
    case RegistryDocument::Edit::Refused:
        return false;
    case RegistryDocument::Edit::Changed:
        break;
    }
    return std::nullopt;
}

} // namespace

QString Registry::defaultPath()
{
    const QByteArray env = qgetenv("VX8_REGISTRY");
    if (!env.isEmpty()) {
        return QString::fromLocal8Bit(env);
    }
    return programLayout().registryPath;
}

Registry& Registry::machine()
{
    // Re-created when VX8_REGISTRY changes, so that tests can point it at a file of their own.
    static std::unique_ptr<Registry> instance;
    const QString path = defaultPath();
    if (!instance || instance->path() != path) {
        instance = std::make_unique<Registry>(path);
    }
    return *instance;
}

Registry::Registry(QString path) : m_path(std::move(path)) {}

QList<Registry::Key> Registry::parse(const QString& text)
{
    return RegistryDocument(text.toUtf8()).keys();
}

Registry::Stamp Registry::stamp() const
{
    struct stat st {};
    Stamp s;
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0) {
        return s;
    }
    s.exists = true;
    s.device = quint64(st.st_dev);
    s.inode = quint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

std::shared_ptr<const RegistryDocument> Registry::document() const
{
    QMutexLocker locker(&m_mutex);
    // Taken before reading: a change while we read is seen at the next call.
    const Stamp now = stamp();
    if (m_document && now == m_stamp) {
        return m_document;
    }
    QByteArray bytes;
    if (now.exists) {
        QFile f(m_path);
        if (f.open(QIODevice::ReadOnly)) {
            bytes = f.readAll();
        }
    }
    m_document = bytes.isEmpty() && !now.exists ? std::make_shared<const RegistryDocument>()
                                                 : std::make_shared<const RegistryDocument>(std::move(bytes));
    m_stamp = now;
    return m_document;
}

template <typename Edit> bool Registry::update(Edit edit)
{
    QByteArray out;
    // Most writes at start-up and shutdown store what is already there: no lock, no write.
    if (const std::optional<bool> done = settled(edit(*document(), out))) {
        return *done;
    }
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath())) {
        return false;
    }
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(5000)) {
        return false;
    }
    // Again under the lock: another program may have changed the file meanwhile.
    const auto current = document();
    out.clear();
    if (const std::optional<bool> done = settled(edit(*current, out))) {
        return *done;
    }
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit()) {
        return false;
    }
    // The next read parses what is there now (ours, or what another program wrote after us).
    QMutexLocker locker(&m_mutex);
    m_document.reset();
    return true;
}

bool Registry::keyExists(const QString& key) const
{
    return document()->keyExists(key);
}

std::optional<QString> Registry::value(const QString& key, const QString& name) const
{
    return document()->value(key, name);
}

bool Registry::setValue(const QString& key, const QString& name, const QString& text)
{
    return update([&](const RegistryDocument& doc, QByteArray& out) { return doc.setValue(key, name, text, out); });
}

bool Registry::deleteValue(const QString& key, const QString& name)
{
    return update([&](const RegistryDocument& doc, QByteArray& out) { return doc.deleteValue(key, name, out); });
}

QString ReadRegistryString(const QString& key, const QString& name)
{
    const auto doc = Registry::machine().document();
    if (!doc->keyExists(key)) {
        return {};
    }
    return doc->value(key, name).value_or(QString()).left(512);
}

bool WriteRegistryString(const QString& key, const QString& name, const QString& text)
{
    return Registry::machine().setValue(key, name, text);
}

bool DeleteRegistryValue(const QString& key, const QString& name)
{
    Registry::machine().deleteValue(key, name);
    return true;
}

} // namespace vx8
