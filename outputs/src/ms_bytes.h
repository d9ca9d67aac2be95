// Little-endian fields of the MetaStock files, read from and written into byte images.
// Reads past the end give zero bytes, so a short file never reads out of bounds.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace msbytes {

using Bytes = std::vector<uint8_t>;

inline uint8_t get8(const Bytes& b, std::size_t at) { return at < b.size() ? b[at] : 0; }
inline uint16_t get16(const Bytes& b, std::size_t at) {
    return uint16_t(get8(b, at) | (get8(b, at + 1) << 8));
}
inline uint32_t get32(const Bytes& b, std::size_t at) {
    return uint32_t(get8(b, at)) | (uint32_t(get8(b, at + 1)) << 8) | (uint32_t(get8(b, at + 2)) << 16) |
           (uint32_t(get8(b, at + 3)) << 24);
}
inline float get_float(const Bytes& b, std::size_t at) {
    uint32_t bits = get32(b, at);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Writers need the image to be large enough already.
inline void put8(Bytes& b, std::size_t at, unsigned value) { b.at(at) = uint8_t(value); }
inline void put16(Bytes& b, std::size_t at, unsigned value) {
    put8(b, at, value & 0xFF);
    put8(b, at + 1, (value >> 8) & 0xFF);
}
inline void put32(Bytes& b, std::size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) put8(b, at + std::size_t(i), (value >> (8 * i)) & 0xFF);
}
inline void put_float(Bytes& b, std::size_t at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    put32(b, at, bits);
}
// Copies at most width bytes of text (to its end), then fills the rest of width with fill.
inline void put_text(Bytes& b, std::size_t at, std::string_view text, std::size_t width, uint8_t fill) {
    for (std::size_t i = 0; i < width; ++i) put8(b, at + i, i < text.size() ? uint8_t(text[i]) : fill);
}
// The text from at up to its zero byte, at most max bytes and never past the image's end.
inline std::string_view get_text(const Bytes& b, std::size_t at, std::size_t max) {
    if (at >= b.size()) return {};
    std::size_t n = 0;
    while (n < max && at + n < b.size() && b[at + n] != 0) ++n;
    return std::string_view(reinterpret_cast<const char*>(b.data() + at), n);
}

}  // namespace msbytes
