// The machine's time zone as Windows keeps it, for the date helpers (fw/dates.h,
// outputs/dates.h). Each program installs one at start (fw::set_time_zone_source).
#pragma once

#include "fw/dates.h"

namespace fw::win32 {

class Win32TimeZone final : public TimeZoneSource {
public:
    // Sets up the C run time's zone once (_tzset): its offset is read from then on.
    Win32TimeZone();
    ZoneAnswer query(TimeZoneInfo& info) override;  // GetTimeZoneInformation, at every call
    int32_t standard_offset_seconds() override;     // the C run time's _timezone

private:
    int32_t standard_offset_seconds_ = 0;
};

}  // namespace fw::win32
