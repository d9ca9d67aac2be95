/*
 * Adds what a server needs to the socket layer: accepting with the peer's address, and UDP sockets
 * with multicast. Addresses and ports are stored as they come, so they are in network order
 * throughout. Failures go through sock_failed, which keeps the error for sock_error and yields -1.
 */
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "../platform.h"
#include "../server_platform.h"

namespace zyr::platform {

void sock_set_nonblocking(int s) {
    // The flags are read first so that O_NONBLOCK is added to them instead of replacing them.
    int flags = fcntl(s, F_GETFL, 0);
    if (flags != -1) fcntl(s, F_SETFL, flags | O_NONBLOCK);
}

// Returns the new socket, -2 when there is no connection to take now, or -1 with sock_error set.
// The peer is written only on success.
int sock_accept_peer(int s, uint32_t* peer) {
    for (;;) {
        sockaddr_in sa;
        socklen_t length = sizeof sa;
        memset(&sa, 0, sizeof sa);
        // accept4 does not pass on the listener's O_NONBLOCK, so the accepted socket blocks until
        // sock_set_nonblocking is called on it.
        int c = accept4(s, reinterpret_cast<sockaddr*>(&sa), &length, SOCK_CLOEXEC);
        if (c >= 0) {
            int one = 1;
            setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            *peer = sa.sin_family == AF_INET ? sa.sin_addr.s_addr : 0;
            return c;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -2;
        // A connection that went away between the wait and the accept.
        if (errno == ECONNABORTED || errno == EPROTO) return -2;
        if (errno != EINTR) return sock_failed();
    }
}

int sock_max_backlog() { return SOMAXCONN; }

int udp_socket() {
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return s < 0 ? sock_failed() : s;
}

int udp_bind(int s, uint32_t address, uint16_t port, bool reuse) {
    // Address reuse counts only when it is set before bind. Results are not checked here, as a
    // refused address shows up in bind.
    if (reuse) {
        int one = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#ifdef SO_REUSEPORT
        setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
#endif
    }
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = port;
    sa.sin_addr.s_addr = address;
    return bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : sock_failed();
}

int udp_membership(int s, uint32_t group, uint32_t interface_address, bool join) {
    ip_mreq m;
    memset(&m, 0, sizeof m);
    m.imr_multiaddr.s_addr = group;
    m.imr_interface.s_addr = interface_address;
    int option = join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP;
    return setsockopt(s, IPPROTO_IP, option, &m, sizeof m) == 0 ? 0 : sock_failed();
}

int udp_multicast_options(int s, int ttl, uint32_t interface_address) {
    // Callers must keep ttl within 0 to 255, as the cast keeps the low 8 bits: 256 would become 0.
    unsigned char t = static_cast<unsigned char>(ttl);
    if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &t, sizeof t) != 0) return sock_failed();
    // Zero leaves the outgoing interface as it is.
    if (interface_address != 0) {
        in_addr a;
        a.s_addr = interface_address;
        if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a) != 0) return sock_failed();
    }
    return 0;
}

int udp_send_to(int s, const void* data, int n, uint32_t address, uint16_t port, bool dont_route) {
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = port;
    sa.sin_addr.s_addr = address;
    for (;;) {
        ssize_t sent = sendto(s, data, size_t(n), (dont_route ? MSG_DONTROUTE : 0) | MSG_NOSIGNAL,
                              reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        if (sent >= 0) return int(sent);
        if (errno != EINTR) return sock_failed();
    }
}

// A result of 0 can mean that the time ran out, that the datagram was gone by the time of the
// read, or that an empty datagram came. The sender is written only when a datagram was received,
// and one longer than size is cut to it.
int udp_recv_from(int s, void* buffer, int size, int ms, uint32_t* address, uint16_t* port) {
    pollfd p = {s, POLLIN, 0};
    int rc;
    while ((rc = poll(&p, 1, ms < 0 ? -1 : ms)) < 0)
        if (errno != EINTR) return sock_failed();
    if (rc == 0) return 0;
    for (;;) {
        sockaddr_in sa;
        socklen_t length = sizeof sa;
        memset(&sa, 0, sizeof sa);
        // Readiness is only a hint: another thread may take the datagram first, or the kernel may
        // drop it for a bad checksum. MSG_DONTWAIT keeps such a case from blocking past ms.
        ssize_t got = recvfrom(s, buffer, size_t(size), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa), &length);
        if (got >= 0) {
            *address = sa.sin_addr.s_addr;
            *port = sa.sin_port;
            return int(got);
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        if (errno != EINTR) return sock_failed();
    }
}

}  // namespace zyr::platform
