// Tazrin, the tray stub that keeps Dorv company: at its start it starts Dorv from the
// installation folder when Dorv does not run, and when it is closed it closes Dorv, after
// telling Dorv ("DorvDisableAutoClose") neither to ask its close question nor to close
// the stub back. When Dorv closes first, it sends the stub the same message and then
// closes it; the stub then sends nothing back.
//
// TazrinStub holds what to start, when and what to send; StubHost does it (the Win32
// program with its windows and processes, the tests with a recorder). Main thread only.
#pragma once

#include <string>
#include <string_view>

namespace stub {

// The shared contract between the stub and Dorv.
inline constexpr const char* kStubWindowClass = "TTazrinWnd";
inline constexpr const char* kDorvWindowClass = "TDorvWnd";
inline constexpr const char* kDisableAutoCloseMessage = "DorvDisableAutoClose";
inline constexpr const char* kHomeKey = "\\SOFTWARE\\Kavro\\Dorv4";
inline constexpr const char* kHomeValue = "Home";
inline constexpr const char* kStubTitle = "Tazrin emulator";

// How long the stub waits for Dorv to handle each message of its close: a hung Dorv
// must not keep the stub from ending. Dorv's own close sequence (logout, folder close)
// runs inside the second wait.
inline constexpr int kDisableAutoCloseTimeoutMs = 5000;
inline constexpr int kCloseTimeoutMs = 15000;

// The command line that starts Dorv from the installation folder home: the path of
// home's "Dorv.exe" in quotes, so that a folder with blanks (or one that itself looks
// like a program, "C:\Tools.exe dir") names that program and no other. "" when home is
// empty.
std::string DorvCommandLine(std::string_view home);

enum class DorvMessage { DisableAutoClose, Close };

enum class SendOutcome {
    Handled,   // Dorv's window took the message and returned
    NoWindow,  // no window of Dorv's class (any more)
    TimedOut,  // Dorv did not return within the time-out
    Failed,    // the send failed for another reason
};

class StubHost {
public:
    virtual ~StubHost() = default;
    // Whether a top-level window of Dorv's class exists.
    virtual bool DorvRunning() = 0;
    // HKEY_CURRENT_USER kHomeKey, value kHomeValue; "" when the value or the key is missing.
    virtual std::string ReadHome() = 0;
    // Starts the command line without waiting for it (comp::win32::StartProgram); false
    // when no process was made.
    virtual bool StartProgram(const std::string& command_line) = 0;
    // Sends the message to Dorv's window and waits until it is handled, at most
    // timeout_ms.
    virtual SendOutcome SendToDorv(DorvMessage message, int timeout_ms) = 0;
    // A line of the stub's log (the stub has no window to show it in).
    virtual void Log(const std::string& line) = 0;
};

class TazrinStub {
public:
    explicit TazrinStub(StubHost& host) : host_(host) {}

    // The form's creation: starts Dorv unless it runs or no installation folder is set.
    void Start();
    // Dorv announced that it is closing on its own: the stub will not close it back.
    void DisableAutoCloseReceived() { auto_close_ = false; }
    bool AutoClose() const { return auto_close_; }
    // The stub's close query (tray "Close", WM_CLOSE from Dorv): closes Dorv unless Dorv
    // is the one closing. Closing the stub is always allowed.
    void CloseQuery();

private:
    StubHost& host_;
    bool auto_close_ = true;
};

}  // namespace stub
