// Test helper: runs a step on the next turn of whatever message loop is running, so a
// test can drive a modal dialog from inside its own loop.
#pragma once

#include <windows.h>

#include <functional>
#include <utility>

namespace test_support {

inline std::function<void()>& pending_step() {
    static std::function<void()> step;
    return step;
}

inline void CALLBACK run_pending(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (auto step = std::move(pending_step())) step();
}

inline void later(std::function<void()> step) {
    pending_step() = std::move(step);
    SetTimer(nullptr, 0, 1, &run_pending);
}

}  // namespace test_support
