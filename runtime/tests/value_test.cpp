/*
 * Checks how a typed value is stored, converted, sent and compared, and how an array of keyed
 * values builds on it. Most tests make a value of one type, put data in through a setter and read
 * it back through a getter, the raw bytes or the wire form. Lengths matter throughout: a text
 * counts its terminating zero, and data over eight bytes moves from the value itself to the heap.
 * Filler bytes and exactly sized blocks show writes or reads that go too far.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zyr/keys.h"
#include "zyr/value.h"

namespace {

struct ValueFree {
    void operator()(ZYRValue* v) const { zyr_val_free(v); }
};
using Value = std::unique_ptr<ZYRValue, ValueFree>;
Value make(int type) { return Value(zyr_val_new(type)); }

// Packed fields are read by value: a reference to one would be misaligned.
int len(const ZYRValue* v) { return v->length; }

// Only for a value of byte text: the data is read up to its terminating zero.
std::string text(const ZYRValue* v) { return static_cast<const char*>(zyr_val_cdata(v)); }

// The buffer is filled with 0xEE and has eight bytes more than the room asked for; the result
// keeps just the bytes that zyr_val_to_wire reports as written.
std::vector<uint8_t> wire(const ZYRValue* v, int order) {
    std::vector<uint8_t> out(static_cast<size_t>(zyr_val_wire_room(v)) + 8, 0xEE);
    int n = zyr_val_to_wire(out.data(), v, order);
    out.resize(static_cast<size_t>(n));
    return out;
}

// Two letters and a zero unit of two bytes each, so a value holding it has length 6.
const zyr_wchar kHi[] = {'H', 'i', 0};

}  // namespace

// An element is a 13-byte value and 4 bytes more. Padding, or a field added to one of these
// structures, changes the sums.
TEST(Value, StructureIsPacked) {
    EXPECT_EQ(sizeof(ZYRValue), 13u);
    EXPECT_EQ(sizeof(ZYRValueElement), 17u);
    EXPECT_EQ(sizeof(ZYRValueArray), 5u);
}

// A fresh text already holds its terminator, hence length 1, or 2 for the wide one, while its type
// size is 0 because the length varies. Codes such as 0 and 17 still give a value, with no data.
TEST(Value, FreshValuesOfEveryType) {
    struct Case {
        int type;
        int length;
        int size;
        int variable;
    } cases[] = {
        {ZYRTYPE_NONE, 0, 0, 0},   {ZYRTYPE_BOOL, 1, 1, 0},    {ZYRTYPE_BYTE, 1, 1, 0},    {ZYRTYPE_SHORT, 2, 2, 0},
        {ZYRTYPE_INT, 4, 4, 0},    {ZYRTYPE_INT64, 8, 8, 0},   {ZYRTYPE_DOUBLE, 8, 8, 0},  {ZYRTYPE_TIME, 4, 4, 0},
        {ZYRTYPE_TIME64, 8, 8, 0}, {ZYRTYPE_STRING, 1, 0, 1},  {ZYRTYPE_WSTRING, 2, 0, 1}, {ZYRTYPE_BINARY, 0, 0, 1},
        {ZYRTYPE_MONEY, 8, 8, 0},  {ZYRTYPE_GRAPHIC, 0, 0, 1}, {ZYRTYPE_DECIMAL, 4, 4, 0}, {0, 0, 0, 0},
        {17, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto v = make(c.type);
        EXPECT_EQ(len(v.get()), c.length) << c.type;
        EXPECT_EQ(zyr_type_size(c.type), c.size) << c.type;
        EXPECT_EQ(zyr_type_is_variable(c.type), c.variable) << c.type;
    }
    auto s = make(ZYRTYPE_STRING);
    EXPECT_EQ(text(s.get()), "");
}

TEST(Value, TextsMoveBetweenInlineAndHeap) {
    auto v = make(ZYRTYPE_STRING);
    // Eight characters and the zero make 9 bytes, one too many for the data field, so the text
    // goes to the heap.
    zyr_val_set_text(v.get(), "12345678");
    EXPECT_EQ(len(v.get()), 9);
    EXPECT_NE(zyr_val_data(v.get()), static_cast<void*>(v->data));
    EXPECT_EQ(text(v.get()), "12345678");
    // Seven characters and the zero fill the 8 bytes exactly, and the data returns to the value
    // itself.
    zyr_val_set_text(v.get(), "1234567");
    EXPECT_EQ(len(v.get()), 8);
    EXPECT_EQ(zyr_val_data(v.get()), static_cast<void*>(v->data));
    EXPECT_EQ(text(v.get()), "1234567");
    zyr_val_set_raw(v.get(), "a much longer text than eight");
    EXPECT_EQ(text(v.get()), "a much longer text than eight");
    // Its own data as the source.
    zyr_val_set_raw(v.get(), static_cast<char*>(zyr_val_data(v.get())) + 2);
    // The source lay inside the very block being replaced, so the setter has to copy the new text
    // before it lets the old block go. Starting 2 characters in drops "a ".
    EXPECT_EQ(text(v.get()), "much longer text than eight");

    auto w = make(ZYRTYPE_WSTRING);
    zyr_val_set_raw(w.get(), kHi);
    EXPECT_EQ(len(w.get()), 6);
    // The narrow copy belongs to the caller and is released with std::free, not through the value.
    char* narrow = zyr_val_wtext_dup(w.get());
    EXPECT_STREQ(narrow, "Hi");
    std::free(narrow);

    // The copy starts uninitialised on the stack and gets its own heap block, as the differing
    // data pointers show. It is therefore ended with zyr_val_clear, which leaves the structure
    // itself alone; zyr_val_free is for values from zyr_val_new.
    ZYRValue copy;
    EXPECT_EQ(zyr_val_copy(&copy, v.get()), len(v.get()));
    EXPECT_NE(zyr_val_data(&copy), zyr_val_data(v.get()));
    EXPECT_EQ(zyr_val_equal(&copy, v.get()), 1);
    zyr_val_clear(&copy);
}

TEST(Value, RawCopiesExactlyTheLength) {
    struct Case {
        int type;
        int length;
    } cases[] = {{ZYRTYPE_BOOL, 1}, {ZYRTYPE_BYTE, 1}, {ZYRTYPE_SHORT, 2}, {ZYRTYPE_INT, 4}, {ZYRTYPE_MONEY, 8}};
    for (const auto& c : cases) {
        auto v = make(c.type);
        // The input is always eight bytes long, so a setter or getter that took more than the
        // type's length would carry extra bytes over. For a SHORT, out must be 1, 2 and then ten
        // times 0xEE.
        uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        zyr_val_set_raw(v.get(), in);
        uint8_t out[12];
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(zyr_val_get_raw(out, v.get()), c.length);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], i < c.length ? in[i] : 0xEE) << c.type << " byte " << i;
        // The wire form of a one-byte type is one byte, and nothing more is written.
        std::vector<uint8_t> w(12, 0xEE);
        EXPECT_EQ(zyr_val_to_wire(w.data(), v.get(), 1), c.length);
        EXPECT_EQ(w[static_cast<size_t>(c.length)], 0xEE) << c.type;
    }
}

TEST(Value, ConvertingSetters) {
    auto money = make(ZYRTYPE_MONEY);
    // Money is kept in ten-thousandths, so -5 becomes -50000.
    zyr_val_set_int(money.get(), -5);
    EXPECT_EQ(zyr_val_get_money(money.get()), -50000);
    // A double is rounded to whole hundredths, with halves going away from zero: 0.125 is 12.5
    // hundredths, which gives 13 and is stored as 1300. The negative case mirrors it.
    zyr_val_set_double(money.get(), 0.125);
    EXPECT_EQ(zyr_val_get_money(money.get()), 1300);
    zyr_val_set_double(money.get(), -0.125);
    EXPECT_EQ(zyr_val_get_money(money.get()), -1300);
    zyr_val_set_int64(money.get(), 7);
    EXPECT_EQ(zyr_val_get_money(money.get()), 70000);
    zyr_val_set_text(money.get(), "12.34");
    EXPECT_EQ(zyr_val_get_money(money.get()), 123400);

    // Only these exact spellings count as true; "True" and "T" do not. One value is reused for the
    // whole list, so "True" coming after "TRUE" also shows that an unknown text stores 0 and does
    // not keep the earlier 1.
    struct Bool {
        const char* text;
        int value;
    } bools[] = {{"1", 1}, {"true", 1}, {"t", 1}, {"TRUE", 1}, {"True", 0}, {"T", 0}, {"0", 0}, {"", 0}, {"yes", 0}};
    auto b = make(ZYRTYPE_BOOL);
    for (const auto& c : bools) {
        zyr_val_set_text(b.get(), c.text);
        EXPECT_EQ(zyr_val_get_int(b.get()), c.value) << c.text;
    }

    auto s = make(ZYRTYPE_STRING);
    zyr_val_set_int(s.get(), -42);
    EXPECT_EQ(text(s.get()), "-42");
    zyr_val_set_int64(s.get(), 1234567890123LL);
    EXPECT_EQ(text(s.get()), "1234567890123");
    zyr_val_set_double(s.get(), 0.5);
    EXPECT_EQ(text(s.get()), "0.5");
    // A two-byte count, low byte first, then that many bytes. A text value takes them as
    // upper-case hexadecimal, without the count.
    uint8_t rec[] = {3, 0, 0xAB, 0x01, 0xFF};
    zyr_val_set_binary(s.get(), rec);
    EXPECT_EQ(text(s.get()), "AB01FF");
    zyr_val_set_wtext(s.get(), kHi);
    EXPECT_EQ(text(s.get()), "Hi");

    auto w = make(ZYRTYPE_WSTRING);
    zyr_val_set_text(w.get(), "ab");
    EXPECT_EQ(len(w.get()), 6);
    // A wide text takes no integer: "5" would have made the length 4, but it stays at 6.
    zyr_val_set_int(w.get(), 5);  // unchanged
    EXPECT_EQ(len(w.get()), 6);

    auto i = make(ZYRTYPE_INT);
    // The fraction is cut toward zero, so -2.9 gives -2 and not -3. NaN, which has no integer
    // value, becomes 0.
    zyr_val_set_double(i.get(), -2.9);
    EXPECT_EQ(zyr_val_get_int(i.get()), -2);
    zyr_val_set_double(i.get(), std::nan(""));
    EXPECT_EQ(zyr_val_get_int(i.get()), 0);
    // Reading stops at the first character that is not part of the number, and what came before it
    // counts.
    zyr_val_set_text(i.get(), "77x");
    EXPECT_EQ(zyr_val_get_int(i.get()), 77);
    auto sh = make(ZYRTYPE_SHORT);
    // Only the low 16 bits are kept: 70000 - 65536 = 4464.
    zyr_val_set_int(sh.get(), 70000);
    EXPECT_EQ(zyr_val_get_int(sh.get()), static_cast<int16_t>(70000));

    auto t = make(ZYRTYPE_TIME);
    // A time of day without a date is stored as seconds from midnight: 10 * 3600 + 30 * 60 =
    // 37800.
    zyr_val_set_text(t.get(), "10:30:00");
    EXPECT_EQ(zyr_val_get_int64(t.get()), 37800);
    auto d = make(ZYRTYPE_DECIMAL);
    zyr_val_set_text(d.get(), "1.25");
    EXPECT_DOUBLE_EQ(zyr_val_get_double(d.get()), 1.25);
    zyr_val_set_int(d.get(), 3);
    EXPECT_EQ(zyr_val_get_int(d.get()), 3);

    auto bin = make(ZYRTYPE_BINARY);
    zyr_val_set_binary(bin.get(), rec);
    // The length is that of the bytes alone; the two count bytes are not part of it.
    EXPECT_EQ(len(bin.get()), 3);
    auto dbl = make(ZYRTYPE_DOUBLE);
    zyr_val_set_binary(dbl.get(), rec);  // other types unchanged
    EXPECT_EQ(zyr_val_get_double(dbl.get()), 0.0);
}

TEST(Value, ConvertingGetters) {
    auto s = make(ZYRTYPE_STRING);
    zyr_val_set_text(s.get(), "-12.75");
    // A text is parsed anew for each getter: as an integer it loses its fraction toward zero, as
    // money it keeps it in ten-thousandths.
    EXPECT_EQ(zyr_val_get_int64(s.get()), -12);
    EXPECT_DOUBLE_EQ(zyr_val_get_double(s.get()), -12.75);
    EXPECT_EQ(zyr_val_get_money(s.get()), -127500);
    auto w = make(ZYRTYPE_WSTRING);
    const zyr_wchar digits[] = {'4', '2', 0};
    zyr_val_set_wtext(w.get(), digits);
    EXPECT_EQ(zyr_val_get_int(w.get()), 42);
    auto m = make(ZYRTYPE_MONEY);
    zyr_val_set_money(m.get(), -123456);
    // -123456 is -12.3456, and the integer getter drops the fraction toward zero.
    EXPECT_EQ(zyr_val_get_int64(m.get()), -12);
    EXPECT_DOUBLE_EQ(zyr_val_get_double(m.get()), -12.3456);
    auto b = make(ZYRTYPE_BYTE);
    // A byte is unsigned: 200 must not come back as -56.
    zyr_val_set_byte(b.get(), 200);
    EXPECT_EQ(zyr_val_get_int(b.get()), 200);
    auto t = make(ZYRTYPE_TIME);
    zyr_val_set_int(t.get(), -1);
    EXPECT_EQ(zyr_val_get_int64(t.get()), -1);  // sign-extended, as the table says
    auto none = make(ZYRTYPE_NONE);
    EXPECT_EQ(zyr_val_get_int(none.get()), 0);
}

TEST(Value, WireRoundTripsInBothOrders) {
    // Sends one value out and back in both byte orders. The size found from the bytes, the size
    // known from the type and the number of bytes written must agree before the result is
    // compared. A failed ASSERT leaves just this lambda, so the types after it are still checked.
    auto check = [](int type, auto setter) {
        for (int order : {0, 1}) {
            auto v = make(type);
            setter(v.get());
            auto bytes = wire(v.get(), order);
            EXPECT_EQ(zyr_val_wire_size(type, bytes.data(), static_cast<int>(bytes.size()), order),
                      static_cast<int>(bytes.size()))
                << type;
            // A type of one length says so, and it is this value's; a text or binary says 0.
            const bool one_length = type != ZYRTYPE_STRING && type != ZYRTYPE_WSTRING && type != ZYRTYPE_BINARY;
            EXPECT_EQ(zyr_val_fixed_wire_size(type), one_length ? static_cast<int>(bytes.size()) : 0) << type;
            auto back = make(type);
            ASSERT_EQ(zyr_val_from_wire(back.get(), bytes.data(), static_cast<int>(bytes.size()), order), 1) << type;
            EXPECT_EQ(zyr_val_equal(back.get(), v.get()), 1) << type << " order " << order;
        }
    };
    check(ZYRTYPE_BOOL, [](ZYRValue* v) { zyr_val_set_byte(v, 1); });
    check(ZYRTYPE_SHORT, [](ZYRValue* v) { zyr_val_set_short(v, -300); });
    check(ZYRTYPE_INT, [](ZYRValue* v) { zyr_val_set_int(v, 0x11223344); });
    check(ZYRTYPE_DECIMAL, [](ZYRValue* v) { zyr_val_set_text(v, "-3.5"); });
    check(ZYRTYPE_INT64, [](ZYRValue* v) { zyr_val_set_int64(v, -1234567890123LL); });
    check(ZYRTYPE_DOUBLE, [](ZYRValue* v) { zyr_val_set_double(v, 3.25); });
    check(ZYRTYPE_TIME64, [](ZYRValue* v) { zyr_val_set_int64(v, 986085000123LL); });
    // Longer than eight bytes, so the received text has to be put on the heap.
    check(ZYRTYPE_STRING, [](ZYRValue* v) { zyr_val_set_text(v, "a text longer than eight"); });
    check(ZYRTYPE_WSTRING, [](ZYRValue* v) { zyr_val_set_wtext(v, kHi); });
    check(ZYRTYPE_BINARY, [](ZYRValue* v) {
        // Ten bytes with a zero among them: the end must come from the count, not from a
        // terminator.
        uint8_t rec[] = {10, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        zyr_val_set_binary(v, rec);
    });

    // These codes have no wire form at all, yet give the same 0 as a type of varying length, so 0
    // alone does not tell the two apart.
    for (int no_wire_form : {int(ZYRTYPE_NONE), int(ZYRTYPE_GRAPHIC), 8, 0, 17}) EXPECT_EQ(zyr_val_fixed_wire_size(no_wire_form), 0);

    // The byte order of the sender is honoured.
    const uint8_t big_endian[] = {0x11, 0x22, 0x33, 0x44};
    auto i = make(ZYRTYPE_INT);
    ASSERT_EQ(zyr_val_from_wire(i.get(), big_endian, 4, 0), 1);
    EXPECT_EQ(zyr_val_get_int(i.get()), 0x11223344);
    ASSERT_EQ(zyr_val_from_wire(i.get(), big_endian, 4, 1), 1);
    EXPECT_EQ(zyr_val_get_int(i.get()), 0x44332211);
    auto w = make(ZYRTYPE_WSTRING);
    const uint8_t wide_be[] = {0, 'H', 0, 'i', 0, 0};
    ASSERT_EQ(zyr_val_from_wire(w.get(), wide_be, 6, 0), 1);
    char* narrow = zyr_val_wtext_dup(w.get());
    EXPECT_STREQ(narrow, "Hi");
    std::free(narrow);
}

// Received bytes that do not hold a whole value leave the value as it was.
TEST(Value, TruncatedOrMalformedWireIsRefused) {
    // Available is what the reader is told, and can be less than the bytes listed: the first row
    // has its zero at index 3 but offers only 3 bytes. The negative count 0xFE, 0xFF is -2 as a
    // signed 16-bit number, low byte first.
    struct Case {
        const char* what;
        int type;
        std::vector<uint8_t> bytes;
        int available;
    } cases[] = {
        {"string without zero", ZYRTYPE_STRING, {'a', 'b', 'c', 0}, 3},
        {"wide string without zero unit", ZYRTYPE_WSTRING, {'a', 0, 'b', 0, 0}, 5},
        {"wide zero unit across the end", ZYRTYPE_WSTRING, {'a', 0, 0}, 3},
        {"binary count past the end", ZYRTYPE_BINARY, {5, 0, 1, 2, 3}, 5},
        {"binary negative count", ZYRTYPE_BINARY, {0xFE, 0xFF, 1, 2}, 4},
        {"binary without count", ZYRTYPE_BINARY, {5}, 1},
        {"int cut short", ZYRTYPE_INT, {1, 2, 3}, 3},
        {"int64 cut short", ZYRTYPE_INT64, {1, 2, 3, 4, 5, 6, 7}, 7},
        {"nothing available", ZYRTYPE_BYTE, {1}, 0},
        {"negative available", ZYRTYPE_BYTE, {1}, -4},
        {"graphic has no wire form", ZYRTYPE_GRAPHIC, {1, 2}, 2},
        {"none has no wire form", ZYRTYPE_NONE, {1}, 1},
        {"reserved code", 8, {'a', 0}, 2},
    };
    for (const auto& c : cases) {
        auto v = make(c.type);
        if (c.type == ZYRTYPE_STRING) zyr_val_set_text(v.get(), "kept");
        ZYRValue before;
        // A bytewise snapshot, data pointer included, that owns nothing and must not be cleared.
        // "kept" with its zero is 5 bytes and lies inside the value, so comparing the structures
        // covers the text as well.
        std::memcpy(&before, v.get(), sizeof before);
        // The bytes live in a block of exactly the available size, so AddressSanitizer
        // sees any read past it.
        size_t n = c.available > 0 ? static_cast<size_t>(c.available) : 1;
        // For an available size of 0 or -4 the block still holds one readable byte, so the refusal
        // has to come from the size given.
        auto* exact = static_cast<uint8_t*>(std::malloc(n));
        std::memcpy(exact, c.bytes.data(), std::min(n, c.bytes.size()));
        EXPECT_EQ(zyr_val_from_wire(v.get(), exact, c.available, 1), 0) << c.what;
        // A form that does not end within the bytes has no size there.
        EXPECT_EQ(zyr_val_wire_size(c.type, exact, c.available, 1), 0) << c.what;
        EXPECT_EQ(std::memcmp(&before, v.get(), sizeof before), 0) << c.what;
        std::free(exact);
    }
    // A wide string with an odd count uses the whole units only.
    auto w = make(ZYRTYPE_WSTRING);
    // The zero unit is complete at bytes 2 and 3, so the form ends after 4 bytes and the odd fifth
    // is left alone. The refused rows above have the same odd counts but only half a zero unit.
    const uint8_t odd[] = {'a', 0, 0, 0, 'x'};
    EXPECT_EQ(zyr_val_wire_size(ZYRTYPE_WSTRING, odd, 5, 1), 4);
    EXPECT_EQ(zyr_val_from_wire(w.get(), odd, 5, 1), 1);
    EXPECT_EQ(len(w.get()), 4);
}

TEST(Value, CompareEqualAndHash) {
    auto a = make(ZYRTYPE_INT);
    zyr_val_set_int(a.get(), 5);
    int32_t seven = 7, five = 5;
    // The other side is a pointer to plain data of the value's own type. For integers and texts
    // only the sign of the result is tested.
    EXPECT_LT(zyr_val_compare_raw(a.get(), &seven), 0);
    EXPECT_EQ(zyr_val_compare_raw(a.get(), &five), 0);
    auto d = make(ZYRTYPE_DOUBLE);
    zyr_val_set_double(d.get(), 2.0);
    double one = 1.0;
    EXPECT_EQ(zyr_val_compare_raw(d.get(), &one), 1);
    auto s = make(ZYRTYPE_STRING);
    zyr_val_set_text(s.get(), "abc");
    EXPECT_GT(zyr_val_compare_raw(s.get(), "ab"), 0);
    EXPECT_EQ(zyr_val_compare_raw(s.get(), "abc"), 0);
    EXPECT_LT(zyr_val_compare_raw(s.get(), "abd"), 0);

    auto w = make(ZYRTYPE_WSTRING);
    zyr_val_set_text(w.get(), "abc");
    EXPECT_EQ(zyr_val_equal(s.get(), w.get()), 0);  // different types
    auto s2 = make(ZYRTYPE_STRING);
    zyr_val_set_text(s2.get(), "abc");
    EXPECT_EQ(zyr_val_equal(s.get(), s2.get()), 1);
    zyr_val_set_text(s2.get(), "abcd");
    EXPECT_EQ(zyr_val_equal(s.get(), s2.get()), 0);
    EXPECT_EQ(zyr_val_equal(s.get(), nullptr), 0);
    // Both hold the same NaN, so comparing bytes would call them equal; doubles are compared as
    // numbers, and a NaN equals nothing.
    auto nan1 = make(ZYRTYPE_DOUBLE), nan2 = make(ZYRTYPE_DOUBLE);
    zyr_val_set_double(nan1.get(), std::nan(""));
    zyr_val_set_double(nan2.get(), std::nan(""));
    EXPECT_EQ(zyr_val_equal(nan1.get(), nan2.get()), 0);

    // Type byte then the data bytes.
    uint32_t expected = zyr_fnv_bytes("abc", 4, zyr_fnv_byte(ZYRTYPE_STRING, 99));
    EXPECT_EQ(zyr_val_hash(s.get(), 99), expected);
}

TEST(ValueArray, SetFindCopyHash) {
    // An array needs at least one element. The elements of a new one have key 0 and type 0, and
    // take the array's type only when they are set.
    EXPECT_EQ(zyr_valarray_new(ZYRTYPE_INT, 0), nullptr);
    ZYRValueArray* a = zyr_valarray_new(ZYRTYPE_STRING, 3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(static_cast<int>(zyr_valarray_at(a, 1)->key), 0);
    EXPECT_EQ(zyr_valarray_at(a, 1)->value.type, 0);
    // The arguments are the key, the data and then the position. Setting position 1 twice replaces
    // the element and adds none.
    zyr_valarray_set(a, 10, "ten", 0);
    zyr_valarray_set(a, 20, "a text of twenty", 1);
    zyr_valarray_set(a, 20, "replaced, also long", 1);  // the first text is released
    zyr_valarray_set(a, 30, "thirty", 3);               // past the end: nothing
    EXPECT_EQ(zyr_valarray_at(a, 3), nullptr);
    EXPECT_EQ(zyr_valarray_find_key(a, 20), 1);
    EXPECT_EQ(zyr_valarray_find_key(a, 30), -1);
    // The search by value returns the key, not the position, and compares the length too: "ten" is
    // stored as 4 bytes, so a search for 3 finds nothing.
    EXPECT_EQ(zyr_valarray_find_value(a, "ten", 4), 10);
    EXPECT_EQ(zyr_valarray_find_value(a, "ten", 3), -1);

    ZYRValueArray* copy = zyr_valarray_copy(a);
    // Both texts are on the heap, so different addresses show that the copy has its own. Equal
    // hashes then show that the contents are hashed and not the pointers.
    EXPECT_NE(zyr_val_cdata(&zyr_valarray_at(copy, 1)->value), zyr_val_cdata(&zyr_valarray_at(a, 1)->value));
    EXPECT_EQ(zyr_val_equal(&zyr_valarray_at(copy, 1)->value, &zyr_valarray_at(a, 1)->value), 1);
    EXPECT_EQ(zyr_valarray_hash(copy, 7), zyr_valarray_hash(a, 7));

    // Spells out the order of hashing: the type byte, the element count, then each key followed by
    // its data, with counts and keys as two bytes, low byte first. The element never set adds its
    // key 0 and no data.
    uint32_t h = zyr_fnv_byte(ZYRTYPE_STRING, 7);
    h = zyr_fnv_bytes("\x03\x00", 2, h);
    h = zyr_fnv_bytes("\x0a\x00", 2, h);
    h = zyr_fnv_bytes("ten", 4, h);
    h = zyr_fnv_bytes("\x14\x00", 2, h);
    h = zyr_fnv_bytes("replaced, also long", 20, h);
    h = zyr_fnv_bytes("\x00\x00", 2, h);
    EXPECT_EQ(zyr_valarray_hash(a, 7), h);
    zyr_valarray_free(copy);
    zyr_valarray_free(a);
}

TEST(ValueHelpers, DupAndSet) {
    EXPECT_EQ(zyr_strdup(nullptr), nullptr);
    // The result replaces the old pointer and has to be stored, as the text may have moved.
    // Passing the text as its own source keeps it, and a null source gives null.
    char* s = zyr_strset(nullptr, "one");
    EXPECT_STREQ(s, "one");
    s = zyr_strset(s, "a longer second text");
    EXPECT_STREQ(s, "a longer second text");
    s = zyr_strset(s, s);
    EXPECT_STREQ(s, "a longer second text");
    EXPECT_EQ(zyr_strset(s, nullptr), nullptr);
}
