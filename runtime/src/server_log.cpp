/*
 * Formats a message locally, then hands it to log_report.
 */
#include "server_log.h"

#include <stdarg.h>
#include <stdio.h>

#include "zyr/logger.h"

namespace zyr {

void server_log(int priority, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    // Text past 511 characters is cut.
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // Through "%s", percent signs in the text stay literal.
    log_report(priority, nullptr, "%s", line);
}

}  // namespace zyr
