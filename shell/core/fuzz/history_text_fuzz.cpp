// The history text of a downloaded archive: read into the run's bars table, every kept bar
// has a time at or after the load date and the cap holds; the common shape of a line reads
// as the general way reads it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "shell/fast_download.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fw::DateTime load_date = 36000;
    shell::HistoryBars numbers;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool read_numbers = shell::ParseHistoryText(numbers, text, load_date, {}, 2003, 10000);
    if (numbers.Bars().size() > 10001) std::abort();
    for (const auto& bar : numbers.Bars())
        if (bar.time < load_date) std::abort();
    // A comma after each line is ignored by the rules but takes every line the general
    // way, past the short road of the common shape: the same bars, bit for bit (lines
    // short enough that the comma makes no new piece of 254 characters).
    std::string commas;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr) line.remove_suffix(1);
        if (line.size() >= 253) return 0;
        commas.append(line).append(",").append(cr ? "\r\n" : "\n");
    }
    shell::HistoryBars general;
    if (shell::ParseHistoryText(general, commas, load_date, {}, 2003, 10000) != read_numbers) std::abort();
    if (general.Bars().size() != numbers.Bars().size()) std::abort();
    for (std::size_t k = 0; k < general.Bars().size(); ++k) {
        const auto &a = general.Bars()[k], &b = numbers.Bars()[k];
        if (std::memcmp(&a.time, &b.time, sizeof a.time) != 0 || std::memcmp(&a.open, &b.open, sizeof a.open) != 0 ||
            std::memcmp(&a.high, &b.high, sizeof a.high) != 0 || std::memcmp(&a.low, &b.low, sizeof a.low) != 0 ||
            std::memcmp(&a.close, &b.close, sizeof a.close) != 0 || a.volume != b.volume)
            std::abort();
    }
    return 0;
}
