// Tazrin.exe: the tray stub. A hidden window of class TTazrinWnd ("Tazrin emulator") with
// a tray icon whose menu has "Close"; what it starts and sends is the portable
// stub::TazrinStub, this file only gives it the windows, the registry and processes.
#include <windows.h>
#include <shellapi.h>

#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "components/reg.h"
#include "components/win32/start_program.h"
#include "fw/message_box.h"
#include "fw/registry.h"
#include "fw/win32/app.h"
#include "fw/win32/form.h"
#include "fw/win32/message_box.h"
#include "fw/win32/registry.h"
#include "fw/win32/tray_icon.h"
#include "fw/win32/wide.h"
#include "stub/tazrin.h"

namespace {

using fw::win32::widen;

// Numbers from WM_APP up are left to applications, so this one cannot collide with a system
// message reaching handle_message.
constexpr UINT kTrayMessage = WM_APP + 0x52;
// The program test posts WM_COMMAND with the same number to press "Close", so both change
// together.
constexpr UINT kItpClose = 1;  // the tray menu's "Close"

// Keeps the trailing backslash: "C:\Prog\Tazrin.exe" gives "C:\Prog\". Should the path lookup
// fail, n is 0, find_last_of returns npos, npos + 1 wraps to 0 and the result is empty, which
// makes the log path relative to the current directory.
std::wstring program_folder() {
    std::wstring path(MAX_PATH * 4, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

// Looked up afresh on each call, since Dorv may end or start at any time while the stub runs.
HWND dorv_window() { return FindWindowW(widen(stub::kDorvWindowClass).c_str(), nullptr); }

class Win32StubHost final : public stub::StubHost {
public:
    // Windows gives every program that registers this same string the same number, which is how
    // the stub and Dorv agree on it without a fixed constant.
    Win32StubHost() : disable_auto_close_(RegisterWindowMessageW(widen(stub::kDisableAutoCloseMessage).c_str())) {}

    UINT disable_auto_close_message() const { return disable_auto_close_; }

    bool DorvRunning() override { return dorv_window() != nullptr; }
    std::string ReadHome() override {
        return comp::ReadRegString(comp::RegistryRoot::CurrentUser, stub::kHomeKey, stub::kHomeValue);
    }
    bool StartProgram(const std::string& command_line) override { return comp::win32::StartProgram(command_line); }
    stub::SendOutcome SendToDorv(stub::DorvMessage message, int timeout_ms) override {
        HWND dorv = dorv_window();
        if (!dorv) return stub::SendOutcome::NoWindow;
        const UINT number = message == stub::DorvMessage::DisableAutoClose ? disable_auto_close_ : WM_CLOSE;
        DWORD_PTR answer = 0;
        // Cleared so that an error of 0 after a failed send belongs to this send and is not left
        // over from an earlier call.
        SetLastError(0);
        // A nonzero result means the window procedure returned; what it answered is not looked at.
        if (SendMessageTimeoutW(dorv, number, 0, 0, SMTO_NORMAL, static_cast<UINT>(timeout_ms), &answer))
            return stub::SendOutcome::Handled;
        const DWORD error = GetLastError();
        // Checked before the error code: a window destroyed during the send counts as gone,
        // whatever error the send left.
        if (!IsWindow(dorv)) return stub::SendOutcome::NoWindow;
        return error == ERROR_TIMEOUT || error == 0 ? stub::SendOutcome::TimedOut : stub::SendOutcome::Failed;
    }
    void Log(const std::string& line) override {
        char stamp[32] = "";
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        if (localtime_s(&local, &now) == 0) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
        OutputDebugStringW(widen("Tazrin: " + line + "\n").c_str());
        // Binary mode keeps the "\r\n" below as written; text mode would turn it into "\r\r\n".
        // The file is opened and closed for each line, and a failed open is silent because the
        // stream does not throw by default.
        std::ofstream file(std::filesystem::path(program_folder() + L"tazrin.log"), std::ios::app | std::ios::binary);
        file << stamp << line << "\r\n";
    }

private:
    UINT disable_auto_close_;
};

class TTazrinWnd final : public fw::win32::Form {
public:
    explicit TTazrinWnd(Win32StubHost& host)
        : host_(host), stub_(host), taskbar_created_(RegisterWindowMessageW(L"TaskbarCreated")) {
        FormSpec spec;
        spec.class_name = L"TTazrinWnd";
        spec.caption = stub::kStubTitle;
        spec.width = 178;
        spec.height = 67;
        create_form(spec);
        tray_.show(hwnd(), kTrayMessage, stub::kStubTitle);
        // An exception leaving the constructor would end the program through wWinMain's catch;
        // caught here, the stub stays in the tray without Dorv.
        try {
            stub_.Start();
        } catch (const std::exception& error) {
            host_.Log(std::string("Starting Dorv failed: ") + error.what());
        }
    }
    // Destroyed here, while tray_ and this class's handle_message still exist: from the base
    // destructor a virtual call would no longer reach the override.
    ~TTazrinWnd() override { destroy(); }

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override {
        // Registered numbers are known only at run time, so they are compared here and cannot be
        // case labels below.
        if (message == host_.disable_auto_close_message()) {
            stub_.DisableAutoCloseReceived();
            return 0;
        }
        // A new notification area (Explorer started again) has none of the old icons: the
        // icon, and with it the menu that closes the stub, goes there again.
        if (message == taskbar_created_ && taskbar_created_ != 0) {
            tray_.show(hwnd(), kTrayMessage, stub::kStubTitle);
            return 0;
        }
        switch (message) {
            case kTrayMessage:
                // The low word of lparam carries the mouse message; other events on the icon are
                // swallowed.
                if (LOWORD(lparam) == WM_RBUTTONUP || LOWORD(lparam) == WM_CONTEXTMENU) show_tray_menu();
                return 0;
            case WM_COMMAND:
                // A menu choice has lparam 0, whereas a control would pass its window handle.
                if (lparam == 0 && LOWORD(wparam) == kItpClose) {
                    close();
                    return 0;
                }
                break;
            case WM_DESTROY: tray_.hide(); break;
            default: break;
        }
        return Form::handle_message(message, wparam, lparam);
    }
    // Closing is always allowed: a failure on the way to Dorv is logged, and the stub ends.
    bool can_close() override {
        // Blocks this thread while Dorv answers, at most about 5 + 15 = 20 seconds with the two
        // time-outs of CloseQuery.
        try {
            stub_.CloseQuery();
        } catch (const std::exception& error) {
            host_.Log(std::string("Closing Dorv failed: ") + error.what());
        }
        return true;
    }
    CloseAction on_close(CloseAction) override { return CloseAction::Free; }

private:
    void show_tray_menu() {
        HMENU menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, kItpClose, L"Close");
        POINT at{};
        GetCursorPos(&at);
        // The owner must be in front, or the menu does not go when the user clicks elsewhere.
        SetForegroundWindow(hwnd());
        // Without TPM_RETURNCMD the choice comes back as WM_COMMAND to handle_message, not as a
        // return value.
        TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd(), nullptr);
        // The empty message makes the menu close properly the next time it is opened.
        PostMessageW(hwnd(), WM_NULL, 0, 0);
        DestroyMenu(menu);
    }

    Win32StubHost& host_;
    stub::TazrinStub stub_;
    fw::win32::TrayIcon tray_;
    UINT taskbar_created_;  // the shell's registered "TaskbarCreated"
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    fw::set_application_title(stub::kStubTitle);
    // Another stub runs: this one ends at once.
    if (FindWindowW(widen(stub::kStubWindowClass).c_str(), nullptr)) return 0;

    fw::win32::Win32Registry registry;
    fw::set_registry(&registry);
    fw::win32::Win32MessagePresenter presenter;
    fw::set_message_presenter(&presenter);
    int exit_code = 0;
    try {
        // Declared before the window, which keeps a reference to it and so must be destroyed
        // first.
        Win32StubHost host;
        TTazrinWnd window(host);
        fw::win32::set_main_window(window.hwnd());
        window.on_freed = [](fw::win32::Form&) { PostQuitMessage(0); };
        exit_code = fw::win32::run_message_loop();
        fw::win32::set_main_window(nullptr);
    } catch (const std::exception& error) {
        fw::show_message(error.what(), fw::MessageIcon::Error);
        exit_code = 1;
    }
    // The globals point at locals of this function, so they are cleared before those go. The
    // presenter lives outside the try block because the catch still shows its message through it.
    fw::set_message_presenter(nullptr);
    fw::set_registry(nullptr);
    return exit_code;
}
