/*
 * Builds and reads the query and answer datagrams by which services are found, and holds the
 * digest, secret, name and base64 helpers around them. Numbers are written in the sender's own
 * byte order, which the header's first byte records, and the parser swaps them if needed. An asker
 * sends a query with a challenge. The announcer's answer carries an MD5 digest over secret,
 * challenge, address, port and preference, and the asker computes the same digest to compare.
 * Parsers and builders return 0 on failure.
 */
#include "zyr/discovery.h"

#include <string.h>

#include "zyr/byteorder.h"
#include "zyr/crypto.h"
#include "zyr/packet.h"

namespace {

constexpr int kHeader = ZYR_PKT_HEADER_SIZE;
constexpr int kSecretText = 24;

const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A character outside the alphabet, '=' included, counts as 0, so decoding never fails on bad
// text.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;
}

// Copies the bytes first because a field behind a name of arbitrary length may be unaligned.
uint16_t read16(const uint8_t* p, int order) {
    uint16_t v;
    memcpy(&v, p, 2);
    return zyr_swap16(v, order);
}

// The zero-terminated text at from, within end: its length, or -1 without its zero byte.
int text_length(const uint8_t* from, const uint8_t* end) {
    if (from >= end) return -1;
    const void* zero = memchr(from, 0, size_t(end - from));
    return zero ? int(static_cast<const uint8_t*>(zero) - from) : -1;
}

// Cuts a name that is too long but always terminates it. The parser stores the uncut length
// separately, so that a cut name can be told from a whole one.
void copy_name(char* out, const uint8_t* from, int n) {
    int kept = n < ZYR_SERVICE_NAME_SIZE - 1 ? n : ZYR_SERVICE_NAME_SIZE - 1;
    memcpy(out, from, size_t(kept));
    out[kept] = 0;
}

// A header of kind ZYR_SERVICE, sequence 0, the total length set at the end.
void header(uint8_t* out, int total) {
    memset(out, 0, kHeader);
    out[0] = uint8_t(zyr_byte_order() & ZYR_PKT_FLAG_ORDER);
    out[1] = ZYR_SERVICE;
    uint32_t length = uint32_t(total);
    memcpy(out + 4, &length, 4);
}

}  // namespace

extern "C" {

// Returns 1 for a well-formed query (form 1) or answer (form 0). The message is zeroed before the
// kind is checked, so absent optional parts read as length 0, but after a 0 return it may be
// partly filled.
int zyr_service_parse(const uint8_t* d, int length, ZYRServiceMessage* m) {
    if (!d || !m || length < kHeader + 1) return 0;
    memset(m, 0, sizeof *m);
    if (d[1] != ZYR_SERVICE) return 0;
    const uint8_t* end = d + length;
    int order = d[0] & ZYR_PKT_FLAG_ORDER;
    m->order = uint8_t(order);
    m->form = d[kHeader];
    if (m->form == 1) {
        const uint8_t* name = d + kHeader + 1;
        int n = text_length(name, end);
        if (n < 0) return 0;
        copy_name(m->name, name, n);
        m->name_length = n;
        const uint8_t* marker = name + n + 1;
        // The challenge is optional: a datagram that ends after the name, or has a zero marker, is
        // still a valid query.
        if (marker < end && *marker != 0) {
            if (end - marker < 3) return 0;
            int count = read16(marker + 1, order);
            // The count comes from the datagram, so it must fit both the message's array and the
            // bytes that really arrived before anything is copied.
            if (count > ZYR_SERVICE_CHALLENGE_MAX || end - (marker + 3) < count) return 0;
            m->challenge_length = count;
            memcpy(m->challenge, marker + 3, size_t(count));
        }
        return 1;
    }
    if (m->form == 0) {
        if (length < kHeader + 5) return 0;
        const uint8_t* fields = d + kHeader + 1;
        // The raw bytes are kept beside the swapped values because the digest covers them as they
        // stood in the datagram.
        memcpy(m->port_bytes, fields, 2);
        memcpy(m->preference_bytes, fields + 2, 2);
        m->port = read16(fields, order);
        m->preference = int16_t(read16(fields + 2, order));
        const uint8_t* name = fields + 4;
        int n = text_length(name, end);
        if (n < 0) return 0;
        copy_name(m->name, name, n);
        m->name_length = n;
        const uint8_t* digest = name + n + 1;
        if (end - digest >= 2) {
            m->digest_length = read16(digest, order);
            // Another digest length is recorded without copying bytes, so a reader must check the
            // length before using the digest.
            if (m->digest_length == ZYR_SERVICE_DIGEST_SIZE) {
                if (end - (digest + 2) < ZYR_SERVICE_DIGEST_SIZE) return 0;
                memcpy(m->digest, digest + 2, ZYR_SERVICE_DIGEST_SIZE);
            }
        }
        return 1;
    }
    return 0;
}

int zyr_service_query(uint8_t* out, int size, const char* name, const uint8_t* challenge, int challenge_length) {
    if (!out || !name) return 0;
    int n = int(strlen(name));
    if (challenge && (challenge_length < 0 || challenge_length > ZYR_SERVICE_CHALLENGE_MAX)) return 0;
    // Form byte, name with its zero byte, then marker, 16-bit count and challenge if there is one.
    // The name "ANY" with a 16-byte challenge takes kHeader + 1 + 3 + 1 + 3 + 16 bytes.
    int total = kHeader + 1 + n + 1 + (challenge ? 3 + challenge_length : 0);
    if (total > size) return 0;
    header(out, total);
    out[kHeader] = 1;
    memcpy(out + kHeader + 1, name, size_t(n) + 1);
    if (challenge) {
        uint8_t* marker = out + kHeader + 2 + n;
        marker[0] = 1;
        uint16_t count = uint16_t(challenge_length);
        memcpy(marker + 1, &count, 2);
        memcpy(marker + 3, challenge, size_t(challenge_length));
    }
    return total;
}

int zyr_service_answer(uint8_t* out, int size, uint16_t port, int16_t preference, const char* name,
                       const uint8_t* digest) {
    if (!out || !name) return 0;
    int n = int(strlen(name));
    // Room for the digest is counted even without one, so that a digest can be filled in later
    // without changing the total length.
    int total = kHeader + 5 + n + 1 + 2 + ZYR_SERVICE_DIGEST_SIZE;
    if (total > size) return 0;
    header(out, total);
    out[kHeader] = 0;
    memcpy(out + kHeader + 1, &port, 2);
    memcpy(out + kHeader + 3, &preference, 2);
    memcpy(out + kHeader + 5, name, size_t(n) + 1);
    uint8_t* tail = out + kHeader + 6 + n;
    uint16_t digest_length = digest ? ZYR_SERVICE_DIGEST_SIZE : 0;
    memcpy(tail, &digest_length, 2);
    if (digest) {
        memcpy(tail + 2, digest, ZYR_SERVICE_DIGEST_SIZE);
    } else {
        memset(tail + 2, 0, ZYR_SERVICE_DIGEST_SIZE);
    }
    return total;
}

// Both sides must feed the parts in this same order and with the same bytes, or the digests
// differ. Returns the bytes granted by room, from 0 to 16.
int zyr_service_digest(uint8_t* out, int room, const uint8_t* secret, int secret_length, const uint8_t* challenge,
                       int challenge_length, const uint8_t address[4], const uint8_t port_bytes[2],
                       const uint8_t preference_bytes[2]) {
    MD5Context context;
    md5_init(&context);
    if (secret && secret_length > 0) md5_update(&context, secret, unsigned(secret_length));
    if (challenge && challenge_length > 0) md5_update(&context, challenge, unsigned(challenge_length));
    md5_update(&context, address, 4);
    md5_update(&context, port_bytes, 2);
    md5_update(&context, preference_bytes, 2);
    uint8_t digest[16];
    md5_final(digest, &context);
    int n = room < 16 ? (room > 0 ? room : 0) : 16;
    if (out) memcpy(out, digest, size_t(n));
    return n;
}

int zyr_service_secret(uint8_t out[ZYR_SERVICE_SECRET_MAX], const char* text) {
    if (!text || !*text) return 0;
    int n = int(strnlen(text, kSecretText));
    // Only the first 24 characters count, which decode to 18 bytes, within the 21 of the buffer.
    uint8_t decoded[3 * (kSecretText / 4) + 3];
    int count = base64_decode(decoded, text, n);
    if (count > ZYR_SERVICE_SECRET_MAX) count = ZYR_SERVICE_SECRET_MAX;
    memcpy(out, decoded, size_t(count));
    memset(decoded, 0, sizeof decoded);
    return count;
}

// Splits at the first semicolon: "clock;abcd" copies "clock" to name and returns a pointer to
// "abcd" inside service. Without a semicolon the result is null.
const char* zyr_service_split(const char* service, char* name, int name_size) {
    if (!service) {
        if (name && name_size > 0) name[0] = 0;
        return nullptr;
    }
    const char* semicolon = strchr(service, ';');
    size_t n = semicolon ? size_t(semicolon - service) : strlen(service);
    if (name && name_size > 0) {
        size_t kept = n < size_t(name_size - 1) ? n : size_t(name_size - 1);
        memcpy(name, service, kept);
        name[kept] = 0;
    }
    return semicolon ? semicolon + 1 : nullptr;
}

int base64_decode(uint8_t* out, const char* text, int length) {
    if (!out || !text || length <= 0) return 0;
    int groups = length / 4, count = 0;
    for (int g = 0; g < groups; ++g) {
        const char* t = text + 4 * g;
        // Four sextets make 24 bits: "TWFu" is 19, 22, 5, 46, which gives the bytes 0x4D 0x61
        // 0x6E.
        uint32_t v = uint32_t(sextet(t[0]) << 18 | sextet(t[1]) << 12 | sextet(t[2]) << 6 | sextet(t[3]));
        out[count++] = uint8_t(v >> 16);
        out[count++] = uint8_t(v >> 8);
        out[count++] = uint8_t(v);
    }
    int r = length % 4;
    const char* t = text + 4 * groups;
    // A rest of r characters writes r bytes, the last holding only leftover bits: "TQ" gives 0x4D
    // and 0, and counts as 2.
    if (r >= 1) out[count] = uint8_t(sextet(t[0]) << 2);
    if (r >= 2) {
        out[count] = uint8_t(out[count] | sextet(t[1]) >> 4);
        out[count + 1] = uint8_t(sextet(t[1]) << 4);
    }
    if (r >= 3) {
        out[count + 1] = uint8_t(out[count + 1] | sextet(t[2]) >> 2);
        out[count + 2] = uint8_t(sextet(t[2]) << 6);
    }
    // Counted as characters, not as complete bytes: askers and announcers share this.
    return count + r;
}

// Writes no '=' padding. The caller provides room for the characters and a zero byte: 5 bytes
// become 4 + 3 characters, so 8 in all. Null bytes give an empty text.
int base64_encode(char* out, const uint8_t* bytes, int length) {
    if (!out) return 0;
    int n = 0;
    int k = 0;
    for (; bytes && k + 3 <= length; k += 3) {
        uint32_t v = uint32_t(bytes[k] << 16 | bytes[k + 1] << 8 | bytes[k + 2]);
        out[n++] = alphabet[v >> 18 & 63];
        out[n++] = alphabet[v >> 12 & 63];
        out[n++] = alphabet[v >> 6 & 63];
        out[n++] = alphabet[v & 63];
    }
    int r = bytes ? length - k : 0;
    if (r == 1) {
        out[n++] = alphabet[bytes[k] >> 2];
        out[n++] = alphabet[(bytes[k] & 3) << 4];
    } else if (r == 2) {
        out[n++] = alphabet[bytes[k] >> 2];
        out[n++] = alphabet[(bytes[k] & 3) << 4 | bytes[k + 1] >> 4];
        out[n++] = alphabet[(bytes[k + 1] & 15) << 2];
    }
    out[n] = 0;
    return n;
}

}  // extern "C"
