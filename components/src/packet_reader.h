// A reader over received bytes in the sender's byte order: the runtime's packet buffer laid
// over them as a detached reader. Every read is bounded by the bytes there are; a read past
// the end reads nothing, answers 0 and sets the sticky failed flag, so a series of reads is
// tested once with failed().
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "components/wire_codec.h"
#include "zyr/packet.h"
#include "zyr/pktbuf.h"

namespace comp {

class PacketReader {
public:
    PacketReader(const std::uint8_t* data, int size, int order) noexcept {
        if (data == nullptr || size < 0) size = 0;
        // The reader never writes through the record's pointers.
        auto* begin = const_cast<std::uint8_t*>(data);
        buf_.capacity = size;
        buf_.flags = PKTBUF_DETACHED;
        buf_.order = order;
        buf_.begin = begin;
        buf_.end = begin + size;
        buf_.cursor = begin;
    }
    // The packet's body, in the order it was sent in.
    explicit PacketReader(const ZYRPacket& packet) noexcept
        : PacketReader(zyr_pkt_body_const(&packet), zyr_pkt_body_size(&packet), packet.flags & ZYR_PKT_FLAG_ORDER) {}

    const std::uint8_t* data() const noexcept { return buf_.begin; }
    int size() const noexcept { return pktbuf_size(&buf_); }
    int order() const noexcept { return buf_.order; }
    int position() const noexcept { return static_cast<int>(buf_.cursor - buf_.begin); }
    int remaining() const noexcept { return static_cast<int>(buf_.end - buf_.cursor); }
    // The bytes at the read position (remaining() of them).
    const std::uint8_t* here() const noexcept { return buf_.cursor; }
    bool failed() const noexcept { return pktbuf_failed(&buf_) != 0; }

    // Outside 0..size the position stays and the failed flag is set.
    void seek(int at) noexcept {
        if (pktbuf_seek_read(&buf_, at, 0) < 0) buf_.flags |= PKTBUF_FAILED;
    }
    void skip(int n) noexcept {
        if (pktbuf_seek_read(&buf_, n, 1) < 0) buf_.flags |= PKTBUF_FAILED;
    }

    std::uint8_t u8() noexcept { return pktbuf_get_u8(&buf_); }
    std::int16_t i16() noexcept { return pktbuf_get_i16(&buf_); }
    std::uint16_t u16() noexcept { return static_cast<std::uint16_t>(pktbuf_get_i16(&buf_)); }
    std::int32_t i32() noexcept { return pktbuf_get_i32(&buf_); }
    std::uint32_t u32() noexcept { return static_cast<std::uint32_t>(pktbuf_get_i32(&buf_)); }
    std::uint64_t u64() noexcept { return static_cast<std::uint64_t>(pktbuf_get_i64(&buf_)); }
    // n bytes as they came, in no order: a value whose own helpers swap it.
    template <class T>
    T raw() noexcept {
        T value{};
        pktbuf_get_bytes(&buf_, &value, sizeof value);
        return value;
    }

    // A zero-terminated text that ends at its zero or at the end of the bytes; the position
    // moves past the zero (or to the end).
    std::string text() {
        if (remaining() <= 0) return {};
        const auto* start = reinterpret_cast<const char*>(buf_.cursor);
        const auto* zero = static_cast<const char*>(std::memchr(start, 0, static_cast<size_t>(remaining())));
        const int length = zero != nullptr ? static_cast<int>(zero - start) : remaining();
        std::string out(start, static_cast<size_t>(length));
        buf_.cursor += zero != nullptr ? length + 1 : length;
        return out;
    }
    // text(), which the server sends in its 8-bit code page, as the program's UTF-8.
    std::string server_text() { return ServerTextToUtf8(text()); }

private:
    ZYRPacketBuffer buf_{};
};

}  // namespace comp
