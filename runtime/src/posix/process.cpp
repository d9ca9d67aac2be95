/*
 * Gives the runtime's callers the POSIX process id as int.
 */
#include <unistd.h>

#include "zyr/threads.h"

extern "C" int zyr_process_id(void) { return static_cast<int>(getpid()); }
