#include "zyr/crypto.h"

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
// end so that the next call continues the same keystream. A long buffer is worked on a
// copy of the permutation in machine words, which the processor handles faster than
// bytes; the copy goes back into the state at the end.
namespace {
template <typename T>
inline unsigned next_byte(T* s, unsigned& i, unsigned& j) {
    i = (i + 1) & 0xFF;
    unsigned ti = s[i];
    j = (j + ti) & 0xFF;
    unsigned tj = s[j];
    s[i] = static_cast<T>(tj);
    s[j] = static_cast<T>(ti);
    return s[(ti + tj) & 0xFF];
}

template <typename T>
void crypt_with(T* s, unsigned& i, unsigned& j, uint8_t* buffer, int length) {
    for (int n = 0; n < length; ++n) buffer[n] ^= static_cast<uint8_t>(next_byte(s, i, j));
}

constexpr int kWordCopyThreshold = 1024;
}  // namespace

extern "C" void rc4_crypt(uint8_t* buffer, int length, RC4State* state) {
    unsigned i = state->i;
    unsigned j = state->j;
    if (length >= kWordCopyThreshold) {
        uint32_t words[256];
        for (int k = 0; k < 256; ++k) words[k] = state->perm[k];
        crypt_with(words, i, j, buffer, length);
        for (int k = 0; k < 256; ++k) state->perm[k] = static_cast<uint8_t>(words[k]);
    } else {
        crypt_with(state->perm, i, j, buffer, length);
    }
    state->i = static_cast<uint8_t>(i);
    state->j = static_cast<uint8_t>(j);
}
