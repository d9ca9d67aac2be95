// Tests of our own forms in the test's process: the messages a user's clicks and typing
// make, and steps run inside whatever modal loop is running.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>

#include "fw/win32/controls.h"
#include "fw/win32/wide.h"
#include "fw/win32/window.h"

namespace fw::testing::win32 {

// A click as the control reports it to its parent.
inline void click(fw::win32::Window& button) {
    SendMessageW(GetParent(button.hwnd()), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button.hwnd()), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button.hwnd()));
}
inline void toggle(fw::win32::CheckBox& box) {
    SendMessageW(box.hwnd(), BM_SETCHECK, box.checked() ? BST_UNCHECKED : BST_CHECKED, 0);
    click(box);
}
inline void type(fw::win32::Window& box, const std::string& text) {
    SendMessageW(box.hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(fw::win32::widen(text).c_str()));
}
inline void choose(fw::win32::Window& combo, int index) {
    SendMessageW(combo.hwnd(), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(GetParent(combo.hwnd()), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo.hwnd()), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo.hwnd()));
}

namespace detail {
inline std::function<void()>& pending_step() {
    static std::function<void()> step;  // one test thread
    return step;
}
inline void CALLBACK run_pending(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (auto step = std::move(pending_step())) step();
}
}  // namespace detail

// Runs step on the next turn of whatever message loop is running, so that a test can
// drive a modal dialog from inside the dialog's own loop.
inline void later(std::function<void()> step) {
    detail::pending_step() = std::move(step);
    SetTimer(nullptr, 0, 1, &detail::run_pending);
}

// The visible window of a class of ours on this thread, or null.
template <class T = fw::win32::Window>
T* open_window(const wchar_t* class_name) {
    struct Search {
        const wchar_t* name;
        HWND found = nullptr;
    } search{class_name};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM param) CALLBACK -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            wchar_t name[64] = {};
            GetClassNameW(hwnd, name, 64);
            if (std::wstring(name) != s->name || !IsWindowVisible(hwnd)) return TRUE;
            s->found = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return dynamic_cast<T*>(fw::win32::Window::from_handle(search.found));
}

namespace detail {
struct PendingOnOpen {
    const wchar_t* class_name = nullptr;
    std::function<void(fw::win32::Window&)> step;
};
inline PendingOnOpen& pending_on_open() {
    static PendingOnOpen pending;
    return pending;
}
inline void CALLBACK poll_open(HWND, UINT, UINT_PTR id, DWORD) {
    PendingOnOpen& p = pending_on_open();
    if (!p.step) {
        KillTimer(nullptr, id);
        return;
    }
    auto* window = open_window(p.class_name);
    if (!window) return;
    KillTimer(nullptr, id);
    auto step = std::move(p.step);
    p.step = nullptr;
    step(*window);
}
}  // namespace detail

// Runs step on a window of ours of that class as soon as one is open (polled by a thread
// timer, so that the step runs inside the window's own modal loop).
template <class T>
void when_open(const wchar_t* class_name, std::function<void(T&)> step) {
    detail::pending_on_open().class_name = class_name;
    detail::pending_on_open().step = [step = std::move(step)](fw::win32::Window& w) { step(dynamic_cast<T&>(w)); };
    SetTimer(nullptr, 0, 10, &detail::poll_open);
}

// Drops a step that no window came for (the polling timer ends at its next turn).
inline void cancel_when_open() { detail::pending_on_open().step = nullptr; }

}  // namespace fw::testing::win32
