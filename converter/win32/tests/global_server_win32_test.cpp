// The wizard automation over the real window API against the stand-in GlobalServer,
// a program of its own: windows found across processes, messages posted and sent, the
// file dialog fed, progress windows waited on.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>

#include "fake_gs_process.h"
#include "vantor/global_server.h"
#include "vantor/win32/window_api_win32.h"

namespace vantor {
namespace {

using testing::count_lines;
using testing::FakeGlobalServerProcess;
using testing::in_order;

class GlobalServerWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = testing::temp_folder(L"vantor-gs-");
        // Both files are empty. The missing-file test counts on d0199 not being among them.
        for (const wchar_t* name : {L"d0104.omz", L"i010412.omz"}) {
            HANDLE file = CreateFileW((folder_ + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            CloseHandle(file);
        }
    }
    // Adds no extension: file("d0104") stays without .omz, and the import test expects that same
    // text in the file box.
    std::string file(const char* name) const { return fw::win32::narrow(folder_) + name; }
    GlobalServerAutomation automation(std::function<bool()> stop = nullptr) {
        GlobalServerAutomation a(windows_, std::move(stop));
        a.SetFirstFileDialogPause(200);
        return a;
    }
    std::wstring folder_;
    win32::Win32WindowApi windows_;
};

TEST_F(GlobalServerWin32, ImportsTheArchivesThroughTheWizard) {
    // Each pass starts a new process with a new log file, so the second language can't pass on
    // lines left by the first.
    for (const wchar_t* language : {L"", L"--russian"}) {
        FakeGlobalServerProcess gs(folder_, language);
        ASSERT_NE(gs.main(), nullptr);
        auto a = automation();
        EXPECT_EQ(a.MainWindow(), reinterpret_cast<WindowHandle>(gs.main()));
        EXPECT_EQ(a.SmartImport({file("d0104"), file("i010412.omz")}), ImportResult::Success);
        // Each entry is the start of a log line, and other lines may stand between them. A log
        // line satisfies one entry at most, so the repeated 5109 command has to arrive once per
        // archive, each time followed by that archive's name.
        const std::vector<std::string> wanted{"main WM_SYSCOMMAND 61728", "main WM_ACTIVATE 1",
                                   "main WM_SYSKEYDOWN 18 20380001", "main WM_SYSKEYDOWN 70 20210001",
                                   "main WM_SYSKEYUP 70 f0210001", "main WM_KEYUP 18 d0380001",
                                   "main WM_KEYDOWN 73 10170001", "main WM_KEYUP 73 d0170001",
                                   "main WM_KEYDOWN 86 102f0001", "main WM_KEYUP 86 d02f0001",
                                   "import-page WM_COMMAND 5109", "file-box WM_SETTEXT 0 " + file("d0104"),
                                   "file-box EM_SETMODIFY 1", "file-dialog WM_COMMAND 1",
                                   "import-page WM_COMMAND 5109", "file-box WM_SETTEXT 0 " + file("i010412.omz"),
                                   "import-wizard WM_COMMAND 12324", "in-portfolio BM_SETCHECK 0",
                                   "selected-portfolio BM_SETCHECK 0", "import-page WM_COMMAND 5355",
                                   "import-wizard WM_COMMAND 12324", "import-wizard WM_COMMAND 12324",
                                   "import-wizard WM_COMMAND 12325", "message WM_CLOSE", "main WM_SYSCOMMAND 61472"};
        std::vector<std::string> log = testing::log_with(gs, wanted);
        EXPECT_TRUE(in_order(log, wanted))
            << testing::joined(log);
        // in_order passes over lines it does not look for, so a message that must not arrive needs
        // a count of its own. The message box is closed, the main window never.
        EXPECT_EQ(count_lines(log, "main WM_CLOSE"), 0u);
        EXPECT_TRUE(gs.running());
    }
}

TEST_F(GlobalServerWin32, AMissingFileClosesTheErrorBoxTheDialogAndTheWizard) {
    FakeGlobalServerProcess gs(folder_);
    ASSERT_NE(gs.main(), nullptr);
    auto a = automation();
    EXPECT_EQ(a.SmartImport({file("d0104"), file("d0199")}), ImportResult::Failed);
    // The windows close from the innermost out: the error box, the file dialog that raised it,
    // then the wizard.
    const std::vector<std::string> wanted{"error-box WM_CLOSE", "file-dialog WM_CLOSE", "import-wizard WM_CLOSE"};
    std::vector<std::string> log = testing::log_with(gs, wanted);
    EXPECT_TRUE(in_order(log, wanted))
        << testing::joined(log);
    // In a successful import this command comes only after the last file name, so none here means
    // the wizard never went past its file page.
    EXPECT_EQ(count_lines(log, "import-wizard WM_COMMAND 12324"), 0u);
    EXPECT_TRUE(gs.running());
}

TEST_F(GlobalServerWin32, DeletesTheRangeWithOrWithoutAProgressWindow) {
    // The same messages and the same Success are expected in both modes, so the automation can't
    // depend on seeing a progress window.
    for (const wchar_t* mode : {L"", L"--fail no-delete-progress"}) {
        FakeGlobalServerProcess gs(folder_, mode);
        ASSERT_NE(gs.main(), nullptr);
        auto a = automation();
        // A DateTime counts days with the time as a fraction, so adding the two gives 30.04.2001
        // 23:59.
        fw::DateTime from = fw::EncodeDate(2001, 4, 2), to = fw::EncodeDate(2001, 4, 30) + fw::EncodeTime(23, 59, 0);
        EXPECT_EQ(a.DeleteServerData(from, to), ImportResult::Success);
        // CB_SETCURSEL raises no selection notice by itself, so a WM_COMMAND has to follow it.
        // Digit keys are character codes: 48 and 52 type "04", the month, before the right arrow
        // (39) moves on to the day; 53 and 57 type the "59" of 23:59.
        const std::vector<std::string> wanted{"filter CB_SETCURSEL 0", "filter WM_COMMAND 66536",
                                   "main WM_SYSKEYDOWN 69", "main WM_KEYDOWN 65", "main WM_SYSKEYDOWN 70",
                                   "main WM_KEYDOWN 68", "from-date WM_KEYDOWN 48 20001", "from-date WM_KEYDOWN 52 30001",
                                   "from-date WM_KEYDOWN 39 94d0001", "to-time WM_KEYDOWN 53 20001",
                                   "to-time WM_KEYDOWN 57 30001", "delete-wizard WM_COMMAND 12324",
                                   "delete-wizard WM_COMMAND 12325", "message WM_CLOSE"};
        std::vector<std::string> log = testing::log_with(gs, wanted);
        EXPECT_TRUE(in_order(log, wanted))
            << testing::joined(log);
        EXPECT_EQ(count_lines(log, "main WM_CLOSE"), 0u);
    }
}

TEST_F(GlobalServerWin32, StopDuringAPollEndsWithinASecond) {
    FakeGlobalServerProcess gs(folder_, L"--fail stuck-progress");
    ASSERT_NE(gs.main(), nullptr);
    std::atomic<bool> stop{false};
    auto started = std::chrono::steady_clock::now();
    // Moved forward once the progress window is seen, so the time taken to start the import is not
    // measured.
    auto stop_at = started;
    auto a = automation([&] {
        // The automation calls this while it waits. Testing `stop` first records the moment only
        // once; later calls just repeat the answer true.
        if (!stop && FindWindowW(nullptr, L"Reading available symbols")) {
            stop = true;
            stop_at = std::chrono::steady_clock::now();
        }
        return stop.load();
    });
    EXPECT_EQ(a.SmartImport({file("d0104")}), ImportResult::Stopped);
    auto took = std::chrono::steady_clock::now() - stop_at;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1000);
    std::vector<std::string> log = testing::log_with(gs, {"import-wizard WM_CLOSE"});
    // log_with returns at the first close it finds; the count then checks that the wizard was not
    // closed twice.
    EXPECT_EQ(count_lines(log, "import-wizard WM_CLOSE"), 1u) << testing::joined(log);
}

}  // namespace
}  // namespace vantor
