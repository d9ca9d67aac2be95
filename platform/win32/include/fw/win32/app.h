// The program's message loop and what the whole program shares in the window system.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace fw::win32 {

// Runs the message loop until WM_QUIT and returns its exit code.
int run_message_loop();
// Handles every message waiting in the thread's queue, then returns (the framework's
// ProcessMessages). Returns false when WM_QUIT was taken (it is posted again).
bool process_messages();
// Dispatches one message, giving the form it belongs to its shortcut keys, and Tab, Enter
// and Esc, first.
void dispatch_message(MSG& message);

// Ends the program's message loop with code: WM_QUIT, and a mark the program's loop tests
// as well. The program may be ending inside a message box (a close sent to it while one is
// up), and a box's loop may take WM_QUIT without passing it on (Wine's do): the thread's
// boxes are ended, and a timer wakes the program's loop, which stops at the mark.
void end_program(int code);
// True once end_program was called; the code it was given.
bool program_ending() noexcept;
int program_exit_code() noexcept;

// The application's main form: it gets the focus back when a details window is
// minimised. Set once by the program (null: none).
void set_main_window(HWND hwnd) noexcept;
HWND main_window() noexcept;

// What the window procedures do with an exception that reached them (a handler must never
// unwind into Windows): the user sees an error box with its message, through
// fw::message_presenter(), and the failure log gets a line. A failure while such a box is
// up is only logged, so a handler that fails on every message cannot stack boxes.
void report_handler_failure(std::exception_ptr failure) noexcept;
// The text the box and the log line show for a failure.
std::string failure_text(std::exception_ptr failure);
// Where failure lines go besides the debugger output (the program's log); empty: nowhere
// else. Main thread only, like the windows.
void set_failure_log(std::function<void(std::string_view line)> log);

}  // namespace fw::win32
