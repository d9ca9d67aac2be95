/*
 * Tests how date and time text is read and how an edit holds it between typing and leaving.
 * UpdateEdit shows a value, Typed replaces the text, and then either TheDate reads it and says
 * whether to report an error, or Escape goes back to the shown value. All of it runs on fixed
 * format settings, so the expected texts do not depend on the machine.
 */
#include "components/date_time_text.h"

#include <gtest/gtest.h>

using namespace comp;

namespace {
fw::FormatSettings german() {
    fw::FormatSettings s;
    s.date_separator = '.';
    s.short_date_format = "dd.mm.yyyy";
    s.long_time_format = "hh:nn:ss";
    return s;
}
}  // namespace

TEST(DateTimeText, FormatAndReading) {
    fw::FormatSettings s = german();
    EXPECT_EQ(date_time_text_format(s), "dd.mm.yyyy hh:nn:ss");
    struct Case {
        const char* text;
        std::optional<fw::DateTime> value;
    };
    // Blank text is a valid reading, the empty date, while nullopt means unreadable. A time alone
    // is added to the empty date, and 31.02.2001 is refused rather than rolled over into March.
    const Case cases[] = {
        {"", kEmptyDateTime},
        {"15.12.2026 09:41:07", fw::EncodeDate(2026, 12, 15) + fw::EncodeTime(9, 41, 7)},
        {"29.02.2000", fw::EncodeDate(2000, 2, 29)},
        {"13:30:00", kEmptyDateTime + fw::EncodeTime(13, 30, 0)},
        {"abc", std::nullopt},
        {"31.02.2001", std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = read_date_time_text(c.text, s);
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
        // Date and time are added as floating point numbers, so they are compared with a
        // tolerance.
        if (got) EXPECT_NEAR(*got, *c.value, 1e-9) << c.text;
    }
}

TEST(DateTimeText, TypedNonsenseIsReportedOnce) {
    DateTimeText edit(german());
    ASSERT_TRUE(edit.UpdateEdit(fw::EncodeDate(2026, 12, 15)));
    EXPECT_EQ(edit.text(), "15.12.2026 00:00:00");
    edit.Typed("abc");
    auto first = edit.TheDate();
    EXPECT_TRUE(first.report);
    EXPECT_EQ(first.message_text, "\"abc\" is not valid date/time.");
    EXPECT_EQ(first.value, kEmptyDateTime);
    // Unreadable text reads as the empty date, not as the 15.12.2026 shown before it.
    EXPECT_EQ(edit.DateTimeValue(), kEmptyDateTime);
    auto second = edit.TheDate();  // leaving again without typing
    EXPECT_FALSE(second.report);
    EXPECT_EQ(second.value, kEmptyDateTime);
}

TEST(DateTimeText, EscapeRestoresTheLastShownValue) {
    DateTimeText edit(german());
    // The time of 23:59:59 would expose a restore that loses the time or rounds up to the next
    // day.
    fw::DateTime shown = fw::EncodeDate(2026, 3, 31) + fw::EncodeTime(23, 59, 59);
    ASSERT_TRUE(edit.UpdateEdit(shown));
    edit.Typed("01.01.2020");
    EXPECT_TRUE(edit.TypedSinceUpdate());
    edit.Escape();
    EXPECT_FALSE(edit.TypedSinceUpdate());
    EXPECT_EQ(edit.text(), "31.03.2026 23:59:59");
    EXPECT_NEAR(edit.DateTimeValue(), shown, 1e-9);
}

TEST(DateTimeText, UnshowableValueKeepsThePreviousOne) {
    DateTimeText edit(german());
    ASSERT_TRUE(edit.UpdateEdit(fw::EncodeDate(2000, 1, 1)));
    // One value lies past the last day of year 9999, the other far below zero. A refusal leaves
    // text and value at 01.01.2000 and does not count as typing.
    for (fw::DateTime bad : {fw::EncodeDate(9999, 12, 31) + 2.0, -700000.0}) {
        EXPECT_FALSE(edit.UpdateEdit(bad));
        EXPECT_EQ(edit.text(), "01.01.2000 00:00:00");
        EXPECT_NEAR(edit.DateTimeValue(), fw::EncodeDate(2000, 1, 1), 1e-9);
        EXPECT_FALSE(edit.TypedSinceUpdate());
    }
}
