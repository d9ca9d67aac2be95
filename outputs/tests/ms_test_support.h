// Securities and bars for the MetaStock library's tests.
#pragma once

#include <fcntl.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include "outputs/metastock.h"

namespace mstest {

// A file held open by someone else, as another program holds it: for reading, sharing
// reading and writing, so that an exclusive open of it fails (a sharing violation on
// Windows, the library's advisory lock elsewhere).
class HeldOpen {
public:
    // alone: opened as a program that shares the file with no one.
    explicit HeldOpen(const std::filesystem::path& path, bool alone = false) {
#ifdef _WIN32
        if (_wsopen_s(&fd_, path.wstring().c_str(), _O_RDONLY | _O_BINARY, alone ? _SH_DENYRW : _SH_DENYNO, 0) != 0)
            fd_ = -1;
#else
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ >= 0 && ::flock(fd_, (alone ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) release();
#endif
    }
    ~HeldOpen() { release(); }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    bool held() const { return fd_ >= 0; }
    void release() {
#ifdef _WIN32
        if (fd_ >= 0) _close(fd_);
#else
        if (fd_ >= 0) ::close(fd_);
#endif
        fd_ = -1;
    }

private:
    int fd_ = -1;
};


inline MSSecurity security(const std::string& symbol, bool intraday, const std::string& description = "") {
    MSSecurity s;
    std::strncpy(s.symbol, symbol.c_str(), sizeof s.symbol - 1);
    std::strncpy(s.description, (description.empty() ? symbol + " Inc" : description).c_str(), sizeof s.description - 1);
    s.field_mask = intraday ? MS_MASK_INTRADAY : MS_MASK_DAILY;
    s.period = intraday ? 'I' : 'D';
    s.interval = intraday ? 5 : 0;
    s.first_time = MSCalendarTime{2005, 0, 3};
    s.last_time = MSCalendarTime{2005, 0, 3};
    s.day_start = 9 * 3600;
    s.day_end = 17 * 3600 + 30 * 60;
    return s;
}

// n bars from start, step seconds apart, with prices exact in single precision.
inline std::vector<MSBar> bars(int n, int32_t start, int32_t step, double base = 100) {
    std::vector<MSBar> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        MSBar& b = out[static_cast<std::size_t>(i)];
        b.time = start + i * step;
        b.open = base + (i % 1000) * 0.25;
        b.high = b.open + 1.5;
        b.low = b.open - 0.75;
        b.close = b.open + 0.5;
        b.volume = 1000 + i % 5000;
        b.open_interest = 0;
    }
    return out;
}

constexpr int32_t kJan3_2005 = 1104710400;  // 2005-01-03 00:00:00
constexpr int32_t kDay = 86400;

inline bool same_bar(const MSBar& a, const MSBar& b) {
    return a.time == b.time && a.open == b.open && a.high == b.high && a.low == b.low && a.close == b.close &&
           a.volume == b.volume && a.open_interest == b.open_interest;
}

}  // namespace mstest
