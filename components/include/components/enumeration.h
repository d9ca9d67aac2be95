// The code an enumeration column's text posts: the text is a label of the column (its
// code, at the same index), or a code itself in decimal. Labels are those the user chose
// from (the grid column's pick list, else the field's own).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace comp {

// The code of text, or none when text is neither a label nor a code (0 to 65535). An
// empty text and "0" that are not labels stand for the label " " when there is one.
std::optional<std::uint16_t> EnumerationCode(const std::vector<std::string>& labels,
                                             const std::vector<std::uint16_t>& codes, std::string_view text);

}  // namespace comp
