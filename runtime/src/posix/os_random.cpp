/*
 * Draws random bytes from the kernel with getrandom and reads milliseconds from the monotonic
 * clock.
 */
#include <errno.h>
#include <sys/random.h>
#include <time.h>

#include "../platform.h"

namespace zyr::platform {

bool os_random(void* buffer, size_t length) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < length) {
        ssize_t got = getrandom(out + done, length - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // getrandom may hand over fewer bytes than asked, so the loop goes on behind those already
        // written.
        done += size_t(got);
    }
    return true;
}

int64_t monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace zyr::platform
