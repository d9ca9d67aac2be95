// Date-time values as the suite keeps them everywhere: a double counting days since
// 1899-12-30 00:00, with the time of day as the fraction. Day 25569 is 1970-01-01.
//
// Negative values count backwards by whole days, but their fraction still is a time of
// day forwards from that day's midnight: -1.25 is 1899-12-29 06:00, not 18:00. Every
// helper below decodes that way (the whole part truncated toward zero, the time from the
// absolute value of the fraction).
//
// All functions are free, pure (except Now, Date and Time, which read the local clock)
// and safe to call from any thread.
#pragma once

#include <cstdint>

#include "fw/convert_error.h"

namespace fw {

using DateTime = double;

constexpr double kHoursPerDay = 24;
constexpr double kMinutesPerDay = 24 * 60;
constexpr double kSecondsPerDay = 24 * 60 * 60;
constexpr double kMillisecondsPerDay = 24.0 * 60 * 60 * 1000;
// 1970-01-01 00:00 as a date-time.
constexpr DateTime kUnixEpochDay = 25569.0;

struct DateParts {
    int year = 0, month = 0, day = 0;
};
struct TimeParts {
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

bool IsLeapYear(int year);
// 28 to 31; 0 for a month outside 1 to 12.
int DaysInMonth(int year, int month);

// Years 1 to 9999. Try forms return false for an invalid date or time (and leave out
// unchanged); the others raise ConvertError.
bool TryEncodeDate(int year, int month, int day, DateTime& out);
DateTime EncodeDate(int year, int month, int day);
// Hours 0 to 23, minutes and seconds 0 to 59, milliseconds 0 to 999.
bool TryEncodeTime(int hour, int minute, int second, int millisecond, DateTime& out);
DateTime EncodeTime(int hour, int minute, int second, int millisecond = 0);
// The date-time of a date and a time of day (the time counts forwards also for dates
// before 1899-12-30).
DateTime CombineDateTime(DateTime date, DateTime time);

// Decoding rounds to the nearest millisecond; a time that rounds up to midnight moves
// the value to the next day (never 24:00:00.000). Values outside years 1 to 9999 give
// the nearest representable date with the arithmetic of the proleptic calendar.
DateParts DecodeDate(DateTime value);
TimeParts DecodeTime(DateTime value);
void DecodeDate(DateTime value, int& year, int& month, int& day);
void DecodeTime(DateTime value, int& hour, int& minute, int& second, int& millisecond);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(DateTime value);

// The whole day (truncated toward zero) and the time of day (always 0 <= t < 1).
DateTime DateOf(DateTime value);
DateTime TimeOf(DateTime value);

// The local clock. Now has millisecond resolution.
DateTime Now();
DateTime Date();
DateTime Time();

}  // namespace fw
