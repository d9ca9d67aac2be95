/*
 * Converts single values between wire bytes and UTF-8 text, and turns such a text into its display
 * form. Reading measures the value first and decodes it only when it ends within the bytes given;
 * writing computes the room the value needs, then encodes it in host order. All three directions
 * choose their case by the effective type, so an enumeration travels as a 16-bit code. Conversion
 * exceptions stop at the public functions, which fall back to an empty text, zeroed output or the
 * unchanged text. Floating, money and decimal texts follow the shared user format settings, so
 * they must be read back under the same settings.
 */
#include "components/wire_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>

#include "components/wire_time.h"
#include "packet_reader.h"
#include "fw/text_forms.h"
#include "fw/dates.h"
#include "zyr/byteorder.h"
#include "zyr/decimal.h"
#include "zyr/value.h"
#include "fw/ascii_case.h"
#include "fw/code_page.h"
#include "fw/utf16.h"

namespace comp {
namespace {

// Enumeration codes past this position are never searched.
constexpr std::size_t kSearchedCodes = 255;

// The text up to its first zero byte, as UTF-16 units (no terminator). Unpaired
// surrogates and malformed UTF-8 become U+FFFD, so every text converts.
std::u16string wire_units(std::string_view text) { return fw::Utf8ToUtf16(text.substr(0, text.find('\0'))); }

// ---- Reading a value --------------------------------------------------------------

int fixed_wire_size(int type) {
    // Zero stands both for types without a wire form and for those whose length depends on the
    // data; WireValueToText tells the two apart with its counted flag.
    switch (type) {
        case ZYRTYPE_BOOL:
        case ZYRTYPE_BYTE: return 1;
        case ZYRTYPE_SHORT: return 2;
        case ZYRTYPE_INT:
        case ZYRTYPE_TIME:
        case ZYRTYPE_DECIMAL: return 4;
        case ZYRTYPE_INT64:
        case ZYRTYPE_DOUBLE:
        case ZYRTYPE_TIME64:
        case ZYRTYPE_MONEY: return 8;
        default: return 0;
    }
}

// Bytes the value takes, or -1 when it does not end within the bytes there are.
int wire_size(int type, const PacketReader& in) {
    const int size = zyr_val_wire_size(type, in.here(), in.remaining(), in.order());
    // A measured size of 0 is refused too, so decode can rely on at least one byte.
    return size > 0 && size <= in.remaining() ? size : -1;
}

// A code found in codes selects the label at its position; a code not found is itself taken as the
// label index. With codes 10, 20 and labels A, B, code 20 gives B, code 1 also gives B, and code 7
// clears success. Without labels the number itself is the text.
std::string enumeration_text(std::int16_t code, const std::vector<std::string>* labels,
                             std::span<const std::int16_t> codes, bool& success) {
    if (labels == nullptr) return fw::IntToStr(code);
    std::int64_t index = code;
    const auto searched = codes.first(std::min(codes.size(), kSearchedCodes));
    if (const auto found = std::find(searched.begin(), searched.end(), code); found != searched.end())
        index = found - searched.begin();
    // The comparison is signed, so a negative code that was not found fails here instead of
    // wrapping to a large index.
    if (index >= 0 && index < static_cast<std::int64_t>(labels->size())) return (*labels)[static_cast<std::size_t>(index)];
    success = false;
    return {};
}

std::string decimal_text(dec32 word, const fw::FormatSettings& settings) {
    // Zero becomes the empty text, which encode turns back into a zero word and display_form may
    // replace with the default text.
    if (word == 0) return {};
    // Not a number stays so in its text: read as 0 it would pass for a price of 0.
    if (word == DEC32_NAN) return "NAN";
    char buffer[DEC32_TEXT_SIZE];
    std::string text = dec32_format(word, buffer);
    // The separator must be the user's before the check below, which parses under the same
    // settings.
    if (settings.decimal_separator != '.') std::replace(text.begin(), text.end(), '.', settings.decimal_separator);
    double ignored;
    // Only whether the text parses matters here; the parsed value is dropped, and a text that is
    // no number becomes "0".
    if (!fw::TryStrToFloat(text, ignored, settings)) return "0";
    return text;
}

// The reader is taken by value, so reading moves only this copy. size must be the measured size of
// the value, since the STRING case relies on it. Exceptions are left to WireValueToText.
std::string decode(int type, PacketReader in, int size, std::uint32_t type_word, bool enumeration,
                   const std::vector<std::string>* labels, std::span<const std::int16_t> codes, bool& success) {
    const bool duration = (type_word & kWireDuration) != 0;
    switch (type) {
        case ZYRTYPE_BOOL: return in.here()[0] != 0 ? "True" : "False";
        // The byte is read as signed: 200 on the wire gives "-56".
        case ZYRTYPE_BYTE: return fw::IntToStr(static_cast<std::int8_t>(in.here()[0]));
        case ZYRTYPE_SHORT: {
            const auto code = static_cast<std::int16_t>(in.u16());
            return enumeration ? enumeration_text(code, labels, codes, success) : fw::IntToStr(code);
        }
        case ZYRTYPE_INT: return fw::IntToStr(static_cast<std::int32_t>(in.u32()));
        case ZYRTYPE_INT64: return fw::IntToStr(static_cast<std::int64_t>(in.u64()));
        case ZYRTYPE_DOUBLE:
            // The raw bits are passed on together with the sender's order, and the conversion
            // function applies it; the time cases below do the same.
            return fw::FloatToStr(WireToDouble(in.raw<std::uint64_t>(), in.order()), *fw::shared_user_format_settings());
        case ZYRTYPE_TIME: {
            const fw::DateTime value = WireSecondsToDateTime(in.raw<std::uint32_t>(), in.order(), duration);
            return duration ? FormatHms(value) : DateOrTimeText(value);
        }
        case ZYRTYPE_TIME64: {
            const fw::DateTime value = WireMillisecondsToDateTime(in.raw<std::uint64_t>(), in.order(), duration);
            return duration ? FormatHms(value) : DateOrTimeText(value);
        }
        case ZYRTYPE_STRING:
            // The measured size counts the closing zero, which is not part of the text.
            return ServerTextToUtf8(std::string_view(reinterpret_cast<const char*>(in.here()), static_cast<std::size_t>(size) - 1));
        case ZYRTYPE_WSTRING: {
            // Converted from a copy: the received packet stays as it came.
            std::u16string units;
            // Stops at the zero unit or when the reader runs out, so a missing terminator cannot
            // keep the loop going.
            for (std::uint16_t unit = in.u16(); unit != 0 && !in.failed(); unit = in.u16()) units += char16_t(unit);
            return fw::Utf16ToUtf8(units);
        }
        case ZYRTYPE_BINARY: {
            // The length comes first, and reading it moves here() on to the content. The bytes are
            // returned as they are, zeros included and without a code page conversion.
            const std::uint16_t length = in.u16();
            return std::string(reinterpret_cast<const char*>(in.here()), length);
        }
        case ZYRTYPE_MONEY: {
            const auto money = static_cast<zyr_money>(in.u64());
            return fw::FloatToStr(zyr_money_to_double(money), *fw::shared_user_format_settings());
        }
        case ZYRTYPE_DECIMAL: return decimal_text(in.u32(), *fw::shared_user_format_settings());
        default: return {};
    }
}

// ---- Writing a value --------------------------------------------------------------

template <typename T>
std::size_t put(std::uint8_t* out, T value) {
    // Copied bytewise because out need not be aligned for T. The returned size becomes encode's
    // result.
    std::memcpy(out, &value, sizeof value);
    return sizeof value;
}

// An integer text in lo..hi; raises ConvertError otherwise.
std::int64_t integer_in(std::string_view text, std::int64_t lo, std::int64_t hi) {
    // The ranges passed in cover the signed and the unsigned spelling of a width: for a byte, "-1"
    // and "255" both pass and store the same bits.
    const std::int64_t v = fw::StrToInt64(text);
    if (v < lo || v > hi) throw fw::ConvertError("'" + std::string(text) + "' is out of range");
    return v;
}

// Characters after the first decimal separator.
int decimals_of(std::string_view text, char separator) {
    // Trailing zeros count: "1.250" gives 3.
    const std::size_t at = text.find(separator);
    return at == std::string_view::npos ? 0 : static_cast<int>(text.size() - at - 1);
}

// out must have the room TextToWireValueRoom gives for the same text and type word, as nothing
// here checks a capacity. A text that does not convert throws, and TextToWireValue handles that.
// For numbers an empty text means zero.
std::size_t encode(std::uint8_t* out, int type, std::string_view text, std::uint32_t type_word) {
    // Held in a local so that the reference below stays valid for the whole call.
    const auto shared_settings = fw::shared_user_format_settings();
    const fw::FormatSettings& settings = *shared_settings;
    const bool duration = (type_word & kWireDuration) != 0;
    switch (type) {
        case ZYRTYPE_BOOL: {
            const std::string lower = fw::AsciiLowerCase(text);
            // Any text other than empty, "0" or "false" in either case counts as true, even "no".
            return put<std::uint8_t>(out, lower.empty() || lower == "0" || lower == "false" ? 0 : 1);
        }
        case ZYRTYPE_BYTE:
            return put(out, static_cast<std::uint8_t>(text.empty() ? 0 : integer_in(text, -128, 255)));
        case ZYRTYPE_SHORT:
            return put(out, static_cast<std::uint16_t>(text.empty() ? 0 : integer_in(text, -32768, 65535)));
        case ZYRTYPE_INT: return put(out, text.empty() ? std::int32_t{0} : fw::StrToInt(text));
        case ZYRTYPE_INT64: return put(out, text.empty() ? std::int64_t{0} : fw::StrToInt64(text));
        case ZYRTYPE_DOUBLE: return put(out, text.empty() ? 0.0 : fw::StrToFloat(text, settings));
        case ZYRTYPE_TIME: {
            std::uint32_t seconds;
            DateTimeToWireSeconds(seconds, duration ? ParseHms(text) : fw::ParseDateTimeText(text), duration);
            return put(out, seconds);
        }
        case ZYRTYPE_TIME64: {
            std::int64_t ms;
            DateTimeToWireMilliseconds(ms, duration ? ParseHms(text) : fw::ParseDateTimeText(text), duration);
            return put(out, ms);
        }
        case ZYRTYPE_STRING: {
            // The text ends at its first zero byte; without one, find gives npos and min takes the
            // whole length. TextToWireValueRoom has to cut in the same way, or the copy would not
            // match the room.
            const std::string body = Utf8ToServerText(text.substr(0, std::min(text.size(), text.find('\0'))));
            std::memcpy(out, body.data(), body.size());
            out[body.size()] = 0;
            return body.size() + 1;
        }
        case ZYRTYPE_WSTRING: {
            std::u16string units = wire_units(text);
            units += char16_t(0);
            std::memcpy(out, units.data(), units.size() * 2);
            return units.size() * 2;
        }
        case ZYRTYPE_MONEY:
            return put(out, text.empty() ? zyr_money{0} : zyr_money_from_double(fw::StrToFloat(text, settings)));
        case ZYRTYPE_DECIMAL: {
            if (text.empty()) return put(out, dec32{0});
            if (text == "NAN") return put(out, dec32{DEC32_NAN});  // as it came
            const double value = fw::StrToFloat(text, settings);
            // The number of decimals comes from the text as written, so "1.50" is passed on as 1.5
            // with two decimals.
            return put(out, dec32_from_double(value, decimals_of(text, settings.decimal_separator)));
        }
        default: return 0;
    }
}

// The value of an integer text in the form IntToStr gives ("-" and digits, no leading
// zero), small enough to be a double exactly; nullopt for any other text.
std::optional<std::int64_t> plain_integer(std::string_view text) {
    constexpr std::int64_t kExactInDouble = std::int64_t(1) << 53;
    const std::string_view digits = !text.empty() && text[0] == '-' ? text.substr(1) : text;
    // Sixteen digits are enough for 2^53 and keep the sum below from overflowing. "007", "-0" and
    // a lone "-" are turned away here, while "0" passes.
    if (digits.empty() || digits.size() > 16 || (digits[0] == '0' && (digits.size() > 1 || text.size() > 1)))
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > kExactInDouble) return std::nullopt;
    return text[0] == '-' ? -value : value;
}

// The display form of a non-enumeration field's text; conversion errors reach the caller.
std::string display_form(std::string_view text, std::uint32_t type_word, std::string_view default_text, int decimals) {
    // Enumerations never get here, since FormatWireValueText returns their text first, so this is
    // the base type.
    const int type = EffectiveWireType(type_word);
    const auto number = [&](char digit) {
        // An integer in its own plain form, as the wire's integers come, is its own display
        // form (the pattern "0" prints it digit for digit): no round through a double.
        if (decimals <= 0) {
            if (const std::optional<std::int64_t> plain = plain_integer(text)) {
                // A zero is shown blank only when the field has no default text; with one, it
                // stays "0".
                if (default_text.empty() && *plain == 0) return std::string();
                return std::string(text);
            }
        }
        // Reached with decimals to show, or with a text that is not a plain integer, such as "1.5"
        // or one beyond 2^53.
        const auto shared_settings = fw::shared_user_format_settings();
        const fw::FormatSettings& settings = *shared_settings;
        std::string pattern = "0";
        // The digit decides how the decimals are padded: two decimals make the pattern "0.00" for
        // money and integers, and "0.##" for doubles.
        if (decimals > 0) pattern += "." + std::string(static_cast<std::size_t>(decimals), digit);
        double value;
        // A text that is no number is shown as it is.
        if (!fw::TryStrToFloat(text, value, settings)) return std::string(text);
        if (default_text.empty() && value == 0) return std::string();
        return fw::FormatFloat(pattern, value, settings);
    };
    switch (type) {
        case ZYRTYPE_BYTE:
        case ZYRTYPE_SHORT:
        case ZYRTYPE_INT:
        case ZYRTYPE_INT64:
        case ZYRTYPE_MONEY: return number('0');
        case ZYRTYPE_DOUBLE: return number('#');
        case ZYRTYPE_TIME:
        case ZYRTYPE_TIME64: {
            // A zero duration is recognised by this exact text, so it depends on the form in which
            // durations are written.
            if ((type_word & kWireDuration) != 0) return text == "0:0:0" ? std::string(default_text) : std::string(text);
            const fw::DateTime value = fw::ParseDateTimeText(text);
            // The start of 1970 is the zero time on the wire and stands for no value, hence the
            // default text.
            if (value == fw::Epoch1970) return std::string(default_text);
            // Dropping the fraction removes the time of day and leaves the day.
            if ((type_word & kWireDateOnly) != 0)
                return fw::DateToStr(std::trunc(value), *fw::shared_user_format_settings());
            return std::string(text);
        }
        case ZYRTYPE_DECIMAL:
            // The decimals are not applied here: a decimal's text already carries its own. An
            // empty text is a zero word, see decimal_text.
            return !default_text.empty() && text.empty() ? std::string(default_text) : std::string(text);
        default: return std::string(text);
    }
}

}  // namespace

std::string ServerTextToUtf8(std::string_view bytes) { return fw::SystemCodePage().ToUtf8(bytes); }

std::string Utf8ToServerText(std::string_view text) { return fw::SystemCodePage().FromUtf8(text); }

int EffectiveWireType(std::uint32_t type_word) {
    // The enumeration bit wins over whatever base type the low bits name.
    return (type_word & kWireEnumeration) != 0 ? ZYRTYPE_SHORT : static_cast<int>(type_word & kWireTypeMask);
}

std::string WireValueToText(const std::uint8_t* value, const std::uint8_t* end, std::uint32_t type_word,
                            int& consumed, const std::vector<std::string>* labels,
                            std::span<const std::int16_t> codes, int sender_flag, bool& success) {
    success = true;
    consumed = 0;
    const int type = EffectiveWireType(type_word);
    const bool counted = type == ZYRTYPE_STRING || type == ZYRTYPE_WSTRING || type == ZYRTYPE_BINARY;
    if (fixed_wire_size(type) == 0 && !counted) return {};  // NONE, GRAPHIC and codes without a wire form
    // A null value or an end that is not past it counts as no bytes, and the measuring then fails.
    const std::size_t available = value != nullptr && end > value ? static_cast<std::size_t>(end - value) : 0;
    const PacketReader in(value, static_cast<int>(std::min<std::size_t>(available, 0x7FFFFFFF)), sender_flag);
    const int size = wire_size(type, in);
    if (size < 0) {
        // A value cut short uses up all that is left, so a caller advancing by consumed lands at
        // the end and not inside the broken value.
        consumed = static_cast<int>(std::min<std::size_t>(available, 0x7FFFFFFF));
        success = false;
        return {};
    }
    // Set before decoding, so the caller can step over the value even when its conversion throws.
    consumed = size;
    try {
        return decode(type, in, size, type_word, (type_word & kWireEnumeration) != 0, labels, codes, success);
    } catch (const std::exception&) {
        return {};
    }
}

// Gives the exact size for the counted texts, terminator included: "abc" needs 4 bytes as STRING
// and 8 as WSTRING. BINARY gets 0, so it cannot be written from text.
std::size_t TextToWireValueRoom(std::string_view text, std::uint32_t type_word) {
    const int type = EffectiveWireType(type_word);
    switch (type) {
        case ZYRTYPE_STRING: return Utf8ToServerText(text.substr(0, std::min(text.size(), text.find('\0')))).size() + 1;
        case ZYRTYPE_WSTRING: return (wire_units(text).size() + 1) * 2;
        default: return static_cast<std::size_t>(fixed_wire_size(type));
    }
}

std::size_t TextToWireValue(std::uint8_t* out, std::size_t capacity, std::string_view text,
                            std::uint32_t type_word) {
    const int type = EffectiveWireType(type_word);
    const std::size_t room = TextToWireValueRoom(text, type_word);
    // Nothing is written in these cases: out keeps its content when the type has no room or the
    // capacity is too small.
    if (room == 0 || out == nullptr || room > capacity) return 0;
    try {
        return encode(out, type, text, type_word);
    } catch (const std::exception&) {
        // Clears the whole room, so a failed conversion leaves zeros and no partly written value.
        std::memset(out, 0, room);
        return 0;
    }
}

std::string FormatWireValueText(std::string_view text, std::uint32_t type_word, std::string_view default_text,
                                int decimals) {
    // A label is shown as it is, even when it looks like a number: "007" must not become "7".
    if ((type_word & kWireEnumeration) != 0) return std::string(text);
    try {
        return display_form(text, type_word, default_text, decimals);
    } catch (const std::exception&) {
        return std::string(text);
    }
}

}  // namespace comp

