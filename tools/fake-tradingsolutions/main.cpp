// A stand-in for TradingSolutions' main window, for the main program's tests: a top-level
// window with TradingSolutions' title (the workspace's name after the program's) holding a
// tool bar whose child "Standard Tools" takes the clicks that make TradingSolutions reload.
// Every mouse-button message that reaches "Standard Tools" is appended to a log file, one
// line each:
//   <message> <wparam> <x> <y>
//
// fake-tradingsolutions.exe --log FILE [--title TEXT]
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

FILE* log_file = nullptr;

const char* button_message(UINT message) {
    switch (message) {
        case WM_LBUTTONDOWN: return "WM_LBUTTONDOWN";
        case WM_LBUTTONUP: return "WM_LBUTTONUP";
        case WM_RBUTTONDOWN: return "WM_RBUTTONDOWN";
        case WM_RBUTTONUP: return "WM_RBUTTONUP";
        case WM_LBUTTONDBLCLK: return "WM_LBUTTONDBLCLK";
        default: return nullptr;
    }
}

LRESULT CALLBACK tools_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (const char* name = button_message(message); name && log_file) {
        std::fprintf(log_file, "%s %llu %d %d\n", name, static_cast<unsigned long long>(wparam),
                     static_cast<int>(static_cast<short>(LOWORD(lparam))),
                     static_cast<int>(static_cast<short>(HIWORD(lparam))));
        std::fflush(log_file);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK frame_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    std::wstring log, title = L"TradingSolutions - Workspace1";
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; i + 1 < count; i += 2) {
        const std::wstring name = args[i];
        if (name == L"--log") log = args[i + 1];
        else if (name == L"--title") title = args[i + 1];
    }
    LocalFree(args);
    if (!log.empty()) log_file = _wfopen(log.c_str(), L"a");

    WNDCLASSW frame{};
    frame.lpfnWndProc = frame_proc;
    frame.hInstance = instance;
    frame.lpszClassName = L"FakeTsFrame";
    RegisterClassW(&frame);
    WNDCLASSW tools{};
    tools.lpfnWndProc = tools_proc;
    tools.hInstance = instance;
    tools.lpszClassName = L"FakeTsTools";
    RegisterClassW(&tools);

    // The title comes last: a program that finds the window by its title finds it whole.
    HWND main = CreateWindowExW(0, L"FakeTsFrame", L"", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                                instance, nullptr);
    // "Standard Tools" sits inside a dock, not right under the main window.
    HWND dock = CreateWindowExW(0, L"FakeTsFrame", L"Dock", WS_CHILD | WS_VISIBLE, 0, 0, 640, 40, main, nullptr,
                                instance, nullptr);
    CreateWindowExW(0, L"FakeTsTools", L"Standard Tools", WS_CHILD | WS_VISIBLE, 0, 0, 400, 30, dock, nullptr,
                    instance, nullptr);
    SetWindowTextW(main, title.c_str());
    ShowWindow(main, SW_SHOWNOACTIVATE);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (log_file) std::fclose(log_file);
    return 0;
}
