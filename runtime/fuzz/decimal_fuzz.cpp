// Parses arbitrary text as a packed decimal: the text form of any word must parse back
// to the same value, and nothing may read past the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zyr/decimal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    dec32 w = dec32_parse(text.c_str());
    char buf[DEC32_TEXT_SIZE];
    int n = dec32_print(w, buf);
    if (n < 1 || n > DEC32_TEXT_SIZE - 1 || static_cast<size_t>(n) != std::strlen(buf)) std::abort();
    dec32 again = dec32_parse(buf);
    if (w == DEC32_NAN ? again != DEC32_NAN : dec32_compare(w, again) != 0) std::abort();
    if (size >= 8) {
        uint32_t a, b;
        std::memcpy(&a, data, 4);
        std::memcpy(&b, data + 4, 4);
        (void)dec32_add(a, b);
        (void)dec32_div(a, b);
        (void)dec32_to_int(a);
        (void)dec32_fraction(b);
        n = dec32_print(a, buf);
        if (n > DEC32_TEXT_SIZE - 1) std::abort();
    }
    return 0;
}
