/*
 * Computes MD5 digests incrementally. md5_init must come first; md5_update may then be called
 * repeatedly with pieces of the message, keeping a partial block in the context and passing each
 * full 64 bytes to transform; md5_final pads, appends the length and writes 16 bytes. The context
 * is wiped at the end, so it needs md5_init before another digest.
 */
#include <string.h>

#include "zyr/crypto.h"

namespace {
// n must be 1 to 31, since a shift by 32 is undefined; kShift stays within 4 to 23.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Built byte by byte, so the result does not depend on the machine's byte order or the alignment
// of p.
inline uint32_t load_le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void store_le32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

void transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t m[16];
    for (int n = 0; n < 16; ++n) m[n] = load_le32(block + 4 * n);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int n = 0; n < 64; ++n) {
        uint32_t f;
        int g;
        if (n < 16) {
            f = (b & c) | (~b & d);
            g = n;
        } else if (n < 32) {
            f = (d & b) | (~d & c);
            // Each round reads the 16 words in another order: here steps 16, 17 and 18 take words
            // 1, 6 and 11.
            g = (5 * n + 1) & 15;
        } else if (n < 48) {
            f = b ^ c ^ d;
            g = (3 * n + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * n) & 15;
        }
        uint32_t next = b + rotl(a + f + kSine[n] + m[g], kShift[n]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Adding to the old state, not replacing it, chains each block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    memset(m, 0, sizeof m);
}
}  // namespace

extern "C" void md5_init(MD5Context* context) {
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

extern "C" void md5_update(MD5Context* context, const void* data, unsigned length) {
    const uint8_t* input = static_cast<const uint8_t*>(data);
    unsigned index = (context->count[0] >> 3) & 0x3F;
    uint32_t low = context->count[0] + (uint32_t(length) << 3);
    // A sum below the old value means that the low word wrapped, so one is carried.
    if (low < context->count[0]) ++context->count[1];
    context->count[0] = low;
    // The shift by 3 lost the top three bits of length: 0x20000000 bytes add 0 to the low word and
    // 1 here.
    context->count[1] += uint32_t(length) >> 29;

    unsigned room = 64 - index;
    unsigned n = 0;
    if (length >= room) {
        memcpy(context->buffer + index, input, room);
        transform(context->state, context->buffer);
        // With 60 bytes buffered and length 200, room is 4, blocks start at 4, 68 and 132, and the
        // last 4 bytes are buffered.
        for (n = room; n + 63 < length; n += 64) transform(context->state, input + n);
        index = 0;
    }
    if (length > n) memcpy(context->buffer + index, input + n, length - n);
}

extern "C" void md5_final(uint8_t digest[16], MD5Context* context) {
    uint8_t bits[8];
    // The length is taken before padding, because md5_update counts the padding too.
    store_le32(bits, context->count[0]);
    store_le32(bits + 4, context->count[1]);
    unsigned index = (context->count[0] >> 3) & 0x3F;
    // Pads to 56 modulo 64 with at least one byte: index 55 gives 1, index 56 gives 64. The 8
    // length bytes then complete a block, so state is final.
    unsigned pad_length = index < 56 ? 56 - index : 120 - index;
    static const uint8_t padding[64] = {0x80};
    md5_update(context, padding, pad_length);
    md5_update(context, bits, 8);
    for (int n = 0; n < 4; ++n) store_le32(digest + 4 * n, context->state[n]);
    volatile uint8_t* wipe = reinterpret_cast<volatile uint8_t*>(context);
    for (unsigned n = 0; n < sizeof *context; ++n) wipe[n] = 0;
}
