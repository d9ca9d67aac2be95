#include <gtest/gtest.h>

#include "components/memory_data.h"
#include "vantor/record_sort.h"

namespace {

struct Table {
    comp::TQelMemoryData data;
    explicit Table(const std::vector<std::pair<int, std::string>>& rows) {
        data.SetFieldDefs({{"No", fw::FieldType::ftInteger}, {"Symbol", fw::FieldType::ftString, 20}});
        data.Open();
        for (const auto& [no, symbol] : rows) {
            data.Append();
            data.Fields(0).SetAsInteger(no);
            data.Fields(1).SetAsString(symbol);
            data.Post();
        }
    }
    std::vector<std::string> column(int field) {
        std::vector<std::string> out;
        for (int r = 1; r <= data.RecordCount(); ++r) {
            data.SetRecNo(r);
            out.push_back(data.Fields(field).AsString());
        }
        return out;
    }
};

using Column = std::vector<std::string>;

TEST(RecordSort, OrdersByOneFieldThenByTheFirst) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> rows;
        int mode, direction;
        Column symbols, numbers;
    };
    const Case cases[] = {
        {"text, case ignored, ties by No", {{0, "b"}, {1, "A"}, {2, "a"}}, vantor::kSortText, vantor::kSortAscending,
         {"A", "a", "b"}, {"1", "2", "0"}},
        {"text descending", {{0, "b"}, {1, "A"}, {2, "c"}}, vantor::kSortText, vantor::kSortDescending,
         {"c", "b", "A"}, {"2", "0", "1"}},
        {"numeric", {{0, "10"}, {1, "9"}, {2, "x"}, {3, "-2"}}, vantor::kSortNumeric, vantor::kSortAscending,
         {"-2", "x", "9", "10"}, {"3", "2", "1", "0"}},
        {"many", {{5, "e"}, {3, "c"}, {1, "a"}, {4, "d"}, {2, "b"}, {6, "f"}, {0, "a"}}, vantor::kSortText,
         vantor::kSortAscending, {"a", "a", "b", "c", "d", "e", "f"}, {"0", "1", "2", "3", "4", "5", "6"}},
        {"one record", {{7, "z"}}, vantor::kSortText, vantor::kSortAscending, {"z"}, {"7"}},
        {"empty", {}, vantor::kSortText, vantor::kSortAscending, {}, {}},
    };
    for (const Case& c : cases) {
        Table t(c.rows);
        vantor::SortDataSet(t.data, "Symbol", c.mode, c.direction);
        EXPECT_EQ(t.column(1), c.symbols) << c.name;
        EXPECT_EQ(t.column(0), c.numbers) << c.name;
        EXPECT_FALSE(t.data.ControlsDisabled()) << c.name;
    }
}

}  // namespace
