/*
 * Builds a version string from a module's version resource, preferring the text its publisher
 * wrote and falling back to the binary version numbers. Every failure along the way becomes an
 * empty string, and callers pass that on unchanged. The Exe functions first find the path of the
 * running program and then take the same route as for any other module.
 */
#include "components/win32/exe_version.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "components/version_text.h"
#include "fw/win32/wide.h"

namespace comp::win32 {
namespace {

// The "FileVersion" string of the first language and code page the resource lists.
std::wstring file_version_string(const std::vector<std::uint8_t>& block) {
    struct Translation {
        WORD language, code_page;
    };
    Translation* translations = nullptr;
    UINT size = 0;
    // The query yields a pointer into block, so nothing is freed here and block must outlive its
    // use. The size is in bytes, hence the check that one whole entry is present.
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &size) ||
        size < sizeof(Translation))
        return {};
    wchar_t path[64];
    // Language 0x0409 with code page 0x04b0 gives \StringFileInfo\040904b0\FileVersion. The result
    // always takes 36 characters, which fits the buffer.
    swprintf(path, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", translations[0].language,
             translations[0].code_page);
    wchar_t* text = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path, reinterpret_cast<void**>(&text), &length) || text == nullptr) return {};
    // length counts characters and may include the terminator.
    std::wstring value(text, length);
    if (const auto zero = value.find(L'\0'); zero != std::wstring::npos) value.resize(zero);
    return value;
}

}  // namespace

std::string FileVersionString(const std::wstring& module_path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(module_path.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<std::uint8_t> block(size);
    if (!GetFileVersionInfoW(module_path.c_str(), 0, size, block.data())) return {};
    std::string text = fw::win32::narrow(file_version_string(block));
    if (text.empty()) {
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr ||
            length < sizeof(VS_FIXEDFILEINFO))
            return {};
        text = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
               "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
               std::to_string(LOWORD(fixed->dwFileVersionLS));
    }
    return text;
}

std::string FileVersionText(const std::wstring& module_path) {
    const std::string text = FileVersionString(module_path);
    return text.empty() ? std::string() : VersionTextFromFileVersion(text);
}

namespace {

std::wstring own_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A truncated path returns the full buffer size, so only a smaller n proves that the path
        // fitted. Otherwise the buffer doubles, from 260 to 520 and so on, and the call is
        // repeated.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path;
}

}  // namespace

std::string ExeFileVersionString() {
    const std::wstring path = own_path();
    return path.empty() ? std::string() : FileVersionString(path);
}

std::string ExeVersionText() {
    const std::wstring path = own_path();
    return path.empty() ? std::string() : FileVersionText(path);
}

}  // namespace comp::win32
