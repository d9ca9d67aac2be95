#include "fw/text_compare.h"

#include "fw/utf16.h"

namespace fw {
namespace {

char32_t lower(char32_t c) {
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;  // Greek
    if (c >= 0x400 && c <= 0x40F) return c + 80;                // Ѐ..Џ
    if (c >= 0x410 && c <= 0x42F) return c + 32;                // А..Я
    // Cyrillic pairs of a capital and its small letter side by side.
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F)) return c | 1;
    if (c >= 0x4C1 && c <= 0x4CE && (c & 1) != 0) return c + 1;
    return c;
}

}  // namespace

std::string LowerCase(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const Utf8Char ch = DecodeUtf8Char(utf8, at);
        // A byte that starts no character stays the byte it was.
        if (ch.code == 0xFFFD && ch.length == 1) out += utf8[at];
        else AppendUtf8(out, lower(ch.code));
        at += ch.length;
    }
    return out;
}

#ifndef _WIN32
int CompareLocaleText(std::string_view a, std::string_view b, bool ignore_case) {
    // UTF-8's byte order is its code points' order.
    const int r = ignore_case ? LowerCase(a).compare(LowerCase(b)) : a.compare(b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}
#endif

}  // namespace fw
