// Bars per second written to and read from a MetaStock folder, beside plain file I/O of
// the same bytes with the same pattern: one open, write or read, and close per data file.
// The library puts each data file's bars on the disk before its list says they are there
// (one flush per file and write), so the write's reference is plain writes with the same
// flush; plain writes without it are printed beside.
//   ms_folder_bench [folder] [securities] [bars per security] [rounds]
// Defaults: new folders under the temporary folder, 200 securities of 10000 bars, 6 rounds.
// Each round starts from new folders; the best and the median round are reported, since
// the machine may be busy with other work.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "bench_result.h"
#include "bench_rounds.h"
#include "outputs/metastock.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;  // the rounds' helpers

std::string utf8(const fs::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

struct Times {
    double write = 0, read = 0, plain_write = 0, synced_write = 0, plain_read = 0, open_close = 0;
};

struct DataFile {
    std::string name;
    std::vector<char> bytes;
};

constexpr std::size_t kPiece = 65536;

std::vector<DataFile> data_files(const fs::path& folder) {
    std::vector<DataFile> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] != 'F') continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files.push_back({name, std::vector<char>(std::istreambuf_iterator<char>(in), {})});
    }
    std::sort(files.begin(), files.end(), [](const DataFile& a, const DataFile& b) { return a.name < b.name; });
    return files;
}

// The file's data on the disk, as the library's flush puts it there.
bool synced(std::FILE* f) {
    if (std::fflush(f) != 0) return false;
#ifdef _WIN32
    return _commit(_fileno(f)) == 0;
#else
    return ::fdatasync(fileno(f)) == 0;
#endif
}

// Each file emptied, then opened, written in 64 KiB pieces (flushed to the disk when sync)
// and closed; the seconds it took. The write opens without emptying the file, as the
// library does: on ext4 a file emptied by its open is flushed to disk when closed, which
// would slow the plain side down.
double plain_write(const fs::path& folder, const std::vector<DataFile>& files, bool sync) {
    for (const DataFile& file : files) std::ofstream(folder / file.name, std::ios::binary);
    auto start = Clock::now();
    for (const DataFile& file : files) {
        std::FILE* f = std::fopen(utf8(folder / file.name).c_str(), "r+b");
        if (!f) return -1;
        for (std::size_t done = 0; done < file.bytes.size(); done += kPiece)
            if (std::fwrite(file.bytes.data() + done, 1, std::min(kPiece, file.bytes.size() - done), f) == 0) {
                std::fclose(f);
                return -1;
            }
        const bool flushed = !sync || synced(f);
        if (std::fclose(f) != 0 || !flushed) return -1;
    }
    return seconds_since(start);
}

// The same files written and read plainly: the files exist beforehand (as the folder's do),
// each is opened, written or read in 64 KiB pieces, and closed.
bool plain_round(const fs::path& folder, const std::vector<DataFile>& files, Times& times) {
    fs::create_directories(folder);
    times.plain_write = plain_write(folder, files, false);
    times.synced_write = plain_write(folder, files, true);
    if (times.plain_write < 0 || times.synced_write < 0) return false;
    auto start = Clock::now();
    std::vector<char> piece(kPiece);
    std::size_t read_bytes = 0, expected = 0;
    start = Clock::now();
    for (const DataFile& file : files) {
        std::FILE* f = std::fopen(utf8(folder / file.name).c_str(), "rb");
        if (!f) return false;
        std::size_t got;
        while ((got = std::fread(piece.data(), 1, piece.size(), f)) > 0) read_bytes += got;
        std::fclose(f);
    }
    times.plain_read = seconds_since(start);
    for (const DataFile& file : files) expected += file.bytes.size();
    return read_bytes == expected;
}

bool folder_round(const fs::path& folder, const std::vector<MSSecurity>& list, const std::vector<MSBar>& bars,
                  Times& times, std::vector<DataFile>& files) {
    fs::create_directories(folder);
    if (!ms_create_directory(utf8(folder), 800, int(list.size()), list.data())) {
        std::fprintf(stderr, "create failed: %s\n", ms_last_error().c_str());
        return false;
    }
    const int per_security = int(bars.size());
    // Open and close (lock files built, masters rewritten) are timed apart from the bars.
    auto start = Clock::now();
    MSDirectory* dir = ms_open_directory(utf8(folder), 800, "Bench", "user");
    if (!dir) {
        std::fprintf(stderr, "open failed: %s\n", ms_last_error().c_str());
        return false;
    }
    times.open_close = seconds_since(start);
    start = Clock::now();
    for (MSSecurity& s : dir->securities)
        if (ms_write_bars(dir, &s, bars.data(), per_security) != per_security) {
            std::fprintf(stderr, "write failed: %s\n", ms_last_error().c_str());
            ms_close_directory(dir);
            return false;
        }
    times.write = seconds_since(start);
    start = Clock::now();
    ms_close_directory(dir);
    dir = ms_open_directory(utf8(folder), 800, "Bench", "user");
    times.open_close += seconds_since(start);
    if (!dir) return false;

    // The bars' array is made before the clock starts, as the plain read's buffer is: the
    // first touch of a fresh array's pages is the caller's, once, not each read's.
    std::vector<MSBar> back(static_cast<std::size_t>(per_security));
    long long read_bars = 0;
    start = Clock::now();
    for (MSSecurity& s : dir->securities) read_bars += ms_read_bars(dir, &s, back);
    times.read = seconds_since(start);
    start = Clock::now();
    ms_close_directory(dir);
    times.open_close += seconds_since(start);
    if (read_bars != (long long)list.size() * per_security) {
        std::fprintf(stderr, "read %lld bars\n", read_bars);
        return false;
    }
    files = data_files(folder);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool own_folder = argc <= 1;
    const fs::path base = own_folder ? fs::temp_directory_path() / ("dorv-ms-bench-" + std::to_string(std::random_device{}()))
                                     : fs::path(argv[1]);
    const int securities = argc > 2 ? std::atoi(argv[2]) : 200;
    const int per_security = argc > 3 ? std::atoi(argv[3]) : 10000;
    const int rounds = std::max(1, argc > 4 ? std::atoi(argv[4]) : 6);
    if (securities < 1 || securities > 255 || per_security < 1) {
        std::fprintf(stderr, "securities 1 to 255, bars 1 or more\n");
        return 2;
    }

    std::vector<MSSecurity> list(static_cast<std::size_t>(securities));
    for (int i = 0; i < securities; ++i) {
        MSSecurity& s = list[static_cast<std::size_t>(i)];
        std::snprintf(s.symbol, sizeof s.symbol, "SYM%d", i);
        const bool intraday = i % 2 == 1;
        s.field_mask = intraday ? MS_MASK_INTRADAY : MS_MASK_DAILY;
        s.period = intraday ? 'I' : 'D';
        s.interval = intraday ? 5 : 0;
    }
    // Five-minute bars: a day's worth share each date.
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

    std::vector<double> write, read, plain_write, synced_write, plain_read, write_ratio, read_ratio, open_close;
    std::uintmax_t bytes = 0;
    std::size_t file_count = 0;
    // An untimed first round gives the data files' bytes for the plain side. The rounds then
    // take turns at which side goes first: here a plain write right after the folder's was
    // several times slower than one before it, and neither side should carry that.
    std::vector<DataFile> files;
    for (int round = -1; round < rounds; ++round) {
        const fs::path folder = base / ("folder" + std::to_string(round + 1));
        const fs::path plain = base / ("plain" + std::to_string(round + 1));
        Times times;
        std::vector<DataFile> written;
        bool ok;
        if (round >= 0 && round % 2 == 0) {
            ok = plain_round(plain, files, times) && folder_round(folder, list, bars, times, written);
        } else {
            ok = folder_round(folder, list, bars, times, written) && (round < 0 || plain_round(plain, files, times));
        }
        std::error_code ec;
        fs::remove_all(folder, ec);
        fs::remove_all(plain, ec);
        if (!ok) return 1;
        if (round < 0) {
            files = std::move(written);
            continue;
        }
        const bool same = written.size() == files.size() &&
                          std::equal(written.begin(), written.end(), files.begin(), [](const DataFile& a, const DataFile& b) {
                              return a.name == b.name && a.bytes == b.bytes;
                          });
        if (!same) {
            std::fprintf(stderr, "the folder's files differ from one round to the next\n");
            return 1;
        }
        bytes = 0;
        for (const DataFile& file : files) bytes += file.bytes.size();
        file_count = files.size();
        write.push_back(times.write);
        read.push_back(times.read);
        plain_write.push_back(times.plain_write);
        synced_write.push_back(times.synced_write);
        plain_read.push_back(times.plain_read);
        write_ratio.push_back(times.write / times.synced_write);
        read_ratio.push_back(times.read / times.plain_read);
        open_close.push_back(times.open_close);
    }
    if (own_folder) fs::remove_all(base);

    const double total = double(securities) * per_security;
    std::printf("folder: %d securities x %d bars, %zu data files, %ju bytes; %d rounds (best / median)\n", securities,
                per_security, file_count, bytes, rounds);
    std::printf("write: %.3f / %.3f s, %.0f bars/s; plain write of the same files, each flushed to the disk once, "
                "%.3f / %.3f s; ratio %.2f / %.2f (goal: at most 1.5); without the flush %.3f / %.3f s, ratio %.2f\n",
                best(write), median(write), total / best(write), best(synced_write), median(synced_write),
                best(write) / best(synced_write), median(write_ratio), best(plain_write), median(plain_write),
                best(write) / best(plain_write));
    std::printf("read:  %.3f / %.3f s, %.0f bars/s; plain read of the same files %.3f / %.3f s; ratio %.2f / %.2f "
                "(goal: at most 1.5)\n",
                best(read), median(read), total / best(read), best(plain_read), median(plain_read),
                best(read) / best(plain_read), median(read_ratio));
    std::printf("open and close of the folder, twice each: %.3f / %.3f s\n", best(open_close), median(open_close));
    bench::ratio_at_most("MetaStock write", bench::figure(best(write), "s", 3),
                         bench::figure(best(synced_write), "s plain I/O with a flush a file", 3),
                         best(write) / best(synced_write), 1.5);
    bench::ratio_at_most("MetaStock read", bench::figure(best(read), "s", 3),
                         bench::figure(best(plain_read), "s plain I/O", 3), best(read) / best(plain_read), 1.5);
    return 0;
}
