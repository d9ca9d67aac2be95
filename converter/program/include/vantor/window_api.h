// The window system as the GlobalServer automation uses it: windows of other processes
// found by class and caption, messages posted and sent to them, and the waits between.
// The Win32 build passes the calls to the real API (vantor/win32/window_api_win32.h);
// tests give a scripted model of GlobalServer's windows and a virtual clock.
//
// Texts (class names, captions, window texts) are UTF-8. Message numbers and their
// parameters are the Windows values (the constants below), passed through unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantor {

using WindowHandle = std::uintptr_t;  // 0: no window

class WindowApi {
public:
    virtual ~WindowApi() = default;
    // Top-level windows in the system's enumeration order.
    virtual std::vector<WindowHandle> TopLevelWindows() = 0;
    // Every descendant of the window, in the system's enumeration order.
    virtual std::vector<WindowHandle> Descendants(WindowHandle parent) = 0;
    // At most 100 characters of each, as the finders read them; "" for a gone window.
    virtual std::string ClassName(WindowHandle window) = 0;
    virtual std::string Caption(WindowHandle window) = 0;
    virtual std::uint32_t ProcessId(WindowHandle window) = 0;
    virtual WindowHandle Parent(WindowHandle window) = 0;
    virtual bool Exists(WindowHandle window) = 0;
    virtual void Post(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) = 0;
    virtual std::intptr_t Send(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                               std::intptr_t lparam) = 0;
    // WM_SETTEXT / WM_GETTEXT with a text (the real API marshals it across processes).
    virtual void SetText(WindowHandle window, const std::string& text) = 0;
    virtual std::string GetText(WindowHandle window, int max_characters) = 0;
    // The dialog's tab stops in tab order, from the first.
    virtual std::vector<WindowHandle> TabStops(WindowHandle page) = 0;
    // Asks the window's dialog to move the focus to the control.
    virtual void FocusControl(WindowHandle control) = 0;
    virtual void Sleep(int milliseconds) = 0;
};

// Windows message numbers and values the automation sends.
namespace wm {
inline constexpr std::uint32_t Activate = 0x0006, SetText = 0x000C, GetText = 0x000D, Close = 0x0010,
                               KeyDown = 0x0100, KeyUp = 0x0101, SysKeyDown = 0x0104, SysKeyUp = 0x0105,
                               Command = 0x0111, SysCommand = 0x0112, EmSetModify = 0x00B9,
                               BmSetCheck = 0x00F1, CbSetCurSel = 0x014E;
inline constexpr std::uintptr_t WaActive = 1, ScRestore = 0xF120, ScMinimize = 0xF020, BstUnchecked = 0;
inline constexpr std::uintptr_t VkMenu = 0x12, VkRight = 0x27;
}  // namespace wm

}  // namespace vantor
