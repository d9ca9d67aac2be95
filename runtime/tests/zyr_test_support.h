// Owners and waits shared by the runtime's tests and the test server's: packets, packet
// readers, records and plain sockets freed or closed at the end of their scope, and the
// waits for a record's next packet.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "zyr/net.h"
#include "zyr/packet.h"
#include "zyr/pktbuf.h"
#include "zyr/sock.h"
#include "zyr/threads.h"

namespace zyr_test {

// How many times slower than a plain build the sanitizer builds run the runtime's
// threads and sockets on a loaded machine (ThreadSanitizer most of all).
#if defined(__SANITIZE_THREAD__)
constexpr int kSlowBuildFactor = 4;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kSlowBuildFactor = 2;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kSlowBuildFactor = 4;
#elif __has_feature(address_sanitizer)
constexpr int kSlowBuildFactor = 2;
#else
constexpr int kSlowBuildFactor = 1;
#endif
#else
constexpr int kSlowBuildFactor = 1;
#endif

// Long enough for a loaded machine; a passing test never waits it out.
constexpr int kWaitMs = 20000 * kSlowBuildFactor;

struct PacketFree {
    void operator()(ZYRPacket* p) const { zyr_pkt_free(p); }
};
using Packet = std::unique_ptr<ZYRPacket, PacketFree>;

struct ReaderFree {
    void operator()(ZYRPacketBuffer* b) const { pktbuf_free(b); }
};
using Reader = std::unique_ptr<ZYRPacketBuffer, ReaderFree>;

struct SockClose {
    void operator()(ZYRSock* s) const { zyr_sock_close(s, 0); }
};
using Sock = std::unique_ptr<ZYRSock, SockClose>;

// A plain socket, closed at the end of its scope.
struct Socket {
    int s = -1;
    explicit Socket(int v = -1) : s(v) {}
    ~Socket() { net_close(s); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

// A packet's bytes, header included.
inline std::vector<uint8_t> bytes_of(const ZYRPacket* p) {
    auto* b = reinterpret_cast<const uint8_t*>(p);
    return {b, b + p->total_length};
}

// The oldest received packet, waiting for it on the record's receive event; null when
// none came within ms.
inline Packet next_packet(ZYRSock* s, int ms = kWaitMs) {
    int64_t end = zyr_monotonic_ms() + ms;
    for (;;) {
        if (ZYRPacket* p = zyr_sock_recv_pkt(s)) return Packet(p);
        int64_t left = end - zyr_monotonic_ms();
        if (left <= 0) return nullptr;
        event_wait_ms(zyr_sock_recv_event(s), int(left < 200 ? left : 200));
    }
}

// The same, but null as soon as the record has stopped with no packet left: a connection
// that the peer ended fails the test at once rather than after the whole wait.
inline Packet next_packet_while_running(ZYRSock* s, int ms = kWaitMs) {
    int64_t end = zyr_monotonic_ms() + ms;
    for (;;) {
        if (ZYRPacket* p = zyr_sock_recv_pkt(s)) return Packet(p);
        int64_t left = end - zyr_monotonic_ms();
        if (left <= 0 || !(zyr_sock_flags(s) & ZYR_SOCK_RUNNING)) return nullptr;
        event_wait_ms(zyr_sock_recv_event(s), int(left < 200 ? left : 200));
    }
}

// The next count packets, sending a keepalive every 300 ms meanwhile as a live client
// does, so that a peer's time-out never takes this one for silent however slowly the
// packets come. Fewer when the record stops or the wait runs out.
inline std::vector<Packet> packets_while_alive(ZYRSock* s, size_t count, int ms = kWaitMs) {
    std::vector<Packet> got;
    int64_t end = zyr_monotonic_ms() + ms, next_keepalive = 0;
    while (got.size() < count) {
        int64_t now = zyr_monotonic_ms();
        if (now >= end) break;
        if (now >= next_keepalive) {
            ZYRPacket* keepalive = zyr_new_keepalive();
            if (zyr_sock_send_pkt(s, keepalive) != 0) zyr_pkt_free(keepalive);
            next_keepalive = now + 300;
        }
        if (Packet p = next_packet_while_running(s, int(std::min(next_keepalive, end) - now)))
            got.push_back(std::move(p));
        else if (!(zyr_sock_flags(s) & ZYR_SOCK_RUNNING))
            break;
    }
    return got;
}

}  // namespace zyr_test
