// Value conversions of the table definitions: each value is first measured against the
// bytes left in the packet, then converted by the wire value codec.
#include "table_values.h"

#include "components/wire_codec.h"
#include "zyr/value.h"

namespace comp::table_values {

int EffectiveType(std::uint32_t type_word) { return EffectiveWireType(type_word); }

bool IsKnownType(int type) { return type >= ZYRTYPE_NONE && type <= ZYRTYPE_DECIMAL && type != 8; }

bool DecodeValue(const std::uint8_t* data, int available, std::uint32_t type_word,
                 const std::vector<std::string>* labels, const std::uint16_t* codes, int code_count,
                 int sender_order, Decoded& out) {
    out = Decoded{};
    const int type = EffectiveType(type_word);
    if (!IsKnownType(type) || type == ZYRTYPE_NONE || type == ZYRTYPE_GRAPHIC) return true;  // nothing on the wire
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
