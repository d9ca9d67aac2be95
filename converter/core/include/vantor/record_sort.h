// The order of the converter's tables of securities: by symbol, the texts lower-cased and
// compared byte by byte (ties are the caller's: the folder's order).
#pragma once

#include <string_view>

namespace vantor {

// -1, 0 or 1.
int CompareSymbolTexts(std::string_view a, std::string_view b);

}  // namespace vantor
