/*
 * Gives callers with C linkage the process id, as the C runtime reports it.
 */
#include <process.h>

#include "zyr/threads.h"

extern "C" int zyr_process_id(void) { return _getpid(); }
