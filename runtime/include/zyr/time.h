// Calendar helpers over seconds since 1970-01-01 00:00 UTC. Broken-down times are the C
// library's struct tm, always read as UTC here; no function depends on the local time
// zone. A time within 1 January 1970 doubles as a duration.
#pragma once

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

// Unit codes.
enum {
    ZYR_UNIT_SECOND = 1,
    ZYR_UNIT_MINUTE = 2,
    ZYR_UNIT_HOUR = 4,
    ZYR_UNIT_DAY = 8,
    ZYR_UNIT_WEEK = 16,  // weeks begin on Sunday
    ZYR_UNIT_MONTH = 32,
    ZYR_UNIT_YEAR = 64
};

// Time text flags.
#define ZYR_TIME_DATE_ONLY 4
#define ZYR_TIME_TIME_ONLY 8
// Room for the longest time text with its zero byte.
#define ZYR_TIME_TEXT_SIZE 21

// Seconds of the record read as UTC. Fields out of range are carried over (31 January
// plus one month is 3 March) and the record is normalised, weekday and day of year
// included. A record on or before 1 January 1970 (year <= 70, month <= 0, day <= 1) is
// a duration: hour * 3600 + minute * 60 + second. 0 when the year cannot be held.
int64_t zyr_timegm(struct tm* tm);
int64_t zyr_make_time(int years_since_1900, int month, int day, int hour, int minute, int second);
// The same sum by plain arithmetic, without normalising the record.
int64_t zyr_tm_to_seconds(const struct tm* tm);
// The UTC breakdown of t into *tm; 1 on success, 0 when the year does not fit.
int zyr_gmtime(int64_t t, struct tm* tm);

// Days since 1970-01-01 of a proleptic Gregorian date, for any year (month 1..12); the
// day of month may run past the month's end (or below 1) and is simply counted on.
int64_t zyr_days_from_civil(int64_t year, int month, int64_t day);
// The proleptic Gregorian date of a day number since 1970-01-01 (month 1..12).
void zyr_civil_from_days(int64_t days, int64_t* year, int* month, int* day);

int64_t zyr_time_floor(int64_t t, int unit);
int64_t zyr_time_within(int64_t t, int unit);
int64_t zyr_time_add(int64_t t, int unit, int n);
int64_t zyr_time_diff(int64_t t1, int64_t t2, int unit);
int zyr_weekday(int64_t t);
int zyr_time_is_weekend(int64_t t);
// On a weekday answers t (its weekday in *weekday). A Saturday moves to Monday
// (direction 1) or Friday (other directions), a Sunday to Friday (direction 2) or
// Monday (other directions), at 00:00:00, with that day's weekday in *weekday.
int64_t zyr_time_off_weekend(int64_t t, int* weekday, int direction);
// Seconds from t1 to t2 less the weekends between them.
int64_t zyr_work_seconds(int64_t t1, int64_t t2);
int zyr_is_leap_year(int year);
// Days from 1 January of year a to 1 January of year b (years since 1900), negative
// when b < a: in closed form, and summed year by year.
int64_t zyr_days_between_years(int a, int b);
int64_t zyr_days_between_years_by_sum(int a, int b);
// "Jan".."Dec"; " ? " outside 0..11.
const char* zyr_month_name(int index);
// 0..11 for a month name in any case; -1 when none.
int zyr_month_by_name(const char* text);
// A one- or two-character number 1..12 or a month name; 0..11, or -1.
int zyr_month_from_text(const char* text);
// "%d %b %Y %H:%M:%S", with ZYR_TIME_DATE_ONLY "%d %b %Y", with ZYR_TIME_TIME_ONLY
// "%H:%M:%S" (empty after 1970: only durations have a time alone). out needs
// ZYR_TIME_TEXT_SIZE bytes; an empty text when t cannot be shown.
char* zyr_time_text(int64_t t, int flags, char* out);
int zyr_time_text_length(int64_t t, int flags, char* out);
// Reads a date ("12 Jan 2001", "2001-01-12", "12/01/05") into day, month and year of
// *tm; answers the text after the date, or null when there is none.
const char* zyr_parse_date(const char* text, struct tm* tm);
// Reads "hh:mm:ss[.fff]" or a count of seconds into hour, minute, second of *tm (and
// the milliseconds into *ms when ms is not null); answers the text after the time.
const char* zyr_parse_time(const char* text, struct tm* tm, int* ms);
// A date, a date and a time, or a time alone (a duration); 0 for a text without digits.
int64_t zyr_parse_datetime(const char* text);

#ifdef __cplusplus
}
#endif
