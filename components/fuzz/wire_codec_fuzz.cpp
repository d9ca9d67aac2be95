// Decodes a record of values of one type word from arbitrary received bytes, value after
// value up to the end, and feeds each text back through the display form and the
// encoder. The first byte is the type code (bit 7: enumeration), the second the flags
// (bit 0 duration, bit 1 date only, bit 2 the sender's byte order, bit 3 labels and
// codes given), the third the decimals. Integers and texts decoded from host-order bytes
// must encode back to the same bytes; a text only when the code page has a character for
// each of its bytes (invalid UTF-8 under a UTF-8 code page does not come back).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "components/wire_codec.h"
#include "zyr/byteorder.h"
#include "zyr/value.h"

namespace {

// Whether the text bytes of a zero-ended string (its zero included in size) come back
// unchanged through UTF-8.
bool in_code_page(const std::uint8_t* bytes, int size) {
    if (size < 1) return false;
    const std::string_view raw(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size) - 1);
    return comp::Utf8ToServerText(comp::ServerTextToUtf8(raw)) == raw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 1 << 16) return 0;
    std::uint32_t type_word = data[0];
    if (data[1] & 1) type_word |= comp::kWireDuration;
    if (data[1] & 2) type_word |= comp::kWireDateOnly;
    const int sender = (data[1] & 4) ? 1 : 0;
    const bool lists = (data[1] & 8) != 0;
    const int decimals = data[2] % 12;
    static const std::vector<std::string> labels{"Buy", "Sell", "Hold"};
    static const std::int16_t codes[] = {3, 7, -1};
    // The body in a block of its exact size, so a read past it is caught.
    const std::size_t n = size - 3;
    auto body = std::make_unique<std::uint8_t[]>(n > 0 ? n : 1);
    if (n > 0) std::memcpy(body.get(), data + 3, n);
    const std::uint8_t* p = body.get();
    const std::uint8_t* const end = p + n;
    const int type = comp::EffectiveWireType(type_word);
    while (p < end) {
        int consumed = -1;
        bool success = true;
        const std::string text = comp::WireValueToText(p, end, type_word, consumed, lists ? &labels : nullptr,
                                                       lists ? std::span<const std::int16_t>(codes) : std::span<const std::int16_t>(),
                                                       sender, success);
        if (consumed < 0 || consumed > end - p) std::abort();
        (void)comp::FormatWireValueText(text, type_word, "-", decimals);
        std::vector<std::uint8_t> out(comp::TextToWireValueRoom(text, type_word));
        const std::size_t written = comp::TextToWireValue(out.data(), out.size(), text, type_word);
        if (written > out.size()) std::abort();
        const bool plain = !lists || (type_word & comp::kWireEnumeration) == 0;
        const bool exact = type == ZYRTYPE_BYTE || type == ZYRTYPE_SHORT || type == ZYRTYPE_INT ||
                           type == ZYRTYPE_INT64 || (type == ZYRTYPE_STRING && in_code_page(p, consumed));
        if (success && plain && exact && sender == zyr_byte_order() &&
            (written != static_cast<std::size_t>(consumed) || std::memcmp(out.data(), p, written) != 0))
            std::abort();
        if (consumed == 0) break;  // a type without a wire form: the rest is not its data
        p += consumed;
    }
    return 0;
}
