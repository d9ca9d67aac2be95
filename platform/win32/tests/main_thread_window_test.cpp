/*
 * Checks that tasks queued by a worker run on the thread that pumps messages, and that the
 * installed applier changes the calling thread's actual Windows priority.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "fw/win32/main_thread_window.h"

namespace {

// Runs the ordinary message loop until the predicate holds (or ten seconds pass).
bool run_message_loop_until(const std::function<bool()>& done) {
    const DWORD start = GetTickCount();
    while (!done()) {
        // Unsigned subtraction keeps the elapsed time right when the tick count wraps to zero.
        if (GetTickCount() - start > 10000) return false;
        // The 50 ms limit gets the predicate checked again even when no message arrives.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

TEST(MainThreadWindow, WorkersRunTasksOnTheMainThreadThroughTheMessageLoop) {
    fw::MainThreadQueue queue;
    fw::win32::MainThreadWindow window(queue);
    ASSERT_NE(window.handle(), nullptr);
    const DWORD main_id = GetCurrentThreadId();
    std::atomic<int> on_main{0}, done{0};
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i)
            queue.run_sync([&] {
                if (GetCurrentThreadId() == main_id) ++on_main;
            });
        queue.post([&] { ++done; });
    });
    // Pumping comes before the join: the worker's synchronous tasks need this thread, which would
    // otherwise sit blocked in join.
    EXPECT_TRUE(run_message_loop_until([&] { return done.load() == 1; }));
    worker.join();
    EXPECT_EQ(on_main, 20);
}

TEST(MainThreadWindow, ThePriorityApplierSetsTheWindowsPriority) {
    fw::win32::install_thread_priority_applier();
    int seen = 0;
    std::thread worker([&] {
        fw::apply_current_thread_priority(fw::ThreadPriority::Lowest);
        // GetCurrentThread is a pseudo handle for its caller, so the worker itself must read the
        // priority.
        seen = GetThreadPriority(GetCurrentThread());
    });
    worker.join();
    EXPECT_EQ(seen, THREAD_PRIORITY_LOWEST);
    fw::set_thread_priority_applier(nullptr);
}

}  // namespace
