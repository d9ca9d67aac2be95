// Date helpers that the client components and the market-data outputs share: the base of
// seconds-since-1970 values, reading a date-time text the user typed, and where the
// machine's time zone is learnt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fw/datetime.h"

namespace fw {

// 1970-01-01 00:00, the base of every seconds-since-1970 conversion of the suite (the
// client components' wire values, the Ensign dates).
inline constexpr DateTime Epoch1970 = kUnixEpochDay;

// A text in the user's locale settings (fw::user_format_settings()) read as a date with
// time, else a date, else a time (on day 0). An empty text gives Epoch1970; a text that
// is none of them shows "'<text>' is not valid date/time." (ShowError) and gives 0.
DateTime ParseDateTimeText(std::string_view text);

// ---- The machine's time zone ----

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
// (fw/win32/time_zone.h); the default reads the C library's zone; tests give an
// explicit zone.
class TimeZoneSource {
public:
    virtual ~TimeZoneSource() = default;
    // The zone and whether daylight time is in effect now (Unknown: no daylight saving).
    virtual ZoneAnswer query(TimeZoneInfo& info) = 0;
    // The standard-time offset in seconds west of UTC, as the C run time holds it.
    virtual int32_t standard_offset_seconds() = 0;
};

// Installs a source (not owned; null restores the default). Returns the previous source.
TimeZoneSource* set_time_zone_source(TimeZoneSource* source);
TimeZoneSource& time_zone_source();
// Grows by one with every set_time_zone_source: a cache of what a source answered is
// stale once this changed.
std::uint64_t time_zone_source_changes();

// Installs a source for its own lifetime (the previous one back after it).
class TimeZoneInstalled {
public:
    explicit TimeZoneInstalled(TimeZoneSource& source) : previous_(set_time_zone_source(&source)) {}
    ~TimeZoneInstalled() { set_time_zone_source(previous_); }
    TimeZoneInstalled(const TimeZoneInstalled&) = delete;
    TimeZoneInstalled& operator=(const TimeZoneInstalled&) = delete;

private:
    TimeZoneSource* previous_;
};

}  // namespace fw
