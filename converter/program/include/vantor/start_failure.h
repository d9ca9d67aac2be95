// What the converter does when it cannot start: its main window (or what it needs before
// it) could not be made. It never ends silently: the reason goes to standard error and to
// its log first, then to a message box where the desktop takes one, and the program ends
// with a code that is not 0.
#pragma once

#include <string>
#include <string_view>

namespace vantor {

inline constexpr int kStartFailedExitCode = 1;

// Where the report goes; the program gives the Win32 ones, tests record.
class StartFailureSinks {
public:
    virtual ~StartFailureSinks() = default;
    virtual void WriteStandardError(const std::string& line) = 0;
    virtual void WriteLog(const std::string& line) = 0;
    // False when no box could be shown (no desktop to show it on).
    virtual bool ShowErrorBox(const std::string& text) = 0;
};

// The one line that says so.
std::string StartFailureText(std::string_view reason);

// Reports the failure to every sink (a sink that fails does not keep the others from
// it) and returns the exit code.
int ReportStartFailure(std::string_view reason, StartFailureSinks& sinks);

}  // namespace vantor
