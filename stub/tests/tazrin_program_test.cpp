// Tazrin.exe beside a stand-in Dorv window (tools/fake-dorv): what it starts, from which
// folder, and what it sends when it closes, seen from the stand-in's log.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program_driver.h"

namespace {

using namespace program_driver;
using fw::testing::win32::end_processes_of;
using fw::testing::win32::StartedProgram;
namespace fs = std::filesystem;

constexpr UINT kTrayClose = 1;  // the tray menu's "Close"
const wchar_t* const kHomeKey = L"SOFTWARE\\Kavro\\Dorv4";

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class TazrinProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(built_path("TAZRIN_EXE").empty());
        ASSERT_FALSE(built_path("FAKE_DORV_EXE").empty());
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root_ = fs::path(temp) / (L"tazrin-test-" + std::to_wstring(GetCurrentProcessId()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "stub");
        // The stub runs from a folder of its own, where its log goes.
        fs::copy_file(built_path("TAZRIN_EXE"), stub_exe());
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kHomeKey, L"Home");
    }
    void TearDown() override {
        end_processes_of(L"TTazrinWnd");
        end_processes_of(L"TDorvWnd");
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kHomeKey, L"Home");
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path stub_exe() const { return root_ / "stub" / "Tazrin.exe"; }
    std::string stub_log() const { return read_file(root_ / "stub" / "tazrin.log"); }
    // A stand-in copied to root/relative.
    fs::path install_fake(const std::wstring& relative) const {
        const fs::path program = root_ / relative;
        fs::create_directories(program.parent_path());
        fs::copy_file(built_path("FAKE_DORV_EXE"), program);
        return program;
    }
    static std::string log_of(const fs::path& program) { return read_file(program.wstring() + L".log"); }
    static void set_home(const std::wstring& home) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kHomeKey, L"Home", REG_SZ, home.c_str(),
                                  static_cast<DWORD>((home.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    // Starts the stub and waits for its window.
    static HWND stub_window(const ProgramRun& run) {
        HWND window = nullptr;
        wait_for([&] { return (window = run.window(L"TTazrinWnd")) != nullptr; });
        return window;
    }
    // A stand-in already running, as Dorv would be when the stub starts.
    static HWND running_dorv(const ProgramRun& run) {
        HWND window = nullptr;
        wait_for([&] { return (window = run.window(L"TDorvWnd")) != nullptr; });
        return window;
    }

    fs::path root_;
};

TEST_F(TazrinProgram, ASecondStubEndsAtOnceWithExitCodeZero) {
    ProgramRun first(L"", L"", stub_exe().wstring());
    HWND window = stub_window(first);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(text_of(window), "Tazrin emulator");
    EXPECT_FALSE(IsWindowVisible(window)) << "the stub's window is never shown";

    // A second stub that did not see the first would run on; on a loaded machine its
    // start alone may take seconds.
    ProgramRun second(L"", L"", stub_exe().wstring());
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(second.ended(kProgramWaitMs));
    EXPECT_EQ(second.exit_code(), 0u);
    EXPECT_FALSE(first.ended(0));
    EXPECT_EQ(FindWindowExW(nullptr, window, L"TTazrinWnd", nullptr), nullptr) << "one stub window";
}

TEST_F(TazrinProgram, StartsDorvExeOfTheFolderWithOrWithoutItsBackslash) {
    for (const wchar_t* home : {L"Prog", L"Prog\\"}) {
        SCOPED_TRACE(narrow(home));
        const fs::path dorv = install_fake(L"Prog\\Dorv.exe");
        set_home((root_ / home).wstring());
        {
            ProgramRun run(L"", L"", stub_exe().wstring());
            ASSERT_NE(stub_window(run), nullptr);
            ASSERT_TRUE(wait_for([&] { return FindWindowW(L"TDorvWnd", nullptr) != nullptr; }));
            EXPECT_TRUE(contains(log_of(dorv), "started ")) << log_of(dorv);
            PostMessageW(run.window(L"TTazrinWnd"), WM_COMMAND, kTrayClose, 0);
            EXPECT_TRUE(run.ended(kProgramWaitMs));
            EXPECT_TRUE(wait_for([] { return FindWindowW(L"TDorvWnd", nullptr) == nullptr; }));
        }
        fs::remove_all(root_ / "Prog");
    }
}

TEST_F(TazrinProgram, AFolderWithBlanksStartsItsDorvAndNoOtherProgram) {
    struct Case {
        const wchar_t *folder, *decoy;  // the program an unquoted path would start
    } cases[] = {
        {L"My Prog", L"My.exe"},
        {L"Tools.exe dir", L"Tools.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.folder));
        const fs::path dorv = install_fake(std::wstring(c.folder) + L"\\Dorv.exe");
        const fs::path decoy = install_fake(c.decoy);
        set_home((root_ / c.folder).wstring());
        {
            ProgramRun run(L"", L"", stub_exe().wstring());
            ASSERT_NE(stub_window(run), nullptr);
            ASSERT_TRUE(wait_for([&] { return contains(log_of(dorv), "started "); })) << stub_log();
            HWND dorv_window = nullptr;
            ASSERT_TRUE(wait_for([&] { return (dorv_window = FindWindowW(L"TDorvWnd", nullptr)) != nullptr; }));
            // Its program file can go only once its process has ended, not just its window.
            const StartedProgram started_dorv(dorv_window);
            Sleep(500);  // a wrongly started second program would have logged by now
            EXPECT_EQ(log_of(decoy), "");
            PostMessageW(run.window(L"TTazrinWnd"), WM_COMMAND, kTrayClose, 0);
            EXPECT_TRUE(run.ended(kProgramWaitMs));
        }
        fs::remove_all(root_ / c.folder);
        fs::remove(decoy);
        fs::remove(decoy.wstring() + L".log");
    }
}

TEST_F(TazrinProgram, WithDorvRunningNothingIsStarted) {
    const fs::path running = install_fake(L"Running\\Dorv.exe");
    const fs::path other = install_fake(L"Prog\\Dorv.exe");
    set_home((root_ / "Prog").wstring());
    ProgramRun dorv(L"", L"", running.wstring());
    ASSERT_NE(running_dorv(dorv), nullptr);
    ProgramRun run(L"", L"", stub_exe().wstring());
    ASSERT_NE(stub_window(run), nullptr);
    Sleep(2500);  // the start waits a second before it creates the process
    EXPECT_EQ(log_of(other), "");
    EXPECT_EQ(log_of(running), "started " + running.string() + "\n") << "the running one is not touched";
}

TEST_F(TazrinProgram, TrayCloseSendsTheMessageThenWmCloseAndEnds) {
    const fs::path program = install_fake(L"Running\\Dorv.exe");
    ProgramRun dorv(L"", L"", program.wstring());
    ASSERT_NE(running_dorv(dorv), nullptr);
    ProgramRun run(L"", L"", stub_exe().wstring());
    HWND stub = stub_window(run);
    ASSERT_NE(stub, nullptr);
    PostMessageW(stub, WM_COMMAND, kTrayClose, 0);
    ASSERT_TRUE(run.ended(kProgramWaitMs));
    EXPECT_EQ(run.exit_code(), 0u);
    ASSERT_TRUE(dorv.ended(kProgramWaitMs));
    EXPECT_EQ(log_of(program), "started " + program.string() + "\ngot DorvDisableAutoClose\ngot WM_CLOSE\n");
    EXPECT_EQ(stub_log(), "");
}

TEST_F(TazrinProgram, ADorvThatClosesFirstGetsNothingBack) {
    const fs::path program = install_fake(L"Running\\Dorv.exe");
    ProgramRun dorv(L"", L"", program.wstring());
    HWND dorv_window = running_dorv(dorv);
    ASSERT_NE(dorv_window, nullptr);
    ProgramRun run(L"", L"", stub_exe().wstring());
    ASSERT_NE(stub_window(run), nullptr);
    PostMessageW(dorv_window, WM_CLOSE, 0, 0);
    ASSERT_TRUE(dorv.ended(kProgramWaitMs));
    ASSERT_TRUE(run.ended(kProgramWaitMs)) << "the stub closes when Dorv closes it";
    EXPECT_EQ(run.exit_code(), 0u);
    EXPECT_EQ(log_of(program),
              "started " + program.string() + "\ngot WM_CLOSE\nsent DorvDisableAutoClose\nsent WM_CLOSE\n");
}

TEST_F(TazrinProgram, AHungDorvDoesNotHangTheStub) {
    const fs::path program = install_fake(L"Running\\Dorv.exe");
    ProgramRun dorv(L"--hang", L"", program.wstring());
    ASSERT_NE(running_dorv(dorv), nullptr);
    ProgramRun run(L"", L"", stub_exe().wstring());
    HWND stub = stub_window(run);
    ASSERT_NE(stub, nullptr);
    const ULONGLONG asked = GetTickCount64();
    PostMessageW(stub, WM_COMMAND, kTrayClose, 0);
    ASSERT_TRUE(run.ended(15000)) << "the stub waits for a hung Dorv only as long as its time-out";
    EXPECT_LT(GetTickCount64() - asked, 12000u);
    EXPECT_EQ(run.exit_code(), 0u);
    EXPECT_TRUE(contains(stub_log(), "did not answer in time")) << stub_log();
    EXPECT_FALSE(contains(log_of(program), "got WM_CLOSE")) << "a Dorv that did not take the message is not closed";
}

// A notification area of the test's own: a window of the shell's tray class, in front of
// the system's one, so that the icons programs add come to it. It takes every icon and
// keeps the windows that added one.
class StandInTray {
public:
    StandInTray() {
        WNDCLASSW cls{};
        cls.lpfnWndProc = proc;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = L"Shell_TrayWnd";
        RegisterClassW(&cls);
        window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"Shell_TrayWnd", L"", WS_POPUP, 0, 0, 1, 1,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    ~StandInTray() {
        DestroyWindow(window_);
        UnregisterClassW(L"Shell_TrayWnd", GetModuleHandleW(nullptr));
    }
    // The one a program adding an icon finds.
    bool in_front() const { return window_ != nullptr && FindWindowW(L"Shell_TrayWnd", nullptr) == window_; }
    // Answers the programs meanwhile.
    bool wait_for_icon_of(HWND owner, DWORD ms) {
        const ULONGLONG until = GetTickCount64() + ms;
        while (GetTickCount64() < until) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            if (std::find(added_.begin(), added_.end(), owner) != added_.end()) return true;
            Sleep(20);
        }
        return false;
    }

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<StandInTray*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (message == WM_COPYDATA && self) {
            // The shell's request names the icon's window first; an add is message 0.
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            if (data && data->dwData == NIM_ADD) self->added_.push_back(reinterpret_cast<HWND>(wparam));
            return TRUE;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    HWND window_ = nullptr;
    std::vector<HWND> added_;
};

// Explorer started again makes a new notification area and tells every top-level window
// with the registered "TaskbarCreated": the stub's icon, whose menu is the way to close
// it, goes there again.
TEST_F(TazrinProgram, ItsIconComesBackWhenTheTaskbarIsMadeAgain) {
    ProgramRun run(L"", L"", stub_exe().wstring());
    HWND stub = stub_window(run);
    ASSERT_NE(stub, nullptr);
    {
        StandInTray tray;
        ASSERT_TRUE(tray.in_front());
        PostMessageW(stub, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);  // as Explorer broadcasts it
        EXPECT_TRUE(tray.wait_for_icon_of(stub, kProgramWaitMs));
    }
    // (The stand-in answers only while the test waits for it: it is gone before the stub
    // takes its icon away.)
    PostMessageW(stub, WM_COMMAND, kTrayClose, 0);
    EXPECT_TRUE(run.ended(kProgramWaitMs));
}

}  // namespace
