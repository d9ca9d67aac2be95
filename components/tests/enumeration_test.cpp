// The code an enumeration column's text posts.
#include "components/enumeration.h"

#include <gtest/gtest.h>

namespace {

TEST(EnumerationCode, LabelsGiveTheirCodesAndNumbersStandForThemselves) {
    const std::vector<std::string> labels{"Buy", "Sell", " "};
    const std::vector<std::uint16_t> codes{1, 2, 9};
    struct Case {
        const char* text;
        int code;  // -1: none
    } cases[] = {
        {"Sell", 2},  {"sELL", 2},  {"Buy", 1},                  // labels, in any case
        {"", 9},      {"0", 9},     {" ", 9},                    // empty stands for the label " "
        {"5", 5},     {"65535", 65535},                          // codes outside the labels
        {"abc", -1},  {"Sel", -1},  {"-1", -1},
        {"65536", -1}, {"70000", -1},                            // beyond 16 bits: no code, not another one
    };
    for (const Case& c : cases) {
        const auto code = comp::EnumerationCode(labels, codes, c.text);
        EXPECT_EQ(code ? int(*code) : -1, c.code) << '"' << c.text << '"';
    }
    // Without a " " label, empty is no label and "0" the code 0.
    EXPECT_EQ(comp::EnumerationCode({"Buy"}, {1}, ""), std::nullopt);
    EXPECT_EQ(comp::EnumerationCode({"Buy"}, {1}, "0"), std::uint16_t{0});
    // A label past the codes (a pick list longer than the field's codes) is read as a number.
    EXPECT_EQ(comp::EnumerationCode({"Buy", "Sell"}, {1}, "Sell"), std::nullopt);
}

}  // namespace
