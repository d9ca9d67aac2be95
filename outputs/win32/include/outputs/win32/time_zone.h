// The machine's time zone as Windows keeps it, for the daylight helpers of outputs/dates.h.
#pragma once

#include "outputs/dates.h"

namespace outputs::win32 {

class Win32TimeZone final : public TimeZoneSource {
public:
    ZoneAnswer query(TimeZoneInfo& info) override;             // GetTimeZoneInformation
    int32_t standard_offset_seconds() override;                // the C run time's _timezone
};

}  // namespace outputs::win32
