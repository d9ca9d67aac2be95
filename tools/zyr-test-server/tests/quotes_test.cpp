/*
 * Feeds short texts to the quote script parser and pins both outcomes: a good script becomes an
 * ordered list of typed steps, and a bad one is refused with an exact message that names the line.
 * The wording of the messages is therefore part of what these tests fix.
 */
#include "zyrtest/quotes.h"

#include <gtest/gtest.h>

namespace {

// The comment, the blank line, the carriage return and the leading spaces leave no trace: five
// lines give three steps. Prices are compared as text, and a field that was not given stays unset.
TEST(QuoteScript, StepsAreReadInOrder) {
    std::vector<zyrtest::QuoteStep> steps;
    std::string error;
    ASSERT_TRUE(zyrtest::parse_quote_script("# a comment\n\n"
                                            "wait EURUSD\r\n"
                                            "  sleep 250\n"
                                            "EURUSD ASK=1.2342 LAST=1.2340\n",
                                            &steps, &error))
        << error;
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].kind, zyrtest::QuoteStep::kWait);
    EXPECT_EQ(steps[0].name, "EURUSD");
    EXPECT_EQ(steps[1].kind, zyrtest::QuoteStep::kSleep);
    EXPECT_EQ(steps[1].ms, 250);
    EXPECT_EQ(steps[2].kind, zyrtest::QuoteStep::kUpdate);
    EXPECT_EQ(steps[2].ask, "1.2342");
    EXPECT_EQ(steps[2].last, "1.2340");
    EXPECT_FALSE(steps[2].bid);
}

TEST(QuoteScript, BadLinesAreRefusedWithTheirNumber) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"wait\n", "line 1: expected wait NAME"},
        {"# x\nsleep -5\n", "line 2: expected sleep MS (0 to 3600000)"},
        {"sleep 10ms\n", "line 1: expected sleep MS (0 to 3600000)"},
        {"EURUSD\n", "line 1: expected NAME FIELD=PRICE..."},
        {"EURUSD OPEN=1.2\n", "line 1: expected LAST=, BID= or ASK= in 'OPEN=1.2'"},
        {"EURUSD LAST\n", "line 1: expected LAST=, BID= or ASK= in 'LAST'"},
        {"\n\nEURUSD LAST=1.2 LAST=1.3\n", "line 3: LAST given twice"},
        {"EURUSD BID=1,2\n", "line 1: bad price '1,2'"},
        {"EURUSD ASK=nan\n", "line 1: bad price 'nan'"},
        {"EURUSD ASK=-1\n", "line 1: bad price '-1'"},
    };
    for (const Case& c : cases) {
        // Starts with one step, so that clearing the vector or appending to it would show.
        std::vector<zyrtest::QuoteStep> steps(1);
        std::string error;
        EXPECT_FALSE(zyrtest::parse_quote_script(c.text, &steps, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(steps.size(), 1u) << "a refused script changes nothing";
    }
}

}  // namespace
