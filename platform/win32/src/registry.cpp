/*
 * Opens, reads, writes and deletes Windows registry keys for code that works in UTF-8. Open trims
 * and widens the path, picks the root and its view, and hands back a Key that owns the handle
 * until it is destroyed. Later reads and writes go through that handle, so the view is chosen just
 * once, at opening. Failures come back as null, an empty optional or false, without the Windows
 * error code. DeleteKey works from a path and needs no open Key.
 */
#include "fw/win32/registry.h"

#include <windows.h>

#include <vector>

#include "fw/win32/wide.h"

namespace fw::win32 {
namespace {

HKEY root_handle(RegistryRoot root) { return root == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

// The machine's keys the programs read are written by 32-bit installers, into the
// registry's 32-bit view: a build of either width names that view, so both read the same
// keys (a 32-bit program on 64-bit Windows is sent there anyway).
REGSAM view_of(RegistryRoot root) { return root == RegistryRoot::LocalMachine ? KEY_WOW64_32KEY : 0; }

// Outer backslashes are dropped, so "\Software\App\" becomes "Software\App". A path of backslashes
// alone ends up empty, which Open takes as the root itself and DeleteKey refuses.
std::wstring key_path(std::string_view path) {
    while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    return widen(path);
}

// Owns one open key.
class Key final : public RegistryKey {
public:
    explicit Key(HKEY key) : key_(key) {}
    ~Key() override { RegCloseKey(key_); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    std::optional<std::string> ReadString(std::string_view name) override {
        const std::wstring wname = widen(name);
        DWORD type = 0, size = 0;
        // With a null buffer this call fetches just the type and the size in bytes, so a value of
        // another type is turned away before anything is allocated.
        if (RegQueryValueExW(key_, wname.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
        if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
        // The size is in bytes: "abc" stored with its terminator is 8 bytes, giving 4 characters
        // plus one spare.
        std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
        if (RegQueryValueExW(key_, wname.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got) !=
            ERROR_SUCCESS)
            return std::nullopt;
        size_t n = got / sizeof(wchar_t);
        while (n > 0 && buf[n - 1] == L'\0') --n;  // stored with or without its terminator
        return narrow(std::wstring_view(buf.data(), n));
    }
    std::optional<std::uint32_t> ReadInteger(std::string_view name) override {
        DWORD type = 0, value = 0, size = sizeof value;
        // The buffer is one DWORD, so a longer value makes the call fail; the type test then
        // rejects short values that are not REG_DWORD.
        if (RegQueryValueExW(key_, widen(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
                ERROR_SUCCESS ||
            type != REG_DWORD)
            return std::nullopt;
        return value;
    }
    bool WriteString(std::string_view name, std::string_view value) override {
        const std::wstring w = widen(value);
        // The registry wants bytes, terminator included: "abc" is written as (3 + 1) * 2 = 8.
        return RegSetValueExW(key_, widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()),
                              static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    bool WriteInteger(std::string_view name, std::uint32_t value) override {
        const DWORD v = value;
        return RegSetValueExW(key_, widen(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) ==
               ERROR_SUCCESS;
    }
    bool DeleteValue(std::string_view name) override {
        return RegDeleteValueW(key_, widen(name).c_str()) == ERROR_SUCCESS;
    }

private:
    HKEY key_;
};

}  // namespace

std::unique_ptr<RegistryKey> Win32Registry::Open(RegistryRoot root, std::string_view path, bool create) {
    const std::wstring p = key_path(path);
    HKEY key = nullptr;
    LONG rc;
    if (create) {
        rc = RegCreateKeyExW(root_handle(root), p.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_READ | KEY_WRITE | view_of(root), nullptr, &key, nullptr);
    } else {
        rc = RegOpenKeyExW(root_handle(root), p.c_str(), 0, KEY_READ | KEY_WRITE | view_of(root), &key);
        // A user without write rights still gets a key to read; WriteString, WriteInteger and
        // DeleteValue on it then return false.
        if (rc == ERROR_ACCESS_DENIED) rc = RegOpenKeyExW(root_handle(root), p.c_str(), 0, KEY_READ | view_of(root), &key);
    }
    if (rc != ERROR_SUCCESS) return nullptr;
    return std::make_unique<Key>(key);
}

bool Win32Registry::DeleteKey(RegistryRoot root, std::string_view path) {
    const std::wstring p = key_path(path);
    // An empty path would name the root, and the tree deletion below would empty it.
    if (p.empty()) return false;
    if (view_of(root) == 0) {
        // With a sub-key path RegDeleteTreeW removes the key itself with everything below.
        return RegDeleteTreeW(root_handle(root), p.c_str()) == ERROR_SUCCESS;
    }
    // RegDeleteTreeW takes no view: empty the key opened in its view, then delete it there.
    HKEY key = nullptr;
    if (RegOpenKeyExW(root_handle(root), p.c_str(), 0, KEY_ALL_ACCESS | view_of(root), &key) != ERROR_SUCCESS)
        return false;
    // RegDeleteKeyExW refuses a key that has sub-keys, so the tree below must go first. If that
    // fails part way, the key stays with whatever was left.
    const bool emptied = RegDeleteTreeW(key, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return emptied && RegDeleteKeyExW(root_handle(root), p.c_str(), view_of(root), 0) == ERROR_SUCCESS;
}

}  // namespace fw::win32
