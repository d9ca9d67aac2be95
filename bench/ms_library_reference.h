// The reference side of the benchmarks that write MetaStock folders: what a folder holds,
// read back, and the MetaStock library alone writing the same bars into a fresh folder
// (create, open, one write per security, close).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "outputs/metastock.h"

namespace msreference {

inline std::string utf8(const std::filesystem::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// The securities of a folder with their bars.
struct Written {
    std::vector<MSSecurity> securities;
    std::vector<std::vector<MSBar>> bars;
    long long total = 0;
};

inline bool read_folder(const std::filesystem::path& folder, int version, Written& out) {
    MSDirectory* dir = ms_open_directory(utf8(folder), version, "Bench", "user");
    if (!dir) return false;
    for (MSSecurity& s : dir->securities) {
        std::vector<MSBar> bars;
        ms_read_bars(dir, &s, bars);
        out.total += (long long)bars.size();
        out.securities.push_back(s);
        out.bars.push_back(std::move(bars));
    }
    ms_close_directory(dir);
    return true;
}

// Seconds for the library alone to write the bars into a fresh folder; -1 when it failed.
inline double library_write(const std::filesystem::path& folder, int version, const Written& w) {
    std::filesystem::create_directories(folder);
    const auto start = std::chrono::steady_clock::now();
    if (!ms_create_directory(utf8(folder), version, int(w.securities.size()), w.securities.data())) return -1;
    MSDirectory* dir = ms_open_directory(utf8(folder), version, "Bench", "user");
    if (!dir) return -1;
    for (std::size_t i = 0; i < w.bars.size(); ++i) {
        MSSecurity* s = ms_find_security(dir, w.securities[i].symbol);
        const int n = int(w.bars[i].size());
        if (!s || ms_write_bars(dir, s, w.bars[i].data(), n) != n) {
            ms_close_directory(dir);
            return -1;
        }
    }
    ms_close_directory(dir);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace msreference
