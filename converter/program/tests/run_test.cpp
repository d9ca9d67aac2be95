/*
 * Follows RunConversion from the request to the final text: the analyse, collect and export steps,
 * then the deletion and import in GlobalServer. The steps and the view are small recorders, while
 * a real GlobalServerAutomation works on FakeGlobalServer. The fixture puts one daily and one
 * intraday archive on disk and lists both as files the fake will accept. Tests change the request,
 * the steps or the fake, call run(), and check what ran and what reached GlobalServer.
 */
#include "vantor/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "fake_global_server.h"
#include "fw/dates.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;
using testing::FakeGlobalServer;

struct Steps : ConversionSteps {
    std::vector<std::string> ran;
    // Name of the step that is to fail; unless a test sets it, all three succeed.
    std::string failing;
    std::function<void()> during_collect;
    bool step(const std::string& name) {
        // Recorded before the result is decided, so a failing step is in the list too.
        ran.push_back(name);
        return name != failing;
    }
    bool AnalyseMetaStockFolder() override { return step("analyse"); }
    bool CollectBars() override {
        // Runs inside the step, which lets a test raise the stop flag while the collection itself
        // still succeeds.
        if (during_collect) during_collect();
        return step("collect");
    }
    bool ExportArchives() override { return step("export"); }
    std::size_t LeftOut() const override { return left_out; }
    std::size_t left_out = 0;
};

struct View : RunView {
    std::vector<std::string> statuses;
    void ShowStatus(const std::string& text) override { statuses.push_back(text); }
    void ShowProgress(const std::string&) override {}
    void ShowError(const std::string&) override {}
    void Log(const std::string&) override {}
};

// A machine five hours west of UTC, without daylight saving.
class FiveHoursWest final : public fw::TimeZoneSource {
public:
    // Installs itself for the whole process and keeps the source it replaces, which the destructor
    // puts back. It must therefore be a local object that outlives the run under test.
    FiveHoursWest() : before_(fw::set_time_zone_source(this)) {}
    ~FiveHoursWest() override { fw::set_time_zone_source(before_); }
    fw::ZoneAnswer query(fw::TimeZoneInfo& info) override {
        info = fw::TimeZoneInfo{};
        // The bias is in minutes to add to local time to get UTC: 300 is five hours.
        // standard_offset_seconds() states the same distance in seconds, and the two have to
        // agree.
        info.bias = 300;
        return fw::ZoneAnswer::Unknown;
    }
    int32_t standard_offset_seconds() override { return 5 * 3600; }

private:
    fw::TimeZoneSource* before_;
};

class VantorRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        root_ = fs::temp_directory_path() / ("vantor-run-" + std::to_string(seed()));
        fs::create_directories(root_ / "2001_04");
        std::ofstream(root_ / "d0104.omz") << "x";
        std::ofstream(root_ / "2001_04" / "i010412.omz") << "x";
        request_.controls.output_dir = root_.string() + kPathSeparator;
        request_.import_from = fw::EncodeDate(2001, 4, 1);
        request_.import_to = fw::EncodeDate(2001, 4, 30);
        // Spelled just as the import types them: the daily archive without its extension, the
        // intraday one with it. A different spelling would count as a missing file.
        gs_.existing_files = {request_.controls.output_dir + "d0104",
                              request_.controls.output_dir + "2001_04" + kPathSeparator + "i010412.omz"};
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(root_, error);
    }
    RunOutcome run() { return run_to_end().outcome; }
    RunEnd run_to_end() {
        // The automation is new for each run, but the fake and the steps are not, so their records
        // add up when a test runs twice.
        GlobalServerAutomation automation(gs_, [this] { return stop_; });
        // Both the automation and the run ask the same stop_ flag, and pauses go to the fake's
        // Sleep instead of holding up the test.
        RunContext context{&steps_, &automation, &view_, [this] { return stop_; }, [this](int ms) { gs_.Sleep(ms); }};
        return RunConversion(request_, context);
    }
    fs::path root_;
    RunRequest request_;
    FakeGlobalServer gs_;
    Steps steps_;
    View view_;
    bool stop_ = false;
};

TEST_F(VantorRun, ConvertsDeletesThenImportsDailyBeforeIntraday) {
    EXPECT_EQ(run(), RunOutcome::Complete);
    EXPECT_EQ(steps_.ran, (std::vector<std::string>{"analyse", "collect", "export"}));
    EXPECT_EQ(view_.statuses, (std::vector<std::string>{"Smart import in progress..."}));
    // ASSERT ends the test here if the count is wrong, before the elements are read.
    ASSERT_EQ(gs_.typed_files.size(), 2u);
    EXPECT_EQ(gs_.typed_files[0], request_.controls.output_dir + "d0104");
    EXPECT_NE(gs_.typed_files[1].find("i010412.omz"), std::string::npos);
    EXPECT_EQ(gs_.count("delete-wizard command 12325"), 1u);
    EXPECT_EQ(EndText({RunOutcome::Complete, 0}), "Export complete.");
}

TEST_F(VantorRun, NothingIsDeletedWhenNothingWillBeImported) {
    // Deleting with no import to follow would leave GlobalServer without the data. The menus are
    // opened with "main syskeydown", so none of those lines means no deletion was begun.
    request_.flags.import_daily = request_.flags.import_intraday = false;  // /i:d /i:i
    EXPECT_EQ(run(), RunOutcome::Complete);
    EXPECT_EQ(gs_.count("main syskeydown"), 0u);

    request_.flags.import_daily = request_.flags.import_intraday = true;
    // Imports are on again, but neither archive lies in January 2002. The decision to delete thus
    // depends on the archives found, not on the flags alone.
    request_.import_from = request_.import_to = fw::EncodeDate(2002, 1, 1);  // no archives then
    EXPECT_EQ(run(), RunOutcome::Complete);
    EXPECT_EQ(gs_.count("main syskeydown"), 0u);
}

TEST_F(VantorRun, DailyOnlyImportsTheDailyArchives) {
    request_.flags.import_intraday = false;
    // With deletion off, the import still goes ahead on its own.
    request_.controls.delete_data = false;
    EXPECT_EQ(run(), RunOutcome::Complete);
    EXPECT_EQ(gs_.typed_files, (std::vector<std::string>{request_.controls.output_dir + "d0104"}));
    EXPECT_EQ(gs_.count("delete-wizard"), 0u);
}

TEST_F(VantorRun, AFailedImportEndsAsImportFailed) {
    // The archives are on disk but the fake knows none of them, so the import fails after the
    // conversion has succeeded. That has its own outcome, and its text still says the export is
    // complete.
    gs_.existing_files.clear();
    EXPECT_EQ(run(), RunOutcome::ImportFailed);
    EXPECT_EQ(EndText({RunOutcome::ImportFailed, 0}), "Export complete, but import failed.");
}

TEST_F(VantorRun, AFailedStepEndsWithoutImport) {
    // The export after the failed step is not run and GlobalServer receives nothing. The end text
    // stays empty even with symbol days left out.
    steps_.failing = "collect";
    EXPECT_EQ(run(), RunOutcome::StepFailed);
    EXPECT_EQ(steps_.ran, (std::vector<std::string>{"analyse", "collect"}));
    EXPECT_TRUE(gs_.log.empty());
    EXPECT_EQ(EndText({RunOutcome::StepFailed, 3}), "");
}

TEST_F(VantorRun, AStopDuringTheCollectionImportsNothing) {
    // The collection returns true, so it is the stop flag that keeps the export from running. The
    // text for a stopped run doesn't mention the 3 days left out.
    steps_.during_collect = [this] { stop_ = true; };
    EXPECT_EQ(run(), RunOutcome::Stopped);
    EXPECT_EQ(steps_.ran, (std::vector<std::string>{"analyse", "collect"}));
    EXPECT_TRUE(gs_.log.empty());
    EXPECT_EQ(EndText({RunOutcome::Stopped, 3}), "Terminated.");
}

TEST_F(VantorRun, WithoutGlobalServerTheRunCompletes) {
    // Switching the import off skips all work in GlobalServer, the deletion included, and the
    // status line that announces it.
    request_.controls.import = false;
    EXPECT_EQ(run(), RunOutcome::Complete);
    EXPECT_TRUE(gs_.log.empty());
    EXPECT_TRUE(view_.statuses.empty());
}

// The import range is Central European; GlobalServer's deletion takes the machine's
// local time: a day at 00:00 CET is 18:00 of the day before five hours west of UTC.
TEST_F(VantorRun, TheDeletionGetsTheRangeInTheMachinesLocalTime) {
    FiveHoursWest zone;
    EXPECT_EQ(run(), RunOutcome::Complete);
    // Worked through: 1 April 0:00 CET is 23:00 UTC on 31 March, and five hours less is 18:00. The
    // offset stays at one hour although April falls in Central European summer time; with two
    // hours it would be 17:00.
    EXPECT_EQ(gs_.typed_fields[0], "03312001");  // from-date: month, day, year
    EXPECT_EQ(gs_.typed_fields[1], "04292001");  // to-date
    EXPECT_EQ(gs_.typed_fields[2], "180000");    // from-time
    EXPECT_EQ(gs_.typed_fields[3], "180000");    // to-time
}

// The end text says how many symbol days the archives left out and where they are listed.
TEST_F(VantorRun, TheEndSaysWhatTheArchivesLeftOut) {
    // The count comes from the steps and travels in RunEnd. The added clause follows the text of
    // either outcome, and one day takes the singular.
    steps_.left_out = 2;
    const RunEnd end = run_to_end();
    EXPECT_EQ(end.outcome, RunOutcome::Complete);
    EXPECT_EQ(EndText(end), "Export complete; 2 symbol days left out, see vantor.log.");
    EXPECT_EQ(EndText({RunOutcome::ImportFailed, 1}), "Export complete, but import failed; 1 symbol day left out, see vantor.log.");
}

}  // namespace
}  // namespace vantor
