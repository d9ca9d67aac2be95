// A market for the test server: instruments with their bar series, made from a seeded
// random walk (the demo market) or read from a text file, and the server tables that a
// download client binds (Items, StdIntervals, IntervalsForItem, ItemsBars, FullItemsBars
// with the ask and bid series, Time, ClientOptions, Messages). The two bar tables answer
// a record request by their keys: 1 the item name, 2 the bar interval in minutes, 3 the
// start time; the answer holds the bars starting at or after the start, oldest first, at
// most the request's count (512 when it asks for 0).
//
// Times are seconds since 1970 of the market's own clock, without a time zone, as the
// wire carries them. Bar times are the bars' start times.
#pragma once

#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zyrtest/table_model.h"

namespace zyrtest {

struct MarketBar {
    int64_t start = 0;
    double open = 0, high = 0, low = 0, close = 0;
    int64_t volume = 0;
};

struct MarketItem {
    std::string id, name, full_name;
    double tick = 0.0001;
    bool enabled = true;
    std::vector<int> intervals;  // minutes offered for the item (IntervalsForItem); empty: all
};

// The shape of the demo market: where each series begins and ends.
struct DemoShape {
    uint64_t seed = 1;
    int64_t until = 0;                     // no bar starts at or after this time (0: now + 1 hour)
    int64_t daily_from = 946857600;        // 2000-01-03
    int64_t hourly_from = 1672617600;      // 2023-01-02
    int64_t five_minute_from = 1764547200; // 2025-12-01, EURUSD only
};

class Market {
public:
    // A few currency pairs and one withdrawn item, weekday bars of 1 day, 1 hour and
    // 5 minutes. The same shape always gives the same bars; a later `until` only adds
    // bars at the end.
    static Market demo(const DemoShape& shape);

    // Reads lines of a market file ('#' starts a comment line, blank lines skipped):
    //   item,NAME,TICK[,FULL NAME]                      an instrument (optional)
    //   NAME,MINUTES,YYYY-MM-DD[ HH:MM[:SS]],OPEN,HIGH,LOW,CLOSE,VOLUME   one bar
    // Items named only by bar lines get tick 0.0001. False with the line and the reason.
    bool read(const std::string& text, std::string* error);
    bool load_file(const std::string& path, std::string* error);

    void add_item(MarketItem item);
    // Adds a bar to the series, keeping it ordered by start (a bar with a start already
    // there replaces it).
    void add_bar(const std::string& name, int minutes, const MarketBar& bar);

    const std::vector<MarketItem>& items() const { return items_; }
    const MarketItem* item(const std::string& name) const;
    std::vector<int> intervals() const;  // every interval of any series, ascending
    const std::vector<MarketBar>* series(const std::string& name, int minutes) const;
    // The bars of a block request: starting at or after start, at most limit.
    std::vector<MarketBar> block(const std::string& name, int minutes, int64_t start, int limit) const;

private:
    std::vector<MarketItem> items_;
    std::map<std::pair<std::string, int>, std::vector<MarketBar>> series_;
};

// Table ids of the market's tables on the server.
enum MarketTableId : int16_t {
    kItemsTable = 1,
    kIntervalsTable = 2,
    kIntervalsForItemTable = 3,
    kBarsTable = 4,
    kFullBarsTable = 5,
    kTimeTable = 6,
    kClientOptionsTable = 7,
    kMessagesTable = 8,
};

// How the bars tables send prices and volumes: as texts with the tick's decimals and whole
// numbers (the market server's own way), or all as doubles (another server's).
enum class BarValues { Texts, Doubles };

// Adds the market's tables to the model. Ask and bid series of the full bars table lie
// one tick above and below each price. server_time is the Time table's record.
void add_market_tables(TableModel& model, std::shared_ptr<const Market> market, int64_t server_time,
                       BarValues values = BarValues::Texts);

// Calendar helpers of the market's clock.
int64_t market_time(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// "YYYY-MM-DD HH:MM:SS"
std::string market_time_text(int64_t t);
// Parses "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS"; false when it is none of them.
bool parse_market_time(const std::string& text, int64_t* t);

}  // namespace zyrtest
