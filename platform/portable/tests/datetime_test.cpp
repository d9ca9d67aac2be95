/*
 * Checks date and time arithmetic on day numbers: doubles whose whole part counts days from
 * 1899-12-30 and whose fraction is the time of day. Encoding and decoding are compared with a
 * fixed table, then day by day with the standard library's calendar, and out-of-range parts must
 * be refused. Below zero the fraction still runs forwards from midnight, so the sign belongs to
 * the day alone; several cases exist to hold that rule.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "fw/datetime.h"

namespace {

// An independent reference: the standard library's civil calendar.
double reference_day(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    const sys_days days{year{y} / month{m} / day{d}};
    // sys_days counts from 1970-01-01, which is day 25569 here, so 1970-01-02 gives 1 + 25569 =
    // 25570.
    return static_cast<double>(days.time_since_epoch().count()) + 25569.0;
}

TEST(DateTime, KnownDayNumbers) {
    // The rows lie on both sides of day zero. 1900-03-01 is 61 because 1900 has no February 29:
    // January 1 is 2 and February 28 is 60.
    struct Case {
        int y, m, d;
        double day;
    } cases[] = {
        {1899, 12, 30, 0},   {1899, 12, 29, -1},      {1900, 1, 1, 2},          {1900, 3, 1, 61},
        {1970, 1, 1, 25569}, {2000, 1, 1, 36526},     {2000, 2, 29, 36585},     {2026, 12, 15, 46371},
        {1, 1, 1, -693593},  {9999, 12, 31, 2958465}, {1600, 2, 29, -109512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        EXPECT_EQ(fw::EncodeDate(c.y, c.m, c.d), c.day);
        const fw::DateParts p = fw::DecodeDate(c.day);
        EXPECT_EQ(p.year, c.y);
        EXPECT_EQ(p.month, c.m);
        EXPECT_EQ(p.day, c.d);
    }
}

TEST(DateTime, EveryDayOfFourCenturiesMatchesTheStandardCalendar) {
    for (int y = 1800; y <= 2200; ++y)
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= fw::DaysInMonth(y, m); ++d) {
                const double expected = reference_day(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
                ASSERT_EQ(fw::EncodeDate(y, m, d), expected) << y << "-" << m << "-" << d;
                // A time of 18:00 must not move the date. Before day zero the combined value lies
                // further from zero, -1 becoming -1.75, so the date has to come from cutting
                // towards zero; rounding down would give day -2.
                const fw::DateParts p = fw::DecodeDate(fw::CombineDateTime(expected, 0.75));
                ASSERT_TRUE(p.year == y && p.month == m && p.day == d) << y << "-" << m << "-" << d;
            }
}

TEST(DateTime, InvalidPartsAreRejected) {
    struct Case {
        int y, m, d;
    } dates[] = {{2026, 2, 29}, {2100, 2, 29}, {2026, 13, 1}, {2026, 0, 1}, {2026, 4, 31}, {0, 1, 1}, {10000, 1, 1}};
    for (const Case& c : dates) {
        // Preset to a value that is checked again after the call, to show that a refused date
        // leaves the output as it was.
        double out = 7;
        EXPECT_FALSE(fw::TryEncodeDate(c.y, c.m, c.d, out)) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(out, 7);
        EXPECT_THROW(fw::EncodeDate(c.y, c.m, c.d), fw::ConvertError);
    }
    EXPECT_TRUE(fw::IsLeapYear(2000));
    EXPECT_FALSE(fw::IsLeapYear(1900));
    double out = 0;
    EXPECT_FALSE(fw::TryEncodeTime(24, 0, 0, 0, out));
    EXPECT_FALSE(fw::TryEncodeTime(0, 60, 0, 0, out));
    EXPECT_FALSE(fw::TryEncodeTime(0, 0, 60, 0, out));
    EXPECT_FALSE(fw::TryEncodeTime(0, 0, 0, 1000, out));
    EXPECT_THROW(fw::EncodeTime(-1, 0, 0), fw::ConvertError);
}

TEST(DateTime, TimesDecodeToTheMillisecondAndNegativeDaysCountTheirTimeForwards) {
    // Values are rounded to the millisecond as a whole before date and time are split.
    // -1.9999999999 therefore becomes -2, which is midnight of 1899-12-28, and 0.9 ms becomes 1
    // ms.
    struct Case {
        double value;
        int y, mo, d, h, mi, s, ms;
    } cases[] = {
        {25569.5, 1970, 1, 1, 12, 0, 0, 0},
        {25569.0 + 1.0 / 86400, 1970, 1, 1, 0, 0, 1, 0},
        {25569.0 + 0.9 / 86400000, 1970, 1, 1, 0, 0, 0, 1},
        // Just under midnight rounds into the next day, never 24:00.
        {25569.0 + 0.9999999999, 1970, 1, 2, 0, 0, 0, 0},
        {-1.25, 1899, 12, 29, 6, 0, 0, 0},
        {-0.5, 1899, 12, 30, 12, 0, 0, 0},
        {-1.9999999999, 1899, 12, 28, 0, 0, 0, 0},
        {36526.0 + 23.0 / 24 + 59.0 / 1440 + 59.999 / 86400, 2000, 1, 1, 23, 59, 59, 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const fw::DateParts p = fw::DecodeDate(c.value);
        const fw::TimeParts t = fw::DecodeTime(c.value);
        EXPECT_EQ(p.year, c.y);
        EXPECT_EQ(p.month, c.mo);
        EXPECT_EQ(p.day, c.d);
        EXPECT_EQ(t.hour, c.h);
        EXPECT_EQ(t.minute, c.mi);
        EXPECT_EQ(t.second, c.s);
        EXPECT_EQ(t.millisecond, c.ms);
    }
    EXPECT_DOUBLE_EQ(fw::EncodeTime(6, 0, 0), 0.25);
    EXPECT_DOUBLE_EQ(fw::EncodeTime(23, 59, 59, 999), 86399999.0 / 86400000.0);
    // The time is taken away from a negative day. Adding it would give -0.75, which reads as 18:00
    // on 1899-12-30.
    EXPECT_DOUBLE_EQ(fw::CombineDateTime(-1, 0.25), -1.25);
    EXPECT_DOUBLE_EQ(fw::CombineDateTime(25569, 0.25), 25569.25);
    EXPECT_DOUBLE_EQ(fw::TimeOf(-1.25), 0.25);
    EXPECT_EQ(fw::DateOf(-1.25), -1);
}

TEST(DateTime, DayOfWeekCountsFromSunday) {
    EXPECT_EQ(fw::DayOfWeek(25569), 5);          // 1970-01-01, a Thursday
    EXPECT_EQ(fw::DayOfWeek(0), 7);              // 1899-12-30, a Saturday
    // The date part is -1, 1899-12-29; rounding down to -2 would name the Thursday.
    EXPECT_EQ(fw::DayOfWeek(-1.25), 6);          // a Friday
    EXPECT_EQ(fw::DayOfWeek(46371.9), 3);        // 2026-12-15, a Tuesday
}

TEST(DateTime, NowAgreesWithTheSystemClock) {
    using namespace std::chrono;
    const double before = static_cast<double>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
    const double now = fw::Now();
    // Local time differs from UTC by at most 14 hours.
    const double utc_day = before / 86400.0 + 25569.0;
    EXPECT_LT(std::fabs(now - utc_day), 15.0 / 24);
    EXPECT_EQ(fw::Date(), std::trunc(fw::Now())) << "unless the test runs across midnight";
    EXPECT_GE(fw::Time(), 0.0);
    EXPECT_LT(fw::Time(), 1.0);
}

}  // namespace
