// Real-time quotes for the test server: the tables "UserQuotes" (the instruments a client
// follows, one record per instrument with its last, bid and ask prices) and "Snap" (the
// daily snapshot of the instruments its key "Items" lists), and a player that sends
// quote updates as a script or the demo walk says.
//
// A client follows an instrument by adding a "UserQuotes" record with its "ID"; the
// record's id is then the instrument's ID, and the reply carries the prices sent so far.
// Updates go out as part updates of the changed prices, only for followed instruments.
//
// A quote script has one step a line ('#' starts a comment line, blank lines skipped):
//   wait NAME                   until a client follows NAME (at most 60 s, then on)
//   sleep MS                    pause
//   NAME FIELD=PRICE...         an update; FIELD is LAST, BID or ASK, each at most once
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zyrtest/market.h"
#include "zyrtest/table_model.h"

namespace zyrtest {

enum QuoteTableId : int16_t {
    kUserQuotesTable = 9,
    kSnapTable = 10,
};

// Columns of "UserQuotes" after the record id.
enum QuoteColumn { kQuoteId = 0, kQuoteAsk = 1, kQuoteBid = 2, kQuoteLast = 3 };

struct QuoteStep {
    enum Kind { kWait, kSleep, kUpdate } kind = kUpdate;
    std::string name;
    int ms = 0;
    // The prices of an update as written in the script.
    std::optional<std::string> last, bid, ask;
};

// False with "line N: reason" for a bad script.
bool parse_quote_script(const std::string& text, std::vector<QuoteStep>* steps, std::string* error);
bool load_quote_script(const std::string& path, std::vector<QuoteStep>* steps, std::string* error);

// Adds "UserQuotes" and "Snap" to the model. The snapshot of an instrument is the last
// bar of the series the key "Interval" names (minutes), its record id the instrument's ID.
void add_quote_tables(TableModel& model, std::shared_ptr<const Market> market);

class QuotePlayer {
public:
    QuotePlayer(TableModel& model, TestServer& server, std::shared_ptr<const Market> market);
    ~QuotePlayer();
    QuotePlayer(const QuotePlayer&) = delete;
    QuotePlayer& operator=(const QuotePlayer&) = delete;

    // Plays the steps once on a thread of its own.
    void play(std::vector<QuoteStep> steps);
    // Every interval_ms, a small random move of each followed instrument's prices from
    // its last daily close, until stopped.
    void play_demo(int interval_ms, uint64_t seed);
    // Waits for the end of a script; false on time-out.
    bool wait_done(int ms);
    void stop();
    // Updates sent (to at least one client).
    int updates_sent() const { return updates_sent_.load(); }

    // One update now; false when no client follows the instrument.
    bool send(const QuoteStep& update);

private:
    bool pause(int ms);  // false when stopped meanwhile
    bool followed(const std::string& name) const;

    TableModel& model_;
    TestServer& server_;
    std::shared_ptr<const Market> market_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false, done_ = true;
    std::atomic<int> updates_sent_{0};
};

}  // namespace zyrtest
