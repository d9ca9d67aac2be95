// The value conversions a table definition needs, bounded by the bytes that remain in the
// packet: every decode first measures the value's wire form against what is left, so a
// value that does not end inside the packet is refused before any byte of it is read.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace comp::table_values {

// Bits of a field's or key's type word.
inline constexpr std::uint32_t kTypeMask = 0x7F;
inline constexpr std::uint32_t kEnumBit = 0x80;
inline constexpr std::uint32_t kDateOnlyBit = 0x40000;
inline constexpr std::uint32_t kDurationBit = 0x80000;

// The type the value travels as: a 16-bit code for an enumeration, else the base type.
int EffectiveType(std::uint32_t type_word);
// 1..16 without 8: the types that a structure or key may name.
bool IsKnownType(int type);
// Whether a field of the type has bytes on the wire (none for unknown types, NONE and
// GRAPHIC): a record's values take up exactly those.
bool HasWireForm(int type);

struct Decoded {
    std::string text;
    int consumed = 0;        // bytes of the wire form
    bool converted = true;   // false: an enumeration code without a label
};

// Decodes the value at data (available bytes left) sent in sender_order. labels/codes
// (may be null) are an enumeration's labels and their codes (the first code_count of
// them are searched, at most 255). False when the value's wire form does not end within
// available: nothing is decoded then.
bool DecodeValue(const std::uint8_t* data, int available, std::uint32_t type_word,
                 const std::vector<std::string>* labels, const std::uint16_t* codes, int code_count,
                 int sender_order, Decoded& out);

// The value a date (date_only) or date-time field comes to hold from a TIME value by
// way of its text: DecodeValue's text, FormatText's display form of it and the field's
// reading of that, in the user's settings. Computed without the texts, for a caller that
// knows the user's settings lose nothing of them but the milliseconds
// (fw::DateTimeTextKeepsSeconds). nullopt for the zero time (which shows the default
// text) and a value cut short: the caller then takes the texts' way.
std::optional<double> TimeFieldValue(const std::uint8_t* data, int available, int sender_order, bool date_only);

// The display text a string or integer value comes to, into text: DecodeValue's text with
// FormatText's display form of it, made without the intermediate texts, for the types
// whose display form is the decoded text itself (a string; an integer of a field without
// decimals, "" for a zero without a default text). Gives the bytes of the wire form; 0,
// text untouched, for every other type, an enumeration and a value that does not end
// within available: the caller then takes the texts' way, which also reports those.
int PlainDisplayText(const std::uint8_t* data, int available, std::uint32_t type_word, const std::string& default_text,
                     int decimals, int sender_order, std::string& text);
// The same text as a view into the packet or into the digits.
struct PlainText {
    std::string_view text;
    char digits[16];
    std::string converted;  // a text beyond ASCII, from the server's code page
};
int PlainDisplayTextView(const std::uint8_t* data, int available, std::uint32_t type_word,
                         const std::string& default_text, int decimals, int sender_order, PlainText& out);

// The bytes a STRING value's wire form takes (its zero included), as zyr_val_wire_size
// gives them; 0 when it does not end within available. Inline for the walks over every
// value of a group.
inline int TextWireSize(const std::uint8_t* data, int available) {
    // A record's texts are mostly shorter than a word or two (prices, names): their zero
    // is found a word at a time, without a call; a longer text's by memchr.
    int at = 0;
    for (; at + 8 <= available && at < 16; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + at, sizeof word);
        const std::uint64_t zeros = (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
        if (zeros != 0) {
            // Only a byte above a zero byte may be flagged wrongly: on a little-endian machine
            // the lowest flag is the first zero in memory.
            if constexpr (std::endian::native == std::endian::little) return at + std::countr_zero(zeros) / 8 + 1;
            for (int k = 0; k < 8; ++k)
                if (data[at + k] == 0) return at + k + 1;
        }
    }
    const void* end = available > at ? std::memchr(data + at, 0, static_cast<std::size_t>(available - at)) : nullptr;
    return end == nullptr ? 0 : static_cast<int>(static_cast<const std::uint8_t*>(end) - data) + 1;
}

// The wire form (host order) of text for the type word; empty for types without one and
// after a conversion error (ok false then).
std::vector<std::uint8_t> EncodeText(std::string_view text, std::uint32_t type_word, bool* ok = nullptr);

// The display form of a decoded text for a field (its default text and decimals).
std::string FormatText(const std::string& text, std::uint32_t type_word, const std::string& default_text,
                       int decimals);

}  // namespace comp::table_values
