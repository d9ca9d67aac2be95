// Reads arbitrary bytes as a news file: a bad file is refused with a reason, a good one
// gives items with distinct IDs.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "zyrtest/news.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    std::vector<zyrtest::NewsItem> items;
    std::string error;
    if (!zyrtest::parse_news(std::string(reinterpret_cast<const char*>(data), size), &items, &error)) {
        if (error.empty() || !items.empty()) abort();
        return 0;
    }
    std::set<uint32_t> ids;
    for (const auto& item : items)
        if (item.id == 0 || !ids.insert(item.id).second) abort();
    return 0;
}
