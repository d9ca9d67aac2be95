/*
 * Counts the live LockHeldMark objects of each thread, so that RequireNoLockHeld can throw before
 * a wait that might deadlock.
 */
#include "fw/lock_rule.h"

#include <stdexcept>
#include <string>

namespace fw {
namespace {

thread_local int held = 0;

}  // namespace

int LocksHeld() noexcept { return held; }

void RequireNoLockHeld(std::string_view what) {
    if (held != 0) throw std::logic_error(std::string(what) + " while a lock is held");
}

LockHeldMark::LockHeldMark() noexcept { ++held; }
LockHeldMark::~LockHeldMark() { --held; }

}  // namespace fw
