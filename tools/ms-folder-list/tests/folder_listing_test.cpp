/*
 * Checks the listing against real folders in the temp directory: one test writes securities and
 * bars through the MetaStock writer and compares the text that comes back, the other lists an
 * empty folder and expects the error.
 */
#include "folder_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "../../../outputs/tests/ms_test_support.h"

namespace {

namespace fs = std::filesystem;

// Two random numbers in the name keep runs apart; each test removes its folder at its end.
fs::path fresh_folder() {
    std::random_device r;
    fs::path p = fs::temp_directory_path() / ("mslist-" + std::to_string(r()) + std::to_string(r()));
    fs::create_directories(p);
    return p;
}

TEST(FolderListing, SecuritiesWithTheirCountsAndEndsAndEveryBarOnRequest) {
    const fs::path folder = fresh_folder();
    MSSecurity list[] = {mstest::security("EURUSD", true), mstest::security("GBPUSD", false),
                         mstest::security("EMPTY", false)};
    // Shows up as I60 in the expected text.
    list[0].interval = 60;
    ASSERT_TRUE(ms_create_directory(folder.string(), 800, 3, list)) << ms_last_error();
    MSDirectory* dir = ms_open_directory(folder.string(), 800, "test", "user");
    ASSERT_NE(dir, nullptr) << ms_last_error();
    // Each bar adds 0.25 to the prices and 1 to the volume, so opens run 1.25, 1.5, 1.75 and
    // volumes 1000 to 1002.
    const auto hourly = mstest::bars(3, mstest::kJan3_2005 + 11 * 3600, 3600, 1.25);
    const auto daily = mstest::bars(2, mstest::kJan3_2005, mstest::kDay, 1.5);
    ASSERT_EQ(ms_write_bars(dir, ms_find_security(dir, "EURUSD"), hourly.data(), 3), 3);
    ASSERT_EQ(ms_write_bars(dir, ms_find_security(dir, "GBPUSD"), daily.data(), 2), 2);
    ms_close_directory(dir);

    std::string text;
    ASSERT_TRUE(mslist::list_folder(folder.string(), false, &text)) << text;
    // Compares the whole text, so column widths and spacing count too; EMPTY covers a security
    // without bars.
    EXPECT_EQ(text,
              "EURUSD         I60         3 bars  first 2005-01-03 11:00 1.25 2.75 0.5 1.75 1000"
              "  last 2005-01-03 13:00 1.75 3.25 1 2.25 1002\n"
              "GBPUSD         D           2 bars  first 2005-01-03 00:00 1.5 3 0.75 2 1000"
              "  last 2005-01-04 00:00 1.75 3.25 1 2.25 1001\n"
              "EMPTY          D           0 bars\n"
              "3 securities, 5 bars\n");
    ASSERT_TRUE(mslist::list_folder(folder.string(), true, &text)) << text;
    EXPECT_NE(text.find("GBPUSD         D           2 bars"), std::string::npos);
    // The 12:00 bar is neither first nor last, so only the every-bar listing can hold it.
    EXPECT_NE(text.find("\n  2005-01-03 12:00 1.5 3 0.75 2 1001\n"), std::string::npos) << text;
    fs::remove_all(folder);
}

TEST(FolderListing, AFolderWithoutMastersIsNamedInTheError) {
    const fs::path folder = fresh_folder();
    std::string text;
    EXPECT_FALSE(mslist::list_folder(folder.string(), false, &text));
    // Finding the text at position 0 makes this a prefix check, leaving the library's own reason
    // after it open.
    EXPECT_EQ(text.rfind("cannot open MetaStock folder " + folder.string(), 0), 0u) << text;
    fs::remove_all(folder);
}

}  // namespace
