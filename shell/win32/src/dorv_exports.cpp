#include "shell/win32/dorv_exports.h"

#include <windows.h>

#include "components/win32/start_program.h"

namespace shell::win32 {

// The converter's result is not looked at: a converter that does not start says nothing.
void Win32ExportsPlatform::StartProgram(const std::string& command_line) { comp::win32::StartProgram(command_line); }

void Win32ExportsPlatform::SetHourglass(bool shown) { SetCursor(LoadCursorW(nullptr, shown ? IDC_WAIT : IDC_ARROW)); }

}  // namespace shell::win32
