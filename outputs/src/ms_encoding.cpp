// Number, date and time encodings of the MetaStock files.
#include <cmath>
#include <cstring>

#include "ms_number.h"
#include "outputs/metastock.h"
#include "zyr/time.h"

namespace {

using msnumber::integer_part;

// The shared helper counts years in 64 bits while MSCalendarTime holds an int, so the year passes
// through a wide local before it is narrowed.
void civil_from_days(int64_t z, int& y, int& m, int& d) {
    int64_t year = 0;
    zyr_civil_from_days(z, &year, &m, &d);
    y = int(year);
}

// Takes the month as 1 to 12 and stores it as 0 to 11, the form the encoders below undo with month
// + 1. Nothing is range-checked: a zero date leaves month -1 and day 0, which ms_tm_to_time can
// still convert.
void set_date(MSCalendarTime& tm, int64_t year, int64_t month, int64_t day) {
    tm.year = int(year);
    tm.month = int(month - 1);
    tm.day = int(day);
}

}  // namespace

// Each pass clears the lowest set bit, so the loop runs once per set bit: 0xB0 becomes 0xA0, 0x80,
// 0 and gives 3.
int ms_bit_count(uint32_t mask) {
    int n = 0;
    for (; mask; mask &= mask - 1) ++n;
    return n;
}

// Strips blanks, not tabs, from both ends in place. The end scan stops at start, so a text of
// blanks alone becomes empty. The kept part may overlap its new place, hence memmove.
void ms_trim(char* text) {
    std::size_t n = std::strlen(text);
    std::size_t start = 0;
    while (start < n && text[start] == ' ') ++start;
    while (n > start && text[n - 1] == ' ') --n;
    std::memmove(text, text + start, n - start);
    text[n - start] = 0;
}

uint32_t ms_ieee_to_mbf(float value) { return msnumber::ieee_to_mbf(value); }

float ms_mbf_to_ieee(uint32_t mbf) { return msnumber::mbf_to_ieee(mbf); }

int32_t ms_tm_to_time(const MSCalendarTime& tm) {
    // Months outside 0..11 (from damaged records) roll into the year.
    int64_t months = int64_t(tm.year) * 12 + tm.month;
    // Division rounds toward zero, so negative month counts are adjusted to round down and keep
    // month within 0 to 11. Month -1 of year 0 gives year -((11 + 1) / 12) = -1 and month 11.
    int64_t year = months >= 0 ? months / 12 : -((11 - months) / 12);
    int64_t month = months - year * 12;
    // The day is added to the first of the month instead of being passed on, so day 0 or day 31 of
    // a short month rolls into the neighbouring month.
    int64_t days = zyr_days_from_civil(year, int(month + 1), 1) + tm.day - 1;
    int64_t seconds = days * 86400 + int64_t(tm.hour) * 3600 + int64_t(tm.minute) * 60 + tm.second;
    // Times beyond 32 bits stick at the nearest limit instead of wrapping to the other sign.
    if (seconds > INT32_MAX) return INT32_MAX;
    if (seconds < INT32_MIN) return INT32_MIN;
    return int32_t(seconds);
}

MSCalendarTime ms_time_to_tm(int32_t time) {
    // Negative times are taken as 0, so a time before the epoch does not survive a round trip
    // through ms_tm_to_time.
    int64_t t = time < 0 ? 0 : time;
    MSCalendarTime tm;
    int y, m, d;
    civil_from_days(t / 86400, y, m, d);
    set_date(tm, y, m, d);
    int64_t rest = t % 86400;
    tm.hour = int(rest / 3600);
    tm.minute = int(rest / 60 % 60);
    tm.second = int(rest % 60);
    return tm;
}

static void set_from_float_date(MSCalendarTime& tm, double value) {
    // The date is a decimal number with years counted from 1900: 1040305 splits into 104 + 1900 =
    // 2004, month 3 and day 5.
    int64_t v = integer_part(value);
    set_date(tm, v / 10000 + 1900, v / 100 % 100, v % 100);
}

MSCalendarTime ms_tm_from_mbf(uint32_t mbf_date, uint32_t mbf_time) {
    MSCalendarTime tm;
    set_from_float_date(tm, ms_mbf_to_ieee(mbf_date));
    // Dividing by 100 drops the two seconds digits: 93000 becomes 930, which is hour 9 and minute
    // 30.
    int64_t w = integer_part(double(ms_mbf_to_ieee(mbf_time)) / 100);
    tm.minute = int(w % 100);
    tm.hour = int(w / 100);
    tm.second = 0;
    return tm;
}

MSCalendarTime ms_tm_from_float(float float_date, float float_time) {
    MSCalendarTime tm;
    set_from_float_date(tm, float_date);
    int64_t v = integer_part(float_time);
    tm.second = int(v % 100 * 1000 / 60);
    int64_t w = v / 100 % 10000;
    tm.minute = int(w % 100);
    tm.hour = int(w / 100);
    return tm;
}

// Here the year is written in full, so 20040305 is 5 March 2004 without the 1900 offset. The time
// keeps three digits below the minute: 930000 is hour 9, minute 30.
MSCalendarTime ms_tm_from_int(int32_t int_date, int32_t int_time) {
    MSCalendarTime tm;
    set_date(tm, int_date / 10000, int_date / 100 % 100, int_date % 100);
    tm.hour = int_time / 100000;
    tm.minute = int_time / 1000 % 100;
    tm.second = int_time % 1000 * 1000 / 60;
    return tm;
}

int32_t ms_tm_int_date(const MSCalendarTime& tm) { return tm.year * 10000 + (tm.month + 1) * 100 + tm.day; }

float ms_tm_float_date(const MSCalendarTime& tm) { return msnumber::float_date(tm.year, tm.month + 1, tm.day); }

uint32_t ms_tm_mbf_date(const MSCalendarTime& tm) { return ms_ieee_to_mbf(ms_tm_float_date(tm)); }

int32_t ms_tm_int_time(const MSCalendarTime& tm) {
    return tm.hour * 100000 + tm.minute * 1000 + tm.second * 60 / 1000;
}

float ms_tm_float_time(const MSCalendarTime& tm) { return msnumber::float_time(tm.hour, tm.minute, tm.second); }

uint32_t ms_tm_mbf_time(const MSCalendarTime& tm) { return ms_ieee_to_mbf(ms_tm_float_time(tm)); }

int32_t ms_mbf_to_time(uint32_t mbf_date, uint32_t mbf_time) {
    return ms_tm_to_time(ms_tm_from_mbf(mbf_date, mbf_time));
}

uint32_t ms_time_mbf_date(int32_t time) { return ms_tm_mbf_date(ms_time_to_tm(time)); }
uint32_t ms_time_mbf_time(int32_t time) { return ms_tm_mbf_time(ms_time_to_tm(time)); }

int ms_mbf_time_seconds(uint32_t mbf_time) { return msnumber::mbf_time_seconds(mbf_time); }

// The last two digits are ignored, so the result falls on a whole minute: 93000 gives 930, then 9
// * 3600 + 30 * 60 = 34200.
int ms_float_time_seconds(float float_time) {
    int64_t w = integer_part(float_time) / 100 % 10000;
    return int((w / 100) * 3600 + (w % 100) * 60);
}

int ms_int_time_seconds(int32_t int_time) {
    return int_time / 100000 * 3600 + int_time / 1000 % 100 * 60 + int_time % 1000 * 1000 / 60;
}

// Reverses ms_float_time_seconds for whole minutes: 34200 gives 90000 + 3000 = 93000. Seconds past
// the minute are dropped and a negative input gives 0.
float ms_seconds_float_time(int seconds) {
    if (seconds < 0) return 0.0f;
    return float((seconds / 3600) * 10000 + (seconds / 60 % 60) * 100);
}

int32_t ms_seconds_int_time(int seconds) {
    if (seconds < 0) return 0;
    return (seconds % 3600) / 60 * 1000 + seconds / 3600 * 100000 + seconds % 60 * 60 / 1000;
}

MSRecordLayout ms_record_layout(int field_mask) {
    MSRecordLayout layout;
    for (int& offset : layout.offset) offset = -1;
    const bool dated = (field_mask & MS_FIELD_DATE_GROUP) != 0;
    // Offsets are handed out in call order, four bytes per present field, so the order of the
    // calls below is the field order of a record. With the date group, high and low, the date lies
    // at 0, high at 4, low at 8, close at 12 and volume at 16. Absent fields keep -1.
    auto take = [&](MSField field, bool present) {
        if (present) layout.offset[field] = 4 * layout.count++;
    };
    take(MS_DATE, dated);
    take(MS_TIME, field_mask & MS_FIELD_TIME);
    take(MS_OPEN, field_mask & MS_FIELD_OPEN);
    take(MS_HIGH, field_mask & MS_FIELD_HIGH);
    take(MS_LOW, field_mask & MS_FIELD_LOW);
    take(MS_CLOSE, dated);
    take(MS_VOLUME, dated);
    take(MS_OPEN_INTEREST, field_mask & MS_FIELD_OPEN_INTEREST);
    return layout;
}

bool ms_layout_consistent(const MSSecurity& security) {
    if (security.field_mask < 0 || security.field_mask > 0xFF) return false;
    // Mask 0 and count 0 would agree with each other, so a security without fields is refused
    // separately.
    return security.field_count >= 1 && security.field_count == ms_record_layout(security.field_mask).count;
}
