// Tests: values of the current user's registry written and read directly, past the
// suite's own registry layer.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "fw/win32/wide.h"

namespace fw::testing::win32 {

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

// Writes a string value of the current user, creating the key; false when either fails.
inline bool set_user_value(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG written = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return written == ERROR_SUCCESS;
}

// A string value of the current user; empty when missing.
inline std::wstring user_value(const wchar_t* key, const wchar_t* name) {
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return {};
    return buffer;
}

}  // namespace fw::testing::win32
