#include "shell/lifecycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/parts_not_built.h"

namespace {

using Steps = std::vector<std::string>;

// Records every step in order, the main window's and the pieces'; answers from its fields.
struct Recorder {
    Steps steps;
    void add(const char* s) { steps.emplace_back(s); }
};

class RecordingHost final : public shell::LifecycleHost {
public:
    explicit RecordingHost(Recorder& r) : r_(r) {}
    bool confirm = true;
    void ShowSplash() override { r_.add("splash"); }
    void CloseSplash() override { r_.add("close splash"); }
    void SetUpGrid() override { r_.add("grid"); }
    void SeedRandom() override { r_.add("seed"); }
    void RestoreQuoteAndNewsWindows() override { r_.add("quote and news windows"); }
    void RefreshControls() override { r_.add("controls"); }
    bool ConfirmClose() override { return r_.add("confirm"), confirm; }
    void RestoreLocale() override { r_.add("locale"); }
    void ShowTerminateWindow(bool shown) override { r_.add(shown ? "terminate window" : "close terminate window"); }
    void WaitKeepingMessages(int ms) override { r_.steps.push_back("wait " + std::to_string(ms)); }
    void DisableTimers() override { r_.add("timers off"); }
    void Logout() override { r_.add("logout"); }
    void DisableApplication() override { r_.add("application off"); }
    void CloseHiddenMainForm() override { r_.add("close hidden form"); }

private:
    Recorder& r_;
};

class RecordingPieces final : public shell::ProgramLog,
                              public shell::SettingsPart,
                              public shell::DownloadPart,
                              public shell::QuotesPart,
                              public shell::StubPart,
                              public shell::FastDownloadPart,
                              public shell::NewsPart {
public:
    explicit RecordingPieces(Recorder& r) : r_(r) {}
    bool changed = false, stub = true;
    bool fail_feed_server_stop = false;
    shell::Options values;

    void Log(const std::string& line) override { r_.steps.push_back("log " + line); }
    void ApplyCommandLine() override { r_.add("command line"); }
    void ReloadOptions() override { r_.add("settings"); }
    bool SettingsChanged() override { return changed; }
    void SaveSettings() override { r_.add("save settings"); }
    void ShowOptionsDialog() override {}
    bool OptionsDialogVisible() override { return false; }
    const shell::Options& Values() const override { return values; }
    std::string SourceOfDirectory(const std::string&) override { return ""; }
    void Start() override {}
    void Stop() override { r_.add("worker stop"); }
    void ScheduleTick() override {}
    bool FolderOpen() override { return false; }
    void CloseFolder() override { r_.add("close folder"); }
    void StartFeedServer() override { r_.add("feed server"); }
    void StopFeedServer() override {
        if (fail_feed_server_stop) throw std::runtime_error("socket");
        r_.add("feed server off");
    }
    void CreateDdeItems() override { r_.add("dde items"); }
    void RequestSnapshot() override {}
    bool OmegaClientConnected() override { return false; }
    void ShowQuoteWindow(bool) override {}
    void ViewFeedClients() override {}
    void SendToClientsClicked(bool) override {}
    void StartStub() override { r_.add("start stub"); }
    bool StubRunning() override { return stub; }
    void CloseStub() override { r_.add("close stub"); }
    void OpenArchive() override { r_.add("news archive"); }
    void LoadGroups() override {}
    void CompactArchive() override { r_.add("news compacted"); }
    void ShowNewsWindow(bool) override {}

private:
    Recorder& r_;
};

// The pieces of a build: the recorder's own, the rest not built. With built_extras, the
// fast download and the news are the recorder's too.
struct Program {
    Recorder recorder;
    RecordingHost host{recorder};
    RecordingPieces pieces{recorder};
    shell::DorvStatus status;
    shell::FastDownloadNotBuilt no_fast_download{pieces};
    shell::SecondSourceNotBuilt no_second_source;
    shell::ExportsNotBuilt no_exports{pieces};
    shell::NewsNotBuilt no_news{pieces};
    shell::SelfUpdateNotBuilt no_update{pieces};

    shell::DorvParts parts(bool built_extras) {
        return {pieces,
                pieces,
                pieces,
                built_extras ? static_cast<shell::FastDownloadPart&>(pieces) : no_fast_download,
                no_second_source,
                no_exports,
                built_extras ? static_cast<shell::NewsPart&>(pieces) : no_news,
                no_update,
                pieces,
                status};
    }
    Steps& steps() { return recorder.steps; }
};

TEST(Lifecycle, FirstShowAndActivationRunOnceInTheirOrderAndMissingPartsSaySo) {
    Program p;
    p.pieces.values.Set(shell::option::TradingSol, true);
    shell::DorvLifecycle life(p.host, p.parts(false));
    life.FormShow();
    life.FormActivate();
    EXPECT_EQ(p.steps(), (Steps{"splash", "command line", "settings", "grid",
                                "log Update check: not available in this build.",
                                "log Omega set-up: not available in this build.",
                                "log Ensign symbols: not available in this build.",
                                "log TradingSolutions export: not available in this build.", "close splash", "seed",
                                "feed server", "start stub", "log News archive: not available in this build.",
                                "log News window: not available in this build.", "quote and news windows",
                                "dde items", "controls"}));
    p.steps().clear();
    life.FormShow();
    life.FormActivate();
    life.FormActivate();
    EXPECT_EQ(p.steps(), (Steps{"controls", "controls"}));
}

TEST(Lifecycle, TheAutomaticOmegaExportIsCheckedAfterTheSplashCloses) {
    Program p;
    p.pieces.values.Set(shell::option::EnableOmegaExport, true);
    shell::DorvLifecycle life(p.host, p.parts(false));
    life.FormShow();
    const auto at = [&](const char* step) { return std::find(p.steps().begin(), p.steps().end(), step); };
    ASSERT_NE(at("log Omega export: not available in this build."), p.steps().end());
    EXPECT_LT(at("close splash"), at("log Omega export: not available in this build."));
}

// Shows the splash as the program does: the message loop runs, and an activation of
// the main window comes while the first show is still at work.
class ActivatingHost final : public shell::LifecycleHost {
public:
    explicit ActivatingHost(Recorder& r) : r_(r) {}
    shell::DorvLifecycle* life = nullptr;
    void ShowSplash() override { life->FormActivate(); }
    void CloseSplash() override {}
    void SetUpGrid() override {}
    void SeedRandom() override { r_.add("seed"); }
    void RestoreQuoteAndNewsWindows() override {}
    void RefreshControls() override { r_.add("controls"); }
    bool ConfirmClose() override { return true; }
    void RestoreLocale() override {}
    void ShowTerminateWindow(bool) override {}
    void WaitKeepingMessages(int) override {}
    void DisableTimers() override {}
    void Logout() override {}
    void DisableApplication() override {}
    void CloseHiddenMainForm() override {}

private:
    Recorder& r_;
};

TEST(Lifecycle, AnActivationDuringTheFirstShowWaitsForItsEnd) {
    Program p;
    ActivatingHost host(p.recorder);
    shell::DorvLifecycle life(host, p.parts(false));
    host.life = &life;
    life.FormShow();
    const Steps& s = p.steps();
    const auto at = [&](const char* step) { return std::find(s.begin(), s.end(), step); };
    ASSERT_NE(at("seed"), s.end());
    EXPECT_LT(at("settings"), at("seed"));
    EXPECT_EQ(s.back(), "controls");
    EXPECT_EQ(std::count(s.begin(), s.end(), "seed"), 1);
}

TEST(Lifecycle, NoToTheCloseQuestionLeavesEverythingRunning) {
    Program p;
    p.host.confirm = false;
    shell::DorvLifecycle life(p.host, p.parts(false));
    EXPECT_FALSE(life.CloseQuery());
    EXPECT_EQ(p.steps(), (Steps{"confirm"}));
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
        Program p;
        p.pieces.changed = c.changed;
        p.status.SetFastDownloadRunning(c.worker);
        shell::DorvLifecycle life(p.host, p.parts(true));
        if (c.stub_asked) life.DisableAutoCloseReceived();
        EXPECT_TRUE(life.CloseQuery());
        EXPECT_EQ(p.steps(), c.steps);
    }
}

TEST(Lifecycle, AFailingStepAfterTheCloseIsAllowedDoesNotStopTheRest) {
    Program p;
    p.pieces.fail_feed_server_stop = true;
    shell::DorvLifecycle life(p.host, p.parts(false));
    EXPECT_TRUE(life.CloseQuery());
    EXPECT_EQ(p.steps().back(), "close hidden form");
    EXPECT_NE(std::find(p.steps().begin(), p.steps().end(), "logout"), p.steps().end());
}

}  // namespace
