#include "vantor/record_sort.h"

#include "fw/text_compare.h"

namespace vantor {

int CompareSymbolTexts(std::string_view a, std::string_view b, const fw::CodePage& page) {
    // The code page's bytes order letters as the peers do: UTF-8's would put Windows-1251's
    // Ё and ё, which come before А, after я.
    const std::string x = page.FromUtf8(fw::LowerCase(a)), y = page.FromUtf8(fw::LowerCase(b));
    const int r = x.compare(y);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

}  // namespace vantor
