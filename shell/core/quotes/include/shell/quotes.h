// The handling of the server's real-time quotes (the records the connection posts into
// the quote table): the range of bid and ask prices between trades that goes to the
// local feed clients with each trade, the bid and ask series, the DDE items, the quote
// window's cells and the alarm checks; and when a new daily snapshot is asked for.
//
// Everything runs on the main thread. What the handling needs of the server tables comes
// in through QuoteHandler::Tables, what it needs of the program through
// QuoteHandler::Program; it reads what the download pass is doing from the program's
// DorvStatus and counts the realtime records there.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/datetime.h"
#include "outputs/feed_server.h"
#include "shell/dorv_status.h"

namespace shell {

class Alarms;

// Decimals of an instrument from its tick: |log10(tick)| rounded half away from zero
// (0.0001 gives 4, 0.25 and 5 give 1, 1 gives 0).
int DecimalsOfTick(double tick);
// A price in ticks, rounded half away from zero (0 for a tick of 0).
std::int32_t PriceInTicks(double price, double tick);
// The quote window's text of a price: "0." followed by decimals zeros.
std::string QuoteCellText(double price, int decimals);

// The local feed server's entry for quotes (outputs::TMSServerSocket::SendDataToMS).
class QuoteFeed {
public:
    virtual ~QuoteFeed() = default;
    virtual void SendDataToMS(std::string_view symbol, fw::DateTime time, std::int32_t last, std::int32_t volume,
                              std::int32_t decimals, bool prefix_match, std::int32_t high, std::int32_t low,
                              std::int32_t open) = 0;
};

// The feed server as the quotes' feed.
class FeedServerQuotes final : public QuoteFeed {
public:
    explicit FeedServerQuotes(outputs::TMSServerSocket& server) : server_(server) {}
    void SendDataToMS(std::string_view symbol, fw::DateTime time, std::int32_t last, std::int32_t volume,
                      std::int32_t decimals, bool prefix_match, std::int32_t high, std::int32_t low,
                      std::int32_t open) override {
        server_.SendDataToMS(symbol, time, last, volume, decimals, prefix_match, high, low, open);
    }

private:
    outputs::TMSServerSocket& server_;
};

// The DDE items of the quotes: SetItem gives an item its text; false when no item has
// that name.
class DdeQuoteItems {
public:
    virtual ~DdeQuoteItems() = default;
    virtual bool SetItem(const std::string& name, const std::string& text) = 0;
};

// One record posted into the quote table: the instrument's ID and the prices the
// update carried (a carried price that cannot be read is 0).
struct PostedQuote {
    std::int32_t id = 0;
    std::optional<double> ask, bid, last;
};

struct ItemInfo {
    std::string name;
    double tick = 0;
};

// A row of the daily snapshot table, prices as the server sends them.
struct SnapshotRow {
    double open = 0, high = 0, low = 0, close = 0;
    std::int64_t volume = 0;
};

struct SnapshotTicks {
    std::int32_t open = 0, high = 0, low = 0, close = 0, volume = 0;
};

// One row of the min-max table: the range of bid and ask prices (in ticks, 0 for not
// set) and the number of price updates since the last trade. Rows are keyed on the
// whole instrument name.
struct MinMaxRow {
    std::string item;
    std::int32_t min = 0, max = 0;
    std::int32_t digits = 0;
    std::int32_t volume = 0;
    fw::DateTime time = 0;
};

// The quote window's grid: row 0 the header ("0:00:00" or the clock, "LAST", "BID",
// "ASK"), column 0 of the other rows the instrument names, columns 1 to 3 the last, bid
// and ask texts, a leading "+" or "-" telling a rise or a fall.
class QuoteGrid {
public:
    using Row = std::array<std::string, 4>;
    // The window's show: item_rows rows (the options' item grid's row count), or one
    // more than the names when they are more, names from row 0, then replay() runs with
    // the rows in place (the current quotes fill them), then every row moves down by one
    // under the header and empty rows at the end go while more than 2 rows remain.
    void Show(const std::vector<std::string>& names, int item_rows, const std::function<void()>& replay);
    // The row whose name equals name ignoring case, or -1 (the header is never found).
    int FindRow(std::string_view name) const;
    std::vector<Row>& rows() { return rows_; }
    const std::vector<Row>& rows() const { return rows_; }
    // The names below the header, empty rows left out (what "&Organize" starts from
    // and saves).
    std::vector<std::string> Names() const;

private:
    std::vector<Row> rows_;
    bool shown_ = false;
    bool replaying_ = false;  // the show's replay: names still start at row 0
};

class QuoteHandler {
public:
    struct Options {
        bool send_to_clients = false;   // "Send data to clients"
        bool bid_ask_download = false;  // "Download BID and ASK"
        bool not_bid_ask_send = false;  // "Don't send highest ASK && lowerest BID"
        bool dde_enabled = false;       // the d switch
    };
    // The server's items and daily snapshot tables.
    class Tables {
    public:
        virtual ~Tables() = default;
        virtual std::optional<ItemInfo> Item(std::int32_t id) = 0;
        virtual std::optional<SnapshotRow> Snapshot(std::int32_t id) = 0;
    };
    // What the handling reads of the program; the defaults stand for a program without
    // a connection, downloads or feed clients of its own.
    class Program {
    public:
        virtual ~Program() = default;
        virtual fw::DateTime ServerTime() { return fw::Now(); }  // the connection's current time
        virtual bool DaylightNow() { return false; }  // the PC's clock is on daylight time
        // The latest LoadDate of the options rows: quotes before it are not counted.
        virtual fw::DateTime LatestLoadDate() { return 0; }
        // The symbol of an instrument's ask or bid series as the feed clients know it.
        virtual std::string SeriesSymbol(std::string_view name, std::string_view series) {
            return std::string(name) + "_" + std::string(series);
        }
        // The order of the range's two ends sent with a trade: true for the top first.
        virtual bool TopFirst() { return true; }
    };

    // status: what the pass is doing (its quotes are held back) and the realtime count.
    QuoteHandler(Tables& tables, Program& program, DorvStatus& status, QuoteFeed& feed, DdeQuoteItems* dde,
                 Alarms* alarms);

    Options options;
    QuoteGrid grid;
    std::vector<MinMaxRow> TblMinMax;

    void TblQuotesAfterPost(const PostedQuote& quote);
    void UpdateMinMax(const std::string& name, std::int32_t id, fw::DateTime limit, std::int32_t price,
                      std::int32_t decimals, bool is_trade, bool keep_range_off);
    SnapshotTicks GetSnapshotValues(std::int32_t id, double tick);
    void SetDdeQuote(const std::string& item_name, double value);
    // The quote time: the server's time less one hour, two on daylight time.
    fw::DateTime QuoteTime() const;

private:
    bool SendingAllowed(std::string_view name) const;
    Tables& tables_;
    Program& program_;
    DorvStatus& status_;
    QuoteFeed& feed_;
    DdeQuoteItems* dde_;
    Alarms* alarms_;
};

// The snapshot request: the quoted IDs joined with "," in table order; a new request
// (the keys "Items" = that list, "Interval" = "1440", "Count" = "1", then a refresh) is
// needed only when the list differs from the key the server last took. Nothing when the
// key cannot be read (nullopt).
std::optional<std::string> SnapshotItemsToRequest(const std::vector<std::int32_t>& quoted_ids,
                                                  const std::optional<std::string>& items_key);

}  // namespace shell
