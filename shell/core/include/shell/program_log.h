// The program's log (the main window's log memo and message.log), as its pieces write it.
#pragma once

#include <string>

namespace shell {

class ProgramLog {
public:
    virtual ~ProgramLog() = default;
    virtual void Log(const std::string& line) = 0;
};

}  // namespace shell
