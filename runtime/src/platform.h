// The thin layer under the portable runtime: what each operating system supplies
// (runtime/src/posix and runtime/src/win32 implement it). Internal to the runtime.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace zyr::platform {

// Fills buffer from the operating system's generator; false when it cannot.
bool os_random(void* buffer, size_t length);

// Milliseconds of a clock that the wall-clock time cannot move.
int64_t monotonic_ms();

}  // namespace zyr::platform
