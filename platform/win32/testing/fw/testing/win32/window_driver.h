// Tests and test tools: windows of any process found, read and answered through the
// window API, as a person at the screen would (Wine included).
#pragma once

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fw/win32/wide.h"

namespace fw::testing::win32 {

// How long a test waits by default for something a program does (a window, a box, its
// end): a program that starts or works slowly on a loaded machine is not failed for that,
// and only one that never gets there (a hang) uses it up.
inline constexpr DWORD kProgramWaitMs = 300000;

// Polls done every 50 ms until it holds or ms have passed; the last answer counts.
inline bool wait_for(const std::function<bool()>& done, DWORD ms = kProgramWaitMs) {
    const ULONGLONG until = GetTickCount64() + ms;
    while (GetTickCount64() < until) {
        if (done()) return true;
        Sleep(50);
    }
    return done();
}

inline std::string class_of(HWND hwnd) {
    wchar_t buf[256];
    const int n = GetClassNameW(hwnd, buf, 256);
    return fw::win32::narrow(std::wstring(buf, static_cast<size_t>(std::max(0, n))));
}

// A window's text by WM_GETTEXT: GetWindowText does not ask a control of another process.
// A text that grows between its length and its reading (a log whose newest line comes
// first) is read again: a buffer of exactly the old length would keep only its start.
inline std::string text_of(HWND hwnd) {
    std::wstring buf;
    for (int attempt = 0; attempt < 10; ++attempt) {
        DWORD_PTR length = 0;
        if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return {};
        // One character more than the text had: filled only when it grew meanwhile.
        buf.assign(length + 2, L'\0');
        DWORD_PTR n = 0;
        if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), SMTO_ABORTIFHUNG,
                                 5000, &n))
            return {};
        buf.resize(std::min<size_t>(n, length + 1));
        if (n <= length) break;
    }
    return fw::win32::narrow(buf);
}

inline std::string without_ampersands(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
    return text;
}

// Every descendant of parent.
inline std::vector<HWND> children(HWND parent) {
    std::vector<HWND> out;
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM list) CALLBACK -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

inline DWORD process_of(HWND hwnd) {
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    return process;
}

// The visible top-level windows of a class, of one process or (0) of any, in z-order.
inline std::vector<HWND> visible_windows(DWORD process, const wchar_t* window_class) {
    std::vector<HWND> found;
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, window_class, nullptr)) != nullptr)
        if ((process == 0 || process_of(window) == process) && IsWindowVisible(window)) found.push_back(window);
    return found;
}

// The visible message boxes, of one process or (0) of any.
inline std::vector<HWND> message_boxes(DWORD process = 0) { return visible_windows(process, L"#32770"); }

// A visible message box of the process (null: none).
inline HWND message_box_of(DWORD process) {
    const std::vector<HWND> boxes = message_boxes(process);
    return boxes.empty() ? nullptr : boxes.front();
}

// The texts of a box's static controls, joined by blanks.
inline std::string box_text(HWND box) {
    std::string text;
    for (HWND child : children(box))
        if (class_of(child) == "Static") {
            const std::string t = text_of(child);
            if (!t.empty()) text += (text.empty() ? "" : " ") + t;
        }
    return text;
}

// How long a click may take before its program counts as stuck in it: a click's work runs
// inside it (a box's button returns once the box has closed and its owner is active again).
inline constexpr DWORD kClickAnswerMs = 30000;

// Clicks the box's button of that caption (its & marks left out); false when it has none,
// or when the click is not answered within ms while the button is still there (the
// program's thread hangs in it): a test reports that instead of hanging with the program.
inline bool press(HWND box, const std::string& caption, DWORD ms = kClickAnswerMs) {
    for (HWND child : children(box))
        if (class_of(child) == "Button" && without_ampersands(text_of(child)) == caption) {
            DWORD_PTR result = 0;
            return SendMessageTimeoutW(child, BM_CLICK, 0, 0, SMTO_NORMAL, ms, &result) != 0 || !IsWindow(child);
        }
    return false;
}

// The first top-level window of a class, of one process or (0) of any.
inline HWND top_window_of(DWORD process, const wchar_t* window_class) {
    HWND found = nullptr;
    while ((found = FindWindowExW(nullptr, found, window_class, nullptr)) != nullptr)
        if (process == 0 || process_of(found) == process) return found;
    return nullptr;
}

}  // namespace fw::testing::win32
