/*
 * Checks the filter text that links the news filter dialog with the rows shown. The dialog's
 * values are built into tokens joined by semicolons, and the same text fills the dialog again or
 * decides whether a row passes. Dates stand in it as day numbers, written with a point and read by
 * the locale's separator, which is why the reading calls take format settings.
 */
#include <gtest/gtest.h>

#include "fw/datetime.h"
#include "shell/news_filter.h"

namespace {

using shell::news::FilterDialogValues;

// Default settings have '.' as decimal separator; the comma locale further down changes that one
// field.
fw::FormatSettings point_locale() { return fw::FormatSettings{}; }

TEST(NewsFilter, TheDialogBuildsTheTextAndIsFilledBackFromIt) {
    FilterDialogValues v;
    v.key_op = FilterDialogValues::AllExcept;
    v.keys = {"EUR", "USD"};
    v.from = fw::EncodeDate(2001, 1, 1);
    v.to = fw::EncodeDate(2001, 12, 31);
    v.in_title = "rate";
    const std::string text = shell::news::BuildGroupFilter(v);
    // 36892 is 1 January 2001 as a day number, and 364 days later 37256 is 31 December.
    EXPECT_EQ(text, "+*;-EUR;-USD;>36892;<37256;~rate");
    EXPECT_EQ(shell::news::MakeGroupName(v), "All except EUR,USD");

    // The year of the date given as today does not show in the result, because the text brings
    // both bounds.
    const FilterDialogValues back = shell::news::FillFilterDialog(text, fw::EncodeDate(2026, 6, 1), point_locale());
    EXPECT_EQ(shell::news::BuildGroupFilter(back), text);

    // A reset dialog: the current year's bounds; a filter without bounds gets them back.
    const fw::DateTime today = fw::EncodeDate(2026, 12, 16);
    const std::string reset = shell::news::BuildGroupFilter(shell::news::ResetFilterDialog(today));
    EXPECT_EQ(reset, "+*;>46023;<46387");
    // Filling the dialog is therefore not neutral for a text without bounds: building it again
    // adds the first and last day of today's year.
    EXPECT_EQ(shell::news::BuildGroupFilter(shell::news::FillFilterDialog("-*;+EUR", today, point_locale())),
              "-*;+EUR;>46023;<46387");

    FilterDialogValues plain;
    // A blank flag leaves its bound out of the text, whatever the date holds.
    plain.from_blank = plain.to_blank = true;
    EXPECT_EQ(shell::news::BuildGroupFilter(plain), "+*");
    FilterDialogValues keys_only;
    keys_only.key_op = FilterDialogValues::KeysList;
    // A keys list without keys is refused, while the plain dialog passes without any.
    EXPECT_EQ(shell::news::CheckFilterDialog(keys_only), "Empty keys list is not allowed.");
    EXPECT_EQ(shell::news::CheckFilterDialog(plain), "");
    // A time fraction is written with '.' and read with the locale's separator too.
    FilterDialogValues fraction;
    // Half a day past 36892, that is noon on 1 January.
    fraction.from = 36892.5;
    fraction.to_blank = true;
    EXPECT_EQ(shell::news::BuildGroupFilter(fraction), "+*;>36892.5");
    fw::FormatSettings comma = point_locale();
    comma.decimal_separator = ',';
    EXPECT_EQ(shell::news::FillFilterDialog("+*;>36892,5", today, comma).from, 36892.5);
    // A long filter is held whole.
    FilterDialogValues many;
    many.from_blank = many.to_blank = true;
    for (int i = 0; i < 40; ++i) many.keys.push_back("KEY" + std::to_string(i));
    EXPECT_EQ(shell::news::FillFilterDialog(shell::news::BuildGroupFilter(many), today, point_locale()).keys.size(), 40u);
}

// In the long filter the key, both bounds and the headline must all hold, and each refused row
// breaks one of them. Keys and headline are compared without regard to case.
TEST(NewsFilter, RowsPassOrNot) {
    const fw::DateTime jan1 = fw::EncodeDate(2001, 1, 1), dec31 = fw::EncodeDate(2001, 12, 31);
    // Bounds are moments, not whole days: the upper one is midnight at the start of 31 December,
    // so six hours later is already outside. The 0.0001 day before the lower bound is about nine
    // seconds.
    const fw::DateTime mid = fw::EncodeDate(2001, 6, 1) + 0.5, after = dec31 + 0.25, before = jan1 - 0.0001;
    struct Case {
        const char* filter;
        const char* key;
        const char* head;
        const fw::DateTime* date;
        bool accepted;
    } cases[] = {
        {"", "EUR", "x", &mid, true},
        {"+*", "ANY", "x", &mid, true},
        {"-*", "ANY", "x", &mid, false},
        {"+*;-EUR;-USD;>36892;<37256;~rate", "GBP", "Rates rise", &mid, true},
        {"+*;-EUR;-USD;>36892;<37256;~rate", "eur", "Rates rise", &mid, false},
        {"+*;-EUR;-USD;>36892;<37256;~rate", "GBP", "Nothing", &mid, false},
        {"+*;-EUR;-USD;>36892;<37256;~rate", "GBP", "FIRST RATE", &jan1, true},   // lower bound inclusive
        {"+*;-EUR;-USD;>36892;<37256;~rate", "GBP", "rate", &dec31, true},        // upper bound inclusive
        {"+*;-EUR;-USD;>36892;<37256;~rate", "GBP", "rate", &after, false},
        {"+*;-EUR;-USD;>36892;<37256;~rate", "GBP", "rate", &before, false},
        {"-*;+eur;+USD", "EUR", "x", &mid, true},
        {"-*;+eur;+USD", "Eur", "x", &mid, true},
        {"-*;+eur;+USD", "usd", "x", &mid, true},
        {"-*;+eur;+USD", "GBP", "x", &mid, false},
        {"-*;;+EUR;;", "EUR", "x", &mid, true},          // empty tokens do not count
        {"-*;?EUR", "EUR", "x", &mid, false},            // unknown operators do nothing
        {"+*;>abc", "EUR", "x", &mid, true},             // a bad number lets the row through
        {"-*;>36892", "EUR", "x", nullptr, true},        // so does an unreadable date
        {"+*;>36892,5", "EUR", "x", &mid, true},         // a comma number under a point locale
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.filter << " / " << c.key << " / " << c.head);
        // The date goes in as a pointer, null for one that cannot be read. Such a row passes even
        // after "-*", which alone would refuse it.
        EXPECT_EQ(shell::news::AcceptRow(c.filter, c.key, c.head, c.date, point_locale()), c.accepted);
    }
}

}  // namespace
