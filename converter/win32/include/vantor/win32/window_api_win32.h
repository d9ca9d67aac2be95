// The window interface of the GlobalServer automation over the real window API: windows
// of other processes are enumerated, read and sent messages to as any program would.
#pragma once

#include "vantor/window_api.h"

namespace vantor::win32 {

class Win32WindowApi final : public WindowApi {
public:
    std::vector<WindowHandle> TopLevelWindows() override;
    std::vector<WindowHandle> Descendants(WindowHandle parent) override;
    std::string ClassName(WindowHandle window) override;
    std::string Caption(WindowHandle window) override;
    std::uint32_t ProcessId(WindowHandle window) override;
    WindowHandle Parent(WindowHandle window) override;
    bool Exists(WindowHandle window) override;
    void Post(WindowHandle window, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) override;
    std::intptr_t Send(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                       std::intptr_t lparam) override;
    void SetText(WindowHandle window, const std::string& text) override;
    std::string GetText(WindowHandle window, int max_characters) override;
    std::vector<WindowHandle> TabStops(WindowHandle page) override;
    void FocusControl(WindowHandle control) override;
    void Sleep(int milliseconds) override;
};

}  // namespace vantor::win32
