#include <gtest/gtest.h>

#include "vantor/record_sort.h"

namespace {

// Symbols in the order of their Windows-1251 bytes, small letters and capitals alike: Ё
// and ё come before А there, and after я in UTF-8.
TEST(RecordSort, SymbolsInTheCodePagesOrderWhateverTheirCase) {
    const struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"\xD1\x91\xD0\xB6", "\xD0\xB0\xD0\xB1", -1},                    // ёж before аб
        {"\xD0\x81", "\xD0\xAF", -1},                                    // Ё before Я
        {"\xD0\x93\xD0\xB0\xD0\xB7", "\xD0\x93\xD0\x90\xD0\x97", 0},     // Газ and ГАЗ
        {"EURUSD", "eurusd-ASK", -1},
        {"\xD0\x90", "Z", 1},                                            // Cyrillic after Latin
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vantor::CompareSymbolTexts(c.a, c.b, fw::Windows1251()), c.order) << c.a << " " << c.b;
        EXPECT_EQ(vantor::CompareSymbolTexts(c.b, c.a, fw::Windows1251()), -c.order) << c.b << " " << c.a;
    }
}

}  // namespace
