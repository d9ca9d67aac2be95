// The program's rule for locks, modal loops and re-entry.
//
// Everything of a window runs on the main thread, and every modal box or dialog runs a
// message loop of its own, in which timers, socket events, activations and sent messages
// keep arriving and may call into the same objects again. So a lock is held only while
// the data it guards is read or changed: no message box, prompt, dialog, window call, call
// out to another program or wait for the main thread is made while a lock is held. What
// work done under a lock wants to show or tell is collected there and done once the lock
// is released; a question whose answer the work needs ends the locked run, is asked
// without the lock, and the work then starts over with the answer.
//
// The program's locks that guard more than a leaf (a lock inside one small object that
// calls nothing while held) are taken through RuleLock, which counts them per thread; the
// roads into a modal loop or a wait for the main thread (the message boxes, the modal
// forms, MainThreadQueue::run_sync, the refresh notice to MetaStock) check that the
// calling thread holds none (RequireNoLockHeld), so that a break of the rule is an error
// at the place it is made instead of a hang.
#pragma once

#include <mutex>
#include <string_view>

namespace fw {

// How many RuleLocks the calling thread holds.
int LocksHeld() noexcept;

// Raises std::logic_error naming what was attempted when the calling thread holds a
// RuleLock.
void RequireNoLockHeld(std::string_view what);

// Counts the calling thread as holding a lock for its lifetime.
class LockHeldMark {
public:
    LockHeldMark() noexcept;
    ~LockHeldMark();
    LockHeldMark(const LockHeldMark&) = delete;
    LockHeldMark& operator=(const LockHeldMark&) = delete;
};

// A scoped lock of mutex that counts for RequireNoLockHeld.
template <class Mutex>
class RuleLock {
public:
    explicit RuleLock(Mutex& mutex) : lock_(mutex) {}
    RuleLock(const RuleLock&) = delete;
    RuleLock& operator=(const RuleLock&) = delete;

private:
    std::lock_guard<Mutex> lock_;
    LockHeldMark mark_;
};

}  // namespace fw
