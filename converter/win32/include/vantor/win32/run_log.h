// The converter's log, kRunLogName beside the program: why it could not start, and what
// a run left out of its archives. Each line starts with the local date and time. A line
// that cannot be written is lost; nothing is reported.
#pragma once

#include <string>

namespace vantor::win32 {

// The folder of the running program, with its final backslash.
std::wstring ProgramFolder();

// Appends the line. One writer at a time: the start before any run, then a run's worker.
void AppendRunLog(const std::string& line);

}  // namespace vantor::win32
