// What Dorv's exports (shell::DorvExports) need of Windows: the machine's resources, the
// converter's window and start, Ensign's INI file, TradingSolutions' window and the
// hourglass. Main thread only.
#pragma once

#include "outputs/win32/exports_win32.h"
#include "shell/exports.h"

namespace shell::win32 {

class Win32ExportsPlatform final : public shell::ExportsPlatform {
public:
    outputs::MachineResources& Machine() override { return machine_; }
    bool ConverterRunning() override { return outputs::win32::ConverterWindowExists(); }
    void StartProgram(const std::string& command_line) override;
    bool RefreshTradingSolutions() override { return outputs::win32::RefreshTradingSolutions(); }
    int IniInteger(const std::string& file, const char* section, const char* key, int fallback) override {
        return outputs::win32::IniFileInteger(file, section, key, fallback);
    }
    void SetHourglass(bool shown) override;

private:
    outputs::win32::Win32MachineResources machine_;
};

}  // namespace shell::win32
