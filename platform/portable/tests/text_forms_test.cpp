/*
 * Checks the texts that numbers, dates and times are written as, and which texts the readers take
 * back, under settings passed in with each call. Tables pair an input with its exact result, and
 * random loops compare the conversions with the C library's printf and strtod. The later tests
 * turn to the user settings that the whole process shares: how the stored form is derived from
 * them, and how a change reaches other threads. The tests that install user settings put the
 * defaults back at their end, so the other tests do not depend on the order they run in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "fw/text_forms.h"

namespace {

// The '/' in the short date format is a placeholder for date_separator, so "dd/mm/yyyy" writes
// 01.01.1970 here.
fw::FormatSettings european() {
    fw::FormatSettings s;
    s.decimal_separator = ',';
    s.thousand_separator = '.';
    s.date_separator = '.';
    s.short_date_format = "dd/mm/yyyy";
    s.long_time_format = "hh:nn:ss";
    return s;
}

// Changes the formats only; the separators stay at their defaults, '.' for decimals and '/' for
// dates. An mm that follows an h means minutes: "h:mm:ss AMPM" writes 14:07:09 as 2:07:09 PM.
fw::FormatSettings american() {
    fw::FormatSettings s;
    s.short_date_format = "m/d/yyyy";
    s.long_time_format = "h:mm:ss AMPM";
    s.short_time_format = "h:mm AMPM";
    return s;
}

TEST(TextForms, FloatToStrGeneralFormWith15Digits) {
    // The stored form turns the default '.' into a decimal comma, which the texts of the table
    // carry.
    const fw::FormatSettings comma = fw::stored_format_settings(fw::FormatSettings{});
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {1.5, "1,5"},
        {2, "2"},
        {0, "0"},
        {-0.0, "0"},
        {-0.5, "-0,5"},
        {0.1 + 0.2, "0,3"},
        {1.0 / 3, "0,333333333333333"},
        {2.0 / 3, "0,666666666666667"},
        {123456789012345, "123456789012345"},
        {1234567890123456, "1,23456789012346E15"},
        {999999999999999.9, "1E15"},
        {1e20, "1E20"},
        {0.00001, "0,00001"},
        {0.000001, "1E-6"},
        {-1.5e-7, "-1,5E-7"},
        {25569.5, "25569,5"},
        {46371.0 + 1.0 / 3, "46371,3333333333"},
        {std::nan(""), "NAN"},
        {INFINITY, "INF"},
        {-INFINITY, "-INF"},
    };
    // Values are rounded to 15 significant digits before the form is chosen: 123456789012345 still
    // fits and is written plainly, 1234567890123456 needs a 16th digit and gets an exponent, and
    // 999999999999999.9 rounds up to 1E15. Small numbers change over between 0,00001 and 1E-6.
    // Minus zero loses its sign.
    for (const Case& c : cases) EXPECT_EQ(fw::FloatToStr(c.value, comma), c.text) << c.value;
    EXPECT_EQ(fw::FloatToStr(1.5, fw::FormatSettings{}), "1.5");
}

TEST(TextForms, FloatToStrReadsBackWithin15Digits) {
    const fw::FormatSettings s = european();
    // The fixed seed repeats the same values on every run, so a failure can be reproduced.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> mantissa(-10, 10);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 20000; ++i) {
        const double v = mantissa(random) * std::pow(10.0, exponent(random));
        const std::string text = fw::FloatToStr(v, s);
        double back = 0;
        ASSERT_TRUE(fw::TryStrToFloat(text, back, s)) << text;
        // Rounding to 15 digits moves a value by at most half a unit of the last digit, relatively
        // 5e-15 when the mantissa is near 1; the limit leaves room for the reading as well.
        ASSERT_LE(std::fabs(back - v), std::fabs(v) * 1e-14) << text;
        // The reference: printf's 15 significant digits name the same number, or its
        // neighbour in the 15th digit where the decimal rounding met a tie.
        char reference[64];
        std::snprintf(reference, sizeof reference, "%.15g", v);
        // One unit in the 15th digit is up to 1e-14 of the value, so twice that lets a neighbour
        // pass but nothing further off.
        ASSERT_LE(std::fabs(back - std::strtod(reference, nullptr)), std::fabs(v) * 2e-14) << text << " vs " << reference;
    }
}

TEST(TextForms, FormatFloatPatterns) {
    const fw::FormatSettings eu = european();
    // These are the default settings, not american(): the patterns need only the '.' and ','
    // separators from them.
    const fw::FormatSettings us;
    struct Case {
        const char* pattern;
        double value;
        const fw::FormatSettings* settings;
        const char* text;
    } cases[] = {
        {"0.00", 12.5, &eu, "12,50"},
        {"0.00", 12.5, &us, "12.50"},
        {"0", 12.5, &us, "13"},
        {"0", -12.5, &us, "-13"},
        {"0", -0.4, &us, "0"},
        {"0", 0, &us, "0"},
        {"0.##", 1.5, &eu, "1,5"},
        {"0.##", 2, &eu, "2"},
        {"0.##", 1.005, &us, "1"},
        {"0.00", 0.125, &us, "0.13"},
        {"0.00", 1.005, &us, "1.00"},
        {"0.000", -1.0625, &us, "-1.063"},
        {"0.000", -1.0005, &us, "-1.000"},  // the double is just below the tie
        {"00", 5, &us, "05"},
        {"00", 123, &us, "123"},
        {"#.##", 0.5, &us, ".5"},
        {"#", 0, &us, ""},
        {"#,##0.00", 1234567.891, &eu, "1.234.567,89"},
        {"#,##0", 999.5, &us, "1,000"},
        {"#,##0", 12, &us, "12"},
        {"0", 1e20, &us, "100000000000000000000"},
        {"0.00E+00", 12345, &us, "1.23E+04"},
        {"0.0E-0", 0.000123, &us, "1.2E-4"},
        {"0.0E+0", 0, &us, "0.0E+0"},
        {"0;(0);'zero'", -5, &us, "(5)"},
        {"0;(0);'zero'", 0, &us, "zero"},
        {"0;(0);'zero'", 0.2, &us, "zero"},
        {"0.0 'kg'", 2.25, &us, "2.3 kg"},
        {"", 1.5, &eu, "1,5"},
    };
    // Ties go away from zero, but only where the double is an exact tie: 0.125 gives 0.13, while
    // 1.005 is stored slightly below and gives 1.00. Rounding comes before grouping and before the
    // choice of a section: 999.5 becomes 1,000, and 0.2 under "0;(0);'zero'" rounds to 0 and takes
    // the zero section. For the same reason -0.4 loses its sign. An empty pattern gives the
    // general form.
    for (const Case& c : cases)
        EXPECT_EQ(fw::FormatFloat(c.pattern, c.value, *c.settings), c.text) << c.pattern << " " << c.value;
}

// Thousand separators are refused too, so "1.000,5" fails although it is how these settings would
// group the number. An exponent too large for a double is an error, but one too small reads as 0.
TEST(TextForms, StrToFloatAcceptsOnlyTheSettingsDecimalSeparator) {
    const fw::FormatSettings eu = european();
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1,5", true, 1.5},   {" -2,25 ", true, -2.25}, {"+3", true, 3},        {",5", true, 0.5},
        {"5,", true, 5},      {"1,5E3", true, 1500},    {"1e-2", true, 0.01},   {"0", true, 0},
        {"1.5", false, 0},    {"", false, 0},           {" ", false, 0},        {",", false, 0},
        {"1,5x", false, 0},   {"1 000", false, 0},      {"1.000,5", false, 0},  {"E5", false, 0},
        {"1E", false, 0},     {"NAN", false, 0},        {"INF", false, 0},      {"1E999", false, 0},
        {"--1", false, 0},    {"1E-999", true, 0},
    };
    for (const Case& c : cases) {
        double v = -99;
        EXPECT_EQ(fw::TryStrToFloat(c.text, v, eu), c.ok) << c.text;
        // Compared without a tolerance: "1e-2" must give the very double that the literal 0.01 is.
        if (c.ok) EXPECT_EQ(v, c.value) << c.text;
        else EXPECT_THROW(fw::StrToFloat(c.text, eu), fw::ConvertError) << c.text;
    }
}

// Short plain decimals take a way of their own: every one must read as the decimal
// itself does, the double nearest to it, which strtod gives for the same digits.
TEST(TextForms, StrToFloatOfShortDecimalsIsTheNearestDouble) {
    const fw::FormatSettings eu = european();
    std::mt19937_64 random(11);
    for (int i = 0; i < 200000; ++i) {
        const int digits = 1 + int(random() % 16);
        // Runs from 0 (no separator at all) to digits (nothing but a fraction).
        const int fraction = int(random() % (digits + 1));
        std::string text = random() % 4 == 0 ? "-" : "";
        for (int d = 0; d < digits; ++d) {
            // With 5 digits and a fraction of 2 the comma goes in before the fourth digit, as in
            // 123,45. When all digits are fraction, this is true at the first one, and a 0 is put
            // in front so that strtod and the reader see an ordinary decimal.
            if (d == digits - fraction) text += d == 0 ? "0," : ",";
            text += char('0' + random() % 10);
        }
        std::string c_form = text;
        // strtod takes '.' in the C locale, so the same digits are handed to it with the separator
        // exchanged.
        std::replace(c_form.begin(), c_form.end(), ',', '.');
        double v = 0;
        ASSERT_TRUE(fw::TryStrToFloat(text, v, eu)) << text;
        const double nearest = std::strtod(c_form.c_str(), nullptr);
        // The bytes are compared because == holds 0.0 and -0.0 to be equal, and a text such as
        // "-0,0" must keep its sign.
        ASSERT_EQ(std::memcmp(&v, &nearest, sizeof v), 0) << text << ": " << v << " vs " << nearest;
    }
}

TEST(TextForms, IntegerTexts) {
    struct Case {
        const char* text;
        bool ok32;
        std::int32_t v32;
        bool ok64;
        std::int64_t v64;
    } cases[] = {
        {"0", true, 0, true, 0},
        {"-17", true, -17, true, -17},
        {" 42", true, 42, true, 42},
        {"42 ", false, 0, false, 0},
        {"2147483647", true, 2147483647, true, 2147483647},
        {"-2147483648", true, INT32_MIN, true, -2147483648LL},
        {"2147483648", false, 0, true, 2147483648LL},
        {"9223372036854775807", false, 0, true, INT64_MAX},
        {"-9223372036854775808", false, 0, true, INT64_MIN},
        {"9223372036854775808", false, 0, false, 0},
        {"$FF", true, 255, true, 255},
        {"0x10", true, 16, true, 16},
        {"$FFFFFFFF", true, -1, true, 0xFFFFFFFFLL},
        {"$1FFFFFFFF", false, 0, true, 0x1FFFFFFFFLL},
        {"", false, 0, false, 0},
        {"-", false, 0, false, 0},
        {"1.5", false, 0, false, 0},
        {"12a", false, 0, false, 0},
    };
    // Each text goes through both readers, as the range decides: 2147483648 is one too many for 32
    // bits but fits 64. Hex digits fill the bits of the type, so $FFFFFFFF is -1 in 32 bits and
    // 4294967295 in 64. A blank is accepted in front but not behind.
    for (const Case& c : cases) {
        std::int32_t v32 = 0;
        std::int64_t v64 = 0;
        EXPECT_EQ(fw::TryStrToInt(c.text, v32), c.ok32) << c.text;
        if (c.ok32) {
            EXPECT_EQ(v32, c.v32) << c.text;
        }
        EXPECT_EQ(fw::TryStrToInt64(c.text, v64), c.ok64) << c.text;
        if (c.ok64) {
            EXPECT_EQ(v64, c.v64) << c.text;
        }
    }
    EXPECT_THROW(fw::StrToInt("x"), fw::ConvertError);
    // The smallest value is built from its neighbour because 9223372036854775808 without the minus
    // does not fit a signed 64-bit literal.
    EXPECT_EQ(fw::IntToStr(-9223372036854775807LL - 1), "-9223372036854775808");
}

TEST(TextForms, DateTimeTexts) {
    const fw::FormatSettings eu = european();
    // Only the separators change here: the stored form keeps the month first and the AM/PM of the
    // settings it is made from, giving 3.5.2026 2:07:09 PM.
    const fw::FormatSettings stored = fw::stored_format_settings(american());
    const fw::FormatSettings us = american();
    // A date is a count of days from 30.12.1899 (day 0) and the time is the fraction of a day, so
    // date and time can simply be added.
    const double day = fw::EncodeDate(2026, 3, 5);
    const double t = fw::EncodeTime(14, 7, 9, 45);
    struct Case {
        const char* format;  // null: DateTimeToStr
        double value;
        const fw::FormatSettings* settings;
        const char* text;
    } cases[] = {
        {nullptr, 25569, &eu, "01.01.1970"},
        {nullptr, 25569.5, &eu, "01.01.1970 12:00:00"},
        {nullptr, 0, &eu, "30.12.1899"},
        {nullptr, 0.75, &us, "12/30/1899 6:00:00 PM"},
        {nullptr, day + t, &us, "3/5/2026 2:07:09 PM"},
        {nullptr, day + t, &stored, "3.5.2026 2:07:09 PM"},
        {nullptr, -1.25, &eu, "29.12.1899 06:00:00"},
        {"yyyy-mm-dd hh:nn:ss.zzz", day + t, &us, "2026-03-05 14:07:09.045"},
        {"d/m/yy h:m:s z", day + t, &eu, "5.3.26 14:7:9 45"},
        {"ddd dddd mmm mmmm", day, &us, "Thu Thursday Mar March"},
        {"hh:mm am/pm", day + t, &us, "02:07 pm"},
        {"h:mm A/P", fw::EncodeTime(0, 5, 0), &us, "12:05 A"},
        {"'d' d \"m\"", day, &us, "d 5 m"},
        {"ddddd t", day + t, &us, "3/5/2026 2:07 PM"},
        {"dddddd", day, &us, "Thursday, March 5, 2026"},
    };
    // DateTimeToStr leaves the time out when it is midnight, as for 25569. For a negative value
    // the fraction still counts forward within the day: -1.25 is day -1, 29.12.1899, at 0.25 of a
    // day, 06:00.
    for (const Case& c : cases) {
        const std::string text =
            c.format == nullptr ? fw::DateTimeToStr(c.value, *c.settings) : fw::FormatDateTime(c.format, c.value, *c.settings);
        EXPECT_EQ(text, c.text) << (c.format ? c.format : "DateTimeToStr") << " " << c.value;
    }
    EXPECT_EQ(fw::DateToStr(day + t, eu), "05.03.2026");
    EXPECT_EQ(fw::TimeToStr(day + t, eu), "14:07:09");
    // A format naming itself through c does not recurse without end.
    fw::FormatSettings loop = us;
    // Only the return without an exception is checked; the text such a format gives is left open.
    loop.short_date_format = "c";
    EXPECT_NO_THROW(fw::DateTimeToStr(1, loop));
}

TEST(TextForms, DateAndTimeReaders) {
    const fw::FormatSettings eu = european();
    const fw::FormatSettings us = american();
    // The format fixes the order of the fields and date_separator the character between them, so
    // yyyy/mm/dd with '-' reads 2026-12-15.
    fw::FormatSettings iso = eu;
    iso.date_separator = '-';
    iso.short_date_format = "yyyy/mm/dd";
    // A date without a year, such as "15.12", is read as one of the current year.
    const int this_year = fw::DecodeDate(fw::Date()).year;
    const double d = fw::EncodeDate(2026, 12, 15);
    enum Kind { DateOnly, TimeOnly, Both };
    struct Case {
        Kind kind;
        const char* text;
        const fw::FormatSettings* settings;
        bool ok;
        double value;
    } cases[] = {
        {DateOnly, "15.12.2026", &eu, true, d},
        {DateOnly, " 15 . 12 . 2026 ", &eu, true, d},
        {DateOnly, "15.12.2026.", &eu, true, d},
        {DateOnly, "12/15/2026", &us, true, d},
        {DateOnly, "2026-12-15", &iso, true, d},
        {DateOnly, "2026.12.15", &eu, true, d},  // four digits first: year first
        {DateOnly, "15.12", &eu, true, fw::EncodeDate(this_year, 12, 15)},
        {DateOnly, "31.02.2026", &eu, false, 0},
        {DateOnly, "15/12/2026", &eu, false, 0},
        {DateOnly, "15.12.2026 10:00", &eu, false, 0},
        {DateOnly, "15.12.20266", &eu, false, 0},
        {DateOnly, "1.2.3.4", &eu, false, 0},
        {DateOnly, "", &eu, false, 0},
        {DateOnly, "abc", &eu, false, 0},
        {TimeOnly, "12:30", &eu, true, 0.5 + 0.5 / 24},
        {TimeOnly, "10", &eu, true, 10.0 / 24},
        {TimeOnly, "1:02:03,500", &eu, true, fw::EncodeTime(1, 2, 3, 500)},
        {TimeOnly, "12:00 PM", &us, true, 0.5},
        {TimeOnly, "12:00 AM", &us, true, 0},
        {TimeOnly, "pm 1:15", &us, true, fw::EncodeTime(13, 15, 0)},
        {TimeOnly, "13:00 PM", &us, false, 0},
        {TimeOnly, "24:00", &eu, false, 0},
        {TimeOnly, "10:60", &eu, false, 0},
        {TimeOnly, "10:", &eu, false, 0},
        {TimeOnly, "10:00x", &eu, false, 0},
        {Both, "15.12.2026 13:45:10", &eu, true, d + fw::EncodeTime(13, 45, 10)},
        {Both, "15.12.2026", &eu, true, d},
        {Both, "13:45", &eu, true, fw::EncodeTime(13, 45, 0)},
        {Both, "29.12.1899 06:00", &eu, true, -1.25},
        {Both, "12/15/2026 1:05:00 PM", &us, true, d + fw::EncodeTime(13, 5, 0)},
        {Both, "15.12.2026 25:00", &eu, false, 0},
        {Both, "15.12.2026 x", &eu, false, 0},
        {Both, "", &eu, false, 0},
    };
    for (const Case& c : cases) {
        // A value no case expects: a reader that refuses its text must leave the target as it was,
        // which is checked below.
        double v = -7;
        bool ok = false;
        switch (c.kind) {
            case DateOnly: ok = fw::TryStrToDate(c.text, v, *c.settings); break;
            case TimeOnly: ok = fw::TryStrToTime(c.text, v, *c.settings); break;
            case Both: ok = fw::TryStrToDateTime(c.text, v, *c.settings); break;
        }
        EXPECT_EQ(ok, c.ok) << c.text;
        // 1e-9 of a day is less than a tenth of a millisecond, so the tolerance absorbs rounding
        // in the sums but would still show a millisecond lost.
        if (c.ok) EXPECT_NEAR(v, c.value, 1e-9) << c.text;
        else EXPECT_EQ(v, -7) << c.text;
    }
    EXPECT_THROW(fw::StrToDate("x", eu), fw::ConvertError);
    EXPECT_THROW(fw::StrToTime("x", eu), fw::ConvertError);
    EXPECT_THROW(fw::StrToDateTime("x", eu), fw::ConvertError);
}

// The default window spans 100 consecutive years, from 50 before this year to 49 after it, so each
// pair of digits fits exactly one of them. If this year were 2026, 75 would be read as 2075 and 76
// as 1976.
TEST(TextForms, TwoDigitYearsFollowTheCenturyWindow) {
    const fw::FormatSettings eu = european();
    const int this_year = fw::DecodeDate(fw::Date()).year;
    for (int yy = 0; yy < 100; ++yy) {
        char text[32];
        std::snprintf(text, sizeof text, "01.06.%02d", yy);
        double v = 0;
        ASSERT_TRUE(fw::TryStrToDate(text, v, eu)) << text;
        const int year = fw::DecodeDate(v).year;
        EXPECT_EQ(year % 100, yy);
        EXPECT_GE(year, this_year - 50) << text;
        EXPECT_LE(year, this_year + 49) << text;
    }
    fw::FormatSettings no_window = eu;
    no_window.two_digit_year_century_window = 0;
    // A window of 0 keeps to the current century: in 2026 that is 2026 / 100 * 100 + 99 = 2099.
    EXPECT_EQ(fw::DecodeDate(fw::StrToDate("01.06.99", no_window)).year, this_year / 100 * 100 + 99);
    // Three digits are taken as they stand.
    EXPECT_EQ(fw::DecodeDate(fw::StrToDate("01.06.099", eu)).year, 99);
}

TEST(TextForms, StoredSettingsRoundTripDateTimesWhateverTheLocale) {
    // Each of these separators differs from the stored form's, so the checks below show that all
    // three are replaced.
    fw::FormatSettings odd = american();
    odd.date_separator = '-';
    odd.time_separator = '.';
    odd.decimal_separator = '.';
    const fw::FormatSettings stored = fw::stored_format_settings(odd);
    EXPECT_EQ(stored.date_separator, '.');
    EXPECT_EQ(stored.time_separator, ':');
    EXPECT_EQ(stored.decimal_separator, ',');
    // The times are whole seconds because the long time format writes no milliseconds. The values
    // cover midnight, where the text has no time, the last second of a day, and noon, which needs
    // its PM to be read back.
    for (double v : {25569.0, 46371.0 + fw::EncodeTime(23, 59, 59), fw::EncodeDate(1901, 2, 3) + 0.5}) {
        const std::string text = fw::DateTimeToStr(v, stored);
        EXPECT_NEAR(fw::StrToDateTime(text, stored), v, 1e-9) << text;
        // Five digits before the comma leave ten behind it, precise enough for the 1e-9 asked
        // here.
        EXPECT_NEAR(fw::StrToFloat(fw::FloatToStr(v, stored), stored), v, 1e-9) << v;
    }
}

TEST(TextForms, ThreadsFormatWithTheirOwnSettingsAtTheSameTime) {
    // Nothing is changed process-wide: a thread formatting with the stored form cannot
    // disturb one formatting with the user's form.
    const fw::FormatSettings eu = european();
    const fw::FormatSettings us = american();
    // Each flag is written by one thread alone and read only after the joins, so neither needs to
    // be atomic.
    bool eu_ok = true, us_ok = true;
    std::thread a([&] {
        for (int i = 0; i < 20000; ++i) eu_ok &= fw::FloatToStr(1.5, eu) == "1,5" && fw::DateToStr(25569, eu) == "01.01.1970";
    });
    std::thread b([&] {
        for (int i = 0; i < 20000; ++i) us_ok &= fw::FloatToStr(1.5, us) == "1.5" && fw::DateToStr(25569, us) == "1/1/1970";
    });
    a.join();
    b.join();
    EXPECT_TRUE(eu_ok);
    EXPECT_TRUE(us_ok);
    fw::FormatSettings installed = eu;
    fw::set_user_format_settings(installed);
    EXPECT_EQ(fw::user_format_settings().decimal_separator, ',');
    // Without an argument the stored form is derived from the installed user settings, hence the
    // European date format.
    EXPECT_EQ(fw::stored_format_settings().short_date_format, "dd/mm/yyyy");
    fw::set_user_format_settings(fw::FormatSettings{});
}

// The settings are read per field: each thread keeps what it read until the next set.
TEST(TextForms, ASetReachesEveryThreadThatReadTheSettingsBefore) {
    const fw::FormatSettings eu = european();
    fw::set_user_format_settings(fw::FormatSettings{});
    std::mutex m;
    std::condition_variable cv;
    int step = 0;
    char before = 0, after = 0;
    std::shared_ptr<const fw::FormatSettings> held;
    // The reader reads the settings before and after the change in the same thread, as a fresh
    // thread would have no earlier copy that could go stale.
    std::thread reader([&] {
        before = fw::shared_user_format_settings()->decimal_separator;
        held = fw::shared_user_format_settings();
        {
            std::unique_lock lock(m);
            step = 1;
            cv.notify_all();
            // Waiting releases the mutex, which lets the main thread make its change. The step is
            // tested under the lock, so a notification sent before the other side waits is not
            // lost.
            cv.wait(lock, [&] { return step == 2; });
        }
        after = fw::shared_user_format_settings()->decimal_separator;
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return step == 1; });
        // Set before the step moves to 2, so the reader cannot wake and read again until the new
        // settings are in place.
        fw::set_user_format_settings(eu);
        step = 2;
        cv.notify_all();
    }
    reader.join();
    EXPECT_EQ(before, '.');
    EXPECT_EQ(after, ',') << "the reader still sees the settings it read before the set";
    EXPECT_EQ(held->decimal_separator, '.') << "settings a reader holds never change under it";
    EXPECT_EQ(fw::shared_user_format_settings()->short_date_format, "dd/mm/yyyy");
    EXPECT_EQ(fw::user_format_settings().decimal_separator, ',');
    fw::set_user_format_settings(fw::FormatSettings{});
    EXPECT_EQ(fw::shared_user_format_settings()->decimal_separator, '.');
}

// Only the two ends are trimmed; the blank between a and b stays.
TEST(TextForms, TrimRemovesBlanksAndControlCharacters) {
    EXPECT_EQ(fw::Trim(" \t\r\n a b \r\n"), "a b");
    EXPECT_EQ(fw::Trim("  "), "");
    EXPECT_EQ(fw::Trim(""), "");
}

}  // namespace
