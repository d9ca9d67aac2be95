// Date helpers of the converter beside the suite's shared ones (outputs/dates.h): US
// daylight saving, the conversions between Central European time (the time of the
// MetaStock folders), UTC and US Eastern time (the time GlobalServer takes), month start
// and end. All on fw::DateTime values.
#pragma once

#include "outputs/dates.h"

namespace vantor {

using fw::DateTime;

// US daylight time by the rule of t's year: before 2007 from the first Sunday of April
// to the last Sunday of October, from 2007 on from the second Sunday of March to the
// first Sunday of November. Both ends are that Sunday's midnight and excluded: a time
// on the start Sunday after 00:00 is inside, any time on the end Sunday is outside.
bool IsUsDaylightTime(DateTime t);
// The daylight start and end midnights of a year, by the rule above.
DateTime UsDaylightStart(int year);
DateTime UsDaylightEnd(int year);

// t - (1 + machine's daylight bias at t) hours.
DateTime CetToUtc(DateTime t);
// CetToUtc(t) - 5 hours, plus 1 hour in US daylight time.
DateTime CetToEastern(DateTime t);
// The inverse: UtcToCet(t + 5 hours, minus 1 hour in US daylight time).
DateTime EasternToCet(DateTime t);
// The machine's local time of a UTC time: t - (standard offset div 3600 - daylight bias)
// hours, the offset in seconds west of UTC as the time-zone source gives it.
DateTime UtcToLocal(DateTime t);

// The first day of t's month, 00:00.
DateTime MonthStart(DateTime t);
// The last day of t's month, 00:00.
DateTime MonthEnd(DateTime t);

}  // namespace vantor
