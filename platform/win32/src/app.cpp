/*
 * Moves the thread's messages from the queue to their windows and ends the program in order.
 * run_message_loop and process_messages both hand what they fetch to dispatch_message, which
 * offers it to the form's shortcuts, then to dialog key handling, then to the window procedure.
 * end_program records g_ending and the exit code before it wakes the loops, and run_message_loop
 * tests that flag before it waits again. report_handler_failure logs and shows a handler's
 * exception and lets none escape.
 */
#include "fw/win32/app.h"

#include <stdexcept>
#include <string_view>

#include "fw/message_box.h"
#include "fw/win32/form.h"
#include "fw/win32/wide.h"

namespace fw::win32 {

namespace {
HWND g_main_window = nullptr;  // Application.MainForm: one per program, main thread only
std::function<void(std::string_view)> g_failure_log;  // main thread only
bool g_reporting = false;  // a failure box is up
bool g_ending = false;     // end_program was called; main thread only
int g_exit_code = 0;

BOOL CALLBACK end_box(HWND window, LPARAM) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    // The dialog class of message boxes; the program's own forms close themselves.
    if (std::wstring_view(name) == L"#32770" && !Window::from_handle(window)) EndDialog(window, IDCANCEL);
    return TRUE;
}
}

void end_program(int code) {
    g_ending = true;
    g_exit_code = code;
    EnumThreadWindows(GetCurrentThreadId(), end_box, 0);
    PostQuitMessage(code);
    // The thread timer posts a message about every 100 ms. A loop blocked in GetMessageW so wakes
    // and reaches its g_ending test even when another loop has already taken the WM_QUIT.
    SetTimer(nullptr, 0, 100, nullptr);
}

bool program_ending() noexcept { return g_ending; }
int program_exit_code() noexcept { return g_exit_code; }

std::string failure_text(std::exception_ptr failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "Unknown error";
}

void set_failure_log(std::function<void(std::string_view line)> log) { g_failure_log = std::move(log); }

void report_handler_failure(std::exception_ptr failure) noexcept {
    try {
        const std::string text = failure_text(failure);
        OutputDebugStringW(widen("Dorv: a window message handler failed: " + text + "\n").c_str());
        if (g_failure_log) g_failure_log("A window message handler failed: " + text);
        // The box pumps messages while it is up, so another handler can fail meanwhile. That
        // failure is logged above but opens no second box.
        if (g_reporting) return;
        g_reporting = true;
        struct Reset {
            ~Reset() { g_reporting = false; }
        } reset;
        show_message(text, MessageIcon::Error, MessageButtons::Ok);
    } catch (...) {
        OutputDebugStringW(L"Dorv: a window message handler failed, and so did its report\n");
    }
}

void set_main_window(HWND hwnd) noexcept { g_main_window = hwnd; }
HWND main_window() noexcept { return g_main_window; }

void dispatch_message(MSG& message) {
    if (message.hwnd) {
        HWND root = GetAncestor(message.hwnd, GA_ROOT);
        if (Form* form = root ? dynamic_cast<Form*>(Window::from_handle(root)) : nullptr) {
            // A key's shortcut is the one of the form that has the key, whichever of its
            // controls has the focus.
            if ((message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) && form->take_shortcut(message))
                return;
            // IsDialogMessageW has already translated and dispatched what it accepts; going on
            // would deliver the message twice.
            if (IsDialogMessageW(root, &message)) return;
        }
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

int run_message_loop() {
    MSG message;
    for (;;) {
        if (g_ending) return g_exit_code;
        BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(message.wParam);
        if (got < 0) return -1;
        dispatch_message(message);
    }
}

bool process_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // WM_QUIT was removed from the queue here, so it is posted again for the outer loop to
            // find, with the same exit code.
            PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        dispatch_message(message);
    }
    return true;
}

}  // namespace fw::win32
