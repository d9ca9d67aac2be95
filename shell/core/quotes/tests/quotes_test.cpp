// The quote handling against a recording feed, DDE items and a scripted clock.
#include "shell/quotes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "shell/alarms.h"

namespace {

using shell::PostedQuote;
using shell::QuoteHandler;

struct Sent {
    std::string symbol;
    std::int32_t last, volume, decimals;
    bool operator==(const Sent&) const = default;
    friend void PrintTo(const Sent& s, std::ostream* os) {
        *os << s.symbol << " " << s.last << " x" << s.volume << " /" << s.decimals;
    }
};

class RecordingFeed : public shell::QuoteFeed {
public:
    void SendDataToMS(std::string_view symbol, fw::DateTime time, std::int32_t last, std::int32_t volume,
                      std::int32_t decimals, bool prefix_match, std::int32_t high, std::int32_t low,
                      std::int32_t open) override {
        sent.push_back({std::string(symbol), last, volume, decimals});
        times.push_back(time);
        EXPECT_FALSE(prefix_match);
        snapshot = {high, low, open};
    }
    std::vector<Sent> sent;
    std::vector<fw::DateTime> times;
    std::array<std::int32_t, 3> snapshot{};
};

class RecordingDde : public shell::DdeQuoteItems {
public:
    bool SetItem(const std::string& name, const std::string& text) override {
        items[name] = text;
        return true;
    }
    std::map<std::string, std::string> items;
};

const fw::DateTime kServerTime = fw::EncodeDate(2005, 3, 4) + fw::EncodeTime(11, 0, 0);

// Two instruments with a snapshot for the first; the server's clock at kServerTime.
class ScriptedSources final : public QuoteHandler::Tables, public QuoteHandler::Program {
public:
    bool top_first = true;
    std::optional<shell::ItemInfo> Item(std::int32_t id) override {
        if (id == 7) return shell::ItemInfo{"EURUSD", 0.0001};
        if (id == 8) return shell::ItemInfo{"EURUSD2", 0.0001};
        return std::nullopt;
    }
    std::optional<shell::SnapshotRow> Snapshot(std::int32_t id) override {
        if (id == 7) return shell::SnapshotRow{1.2300, 1.2400, 1.2200, 1.2350, 5};
        return std::nullopt;
    }
    fw::DateTime ServerTime() override { return kServerTime; }
    fw::DateTime LatestLoadDate() override { return fw::EncodeDate(2005, 3, 1); }
    bool TopFirst() override { return top_first; }
};

class QuotesTest : public ::testing::Test {
protected:
    QuotesTest() : handler(sources, sources, status, feed, &dde, nullptr) {
        handler.options.send_to_clients = true;
        handler.options.dde_enabled = true;
    }
    // A pass downloads EURUSD: its quotes are held back.
    void DownloadEurusd() { status.SetCurrentItem(" EURUSD ;D1;C:\\MS\\"); }
    void Ask(double p, std::int32_t id = 7) { handler.TblQuotesAfterPost({id, p, std::nullopt, std::nullopt}); }
    void Bid(double p, std::int32_t id = 7) { handler.TblQuotesAfterPost({id, std::nullopt, p, std::nullopt}); }
    void Trade(double p, std::int32_t id = 7) { handler.TblQuotesAfterPost({id, std::nullopt, std::nullopt, p}); }

    ScriptedSources sources;
    shell::DorvStatus status;
    RecordingFeed feed;
    RecordingDde dde;
    QuoteHandler handler;
};

TEST(QuoteDecimalsTest, FromTheTick) {
    const std::pair<double, int> cases[] = {{0.0001, 4}, {0.25, 1}, {5, 1}, {1, 0}, {0.01, 2}, {0.5, 0}};
    for (auto [tick, decimals] : cases) EXPECT_EQ(shell::DecimalsOfTick(tick), decimals) << tick;
    EXPECT_EQ(shell::PriceInTicks(1.2346, 0.0001), 12346);
    EXPECT_EQ(shell::QuoteCellText(1.2346, 4), "1.2346");
    EXPECT_EQ(shell::QuoteCellText(1.25, 0), "1");
}

TEST_F(QuotesTest, RangeBetweenTradesGoesToTheFeedBeforeTheTrade) {
    struct Case {
        bool not_bid_ask_send;
        bool top_first;
        std::vector<Sent> expected;
    } cases[] = {
        {false, true, {{"EURUSD", 12346, 1, 4}, {"EURUSD", 12338, 1, 4}, {"EURUSD", 12342, 2, 4}}},
        {false, false, {{"EURUSD", 12338, 1, 4}, {"EURUSD", 12346, 1, 4}, {"EURUSD", 12342, 2, 4}}},
        {true, true, {{"EURUSD", 12342, 4, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.not_bid_ask_send);
        feed.sent.clear();
        handler.options.not_bid_ask_send = c.not_bid_ask_send;
        sources.top_first = c.top_first;
        Ask(1.2340);
        Bid(1.2346);
        Ask(1.2338);
        Trade(1.2342);
        EXPECT_EQ(feed.sent, c.expected);
        ASSERT_EQ(handler.TblMinMax.size(), 1u);
        EXPECT_EQ(handler.TblMinMax[0].min, 0);
        EXPECT_EQ(handler.TblMinMax[0].max, 0);
        EXPECT_EQ(handler.TblMinMax[0].volume, 0);
    }
    // The snapshot's high, low and open in ticks go with every send; the time is the
    // server's less one hour.
    EXPECT_EQ(feed.snapshot, (std::array<std::int32_t, 3>{12400, 12200, 12300}));
    EXPECT_DOUBLE_EQ(feed.times.back(), kServerTime - 1.0 / 24);
    // Two trades with nothing between them: the second goes with volume 1.
    feed.sent.clear();
    Trade(1.2343);
    EXPECT_EQ(feed.sent, (std::vector<Sent>{{"EURUSD", 12343, 1, 4}}));
}

TEST_F(QuotesTest, BidAndAskSeriesAndWhatIsHeldBack) {
    handler.options.bid_ask_download = true;
    Ask(1.2340);
    Bid(1.2338);
    EXPECT_EQ(feed.sent, (std::vector<Sent>{{"EURUSD_ASK", 12340, 1, 4}, {"EURUSD_BID", 12338, 1, 4}}));
    // During the download of EURUSD its quotes stay back; another item's still go, and
    // ranges are kept per whole name.
    DownloadEurusd();
    feed.sent.clear();
    Ask(1.2345);
    Trade(1.2344);
    Ask(1.1111, 8);
    Trade(1.1112, 8);
    // One ask set both ends of the range: both go, and the trade carries what is left of
    // the two updates counted.
    EXPECT_EQ(feed.sent, (std::vector<Sent>{{"EURUSD2_ASK", 11111, 1, 4}, {"EURUSD2", 11111, 1, 4},
                                            {"EURUSD2", 11111, 1, 4}, {"EURUSD2", 11112, 0, 4}}));
    ASSERT_EQ(handler.TblMinMax.size(), 2u);
    EXPECT_EQ(handler.TblMinMax[1].item, "EURUSD2");
    // With sending off the table still counts and resets.
    handler.options.send_to_clients = false;
    feed.sent.clear();
    Bid(1.2339);
    EXPECT_EQ(handler.TblMinMax[0].volume, 1);
    Trade(1.2340);
    EXPECT_EQ(handler.TblMinMax[0].volume, 0);
    EXPECT_TRUE(feed.sent.empty());
    // An unknown item is ignored entirely.
    const auto records = status.RealtimeRecords();
    EXPECT_GT(records, 0u);
    Trade(1.5, 99);
    EXPECT_EQ(status.RealtimeRecords(), records);
}

TEST_F(QuotesTest, DdeItemsAndTheStringItem) {
    Ask(1.2340);
    Trade(1.2341);
    EXPECT_EQ(dde.items["eurusd_ask"], "1.234");
    EXPECT_EQ(dde.items["eurusd_last"], "1.2341");
    EXPECT_EQ(dde.items["string"], "eurusd_last 1.2341");
    handler.options.dde_enabled = false;
    Bid(1.2);
    EXPECT_EQ(dde.items.count("eurusd_bid"), 0u);
}

TEST_F(QuotesTest, GridCellsShowTheMoveOfEachPrice) {
    // The window's list holds EURUSD; the options grid has four rows.
    handler.grid.Show({"eurusd", "GBPUSD"}, 4, [] {});
    ASSERT_EQ(handler.grid.rows().size(), 3u);
    EXPECT_EQ(handler.grid.rows()[0], (shell::QuoteGrid::Row{"0:00:00", "LAST", "BID", "ASK"}));
    auto ask = [&] { return handler.grid.rows()[1][3]; };
    Ask(1.2340);
    EXPECT_EQ(ask(), "1.2340");
    Ask(1.2346);
    EXPECT_EQ(ask(), "+1.2346");
    Ask(1.2346);
    EXPECT_EQ(ask(), "1.2346");
    Ask(1.2341);
    EXPECT_EQ(ask(), "-1.2341");
    Ask(0);  // a price of 0 leaves the cell
    EXPECT_EQ(ask(), "-1.2341");
    // The show replays the current quotes into the rows before they move under the header.
    handler.grid.Show({"GBPUSD", "EURUSD"}, 3, [&] { Trade(1.2345); });
    EXPECT_EQ(handler.grid.rows()[2], (shell::QuoteGrid::Row{"EURUSD", "1.2345", "", ""}));
    // An Organize that selects nothing leaves the header and one empty row.
    handler.grid.Show({}, 5, [] {});
    EXPECT_EQ(handler.grid.rows().size(), 2u);
}

TEST_F(QuotesTest, EveryListedInstrumentGetsARowWhateverTheItemGridHolds) {
    // Before the item grid is filled it has one row; three names are chosen.
    handler.grid.Show({"EURUSD", "GBPUSD", "USDJPY"}, 1, [] {});
    ASSERT_EQ(handler.grid.rows().size(), 4u);
    EXPECT_EQ(handler.grid.Names(), (std::vector<std::string>{"EURUSD", "GBPUSD", "USDJPY"}));
    Ask(1.2340);
    EXPECT_EQ(handler.grid.rows()[1][3], "1.2340");
    // The empty row of an empty list is no name to choose or to store.
    handler.grid.Show({}, 4, [] {});
    EXPECT_TRUE(handler.grid.Names().empty());
}

TEST(SnapshotRequestTest, OnlyWhenTheQuotedListChanged) {
    EXPECT_EQ(shell::SnapshotItemsToRequest({7, 8}, std::string("7")), std::optional<std::string>("7,8"));
    EXPECT_EQ(shell::SnapshotItemsToRequest({7, 8}, std::string("7,8")), std::nullopt);
    EXPECT_EQ(shell::SnapshotItemsToRequest({7, 8}, std::nullopt), std::nullopt);
}

}  // namespace
