// File names are UTF-8 throughout the program; these are its one road to the file
// system's own form (UTF-16 on Windows). A std::filesystem::path made from a narrow
// std::string would instead decode it in the C library's locale (the ANSI code page on
// Windows), which mangles every name beyond ASCII.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace fw {

std::filesystem::path FilePath(std::string_view utf8);
std::string Utf8FileName(const std::filesystem::path& path);
// std::fopen of a UTF-8 name; mode as std::fopen's.
std::FILE* OpenFile(std::string_view utf8, const char* mode);

}  // namespace fw
