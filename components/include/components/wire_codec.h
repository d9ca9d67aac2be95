// The wire value codec: typed values as packets carry them (a payload without its type
// byte, in the sender's byte order) to and from the texts that the in-memory tables keep
// and the grids show. Free functions without state; number and date texts follow the
// user's format settings (fw::user_format_settings()).
//
// A field's or key's TypeWord is its table-structure flag byte times 0x10000 plus the
// wire type byte; the codec reads the bits below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace comp {

inline constexpr std::uint32_t kWireTypeMask = 0x7F;         // ZYRTYPE_NONE .. ZYRTYPE_DECIMAL
inline constexpr std::uint32_t kWireEnumeration = 0x80;      // a 16-bit code whatever the type says
inline constexpr std::uint32_t kWireDateOnly = 0x40000;      // a time shown as its date
inline constexpr std::uint32_t kWireDuration = 0x80000;      // a time that is a length of time

// The server's 8-bit texts (STRING values) are in its code page, which is the system's
// ANSI code page (the server and its clients run on machines of one language); the
// tables keep them as UTF-8. A character the code page lacks is sent as its replacement.
std::string ServerTextToUtf8(std::string_view bytes);
std::string Utf8ToServerText(std::string_view text);

// ZYRTYPE_SHORT for an enumeration, else the low seven bits.
int EffectiveWireType(std::uint32_t type_word);

// The display text of the value that starts at value; nothing at or after end is read.
//
// consumed gets the bytes the value takes in the packet. A value that does not end
// before end (a text without its terminator, a counted byte string longer than what
// remains, a fixed-size value cut short) gives an empty text, success false and
// consumed = the bytes left up to end, so a caller walking a record stops at its end.
//
// Enumerations: with labels given, the code is looked up in the first 255 codes (its
// position is the label's index; a code not there, or no codes at all, is itself the
// index); no label at that index gives an empty text and success false. Without labels
// the text is the code in decimal. Otherwise success is true.
//
// Texts: STRING from the server's code page; WSTRING converted to UTF-8 from a copy (the packet is
// never changed); BINARY the counted bytes unchanged (an unsigned 16-bit count).
std::string WireValueToText(const std::uint8_t* value, const std::uint8_t* end, std::uint32_t type_word,
                            int& consumed, const std::vector<std::string>* labels,
                            std::span<const std::int16_t> codes, int sender_flag, bool& success);

// The bytes TextToWireValue writes for text (0 for types without a wire form).
std::size_t TextToWireValueRoom(std::string_view text, std::uint32_t type_word);

// Writes the wire form of text, in host order, into out (capacity bytes) and answers
// the bytes written. 0 for types without a wire form (NONE, BINARY, GRAPHIC, 0, 8, 17
// and above); 0 with the value's bytes zeroed after a conversion error (not a number,
// a BYTE outside -128..255, a SHORT or enumeration code outside -32768..65535), and 0
// with nothing written when the wire form needs more than capacity bytes.
// A time text that is no date or time shows the date helpers' error box and is sent as
// the zero date-time (1899-12-30).
std::size_t TextToWireValue(std::uint8_t* out, std::size_t capacity, std::string_view text,
                            std::uint32_t type_word);

// The display form of a field's text, default_text being what stands for an empty
// value: integers and money in the pattern "0" or "0." and decimals zeros, doubles in
// "0." and decimals '#' (with an empty default_text a value of 0 shows as an empty
// text); a time at the 1970 epoch (or the duration "0:0:0") as default_text, a
// date-only time as its date; an empty packed decimal as default_text. Enumerations,
// texts and texts that do not convert come back unchanged.
std::string FormatWireValueText(std::string_view text, std::uint32_t type_word, std::string_view default_text,
                                int decimals);

}  // namespace comp
