// The stored column widths of the news window's titles: any text either is refused or
// reads back into widths within their bounds whose own text form reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/news_panes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<shell::news::TitlesWidths> widths = shell::news::ReadTitlesWidthsText(text);
    if (!widths) return 0;
    for (const int width : *widths)
        if (width < shell::news::kTitlesMinColumnWidth || width > shell::news::kTitlesMaxColumnWidth) std::abort();
    if (shell::news::ReadTitlesWidthsText(shell::news::TitlesWidthsText(*widths)) != widths) std::abort();
    return 0;
}
