// A good client's login time on the test server, idle and then under hostile clients,
// over 127.0.0.1, with the server process's resident memory and what became of each
// hostile client:
//   a flooder that logs in and then sends requests without pause, never reading;
//   500 connections that send 13 bytes each (a header declaring the longest packet and
//   one byte); 200 connections that send nothing; one that sends a byte every 200 ms.
// The logins "in the storm" start right after the last hostile connection, while the
// server is still taking them in.
// Usage: bench-hostile-load [logins per phase, default 20]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "bench_result.h"
#include "zyr/byteorder.h"
#include "zyr/crypto.h"
#include "zyr/errors.h"
#include "zyr/net.h"
#include "zyr/packet.h"
#include "zyr/server.h"
#include "zyr/sock.h"
#include "zyrtest/client_login.h"
#include "zyrtest/test_server.h"

namespace {

using Clock = std::chrono::steady_clock;
// Held around the random bytes and the RSA sealing in RawPeer::log_in and handed to
// zyrtest::log_in, so both ways of logging in take the same mutex.
std::mutex pool_lock;

constexpr int kShortBodies = 500;
constexpr int kSilent = 200;
// These two deadlines go into the listener's limits, and their sum is the pause before main checks
// who was dropped, so a change here keeps both in step.
constexpr int kBacklogMs = 2000;
constexpr int kKeyExchangeMs = 3000;

// Takes the second number of statm, a count of pages, and turns it into KiB: with 4096-byte pages,
// 1000 pages give 4000 KiB. An unreadable file gives 0, a platform other than Linux -1.
long resident_kib() {
#if defined(__linux__)
    FILE* f = fopen("/proc/self/statm", "r");
    long pages = 0, resident = 0;
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
#else
    return -1;
#endif
}

// Lifts the soft limit to the hard one, because the storm alone holds 702 client sockets open at
// once. Failure is not reported.
void raise_descriptor_limit() {
#if !defined(_WIN32)
    rlimit r;
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
#endif
}

// A peer that speaks the wire format on a plain socket, so that it can stop reading.
struct RawPeer {
    int s = -1;
    // One cipher state per direction. RC4 is a stream cipher, so each state must pass over exactly
    // the bytes sent or received, in order, or everything after is garbled.
    RC4State out, in;
    explicit RawPeer(uint16_t port) : s(net_connect("127.0.0.1", port)) { key(nullptr); }
    ~RawPeer() { net_close(s); }
    // Null selects the initial key. Both directions restart from the beginning of the new key's
    // stream, so this may only be called when no packet under the old key is still to be read.
    void key(const uint8_t* session) {
        uint8_t k[ZYR_SESSION_KEY_SIZE];
        if (session) memcpy(k, session, sizeof k);
        else zyr_get_initial_key(k);
        rc4_init(k, ZYR_SESSION_KEY_SIZE, &out);
        rc4_init(k, ZYR_SESSION_KEY_SIZE, &in);
    }
    // Takes its own copy because the encryption works in place. The outgoing state moves on even
    // when the send fails, so a failed peer cannot carry on.
    bool send_bytes(std::vector<uint8_t> b) {
        rc4_crypt(b.data(), int(b.size()), &out);
        return net_send(s, 0, b.data(), int(b.size())) == int(b.size());
    }
    // Takes over the packet and frees it before sending; a null packet counts as a failed send.
    bool send(ZYRPacket* p) {
        if (!p) return false;
        auto* b = reinterpret_cast<const uint8_t*>(p);
        std::vector<uint8_t> bytes(b, b + p->total_length);
        zyr_pkt_free(p);
        return send_bytes(std::move(bytes));
    }
    // One packet's body (header checked for its length only); empty on failure.
    std::vector<uint8_t> receive() {
        uint8_t h[ZYR_PKT_HEADER_SIZE];
        if (net_recv_all(s, 10000, h, sizeof h) != int(sizeof h)) return {};
        rc4_crypt(h, sizeof h, &in);
        uint32_t length;
        memcpy(&length, h + 4, 4);
        // The length is stored in the sender's byte order, which a flag in the first header byte
        // tells.
        length = zyr_swap32(length, h[0] & ZYR_PKT_FLAG_ORDER);
        // A length below the header size would wrap around in the unsigned subtraction below, and
        // the upper bound caps the allocation. A packet of a header alone also comes back empty,
        // which log_in takes as a failure.
        if (length < ZYR_PKT_HEADER_SIZE || length > ZYR_PKT_MAX_LENGTH) return {};
        std::vector<uint8_t> body(length - ZYR_PKT_HEADER_SIZE);
        if (!body.empty() && net_recv_all(s, 10000, body.data(), int(body.size())) != int(body.size())) return {};
        rc4_crypt(body.data(), int(body.size()), &in);
        return body;
    }
    // Handshake, key exchange and login by hand; true when logged in.
    bool log_in() {
        const uint8_t version[3] = {5, 2, 3};
        if (!send(zyr_new_handshake(1, version, 7))) return false;
        std::vector<uint8_t> hs = receive();
        if (hs.size() < 6 || hs[3] != 0) return false;
        uint16_t n;
        memcpy(&n, hs.data() + 4, 2);
        n = zyr_swap16(n, 1);
        // The modulus follows the 6 fixed bytes: the 1024-bit key main makes gives n = 128, so the
        // body needs at least 134 bytes.
        if (hs.size() < 6u + n) return false;
        RSAPublicKey* key_pub = rsa_public_key_from_modulus(hs.data() + 6, n);
        if (!key_pub) return false;
        uint8_t session[ZYR_SESSION_KEY_SIZE], sealed[ZYR_RSA_MAX_LEN];
        unsigned sealed_length = n;
        {
            std::lock_guard<std::mutex> g(pool_lock);
            random_bytes(session, sizeof session);
            rsa_public_encrypt(sealed, &sealed_length, session, sizeof session, key_pub);
        }
        rsa_keys_free(key_pub, nullptr);
        if (!send(zyr_new_setencryption(2, 1, sealed, int(sealed_length)))) return false;
        std::vector<uint8_t> ke = receive();
        if (ke.empty() || ke[0] != 0) return false;
        // The key changes only after the reply to the key exchange has been read, since that reply
        // still comes under the initial key; the login is the first packet under the session key.
        key(session);
        if (!send(zyr_new_login(3, 8, "bob\n"))) return false;
        std::vector<uint8_t> li = receive();
        return !li.empty() && li[0] == 0;
    }
    // Whether the server has closed the connection (it sends these peers nothing).
    bool dropped() {
        // Nothing readable within 10 ms means the connection still stands. A close makes the
        // socket readable, and the receive then returns zero or less.
        ZYRPollEntry e = {s, ZYR_NET_READABLE, 0};
        if (net_poll(&e, 1, 10) != 1) return false;
        uint8_t b[64];
        return net_recv_wait(s, 10, b, sizeof b) <= 0;
    }
};

struct Logins {
    double median_ms = 0, worst_ms = 0;
    int failed = 0;
};

// Logins run one after another, each on a new connection, timed from before the connect to the
// login's result; closing falls outside the time. A failed login is counted but its time stays in
// the figures. With 20 logins the median is element 10, the eleventh fastest. The count must be at
// least 1.
Logins time_logins(uint16_t port, int count) {
    std::vector<double> ms;
    Logins r;
    for (int k = 0; k < count; ++k) {
        auto start = Clock::now();
        zyr_test::Sock s(zyr_sock_connect("127.0.0.1", port));
        zyrtest::LoginResult result = zyrtest::log_in(s.get(), "bob\n", false, &pool_lock);
        double t = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (result.login != 0) ++r.failed;
        ms.push_back(t);
        if (getenv("BENCH_VERBOSE")) fprintf(stderr, "%.1f ", t);
    }
    std::sort(ms.begin(), ms.end());
    r.median_ms = ms[ms.size() / 2];
    r.worst_ms = ms.back();
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int logins = argc > 1 ? atoi(argv[1]) : 20;
    raise_descriptor_limit();
    if (net_startup() != 0) return 1;
    std::string error;
    zyrtest::Options o;
    o.users = {{"bob", ""}};
    o.key = zyrtest::generate_key(1024, &error);
    if (!o.key) {
        fprintf(stderr, "no key: %s\n", error.c_str());
        return 1;
    }
    ZYRListenerLimits limits;
    // Filled by the library first, so only the two deadlines set below are the bench's own.
    zyr_listener_limits(nullptr, &limits);
    limits.backlog_ms = kBacklogMs;
    limits.key_exchange_ms = kKeyExchangeMs;
    o.limits = limits;
    zyrtest::TestServer server;
    if (server.start(o, &error) != 0) {
        fprintf(stderr, "no server: %s\n", error.c_str());
        return 1;
    }
    uint16_t port = server.port();
    time_logins(port, 3);  // warm-up
    // Taken after the warm-up, so memory that the first logins leave in use counts as idle and not
    // as load.
    long idle_kib = resident_kib();
    Logins idle = time_logins(port, logins);

    std::atomic<bool> stop{false};
    std::atomic<long> peak_kib{idle_kib};
    // Only this thread writes the peak, so the separate compare and store lose nothing. A peak
    // shorter than the 20 ms between samples can be missed.
    std::thread sampler([&] {
        while (!stop) {
            long now = resident_kib();
            if (now > peak_kib) peak_kib = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    // Read before the first hostile connection, because the wait for the storm counts from here.
    int accepted_before = server.clients_served();
    RawPeer flooder(port);
    // Done before the flood thread starts, since the peer's cipher states have no lock. If it
    // fails, the flood loop ends at once and the report says so.
    bool flooder_in = flooder.log_in();
    std::atomic<long> flooded{0};
    std::atomic<bool> flooder_cut{false};
    std::thread flood([&] {
        for (int n = 0; flooder_in && !stop; ++n) {
            if (!flooder.send(zyr_new_gettables(int16_t(n)))) {
                flooder_cut = true;
                break;
            }
            ++flooded;
        }
    });
    // Held by pointer because RawPeer closes its socket when destroyed: growing a vector of plain
    // RawPeers would copy them and close live connections. The vectors also keep the connections
    // open until main ends.
    std::vector<std::unique_ptr<RawPeer>> short_bodies, silent;
    for (int k = 0; k < kShortBodies; ++k) {
        short_bodies.push_back(std::make_unique<RawPeer>(port));
        std::vector<uint8_t> b(ZYR_PKT_HEADER_SIZE + 1, 0);
        b[0] = 1;
        b[1] = ZYR_GETTABLES;
        uint32_t length = ZYR_PKT_MAX_LENGTH;
        memcpy(b.data() + 4, &length, 4);
        short_bodies.back()->send_bytes(b);
    }
    for (int k = 0; k < kSilent; ++k) silent.push_back(std::make_unique<RawPeer>(port));
    RawPeer slow(port);
    std::atomic<bool> slow_cut{false};
    std::thread slowloris([&] {
        const uint8_t header[ZYR_PKT_HEADER_SIZE] = {1, ZYR_GETTABLES, 0, 0, 0, 0, 8, 0};
        for (int k = 0; !stop; ++k) {
            // Goes through the header byte by byte and starts over at its end. At 200 ms a byte,
            // about 15 bytes fit into the 3000 ms allowed for the key exchange.
            if (!slow.send_bytes({header[k % ZYR_PKT_HEADER_SIZE]})) {
                slow_cut = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    // Logins while the server takes the storm in, then once every hostile client has
    // its handler.
    int hostile = 1 + kShortBodies + kSilent + 1;
    auto storm = Clock::now();
    std::atomic<bool> storm_over{false};
    Logins in_storm;
    std::atomic<int> storm_logins{0};
    std::thread storm_login([&] {
        std::vector<double> ms;
        while (!storm_over && ms.size() < size_t(logins)) {
            // Counted before connecting, so that the wait below already expects this connection
            // and cannot take it for a hostile one.
            ++storm_logins;
            Logins one = time_logins(port, 1);
            ms.push_back(one.median_ms);
            in_storm.failed += one.failed;
        }
        std::sort(ms.begin(), ms.end());
        in_storm.median_ms = ms[ms.size() / 2];
        in_storm.worst_ms = ms.back();
    });
    // The target grows with the storm logins begun so far. The 30 s limit lets the bench go on
    // when the server never gets there.
    while (server.clients_served() < accepted_before + hostile + storm_logins &&
           Clock::now() - storm < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    double storm_ms = std::chrono::duration<double, std::milli>(Clock::now() - storm).count();
    // Ends the login thread after the login it is in. The join must come before in_storm is read,
    // as its fields are plain and written by that thread.
    storm_over = true;
    storm_login.join();
    Logins loaded = time_logins(port, logins);
    // Past every deadline: each hostile client has been dealt with.
    std::this_thread::sleep_for(std::chrono::milliseconds(kKeyExchangeMs + kBacklogMs));
    int short_dropped = 0, silent_dropped = 0;
    // Adds 1 for a dropped peer and 0 for an open one. An open connection costs the full 10 ms, so
    // 700 of them would take about 7 s.
    for (auto& p : short_bodies) short_dropped += p->dropped();
    for (auto& p : silent) silent_dropped += p->dropped();
    bool slow_dropped = slow.dropped() || slow_cut;
    // A failed send settles it first, because unread replies waiting in the flooder's socket would
    // make dropped() report an open connection.
    bool flooder_dropped = flooder_cut || flooder.dropped();
    // Raised only after the checks, so the flooder and the slow sender are still at work when they
    // are judged. The threads use main's locals by reference and must be joined before those go.
    stop = true;
    flood.join();
    slowloris.join();
    sampler.join();

    printf("good client's login, idle:        median %7.2f ms, worst %7.2f ms, %d failed\n", idle.median_ms,
           idle.worst_ms, idle.failed);
    printf("good client's login, in the storm: median %7.2f ms, worst %7.2f ms, %d failed (%d logins)\n",
           in_storm.median_ms, in_storm.worst_ms, in_storm.failed, storm_logins.load());
    printf("good client's login, under load:  median %7.2f ms, worst %7.2f ms, %d failed\n", loaded.median_ms,
           loaded.worst_ms, loaded.failed);
    printf("difference of the medians: %.2f ms (goal: within 100 ms)\n", loaded.median_ms - idle.median_ms);
    // The goal is judged by the difference and not by the ratio shown: 2 ms idle and 60 ms loaded
    // is a ratio of 30 but passes with 58 ms.
    bench::result("login under hostile load", bench::figure(loaded.median_ms, "ms", 2),
                  bench::figure(idle.median_ms, "ms idle", 2), loaded.median_ms / idle.median_ms,
                  "at most 100 ms over idle", loaded.median_ms - idle.median_ms <= 100);
    printf("hostile connections all handed to their handlers %.0f ms after the last one connected\n", storm_ms);
    printf("resident memory: %ld KiB idle, %ld KiB at the peak under load (server and all clients)\n", idle_kib,
           peak_kib.load());
    printf("flooder: logged in %s, %ld requests sent, dropped %s\n", flooder_in ? "yes" : "NO", flooded.load(),
           flooder_dropped ? "yes" : "NO");
    printf("13-byte connections dropped: %d of %d\n", short_dropped, kShortBodies);
    printf("silent connections dropped:  %d of %d\n", silent_dropped, kSilent);
    printf("slow sender dropped: %s\n", slow_dropped ? "yes" : "NO");
    // Taken before stop(), so connections ended by the shutdown itself are not counted.
    auto codes = server.ended_codes();
    auto count = [&](int code) { return std::count(codes.begin(), codes.end(), code); };
    printf("server's end codes: %ld queues full, %ld too many without key exchange, %ld key exchange timed out\n",
           long(count(ZYRERR_QUEUEISFULL)), long(count(ZYRERR_CONNLIMITEXCEEDED)), long(count(ZYRERR_TIMEOUT)));
    server.stop();
    return 0;
}
