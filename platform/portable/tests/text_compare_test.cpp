#include <gtest/gtest.h>

#include "fw/text_compare.h"

namespace {

TEST(TextCompare, LowerCaseOfLatinGreekAndCyrillicLetters) {
    const struct {
        const char* text;
        const char* lower;
    } cases[] = {
        {"EURUSD-ASK_1", "eurusd-ask_1"},
        {"\xC3\x80\xC3\x97\xC3\x9E", "\xC3\xA0\xC3\x97\xC3\xBE"},                    // À × Þ: the sign stays
        {"\xCE\x91\xCE\xA9", "\xCE\xB1\xCF\x89"},                                    // Α Ω
        {"\xD0\x81\xD0\x90\xD0\xAF\xD1\x91", "\xD1\x91\xD0\xB0\xD1\x8F\xD1\x91"},    // Ё А Я ё
        {"\xD2\x90\xD3\x81", "\xD2\x91\xD3\x82"},                                    // Ґ Ӂ
        {"a\xFFz", "a\xFFz"},                                                        // not UTF-8: as it was
    };
    for (const auto& c : cases) EXPECT_EQ(fw::LowerCase(c.text), c.lower) << c.text;
}

TEST(TextCompare, IgnoringCaseEqualsCapitalAndSmallLetters) {
    EXPECT_EQ(fw::CompareLocaleText("\xD0\x93\xD0\x90\xD0\x97", "\xD0\xB3\xD0\xB0\xD0\xB7", true), 0);  // ГАЗ газ
    EXPECT_EQ(fw::CompareLocaleText("\xD0\xB0", "\xD0\x91", true), -1);                                // а Б
    EXPECT_EQ(fw::CompareLocaleText("b", "A", true), 1);
    EXPECT_NE(fw::CompareLocaleText("a", "A", false), 0);
}

}  // namespace
