// Service discovery datagrams: a query (kind ZYR_SERVICE, form 1) asks for a service
// name ("ANY": every one), optionally with a random challenge; an answer (form 0) gives
// the TCP port, a preference (smaller wins) and the answerer's own name, optionally with
// an MD5 digest over a shared secret, the challenge and the answer's fields. Also the
// Base64 forms of the secret.
#pragma once

#include <stdint.h>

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

#ifdef __cplusplus
}
#endif
