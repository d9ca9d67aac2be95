// Date, time and bar-period helpers of the whole suite (the module Dates): date-time
// texts, bar periods between their text form ("M5", "H1", "D1", "D7", "N1", "Y1") and a
// signed number of seconds, MetaStock's period letter and interval, the options dialog's
// period caption, the suite's two message boxes, and the local daylight-saving bias.
//
// Dates are fw::DateTime (days since 1899-12-30, time of day as the fraction). Free
// functions; the daylight cache is the only state, kept under a lock.
//
// Bar periods: n minutes n*60, n hours n*3600, n days n*86400, one month -60, one year
// -720 (any other number of seconds has no letter).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fw/datetime.h"

namespace outputs {

using fw::DateTime;

// 1970-01-01 00:00, the base of every seconds-since-1970 conversion of the suite (the
// client components' wire values, the Ensign dates).
inline constexpr DateTime Epoch1970 = 25569.0;

// A text in the user's locale settings (fw::user_format_settings()) read as a date with
// time, else a date, else a time (on day 0). An empty text gives Epoch1970; a text that
// is none of them shows "'<text>' is not valid date/time." and gives 0.
DateTime ParseDateTimeText(std::string_view text);

std::string PeriodToText(int32_t seconds);
// False (after showing "Invalid period: '<text>'.") when the text is no period; seconds
// is then left as it was. An empty text is the period 0.
bool TextToPeriod(std::string_view text, int32_t& seconds);
// 'I', 'D', 'W' or 'M'. An empty text throws std::out_of_range.
char PeriodLetter(std::string_view period);
// MetaStock's interval for n minutes: 60, 30, 20, 15, 10, 6, 5 or 1.
int MinuteInterval(int minutes);
// MetaStock's interval for a period text, 1 to 60. An empty text throws std::out_of_range.
int PeriodInterval(std::string_view period);
// "5 day(s) period." for D5; texts that are no period come back unchanged.
std::string PeriodCaption(std::string_view period);

// The suite's information and error boxes (through fw::show_message's presenter).
void ShowInfo(std::string_view text);
void ShowError(std::string_view text);

// ---- Local daylight saving ----

// A transition rule as the system keeps it: with year 0 a recurring rule (day 1 to 4:
// the n-th day_of_week of the month, 5: the last one), else an absolute date.
struct TimeZoneRule {
    uint16_t year = 0, month = 0, day_of_week = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

struct TimeZoneInfo {
    int32_t bias = 0;  // minutes, UTC = local + bias
    std::string standard_name, daylight_name;
    TimeZoneRule standard_date, daylight_date;
    int32_t standard_bias = 0, daylight_bias = 0;  // minutes
};

enum class ZoneAnswer { Unknown = 0, Standard = 1, Daylight = 2 };

// Where the helpers learn the machine's time zone. The Win32 front end asks the system
// (outputs/win32/time_zone.h); the default reads the C library's zone; tests give an
// explicit zone.
class TimeZoneSource {
public:
    virtual ~TimeZoneSource() = default;
    // The zone and whether daylight time is in effect now (Unknown: no daylight saving).
    virtual ZoneAnswer query(TimeZoneInfo& info) = 0;
    // The standard-time offset in seconds west of UTC, as the C run time holds it.
    virtual int32_t standard_offset_seconds() = 0;
};

// Installs a source (not owned; null restores the default) and forgets what the daylight
// cache fetched from the previous one. Returns the previous source.
TimeZoneSource* set_time_zone_source(TimeZoneSource* source);
TimeZoneSource& time_zone_source();

bool IsDaylightTimeNow();
// The midnight of the day on which the rule falls in the year of date.
DateTime DaylightTransitionDate(const TimeZoneRule& rule, DateTime date);
// Whole hours of daylight bias at date (0 outside daylight time, and in zones whose
// daylight time spans the turn of the year).
int32_t DaylightBiasHours(DateTime date);
// Central European time of a UTC time, under the local machine's daylight rule.
DateTime UtcToCet(DateTime utc);
DateTime LocalToUtc(DateTime local);

}  // namespace outputs
