#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fw/registry.h"
#include "fw/testing/sqlite_odbc.h"
#include "outputs/trading_solutions.h"

namespace {

using namespace outputs;
namespace fs = std::filesystem;

constexpr const char* kSettings = "\\Software\\NeuroDimension\\TradingSolutions\\Settings";
constexpr const char* kRecent = "\\Software\\NeuroDimension\\TradingSolutions\\__MRUFileList";

// The series rows as "minute:close" for bars at minutes after 2005-03-04 00:00.
MSBar bar_at(int minute, double close) {
    MSBar bar;
    bar.time = 1109894400 + minute * 60;
    bar.open = bar.high = bar.low = bar.close = close;
    bar.volume = 100 + minute;
    return bar;
}

class TradingSolutions : public ::testing::Test {
protected:
    void SetUp() override {
        fw::set_registry(&registry_);
        set(kSettings, "Work 2.1", folder_.path().string());
        fw::testing::CreateSqliteDatabase(
            database_, {"CREATE TABLE Data (Ticker TEXT, \"Data ID\" TEXT)",
                        "INSERT INTO Data VALUES ('EURUSD', '7'), ('O''Hara \"Q\"', '8'), ('BAD', '9; DROP TABLE Data')",
                        // A close of 1000 or more fails in the middle of a block.
                        "CREATE TABLE \"Data Series:7\" (Date TIMESTAMP, Open DOUBLE, High DOUBLE, Low DOUBLE, "
                        "Close DOUBLE CHECK (Close < 1000), Volume DOUBLE)",
                        "CREATE TABLE \"Data Series:8\" (Date TIMESTAMP, Open DOUBLE, High DOUBLE, Low DOUBLE, "
                        "Close DOUBLE, Volume DOUBLE)",
                        "CREATE TABLE Exchanges (Name TEXT, \"Symbol Source Group ID\" INTEGER, \"Open Time\" "
                        "TIMESTAMP, \"Close Time\" TIMESTAMP, Flags INTEGER, \"TZI Bias\" INTEGER, \"TZI Standard "
                        "Bias\" INTEGER, \"TZI Daylight Bias\" INTEGER, \"TZI Standard Month\" INTEGER, \"TZI "
                        "Standard DayOfWeek\" INTEGER, \"TZI Standard Day\" INTEGER, \"TZI Standard Hour\" INTEGER, "
                        "\"TZI Standard Minute\" INTEGER, \"TZI Daylight Month\" INTEGER, \"TZI Daylight DayOfWeek\" "
                        "INTEGER, \"TZI Daylight Day\" INTEGER, \"TZI Daylight Hour\" INTEGER, \"TZI Daylight "
                        "Minute\" INTEGER, \"Time Zone Name\" TEXT)"});
    }
    void TearDown() override { fw::set_registry(nullptr); }

    void set(const char* key, const char* name, const std::string& value) {
        registry_.Open(fw::RegistryRoot::CurrentUser, key, true)->WriteString(name, value);
    }
    std::vector<std::string> rows(int series = 7) {
        auto s = fw::testing::OpenSqlite(database_)->Run("SELECT Date, Close, Volume FROM \"Data Series:" +
                                                         std::to_string(series) + "\" ORDER BY Date");
        std::vector<std::string> out;
        while (s->Fetch()) {
            const fw::DateTime date = s->Timestamp(1).value_or(0);
            const int minute = int(std::lround((date - fw::EncodeDate(2005, 3, 4)) * fw::kMinutesPerDay));
            out.push_back(std::to_string(minute) + ":" + std::to_string(int(s->Float(2).value_or(0))));
        }
        return out;
    }
    std::vector<MSBar> bars(int from, int count, double close) {
        std::vector<MSBar> out;
        for (int i = 0; i < count; ++i) out.push_back(bar_at(from + i, close));
        return out;
    }

    fw::MemoryRegistry registry_;
    fw::testing::ScratchFolder folder_{"trading-solutions"};
    std::string database_ = folder_.file("NDTSPort.mdb");
    std::vector<fw::DatabaseFile> opened_;
    // The program's paths end in backslashes; the host's SQLite takes slashes.
    TradingSolutionsExport export_{[this](const fw::DatabaseFile& file) {
                                       opened_.push_back(file);
                                       std::string path = file.path;
                                       std::replace(path.begin(), path.end(), '\\', '/');
                                       return fw::testing::OpenSqlite(path);
                                   },
                                   kTradingSolutionsPassword};
};

TEST_F(TradingSolutions, WorkFolderFromEitherValue) {
    const std::string folder = folder_.path().string();
    set(kSettings, "Work 2.1", folder + "\\");
    EXPECT_EQ(TradingSolutionsWorkFolder(), folder + "\\");
    set(kSettings, "Work 2.1", folder);
    EXPECT_EQ(TradingSolutionsWorkFolder(), folder + "\\");
    registry_.Open(fw::RegistryRoot::CurrentUser, kSettings, false)->DeleteValue("Work 2.1");
    EXPECT_EQ(TradingSolutionsWorkFolder(), "");
    set(kRecent, "Workspace0", "C:\\TS\\Work\\My space.tsw");
    EXPECT_EQ(TradingSolutionsWorkFolder(), "C:\\TS\\Work\\");
    EXPECT_THROW(export_.ExportBars(bars(0, 2, 5), "EURUSD"), fw::DbError) << "a folder without the database";
}

TEST_F(TradingSolutions, EachBlockReplacesTheRowsFromItsFirstBar) {
    ASSERT_TRUE(export_.ExportBars(bars(0, 5, 10), "EURUSD"));
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0].path, folder_.path().string() + "\\NDTSPort.mdb");
    EXPECT_EQ(opened_[0].user, "Admin");
    EXPECT_EQ(opened_[0].password, "qarvimto");
    EXPECT_EQ(rows(), (std::vector<std::string>{"0:10", "1:10", "2:10", "3:10", "4:10"}));

    // From the last row's time: that row is replaced; from before several rows: all of them.
    ASSERT_TRUE(export_.ExportBars(bars(4, 2, 20), "EURUSD"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"0:10", "1:10", "2:10", "3:10", "4:20", "5:20"}));
    ASSERT_TRUE(export_.ExportBars(bars(2, 1, 30), "EURUSD"));
    EXPECT_EQ(rows(), (std::vector<std::string>{"0:10", "1:10", "2:30"}));

    // The volume and the other prices go too.
    auto s = fw::testing::OpenSqlite(database_)->Run("SELECT Open, High, Low, Volume FROM \"Data Series:7\" "
                                                     "ORDER BY Date DESC");
    ASSERT_TRUE(s->Fetch());
    EXPECT_EQ(s->Float(1), 30);
    EXPECT_EQ(s->Float(2), 30);
    EXPECT_EQ(s->Float(3), 30);
    EXPECT_EQ(s->Float(4), 102);
}

TEST_F(TradingSolutions, AFailureInTheMiddleLeavesTheOldRows) {
    ASSERT_TRUE(export_.ExportBars(bars(0, 4, 10), "EURUSD"));
    std::vector<MSBar> block = bars(1, 4, 20);
    block[2].close = 5000;  // refused by the table
    EXPECT_THROW(export_.ExportBars(block, "EURUSD"), fw::DbError);
    EXPECT_EQ(rows(), (std::vector<std::string>{"0:10", "1:10", "2:10", "3:10"}));
}

TEST_F(TradingSolutions, TickersAreValuesAndSeriesNumbersOnly) {
    ASSERT_TRUE(export_.ExportBars(bars(0, 1, 7), "O'Hara \"Q\""));
    EXPECT_EQ(rows(8), std::vector<std::string>{"0:7"});
    EXPECT_FALSE(export_.ExportBars(bars(0, 1, 7), "GBPUSD")) << "no series: skipped";
    EXPECT_FALSE(export_.ExportBars(bars(0, 1, 7), "EURUSD' OR '1'='1")) << "no series: skipped";
    EXPECT_THROW(export_.ExportBars(bars(0, 1, 7), "BAD"), fw::DbError);
    EXPECT_EQ(rows(), std::vector<std::string>{});
    EXPECT_EQ(fw::testing::OpenSqlite(database_)->Run("SELECT COUNT(*) FROM Data")->Fetch(), true);
}

TEST_F(TradingSolutions, TheExchangeRowOnce) {
    EXPECT_TRUE(export_.RegisterExchange());
    EXPECT_FALSE(export_.RegisterExchange());
    auto s = fw::testing::OpenSqlite(database_)->Run(
        "SELECT COUNT(*), Name, \"Symbol Source Group ID\", \"Open Time\", \"Close Time\", Flags, \"TZI Bias\", "
        "\"TZI Standard Bias\", \"TZI Daylight Bias\", \"TZI Standard Month\", \"TZI Standard DayOfWeek\", \"TZI "
        "Standard Day\", \"TZI Standard Hour\", \"TZI Standard Minute\", \"TZI Daylight Month\", \"TZI Daylight "
        "DayOfWeek\", \"TZI Daylight Day\", \"TZI Daylight Hour\", \"TZI Daylight Minute\", \"Time Zone Name\" FROM "
        "Exchanges");
    ASSERT_TRUE(s->Fetch());
    EXPECT_EQ(s->Integer(1), 1);
    EXPECT_EQ(s->Text(2), "KAVRO");
    EXPECT_EQ(s->Integer(3), 0);
    EXPECT_EQ(s->Timestamp(4), 0.0);
    EXPECT_NEAR(s->Timestamp(5).value_or(0), fw::EncodeTime(23, 59, 0), 1e-9);
    const std::vector<int> numbers = {2130706433, -60, 0, -60, 10, 0, 5, 3, 0, 3, 0, 5, 2, 0};
    for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(s->Integer(int(i) + 6), numbers[i]) << i;
    EXPECT_EQ(s->Text(20), "W. Europe Standard Time");

    // Not installed, or a database without the table: nothing, and no error.
    fw::testing::CreateSqliteDatabase(database_ + ".other", {"CREATE TABLE Data (Ticker TEXT)"});
    fs::rename(database_ + ".other", database_);
    EXPECT_FALSE(export_.RegisterExchange());
    registry_.DeleteKey(fw::RegistryRoot::CurrentUser, kSettings);
    EXPECT_FALSE(export_.RegisterExchange());
}

}  // namespace
