/*
 * Checks the conversion between display texts and the bytes that stand for them in a packet, in
 * both directions, and the display forms made from those texts. Most tests are tables of cases:
 * encode() turns a text into bytes, decode() turns bytes back into a text, and the expected bytes
 * are built on the running machine by host_bytes(), so the tables hold on either byte order. Bytes
 * from a sender of the other order are made with reversed(). Tests whose texts hold decimals or
 * dates set the user format settings first, because both directions read them. Failure cases also
 * check what is left in the output buffer and how many input bytes count as used.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "components/wire_codec.h"
#include "fw/message_box.h"
#include "fw/testing/box_recorder.h"
#include "fw/testing/user_settings.h"
#include "fw/text_forms.h"
#include "zyr/byteorder.h"
#include "zyr/decimal.h"
#include "zyr/value.h"

namespace {

using fw::testing::BoxRecorder;

using Bytes = std::vector<std::uint8_t>;

// Reads two digits at a time and skips spaces only between pairs, so "61 62" gives 0x61, 0x62. A
// lone last character is dropped, because the loop needs two characters to go on.
Bytes hex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Copies the object's own memory, so the result follows the byte order of the machine running the
// test. T must be trivially copyable, and its exact width matters: host_bytes<std::int16_t>(7) is
// two bytes where a plain 7 would give the size of int.
template <typename T>
Bytes host_bytes(T value) {
    Bytes out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

// Turning the whole value round is right for a single number only. Wide texts and counted data
// swap each unit or the length by itself, so those cases spell out their bytes.
Bytes reversed(Bytes b) { return Bytes(b.rbegin(), b.rend()); }

// The starting values differ from those of a good decode: no case expects -1 bytes consumed, so a
// result that was never filled in shows up.
struct Decoded {
    std::string text;
    int consumed = -1;
    bool success = false;
};

// By default the bytes are taken to be in this machine's order, and enumerations have neither
// labels nor a code table. Tests of foreign packets pass the opposite flag.
Decoded decode(const Bytes& bytes, std::uint32_t type_word, int sender_flag = zyr_byte_order(),
               const std::vector<std::string>* labels = nullptr, std::span<const std::int16_t> codes = {}) {
    Decoded d;
    d.text = comp::WireValueToText(bytes.data(), bytes.data() + bytes.size(), type_word, d.consumed, labels, codes,
                                   sender_flag, d.success);
    return d;
}

// The buffer is four bytes longer than the room asked for, and the result is cut to the count that
// was returned. A failed conversion returns 0 and so gives an empty Bytes, which tests can compare
// with directly.
Bytes encode(const std::string& text, std::uint32_t type_word) {
    Bytes out(comp::TextToWireValueRoom(text, type_word) + 4, 0xEE);
    const std::size_t n = comp::TextToWireValue(out.data(), out.size(), text, type_word);
    out.resize(n);
    return out;
}

using fw::testing::UserSettings;

fw::FormatSettings default_settings() { return fw::FormatSettings{}; }

// The slashes in the date format stand for the date separator, so with '.' set here 2 January 1970
// appears as 02.01.1970. The decimal and thousand separators change places against the usual
// English form, so a mix-up of the two shows.
fw::FormatSettings comma_settings() {
    fw::FormatSettings s;
    s.decimal_separator = ',';
    s.thousand_separator = '.';
    s.date_separator = '.';
    s.short_date_format = "dd/mm/yyyy";
    return s;
}

// These are flags, combined with a base type by OR. They change how the same field is read:
// ZYRTYPE_TIME | kDuration is a signed length of time, while ZYRTYPE_TIME alone is an unsigned
// point in time.
constexpr std::uint32_t kDuration = comp::kWireDuration;
constexpr std::uint32_t kDateOnly = comp::kWireDateOnly;
constexpr std::uint32_t kEnum = comp::kWireEnumeration;

// Every wire type: the text's wire form (host order) and the text it decodes back to.
TEST(WireCodec, EveryTypeRoundTrips) {
    // The texts in the table, such as 1.5 and 1/2/1970, are right only under these settings.
    UserSettings settings(default_settings());
    double one_and_half = 1.5;
    // Some worked rows: 1/2/1970 1:00:05 is 86400 + 3600 + 5 = 90005 seconds; the duration 1:30:05
    // is 3600 + 1800 + 5 = 5405; a bare "36" means hours, 36 * 3600 = 129600. The 64-bit times
    // count milliseconds, so 90000 seconds become 90000000. Money is scaled by 10000, so 12.5 is
    // sent as 125000.
    struct Case {
        std::uint32_t type_word;
        std::string text;
        Bytes wire;
        // Differs from text where several spellings share one wire form. The byte "255" is stored
        // as FF, and bytes are read back signed, so it returns as -1; an empty number is sent as 0
        // and comes back as "0".
        std::string decoded;
    } cases[] = {
        {ZYRTYPE_BOOL, "yes", hex("01"), "True"},
        {ZYRTYPE_BOOL, "FALSE", hex("00"), "False"},
        {ZYRTYPE_BOOL, "0", hex("00"), "False"},
        {ZYRTYPE_BOOL, "", hex("00"), "False"},
        {ZYRTYPE_BYTE, "-1", hex("FF"), "-1"},
        {ZYRTYPE_BYTE, "255", hex("FF"), "-1"},
        {ZYRTYPE_BYTE, "127", hex("7F"), "127"},
        {ZYRTYPE_BYTE, "", hex("00"), "0"},
        {ZYRTYPE_SHORT, "-2", host_bytes<std::int16_t>(-2), "-2"},
        {ZYRTYPE_SHORT, "65535", host_bytes<std::int16_t>(-1), "-1"},
        {ZYRTYPE_SHORT, "$7FFF", host_bytes<std::int16_t>(32767), "32767"},
        {ZYRTYPE_INT, "-123456", host_bytes<std::int32_t>(-123456), "-123456"},
        {ZYRTYPE_INT, "2147483647", host_bytes<std::int32_t>(2147483647), "2147483647"},
        {ZYRTYPE_INT64, "9007199254740993", host_bytes<std::int64_t>(9007199254740993LL), "9007199254740993"},
        {ZYRTYPE_INT64, "-9223372036854775808", host_bytes<std::int64_t>(INT64_MIN), "-9223372036854775808"},
        {ZYRTYPE_INT64, "", host_bytes<std::int64_t>(0), "0"},
        {ZYRTYPE_DOUBLE, "1.5", host_bytes(one_and_half), "1.5"},
        {ZYRTYPE_DOUBLE, "", host_bytes(0.0), "0"},
        {ZYRTYPE_TIME, "", host_bytes<std::uint32_t>(0), "1/1/1970"},
        {ZYRTYPE_TIME, "1/2/1970 1:00:05", host_bytes<std::uint32_t>(90005), "1/2/1970 1:00:05"},
        {ZYRTYPE_TIME, "2/7/2106 6:28:15", host_bytes<std::uint32_t>(0xFFFFFFFFu), "2/7/2106 6:28:15"},
        {ZYRTYPE_TIME | kDuration, "1:30:05", host_bytes<std::int32_t>(5405), "1:30:05"},
        {ZYRTYPE_TIME | kDuration, "36", host_bytes<std::int32_t>(129600), "36:00:00"},
        {ZYRTYPE_TIME64, "1/2/1970 1:00:00", host_bytes<std::int64_t>(90000000), "1/2/1970 1:00:00"},
        {ZYRTYPE_TIME64 | kDuration, "0:00:01", host_bytes<std::int64_t>(1000), "0:00:01"},
        {ZYRTYPE_STRING, "abc", hex("61 62 63 00"), "abc"},
        {ZYRTYPE_STRING, "", hex("00"), ""},
        {ZYRTYPE_WSTRING, "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", [] {
             Bytes b;
             // The last character lies above U+FFFF and needs a surrogate pair: 0x1D11E - 0x10000
             // = 0xD11E, whose upper ten bits 0x34 give D834 and lower ten bits 0x11E give DD1E.
             // The closing 0 is the terminator, which is part of the wire form. Declaring u as
             // uint16_t matters, since the literals are ints and host_bytes would otherwise copy
             // more than two bytes for each.
             for (std::uint16_t u : {0x0061, 0x00E9, 0x20AC, 0xD834, 0xDD1E, 0x0000}) {
                 Bytes unit = host_bytes(u);
                 b.insert(b.end(), unit.begin(), unit.end());
             }
             return b;
         }(),
         "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"},
        {ZYRTYPE_WSTRING, "", hex("00 00"), ""},
        {ZYRTYPE_MONEY, "12.5", host_bytes<std::int64_t>(125000), "12.5"},
        {ZYRTYPE_MONEY, "-0.01", host_bytes<std::int64_t>(-100), "-0.01"},
        {ZYRTYPE_DECIMAL, "1.25", host_bytes<std::uint32_t>(dec32_parse("1.25")), "1.25"},
        {ZYRTYPE_DECIMAL, "-0.5000", host_bytes<std::uint32_t>(dec32_from_double(-0.5, 4)), "-0.5000"},
        {ZYRTYPE_DECIMAL, "", host_bytes<std::uint32_t>(0), ""},
        {ZYRTYPE_DECIMAL, "NAN", host_bytes<std::uint32_t>(DEC32_NAN), "NAN"},
        {ZYRTYPE_SHORT | kEnum, "7", host_bytes<std::int16_t>(7), "7"},
        {ZYRTYPE_STRING | kEnum, "7", host_bytes<std::int16_t>(7), "7"},  // an enumeration is always a code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type_word) + " '" + c.text + "'");
        EXPECT_EQ(encode(c.text, c.type_word), c.wire);
        const Decoded d = decode(c.wire, c.type_word);
        EXPECT_EQ(d.text, c.decoded);
        // The count includes terminators: "abc" uses 4 bytes and an empty wide text 2.
        EXPECT_EQ(d.consumed, static_cast<int>(c.wire.size()));
        EXPECT_TRUE(d.success);
    }
}

TEST(WireCodec, TypesWithoutAWireFormWriteAndReadNothing) {
    const Bytes packet = hex("01 02 03 04 05 06 07 08");
    for (std::uint32_t type : {0u, 1u, 8u, 13u, 15u, 17u, 0x7Fu}) {
        SCOPED_TRACE(type);
        // Only the first two bytes are 0xAA and the rest are zero, so the check that nothing was
        // written looks at the first byte.
        std::uint8_t out[8] = {0xAA, 0xAA};
        // Binary data can be decoded but not made from a text, so for it only the writing half is
        // checked.
        if (type != ZYRTYPE_BINARY) {
            const Decoded d = decode(packet, type);
            EXPECT_EQ(d.text, "");
            EXPECT_EQ(d.consumed, 0);
            // A type with no wire form is a success that uses no bytes, not an error. A caller
            // walking through a record can therefore pass over such a field and go on with the
            // next one.
            EXPECT_TRUE(d.success);
        }
        EXPECT_EQ(comp::TextToWireValue(out, sizeof out, "12", type), 0u);
        EXPECT_EQ(out[0], 0xAA);
    }
}

// Values sent in the other byte order, and values only decoded.
TEST(WireCodec, DecodesInTheSendersByteOrder) {
    UserSettings settings(comma_settings());
    // The byte order is a flag, and any nonzero host value has 0 as its opposite.
    const int other = zyr_byte_order() ? 0 : 1;
    const double quarter = -2.25;
    // Binary data starts with a two-byte length in the sender's order: 3 is followed by a, a zero
    // byte and b, so 5 bytes are used and the closing FF is left alone. A duration of 59600 ms is
    // 59.6 s and is rounded to 0:01:00. The count -25569 days plus 43200000 ms is noon of day 0,
    // which is less than one whole day, so the time is shown without a date.
    struct Case {
        std::uint32_t type_word;
        Bytes wire;  // in the other order
        std::string text;
        // Not always the size of wire: the string "hi" ends at its zero after 3 bytes, and the 77
        // behind it belongs to whatever follows.
        int consumed;
    } cases[] = {
        {ZYRTYPE_SHORT, reversed(host_bytes<std::int16_t>(-300)), "-300", 2},
        {ZYRTYPE_INT, reversed(host_bytes<std::int32_t>(-70000)), "-70000", 4},
        {ZYRTYPE_INT64, reversed(host_bytes<std::int64_t>(-5000000000LL)), "-5000000000", 8},
        {ZYRTYPE_DOUBLE, reversed(host_bytes(quarter)), "-2,25", 8},
        {ZYRTYPE_MONEY, reversed(host_bytes<std::int64_t>(15000)), "1,5", 8},
        {ZYRTYPE_DECIMAL, reversed(host_bytes<std::uint32_t>(dec32_parse("3.75"))), "3,75", 4},
        {ZYRTYPE_DECIMAL, reversed(host_bytes<std::uint32_t>(DEC32_NAN)), "NAN", 4},
        {ZYRTYPE_TIME, reversed(host_bytes<std::uint32_t>(86400 + 3600)), "02.01.1970 1:00:00", 4},
        {ZYRTYPE_TIME | kDuration, reversed(host_bytes<std::int32_t>(-3600)), "-1:00:00", 4},
        {ZYRTYPE_TIME64 | kDuration, reversed(host_bytes<std::int64_t>(59600)), "0:01:00", 8},
        {ZYRTYPE_TIME64, reversed(host_bytes<std::int64_t>(-25569LL * 86400000 + 43200000)), "12:00:00", 8},
        {ZYRTYPE_WSTRING, hex(zyr_byte_order() ? "00 41 00 42 00 00" : "41 00 42 00 00 00"), "AB", 6},
        {ZYRTYPE_BINARY, hex(zyr_byte_order() ? "00 03 61 00 62 FF" : "03 00 61 00 62 FF"), std::string("a\0b", 3), 5},
        {ZYRTYPE_STRING, hex("68 69 00 77"), "hi", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type_word);
        const Decoded d = decode(c.wire, c.type_word, other);
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.consumed, c.consumed);
        EXPECT_TRUE(d.success);
    }
}

TEST(WireCodec, ReceivedTextsAreConvertedFromACopy) {
    // The foreign order forces each unit to be swapped before conversion, which is the case where
    // a decoder might be tempted to work in place.
    const int other = zyr_byte_order() ? 0 : 1;
    const Bytes packet = hex(zyr_byte_order() ? "00 78 00 79 00 00" : "78 00 79 00 00 00");
    Bytes received = packet;
    int consumed = 0;
    bool success = false;
    EXPECT_EQ(comp::WireValueToText(received.data(), received.data() + received.size(), ZYRTYPE_WSTRING, consumed,
                                    nullptr, {}, other, success),
              "xy");
    // The received bytes must be unchanged afterwards, so the same packet can be decoded a second
    // time with the same result.
    EXPECT_EQ(received, packet);
}

// A value that does not end within the packet is never read past its end.
TEST(WireCodec, ValuesCutShortByThePacketEndFail) {
    // Numbers lack one or more bytes and texts lack their terminator. In 61 00 00 the last zero is
    // only half of a wide unit, so it does not end the text. Binary data fails both when its
    // two-byte length is incomplete and when the length asks for more than is there, as with 4
    // announced and 3 present.
    struct Case {
        std::uint32_t type_word;
        Bytes bytes;
    } cases[] = {
        {ZYRTYPE_BOOL, {}},
        {ZYRTYPE_SHORT, hex("01")},
        {ZYRTYPE_SHORT | kEnum, hex("01")},
        {ZYRTYPE_INT, hex("01 02 03")},
        {ZYRTYPE_TIME, hex("01 02 03")},
        {ZYRTYPE_DECIMAL, hex("01")},
        {ZYRTYPE_INT64, hex("01 02 03 04 05 06 07")},
        {ZYRTYPE_DOUBLE, hex("01 02 03 04")},
        {ZYRTYPE_TIME64, hex("01")},
        {ZYRTYPE_MONEY, hex("01 02 03 04 05 06 07")},
        {ZYRTYPE_STRING, hex("61 62 63")},
        {ZYRTYPE_STRING, {}},
        {ZYRTYPE_WSTRING, hex("61 00 62")},  // an odd byte, then the end: no zero unit
        {ZYRTYPE_WSTRING, hex("61 00 00")},
        {ZYRTYPE_BINARY, hex("05")},
        {ZYRTYPE_BINARY, zyr_byte_order() ? hex("04 00 61 62 63") : hex("00 04 61 62 63")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type_word);
        // Copied to a block of exactly that size, so ASan sees any read past it.
        auto block = std::make_unique<std::uint8_t[]>(c.bytes.size() + 0);
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // a length of zero.
        if (!c.bytes.empty()) std::memcpy(block.get(), c.bytes.data(), c.bytes.size());
        // Both start with values that the checks below refuse, so the decoder has to set them
        // itself even when it fails.
        int consumed = -1;
        bool success = true;
        const std::string text = comp::WireValueToText(block.get(), block.get() + c.bytes.size(), c.type_word,
                                                       consumed, nullptr, {}, zyr_byte_order(), success);
        EXPECT_EQ(text, "");
        EXPECT_FALSE(success);
        // A failed value uses up all that is left, so a caller stepping on by this count lands on
        // the end of the packet and does not read the remainder as another value.
        EXPECT_EQ(consumed, static_cast<int>(c.bytes.size()));
    }
}

// A code is first looked up in the code table, and its position there is the label's index: 7 in
// {3, 7} is position 1, "Sell". A code that the table lacks is taken as the index itself. An index
// below zero or past the labels fails with an empty text.
TEST(WireCodec, EnumerationCodesFindTheirLabels) {
    const std::vector<std::string> two{"Buy", "Sell"};
    const std::vector<std::string> three{"Day", "Week", "Month"};
    const std::vector<std::string> none;
    const std::vector<std::int16_t> codes_3_7{3, 7};
    const std::vector<std::int16_t> codes_5_9{5, 9};
    const std::vector<std::int16_t> negative{-1, 4};
    std::vector<std::int16_t> long_table(300, 0);
    // Position 254 is the last one searched. The code 40 is found there, but with three labels
    // that index is too large; with 256 labels, further down, it succeeds.
    long_table[254] = 40;
    long_table[255] = 41;  // past the searched positions
    struct Case {
        std::int16_t code;
        // Null and empty are different cases: without a label list the code itself is shown and
        // the decode succeeds, while an empty list has no label for any index and fails.
        const std::vector<std::string>* labels;
        std::span<const std::int16_t> codes;
        std::string text;
        bool success;
    } cases[] = {
        {7, &two, codes_3_7, "Sell", true},
        {3, &two, codes_3_7, "Buy", true},
        {2, &two, {}, "", false},
        {1, &two, {}, "Sell", true},
        {1, &three, codes_5_9, "Week", true},  // not in the table: the code is the index
        {-1, &two, negative, "Buy", true},
        {-1, &two, {}, "", false},
        {0, &none, {}, "", false},
        {40, &three, long_table, "", false},  // position 254: index past the labels
        {41, &three, long_table, "", false},  // not searched: index 41
        {-5, nullptr, codes_3_7, "-5", true},  // no labels: the code itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const Decoded d = decode(host_bytes(c.code), ZYRTYPE_INT | kEnum, zyr_byte_order(), c.labels, c.codes);
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.success, c.success);
        // An enumeration takes two bytes even though the base type here is ZYRTYPE_INT, and it
        // uses them up also when no label is found.
        EXPECT_EQ(d.consumed, 2);
    }
    // Every other label is "x", so "found" proves that the table position 254 was used; taking the
    // code 40 as the index would give "x".
    std::vector<std::string> many(256, "x");
    many[254] = "found";
    const Decoded at_254 = decode(host_bytes<std::int16_t>(40), ZYRTYPE_SHORT | kEnum, zyr_byte_order(), &many,
                                  long_table);
    EXPECT_EQ(at_254.text, "found");
}

TEST(WireCodec, NumbersOutOfRangeAreConversionErrors) {
    UserSettings settings(default_settings());
    // Several rows lie just outside what fits: a short accepts 65535 as an unsigned spelling, so
    // 65536 is the first refused above, and -32769 the first below. "1,5" fails because the
    // decimal separator is a point under these settings.
    struct Case {
        std::uint32_t type_word;
        std::string text;
    } cases[] = {
        {ZYRTYPE_BYTE, "256"},       {ZYRTYPE_BYTE, "-129"},   {ZYRTYPE_BYTE, "x"},
        {ZYRTYPE_SHORT, "65536"},    {ZYRTYPE_SHORT, "-32769"}, {ZYRTYPE_SHORT | kEnum, "70000"},
        {ZYRTYPE_INT, "2147483648"}, {ZYRTYPE_INT, "1.5"},     {ZYRTYPE_INT64, "9223372036854775808"},
        {ZYRTYPE_INT64, "12a"},      {ZYRTYPE_DOUBLE, "1,5"},  {ZYRTYPE_DOUBLE, "1e999"},
        {ZYRTYPE_MONEY, "abc"},      {ZYRTYPE_DECIMAL, "1.2.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::uint8_t out[10];
        // The marker value shows which bytes the failing call touched.
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(comp::TextToWireValue(out, sizeof out, c.text, c.type_word), 0u);
        const std::size_t room = comp::TextToWireValueRoom(c.text, c.type_word);
        // A conversion error returns 0 but still clears the room that the value would have taken,
        // so no stale bytes remain there. Bytes beyond that room keep their marker.
        for (std::size_t i = 0; i < sizeof out; ++i) EXPECT_EQ(out[i], i < room ? 0 : 0xEE) << i;
    }
}

TEST(WireCodec, NothingIsWrittenPastTheCallersBuffer) {
    // The array has one byte more than the size of 3 passed in the first calls, so a write one
    // past the stated end lands in out[3] and is seen.
    std::uint8_t out[4];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(comp::TextToWireValue(out, 3, "abc", ZYRTYPE_STRING), 0u);
    EXPECT_EQ(comp::TextToWireValue(out, 3, "12", ZYRTYPE_INT), 0u);
    EXPECT_EQ(comp::TextToWireValue(out, 4, "ab", ZYRTYPE_WSTRING), 0u);
    // Too little room is refused before anything is written, unlike a conversion error, which
    // clears the field. "abc" needs 4 bytes with its terminator, the int 4 and the wide "ab" 6.
    for (std::uint8_t b : out) EXPECT_EQ(b, 0xEE);
    // An exact fit is accepted: three characters and the terminator fill all 4 bytes.
    EXPECT_EQ(comp::TextToWireValue(out, 4, "abc", ZYRTYPE_STRING), 4u);
    EXPECT_EQ(comp::TextToWireValueRoom("ab", ZYRTYPE_WSTRING), 6u);
    // Room is counted in wide units, not characters: two units for the pair and one for the
    // terminator, each of two bytes.
    EXPECT_EQ(comp::TextToWireValueRoom("\xF0\x9D\x84\x9E", ZYRTYPE_WSTRING), 6u);  // one surrogate pair
}

TEST(WireCodec, UserDecimalSeparatorIsHonoured) {
    UserSettings settings(comma_settings());
    EXPECT_EQ(encode("1,5", ZYRTYPE_DOUBLE), host_bytes(1.5));
    EXPECT_EQ(encode("12,5", ZYRTYPE_MONEY), host_bytes<std::int64_t>(125000));
    // The decimals come from the text after the user's separator.
    EXPECT_EQ(encode("2,500", ZYRTYPE_DECIMAL), host_bytes<std::uint32_t>(dec32_from_double(2.5, 3)));
    // The number of decimals is part of a decimal value, so 2,500 keeps its zeros where 2.5 with
    // one decimal would not.
    EXPECT_EQ(decode(host_bytes<std::uint32_t>(dec32_from_double(2.5, 3)), ZYRTYPE_DECIMAL).text, "2,500");
    // The point is not the decimal separator here, so the text is a conversion error and encode()
    // returns no bytes.
    EXPECT_EQ(encode("1.5", ZYRTYPE_DOUBLE), Bytes{});
}

TEST(WireCodec, BadTimeTextShowsTheErrorAndSendsTheZeroDateTime) {
    UserSettings settings(default_settings());
    BoxRecorder boxes;
    // Day 0 lies 25569 days before 1 January 1970, which makes -2209161600 seconds.
    const std::int64_t zero_seconds = -25569LL * 86400;
    // The count does not fit 32 bits, and the cast keeps its low bits: 4294967296 - 2209161600 =
    // 2085805696. The 64-bit field below holds the full negative value in milliseconds.
    EXPECT_EQ(encode("soon", ZYRTYPE_TIME), host_bytes(static_cast<std::uint32_t>(zero_seconds)));
    EXPECT_EQ(encode("soon", ZYRTYPE_TIME64), host_bytes<std::int64_t>(zero_seconds * 1000));
    // One box for each of the two calls. This is an ASSERT because the lines below index into the
    // list.
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(boxes.texts[0], "'soon' is not valid date/time.");
    EXPECT_EQ(boxes.icons[0], fw::MessageIcon::Error);
    // A bad duration is no error: it is sent as 0.
    EXPECT_EQ(encode("soon", ZYRTYPE_TIME | kDuration), host_bytes<std::uint32_t>(0));
    EXPECT_EQ(boxes.texts.size(), 2u);
}

TEST(WireCodec, DisplayForms) {
    UserSettings settings(default_settings());
    // Money and integers are padded to the decimals asked for, so "12.5" with 2 becomes 12.50,
    // while a double is only rounded: "1.5" with 3 stays as it is, and "2.5" with 0 becomes 3.
    // Text that is not a number, such as a label, passes unchanged.
    struct Case {
        std::string text;
        std::uint32_t type_word;
        // For numbers, an empty default hides a zero, while a default of "-" leaves it as 0.00.
        // For times, the default replaces an empty text or the start of 1970. A duration is
        // replaced when written 0:0:0 but not when written 0:00:00. An empty decimal shows the
        // default.
        std::string default_text;
        int decimals;
        std::string shown;
    } cases[] = {
        {"12.5", ZYRTYPE_MONEY, "-", 2, "12.50"},
        {"0", ZYRTYPE_MONEY, "", 2, ""},
        {"0", ZYRTYPE_MONEY, "-", 2, "0.00"},
        {"0", ZYRTYPE_INT, "0", 0, "0"},
        {"1234", ZYRTYPE_INT64, "", 0, "1234"},
        {"-7", ZYRTYPE_BYTE, "", 1, "-7.0"},
        {"5", ZYRTYPE_SHORT | kEnum, "", 2, "5"},
        {"Sell", ZYRTYPE_SHORT | kEnum, "", 2, "Sell"},
        {"abc", ZYRTYPE_INT, "-", 0, "abc"},
        {"", ZYRTYPE_INT, "-", 0, ""},
        {"1.23456", ZYRTYPE_DOUBLE, "x", 2, "1.23"},
        {"1.5", ZYRTYPE_DOUBLE, "x", 3, "1.5"},
        {"2.5", ZYRTYPE_DOUBLE, "x", 0, "3"},
        {"0", ZYRTYPE_DOUBLE, "", 3, ""},
        {"0:0:0", ZYRTYPE_TIME | kDuration, "none", 0, "none"},
        {"0:00:00", ZYRTYPE_TIME | kDuration, "none", 0, "0:00:00"},
        {"1/2/1970 1:00:00", ZYRTYPE_TIME | kDateOnly, "-", 0, "1/2/1970"},
        {"1/1/1970", ZYRTYPE_TIME64 | kDateOnly, "-", 0, "-"},
        {"", ZYRTYPE_TIME, "-", 0, "-"},
        {"1/1/1970", ZYRTYPE_TIME, "", 0, ""},
        {"1/2/1970 1:00:00", ZYRTYPE_TIME64, "-", 0, "1/2/1970 1:00:00"},
        {"", ZYRTYPE_DECIMAL, "n/a", 2, "n/a"},
        {"", ZYRTYPE_DECIMAL, "", 2, ""},
        {"1.5", ZYRTYPE_DECIMAL, "n/a", 2, "1.5"},
        {"text", ZYRTYPE_STRING, "-", 2, "text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " " + std::to_string(c.type_word));
        EXPECT_EQ(comp::FormatWireValueText(c.text, c.type_word, c.default_text, c.decimals), c.shown);
    }
}

// Integer fields show their number through the pattern "0": whatever the text's form,
// the display is what that pattern makes of the number read from it.
TEST(WireCodec, IntegerDisplayFormsAreThePatternsOfTheirNumbers) {
    // The list mixes odd spellings with values around 2^53 = 9007199254740992. From there on a
    // double cannot hold every integer, so 9007199254740993 may be shown as a neighbouring number,
    // and the test expects just that.
    const char* texts[] = {"0",     "7",   "-7",  "1234567",          "-2147483648",      "2147483647",
                           "007",   "-0",  "+5",  " 12",              "1e3",              "12,5",
                           "99999999999999", "9007199254740992", "-9007199254740992", "9007199254740993",
                           "123456789012345678"};
    for (const bool comma : {false, true}) {
        UserSettings settings(comma ? comma_settings() : default_settings());
        // Read after the settings are in place, so that the expectation uses the same separators
        // as the function under test.
        const fw::FormatSettings f = fw::user_format_settings();
        for (const char* text : texts)
            for (const std::uint32_t type : {ZYRTYPE_BYTE, ZYRTYPE_SHORT, ZYRTYPE_INT, ZYRTYPE_INT64, ZYRTYPE_DOUBLE})
                for (const char* default_text : {"", "0"}) {
                    SCOPED_TRACE(std::string(text) + " type " + std::to_string(type) + " default '" + default_text +
                                 "'" + (comma ? " comma" : ""));
                    double value = 0;
                    // A text that cannot be read as a number is expected back unchanged. Whether
                    // "12,5" is such a text depends on the decimal separator of the current pass.
                    std::string want = text;
                    if (fw::TryStrToFloat(text, value, f))
                        want = *default_text == 0 && value == 0 ? "" : fw::FormatFloat("0", value, f);
                    EXPECT_EQ(comp::FormatWireValueText(text, type, default_text, 0), want);
                }
    }
}

TEST(WireCodec, DisplayFormsUseTheUserDecimalSeparator) {
    UserSettings settings(comma_settings());
    EXPECT_EQ(comp::FormatWireValueText("12,5", ZYRTYPE_MONEY, "-", 2), "12,50");
    EXPECT_EQ(comp::FormatWireValueText("02.01.1970 3:00:00", ZYRTYPE_TIME | kDateOnly, "", 0), "02.01.1970");
}

TEST(WireCodec, DisplayFormOfABadTimeTextShowsTheError) {
    UserSettings settings(default_settings());
    BoxRecorder boxes;
    // The text comes back as it was, not as the default "-", and the error box appears as well.
    EXPECT_EQ(comp::FormatWireValueText("later", ZYRTYPE_TIME, "-", 0), "later");
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "'later' is not valid date/time.");
}

// A record of several values decodes value after value.
TEST(WireCodec, ARecordDecodesValueAfterValue) {
    UserSettings settings(default_settings());
    // ZYRTYPE_NONE adds no bytes, so it checks that a field without a wire form does not shift the
    // values behind it.
    const std::uint32_t words[] = {ZYRTYPE_STRING, ZYRTYPE_INT, ZYRTYPE_BOOL, ZYRTYPE_NONE, ZYRTYPE_WSTRING,
                                   ZYRTYPE_DECIMAL};
    // Each text is already in the form that decoding gives, "True" rather than "yes", so the same
    // array serves as input and as expectation.
    const std::string texts[] = {"EURUSD", "-42", "True", "", "Kč", "1.0825"};
    Bytes record;
    for (std::size_t i = 0; i < std::size(words); ++i) {
        const Bytes one = encode(texts[i], words[i]);
        record.insert(record.end(), one.begin(), one.end());
    }
    // Taken only once the record is complete, because inserting can move the vector's memory and
    // leave earlier pointers dangling.
    const std::uint8_t* p = record.data();
    const std::uint8_t* end = p + record.size();
    for (std::size_t i = 0; i < std::size(words); ++i) {
        int consumed = 0;
        bool success = false;
        EXPECT_EQ(comp::WireValueToText(p, end, words[i], consumed, nullptr, {}, zyr_byte_order(), success), texts[i]);
        EXPECT_TRUE(success);
        // The consumed count is the sole link between one value and the next. Here the steps are
        // 7, 4, 1, 0, 6 and 4 bytes, 22 in all.
        p += consumed;
    }
    EXPECT_EQ(p, end);
}

}  // namespace
