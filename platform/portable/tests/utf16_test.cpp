/*
 * Converts texts from UTF-8 to UTF-16 and back, and checks that malformed input becomes
 * replacement characters while the letters around it survive.
 */
#include <gtest/gtest.h>

#include "fw/utf16.h"

namespace {

TEST(Utf16, BothWaysAndMalformedInput) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
        std::string back;  // the UTF-8 the UTF-16 gives
    } cases[] = {
        {"EURUSD", u"EURUSD", "EURUSD"},
        {"\xC3\xA4\xE2\x82\xAC", u"\u00E4\u20AC", "\xC3\xA4\xE2\x82\xAC"},
        {"\xF0\x9F\x93\x88", u"\U0001F4C8", "\xF0\x9F\x93\x88"},
        {"a\xFFz", u"a\uFFFDz", "a\xEF\xBF\xBDz"},            // no lead byte
        {"\xC0\xAF", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xE2\x82", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut short
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fw::Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
        // Not compared with the input: a replaced byte comes back as EF BF BD, the UTF-8 of
        // U+FFFD.
        EXPECT_EQ(fw::Utf16ToUtf8(c.utf16), c.back) << c.utf8;
    }
    // Built by count because a literal cannot name a lone surrogate.
    EXPECT_EQ(fw::Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
}

}  // namespace
