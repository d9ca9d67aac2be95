/*
 * Logs that a named part is not available in this build.
 */
#include "shell/parts_not_built.h"

namespace shell {

void LogNotBuilt(ProgramLog& log, const char* what) { log.Log(std::string(what) + ": not available in this build."); }

}  // namespace shell
