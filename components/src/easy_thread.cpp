#include "components/easy_thread.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace comp {

struct TEasyThreadThread::Run {
    std::mutex mutex;
    std::condition_variable terminate_requested;
    bool terminated = false;
    fw::MainThreadQueue queue;
    explicit Run(fw::MainThreadQueue q) : queue(std::move(q)) {}
};

bool TEasyThreadThread::Terminated() const {
    std::lock_guard lock(run_->mutex);
    return run_->terminated;
}

void TEasyThreadThread::Terminate() {
    {
        std::lock_guard lock(run_->mutex);
        run_->terminated = true;
    }
    run_->terminate_requested.notify_all();
}

bool TEasyThreadThread::Synchronize(const std::function<void()>& method) { return run_->queue.run_sync(method); }

bool TEasyThreadThread::WaitTerminated(int milliseconds) {
    std::unique_lock lock(run_->mutex);
    run_->terminate_requested.wait_for(lock, std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds),
                                       [&] { return run_->terminated; });
    return run_->terminated;
}

// The component's side that outlives it for late end reports: which worker is current.
struct TQDRNEasyThread::Core {
    std::mutex mutex;
    std::shared_ptr<TEasyThreadThread::Run> current;
    // Numbers the workers, so an end report names its worker without holding it (a
    // report left unpumped in the queue must not keep the queue alive through it).
    std::uint64_t current_generation = 0;
    TQDRNEasyThread* owner = nullptr;  // null once the component is destroyed
};

TQDRNEasyThread::TQDRNEasyThread(fw::MainThreadQueue queue)
    : queue_(std::move(queue)), core_(std::make_shared<Core>()) {
    core_->owner = this;
}

TQDRNEasyThread::TQDRNEasyThread() : TQDRNEasyThread(fw::main_thread_queue()) {}

TQDRNEasyThread::~TQDRNEasyThread() {
    std::shared_ptr<TEasyThreadThread::Run> run;
    {
        std::lock_guard lock(core_->mutex);
        core_->owner = nullptr;
        run = std::move(core_->current);
    }
    if (run) TEasyThreadThread(run).Terminate();
}

void TQDRNEasyThread::start() {
    std::shared_ptr<TEasyThreadThread::Run> run;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(core_->mutex);
        if (core_->current) throw EEasyTheadException("Thread already running");
        if (!Exec) throw EEasyTheadException("Exec event not defined.");
        run = std::make_shared<TEasyThreadThread::Run>(queue_);
        core_->current = run;
        generation = ++core_->current_generation;
        running_ = true;
    }
    std::weak_ptr<Core> weak_core = core_;
    TExecEvent exec = Exec;
    const fw::ThreadPriority priority = Priority;
    TQDRNEasyThread* self = this;
    std::thread([run, weak_core, exec, priority, self, generation] {
        fw::apply_current_thread_priority(priority);
        TEasyThreadThread thread(run);
        try {
            exec(*self, thread);
        } catch (...) {
            // A failing handler ends the worker as if it had returned.
        }
        // The end report: on the main thread, and only for the worker still current.
        fw::MainThreadQueue queue = run->queue;
        queue.post([weak_core, generation] {
            if (auto core = weak_core.lock()) {
                // Under the lock: the destructor clears `owner` under it too.
                std::lock_guard lock(core->mutex);
                if (!core->current || core->current_generation != generation || core->owner == nullptr) return;
                core->current.reset();
                core->owner->running_ = false;
            }
        });
    }).detach();
    if (ThreadBegin) ThreadBegin(*this);
}

void TQDRNEasyThread::stop(int wait_milliseconds) {
    std::shared_ptr<TEasyThreadThread::Run> run;
    {
        std::lock_guard lock(core_->mutex);
        run = core_->current;
    }
    if (!run) return;
    TEasyThreadThread(run).Terminate();
    WaitFor(wait_milliseconds);
    {
        std::lock_guard lock(core_->mutex);
        if (core_->current == run) core_->current.reset();
    }
    running_ = false;
    if (ThreadEnd) ThreadEnd(*this);
}

void TQDRNEasyThread::WaitFor(int milliseconds) const {
    if (milliseconds < 0) return;
    int waited = 0;
    while (Busy.load()) {
        if (milliseconds > 0 && waited >= milliseconds) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        waited += 100;
    }
}

}  // namespace comp
