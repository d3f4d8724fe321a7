/*
 * Turns raw dock values into display text: battery millivolts into a percentage and a level-bar
 * step, millivolts into volts, and minutes into a clock time in the locale's style. Both battery
 * paths round with wholePercent and step with RoundTo5.
 */
#include "dockframe/TestResultsFormat.h"

#include "common/Formatting.h"

#include <QRegularExpression>

#include <algorithm>

namespace vx8 {

namespace {

// "%3.0f" of a percentage that is never a half (V - 3300 and 900 are whole numbers), trimmed.
int wholePercent(int numerator, int denominator)
{
    // Adding half the denominator before dividing rounds half up, and the 64-bit product keeps
    // numerator x 200 from overflowing: 5 of 900 gives (1000 + 900) / 1800 = 1, while 4 of 900
    // gives 0.
    return int((qint64(numerator) * 100 * 2 + denominator) / (2 * qint64(denominator)));
}

} // namespace

int RoundTo5(int percent)
{
    if (percent >= 0 && percent <= 9) {
        return 5;
    }
    if (percent >= 10 && percent <= 94) {
        return percent / 5 * 5;
    }
    return 95;
}

BatteryLevel ChargingBatteryLevel(int millivolts)
{
    if (millivolts > BatteryFullMillivolts) {
        // Exactly 4200 mV is not above full, so it falls through and gives text "100" with
        // position 95.
        return {QStringLiteral("95"), RoundTo5(95)};
    }
    const int above = std::max(0, millivolts - BatteryEmptyMillivolts);
    const int percent = wholePercent(above, BatteryFullMillivolts - BatteryEmptyMillivolts);
    return {QString::number(percent), RoundTo5(percent)};
}

BatteryLevel RestingBatteryLevel(int millivolts)
{
    // Example 3777 mV: 477 is cut to 475 and the range stays 900, giving text "53" and position
    // 50. Nothing caps the top, so 4500 mV gives "133".
    const int above = std::max(0, millivolts - BatteryEmptyMillivolts) / 5 * 5;
    const int range = (BatteryFullMillivolts - BatteryEmptyMillivolts) / 5 * 5;
    const int percent = wholePercent(above, range);
    return {QString::number(percent), RoundTo5(percent)};
}

QString BatteryVoltsText(int millivolts)
{
    return FormatFixed(millivolts, 1000, 2, 3);
}

QString TwoDigits(int n)
{
    return n <= 9 ? QStringLiteral("0") + QString::number(n) : QString::number(n);
}

QString TimeSeparator(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    const qsizetype hour = format.indexOf(QRegularExpression(QStringLiteral("[hH]")));
    if (hour >= 0) {
        qsizetype i = hour;
        while (i < format.size() && (format[i] == u'h' || format[i] == u'H')) {
            ++i;
        }
        qsizetype end = i;
        // Takes the run of non-letters after the hour letters and stops at a quote: "HH:mm" gives
        // ":", "h.mm AP" gives ".", and "HH'h'mm" takes nothing, so ":" is returned.
        while (end < format.size() && !format[end].isLetter() && format[end] != u'\'') {
            ++end;
        }
        if (end > i) {
            return format.mid(i, end - i);
        }
    }
    return QStringLiteral(":");
}

QString MinutesToTime(int minutes, const QLocale& locale)
{
    if (minutes == NoTimeSet) {
        return {};
    }
    return TwoDigits(minutes / 60) + TimeSeparator(locale) + TwoDigits(minutes % 60);
}

} // namespace vx8
