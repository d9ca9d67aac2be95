// The choices of a pick list (a grid column's drop-down list of labels): finding a
// label, and choosing one by typing its first letters as a list box does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

// The index of the label equal to text (ASCII letters compared without case), -1 when
// none.
int PickListIndexOf(const std::vector<std::string>& labels, std::string_view text);

// Typed-prefix choice: the letters typed without a pause build a prefix, and the first
// label that starts with it is chosen. The same letter typed again steps through the
// labels that start with it; a letter that extends the prefix to nothing starts a new
// prefix of its own.
class PickListSearch {
public:
    // A pause longer than this (milliseconds) starts a new prefix.
    static constexpr std::uint64_t kPauseMs = 1000;

    // ch (UTF-8) typed at now_ms while label current (-1: none) is chosen; the label to
    // choose, or -1 when none matches (the choice stays).
    int Type(const std::vector<std::string>& labels, int current, std::string_view ch, std::uint64_t now_ms);
    void Reset() { typed_.clear(); }
    const std::string& Typed() const noexcept { return typed_; }

private:
    std::string typed_;
    std::uint64_t last_ = 0;
};

}  // namespace fw
