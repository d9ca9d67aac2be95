/*
 * Tests the Windows exports against real windows, files and processes. The refresh tests start a
 * separate program that logs the mouse messages it gets, then compare that log with the clicks
 * expected; the other tests read a command line back through Windows' own parser and look up keys
 * in a temporary INI file. They need a desktop on which no TradingSolutions or converter window is
 * open, because the code under test searches all top-level windows.
 */
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fw/win32/wide.h"
#include "outputs/omega.h"
#include "outputs/win32/exports_win32.h"

namespace {

using fw::win32::narrow;
using fw::win32::widen;

// The process id in the name keeps test runs that overlap from sharing a file. GetTempPathW ends
// its answer with a backslash, so the name can follow directly.
std::wstring temp_file(const wchar_t* name) {
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    return std::wstring(base) + name + std::to_wstring(GetCurrentProcessId());
}

// The stand-in TradingSolutions (tools/fake-tradingsolutions) with its log of clicks.
class StandInTradingSolutions {
public:
    // Starts the program and waits for its window. A failure leaves main_ null instead of raising,
    // so a test has to assert main() before it goes on.
    explicit StandInTradingSolutions(const std::wstring& title) : log_(temp_file(L"fake-ts-") + L".log") {
        // A log left by an earlier process with the same id would add lines to the count.
        DeleteFileW(log_.c_str());
        std::string exe = std::getenv("FAKE_TRADINGSOLUTIONS_EXE") ? std::getenv("FAKE_TRADINGSOLUTIONS_EXE") : "";
        // A path that starts with a slash is a Unix path; Wine shows the Unix root as drive Z:.
        if (!exe.empty() && exe[0] == '/') exe = "Z:" + exe;
        std::wstring command = L"\"" + widen(exe) + L"\" --log \"" + log_ + L"\" --title \"" + title + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // CreateProcessW may write into the command line, hence the modifiable buffer of data().
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_))
            return;
        // At most 600 waits of 50 ms, about 30 seconds, for the window to appear.
        for (int i = 0; i < 600 && !main_; ++i) {
            main_ = FindWindowW(L"FakeTsFrame", title.c_str());
            if (!main_) Sleep(50);
        }
    }
    ~StandInTradingSolutions() {
        if (main_) PostMessageW(main_, WM_CLOSE, 0, 0);
        if (process_.hProcess) {
            // Five seconds to close by itself, then it is ended by force, so that the log is no
            // longer held open when it is deleted below.
            if (WaitForSingleObject(process_.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 1);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
        DeleteFileW(log_.c_str());
    }
    HWND main() const { return main_; }
    // The log once it has count lines (or after ten seconds).
    std::vector<std::string> log(std::size_t count) const {
        std::vector<std::string> lines;
        for (int i = 0; i < 200; ++i) {
            // Each round reads the file again from its start, so the lines of the round before
            // must go.
            lines.clear();
            std::ifstream in(log_.c_str());
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            if (lines.size() >= count) break;
            Sleep(50);
        }
        return lines;
    }

private:
    std::wstring log_;
    PROCESS_INFORMATION process_{};
    HWND main_ = nullptr;
};

TEST(TradingSolutionsRefresh, TwoClicksInStandardTools) {
    EXPECT_FALSE(outputs::win32::RefreshTradingSolutions(0)) << "no TradingSolutions window";
    // The title carries the workspace's name after the program's.
    StandInTradingSolutions ts(L"TradingSolutions - Portfolio");
    ASSERT_TRUE(ts.main());
    EXPECT_TRUE(outputs::win32::RefreshTradingSolutions(50));
    // The 1 is MK_LBUTTON, which is posted with the button's release as well as with its press.
    const std::vector<std::string> expected = {"WM_LBUTTONDOWN 1 191 13", "WM_LBUTTONUP 1 191 13",
                                               "WM_LBUTTONDOWN 1 191 13", "WM_LBUTTONUP 1 191 13"};
    EXPECT_EQ(ts.log(4), expected);
}

TEST(TradingSolutionsRefresh, AWindowWithoutStandardToolsGetsNothing) {
    // This window belongs to the test's own process and has no child windows, so the search for
    // the tool window comes back empty.
    HWND lone = CreateWindowExW(0, L"STATIC", L"TradingSolutions", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_TRUE(lone);
    StandInTradingSolutions ts(L"TradingSolutions - Other");
    ASSERT_TRUE(ts.main());
    // The window titled exactly "TradingSolutions" is taken first; it has no tool bar.
    EXPECT_FALSE(outputs::win32::RefreshTradingSolutions(0));
    DestroyWindow(lone);
    // With the exact title gone, the same call falls back to the window whose title only begins
    // with the name.
    EXPECT_TRUE(outputs::win32::RefreshTradingSolutions(0));
    EXPECT_EQ(ts.log(4).size(), 4u);
}

TEST(ConverterCommandLineRead, GivesBackTheFolder) {
    for (const std::string folder : {"C:\\Omz", "C:\\Omz\\", "C:\\Omz\\\\", "D:\\Omega Data\\Out\\", ""}) {
        // A backslash right before a closing quote would escape that quote in Windows' parsing, so
        // folders ending in one or two backslashes are the cases to watch.
        const std::string line = outputs::ConverterCommandLine(folder, true, true);
        int count = 0;
        LPWSTR* args = CommandLineToArgvW(widen(line).c_str(), &count);
        ASSERT_TRUE(args);
        std::vector<std::string> words;
        for (int i = 0; i < count; ++i) words.push_back(narrow(args[i]));
        LocalFree(args);
        std::string expected = folder;
        if (!expected.empty() && expected.back() == '\\') expected.pop_back();
        ASSERT_EQ(words.size(), 9u) << line;
        EXPECT_EQ(words[0], "vantor.exe");
        EXPECT_EQ(words[1], "/o:" + expected) << line;
        EXPECT_EQ(words[2], "/m");
        EXPECT_EQ(words[8], "/d:+");
    }
}

TEST(ExportsMachine, ResourcesAndIniValues) {
    outputs::win32::Win32MachineResources machine;
    EXPECT_GT(machine.FreeDiskBytes().value_or(0), 0u);
    EXPECT_GE(machine.TotalPhysicalMemory(), 64000000u);
    const std::wstring ini = temp_file(L"ensign-") + L".ini";
    {
        // The inner scope closes the file, so its text is on disk before the lookups. The same key
        // stands under [Other] with the value 1, which shows that the section is respected.
        std::ofstream out(ini.c_str());
        out << "[Other]\nTickFileSize=1\n[Form]\nTickFileSize=7000\n";
    }
    EXPECT_EQ(outputs::win32::IniFileInteger(narrow(ini), "Form", "TickFileSize", 5000), 7000);
    EXPECT_EQ(outputs::win32::IniFileInteger(narrow(ini), "Form", "Missing", 5000), 5000);
    // A file that does not exist gives the fallback, just as a missing key does.
    EXPECT_EQ(outputs::win32::IniFileInteger(narrow(ini) + ".none", "Form", "TickFileSize", 5000), 5000);
    DeleteFileW(ini.c_str());
    EXPECT_FALSE(outputs::win32::ConverterWindowExists());
}

}  // namespace
