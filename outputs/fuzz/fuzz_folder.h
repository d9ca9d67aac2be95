// A scratch MetaStock folder for the fuzz targets: each input is written into it as files
// that came from outside, then the library opens and uses the folder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "fuzz_scratch.h"

namespace msfuzz {

inline const std::filesystem::path& folder(const char* name) {
    static const fuzzscratch::Folder scratch("dorv-fuzz-" + std::string(name));
    return scratch.path();
}

inline std::string text(const std::filesystem::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

inline void clear(const std::filesystem::path& dir) {
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(entry.path(), ec);
    }
}

inline void put(const std::filesystem::path& file, const uint8_t* data, std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace msfuzz
