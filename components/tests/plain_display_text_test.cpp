// Strings and integers decoded straight to their display text give what the way of the
// texts gives (the decoded text, then its display form), in either byte order; every
// other value is left to the texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../src/table_values.h"
#include "zyr/byteorder.h"
#include "zyr/value.h"

namespace {

namespace tv = comp::table_values;

std::string texts_way(const std::vector<std::uint8_t>& wire, std::uint32_t type, const std::string& default_text,
                      int decimals, int order) {
    tv::Decoded d;
    EXPECT_TRUE(tv::DecodeValue(wire.data(), int(wire.size()), type, nullptr, nullptr, 0, order, d));
    return tv::FormatText(d.text, type, default_text, decimals);
}

std::vector<std::uint8_t> int_wire(std::int32_t value, int order) {
    const std::uint32_t raw = zyr_swap32(static_cast<std::uint32_t>(value), order);
    std::vector<std::uint8_t> wire(4);
    std::memcpy(wire.data(), &raw, 4);
    return wire;
}

TEST(PlainDisplayText, MatchesTheTextsWay) {
    const int host = zyr_byte_order();
    struct Case {
        std::vector<std::uint8_t> (*wire)(int order);
        std::uint32_t type;
        const char* default_text;
        int decimals;
    } cases[] = {
        {[](int) { return std::vector<std::uint8_t>{'1', '.', '0', '1', '2', '3', 0}; }, ZYRTYPE_STRING, "", 0},
        {[](int) { return std::vector<std::uint8_t>{0}; }, ZYRTYPE_STRING, "n/a", 0},
        {[](int) { return std::vector<std::uint8_t>{'0', 0, 'x'}; }, ZYRTYPE_STRING, "", 4},
        {[](int o) { return int_wire(1234567, o); }, ZYRTYPE_INT, "", 0},
        {[](int o) { return int_wire(-42, o); }, ZYRTYPE_INT, "", 0},
        {[](int o) { return int_wire(0, o); }, ZYRTYPE_INT, "", 0},
        {[](int o) { return int_wire(0, o); }, ZYRTYPE_INT, "0", 0},
        {[](int o) { return int_wire(INT32_MIN, o); }, ZYRTYPE_INT, "", -1},
        {[](int o) { return int_wire(INT32_MAX, o); }, ZYRTYPE_INT, "", 0},
    };
    for (const int order : {host, 1 - host}) {
        for (const Case& c : cases) {
            const std::vector<std::uint8_t> wire = c.wire(order);
            std::string text = "before";
            const int consumed =
                tv::PlainDisplayText(wire.data(), int(wire.size()), c.type, c.default_text, c.decimals, order, text);
            ASSERT_GT(consumed, 0) << c.type;
            EXPECT_EQ(text, texts_way(wire, c.type, c.default_text, c.decimals, order)) << c.type;
            EXPECT_EQ(consumed, zyr_val_wire_size(c.type, wire.data(), int(wire.size()), order));
        }
    }
}

TEST(PlainDisplayText, LeavesOtherValuesToTheTexts) {
    const int host = zyr_byte_order();
    const std::vector<std::uint8_t> unterminated{'1', '2'};
    const std::vector<std::uint8_t> four = int_wire(7, host);
    struct Case {
        const std::vector<std::uint8_t>* wire;
        int available;
        std::uint32_t type;
        int decimals;
    } cases[] = {
        {&unterminated, 2, ZYRTYPE_STRING, 0},             // no end inside the packet
        {&four, 3, ZYRTYPE_INT, 0},                        // cut short
        {&four, 4, ZYRTYPE_INT, 2},                        // decimals shape the display
        {&four, 4, ZYRTYPE_INT | tv::kEnumBit, 0},         // an enumeration's label
        {&four, 4, ZYRTYPE_SHORT, 0},                      // other types keep their way
        {&four, 4, ZYRTYPE_TIME, 0},
    };
    for (const Case& c : cases) {
        std::string text = "kept";
        EXPECT_EQ(tv::PlainDisplayText(c.wire->data(), c.available, c.type, "", c.decimals, host, text), 0) << c.type;
        EXPECT_EQ(text, "kept");
    }
}

// A text's wire size is where its zero is, wherever that falls in the words the measure
// reads, among bytes that look like zeros to a word-wide test (0x01, 0x80, 0x81, 0xFF);
// none when the zero lies past what is available, a byte past it included.
TEST(PlainDisplayText, TextWireSizeFindsTheFirstZero) {
    const std::uint8_t fillers[] = {'7', 0x01, 0x80, 0x81, 0xFF};
    for (const std::uint8_t filler : fillers) {
        for (int length = 0; length <= 40; ++length) {
            // A second zero after the first: the first one ends the text.
            std::vector<std::uint8_t> wire(static_cast<std::size_t>(length) + 10, filler);
            wire[static_cast<std::size_t>(length)] = 0;
            wire[static_cast<std::size_t>(length) + 3] = 0;
            for (int available = 0; available <= int(wire.size()); ++available) {
                const int expected = available > length ? length + 1 : 0;
                EXPECT_EQ(tv::TextWireSize(wire.data(), available), expected)
                    << "filler " << int(filler) << ", length " << length << ", available " << available;
            }
        }
    }
}

}  // namespace
