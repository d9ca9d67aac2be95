// The socket layer's server-side and datagram operations (runtime/src/posix and
// runtime/src/win32 implement them). Internal to the runtime. Failures leave the
// error in sock_error, in the Windows Sockets numbering.
#pragma once

#include <stdint.h>

namespace zyr::platform {

// A listening socket that never blocks in accept.
void sock_set_nonblocking(int s);
// One pending connection: its socket and the peer's IPv4 address (network order);
// -2 when none is waiting, -1 on a failure.
int sock_accept_peer(int s, uint32_t* peer);
// The largest backlog the layer takes.
int sock_max_backlog();

// Datagram sockets. Addresses and ports in network order.
int udp_socket();
// 0 or -1. reuse lets several receivers share the port (the announcers of one host).
int udp_bind(int s, uint32_t address, uint16_t port, bool reuse);
// Group membership on an interface (0: any); 0 or -1.
int udp_membership(int s, uint32_t group, uint32_t interface_address, bool join);
// Time-to-live and the interface for multicast sends; 0 or -1.
int udp_multicast_options(int s, int ttl, uint32_t interface_address);
// The byte count sent, or -1.
int udp_send_to(int s, const void* data, int n, uint32_t address, uint16_t port, bool dont_route);
// Waits at most ms for a datagram: its byte count (cut to size) with the source, 0 when
// the time ran out (*address untouched), -1 on a failure.
int udp_recv_from(int s, void* buffer, int size, int ms, uint32_t* address, uint16_t* port);

}  // namespace zyr::platform
