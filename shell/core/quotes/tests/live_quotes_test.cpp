// The road of quotes without the windows: the test server's scripted quotes reach the
// program's server tables through a logged-in connection, and from there the feed, the
// DDE items, the quote window's cells and the alarms.
#include "shell/live_quotes.h"

#include <gtest/gtest.h>

#include <map>

#include "../../../../components/tests/server_session.h"
#include "../../../../components/tests/table_fixture.h"
#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "fw/registry.h"
#include "zyrtest/market.h"
#include "zyrtest/quotes.h"

namespace {

using namespace std::chrono_literals;

// Equality lets whole lists of sends be compared in order, and gtest picks up PrintTo to show a
// differing entry readably.
struct Sent {
    std::string symbol;
    std::int32_t price, volume;
    bool operator==(const Sent&) const = default;
    friend void PrintTo(const Sent& s, std::ostream* os) { *os << s.symbol << " " << s.price << " x" << s.volume; }
};

// Keeps the symbol, price and volume of each send in the order of arrival; the time and the
// snapshot values are dropped because these tests don't compare them.
class Feed : public shell::QuoteFeed {
public:
    void SendDataToMS(std::string_view symbol, fw::DateTime, std::int32_t last, std::int32_t volume, std::int32_t,
                      bool, std::int32_t, std::int32_t, std::int32_t) override {
        sent.push_back({std::string(symbol), last, volume});
    }
    std::vector<Sent> sent;
};

class Sound : public shell::AlarmSound {
public:
    void Beep() override { ++beeps; }
    bool PlayFile(const std::string&) override { return false; }
    int beeps = 0;
};

class LiveQuotesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry and the queue are set globally before the program's objects are built. Both
        // are fixture members, so TearDown has to clear the pointers before the fixture goes away.
        fw::set_registry(&registry);
        fw::set_main_thread_queue(&queue);
        auto market = std::make_shared<zyrtest::Market>();
        market->add_item({"1", "EURUSD", "Euro", 0.0001, true, {}});
        market->add_item({"2", "GBPUSD", "Pound", 0.0001, true, {}});
        // With the tick of 0.0001 the close of 1.3120 is 13120 ticks, the number the snapshot test
        // expects at its end.
        market->add_bar("EURUSD", 1440, {zyrtest::market_time(2005, 3, 3), 1.3101, 1.3150, 1.3050, 1.3120, 250});
        zyrtest::add_market_tables(model, market, zyrtest::market_time(2005, 3, 4, 11));
        zyrtest::add_quote_tables(model, market);
        player = std::make_unique<zyrtest::QuotePlayer>(model, server, market);
        // The tables are put in the model before the server starts on it.
        ASSERT_TRUE(sessiontest::StartServer(server, model));

        // One alarm on EURUSD's last price at 1.2345.
        dm.TblAlarms.Append();
        dm.TblAlarms.FieldByName("Item").SetAsString("EURUSD");
        dm.TblAlarms.FieldByName("Quote").SetAsString("LAST");
        dm.TblAlarms.FieldByName("Value").SetAsFloat(1.2345);
        dm.TblAlarms.FieldByName("Enabled").SetAsBoolean(true);
        dm.TblAlarms.Post();
        alarms.Apply();

        app = std::make_unique<comp::TZYRApplication>(queue);
        app->SetPrompts(&prompts);
        app->AppRegEntry = "Software\\DorvTests\\LiveQuotes";
        sck = std::make_unique<comp::TZYRSck>(queue);
        sessiontest::PointAt(*sck, *app, server);
        sck->AutoRequestItems = true;
        sck->DisableFastModify = true;
        sck->Views = &views;
        rdm = std::make_unique<shell::TrDm>(sck.get());
        dde.enabled = true;
        options.Set(shell::option::Ms, true);
        // Built last because it takes references to nearly everything made above, the connection's
        // data module among them.
        quotes = std::make_unique<shell::LiveQuotes>(*rdm, feed, &dde, alarms, options, host, status);
    }
    void TearDown() override {
        // The player goes first because it plays into the model and the server. The rest falls in
        // the reverse order of building: the quotes use rdm, rdm was given sck, and the host reads
        // sck whenever the quotes ask it.
        player->stop();
        quotes.reset();
        rdm.reset();
        sck.reset();
        app.reset();
        server.stop();
        fw::set_main_thread_queue(nullptr);
        fw::set_registry(nullptr);
    }

    // The login finishes through work on the queue, so the queue is pumped here until three things
    // hold: the state is above 2, both instruments have arrived, and the side tables are loaded.
    // After ten seconds it fails and names the table still loading.
    void LogIn() {
        sck->Login(false);
        ASSERT_TRUE(queue.pump_until([&] { return sck->State > 2 && rdm->TblItems.RecordCount() == 2 && sck->Side.GetDataLoaded(); },
                                     10s))
            << "loading " << sck->Side.LoadingTable;
    }
    // Only starts the script. A test calls wait_done for the playing and then pumps the queue for
    // the effects, since the two are separate waits.
    void Play(const std::string& script) {
        std::vector<zyrtest::QuoteStep> steps;
        std::string error;
        ASSERT_TRUE(zyrtest::parse_quote_script(script, &steps, &error)) << error;
        player->play(steps);
    }
    // Row 0 is the header, so the first instrument is row 1. A row that does not exist throws from
    // at() instead of reading past the end.
    std::vector<std::string> Row(int r) const {
        const auto& row = quotes->handler.grid.rows().at(std::size_t(r));
        return {row.begin(), row.end()};
    }

    fw::MemoryRegistry registry;
    fw::MainThreadQueue queue;
    zyrtest::TestServer server;
    zyrtest::TableModel model;
    std::unique_ptr<zyrtest::QuotePlayer> player;
    comp::ScriptedPrompts prompts;
    tabletest::RecordingViews views;
    std::unique_ptr<comp::TZYRApplication> app;
    std::unique_ptr<comp::TZYRSck> sck;
    shell::TDm dm;
    Sound sound;
    // Members are initialized in the order they are declared, so sound and dm must stay above this
    // line.
    shell::Alarms alarms{sound, dm.TblAlarms, dm.TblAlarmsCheck};
    std::unique_ptr<shell::TrDm> rdm;
    Feed feed;
    shell::DdeQuoteTable dde;
    // The program around the quotes: logged in as the connection is, the connection's clock.
    struct Host final : shell::LiveQuotes::Host {
        LiveQuotesTest& test;
        explicit Host(LiveQuotesTest& t) : test(t) {}
        // Reads through sck, so the quotes may ask only between its creation in SetUp and its
        // reset in TearDown.
        bool LoggedIn() override { return test.sck->State > 2; }
        fw::DateTime ServerTime() override { return test.sck->Side.GetTime(); }
        void GridChanged() override { ++test.repaints; }
    } host{*this};
    shell::Options options;
    shell::DorvStatus status;
    std::unique_ptr<shell::LiveQuotes> quotes;
    int repaints = 0;
};

TEST_F(LiveQuotesTest, ScriptedQuotesReachTheFeedTheDdeItemsTheGridAndTheAlarm) {
    quotes->ShowGrid({"EURUSD", "GBPUSD"}, 3);
    // Before the login the items are made but nothing is followed.
    quotes->CreateDdeItems({}, {"EURUSD"});
    EXPECT_EQ(dde.Text("eurusd_last"), "<no data>");
    LogIn();
    EXPECT_EQ(rdm->TblQuotes.RecordCount(), 0);
    Play("wait EURUSD\n"
         "EURUSD BID=1.2338 ASK=1.2342\n"
         "EURUSD LAST=1.2340\n"
         "EURUSD LAST=1.2345\n"
         "EURUSD LAST=1.2350\n");
    // Now that the login is done, the same call also follows the instrument. NOSUCH is not in the
    // item table and gets no quote row: the count at the end of the test is still 1.
    quotes->CreateDdeItems({}, {"EURUSD", "NOSUCH"});
    ASSERT_TRUE(player->wait_done(10000));
    ASSERT_TRUE(queue.pump_until([&] { return feed.sent.size() >= 5; }, 10s)) << feed.sent.size();
    // The trade after the bid and ask goes with the two ends of their range.
    EXPECT_EQ(feed.sent, (std::vector<Sent>{{"EURUSD", 12342, 1},
                                            {"EURUSD", 12338, 1},
                                            {"EURUSD", 12340, 1},
                                            {"EURUSD", 12345, 1},
                                            {"EURUSD", 12350, 1}}));
    EXPECT_EQ(Row(0), (std::vector<std::string>{"0:00:00", "LAST", "BID", "ASK"}));
    // The plus marks the move from 1.2345 to 1.2350. Bid and ask came once each, so they have
    // nothing to differ from and carry no sign.
    EXPECT_EQ(Row(1), (std::vector<std::string>{"EURUSD", "+1.2350", "1.2338", "1.2342"}));
    EXPECT_EQ(Row(2), (std::vector<std::string>{"GBPUSD", "", "", ""}));
    // The DDE text drops the trailing zero, while the grid pads the same price to the four
    // decimals of the tick.
    EXPECT_EQ(dde.Text("eurusd_last"), "1.235");
    EXPECT_EQ(dde.Text("eurusd_bid"), "1.2338");
    EXPECT_EQ(dde.Text("string"), "eurusd_last 1.235");
    // 1.2340 -> 1.2345 reaches the level; 1.2345 -> 1.2350 leaves it.
    EXPECT_EQ(sound.beeps, 1);
    EXPECT_EQ(alarms.Counter(alarms.CheckRow("EURUSD", "LAST")), 1);
    EXPECT_GT(repaints, 0);
    // Following again sends nothing: the row is there.
    EXPECT_FALSE(quotes->Follow("EURUSD"));
    EXPECT_EQ(rdm->TblQuotes.RecordCount(), 1);
}

TEST_F(LiveQuotesTest, TheGridShowsTheQuotesHeldWhenTheWindowIsShownLater) {
    LogIn();
    // True means the request was sent; a second call for a row already held gives false, as the
    // test above shows.
    ASSERT_TRUE(quotes->Follow("GBPUSD"));
    Play("wait GBPUSD\nGBPUSD LAST=1.6150 ASK=1.6152\n");
    ASSERT_TRUE(player->wait_done(10000));
    ASSERT_TRUE(queue.pump_until([&] { return feed.sent.size() >= 1; }, 10s));
    EXPECT_TRUE(quotes->handler.grid.rows().empty()) << "no rows before the first show";
    quotes->ShowGrid({"GBPUSD"}, 2);
    // The quote came before the grid had rows, so these cells can only be filled from the table.
    // The bid was never quoted and stays empty.
    EXPECT_EQ(Row(1), (std::vector<std::string>{"GBPUSD", "1.6150", "", "1.6152"}));
}

TEST_F(LiveQuotesTest, TheSnapshotIsAskedForOnlyWhenTheQuotedListChanged) {
    LogIn();
    auto key_requests = [&] {
        int n = 0;
        // The comparison adds 1 for each message of that kind and 0 for the others.
        for (const auto& r : server.received()) n += r.kind == ZYR_SETKEYVALUE;
        return n;
    };
    quotes->RequestSnapshot();  // nothing quoted, and the key is empty
    ASSERT_TRUE(quotes->Follow("EURUSD"));
    ASSERT_TRUE(queue.pump_until([&] { return rdm->TblQuotes.RecordCount() == 1; }, 10s));
    // Checked after the followed row has come back, which gives a request wrongly sent by the
    // first call time to reach the server.
    EXPECT_EQ(key_requests(), 0);
    quotes->RequestSnapshot();
    ASSERT_TRUE(queue.pump_until([&] { return rdm->TblSnap.RecordCount() == 1; }, 10s));
    EXPECT_EQ(model.key_value(zyrtest::kSnapTable, 1), "1");
    const int sent = key_requests();
    // One snapshot request shows up as three messages of this kind. The number is kept as the base
    // for the check that a repeat adds none.
    EXPECT_EQ(sent, 3);
    // The repeat is decided by comparing the quoted list with this key, so the test waits until
    // the client's own copy holds "1" before asking again.
    ASSERT_TRUE(queue.pump_until([&] { return rdm->DefSnap.KeyByName("Items")->Value == "1"; }, 10s));
    quotes->RequestSnapshot();
    // The condition is never true, so the queue runs for the full 200 ms and an unwanted request
    // has time to appear.
    queue.pump_until([] { return false; }, 200ms);
    EXPECT_EQ(key_requests(), sent);
    // The snapshot's open, high and low go with each trade.
    EXPECT_EQ(quotes->handler.GetSnapshotValues(1, 0.0001).close, 13120);
}

}  // namespace
