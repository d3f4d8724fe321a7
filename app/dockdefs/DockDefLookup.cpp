/*
 * Reads and writes single rows of the dock definition file for a dock frame. Both methods first
 * check that the file exists, and when it does not they return a default result without touching
 * statusText. Each then opens its own DockDefConnection. GetDockDescription only reads.
 * UpdateDockInfo selects the row by dock type and serial, then either inserts a DISABLED row or
 * rewrites the address, serial and possibly the alias of the row it found. The say helper writes
 * the status text only when the caller passed somewhere to put it.
 */
#include "DockDefLookup.h"

#include "DockDefConnection.h"
#include "DockDefDatabase.h"

#include <QFileInfo>

namespace vx8 {

namespace {
const QString kConnectionFailed = QStringLiteral("Dock Setup Database Connection Failed!!!!");
const QString kUpdateFailed = QStringLiteral("Dock Setup Database Update Failed!!!!");

void say(QString* statusText, const QString& text)
{
    if (statusText) {
        *statusText = text;
    }
}
} // namespace

TDockDefLookup::TDockDefLookup(QString path) : m_path(std::move(path)) {}

TDockDefLookup::Definition TDockDefLookup::GetDockDescription(const QString& key, bool bySerial,
                                                              QString* statusText) const
{
    Definition d;
    if (!QFileInfo(m_path).isFile()) {
        return d;
    }
    DockDefConnection c(m_path);
    if (!c.ok()) {
        say(statusText, kConnectionFailed);
        return d;
    }
    QSqlQuery q;
    // TRIM on the column lets stored values with stray blanks still match the trimmed key.
    const QString where = bySerial ? QStringLiteral("TRIM(DockSerialNum) = ?") : QStringLiteral("TRIM([IP Address]) = ?");
    if (!c.exec(q,
                QStringLiteral("SELECT Alias, [IP Address], DockSerialNum, UpdateDockName FROM DockDef WHERE ") + where +
                    QStringLiteral(" ORDER BY DockSerialNum LIMIT 1"),
                {key.trimmed()})) {
        say(statusText, kConnectionFailed);
        return d;
    }
    if (q.next()) {
        d.found = true;
        d.alias = q.value(0).toString().trimmed();
        d.address = q.value(1).toString().trimmed();
        d.serial = q.value(2).toString().trimmed();
        // Only the value 1 counts as true; 0, NULL or any other number gives false.
        d.updateDockName = q.value(3).toInt() == 1;
    }
    return d;
}

TDockDefLookup::Update TDockDefLookup::UpdateDockInfo(const QString& serialText, const QString& addressText,
                                                      bool overEthernet, bool ethernetInstalled,
                                                      const QString& description, QString* statusText) const
{
    Update r;
    if (!QFileInfo(m_path).isFile()) {
        return r;
    }
    const auto serial = NormalisedDockSerial(serialText);
    // A serial that does not normalise fails quietly, with no status text; "1234" would become
    // "01234".
    if (!serial) {
        r.failed = true;
        return r;
    }
    QString address = addressText.trimmed();
    const bool usbOnly = !overEthernet && !ethernetInstalled;
    // A dock seen only over USB, with no Ethernet installed, is always stored with the all-zero
    // address, whatever address was passed.
    if (usbOnly) {
        address = QStringLiteral("000.000.000.000");
    }
    DockDefConnection c(m_path);
    if (!c.ok()) {
        say(statusText, kConnectionFailed);
        r.failed = true;
        return r;
    }
    QSqlQuery q;
    if (!c.selectDockBySerial(q, DockDefDatabase::VX8DockType, serial->toInt())) {
        say(statusText, kUpdateFailed);
        r.failed = true;
        return r;
    }
    const QString alias = description.trimmed();
    if (!q.next()) {
        // Ends the SELECT's result set before the same QSqlQuery runs the INSERT.
        q.finish();
        const bool ok = c.exec(q,
                               QStringLiteral("INSERT INTO DockDef (DockType, DockSerialNum, [IP Address], Alias, "
                                              "[Network Connection], UpdateDockName) VALUES (?, ?, ?, ?, 'DISABLED', ?)"),
                               {DockDefDatabase::VX8DockType, *serial,
                                address.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(address), alias,
                                0});
        if (!ok) {
            say(statusText, kUpdateFailed);
            r.failed = true;
            return r;
        }
        r.changed = true;
        return r;
    }
    // The columns are read by position (rowid, serial, address), so they rely on the order
    // selectDockBySerial selects them in.
    const qint64 rowid = q.value(0).toLongLong();
    const QString storedSerial = q.value(1).toString();
    const QString storedAddress = q.value(2).toString().trimmed();
    q.finish();
    QString newAddress = storedAddress;
    // changed reports any difference from the stored address, even when the branch below keeps the
    // stored one, for example a USB dock on a machine with Ethernet.
    if (storedAddress != address) {
        r.changed = true;
    }
    const bool usable = !address.isEmpty() && address != QLatin1String("000.000.000.000") &&
                        address != QLatin1String("0.0.0.0");
    // Only two cases replace the stored address: USB-only (zeros), or over Ethernet with a real
    // address. Any other call writes the stored address back unchanged.
    if (usbOnly || (overEthernet && usable)) {
        newAddress = address;
    }
    // A serial stored as "1234" differs from the normalised "01234", so it is rewritten and result
    // is set.
    if (storedSerial != *serial) {
        r.changed = true;
        r.result = true;
    }
    bool ok = c.exec(q, QStringLiteral("UPDATE DockDef SET [IP Address] = ?, DockSerialNum = ? WHERE rowid = ?"),
                     {newAddress, *serial, rowid});
    // A non-empty description becomes the alias, and UpdateDockName is cleared to 0.
    if (ok && !alias.isEmpty()) {
        ok = c.exec(q, QStringLiteral("UPDATE DockDef SET Alias = ?, UpdateDockName = 0 WHERE rowid = ?"), {alias, rowid});
    }
    if (!ok) {
        say(statusText, kUpdateFailed);
        // On a failed write every other flag is cleared, so the caller sees only failed.
        r = Update{};
        r.failed = true;
    }
    return r;
}

} // namespace vx8
