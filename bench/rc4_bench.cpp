// Our RC4 against OpenSSL's, side by side over the same buffer: bytes per second of
// each and their ratio. Usage: bench-rc4 [megabytes per round, default 64] [rounds, default 11]
// The rounds take turns, ours then OpenSSL's, so that a busy machine slows both alike;
// the best round of each gives the ratio, and the spread (slowest over best) shows how
// steady the machine was.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rc4.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_result.h"
#include "bench_rounds.h"
#include "zyr/crypto.h"

namespace {

struct Side {
    std::vector<double> seconds;
    double best() const { return bench::best(seconds); }
    double median() const { return bench::median(seconds); }
    double spread() const { return *std::max_element(seconds.begin(), seconds.end()) / best(); }
};

template <typename F>
void timed(Side& side, F&& run) {
    const auto start = bench::Clock::now();
    run();
    side.seconds.push_back(bench::seconds_since(start));
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? size_t(std::max(1, atoi(argv[1]))) : 64;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 11;
    std::vector<uint8_t> data(megabytes << 20);
    for (size_t k = 0; k < data.size(); ++k) data[k] = uint8_t(k * 7);
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

    RC4State ours;
    rc4_init(key, 16, &ours);
    RC4_KEY theirs;
    RC4_set_key(&theirs, 16, key);
    Side ours_whole, theirs_whole, ours_pieces;
    for (int round = 0; round < rounds; ++round) {
        timed(ours_whole, [&] { rc4_crypt(data.data(), int(data.size()), &ours); });
        timed(theirs_whole, [&] { RC4(&theirs, data.size(), data.data(), data.data()); });
        // Packet-sized pieces, as the connection enciphers them.
        timed(ours_pieces, [&] {
            for (size_t at = 0; at + 112 <= data.size(); at += 112) {
                rc4_crypt(data.data() + at, 12, &ours);
                rc4_crypt(data.data() + at + 12, 100, &ours);
            }
        });
    }

    const double mb = double(data.size()) / 1e6;
    auto line = [&](const char* what, const Side& side) {
        printf("%-32s %8.1f MB/s best, %8.1f median; spread %.2f\n", what, mb / side.best(), mb / side.median(),
               side.spread());
    };
    printf("%d rounds of %zu MB, taking turns\n", rounds, megabytes);
    line("rc4 ours:", ours_whole);
    line("rc4 openssl:", theirs_whole);
    line("rc4 ours in 12+100 byte pieces:", ours_pieces);
    const double ratio = ours_whole.best() / theirs_whole.best();
    printf("ours / openssl time: %.2f best, %.2f median (goal: at most 1.1)\n", ratio,
           ours_whole.median() / theirs_whole.median());
    bench::ratio_at_most("RC4 of " + std::to_string(megabytes) + " MB", bench::figure(mb / ours_whole.best(), "MB/s"),
                         bench::figure(mb / theirs_whole.best(), "MB/s OpenSSL"), ratio, 1.1);
    return 0;
}
