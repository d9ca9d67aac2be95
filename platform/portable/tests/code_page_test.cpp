#include <gtest/gtest.h>

#include "fw/code_page.h"
#include "fw/utf16.h"

namespace {

// Names as the server and the masters hold them in Windows-1251, and as the program does.
TEST(CodePage, Windows1251NamesBothWays) {
    struct Case {
        std::string utf8;
        std::string cp1251;
        bool lossy;
        std::string back;  // the UTF-8 the code page's form reads back as
    } cases[] = {
        {"EURUSD", "EURUSD", false, "EURUSD"},
        {"\xD0\x93\xD0\x90\xD0\x97\xD0\x9F", "\xC3\xC0\xC7\xCF", false, "\xD0\x93\xD0\x90\xD0\x97\xD0\x9F"},  // ГАЗП
        {"\xD0\x93\xD0\xB0\xD0\xB7\xD0\xBF\xD1\x80\xD0\xBE\xD0\xBC", "\xC3\xE0\xE7\xEF\xF0\xEE\xEC", false,
         "\xD0\x93\xD0\xB0\xD0\xB7\xD0\xBF\xD1\x80\xD0\xBE\xD0\xBC"},  // Газпром
        {"\xD0\x81\xD1\x91 \xE2\x84\x96" "5 \xE2\x82\xAC", "\xA8\xB8 \xB9" "5 \x88", false,
         "\xD0\x81\xD1\x91 \xE2\x84\x96" "5 \xE2\x82\xAC"},  // Ёё №5 €: the letters off the run
        {"M\xC3\xBC" "nchen \xE4\xB8\xAD", "M?nchen ?", true, "M?nchen ?"},  // ü and 中: not in the code page
        {"a\xFFz", "a?z", true, "a?z"},                                     // malformed UTF-8
    };
    for (const Case& c : cases) {
        bool lossy = false;
        EXPECT_EQ(fw::Windows1251().FromUtf8(c.utf8, &lossy), c.cp1251) << c.utf8;
        EXPECT_EQ(lossy, c.lossy) << c.utf8;
        EXPECT_EQ(fw::Windows1251().ToUtf8(c.cp1251), c.back) << c.utf8;
    }
}

TEST(CodePage, Windows1251EveryByteReadsBackAsItself) {
    for (int byte = 1; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        const std::string utf8 = fw::Windows1251().ToUtf8(one);
        bool lossy = false;
        if (byte == 0x98) {  // the one byte that stands for no character
            EXPECT_EQ(utf8, "\xEF\xBF\xBD");
            continue;
        }
        EXPECT_EQ(fw::Windows1251().FromUtf8(utf8, &lossy), one) << byte;
        EXPECT_FALSE(lossy) << byte;
    }
}

// A field of a file holds so many bytes of the code page; the text is cut between
// characters, never inside one.
TEST(CodePage, FitAndCutKeepWholeCharacters) {
    const std::string gazprom = "\xD0\x93\xD0\xB0\xD0\xB7\xD0\xBF\xD1\x80\xD0\xBE\xD0\xBC";  // Газпром
    EXPECT_EQ(fw::FitToCodePage(fw::Windows1251(), gazprom, 4), "\xC3\xE0\xE7\xEF");
    EXPECT_EQ(fw::CutForCodePage(fw::Windows1251(), gazprom, 4), "\xD0\x93\xD0\xB0\xD0\xB7\xD0\xBF");
    EXPECT_EQ(fw::CutForCodePage(fw::Windows1251(), gazprom, 40), gazprom);
#ifndef _WIN32
    // In a code page of several bytes per character (the native build's UTF-8) a
    // character that does not fit whole is left out.
    EXPECT_EQ(fw::FitToCodePage(fw::SystemCodePage(), "ab" + gazprom, 5), "ab\xD0\x93");
    EXPECT_EQ(fw::CutForCodePage(fw::SystemCodePage(), "ab" + gazprom, 5), "ab\xD0\x93");
    EXPECT_EQ(fw::SystemCodePage().ToUtf8("a\xFFz"), "a\xEF\xBF\xBDz");
#endif
}

TEST(CodePage, Utf8PrefixCountsCharacters) {
    const std::string text = "A\xD0\x93\xE2\x82\xAC\xF0\x9F\x93\x88z";  // A Г € 📈 z
    EXPECT_EQ(fw::Utf8Prefix(text, 0), "");
    EXPECT_EQ(fw::Utf8Prefix(text, 2), "A\xD0\x93");
    EXPECT_EQ(fw::Utf8Prefix(text, 4), "A\xD0\x93\xE2\x82\xAC\xF0\x9F\x93\x88");
    EXPECT_EQ(fw::Utf8Prefix(text, 9), text);
    EXPECT_EQ(fw::Utf8Prefix("\xE2\x82", 1), "\xE2");  // a broken character counts byte by byte
}

}  // namespace
