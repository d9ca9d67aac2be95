// UTF-8 (the program's texts) to and from UTF-16 (the wide texts of databases and wire
// values). Malformed UTF-8 and unpaired surrogates become U+FFFD, so every text converts.
#pragma once

#include <string>
#include <string_view>

namespace fw {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, char32_t code);

}  // namespace fw
