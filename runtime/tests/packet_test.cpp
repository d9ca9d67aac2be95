/*
 * Checks packets as raw bytes: the 12-byte header, the bodies of text requests, and the sizes at
 * which a builder returns null. The builders return packets that the Packet wrapper then owns, and
 * body() copies out what follows the header. The last test goes the other way and feeds damaged
 * bodies to the readers, which must refuse them without running past the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "zyr/byteorder.h"
#include "zyr/packet.h"
#include "zyr_test_support.h"

namespace {
using zyr_test::Packet;
using zyr_test::Reader;

std::vector<uint8_t> body(const ZYRPacket* p) {
    const uint8_t* b = zyr_pkt_body_const(p);
    // The bytes are copied, so the vector stays valid after the packet is freed.
    return {b, b + zyr_pkt_body_size(p)};
}
}  // namespace

TEST(Packet, HeaderOfAnEmptyRequest) {
    Packet p(zyr_new_gettables(7));
    ASSERT_NE(p, nullptr);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(p.get());
    EXPECT_EQ(raw[0], zyr_byte_order());
    EXPECT_EQ(raw[1], ZYR_GETTABLES);
    EXPECT_EQ(p->sequence, 7);
    // An empty request is the bare header, so its total length is 12.
    EXPECT_EQ(p->total_length, 12u);
    EXPECT_EQ(raw[8] | raw[9] | raw[10] | raw[11], 0);
    EXPECT_EQ(zyr_pkt_body_size(p.get()), 0);

    Packet keepalive(zyr_new_keepalive());
    EXPECT_EQ(keepalive->sequence, 0);
    EXPECT_EQ(keepalive->kind, ZYR_KEEPALIVE);
    EXPECT_EQ(keepalive->total_length, 12u);
}

TEST(Packet, BodiesOfTextRequests) {
    Packet login(zyr_new_login(1, 8, "abN\nsecret"));
    auto b = body(login.get());
    // Two bytes of level, ten characters with the line break among them, and the terminator.
    ASSERT_EQ(b.size(), 2u + 10u + 1u);
    int16_t level;
    memcpy(&level, b.data(), 2);
    EXPECT_EQ(level, 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 2)), "abN\nsecret");

    // A null text is written as a lone zero byte. The profile number decides which texts follow:
    // none for 4 and 5, only the first for 1, both for 3. The service request leaves its three
    // challenge bytes out when the argument before their count is 0.
    struct Case {
        const char* what;
        ZYRPacket* packet;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"null text", zyr_new_debug(1, nullptr), {0}},
        {"profile 4", zyr_new_profile(1, 4, "x", "y"), {4}},
        {"profile 5", zyr_new_profile(1, 5, "x", "y"), {5}},
        {"profile 1", zyr_new_profile(1, 1, "ab", "y"), {1, 'a', 'b', 0}},
        {"profile 3", zyr_new_profile(1, 3, "a", nullptr), {3, 'a', 0, 0}},
        {"service without challenge", zyr_new_service(1, "s", 0, 3, reinterpret_cast<const uint8_t*>("abc")),
         {1, 's', 0}},
        {"server profile no list", zyr_srv_profile(1, 5, nullptr, nullptr, nullptr, 0), {5, 0, 0}},
    };
    for (auto& c : cases) {
        // The table holds bare pointers; from here the wrapper owns the packet and frees it at the
        // end of the round.
        Packet p(c.packet);
        ASSERT_NE(p, nullptr) << c.what;
        EXPECT_EQ(body(p.get()), c.expected) << c.what;
    }
}

TEST(Packet, CountedBytesAboveTheLimitAreRefused) {
    std::vector<uint8_t> block(40000, 7);
    // The count is a signed 16-bit number, so 32767 is the largest block that can be described and
    // 32768 is one too many.
    EXPECT_EQ(zyr_new_setencryption(1, 1, block.data(), 32768), nullptr);
    Packet fits(zyr_new_setencryption(1, 1, block.data(), 32767));
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(zyr_pkt_body_size(fits.get()), 1 + 2 + 32767);
    // A text that would take the packet past the largest size is refused too.
    std::string huge(ZYR_PKT_MAX_LENGTH, 'x');
    EXPECT_EQ(zyr_new_debug(1, huge.c_str()), nullptr);
}

TEST(Packet, KindNames) {
    struct Case {
        int kind;
        const char* name;
    } cases[] = {{0, "UNKNOWN"},          {1, "ZYR_HANDSHAKE"},  {17, "ZYR_ADDITEMGROUP"},
                 {26, "ZYR_SETENCRYPTION"}, {28, "ZYR_PROFILE"}, {29, "UNKNOWN"}, {-1, "UNKNOWN"}};
    // 28 is the last named kind; 0, 29 and -1 must fall back instead of reading outside the names.
    for (const auto& c : cases) EXPECT_STREQ(zyr_pkt_kind_name(c.kind), c.name) << c.kind;
}

TEST(Packet, NewAndCopy) {
    Packet p(zyr_pkt_new(5, 20));
    ASSERT_NE(p, nullptr);
    // 20 bytes of body and 12 of header.
    EXPECT_EQ(p->total_length, 32u);
    EXPECT_EQ(p->kind, 0);
    for (int k = 0; k < 24; ++k) EXPECT_EQ(zyr_pkt_body(p.get())[k], 0);  // body and spare bytes
    p->kind = ZYR_DEBUG;
    zyr_pkt_body(p.get())[3] = 9;
    Packet copy(zyr_pkt_copy(p.get()));
    ASSERT_NE(copy, nullptr);
    // 32 bytes cover header and body, so the changed kind and the changed body byte must both be
    // in the copy.
    EXPECT_EQ(memcmp(copy.get(), p.get(), 32), 0);
    EXPECT_EQ(zyr_pkt_new(1, -1), nullptr);
}

TEST(Packet, BodyReadersStayInsideTheBody) {
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
        bool text_ok;
        bool counted_ok;
    } cases[] = {
        {"terminated text", {'a', 'b', 0}, true, false},
        {"unterminated text", {'a', 'b'}, false, false},
        {"empty body", {}, false, false},
        {"counted fits", {2, 0, 'x', 'y'}, true, true},
        {"count beyond the end", {5, 0, 'x'}, true, false},
        {"negative count", {0xFF, 0xFF, 'x'}, false, false},
    };
    for (const auto& c : cases) {
        Packet p(zyr_pkt_new(1, int(c.body.size())));
        if (!c.body.empty()) memcpy(zyr_pkt_body(p.get()), c.body.data(), c.body.size());
        p->flags = 1;  // little-endian counts above
        // The same body is read twice, as text and as a counted block, with a fresh reader for the
        // second because the first may have moved its cursor. For example {5, 0, 'x'} is a valid
        // one-character text, but as a block it promises five bytes where one follows. 0xFFFF is a
        // count of -1.
        Reader r(zyr_pkt_reader(p.get()));
        int n = -1;
        EXPECT_EQ(zyr_pkt_get_text(r.get(), &n) != nullptr, c.text_ok) << c.what;
        Reader r2(zyr_pkt_reader(p.get()));
        const uint8_t* counted = zyr_pkt_get_counted(r2.get(), &n);
        EXPECT_EQ(counted != nullptr, c.counted_ok) << c.what;
        if (!c.counted_ok) {
            // A refused block must also give back the two count bytes, so that the cursor stands
            // where it began.
            EXPECT_EQ(r2->cursor, r2->begin) << c.what;
        }
    }
}
