// Holds Wine's desktop for a run of the Windows tests.
//
// Wine starts the desktop's process (explorer.exe /desktop) from the first program that
// asks for the desktop window, and that process keeps the program's standard error; it ends
// about a second after the last other program has left the desktop. Were a test the first,
// its output pipe would stay open as long as any other test used the desktop, and ctest,
// which waits for the pipe to close, would see a test that had passed hang until its
// time-out. Started before the tests with its output going nowhere, this program asks for
// the desktop window and stays on the desktop while its flag file exists, so no test
// starts the desktop's process.
//
// wine-desktop-keeper FLAG: writes "up" once the desktop is up, ends when FLAG is gone (or
// after a few hours, should nobody delete it). tools/wine-desktop/wine-desktop starts and
// stops it.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    const wchar_t* flag = argv[1];
    if (!GetDesktopWindow()) return 1;
    // Right after a prefix's first boot, windows fail to be made for a while: the tests
    // start once one can be.
    const ULONGLONG ready_by = GetTickCount64() + 60000;
    for (;;) {
        HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        if (probe) {
            DestroyWindow(probe);
            break;
        }
        if (GetTickCount64() > ready_by) return 1;
        Sleep(200);
    }
    std::puts("up");
    std::fflush(stdout);
    constexpr ULONGLONG kLongestRunMs = 6ull * 3600 * 1000;
    const ULONGLONG end = GetTickCount64() + kLongestRunMs;
    while (GetFileAttributesW(flag) != INVALID_FILE_ATTRIBUTES && GetTickCount64() < end) Sleep(200);
    return 0;
}
