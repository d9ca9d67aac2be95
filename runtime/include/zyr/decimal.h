// Packed decimal numbers (ZYRTYPE_DECIMAL): one 32-bit word holding a 24-bit magnitude,
// a sign, a count of decimals d (0..7) and a power of ten E (-7..7); the value is
// (-1)^sign * magnitude * 10^(E - d). The word 0xF0000000 is not-a-number ("NAN").
//
// A value that the word cannot hold is never stored as another number: it becomes
// DEC32_NAN. Digits past the seventh decimal are rounded away (half away from zero).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t dec32;

#define DEC32_NAN 0xF0000000u
#define DEC32_MAX_MAGNITUDE 0xFFFFFFu
// Longest text with its terminator.
#define DEC32_TEXT_SIZE 14

dec32 dec32_parse(const char* text);
// Writes the text form into buffer (DEC32_TEXT_SIZE bytes); returns its length.
int dec32_print(dec32 word, char* buffer);
char* dec32_format(dec32 word, char* buffer);

// Not-a-number reads as 0.
double dec32_to_double(dec32 word);
int32_t dec32_to_int(dec32 word);
int32_t dec32_fraction(dec32 word);

dec32 dec32_from_int(int32_t n);
dec32 dec32_from_double(double x, int decimals);
dec32 dec32_from_double_digits(double x, int significant_digits);

dec32 dec32_negate(dec32 word);
// Exact sum rounded to the precision of the less precise operand.
dec32 dec32_add(dec32 a, dec32 b);
dec32 dec32_div(dec32 a, dec32 b);
dec32 dec32_add_double(dec32 a, double x);
dec32 dec32_sub_double(dec32 a, double x);
dec32 dec32_mul_double(dec32 a, double x);
dec32 dec32_div_double(dec32 a, double x);

int dec32_digits(dec32 word);
int dec32_scale(dec32 word);
// 1, 0 or -1.
int dec32_compare(dec32 a, dec32 b);

#ifdef __cplusplus
}
#endif
