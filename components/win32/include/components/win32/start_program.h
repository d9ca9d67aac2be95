// Starts another program without waiting for it. The running program's folder becomes
// the process's current directory (the system's search for a bare program name looks
// there first) and the new program's working directory; after a one-second pause the
// command line is started with its program part quoted (comp::QuoteProgramInCommandLine),
// so a folder with blanks still names the program. True when the process was created;
// its process and thread handles are closed at once.
#pragma once

#include <string_view>

namespace comp::win32 {

bool StartProgram(std::string_view command_line);

}  // namespace comp::win32
