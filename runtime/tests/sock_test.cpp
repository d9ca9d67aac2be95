#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zyr/byteorder.h"
#include "zyr/crypto.h"
#include "zyr/errors.h"
#include "zyr/net.h"
#include "zyr/packet.h"
#include "zyr/sock.h"
#include "zyr_test_support.h"

namespace {

using zyr_test::bytes_of;
using zyr_test::kWaitMs;
using zyr_test::next_packet;
using zyr_test::next_packet_while_running;
using zyr_test::Packet;
using zyr_test::Reader;
using zyr_test::Socket;

// Waits until the record has stopped; its last error.
int wait_stopped(ZYRSock* s, int ms = kWaitMs) {
    // The event wait is cut into 50 ms slices, so the flag is looked at again soon even if no
    // event tells of the stop. At the deadline the status is returned all the same: a record that
    // never stopped shows as a wrong code in the caller's check, not as a hang.
    int64_t end = zyr_monotonic_ms() + ms;
    while ((zyr_sock_flags(s) & ZYR_SOCK_RUNNING) && zyr_monotonic_ms() < end)
        event_wait_ms(zyr_sock_recv_event(s), 50);
    return zyr_sock_status(s);
}

// An RC4 written apart from the runtime's, to read the raw stream with.
class ReferenceRc4 {
public:
    // Key setup: the table starts as 0 to 255 and each entry is swapped with one chosen by a
    // running sum over the key, which repeats through k % n. So n must not be 0. The key is not
    // kept, only the table mixed from it.
    explicit ReferenceRc4(const uint8_t* key, int n) {
        for (int k = 0; k < 256; ++k) s_[k] = k;
        for (int k = 0, j = 0; k < 256; ++k) {
            j = (j + s_[k] + key[k % n]) % 256;
            std::swap(s_[k], s_[j]);
        }
    }
    // Works in place, and the same call enciphers and deciphers, because XOR undoes itself. i_ and
    // j_ live on between calls: 12 bytes and then the rest give the same result as one call over
    // the whole packet, which the keystream test relies on.
    void apply(uint8_t* data, size_t n) {
        for (size_t k = 0; k < n; ++k) {
            i_ = (i_ + 1) % 256;
            j_ = (j_ + s_[i_]) % 256;
            std::swap(s_[i_], s_[j_]);
            data[k] ^= uint8_t(s_[(s_[i_] + s_[j_]) % 256]);
        }
    }

private:
    // Entries are ints so that sums such as s_[i_] + s_[j_], up to 510, are reduced by the written
    // % 256 and not by a silent wrap.
    std::array<int, 256> s_{};
    int i_ = 0, j_ = 0;
};

// A client record connected over 127.0.0.1 to a record around the accepted socket.
class Connection : public ::testing::Test {
protected:
    // Once for the suite, ahead of the first SetUp, which already opens a socket.
    static void SetUpTestSuite() {
        ASSERT_EQ(net_startup(), 0);
        random_seed();
    }

    // Port 0 lets the system pick a free port, which is then read back, so test programs running
    // side by side do not collide. Each test has a listener of its own.
    void SetUp() override {
        listener_.s = net_listen("127.0.0.1", 0, 4);
        ASSERT_NE(listener_.s, -1);
        port_ = uint16_t(net_local_port(listener_.s));
    }

    // A test that closes one of these records itself must set the pointer to null, or the record
    // would be closed a second time here.
    void TearDown() override {
        zyr_sock_close(client_, 0);
        zyr_sock_close(server_, 0);
    }

    // A port of 0 means the fixture's own listener; the keystream test passes its proxy's port
    // instead. Either way the server record is made from a socket accepted on listener_.
    // Connecting before accepting works in one thread because the system completes the connection
    // into the listen backlog.
    void connect(uint16_t port = 0) {
        client_ = zyr_sock_connect("127.0.0.1", port ? port : port_);
        ASSERT_EQ(zyr_sock_status(client_), 0);
        server_ = zyr_sock_attach(net_accept(listener_.s));
        ASSERT_EQ(zyr_sock_status(server_), 0);
    }

    // Sends a copy of each packet and checks that the other side gets it byte for byte.
    void pass(ZYRSock* from, ZYRSock* to, ZYRPacket* built) {
        // Takes built over from the caller. A failed ASSERT leaves only this helper; the calling
        // test goes on.
        ASSERT_NE(built, nullptr);
        // The bytes are copied before the send, since after a send that returns 0 the packet
        // belongs to the record. Byte 1 of the copy is the kind, used below to name the packet in
        // a failure.
        auto expected = bytes_of(built);
        ASSERT_EQ(zyr_sock_send_pkt(from, built), 0);
        Packet got = next_packet(to);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(bytes_of(got.get()), expected) << zyr_pkt_kind_name(expected[1]);
    }

    Socket listener_;
    uint16_t port_ = 0;
    ZYRSock* client_ = nullptr;
    ZYRSock* server_ = nullptr;
};

// One row of the builder table: build makes the packet, check reads its body field by field in
// wire order, and from_client picks the sending side. check has to consume the whole body, because
// the loop that runs the rows demands that no bytes are left.
struct FieldCase {
    const char* what;
    std::function<ZYRPacket*()> build;
    std::function<void(ZYRPacketBuffer*)> check;
    bool from_client;
};

}  // namespace

TEST_F(Connection, EveryBuilderArrivesAndDecodes) {
    connect();
    const uint8_t version[3] = {4, 1, 7};
    const uint8_t blob[5] = {9, 8, 7, 6, 5};
    const char* names[] = {"first", "second"};
    auto text = [](ZYRPacketBuffer* r, const char* expected) {
        // Starts at -1 so that a length which was never written fails the comparison. The expected
        // length leaves out the terminating zero.
        int n = -1;
        const char* t = zyr_pkt_get_text(r, &n);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t, expected);
        EXPECT_EQ(n, int(strlen(expected)));
    };
    auto counted = [](ZYRPacketBuffer* r, const uint8_t* expected, int n) {
        int got_length = -1;
        const uint8_t* got = zyr_pkt_get_counted(r, &got_length);
        ASSERT_NE(got, nullptr);
        ASSERT_EQ(got_length, n);
        EXPECT_EQ(memcmp(got, expected, size_t(n)), 0);
    };
    // The rows capture version, blob, names and the two lambdas by reference, so the table must
    // not outlive them. Nothing is built here: each packet is made when the loop reaches its row.
    std::vector<FieldCase> cases = {
        {"handshake", [&] { return zyr_new_handshake(1, version, 3); },
         [&](ZYRPacketBuffer* r) {
             for (uint8_t v : version) EXPECT_EQ(pktbuf_get_u8(r), v);
             EXPECT_EQ(pktbuf_get_u8(r), 3);
         }, true},
        {"login", [] { return zyr_new_login(2, 8, "abName\nsecret"); },
         [&](ZYRPacketBuffer* r) {
             EXPECT_EQ(pktbuf_get_i16(r), 8);
             text(r, "abName\nsecret");
         }, true},
        {"logout", [] { return zyr_new_logout(3, 0); }, [](ZYRPacketBuffer* r) { EXPECT_EQ(pktbuf_get_u8(r), 0); }, true},
        {"getitems", [] { return zyr_new_getitems(4, 12, 512, 100000, -1); },
         [](ZYRPacketBuffer* r) {
             // The values show the field widths: 512 needs more than one byte, 100000 does not fit
             // in 16 bits, and -1 must keep its sign through 32 bits.
             EXPECT_EQ(pktbuf_get_i16(r), 12);
             EXPECT_EQ(pktbuf_get_i16(r), 512);
             EXPECT_EQ(pktbuf_get_i32(r), 100000);
             EXPECT_EQ(pktbuf_get_i32(r), -1);
         }, true},
        {"itemdetails", [] { return zyr_new_itemdetails(5, 3, 77); },
         [](ZYRPacketBuffer* r) {
             EXPECT_EQ(pktbuf_get_i16(r), 3);
             EXPECT_EQ(pktbuf_get_i32(r), 77);
         }, true},
        {"gettables", [] { return zyr_new_gettables(6); }, [](ZYRPacketBuffer*) {}, true},
        {"getoptions", [] { return zyr_new_getoptions(7, 0); }, [](ZYRPacketBuffer* r) { EXPECT_EQ(pktbuf_get_i16(r), 0); }, true},
        {"saveoptions", [] { return zyr_new_saveoptions(8, 4, "a=1;b=2"); },
         [&](ZYRPacketBuffer* r) {
             EXPECT_EQ(pktbuf_get_i16(r), 4);
             text(r, "a=1;b=2");
         }, true},
        {"addtable", [] { return zyr_new_addtable(9, 2, "Items", nullptr, "Caption"); },
         [&](ZYRPacketBuffer* r) {
             EXPECT_EQ(pktbuf_get_i16(r), 2);
             text(r, "Items");
             // The null text passed to the builder travels as an empty one, so the caption behind
             // it is still found in its place.
             text(r, "");
             text(r, "Caption");
         }, true},
        {"deletetable", [] { return zyr_new_deletetable(10, 2); }, [](ZYRPacketBuffer* r) { EXPECT_EQ(pktbuf_get_i16(r), 2); }, true},
        {"deleteitembytable", [] { return zyr_new_deleteitembytable(11, 2, 99); },
         [](ZYRPacketBuffer* r) {
             EXPECT_EQ(pktbuf_get_i16(r), 2);
             EXPECT_EQ(pktbuf_get_i32(r), 99);
         }, true},
        {"getkeys", [] { return zyr_new_getkeys(12, 6); }, [](ZYRPacketBuffer* r) { EXPECT_EQ(pktbuf_get_i16(r), 6); }, true},
        {"getkeyvalue", [] { return zyr_new_getkeyvalue(13, 6, 3); },
         [](ZYRPacketBuffer* r) {
             EXPECT_EQ(pktbuf_get_i16(r), 6);
             EXPECT_EQ(pktbuf_get_i16(r), 3);
         }, true},
        {"service", [&] { return zyr_new_service(14, "dorv", 1, 5, blob); },
         [&](ZYRPacketBuffer* r) {
             // The client's body begins with a byte 1, the server's service body further down with
             // a 0 followed by two 16-bit numbers. Name and counted block come in both.
             EXPECT_EQ(pktbuf_get_u8(r), 1);
             text(r, "dorv");
             EXPECT_EQ(pktbuf_get_u8(r), 1);
             counted(r, blob, 5);
         }, true},
        {"setencryption", [&] { return zyr_new_setencryption(15, 1, blob, 5); },
         [&](ZYRPacketBuffer* r) {
             EXPECT_EQ(pktbuf_get_u8(r), 1);
             counted(r, blob, 5);
         }, true},
        {"debug", [] { return zyr_new_debug(16, "trace"); }, [&](ZYRPacketBuffer* r) { text(r, "trace"); }, true},
        {"profile rename", [] { return zyr_new_profile(17, 3, "old", "new"); },
         [&](ZYRPacketBuffer* r) {
             EXPECT_EQ(pktbuf_get_u8(r), 3);
             text(r, "old");
             text(r, "new");
         }, true},
        {"profile list request", [] { return zyr_new_profile(18, 5, "ignored", nullptr); },
         [](ZYRPacketBuffer* r) { EXPECT_EQ(pktbuf_get_u8(r), 5); }, true},
        {"server handshake", [&] { return zyr_srv_handshake(19, version, 0, blob, 5); },
         [&](ZYRPacketBuffer* r) {
             // Three version bytes and one more byte stand before the counted block. The session
             // key test depends on this layout when it starts reading the modulus at offset 4.
             for (uint8_t v : version) EXPECT_EQ(pktbuf_get_u8(r), v);
             EXPECT_EQ(pktbuf_get_u8(r), 0);
             counted(r, blob, 5);
         }, false},
        {"server login", [] { return zyr_srv_login(20, 1); }, [](ZYRPacketBuffer* r) { EXPECT_EQ(pktbuf_get_u8(r), 1); }, false},
        {"server logout", [] { return zyr_srv_logout(21, 0); }, [](ZYRPacketBuffer* r) { EXPECT_EQ(pktbuf_get_u8(r), 0); }, false},
        {"server setencryption", [] { return zyr_srv_setencryption(22, 24); },
         [](ZYRPacketBuffer* r) { EXPECT_EQ(pktbuf_get_u8(r), 24); }, false},
        {"server addtable", [] { return zyr_srv_addtable(23, 5, "News", "news", "News"); },
         [&](ZYRPacketBuffer* r) {
             EXPECT_EQ(pktbuf_get_i16(r), 5);
             text(r, "News");
             text(r, "news");
             text(r, "News");
         }, false},
        {"server deletetable", [] { return zyr_srv_deletetable(24, 5); }, [](ZYRPacketBuffer* r) { EXPECT_EQ(pktbuf_get_i16(r), 5); }, false},
        {"server deleteitembytable", [] { return zyr_srv_deleteitembytable(25, 5, 1234567); },
         [](ZYRPacketBuffer* r) {
             EXPECT_EQ(pktbuf_get_i16(r), 5);
             EXPECT_EQ(pktbuf_get_i32(r), 1234567);
         }, false},
        {"server service", [&] { return zyr_srv_service(26, 2189, -3, "dorv", 5, blob); },
         [&](ZYRPacketBuffer* r) {
             EXPECT_EQ(pktbuf_get_u8(r), 0);
             EXPECT_EQ(pktbuf_get_i16(r), 2189);
             // A negative number, to see that the 16-bit field keeps its sign.
             EXPECT_EQ(pktbuf_get_i16(r), -3);
             text(r, "dorv");
             counted(r, blob, 5);
         }, false},
        {"server delitemgroup", [] { return zyr_srv_delitemgroup(27, 5, 0, 10, 20); },
         [](ZYRPacketBuffer* r) {
             EXPECT_EQ(pktbuf_get_i16(r), 5);
             EXPECT_EQ(pktbuf_get_i16(r), 0);
             EXPECT_EQ(pktbuf_get_i32(r), 10);
             EXPECT_EQ(pktbuf_get_i32(r), 20);
         }, false},
        {"server profile list", [&] { return zyr_srv_profile(28, 5, nullptr, nullptr, names, 2); },
         [&](ZYRPacketBuffer* r) {
             EXPECT_EQ(pktbuf_get_u8(r), 5);
             text(r, "first");
             text(r, "second");
             // An empty text closes the list after the last name.
             text(r, "");
         }, false},
        {"server empty profile list", [] { return zyr_srv_profile(29, 5, nullptr, nullptr, nullptr, 0); },
         [&](ZYRPacketBuffer* r) {
             EXPECT_EQ(pktbuf_get_u8(r), 5);
             // With no names the body still holds two empty texts, not just the one that closes a
             // filled list.
             text(r, "");
             text(r, "");
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZYRPacket* built = c.build();
        ASSERT_NE(built, nullptr);
        auto expected = bytes_of(built);
        // The whole table runs over one connection, so a row that upset either stream would show
        // in the rows after it as well.
        ZYRSock* from = c.from_client ? client_ : server_;
        ZYRSock* to = c.from_client ? server_ : client_;
        ASSERT_EQ(zyr_sock_send_pkt(from, built), 0);
        Packet got = next_packet(to);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(bytes_of(got.get()), expected);
        Reader r(zyr_pkt_reader(got.get()));
        c.check(r.get());
        // Together these two checks tie the reader to the builder: a field missing from the body
        // makes a read fail, and an extra one leaves the cursor short of the end. For getitems the
        // four reads must use up exactly 2 + 2 + 4 + 4 = 12 bytes.
        EXPECT_EQ(pktbuf_failed(r.get()), 0);
        EXPECT_EQ(r->cursor, r->end) << "bytes left over";
    }
}

TEST_F(Connection, LargestAndForeignOrderPacketsPass) {
    connect();
    // The limit counts the header, so the largest body is the maximum less the header size; one
    // byte more makes zyr_pkt_new return null, as checked below.
    ZYRPacket* big = zyr_pkt_new(42, ZYR_PKT_MAX_LENGTH - ZYR_PKT_HEADER_SIZE);
    ASSERT_NE(big, nullptr);
    big->kind = ZYR_DEBUG;
    // The pattern takes all 256 byte values before it repeats, so lost or shifted bytes show up in
    // the comparison.
    for (int k = 0; k < zyr_pkt_body_size(big); ++k) zyr_pkt_body(big)[k] = uint8_t(k * 13 + 5);
    // The copy goes first because pass gives its packet away; the original is then still there for
    // the other direction.
    pass(client_, server_, zyr_pkt_copy(big));
    pass(server_, client_, big);
    EXPECT_EQ(zyr_pkt_new(1, ZYR_PKT_MAX_LENGTH - ZYR_PKT_HEADER_SIZE + 1), nullptr);

    // A peer of the other byte order: the header arrives in host order, the body is
    // read through the order its flags name.
    int foreign = 1 - zyr_byte_order();
    // Written by hand, field by field, in the foreign order. Flags, kind, sequence, length and a
    // zero word make 1 + 1 + 2 + 4 + 4 = 12 header bytes, and the four fields add 12 more, 24 in
    // all.
    ZYRPacketBuffer* b = pktbuf_new(foreign);
    pktbuf_put_u8(b, uint8_t(foreign));
    pktbuf_put_u8(b, ZYR_GETITEMS);
    pktbuf_put_i16(b, 0);
    pktbuf_put_i32(b, 0);
    pktbuf_put_i32(b, 0);
    pktbuf_put_i16(b, 300);
    pktbuf_put_i16(b, -2);
    pktbuf_put_i32(b, 0x01020304);
    pktbuf_put_i32(b, -5);
    // The size is taken while the buffer still holds the bytes; after the detach they belong to p
    // and only the empty buffer is freed.
    int size = pktbuf_size(b);
    auto* p = reinterpret_cast<ZYRPacket*>(pktbuf_detach(b));
    pktbuf_free(b);
    // Sequence and length were put as zeros and are now set through the struct, in host order,
    // because that is how the record expects a header to be handed in. Only the body stays in the
    // foreign order.
    p->sequence = 777;
    p->total_length = uint32_t(size);
    ASSERT_EQ(zyr_sock_send_pkt(server_, p), 0);
    Packet got = next_packet(client_);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->sequence, 777);
    EXPECT_EQ(got->total_length, uint32_t(size));
    EXPECT_EQ(got->flags, foreign);
    Reader r(zyr_pkt_reader(got.get()));
    // The reader takes the order from the packet's flags; read in host order, 300 (0x012C) would
    // come out as 0x2C01, which is 11265.
    EXPECT_EQ(pktbuf_get_i16(r.get()), 300);
    EXPECT_EQ(pktbuf_get_i16(r.get()), -2);
    EXPECT_EQ(pktbuf_get_i32(r.get()), 0x01020304);
    EXPECT_EQ(pktbuf_get_i32(r.get()), -5);
}

TEST_F(Connection, RefusesOversizedPacketsAndAnswersAfterStop) {
    EXPECT_EQ(zyr_sock_send_pkt(nullptr, nullptr), ZYRERR_INVALIDSOCKET);
    EXPECT_EQ(zyr_sock_status(nullptr), ZYRERR_INVALIDSOCKET);
    connect();
    ZYRPacket* p = zyr_pkt_new(1, 16);
    p->kind = ZYR_DEBUG;
    // Both bounds are tried: one above the largest length, then 11, one less than the 12-byte
    // header. A refused packet stays with the caller, so the same one serves twice and is freed
    // here.
    p->total_length = ZYR_PKT_MAX_LENGTH + 1;
    EXPECT_EQ(zyr_sock_send_pkt(client_, p), ZYRERR_INVALIDFORMAT);
    p->total_length = 11;
    EXPECT_EQ(zyr_sock_send_pkt(client_, p), ZYRERR_INVALIDFORMAT);
    zyr_pkt_free(p);

    zyr_sock_close(server_, 0);
    server_ = nullptr;
    int code = wait_stopped(client_);
    // What the client sees of the peer's close depends on timing and platform: either a failure
    // without a number or a socket error number added to the base.
    EXPECT_TRUE(code == ZYR_SOCKET_FAILED_WITHOUT_CODE || code > ZYR_SOCKET_ERROR_BASE) << code;
    ZYRPacket* late = zyr_new_gettables(1);
    EXPECT_EQ(zyr_sock_send_pkt(client_, late), ZYRERR_SESSIONLOST);
    zyr_pkt_free(late);
}

// A packet the receive queue cannot take stops the record with ZYRERR_LOWMEMORY: the reader
// gets what came before it and nothing after, never a stream with a packet missing.
TEST_F(Connection, APacketTheReceiveQueueRefusesStopsTheRecord) {
    EXPECT_EQ(zyr_sock_set_receive_limit(nullptr, 2), ZYRERR_INVALIDSOCKET);
    connect();
    // The limit has to be in place before the server's first send, or the third packet could still
    // be taken.
    ASSERT_EQ(zyr_sock_set_receive_limit(client_, 2), 0);
    // The third packet is the one refused: the first three sends come before any stop. The
    // client may stop and drop the connection before the server's later sends, which then
    // find the server's record stopped too; once one fails, so does every later one.
    bool lost = false;
    for (int k = 0; k < 5; ++k) {
        ZYRPacket* p = zyr_new_getitems(int16_t(k), 1, 2, k, 4);
        const int sent = zyr_sock_send_pkt(server_, p);
        if (sent != 0) zyr_pkt_free(p);
        if (lost)
            ASSERT_EQ(sent, ZYRERR_SESSIONLOST) << k;
        else
            ASSERT_TRUE(sent == 0 || (k >= 3 && sent == ZYRERR_SESSIONLOST)) << k << ": " << sent;
        // Example: if the send at k = 3 is refused, the one at k = 4 must be refused too. If the
        // client's stop is noticed late, all five may succeed, and that passes as well.
        lost = sent != 0;
    }
    EXPECT_EQ(wait_stopped(client_), ZYRERR_LOWMEMORY);
    // Packets 0 and 1 were queued before the stop and stay readable after it. The null that
    // follows shows that packet 2, the refused one, and those behind it never reach the reader.
    for (int k = 0; k < 2; ++k) {
        Packet got = next_packet(client_, 1000);
        ASSERT_NE(got, nullptr) << k;
        EXPECT_EQ(got->sequence, int16_t(k));
    }
    EXPECT_EQ(zyr_sock_recv_pkt(client_), nullptr);
    ZYRPacket* late = zyr_new_gettables(1);
    const int sent = zyr_sock_send_pkt(client_, late);
    EXPECT_EQ(sent, ZYRERR_SESSIONLOST);
    // EXPECT lets the test go on after a mismatch, so the packet is freed only if the record
    // really refused it; otherwise it would be freed twice.
    if (sent != 0) zyr_pkt_free(late);
}

TEST_F(Connection, RefusedConnectReportsTheSocketNumber) {
    // A port where nobody listens is found by opening a listener, noting its number and closing it
    // again. The -1 keeps the wrapper from closing the same number once more.
    Socket closed(net_listen("127.0.0.1", 0, 1));
    uint16_t port = uint16_t(net_local_port(closed.s));
    net_close(closed.s);
    closed.s = -1;
    // A refused connect still returns a record. The reason is in its status, and the thread-ended
    // flag is set so that nobody waits for an I/O thread. TearDown closes it.
    client_ = zyr_sock_connect("127.0.0.1", port);
    EXPECT_EQ(zyr_sock_status(client_), ZYRSOCK_ECONNREFUSED);
    EXPECT_TRUE(zyr_sock_flags(client_) & ZYR_SOCK_THREAD_ENDED);
    // A record that never connected closes at once.
    ZYRSock* never = zyr_sock_new();
    EXPECT_EQ(zyr_sock_status(never), ZYRERR_INVALIDSOCKET);
    EXPECT_EQ(zyr_sock_close(never, 1), 0);
}

TEST_F(Connection, KeepalivesThenStopAfterTheTimeOut) {
    // The time out counts from the last packet received, at the latest the I/O thread's
    // start: taken before the connect, however long the steps before the wait take.
    int64_t start = zyr_monotonic_ms();
    connect();
    zyr_sock_set_timeout(client_, 2000);
    EXPECT_EQ(zyr_sock_timeout(client_), 2000);
    // The setter keeps the sign: a negative time-out is read back as it was given.
    zyr_sock_set_timeout(server_, -5000);
    EXPECT_EQ(zyr_sock_timeout(server_), -5000);
    zyr_sock_set_timeout(server_, 0);
    EXPECT_EQ(wait_stopped(client_), ZYRERR_TIMEOUT);
    int64_t took = zyr_monotonic_ms() - start;
    // 100 ms less than the time-out, as room for clock and wait granularity. There is no upper
    // bound, so a slow machine cannot fail the test here.
    EXPECT_GE(took, 1900);
    ZYRSockCounters counters{};
    zyr_sock_counters(server_, &counters);
    // Neither side sends a packet of its own in this test, so whatever the server counted came
    // from the client's keepalives.
    EXPECT_GE(counters.packets_received, 1u) << "keepalives";
    EXPECT_EQ(zyr_sock_recv_pkt(server_), nullptr) << "keepalives never reach the reader";
}

TEST_F(Connection, CloseWithDrainDeliversEverythingQueued) {
    connect();
    constexpr int kCount = 2000;
    // 2000 small packets are queued faster than they need to leave, and the close follows at once,
    // so some may still be waiting when it is called. The second argument of 1 asks for them to be
    // sent first.
    for (int k = 0; k < kCount; ++k) ASSERT_EQ(zyr_sock_send_pkt(client_, zyr_new_getitems(int16_t(k), 1, 2, k, 4)), 0);
    zyr_sock_close(client_, 1);
    client_ = nullptr;
    for (int k = 0; k < kCount; ++k) {
        Packet got = next_packet(server_);
        ASSERT_NE(got, nullptr) << k;
        ASSERT_EQ(got->sequence, int16_t(k));
    }
}

// A proxy between the two records keeps the raw bytes of each direction.
TEST_F(Connection, SessionKeyFromRsaBlockAndOneKeystreamPerDirection) {
    // The client record connects to this listener and the proxy connects on to the fixture's port,
    // so all bytes between the two records pass through pump.
    Socket proxy_listener(net_listen("127.0.0.1", 0, 1));
    ASSERT_NE(proxy_listener.s, -1);
    std::vector<uint8_t> raw[2];  // 0: client to server, 1: server to client
    std::mutex raw_lock;
    std::thread proxy([&] {
        Socket from_client(net_accept(proxy_listener.s));
        Socket to_server(net_connect("127.0.0.1", port_));
        // Copies one direction until the source ends or fails. Bytes are stored before they are
        // forwarded, so anything a record has received is already in raw. The shutdown passes the
        // end of the stream on to the other side.
        auto pump = [&](int in, int out, int direction) {
            char buffer[4096];
            for (;;) {
                int n = tcp_recv(in, 0, buffer, sizeof buffer);
                if (n <= 0) break;
                {
                    std::lock_guard<std::mutex> guard(raw_lock);
                    raw[direction].insert(raw[direction].end(), buffer, buffer + n);
                }
                if (net_send(out, 0, buffer, n) != n) break;
            }
            net_shutdown(out);
        };
        // Each direction needs a thread of its own, since a pump blocks in its read while the
        // other direction may have traffic.
        std::thread back([&] { pump(to_server.s, from_client.s, 1); });
        pump(from_client.s, to_server.s, 0);
        back.join();
    });

    uint8_t initial[ZYR_SESSION_KEY_SIZE];
    for (int k = 0; k < ZYR_SESSION_KEY_SIZE; ++k) initial[k] = uint8_t(0xA0 + k);
    uint8_t previous_initial[ZYR_SESSION_KEY_SIZE];
    // The initial key is shared by the whole process. The old one is kept and put back at the end
    // for later tests; the new one must be set before connect(), so that both records start with
    // it.
    zyr_get_initial_key(previous_initial);
    zyr_set_initial_key(initial);
    connect(uint16_t(net_local_port(proxy_listener.s)));

    RSAPublicKey* server_public = nullptr;
    RSAPrivateKey* server_private = nullptr;
    ASSERT_EQ(rsa_generate_keys(1024, &server_public, &server_private), 0);
    uint8_t modulus[128];
    // Goes in as the room in modulus, 1024 / 8 = 128 bytes, and comes back as the length to send.
    unsigned modulus_length = sizeof modulus;
    rsa_public_key_modulus(server_public, modulus, &modulus_length);
    const uint8_t version[3] = {4, 0, 0};

    // Client hello, server's modulus, the client's session key under it.
    ASSERT_EQ(zyr_sock_send_pkt(client_, zyr_new_handshake(1, version, 2)), 0);
    ASSERT_NE(next_packet(server_), nullptr);
    ASSERT_EQ(zyr_sock_send_pkt(server_, zyr_srv_handshake(1, version, 0, modulus, int(modulus_length))), 0);
    Packet hello = next_packet(client_);
    ASSERT_NE(hello, nullptr);
    Reader r(zyr_pkt_reader(hello.get()));
    // Skips the three version bytes and the byte after them to reach the counted modulus.
    pktbuf_seek_read(r.get(), 4, 0);
    int received_length = 0;
    const uint8_t* received_modulus = zyr_pkt_get_counted(r.get(), &received_length);
    ASSERT_NE(received_modulus, nullptr);
    RSAPublicKey* key_of_server = rsa_public_key_from_modulus(received_modulus, unsigned(received_length));
    uint8_t session[ZYR_SESSION_KEY_SIZE];
    ASSERT_EQ(random_bytes(session, sizeof session), 0);
    uint8_t block[128];
    unsigned block_length = 0;
    ASSERT_EQ(rsa_public_encrypt(block, &block_length, session, sizeof session, key_of_server), 0);
    rsa_keys_free(key_of_server, nullptr);
    ASSERT_EQ(zyr_sock_send_pkt(client_, zyr_new_setencryption(2, 1, block, int(block_length))), 0);

    // The server takes the key out and installs it right behind its answer.
    Packet request = next_packet(server_);
    ASSERT_NE(request, nullptr);
    ASSERT_EQ(request->kind, ZYR_SETENCRYPTION);
    Reader rr(zyr_pkt_reader(request.get()));
    EXPECT_EQ(pktbuf_get_u8(rr.get()), 1);
    int enciphered_length = 0;
    const uint8_t* enciphered = zyr_pkt_get_counted(rr.get(), &enciphered_length);
    ASSERT_NE(enciphered, nullptr);
    uint8_t server_session[128];
    unsigned server_session_length = 0;
    ASSERT_EQ(rsa_private_decrypt(server_session, &server_session_length, enciphered, unsigned(enciphered_length),
                                  server_private), 0);
    // Checked before the key is installed: the buffer has room for 128 bytes, and the decrypted
    // block must be exactly one session key long.
    ASSERT_EQ(server_session_length, sizeof session);
    ASSERT_EQ(zyr_sock_send_pkt(server_, zyr_srv_setencryption(2, 0)), 0);
    // The order matters: the answer is queued first and still leaves under the initial key, and
    // the key change takes effect behind it. The other way round, the client would receive the
    // answer under a key it has not switched to yet.
    ASSERT_EQ(zyr_sock_set_key(server_, server_session), 0);
    Packet answer = next_packet(client_);
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->kind, ZYR_SETENCRYPTION);
    // The client changes over only after reading the answer. Its own last packet under the initial
    // key was the request, so both directions switch right after their kind-26 packet.
    ASSERT_EQ(zyr_sock_set_key(client_, session), 0);

    // Traffic under the session key both ways.
    for (int round = 0; round < 50; ++round) {
        // Fifty packets each way, on top of one handshake and one key packet, give the 52 per
        // direction counted below.
        pass(client_, server_, zyr_new_getitems(int16_t(100 + round), 1, 512, round, 0));
        pass(server_, client_, zyr_srv_deleteitembytable(int16_t(100 + round), 1, round));
    }
    zyr_sock_close(client_, 1);
    client_ = nullptr;
    zyr_sock_close(server_, 1);
    server_ = nullptr;
    // Both records are closed with a drain, which ends both pumps. Only after the join is raw read
    // without its lock.
    proxy.join();
    rsa_keys_free(server_public, server_private);
    zyr_set_initial_key(previous_initial);

    // Each direction deciphers as one keystream under the initial key up to the
    // direction's kind-26 packet and as one under the session key after it.
    for (int direction = 0; direction < 2; ++direction) {
        SCOPED_TRACE(direction);
        std::vector<uint8_t>& stream = raw[direction];
        // Both directions start from the same initial key but with a cipher state each, so every
        // direction is deciphered from position 0.
        ReferenceRc4 rc4(initial, ZYR_SESSION_KEY_SIZE);
        bool session_keyed = false;
        size_t at = 0;
        std::vector<int> kinds;
        while (at < stream.size()) {
            ASSERT_GE(stream.size() - at, size_t(ZYR_PKT_HEADER_SIZE));
            uint8_t* header = stream.data() + at;
            // The header is deciphered first because only its length field tells how far the
            // packet goes. The body then continues the same keystream.
            rc4.apply(header, ZYR_PKT_HEADER_SIZE);
            uint32_t length;
            // Copied out rather than read through a pointer, since a packet may start at any
            // offset in the stream. The swap then follows the order bit in byte 0.
            memcpy(&length, header + 4, 4);
            length = zyr_swap32(length, header[0] & 1);
            ASSERT_GE(length, uint32_t(ZYR_PKT_HEADER_SIZE));
            ASSERT_LE(at + length, stream.size());
            rc4.apply(header + ZYR_PKT_HEADER_SIZE, length - ZYR_PKT_HEADER_SIZE);
            kinds.push_back(header[1]);
            EXPECT_EQ(header[8] | header[9] | header[10] | header[11], 0);
            at += length;
            // The switch comes after the key packet itself has been deciphered, as that one is
            // still under the initial key, and it happens once per direction.
            if (header[1] == ZYR_SETENCRYPTION && !session_keyed) {
                rc4 = ReferenceRc4(session, ZYR_SESSION_KEY_SIZE);
                session_keyed = true;
            }
        }
        ASSERT_EQ(kinds.size(), 52u);
        EXPECT_EQ(kinds[0], ZYR_HANDSHAKE);
        EXPECT_EQ(kinds[1], ZYR_SETENCRYPTION);
        for (size_t k = 2; k < kinds.size(); ++k)
            EXPECT_EQ(kinds[k], direction == 0 ? ZYR_GETITEMS : ZYR_DELETEITEMBYTABLE);
    }
}

// A peer may answer under a new key as soon as the record's last packet under the old one
// reached it; the record's key change, queued with nothing before it, must be in force
// for that answer however late its I/O thread comes round to sending.
TEST_F(Connection, KeyChangeCoversThePacketsThatFollowTheCall) {
    // Only the server side is a record here; the peer is a bare socket, so the test decides
    // exactly when the answer under the new key is sent.
    Socket peer(net_connect("127.0.0.1", port_));
    ASSERT_NE(peer.s, -1);
    server_ = zyr_sock_attach(net_accept(listener_.s));
    ASSERT_EQ(zyr_sock_status(server_), 0);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        uint8_t key[ZYR_SESSION_KEY_SIZE];
        // 31 is odd, so round * 31 differs modulo 256 in all 200 rounds and no key comes twice.
        // The first byte is 1 in round 0, 32 in round 1 and 63 in round 2.
        for (int k = 0; k < ZYR_SESSION_KEY_SIZE; ++k) key[k] = uint8_t(round * 31 + k * 7 + 1);
        ASSERT_EQ(zyr_sock_set_key(server_, key), 0);
        // This packet is never given to a record. It serves as the plain text, and its wrapper
        // keeps ownership.
        Packet built(zyr_new_debug(int16_t(round), ("round " + std::to_string(round)).c_str()));
        ASSERT_NE(built, nullptr);
        std::vector<uint8_t> expected = bytes_of(built.get());
        std::vector<uint8_t> wire = expected;
        // A new cipher each round, because a key change starts the keystream afresh. The bytes go
        // out straight after zyr_sock_set_key returns, which leaves the I/O thread as little time
        // as possible; 200 rounds give the race many chances.
        ReferenceRc4(key, ZYR_SESSION_KEY_SIZE).apply(wire.data(), wire.size());
        ASSERT_EQ(net_send(peer.s, 0, wire.data(), int(wire.size())), int(wire.size()));
        Packet got = next_packet_while_running(server_);
        ASSERT_NE(got, nullptr) << zyr_sock_status(server_);
        ASSERT_EQ(bytes_of(got.get()), expected);
    }
}

// Whoever sees the record stop, at whatever moment, reads the code it stopped with.
TEST_F(Connection, StopIsSeenWithItsCode) {
    uint8_t key[ZYR_SESSION_KEY_SIZE];
    zyr_get_initial_key(key);
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        ZYRSock* client = zyr_sock_connect("127.0.0.1", port_);
        ASSERT_EQ(zyr_sock_status(client), 0);
        Socket peer(net_accept(listener_.s));
        uint8_t header[ZYR_PKT_HEADER_SIZE] = {uint8_t(zyr_byte_order()), ZYR_DEBUG};
        // One less than the 12-byte header, so the record has to stop with ZYRERR_INVALIDFORMAT as
        // soon as it has read the header.
        uint32_t length = 11;
        memcpy(header + 4, &length, 4);
        ReferenceRc4(key, ZYR_SESSION_KEY_SIZE).apply(header, sizeof header);
        ASSERT_EQ(net_send(peer.s, 0, header, int(sizeof header)), int(sizeof header));
        // Spins rather than waits: the moment right after the stop is the one under test.
        int64_t end = zyr_monotonic_ms() + kWaitMs;
        while ((zyr_sock_flags(client) & ZYR_SOCK_RUNNING) && zyr_monotonic_ms() < end) {
        }
        // Read before the close and asserted after it, so a wrong code does not leave the record
        // open when ASSERT ends the test.
        int code = zyr_sock_status(client);
        zyr_sock_close(client, 0);
        ASSERT_EQ(code, ZYRERR_INVALIDFORMAT);
    }
}

// A raw peer that enciphers by hand: what a faulty or hostile server can send.
TEST_F(Connection, BadLengthsAndCutPacketsStopTheRecord) {
    struct Case {
        const char* what;
        // Written into the header as it stands, whatever number of bytes really follows. "Cut in
        // the body" announces 100 and sends 60: the header and 48 of its 88 body bytes.
        uint32_t length;
        size_t bytes_sent;  // of the packet, header included
        bool expect_format_error;
    } cases[] = {
        {"total length 11", 11, 12, true},
        {"total length above the largest", ZYR_PKT_MAX_LENGTH + 1, 12, true},
        {"cut in the header", 100, 7, false},
        {"cut in the body", 100, 60, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        client_ = zyr_sock_connect("127.0.0.1", port_);
        ASSERT_EQ(zyr_sock_status(client_), 0);
        Socket peer(net_accept(listener_.s));
        // At least 12 bytes even when only 7 are sent, because the header fields are filled in
        // whole below.
        std::vector<uint8_t> packet(std::max<size_t>(c.bytes_sent, 12), 0x33);
        packet[0] = uint8_t(zyr_byte_order());
        packet[1] = ZYR_DEBUG;
        uint32_t length = c.length;
        memcpy(packet.data() + 4, &length, 4);
        memset(packet.data() + 8, 0, 4);
        uint8_t key[ZYR_SESSION_KEY_SIZE];
        zyr_get_initial_key(key);
        ReferenceRc4 rc4(key, ZYR_SESSION_KEY_SIZE);
        // The whole buffer is enciphered though only a part may be sent; with a stream cipher the
        // first 7 bytes are the same either way.
        rc4.apply(packet.data(), packet.size());
        ASSERT_EQ(net_send(peer.s, 0, packet.data(), int(c.bytes_sent)), int(c.bytes_sent));
        // A cut packet leaves the record waiting for the rest, so the peer has to close to end it.
        // For a bad length the peer stays open, which shows that the length alone stops the
        // record.
        if (!c.expect_format_error) {
            net_close(peer.s);
            peer.s = -1;
        }
        int code = wait_stopped(client_);
        if (c.expect_format_error)
            EXPECT_EQ(code, ZYRERR_INVALIDFORMAT);
        else
            EXPECT_TRUE(code == ZYR_SOCKET_FAILED_WITHOUT_CODE || code > ZYR_SOCKET_ERROR_BASE) << code;
        // Nothing of a broken packet may reach the reader, not even the part that arrived.
        EXPECT_EQ(zyr_sock_recv_pkt(client_), nullptr);
        zyr_sock_close(client_, 0);
        // Cleared for TearDown, which would otherwise close the last case's record again.
        client_ = nullptr;
    }
}
