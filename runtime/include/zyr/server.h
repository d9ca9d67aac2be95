// The server side of the runtime: a listener accepts TCP connections and makes a
// connection record for each client. Unless the listener has ZYR_SOCK_OWN_HANDLER, one
// socket-farm thread does the non-blocking I/O of all its clients; every client gets a
// handler thread of the application's own, started with its record, which reads the
// record's receive queue (zyr_sock_recv_pkt, zyr_sock_recv_event), sends with
// zyr_sock_send_pkt, watches for ZYR_SOCK_THREAD_ENDED (set when the farm drops the
// client) and releases the record with zyr_sock_close.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "zyr/queue.h"
#include "zyr/sock.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ZYRClientHandler)(ZYRSock* client);

// The listener record (flags: extra | ZYR_SOCK_LISTENER | ZYR_SOCK_FOREIGN_ITEMS) with
// its thread "Listener on port %d" started; bound to every local address. The record's
// time-out (zyr_sock_set_timeout) is passed on to every accepted client. Stopped and
// freed with zyr_sock_close, which also ends the listener's farm (its clients are
// dropped with code 0) and waits for both threads to be gone. zyr_sock_status tells a failure of the listening socket;
// null only when memory is short. A time-out set on the record once it is ready
// (zyr_listener_wait_ready) applies to the clients accepted after that.
ZYRSock* zyr_listener_start(uint16_t port, ZYRClientHandler handler, unsigned extra_flags);
// The same on one local address (dotted; null for every address), port 0 for any free
// port: zyr_listener_port tells it once zyr_listener_wait_ready has answered 0.
ZYRSock* zyr_listener_start_on(const char* host, uint16_t port, ZYRClientHandler handler, unsigned extra_flags);
// Waits at most ms until the listener accepts connections: 0, or its last error
// (ZYRERR_TIMEOUT when it is still starting).
int zyr_listener_wait_ready(ZYRSock* listener, int ms);
uint16_t zyr_listener_port(ZYRSock* listener);

// What a listener's farm lets each client hold, against clients that send without
// reading or hold connections open without finishing the key exchange.
typedef struct ZYRListenerLimits {
    // Packets or bytes in a client's receive queue, or in its send queue, at which the
    // farm stops reading the client (TCP holds the rest back); its send queue refuses
    // packets (ZYRERR_QUEUEISFULL) at twice these. Defaults 1024 packets, 4 MiB.
    unsigned queue_packets;
    size_t queue_bytes;
    // A client whose queues stay full longer is dropped with ZYRERR_QUEUEISFULL (30000).
    int backlog_ms;
    // Clients that have not set their session key (zyr_sock_set_key): beyond this many
    // the oldest of them is dropped with ZYRERR_CONNLIMITEXCEEDED (128); each is dropped
    // with ZYRERR_TIMEOUT once this long has passed since its accept (30000; 0: never).
    unsigned unkeyed_clients;
    int key_exchange_ms;
} ZYRListenerLimits;
void zyr_listener_limits(ZYRSock* listener, ZYRListenerLimits* limits);
// For the clients accepted from then on; limits of 0 (but key_exchange_ms) are refused:
// ZYRERR_INVALIDFORMAT, else 0.
int zyr_listener_set_limits(ZYRSock* listener, const ZYRListenerLimits* limits);
// The listener thread (started by zyr_listener_start).
void zyr_listener(ZYRSock* listener);

// Recently-seen keys of a listener: drops expired entries, an earlier entry of the same
// key, and appends the key with an expiry 2 seconds from now. 0.
int zyr_listener_note(ZYRSock* listener, intptr_t key);
// Whether the key is among the recently-seen ones (not expired).
int zyr_listener_noted(ZYRSock* listener, intptr_t key);

typedef struct ZYRSockFarm ZYRSockFarm;
ZYRSockFarm* sockfarm_new(void);
// Non-blocking socket, ZYR_SOCK_FARM, initial keys, times now, the farm's wake-up in
// place of the client's; appends it: 1, or 0 when the queue refused.
int sockfarm_add(ZYRSockFarm* farm, ZYRSock* client);
// Removes the client at the position, stops it with the code (an earlier error is
// kept), sets its thread-ended flag and its receive event.
void sockfarm_drop(ZYRSockFarm* farm, int position, int code);
// One non-blocking step of a client: 1 when bytes moved, 0 when nothing could, -1 when
// the client stopped (its last error tells why; a bad packet length gives
// ZYRERR_INVALIDPACKET).
int sockfarm_recv(ZYRSock* client);
int sockfarm_send(ZYRSock* client);
// The farm thread; ends (dropping every client) once net_cleanup has run, or, for a
// listener's farm, when the listener is closed.
void sockfarm_handler(ZYRSockFarm* farm);
int sockfarm_count(ZYRSockFarm* farm);

int zyr_server_running(void);
// Every listener leaves its loop within about a second; accepted clients keep running.
void zyr_server_stop(void);
void zyr_server_value_set1(void);
void zyr_server_value_set(int value);
int zyr_server_value(void);

#ifdef __cplusplus
}
#endif
