/*
 * Splits text into tokens and provides small helpers that trim, search, replace, wrap and unquote
 * C strings. A tokenizer keeps its own copy of the text. zyr_tok_next pulls characters through
 * zyr_tok_getc, which decodes escapes and reports them in tok->flags, and hands quoted and
 * bracketed parts to two copying helpers. The reading and more fields carry the end of the text
 * from one call to the next. Most string helpers work inside the caller's buffer, but
 * zyr_str_replace may move it and zyr_str_insert_before returns a new block.
 */
#include "zyr/strings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>
#include "internal.h"

struct ZYRTokenizerText {
    std::string text;
    size_t next = 0;  // index of the next character to read
    // zyr_tok_next returns a pointer into this string, so a result holds only until the next call,
    // a reset or the release of the tokenizer.
    std::string token;
    // Tells a null separator list from an empty one. Without a list, brackets can end a token;
    // with an empty one, only the end of the text does.
    bool has_separators = false;
    std::string separators;
    std::string quotes = "'\"";
    std::string openings = "([{";
    // Paired with openings by index: the bracket at position i there is closed by the one at
    // position i here.
    std::string closings = ")]}";
};

namespace {

// Zero is not blank, so loops that skip blanks stop at a terminator.
bool is_blank(int c) { return c >= 1 && c <= 32; }
bool is_octal(int c) { return c >= '0' && c <= '7'; }
int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
using zyr::detail::lower_ascii;
bool contains(const std::string& set, int c) { return c != 0 && set.find(static_cast<char>(c)) != std::string::npos; }

bool escaped(const ZYRTokenizer* tok) { return (tok->flags & ZYR_TOK_ESCAPED) != 0; }

// Copies a quoted part up to the quote q that opened it; false when the text ended
// inside it. Escapes are decoded only after a double quote, and written back in escaped
// form so that unquoting the token decodes them once.
bool copy_quoted(ZYRTokenizer* tok, int q) {
    std::string& token = tok->state->token;
    for (;;) {
        // Afterwards the escaped flag tells an escaped quote, which is content, from the quote
        // that closes the part.
        int c = zyr_tok_getc(tok, q == '"');
        if (!tok->reading) return false;
        if (escaped(tok)) {
            token += '\\';
            // A result that differs from c means the code has a letter form: a tab (9) goes back
            // as \t. Other codes below 32 take two hex digits, so 27 becomes \x1B and a zero
            // cannot cut the token short before it is unquoted.
            int letter = zyr_str_escape(c);
            if (letter != c) {
                token += static_cast<char>(letter);
            } else if (c < 32) {
                static const char kHex[] = "0123456789ABCDEF";
                token += 'x';
                token += kHex[(c >> 4) & 0xF];
                token += kHex[c & 0xF];
            } else {
                token += static_cast<char>(c);
            }
        } else if (c == q) {
            return true;
        } else {
            token += static_cast<char>(c);
        }
    }
}

// Copies a bracketed part up to its closing bracket, nested brackets and quoted parts
// included; false when the text ended inside it. Iterative, so deep nesting in hostile
// input cannot exhaust the stack.
bool copy_bracketed(ZYRTokenizer* tok, int closing) {
    ZYRTokenizerText& s = *tok->state;
    // A stack of the closing brackets still due, innermost last. For "(a[b]c)" it holds ")" at
    // first, ")]" while b is read, and ")" again for c.
    std::vector<char> expected{static_cast<char>(closing)};
    for (;;) {
        int c = zyr_tok_getc(tok, 1);
        if (!tok->reading) return false;
        // An escaped character is content, so an escaped bracket or quote neither closes nor opens
        // anything. Its decoded value is stored without the backslash.
        if (escaped(tok)) {
            s.token += static_cast<char>(c);
        } else if (c == static_cast<unsigned char>(expected.back())) {
            expected.pop_back();
            if (expected.empty()) return true;
            s.token += static_cast<char>(c);
        } else if (contains(s.quotes, c)) {
            s.token += static_cast<char>(c);
            if (!copy_quoted(tok, c)) return false;
            s.token += static_cast<char>(c);
        } else if (contains(s.openings, c)) {
            s.token += static_cast<char>(c);
            expected.push_back(s.closings[s.openings.find(static_cast<char>(c))]);
        } else {
            s.token += static_cast<char>(c);
        }
    }
}

void start(ZYRTokenizer* tok, const char* text, int max_length) {
    ZYRTokenizerText& s = *tok->state;
    if (text == nullptr) text = "";
    size_t n = std::strlen(text);
    // A max_length of zero or less means the whole text.
    if (max_length > 0 && static_cast<size_t>(max_length) < n) n = static_cast<size_t>(max_length);
    s.text.assign(text, n);
    s.next = 0;
    s.token.clear();
    tok->position = 0;
    tok->more = 1;
    tok->reading = 1;
    tok->flags = 0;
    tok->separator = 0;
}

}  // namespace

extern "C" {

ZYRTokenizer* zyr_tok_new(const char* text, const char* separators, int max_length) {
    auto* tok = new (std::nothrow) ZYRTokenizer{};
    if (tok == nullptr) return nullptr;
    try {
        tok->state = new ZYRTokenizerText;
        tok->state->has_separators = separators != nullptr;
        if (separators != nullptr) tok->state->separators = separators;
        start(tok, text, max_length);
    } catch (const std::bad_alloc&) {
        // Also reached when the state could not be allocated; deleting a null state does nothing.
        zyr_tok_free(tok);
        return nullptr;
    }
    return tok;
}

ZYRTokenizer* zyr_tok_create(const char* text, const char* separators) { return zyr_tok_new(text, separators, 0); }

ZYRTokenizer* zyr_tok_create_ws(const char* text) { return zyr_tok_new(text, nullptr, 0); }

void zyr_tok_reset(ZYRTokenizer* tok, const char* text) {
    if (tok == nullptr) return;
    try {
        start(tok, text, 0);
    } catch (const std::bad_alloc&) {
        // Copying an empty text needs no allocation, so the tokenizer stays usable and yields one
        // empty token.
        start(tok, "", 0);
    }
}

void zyr_tok_set_quotes(ZYRTokenizer* tok, const char* quotes) {
    // Null or an empty string turns quoting off.
    if (tok != nullptr) tok->state->quotes = quotes != nullptr ? quotes : "";
}

int zyr_tok_set_brackets(ZYRTokenizer* tok, const char* openings, const char* closings) {
    if (tok == nullptr || openings == nullptr || closings == nullptr) return 0;
    // Equal lengths keep every opening bracket's index valid in closings. On a refusal both old
    // sets stay in force.
    if (std::strlen(openings) != std::strlen(closings)) return 0;
    tok->state->openings = openings;
    tok->state->closings = closings;
    return 1;
}

// Returns the next character, or 0 at the end. A decoded zero also returns 0, so callers must look
// at tok->reading to recognise the end. position counts source characters, not decoded ones: \x41
// yields one character and adds four.
int zyr_tok_getc(ZYRTokenizer* tok, int escapes) {
    if (tok == nullptr) return 0;
    ZYRTokenizerText& s = *tok->state;
    const std::string& t = s.text;
    if (s.next >= t.size()) {
        // The end counts as one character read, once.
        if (tok->reading) ++tok->position;
        tok->reading = 0;
        tok->flags &= ~ZYR_TOK_ESCAPED;
        return 0;
    }
    ++tok->position;
    int c = static_cast<unsigned char>(t[s.next++]);
    // A backslash that is the last character of the text stands for itself.
    if (!escapes || c != '\\' || s.next >= t.size()) {
        tok->flags &= ~ZYR_TOK_ESCAPED;
        return c;
    }
    tok->flags |= ZYR_TOK_ESCAPED;
    ++tok->position;
    int d = static_cast<unsigned char>(t[s.next++]);
    if (is_octal(d)) {
        size_t digits = 1;
        // Looks ahead for up to four digits without consuming them, to tell three from more. \101
        // gives 1*64 + 0*8 + 1 = 65, while \1012 gives an escaped '1' and leaves 012 to be read as
        // ordinary characters.
        while (digits < 4 && s.next + digits - 1 < t.size() && is_octal(static_cast<unsigned char>(t[s.next + digits - 1])))
            ++digits;
        if (digits > 3) return d;  // more than three octal digits: the first one itself
        int code = d - '0';
        for (size_t i = 1; i < digits; ++i) code = code * 8 + (t[s.next + i - 1] - '0');
        s.next += digits - 1;
        tok->position += static_cast<int32_t>(digits - 1);
        // Three octal digits can reach 511, so only the low byte is kept: \777 gives 255.
        return code & 0xFF;
    }
    if (d == 'x') {
        size_t digits = 0;
        while (digits < 3 && s.next + digits < t.size() && hex_value(static_cast<unsigned char>(t[s.next + digits])) >= 0)
            ++digits;
        // One or two hex digits make a code; with none or more than two, the x stands for itself
        // and the digits are read next. \x41 gives 65, \x414 gives x, 4, 1, 4.
        if (digits == 0 || digits > 2) return 'x';
        int code = 0;
        for (size_t i = 0; i < digits; ++i) code = code * 16 + hex_value(static_cast<unsigned char>(t[s.next + i]));
        s.next += digits;
        tok->position += static_cast<int32_t>(digits);
        return code;
    }
    return zyr_str_unescape(d);
}

// Never returns null: an empty string stands for an empty token, the end of the tokens or a failed
// allocation. Callers tell the end by tok->more, which is 0 once the text has run out.
const char* zyr_tok_next(ZYRTokenizer* tok) {
    if (tok == nullptr) return "";
    ZYRTokenizerText& s = *tok->state;
    tok->flags = 0;
    tok->separator = 0;
    s.token.clear();
    if (!tok->more) return s.token.c_str();
    try {
        int c = zyr_tok_getc(tok, 1);
        while (tok->reading && !escaped(tok) && is_blank(c)) c = zyr_tok_getc(tok, 1);
        // Remembers how the token began. Its quotes or brackets are removed only if that one part
        // makes up the whole token: "a" loses its quotes, but "a"b and "a" "b" keep theirs.
        int opening_quote = 0;
        int opening_bracket = -1;
        if (tok->reading && !escaped(tok)) {
            if (contains(s.quotes, c)) opening_quote = c;
            else if (contains(s.openings, c)) opening_bracket = static_cast<int>(s.openings.find(static_cast<char>(c)));
        }
        int quoted_parts = 0;
        int bracketed_parts = 0;
        while (tok->reading) {
            if (escaped(tok)) {
                s.token += static_cast<char>(c);
            } else if (s.has_separators && contains(s.separators, c)) {
                tok->separator = c;
                break;
            } else if (contains(s.quotes, c)) {
                s.token += static_cast<char>(c);
                // On an unclosed quote reading is already 0, so the loop ends after the next read
                // and the token keeps its opening quote.
                if (copy_quoted(tok, c)) {
                    s.token += static_cast<char>(c);
                    ++quoted_parts;
                }
            } else if (contains(s.openings, c)) {
                // Without separators a bracket ends a token of two or more characters: "ab(c)"
                // gives ab, then c with ZYR_TOK_BRACKETS set. A shorter one absorbs the bracket,
                // so "f(x)" stays one token.
                if (!s.has_separators && s.token.size() >= 2) {
                    // Put the bracket back: it starts the next token.
                    --s.next;
                    --tok->position;
                    break;
                }
                int closing = static_cast<unsigned char>(s.closings[s.openings.find(static_cast<char>(c))]);
                s.token += static_cast<char>(c);
                if (copy_bracketed(tok, closing)) {
                    s.token += static_cast<char>(closing);
                    ++bracketed_parts;
                }
                // Leaves before the next character is read, so that it begins the next token
                // instead of being lost.
                if (!s.has_separators) break;
            } else {
                s.token += static_cast<char>(c);
            }
            c = zyr_tok_getc(tok, 1);
        }
        // Stays 1 after a separator even if nothing follows, so "a," with a comma as separator
        // gives "a" and then an empty token.
        tok->more = tok->reading;
        while (!s.token.empty() && is_blank(static_cast<unsigned char>(s.token.back()))) s.token.pop_back();
        // Taken after the trailing blanks are gone, so a quoted part followed by blanks still
        // counts as the whole token.
        int last = s.token.empty() ? 0 : static_cast<unsigned char>(s.token.back());
        if (opening_quote != 0 && quoted_parts == 1 && s.token.size() >= 2 && last == opening_quote) {
            zyr_str_unquote(s.token.data());
            // Unquoting shortens the characters in place without changing the string's size, which
            // has to follow here. A decoded zero ends the token at that point.
            s.token.resize(std::strlen(s.token.c_str()));
            tok->flags |= ZYR_TOK_QUOTES;
        } else if (opening_bracket >= 0 && bracketed_parts == 1 && s.token.size() >= 2 &&
                   last == static_cast<unsigned char>(s.closings[static_cast<size_t>(opening_bracket)])) {
            // Only the outer pair goes; nested brackets, quotes and blanks inside it stay.
            s.token = s.token.substr(1, s.token.size() - 2);
            tok->flags |= ZYR_TOK_BRACKETS;
        }
    } catch (const std::bad_alloc&) {
        s.token.clear();
        tok->more = 0;
    }
    return s.token.c_str();
}

// An empty or non-numeric token gives 0, the same as a token "0".
long zyr_tok_next_int(ZYRTokenizer* tok) { return std::strtol(zyr_tok_next(tok), nullptr, 10); }

double zyr_tok_next_double(ZYRTokenizer* tok) { return std::strtod(zyr_tok_next(tok), nullptr); }

int zyr_tok_position(const ZYRTokenizer* tok) { return tok != nullptr ? tok->position : 0; }

void zyr_tok_free(ZYRTokenizer* tok) {
    if (tok == nullptr) return;
    delete tok->state;
    delete tok;
}

char* zyr_str_ltrim(char* text) {
    if (text == nullptr) return nullptr;
    size_t skip = 0;
    while (is_blank(static_cast<unsigned char>(text[skip]))) ++skip;
    // The ranges overlap, hence memmove; the extra byte is the terminator.
    if (skip > 0) std::memmove(text, text + skip, std::strlen(text + skip) + 1);
    return text;
}

char* zyr_str_rtrim(char* text) {
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text);
    while (n > 0 && is_blank(static_cast<unsigned char>(text[n - 1]))) --n;
    text[n] = 0;
    return text;
}

char* zyr_str_trim(char* text) { return zyr_str_ltrim(zyr_str_rtrim(text)); }

char* zyr_str_lower(char* text) {
    if (text == nullptr) return nullptr;
    // The cast keeps bytes above 127 from reaching tolower as negative values, for which it is
    // undefined.
    for (char* p = text; *p != 0; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return text;
}

char* zyr_str_upper(char* text) {
    if (text == nullptr) return nullptr;
    for (char* p = text; *p != 0; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return text;
}

int zyr_str_is_true(const char* text) {
    // Only the first character counts, so "true", "T" and "10" are all true.
    return text != nullptr && (text[0] == '1' || text[0] == 'T' || text[0] == 't') ? 1 : 0;
}

// Joins lines that end in a backslash into one buffer. Null means that nothing could be read; a
// blank line gives an empty string instead.
char* zyr_read_line_cont(char* buffer, int size, FILE* file) {
    if (buffer == nullptr || size < 2 || file == nullptr) return nullptr;
    if (std::fgets(buffer, size, file) == nullptr) return nullptr;
    // Removes the line end and also blanks after a backslash, so such a line still continues.
    zyr_str_rtrim(buffer);
    for (;;) {
        size_t n = std::strlen(buffer);
        if (n == 0 || buffer[n - 1] != '\\') return buffer;
        char* resume = buffer + n - 1;
        *resume = 0;
        // The next line overwrites the backslash. After "ab\" n is 3, so it goes to index 2 and
        // size - 2 bytes remain, terminator included. When fewer than two remain or the file ends,
        // the text joined so far is returned.
        int room = size - static_cast<int>(n - 1);
        if (room < 2 || std::fgets(resume, room, file) == nullptr) return buffer;
        zyr_str_rtrim(buffer);
    }
}

// The match must start within the first n characters but may run past them: "ab" in "abab" with n
// = 3 is found at index 2. An empty needle gives the start of the text, not its end.
const char* zyr_str_rfind_n(const char* text, const char* needle, int n) {
    if (text == nullptr || needle == nullptr || n <= 0) return nullptr;
    size_t length = std::strlen(text);
    size_t k = std::strlen(needle);
    if (k == 0) return text;
    size_t limit = std::min(length, static_cast<size_t>(n));
    for (size_t i = limit; i-- > 0;)
        if (std::strncmp(text + i, needle, k) == 0) return text + i;
    return nullptr;
}

const char* zyr_str_rfind(const char* text, const char* needle) {
    if (text == nullptr) return nullptr;
    size_t length = std::strlen(text);
    return zyr_str_rfind_n(text, needle, length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length));
}

const char* zyr_str_find_n(const char* text, const char* needle, int n) {
    if (text == nullptr || needle == nullptr) return nullptr;
    size_t k = std::strlen(needle);
    if (k == 0) return text;
    if (n <= 0) return nullptr;
    size_t limit = std::min(std::strlen(text), static_cast<size_t>(n));
    // Here the whole match must lie within the limit, unlike in zyr_str_rfind_n: "ab" in "xab"
    // with n = 2 is not found. Adding k to i avoids an unsigned subtraction that would wrap for a
    // needle longer than the limit.
    for (size_t i = 0; i + k <= limit; ++i)
        if (std::memcmp(text + i, needle, k) == 0) return text + i;
    return nullptr;
}

const char* zyr_str_ifind(const char* text, const char* needle) {
    if (text == nullptr || needle == nullptr) return nullptr;
    for (const char* p = text;; ++p) {
        size_t i = 0;
        while (needle[i] != 0 && lower_ascii(static_cast<unsigned char>(p[i])) == lower_ascii(static_cast<unsigned char>(needle[i])))
            ++i;
        // Tested before the end of the text, so an empty needle matches even in an empty text.
        if (needle[i] == 0) return p;
        if (*p == 0) return nullptr;
    }
}

// text must come from malloc, and the caller must go on with the returned pointer, since the block
// may move. Without a match or on a failed allocation the text comes back unchanged.
char* zyr_str_replace(char* text, const char* needle, const char* replacement) {
    if (text == nullptr || needle == nullptr || needle[0] == 0) return text;
    if (replacement == nullptr) replacement = "";
    size_t k = std::strlen(needle);
    std::string out;
    bool changed = false;
    try {
        for (const char* p = text; *p != 0;) {
            if (std::strncmp(p, needle, k) == 0) {
                out += replacement;
                // Skips the whole match and never scans the replacement, so "aa" to "b" turns
                // "aaa" into "ba", and a replacement that contains the needle cannot loop.
                p += k;
                changed = true;
            } else {
                out += *p++;
            }
        }
    } catch (const std::bad_alloc&) {
        return text;
    }
    if (!changed) return text;
    size_t before = std::strlen(text);
    if (out.size() != before) {
        auto* moved = static_cast<char*>(std::realloc(text, out.size() + 1));
        if (moved == nullptr) return text;
        text = moved;
    }
    std::memcpy(text, out.c_str(), out.size() + 1);
    return text;
}

// Turns blanks into newlines, so the text keeps its length and a word longer than width is not
// split. A line is judged when a blank is reached: with width 7, "aaa bbb ccc ddd" has line at 11
// after ccc, so the blank before ccc becomes the newline and line restarts at 4, ccc with its
// blank.
char* zyr_str_wrap(char* text, int width) {
    if (text == nullptr) return nullptr;
    long line = 0;
    long word = 0;
    char* last_blank = nullptr;  // the blank before the word being read
    for (char* p = text; *p != 0; ++p) {
        if (is_blank(static_cast<unsigned char>(*p))) {
            if (*p == '\n' || *p == '\r') {
                line = 0;
            } else if (line > width && last_blank != nullptr) {
                *last_blank = '\n';
                line = word;
            }
            word = 0;
            last_blank = p;
        }
        ++line;
        ++word;
    }
    return text;
}

// Returns code itself when it has no letter; copy_quoted relies on that to choose another form.
int zyr_str_escape(int code) {
    switch (code) {
        case 7: return 'a';
        case 8: return 'b';
        case 9: return 't';
        case 10: return 'n';
        case 11: return 'v';
        case 12: return 'f';
        case 13: return 'r';
        default: return code;
    }
}

int zyr_str_unescape(int letter) {
    switch (letter) {
        case 'a': return 7;
        case 'b': return 8;
        case 't': return 9;
        case 'n': return 10;
        case 'v': return 11;
        case 'f': return 12;
        case 'r': return 13;
        default: return letter;
    }
}

// Drops the first and last character whatever they are, and decodes escapes only if the first is a
// double quote. An escape never gets longer when decoded, so writing stays behind reading and one
// buffer is enough.
char* zyr_str_unquote(char* text) {
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text);
    if (n < 2) {
        text[0] = 0;
        return text;
    }
    bool decode = text[0] == '"';
    // Only the characters between the quotes: the closing one is never taken by an escape.
    const char* in = text + 1;
    const char* stop = text + n - 1;
    char* out = text;
    while (in < stop) {
        if (!decode || *in != '\\' || in + 1 >= stop) {
            *out++ = *in++;
            continue;
        }
        ++in;
        unsigned code = 0;
        if (is_octal(static_cast<unsigned char>(*in))) {
            while (in < stop && is_octal(static_cast<unsigned char>(*in))) code = code * 8 + static_cast<unsigned>(*in++ - '0');
        } else if (*in == 'x' && in + 1 < stop && hex_value(static_cast<unsigned char>(in[1])) >= 0) {
            ++in;
            while (in < stop && hex_value(static_cast<unsigned char>(*in)) >= 0)
                code = code * 16 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(*in++)));
        } else {
            code = static_cast<unsigned>(zyr_str_unescape(static_cast<unsigned char>(*in++)));
        }
        *out++ = static_cast<char>(code & 0xFF);
    }
    *out = 0;
    return text;
}

// out must hold ZYR_SIZE_TEXT bytes. Steps are of 1000, and exactly 1000 still prints whole: 1500
// gives "1.50 K", 2500000 gives "2.50 M".
char* zyr_size_text(double number, char* out) {
    if (out == nullptr) return nullptr;
    static const char kUnits[] = "KMGT";
    int steps = 0;
    while (number > 1000 && steps < 4) {
        number *= 0.001;
        ++steps;
    }
    if (steps == 0) {
        // Not-a-number and huge negative values also arrive here; converting them to an integer
        // would be undefined, so they print as 0.
        long long whole = number > -1e18 && number < 1e18 ? static_cast<long long>(number) : 0;
        std::snprintf(out, ZYR_SIZE_TEXT, "%lld", whole);
    } else {
        std::snprintf(out, ZYR_SIZE_TEXT, "%.2f %c", number, kUnits[steps - 1]);
    }
    return out;
}

char* zyr_strip_tags(char* text) {
    if (text == nullptr) return nullptr;
    char* out = text;
    const char* in = text;
    while (*in != 0) {
        if (*in == '<') {
            unsigned char next = static_cast<unsigned char>(in[1]);
            if (next == 0) break;  // a '<' that ends the text ends the scan (and stays)
            // Only a letter, a digit or a slash after '<' makes a tag: "a<b>c" becomes "ac", while
            // "a < b" stays.
            if (std::isalnum(next) || next == '/') {
                const char* close = std::strchr(in, '>');
                if (close == nullptr) break;  // no '>': the rest stays
                in = close + 1;
                continue;
            }
        }
        *out++ = *in++;
    }
    // Whatever the scan did not reach stays as it is.
    if (out != in) std::memmove(out, in, std::strlen(in) + 1);
    return text;
}

long zyr_strtol(const char* text, char** end, int base) {
    if (text == nullptr) {
        if (end != nullptr) *end = nullptr;
        return 0;
    }
    return std::strtol(text, end, base);
}

char* zyr_str_insert_before(const char* text, char before, char inserted) {
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text);
    size_t extra = 0;
    for (const char* p = text; *p != 0; ++p)
        if (*p == before) ++extra;
    // Counting first gives the exact size: a backslash before the quote in "a'b" needs 3 + 1 + 1 =
    // 5 bytes. The caller releases the block with free.
    auto* out = static_cast<char*>(std::malloc(n + extra + 1));
    if (out == nullptr) return nullptr;
    char* w = out;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == before) *w++ = inserted;
        *w++ = *p;
    }
    *w = 0;
    return out;
}

}  // extern "C"
