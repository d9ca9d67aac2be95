/*
 * Turns user text into a date value and hands out the time zone source the program works with.
 * Text goes through three parsers in turn, and a failure is shown to the user rather than thrown.
 * The zone source is a process-wide pointer kept with a change counter under one mutex; while it
 * is null, a source built on the C library answers instead. That source finds the year's daylight
 * transitions by walking through the days.
 */
#include "fw/dates.h"

#include <ctime>
#include <memory>
#include <mutex>

#include "fw/message_box.h"
#include "fw/text_forms.h"

namespace fw {
namespace {

std::tm local_time(std::time_t t) {
    std::tm out = {};
#ifdef _WIN32
    localtime_s(&out, &t);
#else
    localtime_r(&t, &out);
#endif
    return out;
}

// The zone as the C library keeps it (TZ, else the system's), in the system's terms.
class CLibraryZone final : public TimeZoneSource {
public:
    ZoneAnswer query(TimeZoneInfo& info) override {
        info = TimeZoneInfo{};
        const std::time_t now = std::time(nullptr);
        std::tm local = local_time(now);
        // The C library counts seconds west of UTC, so the bias is positive there: UTC-5 gives
        // 18000 / 60 = 300.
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
        // Sampling from noon keeps a one-hour shift from moving a sample onto another date.
        for (int i = 1; i <= 366; ++i) {
            std::time_t next = day + std::time_t(i) * 86400;
            std::tm t = local_time(next);
            bool dst = t.tm_isdst > 0;
            if (dst != previous) {
                TimeZoneRule& rule = dst ? to_daylight : to_standard;
                (dst ? found_daylight : found_standard) = true;
                rule.month = uint16_t(t.tm_mon + 1);
                rule.day_of_week = uint16_t(t.tm_wday);
                const int days_in_month = DaysInMonth(year, t.tm_mon + 1);
                // Week of the month, with 5 for the last one: the 10th gives 9 / 7 + 1 = 2, the
                // 31st of a 31-day month gives 5.
                rule.day = uint16_t(t.tm_mday + 7 > days_in_month ? 5 : (t.tm_mday - 1) / 7 + 1);
                rule.hour = 2;
                previous = dst;
            }
        }
        // A zone without both changes still leaves with its bias filled in.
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
};

struct InstalledZone {
    std::mutex lock;
    TimeZoneSource* source = nullptr;
    std::uint64_t changes = 0;
};

InstalledZone& installed_zone() {
    static InstalledZone instance;
    return instance;
}

TimeZoneSource& default_zone() {
    static CLibraryZone zone;
    return zone;
}

}  // namespace

DateTime ParseDateTimeText(std::string_view text) {
    if (text.empty()) return Epoch1970;
    // The shared pointer keeps the settings alive while the reference below is in use.
    const std::shared_ptr<const FormatSettings> shared_settings = shared_user_format_settings();
    const FormatSettings& settings = *shared_settings;
    DateTime value;
    if (TryStrToDateTime(text, value, settings) || TryStrToDate(text, value, settings) ||
        TryStrToTime(text, value, settings))
        return value;
    ShowError("'" + std::string(text) + "' is not valid date/time.");
    return 0;
}

// The source is not owned and must outlive the use of references from time_zone_source, which go
// on after the lock is released. Null brings back the default; the counter rises even when the
// same source is set again.
TimeZoneSource* set_time_zone_source(TimeZoneSource* source) {
    InstalledZone& z = installed_zone();
    std::lock_guard<std::mutex> guard(z.lock);
    TimeZoneSource* previous = z.source;
    z.source = source;
    ++z.changes;
    return previous;
}

TimeZoneSource& time_zone_source() {
    InstalledZone& z = installed_zone();
    std::lock_guard<std::mutex> guard(z.lock);
    return z.source ? *z.source : default_zone();
}

std::uint64_t time_zone_source_changes() {
    InstalledZone& z = installed_zone();
    std::lock_guard<std::mutex> guard(z.lock);
    return z.changes;
}

}  // namespace fw
