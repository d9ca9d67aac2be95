#include "fw/win32/app.h"

#include "fw/win32/form.h"

namespace fw::win32 {

namespace {
HWND g_main_window = nullptr;  // Application.MainForm: one per program, main thread only
}

void set_main_window(HWND hwnd) noexcept { g_main_window = hwnd; }
HWND main_window() noexcept { return g_main_window; }

void dispatch_message(MSG& message) {
    if (message.hwnd) {
        HWND root = GetAncestor(message.hwnd, GA_ROOT);
        if (root && dynamic_cast<Form*>(Window::from_handle(root)) && IsDialogMessageW(root, &message)) return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

int run_message_loop() {
    MSG message;
    for (;;) {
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
            PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        dispatch_message(message);
    }
    return true;
}

}  // namespace fw::win32
