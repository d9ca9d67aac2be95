/*
 * Finds labels without regard to ASCII case, either whole or by what is typed. PickListSearch
 * collects characters in typed_ until a pause longer than kPauseMs and looks for the first label
 * with that prefix. Failing that, one character repeated steps through its labels, and otherwise
 * the last character starts a new prefix. -1 means no match.
 */
#include "fw/pick_list.h"

#include "fw/ascii_case.h"

namespace fw {

namespace {

bool starts_with(std::string_view label, std::string_view prefix) {
    return label.size() >= prefix.size() && EqualsIgnoringAsciiCase(label.substr(0, prefix.size()), prefix);
}

int first_with(const std::vector<std::string>& labels, std::string_view prefix, int after) {
    const int n = static_cast<int>(labels.size());
    for (int step = 1; step <= n; ++step) {
        // A negative after starts at index 0. With 3 labels and after 2 the order is 0, 1, 2, so
        // the label at after itself is tried last.
        const int i = ((after < 0 ? -1 : after) + step) % n;
        if (starts_with(labels[static_cast<size_t>(i)], prefix)) return i;
    }
    return -1;
}

// The prefix is one character typed several times ("sss").
bool one_repeated(std::string_view typed, std::string_view ch) {
    if (ch.empty() || typed.size() <= ch.size() || typed.size() % ch.size() != 0) return false;
    for (size_t i = 0; i < typed.size(); i += ch.size())
        if (!EqualsIgnoringAsciiCase(typed.substr(i, ch.size()), ch)) return false;
    return true;
}

}  // namespace

int PickListIndexOf(const std::vector<std::string>& labels, std::string_view text) {
    for (size_t i = 0; i < labels.size(); ++i)
        if (EqualsIgnoringAsciiCase(labels[i], text)) return static_cast<int>(i);
    return -1;
}

int PickListSearch::Type(const std::vector<std::string>& labels, int current, std::string_view ch,
                         std::uint64_t now_ms) {
    if (ch.empty() || labels.empty()) return -1;
    if (now_ms - last_ > kPauseMs || now_ms < last_) typed_.clear();
    last_ = now_ms;
    typed_ += ch;
    if (const int i = first_with(labels, typed_, -1); i >= 0) return i;
    if (one_repeated(typed_, ch)) return first_with(labels, ch, current);
    typed_ = ch;
    return first_with(labels, typed_, -1);
}

}  // namespace fw
