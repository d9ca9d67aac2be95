/*
 * Checks the folder functions against a real directory tree that the fixture builds in the temp
 * directory for each test and removes afterwards. Tests lay down files with touch(), call
 * FindResumeDate, CheckSettings, CollectIntradayArchives or ListDailyArchives, and compare the
 * dates, paths or messages that come back. Archive files hold just one byte, so the expected
 * results rest on file and folder names. Paths go in and out as plain strings, with dir()
 * supplying the trailing separator that the expected paths are built on.
 */
#include "vantor/folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace vantor {
namespace {

namespace fs = std::filesystem;

class VantorFolders : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        // The random suffix keeps test processes that run side by side, or a tree left by an
        // earlier run, from sharing a root.
        root_ = fs::temp_directory_path() / ("vantor-folders-" + std::to_string(seed()));
        fs::create_directories(root_);
    }
    void TearDown() override {
        // With an error_code, remove_all reports a file that can't be deleted there instead of
        // throwing, so clean-up can't fail a test that passed.
        std::error_code error;
        fs::remove_all(root_, error);
    }
    std::string dir() const { return root_.string() + kPathSeparator; }
    void touch(const std::string& relative) {
        fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before the test goes on.
        std::ofstream(path) << "x";
    }
    fs::path root_;
};

TEST_F(VantorFolders, ResumeDateWithoutMonthFoldersIsThreeMonthsBack) {
    touch("d0104.omz");
    touch("notes.txt");
    // Neither folder name counts as a month: "2001_xx" has no month number and "2001_04_01" has a
    // part too many. The date is therefore counted back from today, and the half day is dropped:
    // noon on 15 July gives 15 April at 0:00.
    fs::create_directories(root_ / "2001_xx");
    fs::create_directories(root_ / "2001_04_01");
    EXPECT_EQ(FindResumeDate(dir(), fw::EncodeDate(2001, 7, 15) + 0.5), fw::EncodeDate(2001, 4, 15));
    // A shorter month takes its last day; the year turns.
    EXPECT_EQ(FindResumeDate(dir(), fw::EncodeDate(2001, 5, 31)), fw::EncodeDate(2001, 2, 28));
    // Three months before February is November of the year before. A folder that doesn't exist
    // gives the same date as one without month folders.
    EXPECT_EQ(FindResumeDate(dir(), fw::EncodeDate(2001, 2, 10)), fw::EncodeDate(2000, 11, 10));
    EXPECT_EQ(FindResumeDate(dir() + "missing", fw::EncodeDate(2001, 2, 10)), fw::EncodeDate(2000, 11, 10));
}

TEST_F(VantorFolders, ResumeDateIsTheNewestIntradayArchive) {
    // Three months back from 1 July would be 1 April, so 17 April can come only from the file name
    // i010417. The two odd names in the same folder must not win over it.
    touch("2001_03/i010305.omz");
    touch("2001_03/i010320.omz");
    touch("2001_04/i010402.omz");
    touch("2001_04/i010417.omz");
    touch("2001_04/i000430.omz");  // another year's name in this month's folder
    touch("2001_04/i0104xx.omz");
    EXPECT_EQ(FindResumeDate(dir(), fw::EncodeDate(2001, 7, 1)), fw::EncodeDate(2001, 4, 17));
}

TEST_F(VantorFolders, AnEmptyNewestMonthFallsBackToTheMonthBefore) {
    touch("2001_03/i010320.omz");
    // The search has to pass two folders: 2001_05 is empty, and 2001_04 holds a daily archive and
    // an impossible date. It ends at 20 March, which also differs from the 1 April that counting
    // back would give.
    fs::create_directories(root_ / "2001_05");
    touch("2001_04/d0104.omz");
    touch("2001_04/i010431.omz");  // no such day
    EXPECT_EQ(FindResumeDate(dir(), fw::EncodeDate(2001, 7, 1)), fw::EncodeDate(2001, 3, 20));
}

TEST_F(VantorFolders, CheckSettingsReportsTheFirstFailureInOrder) {
    touch("ms/MASTER");
    touch("ms/EMASTER");
    touch("half/MASTER");
    // A plain file, so no directory can be created beneath it; the output case below relies on
    // that.
    touch("blocker");
    VantorControls good;
    good.ms_dir = (root_ / "ms").string();
    good.output_dir = (root_ / "out" / "deeper").string();
    good.from = fw::EncodeDate(2001, 4, 1);
    good.to = fw::EncodeDate(2001, 4, 30);

    // Each case spoils one copy of the good settings. The format case also clears the MetaStock
    // folder, so two checks would fail and the format has to be reported first. The dates case
    // puts 'from' one minute (1/1440 day) after 'to'.
    struct Case {
        const char* name;
        void (*change)(VantorControls&, const fs::path&);
        SettingsControl focus;
        const char* message;
    } cases[] = {
        {"format", [](VantorControls& c, const fs::path&) { c.format_index = 1; c.ms_dir.clear(); },
         SettingsControl::Format, "Invalid option."},
        {"no EMASTER", [](VantorControls& c, const fs::path& r) { c.ms_dir = (r / "half").string(); },
         SettingsControl::MsDir, "Invalid MetaStock directory."},
        {"empty folder", [](VantorControls& c, const fs::path&) { c.ms_dir.clear(); },
         SettingsControl::MsDir, "Invalid MetaStock directory."},
        {"output under a file", [](VantorControls& c, const fs::path& r) { c.output_dir = (r / "blocker" / "x").string(); },
         SettingsControl::Output, "Can't create output directory."},
        {"dates", [](VantorControls& c, const fs::path&) { c.from = c.to + 1.0 / 1440; },
         SettingsControl::From, "'From' date must be less then 'to' date."},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, since CheckSettings may change the controls it is given, as
        // the checks after the loop show.
        VantorControls controls = good;
        c.change(controls, root_);
        SettingsCheck check = CheckSettings(controls);
        EXPECT_FALSE(check.ok) << c.name;
        EXPECT_EQ(check.focus, c.focus) << c.name;
        EXPECT_EQ(check.message, c.message) << c.name;
    }

    // Settings that pass come back with a separator added to both folders, and the output
    // directory is created together with its missing parent "out".
    VantorControls controls = good;
    SettingsCheck check = CheckSettings(controls);
    EXPECT_TRUE(check.ok) << check.message;
    EXPECT_EQ(controls.ms_dir, (root_ / "ms").string() + kPathSeparator);
    EXPECT_EQ(controls.output_dir, (root_ / "out" / "deeper").string() + kPathSeparator);
    EXPECT_TRUE(fs::is_directory(root_ / "out" / "deeper"));

    controls = good;
    // An empty folder must stay empty: a separator added to it would name the root directory
    // instead. Equal dates pass, so a range may be a single moment.
    controls.output_dir.clear();  // the current folder
    controls.from = controls.to;
    EXPECT_TRUE(CheckSettings(controls).ok);
    EXPECT_EQ(controls.output_dir, "");
}

TEST_F(VantorFolders, IntradayArchivesOfTheRange) {
    touch("d0104.omz");
    touch("2001_04/i010412.omz");
    touch("2001_04/i010430.omz");
    touch("2001_04/i010431.omz");
    touch("2001_04/i010411.omz");
    touch("2001_05/i010501.omz");
    touch("2001_05/readme.txt");
    touch("other/i010413.omz");  // no '_' in the folder's name
    // Both ends of the range belong to it: 12 April and 1 May are found, 11 April is not. i010431
    // lies between them as a number but is no date, and the daily archive in the root isn't
    // collected.
    std::vector<std::string> found =
        CollectIntradayArchives(dir(), fw::EncodeDate(2001, 4, 12), fw::EncodeDate(2001, 5, 1));
    std::string sep(1, kPathSeparator);
    EXPECT_EQ(found, (std::vector<std::string>{dir() + "2001_04" + sep + "i010412.omz",
                                               dir() + "2001_04" + sep + "i010430.omz",
                                               dir() + "2001_05" + sep + "i010501.omz"}));
}

TEST_F(VantorFolders, DailyArchivesOfTheRangesMonths) {
    touch("d0012.omz");
    touch("d0102.omz");
    touch("d0104.omz");
    // A month counts as soon as the range touches it, so 20 December brings in d0012. March is in
    // the range but has no file, and April lies past it. These paths come back without ".omz",
    // unlike the intraday ones.
    std::vector<std::string> found =
        ListDailyArchives(dir(), fw::EncodeDate(2000, 12, 20), fw::EncodeDate(2001, 3, 5));
    EXPECT_EQ(found, (std::vector<std::string>{dir() + "d0012", dir() + "d0102"}));
}

}  // namespace
}  // namespace vantor
