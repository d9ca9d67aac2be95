// MetaStock folders of made-up securities for the converter's tests and benches: prices
// that walk like a market's, in whole steps of 0.0001 that single precision holds.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fw/testing/temp_folder.h"
#include "outputs/metastock.h"

namespace vantor::testing {

// A fresh empty folder under the system's temp folder, removed by the destructor.
using fw::testing::TempFolder;

inline MSSecurity sample_security(const std::string& symbol, const std::string& description, char period, int interval) {
    MSSecurity s;
    std::strncpy(s.symbol, symbol.c_str(), sizeof s.symbol - 1);
    std::strncpy(s.description, description.c_str(), sizeof s.description - 1);
    s.field_mask = period == 'I' ? MS_MASK_INTRADAY : MS_MASK_DAILY;
    s.period = period;
    s.interval = interval;
    s.first_time = MSCalendarTime{2001, 0, 2};
    s.last_time = MSCalendarTime{2001, 0, 2};
    s.day_start = 9 * 3600;
    s.day_end = 17 * 3600 + 30 * 60;
    return s;
}

// n bars from start (seconds since 1970), step seconds apart, weekends skipped for
// daily steps.
inline std::vector<MSBar> walk_bars(int n, int32_t start, int32_t step, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> move(-40, 40);
    std::uniform_int_distribution<int> volume(100, 90000);
    std::vector<MSBar> out;
    out.reserve(std::size_t(n));
    int price = 200000 + int(seed % 500000);  // in steps of 0.0001
    int32_t t = start;
    for (int i = 0; i < n; ++i) {
        if (step >= 86400) {
            while ((t / 86400 + 4) % 7 >= 5) t += 86400;  // 1970-01-01 was a Thursday
        }
        MSBar b;
        b.time = t;
        int open = price, close = std::max(1, price + move(rng));
        b.open = open / 10000.0;
        b.close = close / 10000.0;
        b.high = (std::max(open, close) + std::abs(move(rng)) / 2) / 10000.0;
        b.low = (std::max(1, std::min(open, close) - std::abs(move(rng)) / 2)) / 10000.0;
        b.volume = volume(rng);
        out.push_back(b);
        price = close;
        t += step;
    }
    return out;
}

struct SampleSpec {
    int daily = 0;            // securities "D000"...
    int daily_bars = 0;       // from 2001-01-02, one a weekday
    int intraday = 0;         // securities "I000"...
    int intraday_bars = 0;    // 5-minute bars from 2001-04-02 09:00
};

// Creates the securities (daily ones described "D1_Daily n", intraday "M5_Minute n") and
// writes their bars. False when the library refused.
inline bool make_sample_folder(const std::string& folder, const SampleSpec& spec) {
    std::vector<MSSecurity> list;
    char name[32];
    for (int i = 0; i < spec.daily; ++i) {
        std::snprintf(name, sizeof name, "D%03d", i);
        list.push_back(sample_security(name, "D1_Daily " + std::to_string(i), 'D', 0));
    }
    for (int i = 0; i < spec.intraday; ++i) {
        std::snprintf(name, sizeof name, "I%03d", i);
        list.push_back(sample_security(name, "M5_Minute " + std::to_string(i), 'I', 5));
    }
    if (list.empty()) return true;
    if (!ms_create_directory(folder, 100, int(list.size()), list.data())) return false;
    MSDirectory* dir = ms_open_directory(folder, 100, "Sample", "tests");
    if (!dir) return false;
    bool ok = true;
    for (std::size_t k = 0; k < dir->securities.size() && ok; ++k) {
        MSSecurity& s = dir->securities[k];
        bool intraday = s.period == 'I';
        auto bars = intraday ? walk_bars(spec.intraday_bars, 986202000, 300, uint32_t(k + 1))
                             : walk_bars(spec.daily_bars, 978393600, 86400, uint32_t(k + 1));
        ok = bars.empty() || ms_write_bars(dir, &s, bars.data(), int(bars.size())) == int(bars.size());
    }
    ms_close_directory(dir);
    return ok;
}

}  // namespace vantor::testing
