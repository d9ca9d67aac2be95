// An independent reader of MetaStock folders for the tests, written from the file
// layouts alone: it shares no code with the library, decodes MBF numbers arithmetically
// and gives every field by its byte offset.
#pragma once

#include <cmath>
#include <cstring>
#include <random>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace msref {

using Bytes = std::vector<uint8_t>;

inline Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline unsigned u8(const Bytes& b, std::size_t at) { return b.at(at); }
inline unsigned u16(const Bytes& b, std::size_t at) { return b.at(at) | (b.at(at + 1) << 8); }
inline uint32_t u32(const Bytes& b, std::size_t at) {
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
}

// MBF single: exponent byte 3 (bias 129, the point before an implied leading 1), sign in
// bit 7 of byte 2, 23 fraction bits below.
inline double mbf(const Bytes& b, std::size_t at) {
    uint32_t w = u32(b, at);
    int exponent = int(w >> 24);
    if (exponent == 0) return 0.0;
    double mantissa = 1.0 + double(w & 0x7FFFFF) / 8388608.0;
    double value = std::ldexp(mantissa, exponent - 129);
    return (w & 0x800000) ? -value : value;
}

inline float ieee(const Bytes& b, std::size_t at) {
    uint32_t w = u32(b, at);
    float f;
    static_assert(sizeof f == 4);
    std::memcpy(&f, &w, 4);
    return f;
}

// Bytes from at for width, as text (every byte, padding included).
inline std::string raw(const Bytes& b, std::size_t at, std::size_t width) {
    return std::string(reinterpret_cast<const char*>(b.data() + at), width);
}
// Zero-terminated text from at, at most width bytes.
inline std::string text(const Bytes& b, std::size_t at, std::size_t width) {
    std::string s;
    for (std::size_t i = 0; i < width && b.at(at + i) != 0; ++i) s += char(b[at + i]);
    return s;
}

// Days since 1970 of a Gregorian date, by counting.
inline long days_since_1970(int year, int month, int day) {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    long days = 0;
    for (int y = 1970; y < year; ++y) days += (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365;
    for (int m = 1; m < month; ++m) days += lengths[m - 1] + ((m == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 1 : 0);
    return days + day - 1;
}

// YYYMMDD (years since 1900) to seconds since 1970.
inline long long date_seconds(double yyymmdd) {
    long v = long(yyymmdd);
    return (long long)days_since_1970(int(v / 10000 + 1900), int(v / 100 % 100), int(v % 100)) * 86400;
}

struct Bar {
    long long time = 0;
    double open = 0, high = 0, low = 0, close = 0, volume = 0, open_interest = 0;
};

// The bars of a data file whose records hold the fields of mask.
inline std::vector<Bar> data_file_bars(const Bytes& file, int mask) {
    const bool dated = mask & 0x0F;
    int fields = 0;
    int date = dated ? fields++ : -1;
    int time = (mask & 0x80) ? fields++ : -1;
    int open = (mask & 0x20) ? fields++ : -1;
    int high = (mask & 0x08) ? fields++ : -1;
    int low = (mask & 0x10) ? fields++ : -1;
    int close = dated ? fields++ : -1;
    int volume = dated ? fields++ : -1;
    int oi = (mask & 0x40) ? fields++ : -1;
    const std::size_t reclen = std::size_t(fields) * 4;
    std::vector<Bar> bars;
    const unsigned records = u16(file, 2);
    for (unsigned r = 1; r < records; ++r) {
        std::size_t at = r * reclen;
        auto get = [&](int field) { return field < 0 ? 0.0 : mbf(file, at + std::size_t(field) * 4); };
        Bar bar;
        bar.time = date_seconds(get(date));
        if (time >= 0) {
            long hhmmss = long(get(time));
            bar.time += (hhmmss / 10000) * 3600 + (hhmmss / 100 % 100) * 60;
        }
        bar.open = get(open);
        bar.high = get(high);
        bar.low = get(low);
        bar.close = get(close);
        bar.volume = get(volume);
        bar.open_interest = get(oi);
        bars.push_back(bar);
    }
    return bars;
}

// A unique empty folder under the system's temporary folder, removed at the end.
class TempFolder {
public:
    explicit TempFolder(const std::string& name) {
        static int serial = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("dorv-ms-" + name + "-" + std::to_string(std::random_device{}()) + "-" + std::to_string(++serial));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        for (auto& entry : std::filesystem::directory_iterator(path_, ec))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string text() const {
        std::u8string s = path_.u8string();
        return std::string(s.begin(), s.end());
    }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    bool has(const std::string& name) const { return std::filesystem::exists(path_ / name); }

private:
    std::filesystem::path path_;
};

inline bool read_only(const std::filesystem::path& path) {
    return (std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write) ==
           std::filesystem::perms::none;
}

}  // namespace msref
