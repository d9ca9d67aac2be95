/*
 * Turns period lengths in seconds into short texts such as "M15" and back, and works out how many
 * hours of daylight saving apply to a date. Period texts are parsed in one place, which reports
 * bad input by returning false; a thin wrapper adds the message to the user. The daylight
 * functions share one process-wide cache behind a mutex, refilled when the time zone source or the
 * year asked for changes. The conversions to CET and UTC draw on that cache, while the check for
 * the present moment asks the source afresh.
 */
#include "outputs/dates.h"

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "fw/message_box.h"
#include "fw/text_forms.h"
#include "fw/ascii_case.h"

namespace outputs {
namespace {

// A decimal integer: optional sign, then digits only, within 32 bits.
bool parse_decimal(std::string_view text, int64_t& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
        // Checking after each digit keeps the 64-bit value from overflowing, however long the text
        // is. The extra 1 lets the digits of -2147483648 through; once the sign is applied, the
        // range check turns away a positive 2147483648.
        if (value > int64_t(INT32_MAX) + 1) return false;
    }
    value = negative ? -value : value;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    out = value;
    return true;
}

constexpr auto upper = fw::AsciiUpper;

// n of a period text, 1 when the rest is no number.
int64_t period_number(std::string_view period) {
    // The period must not be empty, or substr throws; both callers test that first.
    int64_t n = 1;
    if (!parse_decimal(period.substr(1), n)) n = 1;
    return n;
}

// The lock guards all the other fields. A cached_year of 0 means that no transition dates have
// been worked out yet for the fetched zone.
struct DaylightCache {
    std::mutex lock;
    // What was fetched belongs to the source installed at this count of changes.
    std::uint64_t source_changes = 0;
    bool fetched = false;
    TimeZoneInfo info;
    ZoneAnswer answer = ZoneAnswer::Unknown;
    int cached_year = 0;
    DateTime daylight_start = 0, standard_start = 0;
};

DaylightCache& cache() {
    static DaylightCache instance;
    return instance;
}

// Succeeds when the rule holds a complete calendar date. On false, out is untouched and the rule
// has to be read as a recurring weekday instead.
bool rule_as_absolute(const TimeZoneRule& rule, DateTime& out) {
    DateTime date, time;
    if (!fw::TryEncodeDate(rule.year, rule.month, rule.day, date)) return false;
    if (!fw::TryEncodeTime(rule.hour, rule.minute, rule.second, rule.millisecond, time)) return false;
    out = fw::CombineDateTime(date, time);
    return true;
}

}  // namespace

std::string PeriodToText(int32_t seconds) {
    // Zero and the two negative markers come first, since the divisions below would turn them into
    // "D0", "M-1" and "M-12". After that the largest unit that divides evenly wins: 604800 gives
    // "D7", 5400 gives "M90" and 45 stays "45".
    if (seconds == 0) return "M0";
    if (seconds == -60) return "N1";
    if (seconds == -720) return "Y1";
    if (seconds % 86400 == 0) return "D" + std::to_string(seconds / 86400);
    if (seconds % 3600 == 0) return "H" + std::to_string(seconds / 3600);
    if (seconds % 60 == 0) return "M" + std::to_string(seconds / 60);
    return std::to_string(seconds);
}

// On false, seconds keeps its old value. Empty text counts as a period of 0.
bool ParsePeriod(std::string_view text, int32_t& seconds) {
    if (text.empty()) {
        seconds = 0;
        return true;
    }
    int64_t n = 0;
    // The number after the letter comes first, for every text (a lone character fails).
    if (!parse_decimal(text.substr(1), n)) return false;
    int64_t value = 0;
    switch (upper(text[0])) {
        // n fits 32 bits, so the 64-bit products can't overflow. "D24855" gives 2147472000 and
        // passes the range check below, while "D24856" gives 2147558400 and fails.
        case 'D': value = n * 86400; break;
        case 'H': value = n * 3600; break;
        case 'M': value = n * 60; break;
        // Months and years have no fixed length, so they get the same markers that PeriodToText
        // recognises.
        case 'N': value = -60; break;
        case 'Y': value = -720; break;
        default:
            if (!parse_decimal(text, value)) return false;
            seconds = int32_t(value);
            return true;
    }
    // A number too large for the seconds is no period either.
    if (value < INT32_MIN || value > INT32_MAX) return false;
    seconds = int32_t(value);
    return true;
}

std::string InvalidPeriodText(std::string_view text) { return "Invalid period: '" + std::string(text) + "'."; }

bool TextToPeriod(std::string_view text, int32_t& seconds) {
    if (ParsePeriod(text, seconds)) return true;
    ShowError(InvalidPeriodText(text));
    return false;
}

char PeriodLetter(std::string_view period) {
    if (period.empty()) throw std::out_of_range("Range check error");
    const int64_t n = period_number(period);
    switch (period[0]) {
        case 'M':
        case 'H': return 'I';
        // Whole weeks count as weekly: "D14" gives W, "D5" gives D.
        case 'D': return n % 7 == 0 ? 'W' : 'D';
        case 'N':
        case 'Y': return 'M';
        default: return 'I';
    }
}

int MinuteInterval(int minutes) {
    // The order must stay descending so that the largest divisor is found first: 90 gives 30, 45
    // gives 15, and 7 falls through to 1.
    for (int interval : {60, 30, 20, 15, 10, 6, 5})
        if (minutes % interval == 0) return interval;
    return 1;
}

int PeriodInterval(std::string_view period) {
    if (period.empty()) throw std::out_of_range("Range check error");
    if (period[0] == 'M') return MinuteInterval(int(period_number(period)));
    if (period[0] == 'H') return 60;
    return 1;
}

std::string PeriodCaption(std::string_view period) {
    // A text too short to hold a number comes back unchanged, as does one with an unknown letter.
    if (period.size() <= 1) return std::string(period);
    const char* suffix = nullptr;
    switch (upper(period[0])) {
        case 'D': suffix = " day(s) period."; break;
        case 'H': suffix = " hour(s) period."; break;
        case 'M': suffix = " minute(s) period."; break;
        case 'N': suffix = " month(s) period."; break;
        case 'Y': suffix = " year(s) period."; break;
        default: return std::string(period);
    }
    return std::string(period.substr(1)) + suffix;
}

bool IsDaylightTimeNow() {
    TimeZoneInfo info;
    return time_zone_source().query(info) == ZoneAnswer::Daylight;
}

// Takes just the year from date and finds the rule's weekday in that year. For day_of_week 0,
// month 3 and day 2 in 2024, the Sundays are 3 and 10 March, so the result is 10 March.
DateTime DaylightTransitionDate(const TimeZoneRule& rule, DateTime date) {
    const int year = fw::DecodeDate(date).year;
    DateTime first;
    if (!fw::TryEncodeDate(year, rule.month, 1, first)) return 0;
    const DateTime last = first + fw::DaysInMonth(year, rule.month) - 1;
    const int weekday = rule.day_of_week + 1;  // DayOfWeek counts 1 = Sunday
    // Day 5 stands for the last such weekday, which may be the fourth, so the search runs
    // backwards from the month's end.
    if (rule.day == 5) {
        for (DateTime d = last; d >= first; d -= 1)
            if (fw::DayOfWeek(d) == weekday) return d;
    } else {
        int seen = 0;
        for (DateTime d = first; d <= last; d += 1)
            if (fw::DayOfWeek(d) == weekday && ++seen == rule.day) return d;
    }
    return first;
}

int32_t DaylightBiasHours(DateTime date) {
    DaylightCache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    // The count is read before the query. If the source is replaced in between, the older count is
    // stored and the next call fetches again.
    const std::uint64_t changes = fw::time_zone_source_changes();
    if (!c.fetched || c.source_changes != changes) {
        c.answer = time_zone_source().query(c.info);
        c.fetched = true;
        c.source_changes = changes;
        // Forgetting the year forces new transition dates even when the next date falls in the
        // same year.
        c.cached_year = 0;
        c.daylight_start = c.standard_start = 0;
    }
    if (c.answer == ZoneAnswer::Unknown) return 0;
    const int year = fw::DecodeDate(date).year;
    if (year != c.cached_year) {
        c.cached_year = year;
        // Unless both rules are complete dates, both starts are worked out from the weekday rules,
        // overwriting a start that the first call may have set already.
        if (!rule_as_absolute(c.info.daylight_date, c.daylight_start) ||
            !rule_as_absolute(c.info.standard_date, c.standard_start)) {
            c.daylight_start = DaylightTransitionDate(c.info.daylight_date, date);
            c.standard_start = DaylightTransitionDate(c.info.standard_date, date);
        }
    }
    // The bias is in minutes, so -60 gives 1. If neither rule's month can be encoded, both starts
    // are 0 and no date lies between them.
    if (c.daylight_start < date && date < c.standard_start) return std::abs(c.info.daylight_bias) / 60;
    return 0;
}

DateTime UtcToCet(DateTime utc) { return utc + (DaylightBiasHours(utc) + 1) / 24.0; }

DateTime LocalToUtc(DateTime local) {
    const int32_t z = time_zone_source().standard_offset_seconds();
    // The standard offset is added, so zones east of Greenwich have a negative one: with -3600 and
    // one daylight hour, -1 - 1 = -2 hours turns 14:00 into 12:00.
    return local + (z / 3600 - DaylightBiasHours(local)) / 24.0;
}

}  // namespace outputs
