/*
 * Converts between calendar fields and a date value held as a floating-point number, whose whole
 * part counts days and whose fraction is the time of day. Encoding checks ranges before it builds
 * the number; the Try forms report a refusal as false, the others throw ConvertError. Decoding
 * goes through one helper that rounds to the millisecond before date, time or weekday is taken, so
 * the three agree on the day of a value close to midnight. The clock functions build on the same
 * encoders.
 */
#include "fw/datetime.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "zyr/time.h"

namespace fw {
namespace {

// Day numbers count from 1899-12-30, 25569 days before the runtime's 1970-01-01.
constexpr std::int64_t kDaysBefore1970 = 25569;

std::int64_t days_from_civil(std::int64_t y, int m, int d) { return zyr_days_from_civil(y, m, d) + kDaysBefore1970; }

DateParts civil_from_days(std::int64_t day_number) {
    std::int64_t year = 0;
    DateParts parts;
    zyr_civil_from_days(day_number - kDaysBefore1970, &year, &parts.month, &parts.day);
    parts.year = static_cast<int>(year);
    return parts;
}

constexpr std::int64_t kMsPerDay = 86'400'000;

// The value as a whole day and the milliseconds of its time of day, rounded to the
// millisecond; a time that rounds to a whole day carries into the day (for negative
// values the day moves further from zero, as the time counts forwards from it).
void split(DateTime value, std::int64_t& day, std::int64_t& ms) {
    // NaN and the infinities have no day to convert, so they decode as day 0 at midnight.
    if (!std::isfinite(value)) {
        day = 0;
        ms = 0;
        return;
    }
    // Clamp far outside years 1..9999 so the integer arithmetic cannot overflow.
    if (value > 1e9) value = 1e9;
    if (value < -1e9) value = -1e9;
    const double whole = std::trunc(value);
    day = static_cast<std::int64_t>(whole);
    // The size of the fraction is the time even below zero: -1.25 is day -1 at 0.25 * 86,400,000 =
    // 21,600,000 ms, or 06:00.
    ms = std::llround(std::fabs(value - whole) * static_cast<double>(kMsPerDay));
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        day += value < 0 ? -1 : 1;
    }
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month) {
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// On refusal out keeps the value it had.
bool TryEncodeDate(int year, int month, int day, DateTime& out) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    out = static_cast<DateTime>(days_from_civil(year, month, day));
    return true;
}

DateTime EncodeDate(int year, int month, int day) {
    DateTime value = 0;
    if (!TryEncodeDate(year, month, day, value)) throw ConvertError("Invalid argument to date encode");
    return value;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, DateTime& out) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
        millisecond > 999)
        return false;
    // 18:00 gives 64,800,000 / 86,400,000 = 0.75. The largest accepted time stays below 1, so it
    // cannot spill into the next day.
    out = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + millisecond) /
          static_cast<double>(kMsPerDay);
    return true;
}

DateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    DateTime value = 0;
    if (!TryEncodeTime(hour, minute, second, millisecond, value))
        throw ConvertError("Invalid argument to time encode");
    return value;
}

// Takes the day from one value and the time from the other. Below day 0 the time is subtracted,
// since split reads the fraction by its size: day -1 with 0.25 becomes -1.25, while -0.75 would be
// read as day 0 at 18:00.
DateTime CombineDateTime(DateTime date, DateTime time) {
    const double d = std::trunc(date);
    const double t = std::fabs(time - std::trunc(time));
    return d >= 0 ? d + t : d - t;
}

DateParts DecodeDate(DateTime value) {
    std::int64_t day = 0, ms = 0;
    split(value, day, ms);
    return civil_from_days(day);
}

TimeParts DecodeTime(DateTime value) {
    std::int64_t day = 0, ms = 0;
    split(value, day, ms);
    TimeParts parts;
    parts.millisecond = static_cast<int>(ms % 1000);
    parts.second = static_cast<int>(ms / 1000 % 60);
    parts.minute = static_cast<int>(ms / 60000 % 60);
    // No wrap at 24 is needed, as split keeps ms below one day.
    parts.hour = static_cast<int>(ms / 3600000);
    return parts;
}

void DecodeDate(DateTime value, int& year, int& month, int& day) {
    const DateParts p = DecodeDate(value);
    year = p.year;
    month = p.month;
    day = p.day;
}

void DecodeTime(DateTime value, int& hour, int& minute, int& second, int& millisecond) {
    const TimeParts p = DecodeTime(value);
    hour = p.hour;
    minute = p.minute;
    second = p.second;
    millisecond = p.millisecond;
}

int DayOfWeek(DateTime value) {
    std::int64_t day = 0, ms = 0;
    split(value, day, ms);
    // Day 0 (1899-12-30) was a Saturday.
    const std::int64_t r = ((day % 7) + 7 + 6) % 7;  // 0 = Sunday
    return static_cast<int>(r) + 1;
}

DateTime DateOf(DateTime value) { return std::trunc(value); }

DateTime TimeOf(DateTime value) { return std::fabs(value - std::trunc(value)); }

DateTime Now() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    DateTime date = 0, time = 0;
    TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
    // A leap second (tm_sec 60) is shown as the last second of its minute.
    TryEncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec, static_cast<int>(ms), time);
    // Plain addition matches CombineDateTime from day 0 on, which covers a clock set after 1899.
    return date + time;
}

// Reads the clock anew, as Time does; when date and time must belong together, take both from one
// Now().
DateTime Date() { return std::trunc(Now()); }

DateTime Time() { return TimeOf(Now()); }

}  // namespace fw
