// Service discovery datagrams: a query (kind ZYR_SERVICE, form 1) asks for a service
// name ("ANY": every one), optionally with a random challenge; an answer (form 0) gives
// the TCP port, a preference (smaller wins) and the answerer's own name, optionally with
// an MD5 digest over a shared secret, the challenge and the answer's fields. Also the
// Base64 forms of the secret.
#pragma once

#include <stdint.h>

#include "zyr/queue.h"
#include "zyr/sock.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZYR_SERVICE_GROUP "239.250.1.40"
#define ZYR_SERVICE_PORT 8342
#define ZYR_SERVICE_TTL 2
#define ZYR_SERVICE_BUFFER 512
#define ZYR_SERVICE_NAME_SIZE 256  // room for a name and its zero byte
#define ZYR_SERVICE_CHALLENGE_MAX 32
#define ZYR_SERVICE_DIGEST_SIZE 16
#define ZYR_SERVICE_SECRET_MAX 16
// How long the announcer, finder and dump loops wait for one datagram.
#define ZYR_SERVICE_WAIT_MS 1000

// One collected answer (a heap block; whoever empties the queue frees it).
typedef struct ZYRServiceEntry {
    uint8_t address[4];  // the answering host, network order
    int32_t port;        // 0..65535
    int32_t preference;  // the signed 16-bit preference
    char name[ZYR_SERVICE_NAME_SIZE];
} ZYRServiceEntry;

// A service datagram as read by zyr_service_parse. Numbers in host order.
typedef struct ZYRServiceMessage {
    uint8_t form;          // 1 query, 0 answer
    uint8_t order;         // the sender's byte-order flag
    char name[ZYR_SERVICE_NAME_SIZE];  // cut to fit, always zero-terminated
    int name_length;       // as in the datagram (may exceed what name holds)
    // Query: the challenge when the marker is there (length 0 otherwise).
    int challenge_length;
    uint8_t challenge[ZYR_SERVICE_CHALLENGE_MAX];
    // Answer: port, preference, and the raw bytes of both as they stand in the datagram.
    uint16_t port;
    int16_t preference;
    uint8_t port_bytes[2];
    uint8_t preference_bytes[2];
    int digest_length;     // 16 when a digest follows, 0 otherwise
    uint8_t digest[ZYR_SERVICE_DIGEST_SIZE];
} ZYRServiceMessage;

// Reads a datagram of length bytes: 1 for a well-formed query or answer, 0 for anything
// else (short, cut, another kind or form, a name without its zero byte, a challenge or
// digest longer than the datagram). Never reads past length.
int zyr_service_parse(const uint8_t* datagram, int length, ZYRServiceMessage* message);

// Datagrams in this host's byte order; the byte count written into out (size bytes), 0
// when it does not fit. A challenge is written when challenge is not null.
int zyr_service_query(uint8_t* out, int size, const char* name, const uint8_t* challenge, int challenge_length);
int zyr_service_answer(uint8_t* out, int size, uint16_t port, int16_t preference, const char* name,
                       const uint8_t* digest);

// MD5 over secret, challenge, address (4 bytes, network order), port bytes and
// preference bytes; the first min(16, room) bytes go to out; their count.
int zyr_service_digest(uint8_t* out, int room, const uint8_t* secret, int secret_length, const uint8_t* challenge,
                       int challenge_length, const uint8_t address[4], const uint8_t port_bytes[2],
                       const uint8_t preference_bytes[2]);
// The secret of a Base64 text: its first 24 characters decoded, at most 16 bytes kept;
// the byte count (0 for null or empty text).
int zyr_service_secret(uint8_t out[ZYR_SERVICE_SECRET_MAX], const char* text);
// Splits "name;secret": copies the name (cut to name_size - 1) and returns the secret
// text after ';' (null when there is none).
const char* zyr_service_split(const char* service, char* name, int name_size);

// Base64 of the standard alphabet. Decoding maps any other character (and '=') to 0 and
// counts 3 per full group of 4 plus the remainder's characters; out must hold
// 3 * (length / 4) + 3 bytes. Encoding writes no padding and a zero byte; out must hold
// 4 * ((length + 2) / 3) + 1 bytes. Both return their count.
int base64_decode(uint8_t* out, const char* text, int length);
int base64_encode(char* out, const uint8_t* bytes, int length);


// ---- Discovery on the network ----------------------------------------------------
//
// Every call needs net_startup. The lister and the finder hold the library-wide lock
// "mcast_lock" for their whole run (one query at a time) and block the caller for the
// time window. Announcer and dump records run their own thread until zyr_sock_close.

// The interface discovery uses (IPv4, network order). 0, the default: queries go out
// through this host's address (net_local_address) and announcers listen on every
// interface; any other address carries both, e.g. 127.0.0.1 to keep discovery on the
// loopback interface. Set it before discovery starts.
void zyr_service_set_interface(uint32_t address);
uint32_t zyr_service_interface(void);

// Sends a query for name (cut at ';'; "ANY" asks every announcer) and appends a new
// ZYRServiceEntry to queue for every well-formed answer that arrives within time_ms.
// The number appended, or -1 when the query socket cannot be opened or the query not
// sent. The caller frees the entries (queue_free_all).
int zyr_service_list(const char* name, ZYRQueue* queue, int time_ms);

// A connection record for the service. "tcp://host:port" (or "TCP://") connects to
// that address without a query. Otherwise a query with a random challenge goes to the
// group and, after time_ms, the record is connected (zyr_sock_connect) to the answer
// for exactly this name with the smallest preference (the first of equal ones); with a
// secret (Base64 text, null or empty for none) only answers whose digest proves the
// secret count, and a wrong digest is logged. Without an acceptable answer it is the
// query record with ZYRERR_TIMEOUT; when the query fails, with the socket error. Null
// only when memory is short. Released with zyr_sock_close.
ZYRSock* zyr_service_get(const char* name, const char* secret, int time_ms);

// A record whose thread "Announcer" answers queries for name (or "ANY") with port and
// preference, proving the secret (Base64 text, null or empty for none) to askers that
// send a challenge. Its last error is 0, a socket error once its sockets failed,
// ZYRERR_INVALIDFORMAT for a name longer than ZYR_SERVICE_NAME_SIZE - 1, or
// ZYRERR_THREADCREATEFAILED. Null only when memory is short.
ZYRSock* zyr_announcer_start(const char* name, const char* secret, int16_t preference, uint16_t port);
// Waits at most ms until an announcer or dump record has joined the group: 0, or its
// last error (ZYRERR_TIMEOUT when it is still starting).
int zyr_announcer_wait_ready(ZYRSock* record, int ms);
// Stops the thread (within a moment), leaves the group and frees the record.
void zyr_announcer_stop(ZYRSock* record);
// A record whose thread "DumpServices" writes every service datagram seen on the group
// to standard output: I WANT|HAVE "name" from a.b.c.d:port. Stopped with
// zyr_announcer_stop or zyr_sock_close.
ZYRSock* zyr_dump_services_start(void);
// Deletes the "mcast_lock" lock if it exists (no lister or finder may be running).
void zyr_service_cleanup(void);

// The query record: a UDP socket bound to the discovery interface (port 0), joined to
// the group there, multicast time-to-live ZYR_SERVICE_TTL; flags ZYR_SOCK_ACCEPTED
// (a query socket here) and ZYR_SOCK_FOREIGN_ITEMS, port ZYR_SERVICE_PORT. On a
// failure its socket is closed and its last error is the socket error. Null only when
// memory is short. Released with zyr_sock_close.
ZYRSock* zyr_mcast_query_open(void);
// Leaves the group on the record's interface: 0 or the socket error.
int zyr_mcast_leave(ZYRSock* record);
// Milliseconds since start_ms of zyr_monotonic_ms.
int64_t zyr_elapsed_ms(int64_t start_ms);

#ifdef __cplusplus
}
#endif
