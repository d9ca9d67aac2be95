// Small helpers that several of the runtime's sources share; internal to the runtime.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace zyr::detail {

// Zero bytes that held a secret; the volatile writes are not optimised away.
inline void wipe_bytes(void* p, size_t n) {
    volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
    for (size_t k = 0; k < n; ++k) b[k] = 0;
}

inline unsigned char lower_ascii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// The zero bytes allocated past the end of every packet the runtime makes, copies or
// receives.
inline constexpr int kPacketSpareBytes = 4;

}  // namespace zyr::detail
