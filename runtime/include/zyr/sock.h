// The connection record (tagZYRSOCKSTRUCT): one TCP connection with its own I/O thread,
// which reads whole packets, deciphers them and queues them for the reader, enciphers
// and sends the packets queued for sending, keeps the connection alive and stops it when
// the peer falls silent. Each direction is one RC4 keystream, keyed with the initial key
// when the record connects and with the session key when zyr_sock_set_key is called.
//
// Threads: the I/O thread alone touches the socket and the RC4 states while it runs.
// Other threads use only zyr_sock_send_pkt, zyr_sock_recv_pkt, zyr_sock_status,
// zyr_sock_set_key, zyr_sock_set_timeout, zyr_sock_set_receive_limit, zyr_sock_flush,
// the counters and zyr_sock_close, which must not be called from the record's own I/O
// thread.
#pragma once

#include <stdint.h>

#include "zyr/packet.h"
#include "zyr/threads.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tagZYRSOCKSTRUCT ZYRSock;

#define ZYR_SOCK_ACCEPTED 0x01
#define ZYR_SOCK_CLIENT 0x02
#define ZYR_SOCK_LISTENER 0x04
#define ZYR_SOCK_MULTICAST 0x08
#define ZYR_SOCK_RUNNING 0x10
#define ZYR_SOCK_THREAD_ENDED 0x20
#define ZYR_SOCK_FOREIGN_ITEMS 0x40
#define ZYR_SOCK_OWN_HANDLER 0x100
#define ZYR_SOCK_FARM 0x200

#define ZYR_SESSION_KEY_SIZE 16

// The key every connection starts under until the session key is installed. It must
// equal the server's; programs and tests may set another before connecting.
void zyr_set_initial_key(const uint8_t key[ZYR_SESSION_KEY_SIZE]);
void zyr_get_initial_key(uint8_t key[ZYR_SESSION_KEY_SIZE]);

// A new record without a socket (null when memory is short).
ZYRSock* zyr_sock_new(void);
// zyr_sock_new and zyr_sock_open on a copy of host and port; the record in every case
// (null only when memory is short); zyr_sock_status tells the outcome.
ZYRSock* zyr_sock_connect(const char* host, uint16_t port);
// (Re)connects: 0, or the last error (a resolver or socket error, or
// ZYRERR_THREADCREATEFAILED when the I/O thread could not be started).
int zyr_sock_open(ZYRSock* sock);
// Wraps a connected socket accepted by a server and starts its I/O thread; the record
// owns the socket from then on. The record in every case (null when memory is short).
ZYRSock* zyr_sock_attach(int socket);
// ZYRERR_INVALIDSOCKET for null; the last error, 131 stored when the record has no
// socket or is not running and no other error is known.
int zyr_sock_status(ZYRSock* sock);
// Keepalive time-out T in ms: above 0 a keepalive after T/2 without sending and a stop
// with ZYRERR_TIMEOUT after T without receiving; 0 neither; below 0 only the stop after
// |T|. Also sets the socket's time-outs to |T| (one hour for 0). Returns 0.
int zyr_sock_set_timeout(ZYRSock* sock, int timeout_ms);
int zyr_sock_timeout(const ZYRSock* sock);
// The most received packets the record keeps for its reader (0: the queue's own
// maximum, which only memory limits). A packet that finds them all there stops the record
// with ZYRERR_LOWMEMORY, as one that memory cannot hold does. 0, or ZYRERR_INVALIDSOCKET
// for null.
int zyr_sock_set_receive_limit(ZYRSock* sock, unsigned packets);
// Installs the session key for both directions. It takes effect on the I/O thread at a
// packet boundary: after every packet queued before the call has been enciphered and
// sent under the old key, and before the next received packet is deciphered. 0, 131 for
// null, 132 when the change could not be queued.
int zyr_sock_set_key(ZYRSock* sock, const uint8_t key[ZYR_SESSION_KEY_SIZE]);
// For a server's answer to the key exchange: queues the packet and, right behind it as
// one step, the key change (zyr_sock_set_key), so that nothing can be sent or
// deciphered between the two. Results as zyr_sock_send_pkt; on any result but 0 the
// packet stays the caller's and the key is unchanged.
int zyr_sock_send_then_set_key(ZYRSock* sock, ZYRPacket* packet, const uint8_t key[ZYR_SESSION_KEY_SIZE]);
// Queues a packet: 0 (the record owns it now), 131 for null, 19 without a socket, 132
// when the queue is full, 254 for a total length outside 12..ZYR_PKT_MAX_LENGTH. On any
// result but 0 the packet stays the caller's.
int zyr_sock_send_pkt(ZYRSock* sock, ZYRPacket* packet);
// The oldest received packet, now the caller's; null when none is waiting.
ZYRPacket* zyr_sock_recv_pkt(ZYRSock* sock);
// Set each time a received packet is queued; the reader may wait on it.
zyr_event* zyr_sock_recv_event(ZYRSock* sock);
// Waits while the record runs and packets wait to be sent; the last error.
int zyr_sock_flush(ZYRSock* sock);
// Stops the record, waits for its thread and frees everything. With drain, first waits
// (at most T + 100 ms when T is not 0) for what was queued to be sent. Returns 0.
int zyr_sock_close(ZYRSock* sock, int drain);
// The socket's pending error; when it cannot be read the thread's last socket error, or
// 253 when that is 0 too.
int zyr_sock_error(ZYRSock* sock);
// Stops the record with the code: running cleared, code stored, socket closed.
void zyr_sock_fail(ZYRSock* sock, int code);

// The I/O thread's own steps (also usable on a record that has no thread running):
// queue a keepalive (now in the runtime's monotonic milliseconds); read one whole
// packet (0 and *packet, or an error code with the record stopped); encipher a packet in
// place and send it (0 or an error code with the record stopped; the packet stays the
// caller's); one cycle of the thread.
void zyr_sock_keepalive(ZYRSock* sock, int64_t now_ms);
int zyr_sock_read_pkt(ZYRSock* sock, ZYRPacket** packet);
int zyr_sock_write_pkt(ZYRSock* sock, ZYRPacket* packet);
void zyr_sock_poll(ZYRSock* sock);

unsigned zyr_sock_flags(const ZYRSock* sock);
int zyr_sock_socket(const ZYRSock* sock);
uint32_t zyr_sock_peer_address(const ZYRSock* sock);
// The port the record connects to, or for a server's client the listener's port.
uint16_t zyr_sock_port(const ZYRSock* sock);

typedef struct ZYRSockCounters {
    unsigned packets_received;  // keepalives included
    unsigned packets_queued;
    unsigned bytes_received;
    unsigned bytes_sent;
} ZYRSockCounters;
void zyr_sock_counters(const ZYRSock* sock, ZYRSockCounters* counters);

// The runtime's monotonic clock in milliseconds (unaffected by setting the PC clock).
int64_t zyr_monotonic_ms(void);

#ifdef __cplusplus
}
#endif
