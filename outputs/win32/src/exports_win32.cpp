/*
 * Asks Windows directly about disk, memory, windows and INI values, and drives another program
 * with posted mouse messages. The refresh makes two searches in turn: the top-level windows give
 * the program's main window, then the windows inside it give the tool window of the same process.
 * Each callback reaches its search struct through the LPARAM and leaves the result there, so the
 * struct on the caller's stack is all the state there is.
 */
#include "outputs/win32/exports_win32.h"

#include <windows.h>

#include "fw/win32/wide.h"

namespace outputs::win32 {

namespace {

std::wstring window_title(HWND hwnd) {
    // Room for 99 characters and the terminator: a longer title comes back cut, an untitled window
    // gives an empty string.
    wchar_t title[100] = {};
    const int n = GetWindowTextW(hwnd, title, 100);
    return std::wstring(title, std::size_t(n > 0 ? n : 0));
}

struct MainSearch {
    HWND exact = nullptr, prefixed = nullptr;
};

BOOL CALLBACK find_main(HWND hwnd, LPARAM param) {
    auto& search = *reinterpret_cast<MainSearch*>(param);
    const std::wstring title = window_title(hwnd);
    if (title == L"TradingSolutions") {
        search.exact = hwnd;
        // FALSE ends the enumeration, so an exact title wins even over a prefixed one met earlier.
        return FALSE;
    }
    // Keeps the first match and goes on, since a window with the exact title may still follow.
    if (!search.prefixed && title.rfind(L"TradingSolutions", 0) == 0) search.prefixed = hwnd;
    return TRUE;
}

struct ToolsSearch {
    DWORD process = 0;
    HWND found = nullptr;
};

BOOL CALLBACK find_tools(HWND hwnd, LPARAM param) {
    auto& search = *reinterpret_cast<ToolsSearch*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    if (process == search.process && window_title(hwnd) == L"Standard Tools") {
        search.found = hwnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

std::optional<std::uint64_t> Win32MachineResources::FreeDiskBytes() {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(nullptr, &available, nullptr, nullptr)) return std::nullopt;
    return available.QuadPart;
}

std::uint64_t Win32MachineResources::TotalPhysicalMemory() {
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx fails unless the size is filled in first.
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

bool ConverterWindowExists() { return FindWindowW(L"TVantorWnd", nullptr) != nullptr; }

int IniFileInteger(const std::string& file, const char* section, const char* key, int fallback) {
    return static_cast<int>(GetPrivateProfileIntW(fw::win32::widen(section).c_str(), fw::win32::widen(key).c_str(),
                                                  fallback, fw::win32::widen(file).c_str()));
}

bool RefreshTradingSolutions(int pause_ms) {
    MainSearch main;
    EnumWindows(find_main, reinterpret_cast<LPARAM>(&main));
    const HWND program = main.exact ? main.exact : main.prefixed;
    if (!program) return false;
    ToolsSearch tools;
    GetWindowThreadProcessId(program, &tools.process);
    EnumChildWindows(program, find_tools, reinterpret_cast<LPARAM>(&tools));
    if (!tools.found) return false;
    const LPARAM at = MAKELPARAM(191, 13);
    for (int click = 0; click < 2; ++click) {
        if (click > 0) Sleep(DWORD(pause_ms));
        // Posted, not sent: the call does not wait for the other program to handle the click.
        PostMessageW(tools.found, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(tools.found, WM_LBUTTONUP, MK_LBUTTON, at);
    }
    return true;
}

}  // namespace outputs::win32
