/*
 * Checks the conversion helpers for byte order, zero-terminated wide text, 64-bit numbers, money,
 * times and hex text. The swap helpers take an order flag and leave the data alone when it equals
 * the host's, which the first case expects to be 1. The cases share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "zyr/byteorder.h"

TEST(ByteOrder, SwapsOnlyForTheOtherOrder) {
    EXPECT_EQ(zyr_byte_order(), 1);
    EXPECT_EQ(zyr_swap16(0x1234, 1), 0x1234);
    EXPECT_EQ(zyr_swap16(0x1234, 0), 0x3412);
    EXPECT_EQ(zyr_swap32(0x11223344u, 1), 0x11223344u);
    EXPECT_EQ(zyr_swap32(0x11223344u, 0), 0x44332211u);
    EXPECT_EQ(zyr_swap64(0x1122334455667788ull, 0), 0x8877665544332211ull);
    EXPECT_EQ(zyr_swap64(0x1122334455667788ull, 1), 0x1122334455667788ull);
    // Any flag but the host's means the other order.
    EXPECT_EQ(zyr_swap16(0x1234, 2), 0x3412);
}

TEST(ByteOrder, WideTextSwapStopsAtTheZeroUnit) {
    zyr_wchar text[] = {0x0041, 0x0142, 0, 0x0043};
    zyr_swap_wstr(text, 1);
    EXPECT_EQ(text[0], 0x0041);
    zyr_swap_wstr(text, 0);
    EXPECT_EQ(text[0], 0x4100);
    EXPECT_EQ(text[1], 0x4201);
    EXPECT_EQ(text[3], 0x0043);  // after the terminator: untouched
}

TEST(ByteOrder, WideCopyHonoursMax) {
    const zyr_wchar five[] = {1, 2, 3, 4, 5, 0};
    const zyr_wchar two[] = {1, 2, 0};
    zyr_wchar dst[8];
    // The 0xEE fill shows how far the copy writes: max 3 gives three units plus a terminator in
    // dst[3], so dst[4] must keep the fill.
    std::memset(dst, 0xEE, sizeof dst);
    zyr_swap_wstr_copy(dst, five, 3, 0);
    EXPECT_EQ(dst[0], 0x0100);
    EXPECT_EQ(dst[2], 0x0300);
    EXPECT_EQ(dst[3], 0);
    EXPECT_EQ(dst[4], 0xEEEE);
    // The source ends before max here, so its terminator has to replace the 0x0300 left in dst[2]
    // by the first copy.
    zyr_swap_wstr_copy(dst, two, 3, 1);
    EXPECT_EQ(dst[1], 2);
    EXPECT_EQ(dst[2], 0);
}

TEST(TextHelpers, FindEndAndWideConversions) {
    // The count covers the terminator too: it sits at index 3, so looking at 3 characters misses
    // it and 4 finds it.
    EXPECT_EQ(zyr_str_find_end("abc", 3), -1);
    EXPECT_EQ(zyr_str_find_end("abc", 4), 3);
    const zyr_wchar w[] = {'h', 'i', 0};
    EXPECT_EQ(zyr_wstr_find_end(w, 2), -1);
    EXPECT_EQ(zyr_wstr_find_end(w, 3), 2);
    EXPECT_EQ(zyr_wstr_len(w), 2);

    zyr_wchar out[8] = {};
    const zyr_wchar empty[] = {0};
    EXPECT_EQ(zyr_wstr_append(out, empty), out);
    // The result points at the new end of the text, so appends can be chained.
    EXPECT_EQ(zyr_wstr_append(out, w), out + 2);

    char narrow[8];
    // Narrowing keeps the low byte of a unit. That of 0x0100 is zero, so the text ends after "A".
    const zyr_wchar cut[] = {0x41, 0x0100, 0x42, 0};
    EXPECT_STREQ(zyr_wstr_to_str_n(narrow, cut, 5), "A");
    const zyr_wchar latin[] = {0x41, 0x1E9, 0};
    EXPECT_STREQ(zyr_wstr_to_str(narrow, latin), "A\xE9");
    // The byte must widen as unsigned; sign extension would give 0xFFFF.
    zyr_str_to_wstr(out, "\xFFz");
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 'z');
    EXPECT_EQ(out[2], 0);
    EXPECT_STREQ(zyr_bool_text(7), "TRUE");
    EXPECT_STREQ(zyr_bool_text(0), "FALSE");
}

TEST(Numbers, Int64Text) {
    struct Case {
        int64_t v;
        const char* text;
    } cases[] = {
        {0, "0"}, {-42, "-42"}, {1000000, "1000000"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
        {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
    };
    for (const auto& c : cases) {
        // The longest text, the minimum, has a sign and 19 digits; with the terminator that is 21.
        char buf[21];
        EXPECT_STREQ(zyr_int64_to_text(c.v, buf), c.text);
    }
}

TEST(Numbers, RoundingAndTruncation) {
    EXPECT_EQ(zyr_round(2.5), 3);
    EXPECT_EQ(zyr_round(-2.5), -3);
    EXPECT_EQ(zyr_round(2.4999), 2);
    EXPECT_EQ(zyr_double_to_int64(-2.9), -2);
    // A plain cast of NaN or an out-of-range double is undefined in C++, so these inputs need
    // defined results: zero and the nearest limit.
    EXPECT_EQ(zyr_double_to_int64(std::nan("")), 0);
    EXPECT_EQ(zyr_double_to_int64(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(zyr_double_to_int64(-1e300), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(zyr_int64_to_double(-3), -3.0);
}

TEST(Numbers, Money) {
    // Money counts ten-thousandths, but a double is first rounded to two decimals, half away from
    // zero: 0.125 becomes 0.13, hence 1300 and not 1250.
    EXPECT_EQ(zyr_money_from_double(0.125), 1300);
    EXPECT_EQ(zyr_money_from_double(-0.125), -1300);
    EXPECT_DOUBLE_EQ(zyr_money_to_double(12345), 1.2345);
    struct Case {
        const char* text;
        int64_t money;
    } cases[] = {
        {"7", 70000},       {"-1.5", -15000}, {"12.3456789", 123456}, {"1.2.3", 12000},
        {"1.5x", 15000},    {"", 0},          {"-", 0},               {".5", 5000},
        // Too many digits saturate instead of wrapping into another number.
        {"99999999999999999999999", std::numeric_limits<int64_t>::max()},
        {"-99999999999999999999999", -std::numeric_limits<int64_t>::max()},
    };
    // Text, unlike a double, keeps four decimals and drops the rest. Parsing stops at a second
    // point or a foreign character and keeps what it has.
    for (const auto& c : cases) EXPECT_EQ(zyr_money_from_text(c.text), c.money) << c.text;
}

TEST(Numbers, TimeSteps) {
    int rem = 0;
    // Division truncates toward zero and the remainder keeps the sign: -1500 is -1 * 1000 - 500.
    EXPECT_EQ(zyr_time64_to_time(-1500, &rem), -1);
    EXPECT_EQ(rem, -500);
    EXPECT_EQ(zyr_time64_to_time(2500, nullptr), 2);
    EXPECT_EQ(zyr_time_to_time64(3000000000u), 3000000000000LL);
}

TEST(Numbers, BinaryToHex) {
    // The block is a 16-bit count in host order followed by that many bytes.
    unsigned char block[2 + 3];
    int16_t count = 3;
    std::memcpy(block, &count, 2);
    block[2] = 0x0A;
    block[3] = 0xFF;
    block[4] = 0x10;
    char out[8];
    EXPECT_STREQ(zyr_binary_to_hex(block, out, 7), "0AFF10");
    // Size 6 has room for two whole bytes and the terminator; a byte is never split into a single
    // digit.
    EXPECT_STREQ(zyr_binary_to_hex(block, out, 6), "0AFF");
    EXPECT_STREQ(zyr_binary_to_hex(block, out, 2), "");
    count = -4;
    std::memcpy(block, &count, 2);
    EXPECT_STREQ(zyr_binary_to_hex(block, out, 8), "");
}
