// Vantor.exe as the main program starts it, beside the stand-in GlobalServer: the run
// deletes the range and imports the archives, the window closes itself; an unattended
// run that fails its checks closes without a box; Stop during a wait ends the run.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fake_gs_process.h"
#include "fw/testing/win32/registry_values.h"
#include "fw/testing/win32/window_driver.h"
#include "fw/text_forms.h"
#include "fw/win32/wide.h"
#include "fw/win32/time_zone.h"
#include "sample_folder.h"
#include "vantor/omz.h"
#include "vantor/time_zones.h"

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
    explicit VantorProcess(const std::wstring& args, const std::wstring& program = testing::built_program("VANTOR_EXE"))
        : ProgramRun(program, args, L"", {L"TVantorWnd", 10000}) {}
    bool wait_exit(DWORD ms) const { return ended(ms); }
    HWND window() const { return ProgramRun::window(L"TVantorWnd"); }
    // The start button, whatever its caption.
    HWND start_button() const {
        HWND w = window();
        return w ? GetDlgItem(w, 1) : nullptr;
    }
    // The status bar's first panel.
    std::string status() const {
        HWND w = window();
        HWND bar = w ? FindWindowExW(w, nullptr, L"msctls_statusbar32", nullptr) : nullptr;
        return bar ? fw::testing::win32::text_of(bar) : std::string();
    }
};

std::string read_text(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A MetaStock folder of daily securities, each with its bars (day, close).
void make_daily_folder(const std::wstring& folder, const std::vector<std::pair<std::string, std::vector<std::pair<fw::DateTime, double>>>>& list) {
    CreateDirectoryW(folder.c_str(), nullptr);
    std::vector<MSSecurity> records;
    for (const auto& security : list) records.push_back(testing::sample_security(security.first, "D1_" + security.first, 'D', 0));
    const std::string path = fw::win32::narrow(folder);
    ASSERT_TRUE(ms_create_directory(path, 100, int(records.size()), records.data()));
    MSDirectory* dir = ms_open_directory(path, 100, "Tests", "tests");
    ASSERT_NE(dir, nullptr);
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::vector<MSBar> bars;
        for (const auto& [day, close] : list[i].second) {
            MSBar b;
            b.time = int32_t(std::llround((day - fw::kUnixEpochDay) * 86400));
            b.open = b.high = b.low = b.close = close;
            b.volume = 100;
            bars.push_back(b);
        }
        ASSERT_EQ(ms_write_bars(dir, &dir->securities[i], bars.data(), int(bars.size())), int(bars.size()));
    }
    ms_close_directory(dir);
}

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
    // A copy of the program in the test's folder, so that its log is the test's.
    std::wstring own_program() const {
        const std::wstring built = testing::built_program("VANTOR_EXE");
        const std::wstring built_folder = built.substr(0, built.find_last_of(L'\\') + 1);
        const std::wstring exe = folder_ + L"Vantor.exe";
        EXPECT_TRUE(CopyFileW(built.c_str(), exe.c_str(), FALSE));
        EXPECT_TRUE(CopyFileW((built_folder + L"IMPLODE.DLL").c_str(), (folder_ + L"IMPLODE.DLL").c_str(), FALSE));
        return exe;
    }
    std::wstring folder_, ms_, out_;
};

// The keys GlobalServer's Delete Data wizard gets for a day of the import range (00:00
// Central European time): its date and time in the machine's local time, as the system
// keeps the machine's zone.
std::vector<std::string> deletion_keys(fw::DateTime cet_day) {
    fw::win32::Win32TimeZone zone;
    outputs::TimeZoneSource* before = outputs::set_time_zone_source(&zone);
    const fw::DateTime local = UtcToLocal(CetToUtc(cet_day));
    outputs::set_time_zone_source(before);
    const fw::DateParts d = fw::DecodeDate(local);
    int hour = 0, minute = 0, second = 0, ms = 0;
    fw::DecodeTime(local, hour, minute, second, ms);
    char date[16], time[8];
    std::snprintf(date, sizeof date, "%02d%02d%04d", d.month, d.day, d.year);
    std::snprintf(time, sizeof time, "%02d", hour);
    std::vector<std::string> keys;
    for (int i = 0; date[i]; ++i) {
        keys.push_back("from-date WM_KEYDOWN " + std::to_string(int(date[i])) + " ");
        if (i == 1 || i == 3) keys.push_back("from-date WM_KEYDOWN 39 ");  // Right arrow
    }
    for (int i = 0; time[i]; ++i) keys.push_back("from-time WM_KEYDOWN " + std::to_string(int(time[i])) + " ");
    return keys;
}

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
    // The deletion starts at the newest archive's day, 12.04.2001 00:00 Central European
    // time, typed month first in the machine's local time.
    EXPECT_TRUE(in_order(log, deletion_keys(fw::EncodeDate(2001, 4, 12)))) << testing::joined(log);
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

// What the archives leave out is in the log beside the program and the run's end says so;
// an archive that cannot be made is an error, after which GlobalServer is not touched.
TEST_F(VantorProgram, TheEndSaysWhatWasLeftOutAndAnArchiveNotMadeIsAnError) {
    const std::wstring program = own_program();
    const std::wstring market = folder_ + L"market";
    make_daily_folder(market, {{"DAY", {{fw::EncodeDate(2001, 4, 2), 10}, {fw::EncodeDate(2001, 5, 2), 11}}},
                               {"BIG", {{fw::EncodeDate(2001, 4, 3), 300000}}}});
    struct Case {
        const char* name;
        const wchar_t* in_the_way;  // a folder where an archive goes
        std::string status, logged;
    };
    const Case cases[] = {
        {"a price that does not fit", nullptr, "Export complete; 1 symbol day left out, see vantor.log.",
         "Skipped BIG 03.04.2001: a price does not fit the import file"},
        {"an archive that cannot be made", L"d0105.omz\\x", "1 archive could not be made, see vantor.log.",
         "Can't create "},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring omz = folder_ + L"converted" + std::to_wstring(++run);
        if (c.in_the_way) ASSERT_EQ(SHCreateDirectoryExW(nullptr, (omz + L"\\" + c.in_the_way).c_str(), nullptr), ERROR_SUCCESS);
        FakeGlobalServerProcess gs(folder_);
        ASSERT_NE(gs.main(), nullptr);
        VantorProcess vantor(L"\"/m:" + market + L"\" \"/o:" + omz + L"\" /f:20010401 /t:20010531 /g /a:+ /s:- /i:+ /d:+",
                             program);
        EXPECT_TRUE(wait_for([&] { return vantor.status() == c.status; }, 120000)) << vantor.status();
        EXPECT_NE(read_text(folder_ + L"vantor.log").find(c.logged), std::string::npos) << read_text(folder_ + L"vantor.log");
        if (c.in_the_way) {
            EXPECT_EQ(GetFileAttributesW((omz + L"\\d0104.omz").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u) << "the other archive is made";
            EXPECT_EQ(count_lines(gs.log(), "delete-wizard"), 0u) << testing::joined(gs.log());
            EXPECT_EQ(count_lines(gs.log(), "import-wizard"), 0u);
        }
    }
}

// The import range dialog asks for two dates, "Date range, from:" and "to:", in the middle
// of the screen wherever the main window stands.
TEST_F(VantorProgram, TheImportRangeDialogAsksForDatesInTheMiddleOfTheScreen) {
    FakeGlobalServerProcess gs(folder_);
    ASSERT_NE(gs.main(), nullptr);
    VantorProcess vantor(L"\"/o:" + out_ + L"\" /m /a:- /i:+");
    HWND button = nullptr;
    ASSERT_TRUE(wait_for([&] { return (button = vantor.start_button()) != nullptr; }, 60000));
    SetWindowPos(vantor.window(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    PostMessageW(button, BM_CLICK, 0, 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(wait_for([&] { return (dialog = FindWindowW(L"TFrmImportRange", nullptr)) != nullptr && IsWindowVisible(dialog); },
                         30000));
    std::vector<std::string> texts;
    for (HWND child : fw::testing::win32::children(dialog)) texts.push_back(fw::testing::win32::text_of(child));
    auto has = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
    EXPECT_TRUE(has("Date range, from:")) << testing::joined(texts);
    EXPECT_TRUE(has("to:"));
    // The dates alone, in the user's short format: the newest archive's day and today.
    const fw::FormatSettings settings = fw::user_format_settings();
    EXPECT_TRUE(has(fw::FormatDateTime(settings.short_date_format, fw::EncodeDate(2001, 4, 12), settings)))
        << testing::joined(texts);
    EXPECT_TRUE(has(fw::FormatDateTime(settings.short_date_format, fw::Date(), settings))) << testing::joined(texts);
    RECT area{}, box{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    GetWindowRect(dialog, &box);
    EXPECT_NEAR((box.left + box.right) / 2, (area.left + area.right) / 2, 2);
    EXPECT_NEAR((box.top + box.bottom) / 2, (area.top + area.bottom) / 2, 2);
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(wait_for([&] { return !IsWindowVisible(dialog); }, 10000));
    EXPECT_EQ(count_lines(gs.log(), "delete-wizard"), 0u) << "Cancel starts nothing";
}

}  // namespace
}  // namespace vantor
