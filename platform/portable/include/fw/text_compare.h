// Texts compared and lower-cased for the user's order: the sorts of the data sets and of
// the converter's tables.
#pragma once

#include <string>
#include <string_view>

namespace fw {

// -1, 0 or 1: a against b as the user's locale orders texts, with or without regard to
// case. The Windows build asks Windows; elsewhere the order is that of the characters'
// code points, of their small forms when ignore_case.
int CompareLocaleText(std::string_view a, std::string_view b, bool ignore_case);

// The UTF-8 text with its capital letters small: Latin (with Latin-1's), Greek and
// Cyrillic; every other character stays as it is.
std::string LowerCase(std::string_view utf8);

}  // namespace fw
