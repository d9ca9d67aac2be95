#include "components/enumeration.h"

#include "fw/pick_list.h"
#include "fw/text_forms.h"

namespace comp {

std::optional<std::uint16_t> EnumerationCode(const std::vector<std::string>& labels,
                                             const std::vector<std::uint16_t>& codes, std::string_view text) {
    int k = fw::PickListIndexOf(labels, text);
    if (k < 0 && (text == "0" || text.empty())) k = fw::PickListIndexOf(labels, " ");
    if (k >= 0 && static_cast<size_t>(k) < codes.size()) return codes[static_cast<size_t>(k)];
    // A code travels in 16 bits: a number beyond them is no code (it would arrive as
    // another one).
    std::int32_t code = -1;
    if (!fw::TryStrToInt(text, code) || code < 0 || code > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(code);
}

}  // namespace comp
