// Reads arbitrary bytes as a quote script: a bad script is refused with a reason, a good
// one gives steps that each carry what their kind needs.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zyrtest/quotes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    std::vector<zyrtest::QuoteStep> steps;
    std::string error;
    if (!zyrtest::parse_quote_script(std::string(reinterpret_cast<const char*>(data), size), &steps, &error)) {
        if (error.empty()) abort();
        return 0;
    }
    for (const auto& s : steps) {
        if (s.kind != zyrtest::QuoteStep::kSleep && s.name.empty()) abort();
        if (s.kind == zyrtest::QuoteStep::kUpdate && !s.last && !s.bid && !s.ask) abort();
        if (s.kind == zyrtest::QuoteStep::kSleep && (s.ms < 0 || s.ms > 3600000)) abort();
    }
    return 0;
}
