// Splits arbitrary text into tokens with and without separators, and reads it as a date
// and time. The first byte picks the separator set.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zyr/strings.h"
#include "zyr/time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    static const char* const kSeparators[] = {nullptr, " ", " -/.", ":", ",;"};
    const char* separators = kSeparators[data[0] % 5];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.c_str();  // up to the first zero byte, as a text
    ZYRTokenizer* tok = zyr_tok_create(text.c_str(), separators);
    size_t total = 0;
    for (size_t guard = 0; tok->more && guard <= text.size() + 1; ++guard) {
        const char* token = zyr_tok_next(tok);
        total += std::strlen(token);
        if (tok->position < 0 || static_cast<size_t>(tok->position) > text.size() + 1) std::abort();
    }
    if (tok->more) std::abort();  // every call consumes at least one character
    zyr_tok_free(tok);
    (void)total;

    struct tm tm = {};
    const char* rest = zyr_parse_date(text.c_str(), &tm);
    if (rest != nullptr && (rest < text.c_str() || rest > text.c_str() + text.size())) std::abort();
    rest = zyr_parse_time(text.c_str(), &tm, nullptr);
    if (rest < text.c_str() || rest > text.c_str() + text.size()) std::abort();
    int64_t t = zyr_parse_datetime(text.c_str());
    char out[ZYR_TIME_TEXT_SIZE];
    zyr_time_text(t, 0, out);
    if (std::strlen(out) >= ZYR_TIME_TEXT_SIZE) std::abort();

    std::string copy = text;
    zyr_str_unquote(copy.data());
    copy = text;
    zyr_strip_tags(copy.data());
    copy = text;
    zyr_str_wrap(copy.data(), 10);
    return 0;
}
