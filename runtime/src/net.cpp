/*
 * Offers blocking, polled and no-wait IPv4 TCP calls on top of the platform layer, with sockets as
 * plain ints. net_startup starts the platform's sockets and net_cleanup ends them, so the other
 * calls belong between the two. net_resolve turns a host into an address for net_connect; net_send
 * and net_recv_all then loop until a whole block is through, while tcp_recv and net_recv_wait
 * return what one receive gives. The shared state is two atomics, the started flag and the local
 * address.
 */
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "platform.h"
#include "server_platform.h"
#include "zyr/byteorder.h"
#include "zyr/net.h"

namespace pf = zyr::platform;

namespace {

// A ceiling in net_recv_all but a floor in tcp_recv, where a time-out of 30000 ms still gives 300
// seconds.
constexpr int kMaxReceiveSeconds = 300;

// Written by net_startup and net_cleanup, read by every farm thread.
std::atomic<int> started{0};
std::atomic<uint32_t> local_address{0};

uint16_t to_network16(uint16_t v) { return zyr_swap16(v, 0); }
uint32_t to_network32(uint32_t v) { return zyr_swap32(v, 0); }

// Whole seconds, rounded down: 2999 ms counts as 2, so a limit of 2 is exceeded only from 3000 ms
// on.
int64_t elapsed_seconds(int64_t start_ms) { return (pf::monotonic_ms() - start_ms) / 1000; }

}  // namespace

extern "C" int net_last_error(void) { return pf::sock_error(); }

extern "C" int net_startup(void) {
    int rc = pf::sock_startup();
    if (rc != 0) return rc;
    // One zeroed byte beyond the 64 offered keeps name terminated even when all 64 are filled.
    char name[65] = {};
    if (pf::local_host_name(name, 64) == 0) {
        uint32_t address = 0;
        // Not finding the local address does not fail the start; net_local_address then keeps its
        // earlier value, 0 at first.
        if (pf::lookup_ipv4(name, &address) == 0) local_address = address;
    }
    // Set last, so a thread that sees the flag also sees the address stored above.
    started = 1;
    return 0;
}

extern "C" void net_cleanup(void) {
    started = 0;
    pf::sock_cleanup();
}

extern "C" int net_started(void) { return started; }
extern "C" uint32_t net_local_address(void) { return local_address; }

extern "C" int net_resolve(ZYRSockAddr* address, const char* host, uint16_t port) {
    memset(address, 0, sizeof *address);
    address->family = 2;
    address->port = to_network16(port);
    uint32_t dotted = pf::parse_dotted(host ? host : "");
    // 0xFFFFFFFF is taken to mean that host is not a dotted address, and it is then looked up as a
    // name. Family and port are set either way.
    if (dotted != 0xFFFFFFFFu) {
        address->address = dotted;
        return 0;
    }
    return pf::lookup_ipv4(host ? host : "", &address->address);
}

extern "C" int net_official_name(const char* host, char* name, int size) {
    if (name == nullptr || size <= 0) return ZYRSOCK_EINVAL;
    // Emptied here and again on failure, so a caller that ignores the result still finds a
    // terminated string.
    name[0] = 0;
    if (host == nullptr || host[0] == 0) return ZYRSOCK_HOST_NOT_FOUND;
    uint32_t dotted = pf::parse_dotted(host);
    int rc = dotted != 0xFFFFFFFFu ? pf::official_name_of_address(dotted, name, size)
                                   : pf::official_name_of_host(host, name, size);
    if (rc != 0) name[0] = 0;
    return rc;
}

extern "C" int tcp_resolve(ZYRSockAddr* address, const char* host, uint16_t port) {
    return net_resolve(address, host, port);
}

extern "C" int net_connect(const char* host, uint16_t port) {
    int s = pf::sock_tcp();
    if (s == -1) return -1;
    ZYRSockAddr address;
    if (net_resolve(&address, host, port) != 0 || pf::sock_connect(s, address) != 0) {
        // The socket exists before the host is resolved, so a failed lookup has to close it just
        // as a failed connect does.
        pf::sock_close(s);
        return -1;
    }
    return s;
}

extern "C" int tcp_connect(const char* host, uint16_t port) {
    int s = net_connect(host, port);
    if (s != -1) {
        // Set after connecting, so these limits, 1 second to send and 30 to receive, do not bound
        // the connect.
        pf::sock_set_send_timeout(s, 1000);
        pf::sock_set_recv_timeout(s, 30000);
    }
    return s;
}

// A send can take fewer bytes than asked (a signal, a time-out part way through): the
// rest is sent on, so that the caller's one call carries the whole block.
extern "C" int net_send(int socket, int, const void* data, int n) {
    const char* p = static_cast<const char*>(data);
    int done = 0;
    while (done < n) {
        int sent = pf::sock_send(socket, p + done, n - done);
        // Part of the block may already be sent when this fails; the caller is not told how much.
        if (sent <= 0) return -1;
        done += sent;
    }
    return n;
}

extern "C" int tcp_send(int socket, int timeout_ms, const void* data, int n) {
    return net_send(socket, timeout_ms, data, n);
}

extern "C" int net_recv_all(int socket, int timeout_ms, void* buffer, int n) {
    int64_t start = pf::monotonic_ms();
    // A negative time-out (a silence limit without keepalives) bounds the receive by
    // its size like a positive one.
    int64_t limit_ms = timeout_ms < 0 ? -int64_t(timeout_ms) : timeout_ms;
    // 2500 ms gives a limit of 2 seconds, and 400000 ms is held to 300. The limit is tested after
    // each receive and does not interrupt one that blocks.
    int64_t limit = limit_ms / 1000 < kMaxReceiveSeconds ? limit_ms / 1000 : kMaxReceiveSeconds;
    char* p = static_cast<char*>(buffer);
    int done = 0;
    while (done < n) {
        int got = pf::sock_recv(socket, p + done, n - done);
        if (got <= 0) return -1;
        done += got;
        // The limit holds for the receive that completes the bytes too.
        if (timeout_ms != 0 && elapsed_seconds(start) > limit) return -1;
    }
    return n;
}

extern "C" int tcp_recv(int socket, int timeout_ms, void* buffer, int size) {
    int64_t start = pf::monotonic_ms();
    int64_t limit = timeout_ms / 1000 > kMaxReceiveSeconds ? timeout_ms / 1000 : kMaxReceiveSeconds;
    int got = pf::sock_recv(socket, buffer, size);
    if (got <= 0) return -1;
    if (timeout_ms != 0 && elapsed_seconds(start) > limit) return -1;
    return got;
}

// Returns 0 when nothing arrives within ms, -1 when the poll fails, and otherwise what sock_recv
// returns.
extern "C" int net_recv_wait(int socket, int ms, void* buffer, int size) {
    ZYRPollEntry entry = {socket, ZYR_NET_READABLE, 0};
    int rc = pf::poll_sockets(&entry, 1, ms);
    if (rc < 0) return -1;
    if (rc == 0) return 0;
    return pf::sock_recv(socket, buffer, size);
}

extern "C" int net_set_timeouts(int socket, int ms) {
    if (socket == -1) return -1;
    if (pf::sock_set_send_timeout(socket, ms) != 0) return -1;
    if (pf::sock_set_recv_timeout(socket, ms) != 0) return -1;
    return 0;
}

extern "C" uint32_t net_parse_subnet(const char* text, uint32_t* mask) {
    char address[16] = {};
    int bits = 32;
    const char* slash = text ? strchr(text, '/') : nullptr;
    if (text) {
        size_t length = slash ? size_t(slash - text) : strlen(text);
        // 15 characters hold the longest dotted address and leave the last byte of the array zero.
        if (length > 15) length = 15;
        memcpy(address, text, length);
    }
    if (slash) bits = atoi(slash + 1);
    if (bits < 0) bits = 0;
    if (bits > 32) bits = 32;
    // 24 bits give 0xFFFFFF00. Zero is handled apart, since shifting a 32-bit value by 32 is
    // undefined.
    uint32_t host_mask = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
    *mask = host_mask;
    // The caller gets the mask in host order, but here it must be in the byte order of the parsed
    // address.
    return pf::parse_dotted(address) & to_network32(host_mask);
}

extern "C" int net_poll(ZYRPollEntry* entries, int count, int ms) {
    // With nothing to poll this returns at once and does not wait ms.
    if (count <= 0) return 0;
    return pf::poll_sockets(entries, count, ms);
}

extern "C" void net_close(int socket) { pf::sock_close(socket); }

extern "C" void net_shutdown(int socket) {
    if (socket != -1) pf::sock_shutdown(socket);
}

extern "C" int net_listen(const char* host, uint16_t port, int backlog) {
    uint32_t address = 0;
    // A null host leaves 0, the IPv4 wildcard. Names are not looked up here, so a host that does
    // not parse as dotted gives -1.
    if (host) {
        address = pf::parse_dotted(host);
        if (address == 0xFFFFFFFFu) return -1;
    }
    return pf::sock_listen(address, to_network16(port), backlog);
}

extern "C" int net_local_port(int socket) { return pf::sock_local_port(socket); }
extern "C" int net_accept(int socket) { return pf::sock_accept(socket); }

extern "C" void net_prepare_nowait(int socket) {
    if (socket == -1) return;
    pf::sock_set_nonblocking(socket);
    pf::sock_prepare_nowait(socket);
}

extern "C" int net_send_nowait(int socket, const void* data, int n) { return pf::sock_send_nowait(socket, data, n); }
extern "C" int net_recv_nowait(int socket, void* buffer, int n) { return pf::sock_recv_nowait(socket, buffer, n); }

extern "C" int net_accept_nowait(int socket) {
    // Receives the peer's address, which this call does not pass on.
    uint32_t peer = 0;
    return pf::sock_accept_peer(socket, &peer);
}
