// The machine's time zone for the converter's tests: Central European rules (daylight
// from the last Sunday of March to the last Sunday of October), installed for the life
// of the object.
#pragma once

#include "outputs/dates.h"

namespace vantor::testing {

class CentralEuropeZone final : public outputs::TimeZoneSource {
public:
    CentralEuropeZone() : before_(outputs::set_time_zone_source(this)) {}
    ~CentralEuropeZone() override { outputs::set_time_zone_source(before_); }
    CentralEuropeZone(const CentralEuropeZone&) = delete;
    CentralEuropeZone& operator=(const CentralEuropeZone&) = delete;

    outputs::ZoneAnswer query(outputs::TimeZoneInfo& out) override {
        out.bias = -60;
        out.daylight_bias = -60;
        out.daylight_date = outputs::TimeZoneRule{0, 3, 0, 5, 2, 0, 0, 0};
        out.standard_date = outputs::TimeZoneRule{0, 10, 0, 5, 3, 0, 0, 0};
        return outputs::ZoneAnswer::Standard;
    }
    int32_t standard_offset_seconds() override { return -3600; }

private:
    outputs::TimeZoneSource* before_;
};

}  // namespace vantor::testing
