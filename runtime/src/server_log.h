// The server side's log lines (listener, discovery); internal to the runtime. They go
// to the runtime's logger at the given priority once one is opened.
#pragma once

namespace zyr {

void server_log(int priority, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

}  // namespace zyr
