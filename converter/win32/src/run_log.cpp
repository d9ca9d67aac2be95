/*
 * Appends lines stamped with the local time to a log in the program's own folder, opening the file
 * anew for each line.
 */
#include "vantor/win32/run_log.h"

#include <windows.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "fw/win32/wide.h"
#include "vantor/bar_collection.h"

namespace vantor::win32 {

std::wstring ProgramFolder() {
    std::wstring path(MAX_PATH * 4, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    // The cut keeps the last backslash: in C:\a\b.exe it stands at 4, so the first 5 characters,
    // C:\a\, remain.
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

void AppendRunLog(const std::string& line) {
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_s(&local, &now) == 0) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
    std::ofstream file(std::filesystem::path(ProgramFolder() + fw::win32::widen(kRunLogName)),
                       std::ios::app | std::ios::binary);
    file << stamp << line << "\r\n";
}

}  // namespace vantor::win32
