// Vantor.exe as the main program starts it, beside the stand-in GlobalServer: the run
// deletes the range and imports the archives, the window closes itself; an unattended
// run that fails its checks closes without a box; Stop during a wait ends the run.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "fake_gs_process.h"
#include "fw/win32/wide.h"
#include "sample_folder.h"
#include "vantor/omz.h"

namespace vantor {
namespace {

using testing::count_lines;
using testing::FakeGlobalServerProcess;
using testing::in_order;

void write_file(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(file);
}

void set_user_value(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
    HKEY handle = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr);
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
}

std::wstring user_value(const wchar_t* key, const wchar_t* name) {
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return {};
    return buffer;
}

class VantorProcess {
public:
    explicit VantorProcess(const std::wstring& args) {
        std::wstring command = L"\"" + testing::built_program("VANTOR_EXE") + L"\" " + args;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_);
    }
    ~VantorProcess() {
        if (!process_.hProcess) return;
        if (HWND w = window()) PostMessageW(w, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 1);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }
    bool wait_exit(DWORD ms) { return WaitForSingleObject(process_.hProcess, ms) == WAIT_OBJECT_0; }
    HWND window() const {
        HWND found = nullptr;
        for (HWND w = FindWindowW(L"TVantorWnd", nullptr); w; w = FindWindowExW(nullptr, w, L"TVantorWnd", nullptr)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == process_.dwProcessId) found = w;
        }
        return found;
    }
    // The start button, whatever its caption.
    HWND start_button() const {
        HWND w = window();
        return w ? GetDlgItem(w, 1) : nullptr;
    }

private:
    PROCESS_INFORMATION process_{};
};

std::wstring text_of(HWND w) {
    wchar_t text[256] = {};
    GetWindowTextW(w, text, 256);
    return text;
}

template <typename Done>
bool wait_for(Done done, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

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
        set_user_value(L"SOFTWARE\\Kavro\\Dorv4", L"MSPath", ms_);
    }
    std::string out() const { return fw::win32::narrow(out_); }
    std::wstring folder_, ms_, out_;
};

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
