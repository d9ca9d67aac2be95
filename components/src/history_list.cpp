/*
 * Keeps a list of texts with the newest first and no repeats, and copies it to and from an indexed
 * store. A line limit on storing cuts from the back, so the oldest entries go first, and reading
 * back stops at the first missing or empty value.
 */
#include "components/history_list.h"
#include "fw/ascii_case.h"

#include <algorithm>

namespace comp {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return fw::EqualsIgnoringAsciiCase(a, b);
}

bool add_history_text(std::vector<std::string>& items, std::string_view text, const TextEquals& equals) {
    // An empty entry would end the stored history when it is read back.
    if (text.empty()) return false;
    // A repeated text is refused and its existing entry is not moved to the front.
    for (const std::string& item : items)
        if (equals(item, text)) return false;
    items.insert(items.begin(), std::string(text));
    return true;
}

std::vector<std::string> history_to_store(const std::vector<std::string>& items, int max_lines) {
    // A negative limit means no limit: of 5 items, -1 stores 5, 3 stores the first 3 and 0 stores
    // none.
    size_t n = max_lines < 0 ? items.size() : std::min(items.size(), static_cast<size_t>(max_lines));
    return std::vector<std::string>(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(n));
}

std::vector<std::string> history_from_store(const std::function<std::optional<std::string>(int index)>& value_at) {
    std::vector<std::string> items;
    for (int i = 0;; ++i) {
        std::optional<std::string> value = value_at(i);
        if (!value || value->empty()) break;
        items.push_back(std::move(*value));
    }
    return items;
}

}  // namespace comp
