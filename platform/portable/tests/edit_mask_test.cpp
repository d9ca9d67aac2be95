// Edit masks: which characters each position takes, the literals and the blank
// character, the stored text with and without literals, typing and erasing, and mask
// texts that are malformed.
#include "fw/edit_mask.h"

#include <gtest/gtest.h>

#include "fw/utf16.h"

namespace {

using fw::EditMask;

std::u16string w(std::string_view utf8) { return fw::Utf8ToUtf16(utf8); }
std::string n(std::u16string_view utf16) { return fw::Utf16ToUtf8(utf16); }

std::string accepted(const EditMask& mask, std::size_t position, char16_t ch) {
    const auto a = mask.Accept(position, ch);
    return a ? n(std::u16string(1, *a)) : "refused";
}

TEST(EditMask, EachMaskCharacterTakesItsOwnCharacters) {
    // Positions: L l A a C c 0 9 # and a literal x.
    const EditMask mask("LlAaCc09#x");
    ASSERT_EQ(mask.Size(), 10u);
    struct Case {
        std::size_t position;
        char16_t ch;
        std::string expected;
    } cases[] = {
        {0, u'q', "q"},      {0, u'Q', "Q"},       {0, u'5', "refused"}, {0, u' ', "refused"},  // L: required
        {0, u'\u00E9', "\u00E9"}, {0, u'\u00D7', "refused"},                                // letters beyond ASCII
        {1, u'z', "z"},      {1, u'-', "refused"}, {1, u' ', "_"},                          // l: space empties it
        {2, u'7', "7"},      {2, u'k', "k"},       {2, u'.', "refused"},                    // A
        {3, u'7', "7"},      {3, u' ', "_"},                                                // a
        {4, u'%', "%"},      {4, u' ', " "},       {4, u'\t', "refused"},                   // C: any, a space too
        {5, u'%', "%"},                                                                     // c
        {6, u'3', "3"},      {6, u'a', "refused"}, {6, u'+', "refused"},                    // 0
        {7, u'9', "9"},      {7, u'x', "refused"},                                          // 9
        {8, u'+', "+"},      {8, u'-', "-"},       {8, u'4', "4"},  {8, u'*', "refused"},   // #
        {9, u'x', "refused"},                                                               // a literal
        {10, u'1', "refused"},                                                              // past the end
        {0, char16_t(0xD83D), "refused"},                                                   // half a surrogate pair
    };
    for (const Case& c : cases)
        EXPECT_EQ(accepted(mask, c.position, c.ch), c.expected) << "position " << c.position << " char " << int(c.ch);
}

TEST(EditMask, CaseDirectivesChangeLettersThatFollow) {
    const EditMask mask(">ll<ll<>ll>l");
    ASSERT_EQ(mask.Size(), 7u);
    const std::string typed = "aBaBaBa";
    std::string out;
    for (std::size_t i = 0; i < typed.size(); ++i) out += accepted(mask, i, static_cast<char16_t>(typed[i]));
    EXPECT_EQ(out, "ABabaBA");
    EXPECT_EQ(accepted(EditMask(">L"), 0, u'\u00E4'), "\u00C4");
}

TEST(EditMask, LiteralsAreKeptOrDroppedAsTheSavePartSays) {
    struct Case {
        std::string mask;
        std::string stored;     // what the edit is given
        std::string edit_text;  // what it shows
        std::string text;       // what it hands back
    } cases[] = {
        {"!\\(999\\)000-0000;1;_", "(555)123-4567", "(555)123-4567", "(555)123-4567"},
        {"!\\(999\\)000-0000;0;_", "5551234567", "(555)123-4567", "5551234567"},
        {"(999)000-0000;0;_", "5551234567", "(555)123-4567", "5551234567"},
        {"(999)000-0000", "(555)123-4567", "(555)123-4567", "(555)123-4567"},  // no save part: kept
        {"00/00/0000;1;_", "", "__/__/____", "  /  /    "},
        {"00/00/0000;0;_", "", "__/__/____", ""},
        {"00:00;1;*", "1", "1*:**", "1 :  "},                      // the blank character
        {"00:00;0; ", "12", "12:  ", "12"},
        {"999;0;_", "5", "5__", "5"},                              // optional characters missed at the end
        {"!999;0;_", "5", "__5", "5"},                             // ... or, with '!', at the front
        {"999;0;_", "_5_", "_5_", " 5"},                           // an empty position between stays a space
        {"000;0;_", "1a2", "1_2", "1 2"},                          // a refused character is left empty
        {"LL-00;0;_", "ab12345", "ab-12", "ab12"},                 // the rest is not shown
        {"\\;\\L_0;1;_", ";L 7", ";L 7", ";L 7"},                  // '\;' and '\L' literals, '_' a space
        {"ccc;1;_", "a c", "a c", "a c"},                          // a space is a character of c
    };
    for (const Case& c : cases) {
        const EditMask mask(c.mask);
        const std::u16string edit_text = mask.EditTextOf(w(c.stored));
        EXPECT_EQ(n(edit_text), c.edit_text) << c.mask;
        EXPECT_EQ(n(mask.TextOf(edit_text)), c.text) << c.mask;
    }
}

TEST(EditMask, TimeAndDateSeparatorsAreTheLocalesOwn) {
    const EditMask mask("00/00/0000 00:00;1;_", u'.', u'-');
    EXPECT_EQ(n(mask.EditTextOf(u"")), "__-__-____ __.__");
    EXPECT_EQ(n(mask.TextOf(mask.EditTextOf(u"01-02-2003 04.05"))), "01-02-2003 04.05");
}

TEST(EditMask, RequiredPositionsMustBeFilled) {
    const EditMask mask("00-99-L;1;_");
    EXPECT_EQ(mask.FirstMissing(w("12-__-x")), std::nullopt);  // the optional ones may stay empty
    EXPECT_EQ(mask.FirstMissing(w("1_-34-x")), 1u);
    EXPECT_EQ(mask.FirstMissing(w("12-34-_")), 6u);
    EXPECT_EQ(mask.FirstMissing(u""), 0u);
    EXPECT_EQ(EditMask("999").FirstMissing(u""), std::nullopt);
}

TEST(EditMask, TypingFillsInputPositionsAndStepsOverLiterals) {
    const EditMask mask("(999)000-0000;0;_");
    std::u16string text = mask.EditTextOf(u"");
    std::size_t caret = 0;
    for (char16_t ch : std::u16string(u"5551234567")) {
        const auto change = mask.Type(text, caret, 0, ch);
        ASSERT_TRUE(change) << int(ch);
        text = change->text;
        caret = change->caret;
    }
    EXPECT_EQ(n(text), "(555)123-4567");
    EXPECT_EQ(caret, mask.Size());
    EXPECT_EQ(mask.Type(text, caret, 0, u'1'), std::nullopt);  // no position left

    EXPECT_EQ(mask.Type(text, 1, 0, u'x'), std::nullopt);  // a letter at a digit
    const auto over = mask.Type(text, 4, 0, u')');         // the literal's own character
    ASSERT_TRUE(over);
    EXPECT_EQ(n(over->text), "(555)123-4567");
    EXPECT_EQ(over->caret, 5u);
    const auto at_literal = mask.Type(text, 4, 0, u'9');  // typed at a literal: the next position
    ASSERT_TRUE(at_literal);
    EXPECT_EQ(n(at_literal->text), "(555)923-4567");
    EXPECT_EQ(at_literal->caret, 6u);

    const auto selected = mask.Type(text, 1, 6, u'8');  // "555)12" selected
    ASSERT_TRUE(selected);
    EXPECT_EQ(n(selected->text), "(8__)__3-4567");
    EXPECT_EQ(selected->caret, 2u);
    EXPECT_EQ(mask.Type(text, 1, 6, u'x'), std::nullopt);  // refused: the selection stays too
}

TEST(EditMask, BackspaceDeleteAndPasteLeaveTheLiterals) {
    const EditMask mask("00-00;1;_");
    const std::u16string text = u"12-34";
    const auto back = mask.Erase(text, 3, 0, true);  // after the '-': the 2 before it
    EXPECT_EQ(n(back.text), "1_-34");
    EXPECT_EQ(back.caret, 1u);
    const auto del = mask.Erase(text, 2, 0, false);  // at the '-': the 3 after it
    EXPECT_EQ(n(del.text), "12-_4");
    EXPECT_EQ(del.caret, 2u);
    EXPECT_EQ(n(mask.Erase(text, 0, 5, false).text), "__-__");
    EXPECT_EQ(n(mask.Erase(text, 0, 0, true).text), "12-34");  // nothing before the caret

    const auto pasted = mask.Paste(u"__-__", 0, 0, u"9x8-76543");
    EXPECT_EQ(n(pasted.text), "98-76");  // the x left out, the rest past the end too
    EXPECT_EQ(pasted.caret, 5u);
}

TEST(EditMask, MalformedMaskTextsAreUsable) {
    struct Case {
        std::string mask;
        bool masked;
        std::size_t size;
        bool save_literals;
        char16_t blank;
    } cases[] = {
        {"", false, 0, true, u'_'},
        {";0;*", false, 0, false, u'*'},  // no mask part: a plain edit
        {"0\\", true, 1, true, u'_'},     // a '\' with nothing to make literal
        {"\\", true, 0, true, u'_'},
        {"!<>", true, 0, true, u'_'},     // directives alone
        {"00;", true, 2, true, u'_'},
        {"00;;", true, 2, true, u'_'},
        {"00;0", true, 2, false, u'_'},
        {"00;01;#x;;", true, 2, false, u'#'},
        {"\xFF" "0", true, 2, true, u'_'},  // malformed UTF-8 is a literal U+FFFD
    };
    for (const Case& c : cases) {
        const EditMask mask(c.mask);
        EXPECT_EQ(mask.IsMasked(), c.masked) << c.mask;
        EXPECT_EQ(mask.Size(), c.size) << c.mask;
        EXPECT_EQ(mask.SaveLiterals(), c.save_literals) << c.mask;
        EXPECT_EQ(mask.Blank(), c.blank) << c.mask;
        // Every operation answers within the mask's bounds.
        const std::u16string text = mask.EditTextOf(u"12345");
        EXPECT_EQ(text.size(), mask.Size()) << c.mask;
        EXPECT_EQ(mask.Paste(text, 99, 99, u"67").text.size(), mask.Size()) << c.mask;
        EXPECT_EQ(mask.Erase(text, 99, 0, true).text.size(), mask.Size()) << c.mask;
    }
}

}  // namespace
