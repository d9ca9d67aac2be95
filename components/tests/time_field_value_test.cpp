// The straight decode of a bar's start time into its date or date-time field gives what
// the way of its texts gives, and is given only for settings whose texts lose nothing
// but the milliseconds.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "../src/table_values.h"
#include "fw/testing/user_settings.h"
#include "fw/text_forms.h"
#include "time_field_road.h"
#include "zyr/byteorder.h"

namespace {

using fw::testing::UserSettings;

// Starts from the default settings, so whatever is not passed here, such as the AM and PM strings,
// keeps its default.
fw::FormatSettings settings(const char* date_format, char date_separator, const char* time_format,
                            char time_separator) {
    fw::FormatSettings s;
    s.short_date_format = date_format;
    s.date_separator = date_separator;
    s.long_time_format = time_format;
    s.time_separator = time_separator;
    return s;
}

// Asks the user's settings first, as a decode is given only when they keep the seconds, and
// returns nullopt both for unfit settings and for a refused value. The settings under test must be
// installed before the call. The bytes are copied in this machine's order, which is why
// zyr_byte_order() is passed along.
std::optional<double> straight(std::uint32_t seconds, bool date_only) {
    std::uint8_t wire[4];
    std::memcpy(wire, &seconds, sizeof wire);
    if (!fw::DateTimeTextKeepsSeconds(fw::user_format_settings())) return std::nullopt;
    return comp::table_values::TimeFieldValue(wire, sizeof wire, zyr_byte_order(), date_only);
}

struct SettingsCase {
    const char* name;
    fw::FormatSettings settings;
    bool straight;  // whether the straight decode is given
};

// Pairs each set of formats with whether its texts can be read back without loss. The refused ones
// drop part of the value, as "hh:nn" drops the seconds, or print a text that the field may read
// differently.
std::vector<SettingsCase> settings_cases() {
    fw::FormatSettings no_am = settings("dd.mm.yyyy", '.', "hh:nn:ss", ':');
    // The 24-hour format prints no AM marker, yet an empty marker string is enough to refuse the
    // settings. The same holds for a digit in the PM string.
    no_am.time_am_string = "";
    fw::FormatSettings digit_pm = settings("dd.mm.yyyy", '.', "hh:nn:ss", ':');
    digit_pm.time_pm_string = "1PM";
    return {
        {"defaults", fw::FormatSettings{}, true},
        {"dotted", settings("dd.mm.yyyy", '.', "hh:nn:ss", ':'), true},
        {"iso", settings("yyyy-mm-dd", '-', "hh:mm:ss", ':'), true},
        {"same separators", settings("d.m.yyyy", '.', "h.n.s", '.'), true},
        {"upper case", settings("DD/MM/YYYY", '/', "HH:NN:SS", ':'), true},
        {"two-digit year", settings("dd.mm.yy", '.', "hh:nn:ss", ':'), false},
        {"no seconds", settings("dd.mm.yyyy", '.', "hh:nn", ':'), false},
        {"twelve hours", settings("m/d/yyyy", '/', "h:mm:ss am/pm", ':'), false},
        {"month names", settings("dd mmm yyyy", ' ', "hh:nn:ss", ':'), false},
        {"year-day-month", settings("yyyy/dd/mm", '/', "hh:nn:ss", ':'), false},
        {"blank separator", settings("dd/mm/yyyy", ' ', "hh:nn:ss", ':'), false},
        {"digit separator", settings("dd/mm/yyyy", '0', "hh:nn:ss", ':'), false},
        {"quoted text", settings("dd.mm.yyyy", '.', "hh'h'nn:ss", ':'), false},
        {"milliseconds", settings("dd.mm.yyyy", '.', "hh:nn:ss.zzz", ':'), false},
        // '/' in a time format prints the date separator, whatever the time separator is.
        {"slash in the time", settings("m/d/yyyy", 'm', "h/mm:ss", '/'), false},
        {"no AM string", no_am, false},
        {"PM string with a digit", digit_pm, false},
    };
}

// Runs each settings case over 12 fixed and 2000 random times, both as a date and as a date-time.
// Where the straight decode is refused, only the refusal is checked; elsewhere the result is
// compared with the way through the texts.
TEST(TimeFieldValue, MatchesTheTextsWayWhereGiven) {
    const std::uint32_t day = 86400;
    // Values at the edges: both sides of midnight, a leap day's first and last second, the largest
    // signed 32-bit number, a time beyond it and the largest unsigned one. The one with 13 * 3600
    // + 61 is 13:01:01.
    const std::vector<std::uint32_t> fixed = {
        1, 59, 3600, day - 1, day, 1578268800 /* 2020-01-06 */, 1578268800 + 13 * 3600 + 61,
        951782400 /* 2000-02-29 */, 951782400 + day - 1, 2147483647, 4102444800 /* 2100-01-01 */, 4294967295};
    // A fixed seed makes a failure repeatable. The generator lives outside the loop, so each
    // settings case draws new values.
    std::mt19937 random(35);
    for (const SettingsCase& c : settings_cases()) {
        SCOPED_TRACE(c.name);
        // Must live through the loops below, since both the straight decode and the reference read
        // the user's settings.
        const UserSettings user(c.settings);
        EXPECT_EQ(fw::DateTimeTextKeepsSeconds(c.settings), c.straight);
        std::vector<std::uint32_t> values = fixed;
        // The range starts at 1 because 0 is refused under any settings and would break the check
        // of has_value.
        for (int i = 0; i < 2000; ++i) values.push_back(std::uniform_int_distribution<std::uint32_t>(1)(random));
        for (const std::uint32_t seconds : values) {
            for (const bool date_only : {false, true}) {
                SCOPED_TRACE(std::to_string(seconds) + (date_only ? " as a date" : " as a date-time"));
                const std::optional<double> fast = straight(seconds, date_only);
                ASSERT_EQ(fast.has_value(), c.straight);
                if (!fast) continue;
                const std::optional<double> reference = timeroad::through_texts(seconds, date_only);
                ASSERT_TRUE(reference.has_value());
                // Compares the bits, with no tolerance: a last digit rounded differently is a
                // failure.
                ASSERT_EQ(std::memcmp(&*fast, &*reference, sizeof(double)), 0) << *fast << " " << *reference;
            }
        }
    }
}

// An empty result sends the value through its texts. EXPECT_FALSE tests here that no value is
// given, not that the value is zero.
TEST(TimeFieldValue, LeavesTheZeroTimeAndShortValuesToTheTexts) {
    const UserSettings user(fw::FormatSettings{});
    EXPECT_FALSE(straight(0, false));
    EXPECT_FALSE(straight(0, true));
    const std::uint8_t wire[4] = {1, 2, 3, 4};
    // Three of the four bytes are too few, and a null pointer is refused even with the full
    // length, so each condition is checked alone.
    EXPECT_FALSE(comp::table_values::TimeFieldValue(wire, 3, zyr_byte_order(), false));
    EXPECT_FALSE(comp::table_values::TimeFieldValue(nullptr, 4, zyr_byte_order(), false));
}

}  // namespace
