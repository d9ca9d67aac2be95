/*
 * Runs the tasks of a queue on the thread that created a hidden message-only window. The queue's
 * wake function posts a message to that window, and the window procedure drains the queue when
 * that thread pumps its messages. A separate function maps the framework's thread priorities to
 * the Windows levels.
 */
#include "fw/win32/main_thread_window.h"

#include <windows.h>

#include <stdexcept>

#include "fw/win32/app.h"

namespace fw::win32 {
namespace {

constexpr UINT kWakeMessage = WM_APP + 0x31;
constexpr wchar_t kClassName[] = L"DorvMainThreadQueue";

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kWakeMessage) {
        // The pointer is 0 until the constructor stores it and again once the destructor has
        // cleared it; a wake arriving then is swallowed.
        auto* queue = reinterpret_cast<MainThreadQueue*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (queue != nullptr) {
            // A task's exception must not cross back into Windows; the user hears of it.
            try {
                queue->run_pending();
            } catch (...) {
                report_handler_failure(std::current_exception());
            }
        }
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void register_class() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    // A second registration (another window in the same process) fails harmlessly.
    RegisterClassExW(&wc);
}

// Acts on the calling thread, so a thread has to set its own priority.
void apply_priority(ThreadPriority priority) {
    int level = THREAD_PRIORITY_NORMAL;
    switch (priority) {
        case ThreadPriority::Idle: level = THREAD_PRIORITY_IDLE; break;
        case ThreadPriority::Lowest: level = THREAD_PRIORITY_LOWEST; break;
        case ThreadPriority::Lower: level = THREAD_PRIORITY_BELOW_NORMAL; break;
        case ThreadPriority::Normal: level = THREAD_PRIORITY_NORMAL; break;
        case ThreadPriority::Higher: level = THREAD_PRIORITY_ABOVE_NORMAL; break;
        case ThreadPriority::Highest: level = THREAD_PRIORITY_HIGHEST; break;
        case ThreadPriority::TimeCritical: level = THREAD_PRIORITY_TIME_CRITICAL; break;
    }
    SetThreadPriority(GetCurrentThread(), level);
}

}  // namespace

MainThreadWindow::MainThreadWindow(MainThreadQueue queue) : queue_(std::move(queue)) {
    register_class();
    HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) throw std::runtime_error("cannot create the main-thread message window");
    // The window keeps the address of the member queue_, so this object must stay where it is
    // while the window lives. Stored before the wake is set, so that no wake finds it missing.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&queue_));
    window_ = window;
    queue_.set_wake([window] { PostMessageW(window, kWakeMessage, 0, 0); });
}

MainThreadWindow::~MainThreadWindow() {
    // The wake goes first, so that nothing more is posted to a window being destroyed. Wake
    // messages still waiting are lost with the window, so the last run_pending does their tasks
    // here.
    queue_.set_wake({});
    HWND window = static_cast<HWND>(window_);
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    queue_.run_pending();
}

void install_thread_priority_applier() { set_thread_priority_applier(apply_priority); }

}  // namespace fw::win32
