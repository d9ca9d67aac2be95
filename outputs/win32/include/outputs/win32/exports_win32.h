// The Windows side of the exports: the machine's free disk and memory for the Omega check,
// the converter's window, Ensign's INI file, and the clicks that make a running
// TradingSolutions reload its database. Main thread only.
#pragma once

#include <string>

#include "outputs/omega.h"

namespace outputs::win32 {

// The current drive's free bytes and the machine's physical memory.
class Win32MachineResources final : public MachineResources {
public:
    std::optional<std::uint64_t> FreeDiskBytes() override;
    std::uint64_t TotalPhysicalMemory() override;
};

// A window of the converter's class TVantorWnd exists.
bool ConverterWindowExists();

// The integer of an INI file's key (GetPrivateProfileInt), fallback when it has none.
int IniFileInteger(const std::string& file, const char* section, const char* key, int fallback);

// Finds TradingSolutions' main window (the title "TradingSolutions", else the first whose
// title begins with it) and, inside it, the window "Standard Tools" of the same process,
// and posts it a left click at (191, 13) twice, pause_ms apart. False when either window
// is missing (nothing is posted).
bool RefreshTradingSolutions(int pause_ms = 1000);

}  // namespace outputs::win32
