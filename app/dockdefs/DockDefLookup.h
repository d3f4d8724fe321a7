#pragma once

#include <QString>

namespace vx8 {

// A dock frame's use of the dock definition file: the definition of a dock looked up by serial or
// address, and the registration of a dock the frame has read. Every value is a bound parameter.
// Nothing is done when the file does not exist; statusText then stays empty. A file that cannot be
// opened gives "Dock Setup Database Connection Failed!!!!", a write that fails "Dock Setup Database
// Update Failed!!!!".
class TDockDefLookup
{
public:
    explicit TDockDefLookup(QString path);

    struct Definition
    {
        bool found = false;
        QString alias;
        QString address;
        QString serial;
        bool updateDockName = false; // UpdateDockName = 1
    };
    // key is a serial text (bySerial) or an address; compared without surrounding blanks.
    Definition GetDockDescription(const QString& key, bool bySerial, QString* statusText = nullptr) const;

    struct Update
    {
        bool result = false;  // the serial stored for the dock was written anew
        bool changed = false; // a row was added, or its address or serial changed
        bool failed = false;
    };
    // Registers a dock (DockType 15) by its five-digit serial. A USB dock without Ethernet is
    // stored with "000.000.000.000"; a dock reached over Ethernet gets its address unless that is
    // empty or all zeros. A new dock is DISABLED with an empty alias; a non-empty description
    // becomes the alias (and the dock's own name is then not updated from it).
    Update UpdateDockInfo(const QString& serial, const QString& address, bool overEthernet, bool ethernetInstalled,
                          const QString& description, QString* statusText = nullptr) const;

private:
    QString m_path;
};

} // namespace vx8
