// Hands work from other threads to the main thread. The main thread owns one queue;
// other threads post tasks to it or run them synchronously (post and wait). The
// platform front end wakes the main thread when a task arrives (on Win32 a message-only
// window: fw/win32/main_thread_window.h); tests pump the queue themselves.
//
// Copies of a queue share one state, so a worker may keep its copy after the owner is
// gone: tasks posted after shutdown() are dropped, and run_sync() then returns false
// without running its task.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace fw {

class MainThreadQueue {
public:
    // Constructed on the main thread, which it records as such.
    MainThreadQueue();

    bool is_main_thread() const;

    // Called (from the posting thread) after each post, so the front end can wake the
    // main thread. Set it once, before other threads post.
    void set_wake(std::function<void()> wake);

    // Queues a task; returns at once. False after shutdown (the task is dropped).
    bool post(std::function<void()> task) const;
    // Runs the task on the main thread and returns when it has run (at once when called
    // on the main thread). An exception of the task reaches the caller. False when the
    // queue shut down before the task ran.
    bool run_sync(const std::function<void()>& task) const;

    // Main thread: runs every queued task, in order; returns how many ran. A task's
    // exception reaches the caller; the tasks after it stay queued, in order, and the
    // wake is called again for them.
    size_t run_pending() const;
    // Main thread: waits until a task is queued or the time passes, then runs what is
    // queued; returns how many ran.
    size_t pump_for(std::chrono::milliseconds timeout) const;
    // Main thread: pumps until the predicate holds or the time passes; returns the
    // predicate's last value.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;

    // Drops queued tasks and refuses new ones; waiting run_sync calls return false.
    void shutdown() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The process's queue: the program installs its own at start-up (not owned); null
// uninstalls. main_thread_queue() raises std::logic_error when none is installed.
MainThreadQueue& main_thread_queue();
MainThreadQueue* set_main_thread_queue(MainThreadQueue* queue);

}  // namespace fw
