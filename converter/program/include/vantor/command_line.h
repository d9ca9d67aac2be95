// The converter's command line: switches after the program name, each "/x" or "-x",
// optionally "x:value". Switches are matched without regard to case; the folder values
// of m: and o: keep their case. A switch that cannot be applied is ignored and never
// stops the others; switches take effect in the order given.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vantor/settings.h"

namespace vantor {

struct CommandLineContext {
    // The MetaStock folder the main program keeps (registry value MSPath), for "m".
    std::function<std::string()> ms_path;
    // Called after o: changed the output folder's text (the window recomputes the start
    // date from the archives already there).
    std::function<void(VantorControls&)> output_changed;
};

// args: the arguments after the program name.
void ParseCommandLine(const std::vector<std::string>& args, VantorControls& controls, VantorFlags& flags,
                      const CommandLineContext& context);

// A date value of f: or t: at 00:00: YYYYMMDD from the first eight characters when
// there are eight or more, YYMMDD (year 2000 + YY) from the first six when there are
// six or seven. False for shorter texts, non-digits and impossible dates.
bool ParseSwitchDate(const std::string& text, fw::DateTime& out);

}  // namespace vantor
