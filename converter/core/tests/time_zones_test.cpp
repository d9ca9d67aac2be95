#include <gtest/gtest.h>

#include "fw/text_forms.h"
#include "central_europe.h"
#include "vantor/time_zones.h"

namespace {

using fw::EncodeDate;
using fw::EncodeTime;
using vantor::DateTime;

class TimeZones : public ::testing::Test {
protected:
    vantor::testing::CentralEuropeZone zone;
};

DateTime at(int y, int m, int d, int h = 0, int min = 0, int s = 0) { return EncodeDate(y, m, d) + EncodeTime(h, min, s); }

TEST_F(TimeZones, UsDaylightTimeFollowsTheRuleOfTheYear) {
    struct Case {
        DateTime when;
        bool daylight;
    };
    const Case cases[] = {
        {at(2001, 4, 1, 12), true},        // first Sunday of April 2001, after midnight
        {at(2001, 4, 1), false},           // its midnight itself
        {at(2001, 10, 28, 10), false},     // last Sunday of October: outside all day
        {at(2001, 10, 27, 23, 59), true},
        {at(2006, 4, 2, 0, 0, 1), true},
        {at(2006, 3, 20), false},
        {at(2007, 3, 11, 12), true},       // from 2007: second Sunday of March
        {at(2007, 3, 11), false},
        {at(2007, 4, 1, 12), true},        // the old start is well inside
        {at(2007, 10, 28, 10), true},      // the old end no longer ends it
        {at(2007, 11, 3, 23, 59), true},
        {at(2007, 11, 4, 10), false},      // first Sunday of November
        {at(2010, 3, 13, 12), false},
        {at(2010, 3, 14, 1), true},
        {at(2010, 11, 7), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vantor::IsUsDaylightTime(c.when), c.daylight) << fw::DateTimeToStr(c.when, fw::FormatSettings{});
}

TEST_F(TimeZones, CentralEuropeanToEasternAndBack) {
    struct Case {
        DateTime cet, utc, eastern;
    };
    const Case cases[] = {
        {at(2001, 7, 15, 16), at(2001, 7, 15, 14), at(2001, 7, 15, 10)},  // both in daylight time
        {at(2001, 1, 15, 16), at(2001, 1, 15, 15), at(2001, 1, 15, 10)},  // both standard
        {at(2001, 4, 2, 16), at(2001, 4, 2, 14), at(2001, 4, 2, 10)},
        {at(2007, 3, 20, 16), at(2007, 3, 20, 15), at(2007, 3, 20, 11)},  // US already in daylight, Europe not
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(vantor::CetToUtc(c.cet), c.utc, 1e-9);
        EXPECT_NEAR(vantor::CetToEastern(c.cet), c.eastern, 1e-9);
        EXPECT_NEAR(vantor::EasternToCet(c.eastern), c.cet, 1e-9);
    }
    // Local time of this machine: one hour east of UTC, two in daylight time.
    EXPECT_NEAR(vantor::UtcToLocal(at(2001, 7, 15, 14)), at(2001, 7, 15, 16), 1e-9);
    EXPECT_NEAR(vantor::UtcToLocal(at(2001, 1, 15, 15)), at(2001, 1, 15, 16), 1e-9);
}

TEST_F(TimeZones, MonthStartAndEnd) {
    struct Case {
        DateTime when, start, end;
    };
    const Case cases[] = {
        {at(2000, 2, 15, 13, 30), at(2000, 2, 1), at(2000, 2, 29)},
        {at(2001, 1, 31, 23, 59), at(2001, 1, 1), at(2001, 1, 31)},
        {at(2001, 2, 1), at(2001, 2, 1), at(2001, 2, 28)},
        {at(2001, 12, 31, 12), at(2001, 12, 1), at(2001, 12, 31)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vantor::MonthStart(c.when), c.start);
        EXPECT_EQ(vantor::MonthEnd(c.when), c.end);
    }
}

}  // namespace
