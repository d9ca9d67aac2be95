/*
 * Builds the binary packets sent to feed clients and cuts the bytes that clients send back into
 * messages. The builders create a zero-filled packet of the final size and put fields at fixed
 * offsets, low byte first, so whatever is not written goes out as zero. On the way in, Append adds
 * received bytes to a buffer and Next is called until it returns nothing, which means that more
 * bytes are needed. Bytes that cannot begin a packet are skipped and counted, so reading picks up
 * again at the next possible start.
 */
#include "outputs/feed_packets.h"

#include <algorithm>
#include <cstring>

#include "fw/code_page.h"

namespace outputs {

namespace {

constexpr std::uint8_t kMagic0 = 0xCD, kMagic1 = 0xAB;
constexpr char kHandshakeMagic[] = "DBCQSHdr";
constexpr std::size_t kHandshakeMagicLength = 8;
// Also the smallest length Next accepts for a command packet, which keeps its "length minus this
// offset" from wrapping below zero.
constexpr std::size_t kCommandNameOffset = 20;

// Writes into a packet that was sized in advance; offsets past its end are dropped, so a
// handshake reply cut short by its request's length simply loses its later fields.
class PacketWriter {
public:
    explicit PacketWriter(std::size_t size) : bytes_(size, 0) {}
    // The other writers all end here, so this one check bounds every field.
    void u8(std::size_t at, std::uint8_t v) {
        if (at < bytes_.size()) bytes_[at] = v;
    }
    // Keeps the low 16 bits: 0x12345 is stored as the bytes 45 23.
    void u16(std::size_t at, std::uint32_t v) {
        u8(at, std::uint8_t(v));
        u8(at + 1, std::uint8_t(v >> 8));
    }
    void u32(std::size_t at, std::uint32_t v) {
        u16(at, v & 0xFFFF);
        u16(at + 2, v >> 16);
    }
    // Writes no terminator; text that needs one relies on the zero fill behind it.
    void text(std::size_t at, std::string_view s) {
        for (std::size_t k = 0; k < s.size(); ++k) u8(at + k, std::uint8_t(s[k]));
    }
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

// The caller must have checked that four bytes are there. Widening before the shift keeps a top
// byte of 0x80 or more out of a signed sign bit.
std::uint32_t read_u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The 40-byte header and the zero-terminated name shared by status and quote packets.
void write_header(PacketWriter& w, std::size_t n, std::uint32_t sequence, std::uint32_t now, std::uint16_t type,
                  std::string_view name) {
    w.u8(0, kMagic0);
    w.u8(1, kMagic1);
    // The packet states its length three times, counted from offsets 0, 20 and 32. A Trade quote
    // with a six-byte name has 175 bytes, so the fields hold 175, 155 and 143.
    w.u32(8, std::uint32_t(n));
    w.u32(12, sequence);
    w.u32(16, now);
    w.u32(20, 0x5555);
    w.u32(24, std::uint32_t(n - 20));
    w.u32(28, 1);
    w.u16(32, type);
    w.u16(34, std::uint32_t(n - 32));
    w.u16(36, std::uint32_t(name.size() + 1));
    w.u16(38, 1);
    w.text(40, name);
}

// Takes 7 bytes, or 8 with year_after_d, where a 'D' at offset 5 moves the year on by one.
void write_calendar(PacketWriter& w, std::size_t at, fw::DateTime time, bool year_after_d) {
    const fw::DateParts d = fw::DecodeDate(time);
    const fw::TimeParts t = fw::DecodeTime(time);
    w.u8(at, std::uint8_t(t.second));
    w.u8(at + 1, std::uint8_t(t.minute));
    w.u8(at + 2, std::uint8_t(t.hour));
    w.u8(at + 3, std::uint8_t(d.day));
    w.u8(at + 4, std::uint8_t(d.month));
    if (year_after_d) {
        w.u8(at + 5, 'D');
        w.u16(at + 6, std::uint32_t(d.year));
    } else {
        w.u16(at + 5, std::uint32_t(d.year));
    }
}

}  // namespace

Bytes BuildHandshakeReply(const std::array<std::uint8_t, kHandshakeHead>& head, std::uint32_t length,
                          std::uint32_t now) {
    // The reply is as long as the request claims to be, but the claim comes from the client, so it
    // is capped before memory is reserved.
    PacketWriter w(std::min<std::size_t>(length, kFeedPacketLimit));
    for (std::size_t k = 0; k < head.size(); ++k) w.u8(k, head[k]);
    w.text(20, "Tazrin: 4.1 (Build 79) 09/16");
    w.u32(52, now);
    w.u8(60, 4);
    w.u8(64, 2);
    w.text(72, "Local");
    w.text(122, "Local");
    w.text(172, "127.0.0.1");
    w.text(204, "%");
    // The emulated server's identification code: eight characters, no terminator.
    w.text(212, "TZRN0410");
    w.u16(262, 828);
    return w.take();
}

Bytes BuildStatusPacket(std::uint32_t sequence, std::uint32_t now) {
    PacketWriter w(kStatusPacketLength);
    write_header(w, kStatusPacketLength, sequence, now, 7, "MESSAGE_STATUS");
    w.u16(55, 15);
    w.u16(57, 1);
    // The text's length with its zero byte: 8 + 1. The text fills 61 to 68 and the zero is at 69,
    // so the next field starts at 70.
    w.u16(59, 9);
    w.text(61, "Status. ");  // and its zero byte, already there
    w.u32(70, 0xF8000000u);
    w.u32(74, 0x00020000u);
    w.u32(78, 0x4143);
    return w.take();
}

// Zero and one decimals have letters of their own; from two on the letter is counted from 'k', so
// 2 gives 'm' and 4 gives 'o'.
std::uint8_t DecimalsCode(std::int32_t decimals) {
    if (decimals == 0) return 'e';
    if (decimals == 1) return 'i';
    return std::uint8_t('k' + decimals);
}

Bytes BuildQuotePacket(FeedRecord record, const FeedQuoteFields& q, std::uint32_t sequence, std::uint32_t now) {
    // The clients are programs of the system's code page.
    const std::string stored_name = fw::FitToCodePage(fw::SystemCodePage(), q.name, kFeedNameLimit);
    // A view into stored_name, which must outlive it. The packet's size follows from these
    // converted bytes, not from the UTF-8 length of q.name.
    const std::string_view name = stored_name;
    const bool bid = record == FeedRecord::Bid;
    const std::size_t n = name.size() + (bid ? 243 : 169);
    // The first byte after the name's zero. Behind it a Trade packet has 128 bytes, the last of
    // them filled by the second calendar (b + 120 to b + 127), and a Bid packet has 202.
    const std::size_t b = 41 + name.size();
    PacketWriter w(n);
    write_header(w, n, sequence, now, bid ? 10 : 1, name);
    const std::uint8_t code = DecimalsCode(q.decimals);
    w.u32(b + 0, bid ? 0xF981F7FEu : 0xFFB01FFEu);
    w.u32(b + 4, 0x3F010000u);
    w.u32(b + 8, std::uint32_t(q.last));
    w.u32(b + 20, std::uint32_t(q.value4));
    w.u32(b + 24, std::uint32_t(q.value5));
    w.u32(b + 28, std::uint32_t(q.value6));
    w.u32(b + 40, std::uint32_t(q.shown_last));
    if (bid) {
        w.u32(b + 68, 0x5346);
        w.u32(b + 72, 0x5346);
        w.u32(b + 76, 0x5346);
        w.u32(b + 80, 0x5846);
    } else {
        w.u32(b + 48, std::uint32_t(q.volume));
    }
    w.u8(b + 84, code);
    if (!bid) w.u8(b + 85, code);
    w.u8(b + 86, bid ? 'H' : 'B');
    write_calendar(w, b + 87, q.time, false);
    for (std::size_t k = 0; k < 4; ++k) w.u8(b + 96 + k, std::uint8_t(q.trend[k]));
    w.u32(b + 100, bid ? 791 : 0x70006046u);
    w.u32(b + 104, bid ? 1792 : 320);
    write_calendar(w, b + 120, q.time, true);
    if (bid) w.u8(b + 136, 'F');
    return w.take();
}

void FeedInput::Append(const std::uint8_t* data, std::size_t size) {
    // Used bytes are removed only when they make up at least half of the buffer, so no more bytes
    // are moved than were consumed.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), data, data + size);
}

void FeedInput::Drop(std::size_t count) {
    start_ += std::min(count, pending());
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
}

// A pass of the loop either returns or drops at least one byte, so it comes to an end. Returning
// nothing leaves an incomplete packet in the buffer for the next Append to complete.
std::optional<FeedMessage> FeedInput::Next() {
    for (;;) {
        const std::uint8_t* p = buffer_.data() + start_;
        const std::size_t avail = pending();
        if (avail == 0) return std::nullopt;

        // Anything that is not the start of a packet is skipped up to the next one.
        if (p[0] != kMagic0 && p[0] != std::uint8_t(kHandshakeMagic[0])) {
            std::size_t k = 1;
            while (k < avail && p[k] != kMagic0 && p[k] != std::uint8_t(kHandshakeMagic[0])) ++k;
            skipped_ += k;
            Drop(k);
            continue;
        }

        if (p[0] == kMagic0) {
            if (avail < 2) return std::nullopt;
            if (p[1] != kMagic1) {
                // One byte goes, not two, because the second may itself be a start: in CD CD AB
                // the packet begins at the second CD.
                ++skipped_;
                Drop(1);
                continue;
            }
            if (avail < 12) return std::nullopt;
            const std::uint32_t length = read_u32(p + 8);
            if (length < kCommandNameOffset || length > kFeedPacketLimit) {
                // No packet can be that long (or that short): skip its start and look
                // for the next packet in what follows.
                ++refused_;
                skipped_ += 2;
                Drop(2);
                continue;
            }
            if (avail < length) return std::nullopt;
            const std::uint8_t* name = p + kCommandNameOffset;
            const std::size_t room = length - kCommandNameOffset;
            const void* zero = std::memchr(name, 0, room);
            Drop(length);
            // A name without a zero byte, or one over the limit, costs the whole packet, and the
            // search goes on behind it.
            if (!zero || std::size_t(static_cast<const std::uint8_t*>(zero) - name) > kFeedNameLimit) {
                ++refused_;
                continue;
            }
            FeedMessage m;
            m.kind = FeedMessage::Kind::Command;
            m.text = fw::SystemCodePage().ToUtf8(reinterpret_cast<const char*>(name));
            return m;
        }

        // A handshake: "DBCQSHdr", its length at 16, the identification text from 20.
        const std::size_t have = std::min(avail, kHandshakeMagicLength);
        // Compares just the bytes in hand, so a stream that ends in "DBC" waits for the rest
        // instead of being skipped.
        if (std::memcmp(p, kHandshakeMagic, have) != 0) {
            ++skipped_;
            Drop(1);
            continue;
        }
        if (avail < kHandshakeHead) return std::nullopt;
        const std::uint32_t length = read_u32(p + 16);
        if (length < kHandshakeHead || length > kFeedPacketLimit) {
            ++refused_;
            skipped_ += kHandshakeMagicLength;
            Drop(kHandshakeMagicLength);
            continue;
        }
        // The text ends at its zero byte or at the request's length. A request is
        // answered once its text is complete, even when the client sends fewer bytes
        // than its length field says; whatever of it comes later is skipped.
        const std::size_t in_hand = std::min<std::size_t>(avail, length);
        const std::uint8_t* text = p + kHandshakeHead;
        const void* zero = std::memchr(text, 0, in_hand - kHandshakeHead);
        if (!zero && avail < length) return std::nullopt;
        FeedMessage m;
        m.kind = FeedMessage::Kind::Handshake;
        // The claimed length, not the bytes in hand, since the reply is sized from it: a request
        // that claims 300 bytes and has its text complete after 60 still gets a reply for 300.
        m.length = length;
        std::memcpy(m.head.data(), p, kHandshakeHead);
        const std::size_t text_size =
            zero ? std::size_t(static_cast<const std::uint8_t*>(zero) - text) : in_hand - kHandshakeHead;
        m.text.assign(reinterpret_cast<const char*>(text), text_size);
        Drop(in_hand);
        return m;
    }
}

}  // namespace outputs
