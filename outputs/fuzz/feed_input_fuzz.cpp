// A feed client's byte stream, cut into reads at points the input chooses: every message
// taken must lie inside the bytes given, and the reader must always make progress. A
// command's name comes converted from the code page to UTF-8, at most three bytes for
// each byte received (a byte the code page has no character for becomes U+FFFD).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "outputs/feed_packets.h"

constexpr std::size_t kUtf8BytesPerByte = 3;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte sets the read size (1 to 256 bytes per read).
    const std::size_t step = std::size_t(data[0]) + 1;
    outputs::FeedInput input;
    std::size_t given = 0;
    for (std::size_t at = 1; at < size; at += step) {
        const std::size_t n = std::min(step, size - at);
        input.Append(data + at, n);
        given += n;
        std::size_t taken = 0;
        while (auto m = input.Next()) {
            if (m->text.size() > given * kUtf8BytesPerByte) std::abort();
            if (m->kind == outputs::FeedMessage::Kind::Handshake &&
                (m->length < outputs::kHandshakeHead || m->length > outputs::kFeedPacketLimit))
                std::abort();
            if (m->kind == outputs::FeedMessage::Kind::Command &&
                (m->text.size() > outputs::kFeedNameLimit * kUtf8BytesPerByte || std::memchr(m->text.data(), 0, m->text.size())))
                std::abort();
            if (++taken > given) std::abort();  // more messages than bytes: no progress
        }
        if (input.pending() > given) std::abort();
    }
    return 0;
}
