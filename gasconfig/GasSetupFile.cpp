/*
 * Reads the gas setup file into memory and turns a chosen gas type into an inlet block.
 * TIniFile::fromBytes parses the bytes once into sections of ordered key/value entries plus a list
 * of ignored lines, and every later lookup goes through find with folded names.
 * TMyINISetupFile::Open replaces its held TIniFile on each call, and the gassetup functions only
 * read from such a parsed file. gasTypeDefaults checks every component line of a type while
 * filling a copy of the caller's block, so it returns either a whole block or none.
 */
#include "gasconfig/GasSetupFile.h"

#include "common/Formatting.h"
#include "common/Trace.h"

#include <QFile>
#include <QFileInfo>

#include <limits>

namespace vx8 {

namespace {
// The folded form is the comparison key for section and key names: " Foo " and "FOO" both become
// "foo".
QString fold(const QString& name)
{
    return name.trimmed().toLower();
}
} // namespace

std::optional<qint64> parseDecimal(const QString& text)
{
    const QString t = text.trimmed();
    // Eighteen characters, sign included, hold at most eighteen digits, which always fit in
    // qint64, so toLongLong cannot overflow on an accepted string.
    if (t.isEmpty() || t.size() > 18) {
        return std::nullopt;
    }
    int i = 0;
    if (t[0] == QLatin1Char('-') || t[0] == QLatin1Char('+')) {
        i = 1;
    }
    if (i >= t.size()) {
        return std::nullopt;
    }
    // Every character after the sign must be a digit, so " -42 " gives -42 while "4 2", "0x10" or
    // "1e3" give nothing, and a lone "+" has already been rejected above.
    for (int k = i; k < t.size(); ++k) {
        if (t[k] < QLatin1Char('0') || t[k] > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

TIniFile TIniFile::fromBytes(const QByteArray& bytes)
{
    TIniFile ini;
    QString text;
    // Only a leading UTF-8 byte-order mark selects UTF-8, and its three bytes are dropped before
    // decoding.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else {
        text = QString::fromLatin1(bytes);
    }
    Section* current = nullptr;
    bool skipping = false; // inside a section seen before
    int lineNo = 0;
    for (QString line : text.split(QLatin1Char('\n'))) {
        ++lineNo;
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (t.startsWith(QLatin1Char('['))) {
            const int close = t.indexOf(QLatin1Char(']'));
            // A header without a closing bracket takes the rest of the line as its name, so "[Foo"
            // opens section "Foo".
            const QString name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
            const QString key = fold(name);
            if (ini.m_index.contains(key)) {
                ini.m_problems << QStringLiteral("line %1: section [%2] appears again and is ignored").arg(lineNo).arg(name);
                // Skipping keeps the keys of a repeated section from being added to the section
                // before it, and current is cleared as well.
                skipping = true;
                current = nullptr;
                continue;
            }
            skipping = false;
            ini.m_index.insert(key, int(ini.m_sections.size()));
            ini.m_sections.append(Section{name, {}});
            // current is taken only after the append, so it points at the new last section;
            // entries appended through it do not change m_sections itself.
            current = &ini.m_sections.last();
            continue;
        }
        if (skipping) {
            continue;
        }
        const int eq = t.indexOf(QLatin1Char('='));
        // eq <= 0 also rejects a line starting with "=", so no entry has an empty key, and keys
        // never contain "=" because the split is at the first one.
        if (!current || eq <= 0) {
            ini.m_problems << QStringLiteral("line %1: \"%2\" is not a key line of a section and is ignored").arg(lineNo).arg(t);
            continue;
        }
        const QString key = t.left(eq).trimmed();
        const QString value = t.mid(eq + 1).trimmed();
        bool duplicate = false;
        for (const Entry& e : current->entries) {
            if (fold(e.key) == fold(key)) {
                duplicate = true;
                break;
            }
        }
        if (duplicate) {
            ini.m_problems << QStringLiteral("line %1: key \"%2\" appears again in [%3] and is ignored")
                                  .arg(lineNo)
                                  .arg(key, current->name);
            continue;
        }
        current->entries.append(Entry{key, value});
    }
    return ini;
}

const TIniFile::Section* TIniFile::find(const QString& section) const
{
    const auto it = m_index.constFind(fold(section));
    return it == m_index.constEnd() ? nullptr : &m_sections.at(it.value());
}

const TIniFile::Entry* TIniFile::find(const QString& section, const QString& key) const
{
    const Section* s = find(section);
    if (!s) {
        return nullptr;
    }
    const QString k = fold(key);
    for (const Entry& e : s->entries) {
        if (fold(e.key) == k) {
            return &e;
        }
    }
    return nullptr;
}

bool TIniFile::hasSection(const QString& section) const
{
    return find(section) != nullptr;
}

bool TIniFile::hasKey(const QString& section, const QString& key) const
{
    return find(section, key) != nullptr;
}

QStringList TIniFile::keys(const QString& section) const
{
    QStringList out;
    if (const Section* s = find(section)) {
        for (const Entry& e : s->entries) {
            out << e.key;
        }
    }
    return out;
}

// Because a key never contains "=", splitting a rebuilt line at its first "=" gives back the key
// and the whole value, even when the value itself holds "=".
QStringList TIniFile::sectionLines(const QString& section) const
{
    QStringList out;
    if (const Section* s = find(section)) {
        for (const Entry& e : s->entries) {
            out << e.key + QLatin1Char('=') + e.value;
        }
    }
    return out;
}

QString TIniFile::readString(const QString& section, const QString& key, const QString& fallback) const
{
    const Entry* e = find(section, key);
    return e ? e->value : fallback;
}

int TIniFile::readInteger(const QString& section, const QString& key, int fallback) const
{
    const Entry* e = find(section, key);
    if (!e) {
        return fallback;
    }
    const auto v = parseDecimal(e->value);
    // A value that parses but lies outside int, such as "3000000000", gives the fallback just as
    // non-numeric text does.
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) {
        return fallback;
    }
    return int(*v);
}

bool TMyINISetupFile::Open(const QString& fileName)
{
    LocalDebugString(QStringLiteral("TMyINISetupFile.Open"));
    // The old contents are dropped first, so a missing or unreadable file leaves an empty INI
    // rather than the previous one.
    m_ini = TIniFile();
    // m_open reports only that the file exists; a file that exists but cannot be opened still
    // returns true with an empty INI.
    m_open = QFileInfo::exists(fileName);
    QFile file(fileName);
    if (m_open && file.open(QIODevice::ReadOnly)) {
        // The file is a few kilobytes; anything far larger is not a gas setup file.
        m_ini = TIniFile::fromBytes(file.read(4 * 1024 * 1024));
    }
    return m_open;
}

namespace gassetup {

namespace {
const QString kSupported = QStringLiteral("SupportedGases");
const QString kDefaultValue = QStringLiteral("DefaultGasValue");
const QString kBump = QStringLiteral("BumpDuration");
const QString kPriority = QStringLiteral("GasPriority");

// The component section of a gas type: type "X" reads section "XGas".
QString gasSection(const QString& type)
{
    return type + QStringLiteral("Gas");
}
// Type "X" reads "XDefGasValues", whose values take precedence over [DefaultGasValue] for that
// type only.
QString ownValuesSection(const QString& type)
{
    return type + QStringLiteral("DefGasValues");
}
} // namespace

QStringList supportedGasTypes(const TIniFile& ini)
{
    return ini.keys(kSupported);
}

int shownComponentCount(const TIniFile& ini, const QString& gasType)
{
    // The count is clamped: 12 in the file shows 8, and a negative or non-numeric value shows 0.
    return qBound(0, ini.readInteger(kSupported, gasType, 0), MaxComponentsShown);
}

QStringList componentNames(const TIniFile& ini, const QString& gasType)
{
    return ini.keys(gasSection(gasType));
}

bool isKnownGasCode(qint64 code)
{
    // 255 is excluded because it marks an absent position; within 0 to 254 a code counts only when
    // GasName does not return a name beginning "Unknown".
    return code >= 0 && code <= 254 && !GasName(int(code)).startsWith(QLatin1String("Unknown"));
}

std::optional<int> componentGasCode(const TIniFile& ini, const QString& gasType, const QString& component)
{
    if (!ini.hasKey(gasSection(gasType), component)) {
        return std::nullopt;
    }
    const auto code = parseDecimal(ini.readString(gasSection(gasType), component));
    if (!code || !isKnownGasCode(*code)) {
        return std::nullopt;
    }
    return int(*code);
}

std::optional<InletBlock> gasTypeDefaults(const TIniFile& ini, const QString& gasType, const InletBlock& current,
                                          QString* error)
{
    auto fail = [error](const QString& text) -> std::optional<InletBlock> {
        if (error) {
            *error = text;
        }
        return std::nullopt;
    };
    const QStringList lines = ini.sectionLines(gasSection(gasType));
    if (lines.isEmpty()) {
        return fail(QStringLiteral("The gas setup file lists no component gases for \"%1\" (section [%2]).")
                        .arg(gasType, gasSection(gasType)));
    }

    // Starting from a copy of the caller's block keeps its other fields, and a failure below
    // returns before anything reaches the caller.
    InletBlock block = current;
    block.Concentration.fill(AbsentConcentration);
    block.GasCode.fill(AbsentGasCode);
    block.BumpDuration.fill(AbsentBumpDuration);
    block.GasType = gasType.left(15).toLatin1();
    // The name is cut to 15 bytes and padded with zeros to 16, so at least one zero byte always
    // ends it: "ABC" becomes 3 bytes and 13 zeros.
    block.GasType.append(QByteArray(16 - block.GasType.size(), '\0'));
    block.GasPriority = quint8(ini.readInteger(kPriority, gasType, 0));

    for (int i = 0; i < lines.size() && i < MaxComponentsStored; ++i) {
        const QString& line = lines[i];
        const int eq = line.indexOf(QLatin1Char('='));
        // eq is always found here because sectionLines rebuilt every line around "="; the part
        // before it is the component name, the rest its code text.
        const QString name = line.left(eq);
        const QString codeText = line.mid(eq + 1);
        const auto code = parseDecimal(codeText);
        if (!code || !isKnownGasCode(*code)) {
            return fail(QStringLiteral("Invalid gas code \"%1\" for %2 in %3.").arg(codeText, name, gasSection(gasType)));
        }
        // Concentrations are keyed by component name plus "Gas" in both value sections, while bump
        // durations use the bare name.
        const QString key = name + QStringLiteral("Gas");
        qint64 concentration = AbsentConcentration;
        if (ini.hasKey(kDefaultValue, key)) {
            const auto v = parseDecimal(ini.readString(kDefaultValue, key));
            if (!v || *v < 0 || *v > 65535) {
                return fail(QStringLiteral("Invalid default concentration for %1 in [%2].").arg(name, kDefaultValue));
            }
            concentration = *v;
        }
        if (ini.hasKey(ownValuesSection(gasType), key)) {
            const auto v = parseDecimal(ini.readString(ownValuesSection(gasType), key));
            if (!v || *v < 0 || *v > 65535) {
                return fail(QStringLiteral("Invalid concentration for %1 in [%2].").arg(name, ownValuesSection(gasType)));
            }
            // 65535 in the type's own section counts as no own value, so the default stays:
            // default 50 with own 65535 gives 50, and own 20 gives 20.
            if (*v != AbsentConcentration) {
                concentration = *v;
            }
        }
        block.GasCode[size_t(i)] = quint8(*code);
        block.Concentration[size_t(i)] = quint16(concentration);
        block.BumpDuration[size_t(i)] = quint8(ini.readInteger(kBump, name, -99) & 0xFF);
    }
    return block;
}

QString inletGasTypeName(const InletBlock& block)
{
    const int nul = block.GasType.indexOf('\0');
    return QString::fromLatin1(nul < 0 ? block.GasType : block.GasType.left(nul));
}

} // namespace gassetup
} // namespace vx8
