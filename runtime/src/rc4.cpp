#include "zyr/crypto.h"

#include <bit>
#include <cstring>

extern "C" void rc4_init(const uint8_t* key, int key_length, RC4State* state) {
    uint8_t* s = state->perm;
    for (int n = 0; n < 256; ++n) s[n] = static_cast<uint8_t>(n);
    unsigned j = 0;
    int k = 0;
    for (int n = 0; n < 256; ++n) {
        uint8_t t = s[n];
        j = (j + t + key[k]) & 0xFF;
        s[n] = s[j];
        s[j] = t;
        if (++k >= key_length) k = 0;
    }
    state->i = 0;
    state->j = 0;
}

// The indices live in registers for the whole call; they go back into the state at the
// end so that the next call continues the same keystream. They are bytes, as the state
// holds them: their sums wrap by themselves, where wider ones would each need a mask.
// Eight keystream bytes are made in a row, written out so that the compiler keeps every
// step in registers, and go into the buffer with one exclusive-or of a machine word: the
// swaps of one step overlap the next step's loads, which a loop of single bytes does not
// let the processor do.
namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// On x86-64 each index is the low byte of a whole register whose other bits stay 0: an
// add of bytes wraps the index, and the register then indexes the table as it is. The
// compilers' own code widens each sum with a move of its own before the load it feeds,
// one more step on the chain from one index to the next.
using Index = uint64_t;

[[gnu::always_inline]] inline uint64_t next_byte(uint8_t* s, Index& i, Index& j) {
    uint64_t ti, tj, k;
    __asm__("incb %b[i]\n\t"
            "movzbl (%[s],%[i]), %k[ti]\n\t"
            "addb %b[ti], %b[j]\n\t"
            "movzbl (%[s],%[j]), %k[tj]\n\t"
            "movb %b[tj], (%[s],%[i])\n\t"
            "movb %b[ti], (%[s],%[j])\n\t"
            "addb %b[tj], %b[ti]\n\t"
            "movzbl (%[s],%[ti]), %k[k]"
            : [i] "+r"(i), [j] "+r"(j), [ti] "=&r"(ti), [tj] "=&r"(tj), [k] "=&r"(k),
              [table] "+m"(*reinterpret_cast<uint8_t(*)[256]>(s))
            : [s] "r"(s)
            : "cc");
    return k;
}

#else

using Index = uint8_t;

[[gnu::always_inline]] inline uint64_t next_byte(uint8_t* s, Index& i, Index& j) {
    i = static_cast<uint8_t>(i + 1);
    const uint8_t ti = s[i];
    j = static_cast<uint8_t>(j + ti);
    const uint8_t tj = s[j];
    s[i] = tj;
    s[j] = ti;
    return s[static_cast<uint8_t>(ti + tj)];
}

#endif

// The next eight keystream bytes, the first in the lowest byte.
[[gnu::always_inline]] inline uint64_t next_eight(uint8_t* s, Index& i, Index& j) {
    const uint64_t k0 = next_byte(s, i, j), k1 = next_byte(s, i, j), k2 = next_byte(s, i, j), k3 = next_byte(s, i, j);
    const uint64_t k4 = next_byte(s, i, j), k5 = next_byte(s, i, j), k6 = next_byte(s, i, j), k7 = next_byte(s, i, j);
    return k0 | k1 << 8 | k2 << 16 | k3 << 24 | k4 << 32 | k5 << 40 | k6 << 48 | k7 << 56;
}

}  // namespace

extern "C" void rc4_crypt(uint8_t* buffer, int length, RC4State* state) {
    uint8_t* s = state->perm;
    Index i = state->i;
    Index j = state->j;
    int n = 0;
    for (; n + 8 <= length; n += 8) {
        const uint64_t keystream = next_eight(s, i, j);
        uint8_t* at = buffer + n;
        if constexpr (std::endian::native == std::endian::little) {
            uint64_t word;
            std::memcpy(&word, at, sizeof word);
            word ^= keystream;
            std::memcpy(at, &word, sizeof word);
        } else {
            for (int k = 0; k < 8; ++k) at[k] ^= static_cast<uint8_t>(keystream >> (8 * k));
        }
    }
    for (; n < length; ++n) buffer[n] ^= static_cast<uint8_t>(next_byte(s, i, j));
    state->i = static_cast<uint8_t>(i);
    state->j = static_cast<uint8_t>(j);
}
