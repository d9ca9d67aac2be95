/*
 * Checks the text forms of a typed value: the bounded display form, the plain form and the quoted
 * form. Small helpers build a value through its setters, write it out and hand back a std::string,
 * so nothing borrowed from a buffer outlives that buffer. A table puts one value after another
 * through the forms, and a second test covers the flags, the size limits and the null value.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "zyr/time.h"
#include "zyr/valtext.h"

namespace {
struct ValueFree {
    void operator()(ZYRValue* v) const { zyr_val_free(v); }
};
using Value = std::unique_ptr<ZYRValue, ValueFree>;
struct BufferFree {
    void operator()(ZYRTextBuffer* tb) const { zyr_tb_free(tb); }
};
using Buffer = std::unique_ptr<ZYRTextBuffer, BufferFree>;

// The returned std::string copies the buffer's text before tb is destroyed, so no pointer into a
// freed buffer gets out.
std::string plain(const ZYRValue* v, int flags = 0, const char* specials = nullptr) {
    Buffer tb(zyr_tb_new());
    zyr_val_write(tb.get(), v, flags, specials);
    return zyr_tb_text(tb.get());
}
std::string quoted(const ZYRValue* v, int flags = 0) {
    Buffer tb(zyr_tb_new_quoted());
    zyr_val_write(tb.get(), v, flags, nullptr);
    return zyr_tb_text(tb.get());
}
std::string display(const ZYRValue* v) {
    char out[256];
    return zyr_val_format(v, out, sizeof out);
}
Value with_int(int type, int64_t n) {
    Value v(zyr_val_new(type));
    zyr_val_set_int64(v.get(), n);
    return v;
}
Value with_text(int type, const char* text) {
    Value v(zyr_val_new(type));
    zyr_val_set_text(v.get(), text);
    return v;
}
}  // namespace

TEST(ValueText, FormsByType) {
    // The year counts from 1900 and the month from 0, so this is 12 Jan 2001 10:00:00. The TIME64
    // row adds 999 ms, which are dropped and not rounded up to 10:00:01.
    int64_t day = zyr_make_time(101, 0, 12, 10, 0, 0);
    // Without ZYR_VT_ZEROS the plain form leaves a zero number, amount or time empty, while a
    // false BOOL is still written; the quoted form writes zeros without the flag. In a text, plain
    // puts a backslash before a double quote, and quoted doubles a single quote.
    struct Case {
        Value value;
        std::string display, plain, plain_zeros, quoted;
    };
    Case cases[] = {
        {with_int(ZYRTYPE_BOOL, 0), "FALSE", "FALSE", "FALSE", "0"},
        {with_int(ZYRTYPE_BOOL, 1), "TRUE", "TRUE", "TRUE", "1"},
        {with_int(ZYRTYPE_BYTE, 200), "200", "200", "200", "200"},
        {with_int(ZYRTYPE_INT, 0), "0", "", "0", "0"},
        {with_int(ZYRTYPE_SHORT, -3), "-3", "-3", "-3", "-3"},
        {with_int(ZYRTYPE_INT64, -1234567890123LL), "-1234567890123", "-1234567890123", "-1234567890123",
         "-1234567890123"},
        {with_int(ZYRTYPE_INT64, 0), "0", "", "0", "0"},
        {with_text(ZYRTYPE_DOUBLE, "0.5"), "0.5", "0.5", "0.5", "0.5"},
        {with_int(ZYRTYPE_DOUBLE, 0), "0", "", "0", "0"},
        {with_int(ZYRTYPE_TIME, day), "12 Jan 2001 10:00:00", "12 Jan 2001 10:00:00", "12 Jan 2001 10:00:00",
         "'12 Jan 2001 10:00:00'"},
        {with_int(ZYRTYPE_TIME, 0), "01 Jan 1970 00:00:00", "", "01 Jan 1970 00:00:00", "'01 Jan 1970 00:00:00'"},
        {with_int(ZYRTYPE_TIME64, day * 1000 + 999), "12 Jan 2001 10:00:00", "12 Jan 2001 10:00:00",
         "12 Jan 2001 10:00:00", "12 Jan 2001 10:00:00"},
        {with_text(ZYRTYPE_STRING, "it's \"x\""), "it's \"x\"", "it's \\\"x\\\"", "it's \\\"x\\\"", "'it''s \"x\"'"},
        {with_text(ZYRTYPE_WSTRING, "w'\""), "w'\"", "w'\\\"", "w'\\\"", "'w''\"'"},
        {with_int(ZYRTYPE_MONEY, 0), "0.00", "", "0.00", "0.00"},
        {with_text(ZYRTYPE_DECIMAL, "-1.25"), "-1.25", "-1.25", "-1.25", "-1.25"},
        {Value(zyr_val_new(ZYRTYPE_NONE)), "", "", "", ""},
    };
    for (const auto& c : cases) {
        const ZYRValue* v = c.value.get();
        EXPECT_EQ(display(v), c.display) << int(v->type);
        EXPECT_EQ(plain(v), c.plain) << int(v->type);
        EXPECT_EQ(plain(v, ZYR_VT_ZEROS), c.plain_zeros) << int(v->type);
        EXPECT_EQ(quoted(v), c.quoted) << int(v->type);
    }
}

TEST(ValueText, MoneyBinaryTimeFlagsAndLimits) {
    Value money(zyr_val_new(ZYRTYPE_MONEY));
    // Money counts ten-thousandths: 12345 is 1.2345, shown with two decimals.
    zyr_val_set_money(money.get(), 12345);
    EXPECT_EQ(display(money.get()), "1.23");
    EXPECT_EQ(plain(money.get()), "1.23");

    Value bin(zyr_val_new(ZYRTYPE_BINARY));
    // The first two bytes are the length, low byte first, so 70, 0 announces the 70 bytes that
    // follow.
    unsigned char rec[2 + 70] = {70, 0, 'a', 'b', 0, 'c'};
    for (int i = 6; i < 72; ++i) rec[i] = static_cast<unsigned char>(i);
    zyr_val_set_binary(bin.get(), rec);
    EXPECT_EQ(display(bin.get()), "616200" + std::string("63") + "060708090A0B0C0D0E0F10");  // 15 bytes
    EXPECT_EQ(plain(bin.get()).size(), 126u);                                                // 63 bytes
    EXPECT_EQ(quoted(bin.get()), "'ab'");  // up to the first zero byte

    Value hour(zyr_val_new(ZYRTYPE_TIME));
    zyr_val_set_int(hour.get(), 3600);
    EXPECT_EQ(plain(hour.get(), ZYR_VT_TIME_ONLY), "01:00:00");
    Value date(zyr_val_new(ZYRTYPE_TIME));
    zyr_val_set_int(date.get(), static_cast<int32_t>(zyr_make_time(101, 5, 1, 8, 0, 0)));
    // A value that carries a date has no time-only form, unlike the bare 3600 seconds above.
    EXPECT_EQ(plain(date.get(), ZYR_VT_TIME_ONLY), "");
    EXPECT_EQ(plain(date.get(), ZYR_VT_DATE_ONLY), "01 Jun 2001");

    Value s = with_text(ZYRTYPE_STRING, "a;b");
    EXPECT_EQ(plain(s.get(), 0, ";"), "a\\;b");
    // Room for three characters and the terminating zero: "a;b" just fits, and "abcdef" is cut to
    // "abc".
    char small[4];
    EXPECT_STREQ(zyr_val_format(s.get(), small, sizeof small), "a;b");
    Value longer = with_text(ZYRTYPE_STRING, "abcdef");
    EXPECT_STREQ(zyr_val_format(longer.get(), small, sizeof small), "abc");
    EXPECT_EQ(plain(nullptr), "");
}
