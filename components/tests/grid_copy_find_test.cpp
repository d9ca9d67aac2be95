// The data grid's copy text and search over an in-memory data set.
#include "components/grid_copy_find.h"

#include <gtest/gtest.h>

#include "components/memory_data.h"

using comp::GridColumnText;
using comp::SearchOptions;
using fw::FieldType;

namespace {

// Counts the observer notifications the controls would see.
struct Watcher : fw::DataSetObserver {
    int scrolled = 0, changed = 0;
    void DataSetScrolled(fw::DataSet&) override { ++scrolled; }
    void DataSetChanged(fw::DataSet&) override { ++changed; }
};

// The tests address these records by position, so the order of adding matters: EURUSD is 1, GBPUSD
// 2, Сбербанк 3 and usdjpy 4. Two oddities are relied on as well: Сбербанк has an empty bid price,
// and usdjpy is the one pair in lower case.
struct Quotes : testing::Test {
    comp::TQelMemoryData data;
    void SetUp() override {
        data.SetFieldDefs({{"Item", FieldType::ftString, 20}, {"Bid", FieldType::ftString, 10}, {"Open", FieldType::ftBoolean}});
        data.Open();
        add("EURUSD", "1,0834", true);
        add("GBPUSD", "1,2650", false);
        add("Сбербанк", "", true);
        add("usdjpy", "151,20", false);
    }
    void add(const char* item, const char* bid, bool open) {
        data.Append();
        data.FieldByName("Item").SetAsString(item);
        data.FieldByName("Bid").SetAsString(bid);
        data.FieldByName("Open").SetAsBoolean(open);
        data.Post();
    }
    std::string item() { return data.FieldByName("Item").AsString(); }
    // Each column is a title and a field name. "Bid price" differs from its field "Bid", so a copy
    // that mixed the two up would show it in the title line.
    const std::vector<GridColumnText> columns{{"Item", "Item"}, {"Bid price", "Bid"}, {"Open", "Open"}};
    const std::vector<std::string> fields{"Item", "Bid", "Open"};
};

}  // namespace

TEST(SearchUpper, FoldsLettersOfSeveralScriptsAndKeepsTheRest) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"abc xyz 123", "ABC XYZ 123"}, {"àéîõü ÿ", "ÀÉÎÕÜ Ÿ"}, {"ß÷", "ß÷"},  {"łńžő", "ŁŃŽŐ"},
        {"αβς", "ΑΒΣ"},                 {"сбербанк ёж", "СБЕРБАНК ЁЖ"},       {"ґ", "Ґ"},
        // Not UTF-8 (stray bytes, an invalid lead, an overlong "a", a surrogate): kept byte for byte.
        {"\xff\xc3", "\xff\xc3"}, {"\xf8\xb0\xb1", "\xf8\xb0\xb1"}, {"\xe0\x81\xa1", "\xe0\x81\xa1"},
        {"\xed\xa0\x80", "\xed\xa0\x80"},
    };
    // The table holds cases a plain ASCII fold would miss. Both σ and ς become Σ, so a search does
    // not depend on which form of sigma was typed, while ß and ÷ stay as they are.
    for (const Case& c : cases) EXPECT_EQ(comp::search_upper(c.in), c.out) << c.in;
}

TEST(TextMatches, CaseAndEntireField) {
    struct Case {
        const char* field;
        const char* text;
        bool case_sensitive, entire, match;
    } cases[] = {
        {"EURUSD", "usd", false, false, true}, {"EURUSD", "usd", true, false, false}, {"EURUSD", "USD", true, false, true},
        {"EURUSD", "eurusd", false, true, true}, {"EURUSD", "EURUS", false, true, false}, {"Сбербанк", "СБЕР", false, false, true},
        {"Сбербанк", "СБЕР", true, false, false}, {"", "x", false, false, false},
        // An empty text is in no field, and equals an empty one.
        {"EURUSD", "", false, false, false}, {"", "", false, false, false}, {"", "", true, true, true},
        {"EURUSD", "", false, true, false},
    };
    // The flags of a case are case sensitivity, then entire field. With the second one set,
    // "EURUS" no longer matches "EURUSD", although it is part of it.
    for (const Case& c : cases)
        EXPECT_EQ(comp::text_matches(c.field, SearchOptions{c.text, c.case_sensitive, c.entire}), c.match)
            << c.field << " / " << c.text;
}

TEST_F(Quotes, CopyWithoutSelectionTakesEveryRecordAndComesBack) {
    data.SetRecNo(2);
    Watcher watcher;
    // The watcher is added after SetRecNo, so that move is not counted. It is a local while the
    // data set belongs to the fixture, so it has to be removed again before the test body ends.
    data.AddObserver(&watcher);
    // A null selection means the whole set; a pointer to an empty list means no records at all, as
    // the next test shows. Cells are parted by tabs, and each line, the last one too, ends in a
    // lone carriage return.
    std::string text = comp::grid_copy_text(data, columns, nullptr);
    data.RemoveObserver(&watcher);
    EXPECT_EQ(text,
              "Item\tBid price\tOpen\r"
              "EURUSD\t1,0834\tTrue\r"
              "GBPUSD\t1,2650\tFalse\r"
              "Сбербанк\t\tTrue\r"
              "usdjpy\t151,20\tFalse\r");
    EXPECT_EQ(data.RecNo(), 2);
    // The walk itself is hidden from the controls: one refresh when they are enabled again.
    EXPECT_EQ(watcher.scrolled, 0);
    EXPECT_EQ(watcher.changed, 1);
}

TEST_F(Quotes, CopyOfASelectionGoesInTheSetsOrderAndEndsOnTheFirst) {
    data.SetRecNo(4);
    fw::Bookmark fourth = data.GetBookmark();
    data.SetRecNo(2);
    fw::Bookmark second = data.GetBookmark();
    data.SetRecNo(3);
    // Taken before the delete, so it names a record that no longer exists. The copy has to pass
    // over it without a blank line. For this data set BookmarkValid alone would not tell, since it
    // still accepts a deleted record's bookmark.
    fw::Bookmark gone = data.GetBookmark();
    data.Delete();  // now EURUSD, GBPUSD, usdjpy
    std::vector<fw::Bookmark> selection{fourth, gone, second};
    std::string text = comp::grid_copy_text(data, columns, &selection);
    EXPECT_EQ(text, "Item\tBid price\tOpen\rGBPUSD\t1,2650\tFalse\rusdjpy\t151,20\tFalse\r");
    // Unlike a copy of the whole set, this one does not return to where it began: the cursor stood
    // on usdjpy after the delete and ends on GBPUSD, the first selected record in the set's order.
    EXPECT_EQ(item(), "GBPUSD");
    // A selection of nothing copies the titles alone.
    std::vector<fw::Bookmark> none;
    EXPECT_EQ(comp::grid_copy_text(data, columns, &none), "Item\tBid price\tOpen\r");
}

TEST_F(Quotes, CopyOfAnEmptyOrClosedSetAndAColumnWithoutField) {
    std::vector<GridColumnText> stale{{"Item", "Item"}, {"Gone", "NoSuchField"}};
    data.SetRecNo(3);
    // The missing field leaves its title and tab in place with an empty cell. The 26 characters
    // are 10 of titles and 8 for each of the first two records, so the comparison stops before the
    // Cyrillic one.
    EXPECT_EQ(comp::grid_copy_text(data, stale, nullptr).substr(0, 26), "Item\tGone\rEURUSD\t\rGBPUSD\t\r");
    EXPECT_EQ(data.RecNo(), 3);
    EXPECT_FALSE(data.ControlsDisabled());
    // Emptying keeps the set open, so the titles are still copied; once it is closed not even they
    // are.
    data.EmptyTable();
    EXPECT_EQ(comp::grid_copy_text(data, columns, nullptr), "Item\tBid price\tOpen\r");
    data.Close();
    EXPECT_EQ(comp::grid_copy_text(data, columns, nullptr), "");
}

TEST_F(Quotes, FindStopsAtTheFirstMatchingColumnOfTheFirstMatchingRecord) {
    struct Case {
        SearchOptions options;
        int start;
        bool next;
        std::optional<size_t> column;
        const char* item;  // where the set ends
    } cases[] = {
        {{"usd"}, 1, false, 0, "EURUSD"},
        {{"usd"}, 1, true, 0, "GBPUSD"},
        {{"USD", true}, 3, false, std::nullopt, "Сбербанк"},  // only "usdjpy" after it, in lower case
        {{"usdjpy", true}, 1, false, 0, "usdjpy"},
        {{"1,2650", false, true}, 1, false, 1, "GBPUSD"},
        {{"1,26", false, true}, 1, false, std::nullopt, "EURUSD"},
        {{"true"}, 2, false, 2, "Сбербанк"},
        {{"сбер"}, 1, false, 0, "Сбербанк"},
        {{"usd"}, 4, true, std::nullopt, "usdjpy"},  // Next from the last record finds nothing
        {{""}, 2, false, std::nullopt, "GBPUSD"},
        {{"", false, true}, 1, false, 1, "Сбербанк"},  // its empty bid price
    };
    for (const Case& c : cases) {
        // Every case sets its own start, as a hit in the case before has moved the cursor. A
        // search without next tests the start record itself, one with next begins after it: from
        // 1, "usd" gives EURUSD or GBPUSD. When nothing is found, the cursor is back on the start
        // record.
        data.SetRecNo(c.start);
        EXPECT_EQ(comp::find_in_data_set(data, fields, c.options, c.next), c.column) << c.options.text;
        EXPECT_EQ(item(), c.item) << c.options.text;
        EXPECT_FALSE(data.ControlsDisabled());
    }
}

TEST_F(Quotes, FindSkipsColumnsWithoutField) {
    data.First();
    // The result is an index into the list passed in, with the skipped name counted: "Bid" is 1
    // here, not 0.
    EXPECT_EQ(comp::find_in_data_set(data, {"Gone", "Bid"}, SearchOptions{"151"}, false), std::optional<size_t>(1));
    EXPECT_EQ(item(), "usdjpy");
}

TEST(SearchNotFound, Text) { EXPECT_EQ(comp::search_not_found_text("abc"), "Search string \"abc\" not found."); }
