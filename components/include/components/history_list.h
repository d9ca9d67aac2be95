// The rules of the combo box that remembers typed texts: a text joins the top of the
// list unless the list holds it already (compared without case), an empty text never
// joins, at most max_lines entries from the top are stored, and reading stored
// entries stops at the first missing or empty one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace comp {

// Compares two texts without case; the Win32 combo box passes the system's comparison.
using TextEquals = std::function<bool(std::string_view, std::string_view)>;
// ASCII letters without case, other bytes exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// Adds text at position 0 when it is not empty and not in items; true when added.
bool add_history_text(std::vector<std::string>& items, std::string_view text,
                      const TextEquals& equals = equals_ignoring_ascii_case);

// The entries to store: the first max_lines (all when max_lines is negative).
std::vector<std::string> history_to_store(const std::vector<std::string>& items, int max_lines);

// Reads stored entries "0", "1", ... through value_at (nullopt: missing), stopping at
// the first missing or empty one. Not limited by max_lines.
std::vector<std::string> history_from_store(const std::function<std::optional<std::string>(int index)>& value_at);

}  // namespace comp
