/*
 * Turns integer window handles into user32 calls, so that windows of other processes can be found,
 * read and driven. No state is kept between calls. Lookups fill a fresh vector or string and Post
 * only queues a message, while Send, SetText, GetText and FocusControl wait for the target's
 * answer under one shared time limit.
 */
#include "vantor/win32/window_api_win32.h"

#include <windows.h>

#include "fw/win32/wide.h"

namespace vantor::win32 {

namespace {

HWND hwnd_of(WindowHandle window) { return reinterpret_cast<HWND>(window); }
WindowHandle handle_of(HWND hwnd) { return reinterpret_cast<WindowHandle>(hwnd); }

// EnumWindows and EnumChildWindows both finish calling this before they return, so `list` can
// point at the caller's local vector. Returning FALSE would end the enumeration early.
BOOL CALLBACK collect(HWND hwnd, LPARAM list) {
    reinterpret_cast<std::vector<WindowHandle>*>(list)->push_back(handle_of(hwnd));
    return TRUE;
}

// Messages to another process's windows time out instead of hanging the worker on a
// program that stopped answering.
constexpr UINT kSendTimeoutMs = 5000;
// Counted without the terminator, hence the + 1 on the buffers; a longer caption is cut to 100
// characters.
constexpr int kTextLimit = 100;

}  // namespace

std::vector<WindowHandle> Win32WindowApi::TopLevelWindows() {
    std::vector<WindowHandle> out;
    EnumWindows(collect, reinterpret_cast<LPARAM>(&out));
    return out;
}

std::vector<WindowHandle> Win32WindowApi::Descendants(WindowHandle parent) {
    std::vector<WindowHandle> out;
    // EnumChildWindows takes a null parent as the desktop and would list top-level windows, so
    // handle 0 gives an empty list instead.
    if (parent != 0) EnumChildWindows(hwnd_of(parent), collect, reinterpret_cast<LPARAM>(&out));
    return out;
}

std::string Win32WindowApi::ClassName(WindowHandle window) {
    wchar_t name[kTextLimit + 1] = {};
    int length = GetClassNameW(hwnd_of(window), name, kTextLimit + 1);
    return length > 0 ? fw::win32::narrow(std::wstring_view(name, static_cast<size_t>(length))) : std::string();
}

std::string Win32WindowApi::Caption(WindowHandle window) {
    wchar_t text[kTextLimit + 1] = {};
    // InternalGetWindowText reads the caption the system keeps without sending the
    // window a message, so a busy GlobalServer never blocks the search.
    int length = InternalGetWindowText(hwnd_of(window), text, kTextLimit + 1);
    return length > 0 ? fw::win32::narrow(std::wstring_view(text, static_cast<size_t>(length))) : std::string();
}

std::uint32_t Win32WindowApi::ProcessId(WindowHandle window) {
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd_of(window), &process);
    return process;
}

WindowHandle Win32WindowApi::Parent(WindowHandle window) {
    // GA_PARENT leaves owners out, unlike GetParent; for a top-level window it gives the desktop
    // window.
    return handle_of(GetAncestor(hwnd_of(window), GA_PARENT));
}

bool Win32WindowApi::Exists(WindowHandle window) { return window != 0 && IsWindow(hwnd_of(window)); }

void Win32WindowApi::Post(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    PostMessageW(hwnd_of(window), message, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam));
}

std::intptr_t Win32WindowApi::Send(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                   std::intptr_t lparam) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(hwnd_of(window), message, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam),
                        SMTO_ABORTIFHUNG, kSendTimeoutMs, &result);
    return static_cast<std::intptr_t>(result);
}

void Win32WindowApi::SetText(WindowHandle window, const std::string& text) {
    std::wstring wide = fw::win32::widen(text);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(hwnd_of(window), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()), SMTO_ABORTIFHUNG,
                        kSendTimeoutMs, &result);
}

std::string Win32WindowApi::GetText(WindowHandle window, int max_characters) {
    std::wstring buffer(static_cast<size_t>(max_characters) + 1, L'\0');
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(hwnd_of(window), WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                             SMTO_ABORTIFHUNG, kSendTimeoutMs, &length))
        return {};
    // The reply does not count the terminator. With max_characters 10 the buffer holds 11: a reply
    // of 4 keeps 4 characters, a reply of 11 or more is cut to 10.
    buffer.resize(length < buffer.size() ? length : buffer.size() - 1);
    return fw::win32::narrow(buffer);
}

std::vector<WindowHandle> Win32WindowApi::TabStops(WindowHandle page) {
    std::vector<WindowHandle> out;
    HWND dialog = hwnd_of(page);
    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    // The tab order is a ring: with stops A, B and C the item after C is A, which ends the loop.
    // The limit of 64 ends it when the walk never comes back to the first item.
    for (HWND item = first; item != nullptr && out.size() < 64;) {
        out.push_back(handle_of(item));
        item = GetNextDlgTabItem(dialog, item, FALSE);
        if (item == first) break;
    }
    return out;
}

void Win32WindowApi::FocusControl(WindowHandle control) {
    // SetFocus works only within the caller's own input queue, so the parent dialog is asked to
    // move the focus. The TRUE below says that wparam is a control's handle.
    HWND dialog = GetAncestor(hwnd_of(control), GA_PARENT);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(dialog, WM_NEXTDLGCTL, static_cast<WPARAM>(control), TRUE, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                        &result);
}

// Without the leading :: the method would call itself.
void Win32WindowApi::Sleep(int milliseconds) { ::Sleep(static_cast<DWORD>(milliseconds)); }

}  // namespace vantor::win32
