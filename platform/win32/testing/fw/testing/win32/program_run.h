// Tests: a program of the suite run as a user would start it, ended at the close of the
// test whatever happened. A program that does not start fails the test.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fw/testing/win32/window_driver.h"
#include "fw/win32/wide.h"

namespace fw::testing::win32 {

// A program in the test's own folder.
inline std::wstring program_beside_test(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path = self;
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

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

// How a run ends: a top-level window of the program asked to close first (null: none);
// the program is ended when it has not gone after wait_ms.
struct ProgramEnding {
    const wchar_t* close_class = nullptr;
    DWORD wait_ms = 10000;
};

class ProgramRun {
public:

    // arguments: the command line after the program's name; folder: its working folder
    // ("" the test's own).
    explicit ProgramRun(const std::wstring& program, const std::wstring& arguments = L"",
                        const std::wstring& folder = L"", ProgramEnding ending = {})
        : ending_(ending) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        std::wstring command = L"\"" + program + L"\"";
        if (!arguments.empty()) command += L" " + arguments;
        // The program and whatever it starts belong to a job that ends them when its last
        // handle goes: a test that is killed (its time limit ran out) leaves no program
        // behind to take the next test's place.
        job_ = CreateJobObjectW(nullptr, nullptr);
        if (job_) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
        started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                                  folder.empty() ? nullptr : folder.c_str(), &si, &pi_) != FALSE;
        if (!started_) {
            pi_ = {};
            ADD_FAILURE() << "the program did not start (error " << GetLastError()
                          << "): " << fw::win32::narrow(command);
            return;
        }
        if (job_) AssignProcessToJobObject(job_, pi_.hProcess);
        ResumeThread(pi_.hThread);
    }
    ~ProgramRun() {
        if (!started_) {
            if (job_) CloseHandle(job_);
            return;
        }
        if (ending_.close_class && running()) {
            if (HWND w = window(ending_.close_class)) PostMessageW(w, WM_CLOSE, 0, 0);
            ended(ending_.wait_ms);
        }
        if (running()) {
            TerminateProcess(pi_.hProcess, 1);
            WaitForSingleObject(pi_.hProcess, 10000);
        }
        CloseHandle(pi_.hProcess);
        CloseHandle(pi_.hThread);
        // What the program started and left running ends with the job.
        if (job_) CloseHandle(job_);
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    bool started() const { return started_; }
    DWORD id() const { return pi_.dwProcessId; }
    bool running() const { return started_ && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }
    // Whether the program ends within ms.
    bool ended(DWORD ms) const { return started_ && WaitForSingleObject(pi_.hProcess, ms) == WAIT_OBJECT_0; }
    // The exit code once ended (STILL_ACTIVE before).
    DWORD exit_code() const {
        DWORD code = STILL_ACTIVE;
        if (started_) GetExitCodeProcess(pi_.hProcess, &code);
        return code;
    }
    HWND window(const wchar_t* window_class) const {
        return started_ ? top_window_of(id(), window_class) : nullptr;
    }
    // A window of the class once it is shown (null when none shows in time).
    // A program that ends meanwhile (one that refused to start) shows none, at once.
    HWND shown_window(const wchar_t* window_class, DWORD ms = kProgramWaitMs) const {
        HWND w = nullptr;
        wait_for([&] { return ((w = window(window_class)) != nullptr && IsWindowVisible(w)) || !running(); }, ms);
        return w != nullptr && IsWindowVisible(w) ? w : nullptr;
    }
    HWND box() const { return started_ ? message_box_of(id()) : nullptr; }
    // Ends the program at once, as a crash or Task Manager would (TerminateProcess): true
    // once it has gone.
    bool kill() const { return started_ && TerminateProcess(pi_.hProcess, 1) && ended(10000); }

private:
    ProgramEnding ending_;
    HANDLE job_ = nullptr;
    PROCESS_INFORMATION pi_{};
    bool started_ = false;
};

// A program that another one started, found by its window: ended when the test is done.
class StartedProgram {
public:
    explicit StartedProgram(HWND window) {
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        process_ = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, id);
    }
    ~StartedProgram() {
        if (!process_) return;
        if (!ended(0)) TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 10000);
        CloseHandle(process_);
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;
    bool ended(DWORD ms) const { return process_ && WaitForSingleObject(process_, ms) == WAIT_OBJECT_0; }
    DWORD id() const { return process_ ? GetProcessId(process_) : 0; }
    DWORD exit_code() const {
        DWORD code = STILL_ACTIVE;
        if (process_) GetExitCodeProcess(process_, &code);
        return code;
    }

private:
    HANDLE process_ = nullptr;
};

// Ends every process that owns a top-level window of the class.
inline void end_processes_of(const wchar_t* window_class) {
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, window_class, nullptr)) != nullptr) {
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id)) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 10000);
            CloseHandle(process);
        }
    }
}

}  // namespace fw::testing::win32
