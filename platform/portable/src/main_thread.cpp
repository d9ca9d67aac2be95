#include "fw/main_thread.h"

#include "fw/lock_rule.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace fw {

struct MainThreadQueue::State {
    std::thread::id main_thread = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::function<void()>> tasks;
    std::function<void()> wake;
    bool closed = false;
};

MainThreadQueue::MainThreadQueue() : state_(std::make_shared<State>()) {}

bool MainThreadQueue::is_main_thread() const { return std::this_thread::get_id() == state_->main_thread; }

void MainThreadQueue::set_wake(std::function<void()> wake) {
    std::lock_guard lock(state_->mutex);
    state_->wake = std::move(wake);
}

bool MainThreadQueue::post(std::function<void()> task) const {
    std::function<void()> wake;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return false;
        state_->tasks.push_back(std::move(task));
        wake = state_->wake;
    }
    state_->arrived.notify_all();
    if (wake) wake();
    return true;
}

bool MainThreadQueue::run_sync(const std::function<void()>& task) const {
    if (is_main_thread()) {
        task();
        return true;
    }
    // The main thread may need the caller's lock for the task, or before it gets to it.
    RequireNoLockHeld("A wait for the main thread");
    struct Call {
        std::mutex mutex;
        std::condition_variable done_changed;
        bool done = false, ran = false;
        std::exception_ptr error;
    };
    auto call = std::make_shared<Call>();
    // The posted task signals completion; if the queue drops it unrun, the destructor
    // of this guard (held by the task's copy) signals that instead.
    struct Signal {
        std::shared_ptr<Call> call;
        explicit Signal(std::shared_ptr<Call> c) : call(std::move(c)) {}
        Signal(const Signal&) = delete;
        Signal& operator=(const Signal&) = delete;
        ~Signal() {
            if (!call) return;
            std::lock_guard lock(call->mutex);
            call->done = true;
            call->done_changed.notify_all();
        }
    };
    auto signal = std::make_shared<Signal>(call);
    const bool queued = post([signal, &task] {
        try {
            task();
        } catch (...) {
            signal->call->error = std::current_exception();
        }
        signal->call->ran = true;
    });
    signal.reset();
    if (!queued) return false;
    std::unique_lock lock(call->mutex);
    call->done_changed.wait(lock, [&] { return call->done; });
    if (call->error) std::rethrow_exception(call->error);
    return call->ran;
}

size_t MainThreadQueue::run_pending() const {
    // One task at a time from the queue itself, never a batch taken aside: a task that runs
    // a message loop (a box) must leave the tasks behind it where that loop's own turns of
    // the queue find them. Those queued when the call began are run, no later ones.
    std::size_t limit = 0;
    {
        std::lock_guard lock(state_->mutex);
        limit = state_->tasks.size();
    }
    size_t count = 0;
    while (count < limit) {
        std::function<void()> task;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->tasks.empty()) break;
            task = std::move(state_->tasks.front());
            state_->tasks.pop_front();
        }
        // Each task is destroyed right after it ran, which tells a waiting run_sync.
        try {
            task();
        } catch (...) {
            task = nullptr;
            // The tasks after it stay queued, in order: the front end runs them on its
            // next turn.
            std::function<void()> wake;
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->tasks.empty()) wake = state_->wake;
            }
            if (wake) wake();
            throw;
        }
        task = nullptr;
        ++count;
    }
    return count;
}

size_t MainThreadQueue::pump_for(std::chrono::milliseconds timeout) const {
    {
        std::unique_lock lock(state_->mutex);
        state_->arrived.wait_for(lock, timeout, [&] { return !state_->tasks.empty() || state_->closed; });
    }
    return run_pending();
}

bool MainThreadQueue::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return done();
        pump_for(std::min<std::chrono::milliseconds>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                                                     std::chrono::milliseconds(20)));
    }
    return true;
}

void MainThreadQueue::shutdown() const {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        dropped.swap(state_->tasks);
    }
    state_->arrived.notify_all();
    // `dropped` goes out of scope here, outside the lock: waiting run_sync calls wake.
}

namespace {
std::atomic<MainThreadQueue*> installed_queue{nullptr};
}

MainThreadQueue& main_thread_queue() {
    MainThreadQueue* q = installed_queue.load();
    if (q == nullptr) throw std::logic_error("no main-thread queue installed");
    return *q;
}

MainThreadQueue* set_main_thread_queue(MainThreadQueue* queue) { return installed_queue.exchange(queue); }

}  // namespace fw
