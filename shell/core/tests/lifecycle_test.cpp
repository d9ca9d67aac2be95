/*
 * Drives shell::DorvLifecycle through showing, activation and shutdown against fakes that append a
 * short text per step to one shared list, so the order can be compared across the main window and
 * the pieces behind it. Program bundles that list, the two fakes and a DorvStatus; a test hands a
 * host and parts() to the lifecycle, calls FormShow, FormActivate or CloseQuery, then reads
 * steps(). The fakes' answers and failures are fields, and have to be set before the call under
 * test because the lifecycle asks for them while it runs.
 */
#include "shell/lifecycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/dorv_parts.h"
#include "shell/dorv_status.h"

namespace {

using Steps = std::vector<std::string>;

// Records every step in order, the main window's and the pieces'; answers from its fields.
struct Recorder {
    Steps steps;
    void add(const char* s) { steps.emplace_back(s); }
};

// Plays the main window. Besides leaving steps it steers the lifecycle in two places: the answer
// to the close question and the hook that runs inside the wait. It keeps a reference to the
// recorder, which has to outlive it.
class RecordingHost final : public shell::LifecycleHost {
public:
    explicit RecordingHost(Recorder& r) : r_(r) {}
    // Yes by default, so a test that is not about the question gets through to the shutdown.
    bool confirm = true;
    void ShowSplash() override { r_.add("splash"); }
    void CloseSplash() override { r_.add("close splash"); }
    void SetUpGrid() override { r_.add("grid"); }
    void SeedRandom() override { r_.add("seed"); }
    void RestoreQuoteAndNewsWindows() override { r_.add("quote and news windows"); }
    void RefreshControls() override { r_.add("controls"); }
    // The comma operator records first and then yields the field, so the "confirm" step is there
    // whichever answer is given.
    bool ConfirmClose() override { return r_.add("confirm"), confirm; }
    void RestoreLocale() override { r_.add("locale"); }
    void ShowTerminateWindow(bool shown) override { r_.add(shown ? "terminate window" : "close terminate window"); }
    // No time passes here: the length goes into the step, so 5000 becomes "wait 5000". The step is
    // recorded before the hook runs, hence anything the hook causes comes after it in the list.
    void WaitKeepingMessages(int ms) override {
        r_.steps.push_back("wait " + std::to_string(ms));
        // Calling an empty std::function throws std::bad_function_call, so tests that set no hook
        // depend on this check.
        if (during_wait) during_wait();
    }
    std::function<void()> during_wait;  // what the wait's message loop runs
    void DisableTimers() override { r_.add("timers off"); }
    void Logout() override { r_.add("logout"); }
    void DisableApplication() override { r_.add("application off"); }
    void CloseHiddenMainForm() override { r_.add("close hidden form"); }
    // An exception_ptr gives no direct access to what it holds, so it is thrown again to reach the
    // text: runtime_error("Access denied") becomes "failure shown: Access denied". The catch takes
    // std::exception and its descendants, so a fake that fails has to throw one of those.
    void ReportFailure(std::exception_ptr failure) override {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            r_.steps.push_back(std::string("failure shown: ") + e.what());
        }
    }

private:
    Recorder& r_;
};

// One object implements all the part interfaces, so calls made through different parts land in the
// same list in their real order. Methods with an empty body leave no step; a test cannot tell from
// the list whether they were called.
class RecordingPieces final : public shell::ProgramLog,
                              public shell::SettingsPart,
                              public shell::DownloadPart,
                              public shell::QuotesPart,
                              public shell::StubPart,
                              public shell::FastDownloadPart,
                              public shell::SecondSourcePart,
                              public shell::ExportsPart,
                              public shell::NewsPart,
                              public shell::SelfUpdatePart {
public:
    explicit RecordingPieces(Recorder& r) : r_(r) {}
    // With these defaults a close has no settings to save, while a stub counts as running and gets
    // its "close stub" step unless the stub itself asked for the close.
    bool changed = false, stub = true;
    bool fail_feed_server_stop = false, fail_save = false;
    // Values() returns a reference to this field, so an option set here before FormShow is what
    // the lifecycle sees.
    shell::Options values;

    void Log(const std::string& line) override { r_.steps.push_back("log " + line); }
    void ApplyCommandLine() override { r_.add("command line"); }
    void ReloadOptions() override { r_.add("settings"); }
    // Answers without a step, as StubRunning does, so how often the lifecycle asks makes no
    // difference to the expected lists.
    bool SettingsChanged() override { return changed; }
    void SaveSettings() override {
        // Recorded before the throw, so a failed save still has its place in the list and a test
        // can look at the step right after it.
        r_.add("save settings");
        if (fail_save) throw std::runtime_error("Access denied");
    }
    void ShowOptionsDialog() override {}
    bool OptionsDialogVisible() override { return false; }
    const shell::Options& Values() const override { return values; }
    std::string SourceOfDirectory(const std::string&) override { return ""; }
    std::string ItemHint(const std::string& name) override { return name; }
    void Start() override {}
    void Stop() override { r_.add("worker stop"); }
    void ScheduleTick() override {}
    void DeadlineTick() override {}
    bool FolderOpen() override { return false; }
    void CloseFolder() override { r_.add("close folder"); }
    bool UpdateDescription(const std::string&) override { return false; }
    void CompactFolder(const std::string&) override {}
    void StartFeedServer() override { r_.add("feed server"); }
    void StopFeedServer() override {
        // Thrown before recording, so a failing stop leaves no "feed server off" step.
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
    void RefreshItems() override {}
    void SetOmegaOptions(bool) override { r_.add("omega set-up"); }
    void CheckOmegaPrerequisites() override { r_.add("omega prerequisites"); }
    void RegisterEnsignSymbols() override { r_.add("ensign symbols"); }
    void EnsureTradingSolutionsExchange() override { r_.add("tradingsolutions exchange"); }
    void OmegaExportCommand(bool) override {}
    void RepeatOmegaExport() override {}
    void RunOmegaExport() override {}
    void RefreshTradingSolutions() override {}
    void ObtainEnsignValues() override {}
    void OpenArchive() override { r_.add("news archive"); }
    void LoadGroups() override { r_.add("news groups"); }
    void CompactArchive() override { r_.add("news compacted"); }
    void ShowNewsWindow(bool) override {}
    void EnableOptions(bool) override {}
    void QuietUpdateCheck() override { r_.add("update check"); }

private:
    Recorder& r_;
};

// Every piece is the recorder's.
struct Program {
    // Declared first: members are built in this order and destroyed in reverse, so the recorder
    // exists for as long as the two fakes that refer to it.
    Recorder recorder;
    RecordingHost host{recorder};
    RecordingPieces pieces{recorder};
    shell::DorvStatus status;

    // Filled by position: the same object in each of the nine part slots, then the status. The
    // lifecycle works on this Program's own pieces and status, so the Program has to be declared
    // before the lifecycle and outlive it.
    shell::DorvParts parts() {
        return {pieces, pieces, pieces, pieces, pieces, pieces, pieces, pieces, pieces, status};
    }
    Steps& steps() { return recorder.steps; }
};

// The expected list fixes the whole start-up order: the splash closes before the random seed, the
// feed server and the news archive have their turn, and the controls are refreshed last. The
// second round makes three calls and leaves just two refreshes, so none of the one-time steps may
// run again.
TEST(Lifecycle, FirstShowAndActivationRunOnceInTheirOrder) {
    Program p;
    p.pieces.values.Set(shell::option::TradingSol, true);
    shell::DorvLifecycle life(p.host, p.parts());
    life.FormShow();
    life.FormActivate();
    EXPECT_EQ(p.steps(), (Steps{"splash", "command line", "settings", "grid", "update check", "omega set-up",
                                "ensign symbols", "tradingsolutions exchange", "close splash", "seed", "feed server",
                                "start stub", "news archive", "news groups", "quote and news windows", "dde items",
                                "controls"}));
    // Drops the seventeen steps of the first round, so the next comparison sees what the repeated
    // calls add.
    p.steps().clear();
    life.FormShow();
    life.FormActivate();
    life.FormActivate();
    EXPECT_EQ(p.steps(), (Steps{"controls", "controls"}));
}

// FormShow alone has to reach the check; no activation follows. The option is set before the show,
// since the first test, without it, expects no "omega prerequisites" step.
TEST(Lifecycle, TheAutomaticOmegaExportIsCheckedAfterTheSplashCloses) {
    Program p;
    p.pieces.values.Set(shell::option::EnableOmegaExport, true);
    shell::DorvLifecycle life(p.host, p.parts());
    life.FormShow();
    const auto at = [&](const char* step) { return std::find(p.steps().begin(), p.steps().end(), step); };
    // find gives end() for a missing step, and end() compares greater than the position of any
    // step. Without this check the comparison below would pass even if the prerequisites were
    // never looked at.
    ASSERT_NE(at("omega prerequisites"), p.steps().end());
    EXPECT_LT(at("close splash"), at("omega prerequisites"));
}

// Shows the splash as the program does: the message loop runs, and an activation of
// the main window comes while the first show is still at work.
class ActivatingHost final : public shell::LifecycleHost {
public:
    explicit ActivatingHost(Recorder& r) : r_(r) {}
    // The host has to exist before the lifecycle that takes it, so this pointer is filled in
    // afterwards. It must be set before FormShow, because ShowSplash uses it unchecked.
    shell::DorvLifecycle* life = nullptr;
    void ShowSplash() override { life->FormActivate(); }
    void CloseSplash() override {}
    void SetUpGrid() override {}
    // This and RefreshControls are the host's recorded steps here; the others, "settings" among
    // them, come from the Program's pieces.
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
    void ReportFailure(std::exception_ptr) override {}

private:
    Recorder& r_;
};

// The activation arrives from inside ShowSplash, the first step of the show. Run on the spot, it
// would put "seed" ahead of "settings". The test makes no FormActivate call of its own, so the
// show has to carry out the postponed activation at its end: "seed" appears once and "controls" is
// last.
TEST(Lifecycle, AnActivationDuringTheFirstShowWaitsForItsEnd) {
    Program p;
    ActivatingHost host(p.recorder);
    shell::DorvLifecycle life(host, p.parts());
    host.life = &life;
    life.FormShow();
    const Steps& s = p.steps();
    const auto at = [&](const char* step) { return std::find(s.begin(), s.end(), step); };
    ASSERT_NE(at("seed"), s.end());
    EXPECT_LT(at("settings"), at("seed"));
    EXPECT_EQ(s.back(), "controls");
    EXPECT_EQ(std::count(s.begin(), s.end(), "seed"), 1);
}

// The question has to come before anything is shut down: after a no, "confirm" is the sole step
// and CloseQuery returns false.
TEST(Lifecycle, NoToTheCloseQuestionLeavesEverythingRunning) {
    Program p;
    p.host.confirm = false;
    shell::DorvLifecycle life(p.host, p.parts());
    EXPECT_FALSE(life.CloseQuery());
    EXPECT_EQ(p.steps(), (Steps{"confirm"}));
}

// The first row is a close by the user with changed settings and a fast download running, so it
// has the question, the save and the steps from "terminate window" to "close terminate window". In
// the second the stub asked through DisableAutoCloseReceived before CloseQuery: "confirm" and
// "close stub" are missing although the stub still counts as running, and with nothing changed and
// no worker the save and the wait drop out too.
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
        // Built anew for each row, so steps, status and the stub's request do not carry over.
        Program p;
        p.pieces.changed = c.changed;
        p.status.SetFastDownloadRunning(c.worker);
        shell::DorvLifecycle life(p.host, p.parts());
        if (c.stub_asked) life.DisableAutoCloseReceived();
        EXPECT_TRUE(life.CloseQuery());
        EXPECT_EQ(p.steps(), c.steps);
    }
}

// Once the close is allowed no road takes the folders: a fast download asked for while the
// close waits for the worker does not start. No to the close question leaves them free.
TEST(Lifecycle, NoRoadTakesTheFoldersOnceTheCloseIsAllowed) {
    Program p;
    // Marks a worker as running so that the close reaches its wait, which is where the hook below
    // is called.
    p.status.SetFastDownloadRunning(true);
    // Starts as true, so the test also fails if the hook never runs.
    bool taken = true;
    p.host.during_wait = [&] { taken = p.status.Folders().Take(shell::FolderRoad::FastDownload); };
    shell::DorvLifecycle life(p.host, p.parts());
    EXPECT_TRUE(life.CloseQuery());
    EXPECT_FALSE(taken) << "a fast download began during the close's wait";

    // The other half of the rule: after a no, Take has to succeed, so a refused close may not
    // leave the folders held.
    Program kept;
    kept.host.confirm = false;
    shell::DorvLifecycle kept_life(kept.host, kept.parts());
    EXPECT_FALSE(kept_life.CloseQuery());
    EXPECT_TRUE(kept.status.Folders().Take(shell::FolderRoad::FastDownload));
}

// Settings that cannot be saved (the registry refuses them) are reported, and the close
// goes on to its end.
TEST(Lifecycle, AFailedSaveOfTheSettingsIsShownAndTheCloseGoesOn) {
    Program p;
    p.pieces.changed = true;
    p.pieces.fail_save = true;
    shell::DorvLifecycle life(p.host, p.parts());
    EXPECT_TRUE(life.CloseQuery());
    const Steps& s = p.steps();
    const auto saved = std::find(s.begin(), s.end(), "save settings");
    ASSERT_NE(saved, s.end());
    // The failed save must not be the last step; this is checked first because reading through
    // end() is undefined.
    ASSERT_NE(saved + 1, s.end());
    EXPECT_EQ(*(saved + 1), "failure shown: Access denied");
    EXPECT_EQ(s.back(), "close hidden form");
}

// The feed server is stopped after the settings are saved and before the logout, as the full order
// above shows. Finding "logout" and the final "close hidden form" therefore proves that the
// exception did not cut off the steps behind it.
TEST(Lifecycle, AFailingStepAfterTheCloseIsAllowedDoesNotStopTheRest) {
    Program p;
    p.pieces.fail_feed_server_stop = true;
    shell::DorvLifecycle life(p.host, p.parts());
    EXPECT_TRUE(life.CloseQuery());
    EXPECT_EQ(p.steps().back(), "close hidden form");
    EXPECT_NE(std::find(p.steps().begin(), p.steps().end(), "logout"), p.steps().end());
}

}  // namespace
