#pragma once

// The gas setup file "VX8GasSetup.ini": the gas types (cylinder mixtures) an inlet of a dock may
// carry, their component gases with gas codes, and the default concentration, bump duration and
// priority written into an inlet block when a gas type is chosen. The file is maintained outside
// the program and only read here.

#include "docklink/DockTypes.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace vx8 {

// An INI file held in memory. Sections in square brackets, lines "key=value"; section and key
// names are compared without regard to case, keys keep their file order. Blanks around names and
// values are dropped, lines starting with ";" or "#" are comments, a UTF-8 byte-order mark is
// skipped (the file is then UTF-8, else Latin-1), CR LF and LF line ends are alike. A section or
// key that appears a second time is ignored (the first one counts) and noted in problems().
class TIniFile
{
public:
    static TIniFile fromBytes(const QByteArray& bytes);

    bool isEmpty() const { return m_sections.isEmpty(); }
    bool hasSection(const QString& section) const;
    bool hasKey(const QString& section, const QString& key) const;
    // The keys of a section in file order (empty for a missing section).
    QStringList keys(const QString& section) const;
    // The whole lines of a section, "key=value", in file order.
    QStringList sectionLines(const QString& section) const;
    QString readString(const QString& section, const QString& key, const QString& fallback = {}) const;
    // The value as a decimal integer (an optional sign, digits, nothing else); otherwise fallback.
    int readInteger(const QString& section, const QString& key, int fallback) const;
    // Lines that were ignored while reading: duplicate sections and keys, lines outside a section.
    const QStringList& problems() const { return m_problems; }

private:
    struct Entry
    {
        QString key;
        QString value;
    };
    struct Section
    {
        QString name;
        QList<Entry> entries;
    };
    const Section* find(const QString& section) const;
    const Entry* find(const QString& section, const QString& key) const;

    QList<Section> m_sections;
    QHash<QString, int> m_index; // lower-cased section name -> m_sections index
    QStringList m_problems;
};

// A decimal integer with an optional sign and nothing else around it (blanks trimmed).
std::optional<qint64> parseDecimal(const QString& text);

// The gas setup file of a dock frame: Open reads the file afresh into memory.
class TMyINISetupFile : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* FileName = "VX8GasSetup.ini";

    explicit TMyINISetupFile(QObject* parent = nullptr) : QObject(parent) {}

    // Discards what was read before and reads fileName; a missing or unreadable file gives an
    // empty INI. True when the file exists.
    bool Open(const QString& fileName);
    const TIniFile& INI() const { return m_ini; }
    bool IsOpen() const { return m_open; }

private:
    TIniFile m_ini;
    bool m_open = false;
};

namespace gassetup {

inline constexpr int MaxComponentsStored = 10;
inline constexpr int MaxComponentsShown = 8;
inline constexpr quint16 AbsentConcentration = 65535;
inline constexpr quint8 AbsentGasCode = 255;
inline constexpr quint8 AbsentBumpDuration = 255;

// The gas types offered for an inlet: the keys of "SupportedGases" in file order.
QStringList supportedGasTypes(const TIniFile& ini);
// How many component lines the gas type shows ("SupportedGases"/type, at most 8; 0 when missing).
int shownComponentCount(const TIniFile& ini, const QString& gasType);
// The component gas names of a gas type: the keys of its "<type>Gas" section, file order.
QStringList componentNames(const TIniFile& ini, const QString& gasType);
// The gas code of a component of the gas type; empty when the line is missing or not a valid code.
std::optional<int> componentGasCode(const TIniFile& ini, const QString& gasType, const QString& component);

// A gas code the program knows (a named gas, 0 to 254).
bool isKnownGasCode(qint64 code);

// The inlet block after choosing the gas type: all ten positions cleared (concentration 65535,
// gas code 255, bump duration 255), the name (first 15 characters) and priority set, then one
// position per line of "<type>Gas" (at most ten) with its gas code, its concentration from
// "<type>DefGasValues" or else "DefaultGasValue" (65535 when neither has it) and the low byte of
// its "BumpDuration" (-99 when missing, so 157). The whole gas type is read and checked first: a
// type without component lines, a gas code that is not a known code or a concentration outside
// 0 to 65535 gives no block and the reason in *error; the caller's block is then left as it was.
std::optional<InletBlock> gasTypeDefaults(const TIniFile& ini, const QString& gasType, const InletBlock& current,
                                          QString* error = nullptr);

// The gas type name stored in an inlet block (up to the first zero byte, Latin-1).
QString inletGasTypeName(const InletBlock& block);

} // namespace gassetup
} // namespace vx8
