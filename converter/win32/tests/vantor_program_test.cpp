// Vantor.exe as the main program starts it, beside the stand-in GlobalServer: the run
// deletes the range and imports the archives, the window closes itself; an unattended
// run that fails its checks closes without a box; Stop during a wait ends the run.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <windows.h>

#include <chrono>
#include <string>

#include "fake_gs_process.h"
#include "fw/testing/win32/registry_values.h"
#include "fw/testing/win32/window_driver.h"
#include "fw/win32/wide.h"
#include "sample_folder.h"
#include "vantor/omz.h"

namespace vantor {
namespace {

using testing::count_lines;
using testing::FakeGlobalServerProcess;
using testing::in_order;

using fw::testing::win32::set_user_value;
using fw::testing::win32::user_value;
using fw::testing::win32::wait_for;

void write_file(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << fw::win32::narrow(path);
    CloseHandle(file);
}

// Vantor.exe with a command line; asked to close at the end of the test, ended when it
// does not.
class VantorProcess : public fw::testing::win32::ProgramRun {
public:
    explicit VantorProcess(const std::wstring& args)
        : ProgramRun(testing::built_program("VANTOR_EXE"), args, L"", {L"TVantorWnd", 10000}) {}
    bool wait_exit(DWORD ms) const { return ended(ms); }
    HWND window() const { return ProgramRun::window(L"TVantorWnd"); }
    // The start button, whatever its caption.
    HWND start_button() const {
        HWND w = window();
        return w ? GetDlgItem(w, 1) : nullptr;
    }
};

std::wstring text_of(HWND w) { return fw::win32::widen(fw::testing::win32::text_of(w)); }

class VantorProgram : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = testing::temp_folder(L"vantor-exe-");
        ms_ = folder_ + L"ms\\";
        out_ = folder_ + L"omz";
        CreateDirectoryW(ms_.c_str(), nullptr);
        write_file(ms_ + L"MASTER");
        write_file(ms_ + L"EMASTER");
        CreateDirectoryW(out_.c_str(), nullptr);
        CreateDirectoryW((out_ + L"\\2001_04").c_str(), nullptr);
        write_file(out_ + L"\\d0104.omz");
        write_file(out_ + L"\\2001_04\\i010412.omz");
        ASSERT_TRUE(set_user_value(L"SOFTWARE\\Kavro\\Dorv4", L"MSPath", ms_));
    }
    std::string out() const { return fw::win32::narrow(out_); }
    std::wstring folder_, ms_, out_;
};

// The helpers above report what they could not do: a run that never started, or a
// setting that never reached the registry, must fail the test rather than pass it unseen.
TEST(VantorProgramHelpers, AStartOrARegistryWriteThatFailsIsAFailure) {
    EXPECT_NONFATAL_FAILURE(fw::testing::win32::ProgramRun run(L"Z:\\no such folder\\Vantor.exe"), "did not start");
    const std::wstring too_long(300, L'k');  // a key name is at most 255 characters
    EXPECT_FALSE(set_user_value((L"Software\\DorvTests\\" + too_long).c_str(), L"MSPath", L"x"));
    EXPECT_TRUE(set_user_value(L"Software\\DorvTests\\vantor_program_test", L"MSPath", L"x"));
    EXPECT_EQ(user_value(L"Software\\DorvTests\\vantor_program_test", L"MSPath"), L"x");
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\DorvTests\\vantor_program_test");
}

// Started on a desktop that takes no windows (its graphics driver cannot start, as
// before a session's desktop is up), the converter says why on standard error and in its
// log beside it, and ends with 1.
TEST_F(VantorProgram, WithoutADesktopThatTakesWindowsItSaysSoAndEndsWithOne) {
    // The program runs from a folder of its own, so that its log is the test's.
    const std::wstring built = testing::built_program("VANTOR_EXE");
    const std::wstring built_folder = built.substr(0, built.find_last_of(L'\\') + 1);
    const std::wstring exe = folder_ + L"Vantor.exe";
    ASSERT_TRUE(CopyFileW(built.c_str(), exe.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((built_folder + L"IMPLODE.DLL").c_str(), (folder_ + L"IMPLODE.DLL").c_str(), FALSE));

    // A desktop of its own whose graphics driver needs an X display there is none of.
    const std::wstring desktop = L"vantor-no-windows-" + std::to_wstring(GetCurrentProcessId());
    SetEnvironmentVariableW(L"DISPLAY", nullptr);
    PROCESS_INFORMATION explorer{};
    {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        std::wstring command = L"explorer.exe /desktop=" + desktop + L",640x480,x11";
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &explorer));
        CloseHandle(explorer.hThread);
    }
    // The desktop's own process ends with the test.
    struct Ender {
        HANDLE process;
        ~Ender() {
            TerminateProcess(process, 0);
            CloseHandle(process);
        }
    } ender{explorer.hProcess};
    ASSERT_TRUE(wait_for([&] {
        HDESK made = OpenDesktopW(desktop.c_str(), 0, FALSE, GENERIC_READ);
        if (made) CloseDesktop(made);
        return made != nullptr;
    }, 10000));
    // Its window is made (with the driver that cannot start) once the process waits for input.
    WaitForInputIdle(explorer.hProcess, 10000);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.lpDesktop = const_cast<wchar_t*>(desktop.c_str());
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = write_end;
    si.hStdError = write_end;
    PROCESS_INFORMATION pi{};
    std::wstring command = L"\"" + exe + L"\"";
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, folder_.c_str(), &si, &pi));
    CloseHandle(write_end);
    const bool ended = WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(pi.hProcess, 99);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::string said;
    char buffer[512];
    DWORD got = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) said.append(buffer, got);
    CloseHandle(read_end);

    ASSERT_TRUE(ended) << "it waits for something";
    EXPECT_EQ(code, 1u);
    EXPECT_NE(said.find("Omega archive creator cannot start: window creation failed"), std::string::npos) << said;
    HANDLE log = CreateFileW((folder_ + L"vantor.log").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    ASSERT_NE(log, INVALID_HANDLE_VALUE) << "no log";
    std::string logged(4096, '\0');
    ReadFile(log, logged.data(), DWORD(logged.size()), &got, nullptr);
    CloseHandle(log);
    logged.resize(got);
    EXPECT_NE(logged.find("Omega archive creator cannot start: window creation failed"), std::string::npos) << logged;
}

TEST_F(VantorProgram, TheMainProgramsLineDeletesImportsAndCloses) {
    FakeGlobalServerProcess gs(folder_);
    ASSERT_NE(gs.main(), nullptr);
    // The main program's automatic line, without archive creation (the archives are there).
    VantorProcess vantor(L"\"/o:" + out_ + L"\" /m /g /x /s:+ /a:- /i:+ /d:+");
    EXPECT_TRUE(vantor.wait_exit(120000)) << testing::joined(gs.log());
    const std::vector<std::string> wanted{
        "delete-wizard WM_COMMAND 12325", "message WM_CLOSE",
        "file-box WM_SETTEXT 0 " + out() + "\\d0104", "import-wizard WM_COMMAND 12325", "message WM_CLOSE",
        "file-box WM_SETTEXT 0 " + out() + "\\2001_04\\i010412.omz", "import-wizard WM_COMMAND 12325",
        "message WM_CLOSE"};
    std::vector<std::string> log = testing::log_with(gs, wanted);
    EXPECT_TRUE(in_order(log, wanted)) << testing::joined(log);
    // The deletion starts at the newest archive's day: 04/12/2001, typed month first.
    EXPECT_TRUE(in_order(log, {"from-date WM_KEYDOWN 48", "from-date WM_KEYDOWN 52", "from-date WM_KEYDOWN 39",
                               "from-date WM_KEYDOWN 49", "from-date WM_KEYDOWN 50"}));
    EXPECT_EQ(count_lines(log, "main WM_CLOSE"), 0u);
    EXPECT_TRUE(gs.running());
    // The settings of the run are kept for the next one.
    EXPECT_EQ(user_value(L"Software\\Kavro\\Dorv 3.0\\Archive", L"EdtOutput.Text"), out_ + L"\\");
    EXPECT_EQ(user_value(L"Software\\Kavro\\Dorv 3.0\\Archive", L"EdtMsDir.Text"), ms_);
    EXPECT_EQ(user_value(L"Software\\Kavro\\Dorv 3.0\\Archive", L"EdtCreate.Checked"), L"0");
}

TEST_F(VantorProgram, ConvertsAMetaStockFolderIntoArchivesThatUnpack) {
    const std::wstring ms = folder_ + L"market";
    CreateDirectoryW(ms.c_str(), nullptr);
    testing::SampleSpec spec;
    spec.daily = 3;
    spec.daily_bars = 120;
    spec.intraday = 2;
    spec.intraday_bars = 150;
    ASSERT_TRUE(testing::make_sample_folder(fw::win32::narrow(ms), spec));
    const std::wstring omz = folder_ + L"converted";
    VantorProcess vantor(L"\"/m:" + ms + L"\" \"/o:" + omz + L"\" /f:20010401 /t:20010430 /g /x /a:+ /s:- /i:-");
    ASSERT_TRUE(vantor.wait_exit(120000));
    vantor::TOMZCompressor omz_files;
    for (const std::wstring& archive : {omz + L"\\d0104.omz", omz + L"\\2001_04\\i010402.omz"}) {
        const std::wstring unpacked = archive + L".out";
        CreateDirectoryW(unpacked.c_str(), nullptr);
        EXPECT_TRUE(omz_files.OMZUnzip(std::filesystem::path(archive), std::filesystem::path(unpacked)))
            << fw::win32::narrow(archive);
        EXPECT_FALSE(omz_files.Unpacked().empty());
    }
    // Outside the range: no archive of March.
    EXPECT_EQ(GetFileAttributesW((omz + L"\\d0103.omz").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(VantorProgram, AnUnattendedRunWithBadSettingsClosesWithoutABox) {
    VantorProcess vantor(L"\"/m:" + folder_ + L"nothing\" \"/o:" + out_ + L"\" /g /x");
    EXPECT_TRUE(vantor.wait_exit(60000));
}

TEST_F(VantorProgram, StopDuringAWaitEndsTheRunWithinASecond) {
    FakeGlobalServerProcess gs(folder_, L"--fail stuck-progress");
    ASSERT_NE(gs.main(), nullptr);
    VantorProcess vantor(L"\"/o:" + out_ + L"\" /m /g /a:- /i:+ /d:-");
    ASSERT_TRUE(wait_for([] { return FindWindowW(nullptr, L"Reading available symbols") != nullptr; }, 120000));
    HWND button = vantor.start_button();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(text_of(button), L"Stop");
    auto clicked = std::chrono::steady_clock::now();
    PostMessageW(button, BM_CLICK, 0, 0);
    EXPECT_TRUE(wait_for([&] { return text_of(button) == L"&Start"; }, 5000));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked);
    EXPECT_LT(took.count(), 1000);
    std::vector<std::string> log = testing::log_with(gs, {"import-wizard WM_CLOSE"});
    EXPECT_EQ(count_lines(log, "import-wizard WM_CLOSE"), 1u) << testing::joined(log);
    EXPECT_NE(vantor.window(), nullptr);  // no x: the window stays
}

}  // namespace
}  // namespace vantor
