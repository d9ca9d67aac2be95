/*
 * Starts another program with this program's own folder as the current directory, for this process
 * as well as the new one. The call blocks its thread for a second before the start.
 */
#include "components/win32/start_program.h"

#include <windows.h>

#include <string>
#include <vector>

#include "components/reg.h"
#include "fw/win32/wide.h"

namespace comp::win32 {

bool StartProgram(std::string_view command_line) {
    std::vector<wchar_t> path(MAX_PATH * 4, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    std::wstring folder(path.data(), n);
    // Keeps the closing backslash: C:\App\main.exe becomes C:\App\.
    folder.erase(folder.find_last_of(L'\\') + 1);
    SetCurrentDirectoryW(folder.c_str());
    Sleep(1000);
    // CreateProcessW may write into the command line: give it a copy of its own.
    std::wstring line = fw::win32::widen(QuoteProgramInCommandLine(command_line));
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process))
        return false;
    // Closing the handles does not end the new process. A result of true says only that it was
    // created, not how it ran.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace comp::win32
