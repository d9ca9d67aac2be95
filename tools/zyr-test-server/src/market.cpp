/*
 * Holds price bars by item and interval and offers them as tables of the test server's model. The
 * bars come from a seeded random walk or from a text file, whose lines are parsed and inserted one
 * by one. Either way a series stays sorted by start time with no time twice, which the binary
 * searches for a block's first bar rely on. Items and intervals are copied into table records
 * during set-up, while the bar tables keep a share of the market and pick their records at each
 * request. Times are whole seconds counted from 1970.
 */
#include "zyrtest/market.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>

#include "model_tables.h"
#include "zyr/packet_values.h"
#include "zyr/time.h"

namespace zyrtest {
namespace {

using namespace model_tables;

constexpr int64_t kDay = 86400;

void civil_from_days(int64_t z, int* y, int* m, int* d) {
    int64_t year = 0;
    zyr_civil_from_days(z, &year, m, d);
    *y = int(year);
}

// Rounds down where the language rounds towards zero: -1 / 86400 is 0 in C++, but here it gives
// -1, so the last second of 1969 falls on the day before day 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Saturday or Sunday (1970-01-01 was a Thursday).
bool weekend(int64_t t) {
    // Day 0 gives 4, a Thursday; day 2, 1970-01-03, gives 6, a Saturday; day 3 gives 7 % 7 = 0, a
    // Sunday.
    const int64_t weekday = (floor_div(t, kDay) + 4) % 7;  // 0 Sunday
    return weekday == 0 || weekday == 6;
}

// splitmix64: a small generator whose stream is fixed by its seed on every platform.
struct Walk {
    uint64_t state;
    uint64_t next() {
        // The additions and multiplications are meant to wrap modulo 2^64, which unsigned
        // arithmetic guarantees.
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits, as many as a double holds exactly, so the largest result is just
    // below 1 and never rounds up to it.
    double uniform() { return double(next() >> 11) / double(1ull << 53); }  // [0, 1)
    double signed_unit() { return uniform() * 2 - 1; }
};

// With a tick of 0.0001, 1.04604 is 10460.4 ticks, rounded to 10460, which gives 1.0460. The tick
// must not be 0; the file reader refuses such an item.
double round_to_tick(double price, double tick) { return std::round(price / tick) * tick; }

// Bars of one series from first to until, each step a small move of the previous close.
std::vector<MarketBar> walk_series(uint64_t seed, double start_price, double tick, int minutes, int64_t first,
                                   int64_t until, double volatility) {
    std::vector<MarketBar> bars;
    Walk walk{seed};
    const int64_t step = int64_t(minutes) * 60;
    double close = start_price;
    for (int64_t t = first; t < until; t += step) {
        // Skipped days draw no random numbers and leave close alone, so in a daily series Monday
        // opens at Friday's close.
        if (weekend(t)) continue;
        MarketBar b;
        b.start = t;
        b.open = close;
        // Kept away from zero so that a long walk never reaches a price of no ticks.
        double next = close * (1 + volatility * walk.signed_unit());
        next = std::max(next, start_price * 0.2);
        b.close = round_to_tick(next, tick);
        // The factor is at least 1 here and at most 1 for the low. Open and close already lie on
        // ticks, so rounding cannot bring the high below them or the low above them.
        b.high = round_to_tick(std::max(b.open, b.close) * (1 + volatility * 0.5 * walk.uniform()), tick);
        b.low = round_to_tick(std::min(b.open, b.close) * (1 - volatility * 0.5 * walk.uniform()), tick);
        // Volumes run from 100 to 999. Each bar draws four numbers, for close, high, low and
        // volume in that order; an added or reordered draw would change the bars a seed produces.
        b.volume = 100 + int64_t(walk.next() % 900);
        close = b.close;
        bars.push_back(b);
    }
    return bars;
}

std::string trim_blanks(std::string s) {
    // The carriage return counts as blank so that files with CRLF line ends read the same as
    // others.
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t k = 0;
    while (k < s.size() && blank(static_cast<unsigned char>(s[k]))) ++k;
    return s.substr(k);
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) out.push_back(trim_blanks(field));
    // getline yields no field after a final comma, so it is added here: "a,b," gives three fields,
    // the last one empty. An empty line gives no fields at all, which is why read() skips such
    // lines before looking at f[0].
    if (!line.empty() && line.back() == ',') out.emplace_back();
    return out;
}

bool parse_number(const std::string& text, double* v) {
    if (text.empty()) return false;
    char* end = nullptr;
    *v = strtod(text.c_str(), &end);
    // The whole text must be a number, so "1.5x" fails. strtod also accepts "inf" and "nan" and
    // turns "1e999" into infinity; isfinite refuses these.
    return end && *end == 0 && std::isfinite(*v);
}

bool parse_integer(const std::string& text, int64_t lo, int64_t hi, int64_t* v) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long long n = strtoll(text.c_str(), &end, 10);
    // On overflow strtoll returns the largest or smallest long long, which lies outside the limits
    // the callers here pass and so is refused too. *v is written only on success.
    if (!end || *end != 0 || n < lo || n > hi) return false;
    *v = n;
    return true;
}

}  // namespace

int64_t market_time(int year, int month, int day, int hour, int minute, int second) {
    // Expects fields already checked and knows no time zone: 1970-01-02 01:00:00 is 86400 + 3600 =
    // 90000.
    return zyr_days_from_civil(year, month, day) * kDay + hour * 3600 + minute * 60 + second;
}

std::string market_time_text(int64_t t) {
    int y, m, d;
    civil_from_days(floor_div(t, kDay), &y, &m, &d);
    // Stays within 0 to 86399 even before 1970: for t = -1 the day is -1 and the rest 86399,
    // printed as 1969-12-31 23:59:59.
    const int64_t s = t - floor_div(t, kDay) * kDay;
    char buf[40];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, int(s / 3600), int(s / 60 % 60), int(s % 60));
    return buf;
}

bool parse_market_time(const std::string& text, int64_t* t) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    const int n = sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail);
    // Three fields are a date, five add hours and minutes, six add seconds; what is left out stays
    // 0. Text after the seconds fills tail, which makes seven and is refused.
    if (n != 3 && n != 5 && n != 6) return false;
    // The exact length rules out missing zeros and trailing text that sscanf lets through:
    // "2005-1-3" also yields three fields but has 8 characters instead of 10.
    if (text.size() != (n == 3 ? 10u : n == 5 ? 16u : 19u)) return false;
    static const int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1970 || y > 2100 || mo < 1 || mo > 12 || d < 1 || d > month_days[mo - 1] || h > 23 || mi > 59 || s > 59)
        return false;
    // The table above allows February 29 days, so the leap year is tested here: 2000 has the day,
    // 2100 does not.
    if (mo == 2 && d == 29 && !(y % 4 == 0 && (y % 100 != 0 || y % 400 == 0))) return false;
    *t = market_time(y, mo, d, h, mi, s);
    return true;
}

Market Market::demo(const DemoShape& shape) {
    // An end of 0 stands for the present, one hour ahead of UTC like the time main gives to the
    // Time table.
    const int64_t until = shape.until != 0
                              ? shape.until
                              : std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                        .count() +
                                    3600;
    struct Pair {
        const char* name;
        const char* full_name;
        double tick, price;
    };
    static const Pair pairs[] = {{"EURUSD", "Euro / US Dollar", 0.0001, 1.0460},
                                 {"GBPUSD", "British Pound / US Dollar", 0.0001, 1.6150},
                                 {"USDJPY", "US Dollar / Japanese Yen", 0.01, 107.30},
                                 {"USDCHF", "US Dollar / Swiss Franc", 0.0001, 1.5920}};
    Market m;
    uint64_t n = 0;
    for (const Pair& p : pairs) {
        ++n;
        MarketItem item;
        item.id = std::to_string(n);
        item.name = p.name;
        item.full_name = p.full_name;
        item.tick = p.tick;
        // Only the first pair has 5-minute bars. The list has to agree with the series filled
        // below, since the IntervalsForItem table is made from it and the bars are looked up in
        // series_.
        item.intervals = n == 1 ? std::vector<int>{5, 60, 1440} : std::vector<int>{60, 1440};
        m.add_item(item);
        // Every series gets a seed of its own: pairs lie 101 apart and the intervals of a pair add
        // 1, 2 or 3. With seed 1 the first pair starts from 1000104, and its daily walk uses
        // 1000105. The intervals are separate walks, so daily bars do not sum up the hourly ones.
        const uint64_t seed = shape.seed * 1000003u + n * 101u;
        m.series_[{p.name, 1440}] = walk_series(seed + 1, p.price, p.tick, 1440, shape.daily_from, until, 0.006);
        m.series_[{p.name, 60}] = walk_series(seed + 2, p.price, p.tick, 60, shape.hourly_from, until, 0.0012);
        if (n == 1)
            m.series_[{p.name, 5}] = walk_series(seed + 3, p.price, p.tick, 5, shape.five_minute_from, until, 0.0004);
    }
    // A withdrawn instrument: listed by the server, switched off, without bars.
    MarketItem old;
    old.id = "5";
    old.name = "USDDEM";
    old.full_name = "US Dollar / Deutsche Mark";
    old.enabled = false;
    m.add_item(old);
    return m;
}

void Market::add_item(MarketItem item) {
    // A known name is replaced in its old place, so names stay unique and the order of the items
    // does not change.
    for (MarketItem& i : items_)
        if (i.name == item.name) {
            i = std::move(item);
            return;
        }
    items_.push_back(std::move(item));
}

void Market::add_bar(const std::string& name, int minutes, const MarketBar& bar) {
    // A bar may come before its item line, or without one: the item is then created with its name
    // as full name and the next number as id.
    if (!item(name)) {
        MarketItem i;
        i.id = std::to_string(items_.size() + 1);
        i.name = i.full_name = name;
        items_.push_back(i);
    }
    std::vector<MarketBar>& bars = series_[{name, minutes}];
    // Finds the first bar not earlier than the new one. Bars may thus arrive in any order and
    // still end up sorted, and a second bar with the same start replaces the first.
    auto at = std::lower_bound(bars.begin(), bars.end(), bar.start,
                               [](const MarketBar& b, int64_t t) { return b.start < t; });
    if (at != bars.end() && at->start == bar.start) *at = bar;
    else bars.insert(at, bar);
}

const MarketItem* Market::item(const std::string& name) const {
    // The pointer returned leads into items_, so it must not be kept across a call that adds an
    // item, which may move them.
    for (const MarketItem& i : items_)
        if (i.name == name) return &i;
    return nullptr;
}

std::vector<int> Market::intervals() const {
    std::vector<int> out;
    // Collected from the series that exist, not from the items' own lists, each length once and
    // sorted: 5, 60, 1440 for the demo market.
    for (const auto& [k, bars] : series_)
        if (std::find(out.begin(), out.end(), k.second) == out.end()) out.push_back(k.second);
    std::sort(out.begin(), out.end());
    return out;
}

const std::vector<MarketBar>* Market::series(const std::string& name, int minutes) const {
    auto it = series_.find({name, minutes});
    return it == series_.end() ? nullptr : &it->second;
}

std::vector<MarketBar> Market::block(const std::string& name, int minutes, int64_t start, int limit) const {
    const std::vector<MarketBar>* bars = series(name, minutes);
    if (!bars || limit <= 0) return {};
    // A start between two bars selects the later one; a start after the last bar gives an empty
    // block.
    auto from = std::lower_bound(bars->begin(), bars->end(), start,
                                 [](const MarketBar& b, int64_t t) { return b.start < t; });
    const size_t n = std::min<size_t>(size_t(limit), size_t(bars->end() - from));
    return std::vector<MarketBar>(from, from + std::ptrdiff_t(n));
}

bool Market::read(const std::string& text, std::string* error) {
    std::stringstream in(text);
    std::string line;
    int number = 0;
    // Returns false so that a check can report and leave in one statement. What was added from the
    // lines before the bad one stays in the market.
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        line = trim_blanks(line);
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = split(line);
        if (f[0] == "item") {
            MarketItem item;
            double tick = 0;
            if (f.size() < 3 || f.size() > 4 || f[1].empty()) return fail("expected item,NAME,TICK[,FULL NAME]");
            if (!parse_number(f[2], &tick) || tick <= 0) return fail("bad tick size '" + f[2] + "'");
            // A name already present, perhaps from bar lines further up, keeps its id; the new
            // line replaces the rest of the item.
            const MarketItem* known = this->item(f[1]);
            item.id = known ? known->id : std::to_string(items_.size() + 1);
            item.name = f[1];
            item.full_name = f.size() == 4 ? f[3] : f[1];
            item.tick = tick;
            add_item(item);
            continue;
        }
        if (f.size() != 8 || f[0].empty()) return fail("expected NAME,MINUTES,DATE,OPEN,HIGH,LOW,CLOSE,VOLUME");
        int64_t minutes = 0;
        MarketBar b;
        if (!parse_integer(f[1], 1, 1 << 20, &minutes)) return fail("bad interval '" + f[1] + "'");
        if (!parse_market_time(f[2], &b.start)) return fail("bad date '" + f[2] + "'");
        if (!parse_number(f[3], &b.open) || !parse_number(f[4], &b.high) || !parse_number(f[5], &b.low) ||
            !parse_number(f[6], &b.close))
            return fail("bad price");
        if (!parse_integer(f[7], 0, int64_t(1) << 40, &b.volume)) return fail("bad volume '" + f[7] + "'");
        add_bar(f[0], int(minutes), b);
    }
    return true;
}

bool Market::load_file(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (read(text.str(), error)) return true;
    if (error) *error = path + ": " + *error;
    return false;
}

void add_market_tables(TableModel& model, std::shared_ptr<const Market> market, int64_t server_time,
                       BarValues values) {
    ModelTable items = table(kItemsTable, "Items");
    items.columns = {column(ZYRTYPE_STRING, "ID"), column(ZYRTYPE_STRING, "Name"), column(ZYRTYPE_STRING, "FullName"),
                     column(ZYRTYPE_STRING, "TickSize"), column(ZYRTYPE_BOOL, "Enabled")};
    // Record ids count from 1 in each table, hence the increment before use here and below.
    uint32_t id = 0;
    for (const MarketItem& i : market->items()) {
        char tick[32];
        snprintf(tick, sizeof tick, "%.*f", tick_decimals(i.tick), i.tick);
        items.records[++id] = {i.id, i.name, i.full_name, tick, i.enabled ? "1" : "0"};
    }
    model.add_table(items);

    ModelTable intervals = table(kIntervalsTable, "StdIntervals");
    intervals.columns = {column(ZYRTYPE_STRING, "Val")};
    id = 0;
    for (int minutes : market->intervals()) intervals.records[++id] = {std::to_string(minutes)};
    model.add_table(intervals);

    ModelTable per_item = table(kIntervalsForItemTable, "IntervalsForItem");
    per_item.columns = {column(ZYRTYPE_STRING, "ItemID"), column(ZYRTYPE_STRING, "Intervals")};
    id = 0;
    for (const MarketItem& i : market->items()) {
        // An item with an empty list gets no record at all, rather than one with an empty text.
        if (i.intervals.empty()) continue;
        std::string list;
        // Joins with commas but none in front: the first demo pair gives "5,60,1440".
        for (int minutes : i.intervals) list += (list.empty() ? "" : ",") + std::to_string(minutes);
        per_item.records[++id] = {i.id, list};
    }
    model.add_table(per_item);

    // The two tables share keys, selection and the first six columns; the full one adds five for
    // Ask and five for Bid, sixteen in all.
    for (bool full : {false, true}) {
        ModelTable bars = table(full ? kFullBarsTable : kBarsTable, full ? "FullItemsBars" : "ItemsBars");
        // Prices go as texts with the tick's decimals ('.' whatever the client's locale),
        // or as doubles.
        const bool doubles = values == BarValues::Doubles;
        const int price_type = doubles ? ZYRTYPE_DOUBLE : ZYRTYPE_STRING, volume_type = doubles ? ZYRTYPE_DOUBLE : ZYRTYPE_INT;
        bars.columns = {column(ZYRTYPE_TIME, "StaTS"), column(price_type, "Opn"),  column(price_type, "High"),
                        column(price_type, "Low"),     column(price_type, "Cls"), column(volume_type, "Vol")};
        if (full)
            for (const char* side : {"Ask", "Bid"})
                for (const char* field : {"Opn", "High", "Low", "Cls", "Vol"}) {
                    const std::string name = std::string(side) + field;
                    // The first letter tells the volume column from the four prices. The order of
                    // these loops must match the order in which the values are written below.
                    bars.columns.push_back(column(field[0] == 'V' ? volume_type : price_type, ""));
                    bars.columns.back().name = name;
                }
        bars.keys = {key(1, ZYRTYPE_STRING, "Items", ""), key(2, ZYRTYPE_INT, "Interval", "0"),
                     key(3, ZYRTYPE_TIME, "StartDate", "0")};
        // Blocks are the largest answers: their records go as values, without texts.
        bars.select_values = [market, full, doubles](const ModelTable& t, int limit, ModelRecords& records) {
            const std::string& name = t.keys[0].value;
            const int minutes = atoi(t.keys[1].value.c_str());
            const int64_t start = atoll(t.keys[2].value.c_str());
            const MarketItem* item = market->item(name);
            const std::vector<MarketBar>* all = market->series(name, minutes);
            // An unknown item or an interval without a series leaves the records empty, which
            // makes an empty answer and not an error.
            if (!item || !all) return;
            const int decimals = tick_decimals(item->tick);
            const double tick = item->tick;
            const auto from = std::lower_bound(all->begin(), all->end(), start,
                                               [](const MarketBar& b, int64_t s) { return b.start < s; });
            // A limit of 0 means 512 bars, and the end of the series cuts the block short: with 3
            // bars left, 3 records are sent.
            const size_t n = std::min<size_t>(size_t(limit == 0 ? 512 : limit), size_t(all->end() - from));
            records.reserve(n);
            // Record ids count the series' bars from 1.
            uint32_t record = uint32_t(from - all->begin());
            char text[kPriceTextSize];
            const auto price = [&](ZYRValue* v, double p) {
                if (doubles) {
                    zyr_val_set_double(v, p);
                    return;
                }
                write_price_text(text, p, decimals);
                zyr_val_set_text(v, text);
            };
            const auto volume = [&](ZYRValue* v, int64_t count) {
                if (doubles) zyr_val_set_double(v, double(count));
                else zyr_val_set_int(v, int32_t(count));
            };
            for (auto b = from; b != from + std::ptrdiff_t(n); ++b) {
                ZYRValue* v = records.add(++record);
                // Times and volumes as the Time and Int columns take their decimal texts.
                zyr_val_set_int(&v[0], int32_t(b->start));
                price(&v[1], b->open);
                price(&v[2], b->high);
                price(&v[3], b->low);
                price(&v[4], b->close);
                volume(&v[5], b->volume);
                if (full) {
                    int k = 6;
                    // Ask lies one tick above the bar and Bid one below, in the order of the
                    // columns: an open of 1.0460 with a tick of 0.0001 gives 1.0461 and 1.0459. k
                    // runs from 6 to 15.
                    for (double shift : {tick, -tick}) {
                        for (double p : {b->open, b->high, b->low, b->close}) price(&v[k++], p + shift);
                        volume(&v[k++], b->volume);
                    }
                }
            }
        };
        model.add_table(bars);
    }

    ModelTable time = table(kTimeTable, "Time");
    time.columns = {column(ZYRTYPE_TIME, "Time")};
    // A single record holding the time passed in by the caller; nothing here moves it on
    // afterwards.
    time.records[1] = {std::to_string(server_time)};
    model.add_table(time);

    // This table and Messages are added with columns but no records, so that the model knows them.
    ModelTable options = table(kClientOptionsTable, "ClientOptions");
    options.columns = {column(ZYRTYPE_STRING, "Name"), column(ZYRTYPE_STRING, "Value")};
    model.add_table(options);

    ModelTable messages = table(kMessagesTable, "Messages");
    messages.columns = {column(ZYRTYPE_TIME, "TS"), column(ZYRTYPE_SHORT, "Level"), column(ZYRTYPE_STRING, "Subject"),
                        column(ZYRTYPE_STRING, "Text")};
    model.add_table(messages);
}

}  // namespace zyrtest
