#include "shell/win32/tazrin_stub.h"

#include <windows.h>

#include "components/reg.h"
#include "components/win32/start_program.h"
#include "shell/settings.h"
#include "shell/win32/dorv_wnd.h"

namespace shell::win32 {

namespace {

HWND stub_window() { return FindWindowW(L"TTazrinWnd", nullptr); }

// A hung stub must not hold Dorv's shutdown: each message waits at most this long.
constexpr UINT kStubSendTimeoutMs = 5000;

void send_to_stub(HWND stub, UINT message) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(stub, message, 0, 0, SMTO_NORMAL, kStubSendTimeoutMs, &ignored);
}

}  // namespace

void TazrinStub::StartStub() {
    if (stub_window()) return;
    const std::string home = comp::ReadRegString(comp::RegistryRoot::CurrentUser, shell::kDorvKey, "Home");
    // The path in quotes: a Home with blanks starts the stub and no other program.
    const std::string command = comp::ProgramInFolderCommandLine(home, "tazrin.exe");
    if (!command.empty()) comp::win32::StartProgram(command);
}

bool TazrinStub::StubRunning() { return stub_window() != nullptr; }

void TazrinStub::CloseStub() {
    HWND stub = stub_window();
    if (!stub) return;
    send_to_stub(stub, RegisterWindowMessageW(TDorvWnd::kDisableAutoCloseName));
    send_to_stub(stub, WM_CLOSE);
}

}  // namespace shell::win32
