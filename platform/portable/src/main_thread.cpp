#include "fw/main_thread.h"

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
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(state_->mutex);
        batch.swap(state_->tasks);
    }
    // A task that throws leaves the rest of its batch queued, ahead of what was posted
    // meanwhile, and wakes the front end to run them on its next turn.
    auto requeue = [this](std::deque<std::function<void()>>& rest) {
        if (rest.empty()) return;
        std::function<void()> wake;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->closed) return;  // dropped, outside the lock, as shutdown drops
            state_->tasks.insert(state_->tasks.begin(), std::make_move_iterator(rest.begin()),
                                 std::make_move_iterator(rest.end()));
            rest.clear();
            wake = state_->wake;
        }
        if (wake) wake();
    };
    size_t count = 0;
    while (!batch.empty()) {
        // Each task is destroyed right after it ran, which tells a waiting run_sync.
        std::function<void()> task = std::move(batch.front());
        batch.pop_front();
        try {
            task();
        } catch (...) {
            task = nullptr;
            requeue(batch);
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
