// win-driver: drives Windows programs under Wine from scripts and tests, as a person at
// the screen would, through the window API:
//   win-driver watch CLASS [--answer TEXT=BUTTON]... [--timeout MS]
//       waits for a top-level window of CLASS, then answers every message box whose text
//       contains TEXT by pressing its button BUTTON ("Yes", "OK", ...), printing
//       "box: <text> -> <button>"; ends (0) once the CLASS window is gone, 1 on time-out.
//   win-driver wait CLASS [--timeout MS]       0 once a window of CLASS exists
//   win-driver text CLASS [CHILD-CLASS]        prints the window's text (or its first
//                                              child of CHILD-CLASS, e.g. its log "Edit")
//   win-driver command CLASS ID                posts WM_COMMAND ID (a menu item)
//   win-driver close CLASS                     posts WM_CLOSE
//   win-driver fake-metastock FILE [--timeout MS]
//       a window of MetaStock's class that takes refresh notices; each notice appends a
//       line "notice <n> <folder>" to FILE, the folder's path as the notice's record
//       holds it (8-bit text); ends at WM_CLOSE or after the time-out.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fw/testing/win32/window_driver.h"
#include "fw/win32/wide.h"
#include "outputs/win32/metastock_link.h"

namespace {

using fw::win32::narrow;
using fw::win32::widen;

using namespace fw::testing::win32;

int watch(const std::string& window_class, const std::vector<std::pair<std::string, std::string>>& answers,
          DWORD timeout) {
    const ULONGLONG until = GetTickCount64() + timeout;
    bool seen = false;
    while (GetTickCount64() < until) {
        const bool exists = FindWindowW(widen(window_class).c_str(), nullptr) != nullptr;
        if (exists) seen = true;
        else if (seen) return 0;
        for (HWND box : message_boxes()) {
            const std::string text = box_text(box);
            for (const auto& [part, button] : answers)
                if (text.find(part) != std::string::npos && press(box, button)) {
                    std::printf("box: %s -> %s\n", text.c_str(), button.c_str());
                    std::fflush(stdout);
                    break;
                }
        }
        Sleep(100);
    }
    std::fprintf(stderr, "win-driver: %s %s\n", window_class.c_str(), seen ? "still there" : "never appeared");
    return 1;
}

UINT refresh_message = 0;
std::wstring notice_file;
int notices = 0;

LRESULT CALLBACK fake_metastock_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (refresh_message != 0 && message == refresh_message) {
        ++notices;
        // The folder's path as MetaStock reads it from the record: 8-bit text at 148.
        std::string folder;
        if (HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, outputs::win32::kMetaStockMappingName)) {
            if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)) {
                const char* path = static_cast<const char*>(view) + 148;
                folder.assign(path, strnlen(path, 260));
                UnmapViewOfFile(view);
            }
            CloseHandle(mapping);
        }
        FILE* f = _wfopen(notice_file.c_str(), L"ab");
        if (f) {
            std::fprintf(f, "notice %d %s\n", notices, folder.c_str());
            std::fclose(f);
        }
        return 0;
    }
    if (message == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

int fake_metastock(const std::string& file, DWORD timeout) {
    notice_file = widen(file);
    refresh_message = RegisterWindowMessageW(outputs::win32::kMetaStockRefreshMessage);
    WNDCLASSW wc{};
    wc.lpfnWndProc = fake_metastock_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = outputs::win32::kMetaStockWindowClass;
    if (!RegisterClassW(&wc)) return 1;
    HWND window = CreateWindowW(outputs::win32::kMetaStockWindowClass, L"MetaStock", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                100, nullptr, nullptr, wc.hInstance, nullptr);
    if (!window) return 1;
    SetTimer(window, 1, timeout, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER) break;
        DispatchMessageW(&msg);
    }
    DestroyWindow(window);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    DWORD timeout = 60000;
    std::vector<std::pair<std::string, std::string>> answers;
    std::vector<std::string> plain;
    for (size_t k = 0; k < args.size(); ++k) {
        if (args[k] == "--timeout" && k + 1 < args.size()) {
            timeout = static_cast<DWORD>(std::stoul(args[++k]));
        } else if (args[k] == "--answer" && k + 1 < args.size()) {
            const std::string a = args[++k];
            const size_t eq = a.rfind('=');
            if (eq == std::string::npos) return 2;
            answers.emplace_back(a.substr(0, eq), a.substr(eq + 1));
        } else {
            plain.push_back(args[k]);
        }
    }
    if (plain.size() < 2) {
        std::fprintf(stderr, "usage: win-driver watch|wait|text|command|close|fake-metastock ... (see the source)\n");
        return 2;
    }
    const std::string& what = plain[0];
    if (what == "fake-metastock") return fake_metastock(plain[1], timeout);
    if (what == "watch") return watch(plain[1], answers, timeout);
    if (what == "wait") {
        const ULONGLONG until = GetTickCount64() + timeout;
        while (GetTickCount64() < until) {
            if (FindWindowW(widen(plain[1]).c_str(), nullptr)) return 0;
            Sleep(100);
        }
        return 1;
    }
    HWND window = FindWindowW(widen(plain[1]).c_str(), nullptr);
    if (!window) {
        std::fprintf(stderr, "win-driver: no %s window\n", plain[1].c_str());
        return 1;
    }
    if (what == "text") {
        if (plain.size() == 3) {
            for (HWND child : children(window))
                if (class_of(child) == plain[2]) {
                    std::printf("%s\n", text_of(child).c_str());
                    return 0;
                }
            return 1;
        }
        std::printf("%s\n", text_of(window).c_str());
        return 0;
    }
    if (what == "command" && plain.size() == 3) {
        PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(std::stoi(plain[2])), 0);
        return 0;
    }
    if (what == "close") {
        PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    }
    return 2;
}
