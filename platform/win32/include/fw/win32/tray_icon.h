// An icon in the notification area for a window: the program's own icon (resource 1, or
// the system's application icon), a hint, and the window's callback message for the
// mouse (lparam: the mouse message). Removed again by hide() or the destructor.
#pragma once

#include <windows.h>

#include <string_view>

namespace fw::win32 {

class TrayIcon {
public:
    TrayIcon() = default;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    ~TrayIcon() { hide(); }

    // Shows the icon for owner (replacing one shown before); false when the shell refused.
    bool show(HWND owner, UINT callback_message, std::string_view hint);
    void hide() noexcept;
    bool shown() const noexcept { return owner_ != nullptr; }

private:
    HWND owner_ = nullptr;
};

}  // namespace fw::win32
