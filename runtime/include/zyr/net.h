// The network and TCP modules: plain functions over the socket layer (Windows Sockets
// on Windows, BSD sockets elsewhere). Sockets are ints, -1 for none. Failures report
// the socket layer's error numbers in the Windows Sockets numbering (above 10000) on
// every platform, so they never collide with the protocol's own result codes.
//
// net_startup writes the process-wide state once, on the main thread; every other
// function may run on any thread, each on its own socket.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Socket error numbers that callers test for (Windows Sockets numbering).
enum {
    ZYRSOCK_EINTR = 10004,
    ZYRSOCK_EINVAL = 10022,
    ZYRSOCK_EWOULDBLOCK = 10035,
    ZYRSOCK_ENOTSOCK = 10038,
    ZYRSOCK_ECONNABORTED = 10053,
    ZYRSOCK_ECONNRESET = 10054,
    ZYRSOCK_ENOTCONN = 10057,
    ZYRSOCK_ETIMEDOUT = 10060,
    ZYRSOCK_ECONNREFUSED = 10061,
    ZYRSOCK_EHOSTUNREACH = 10065,
    ZYRSOCK_SYSCALLFAILURE = 10107,
    ZYRSOCK_HOST_NOT_FOUND = 11001,
    ZYRSOCK_TRY_AGAIN = 11002,
    ZYRSOCK_NO_RECOVERY = 11003,
    ZYRSOCK_NO_DATA = 11004,
};

// An IPv4 socket address laid out as the socket layer's own (16 bytes).
typedef struct ZYRSockAddr {
    uint16_t family;   // 2: IPv4
    uint16_t port;     // network order
    uint32_t address;  // network order
    uint8_t zero[8];
} ZYRSockAddr;

#define ZYR_NET_READABLE 1
#define ZYR_NET_EXCEPTION 2
#define ZYR_NET_WRITABLE 4

typedef struct ZYRPollEntry {
    int socket;        // -1: skipped
    uint16_t events;   // ZYR_NET_ bits asked for
    uint16_t results;  // ZYR_NET_ bits found
} ZYRPollEntry;

// The last socket error of the calling thread (Windows Sockets numbering; 0 for none).
int net_last_error(void);

// Starts the socket layer and finds the local address; 0 or the layer's error code.
int net_startup(void);
void net_cleanup(void);
int net_started(void);
// The local IPv4 address (network order) found by net_startup, 0 when none.
uint32_t net_local_address(void);
// A dotted address is converted directly; anything else (255.255.255.255 included,
// which the converter cannot tell from a rejected text) is looked up by name and the
// first IPv4 address is taken. 0 or the error code of the lookup.
int net_resolve(ZYRSockAddr* address, const char* host, uint16_t port);
// The host's official name into name (size bytes, always terminated when size > 0): a
// dotted address is looked up by address, anything else by name. 0, or the lookup's
// error code (ZYRSOCK_HOST_NOT_FOUND as well when the name does not fit).
int net_official_name(const char* host, char* name, int size);
// A blocking TCP connection without time-outs; -1 on any failure.
int net_connect(const char* host, uint16_t port);
// Sends all n bytes, completing partial and interrupted sends; n, or -1 with the
// socket's error. The time-out argument is not used (the socket's own time-out is).
int net_send(int socket, int timeout_ms, const void* data, int n);
// Receives exactly n bytes; n, or -1 when the peer closed, on a socket error, or once a
// receive ends more than min(300, |T|/1000) seconds after the call began (T not 0).
// A blocking receive is bounded by the socket's receive time-out.
int net_recv_all(int socket, int timeout_ms, void* buffer, int n);
// Waits at most ms for the socket to become readable, then one receive of at most size
// bytes: 0 when the time ran out, -1 on a wait error, else the receive's result.
int net_recv_wait(int socket, int ms, void* buffer, int size);
// Send and receive time-outs both set to ms; -1 for socket -1 or a refusal.
int net_set_timeouts(int socket, int ms);
// address[/bits]: the network address (network order); the mask (host order) in *mask.
uint32_t net_parse_subnet(const char* text, uint32_t* mask);
// Readiness over many sockets (at most 64 per kind of event); the number of entries
// with a result, 0 when the time ran out (ms < 0: no limit), -1 on a wait error.
int net_poll(ZYRPollEntry* entries, int count, int ms);
// Closes a socket; nothing for -1.
void net_close(int socket);
// Ends both directions of a connected socket, waking a thread blocked on it.
void net_shutdown(int socket);

// For the server side: a listening TCP socket on host (a dotted address, null for every
// interface) and port (0: any free port), -1 on failure; the port it is bound to; and
// the next accepted connection (blocking), -1 on failure.
int net_listen(const char* host, uint16_t port, int backlog);
int net_local_port(int socket);
int net_accept(int socket);

// For sockets that one thread serves by readiness (net_poll), so that no call blocks.
// net_prepare_nowait readies a listening or connected socket (on Windows it makes the
// socket non-blocking; accepted sockets need it too). The send and receive answer at
// once: the byte count, -2 when the socket would block, -1 on an error (net_last_error);
// a receive of 0 means the peer closed. The accept gives the next waiting connection,
// -2 when none is waiting, -1 on a failure.
void net_prepare_nowait(int socket);
int net_send_nowait(int socket, const void* data, int n);
int net_recv_nowait(int socket, void* buffer, int n);
int net_accept_nowait(int socket);

int tcp_resolve(ZYRSockAddr* address, const char* host, uint16_t port);
// net_connect, then a send time-out of 1000 ms and a receive time-out of 30000 ms.
int tcp_connect(const char* host, uint16_t port);
int tcp_send(int socket, int timeout_ms, const void* data, int n);
// One receive of at most size bytes: the count, or -1 when the peer has closed, on an
// error, or when it ended more than max(300, T/1000) seconds after the call began.
int tcp_recv(int socket, int timeout_ms, void* buffer, int size);

#ifdef __cplusplus
}
#endif
