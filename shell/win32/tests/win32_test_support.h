// What the Win32 tests of the shell's forms do as a user would, as the messages the
// controls send, and a look at every value stored under a registry key.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "../../../components/win32/tests/run_later.h"
#include "fw/win32/controls.h"
#include "fw/win32/wide.h"

namespace shell_test {

using test_support::later;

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

// Every string value under a key of the current user and its sub-keys.
inline void collect_values(HKEY parent, const std::wstring& path, std::vector<std::string>& out) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD name_len = 256, type = 0;
        BYTE data[4096];
        DWORD data_len = sizeof(data);
        if (RegEnumValueW(key, i, name, &name_len, nullptr, &type, data, &data_len) != ERROR_SUCCESS) break;
        if (type == REG_SZ) out.push_back(fw::win32::narrow(reinterpret_cast<const wchar_t*>(data)));
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD name_len = 256;
        if (RegEnumKeyExW(key, i, name, &name_len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        collect_values(key, name, out);
    }
    RegCloseKey(key);
}

}  // namespace shell_test
