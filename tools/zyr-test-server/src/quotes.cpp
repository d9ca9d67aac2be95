/*
 * Feeds the test server with quotes: it parses quote scripts into steps, adds the two quote tables
 * to the model and plays price updates from a thread of its own. A client's request for an
 * instrument runs the add callback, which supplies the record; followed looks for that record, and
 * send pushes changed fields to it. play works through a script, play_demo makes up a random walk
 * until stopped. Both share stopping_ and done_, guarded by mutex_ and signalled through wake_,
 * and both end the previous run before they start.
 */
#include "zyrtest/quotes.h"

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>

#include "model_tables.h"
#include "zyr/packet_values.h"

namespace zyrtest {
namespace {

using namespace model_tables;

// Limit for one wait step, counted in pauses of 20 ms (3000 of them). When it runs out the script
// goes on with its next step.
constexpr int kWaitLimitMs = 60000;

// Splits at whitespace, which includes a '\r' at the line's end, so CR LF scripts need no extra
// care. A blank line gives no words.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// strtod must use up the whole text. The isfinite test is needed because strtod also reads "inf"
// and "nan".
bool price_ok(const std::string& text) {
    if (text.empty() || text.size() > 32) return false;
    char* end = nullptr;
    const double v = strtod(text.c_str(), &end);
    return end && *end == 0 && std::isfinite(v) && v >= 0;
}

// The instrument's ID as the tables carry it (0 for an unknown name).
uint32_t item_id(const Market& market, const std::string& name) {
    // An ID text that does not start with a number gives 0 as well, so callers treat 0 as "no such
    // instrument".
    const MarketItem* item = market.item(name);
    return item ? uint32_t(strtoul(item->id.c_str(), nullptr, 10)) : 0;
}

}  // namespace

// steps is replaced only when the whole script parses; after a failure it keeps its former
// content. error may be null.
bool parse_quote_script(const std::string& text, std::vector<QuoteStep>* steps, std::string* error) {
    std::stringstream in(text);
    std::string line;
    int number = 0;
    std::vector<QuoteStep> out;
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        const std::vector<std::string> w = words(line);
        // The empty test has to come first, as w[0] does not exist on a blank line.
        if (w.empty() || w[0][0] == '#') continue;
        QuoteStep step;
        if (w[0] == "wait") {
            if (w.size() != 2) return fail("expected wait NAME");
            step.kind = QuoteStep::kWait;
            step.name = w[1];
        } else if (w[0] == "sleep") {
            char* end = nullptr;
            // With a wrong word count end stays null, and the check below refuses the line before
            // *end is read.
            const long ms = w.size() == 2 ? strtol(w[1].c_str(), &end, 10) : -1;
            if (w.size() != 2 || !end || *end != 0 || ms < 0 || ms > 3600000) return fail("expected sleep MS (0 to 3600000)");
            step.kind = QuoteStep::kSleep;
            step.ms = int(ms);
        } else {
            // Everything else is an update. Its kind stays at QuoteStep's default, and play sends
            // only steps of kind kUpdate.
            if (w.size() < 2) return fail("expected NAME FIELD=PRICE...");
            step.name = w[0];
            for (size_t k = 1; k < w.size(); ++k) {
                const size_t eq = w[k].find('=');
                const std::string field = eq == std::string::npos ? w[k] : w[k].substr(0, eq);
                std::optional<std::string>* slot = field == "LAST" ? &step.last
                                                   : field == "BID" ? &step.bid
                                                   : field == "ASK" ? &step.ask
                                                                    : nullptr;
                // A bare "BID" does find a slot, so the missing '=' needs its own test.
                if (!slot || eq == std::string::npos) return fail("expected LAST=, BID= or ASK= in '" + w[k] + "'");
                if (*slot) return fail(field + " given twice");
                const std::string price = w[k].substr(eq + 1);
                if (!price_ok(price)) return fail("bad price '" + price + "'");
                *slot = price;
            }
        }
        out.push_back(std::move(step));
    }
    *steps = std::move(out);
    return true;
}

bool load_quote_script(const std::string& path, std::vector<QuoteStep>* steps, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (parse_quote_script(text.str(), steps, error)) return true;
    if (error) *error = path + ": " + *error;
    return false;
}

void add_quote_tables(TableModel& model, std::shared_ptr<const Market> market) {
    // Prices go as texts, like the bar tables' ('.' whatever the client's locale).
    ModelTable quotes = table(kUserQuotesTable, "UserQuotes");
    quotes.columns = {column(ZYRTYPE_INT, "ID"), column(ZYRTYPE_STRING, "ASK"), column(ZYRTYPE_STRING, "BID"),
                      column(ZYRTYPE_STRING, "LAST")};
    // Both callbacks hold their own shared_ptr, so the market lives as long as the tables use it.
    // No value at all counts as ID 0 and is refused.
    quotes.add = [market](const ModelTable& t, std::vector<std::string> values)
        -> std::optional<std::pair<uint32_t, std::vector<std::string>>> {
        const uint32_t id = values.empty() ? 0 : uint32_t(strtoul(values[0].c_str(), nullptr, 10));
        bool known = false;
        for (const MarketItem& i : market->items()) known = known || item_id(*market, i.name) == id;
        // Zero is tested apart from known: an instrument whose ID text is no number also converts
        // to 0 and would match.
        if (id == 0 || !known) return std::nullopt;
        // Following an instrument again keeps its prices; a new one has none yet.
        auto it = t.records.find(id);
        if (it != t.records.end()) return std::make_pair(id, it->second);
        return std::make_pair(id, std::vector<std::string>{std::to_string(id), "", "", ""});
    };
    model.add_table(quotes);

    ModelTable snap = table(kSnapTable, "Snap");
    snap.columns = {column(ZYRTYPE_STRING, "ItemID"), column(ZYRTYPE_STRING, "Opn"), column(ZYRTYPE_STRING, "High"),
                    column(ZYRTYPE_STRING, "Low"),    column(ZYRTYPE_STRING, "Cls"), column(ZYRTYPE_INT, "Vol")};
    // select reads these by position (keys[0] the items, keys[1] the interval), so their order
    // matters.
    snap.keys = {key(1, ZYRTYPE_STRING, "Items", ""), key(2, ZYRTYPE_INT, "Interval", "1440"),
                 key(3, ZYRTYPE_INT, "Count", "1")};
    snap.select = [market](const ModelTable& t, int) {
        std::vector<std::pair<uint32_t, std::vector<std::string>>> out;
        const int minutes = atoi(t.keys[1].value.c_str());
        std::stringstream list(t.keys[0].value);
        std::string id_text;
        // Rows follow the order of the request. IDs are compared as text, so "05" does not find
        // "5"; an unknown ID or one without bars gives no row.
        while (std::getline(list, id_text, ',')) {
            for (const MarketItem& item : market->items()) {
                if (item.id != id_text) continue;
                const std::vector<MarketBar>* bars = market->series(item.name, minutes);
                if (!bars || bars->empty()) break;
                const MarketBar& b = bars->back();
                // The tick sets the decimals: with a tick of 0.25 there are 2, and an open of
                // 101.5 goes out as "101.50".
                const int d = tick_decimals(item.tick);
                out.emplace_back(item_id(*market, item.name),
                                 std::vector<std::string>{item.id, price_text(b.open, d), price_text(b.high, d),
                                                          price_text(b.low, d), price_text(b.close, d),
                                                          std::to_string(b.volume)});
                break;
            }
        }
        return out;
    };
    model.add_table(snap);
}

QuotePlayer::QuotePlayer(TableModel& model, TestServer& server, std::shared_ptr<const Market> market)
    : model_(model), server_(server), market_(std::move(market)) {}

// The thread uses this object's members and must be joined before they go; destroying a joinable
// std::thread would end the program.
QuotePlayer::~QuotePlayer() { stop(); }

// True when the full time has passed, false as soon as stopping_ is set. The predicate is checked
// before waiting, so a stop that came earlier is not missed.
bool QuotePlayer::pause(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

bool QuotePlayer::followed(const std::string& name) const {
    const uint32_t id = item_id(*market_, name);
    return id != 0 && model_.has_record(kUserQuotesTable, id);
}

// False for an unknown instrument, an update without prices, or a push for which push_part returns
// 0; none of these is counted in updates_sent_.
bool QuotePlayer::send(const QuoteStep& update) {
    const uint32_t id = item_id(*market_, update.name);
    if (id == 0) return false;
    std::vector<std::pair<int, std::string>> changes;
    if (update.ask) changes.emplace_back(kQuoteAsk, *update.ask);
    if (update.bid) changes.emplace_back(kQuoteBid, *update.bid);
    if (update.last) changes.emplace_back(kQuoteLast, *update.last);
    if (changes.empty() || model_.push_part(server_, kUserQuotesTable, id, changes) == 0) return false;
    ++updates_sent_;
    return true;
}

void QuotePlayer::play(std::vector<QuoteStep> steps) {
    // Assigning to a std::thread that is still joinable would end the program, so the old one is
    // joined first.
    stop();
    {
        // stop leaves stopping_ set. Unless it is cleared before the new thread starts, the first
        // pause would end the run; an old done_ would satisfy wait_done at once.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
        done_ = false;
    }
    thread_ = std::thread([this, steps = std::move(steps)] {
        for (const QuoteStep& step : steps) {
            if (step.kind == QuoteStep::kSleep && !pause(step.ms)) break;
            if (step.kind == QuoteStep::kWait) {
                // The break below leaves only the waiting loop; this flag carries the stop on to
                // the loop over the steps.
                bool stopped = false;
                // Followed once the subscription's answer is on its way: an update pushed while
                // the request is still handled could reach the client before its record.
                for (int waited = 0; !(followed(step.name) && !server_.answering()) && waited < kWaitLimitMs;
                     waited += 20)
                    if (!pause(20)) {
                        stopped = true;
                        break;
                    }
                if (stopped) break;
            }
            if (step.kind == QuoteStep::kUpdate) send(step);
        }
        // Reached after a stop too, so done_ says that playing has ended, not that each step was
        // sent.
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        wake_.notify_all();
    });
}

// Runs until stop. The seed fixes the random numbers, but one is drawn only for a followed
// instrument, so the prices also depend on who is followed and when.
void QuotePlayer::play_demo(int interval_ms, uint64_t seed) {
    stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
        done_ = false;
    }
    thread_ = std::thread([this, interval_ms, seed] {
        uint64_t state = seed;
        auto unit = [&state] {  // splitmix64 to [-1, 1)
            uint64_t z = (state += 0x9E3779B97F4A7C15ull);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            // The shift leaves 53 bits, as many as a double holds exactly; dividing by 2^52 gives
            // [0, 2), and the -1 centres it.
            return double((z ^ (z >> 31)) >> 11) / double(1ull << 52) - 1;
        };
        // Zero marks an instrument whose walk has not begun; it starts from the latest daily close
        // once followed.
        std::vector<double> last(market_->items().size(), 0);
        while (pause(interval_ms)) {
            for (size_t k = 0; k < market_->items().size(); ++k) {
                const MarketItem& item = market_->items()[k];
                const std::vector<MarketBar>* daily = market_->series(item.name, 1440);
                if (!daily || daily->empty() || !followed(item.name)) continue;
                if (last[k] == 0) last[k] = daily->back().close;
                // Moves by -3 to 3 whole ticks and never below one tick. From 1.1000 with a tick
                // of 0.0001, a draw of 0.6 gives 1.8, rounded to 2: last 1.1002, bid 1.1001, ask
                // 1.1003.
                last[k] = std::max(item.tick, last[k] + std::round(unit() * 3) * item.tick);
                const int d = tick_decimals(item.tick);
                QuoteStep s;
                s.name = item.name;
                s.last = price_text(last[k], d);
                s.bid = price_text(last[k] - item.tick, d);
                s.ask = price_text(last[k] + item.tick, d);
                send(s);
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        wake_.notify_all();
    });
}

// False means the time ran out; the thread plays on. After play_demo it turns true only through a
// stop.
bool QuotePlayer::wait_done(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; });
}

// May be called repeatedly, but not from the playing thread, which cannot join itself. A script
// notices the stop at its next pause, so updates standing before that are still sent.
void QuotePlayer::stop() {
    {
        // The lock must be released before the join: the thread takes the same mutex to set done_,
        // and joining while holding it would never return.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

}  // namespace zyrtest
