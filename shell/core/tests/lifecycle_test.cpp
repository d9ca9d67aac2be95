#include "shell/lifecycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every step in order; answers from its fields.
class RecordingHost final : public shell::LifecycleHost {
public:
    std::vector<std::string> steps;
    bool confirm = true, changed = false, stub = true, trading_solutions = false, omega = false;
    void add(const char* s) { steps.emplace_back(s); }

    void Log(const std::string& line) override { steps.push_back("log " + line); }
    void ShowSplash() override { add("splash"); }
    void CloseSplash() override { add("close splash"); }
    void ApplyCommandLine() override { add("command line"); }
    void LoadSettings() override { add("settings"); }
    void SetUpGrid() override { add("grid"); }
    bool TradingSolutionsExportTicked() override { return trading_solutions; }
    bool AutomaticOmegaExportTicked() override { return omega; }
    void SeedRandom() override { add("seed"); }
    void StartStub() override { add("start stub"); }
    void RestoreQuoteAndNewsWindows() override { add("quote and news windows"); }
    void RefreshControls() override { add("controls"); }
    bool ConfirmClose() override { return add("confirm"), confirm; }
    void RestoreLocale() override { add("locale"); }
    void CloseMetaStockFolder() override { add("close folder"); }
    bool SettingsChanged() override { return changed; }
    void SaveSettings() override { add("save settings"); }
    void ShowTerminateWindow(bool shown) override { add(shown ? "terminate window" : "close terminate window"); }
    void WaitKeepingMessages(int ms) override { steps.push_back("wait " + std::to_string(ms)); }
    void DisableTimers() override { add("timers off"); }
    void Logout() override { add("logout"); }
    bool StubRunning() override { return stub; }
    void CloseStub() override { add("close stub"); }
    void DisableApplication() override { add("application off"); }
    void CloseHiddenMainForm() override { add("close hidden form"); }
};

using Steps = std::vector<std::string>;

TEST(Lifecycle, FirstShowAndActivationRunOnceInTheirOrderAndMissingPartsSaySo) {
    RecordingHost host;
    host.trading_solutions = true;
    shell::ProgramParts parts;
    parts.StartFeedServer = [&] { host.add("feed server"); };
    parts.SetOmegaOptions = [&](bool force) { host.add(force ? "omega forced" : "omega"); };
    shell::DorvLifecycle life(host, parts);
    life.FormShow();
    life.FormActivate();
    EXPECT_EQ(host.steps, (Steps{"splash", "command line", "settings", "grid",
                                 "log Update check: not available in this build.", "omega",
                                 "log Ensign symbols: not available in this build.",
                                 "log TradingSolutions export: not available in this build.", "close splash", "seed",
                                 "feed server", "start stub", "log News archive: not available in this build.",
                                 "log News window: not available in this build.", "quote and news windows",
                                 "log DDE quote items: not available in this build.", "controls"}));
    host.steps.clear();
    life.FormShow();
    life.FormActivate();
    life.FormActivate();
    EXPECT_EQ(host.steps, (Steps{"controls", "controls"}));
}

// Shows the splash as the program does: the message loop runs, and an activation of
// the main window comes while the first show is still at work.
class ActivatingHost final : public shell::LifecycleHost {
public:
    shell::DorvLifecycle* life = nullptr;
    std::vector<std::string> steps;
    void Log(const std::string&) override {}
    void ShowSplash() override { life->FormActivate(); }
    void CloseSplash() override {}
    void ApplyCommandLine() override { steps.emplace_back("command line"); }
    void LoadSettings() override { steps.emplace_back("settings"); }
    void SetUpGrid() override {}
    bool TradingSolutionsExportTicked() override { return false; }
    bool AutomaticOmegaExportTicked() override { return false; }
    void SeedRandom() override { steps.emplace_back("seed"); }
    void StartStub() override {}
    void RestoreQuoteAndNewsWindows() override {}
    void RefreshControls() override { steps.emplace_back("controls"); }
    bool ConfirmClose() override { return true; }
    void RestoreLocale() override {}
    void CloseMetaStockFolder() override {}
    bool SettingsChanged() override { return false; }
    void SaveSettings() override {}
    void ShowTerminateWindow(bool) override {}
    void WaitKeepingMessages(int) override {}
    void DisableTimers() override {}
    void Logout() override {}
    bool StubRunning() override { return false; }
    void CloseStub() override {}
    void DisableApplication() override {}
    void CloseHiddenMainForm() override {}
};

TEST(Lifecycle, AnActivationDuringTheFirstShowWaitsForItsEnd) {
    ActivatingHost host;
    shell::ProgramParts parts;
    shell::DorvLifecycle life(host, parts);
    host.life = &life;
    life.FormShow();
    EXPECT_EQ(host.steps, (Steps{"command line", "settings", "seed", "controls"}));
}

TEST(Lifecycle, NoToTheCloseQuestionLeavesEverythingRunning) {
    RecordingHost host;
    host.confirm = false;
    shell::ProgramParts parts;
    shell::DorvLifecycle life(host, parts);
    EXPECT_FALSE(life.CloseQuery());
    EXPECT_EQ(host.steps, (Steps{"confirm"}));
}

TEST(Lifecycle, TheShutdownRunsInOrderAndTheStubsRequestSkipsQuestionAndStub) {
    struct Case {
        bool stub_asked, changed, worker;
        Steps steps;
    };
    const Case cases[] = {
        {false, true, true,
         {"confirm", "locale", "close folder", "save settings", "feed server off", "terminate window", "worker stop",
          "wait 5000", "close terminate window", "timers off", "logout", "close stub", "news compacted",
          "application off", "close hidden form"}},
        {true, false, false,
         {"locale", "close folder", "feed server off", "timers off", "logout", "news compacted", "application off",
          "close hidden form"}},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        host.changed = c.changed;
        shell::ProgramParts parts;
        parts.StopFeedServer = [&] { host.add("feed server off"); };
        parts.FastDownloadRunning = [&] { return c.worker; };
        parts.StopFastDownload = [&] { host.add("worker stop"); };
        parts.CompactNewsArchive = [&] { host.add("news compacted"); };
        shell::DorvLifecycle life(host, parts);
        if (c.stub_asked) life.DisableAutoCloseReceived();
        EXPECT_TRUE(life.CloseQuery());
        EXPECT_EQ(host.steps, c.steps);
    }
}

TEST(Lifecycle, AFailingStepAfterTheCloseIsAllowedDoesNotStopTheRest) {
    RecordingHost host;
    shell::ProgramParts parts;
    parts.StopFeedServer = [] { throw std::runtime_error("socket"); };
    shell::DorvLifecycle life(host, parts);
    EXPECT_TRUE(life.CloseQuery());
    EXPECT_EQ(host.steps.back(), "close hidden form");
    EXPECT_NE(std::find(host.steps.begin(), host.steps.end(), "logout"), host.steps.end());
}

}  // namespace
