// The server side's log lines (listener, discovery) through the runtime's logger, with
// no prefix; internal to the runtime.
#pragma once

namespace zyr {

void server_log(int priority, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

}  // namespace zyr
