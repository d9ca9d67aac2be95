// What the server side (listener, socket farm) needs of the connection record beyond
// its public interface; internal to the runtime, implemented at the end of sock.cpp.
#pragma once

#include <stdint.h>

#include "platform.h"
#include "zyr/queue.h"
#include "zyr/server.h"
#include "zyr/sock.h"

namespace zyr::sockserver {

constexpr ZYRListenerLimits kDefaultLimits = {1024, 4u << 20, 30000, 128, 30000};

// A record (zyr_sock_new) with the given flags, socket and port; no thread. Without a
// waker of its own (a socket farm's client) one is made when a wait first needs it.
ZYRSock* new_record(unsigned flags, int socket, uint16_t port, bool with_waker = true);
void set_socket(ZYRSock* s, int socket);
void set_peer_address(ZYRSock* s, uint32_t address);
void set_last_error(ZYRSock* s, int code);
void set_flags(ZYRSock* s, unsigned bits);
void clear_flags(ZYRSock* s, unsigned bits);
uint16_t port(const ZYRSock* s);
void set_port(ZYRSock* s, uint16_t port);
const char* host(const ZYRSock* s);
void set_host(ZYRSock* s, const char* host);
// The application's handler routine of a listener record.
void set_handler(ZYRSock* s, void (*handler)(ZYRSock*));
void (*handler(const ZYRSock* s))(ZYRSock*);
ZYRQueue* receive_queue(ZYRSock* s);
ZYRQueue* send_queue(ZYRSock* s);

// A thread of the caller's own serves the record (listener, announcer): zyr_sock_close
// stops it through the running flag and the record's wake-up and waits for
// thread_ended (which also sets the receive event; the record may be freed the moment
// it returns). claim_thread sets the running flag.
void claim_thread(ZYRSock* s);
void thread_ended(ZYRSock* s);
// Waits at most ms for the socket (-1: none) to become readable or the record to be
// woken; Waker bits, 0 on time-out, -1 on a wait error.
int wait(ZYRSock* s, int socket, int ms);

// A listener's limits for its clients (kDefaultLimits until set).
ZYRListenerLimits limits(ZYRSock* s);
void set_limits(ZYRSock* s, const ZYRListenerLimits& limits);
// The server side's state of a listener record, released by zyr_sock_close once the
// record's thread has ended and before the record is freed.
void set_server_state(ZYRSock* s, void* state, void (*release)(ZYRSock*));
void* server_state(ZYRSock* s);

// A farm's thread serves the record's socket: non-blocking, keyed with the initial key,
// running, woken (zyr_sock_send_pkt and the rest) through the farm's waker, held to
// the limits.
void join_farm(ZYRSock* s, platform::Waker* wake, const ZYRListenerLimits& limits);
bool wants_write(ZYRSock* s);
// False while the client's queues are full: the farm then leaves its bytes to TCP.
bool wants_read(ZYRSock* s);
// A farm's client refuses packets to send once its send queue holds twice its limit.
bool send_refused(ZYRSock* s);
// Whether the session key was set (the key exchange is over).
bool keyed(const ZYRSock* s);
// Takes the whole packets received earlier once the queues have room again: 1 when
// one was taken, 0 when none, -1 when the record stopped.
int take_waiting(ZYRSock* s);
// One step without waiting: receive what has arrived (when readable) and send what the
// socket takes (when writable); 1 when something moved, 0 when nothing did, -1 when the
// record stopped (its last error tells why). A bad packet length stops it with
// ZYRERR_INVALIDPACKET.
int farm_receive(ZYRSock* s);
int farm_send(ZYRSock* s);
// The keepalive watchdog of the record's time-out; drops (with a log line) a client whose
// queues stayed full longer than its limit (ZYRERR_QUEUEISFULL) or that has not set its
// session key in time (ZYRERR_TIMEOUT). looked: when this pass of the farm last looked
// at the client's socket (its poll) before reading it; the client is judged as of then,
// so a farm held up after looking takes nothing that came meanwhile for silence.
void farm_watchdog(ZYRSock* s, int64_t looked);
// Drops a client beyond the farm's number of clients without key exchange
// (ZYRERR_CONNLIMITEXCEEDED), with a log line.
void evict_unkeyed(ZYRSock* s);
// Takes the record out of the farm: stopped with code unless it stopped already (an
// earlier error is kept), its socket closed, thread-ended set and its reader woken.
// The record may be freed by its handler the moment this returns.
void leave_farm(ZYRSock* s, int code);

}  // namespace zyr::sockserver
