#include <string.h>
#include <time.h>

#include "platform.h"
#include "zyr/crypto.h"

namespace {

constexpr unsigned kInitBytesNeeded = 256;
constexpr unsigned kSeedBytesNeeded = 512;
// Bytes of the operating system's generator stirred in by every seeding.
constexpr unsigned kOsSeedBytes = 32;

struct RandomPool {
    unsigned bytes_needed;
    uint8_t state[16];  // 128-bit big-endian counter
    unsigned output_available;
    uint8_t output[16];
};

// A pool that was never seeded gives no output: output from the all-zero state would
// be the same in every process.
RandomPool pool = {kInitBytesNeeded, {}, 0, {}};

void wipe_bytes(void* p, size_t n) {
    volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
    for (size_t k = 0; k < n; ++k) b[k] = 0;
}

void reset(unsigned bytes_needed) {
    wipe_bytes(&pool, sizeof pool);
    pool.bytes_needed = bytes_needed;
}

void digest_of(uint8_t digest[16], const void* data, unsigned length) {
    MD5Context context;
    md5_init(&context);
    md5_update(&context, data, length);
    md5_final(digest, &context);
}

}  // namespace

extern "C" void random_init(void) { reset(kInitBytesNeeded); }

extern "C" void random_update(const void* block, unsigned length) {
    uint8_t digest[16];
    digest_of(digest, block, length);
    unsigned carry = 0;
    for (int k = 15; k >= 0; --k) {
        carry += unsigned(pool.state[k]) + digest[k];
        pool.state[k] = uint8_t(carry);
        carry >>= 8;
    }
    pool.bytes_needed = length >= pool.bytes_needed ? 0 : pool.bytes_needed - length;
    wipe_bytes(digest, sizeof digest);
}

extern "C" void random_seed(void) {
    reset(kSeedBytesNeeded);
    time_t now = time(nullptr);
    int32_t calendar[9] = {};
    struct tm utc;
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    calendar[0] = utc.tm_sec;
    calendar[1] = utc.tm_min;
    calendar[2] = utc.tm_hour;
    calendar[3] = utc.tm_mday;
    calendar[4] = utc.tm_mon;
    calendar[5] = utc.tm_year;
    calendar[6] = utc.tm_wday;
    calendar[7] = utc.tm_yday;
    calendar[8] = utc.tm_isdst;
    while (pool.bytes_needed > 0) random_update(calendar, sizeof calendar);
    wipe_bytes(calendar, sizeof calendar);
    wipe_bytes(&utc, sizeof utc);
    now = 0;
    for (int i = 0; i < 16; ++i) {
        pool.state[i] ^= uint8_t(clock());
        pool.state[15 - i] ^= uint8_t(time(nullptr));
    }
    // The time alone is guessable; without the system's generator the pool keeps
    // refusing output until a caller stirs in enough bytes of its own.
    uint8_t system_bytes[kOsSeedBytes];
    if (zyr::platform::os_random(system_bytes, sizeof system_bytes)) {
        random_update(system_bytes, sizeof system_bytes);
    } else {
        pool.bytes_needed = kOsSeedBytes;
    }
    wipe_bytes(system_bytes, sizeof system_bytes);
}

extern "C" int random_bytes_needed(unsigned* count) {
    *count = pool.bytes_needed;
    return 0;
}

extern "C" int random_bytes(void* buffer, unsigned length) {
    if (pool.bytes_needed > 0) return ZYRCRYPT_NEEDRANDOM;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (pool.output_available < length) {
        memcpy(out, pool.output + 16 - pool.output_available, pool.output_available);
        out += pool.output_available;
        length -= pool.output_available;
        digest_of(pool.output, pool.state, sizeof pool.state);
        pool.output_available = 16;
        for (int k = 15; k >= 0; --k)
            if (++pool.state[k] != 0) break;
    }
    memcpy(out, pool.output + 16 - pool.output_available, length);
    pool.output_available -= length;
    return 0;
}

// Zero everywhere, but still needing seed bytes: a cleared pool must not give output.
extern "C" void random_final(void) { reset(kInitBytesNeeded); }

extern "C" void random_cleanup(void) { random_final(); }
