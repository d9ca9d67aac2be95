// A stand-in for Dorv's main window, for the stub's tests: a top-level window of class
// TDorvWnd that keeps Dorv's side of the closing contract. It logs what it gets and sends
// to the file named like the program with ".log" appended (so a copy started as
// "C:\Prog\Dorv.exe" logs to "C:\Prog\Dorv.exe.log"), one line each:
//   started <program path>
//   got DorvDisableAutoClose | got WM_CLOSE
//   sent DorvDisableAutoClose | sent WM_CLOSE      (to the stub, when it closes first)
//
// fake-dorv.exe [--hang]
//   --hang  the first "DorvDisableAutoClose" is never answered (the window stops
//           handling messages), as a hung Dorv would
// Like Dorv, a close request closes the stub too (the message, then WM_CLOSE), unless the
// stub has sent "DorvDisableAutoClose" first. It ends by itself after two minutes.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

std::wstring program_path() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return std::wstring(path, n);
}

struct State {
    UINT disable_auto_close = 0;
    bool auto_close = true;
    bool hang = false;
    std::wstring log_path;
} state;

constexpr UINT_PTR kLifetimeTimer = 1;

void log_line(const std::wstring& line) {
    FILE* file = _wfopen(state.log_path.c_str(), L"ab");
    if (!file) return;
    const std::wstring text = line + L"\n";
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(size > 0 ? static_cast<size_t>(size - 1) : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), size, nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), file);
    std::fclose(file);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == state.disable_auto_close && state.disable_auto_close != 0) {
        log_line(L"got DorvDisableAutoClose");
        if (state.hang) {
            state.hang = false;
            Sleep(120000);
        }
        state.auto_close = false;
        return 0;
    }
    switch (message) {
        case WM_CLOSE:
            log_line(L"got WM_CLOSE");
            if (state.auto_close) {
                if (HWND stub = FindWindowW(L"TTazrinWnd", nullptr)) {
                    log_line(L"sent DorvDisableAutoClose");
                    SendMessageW(stub, state.disable_auto_close, 0, 0);
                    log_line(L"sent WM_CLOSE");
                    SendMessageW(stub, WM_CLOSE, 0, 0);
                }
            }
            DestroyWindow(hwnd);
            return 0;
        case WM_TIMER:
            if (wparam == kLifetimeTimer) DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i)
        if (std::wstring(args[i]) == L"--hang") state.hang = true;
    LocalFree(args);

    state.log_path = program_path() + L".log";
    state.disable_auto_close = RegisterWindowMessageW(L"DorvDisableAutoClose");
    log_line(L"started " + program_path());

    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"TDorvWnd";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, L"TDorvWnd", L"Dorv", WS_OVERLAPPEDWINDOW, 100, 100, 300, 200, nullptr, nullptr,
                                  instance, nullptr);
    if (!window) return 1;
    SetTimer(window, kLifetimeTimer, 120000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
