// Bars per second written to and read from a MetaStock folder, beside a plain sequential
// write and read of the same number of bytes in the same run.
//   ms_folder_bench [folder] [securities] [bars per security]
// Defaults: a new folder under the temporary folder, 200 securities of 10000 bars.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "outputs/metastock.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string utf8(const std::filesystem::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    fs::path folder = argc > 1 ? fs::path(argv[1])
                               : fs::temp_directory_path() / ("dorv-ms-bench-" + std::to_string(std::random_device{}()));
    const int securities = argc > 2 ? std::atoi(argv[2]) : 200;
    const int per_security = argc > 3 ? std::atoi(argv[3]) : 10000;
    fs::create_directories(folder);

    std::vector<MSSecurity> list(static_cast<std::size_t>(securities));
    for (int i = 0; i < securities; ++i) {
        MSSecurity& s = list[static_cast<std::size_t>(i)];
        std::snprintf(s.symbol, sizeof s.symbol, "SYM%d", i);
        const bool intraday = i % 2 == 1;
        s.field_mask = intraday ? MS_MASK_INTRADAY : MS_MASK_DAILY;
        s.period = intraday ? 'I' : 'D';
        s.interval = intraday ? 5 : 0;
    }
    std::vector<MSBar> bars(static_cast<std::size_t>(per_security));
    for (int i = 0; i < per_security; ++i) {
        MSBar& b = bars[static_cast<std::size_t>(i)];
        b.time = 946684800 + i * 300;
        b.open = 100 + i % 97 * 0.25;
        b.high = b.open + 1;
        b.low = b.open - 1;
        b.close = b.open + 0.5;
        b.volume = 1000 + i;
    }
    if (!ms_create_directory(utf8(folder), 800, securities, list.data())) {
        std::fprintf(stderr, "create failed: %s\n", ms_last_error().c_str());
        return 1;
    }

    // Open and close (lock files built, masters rewritten) are timed apart from the bars.
    auto start = Clock::now();
    MSDirectory* dir = ms_open_directory(utf8(folder), 800, "Bench", "user");
    if (!dir) {
        std::fprintf(stderr, "open failed: %s\n", ms_last_error().c_str());
        return 1;
    }
    double open_close = seconds_since(start);
    start = Clock::now();
    for (int i = 0; i < securities; ++i)
        if (ms_write_bars(dir, &dir->securities[static_cast<std::size_t>(i)], bars.data(), per_security) != per_security) {
            std::fprintf(stderr, "write failed: %s\n", ms_last_error().c_str());
            return 1;
        }
    const double write_time = seconds_since(start);
    start = Clock::now();
    ms_close_directory(dir);
    dir = ms_open_directory(utf8(folder), 800, "Bench", "user");
    open_close += seconds_since(start);

    start = Clock::now();
    std::vector<MSBar> back;
    long long read_bars = 0;
    for (int i = 0; i < securities; ++i) read_bars += ms_read_bars(dir, &dir->securities[static_cast<std::size_t>(i)], back);
    const double read_time = seconds_since(start);
    start = Clock::now();
    ms_close_directory(dir);
    open_close += seconds_since(start);

    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string()[0] == 'F') bytes += entry.file_size();

    // The same number of bytes, written and read plainly in 64 KiB pieces, flushed once.
    const fs::path plain = folder / "plain.bin";
    std::vector<char> block(65536, 'x');
    start = Clock::now();
    {
        std::FILE* f = std::fopen(utf8(plain).c_str(), "wb");
        if (!f) return 1;
        for (std::uintmax_t done = 0; done < bytes; done += block.size())
            std::fwrite(block.data(), 1, std::min<std::uintmax_t>(block.size(), bytes - done), f);
        std::fflush(f);
        std::fclose(f);
    }
    const double plain_write = seconds_since(start);
    start = Clock::now();
    std::uintmax_t plain_read_bytes = 0;
    {
        std::FILE* f = std::fopen(utf8(plain).c_str(), "rb");
        if (!f) return 1;
        std::size_t got;
        while ((got = std::fread(block.data(), 1, block.size(), f)) > 0) plain_read_bytes += got;
        std::fclose(f);
    }
    const double plain_read = seconds_since(start);

    const double total = double(securities) * per_security;
    std::printf("folder: %d securities x %d bars, %ju data bytes\n", securities, per_security, bytes);
    std::printf("write: %.3f s, %.0f bars/s; plain write of the same bytes %.3f s; ratio %.2f\n", write_time,
                total / write_time, plain_write, write_time / plain_write);
    std::printf("read:  %.3f s, %.0f bars/s (%lld bars); plain read %.3f s (%ju bytes); ratio %.2f\n", read_time,
                total / read_time, read_bars, plain_read, plain_read_bytes, read_time / plain_read);
    std::printf("open and close of the folder, twice each: %.3f s\n", open_close);
    if (argc <= 1) fs::remove_all(folder);
    return 0;
}
