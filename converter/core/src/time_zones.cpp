/*
 * Moves times between Central European, US Eastern, UTC and local time, and finds month bounds.
 * Times are counted in days, so hours are added as fractions. US daylight time runs between two
 * Sundays whose rule changes in 2007, while the European side comes from the outputs functions.
 */
#include "vantor/time_zones.h"

#include <cmath>

namespace vantor {

namespace {

constexpr double kHour = 1.0 / 24;

// The n-th Sunday (n from 1) of a month, or the last one for n = 0.
DateTime nth_sunday(int year, int month, int n) {
    if (n == 0) {
        DateTime last = fw::EncodeDate(year, month, fw::DaysInMonth(year, month));
        // October 2006 ends on a Tuesday, day 3, so two days back give the 29th.
        return last - (fw::DayOfWeek(last) - 1);  // DayOfWeek: 1 is Sunday
    }
    DateTime first = fw::EncodeDate(year, month, 1);
    // March 2007 begins on a Thursday, day 5: (8 - 5) % 7 = 3 leads to the 4th, and n = 2 adds a
    // week, the 11th. The remainder keeps a first that is itself a Sunday.
    return first + (8 - fw::DayOfWeek(first)) % 7 + 7 * (n - 1);
}

}  // namespace

DateTime UsDaylightStart(int year) { return year < 2007 ? nth_sunday(year, 4, 1) : nth_sunday(year, 3, 2); }
DateTime UsDaylightEnd(int year) { return year < 2007 ? nth_sunday(year, 10, 0) : nth_sunday(year, 11, 1); }

bool IsUsDaylightTime(DateTime t) {
    int year = fw::DecodeDate(t).year;
    return UsDaylightStart(year) < t && t < UsDaylightEnd(year);
}

DateTime CetToUtc(DateTime t) { return t - (1 + outputs::DaylightBiasHours(t)) * kHour; }

DateTime CetToEastern(DateTime t) { return CetToUtc(t) - 5 * kHour + (IsUsDaylightTime(t) ? kHour : 0); }

DateTime EasternToCet(DateTime t) { return outputs::UtcToCet(t + 5 * kHour - (IsUsDaylightTime(t) ? kHour : 0)); }

DateTime UtcToLocal(DateTime t) {
    int32_t hours = outputs::time_zone_source().standard_offset_seconds() / 3600;  // toward zero
    return t - (hours - outputs::DaylightBiasHours(t)) * kHour;
}

DateTime MonthStart(DateTime t) {
    auto d = fw::DecodeDate(t);
    return fw::EncodeDate(d.year, d.month, 1);
}

DateTime MonthEnd(DateTime t) {
    auto d = fw::DecodeDate(t);
    return fw::EncodeDate(d.year, d.month, fw::DaysInMonth(d.year, d.month));
}

}  // namespace vantor
