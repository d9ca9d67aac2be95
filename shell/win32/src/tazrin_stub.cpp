#include "shell/win32/tazrin_stub.h"

#include <windows.h>

#include "components/reg.h"
#include "components/win32/start_program.h"
#include "shell/settings.h"
#include "shell/win32/dorv_wnd.h"

namespace shell::win32 {

namespace {

HWND stub_window() { return FindWindowW(L"TTazrinWnd", nullptr); }

}  // namespace

void TazrinStub::StartStub() {
    if (stub_window()) return;
    const std::string home = comp::ReadRegString(comp::RegistryRoot::CurrentUser, shell::kDorvKey, "Home");
    if (!home.empty()) comp::win32::StartProgram(home + "\\tazrin.exe");
}

bool TazrinStub::StubRunning() { return stub_window() != nullptr; }

void TazrinStub::CloseStub() {
    HWND stub = stub_window();
    if (!stub) return;
    SendMessageW(stub, RegisterWindowMessageW(TDorvWnd::kDisableAutoCloseName), 0, 0);
    SendMessageW(stub, WM_CLOSE, 0, 0);
}

}  // namespace shell::win32
