// What the second source's server sends: split into reads at the places the input's first
// byte picks, the lines come back whole, none over the length limit, and each either is a
// bar or is refused.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/second_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t step = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    shell::QuyLineReader reader;
    std::size_t whole_lines = 0;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        for (const std::string& line : reader.Feed(bytes.substr(at, step))) {
            if (line.size() > shell::QuyLineReader::kMaxLine || line.find('\n') != std::string::npos) std::abort();
            ++whole_lines;
            shell::QuyBar bar;
            if (shell::ParseQuyLine(line, "YYYYMMDD", "hhmmss", bar) && bar.Symbol.empty()) std::abort();
            shell::ParseQuyLine(line, "DDMMYYYY", "hh:nn", bar);
        }
    }
    // Fed at once, the same lines come.
    shell::QuyLineReader at_once;
    if (at_once.Feed(bytes).size() != whole_lines) std::abort();
    return 0;
}
