// The program's message loop and what the whole program shares in the window system.
#pragma once

#include <windows.h>

namespace fw::win32 {

// Runs the message loop until WM_QUIT and returns its exit code.
int run_message_loop();
// Handles every message waiting in the thread's queue, then returns (the framework's
// ProcessMessages). Returns false when WM_QUIT was taken (it is posted again).
bool process_messages();
// Dispatches one message, giving Tab, Enter and Esc to the form it belongs to first.
void dispatch_message(MSG& message);

// The application's main form: it gets the focus back when a details window is
// minimised. Set once by the program (null: none).
void set_main_window(HWND hwnd) noexcept;
HWND main_window() noexcept;

}  // namespace fw::win32
