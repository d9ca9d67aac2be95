// Free text helpers of the qz component family.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace comp {

// True for the digits '0' to '9'.
bool IsNumber(char c) noexcept;
// The text without any blank, '(' or ')', wherever they stand.
std::string TrimAll(std::string_view text);
// Splits text at commas and appends the pieces to items (not cleared first): every
// piece before a comma is trimmed, the rest after each comma is trimmed, and the last
// piece is appended as it stands then (untrimmed when there was no comma at all).
// Returns the number of commas, one less than the number of pieces appended.
int CommaText(std::string_view text, std::vector<std::string>& items);

}  // namespace comp
