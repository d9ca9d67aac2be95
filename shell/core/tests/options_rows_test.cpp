/*
 * Checks the helpers that read and change item tables held in memory: reading a field that may be
 * missing or null, collecting active names, finding the latest load date and moving one row's
 * date. The fixture's make() builds the table from short rows. Helpers that walk the table have to
 * leave the cursor where it was, so tests place it with SetRecNo first and compare RecNo
 * afterwards.
 */
#include "shell/options_rows.h"

#include <gtest/gtest.h>

#include "components/memory_data.h"
#include "fw/datetime.h"
#include "shell/data_modules.h"

namespace {

using namespace shell::item_fields;

struct Row {
    const char* name;
    int period;
    bool active, expired;
    fw::DateTime load_date;  // 0: null
};

// An options table (with_directory) or a folder's list as the data module holds them.
class OptionsRows : public ::testing::Test {
protected:
    comp::TQelMemoryData table;
    void make(std::initializer_list<Row> rows, bool with_directory = true) {
        table.SetFieldDefs(shell::ItemListFields(with_directory));
        table.Open();
        for (const Row& r : rows) {
            table.Append();
            table.FieldByName(Name).SetAsString(r.name);
            table.FieldByName(Period).SetAsInteger(r.period);
            table.FieldByName(Active).SetAsBoolean(r.active);
            table.FieldByName(IsExpired).SetAsBoolean(r.expired);
            // A date of 0 is not written at all, so the field stays null instead of holding day
            // zero.
            if (r.load_date) table.FieldByName(LoadDate).SetAsDateTime(r.load_date);
            table.Post();
        }
    }
};

TEST_F(OptionsRows, AMissingOrNullFieldReadsEmptyAndUnticked) {
    make({{"EURUSD", 3600, true, false, 0}});
    EXPECT_EQ(shell::FieldText(table, Name), "EURUSD");
    EXPECT_TRUE(shell::FieldFlag(table, Active));
    EXPECT_EQ(shell::FieldText(table, "NoSuchField"), "");
    EXPECT_FALSE(shell::FieldFlag(table, "NoSuchField"));
    EXPECT_EQ(shell::FieldText(table, LoadDate), "");
    // Symbol is a field of the list that make() never fills, so this is the null case next to the
    // missing one above.
    EXPECT_FALSE(shell::FieldFlag(table, Symbol));
}

// The two helpers treat an expired row differently: OLD is ticked but not among the active names,
// while its date, the 15th, still counts as the latest. Rows without a date are passed over, and
// an empty table gives no names and 0.
TEST_F(OptionsRows, ActiveItemsAndTheLatestLoadDateKeepTheCursor) {
    const fw::DateTime d1 = fw::EncodeDate(2003, 7, 14), d2 = fw::EncodeDate(2003, 7, 15);
    make({{"EURUSD", 3600, true, false, d1},
          {"OFF", 3600, false, false, 0},
          {"OLD", 3600, true, true, d2},
          {"GBPUSD", 86400, true, false, 0}});
    // Neither the first nor the last of the four rows, so a cursor left at either end would show.
    table.SetRecNo(2);
    EXPECT_EQ(shell::ActiveItemNames(table), (std::vector<std::string>{"EURUSD", "GBPUSD"}));
    EXPECT_DOUBLE_EQ(shell::LatestLoadDate(table), d2);
    EXPECT_EQ(table.RecNo(), 2);
    comp::TQelMemoryData empty;
    empty.SetFieldDefs(shell::ItemListFields(true));
    empty.Open();
    EXPECT_TRUE(shell::ActiveItemNames(empty).empty());
    EXPECT_DOUBLE_EQ(shell::LatestLoadDate(empty), 0);
}

// The rows share a name and differ in period, so the match needs both. The cursor stands on the
// daily row while the hourly one is changed, which shows that the helper finds the row itself and
// then comes back.
TEST_F(OptionsRows, TheShownFolderListTakesAMovedLoadDate) {
    const fw::DateTime old_date = fw::EncodeDate(2003, 7, 14), moved = fw::EncodeDate(2003, 7, 16);
    make({{"EURUSD", 86400, true, false, old_date}, {"EURUSD", 3600, true, false, old_date}}, false);
    table.SetRecNo(1);
    outputs::ItemRow row;
    row.Name = "EURUSD";
    row.Period = 3600;
    row.Directory = "C:\\MS\\FX\\";
    // Another folder's list keeps its dates.
    EXPECT_FALSE(shell::MoveListedLoadDate(table, "C:\\MS\\Other", row, moved));
    // The same folder in another case and without its separator is the list's.
    EXPECT_TRUE(shell::MoveListedLoadDate(table, "c:\\ms\\fx", row, moved));
    EXPECT_EQ(table.RecNo(), 1);
    table.SetRecNo(2);
    EXPECT_DOUBLE_EQ(table.FieldByName(LoadDate).AsDateTime(), moved);
    table.SetRecNo(1);
    EXPECT_DOUBLE_EQ(table.FieldByName(LoadDate).AsDateTime(), old_date) << "the daily row keeps its date";
    row.Period = 60;
    // The folder and name match, but no row has period 60, so nothing is moved and the result is
    // false.
    EXPECT_FALSE(shell::MoveListedLoadDate(table, "C:\\MS\\FX\\", row, moved)) << "no row of that period";
}

// Several separators at the end count the same as one or none, with either slash. What remains is
// compared as a whole and not as a prefix, so FX and FX2 stay different.
TEST(SameFolder, IgnoresCaseAndTheEndingSeparators) {
    EXPECT_TRUE(shell::SameFolder("C:\\MS\\FX\\", "c:\\ms\\fx"));
    EXPECT_TRUE(shell::SameFolder("/data/ms/", "/data/ms//"));
    EXPECT_FALSE(shell::SameFolder("C:\\MS\\FX", "C:\\MS\\FX2"));
}

}  // namespace
