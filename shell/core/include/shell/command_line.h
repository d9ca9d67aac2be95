// The main program's command line: switches introduced by '/' or '-', letters in either
// case, applied once in order at the main window's first show, before the settings are
// loaded. Each switch either changes the connection (user, password, server; u: and s:
// also store the user name and server under kLoginKey) or its application (u: the log
// file, from that switch on), or sets a field of CommandLineSwitches for the program to
// apply; some write a log line.
//
//   u:<letter><name>  account letter and user name     p:<password>  never stored or logged
//   s:<host:port>     server                           g             first pass in 10 s with
//   f:<file>          extra output file                              the stored user/server
//   b:<n>             block size, 1 to 65535           v             download period may be 0
//   d                 DDE publishing                   t             (log line only)
//   u                 log file                         x             close after one pass
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "shell/program_log.h"

namespace comp {
class TZYRSck;
}

namespace shell {

// GETITEMS block sizes travel as 16-bit counts.
inline constexpr int kDefaultBlockSize = 512;
inline constexpr int kMaxBlockSize = 65535;

struct CommandLineSwitches {
    std::string OutFileName;               // f:
    int BlockSize = kDefaultBlockSize;     // b:
    bool DdeEnabled = false;               // d
    bool CloseAfterPass = false;           // x
    bool ArmFirstPass = false;             // g: arm the schedule for a first pass in 10 s
    int PeriodMinimum = 2;                 // v: 0
};

// args: the program's arguments after its own name. What a switch set goes to the
// program's log.
void ParseCommandLine(const std::vector<std::string>& args, comp::TZYRSck& sck, CommandLineSwitches& switches,
                      ProgramLog& log);

// The program's arguments, taken once at the start and applied at the main window's first
// show (the server of s: goes from here to the connection).
class CommandLine {
public:
    explicit CommandLine(std::vector<std::string> args) : args_(std::move(args)) {}
    CommandLineSwitches Apply(comp::TZYRSck& sck, ProgramLog& log) const {
        CommandLineSwitches switches;
        ParseCommandLine(args_, sck, switches, log);
        return switches;
    }

private:
    std::vector<std::string> args_;
};

}  // namespace shell
