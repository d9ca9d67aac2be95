// The worker-thread component: runs one handler, Exec, on a worker thread of its own,
// with start, stop and a bounded wait on the handler's Busy flag, and lets the handler
// hand work to the main thread (TEasyThreadThread::Synchronize).
//
// Contract for handlers: Exec runs once on the worker and loops until
// thread.Terminated(), sleeping between passes (WaitTerminated wakes early on a stop).
// Work that must run on the main thread goes through thread.Synchronize(). Set Busy
// while doing work that stop() should wait for. While the main thread waits inside
// stop(), Synchronize calls are not served: a handler that holds Busy across
// synchronised calls checks Terminated() before each of them.
//
// Threads: start(), stop() and the destructor are called on the main thread (stop() also
// from the worker itself, with a negative wait). ThreadBegin fires on the thread calling
// start(), ThreadEnd on the thread calling stop(); the end of a worker that returned by
// itself is reported to the main thread through the component's MainThreadQueue, and
// clears Running there. A late report of an older worker (after a restart or after the
// component was destroyed) touches nothing.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "fw/main_thread.h"
#include "fw/thread_priority.h"

namespace comp {

class EEasyTheadException : public std::runtime_error {
public:
    explicit EEasyTheadException(const std::string& message) : std::runtime_error(message) {}
};

class TQDRNEasyThread;

// The worker as its handler sees it.
class TEasyThreadThread {
public:
    bool Terminated() const;
    void Terminate();
    // Runs the method on the main thread and returns when it has run; an exception of
    // the method reaches the caller. False when the main-thread queue has shut down.
    bool Synchronize(const std::function<void()>& method);
    // Sleeps up to the given milliseconds, less when the worker is asked to terminate;
    // returns Terminated().
    bool WaitTerminated(int milliseconds);

    struct Run;  // shared between the worker and the component
    explicit TEasyThreadThread(std::shared_ptr<Run> run) : run_(std::move(run)) {}

private:
    std::shared_ptr<Run> run_;
};

class TQDRNEasyThread {
public:
    using TExecEvent = std::function<void(TQDRNEasyThread& sender, TEasyThreadThread& thread)>;
    using TNotifyEvent = std::function<void(TQDRNEasyThread& sender)>;

    // The main-thread queue carries Synchronize calls and the end report; the default
    // constructor takes the process's (fw::main_thread_queue()).
    explicit TQDRNEasyThread(fw::MainThreadQueue queue);
    TQDRNEasyThread();
    // Asks a running worker to terminate, without waiting.
    ~TQDRNEasyThread();
    TQDRNEasyThread(const TQDRNEasyThread&) = delete;
    TQDRNEasyThread& operator=(const TQDRNEasyThread&) = delete;

    // Raises EEasyTheadException "Thread already running" or "Exec event not defined.".
    void start();
    // Asks the worker to terminate, waits on Busy (WaitFor), clears Running and fires
    // ThreadEnd; nothing at all when no worker is set.
    void stop(int wait_milliseconds);
    // Polls Busy in 100 ms steps: negative returns at once, 0 waits while Busy is set,
    // a positive time waits at most that time rounded up to a multiple of 100 ms.
    void WaitFor(int milliseconds) const;

    bool Running() const { return running_.load(); }

    std::atomic<bool> Busy{false};
    fw::ThreadPriority Priority = fw::ThreadPriority::Lowest;
    TExecEvent Exec;
    TNotifyEvent ThreadBegin;
    TNotifyEvent ThreadEnd;

private:
    struct Core;

    fw::MainThreadQueue queue_;
    std::shared_ptr<Core> core_;
    std::atomic<bool> running_{false};
};

}  // namespace comp
