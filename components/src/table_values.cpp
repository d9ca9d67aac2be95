// Value conversions of the table definitions: each value is first measured against the
// bytes left in the packet, then converted by the wire value codec.
#include "table_values.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "components/wire_codec.h"
#include "fw/datetime.h"
#include "fw/text_forms.h"
#include "zyr/byteorder.h"
#include "zyr/value.h"

namespace comp::table_values {

int EffectiveType(std::uint32_t type_word) { return EffectiveWireType(type_word); }

bool IsKnownType(int type) { return type >= ZYRTYPE_NONE && type <= ZYRTYPE_DECIMAL && type != 8; }

bool HasWireForm(int type) { return IsKnownType(type) && type != ZYRTYPE_NONE && type != ZYRTYPE_GRAPHIC; }

bool DecodeValue(const std::uint8_t* data, int available, std::uint32_t type_word,
                 const std::vector<std::string>* labels, const std::uint16_t* codes, int code_count,
                 int sender_order, Decoded& out) {
    out = Decoded{};
    const int type = EffectiveType(type_word);
    if (!HasWireForm(type)) return true;  // nothing on the wire
    if (data == nullptr || available <= 0) return false;
    const int size = zyr_val_wire_size(type, data, available, sender_order);
    if (size <= 0 || size > available) return false;
    // The codes are the same 16-bit words, read as the codec's signed codes.
    std::span<const std::int16_t> code_span;
    if (codes != nullptr && code_count > 0)
        code_span = {reinterpret_cast<const std::int16_t*>(codes), static_cast<size_t>(code_count)};
    int consumed = 0;
    bool success = true;
    out.text = WireValueToText(data, data + size, type_word, consumed, labels, code_span, sender_order, success);
    out.consumed = size;
    out.converted = success;
    return true;
}

std::optional<double> TimeFieldValue(const std::uint8_t* data, int available, int sender_order, bool date_only) {
    std::uint32_t raw = 0;
    if (data == nullptr || available < static_cast<int>(sizeof raw)) return std::nullopt;
    std::memcpy(&raw, data, sizeof raw);
    const std::uint32_t seconds = zyr_swap32(raw, sender_order);
    if (seconds == 0) return std::nullopt;
    // The text shows the date and the time to the second of the value, and the field reads
    // back just those: the day, and the second of the day as the time's milliseconds over
    // a day's, as the date and time encodings make them. Whole seconds since 1970 split
    // into those exactly (every one of them lies within the years the encodings take).
    const double day = static_cast<double>(seconds / 86400) + fw::kUnixEpochDay;
    if (date_only) return day;  // a date field shows the date of what the text read back as
    const auto second_of_day = static_cast<std::int64_t>(seconds % 86400);
    return day + static_cast<double>(second_of_day * 1000) / fw::kMillisecondsPerDay;
}

int PlainDisplayTextView(const std::uint8_t* data, int available, std::uint32_t type_word,
                         const std::string& default_text, int decimals, int sender_order, PlainText& out) {
    if (data == nullptr || available <= 0 || (type_word & kEnumBit) != 0) return 0;
    const int type = EffectiveType(type_word);
    if (type == ZYRTYPE_STRING) {
        const int size = TextWireSize(data, available);
        if (size == 0) return 0;
        out.text = std::string_view(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size) - 1);
        if (std::any_of(out.text.begin(), out.text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            out.converted = ServerTextToUtf8(out.text);
            out.text = out.converted;
        }
        return size;
    }
    if (type == ZYRTYPE_INT && decimals <= 0) {
        std::uint32_t raw = 0;
        if (available < static_cast<int>(sizeof raw)) return 0;
        std::memcpy(&raw, data, sizeof raw);
        const auto value = static_cast<std::int32_t>(zyr_swap32(raw, sender_order));
        // An integer's own text is its display form, a zero without a default text none.
        if (value == 0 && default_text.empty()) {
            out.text = {};
        } else {
            const char* written = std::to_chars(out.digits, out.digits + sizeof out.digits, value).ptr;
            out.text = std::string_view(out.digits, static_cast<std::size_t>(written - out.digits));
        }
        return 4;
    }
    return 0;
}

int PlainDisplayText(const std::uint8_t* data, int available, std::uint32_t type_word, const std::string& default_text,
                     int decimals, int sender_order, std::string& text) {
    PlainText plain;
    const int consumed = PlainDisplayTextView(data, available, type_word, default_text, decimals, sender_order, plain);
    if (consumed > 0) text.assign(plain.text);
    return consumed;
}

std::vector<std::uint8_t> EncodeText(std::string_view text, std::uint32_t type_word, bool* ok) {
    std::vector<std::uint8_t> out(TextToWireValueRoom(text, type_word));
    const std::size_t written = out.empty() ? 0 : TextToWireValue(out.data(), out.size(), text, type_word);
    if (ok != nullptr) *ok = written > 0 || out.empty();
    out.resize(written);
    return out;
}

std::string FormatText(const std::string& text, std::uint32_t type_word, const std::string& default_text,
                       int decimals) {
    return FormatWireValueText(text, type_word, default_text, decimals);
}

}  // namespace comp::table_values
