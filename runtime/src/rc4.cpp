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
// end so that the next call continues the same keystream.
extern "C" void rc4_crypt(uint8_t* buffer, int length, RC4State* state) {
    uint8_t* s = state->perm;
    unsigned i = state->i;
    unsigned j = state->j;
    for (int n = 0; n < length; ++n) {
        i = (i + 1) & 0xFF;
        unsigned ti = s[i];
        j = (j + ti) & 0xFF;
        unsigned tj = s[j];
        s[i] = static_cast<uint8_t>(tj);
        s[j] = static_cast<uint8_t>(ti);
        buffer[n] ^= s[(ti + tj) & 0xFF];
    }
    state->i = static_cast<uint8_t>(i);
    state->j = static_cast<uint8_t>(j);
}
