#pragma once

#include "common/Formatting.h"

#include <QLocale>
#include <QString>

namespace vx8 {

// Value texts of the test results: gas values and alarm levels of a sensor type, the battery
// charge level, and the small texts of the dock configuration view. Pure functions without widgets
// or global state (the QC file and the templates call them on worker threads). Numbers with a
// fraction use the decimal separator of the default QLocale.

// The gas values and alarm levels of a sensor type (FormatGasValueLevel, FormatAlarmLevel) are
// common/Formatting.h's.

// ---- Battery --------------------------------------------------------------------------------------
// The battery charge shown by the dock frame, from the voltage in millivolts between empty
// (3300 mV) and full (4200 mV).
inline constexpr int BatteryEmptyMillivolts = 3300;
inline constexpr int BatteryFullMillivolts = 4200;

// 0 to 9 give 5; 10 to 94 give the value rounded down to a multiple of 5; everything else (95 and
// above, or below 0) gives 95.
int RoundTo5(int percent);

struct BatteryLevel
{
    QString percentText; // the percentage in the hint ("50")
    int position = 0;    // the level bar's position: RoundTo5 of the percentage
};
// While charging: "95" above 4200 mV, else (V - 3300) / 900 x 100 rounded to a whole number.
// A voltage below empty counts as 0 %: the lowest step (5), not 95.
BatteryLevel ChargingBatteryLevel(int millivolts);
// Not charging: V - 3300 and 900 each cut down to a multiple of 5 first, then the same percentage;
// below empty counts as 0 % (the lowest step).
BatteryLevel RestingBatteryLevel(int millivolts);
// V / 1000 as "%3.2f" ("3.75").
QString BatteryVoltsText(int millivolts);

// ---- Small texts of the dock configuration view -------------------------------------------------
// N as decimal text, with a leading "0" when N is 9 or less ("07", "12").
QString TwoDigits(int n);
// The "no time set" value of a timed bump.
inline constexpr int NoTimeSet = 2147483647;
// "" for NoTimeSet, else TwoDigits(minutes div 60) + the locale's time separator + TwoDigits(minutes
// mod 60): 450 gives "07:30".
QString MinutesToTime(int minutes, const QLocale& locale = QLocale::system());
// The separator between hours and minutes in the locale's short time format (":" when none is found).
QString TimeSeparator(const QLocale& locale);

} // namespace vx8
