/*
 * Turns the securities of a MetaStock folder into text: each one in use gives a summary line,
 * built from the period and bar helpers, and the totals close the listing. The directory stays
 * open for the whole loop because bars are read through it security by security.
 */
#include "folder_listing.h"

#include <cstdio>
#include <vector>

#include "outputs/metastock.h"

namespace mslist {
namespace {

std::string bar_time(int32_t t) {
    const MSCalendarTime c = ms_time_to_tm(t);
    char buf[32];
    // Months count from 0 in the calendar struct, so January (0) prints as 01.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", c.year, c.month + 1, c.day, c.hour, c.minute);
    return buf;
}

std::string bar_text(const MSBar& b) {
    char buf[160];
    // Prices keep six significant digits, so 1.234567 prints as 1.23457; volume is rounded to a
    // whole number.
    std::snprintf(buf, sizeof buf, "%s %.6g %.6g %.6g %.6g %.0f", bar_time(b.time).c_str(), b.open, b.high, b.low,
                  b.close, b.volume);
    return buf;
}

// Intraday periods carry their interval, as in I60; others are the bare letter, as in D.
std::string period_text(const MSSecurity& s) {
    if (s.period == 'I') return "I" + std::to_string(s.interval);
    return std::string(1, char(s.period));
}

struct Folder {
    MSDirectory* dir;
    // Closes the directory on every way out of list_folder, early return included.
    ~Folder() {
        if (dir) ms_close_directory(dir);
    }
};

}  // namespace

bool list_folder(const std::string& folder, bool every_bar, std::string* out) {
    out->clear();
    Folder f{ms_open_directory(folder, 800, "ms-folder-list", "reader")};
    if (!f.dir) {
        *out = "cannot open MetaStock folder " + folder + ": " + ms_last_error();
        return false;
    }
    int securities = 0;
    long long bars_in_all = 0;
    std::vector<MSBar> bars;
    for (MSSecurity& s : f.dir->securities) {
        if (!s.in_use) continue;
        ++securities;
        const int n = ms_read_bars(f.dir, &s, bars);
        bars_in_all += n;
        char line[256];
        std::snprintf(line, sizeof line, "%-14s %-5s %7d bars", s.symbol, period_text(s).c_str(), n);
        *out += line;
        // An empty vector has no front or back, so a security without bars ends after its count.
        if (n > 0) *out += "  first " + bar_text(bars.front()) + "  last " + bar_text(bars.back());
        *out += "\n";
        if (every_bar)
            for (const MSBar& b : bars) *out += "  " + bar_text(b) + "\n";
    }
    *out += std::to_string(securities) + " securities, " + std::to_string(bars_in_all) + " bars\n";
    return true;
}

}  // namespace mslist
