// The runtime's own logger with the priorities and facility codes of the Unix system
// log: a priority mask, copies to standard error or output by option bits, and a log
// file under log/ named by the time it was opened and started afresh each day.
//
// Until log_open or log_init sets an output, reported lines are formatted and dropped.
// log_report may be called from any thread; lines of several threads do not mix.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    LOG_PRI_EMERG = 0,
    LOG_PRI_ALERT = 1,
    LOG_PRI_CRIT = 2,
    LOG_PRI_ERR = 3,
    LOG_PRI_WARNING = 4,
    LOG_PRI_NOTICE = 5,
    LOG_PRI_INFO = 6,
    LOG_PRI_DEBUG = 7
};

// Facilities occupy bits 3..7 of a priority argument.
enum { LOG_FAC_USER = 8, LOG_FAC_DAEMON = 24, LOG_FAC_AUTH = 32, LOG_FAC_SYSLOG = 40 };

// Option bits.
#define LOG_OPT_STDOUT 0x02
#define LOG_OPT_STDERR 0x20

// Longest line, line feed and zero byte included; longer lines are cut.
#define LOG_LINE_SIZE 16384

// ident: the part after its last backslash (null keeps the ident); the facility
// becomes the default when it is not 0 and has no bits outside 0xF8. (Re)opens the file.
void log_open(const char* ident, int options, int facility);
// Sets the quiet flag (no standard error or output), log_open(ident, options, 8), and
// the mask to the priorities 0..highest.
void log_init(const char* ident, int options, int highest, int quiet);
// Sets the mask when mask is not 0; answers the previous mask.
int log_setmask(int mask);
void log_close(void);
// Writes one line: the priority's first two letters, the local time, the ident, then
// the prefix (as plain text) and a blank when a prefix is given, then the message. "%m"
// in the format stands for the C library's text of errno at the call.
void log_report(int priority, const char* prefix, const char* format, ...);
const char* log_priority_name(int priority);
// Turns name to upper case in place; the priority's code, or -1.
int log_priority_code(char* name);
// The line log_report would write at local time when, into out (LOG_LINE_SIZE bytes);
// answers its length. The saved error number is errnum.
int log_format_line(char* out, int priority, time_t when, int errnum, const char* prefix, const char* format,
                    va_list args);

#ifdef __cplusplus
}
#endif
