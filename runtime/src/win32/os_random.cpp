/*
 * Fills buffers from the system's preferred random generator and reads a millisecond clock counted
 * from system start.
 */
#include <windows.h>
#include <bcrypt.h>

#include "../platform.h"

namespace zyr::platform {

bool os_random(void* buffer, size_t length) {
    return BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(length),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

int64_t monotonic_ms() { return static_cast<int64_t>(GetTickCount64()); }

}  // namespace zyr::platform
