/*
 * Runs the tokenizer and the text helpers over short inputs and compares the results exactly. For
 * splitting, tokens drains a tokenizer into a list and texts joins that list into one string, so a
 * whole split is checked against a single literal. In-place edits go through heap_call, which
 * hands them a writable copy and returns the text they leave. The tests share no state, so each
 * can run alone.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zyr/strings.h"

namespace {

struct Token {
    std::string text;
    int flags;
    int separator;
};

std::vector<Token> tokens(const char* text, const char* separators) {
    std::vector<Token> out;
    ZYRTokenizer* tok = zyr_tok_create(text, separators);
    // An empty input still gives one empty token, as more starts out set. The guard ends the loop
    // after 100 tokens should more never clear.
    for (int guard = 0; guard < 100 && tok->more; ++guard) {
        const char* t = zyr_tok_next(tok);
        // The text is copied into the Token here, before the next call or the free can touch the
        // tokenizer's own storage.
        out.push_back({t, tok->flags & (ZYR_TOK_BRACKETS | ZYR_TOK_QUOTES), tok->separator});
    }
    zyr_tok_free(tok);
    return out;
}

// Brackets around each token keep empty ones visible: a,,b split at commas reads [a][][b].
std::string texts(const std::vector<Token>& list) {
    std::string out;
    for (const auto& t : list) out += "[" + t.text + "]";
    return out;
}

// The result may point past the start of the copy, as after a left trim, and is turned into a new
// string before the copy dies. fn must not return null.
std::string heap_call(const char* text, char* (*fn)(char*)) {
    std::string copy = text;
    return fn(copy.data());
}

}  // namespace

TEST(Tokenizer, SplitsQuotesBracketsAndEscapes) {
    // Double quotes decode escapes while single quotes keep the backslash. Unclosed quotes or
    // brackets stay in the token as plain text. Four digits after a backslash are no octal escape,
    // so \1234 loses only its backslash.
    struct Case {
        const char* text;
        // Null differs from a blank: (a, b) then yields an extra empty token at the end, and xy(a)
        // splits before the bracket although x(a) does not.
        const char* separators;
        const char* expected;
    } cases[] = {
        {"12 Jan 2001", " -/.", "[12][Jan][2001]"},
        {"2001-01-12 10:00", " -/.", "[2001][01][12][10:00]"},
        {"  a   b  ", " ", "[a][b][]"},
        {"\"a\\nb\" c", " ", "[a\nb][c]"},
        {"'a\\nb' c", " ", "[a\\nb][c]"},
        {"\"say \\\"hi\\\"\"", " ", "[say \"hi\"]"},
        {"\"\\x41\\101\\1\"", " ", "[AA\x01]"},
        {"(a, b)", nullptr, "[a, b][]"},
        {"(a, b)", " ", "[a, b]"},
        {"(a)b", " ", "[(a)b]"},
        {"x(a)", nullptr, "[x(a)][]"},
        {"xy(a)", nullptr, "[xy][a][]"},
        {"((a) [b])", " ", "[(a) [b]]"},
        {"(a", " ", "[(a]"},
        {"\"open", " ", "[\"open]"},
        {"a\\ b c", " ", "[a b][c]"},
        {"a,,b", ",", "[a][][b]"},
        {"", " ", "[]"},
        {"\\1234", " ", "[1234]"},
        {"\\xZ", " ", "[xZ]"},
    };
    for (const auto& c : cases) EXPECT_EQ(texts(tokens(c.text, c.separators)), c.expected) << c.text;
}

TEST(Tokenizer, FlagsSeparatorAndPosition) {
    ZYRTokenizer* tok = zyr_tok_create("12 Jan 2001", " -/.");
    EXPECT_STREQ(zyr_tok_next(tok), "12");
    EXPECT_EQ(tok->separator, ' ');
    // Two characters plus the consumed blank make 3, so the position is already past the
    // separator.
    EXPECT_EQ(zyr_tok_position(tok), 3);
    EXPECT_EQ(tok->more, 1);
    zyr_tok_next(tok);
    EXPECT_EQ(zyr_tok_next_int(tok), 2001);
    EXPECT_EQ(tok->separator, 0);
    EXPECT_EQ(tok->more, 0);
    // The text has 11 characters, and reading its end makes 12; a further call returns 0 and
    // leaves the position there.
    EXPECT_EQ(zyr_tok_position(tok), 12);  // the end counts once
    EXPECT_EQ(zyr_tok_next_int(tok), 0);
    EXPECT_EQ(zyr_tok_position(tok), 12);

    zyr_tok_reset(tok, "'q' (b) \"d\"");
    EXPECT_STREQ(zyr_tok_next(tok), "q");
    EXPECT_EQ(tok->flags & ZYR_TOK_QUOTES, ZYR_TOK_QUOTES);
    EXPECT_STREQ(zyr_tok_next(tok), "b");
    EXPECT_EQ(tok->flags & ZYR_TOK_BRACKETS, ZYR_TOK_BRACKETS);
    // One opening character against two closing ones is refused with 0; one against one is
    // accepted.
    EXPECT_EQ(zyr_tok_set_brackets(tok, "<", "))"), 0);
    EXPECT_EQ(zyr_tok_set_brackets(tok, "<", ">"), 1);
    zyr_tok_free(tok);

    tok = zyr_tok_create("", " ");
    EXPECT_STREQ(zyr_tok_next(tok), "");
    EXPECT_EQ(zyr_tok_next_int(tok), 0);
    EXPECT_EQ(zyr_tok_next_double(tok), 0.0);
    zyr_tok_free(tok);

    // The length 3 covers just 1.5, so the 2 behind it is never seen and the next token is empty.
    tok = zyr_tok_new("1.5 2", " ", 3);
    EXPECT_EQ(zyr_tok_next_double(tok), 1.5);
    EXPECT_STREQ(zyr_tok_next(tok), "");
    zyr_tok_free(tok);
}

TEST(Tokenizer, GetcDecodesEscapes) {
    struct Case {
        const char* text;
        std::vector<int> chars;
    } cases[] = {
        {"\\n\\q\\\\", {10, 'q', '\\'}},
        {"\\101x", {'A', 'x'}},
        {"\\7", {7}},
        {"\\1234", {'1', '2', '3', '4'}},
        {"\\x4a!", {0x4a, '!'}},
        {"\\x414", {'x', '4', '1', '4'}},
        {"\\xg", {'x', 'g'}},
        {"a\\", {'a', '\\'}},
    };
    for (const auto& c : cases) {
        ZYRTokenizer* tok = zyr_tok_create(c.text, nullptr);
        std::vector<int> got;
        // A 0 ends the loop only when reading is clear too; with reading set it would be stored as
        // a character.
        for (int ch; (ch = zyr_tok_getc(tok, 1)) != 0 || tok->reading;) got.push_back(ch);
        EXPECT_EQ(got, c.chars) << c.text;
        EXPECT_EQ(zyr_tok_position(tok), static_cast<int>(std::strlen(c.text)) + 1) << c.text;
        zyr_tok_free(tok);
    }
}

TEST(TextHelpers, InPlaceEdits) {
    EXPECT_EQ(heap_call("  a b \t\n", zyr_str_trim), "a b");
    EXPECT_EQ(heap_call("  a ", zyr_str_ltrim), "a ");
    EXPECT_EQ(heap_call("  a ", zyr_str_rtrim), "  a");
    EXPECT_EQ(heap_call("MiXed", zyr_str_lower), "mixed");
    EXPECT_EQ(heap_call("MiXed", zyr_str_upper), "MIXED");
    EXPECT_EQ(zyr_str_trim(nullptr), nullptr);
    EXPECT_EQ(heap_call("'it''s'", zyr_str_unquote), "it''s");
    EXPECT_EQ(heap_call("\"a\\tb\\x41\\101\\q\"", zyr_str_unquote), "a\tbAAq");
    EXPECT_EQ(heap_call("'a\\tb'", zyr_str_unquote), "a\\tb");
    // The last quote counts as the closing one even after a backslash, which leaves a lone
    // backslash that is kept.
    EXPECT_EQ(heap_call("\"\\\"", zyr_str_unquote), "\\");

    // A < followed by a blank, or with no > after it, is ordinary text: a < b and c<d>e loses only
    // <d>.
    struct Strip {
        const char* in;
        const char* out;
    } strips[] = {
        {"<b>bold</b> text", "bold text"},
        {"a < b and c<d>e", "a < b and ce"},
        {"x <1 no close", "x <1 no close"},
        {"ends with <", "ends with <"},
        {"<p>a<", "a<"},
    };
    for (const auto& s : strips) EXPECT_EQ(heap_call(s.in, zyr_strip_tags), s.out) << s.in;

    std::string wrapped = "abcdef ghijkl mnopqr";
    // The break overwrites a blank, so the length stays 20 and the buffer needs no spare room.
    zyr_str_wrap(wrapped.data(), 10);
    EXPECT_EQ(wrapped, "abcdef\nghijkl mnopqr");

    for (int t : {'1', 'T', 't'}) EXPECT_EQ(zyr_str_is_true(std::string(1, static_cast<char>(t)).c_str()), 1);
    EXPECT_EQ(zyr_str_is_true("yes"), 0);
    EXPECT_EQ(zyr_str_is_true(nullptr), 0);
}

TEST(TextHelpers, SearchesAndReplace) {
    const char* text = "abcabcab";
    EXPECT_EQ(zyr_str_rfind(text, "abc"), text + 3);
    EXPECT_EQ(zyr_str_rfind_n(text, "abc", 3), text);
    EXPECT_EQ(zyr_str_rfind(text, "x"), nullptr);
    // The match covers offsets 2 to 4, so it needs n of at least 5.
    EXPECT_EQ(zyr_str_find_n(text, "cab", 5), text + 2);
    EXPECT_EQ(zyr_str_find_n(text, "cab", 4), nullptr);  // must end within n
    EXPECT_EQ(zyr_str_find_n(text, "", 0), text);
    EXPECT_EQ(zyr_str_ifind("Hello World", "WORLD"), static_cast<const char*>("Hello World") + 6);
    EXPECT_EQ(zyr_str_ifind("Hello", "xyz"), nullptr);

    struct Case {
        const char* text;
        const char* needle;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"ab", "ab", "ab", "ab"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"a.b.c", ".", "", "abc"},
        {"x", "", "y", "x"},
        {"one two one", "one", "1", "1 two 1"},
    };
    for (const auto& c : cases) {
        char* heap = static_cast<char*>(std::malloc(std::strlen(c.text) + 1));
        std::strcpy(heap, c.text);
        // Growing aaa to aaaaaa takes 7 bytes where 4 were allocated, so the returned pointer
        // replaces heap and is the one freed. Inserted text is not searched again, and an empty
        // needle changes nothing.
        heap = zyr_str_replace(heap, c.needle, c.replacement);
        EXPECT_STREQ(heap, c.expected) << c.text;
        std::free(heap);
    }

    char* quoted = zyr_str_insert_before("a'b'", '\'', '\\');
    EXPECT_STREQ(quoted, "a\\'b\\'");
    std::free(quoted);

    char out[ZYR_SIZE_TEXT];
    EXPECT_STREQ(zyr_size_text(1500, out), "1.50 K");
    EXPECT_STREQ(zyr_size_text(999, out), "999");
    EXPECT_STREQ(zyr_size_text(2500000, out), "2.50 M");
    // Units step by 1000 and stop at T, so larger numbers just grow in front of it.
    EXPECT_STREQ(zyr_size_text(1e15, out), "1000.00 T");
    for (int c = 7; c <= 13; ++c) EXPECT_EQ(zyr_str_unescape(zyr_str_escape(c)), c);
    EXPECT_EQ(zyr_str_escape('q'), 'q');
}

TEST(TextHelpers, ReadsContinuedLines) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("first \\\n  second\t\nthird\n\\\n", f);
    // C requires a reposition between writing a stream and reading it back.
    std::rewind(f);
    char line[64];
    ASSERT_NE(zyr_read_line_cont(line, sizeof line, f), nullptr);
    // The blank before the backslash and the two that start the next line all survive, making
    // three, while the trailing tab is dropped.
    EXPECT_STREQ(line, "first   second");
    ASSERT_NE(zyr_read_line_cont(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "third");
    ASSERT_NE(zyr_read_line_cont(line, sizeof line, f), nullptr);
    // A lone backslash before the end of the file still counts as a line, an empty one; null comes
    // only with the next call.
    EXPECT_STREQ(line, "");
    EXPECT_EQ(zyr_read_line_cont(line, sizeof line, f), nullptr);
    std::fclose(f);
}
