/*
 * Copies Windows' answer about the time zone into the portable types of outputs/dates.h, with the
 * names turned into narrow strings. Both methods ask the system afresh at each call and keep no
 * state.
 */
#include "outputs/win32/time_zone.h"

#include <windows.h>

#include <ctime>

#include "fw/win32/wide.h"

namespace outputs::win32 {
namespace {

TimeZoneRule rule_of(const SYSTEMTIME& t) {
    return TimeZoneRule{t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

}  // namespace

ZoneAnswer Win32TimeZone::query(TimeZoneInfo& info) {
    TIME_ZONE_INFORMATION zone = {};
    const DWORD answer = GetTimeZoneInformation(&zone);
    info.bias = zone.Bias;
    info.standard_name = fw::win32::narrow(zone.StandardName);
    info.daylight_name = fw::win32::narrow(zone.DaylightName);
    info.standard_date = rule_of(zone.StandardDate);
    info.daylight_date = rule_of(zone.DaylightDate);
    info.standard_bias = zone.StandardBias;
    info.daylight_bias = zone.DaylightBias;
    switch (answer) {
        case TIME_ZONE_ID_STANDARD: return ZoneAnswer::Standard;
        case TIME_ZONE_ID_DAYLIGHT: return ZoneAnswer::Daylight;
        // Covers a zone without daylight dates as well as a failed call.
        default: return ZoneAnswer::Unknown;
    }
}

int32_t Win32TimeZone::standard_offset_seconds() {
    // Sets _timezone, so it has to run before the read. The value is in seconds west of UTC: UTC-5
    // gives 18000.
    _tzset();
    return int32_t(_timezone);
}

}  // namespace outputs::win32
