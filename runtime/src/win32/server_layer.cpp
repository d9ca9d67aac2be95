/*
 * Puts the accepting and datagram side of the platform layer on Winsock, with sockets carried as
 * int and addresses and ports kept in network byte order in both directions. Calls that take a
 * socket widen it back through one helper, and binding and sending build their address through
 * another. Failure is -1; accepting adds -2 for nothing to take at the moment, and receiving gives
 * 0 when the wait runs out. Winsock must already be started when a socket is made here.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "../platform.h"
#include "../server_platform.h"

namespace zyr::platform {
namespace {

// Going through intptr_t extends the sign, so -1 becomes INVALID_SOCKET on 64-bit builds too.
SOCKET as_server_socket(int s) { return static_cast<SOCKET>(static_cast<intptr_t>(s)); }

sockaddr_in address_of(uint32_t address, uint16_t port) {
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    // Stored without swapping, so the caller passes network order: port 80 arrives as 0x5000 on a
    // little-endian machine.
    sa.sin_port = port;
    sa.sin_addr.s_addr = address;
    return sa;
}

}  // namespace

void sock_set_nonblocking(int s) {
    u_long nonblocking = 1;
    ioctlsocket(as_server_socket(s), FIONBIO, &nonblocking);
}

int sock_accept_peer(int s, uint32_t* peer) {
    sockaddr_in sa = {};
    int length = sizeof sa;
    SOCKET c = accept(as_server_socket(s), reinterpret_cast<sockaddr*>(&sa), &length);
    if (c == INVALID_SOCKET) {
        int e = WSAGetLastError();
        // None of these condemns the listener: no connection is waiting, the peer reset before it
        // was accepted, or the call was interrupted.
        if (e == WSAEWOULDBLOCK || e == WSAECONNRESET || e == WSAEINTR) return -2;
        return -1;
    }
    // Accepted sockets inherit the listener's non-blocking mode; the record sets its own.
    u_long blocking = 0;
    ioctlsocket(c, FIONBIO, &blocking);
    BOOL one = TRUE;
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    *peer = sa.sin_family == AF_INET ? sa.sin_addr.s_addr : 0;
    return static_cast<int>(c);
}

int sock_max_backlog() { return SOMAXCONN; }

int udp_socket() {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}

int udp_bind(int s, uint32_t address, uint16_t port, bool reuse) {
    if (reuse) {
        // The option has to be set before bind, which is where the address conflict is decided.
        BOOL one = TRUE;
        setsockopt(as_server_socket(s), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
    }
    sockaddr_in sa = address_of(address, port);
    return bind(as_server_socket(s), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ? 0 : -1;
}

int udp_membership(int s, uint32_t group, uint32_t interface_address, bool join) {
    ip_mreq m = {};
    m.imr_multiaddr.s_addr = group;
    m.imr_interface.s_addr = interface_address;
    int option = join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP;
    return setsockopt(as_server_socket(s), IPPROTO_IP, option, reinterpret_cast<const char*>(&m), sizeof m) == 0 ? 0 : -1;
}

int udp_multicast_options(int s, int ttl, uint32_t interface_address) {
    DWORD t = static_cast<DWORD>(ttl);
    if (setsockopt(as_server_socket(s), IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char*>(&t), sizeof t) != 0)
        return -1;
    // Zero leaves the system's choice of interface in place. If this second option fails, the TTL
    // set above stays in force.
    if (interface_address != 0) {
        in_addr a = {};
        a.s_addr = interface_address;
        if (setsockopt(as_server_socket(s), IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&a), sizeof a) != 0)
            return -1;
    }
    return 0;
}

int udp_send_to(int s, const void* data, int n, uint32_t address, uint16_t port, bool dont_route) {
    sockaddr_in sa = address_of(address, port);
    int sent = sendto(as_server_socket(s), static_cast<const char*>(data), n, dont_route ? MSG_DONTROUTE : 0,
                      reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    return sent == SOCKET_ERROR ? -1 : sent;
}

// Waits up to ms for one datagram, without limit when ms is negative. An empty datagram also
// returns 0, but unlike a timeout it fills in the sender's address and port.
int udp_recv_from(int s, void* buffer, int size, int ms, uint32_t* address, uint16_t* port) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(as_server_socket(s), &readable);
    timeval tv = {ms / 1000, (ms % 1000) * 1000};
    int rc = select(0, &readable, nullptr, nullptr, ms < 0 ? nullptr : &tv);
    if (rc == SOCKET_ERROR) return -1;
    if (rc == 0) return 0;
    sockaddr_in sa = {};
    int length = sizeof sa;
    int got = recvfrom(as_server_socket(s), static_cast<char*>(buffer), size, 0, reinterpret_cast<sockaddr*>(&sa), &length);
    if (got == SOCKET_ERROR) {
        int e = WSAGetLastError();
        // An earlier send's port-unreachable report; nothing was received.
        if (e == WSAECONNRESET) return 0;
        // A datagram larger than the buffer arrives cut, with this error.
        if (e != WSAEMSGSIZE) return -1;
        // The call reported an error instead of a count, yet the buffer is full, so the count is
        // its size.
        got = size;
    }
    *address = sa.sin_addr.s_addr;
    *port = sa.sin_port;
    return got;
}

}  // namespace zyr::platform
