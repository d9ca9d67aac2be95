/*
 * Puts one icon in the notification area for a window and takes it away again. The owner is
 * remembered only while the icon is up, and it tells hide whether there is anything to remove.
 */
#include "fw/win32/tray_icon.h"

#include <shellapi.h>

#include <cwchar>
#include <iterator>
#include <string>

#include "fw/win32/wide.h"
#include "fw/win32/window.h"

namespace fw::win32 {
namespace {

// One icon per window: its id.
constexpr UINT kIconId = 1;

}  // namespace

bool TrayIcon::show(HWND owner, UINT callback_message, std::string_view hint) {
    // An icon already shown is removed first, so a repeated show replaces it.
    hide();
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = kIconId;
    data.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = callback_message;
    HICON icon = LoadIconW(module_instance(), MAKEINTRESOURCEW(1));
    data.hIcon = icon ? icon : LoadIconW(nullptr, IDI_APPLICATION);
    const std::wstring tip = widen(hint);
    // A long hint is cut. The struct starts zeroed and its last character is left alone, so the
    // text stays terminated.
    wcsncpy(data.szTip, tip.c_str(), std::size(data.szTip) - 1);
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return false;
    owner_ = owner;
    return true;
}

void TrayIcon::hide() noexcept {
    if (!owner_) return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner_;
    data.uID = kIconId;
    Shell_NotifyIconW(NIM_DELETE, &data);
    owner_ = nullptr;
}

}  // namespace fw::win32
