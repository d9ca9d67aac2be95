/*
 * Converts between seconds counted from the start of 1970 and UTC calendar fields, and builds
 * rounding, stepping, differences, weekend handling, printing and parsing on that pair. zyr_gmtime
 * splits a count into a record and zyr_timegm joins a record back into a count; both rest on the
 * same day-number arithmetic. Operations on months and years go through the record, while shorter
 * units are plain arithmetic on seconds. Parsing fills one record in two steps, date first and
 * time second, before zyr_timegm turns it into a count. The month tables are constant, so calls
 * share no changing state.
 */
#include "zyr/time.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zyr/byteorder.h"
#include "zyr/strings.h"

namespace {

constexpr int64_t kDay = 86400;
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// C++ division drops the fraction towards zero, so one is taken off when a remainder exists and
// the signs differ. That puts second -1 in day -1 instead of day 0. b must not be zero.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// The result takes the sign of b: floor_mod(-1, 7) is 6, where the % operator gives -1.
int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// Leap years among the full years 1..y (extended to y <= 0 by the same rule).
int64_t leaps_through(int64_t y) { return floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400); }

int clamp_int(long long v) { return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : static_cast<int>(v); }

// The fields are not range-checked, so an excess carries on: hour 25 gives 90000, which lands on
// the next day once a day count is added.
int64_t seconds_of_day(const struct tm& tm) {
    return static_cast<int64_t>(tm.tm_hour) * 3600 + static_cast<int64_t>(tm.tm_min) * 60 + tm.tm_sec;
}

// Ties the token reader to a scope, so the early returns of the parsers release it too. tok is
// null when creation failed, and the methods allow for that.
struct Tokenizer {
    ZYRTokenizer* tok;
    Tokenizer(const char* text, const char* separators) : tok(zyr_tok_create(text, separators)) {}
    ~Tokenizer() { zyr_tok_free(tok); }
    // Without a reader this yields an empty text, never null from this branch, so the number
    // parsers can take the result directly.
    const char* next() { return tok != nullptr ? zyr_tok_next(tok) : ""; }
    // The length read, less the separator that ended the last token.
    size_t consumed(const char* text) const {
        if (tok == nullptr || tok->position <= 1) return 0;
        // The cap keeps text + consumed at or before the terminating zero: position 7 gives 6, but
        // in a text of 5 characters it gives 5.
        size_t n = static_cast<size_t>(tok->position - 1);
        size_t length = std::strlen(text);
        return n < length ? n : length;
    }
};

}  // namespace

extern "C" {

// The era arithmetic of the well-known civil-date algorithm: exact for any year, no tables.
int64_t zyr_days_from_civil(int64_t year, int month, int64_t day) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the very end.
    year -= month <= 2;
    // An era is 400 years or 146097 days. Rounding down keeps yoe within 0..399 for negative years
    // too.
    int64_t era = floor_div(year, 400);
    int64_t yoe = year - era * 400;
    // Gives the days before the month, with March as month 0: April is (153 + 2) / 5 = 31 and May
    // is (306 + 2) / 5 = 61.
    int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 moves the origin from 1 March of year 0 to 1 January 1970. The day is simply added,
    // so day 0 is the last day of the previous month and day 32 runs into the next.
    return era * 146097 + doe - 719468 + (day - 1);
}

// The inverse of zyr_days_from_civil. The three output pointers are written without a test and
// must be valid.
void zyr_civil_from_days(int64_t days, int64_t* year, int* month, int* day) {
    days += 719468;
    int64_t era = floor_div(days, 146097);
    int64_t doe = days - era * 146097;
    // Takes the leap days out before dividing by 365. The last term holds the final day of an era
    // in year 399: for doe 146096 the dividend is 145999, whereas 146000 would give year 400.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula: day 306 gives 1532 / 153 = 10, which is January. The month is
    // written before the year, because the year needs one more for January and February.
    int64_t mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = yoe + era * 400 + (*month <= 2);
}

// Returns 1 on success, and 0 with the record untouched when tm is null or the year does not fit
// its int field. Second -1 becomes 23:59:59 on 31 December 1969.
int zyr_gmtime(int64_t t, struct tm* tm) {
    if (tm == nullptr) return 0;
    int64_t days = floor_div(t, kDay);
    int64_t rest = t - days * kDay;
    int64_t year = 0;
    int month = 0, day = 0;
    zyr_civil_from_days(days, &year, &month, &day);
    if (year - 1900 < INT_MIN || year - 1900 > INT_MAX) return 0;
    *tm = {};
    tm->tm_sec = static_cast<int>(rest % 60);
    tm->tm_min = static_cast<int>(rest / 60 % 60);
    tm->tm_hour = static_cast<int>(rest / 3600);
    tm->tm_mday = day;
    tm->tm_mon = month - 1;
    tm->tm_year = static_cast<int>(year - 1900);
    tm->tm_wday = static_cast<int>(floor_mod(days + 4, 7));  // 1 January 1970 was a Thursday
    // Counting from 1 January of the same year makes the day of the year zero-based, leap years
    // included.
    tm->tm_yday = static_cast<int>(days - zyr_days_from_civil(year, 1, 1));
    tm->tm_isdst = 0;
    return 1;
}

// Pure calendar arithmetic: the record is UTC, so no local-time conversion takes part,
// and the result is exact whatever the local zone and its daylight-saving changes.
int64_t zyr_timegm(struct tm* tm) {
    if (tm == nullptr) return 0;
    // A record at or below 1 January 1970 in year, month and day alike counts as a bare time of
    // day, so 12:30:00 gives 45000. zyr_parse_datetime relies on this for a text without a date.
    if (tm->tm_year <= 70 && tm->tm_mon <= 0 && tm->tm_mday <= 1) {
        tm->tm_wday = 0;
        tm->tm_yday = 0;
        return seconds_of_day(*tm);
    }
    // Months outside 0..11 carry into the year: month 14 is March of the next year, and month -1
    // is December of the year before.
    int64_t year = static_cast<int64_t>(tm->tm_year) + 1900 + floor_div(tm->tm_mon, 12);
    int month = static_cast<int>(floor_mod(tm->tm_mon, 12)) + 1;
    int64_t t = zyr_days_from_civil(year, month, tm->tm_mday) * kDay + seconds_of_day(*tm);
    struct tm normalised;
    // Normalising into a second record leaves the caller's fields alone if the year does not fit.
    // On success they are rewritten, so 31 February 2023 comes back as 3 March.
    if (!zyr_gmtime(t, &normalised)) return 0;
    *tm = normalised;
    return t;
}

// The month is zero-based and fields out of range carry over as in zyr_timegm: (124, 1, 29, 0, 0,
// 0) is 29 February 2024.
int64_t zyr_make_time(int years_since_1900, int month, int day, int hour, int minute, int second) {
    struct tm tm = {};
    tm.tm_year = years_since_1900;
    tm.tm_mon = month;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return zyr_timegm(&tm);
}

// Unlike zyr_timegm this leaves the record as it is and has no special case for early dates, so
// dates before 1970 give negative counts.
int64_t zyr_tm_to_seconds(const struct tm* tm) {
    if (tm == nullptr) return 0;
    int64_t year = tm->tm_year + floor_div(tm->tm_mon, 12);
    int month = static_cast<int>(floor_mod(tm->tm_mon, 12));
    int64_t days = 0;
    if (year >= INT_MIN && year <= INT_MAX) days = zyr_days_between_years(70, static_cast<int>(year));
    for (int m = 0; m < month; ++m) days += kMonthDays[m];
    // The table holds 28 days for February, so the leap day is added once the month is March or
    // later.
    if (month > 1 && zyr_is_leap_year(static_cast<int>(year + 1900))) days += 1;
    days += tm->tm_mday - 1;
    return days * kDay + seconds_of_day(*tm);
}

int64_t zyr_time_floor(int64_t t, int unit) {
    switch (unit) {
        case ZYR_UNIT_MINUTE: return floor_div(t, 60) * 60;
        case ZYR_UNIT_HOUR: return floor_div(t, 3600) * 3600;
        case ZYR_UNIT_DAY: return floor_div(t, kDay) * kDay;
        // Weeks begin on Sunday: second 0 is a Thursday, so four days come off and the result is
        // -345600.
        case ZYR_UNIT_WEEK: return floor_div(t, kDay) * kDay - zyr_weekday(t) * kDay;
        case ZYR_UNIT_MONTH:
        case ZYR_UNIT_YEAR: {
            struct tm tm;
            if (!zyr_gmtime(t, &tm)) return t;
            int month = unit == ZYR_UNIT_YEAR ? 1 : tm.tm_mon + 1;
            return zyr_days_from_civil(static_cast<int64_t>(tm.tm_year) + 1900, month, 1) * kDay;
        }
        default: return t;
    }
}

// The unit names the step counted, and the result is the offset within the next larger period:
// 3725 gives 5 for seconds (within the minute) and 125 for minutes (within the hour). Days count
// within the month, weeks within the week and months within the year.
int64_t zyr_time_within(int64_t t, int unit) {
    struct tm tm;
    switch (unit) {
        case ZYR_UNIT_SECOND: return floor_mod(t, 60);
        case ZYR_UNIT_MINUTE: return floor_mod(t, 3600);
        case ZYR_UNIT_HOUR: return floor_mod(t, kDay);
        case ZYR_UNIT_DAY:
        case ZYR_UNIT_WEEK:
        case ZYR_UNIT_MONTH: {
            if (!zyr_gmtime(t, &tm)) return t;
            int days = unit == ZYR_UNIT_DAY ? tm.tm_mday - 1 : unit == ZYR_UNIT_WEEK ? tm.tm_wday : tm.tm_yday;
            return days * kDay + seconds_of_day(tm);
        }
        default: return t;
    }
}

// Units up to the hour have a fixed length. Larger ones move a calendar field and let zyr_timegm
// carry the excess, so 31 January 2023 plus one month is 3 March, not the end of February.
int64_t zyr_time_add(int64_t t, int unit, int n) {
    switch (unit) {
        case ZYR_UNIT_SECOND: return t + n;
        case ZYR_UNIT_MINUTE: return t + static_cast<int64_t>(n) * 60;
        case ZYR_UNIT_HOUR: return t + static_cast<int64_t>(n) * 3600;
        case ZYR_UNIT_DAY:
        case ZYR_UNIT_WEEK:
        case ZYR_UNIT_MONTH:
        case ZYR_UNIT_YEAR: {
            struct tm tm;
            if (!zyr_gmtime(t, &tm)) return t;
            int* field = unit == ZYR_UNIT_MONTH ? &tm.tm_mon : unit == ZYR_UNIT_YEAR ? &tm.tm_year : &tm.tm_mday;
            long long step = unit == ZYR_UNIT_WEEK ? 7LL * n : n;
            // The sum is formed in a wider type so that a step beyond the int field can be
            // refused, leaving t unchanged.
            long long moved = *field + step;
            if (moved < INT_MIN || moved > INT_MAX) return t;
            *field = static_cast<int>(moved);
            return zyr_timegm(&tm);
        }
        default: return t;
    }
}

// Counts the unit boundaries between t1 and t2, not full units elapsed: from 59 to 60 is one
// minute, and from 31 January to 1 February is one month.
int64_t zyr_time_diff(int64_t t1, int64_t t2, int unit) {
    switch (unit) {
        case ZYR_UNIT_SECOND: return t2 - t1;
        case ZYR_UNIT_MINUTE: return t2 / 60 - t1 / 60;
        case ZYR_UNIT_HOUR: return t2 / 3600 - t1 / 3600;
        case ZYR_UNIT_DAY: return t2 / kDay - t1 / kDay;
        case ZYR_UNIT_WEEK:
        case ZYR_UNIT_MONTH:
        case ZYR_UNIT_YEAR: {
            struct tm a, b;
            if (!zyr_gmtime(t1, &a) || !zyr_gmtime(t2, &b)) return 0;
            if (unit == ZYR_UNIT_YEAR) return static_cast<int64_t>(b.tm_year) - a.tm_year;
            if (unit == ZYR_UNIT_MONTH) return (static_cast<int64_t>(b.tm_year) - a.tm_year) * 12 + b.tm_mon - a.tm_mon;
            // Day of year less weekday is the Sunday that opens the week, possibly negative. Two
            // Sundays lie a multiple of seven days apart, so the division is exact and Saturday to
            // Sunday counts as one week.
            return (zyr_days_between_years(a.tm_year, b.tm_year) + (b.tm_yday - b.tm_wday) - (a.tm_yday - a.tm_wday)) / 7;
        }
        default: return 0;
    }
}

int zyr_weekday(int64_t t) { return static_cast<int>(floor_mod(floor_div(t, kDay) + 4, 7)); }

int zyr_time_is_weekend(int64_t t) {
    int w = zyr_weekday(t);
    return w == 0 || w == 6 ? 1 : 0;
}

// Direction 1 moves a weekend forward to Monday and 2 moves it back to Friday. Other values take
// the nearer one: Saturday to Friday, Sunday to Monday. A moved time becomes midnight at the start
// of its new day; a weekday keeps its time.
int64_t zyr_time_off_weekend(int64_t t, int* weekday, int direction) {
    int w = zyr_weekday(t);
    int shift = 0;
    if (w == 6) shift = direction == 1 ? 2 : -1;
    else if (w == 0) shift = direction == 2 ? -2 : 1;
    if (shift == 0) {
        if (weekday != nullptr) *weekday = w;
        return t;
    }
    int64_t moved = zyr_time_floor(t, ZYR_UNIT_DAY) + shift * kDay;
    if (weekday != nullptr) *weekday = zyr_weekday(moved);
    return moved;
}

int64_t zyr_work_seconds(int64_t t1, int64_t t2) {
    int w1 = 0, w2 = 0;
    int64_t start = zyr_time_off_weekend(t1, &w1, 1);
    int64_t end = zyr_time_off_weekend(t2, &w2, 2);
    int64_t d = end - start;
    // Two days come off for each full seven, and two more when the end's weekday precedes the
    // start's. Friday 09:00 to Monday 09:00 is three days less two, so one day.
    return d - (d / (7 * kDay) + (w2 < w1 ? 1 : 0)) * 2 * kDay;
}

int zyr_is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 1 : 0; }

int64_t zyr_days_between_years(int a, int b) {
    int64_t lo = a < b ? a : b;
    int64_t hi = a < b ? b : a;
    int64_t from = lo + 1900, to = hi + 1900;
    // Counts the leap years from the earlier year up to, but not including, the later one: 70 to
    // 73 is 1095 plus one for 1972. Swapped arguments give the negated result.
    int64_t days = 365 * (to - from) + leaps_through(to - 1) - leaps_through(from - 1);
    return b < a ? -days : days;
}

int64_t zyr_days_between_years_by_sum(int a, int b) {
    int lo = a < b ? a : b;
    int hi = a < b ? b : a;
    int64_t days = 0;
    for (int64_t y = lo; y < hi; ++y) days += 365 + zyr_is_leap_year(static_cast<int>(y + 1900));
    return b < a ? -days : days;
}

const char* zyr_month_name(int index) { return index >= 0 && index < 12 ? kMonthNames[index] : " ? "; }

int zyr_month_by_name(const char* text) {
    if (text == nullptr) return -1;
    for (int m = 0; m < 12; ++m) {
        const char* name = kMonthNames[m];
        int i = 0;
        while (name[i] != 0 && (text[i] | 0x20) == (name[i] | 0x20)) ++i;
        // Both texts must end together, so "MAR" gives 2 but "March" gives -1.
        if (name[i] == 0 && text[i] == 0) return m;
    }
    return -1;
}

int zyr_month_from_text(const char* text) {
    if (text == nullptr) return -1;
    size_t n = std::strlen(text);
    // One or two characters starting with a digit are a month number from 1, so "07" gives 6 and
    // "13" gives -1. Anything else is tried as a name.
    if ((n == 1 || n == 2) && text[0] >= '0' && text[0] <= '9') {
        long month = std::strtol(text, nullptr, 10);
        return month >= 1 && month <= 12 ? static_cast<int>(month - 1) : -1;
    }
    return zyr_month_by_name(text);
}

char* zyr_time_text(int64_t t, int flags, char* out) {
    if (out == nullptr) return nullptr;
    // Emptied first, so the early returns below leave a valid empty text.
    out[0] = 0;
    struct tm tm;
    if (!zyr_gmtime(t, &tm)) return out;
    long long year = static_cast<long long>(tm.tm_year) + 1900;
    char text[64];
    int limit;
    if (flags & ZYR_TIME_DATE_ONLY) {
        // The limit counts the terminating zero: "05 Mar 2024" has 11 characters and fits, while a
        // five-digit year does not.
        limit = 12;
        std::snprintf(text, sizeof text, "%02d %s %lld", tm.tm_mday, kMonthNames[tm.tm_mon], year);
    } else if (flags & ZYR_TIME_TIME_ONLY) {
        if (tm.tm_year > 70) return out;
        limit = 9;
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    } else {
        limit = ZYR_TIME_TEXT_SIZE;
        std::snprintf(text, sizeof text, "%02d %s %lld %02d:%02d:%02d", tm.tm_mday, kMonthNames[tm.tm_mon], year,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
    }
    // A text that does not fit its limit is not shown at all, as the C formatter does.
    if (std::strlen(text) < static_cast<size_t>(limit)) std::memcpy(out, text, std::strlen(text) + 1);
    return out;
}

int zyr_time_text_length(int64_t t, int flags, char* out) {
    if (out == nullptr) return 0;
    return static_cast<int>(std::strlen(zyr_time_text(t, flags, out)));
}

// Returns the position where the date ended, or null with the record unchanged when no date is
// found. Blank text gives 1 January 1970. The time fields are left to the caller.
const char* zyr_parse_date(const char* text, struct tm* tm) {
    if (text == nullptr || tm == nullptr) return nullptr;
    Tokenizer tok(text, " -/.");
    if (tok.tok == nullptr) return nullptr;
    const char* first = tok.next();
    if (first[0] == 0 && !tok.tok->more) {
        tm->tm_mday = 1;
        tm->tm_mon = 0;
        tm->tm_year = 70;
        return text;
    }
    long long leading = std::strtoll(first, nullptr, 10);
    int month = zyr_month_from_text(tok.next());
    long long day, year;
    // A first number below 32 is a day and a larger one a year, so "15 Mar 2024" and "2024-03-15"
    // are the same date. The month is second in both orders.
    if (leading < 32) {
        day = leading;
        year = std::strtoll(tok.next(), nullptr, 10);
    } else {
        year = leading;
        const char* third = tok.next();
        day = third[0] != 0 ? std::strtoll(third, nullptr, 10) : -1;
    }
    size_t consumed = tok.consumed(text);
    if (day < 0 || month < 0 || year < 0) return nullptr;
    // Two-digit years pivot at 70: 69 means 2069 and 70 means 1970.
    if (year < 70) year += 2000;
    else if (year <= 99) year += 1900;
    tm->tm_mday = clamp_int(day);
    tm->tm_mon = month;
    tm->tm_year = clamp_int(year > 1900 ? year - 1900 : year);
    return text + consumed;
}

const char* zyr_parse_time(const char* text, struct tm* tm, int* ms) {
    if (text == nullptr || tm == nullptr) return nullptr;
    Tokenizer tok(text, ":");
    if (tok.tok == nullptr) return nullptr;
    double x = std::strtod(tok.next(), nullptr);
    int64_t hour = 0, minute = 0;
    // A lone number is seconds. Once a colon follows, the first number becomes the hour and x is
    // read again as the seconds, which are 0 in "12:30".
    if (tok.tok->more) {
        hour = zyr_double_to_int64(x);
        minute = std::strtoll(tok.next(), nullptr, 10);
        x = std::strtod(tok.next(), nullptr);
    }
    tm->tm_hour = clamp_int(hour);
    tm->tm_min = clamp_int(minute);
    tm->tm_sec = clamp_int(zyr_double_to_int64(x));
    // Keeps the thousandths of the seconds: 5.25 gives 5250 and then 250.
    if (ms != nullptr) *ms = static_cast<int>(zyr_double_to_int64(x * 1000) % 1000);
    return text + tok.consumed(text);
}

int64_t zyr_parse_datetime(const char* text) {
    if (text == nullptr) return 0;
    struct tm tm = {};
    const char* rest = zyr_parse_date(text, &tm);
    // Without a date the whole text is read again as a time on 1 January 1970, and zyr_timegm then
    // returns just the seconds of the day.
    if (rest == nullptr) {
        tm.tm_mday = 1;
        tm.tm_mon = 0;
        tm.tm_year = 70;
        zyr_parse_time(text, &tm, nullptr);
    } else if (rest[0] != 0) {
        zyr_parse_time(rest, &tm, nullptr);
    }
    return zyr_timegm(&tm);
}

}  // extern "C"
