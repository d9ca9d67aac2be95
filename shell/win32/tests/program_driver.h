// Drives Dorv.exe as a user would, from a test under Wine, with the suite's test helpers
// for windows and programs.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fw/testing/win32/program_run.h"
#include "fw/testing/win32/registry_values.h"
#include "fw/testing/win32/window_driver.h"

namespace program_driver {

using fw::testing::win32::box_text;
using fw::testing::win32::children;
using fw::testing::win32::class_of;
using fw::testing::win32::kProgramWaitMs;
using fw::testing::win32::message_box_of;
using fw::testing::win32::text_of;
using fw::testing::win32::top_window_of;
using fw::testing::win32::wait_for;
using fw::win32::narrow;
using fw::win32::widen;

// Clicks the box's button of that caption; a box without it, or a click the program does
// not answer in time, fails the test (the helpers' own press only answers whether it
// could). False then, for a test that cannot go on.
inline bool press(HWND box, const char* caption) {
    if (fw::testing::win32::press(box, caption)) return true;
    ADD_FAILURE() << "no button " << caption << ", or the click was not answered in time";
    return false;
}

// Dorv.exe keeps its news archive and log files beside itself. The Wine lanes run their
// tests side by side, so each lane runs a copy in a folder of its own: two programs
// sharing those files would find them held by the other (a close's pack of the news
// archive then stops at a box).
inline std::wstring program_path() {
    static const std::wstring path = [] {
        const std::wstring built = fw::testing::win32::program_beside_test(L"Dorv.exe");
        wchar_t lane[64];
        const DWORD length = GetEnvironmentVariableW(L"DORV_WINE_LANE", lane, 64);
        if (length == 0 || length >= 64) return built;
        const std::wstring folder = built.substr(0, built.find_last_of(L'\\') + 1) + L"lane-" + lane + L"\\";
        const std::wstring copy = folder + L"Dorv.exe";
        CreateDirectoryW(folder.c_str(), nullptr);
        WIN32_FILE_ATTRIBUTE_DATA from{}, to{};
        const bool same = GetFileAttributesExW(built.c_str(), GetFileExInfoStandard, &from) &&
                          GetFileAttributesExW(copy.c_str(), GetFileExInfoStandard, &to) &&
                          from.nFileSizeLow == to.nFileSizeLow && from.nFileSizeHigh == to.nFileSizeHigh &&
                          CompareFileTime(&from.ftLastWriteTime, &to.ftLastWriteTime) == 0;
        // A copy that cannot be made leaves no program to run: the tests fail to start it.
        if (!same && !CopyFileW(built.c_str(), copy.c_str(), FALSE)) DeleteFileW(copy.c_str());
        return copy;
    }();
    return path;
}

// A program of the build named by an environment variable, as the programs under Wine
// see it; "" when the variable is not set.
inline std::wstring built_path(const char* variable) { return fw::testing::win32::built_program(variable); }

// A run of Dorv.exe (or another program of the test's folder).
class ProgramRun : public fw::testing::win32::ProgramRun {
public:
    explicit ProgramRun(const std::wstring& arguments = L"", const std::wstring& folder = L"",
                        const std::wstring& program = program_path())
        : fw::testing::win32::ProgramRun(program, arguments, folder) {}
    HWND main_window() const { return window(L"TDorvWnd"); }
    // The main window once it is shown.
    HWND shown_main_window() const { return shown_window(L"TDorvWnd"); }
};

// A box as a failure names it: its caption, its text and its buttons.
inline std::string box_description(HWND box) {
    std::string buttons;
    for (HWND child : children(box))
        if (class_of(child) == "Button") buttons += (buttons.empty() ? "" : ", ") + text_of(child);
    return "\"" + text_of(box) + "\": \"" + box_text(box) + "\" [" + buttons + "]";
}

// Waits for the program's end, answering Yes to every box it shows meanwhile (its question
// before it closes, another that a close in a pass asks); false, failing the test, when it
// has not ended within ms, naming the last box that had no Yes to press.
inline bool answer_yes_until_ended(const ProgramRun& program, DWORD ms = kProgramWaitMs) {
    std::string other;
    const bool ended = fw::testing::win32::wait_for([&] {
        if (HWND box = program.box(); box && !fw::testing::win32::press(box, "Yes")) other = box_description(box);
        return program.ended(0);
    }, ms);
    EXPECT_TRUE(ended) << "the program did not end" << (other.empty() ? "" : "; a box without Yes: " + other);
    return ended;
}

// Closes Dorv.exe from its main window as a user does, answering its questions with Yes.
inline bool close_answering_yes(const ProgramRun& dorv, HWND main_window, DWORD ms = kProgramWaitMs) {
    PostMessageW(main_window, WM_CLOSE, 0, 0);
    return answer_yes_until_ended(dorv, ms);
}

// A string value under HKEY_CURRENT_USER (the key made when missing; a failed write fails
// the test), and one read back ("" when absent).
inline void set_user_value(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    EXPECT_TRUE(fw::testing::win32::set_user_value(key.c_str(), name, value)) << narrow(key);
}
inline std::wstring read_user_value(const std::wstring& key, const wchar_t* name) {
    return fw::testing::win32::user_value(key.c_str(), name);
}
// A number value under HKEY_CURRENT_USER; nullopt when absent or of another type.
inline std::optional<DWORD> stored_number(const wchar_t* key, const wchar_t* name) {
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// Settings under dorv_key (the program's settings key) of a run whose only source, and the
// folder the options dialog shows, is the server's folder `folder`.
inline void set_server_folder(const std::wstring& dorv_key, const std::wstring& folder) {
    set_user_value(dorv_key, L"MSPath", folder);
    set_user_value(dorv_key + L"\\Sources\\0", L"Active", L"True");
    set_user_value(dorv_key + L"\\Sources\\0", L"Directory", folder);
    set_user_value(dorv_key + L"\\Sources\\0", L"Source", L"Kavro");
}

// The items the server offers, as its last login left them: IDs from 1, each item's name
// as its full name.
inline void set_offered_items(const std::wstring& dorv_key, const std::vector<std::wstring>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::wstring item = dorv_key + L"\\Kavro\\Items\\" + std::to_wstring(i);
        set_user_value(item, L"ID", std::to_wstring(i + 1));
        set_user_value(item, L"Name", names[i]);
        set_user_value(item, L"FullName", names[i]);
    }
}

// The text of the main window's log.
inline std::string log_text(HWND main_window) {
    for (HWND child : children(main_window))
        if (class_of(child) == "Edit") return text_of(child);
    return {};
}

// Starts a download pass as a user does in a program not logged in yet: File > Start, then,
// in the login dialog it opens (the user name and the server as the command line stored
// them), the account type chosen, the password typed and OK. The program logs in and
// begins the pass once the server's tables are loaded. False, failing the test, when no
// dialog came, it lacked a field, or it did not close.
inline bool start_pass_logging_in(const ProgramRun& dorv, HWND main_window, const wchar_t* account_type = L"Demo",
                                  const std::string& password = "s3cret") {
    constexpr WPARAM kItmStart = 101;
    HWND dialog = nullptr;
    // Start does nothing until the first show has loaded the settings: asked again until the
    // dialog is there (a Start that comes while one runs is no second one).
    ULONGLONG next_start = 0;
    const bool opened = wait_for([&] {
        if ((dialog = dorv.window(L"TFrmILogin")) != nullptr && IsWindowVisible(dialog)) return true;
        if (GetTickCount64() >= next_start) {
            PostMessageW(main_window, WM_COMMAND, kItmStart, 0);
            next_start = GetTickCount64() + 2000;
        }
        return !dorv.running();
    });
    if (!opened || !dialog) {
        ADD_FAILURE() << "Start opened no login dialog: " << log_text(main_window);
        return false;
    }
    HWND password_box = nullptr, account_box = nullptr;
    DWORD_PTR account = DWORD_PTR(CB_ERR);
    for (HWND child : children(dialog)) {
        DWORD_PTR found = 0;
        if (class_of(child) == "Edit" &&
            SendMessageTimeoutW(child, EM_GETPASSWORDCHAR, 0, 0, SMTO_NORMAL, 10000, &found) && found != 0)
            password_box = child;
        if (class_of(child) == "ComboBox" &&
            SendMessageTimeoutW(child, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(account_type), SMTO_NORMAL, 10000,
                                &found) &&
            LRESULT(found) != CB_ERR) {
            account_box = child;
            account = found;
        }
    }
    if (!password_box || !account_box) {
        ADD_FAILURE() << "the login dialog has no " << (password_box ? "account type " + narrow(account_type) : "password box");
        return false;
    }
    // As a choice in the list tells the dialog.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(account_box, CB_SETCURSEL, account, 0, SMTO_NORMAL, 10000, &result);
    SendMessageTimeoutW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(account_box), CBN_SELCHANGE), LPARAM(account_box),
                        SMTO_NORMAL, 10000, &result);
    SetWindowTextW(password_box, widen(password).c_str());
    if (!press(dialog, "OK")) return false;
    const bool closed = wait_for([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); });
    EXPECT_TRUE(closed) << "the login dialog stayed open";
    return closed;
}

// The main window's "Send data to clients" tool button (captioned "MS"); null when none.
inline HWND send_to_clients_button(HWND main_window) {
    for (HWND child : children(main_window))
        if (text_of(child) == "MS") return child;
    return nullptr;
}

// Clicks a tool button with the mouse as a person does; false when the program does not
// take the click within ten seconds. The click's work is done when this returns.
inline bool click_tool_button(HWND button) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5), SMTO_NORMAL, 10000, &result) &&
           SendMessageTimeoutW(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5), SMTO_NORMAL, 10000, &result);
}

// Whether a toggle tool button is down (it answers as a check box does).
inline bool tool_button_down(HWND button) {
    DWORD_PTR state = 0;
    return SendMessageTimeoutW(button, BM_GETCHECK, 0, 0, SMTO_NORMAL, 10000, &state) && state == BST_CHECKED;
}

// Sends an Options command to window as its menu gives it (a dialog it opens holds the call
// until it is closed), and says whether the options dialog opened; it is closed again then,
// its changes not saved.
inline bool options_dialog_opens(const ProgramRun& dorv, HWND window, WPARAM command) {
    std::atomic<bool> returned = false;
    std::thread sender([&] {
        DWORD_PTR result = 0;
        SendMessageTimeoutW(window, WM_COMMAND, command, 0, SMTO_NORMAL, kProgramWaitMs, &result);
        returned = true;
    });
    HWND dialog = nullptr;
    wait_for([&] { return returned || ((dialog = dorv.window(L"TFrmItemsList")) != nullptr && IsWindowVisible(dialog)); });
    const bool opened = !returned;
    if (opened) {
        PostMessageW(dialog, WM_CLOSE, 0, 0);
        wait_for([&] {
            if (HWND box = dorv.box()) press(box, "No");
            return returned.load();
        });
    }
    sender.join();
    return opened;
}

// The value shown beside a caption of the statistics window.
inline std::string statistic(HWND window, const std::string& caption) {
    const std::vector<HWND> list = children(window);
    for (size_t i = 0; i + 1 < list.size(); ++i)
        if (text_of(list[i]) == caption) return text_of(list[i + 1]);
    return {};
}

}  // namespace program_driver
