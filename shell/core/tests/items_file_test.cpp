/*
 * Writes an items table to the file IMASTER in a temporary folder, reads it back, and compares the
 * bytes and the rows with fixed expectations. The tests share one table and the user's format
 * settings, which the fixture puts back after each test. The failure tests block or cut short a
 * write and then check that the file already there still has its old bytes. A separate table of
 * cases checks how long a symbol may be, with and without the bid and ask suffixes.
 */
#include "shell/items_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#if defined(__unix__)
#include <csignal>
#include <sys/resource.h>
#endif

#include "shell/data_modules.h"
#include "shell_test_support.h"

namespace {

using namespace shell::item_fields;

// Binary mode keeps each "\r\n" as it is on disk, which the byte comparisons need. A path that
// cannot be opened gives an empty string.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The symbol is built from name and period text, so "EURUSD" with "H1" gives "EURUSD_H1". Reserved
// is left unset, hence the bare "Reserved;" in kTwoRows.
void add_row(fw::DataSet& t, const std::string& name, std::int64_t period, bool active, double load_date,
             const std::string& period_text, bool is_new, bool expired) {
    t.Append();
    t.FieldByName(Name).SetAsString(name);
    t.FieldByName(Period).SetAsInteger(period);
    t.FieldByName(Active).SetAsBoolean(active);
    t.FieldByName(Symbol).SetAsString(name + "_" + period_text);
    t.FieldByName(LoadDate).SetAsDateTime(load_date);
    t.FieldByName(PeriodStr).SetAsString(period_text);
    t.FieldByName(IsNew).SetAsBoolean(is_new);
    t.FieldByName(IsExpired).SetAsBoolean(expired);
    t.Post();
}

// Uses the stored format, not the user's, so two dumps compare equal whatever locale is set. The
// table is left at its end.
std::vector<std::string> rows(fw::DataSet& t) {
    std::vector<std::string> out;
    const fw::FormatSettings stored = fw::stored_format_settings();
    t.First();
    while (!t.Eof()) {
        std::string line;
        for (int i = 0; i < t.FieldCount(); ++i) line += t.Fields(i).Text(stored) + "|";
        out.push_back(line);
        t.Next();
    }
    return out;
}

// The exact bytes of two rows: a blank line first, then one field a line, and a blank line after
// each row. The value 25569.5 is stored with a comma, as 25569,5.
const char kTwoRows[] =
    "\r\n"
    "Name;EURUSD\r\nPeriod;3600\r\nActive;True\r\nSymbol;EURUSD_H1\r\nLoadDate;25569,5\r\nReserved;\r\n"
    "PeriodStr;H1\r\nIsNew;False\r\nIsExpired;False\r\n\r\n"
    "Name;GBPUSD\r\nPeriod;86400\r\nActive;False\r\nSymbol;GBPUSD_D1\r\nLoadDate;25569\r\nReserved;\r\n"
    "PeriodStr;D1\r\nIsNew;True\r\nIsExpired;True\r\n\r\n";

// The user format settings outlive a test, so they are saved before it and restored even when an
// assertion ends it early.
class ItemsFile : public ::testing::Test {
protected:
    void SetUp() override { saved_ = fw::user_format_settings(); }
    void TearDown() override { fw::set_user_format_settings(saved_); }
    shell_test::TempFolder folder;
    shell::TDm dm;
    fw::FormatSettings saved_;
};

TEST_F(ItemsFile, IsWrittenByteForByteUnderAnyLocaleAndReadsBack) {
    add_row(dm.TblOptionsDir, "EURUSD", 3600, true, 25569.5, "H1", false, false);
    add_row(dm.TblOptionsDir, "GBPUSD", 86400, false, 25569, "D1", true, true);
    for (char decimal : {'.', ','}) {
        SCOPED_TRACE(std::string("decimal separator ") + decimal);
        fw::FormatSettings user = saved_;
        user.decimal_separator = decimal;
        // The two separators swap roles together; equal ones would make a number's text ambiguous.
        user.thousand_separator = decimal == ',' ? '.' : ',';
        fw::set_user_format_settings(user);
        ASSERT_TRUE(shell::WriteItemsFile(folder.text(), dm.TblOptionsDir));
        EXPECT_EQ(slurp(folder.path() / "IMASTER"), kTwoRows);
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "IMASTER.tmp"));

        // A fresh module starts with an empty table, so matching rows can have come from the file
        // alone.
        shell::TDm back;
        ASSERT_EQ(shell::ReadItemsFile(folder.text(), back.TblOptionsDir), shell::ItemsFileRead::Read);
        EXPECT_EQ(rows(back.TblOptionsDir), rows(dm.TblOptionsDir));
        back.TblOptionsDir.First();
        EXPECT_DOUBLE_EQ(back.TblOptionsDir.FieldByName(LoadDate).AsDateTime(), 25569.5);
    }
}

TEST_F(ItemsFile, AMissingFileAndAnUnreadableOneAreToldApartAndLeaveTheTable) {
    add_row(dm.TblOptionsDir, "EURUSD", 3600, true, 25569.5, "H1", false, false);
    EXPECT_EQ(shell::ReadItemsFile(folder.text(), dm.TblOptionsDir), shell::ItemsFileRead::Missing);
    // A directory under the file's name exists but cannot be read as a list, which separates
    // Unreadable from Missing.
    std::filesystem::create_directory(folder.path() / "IMASTER");
    EXPECT_EQ(shell::ReadItemsFile(folder.text(), dm.TblOptionsDir), shell::ItemsFileRead::Unreadable);
    EXPECT_EQ(dm.TblOptionsDir.RecordCount(), 1);
}

TEST_F(ItemsFile, AFailedWriteLeavesTheOldFile) {
    { std::ofstream(folder.path() / "IMASTER", std::ios::binary) << kTwoRows; }
    // A write that cannot even start: the temporary file's place is taken.
    std::filesystem::create_directory(folder.path() / "IMASTER.tmp");
    add_row(dm.TblOptionsDir, "USDJPY", 300, true, 25569, "M5", true, false);
    EXPECT_FALSE(shell::WriteItemsFile(folder.text(), dm.TblOptionsDir));
    EXPECT_EQ(slurp(folder.path() / "IMASTER"), kTwoRows);
}

#if defined(__unix__)
// A disk that fills up halfway through the list (a file size limit stands in for it).
TEST_F(ItemsFile, ADiskFullWhileWritingLeavesTheOldFileWhole) {
    { std::ofstream(folder.path() / "IMASTER", std::ios::binary) << kTwoRows; }
    // A row takes about 126 bytes, so 40 rows need some 5000 and the 1024-byte limit is hit in the
    // ninth.
    for (int i = 0; i < 40; ++i) add_row(dm.TblOptionsDir, "ITEM" + std::to_string(i), 300, true, 25569, "M5", true, false);
    // The default action of SIGXFSZ ends the process; ignored, the write fails with an error that
    // the code can report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool written = shell::WriteItemsFile(folder.text(), dm.TblOptionsDir);
    // The limit is lifted before the checks, since it holds for the whole process and its output
    // files. Lowering just the soft limit is what allows raising it again.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(written);
    EXPECT_EQ(slurp(folder.path() / "IMASTER"), kTwoRows);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "IMASTER.tmp"));
}
#endif

TEST(SymbolLength, SymbolsLongerThanAFolderHoldsAreRefused) {
    struct Case {
        const char* symbol;
        bool bid_ask;
        bool fits;
    };
    // The limit is 14 characters: 11 letters plus "_M5" fit, 12 do not. The suffixes "-ASK" and
    // "-BID" take 4 more, so 7 letters plus "_M5" make 10 and fit, while 8 make 11 and do not.
    const Case cases[] = {
        {"ABCDEFGHIJK_M5", false, true},  {"ABCDEFGHIJKL_M5", false, false},
        {"ABCDEFG_M5", true, true},       {"ABCDEFGH_M5", true, false},
        {"EUR_H1", true, true},
    };
    for (const Case& c : cases) {
        const std::string message = shell::SymbolTooLongMessage(c.symbol, c.bid_ask);
        EXPECT_EQ(message.empty(), c.fits) << c.symbol;
        if (!c.fits) {
            EXPECT_NE(message.find(c.symbol), std::string::npos);
        }
    }
    EXPECT_EQ(shell::SymbolTooLongMessage("ABCDEFGH_M5", true),
              "The symbol 'ABCDEFGH_M5' is too long for a MetaStock folder: with \"-ASK\" and \"-BID\" added for the "
              "bid and ask series it may have at most 10 characters.");
}

}  // namespace
