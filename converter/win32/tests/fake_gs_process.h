// Starts the stand-in GlobalServer (tools/fake-globalserver) for a test and reads the
// log of the messages it received.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fw/win32/wide.h"

namespace vantor::testing {

// A path of the build machine as the program sees it (Wine maps the root to Z:).
inline std::wstring program_path(const std::string& built) {
    std::string path = built;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return fw::win32::widen(path);
}

// A program of the build named by an environment variable the test gets from ctest.
inline std::wstring built_program(const char* variable) {
    const char* path = std::getenv(variable);
    return program_path(path ? path : "");
}

inline std::wstring temp_folder(const wchar_t* stem) {
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    std::wstring folder = std::wstring(base) + stem + std::to_wstring(GetCurrentProcessId()) + L"-" +
                          std::to_wstring(GetTickCount64()) + L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

class FakeGlobalServerProcess {
public:
    explicit FakeGlobalServerProcess(const std::wstring& folder, const std::wstring& extra = L"") {
        static int started = 0;
        log_ = folder + L"gs" + std::to_wstring(++started) + L".log";
        std::wstring command = L"\"" + built_program("FAKE_GLOBALSERVER_EXE") + L"\" --log \"" + log_ + L"\" " + extra;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_))
            return;
        // A loaded machine can take many seconds to show a new program's first window.
        for (int i = 0; i < 1200 && !main_; ++i) {
            HWND found = FindWindowW(L"OmegaResearchGlobalServer", nullptr);
            DWORD pid = 0;
            if (found) GetWindowThreadProcessId(found, &pid);
            if (found && pid == process_.dwProcessId) main_ = found;
            else std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~FakeGlobalServerProcess() {
        if (main_ && IsWindow(main_)) PostMessageW(main_, WM_CLOSE, 0, 0);
        if (process_.hProcess) {
            if (WaitForSingleObject(process_.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 1);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
    }
    HWND main() const { return main_; }
    bool running() const { return process_.hProcess && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::ifstream in(log_.c_str());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    std::wstring log_;
    PROCESS_INFORMATION process_{};
    HWND main_ = nullptr;
};

// The lines that start with each of `wanted` appear in this order.
bool in_order(const std::vector<std::string>& log, const std::vector<std::string>& wanted);

// The log once it holds the wanted lines, or as it is after the time: the last posted
// messages reach the program after the automation has returned.
inline std::vector<std::string> log_with(const FakeGlobalServerProcess& gs, const std::vector<std::string>& wanted,
                                         int timeout_ms = 10000) {
    std::vector<std::string> log = gs.log();
    for (int waited = 0; !in_order(log, wanted) && waited < timeout_ms; waited += 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        log = gs.log();
    }
    return log;
}

inline bool in_order(const std::vector<std::string>& log, const std::vector<std::string>& wanted) {
    size_t at = 0;
    for (const std::string& line : log)
        if (at < wanted.size() && line.rfind(wanted[at], 0) == 0) ++at;
    return at == wanted.size();
}

inline std::string joined(const std::vector<std::string>& log) {
    std::string out;
    for (const std::string& line : log) out += line + "\n";
    return out;
}

inline size_t count_lines(const std::vector<std::string>& log, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& line : log) n += line.rfind(prefix, 0) == 0;
    return n;
}

}  // namespace vantor::testing
