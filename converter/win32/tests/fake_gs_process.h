// Starts the stand-in GlobalServer (tools/fake-globalserver) for a test and reads the
// log of the messages it received.
#pragma once

#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "fw/testing/win32/program_run.h"
#include "fw/win32/wide.h"

namespace vantor::testing {

using fw::testing::win32::built_program;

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
    explicit FakeGlobalServerProcess(const std::wstring& folder, const std::wstring& extra = L"")
        : log_(next_log(folder)),
          run_(built_program("FAKE_GLOBALSERVER_EXE"), L"--log \"" + log_ + L"\" " + extra, L"",
               {kMainClass, 5000}) {
        // A loaded machine can take many seconds to show a new program's first window.
        if (run_.started())
            fw::testing::win32::wait_for([&] { return (main_ = run_.window(kMainClass)) != nullptr; }, 60000);
    }
    HWND main() const { return main_; }
    bool running() const { return run_.running(); }
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::ifstream in(log_.c_str());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    static constexpr const wchar_t* kMainClass = L"OmegaResearchGlobalServer";
    static std::wstring next_log(const std::wstring& folder) {
        static int started = 0;
        return folder + L"gs" + std::to_wstring(++started) + L".log";
    }
    std::wstring log_;
    fw::testing::win32::ProgramRun run_;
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
