// The order of the converter's tables of securities: by symbol, the texts lower-cased and
// compared byte by byte in the code page the peers keep them in, the MetaStock masters'
// and the import files' (ties are the caller's: the folder's order).
#pragma once

#include <string_view>

#include "fw/code_page.h"

namespace vantor {

// -1, 0 or 1.
int CompareSymbolTexts(std::string_view a, std::string_view b, const fw::CodePage& page = fw::SystemCodePage());

}  // namespace vantor
