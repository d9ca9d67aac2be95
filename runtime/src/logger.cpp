/*
 * Formats log lines and writes them to stderr, stdout and a file under log/ named after the time
 * it was opened. log_init or log_open sets the options and opens the file; log_report then drops
 * priorities outside the mask, has log_format_line build the line in a per-thread buffer, and
 * writes it under g_mutex. That mutex is not recursive and log_format_line takes it briefly for
 * the ident, so it must not be held around that call.
 */
#include "zyr/logger.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace {

const char* const kPriorityNames[8] = {"EMERG", "ALERT", "CRIT", "ERR", "WARNING", "NOTICE", "INFO", "DEBUG"};
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Settings read by every reporting thread are atomics; the ident and the file, which
// change together with a reopen, are guarded by one mutex.
std::atomic<int> g_facility{LOG_FAC_USER};
std::atomic<int> g_mask{0xFF};
std::atomic<int> g_options{0};
std::atomic<int> g_quiet{0};
std::mutex g_mutex;
std::string g_ident;
bool g_has_ident = false;
std::FILE* g_file = nullptr;
// The hour of the last line written with a file open. No hour is below the initial -1, so the
// first line cannot trigger a reopen.
int g_last_hour = -1;

bool local_time(time_t when, struct tm* out) {
#ifdef _WIN32
    return localtime_s(out, &when) == 0;
#else
    return localtime_r(&when, out) != nullptr;
#endif
}

const char* error_text(int errnum, char* buffer, size_t size) {
#ifdef _WIN32
    if (strerror_s(buffer, size, errnum) != 0) std::snprintf(buffer, size, "error %d", errnum);
    return buffer;
#else
    // The GNU and the POSIX variants differ; this works with either.
    std::snprintf(buffer, size, "%s", std::strerror(errnum));
    return buffer;
#endif
}

// Caller holds g_mutex.
void open_file_locked() {
    // Closing and clearing first means that a failure below leaves g_file null, not pointing at a
    // closed file.
    if (g_file != nullptr) std::fclose(g_file);
    g_file = nullptr;
    struct tm tm;
    if (!local_time(std::time(nullptr), &tm)) return;
    char name[64];
    // tm_year 124 and tm_mon 2 give a name that starts with 2403.
    std::snprintf(name, sizeof name, "log/%02d%02d%02d%02d%02d%02d.log", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    g_file = std::fopen(name, "w");
}

// Appends to out within the line's room, keeping two bytes for the line feed and the
// zero byte.
void put(std::string& out, const char* text, size_t n) {
    size_t room = LOG_LINE_SIZE - 2;
    if (out.size() >= room) return;
    out.append(text, n < room - out.size() ? n : room - out.size());
}
void put(std::string& out, const std::string& text) { put(out, text.data(), text.size()); }

}  // namespace

extern "C" {

int log_format_line(char* out, int priority, time_t when, int errnum, const char* prefix, const char* format,
                    va_list args) {
    if (out == nullptr) return 0;
    std::string line;
    struct tm tm = {};
    local_time(when, &tm);
    char head[64];
    // Two letters of the priority are printed: priority 3 in March starts the line with ER-Mar.
    // The month check keeps the index inside the table.
    std::snprintf(head, sizeof head, "%.2s-%s %2d %02d:%02d:%02d ", kPriorityNames[priority & 7],
                  kMonths[tm.tm_mon >= 0 && tm.tm_mon < 12 ? tm.tm_mon : 0], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    put(line, head, std::strlen(head));
    {
        std::lock_guard lk(g_mutex);
        if (g_has_ident) put(line, g_ident + ": ");
    }
    // The prefix is data: it is copied as it is and never read as a format.
    if (prefix != nullptr) {
        put(line, prefix, std::strlen(prefix));
        put(line, " ", 1);
    }
    if (format != nullptr) {
        // "%m" becomes the error text, its own '%' doubled so the formatter copies it.
        std::string expanded;
        char text[256];
        for (const char* p = format; *p != 0; ++p) {
            // Both signs are taken together, so in %%m the second one is not read as the start of
            // %m.
            if (p[0] == '%' && p[1] == '%') {
                expanded += "%%";
                ++p;
            } else if (p[0] == '%' && p[1] == 'm') {
                for (const char* e = error_text(errnum, text, sizeof text); *e != 0; ++e) {
                    if (*e == '%') expanded += '%';
                    expanded += *e;
                }
                ++p;
            } else {
                expanded += *p;
            }
        }
        std::string message(LOG_LINE_SIZE, '\0');
        va_list copy;
        // Formatting consumes the copy, so args is still the caller's to use and end.
        va_copy(copy, args);
        int n = std::vsnprintf(message.data(), message.size(), expanded.c_str(), copy);
        va_end(copy);
        // When the message is cut off, n is the full length and not what was stored, so the stored
        // text is measured. A negative n drops the message but keeps the head and prefix.
        if (n > 0) put(line, message.data(), std::strlen(message.data()));
    }
    line += '\n';
    // put stops at LOG_LINE_SIZE - 2, so with the line feed and zero byte this fills at most
    // LOG_LINE_SIZE bytes, which out must have.
    std::memcpy(out, line.c_str(), line.size() + 1);
    return static_cast<int>(line.size());
}

void log_open(const char* ident, int options, int facility) {
    g_options = options;
    if (facility != 0 && (facility & ~0xF8) == 0) g_facility = facility;
    std::lock_guard lk(g_mutex);
    // A null ident keeps the earlier one; otherwise the part after the last backslash is stored.
    if (ident != nullptr) {
        const char* slash = std::strrchr(ident, '\\');
        g_ident = slash != nullptr ? slash + 1 : ident;
        g_has_ident = true;
    }
    open_file_locked();
}

void log_init(const char* ident, int options, int highest, int quiet) {
    g_quiet = quiet;
    log_open(ident, options, LOG_FAC_USER);
    // A highest of 3 gives (1 << 4) - 1 = 0x0F, priorities 0 to 3; a negative one gives 0, which
    // passes nothing.
    int bits = highest >= 7 ? 0xFF : highest < 0 ? 0 : (1 << (highest + 1)) - 1;
    g_mask = bits;
}

int log_setmask(int mask) {
    // Zero asks for the current mask and changes nothing, so it cannot be used to silence all
    // priorities.
    if (mask == 0) return g_mask.load();
    return g_mask.exchange(mask);
}

void log_close(void) {
    std::lock_guard lk(g_mutex);
    if (g_file != nullptr) std::fclose(g_file);
    g_file = nullptr;
}

void log_report(int priority, const char* prefix, const char* format, ...) {
    if (!(g_mask.load() & (1 << (priority & 7)))) return;
    // Saved before the calls below can change errno, as %m must show the caller's error.
    int saved_errno = errno;
    int options = g_options.load();
    bool quiet = g_quiet.load() != 0;
    {
        // Nothing to write to: the line would be dropped.
        std::lock_guard lk(g_mutex);
        if (g_file == nullptr && (quiet || !(options & (LOG_OPT_STDERR | LOG_OPT_STDOUT)))) return;
    }
    static thread_local char line[LOG_LINE_SIZE];
    va_list args;
    va_start(args, format);
    int n = log_format_line(line, priority, std::time(nullptr), saved_errno, prefix, format, args);
    va_end(args);
    std::lock_guard lk(g_mutex);
    if (!quiet) {
        if (options & LOG_OPT_STDERR) std::fwrite(line, 1, static_cast<size_t>(n), stderr);
        if (options & LOG_OPT_STDOUT) std::fwrite(line, 1, static_cast<size_t>(n), stdout);
    }
    // Tested again, as log_close may have run since the lock was released.
    if (g_file != nullptr) {
        struct tm tm;
        if (local_time(std::time(nullptr), &tm)) {
            // The hour falling from 23 to 0 triggers this; 9 to 10 does not. The reopen comes
            // before the write, so the line goes to the new file, and it can fail, hence the
            // second null test.
            if (tm.tm_hour < g_last_hour) open_file_locked();  // the first line after midnight
            g_last_hour = tm.tm_hour;
        }
        if (g_file != nullptr) {
            std::fwrite(line, 1, static_cast<size_t>(n), g_file);
            std::fflush(g_file);
        }
    }
}

const char* log_priority_name(int priority) { return kPriorityNames[priority & 7]; }

// Upper-cases name in place, so it must be writable: Err becomes ERR and gives 3.
int log_priority_code(char* name) {
    if (name == nullptr) return -1;
    for (char* p = name; *p != 0; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    for (int i = 0; i < 8; ++i)
        if (std::strcmp(name, kPriorityNames[i]) == 0) return i;
    return -1;
}

}  // extern "C"
