/*
 * Parses news texts from memory, one well-formed and several broken, and checks both the decoded
 * fields and the exact error with its line number.
 */
#include <gtest/gtest.h>

#include "zyrtest/news.h"

namespace {

TEST(TestServerNews, FilesAreReadOrRefusedWithTheLine) {
    std::vector<zyrtest::NewsItem> items;
    std::string error;
    // The body is the last field, so its bar is plain text; the escaped n becomes a CRLF pair and
    // the doubled backslash a single one.
    ASSERT_TRUE(zyrtest::parse_news("# news\n\n7|2026-12-16 09:30|EUR|Rates|one\\ntwo \\\\ |x\n", &items, &error)) << error;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, 7u);
    EXPECT_EQ(items[0].main_key, "EUR");
    EXPECT_EQ(items[0].headline, "Rates");
    EXPECT_EQ(items[0].body, "one\r\ntwo \\ |x");
    struct Bad {
        const char* text;
        const char* error;
    } bad[] = {
        {"7|2026-12-16|EUR|Rates\n", "line 1: expected ID|TIME|MAINKEY|HEADLINE|BODY"},
        {"x|2026-12-16|EUR|Rates|b\n", "line 1: bad ID 'x'"},
        {"1|2026-12-16|a|b|c\n1|2026-12-16|a|b|c\n", "line 2: ID 1 given twice"},
        {"1|yesterday|a|b|c\n", "line 1: bad time 'yesterday'"},
        {"1|2026-12-16|a|b|c\\\n", "line 1: bad escape in the body"},
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE(zyrtest::parse_news(b.text, &items, &error)) << b.text;
        EXPECT_EQ(error, b.error);
        EXPECT_TRUE(items.empty());
    }
}

}  // namespace
