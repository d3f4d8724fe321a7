#pragma once

// The single-value steps of applying a template: one alarm level, one calibration gas value, one
// unit interval or the language, one option bit. Each takes the template value (-999 leave,
// -888 default, anything else the new value), changes the value in place and logs its line.

#include "common/db/Database.h"

#include <QString>

#include <functional>
#include <optional>

namespace vx8::records {

// The connection of one template job, the default rows it reads at most once each, and the
// process-log sink.
class TemplateContext
{
public:
    TemplateContext(db::Connection* connection, std::function<void(const QString&)> log);

    void log(const QString& line) const;
    // "SELECT * FROM instrdefaults WHERE instrumenttype = 'K7'": the row, or nothing when there is
    // none. A failed query is logged once and counts as no row.
    const db::Row* instrDefaults();
    // "SELECT * FROM AutoCalGasRanges WHERE InstrumentType = 'K7'", likewise.
    const db::Row* autoCalGasRanges();
    // An integer column of a template or default row. A column the row does not have is logged
    // once ("Template column ... not found") and reads as -999; NULL reads as -999 without a line.
    int column(const db::Row& row, const QString& name) const;

private:
    const db::Row* cached(std::optional<std::optional<db::Row>>& slot, const QString& sql);

    db::Connection* m_connection;
    std::function<void(const QString&)> m_log;
    std::optional<std::optional<db::Row>> m_defaults, m_ranges;
};

// Alarm kinds: 0 high (oxygen) or warning, 10 low (oxygen) or danger, 20 STEL, 30 TWA.
// -888 takes `defaultValue` (the slot's own default alarm). True when the alarm was assigned.
bool AlarmLevelAdjust(TemplateContext& ctx, int kind, qint16 defaultValue, qint16& alarm, int templateValue,
                      const QString& sensorSerialText, int sensorType);
// The manual calibration gas value; -888 takes the gas's DefaultAutoSpanCal column.
bool CalGasContAdjust(TemplateContext& ctx, int sensorType, quint16& calGasValue, int templateValue,
                      const QString& sensorSerialText);
// Index 0 sample interval, 1 security beep, 2 STEL minutes, 3 TWA hours, 4 calibration reminder,
// 5 bump reminder, 6 language. `dlStatus` is the data-logging option bit (for the interval text).
// A value (the template's or the default) that the instrument's field cannot hold is refused with a
// line, as an alarm level is: the intervals 0 to 65535, STEL, TWA and bump reminder 0 to 255.
bool InstrOptions1Adjust(TemplateContext& ctx, int index, int& value, int templateValue, bool dlStatus);
// Index 0 peak, 1 TWA, 2 STEL readings, 3 alarm latch, 4 cal due lockout, 5 vibrating alarm,
// 6 average readings, 7 large clamp, 8 fresh-air cal on start, 9 enter user on start.
bool InstrOptions2Adjust(TemplateContext& ctx, int index, bool& bit, int templateValue);

// 0: "Disabled"; otherwise "%2d day(s)".
QString FormatCalDueInterval(int days);

struct TemplateLanguage
{
    int instrumentCode = -999; // -999: the instrument does not support it
    QString name;
};
// The template's language code (its low byte) to the instrument's code and the language name.
TemplateLanguage FormatLang(int code);

} // namespace vx8::records
