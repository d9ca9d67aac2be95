// Date, time and bar-period helpers of the whole suite (the module Dates): date-time
// texts, bar periods between their text form ("M5", "H1", "D1", "D7", "N1", "Y1") and a
// signed number of seconds, MetaStock's period letter and interval, the options dialog's
// period caption, the suite's two message boxes, and the local daylight-saving bias.
//
// Dates are fw::DateTime (days since 1899-12-30, time of day as the fraction). Free
// functions; the daylight cache is the only state, kept under a lock. The base of
// seconds-since-1970 values, the date-time text reader and the time zone source come
// from the platform layer (fw/dates.h).
//
// Bar periods: n minutes n*60, n hours n*3600, n days n*86400, one month -60, one year
// -720 (any other number of seconds has no letter).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fw/dates.h"
#include "fw/datetime.h"
#include "fw/message_box.h"

namespace outputs {

using fw::DateTime;

// The date helpers the client components share live in the platform layer.
using fw::Epoch1970;
using fw::ParseDateTimeText;

std::string PeriodToText(int32_t seconds);
// False (after showing "Invalid period: '<text>'.") when the text is no period; seconds
// is then left as it was. An empty text is the period 0.
bool TextToPeriod(std::string_view text, int32_t& seconds);
// The same without the box, for a caller that reports the error its own way (a worker,
// which never waits for a person): InvalidPeriodText is the box's text.
bool ParsePeriod(std::string_view text, int32_t& seconds);
std::string InvalidPeriodText(std::string_view text);
// 'I', 'D', 'W' or 'M'. An empty text throws std::out_of_range.
char PeriodLetter(std::string_view period);
// MetaStock's interval for n minutes: 60, 30, 20, 15, 10, 6, 5 or 1.
int MinuteInterval(int minutes);
// MetaStock's interval for a period text, 1 to 60. An empty text throws std::out_of_range.
int PeriodInterval(std::string_view period);
// "5 day(s) period." for D5; texts that are no period come back unchanged.
std::string PeriodCaption(std::string_view period);

// The suite's information and error boxes (through fw::show_message's presenter).
using fw::ShowError;
using fw::ShowInfo;

// ---- Local daylight saving (the zone comes from fw::time_zone_source()) ----

using fw::set_time_zone_source;
using fw::time_zone_source;
using fw::TimeZoneInfo;
using fw::TimeZoneRule;
using fw::TimeZoneSource;
using fw::ZoneAnswer;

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
