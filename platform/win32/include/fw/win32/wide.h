// UTF-8 (the portable code's texts) to and from UTF-16 (the W functions of the API).
#pragma once

#include <string>
#include <string_view>

namespace fw::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace fw::win32
