// Our RC4 against OpenSSL's, side by side over the same buffer: bytes per second of
// each and their ratio. Usage: bench-rc4 [megabytes per round, default 64]
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rc4.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_result.h"
#include "zyr/crypto.h"

namespace {
using Clock = std::chrono::steady_clock;

template <typename F>
double best_seconds(F&& run) {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        auto start = Clock::now();
        run();
        double s = std::chrono::duration<double>(Clock::now() - start).count();
        if (s < best) best = s;
    }
    return best;
}
}  // namespace

int main(int argc, char** argv) {
    size_t megabytes = argc > 1 ? size_t(atoi(argv[1])) : 64;
    std::vector<uint8_t> data(megabytes << 20);
    for (size_t k = 0; k < data.size(); ++k) data[k] = uint8_t(k * 7);
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

    RC4State ours;
    rc4_init(key, 16, &ours);
    double ours_s = best_seconds([&] { rc4_crypt(data.data(), int(data.size()), &ours); });

    RC4_KEY theirs;
    RC4_set_key(&theirs, 16, key);
    double theirs_s = best_seconds([&] { RC4(&theirs, data.size(), data.data(), data.data()); });

    // Packet-sized pieces, as the connection enciphers them.
    double ours_small_s = best_seconds([&] {
        for (size_t at = 0; at + 112 <= data.size(); at += 112) {
            rc4_crypt(data.data() + at, 12, &ours);
            rc4_crypt(data.data() + at + 12, 100, &ours);
        }
    });

    double mb = double(data.size()) / 1e6;
    printf("rc4 ours:    %8.1f MB/s\n", mb / ours_s);
    printf("rc4 openssl: %8.1f MB/s\n", mb / theirs_s);
    printf("rc4 ours in 12+100 byte pieces: %8.1f MB/s\n", mb / ours_small_s);
    printf("ours / openssl time: %.2f (goal: at most 1.1)\n", ours_s / theirs_s);
    bench::ratio_at_most("RC4 of 64 MB", bench::figure(mb / ours_s, "MB/s"), bench::figure(mb / theirs_s, "MB/s OpenSSL"),
                         ours_s / theirs_s, 1.1);
    return 0;
}
