// The Win32 carrier of a MainThreadQueue: a message-only window on the main thread. Each
// post to the queue posts one wake message to the window; its window procedure runs the
// queued tasks inside the main thread's ordinary message loop (so Synchronize calls are
// served while modal dialogs run, too).
//
// Create it on the main thread, after the queue and before any worker starts; destroy
// it on the main thread after the workers are stopped (the destructor detaches the
// queue's wake and runs what is still queued).
#pragma once

#include "fw/main_thread.h"
#include "fw/thread_priority.h"

namespace fw::win32 {

class MainThreadWindow {
public:
    explicit MainThreadWindow(MainThreadQueue queue);
    ~MainThreadWindow();
    MainThreadWindow(const MainThreadWindow&) = delete;
    MainThreadWindow& operator=(const MainThreadWindow&) = delete;

    // The window's handle (an HWND), for tests.
    void* handle() const { return window_; }

private:
    MainThreadQueue queue_;
    void* window_ = nullptr;
};

// Maps fw::ThreadPriority onto SetThreadPriority; installed by the program at start-up.
void install_thread_priority_applier();

}  // namespace fw::win32
