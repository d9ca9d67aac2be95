// The feed client reader: how a client's bytes are cut into handshakes and commands,
// whatever the reads, and what is refused.
#include "outputs/feed_packets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using outputs::Bytes;
using outputs::FeedInput;
using outputs::FeedMessage;

// Writes the low byte first. The caller must have made b at least at + 4 bytes long.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + std::size_t(k)] = std::uint8_t(v >> (8 * k));
}

// Builds a 20-byte header, the name and at least one zero byte. A negative length declares the
// true size, while any other value is written as given, so a test can make the field lie. A size
// too small for the name is raised.
Bytes command(const std::string& name, std::int64_t length = -1, std::size_t size = 0) {
    Bytes b(std::max<std::size_t>(size ? size : 21 + name.size(), 21 + name.size()), 0);
    b[0] = 0xCD;
    b[1] = 0xAB;
    put32(b, 8, length >= 0 ? std::uint32_t(length) : std::uint32_t(b.size()));
    std::memcpy(b.data() + 20, name.data(), name.size());
    return b;
}

// The declared length and the bytes really present are independent here, which lets a test send
// fewer bytes than the header promises.
Bytes handshake(const std::string& id, std::uint32_t length, std::size_t size) {
    Bytes b(std::max<std::size_t>(size, 20 + id.size()), 0);
    std::memcpy(b.data(), "DBCQSHdr", 8);
    put32(b, 16, length);
    std::memcpy(b.data() + 20, id.data(), id.size());
    return b;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// "H:<text>" for a handshake, "C:<text>" for a command, in the order taken.
std::vector<std::string> read_all(const Bytes& bytes, std::size_t read_size) {
    FeedInput input;
    std::vector<std::string> out;
    for (std::size_t at = 0; at < bytes.size(); at += read_size) {
        // The last read may be shorter. Next is called until it has nothing more, because one read
        // can complete several messages.
        input.Append(bytes.data() + at, std::min(read_size, bytes.size() - at));
        while (auto m = input.Next()) out.push_back((m->kind == FeedMessage::Kind::Handshake ? "H:" : "C:") + m->text);
    }
    return out;
}

TEST(FeedInputTest, MessagesComeOutWhateverTheReads) {
    // 280 letters fill everything after the header, so the name never ends within the packet and
    // the command is dropped.
    Bytes no_zero = command("", -1, 300);
    std::memset(no_zero.data() + 20, 'z', 280);
    Bytes unterminated_id = handshake("", 40, 40);
    std::memset(unterminated_id.data() + 20, 'q', 20);
    // A declared length of 19 is less than the 20-byte header and is refused. A name of 60,000
    // characters makes a packet of 60,021 bytes and passes, while 65,400 makes 65,421 and does
    // not. After each refusal the reader must find the next good packet.
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<std::string> expected;
    } cases[] = {
        {"handshake then two commands", join({handshake("MetaStock", 264, 264), command("MESSAGE_STATUS"), command("abc")}),
         {"H:MetaStock", "C:MESSAGE_STATUS", "C:abc"}},
        // A client whose request is shorter than its length field is still answered.
        {"short handshake", join({handshake("Omega Server", 264, 40)}), {"H:Omega Server"}},
        {"handshake text bounded by its length", unterminated_id, {"H:" + std::string(20, 'q')}},
        {"handshake length out of range", join({handshake("A", 19, 40), handshake("B", 70000, 40), command("ok")}),
         {"C:ok"}},
        {"command lengths 0 and 10^6", join({command("A", 0), command("B", 1000000), command("ok")}), {"C:ok"}},
        {"name without its zero byte", join({no_zero, command("ok")}), {"C:ok"}},
        {"name longer than a packet holds", join({command(std::string(65400, 'N')), command("ok")}), {"C:ok"}},
        {"a 60,000-character name", command(std::string(60000, 'N')), {"C:" + std::string(60000, 'N')}},
        {"garbage between packets", join({Bytes(50, 0xCD), Bytes{'D', 'B', 'X'}, command("ok"), Bytes(9, 'D')}),
         {"C:ok"}},
        {"empty name", command(""), {"C:"}},
    };
    for (const Case& c : cases)
        for (std::size_t read_size : {std::size_t(1), std::size_t(7), std::size_t(65535)}) {
            // Reads of one byte split every mark and length field, and the largest size delivers
            // most cases whole. The result must not depend on it.
            SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(read_size));
            EXPECT_EQ(read_all(c.bytes, read_size), c.expected);
        }
}

TEST(FeedInputTest, AnUnfinishedCommandWaitsForItsRest) {
    FeedInput input;
    // The name and its zero byte are complete after 27 bytes, but the command is held until all 64
    // declared bytes are there, and none are consumed before.
    const Bytes c = command("EURUSD", -1, 64);
    input.Append(c.data(), 63);
    EXPECT_FALSE(input.Next());
    EXPECT_EQ(input.pending(), 63u);
    input.Append(c.data() + 63, 1);
    auto m = input.Next();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, "EURUSD");
    EXPECT_EQ(input.pending(), 0u);
}

TEST(FeedPacketsTest, DecimalsCodes) {
    // The codes rise by 4 up to two decimals and by 1 after that, so a single step from e would
    // not give them.
    const std::pair<int, char> cases[] = {{0, 'e'}, {1, 'i'}, {2, 'm'}, {3, 'n'}, {4, 'o'}};
    for (auto [decimals, code] : cases) EXPECT_EQ(outputs::DecimalsCode(decimals), std::uint8_t(code)) << decimals;
}

TEST(FeedPacketsTest, HandshakeReplyIsCutToTheRequestsLength) {
    std::array<std::uint8_t, 20> head{};
    std::memcpy(head.data(), "DBCQSHdr", 8);
    // A request of 20 bytes gets its own header length back and nothing more.
    EXPECT_EQ(outputs::BuildHandshakeReply(head, 20, 0).size(), 20u);
    const Bytes r = outputs::BuildHandshakeReply(head, 54, 0x01020304);
    ASSERT_EQ(r.size(), 54u);
    // The value begins at offset 52, low byte first, so a length of 54 leaves room for 04 and 03
    // and cuts off 02 and 01.
    EXPECT_EQ(r[52], 0x04);
    EXPECT_EQ(r[53], 0x03);
}

}  // namespace
