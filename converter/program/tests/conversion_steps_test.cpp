// The steps a run makes from the converter core: the request's folders, fixed when the
// run starts, its range and its stop reach the core's reading and export.
#include "vantor/conversion_steps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fw/datetime.h"
#include "sample_folder.h"

namespace vantor {
namespace {

namespace fs = std::filesystem;

// The files under a folder, for a failure's message.
std::string listing(const fs::path& folder) {
    std::string out;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        out += fs::relative(entry.path(), folder).generic_string() + " ";
    return out;
}

struct View : RunView {
    std::vector<std::string> statuses, errors;
    void ShowStatus(const std::string& text) override { statuses.push_back(text); }
    void ShowProgress(const std::string&) override {}
    void ShowError(const std::string& text) override { errors.push_back(text); }
    void Log(const std::string&) override {}
};

class ConversionStepsTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::create_directories(root_.path() / "ms");
        fs::create_directories(root_.path() / "out");  // as the settings' check leaves it
        testing::SampleSpec spec;
        spec.daily = 2;
        spec.daily_bars = 120;
        spec.intraday = 1;
        spec.intraday_bars = 150;
        ASSERT_TRUE(testing::make_sample_folder((root_.path() / "ms").string(), spec));
        request_.controls.ms_dir = "ms";
        request_.controls.output_dir = "out";
        request_.controls.from = fw::EncodeDate(2001, 4, 1);
        request_.controls.to = fw::EncodeDate(2001, 4, 30) + fw::EncodeTime(23, 59, 0);
        // Folders given relative to the working folder of the moment the run starts.
        fs::current_path(root_.path());
    }
    void TearDown() override { fs::current_path(previous_); }

    testing::TempFolder root_{"steps"}, elsewhere_{"elsewhere"};
    fs::path previous_;
    RunRequest request_;
    View view_;
};

TEST_F(ConversionStepsTest, ReadTheRequestsFolderAndWriteItsRangeIntoArchives) {
    auto steps = MakeConversionSteps(request_, view_, [] { return false; });
    fs::current_path(elsewhere_.path());  // later moves of the working folder change nothing
    EXPECT_TRUE(steps->AnalyseMetaStockFolder());
    EXPECT_TRUE(steps->CollectBars());
    EXPECT_TRUE(steps->ExportArchives());
    EXPECT_TRUE(view_.errors.empty()) << view_.errors.front();
    EXPECT_TRUE(fs::is_regular_file(root_.path() / "out" / "d0104.omz")) << listing(root_.path() / "out");
    EXPECT_TRUE(fs::is_regular_file(root_.path() / "out" / "2001_04" / "i010402.omz"));
    // Outside the range: no archive of March.
    EXPECT_FALSE(fs::exists(root_.path() / "out" / "d0103.omz"));
    EXPECT_TRUE(fs::is_empty(elsewhere_.path()));
}

TEST_F(ConversionStepsTest, AStopRequestEndsTheStepsBeforeAnyArchive) {
    bool stop = false;
    auto steps = MakeConversionSteps(request_, view_, [&] { return stop; });
    EXPECT_TRUE(steps->AnalyseMetaStockFolder());
    stop = true;
    steps->CollectBars();
    steps->ExportArchives();
    EXPECT_FALSE(fs::exists(root_.path() / "out" / "d0104.omz"));
    EXPECT_FALSE(fs::exists(root_.path() / "out" / "2001_04"));
}

}  // namespace
}  // namespace vantor
