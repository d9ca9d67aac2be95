/*
 * Compares the time zone source with a direct call to Windows on the same machine, so the expected
 * values follow the machine's own settings. It then installs the source for the daylight helpers
 * and puts the former one back.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "outputs/dates.h"
#include "fw/win32/time_zone.h"

namespace {

TEST(Win32TimeZone, ReportsWhatTheSystemKeeps) {
    TIME_ZONE_INFORMATION zone = {};
    const DWORD answer = GetTimeZoneInformation(&zone);
    fw::win32::Win32TimeZone source;
    outputs::TimeZoneInfo info;
    const outputs::ZoneAnswer mine = source.query(info);
    // Ties the enum to its numbers: 0 unknown, 1 standard, 2 daylight.
    EXPECT_EQ(int(mine), answer == TIME_ZONE_ID_STANDARD ? 1 : answer == TIME_ZONE_ID_DAYLIGHT ? 2 : 0);
    EXPECT_EQ(info.bias, zone.Bias);
    EXPECT_EQ(info.daylight_bias, zone.DaylightBias);
    EXPECT_EQ(info.daylight_date.month, zone.DaylightDate.wMonth);
    EXPECT_EQ(info.standard_date.day, zone.StandardDate.wDay);

    // The source is a local object, so it must not stay installed after the test.
    outputs::TimeZoneSource* before = outputs::set_time_zone_source(&source);
    EXPECT_EQ(outputs::IsDaylightTimeNow(), answer == TIME_ZONE_ID_DAYLIGHT);
    if (answer == TIME_ZONE_ID_UNKNOWN) EXPECT_EQ(outputs::DaylightBiasHours(45000.5), 0);
    outputs::set_time_zone_source(before);
}

}  // namespace
