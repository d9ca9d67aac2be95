/*
 * Exercises the market store from both ends: filling it by generation, by single bars or by
 * parsing text, then reading series and blocks back. The tests build their own Market objects and
 * share only the shape helper, so they can run in any order. Time and price text conversion are
 * tested apart from a store, the latter against the standard library's own formatting.
 */
#include "zyrtest/market.h"

#include "../src/model_tables.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using zyrtest::Market;
using zyrtest::market_time;

// Seed and start dates stay fixed so that two demos can differ only in their end. With an end of
// 2024-07-01 the five-minute start leaves a single month of those bars, which keeps the bar-by-bar
// comparison small.
zyrtest::DemoShape Shape(int64_t until) {
    zyrtest::DemoShape s;
    s.seed = 7;
    s.until = until;
    s.hourly_from = market_time(2024, 1, 1);
    s.five_minute_from = market_time(2024, 6, 1);
    return s;
}

TEST(Market, TheDemoIsFixedByItsShapeAndALaterEndOnlyAddsBars) {
    const Market a = Market::demo(Shape(market_time(2024, 7, 1)));
    const Market b = Market::demo(Shape(market_time(2024, 7, 1)));
    const Market later = Market::demo(Shape(market_time(2024, 8, 1)));
    ASSERT_GE(a.items().size(), 4u);
    EXPECT_FALSE(a.item("USDDEM")->enabled);
    EXPECT_EQ(a.intervals(), (std::vector<int>{5, 60, 1440}));
    for (const auto& item : a.items()) {
        for (int minutes : {5, 60, 1440}) {
            const auto* s = a.series(item.name, minutes);
            // An item need not have a series for each interval; GBPUSD at 5 minutes is such a gap,
            // asserted below.
            if (!s) continue;
            const auto* same = b.series(item.name, minutes);
            const auto* longer = later.series(item.name, minutes);
            ASSERT_TRUE(same && longer);
            ASSERT_EQ(s->size(), same->size());
            ASSERT_GT(longer->size(), s->size());
            for (size_t k = 0; k < s->size(); ++k) {
                const auto& bar = (*s)[k];
                ASSERT_EQ(bar.start, (*same)[k].start);
                ASSERT_EQ(bar.close, (*same)[k].close);
                // The same index is used in both series, so the shorter demo has to be an exact
                // prefix of the longer one. A generator whose random draws depended on the end
                // date would break this.
                ASSERT_EQ(bar.close, (*longer)[k].close);
                // Weekdays only, on the interval's grid, prices on the tick and consistent.
                const int64_t weekday = (bar.start / 86400 + 4) % 7;
                // Day 0 of the epoch was a Thursday, hence the 4 added to make Sunday 0. For
                // 2000-01-03, day 10959, (10959 + 4) % 7 is 1, a Monday.
                ASSERT_TRUE(weekday >= 1 && weekday <= 5) << zyrtest::market_time_text(bar.start);
                ASSERT_EQ(bar.start % (minutes * 60), 0);
                ASSERT_LE(bar.low, std::min(bar.open, bar.close));
                ASSERT_GE(bar.high, std::max(bar.open, bar.close));
                ASSERT_GT(bar.low, 0);
                // A tick such as 0.0001 has no exact binary form, so the quotient is compared with
                // its nearest whole number within a tolerance instead of for equality.
                ASSERT_NEAR(bar.close / item.tick, std::round(bar.close / item.tick), 1e-6);
                ASSERT_GT(bar.volume, 0);
                if (k > 0) {
                    ASSERT_GT(bar.start, (*s)[k - 1].start);
                }
            }
        }
    }
    // Years of daily bars from 2000 on.
    EXPECT_GT(a.series("EURUSD", 1440)->size(), 6000u);
    // 1 January 2000 was a Saturday, so the first weekday bar falls on the 3rd.
    EXPECT_EQ(a.series("EURUSD", 1440)->front().start, market_time(2000, 1, 3));
    EXPECT_EQ(a.series("GBPUSD", 5), nullptr);
}

TEST(Market, ABlockStartsAtTheFirstBarNotBeforeItsStart) {
    Market m;
    // Each bar's volume is its hour, which lets the expected lists below name bars directly.
    for (int h : {9, 10, 11, 12}) m.add_bar("X", 60, {market_time(2003, 7, 15, h), 1, 1, 1, 1, h});
    struct Case {
        int64_t start;
        int limit;
        std::vector<int64_t> volumes;
    };
    // A start of 9:01 skips the 9:00 bar and yields 10 and 11, while a start exactly on a bar
    // includes it. Here a limit of 0 means no bars at all.
    const Case cases[] = {
        {market_time(2003, 7, 15, 9, 1), 2, {10, 11}},
        {market_time(2003, 7, 15, 10), 2, {10, 11}},
        {market_time(2000, 1, 1), 512, {9, 10, 11, 12}},
        {market_time(2003, 7, 15, 12), 5, {12}},
        {market_time(2003, 7, 15, 12, 1), 5, {}},
        {market_time(2003, 7, 15, 9), 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> got;
        for (const auto& b : m.block("X", 60, c.start, c.limit)) got.push_back(b.volume);
        EXPECT_EQ(got, c.volumes) << zyrtest::market_time_text(c.start) << " limit " << c.limit;
    }
    EXPECT_TRUE(m.block("X", 1440, 0, 10).empty());
    EXPECT_TRUE(m.block("Y", 60, 0, 10).empty());
}

TEST(Market, AFileGivesItemsAndBarsAndABadLineIsNamed) {
    Market m;
    std::string error;
    // The 11:00 bar comes before the 10:00 ones and ends in a carriage return, so reading must
    // both sort by start and tolerate that line ending.
    ASSERT_TRUE(m.read("# demo\n"
                       "item,EURUSD,0.0001,Euro / US Dollar\n"
                       "\n"
                       "EURUSD,60,2003-07-15 11:00,1.1,1.2,1.0,1.15,250\r\n"
                       "EURUSD,60,2003-07-15 10:00,1.0,1.1,0.9,1.05,200\n"
                       "EURUSD,60,2003-07-15 10:00,1.0,1.1,0.9,1.06,201\n"
                       "GBPUSD,1440,2003-07-14,1.6,1.7,1.5,1.65,900\n",
                       &error))
        << error;
    // Only EURUSD has an item line; GBPUSD is created by its bar, with a tick of 0.0001.
    ASSERT_EQ(m.items().size(), 2u);
    EXPECT_EQ(m.item("EURUSD")->full_name, "Euro / US Dollar");
    EXPECT_EQ(m.item("GBPUSD")->tick, 0.0001);
    const auto* s = m.series("EURUSD", 60);
    ASSERT_EQ(s->size(), 2u);
    EXPECT_EQ(s->front().start, market_time(2003, 7, 15, 10));
    EXPECT_EQ(s->front().volume, 201) << "a repeated start replaces the bar";

    const std::pair<const char*, const char*> bad[] = {
        {"EURUSD,60,2003-07-15 10:00,1,1,1,1", "line 1: expected NAME"},
        {"EURUSD,0,2003-07-15,1,1,1,1,1", "line 1: bad interval '0'"},
        {"EURUSD,60,2003-02-29,1,1,1,1,1", "line 1: bad date '2003-02-29'"},
        {"EURUSD,60,2003-07-15 25:00,1,1,1,1,1", "line 1: bad date"},
        {"EURUSD,60,2003-07-15x,1,1,1,1,1", "line 1: bad date"},
        {"EURUSD,60,2003-07-15,1,x,1,1,1", "line 1: bad price"},
        {"EURUSD,60,2003-07-15,1,nan,1,1,1", "line 1: bad price"},
        {"EURUSD,60,2003-07-15,1,1,1,1,-5", "line 1: bad volume '-5'"},
        {"item,EURUSD,0", "line 1: bad tick size '0'"},
        {"item,EURUSD", "line 1: expected item"},
        {"# ok\nEURUSD,60", "line 2: expected NAME"},
    };
    for (const auto& [text, why] : bad) {
        Market fresh;
        error.clear();
        EXPECT_FALSE(fresh.read(text, &error)) << text;
        // Searching backwards from position 0 can match only at the very beginning, so this is a
        // prefix test and the message may go on after the expected text.
        EXPECT_EQ(error.rfind(why, 0), 0u) << text << " -> " << error;
    }
}

TEST(Market, TimeTextsRoundTrip) {
    const std::pair<const char*, int64_t> cases[] = {
        {"1970-01-01 00:00:00", 0},
        {"2003-07-15 09:01:00", 1058259660},
        {"2000-02-29 23:59:59", 951868799},
    };
    for (const auto& [text, t] : cases) {
        EXPECT_EQ(zyrtest::market_time_text(t), text);
        // Starting from -1 keeps the epoch case, whose right answer is 0, from passing on an
        // untouched result.
        int64_t back = -1;
        EXPECT_TRUE(zyrtest::parse_market_time(text, &back));
        EXPECT_EQ(back, t) << text;
    }
}

}  // namespace

// Prices as texts of their tick's decimals: what to_chars gives with the same precision, on
// the tick, near it, off it, for signs and zeros and values too large for the shortcut.
TEST(Market, PriceTextsAreThoseOfAFixedPrecision) {
    const auto reference = [](double price, int decimals) {
        char buf[400];
        // to_chars writes no terminating zero, so the string's end must come from the returned
        // pointer.
        const auto written = std::to_chars(buf, buf + sizeof buf, price, std::chars_format::fixed, decimals);
        return std::string(buf, written.ptr);
    };
    std::mt19937_64 random(17);
    // 0.125, 0.375, 2.5 and 3.5 are exact in binary and lie midway between two texts; they go to
    // the even digit, giving 0.12, 0.38, 2 and 4. Negative zero keeps its sign.
    std::vector<std::pair<double, int>> cases = {{0.0, 4}, {-0.0, 4}, {-0.00001, 4}, {1.00005, 4}, {0.125, 2},
                                                 {0.375, 2}, {2.5, 0}, {3.5, 0}, {1e15, 2}, {123456789.125, 8},
                                                 {0.0001, 8}, {-1.2345, 3}, {99.995, 2}, {1e-9, 8}};
    for (int i = 0; i < 100000; ++i) {
        const int decimals = int(random() % 9);
        const double tick = std::pow(10.0, -decimals);
        const long long ticks = (long long)(random() % 100000000) - 1000;
        // About one price in four is moved by less than 1e-9, under half of even the smallest tick
        // here, 1e-8.
        const double jitter = (random() % 4 == 0) ? double(random() % 1000) * 1e-12 : 0.0;
        cases.push_back({double(ticks) * tick + jitter, decimals});
        // Dividing an integer below 2^40 by up to 2^59 gives values unrelated to the tick, from
        // very large to tiny, exact midpoints among them.
        cases.push_back({std::ldexp(double(random() % (1ull << 40)), -int(random() % 60)), decimals});
    }
    for (const auto& [price, decimals] : cases)
        ASSERT_EQ(zyrtest::model_tables::price_text(price, decimals), reference(price, decimals)) << price << " " << decimals;
}
