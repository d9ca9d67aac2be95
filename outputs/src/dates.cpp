#include "outputs/dates.h"

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "fw/message_box.h"
#include "fw/text_forms.h"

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
        if (value > int64_t(INT32_MAX) + 1) return false;
    }
    value = negative ? -value : value;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    out = value;
    return true;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// n of a period text, 1 when the rest is no number.
int64_t period_number(std::string_view period) {
    int64_t n = 1;
    if (!parse_decimal(period.substr(1), n)) n = 1;
    return n;
}

// The zone as the C library keeps it (TZ, else the system's), in the system's terms.
class CLibraryZone final : public TimeZoneSource {
public:
    ZoneAnswer query(TimeZoneInfo& info) override {
        info = TimeZoneInfo{};
        const std::time_t now = std::time(nullptr);
        std::tm local = local_time(now);
        info.bias = standard_offset_seconds() / 60;
        const int year = local.tm_year + 1900;
        // The transitions of this year, found by the day on which tm_isdst changes.
        TimeZoneRule to_daylight, to_standard;
        bool found_daylight = false, found_standard = false;
        std::tm jan = {};
        jan.tm_year = year - 1900;
        jan.tm_mday = 1;
        jan.tm_hour = 12;
        jan.tm_isdst = -1;
        std::time_t day = std::mktime(&jan);
        bool previous = local_time(day).tm_isdst > 0;
        for (int i = 1; i <= 366; ++i) {
            std::time_t next = day + std::time_t(i) * 86400;
            std::tm t = local_time(next);
            bool dst = t.tm_isdst > 0;
            if (dst != previous) {
                TimeZoneRule& rule = dst ? to_daylight : to_standard;
                (dst ? found_daylight : found_standard) = true;
                rule.month = uint16_t(t.tm_mon + 1);
                rule.day_of_week = uint16_t(t.tm_wday);
                const int days_in_month = fw::DaysInMonth(year, t.tm_mon + 1);
                rule.day = uint16_t(t.tm_mday + 7 > days_in_month ? 5 : (t.tm_mday - 1) / 7 + 1);
                rule.hour = 2;
                previous = dst;
            }
        }
        if (!found_daylight || !found_standard) return ZoneAnswer::Unknown;
        info.daylight_date = to_daylight;
        info.standard_date = to_standard;
        info.daylight_bias = -60;
        return local.tm_isdst > 0 ? ZoneAnswer::Daylight : ZoneAnswer::Standard;
    }
    int32_t standard_offset_seconds() override {
#ifdef _WIN32
        _tzset();
        return int32_t(_timezone);
#else
        tzset();
        return int32_t(timezone);
#endif
    }

private:
    static std::tm local_time(std::time_t t) {
        std::tm out = {};
#ifdef _WIN32
        localtime_s(&out, &t);
#else
        localtime_r(&t, &out);
#endif
        return out;
    }
};

struct DaylightCache {
    std::mutex lock;
    TimeZoneSource* source = nullptr;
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

TimeZoneSource& default_zone() {
    static CLibraryZone zone;
    return zone;
}

bool rule_as_absolute(const TimeZoneRule& rule, DateTime& out) {
    DateTime date, time;
    if (!fw::TryEncodeDate(rule.year, rule.month, rule.day, date)) return false;
    if (!fw::TryEncodeTime(rule.hour, rule.minute, rule.second, rule.millisecond, time)) return false;
    out = fw::CombineDateTime(date, time);
    return true;
}

}  // namespace

DateTime ParseDateTimeText(std::string_view text) {
    if (text.empty()) return Epoch1970;
    const auto shared_settings = fw::shared_user_format_settings();
    const fw::FormatSettings& settings = *shared_settings;
    DateTime value;
    if (fw::TryStrToDateTime(text, value, settings) || fw::TryStrToDate(text, value, settings) ||
        fw::TryStrToTime(text, value, settings))
        return value;
    ShowError("'" + std::string(text) + "' is not valid date/time.");
    return 0;
}

std::string PeriodToText(int32_t seconds) {
    if (seconds == 0) return "M0";
    if (seconds == -60) return "N1";
    if (seconds == -720) return "Y1";
    if (seconds % 86400 == 0) return "D" + std::to_string(seconds / 86400);
    if (seconds % 3600 == 0) return "H" + std::to_string(seconds / 3600);
    if (seconds % 60 == 0) return "M" + std::to_string(seconds / 60);
    return std::to_string(seconds);
}

bool TextToPeriod(std::string_view text, int32_t& seconds) {
    if (text.empty()) {
        seconds = 0;
        return true;
    }
    auto refuse = [&] {
        ShowError("Invalid period: '" + std::string(text) + "'.");
        return false;
    };
    int64_t n = 0;
    // The number after the letter comes first, for every text (a lone character fails).
    if (!parse_decimal(text.substr(1), n)) return refuse();
    int64_t value = 0;
    switch (upper(text[0])) {
        case 'D': value = n * 86400; break;
        case 'H': value = n * 3600; break;
        case 'M': value = n * 60; break;
        case 'N': value = -60; break;
        case 'Y': value = -720; break;
        default:
            if (!parse_decimal(text, value)) return refuse();
            seconds = int32_t(value);
            return true;
    }
    // A number too large for the seconds is no period either.
    if (value < INT32_MIN || value > INT32_MAX) return refuse();
    seconds = int32_t(value);
    return true;
}

char PeriodLetter(std::string_view period) {
    if (period.empty()) throw std::out_of_range("Range check error");
    const int64_t n = period_number(period);
    switch (period[0]) {
        case 'M':
        case 'H': return 'I';
        case 'D': return n % 7 == 0 ? 'W' : 'D';
        case 'N':
        case 'Y': return 'M';
        default: return 'I';
    }
}

int MinuteInterval(int minutes) {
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

void ShowInfo(std::string_view text) {
    fw::message_presenter().show("Information", text, fw::MessageIcon::Information, fw::MessageButtons::Ok);
}

void ShowError(std::string_view text) {
    fw::message_presenter().show("Error", text, fw::MessageIcon::Error, fw::MessageButtons::Ok);
}

TimeZoneSource* set_time_zone_source(TimeZoneSource* source) {
    DaylightCache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    TimeZoneSource* previous = c.source;
    c.source = source;
    c.fetched = false;
    c.cached_year = 0;
    c.daylight_start = c.standard_start = 0;
    return previous;
}

TimeZoneSource& time_zone_source() {
    DaylightCache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.source ? *c.source : default_zone();
}

bool IsDaylightTimeNow() {
    TimeZoneInfo info;
    return time_zone_source().query(info) == ZoneAnswer::Daylight;
}

DateTime DaylightTransitionDate(const TimeZoneRule& rule, DateTime date) {
    const int year = fw::DecodeDate(date).year;
    DateTime first;
    if (!fw::TryEncodeDate(year, rule.month, 1, first)) return 0;
    const DateTime last = first + fw::DaysInMonth(year, rule.month) - 1;
    const int weekday = rule.day_of_week + 1;  // DayOfWeek counts 1 = Sunday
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
    if (!c.fetched) {
        TimeZoneSource& source = c.source ? *c.source : default_zone();
        c.answer = source.query(c.info);
        c.fetched = true;
    }
    if (c.answer == ZoneAnswer::Unknown) return 0;
    const int year = fw::DecodeDate(date).year;
    if (year != c.cached_year) {
        c.cached_year = year;
        if (!rule_as_absolute(c.info.daylight_date, c.daylight_start) ||
            !rule_as_absolute(c.info.standard_date, c.standard_start)) {
            c.daylight_start = DaylightTransitionDate(c.info.daylight_date, date);
            c.standard_start = DaylightTransitionDate(c.info.standard_date, date);
        }
    }
    if (c.daylight_start < date && date < c.standard_start) return std::abs(c.info.daylight_bias) / 60;
    return 0;
}

DateTime UtcToCet(DateTime utc) { return utc + (DaylightBiasHours(utc) + 1) / 24.0; }

DateTime LocalToUtc(DateTime local) {
    const int32_t z = time_zone_source().standard_offset_seconds();
    return local + (z / 3600 - DaylightBiasHours(local)) / 24.0;
}

}  // namespace outputs
