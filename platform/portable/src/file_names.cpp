/*
 * Converts between UTF-8 names and filesystem paths, and opens C streams through them.
 */
#include "fw/file_names.h"

#include <cwchar>

namespace fw {

std::filesystem::path FilePath(std::string_view utf8) {
    // The char8_t string makes path read the bytes as UTF-8; plain char would mean the active code
    // page on Windows.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8FileName(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::FILE* OpenFile(std::string_view utf8, const char* mode) {
#ifdef _WIN32
    const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(FilePath(utf8).c_str(), wide_mode.c_str());
#else
    return std::fopen(FilePath(utf8).c_str(), mode);
#endif
}

}  // namespace fw
