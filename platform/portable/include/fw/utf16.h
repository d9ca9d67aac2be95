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

// The character that starts at byte at (below utf8.size()) and the bytes it takes; a
// byte that starts no well-formed character is U+FFFD of one byte.
struct Utf8Char {
    char32_t code;
    std::size_t length;
};
Utf8Char DecodeUtf8Char(std::string_view utf8, std::size_t at);
// The text's first characters, at most that many, never cut inside one.
std::string_view Utf8Prefix(std::string_view utf8, std::size_t characters);

}  // namespace fw
