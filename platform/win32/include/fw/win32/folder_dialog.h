// The shell's folder browser, as the folder boxes' browse buttons show it.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace fw::win32 {

// Shows the browser over owner, opened at start when that folder exists; the folder
// chosen (UTF-8, without a trailing separator), nullopt when the user cancelled or chose
// something that is no folder of the file system.
std::optional<std::string> browse_for_folder(HWND owner, const std::string& start);

}  // namespace fw::win32
