// Dorv.exe as a user meets it: started as a program of its own, looked at and driven
// through the window API (windows, message boxes, window messages).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fw/win32/wide.h"

namespace {

using fw::win32::narrow;
using fw::win32::widen;

std::wstring program_path() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"Dorv.exe";
}

bool wait_for(const std::function<bool()>& done, DWORD ms = 20000) {
    const ULONGLONG until = GetTickCount64() + ms;
    while (GetTickCount64() < until) {
        if (done()) return true;
        Sleep(50);
    }
    return done();
}

std::string class_of(HWND hwnd) {
    wchar_t buf[256];
    return narrow(std::wstring(buf, static_cast<size_t>(std::max(0, GetClassNameW(hwnd, buf, 256)))));
}

// A window's text by WM_GETTEXT: GetWindowText does not ask a control of another process.
std::string text_of(HWND hwnd) {
    std::wstring buf(16384, L'\0');
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), SMTO_ABORTIFHUNG,
                             5000, &n))
        return {};
    buf.resize(n);
    return narrow(buf);
}

std::vector<HWND> children(HWND parent) {
    std::vector<HWND> out;
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

// A visible message box of the process (0: none).
HWND message_box_of(DWORD process) {
    struct Find {
        DWORD process;
        HWND found;
    } find{process, nullptr};
    EnumWindows(
        [](HWND hwnd, LPARAM p) {
            auto* f = reinterpret_cast<Find*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (owner == f->process && IsWindowVisible(hwnd) && class_of(hwnd) == "#32770") {
                f->found = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found;
}

std::string box_text(HWND box) {
    std::string text;
    for (HWND child : children(box))
        if (class_of(child) == "Static" && !text_of(child).empty()) text += text_of(child);
    return text;
}

void press(HWND box, const char* caption) {
    for (HWND child : children(box)) {
        std::string t = text_of(child);
        t.erase(std::remove(t.begin(), t.end(), '&'), t.end());
        if (class_of(child) == "Button" && t == caption) {
            SendMessageW(child, BM_CLICK, 0, 0);
            return;
        }
    }
    ADD_FAILURE() << "no button " << caption;
}

HWND top_window_of(DWORD process, const wchar_t* window_class) {
    HWND found = nullptr;
    while ((found = FindWindowExW(nullptr, found, window_class, nullptr)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(found, &owner);
        if (owner == process) return found;
    }
    return nullptr;
}

// A run of the program, ended at the close of the test whatever happened.
class ProgramRun {
public:
    ProgramRun() {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        std::wstring command = L"\"" + program_path() + L"\"";
        started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_);
    }
    ~ProgramRun() {
        if (!started_) return;
        if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(pi_.hProcess, 1);
            WaitForSingleObject(pi_.hProcess, 10000);
        }
        CloseHandle(pi_.hProcess);
        CloseHandle(pi_.hThread);
    }
    bool started() const { return started_; }
    DWORD id() const { return pi_.dwProcessId; }
    bool ended(DWORD ms) const { return WaitForSingleObject(pi_.hProcess, ms) == WAIT_OBJECT_0; }
    HWND window(const wchar_t* window_class) const { return top_window_of(id(), window_class); }
    HWND main_window() const { return window(L"TDorvWnd"); }
    HWND box() const { return message_box_of(id()); }
    // The main window once it is shown.
    HWND shown_main_window() const {
        HWND w = nullptr;
        wait_for([&] { return (w = main_window()) != nullptr && IsWindowVisible(w); });
        return w;
    }

private:
    PROCESS_INFORMATION pi_{};
    bool started_ = false;
};

std::string log_text(HWND main_window) {
    for (HWND child : children(main_window))
        if (class_of(child) == "Edit") return text_of(child);
    return {};
}

TEST(DorvProgram, TheHiddenFormShowsTheMainWindowAndASecondInstanceIsRefused) {
    ProgramRun first;
    ASSERT_TRUE(first.started());
    HWND hidden = nullptr;
    ASSERT_TRUE(wait_for([&] { return (hidden = first.window(L"TFrmYatMain")) != nullptr; }));
    EXPECT_FALSE(IsWindowVisible(hidden)) << "the application's main form stays hidden";
    // The caption is read by a message to the program, which a busy first show can delay
    // past one read's time-out: read again until it answers.
    EXPECT_TRUE(wait_for([&] { return text_of(hidden) == "YatMain"; })) << text_of(hidden);
    HWND main_window = first.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    EXPECT_EQ(text_of(main_window), "Dorv");
    // Parts not in this build say so in the log.
    EXPECT_TRUE(wait_for([&] { return log_text(main_window).find("not available in this build.") != std::string::npos; }))
        << log_text(main_window);

    ProgramRun second;
    ASSERT_TRUE(second.started());
    HWND refusal = nullptr;
    ASSERT_TRUE(wait_for([&] { return (refusal = second.box()) != nullptr; }));
    EXPECT_EQ(box_text(refusal), "You can run only one instance of this program.");
    EXPECT_EQ(second.window(L"TDorvWnd"), nullptr) << "no form is made";
    press(refusal, "OK");
    EXPECT_TRUE(second.ended(10000));
    EXPECT_TRUE(IsWindow(main_window));
}

TEST(DorvProgram, TheCloseQuestionDecidesAndTheStubsRequestSkipsIt) {
    {
        ProgramRun run;
        HWND main_window = run.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        PostMessageW(main_window, WM_CLOSE, 0, 0);
        HWND box = nullptr;
        ASSERT_TRUE(wait_for([&] { return (box = run.box()) != nullptr; }));
        EXPECT_EQ(box_text(box), "Are you sure you want to close ZYR Dorv?");
        press(box, "No");
        EXPECT_FALSE(run.ended(1500)) << "No keeps the program running";
        EXPECT_TRUE(IsWindowVisible(main_window));

        PostMessageW(main_window, WM_CLOSE, 0, 0);
        ASSERT_TRUE(wait_for([&] { return (box = run.box()) != nullptr; }));
        press(box, "Yes");
        EXPECT_TRUE(run.ended(20000));
    }
    {
        ProgramRun run;
        HWND main_window = run.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        SendMessageW(main_window, RegisterWindowMessageW(L"DorvDisableAutoClose"), 0, 0);
        PostMessageW(main_window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(run.ended(20000)) << "closes without a question";
        EXPECT_EQ(run.box(), nullptr);
    }
}

}  // namespace
