// The socket farm under clients that do not play along: they send without reading,
// hold connections open without a key exchange, or declare long packets and send one
// byte; and listeners started and stopped over and over.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <dirent.h>
#endif

#include "zyr/crypto.h"
#include "zyr/errors.h"
#include "zyr/net.h"
#include "zyr/packet.h"
#include "zyr/server.h"
#include "zyr/sock.h"
#include "zyr_test_support.h"

namespace {

using zyr_test::kWaitMs;
using zyr_test::next_packet;
using zyr_test::Packet;
using zyr_test::Sock;
using zyr_test::Socket;

// What the handlers saw: the records they serve, and each one's last error when it ended.
struct Hub {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<ZYRSock*> records;
    std::vector<int> ended_codes;
    bool gate_open = true;

    void start(ZYRSock* c) {
        std::unique_lock<std::mutex> g(lock);
        records.push_back(c);
        changed.notify_all();
        changed.wait(g, [this] { return gate_open; });
    }
    void end(ZYRSock* c, int code) {
        std::lock_guard<std::mutex> g(lock);
        records.erase(std::find(records.begin(), records.end(), c));
        ended_codes.push_back(code);
        changed.notify_all();
    }
    template <typename Pred>
    bool wait(Pred pred, int ms = kWaitMs) {
        std::unique_lock<std::mutex> g(lock);
        return changed.wait_for(g, std::chrono::milliseconds(ms), pred);
    }
    void open_gate() {
        std::lock_guard<std::mutex> g(lock);
        gate_open = true;
        changed.notify_all();
    }
    void reset(bool gate) {
        std::lock_guard<std::mutex> g(lock);
        records.clear();
        ended_codes.clear();
        gate_open = gate;
    }
};
// Never destroyed: a handler thread may still be leaving end() when the program exits.
Hub& hub = *new Hub;

// Whether the handler follows its first answer with a change to the initial key, which
// ends the key exchange as far as the farm can tell.
std::atomic<bool> key_after_first{false};

// Echoes every packet (once the gate is open).
void echo_handler(ZYRSock* c) {
    hub.start(c);
    bool keyed = !key_after_first.load();
    for (;;) {
        while (ZYRPacket* p = zyr_sock_recv_pkt(c)) {
            if (keyed) {
                if (zyr_sock_send_pkt(c, p) != 0) zyr_pkt_free(p);
                continue;
            }
            // The answer and the key change as one step: a client that has the answer
            // is keyed as far as the farm can tell.
            uint8_t key[ZYR_SESSION_KEY_SIZE];
            zyr_get_initial_key(key);
            if (zyr_sock_send_then_set_key(c, p, key) != 0) zyr_pkt_free(p);
            keyed = true;
        }
        if (zyr_sock_flags(c) & ZYR_SOCK_THREAD_ENDED) break;
        event_wait_ms(zyr_sock_recv_event(c), 1000);
    }
    hub.end(c, zyr_sock_status(c));
    zyr_sock_close(c, 0);
}

// A peer that speaks the wire format itself, under the initial key.
struct RawPeer {
    Socket sock;
    RC4State out;
    explicit RawPeer(uint16_t port) : sock(net_connect("127.0.0.1", port)) {
        uint8_t key[ZYR_SESSION_KEY_SIZE];
        zyr_get_initial_key(key);
        rc4_init(key, ZYR_SESSION_KEY_SIZE, &out);
    }
    bool send_bytes(std::vector<uint8_t> bytes) {
        rc4_crypt(bytes.data(), int(bytes.size()), &out);
        return net_send(sock.s, 0, bytes.data(), int(bytes.size())) == int(bytes.size());
    }
    bool send(Packet p) { return p && send_bytes(zyr_test::bytes_of(p.get())); }
};

class ServerLoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(net_startup(), 0); }
    void SetUp() override {
        hub.reset(true);
        key_after_first = false;
    }
    // Every client of the test has gone before the next test.
    void TearDown() override {
        hub.open_gate();
        hub.wait([] { return hub.records.empty(); });
    }

    Sock listen(const ZYRListenerLimits& limits) {
        Sock l(zyr_listener_start_on("127.0.0.1", 0, echo_handler, 0));
        EXPECT_EQ(zyr_listener_wait_ready(l.get(), kWaitMs), 0);
        EXPECT_EQ(zyr_listener_set_limits(l.get(), &limits), 0);
        port_ = zyr_listener_port(l.get());
        return l;
    }
    // The defaults, but no deadline for the key exchange, which most clients here skip.
    static ZYRListenerLimits limits() {
        ZYRListenerLimits l;
        zyr_listener_limits(nullptr, &l);
        l.key_exchange_ms = 0;
        return l;
    }
    uint16_t port_ = 0;
};

unsigned packets_received(ZYRSock* s) {
    ZYRSockCounters c{};
    zyr_sock_counters(s, &c);
    return c.packets_received;
}

// The oldest record the handlers serve.
ZYRSock* first_record() {
    std::lock_guard<std::mutex> g(hub.lock);
    return hub.records.empty() ? nullptr : hub.records.front();
}

TEST_F(ServerLoad, FarmStopsReadingAClientWhoseQueueIsFull) {
    ZYRListenerLimits lim = limits();
    lim.queue_packets = 8;
    Sock l = listen(lim);
    hub.reset(false);  // the handler takes nothing until the gate opens
    Sock client(zyr_sock_connect("127.0.0.1", port_));
    constexpr int kPackets = 100;
    for (int n = 0; n < kPackets; ++n)
        ASSERT_EQ(zyr_sock_send_pkt(client.get(), zyr_new_debug(int16_t(n), "held back")), 0);
    zyr_sock_flush(client.get());
    ASSERT_TRUE(hub.wait([] { return !hub.records.empty(); }));
    ZYRSock* served = first_record();
    int64_t end = zyr_monotonic_ms() + kWaitMs;
    while (packets_received(served) < lim.queue_packets && zyr_monotonic_ms() < end) zyr_sleep(10);
    // Time for the farm to read on, if it would.
    zyr_sleep(300);
    EXPECT_EQ(packets_received(served), lim.queue_packets);
    EXPECT_TRUE(zyr_sock_flags(served) & ZYR_SOCK_RUNNING);
    hub.open_gate();
    // Nothing was lost: TCP held the rest.
    for (int n = 0; n < kPackets; ++n) {
        Packet p = next_packet(client.get());
        ASSERT_TRUE(p) << n;
        EXPECT_EQ(p->sequence, n);
    }
}

// While its handler is busy and its queues are full the farm reads nothing of a client:
// however long that lasts, the client is neither silent nor stalled for it.
TEST_F(ServerLoad, ClientHeldBackPastItsTimeOutIsNotTakenForASilentOne) {
    ZYRListenerLimits lim = limits();
    lim.queue_packets = 4;
    Sock l = listen(lim);
    zyr_sock_set_timeout(l.get(), -2000);
    hub.reset(false);  // the handler takes nothing until the gate opens
    Sock client(zyr_sock_connect("127.0.0.1", port_));
    // More than the queue holds, so that whole packets wait unread behind it too.
    int16_t n = 0;
    for (; n < 8; ++n) ASSERT_EQ(zyr_sock_send_pkt(client.get(), zyr_new_debug(n, "held back")), 0);
    ASSERT_TRUE(hub.wait([] { return !hub.records.empty(); }));
    ZYRSock* served = first_record();
    int64_t end = zyr_monotonic_ms() + kWaitMs;
    while (packets_received(served) < lim.queue_packets && zyr_monotonic_ms() < end) zyr_sleep(10);
    // The client talks on, past its time-out, while it is held back.
    for (int64_t until = zyr_monotonic_ms() + 3000; zyr_monotonic_ms() < until; ++n) {
        ASSERT_EQ(zyr_sock_send_pkt(client.get(), zyr_new_debug(n, "talking")), 0);
        zyr_sleep(500);
    }
    hub.open_gate();
    std::vector<Packet> echoed = zyr_test::packets_while_alive(client.get(), size_t(n));
    ASSERT_EQ(echoed.size(), size_t(n));
    for (int16_t k = 0; k < n; ++k) EXPECT_EQ(echoed[size_t(k)]->sequence, k);
    client.reset();
    ASSERT_TRUE(hub.wait([] { return !hub.ended_codes.empty(); }));
    std::lock_guard<std::mutex> g(hub.lock);
    EXPECT_NE(hub.ended_codes[0], ZYRERR_TIMEOUT);
    EXPECT_NE(hub.ended_codes[0], ZYRSOCK_ETIMEDOUT);
}

TEST_F(ServerLoad, ClientThatSendsWithoutReadingIsDroppedWhileOthersAreServed) {
#if defined(_WIN32)
    // Under Wine the socket buffers of a peer that never reads take longer to fill than
    // the test can wait on a loaded machine; the native and sanitizer builds check it.
    GTEST_SKIP() << "checked by the native builds";
#endif
    ZYRListenerLimits lim = limits();
    lim.queue_packets = 16;
    lim.backlog_ms = 300;
    Sock l = listen(lim);
    RawPeer flooder(port_);
    ASSERT_NE(flooder.sock.s, -1);
    net_set_timeouts(flooder.sock.s, 1000);
    std::atomic<bool> flooding{true};
    std::jthread flood([&] {
        int64_t end = zyr_monotonic_ms() + kWaitMs;
        for (int n = 0; zyr_monotonic_ms() < end; ++n)
            if (!flooder.send(Packet(zyr_new_debug(int16_t(n), std::string(80, 'f').c_str())))) break;
        flooding = false;
    });
    Sock good(zyr_sock_connect("127.0.0.1", port_));
    for (int n = 0; n < 20; ++n) {
        ASSERT_EQ(zyr_sock_send_pkt(good.get(), zyr_new_debug(int16_t(n), "ping")), 0);
        Packet p = next_packet(good.get());
        ASSERT_TRUE(p) << n;
        EXPECT_EQ(p->sequence, n);
    }
    ASSERT_TRUE(hub.wait([] { return !hub.ended_codes.empty(); }));
    {
        std::lock_guard<std::mutex> g(hub.lock);
        EXPECT_EQ(hub.ended_codes, std::vector<int>{ZYRERR_QUEUEISFULL});
    }
    flood.join();
    EXPECT_FALSE(flooding);
    ASSERT_EQ(zyr_sock_send_pkt(good.get(), zyr_new_debug(99, "still served")), 0);
    EXPECT_TRUE(next_packet(good.get()));
}

TEST_F(ServerLoad, ClientsWithoutKeyExchangeAreLimitedAndHaveADeadline) {
    ZYRListenerLimits lim = limits();
    lim.unkeyed_clients = 2;
    // Longer than three connections take on a loaded machine under Wine.
    lim.key_exchange_ms = 4000 * zyr_test::kSlowBuildFactor;
    Sock l = listen(lim);
    key_after_first = true;
    // Through its key exchange first: it never counts against the limit.
    Sock keyed(zyr_sock_connect("127.0.0.1", port_));
    ASSERT_EQ(zyr_sock_send_pkt(keyed.get(), zyr_new_debug(1, "hello")), 0);
    ASSERT_TRUE(next_packet(keyed.get()));
    uint8_t key[ZYR_SESSION_KEY_SIZE];
    zyr_get_initial_key(key);
    zyr_sock_set_key(keyed.get(), key);

    std::vector<std::unique_ptr<Socket>> silent;
    for (size_t k = 0; k < 3; ++k) {
        silent.push_back(std::make_unique<Socket>(net_connect("127.0.0.1", port_)));
        ASSERT_TRUE(hub.wait([k] { return hub.records.size() + hub.ended_codes.size() >= k + 2; }));
    }
    // The oldest of the three goes at once, the other two at their deadline.
    ASSERT_TRUE(hub.wait([] { return hub.ended_codes.size() >= 1; }));
    {
        std::lock_guard<std::mutex> g(hub.lock);
        EXPECT_EQ(hub.ended_codes[0], ZYRERR_CONNLIMITEXCEEDED);
    }
    uint8_t byte;
    EXPECT_LE(tcp_recv(silent[0]->s, kWaitMs, &byte, 1), 0);
    ASSERT_TRUE(hub.wait([] { return hub.ended_codes.size() >= 3; }));
    {
        std::lock_guard<std::mutex> g(hub.lock);
        EXPECT_EQ(hub.ended_codes[1], ZYRERR_TIMEOUT);
        EXPECT_EQ(hub.ended_codes[2], ZYRERR_TIMEOUT);
    }
    ASSERT_EQ(zyr_sock_send_pkt(keyed.get(), zyr_new_debug(2, "past the deadline")), 0);
    Packet p = next_packet(keyed.get());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->sequence, 2);
}

#if defined(__linux__)
long resident_bytes() {
    FILE* f = fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

int entries_of(const char* dir) {
    DIR* d = opendir(dir);
    if (!d) return -1;
    int n = 0;
    while (readdir(d)) ++n;
    closedir(d);
    return n;
}

// A header that declares the longest packet, then one byte: the farm holds what came.
TEST_F(ServerLoad, DeclaredLengthReservesNoMemory) {
    // Under the sanitizers every thread holds megabytes of their own.
    if (zyr_test::kSlowBuildFactor > 1) GTEST_SKIP() << "resident memory is measured by the plain build";
    Sock l = listen(limits());
    constexpr int kPeers = 100;
    long before = resident_bytes();
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int k = 0; k < kPeers; ++k) {
        peers.push_back(std::make_unique<RawPeer>(port_));
        std::vector<uint8_t> bytes(ZYR_PKT_HEADER_SIZE + 1, 0);
        bytes[0] = 1;  // little-endian, as the host
        bytes[1] = ZYR_DEBUG;
        uint32_t length = ZYR_PKT_MAX_LENGTH;
        memcpy(bytes.data() + 4, &length, 4);
        ASSERT_TRUE(peers.back()->send_bytes(bytes));
    }
    auto all_read = [] {
        std::lock_guard<std::mutex> g(hub.lock);
        if (hub.records.size() < size_t(kPeers)) return false;
        for (ZYRSock* r : hub.records) {
            ZYRSockCounters c{};
            zyr_sock_counters(r, &c);
            if (c.bytes_received < ZYR_PKT_HEADER_SIZE + 1) return false;
        }
        return true;
    };
    int64_t end = zyr_monotonic_ms() + kWaitMs;
    while (!all_read() && zyr_monotonic_ms() < end) zyr_sleep(20);
    ASSERT_TRUE(all_read());
    // Half a megabyte each would be 50 MB; what they sent is 1300 bytes.
    EXPECT_LT(resident_bytes() - before, 16L << 20);
}

// The farm wakes itself for all its clients: each one costs its socket, nothing more.
TEST_F(ServerLoad, FarmClientsHoldOnlyTheirSockets) {
    constexpr int kClients = 50;
    Sock l = listen(limits());
    int before = entries_of("/proc/self/fd");
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int k = 0; k < kClients; ++k) peers.push_back(std::make_unique<RawPeer>(port_));
    ASSERT_TRUE(hub.wait([] { return hub.records.size() == size_t(kClients); }));
    // Each peer's socket and the socket the listener accepted for it; the farm's own
    // wake-up may have been made after the listener was ready.
    int added = entries_of("/proc/self/fd") - before;
    EXPECT_GE(added, 2 * kClients);
    EXPECT_LE(added, 2 * kClients + 2);
}

// Whether the process is back to at most these threads and descriptors in time.
bool settled(int tasks, int fds) {
    int64_t end = zyr_monotonic_ms() + kWaitMs;
    while (zyr_monotonic_ms() < end) {
        // Fewer is fine: a thread of an earlier test may still have been leaving.
        if (entries_of("/proc/self/task") <= tasks && entries_of("/proc/self/fd") <= fds) return true;
        zyr_sleep(20);
    }
    return false;
}

// Closed while clients are still being taken in and their handlers started: every
// client accepted still gets its handler, which ends it, and nothing stays behind.
TEST_F(ServerLoad, ListenerClosedInAStormOfConnectionsLeavesNothingBehind) {
    int tasks = entries_of("/proc/self/task"), fds = entries_of("/proc/self/fd");
    {
        std::vector<std::unique_ptr<Socket>> silent;
        Sock l = listen(limits());
        for (int k = 0; k < 200; ++k) silent.push_back(std::make_unique<Socket>(net_connect("127.0.0.1", port_)));
        ASSERT_TRUE(hub.wait([] { return hub.records.size() + hub.ended_codes.size() > 0; }));
    }
    ASSERT_TRUE(hub.wait([] { return hub.records.empty(); }));
    {
        std::lock_guard<std::mutex> g(hub.lock);
        EXPECT_GT(hub.ended_codes.size(), 0u);
    }
    EXPECT_TRUE(settled(tasks, fds)) << "threads " << entries_of("/proc/self/task") << " (were " << tasks
                                     << "), descriptors " << entries_of("/proc/self/fd") << " (were " << fds << ")";
}

TEST_F(ServerLoad, StartAndStopLeaveNoThreadOrDescriptorBehind) {
    auto cycle = [](bool with_client) {
        Sock l(zyr_listener_start_on("127.0.0.1", 0, echo_handler, 0));
        ASSERT_EQ(zyr_listener_wait_ready(l.get(), kWaitMs), 0);
        if (!with_client) return;
        Sock c(zyr_sock_connect("127.0.0.1", zyr_listener_port(l.get())));
        ASSERT_EQ(zyr_sock_send_pkt(c.get(), zyr_new_debug(1, "x")), 0);
        ASSERT_TRUE(next_packet(c.get()));
    };
    cycle(true);  // whatever the first start sets up once
    ASSERT_TRUE(hub.wait([] { return hub.records.empty(); }));
    int tasks = entries_of("/proc/self/task"), fds = entries_of("/proc/self/fd");
    for (int k = 0; k < 1000; ++k) {
        cycle(k % 100 == 0);
        if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(hub.wait([] { return hub.records.empty(); }));
    EXPECT_TRUE(settled(tasks, fds)) << "threads " << entries_of("/proc/self/task") << " (were " << tasks
                                     << "), descriptors " << entries_of("/proc/self/fd") << " (were " << fds << ")";
}
#endif

}  // namespace
