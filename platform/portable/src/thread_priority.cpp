/*
 * Passes priority requests to one process-wide applier held in an atomic pointer; while it is
 * null, requests do nothing.
 */
#include "fw/thread_priority.h"

#include <atomic>

namespace fw {
namespace {
std::atomic<ThreadPriorityApplier> installed_applier{nullptr};
}

void apply_current_thread_priority(ThreadPriority priority) {
    if (ThreadPriorityApplier applier = installed_applier.load()) applier(priority);
}

ThreadPriorityApplier set_thread_priority_applier(ThreadPriorityApplier applier) {
    // Hands back the replaced applier so the caller can restore it.
    return installed_applier.exchange(applier);
}

}  // namespace fw
