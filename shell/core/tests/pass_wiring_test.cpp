#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "fw/datetime.h"
#include "shell/items_file.h"
#include "shell/pass_wiring.h"

namespace {

class FolderItems : public ::testing::Test {
protected:
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("dorv-wiring-" + std::to_string(std::random_device{}()));
    std::string dir;
    void SetUp() override {
        std::filesystem::create_directories(folder);
        dir = folder.string() + "/";
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

TEST_F(FolderItems, AListWrittenReadsBackWhole) {
    outputs::FolderItem a;
    a.Name = "EURUSD";
    a.Symbol = "EUR_1";
    a.PeriodStr = "H1";
    a.Period = 3600;
    a.LoadDate = fw::EncodeDate(2003, 7, 15) + fw::EncodeTime(10, 0, 0);
    a.Reserved = "r";
    outputs::FolderItem b;
    b.Name = "GBPUSD";
    b.Symbol = "GBPUSD";
    b.PeriodStr = "D1";
    b.Period = 86400;
    b.Active = false;
    b.IsNew = true;
    b.IsExpired = true;
    ASSERT_TRUE(shell::WriteFolderItems(dir, {a, b}));
    const auto items = shell::ReadFolderItems(dir);
    ASSERT_EQ(items.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const outputs::FolderItem& want = i == 0 ? a : b;
        EXPECT_EQ(items[i].Name, want.Name);
        EXPECT_EQ(items[i].Symbol, want.Symbol);
        EXPECT_EQ(items[i].PeriodStr, want.PeriodStr);
        EXPECT_EQ(items[i].Period, want.Period);
        EXPECT_NEAR(items[i].LoadDate, want.LoadDate, 1e-9);
        EXPECT_EQ(items[i].Reserved, want.Reserved);
        EXPECT_EQ(items[i].Active, want.Active);
        EXPECT_EQ(items[i].IsNew, want.IsNew);
        EXPECT_EQ(items[i].IsExpired, want.IsExpired);
    }
}

TEST_F(FolderItems, AFolderWithoutAListGivesNone) { EXPECT_TRUE(shell::ReadFolderItems(dir).empty()); }

}  // namespace
