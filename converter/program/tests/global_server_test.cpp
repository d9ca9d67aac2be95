/*
 * Drives GlobalServerAutomation through its import and deletion dialogs against FakeGlobalServer,
 * which records what each window receives as a line of text and keeps its own clock in now_ms. A
 * test sets the fake's flags, calls SmartImport or DeleteServerData, then reads the result, the
 * log, the typed texts and the windows that were closed. Order matters in most dialogs, so the
 * logs are compared as sequences with in_order(). Several tests also check that the main window is
 * still open at the end.
 */
#include "vantor/global_server.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_global_server.h"

namespace vantor {
namespace {

using testing::FakeGlobalServer;

// Compares whole lines, arguments included, so a line that differs in one number doesn't count.
bool has(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

// The lines of `wanted` appear in the log in this order (others may stand between).
bool in_order(const std::vector<std::string>& log, const std::vector<std::string>& wanted) {
    // Index of the next wanted line. A log line moves it by one step at most, so a line wanted
    // twice must also be logged twice, as with the wizard's repeated "command 12324". Once all are
    // matched, the size check keeps wanted[at] within bounds.
    size_t at = 0;
    for (const std::string& line : log)
        if (at < wanted.size() && line == wanted[at]) ++at;
    return at == wanted.size();
}

TEST(GlobalServerImport, ImportsEveryArchiveInOnePassOfTheWizard) {
    // The same steps are expected under both language settings. The fake is made anew for each, so
    // its log and clock start afresh.
    for (bool russian : {false, true}) {
        FakeGlobalServer gs;
        gs.russian = russian;
        gs.existing_files = {"c:\\omz\\d0104", "c:\\omz\\d0105"};
        // The second argument is the query that asks whether to stop; with nullptr nothing stops
        // the import.
        GlobalServerAutomation automation(gs, nullptr);
        EXPECT_EQ(automation.SmartImport({"c:\\omz\\d0104", "c:\\omz\\d0105"}), ImportResult::Success) << russian;
        EXPECT_EQ(gs.typed_files, (std::vector<std::string>{"c:\\omz\\d0104", "c:\\omz\\d0105"}));
        // Both files are added on the same wizard page before the wizard moves on, so two archives
        // need one pass and not two.
        EXPECT_TRUE(in_order(gs.log, {
            "main syscommand 61728", "main msg6 1",                       // restore, activate
            "main syskeydown 18", "main syskeydown 70", "main syskeyup 70", "main keyup 18",
            "main keydown 73", "main keyup 73", "main keydown 86", "main keyup 86",  // Alt+F, I, V
            "import-page command 5109", "file-box settext c:\\omz\\d0104", "file-dialog command 1",
            "import-page command 5109", "file-box settext c:\\omz\\d0105", "file-dialog command 1",
            "import-wizard command 12324",
            "in-portfolio msg241 0", "selected-portfolio msg241 0", "show-group command 5355",
            "import-wizard command 12324", "import-wizard command 12324", "import-wizard command 12325",
            "message close 0", "main syscommand 61472"}))  // the closing message, then minimised
            << russian;
        EXPECT_FALSE(gs.closed("main"));
        EXPECT_FALSE(gs.closed("stranger"));
        // The first file dialog is given five seconds before its box is filled.
        EXPECT_GE(gs.now_ms, 5000);
    }
}

TEST(GlobalServerImport, NothingToImportOrNoGlobalServerSucceedsAtOnce) {
    // An empty list succeeds without a single message to GlobalServer.
    FakeGlobalServer gs;
    GlobalServerAutomation automation(gs, nullptr);
    EXPECT_EQ(automation.SmartImport({}), ImportResult::Success);
    EXPECT_TRUE(gs.log.empty());

    // With no top-level windows there is no GlobalServer to drive. Import and deletion both treat
    // that as success, so a machine without it doesn't end in an error.
    struct NoWindows : FakeGlobalServer {
        std::vector<WindowHandle> TopLevelWindows() override { return {}; }
    } none;
    GlobalServerAutomation idle(none, nullptr);
    EXPECT_EQ(idle.SmartImport({"c:\\omz\\d0104"}), ImportResult::Success);
    EXPECT_EQ(idle.DeleteServerData(0, 1), ImportResult::Success);
    EXPECT_TRUE(none.log.empty());
}

TEST(GlobalServerImport, AMissingFileClosesTheErrorBoxTheDialogAndTheWizard) {
    FakeGlobalServer gs;
    // Only the first file exists, so the failure comes when the second is entered.
    gs.existing_files = {"c:\\omz\\d0104"};
    GlobalServerAutomation automation(gs, nullptr);
    EXPECT_EQ(automation.SmartImport({"c:\\omz\\d0104", "c:\\omz\\missing"}), ImportResult::Failed);
    // Windows are closed from the innermost outwards: the error box, the file dialog it belongs
    // to, then the wizard. As the wizard never moved on, the first file isn't imported either,
    // although it was accepted.
    EXPECT_TRUE(in_order(gs.log, {"error-box close 0", "file-dialog close 0", "import-wizard close 0"}));
    EXPECT_FALSE(has(gs.log, "import-wizard command 12324"));
    EXPECT_FALSE(gs.closed("main"));
}

TEST(GlobalServerImport, AProgressWindowThatNeverGoesEndsTheImport) {
    FakeGlobalServer gs;
    gs.existing_files = {"a"};
    gs.never_close_progress = true;
    GlobalServerAutomation automation(gs, nullptr);
    GlobalServerAutomation::Polls polls;
    // Limits the wait for the progress window to go. When the limit is reached, the import closes
    // that window, then the wizard, and reports failure.
    polls.progress_goes = 20;
    automation.SetPolls(polls);
    EXPECT_EQ(automation.SmartImport({"a"}), ImportResult::Failed);
    EXPECT_TRUE(in_order(gs.log, {"reading close 0", "import-wizard close 0"}));
}

TEST(GlobalServerImport, AStopDuringAPollClosesTheWizardAndEndsAtOnce) {
    FakeGlobalServer gs;
    gs.existing_files = {"a"};
    gs.never_close_progress = true;
    // Negative until the progress window is first seen; the stop is then set 300 ms later on the
    // fake's clock. That places it in the middle of the wait, not before the import starts.
    long long stop_at = -1;
    GlobalServerAutomation automation(gs, [&] {
        if (stop_at < 0 && gs.find("reading")) stop_at = gs.now_ms + 300;
        return stop_at >= 0 && gs.now_ms >= stop_at;
    });
    EXPECT_EQ(automation.SmartImport({"a"}), ImportResult::Stopped);
    EXPECT_TRUE(gs.closed("import-wizard"));
    // The stop must take effect within 100 ms, so the wait has to ask the query between short
    // sleeps.
    EXPECT_LE(gs.now_ms - stop_at, 100);
}

TEST(GlobalServerDelete, TypesTheRangeIntoTheWizardsFields) {
    FakeGlobalServer gs;
    GlobalServerAutomation automation(gs, nullptr);
    // Single-digit parts show the zero padding: 2 April 2001, 7:05:09 is typed as "04022001" and
    // "070509". The fields are both dates first, then both times.
    fw::DateTime from = fw::EncodeDate(2001, 4, 2) + fw::EncodeTime(7, 5, 9);
    fw::DateTime to = fw::EncodeDate(2001, 12, 31) + fw::EncodeTime(23, 0, 0);
    EXPECT_EQ(automation.DeleteServerData(from, to), ImportResult::Success);
    EXPECT_EQ(gs.typed_fields[0], "04022001");
    EXPECT_EQ(gs.typed_fields[1], "12312001");
    EXPECT_EQ(gs.typed_fields[2], "070509");
    EXPECT_EQ(gs.typed_fields[3], "230000");
    EXPECT_TRUE(in_order(gs.log, {
        "filter msg334 0", "filter command 66536",            // first entry, selection changed
        "main syskeydown 69", "main keydown 65",               // Alt+E, A
        "main syskeydown 70", "main keydown 68",               // Alt+F, D
        "from-date focus", "from-date keydown 39", "to-date focus", "from-time focus", "to-time focus",
        "delete-wizard command 12324", "delete-wizard command 12325", "message close 0"}));
    EXPECT_FALSE(gs.closed("main"));
}

TEST(GlobalServerDelete, AMissingProgressWindowGoesStraightOnToTheClosingMessage) {
    FakeGlobalServer gs;
    // No progress window appears at all, which must not be taken for a failure: the closing
    // message still follows and is closed.
    gs.deletion_progress = false;
    GlobalServerAutomation automation(gs, nullptr);
    EXPECT_EQ(automation.DeleteServerData(fw::EncodeDate(2001, 4, 1), fw::EncodeDate(2001, 4, 30)),
              ImportResult::Success);
    EXPECT_TRUE(gs.closed("message"));
    // GlobalServer's main window bears the closing message's caption too.
    EXPECT_FALSE(gs.closed("main"));
}

TEST(GlobalServerDelete, NoClosingMessageFailsWithoutClosingGlobalServer) {
    FakeGlobalServer gs;
    // The progress window stays, so the closing message never comes. After the shortened wait the
    // deletion closes the progress window and its wizard and reports failure, but must leave the
    // main window alone.
    gs.never_close_progress = true;
    GlobalServerAutomation automation(gs, nullptr);
    GlobalServerAutomation::Polls polls;
    polls.progress_goes = 5;
    automation.SetPolls(polls);
    EXPECT_EQ(automation.DeleteServerData(0, 1), ImportResult::Failed);
    EXPECT_TRUE(gs.closed("deleting"));
    EXPECT_TRUE(gs.closed("delete-wizard"));
    EXPECT_FALSE(gs.closed("main"));
}

}  // namespace
}  // namespace vantor
