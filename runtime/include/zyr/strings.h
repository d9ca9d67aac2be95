// Text helpers of the runtime and a tokenizer that splits a text by separator
// characters while keeping quoted and bracketed parts whole and decoding backslash
// escapes. Texts are zero-terminated 8-bit; a blank is a character with code 1 to 32.
// Functions that change a text "in place" write only within its existing bytes.
#pragma once

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Tokenizer --------------------------------------------------------------------

// Token flags.
#define ZYR_TOK_ESCAPED 1   // the last character read came from an escape sequence
#define ZYR_TOK_BRACKETS 2  // the token's enclosing brackets were removed
#define ZYR_TOK_QUOTES 4    // the token's enclosing quotes were removed

// The public fields may be read; the rest is the tokenizer's own.
typedef struct ZYRTokenizer {
    int32_t position;   // characters read so far, the separator that ended the last token included
    int32_t more;       // 1 while the text may hold another token
    int32_t reading;    // 1 until the end of the text was read
    int32_t flags;      // ZYR_TOK_*
    int32_t separator;  // the separator that ended the last token, 0 when none
    struct ZYRTokenizerText* state;
} ZYRTokenizer;

// A tokenizer over a copy of text (at most max_length characters when that is positive;
// a null text is the empty text). separators: the characters that end a token, or null
// for none (then only brackets and the end of the text end a token). Null when memory is
// short. Free it with zyr_tok_free.
ZYRTokenizer* zyr_tok_new(const char* text, const char* separators, int max_length);
ZYRTokenizer* zyr_tok_create(const char* text, const char* separators);
ZYRTokenizer* zyr_tok_create_ws(const char* text);
// Starts over on a new text with the same separators, quotes and brackets.
void zyr_tok_reset(ZYRTokenizer* tok, const char* text);
// The quote characters (default: single and double quote); copied.
void zyr_tok_set_quotes(ZYRTokenizer* tok, const char* quotes);
// Opening and closing brackets paired by position (default "([{" and ")]}"); 1 on
// success, 0 (and no change) when the lengths differ.
int zyr_tok_set_brackets(ZYRTokenizer* tok, const char* openings, const char* closings);
// The next token; the text belongs to the tokenizer and is valid until the next call.
// The empty text when no token is left.
const char* zyr_tok_next(ZYRTokenizer* tok);
// The next token by strtol base 10 / strtod; 0 when no token is left.
long zyr_tok_next_int(ZYRTokenizer* tok);
double zyr_tok_next_double(ZYRTokenizer* tok);
// The next character, decoding a backslash escape when escapes is non-zero; 0 at the end.
int zyr_tok_getc(ZYRTokenizer* tok, int escapes);
int zyr_tok_position(const ZYRTokenizer* tok);
void zyr_tok_free(ZYRTokenizer* tok);

// ---- Text helpers -----------------------------------------------------------------

// Remove leading / trailing / both runs of blanks in place; answer text (null for null).
char* zyr_str_ltrim(char* text);
char* zyr_str_rtrim(char* text);
char* zyr_str_trim(char* text);
// In place with the C library's case conversion; answer text.
char* zyr_str_lower(char* text);
char* zyr_str_upper(char* text);
// 1 when the first character is '1', 'T' or 't'; else 0 (also for null).
int zyr_str_is_true(const char* text);
// Reads one line into buffer (size bytes) and cuts its trailing blanks; a line that ends
// in a backslash is continued by the next line over the backslash, with the room left.
// Answers buffer, or null when nothing could be read (end of file). A continuation that
// finds the end of the file keeps what was read, without the backslash.
char* zyr_read_line_cont(char* buffer, int size, FILE* file);
// The last position within the first n characters where needle starts; null when none.
const char* zyr_str_rfind_n(const char* text, const char* needle, int n);
const char* zyr_str_rfind(const char* text, const char* needle);
// The first position where needle lies wholly within the first n characters; null when
// none; an empty needle answers text.
const char* zyr_str_find_n(const char* text, const char* needle, int n);
// The first position where needle matches with A..Z taken as a..z; null when none.
const char* zyr_str_ifind(const char* text, const char* needle);
// text is a malloc'd block: every occurrence of needle, left to right and not
// overlapping, is replaced. Answers the (possibly moved) text, which the caller frees;
// on a memory shortage the text is answered unchanged.
char* zyr_str_replace(char* text, const char* needle, const char* replacement);
// Turns blanks into line feeds in place so that lines stay near width characters.
char* zyr_str_wrap(char* text, int width);
// The escape letter of a character code (7 a, 8 b, 9 t, 10 n, 11 v, 12 f, 13 r) and
// back; other values pass through.
int zyr_str_escape(int code);
int zyr_str_unescape(int letter);
// Drops the first and last character (the quotes) in place; after a double quote the
// backslash escapes between them are decoded.
char* zyr_str_unquote(char* text);
// 999 -> "999", 1500 -> "1.50 K" (K, M, G, T). out needs ZYR_SIZE_TEXT bytes.
#define ZYR_SIZE_TEXT 32
char* zyr_size_text(double number, char* out);
// Removes markup tags in place: a '<' followed by a letter, digit or '/' up to the next
// '>'; other '<' stay.
char* zyr_strip_tags(char* text);
long zyr_strtol(const char* text, char** end, int base);
// A malloc'd copy of text with inserted placed before each occurrence of before; null
// for null or on a memory shortage.
char* zyr_str_insert_before(const char* text, char before, char inserted);

#ifdef __cplusplus
}
#endif
