/*
 * Applies one template value at a time to a KOR7 instrument setting. Each Adjust function takes
 * the template value: TemplateNoChange (-999) leaves the setting, TemplateDefault (-888) takes a
 * default, and anything else is the new value. It writes the setting in place and logs its line
 * through the TemplateContext. TemplateContext holds the connection and the log sink, and reads
 * the instrdefaults and AutoCalGasRanges rows for type K7 at most once each, so every Adjust call
 * of one job shares one query per table. Values the instrument's field cannot hold are refused
 * with a line rather than wrapped. kOptions1 and kOptions2 give each unit setting's default column
 * and texts by index.
 */
#include "records/TemplateAdjust.h"

#include "common/Formatting.h"
#include "common/Trace.h"
#include "instrument/Kor7Format.h"
#include "records/TemplateJob.h"

#include <array>
#include <limits>
#include <optional>

namespace vx8::records {

namespace {

// Every alarm and cal gas value logged in this file goes through here, with the sensor type passed
// so the KOR7 formatter can render the raw value for that gas.
QString alarmText(int raw, int type)
{
    return kor7::FormatAlarmLevelText(raw, type, true);
}

// Sensor types 10 to 19 count as oxygen, which renames the first two alarm kinds in alarmName.
bool isOxygen(int type)
{
    return type >= 10 && type <= 19;
}

// Kind 0 reads HIGH for oxygen and WARNING otherwise, and 10 reads LOW or DANGER. 20 reads STEL,
// and any other kind, 30 included, reads TWA.
QString alarmName(int kind, int type)
{
    switch (kind) {
    case 0:
        return isOxygen(type) ? QStringLiteral("HIGH") : QStringLiteral("WARNING");
    case 10:
        return isOxygen(type) ? QStringLiteral("LOW") : QStringLiteral("DANGER");
    case 20:
        return QStringLiteral("STEL");
    default:
        return QStringLiteral("TWA");
    }
}

// A template value as the 16-bit field takes it; values outside the field's range are refused
// (a wrapped alarm level would be a plainly wrong setting).
template <typename T> std::optional<T> fitting(int value)
{
    // The comparison is made in int, so both signed and unsigned 16-bit targets are checked the
    // same way. For qint16, 40000 is refused. For quint16, -5 and -999 are refused while 65535
    // passes.
    if (value < int(std::numeric_limits<T>::min()) || value > int(std::numeric_limits<T>::max()))
        return std::nullopt;
    return T(value);
}

struct Options1Row
{
    // Only the language row has no default column, so a -888 for it returns false in
    // InstrOptions1Adjust.
    const char* defaultColumn; // nullptr: no default (the language)
    const char* setText;
    const char* defaultText;
    const char* notFoundText;
    const char* suffix;
    const char* name; // in the line of a value refused
    // A max of 0 skips the check in fitsOptions1, so the calibration reminder accepts any value,
    // negative ones included.
    int max;          // the largest value the instrument's field holds (the smallest is 0); 0: any
};
// The unit fields: sample and security beep intervals 16 bits, STEL and TWA periods a byte each,
// the bump reminder its low byte only. The calibration reminder keeps its low byte in the
// instrument and its whole value in the outcome, and the language goes by its own table.
const std::array<Options1Row, 7> kOptions1{{
    {"sampling_interval", "Datalogger Interval changed to ",
     "Datalogger Interval changed to Stravik Default of ",
     "Default Setting for Datalogger Interval NOT FOUND IN DATABASE!!!", "", "Datalogger Interval", 0xffff},
    {"security_interval", "Security Beep Interval changed to ",
     "Security Beep Interval changed to Stravik Default of ",
     "Default Setting for Security Beep NOT FOUND IN DATABASE!!!", "", "Security Beep Interval", 0xffff},
    {"stelTime", "STEL Calculation Time changed to ", "STEL Calculation Time changed to Stravik Default of ",
     "Default Setting for STEL Calculation Time NOT FOUND IN DATABASE!!!", " min(s)", "STEL Calculation Time",
     0xff},
    {"twahours", "TWA Calculation Time changed to ", "TWA Calculation Time changed to Stravik Default of ",
     "Default Setting for TWA Calculation Time NOT FOUND IN DATABASE!!!", " hour(s)", "TWA Calculation Time",
     0xff},
    {"instrcalduereminder", "Cal Due Reminder Interval changed to ",
     "Cal Due Reminder Interval changed to Stravik Default of ",
     "Default Setting for Cal Due Reminder Interval NOT FOUND IN DATABASE!!!", "", "Cal Due Reminder Interval",
     0},
    {"bumpinterval", "Bump Test Reminder Interval changed to ",
     "Bump Test Reminder Interval changed to Stravik Default of ",
     "Default Setting for Bump Test Reminder Interval NOT FOUND IN DATABASE!!!", "",
     "Bump Test Reminder Interval", 0xff},
    {nullptr, "", "", "", "", "KOR7 Language", 0},
}};

// A value the row's field cannot hold is refused with a line (a wrapped interval would be a
// plainly wrong setting, logged as if it had been made).
bool fitsOptions1(TemplateContext& ctx, const Options1Row& row, int value, const QString& what)
{
    // Otherwise only 0..max passes. Example: STEL (max 0xff) with 300 logs "STEL Calculation Time
    // not changed: template value 300 is out of range" and returns false, leaving the setting.
    if (row.max == 0 || (value >= 0 && value <= row.max))
        return true;
    ctx.log(QString::fromLatin1(row.name) + QStringLiteral(" not changed: ") + what + QLatin1Char(' ') +
            QString::number(value) + QStringLiteral(" is out of range"));
    return false;
}

// Index 0 uses the KOR7 data-logger text, which depends on the data-logging bit, and 1 the
// security beep text. 4 and 5 show as days through FormatCalDueInterval, and the rest print the
// plain number.
QString options1Text(int index, int value, bool dlStatus)
{
    switch (index) {
    case 0:
        return kor7::DLIntervalText(value, dlStatus).text;
    case 1:
        return kor7::SecurityBeepIntervalText(value).text;
    case 4:
    case 5:
        return FormatCalDueInterval(value);
    default:
        return QString::number(value);
    }
}

struct Options2Row
{
    const char* defaultColumn;
    const char* offText;
    const char* onText;
    const char* name;
    const char* notFoundText;
};
// Indexed as in InstrOptions2Adjust. Each row gives the instrdefaults column read for -888 and the
// lines logged when a 0 or 1 is set directly.
const std::array<Options2Row, 10> kOptions2{{
    {"PeakReadings", "Peak Readings is DISABLED", "Peak Readings is ENABLED", "Peak Readings",
     "Default Setting for Peak Readings NOT FOUND IN DATABASE!!!"},
    {"TWAReadings", "TWA Readings is DISABLED", "TWA Readings is ENABLED", "TWA Readings",
     "Default Setting for TWA Readings NOT FOUND IN DATABASE!!!"},
    {"STELReadings", "STEL Readings is DISABLED", "STEL Readings is ENABLED", "STEL Readings",
     "Default Setting for STEL Readings NOT FOUND IN DATABASE!!!"},
    {"LatchAlarm", "Alarm Latch is DISABLED", "Alarm Latch is ENABLED", "Alarm Latch",
     "Default Setting for Latch Alarm NOT FOUND IN DATABASE!!!"},
    {"CalLock", "Cal Due Lockout is DISABLED", "Cal Due Lockout is ENABLED", "Cal Due Lockout",
     "Default Setting for Cal Due Lockout NOT FOUND IN DATABASE!!!"},
    {"VibratingAlarm", "Vibrating Alarm is DISABLED", "Vibrating Alarm (if installed) is ENABLED",
     "Vibrating Alarm", "Default Setting for Vibrating Alarm NOT FOUND IN DATABASE!!!"},
    {"avgeenabled", "Average Readings is DISABLED", "Average Readings is ENABLED", "Average Readings",
     "Default Setting for Average Readings NOT FOUND IN DATABASE!!!"},
    {"uselargeclamp", "Clamping is set to SMALL Clamp", "Clamping is set to LARGE Clamp", "Clamping",
     "Default Setting for Clamping NOT FOUND IN DATABASE!!!"},
    {"freshaircalonstart", "Fresh Air Cal on Start Up is DISABLED", "Fresh Air Cal on Start Up is ENABLED",
     "Fresh Air Cal on Start Up", "Default Setting for Fresh Air Cal on Start Up NOT FOUND IN DATABASE!!!"},
    {"enteruseronstart", "Enter User/Loc Selection on Start Up is DISABLED",
     "Enter User/Loc Selection on Start Up is ENABLED", "Enter User/Loc Selection on Start Up",
     "Default Setting for Enter User/Loc Selection on Start Up NOT FOUND IN DATABASE!!!"},
}};

// Default lines are built from the row's name, except clamping, which names SMALL or LARGE, and a
// disabled alarm latch, which has its own fixed text.
QString options2DefaultText(int index, bool bit)
{
    if (index == 7)
        return bit ? QStringLiteral("Clamping set to Stravik Default of LARGE Clamp")
                   : QStringLiteral("Clamping set to Stravik Default of SMALL Clamp");
    if (index == 3 && !bit)
        return QStringLiteral("Alarm Latch  set to Stravik Default of DISABLED");
    return QString::fromLatin1(kOptions2[std::size_t(index)].name) +
           (bit ? QStringLiteral(" set to Stravik Default of ENABLED")
                : QStringLiteral(" set to Stravik Default of DISABLED"));
}

// The instrument default of an option (its instrdefaults column): nothing when there is no
// instrdefaults row (logged with `notFoundText`) or when the column leaves the value unchanged.
std::optional<int> instrDefault(TemplateContext& ctx, const char* column, const char* notFoundText)
{
    // The row is queried only once per context, but each call made without a row logs notFoundText
    // again.
    const db::Row* defaults = ctx.instrDefaults();
    if (!defaults) {
        ctx.log(QString::fromLatin1(notFoundText));
        return std::nullopt;
    }
    const int v = ctx.column(*defaults, QString::fromLatin1(column));
    // A missing, NULL or non-integer column reads as TemplateNoChange, which here means there is
    // no default rather than a value.
    if (v == TemplateNoChange)
        return std::nullopt;
    return v;
}

} // namespace

// ---- TemplateContext -------------------------------------------------------------------------

TemplateContext::TemplateContext(db::Connection* connection, std::function<void(const QString&)> log)
    : m_connection(connection), m_log(std::move(log))
{}

// Lines are dropped when the context was built without a sink.
void TemplateContext::log(const QString& line) const
{
    if (m_log)
        m_log(line);
}

// The outer optional records whether the query has run, and the inner one whether it found a row.
// A failed or empty query is remembered as no row and not retried, so its failure line appears
// once per context. Without a connection the slot is set to no row and no query is made.
const db::Row* TemplateContext::cached(std::optional<std::optional<db::Row>>& slot, const QString& sql)
{
    if (!slot) {
        if (!m_connection) {
            slot.emplace(std::nullopt);
        } else {
            const db::Rows rows = m_connection->query(sql, {QStringLiteral("K7")});
            if (!rows.ok()) {
                log(QStringLiteral("Template defaults could not be read from the database: ") +
                    m_connection->lastError());
                slot.emplace(std::nullopt);
            } else if (rows.isEmpty()) {
                slot.emplace(std::nullopt);
            } else {
                // Only the first row counts when several match the instrument type.
                slot.emplace(rows.first());
            }
        }
    }
    // The returned pointer refers into the slot, which is never reset, so it stays valid while the
    // context lives.
    return slot->has_value() ? &**slot : nullptr;
}

const db::Row* TemplateContext::instrDefaults()
{
    return cached(m_defaults, QStringLiteral("SELECT * FROM instrdefaults WHERE instrumenttype = $1"));
}

const db::Row* TemplateContext::autoCalGasRanges()
{
    return cached(m_ranges, QStringLiteral("SELECT * FROM AutoCalGasRanges WHERE InstrumentType = $1"));
}

// Example: an integer 45 reads 45, "t" or "TRUE" reads 1, and "f" reads 0. NULL, other text or a
// value beyond int reads TemplateNoChange. Only a missing column logs a line.
int TemplateContext::column(const db::Row& row, const QString& name) const
{
    if (!row.has(name)) {
        log(QStringLiteral("Template column ") + name +
            QStringLiteral(" not found in the database: left unchanged"));
        return TemplateNoChange;
    }
    const std::optional<qint64> v = row.integer(name);
    if (!v) {
        // A Boolean default column ("t"/"f") reads as 1/0; NULL or anything else leaves the value.
        const QString text = row.text(name).trimmed().toLower();
        if (text == QLatin1String("t") || text == QLatin1String("true"))
            return 1;
        if (text == QLatin1String("f") || text == QLatin1String("false"))
            return 0;
        return TemplateNoChange;
    }
    // A 64-bit value outside int is treated as no change rather than truncated.
    if (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return TemplateNoChange;
    return int(*v);
}

// ---- Adjust functions ------------------------------------------------------------------------

bool AlarmLevelAdjust(TemplateContext& ctx, int kind, qint16 defaultValue, qint16& alarm, int templateValue,
                      const QString& sensorSerialText, int sensorType)
{
    LocalDebugString(QStringLiteral("AlarmLevelAdjust"), lcFrame());
    // TemplateNoChange returns false without a line, and the alarm keeps its value.
    if (templateValue == TemplateNoChange)
        return false;
    const QString head = GasName(sensorType) + QStringLiteral(" (") + sensorSerialText +
                         QStringLiteral(") ") + alarmName(kind, sensorType);
    // The default is the slot's own default alarm passed in by the caller, not a database value,
    // so this path cannot fail.
    if (templateValue == TemplateDefault) {
        alarm = defaultValue;
        ctx.log(head + QStringLiteral(" Alarm changed to ") + alarmText(alarm, sensorType) +
                QStringLiteral(" (Default)"));
        return true;
    }
    // A value outside the signed 16-bit range, such as 40000, is logged and refused, leaving the
    // alarm untouched.
    const std::optional<qint16> v = fitting<qint16>(templateValue);
    if (!v) {
        ctx.log(head + QStringLiteral(" Alarm not changed: template value ") +
                QString::number(templateValue) + QStringLiteral(" is out of range"));
        return false;
    }
    const qint16 old = alarm;
    alarm = *v;
    ctx.log(head + QStringLiteral(" Alarm changed from ") + alarmText(old, sensorType) +
            QStringLiteral(" to ") + alarmText(alarm, sensorType));
    return true;
}

bool CalGasContAdjust(TemplateContext& ctx, int sensorType, quint16& calGasValue, int templateValue,
                      const QString& sensorSerialText)
{
    LocalDebugString(QStringLiteral("CalGasContAdjust"), lcFrame());
    if (templateValue == TemplateNoChange)
        return false;
    const QString gas = GasName(sensorType);
    const QString head =
        gas + QStringLiteral(" (") + sensorSerialText + QStringLiteral(") Cal Gas Concentration");
    if (templateValue == TemplateDefault) {
        // The default comes from the AutoCalGasRanges row. For a gas named G it is the column
        // GDefaultAutoSpanCal.
        const db::Row* ranges = ctx.autoCalGasRanges();
        if (!ranges) {
            ctx.log(QStringLiteral("Default Setting for ") + gas +
                    QStringLiteral(" Cal Gas Value NOT FOUND IN DATABASE!!!"));
            return false;
        }
        // A missing or NULL column reads -999, which fitting<quint16> refuses as negative. The
        // value then stays and false is returned with no line beyond the column's own.
        const std::optional<quint16> v =
            fitting<quint16>(ctx.column(*ranges, gas + QStringLiteral("DefaultAutoSpanCal")));
        if (!v)
            return false;
        calGasValue = *v;
        ctx.log(head + QStringLiteral(" changed to ") + alarmText(calGasValue, sensorType) +
                QStringLiteral(" (Default)"));
        return true;
    }
    const std::optional<quint16> v = fitting<quint16>(templateValue);
    if (!v) {
        ctx.log(head + QStringLiteral(" not changed: template value ") + QString::number(templateValue) +
                QStringLiteral(" is out of range"));
        return false;
    }
    const quint16 old = calGasValue;
    calGasValue = *v;
    ctx.log(head + QStringLiteral(" changed from ") + alarmText(old, sensorType) + QStringLiteral(" to ") +
            alarmText(calGasValue, sensorType));
    return true;
}

bool InstrOptions1Adjust(TemplateContext& ctx, int index, int& value, int templateValue, bool dlStatus)
{
    LocalDebugString(QStringLiteral("InstrOptions1Adjust"), lcFrame());
    // An index outside 0..6 or TemplateNoChange returns false without a line.
    if (index < 0 || index >= int(kOptions1.size()) || templateValue == TemplateNoChange)
        return false;
    const Options1Row& row = kOptions1[std::size_t(index)];
    // The default path runs before the language branch, so -888 for the language reaches the row
    // without a default column.
    if (templateValue == TemplateDefault) {
        if (!row.defaultColumn) {
            // The language has no default.
            ctx.log(QString());
            return false;
        }
        const std::optional<int> v = instrDefault(ctx, row.defaultColumn, row.notFoundText);
        // The default must pass the same range check as a template value, logged with "Stravik
        // Default of" in place of "template value".
        if (!v || !fitsOptions1(ctx, row, *v, QStringLiteral("Stravik Default of")))
            return false;
        value = *v;
        ctx.log(QString::fromLatin1(row.defaultText) + options1Text(index, value, dlStatus) +
                QString::fromLatin1(row.suffix));
        return true;
    }
    // The language goes through FormatLang instead of the range check. Example: 3 gives instrument
    // code 3 (Espanol) and 2 gives 4 (Portugues). Codes 5 to 13 log a warning and keep the value.
    if (index == 6) {
        const TemplateLanguage lang = FormatLang(templateValue);
        if (lang.instrumentCode == TemplateNoChange) {
            ctx.log(QStringLiteral("WARNING: KOR7 does not support the language ") + lang.name);
            return false;
        }
        value = lang.instrumentCode;
        ctx.log(QStringLiteral("KOR7 Language changed to ") + lang.name);
        return true;
    }
    if (!fitsOptions1(ctx, row, templateValue, QStringLiteral("template value")))
        return false;
    value = templateValue;
    ctx.log(QString::fromLatin1(row.setText) + options1Text(index, value, dlStatus) +
            QString::fromLatin1(row.suffix));
    return true;
}

bool InstrOptions2Adjust(TemplateContext& ctx, int index, bool& bit, int templateValue)
{
    LocalDebugString(QStringLiteral("InstrOptions2Adjust"), lcFrame());
    if (index < 0 || index >= int(kOptions2.size()))
        return false;
    const Options2Row& row = kOptions2[std::size_t(index)];
    // 0 and 1 set the bit directly. Any other value except TemplateDefault, TemplateNoChange
    // included, returns false without a line.
    if (templateValue == 0 || templateValue == 1) {
        bit = templateValue == 1;
        ctx.log(QString::fromLatin1(bit ? row.onText : row.offText));
        return true;
    }
    if (templateValue != TemplateDefault)
        return false;
    const std::optional<int> def = instrDefault(ctx, row.defaultColumn, row.notFoundText);
    if (!def)
        return false;
    const int v = *def;
    if (index == 5) {
        // The vibrating alarm takes only 0 and 1; any other default leaves the bit.
        if (v == 0 || v == 1)
            bit = v == 1;
    } else {
        // Other options treat any nonzero default as on, so a default of 2 turns peak readings on.
        bit = v != 0;
    }
    // The line reports the bit as it now stands. For a vibrating-alarm default other than 0 or 1,
    // that is the unchanged bit.
    ctx.log(options2DefaultText(index, bit));
    return true;
}

QString FormatCalDueInterval(int days)
{
    if (days == 0)
        return QStringLiteral("Disabled");
    // A field width of 2 right-aligns the number: 7 gives " 7 day(s)" and 120 gives "120 day(s)".
    return QStringLiteral("%1").arg(days, 2) + QStringLiteral(" day(s)");
}

TemplateLanguage FormatLang(int code)
{
    static const char* const names[] = {"English", "Portugues", "Espanol",   "Francais",    "Italiano",
                                        "Dansk",   "Polski",    "Deutsch",   "Lietuviskai", "Norsk",
                                        "Catala",  "Svensks",   "Nederlands"};
    // Only the low byte counts, so 0x0103 reads as 3 (Espanol). 0 and anything from 14 up give "No
    // Change".
    const int low = code & 0xff;
    if (low < 1 || low > 13)
        return {TemplateNoChange, QStringLiteral("No Change")};
    const QString name = QString::fromLatin1(names[low - 1]);
    // Codes 5 to 13 carry a name but no instrument code, so InstrOptions1Adjust logs them as
    // unsupported.
    switch (low) {
    case 1:
        return {1, name};
    case 2:
        return {4, name};
    case 3:
        return {3, name};
    case 4:
        return {2, name};
    default:
        return {TemplateNoChange, name};
    }
}

} // namespace vx8::records
