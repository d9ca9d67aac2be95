/*
 * Checks the arithmetic between time counts in a packet and date-times held as a double of days,
 * where 25569.0 is 1 January 1970. Points in time are shifted by those 25569 days, while durations
 * are plain lengths with no shift. The later tests cover the texts for times and the rounding
 * beneath them, with values placed on both sides of zero and at half units.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "components/wire_time.h"
#include "fw/text_forms.h"
#include "zyr/byteorder.h"

namespace {

// One second as a fraction of a day, so n * kSecond is a date-time n seconds long.
constexpr double kSecond = 1.0 / 86400;

TEST(WireTime, SecondsAndMillisecondsFromTheWire) {
    const int host = zyr_byte_order();
    const int other = host ? 0 : 1;
    EXPECT_EQ(comp::SecondsToDateTime(0, false), 25569.0);
    EXPECT_EQ(comp::SecondsToDateTime(86400 * 2, true), 2.0);
    // Above 2^31 seconds (after 2038) a point in time stays positive.
    EXPECT_NEAR(comp::WireSecondsToDateTime(0x80000000u, host, false), 25569.0 + 2147483648.0 / 86400, 1e-9);
    // A duration is signed.
    EXPECT_NEAR(comp::WireSecondsToDateTime(static_cast<std::uint32_t>(-3600), host, true), -1.0 / 24, 1e-12);
    // The sender's order is honoured.
    EXPECT_NEAR(comp::WireSecondsToDateTime(zyr_swap32(86400, other), other, false), 25570.0, 1e-12);
    EXPECT_NEAR(comp::WireMillisecondsToDateTime(zyr_swap64(static_cast<std::uint64_t>(-43200000LL), other), other, true),
                -0.5, 1e-12);
    const double pi = 3.25;
    std::uint64_t bits;
    std::memcpy(&bits, &pi, sizeof bits);
    // 3.25 has an exact binary form, so swapping must restore it bit for bit and no tolerance is
    // needed.
    EXPECT_EQ(comp::WireToDouble(zyr_swap64(bits, other), other), 3.25);
}

TEST(WireTime, DateTimesToTheWire) {
    // Seconds are rounded to the nearest, with halves away from zero: 0.6 s before 1970 becomes
    // -1, stored as its 32-bit pattern. The duration 1.5 is 1.5 * 86400 = 129600.
    struct Case {
        double value;
        bool duration;
        std::uint32_t seconds;
    } cases[] = {
        {25569.0 + 0.6 * kSecond, false, 1},
        {25569.0 - 0.6 * kSecond, false, static_cast<std::uint32_t>(-1)},
        {25569.0 + 0.5 * kSecond, false, 1},
        {1.5, true, 129600},
        // The zero date-time: a negative count that does not fit 32 bits, cut to its low bits.
        {0.0, false, static_cast<std::uint32_t>(static_cast<std::uint64_t>(-2209161600LL))},
    };
    for (const Case& c : cases) {
        std::uint32_t field = 7;
        comp::DateTimeToWireSeconds(field, c.value, c.duration);
        EXPECT_EQ(field, c.seconds) << c.value;
    }
    std::int64_t ms = 7;
    comp::DateTimeToWireMilliseconds(ms, 0.9 / 86400000, true);
    // Milliseconds are cut, not rounded: 0.9 ms gives 0.
    EXPECT_EQ(ms, 0);
    comp::DateTimeToWireMilliseconds(ms, 0.0, false);
    EXPECT_EQ(ms, -2209161600000LL);
    comp::DateTimeToWireMilliseconds(ms, 46371.5, false);
    EXPECT_EQ(ms, (46371LL - 25569) * 86400000 + 43200000);
}

TEST(WireTime, HoursMinutesSeconds) {
    // Rounding carries through all parts, so 23:59:59.7 becomes 24:00:00, and hours run on past a
    // day.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {59.6 * kSecond, "0:01:00"},
        {(23 * 3600 + 59 * 60 + 59.7) * kSecond, "24:00:00"},
        {1.5, "36:00:00"},
        {0, "0:00:00"},
        {(3600 + 2 * 60 + 3.5) * kSecond, "1:02:03"},  // exactly half a second is dropped
    };
    for (const Case& c : cases) EXPECT_EQ(comp::FormatHms(c.value), c.text) << c.value;
    // A space separates as well as a colon, a fourth part is ignored, and unreadable text gives 0.
    struct Parse {
        const char* text;
        double value;
    } parses[] = {
        {"1 30", 1.5 / 24}, {"2:3", (2 + 3 / 60.0) / 24}, {"1:02:03", (3600 + 123) * kSecond},
        {"x", 0},           {"", 0},                      {"36:00:00", 1.5},
        {"1:2:3:4", (3600 + 123) * kSecond},
    };
    for (const Parse& p : parses) EXPECT_NEAR(comp::ParseHms(p.text), p.value, 1e-12) << p.text;
}

// Results beyond 32 bits stop at the nearest limit instead of wrapping round.
TEST(WireTime, RoundHalfAway) {
    struct Case {
        double x;
        std::int32_t r;
    } cases[] = {{0.5, 1}, {-0.5, -1}, {1.49, 1}, {-1.5, -2}, {0, 0}, {2.5, 3}, {1e12, INT32_MAX}, {-1e12, INT32_MIN}};
    for (const Case& c : cases) EXPECT_EQ(comp::RoundHalfAway(c.x), c.r) << c.x;
}

// A whole day or more from day 0 shows the date (and time), less shows the time alone,
// on both sides of day 0.
TEST(WireTime, DateOrTimeText) {
    // The settings are shared by the whole program, so they are put back at the end. The checks
    // are EXPECTs, which let the test run on to that line after a mismatch.
    const fw::FormatSettings saved = fw::user_format_settings();
    fw::set_user_format_settings(fw::FormatSettings{});
    // Day 0 is 12/30/1899. The fraction counts forward even for negative values, so -1.25 is one
    // day back, 12/29/1899, at a quarter of the day, 6:00.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.5, "12:00:00"},
        {0, "0:00:00"},
        {-0.75, "18:00:00"},
        {1.5, "12/31/1899 12:00:00"},
        {25569, "1/1/1970"},
        {-1.25, "12/29/1899 6:00:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(comp::DateOrTimeText(c.value), c.text) << c.value;
    fw::set_user_format_settings(saved);
}

}  // namespace
