// Reads arbitrary bytes as a market file: a bad file is refused with a reason, a good
// one gives series in order that a block request can walk.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zyrtest/market.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    zyrtest::Market market;
    std::string error;
    if (!market.read(std::string(reinterpret_cast<const char*>(data), size), &error)) {
        if (error.empty()) abort();
        return 0;
    }
    for (const auto& item : market.items())
        for (int minutes : market.intervals()) {
            const auto* bars = market.series(item.name, minutes);
            if (!bars) continue;
            for (size_t k = 1; k < bars->size(); ++k)
                if ((*bars)[k].start <= (*bars)[k - 1].start) abort();
            if (!bars->empty() && market.block(item.name, minutes, bars->front().start, 1 << 16).size() != bars->size())
                abort();
        }
    return 0;
}
