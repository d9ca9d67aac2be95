/*
 * Converts text between UTF-8 and UTF-16 one code point at a time, keeping no state between calls.
 * Malformed input does not stop a conversion: a bad byte or lone surrogate becomes U+FFFD and the
 * scan goes on. DecodeUtf8Char does the checking for both Utf8Prefix and Utf8ToUtf16; Utf16ToUtf8
 * joins surrogate pairs before AppendUtf8 encodes them.
 */
#include "fw/utf16.h"

namespace fw {

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Needs at < utf8.size(). The returned length is at least 1, which keeps the callers' loops
// moving.
Utf8Char DecodeUtf8Char(std::string_view utf8, std::size_t at) {
    const unsigned char lead = static_cast<unsigned char>(utf8[at]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 1) return {lead, 1};
    if (length > 1 && at + length <= utf8.size()) {
        // Keeps the lead byte's payload bits: E2 82 AC has length 3, mask 0x0F, and grows 0x2,
        // 0x82, 0x20AC.
        char32_t value = lead & (0x7F >> length);
        bool valid = true;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(utf8[at + k]);
            valid = (next >> 6) == 2;
            value = (value << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are no UTF-8.
        const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (valid && value >= least && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) return {value, length};
    }
    // Consumes one byte only, so a valid character right after a broken sequence is still found.
    return {0xFFFD, 1};
}

std::string_view Utf8Prefix(std::string_view utf8, std::size_t characters) {
    std::size_t end = 0;
    // Counts code points, a bad byte as one, so the cut does not split a valid sequence.
    for (; characters > 0 && end < utf8.size(); --characters) end += DecodeUtf8Char(utf8, end).length;
    return utf8.substr(0, end);
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Char one = DecodeUtf8Char(utf8, i);
        char32_t code = one.code;
        i += one.length;
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600, giving D83D and DE00.
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            // Skips the low surrogate, which would otherwise add a U+FFFD.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

}  // namespace fw
