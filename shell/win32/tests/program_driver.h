// Drives a program of the suite as a user would, from a test under Wine: starts it, finds
// its windows, reads their texts by window messages, answers its message boxes.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fw/win32/wide.h"

namespace program_driver {

using fw::win32::narrow;
using fw::win32::widen;

inline std::wstring program_path() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"Dorv.exe";
}

// A path of the build machine named by an environment variable, as the programs under
// Wine see it (Wine maps the root to Z:); "" when the variable is not set.
inline std::wstring built_path(const char* variable) {
    const char* value = std::getenv(variable);
    std::string path = value ? value : "";
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    std::replace(path.begin(), path.end(), '/', '\\');
    return widen(path);
}

inline bool wait_for(const std::function<bool()>& done, DWORD ms = 20000) {
    const ULONGLONG until = GetTickCount64() + ms;
    while (GetTickCount64() < until) {
        if (done()) return true;
        Sleep(50);
    }
    return done();
}

inline std::string class_of(HWND hwnd) {
    wchar_t buf[256];
    return narrow(std::wstring(buf, static_cast<size_t>(std::max(0, GetClassNameW(hwnd, buf, 256)))));
}

// A window's text by WM_GETTEXT: GetWindowText does not ask a control of another process.
inline std::string text_of(HWND hwnd) {
    std::wstring buf(16384, L'\0');
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()), SMTO_ABORTIFHUNG,
                             5000, &n))
        return {};
    buf.resize(n);
    return narrow(buf);
}

inline std::vector<HWND> children(HWND parent) {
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
inline HWND message_box_of(DWORD process) {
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

inline std::string box_text(HWND box) {
    std::string text;
    for (HWND child : children(box))
        if (class_of(child) == "Static" && !text_of(child).empty()) text += text_of(child);
    return text;
}

inline void press(HWND box, const char* caption) {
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

inline HWND top_window_of(DWORD process, const wchar_t* window_class) {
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
    // arguments: the command line after the program's name; folder: its working folder
    // ("" the test's own).
    explicit ProgramRun(const std::wstring& arguments = L"", const std::wstring& folder = L"",
                        const std::wstring& program = program_path()) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        std::wstring command = L"\"" + program + L"\"";
        if (!arguments.empty()) command += L" " + arguments;
        started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  folder.empty() ? nullptr : folder.c_str(), &si, &pi_);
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
    // The exit code once ended (STILL_ACTIVE before).
    DWORD exit_code() const {
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(pi_.hProcess, &code);
        return code;
    }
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

// A string value under HKEY_CURRENT_USER (the key made when missing), and one read back
// ("" when absent).
inline void set_user_value(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
}

inline std::wstring read_user_value(const std::wstring& key, const wchar_t* name) {
    wchar_t value[512] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return {};
    return value;
}

inline std::string log_text(HWND main_window) {
    for (HWND child : children(main_window))
        if (class_of(child) == "Edit") return text_of(child);
    return {};
}

}  // namespace program_driver
