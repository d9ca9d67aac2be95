#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zyr/crypto.h"
#include "zyr/errors.h"
#include "zyr/net.h"
#include "zyr/packet.h"
#include "zyr/server.h"
#include "zyr/sock.h"
#include "zyr/sock_notice.h"
#include "zyr_test_support.h"

namespace {

using zyr_test::kWaitMs;
using zyr_test::next_packet;
using zyr_test::Packet;
using zyr_test::Sock;
using zyr_test::Socket;

// What the handler threads of the listeners under test saw: per client, its last error
// when the farm (or the handler's own I/O) ended it.
struct Served {
    std::mutex lock;
    std::condition_variable changed;
    int started = 0;
    std::vector<int> ended_codes;
    std::vector<int> closed_send_results;
    int keys_set = 0;

    void start() {
        std::lock_guard<std::mutex> g(lock);
        ++started;
        changed.notify_all();
    }
    void end(int code) {
        std::lock_guard<std::mutex> g(lock);
        ended_codes.push_back(code);
        changed.notify_all();
    }
    void key_set() {
        std::lock_guard<std::mutex> g(lock);
        ++keys_set;
        changed.notify_all();
    }
    bool wait_keys_set(int n) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::milliseconds(kWaitMs), [&] { return keys_set >= n; });
    }
    bool wait_ended(size_t n, int ms = kWaitMs) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::milliseconds(ms), [&] { return ended_codes.size() >= n; });
    }
    void reset() {
        std::lock_guard<std::mutex> g(lock);
        started = 0;
        ended_codes.clear();
        closed_send_results.clear();
        keys_set = 0;
    }
};
// Never destroyed: a handler thread may still be leaving end() when the program exits.
Served& served = *new Served;

// Echoes every packet back until the farm ends the client.
void echo_handler(ZYRSock* c) {
    served.start();
    for (;;) {
        while (ZYRPacket* p = zyr_sock_recv_pkt(c))
            if (zyr_sock_send_pkt(c, p) != 0) zyr_pkt_free(p);
        if (zyr_sock_flags(c) & ZYR_SOCK_THREAD_ENDED) break;
        event_wait_ms(zyr_sock_recv_event(c), 1000);
    }
    served.end(zyr_sock_status(c));
    zyr_sock_close(c, 0);
}

// Sends to its client without pause until the farm lets go of it, and a while after:
// its sends race the listener's close, which ends the farm.
void flooding_handler(ZYRSock* c) {
    served.start();
    for (int after_end = 0; after_end < 2000;) {
        ZYRPacket* p = zyr_new_keepalive();
        if (zyr_sock_send_pkt(c, p) != 0) zyr_pkt_free(p);
        zyr_pkt_free(zyr_sock_recv_pkt(c));
        if (zyr_sock_flags(c) & ZYR_SOCK_THREAD_ENDED) ++after_end;
    }
    served.end(zyr_sock_status(c));
    zyr_sock_close(c, 0);
}

// The key a client and the rekeying handler switch to after the answer to packet n.
void round_key(int n, uint8_t key[ZYR_SESSION_KEY_SIZE]) {
    for (int k = 0; k < ZYR_SESSION_KEY_SIZE; ++k) key[k] = uint8_t(n * 29 + k * 5 + 3);
}

// Answers every packet with itself and, once the answer is out, installs the key of its
// round and tells the client it may go on: the key change then waits in the send queue
// with nothing before it.
void rekeying_handler(ZYRSock* c) {
    served.start();
    for (;;) {
        while (ZYRPacket* p = zyr_sock_recv_pkt(c)) {
            uint8_t key[ZYR_SESSION_KEY_SIZE];
            round_key(p->sequence, key);
            if (zyr_sock_send_pkt(c, p) != 0) zyr_pkt_free(p);
            zyr_sock_flush(c);
            zyr_sock_set_key(c, key);
            served.key_set();
        }
        if (zyr_sock_flags(c) & ZYR_SOCK_THREAD_ENDED) break;
        event_wait_ms(zyr_sock_recv_event(c), 1000);
    }
    served.end(zyr_sock_status(c));
    zyr_sock_close(c, 0);
}

// Serves its own client's I/O: echoes packets until the peer goes, then tries one more
// send on the closed record.
void own_io_handler(ZYRSock* c) {
    served.start();
    for (;;) {
        ZYRPacket* p = nullptr;
        if (zyr_sock_read_pkt(c, &p) != 0) break;
        int rc = zyr_sock_write_pkt(c, p);
        zyr_pkt_free(p);
        if (rc != 0) break;
    }
    int code = zyr_sock_status(c);
    ZYRPacket* late = zyr_new_keepalive();
    int rc = zyr_sock_send_pkt(c, late);
    if (rc != 0) zyr_pkt_free(late);
    {
        std::lock_guard<std::mutex> g(served.lock);
        served.closed_send_results.push_back(rc);
    }
    served.end(code);
    zyr_sock_close(c, 0);
}

// Holds the farm's thread inside a client's receive notice while the test asks it to:
// the farm then stands still, as on a machine too busy to run it.
struct FarmHold {
    std::mutex lock;
    std::condition_variable changed;
    bool wanted = false;
    bool held = false;

    void hold(bool on) {
        std::lock_guard<std::mutex> g(lock);
        wanted = on;
        changed.notify_all();
    }
    bool wait_held() {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::milliseconds(kWaitMs), [this] { return held; });
    }
};
FarmHold& farm_hold = *new FarmHold;

void hold_farm_here(void*) {
    std::unique_lock<std::mutex> g(farm_hold.lock);
    if (!farm_hold.wanted) return;
    farm_hold.held = true;
    farm_hold.changed.notify_all();
    farm_hold.changed.wait(g, [] { return !farm_hold.wanted; });
    farm_hold.held = false;
}

void holding_echo_handler(ZYRSock* c) {
    zyr_sock_set_receive_notice(c, hold_farm_here, nullptr);
    echo_handler(c);
}

class Server : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(net_startup(), 0); }
    void SetUp() override { served.reset(); }
    // Every client of the test has gone: its handler reports before the next test.
    void TearDown() override {
        std::unique_lock<std::mutex> g(served.lock);
        served.changed.wait_for(g, std::chrono::milliseconds(kWaitMs),
                                [] { return served.ended_codes.size() >= size_t(served.started); });
    }

    Sock listen(ZYRClientHandler handler, unsigned flags = 0, int timeout_ms = 0) {
        Sock l(zyr_listener_start_on("127.0.0.1", 0, handler, flags));
        EXPECT_EQ(zyr_listener_wait_ready(l.get(), kWaitMs), 0);
        // These clients never exchange keys: no deadline for it, however slow the build.
        ZYRListenerLimits limits;
        zyr_listener_limits(l.get(), &limits);
        limits.key_exchange_ms = 0;
        EXPECT_EQ(zyr_listener_set_limits(l.get(), &limits), 0);
        if (timeout_ms) zyr_sock_set_timeout(l.get(), timeout_ms);
        port_ = zyr_listener_port(l.get());
        EXPECT_NE(port_, 0);
        return l;
    }
    uint16_t port_ = 0;
};

// Many clients at once, each with its packets echoed in order through one farm thread.
TEST_F(Server, FarmServesManyClientsAtOnce) {
    Sock l = listen(echo_handler);
    constexpr int kClients = 100, kPackets = 20;
    std::vector<Sock> clients;
    for (int k = 0; k < kClients; ++k) {
        clients.emplace_back(zyr_sock_connect("127.0.0.1", port_));
        ASSERT_EQ(zyr_sock_status(clients.back().get()), 0) << k;
    }
    for (int n = 0; n < kPackets; ++n)
        for (int k = 0; k < kClients; ++k) {
            std::string text = std::to_string(k) + "/" + std::to_string(n) + std::string(size_t(n * 997), 'x');
            ZYRPacket* p = zyr_new_debug(int16_t(n), text.c_str());
            ASSERT_EQ(zyr_sock_send_pkt(clients[size_t(k)].get(), p), 0);
        }
    for (int k = 0; k < kClients; ++k)
        for (int n = 0; n < kPackets; ++n) {
            Packet p = next_packet(clients[size_t(k)].get());
            ASSERT_TRUE(p) << k << " " << n;
            EXPECT_EQ(p->kind, ZYR_DEBUG);
            EXPECT_EQ(p->sequence, n);
            std::string text(reinterpret_cast<const char*>(zyr_pkt_body(p.get())));
            EXPECT_EQ(text, std::to_string(k) + "/" + std::to_string(n) + std::string(size_t(n * 997), 'x'));
        }
    clients.clear();
    EXPECT_TRUE(served.wait_ended(kClients));
}

// A client answers under the new key as soon as the key is set: the farm must decipher
// that with the new key though the key change still waits in the send queue.
TEST_F(Server, FarmDeciphersUnderTheKeySetAfterTheAnswer) {
    Sock l = listen(rekeying_handler);
    Socket peer(net_connect("127.0.0.1", port_));
    ASSERT_NE(peer.s, -1);
    net_set_timeouts(peer.s, kWaitMs);
    uint8_t key[ZYR_SESSION_KEY_SIZE];
    zyr_get_initial_key(key);
    RC4State to_server, from_server;
    rc4_init(key, ZYR_SESSION_KEY_SIZE, &to_server);
    rc4_init(key, ZYR_SESSION_KEY_SIZE, &from_server);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        Packet built(zyr_new_debug(int16_t(round), ("round " + std::to_string(round)).c_str()));
        ASSERT_NE(built, nullptr);
        std::vector<uint8_t> expected = zyr_test::bytes_of(built.get());
        std::vector<uint8_t> wire = expected;
        rc4_crypt(wire.data(), int(wire.size()), &to_server);
        ASSERT_EQ(net_send(peer.s, 0, wire.data(), int(wire.size())), int(wire.size()));
        std::vector<uint8_t> answer(expected.size());
        ASSERT_EQ(net_recv_all(peer.s, kWaitMs, answer.data(), int(answer.size())), int(answer.size()));
        rc4_crypt(answer.data(), int(answer.size()), &from_server);
        ASSERT_EQ(answer, expected);
        ASSERT_TRUE(served.wait_keys_set(round + 1));
        round_key(round, key);
        rc4_init(key, ZYR_SESSION_KEY_SIZE, &to_server);
        rc4_init(key, ZYR_SESSION_KEY_SIZE, &from_server);
    }
}

// A client that says nothing is sent keepalives and then dropped with a time-out,
// while a talking client goes on being served without a stall.
TEST_F(Server, WatchdogDropsSilentClientWithoutStallingOthers) {
    Sock l = listen(echo_handler, 0, 3000);
    uint8_t key[ZYR_SESSION_KEY_SIZE];
    zyr_get_initial_key(key);
    Socket silent(net_connect("127.0.0.1", port_));
    ASSERT_NE(silent.s, -1);
    net_set_timeouts(silent.s, kWaitMs);
    Sock talker(zyr_sock_connect("127.0.0.1", port_));
    ASSERT_EQ(zyr_sock_status(talker.get()), 0);
    int64_t start = zyr_monotonic_ms();
    int64_t worst = 0;
    // Past the silent client's time-out: every echo comes back promptly.
    for (int n = 0; zyr_monotonic_ms() - start < 4500; ++n) {
        int64_t sent = zyr_monotonic_ms();
        ASSERT_EQ(zyr_sock_send_pkt(talker.get(), zyr_new_debug(int16_t(n), "ping")), 0);
        Packet p = next_packet(talker.get());
        ASSERT_TRUE(p);
        worst = std::max(worst, zyr_monotonic_ms() - sent);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // pacing, not synchronisation
    }
    EXPECT_LT(worst, 2500);  // well under the silent client's 3 s time-out
    // The silent one got a keepalive (kind 22 under the initial key), then was closed.
    uint8_t header[ZYR_PKT_HEADER_SIZE];
    ASSERT_EQ(net_recv_all(silent.s, kWaitMs, header, sizeof header), int(sizeof header));
    RC4State rc4;
    rc4_init(key, ZYR_SESSION_KEY_SIZE, &rc4);
    rc4_crypt(header, sizeof header, &rc4);
    EXPECT_EQ(header[1], ZYR_KEEPALIVE);
    ASSERT_TRUE(served.wait_ended(1));
    {
        std::lock_guard<std::mutex> g(served.lock);
        EXPECT_EQ(served.ended_codes[0], ZYRERR_TIMEOUT);
    }
    uint8_t rest[64];
    int got;
    do got = tcp_recv(silent.s, kWaitMs, rest, sizeof rest);
    while (got > 0);
    EXPECT_LE(got, 0);
    EXPECT_TRUE(zyr_sock_flags(talker.get()) & ZYR_SOCK_RUNNING);
}

// A farm held up past a client's time-out reads what the client sent meanwhile before
// it takes the client for a silent one.
TEST_F(Server, FarmHeldUpPastTheTimeOutReadsBeforeJudgingSilence) {
    Sock l = listen(holding_echo_handler, 0, -2000);
    Sock client(zyr_sock_connect("127.0.0.1", port_));
    // Once the first echo is back the handler has set its notice.
    ASSERT_EQ(zyr_sock_send_pkt(client.get(), zyr_new_debug(0, "first")), 0);
    ASSERT_TRUE(next_packet(client.get()));
    farm_hold.hold(true);
    // Let go however the test ends: a farm held for good would never close.
    struct Release {
        ~Release() { farm_hold.hold(false); }
    } release;
    ASSERT_EQ(zyr_sock_send_pkt(client.get(), zyr_new_debug(1, "holds the farm")), 0);
    ASSERT_TRUE(farm_hold.wait_held());
    // The client goes on talking, well within its time-out, while nothing is read.
    zyr_sleep(1000);
    ASSERT_EQ(zyr_sock_send_pkt(client.get(), zyr_new_debug(2, "waits in the socket")), 0);
    zyr_sleep(1500);
    farm_hold.hold(false);
    std::vector<Packet> echoed = zyr_test::packets_while_alive(client.get(), 2);
    ASSERT_EQ(echoed.size(), 2u);
    EXPECT_EQ(echoed[0]->sequence, 1);
    EXPECT_EQ(echoed[1]->sequence, 2);
    client.reset();
    ASSERT_TRUE(served.wait_ended(1));
    std::lock_guard<std::mutex> g(served.lock);
    EXPECT_NE(served.ended_codes[0], ZYRERR_TIMEOUT);
}

// Bad headers and vanished peers end only their own client, each with its code.
TEST_F(Server, BadLengthAndClosedPeerDropOnlyTheirClient) {
    Sock l = listen(echo_handler);
    uint8_t key[ZYR_SESSION_KEY_SIZE];
    zyr_get_initial_key(key);
    Sock good(zyr_sock_connect("127.0.0.1", port_));
    struct Case {
        uint32_t length;
        int expected;
    } cases[] = {{5, ZYRERR_INVALIDPACKET}, {ZYR_PKT_MAX_LENGTH + 1, ZYRERR_INVALIDPACKET}};
    size_t ended = 0;
    for (const Case& c : cases) {
        Socket raw(net_connect("127.0.0.1", port_));
        ASSERT_NE(raw.s, -1);
        uint8_t header[ZYR_PKT_HEADER_SIZE] = {1, ZYR_DEBUG, 0, 0};
        memcpy(header + 4, &c.length, 4);  // little-endian host, as the order bit says
        RC4State rc4;
        rc4_init(key, ZYR_SESSION_KEY_SIZE, &rc4);
        rc4_crypt(header, sizeof header, &rc4);
        ASSERT_EQ(net_send(raw.s, 0, header, sizeof header), int(sizeof header));
        ASSERT_TRUE(served.wait_ended(++ended));
        std::lock_guard<std::mutex> g(served.lock);
        EXPECT_EQ(served.ended_codes.back(), c.expected) << c.length;
    }
    {
        Socket raw(net_connect("127.0.0.1", port_));
        ASSERT_NE(raw.s, -1);
    }
    ASSERT_TRUE(served.wait_ended(++ended));
    {
        std::lock_guard<std::mutex> g(served.lock);
        EXPECT_NE(served.ended_codes.back(), 0);  // the peer's close, never reported as success
    }
    ASSERT_EQ(zyr_sock_send_pkt(good.get(), zyr_new_debug(1, "still here")), 0);
    EXPECT_TRUE(next_packet(good.get()));
}

// Without the farm every handler does its own client's I/O; a send on its closed
// record is taken quietly.
TEST_F(Server, OwnHandlerServesItsClient) {
    Sock l = listen(own_io_handler, ZYR_SOCK_OWN_HANDLER);
    {
        Sock c(zyr_sock_connect("127.0.0.1", port_));
        for (int n = 0; n < 5; ++n) {
            ASSERT_EQ(zyr_sock_send_pkt(c.get(), zyr_new_debug(int16_t(n), "own")), 0);
            Packet p = next_packet(c.get());
            ASSERT_TRUE(p);
            EXPECT_EQ(p->sequence, n);
        }
    }
    ASSERT_TRUE(served.wait_ended(1));
    std::lock_guard<std::mutex> g(served.lock);
    ASSERT_EQ(served.closed_send_results.size(), 1u);
    EXPECT_EQ(served.closed_send_results[0], 0);
}

// Closing a listener frees its farm while the handlers of its clients still send: no
// send may reach the farm once it is gone (AddressSanitizer and ThreadSanitizer watch).
TEST_F(Server, ListenerClosedWhileHandlersSend) {
    constexpr int kClients = 8;
    for (int round = 0; round < 10; ++round) {
        served.reset();
        Sock l = listen(flooding_handler);
        std::deque<Socket> peers;
        for (int k = 0; k < kClients; ++k) {
            peers.emplace_back(net_connect("127.0.0.1", port_));
            ASSERT_NE(peers.back().s, -1);
        }
        {
            std::unique_lock<std::mutex> g(served.lock);
            ASSERT_TRUE(served.changed.wait_for(g, std::chrono::milliseconds(kWaitMs),
                                                [] { return served.started >= kClients; }));
        }
        l.reset();
        EXPECT_TRUE(served.wait_ended(kClients)) << round;
    }
}

TEST_F(Server, ListenerOnTakenPortFails) {
    Sock first = listen(echo_handler);
    Sock second(zyr_listener_start_on("127.0.0.1", port_, echo_handler, 0));
    int rc = zyr_listener_wait_ready(second.get(), kWaitMs);
    EXPECT_GT(rc, 10000);
    EXPECT_TRUE(zyr_sock_flags(second.get()) & ZYR_SOCK_THREAD_ENDED);
    Sock bad(zyr_listener_start_on("not an address", 0, echo_handler, 0));
    EXPECT_NE(zyr_listener_wait_ready(bad.get(), kWaitMs), 0);
}

TEST_F(Server, RecentlySeenKeepsOneEntryPerKey) {
    Sock l = listen(echo_handler);
    zyr_listener_note(l.get(), 0x7f000001);
    zyr_listener_note(l.get(), 42);
    zyr_listener_note(l.get(), 0x7f000001);
    EXPECT_TRUE(zyr_listener_noted(l.get(), 0x7f000001));
    EXPECT_TRUE(zyr_listener_noted(l.get(), 42));
    EXPECT_FALSE(zyr_listener_noted(l.get(), 43));
    // A client record is no listener: nothing noted.
    Sock c(zyr_sock_connect("127.0.0.1", port_));
    zyr_listener_note(c.get(), 5);
    EXPECT_FALSE(zyr_listener_noted(c.get(), 5));
}

TEST(ServerValue, SetAndRead) {
    EXPECT_EQ(zyr_server_value(), 0);
    zyr_server_value_set1();
    EXPECT_EQ(zyr_server_value(), 1);
    zyr_server_value_set(-7);
    EXPECT_EQ(zyr_server_value(), -7);
    EXPECT_EQ(zyr_server_running(), 1);
}

}  // namespace
