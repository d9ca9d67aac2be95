/*
 * Small stateless text helpers: a digit test, removal of blanks and round brackets, and splitting
 * at commas.
 */
#include "components/qz_utils.h"

namespace comp {

namespace {
// The framework's trim: every character up to the blank (control characters too).
std::string_view trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}
}  // namespace

bool IsNumber(char c) noexcept { return c >= '0' && c <= '9'; }

std::string TrimAll(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '(' && c != ')') out.push_back(c);
    return out;
}

// Appends to items without clearing it and returns the number of commas, one less than the items
// added: "a, b,," adds "a", "b" and two empty items and returns 3.
int CommaText(std::string_view text, std::vector<std::string>& items) {
    int commas = 0;
    std::string_view rest = text;
    for (size_t pos; (pos = rest.find(',')) != std::string_view::npos;) {
        items.emplace_back(trim(rest.substr(0, pos)));
        rest = trim(rest.substr(pos + 1));
        ++commas;
    }
    items.emplace_back(rest);
    return commas;
}

}  // namespace comp
