// Packets of the local quote feed (TCP, 127.0.0.1:2189): the handshake reply, the status
// packet and the two quote records the charting clients read, and the reader that cuts
// a client's byte stream into handshakes and commands.
//
// Multi-byte integers are little-endian; texts are single-byte characters. Builders
// return whole packets: nothing is ever sent half built.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/datetime.h"

namespace outputs {

using Bytes = std::vector<std::uint8_t>;

// The size of a feed packet buffer: no packet in or out is longer.
inline constexpr std::size_t kFeedPacketLimit = 65535;
// The request's first 20 bytes come back unchanged at the start of the handshake reply.
inline constexpr std::size_t kHandshakeHead = 20;
inline constexpr std::size_t kStatusPacketLength = 94;
// Longest name a quote packet can carry (a bid record adds 243 bytes to it).
inline constexpr std::size_t kFeedNameLimit = kFeedPacketLimit - 243;

enum class FeedRecord : std::uint8_t { Trade = 0, Bid = 1 };

// The reply to a handshake whose first 20 bytes are head and whose length field is
// length (20 to kFeedPacketLimit): exactly length bytes, the later fields cut off when
// length is below 264. now is seconds since 1970-01-01 UTC.
Bytes BuildHandshakeReply(const std::array<std::uint8_t, kHandshakeHead>& head, std::uint32_t length,
                          std::uint32_t now);

// The 94-byte status packet.
Bytes BuildStatusPacket(std::uint32_t sequence, std::uint32_t now);

// 'e' for 0 decimals, 'i' for 1, else 'k' + decimals ('m' for 2, 'o' for 4).
std::uint8_t DecimalsCode(std::int32_t decimals);

struct FeedQuoteFields {
    std::string name;          // the symbol as the client is to see it (at most kFeedNameLimit)
    fw::DateTime time = 0;     // quote time, the client's hour shift already added
    std::int32_t last = 0;
    std::int32_t shown_last = 0;  // at B + 40: the last price, or the previous one with trend marks
    std::int32_t volume = 0;
    std::int32_t decimals = 0;
    std::int32_t value4 = 0, value5 = 0, value6 = 0;
    std::array<char, 4> trend = {' ', ' ', ' ', ' '};  // newest first
};

// A quote packet: N = name length + 169 for a trade record, + 243 for a bid record.
Bytes BuildQuotePacket(FeedRecord record, const FeedQuoteFields& quote, std::uint32_t sequence,
                       std::uint32_t now);

// What a client sent, cut from its byte stream.
struct FeedMessage {
    enum class Kind { Handshake, Command };
    Kind kind = Kind::Command;
    // Handshake: the identification text; command: the command name or symbol.
    std::string text;
    // Handshake only: the request's first 20 bytes and its length field.
    std::array<std::uint8_t, kHandshakeHead> head{};
    std::uint32_t length = 0;
};

// Reassembles one client's input. Append the bytes of each read, then take messages
// with Next until it answers nullopt (more bytes are needed). Every reading is bounded
// by the bytes held and by the packet's own length; input that is no packet is skipped
// up to the next packet start. Refused and skipped input is counted, never answered:
// a command whose length is below 20 or above kFeedPacketLimit, a command name without
// its zero byte or longer than kFeedNameLimit, a handshake length outside 20 to
// kFeedPacketLimit.
class FeedInput {
public:
    void Append(const std::uint8_t* data, std::size_t size);
    std::optional<FeedMessage> Next();

    std::size_t pending() const { return buffer_.size() - start_; }
    std::uint64_t refused() const { return refused_; }
    std::uint64_t skipped_bytes() const { return skipped_; }

private:
    void Drop(std::size_t count);
    Bytes buffer_;
    std::size_t start_ = 0;
    std::uint64_t refused_ = 0;
    std::uint64_t skipped_ = 0;
};

}  // namespace outputs
