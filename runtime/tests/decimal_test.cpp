/*
 * Checks a decimal number packed into 32 bits: parsing, printing, comparison, conversion and
 * arithmetic. Most cases go from text to a word, through an operation and back to text, because
 * the printed form also shows how many decimals were kept. One value can have several words, so
 * tests of the exact encoding build the expected word by hand. Whatever doesn't fit the word must
 * become DEC32_NAN, and DEC32_NAN as an operand must give DEC32_NAN again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "zyr/decimal.h"

namespace {
// Prints a word and also checks, on every use, that the returned length matches the text.
std::string text(dec32 w) {
    char buf[DEC32_TEXT_SIZE];
    int n = dec32_print(w, buf);
    EXPECT_EQ(n, static_cast<int>(std::string(buf).size()));
    return buf;
}
std::string reformat(const char* s) { return text(dec32_parse(s)); }
// Packs the fields by hand, independently of the parser: magnitude in bits 0 to 23, its sign in
// bit 24, decimals in bits 25 to 27, exponent size in bits 28 to 30 and exponent sign in bit 31.
// The value is magnitude * 10^(exponent - decimals), so word(150, true, 2, 0) is 0x05000096, or
// -1.50. Nothing is range-checked: decimals and exponent size must stay within 0 to 7 or they
// spill into the next field.
dec32 word(unsigned magnitude, bool negative, int decimals, int exponent) {
    dec32 w = magnitude | (negative ? 1u << 24 : 0) | static_cast<unsigned>(decimals) << 25 |
              static_cast<unsigned>(exponent < 0 ? -exponent : exponent) << 28;
    return exponent < 0 ? w | 0x80000000u : w;
}
}  // namespace

TEST(Decimal, TextForms) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"NAN", "NAN"},
        {" NAN", "NAN"},
        {"NAN ", "0"},  // not exactly NAN: no digits
        {"-1.50", "-1.50"},
        {"150", "150."},
        {"+7", "7."},
        {"0", "0"},
        {"0.00", "0.00"},
        {"12e-3", "12.e-3"},
        {"1.2.3", "1.23"},
        {"abc", "0"},
        {"", "0"},
        {"\t 42", "42."},
        {"16777215", "16777215."},
        // An exponent beyond 7 is folded into the decimals, then the magnitude.
        {"1e9", "100.e7"},
        {"1.5e9", "150.e7"},
        {"1.234e8", "12.34e7"},
        // A negative exponent beyond 7 moves into the decimals.
        {"1e-9", "0.01e-7"},
        // Digits past the seventh decimal are rounded away, half away from zero.
        {"0.12345678", "0.1234568"},
        {"-0.12345674", "-0.1234567"},
        {"0.123456749999999", "0.1234567"},
        {"0.99999999", "1.0000000"},
        // Values the word cannot hold are not-a-number, never another number.
        {"16777216", "NAN"},
        {"123456789e-5", "NAN"},
        {"1e30", "NAN"},
        {"99999999999999999999999", "NAN"},
    };
    // A number without decimals prints with a trailing point, except a plain zero. The limit of
    // 16777215 applies to the digits, not the value: 123456789e-5 is small but has too many
    // digits.
    for (const auto& c : cases) EXPECT_EQ(reformat(c.in), c.out) << '"' << c.in << '"';
}

TEST(Decimal, ParsedFields) {
    EXPECT_EQ(dec32_parse("NAN"), DEC32_NAN);
    EXPECT_EQ(dec32_parse("-1.50"), word(150, true, 2, 0));
    EXPECT_EQ(dec32_parse("1e9"), word(100, false, 0, 7));
    EXPECT_EQ(dec32_parse("0.12345678"), word(1234568, false, 7, 0));
    // Zero never becomes the not-a-number word, whatever its exponent.
    EXPECT_NE(dec32_parse("0e-7"), DEC32_NAN);
    // The word must also read back as zero, not merely differ from DEC32_NAN.
    EXPECT_EQ(dec32_to_double(dec32_parse("0e-7")), 0.0);
}

TEST(Decimal, FormatsWords) {
    // Zeros are added in front when the magnitude has fewer digits than decimals.
    EXPECT_EQ(text(word(5, false, 2, 0)), "0.05");
    EXPECT_EQ(text(word(0, false, 2, 0)), "0.00");
    EXPECT_EQ(text(word(16777215, true, 0, -7)), "-16777215.e-7");  // the longest form
    EXPECT_EQ(text(word(5, true, 7, -7)), "-0.0000005e-7");
    char buf[DEC32_TEXT_SIZE];
    // dec32_format returns the text itself, where dec32_print returns its length.
    EXPECT_STREQ(dec32_format(word(12, false, 1, 3), buf), "1.2e3");
}

TEST(Decimal, EqualValuesCompareEqual) {
    struct Case {
        const char* a;
        const char* b;
        int cmp;
    } cases[] = {
        {"1.5", "1.50", 0},     {"0.1", "0.1000000", 0}, {"1e3", "1000", 0},
        {"12e-3", "0.012", 0},  {"2", "1.9999999", 1},   {"-1", "0", -1},
        {"0.0000001", "0", 1},  {"1e7", "10000000", 0},
    };
    // The words differ even where the values are equal: 1e7 is magnitude 1 with exponent 7,
    // 10000000 is that magnitude with exponent 0. Comparing the words as integers would not do.
    for (const auto& c : cases)
        EXPECT_EQ(dec32_compare(dec32_parse(c.a), dec32_parse(c.b)), c.cmp) << c.a << " vs " << c.b;
    EXPECT_EQ(dec32_to_double(dec32_parse("1.5")), 1.5);
    // Compared without a tolerance: the conversion must give the very double that the literal
    // gives.
    EXPECT_EQ(dec32_to_double(dec32_parse("0.1")), 0.1);
    EXPECT_EQ(dec32_to_double(dec32_parse("-12e-3")), -0.012);
}

TEST(Decimal, IntegerViews) {
    // Truncates toward zero and applies the exponent.
    EXPECT_EQ(dec32_to_int(dec32_parse("-12.75")), -12);
    EXPECT_EQ(dec32_to_int(dec32_parse("12e3")), 12000);
    EXPECT_EQ(dec32_to_int(dec32_parse("1.e7")), 10000000);
    // The decimals come back as a signed integer, so -12.75 gives -75.
    EXPECT_EQ(dec32_fraction(dec32_parse("-12.75")), -75);
    EXPECT_EQ(dec32_fraction(dec32_parse("12.75e2")), 75);  // the exponent is ignored
    EXPECT_EQ(dec32_digits(dec32_parse("0")), 1);
    EXPECT_EQ(dec32_digits(dec32_parse("123.45")), 5);
    // The scale is the exponent minus the decimals, the power of ten of the last digit.
    EXPECT_EQ(dec32_scale(dec32_parse("123.45")), -2);
    EXPECT_EQ(dec32_scale(dec32_parse("12e3")), 3);
}

TEST(Decimal, FromInteger) {
    EXPECT_EQ(text(dec32_from_int(-42)), "-42.");
    EXPECT_EQ(dec32_from_int(0), 0u);
    EXPECT_EQ(text(dec32_from_int(16777215)), "16777215.");
    EXPECT_EQ(dec32_from_int(16777216), DEC32_NAN);
    // The smallest int has no positive counterpart in int, so its magnitude can't be taken by
    // plain negation.
    EXPECT_EQ(dec32_from_int(-2147483647 - 1), DEC32_NAN);
}

TEST(Decimal, FromDouble) {
    struct Case {
        double x;
        int decimals;
        const char* out;
    } cases[] = {
        {0.125, 2, "0.13"},     {-0.125, 2, "-0.13"},   {1.5, 0, "2."},
        {3.14159, 4, "3.1416"}, {1.0, 9, "1.0000000"}, {2.0, 7, "NAN"},  {-0.0, 1, "0.0"},
        {16777215.4, 0, "16777215."},
        {16777216.0, 0, "NAN"}, {1e300, 2, "NAN"},
    };
    // Ties round away from zero and more than 7 decimals are cut to 7. The requested decimals are
    // not reduced to make a value fit: 2.0 with 7 would need magnitude 20000000, so it becomes
    // NAN.
    for (const auto& c : cases) EXPECT_EQ(text(dec32_from_double(c.x, c.decimals)), c.out) << c.x;
    EXPECT_EQ(dec32_from_double(std::nan(""), 2), DEC32_NAN);
    EXPECT_EQ(dec32_from_double(INFINITY, 2), DEC32_NAN);
}

TEST(Decimal, FromDoubleWithSignificantDigits) {
    struct Case {
        double x;
        int digits;
        dec32 expected;
    } cases[] = {
        {1234.5, 3, word(123, false, 0, 1)},
        {1.2345e-9, 3, word(123, false, 7, -4)},
        {-2.5, 2, word(25, true, 1, 0)},
        {0.0, 3, word(0, false, 2, 0)},
        {1e9, 1, word(100, false, 0, 7)},
        {1e-20, 3, word(0, false, 7, 0)},  // finer than the finest step: rounded to zero
    };
    // The digits wanted decide the scale: 1234.5 with 3 becomes 123 * 10^1. Where the exponent
    // would pass 7, the magnitude takes up the rest, so 1e9 with one digit is stored as 100e7.
    for (const auto& c : cases) EXPECT_EQ(dec32_from_double_digits(c.x, c.digits), c.expected) << c.x;
    EXPECT_EQ(text(dec32_from_double_digits(1234.5, 3)), "123.e1");
    // Three digits would need 100 * 10^18, far beyond the largest value, 16777215e7.
    EXPECT_EQ(dec32_from_double_digits(1e20, 3), DEC32_NAN);
}

TEST(Decimal, ExactSums) {
    struct Case {
        const char* a;
        const char* b;
        const char* sum;
    } cases[] = {
        {"1.25", "3", "4."},            // rounded to the coarser operand
        {"0.1", "0.2", "0.3"},
        {"1.50", "1.5", "3.0"},
        {"-1.25", "1.25", "0.00"},
        {"0.0000001e-7", "0.0000001e-7", "0.0000002e-7"},
        {"16777215", "1", "NAN"},       // the sum does not fit
        {"1e7", "1", "1.e7"},           // 10000001 at the coarse scale 10^7
        // Scales 10^21 apart: the finer operand only tips a half step, or gives the sign.
        {"5e7", "-0.0000003e-7", "5.e7"},
        {"0.5e7", "0.0000001e-7", "5.e6"},
        {"0e7", "-0.0000001e-7", "-0."},
    };
    // The result takes the coarser scale: 1.25 + 3 is 4.25, kept as 4. The finest scale is 10^-14
    // and the coarsest 10^7; bringing 5e7 to the finest gives 5 * 10^21, which no 64-bit integer
    // holds.
    for (const auto& c : cases)
        EXPECT_EQ(text(dec32_add(dec32_parse(c.a), dec32_parse(c.b))), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(dec32_add(DEC32_NAN, dec32_parse("1")), DEC32_NAN);
}

TEST(Decimal, DivisionAndDoubleArithmetic) {
    EXPECT_EQ(dec32_div(dec32_parse("1"), dec32_parse("0.00")), DEC32_NAN);
    EXPECT_EQ(dec32_div(dec32_parse("1"), DEC32_NAN), DEC32_NAN);
    EXPECT_EQ(text(dec32_div(dec32_parse("10"), dec32_parse("4"))), "3.");  // 1 digit
    // A quotient gets as many significant digits as the operand with fewer: 4.00 has three, so
    // 2.50, while the 4 above has one and 2.5 rounds to 3.
    EXPECT_EQ(text(dec32_div(dec32_parse("10.00"), dec32_parse("4.00"))), "2.50");
    EXPECT_EQ(text(dec32_add_double(dec32_parse("1.25"), 1.0)), "2.25");
    // With a double, the decimal operand alone sets the digits: 1.25 has three, so 0.25 is written
    // as 0.250.
    EXPECT_EQ(text(dec32_sub_double(dec32_parse("1.25"), 1.0)), "0.250");
    EXPECT_EQ(text(dec32_mul_double(dec32_parse("1.25"), 2.0)), "2.50");
    EXPECT_EQ(dec32_div_double(dec32_parse("1.25"), 0.0), DEC32_NAN);
    EXPECT_EQ(text(dec32_div_double(dec32_parse("1.25"), 5.0)), "0.250");
}

TEST(Decimal, Negate) {
    // Flipping the sign bit here would make a different word, so not-a-number has to pass through
    // unchanged.
    EXPECT_EQ(dec32_negate(DEC32_NAN), DEC32_NAN);
    EXPECT_EQ(text(dec32_negate(dec32_parse("1.5"))), "-1.5");
    EXPECT_EQ(text(dec32_negate(dec32_parse("-1.5"))), "1.5");
}
