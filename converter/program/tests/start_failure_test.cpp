// A converter that cannot make its window says so on every way out it has and ends with
// a code that is not 0, whichever of them fails.
#include "vantor/start_failure.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Stands in for the three ways out and keeps what each was given. A writer set to fail throws
// before it stores, so its vector stays empty. The box stores its text first, so a box that is not
// shown still counts as tried.
struct RecordingSinks final : vantor::StartFailureSinks {
    bool failing_error = false, failing_log = false, box_shown = true;
    std::vector<std::string> error, log, boxes;
    void WriteStandardError(const std::string& line) override {
        if (failing_error) throw std::runtime_error("no standard error");
        error.push_back(line);
    }
    void WriteLog(const std::string& line) override {
        if (failing_log) throw std::runtime_error("log folder not writable");
        log.push_back(line);
    }
    bool ShowErrorBox(const std::string& text) override {
        boxes.push_back(text);
        return box_shown;
    }
};

TEST(StartFailure, EveryWayOutHearsItAndTheExitCodeIsNotZero) {
    struct Case {
        const char* name;
        bool failing_error, failing_log, box_shown;
    };
    const std::string said = "Omega archive creator cannot start: window creation failed (error 1400)";
    // The order in each case is failing_error, failing_log, box_shown. "no standard error" is
    // {true, false, false}: the error vector must stay empty while the log and the box still get
    // the whole line.
    for (const Case& c : {Case{"all work", false, false, true}, Case{"no desktop for the box", false, false, false},
                          Case{"no standard error", true, false, false}, Case{"no log", false, true, true}}) {
        RecordingSinks sinks;
        sinks.failing_error = c.failing_error;
        sinks.failing_log = c.failing_log;
        sinks.box_shown = c.box_shown;
        EXPECT_NE(vantor::ReportStartFailure("window creation failed (error 1400)", sinks), 0) << c.name;
        EXPECT_EQ(sinks.error, c.failing_error ? std::vector<std::string>{} : std::vector<std::string>{said}) << c.name;
        EXPECT_EQ(sinks.log, c.failing_log ? std::vector<std::string>{} : std::vector<std::string>{said}) << c.name;
        // The box is expected exactly once in every case, whatever the two writers did.
        EXPECT_EQ(sinks.boxes, std::vector<std::string>{said}) << c.name;
    }
}

TEST(StartFailure, AFailureWithoutAReasonStillSaysWhat) {
    // An empty reason must select a whole sentence of its own, without empty brackets or a
    // dangling colon.
    EXPECT_EQ(vantor::StartFailureText(""), "Omega archive creator cannot start: its window could not be created.");
}

}  // namespace
