/*
 * Reports the system's time zone in two ways: the full rules through query, read afresh at each
 * call, and a standard offset that the constructor reads once and keeps.
 */
#include "fw/win32/time_zone.h"

#include <windows.h>

#include <ctime>

#include "fw/win32/wide.h"

namespace fw::win32 {
namespace {

TimeZoneRule rule_of(const SYSTEMTIME& t) {
    return TimeZoneRule{t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

}  // namespace

Win32TimeZone::Win32TimeZone() {
    _tzset();
    // _tzset must run first, as it fills _timezone. The value is UTC minus local standard time, in
    // seconds: -3600 for a zone one hour east.
    standard_offset_seconds_ = int32_t(_timezone);
}

ZoneAnswer Win32TimeZone::query(TimeZoneInfo& info) {
    // Zeroed first, so a failed call leaves zeros and empty names.
    TIME_ZONE_INFORMATION zone = {};
    const DWORD answer = GetTimeZoneInformation(&zone);
    info.bias = zone.Bias;
    info.standard_name = narrow(zone.StandardName);
    info.daylight_name = narrow(zone.DaylightName);
    info.standard_date = rule_of(zone.StandardDate);
    info.daylight_date = rule_of(zone.DaylightDate);
    info.standard_bias = zone.StandardBias;
    info.daylight_bias = zone.DaylightBias;
    switch (answer) {
        case TIME_ZONE_ID_STANDARD: return ZoneAnswer::Standard;
        case TIME_ZONE_ID_DAYLIGHT: return ZoneAnswer::Daylight;
        // Covers a failed call as well as a zone without daylight saving time.
        default: return ZoneAnswer::Unknown;
    }
}

int32_t Win32TimeZone::standard_offset_seconds() { return standard_offset_seconds_; }

}  // namespace fw::win32
