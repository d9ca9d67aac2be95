#include "server_log.h"

#include <stdarg.h>

namespace zyr {

// Nothing opens the runtime's log in this program; the lines are formatted by the
// logger once it is there.
void server_log(int priority, const char* format, ...) {
    (void)priority;
    va_list args;
    va_start(args, format);
    va_end(args);
}

}  // namespace zyr
