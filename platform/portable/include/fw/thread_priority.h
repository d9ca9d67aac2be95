// Thread priorities, seven steps from idle to time-critical. The portable code asks for
// one through apply_current_thread_priority(); the platform front end installs the
// function that maps it onto the operating system (Win32: SetThreadPriority). Until one
// is installed the request is ignored (the native build keeps the default priority).
#pragma once

namespace fw {

enum class ThreadPriority { Idle, Lowest, Lower, Normal, Higher, Highest, TimeCritical };

using ThreadPriorityApplier = void (*)(ThreadPriority);

void apply_current_thread_priority(ThreadPriority priority);
// Installs the applier (null: ignore requests); returns the previous one.
ThreadPriorityApplier set_thread_priority_applier(ThreadPriorityApplier applier);

}  // namespace fw
