/*
 * Tests conversions between calendar fields, seconds since 1970 and text, plus calendar
 * arithmetic, under a zone with daylight saving so that a dependence on local time would show. The
 * first test pins the conversion to literal second counts; many later ones build their expected
 * values with that same conversion through a helper, so look at the literal cases first when
 * several fail. Some checks compare two routes to one answer, such as a round trip.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "zyr/time.h"

namespace {

// The conversions must not depend on the local zone: run them under a zone with
// daylight-saving changes.
class UnderNewYorkTime : public ::testing::Environment {
public:
    // The variable alone may not reach the C library's zone state; the tzset call makes it read
    // the new value before the tests run.
    void SetUp() override {
#ifdef _WIN32
        _putenv_s("TZ", "EST5EDT");
        _tzset();
#else
        setenv("TZ", "America/New_York", 1);
        tzset();
#endif
    }
};
// Registered while globals are initialised, so it is in place before the tests start; GoogleTest
// owns the object and deletes it.
const auto* const kZone = ::testing::AddGlobalTestEnvironment(new UnderNewYorkTime);

// Takes the usual year and month and stores them as struct tm counts them: 2001 and 4 become 101
// and 3. Nothing is range-checked, so odd fields reach the conversion as given.
struct tm utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return tm;
}

int64_t at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    struct tm tm = utc(year, month, day, hour, minute, second);
    return zyr_timegm(&tm);
}

std::string text(int64_t t, int flags) {
    char out[ZYR_TIME_TEXT_SIZE];
    return zyr_time_text(t, flags, out);
}

}  // namespace

TEST(Timegm, ExactAroundDaylightSavingChanges) {
    struct Case {
        struct tm tm;
        int64_t seconds;
    } cases[] = {
        {utc(2001, 4, 1, 0, 30), 986085000},      // evening before the spring change in New York
        {utc(2001, 4, 1, 6, 59, 59), 986108399},  // one second before it (07:00 UTC)
        {utc(2001, 4, 1, 7, 0, 0), 986108400},
        {utc(2001, 10, 28, 5, 30), 1004247000},   // inside the autumn change's repeated hour
        {utc(2001, 10, 28, 6, 30), 1004250600},
        {utc(1970, 1, 1, 1), 3600},               // a duration
        {utc(1970, 1, 2), 86400},
        {utc(2000, 2, 29, 12), 951825600},
        {utc(2038, 1, 19, 3, 14, 8), 2147483648LL},
        {utc(2106, 2, 7, 6, 28, 15), 4294967295LL},
    };
    // The last two cases lie just past the signed 32-bit range and at the top of the unsigned one,
    // so a narrower type would show.
    for (auto& c : cases) {
        // zyr_timegm normalises its argument in place, so it works on a copy and zyr_tm_to_seconds
        // gets the original fields.
        struct tm tm = c.tm;
        EXPECT_EQ(zyr_timegm(&tm), c.seconds) << tm.tm_year << "-" << tm.tm_mon << "-" << tm.tm_mday;
        EXPECT_EQ(zyr_tm_to_seconds(&c.tm), c.seconds);
        struct tm back;
        ASSERT_EQ(zyr_gmtime(c.seconds, &back), 1);
        EXPECT_EQ(zyr_timegm(&back), c.seconds);
    }
    // Normalisation carries fields over and fills weekday and day of year.
    struct tm over = utc(2001, 1, 31);
    // 31 January plus a month is 31 February; that month has 28 days in 2001, so three carry over
    // to 3 March. Counting from 0, its day of the year is 31 + 28 + 2 = 61.
    over.tm_mon += 1;
    EXPECT_EQ(zyr_timegm(&over), at(2001, 3, 3));
    EXPECT_EQ(over.tm_mon, 2);
    EXPECT_EQ(over.tm_mday, 3);
    EXPECT_EQ(over.tm_wday, 6);  // a Saturday
    EXPECT_EQ(over.tm_yday, 61);
    // Takes its fields as struct tm counts them: 101 is 2001 and month 3 is April.
    EXPECT_EQ(zyr_make_time(101, 3, 1, 0, 30, 0), 986085000);
}

TEST(Timegm, AgreesWithTheDayCountEveryDay) {
    // An independent day count over 1970..2100: each day is 86400 s after the previous.
    int64_t expected = 0;
    for (int year = 1970; year < 2100; ++year)
        for (int month = 1; month <= 12; ++month) {
            static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            int days = kDays[month - 1] + (month == 2 && zyr_is_leap_year(year));
            for (int day = 1; day <= days; ++day, expected += 86400) ASSERT_EQ(at(year, month, day), expected);
        }
}

TEST(CivilDates, CountDaysBothWaysAcrossErasAndBeforeTheEpoch) {
    // Anchors: the epoch, the day numbers' own epoch 1899-12-30, a 400-year era's edge,
    // leap days of the Gregorian rule, and dates before year 0.
    struct Case {
        int64_t year;
        int month, day;
        int64_t days;
    };
    // The pairs check leap years too: 30 December 1899 to 1 March 1900 is 61 days because 1900 has
    // no 29 February, and 31 December of year -1 to 1 March of year 0 is also 61 because year 0
    // has one.
    const Case cases[] = {
        {1970, 1, 1, 0},        {1899, 12, 30, -25569}, {2000, 2, 29, 11016},  {2000, 3, 1, 11017},
        {1900, 3, 1, -25508},   {2400, 2, 29, 157113},  {1600, 3, 1, -135080}, {0, 3, 1, -719468},
        {-1, 12, 31, -719529},  {-400, 1, 1, -865625},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zyr_days_from_civil(c.year, c.month, c.day), c.days) << c.year << "-" << c.month << "-" << c.day;
        int64_t year = 0;
        int month = 0, day = 0;
        zyr_civil_from_days(c.days, &year, &month, &day);
        EXPECT_EQ(year, c.year);
        EXPECT_EQ(month, c.month);
        EXPECT_EQ(day, c.day);
    }
    // A day of month past the month's end is counted on.
    EXPECT_EQ(zyr_days_from_civil(2001, 1, 32), zyr_days_from_civil(2001, 2, 1));
    // Day 0 counts back to the last day of the month before.
    EXPECT_EQ(zyr_days_from_civil(2001, 3, 0), zyr_days_from_civil(2001, 2, 28));
    // Every day of 1500 years round-trips.
    for (int64_t days = zyr_days_from_civil(1200, 1, 1); days < zyr_days_from_civil(2700, 1, 1); ++days) {
        int64_t year = 0;
        int month = 0, day = 0;
        zyr_civil_from_days(days, &year, &month, &day);
        ASSERT_EQ(zyr_days_from_civil(year, month, day), days);
    }
}

TEST(CalendarUnits, FloorWithinAddDiff) {
    int64_t wednesday = at(2001, 1, 17, 13, 45, 30);
    struct Floor {
        int unit;
        int64_t expected;
    } floors[] = {
        {ZYR_UNIT_SECOND, wednesday},
        {ZYR_UNIT_MINUTE, at(2001, 1, 17, 13, 45)},
        {ZYR_UNIT_HOUR, at(2001, 1, 17, 13)},
        {ZYR_UNIT_DAY, at(2001, 1, 17)},
        {ZYR_UNIT_WEEK, at(2001, 1, 14)},  // the Sunday before
        {ZYR_UNIT_MONTH, at(2001, 1, 1)},
        {ZYR_UNIT_YEAR, at(2001, 1, 1)},
    };
    for (const auto& f : floors) EXPECT_EQ(zyr_time_floor(wednesday, f.unit), f.expected) << f.unit;

    // The result is in seconds since the start of the next larger unit: SECOND counts within the
    // minute, MINUTE within the hour, DAY within the month. WEEK differs and counts from Sunday,
    // here three days and the time.
    EXPECT_EQ(zyr_time_within(wednesday, ZYR_UNIT_SECOND), 30);
    EXPECT_EQ(zyr_time_within(wednesday, ZYR_UNIT_MINUTE), 45 * 60 + 30);
    EXPECT_EQ(zyr_time_within(wednesday, ZYR_UNIT_DAY), 16 * 86400 + 13 * 3600 + 45 * 60 + 30);
    EXPECT_EQ(zyr_time_within(wednesday, ZYR_UNIT_WEEK), 3 * 86400 + 13 * 3600 + 45 * 60 + 30);

    // The day number is kept and then normalised, not clamped: 31 February is 3 March in 2001 but
    // 2 March in leap year 2004.
    EXPECT_EQ(zyr_time_add(at(2001, 1, 31), ZYR_UNIT_MONTH, 1), at(2001, 3, 3));
    EXPECT_EQ(zyr_time_add(at(2004, 1, 31), ZYR_UNIT_MONTH, 1), at(2004, 3, 2));
    EXPECT_EQ(zyr_time_add(at(2001, 3, 31), ZYR_UNIT_DAY, 1), at(2001, 4, 1));
    EXPECT_EQ(zyr_time_add(at(2001, 3, 31), ZYR_UNIT_WEEK, -2), at(2001, 3, 17));
    EXPECT_EQ(zyr_time_add(at(2000, 2, 29), ZYR_UNIT_YEAR, 1), at(2001, 3, 1));
    EXPECT_EQ(zyr_time_add(100, ZYR_UNIT_HOUR, 2), 7300);

    // Counts unit boundaries crossed, not full units: a Sunday lies between the first two dates,
    // and 15 November to 1 February passes three month starts in only 78 days.
    EXPECT_EQ(zyr_time_diff(at(2000, 12, 30), at(2001, 1, 2), ZYR_UNIT_WEEK), 1);  // Sat to Tue
    EXPECT_EQ(zyr_time_diff(at(2001, 1, 1), at(2001, 1, 6), ZYR_UNIT_WEEK), 0);
    EXPECT_EQ(zyr_time_diff(at(2000, 11, 15), at(2001, 2, 1), ZYR_UNIT_MONTH), 3);
    EXPECT_EQ(zyr_time_diff(at(2000, 11, 15), at(2001, 2, 1), ZYR_UNIT_YEAR), 1);
    EXPECT_EQ(zyr_time_diff(10, 130, ZYR_UNIT_MINUTE), 2);
}

TEST(CalendarUnits, Weekends) {
    int64_t saturday = at(2001, 1, 13, 15);
    int64_t sunday = at(2001, 1, 14, 15);
    // Direction 1 moves forward to Monday and 2 back to Friday; 0 takes the nearer one, Friday
    // from Saturday and Monday from Sunday. A moved time lands on midnight, while the Wednesday
    // keeps its 09:00.
    struct Case {
        int64_t t;
        int direction;
        int64_t moved;
        int weekday;
    } cases[] = {
        {saturday, 1, at(2001, 1, 15), 1}, {saturday, 0, at(2001, 1, 12), 5}, {saturday, 2, at(2001, 1, 12), 5},
        {sunday, 0, at(2001, 1, 15), 1},   {sunday, 1, at(2001, 1, 15), 1},   {sunday, 2, at(2001, 1, 12), 5},
        {at(2001, 1, 17, 9), 0, at(2001, 1, 17, 9), 3},
    };
    for (const auto& c : cases) {
        int weekday = -1;
        EXPECT_EQ(zyr_time_off_weekend(c.t, &weekday, c.direction), c.moved);
        EXPECT_EQ(weekday, c.weekday);
    }
    EXPECT_EQ(zyr_time_is_weekend(saturday), 1);
    EXPECT_EQ(zyr_time_is_weekend(at(2001, 1, 15)), 0);
    // Friday 12:00 to Monday 12:00 is one working day; a full week is five.
    EXPECT_EQ(zyr_work_seconds(at(2001, 1, 12, 12), at(2001, 1, 15, 12)), 86400);
    EXPECT_EQ(zyr_work_seconds(at(2001, 1, 15), at(2001, 1, 22)), 5 * 86400);
}

TEST(CalendarUnits, LeapYearsAndYearSpans) {
    for (int y : {2000, 2004, 1600}) EXPECT_EQ(zyr_is_leap_year(y), 1) << y;
    for (int y : {1900, 2001, 2100}) EXPECT_EQ(zyr_is_leap_year(y), 0) << y;
    // Years count from 1900, may lie before it and may come in either order; both functions must
    // agree on each pair.
    for (int a : {-300, 0, 69, 70, 100, 101, 500})
        for (int b : {-250, 1, 70, 99, 100, 200, 499})
            EXPECT_EQ(zyr_days_between_years(a, b), zyr_days_between_years_by_sum(a, b)) << a << " " << b;
    EXPECT_EQ(zyr_days_between_years(70, 71), 365);
    // Going back across leap year 2000 gives its 366 days with a minus sign.
    EXPECT_EQ(zyr_days_between_years(101, 100), -366);
}

TEST(TimeText, FormsAndMonths) {
    EXPECT_EQ(text(90, ZYR_TIME_TIME_ONLY), "00:01:30");
    EXPECT_EQ(text(3600, ZYR_TIME_TIME_ONLY), "01:00:00");
    // A date at midnight has no time part to show, so the time-only form is empty.
    EXPECT_EQ(text(at(2001, 1, 12), ZYR_TIME_TIME_ONLY), "");
    EXPECT_EQ(text(0, ZYR_TIME_DATE_ONLY), "01 Jan 1970");
    EXPECT_EQ(text(986085000, 0), "01 Apr 2001 00:30:00");
    EXPECT_EQ(text(at(12000, 1, 1), 0), "");  // does not fit
    char out[ZYR_TIME_TEXT_SIZE];
    EXPECT_EQ(zyr_time_text_length(986085000, ZYR_TIME_DATE_ONLY, out), 11);

    EXPECT_STREQ(zyr_month_name(11), "Dec");
    EXPECT_STREQ(zyr_month_name(12), " ? ");
    EXPECT_EQ(zyr_month_by_name("mAR"), 2);
    // Three-letter names and one- or two-digit numbers from 1 to 12 give 0 to 11. The rest give
    // -1, even a name with one letter too many.
    struct Case {
        const char* text;
        int month;
    } cases[] = {{"jan", 0}, {"1", 0}, {"01", 0}, {"12", 11}, {"13", -1}, {"0", -1}, {"123", -1}, {"Janu", -1}, {"", -1}};
    for (const auto& c : cases) EXPECT_EQ(zyr_month_from_text(c.text), c.month) << c.text;
}

TEST(TimeText, ParsesDatesAndTimes) {
    // Dates in digits read day first unless a full year leads: 12/01/05 is 12 January. Two-digit
    // years can fall in either century, 05 as 2005 and 99 as 1999. Text without a date is read as
    // a time in seconds, so 10:30:00 gives 37800.
    struct Case {
        const char* text;
        int64_t seconds;
    } cases[] = {
        {"12 Jan 2001 10:00:00", at(2001, 1, 12, 10)},
        {"2001-01-12 10:00:00", at(2001, 1, 12, 10)},
        {"12/01/05", at(2005, 1, 12)},
        {"1.3.99 23:59", at(1999, 3, 1, 23, 59)},
        {"10:30:00", 10 * 3600 + 30 * 60},
        {"90", 90},
        {"no digits", 0},
        {"", 0},
        {"12 Foo 2001", 12},  // no month: read as a time of 12 seconds
    };
    for (const auto& c : cases) EXPECT_EQ(zyr_parse_datetime(c.text), c.seconds) << c.text;

    struct tm tm = {};
    // The returned pointer stops right after the date, with the blank before the time still in
    // place.
    const char* rest = zyr_parse_date("12 Jan 2001 10:00", &tm);
    ASSERT_NE(rest, nullptr);
    EXPECT_STREQ(rest, " 10:00");
    EXPECT_EQ(tm.tm_year, 101);
    EXPECT_EQ(zyr_parse_date("2001 Jan", &tm), nullptr);  // no day
    int ms = -1;
    rest = zyr_parse_time("01:02:03.5 rest", &tm, &ms);
    EXPECT_EQ(tm.tm_hour, 1);
    EXPECT_EQ(tm.tm_min, 2);
    EXPECT_EQ(tm.tm_sec, 3);
    // The fraction is scaled by its place, so .5 means 500 ms and not 5.
    EXPECT_EQ(ms, 500);
}
