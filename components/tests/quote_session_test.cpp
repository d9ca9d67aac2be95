// A quote client's session with the test server's quote tables on loopback: following an
// instrument by adding its "UserQuotes" record, the scripted updates arriving as part
// updates with their changed-field marks, and the daily snapshot of the followed list.
#include <gtest/gtest.h>

#include "components/table_side.h"
#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "table_fixture.h"
#include "zyrtest/market.h"
#include "zyrtest/quotes.h"
#include "zyrtest/table_model.h"
#include "zyrtest/test_server.h"
#include "server_session.h"

namespace {


// EURUSD (ID 1) and USDJPY (ID 2) with one daily bar each.
std::shared_ptr<zyrtest::Market> QuoteMarket() {
    // Only IDs 1 and 2 exist here. The tests below use 7 and 9 as unknown instruments, so an item
    // added under either ID would break them.
    auto m = std::make_shared<zyrtest::Market>();
    m->add_item({"1", "EURUSD", "Euro", 0.0001, true, {}});
    m->add_item({"2", "USDJPY", "Yen", 0.01, true, {}});
    m->add_bar("EURUSD", 1440, {zyrtest::market_time(2005, 3, 3), 1.3101, 1.3150, 1.3050, 1.3120, 250});
    m->add_bar("USDJPY", 1440, {zyrtest::market_time(2005, 3, 3), 104.1, 104.5, 103.9, 104.25, 90});
    return m;
}

// A copy of one record taken at the moment it is posted. Updates land in the same row, whose count
// stays 1, so earlier prices can only be checked from these copies.
struct Posted {
    std::string mask;
    std::int32_t id;
    double ask, bid, last;
};

// Fixture that logs a client in to a test server and waits until its tables are loaded. Each test
// then acts through the tables and pumps the queue until the expected posts or rows have appeared.
class QuoteSession : public ::testing::Test {
protected:
    void SetUp() override {
        fw::set_main_thread_queue(&queue);
        // The clock stands at 4 March 2005, 10:00, the day after the bars of QuoteMarket, so those
        // are the last daily bars a snapshot can find.
        zyrtest::add_market_tables(model, market, zyrtest::market_time(2005, 3, 4, 10));
        zyrtest::add_quote_tables(model, market);
        ASSERT_TRUE(sessiontest::StartServer(server, model));
        app = std::make_unique<comp::TZYRApplication>(queue);
        app->SetPrompts(&prompts);
        app->AppRegEntry = "Software\\DorvTests\\QuoteSession";
        sck = std::make_unique<comp::TZYRSck>(queue);
        sessiontest::PointAt(*sck, *app, server);
        sck->AutoRequestItems = true;
        sck->DisableFastModify = true;
        sck->Views = &views;
        sck->Login(false);
        // Loaded once the tables have been announced and their records have arrived.
        ASSERT_TRUE(queue.pump_until(
            [&] { return sck->Side.FindTable("Snap") && sck->Side.FindTable("UserQuotes") && sck->Side.GetDataLoaded(); }, tabletest::kServerWait))
            << "loading " << sck->Side.LoadingTable;
        // Both pointers are borrowed from the tables of sck and are of no use once TearDown has
        // reset it.
        quotes = sck->Side.FindTable("UserQuotes");
        snap = sck->Side.FindTable("Snap");
        // What a quote handler reads of each posted record.
        quotes->DataSet()->AfterPost = [this](fw::DataSet& ds) {
            posted.push_back({quotes->ChangeMask, std::int32_t(ds.Fields(0).AsInteger()), ds.FieldByName("ASK").AsFloat(),
                              ds.FieldByName("BID").AsFloat(), ds.FieldByName("LAST").AsFloat()});
        };
    }
    // The order matters: the player works on the server and the model, so it stops first. The
    // socket goes before the application it was pointed at, and the queue is unregistered last,
    // when nothing built on it is left.
    void TearDown() override {
        player.stop();
        sck.reset();
        app.reset();
        server.stop();
        fw::set_main_thread_queue(nullptr);
    }

    // Follows an instrument the way the program does: a new row with its ID, posted.
    void Follow(int id) {
        auto& ds = *quotes->DataSet();
        ds.Append();
        ds.FieldByName("ID").SetAsString(std::to_string(id));
        quotes->PostData(0);
    }

    // Declaration order is a rule here. The queue comes first so that it outlives app and sck,
    // which are constructed with it, and player must follow market, server and model because its
    // initializer uses all three.
    fw::MainThreadQueue queue;
    std::shared_ptr<zyrtest::Market> market = QuoteMarket();
    zyrtest::TestServer server;
    zyrtest::TableModel model;
    zyrtest::QuotePlayer player{model, server, market};
    comp::ScriptedPrompts prompts;
    tabletest::RecordingViews views;
    std::unique_ptr<comp::TZYRApplication> app;
    std::unique_ptr<comp::TZYRSck> sck;
    comp::TZYRTableDef* quotes = nullptr;
    comp::TZYRTableDef* snap = nullptr;
    std::vector<Posted> posted;
};

// The script starts before the instrument is followed, and its first step waits for EURUSD, so no
// price goes out ahead of the subscription's answer. Three posts are expected: that answer and two
// updates. The row appended by Follow adds no post of its own.
TEST_F(QuoteSession, ScriptedUpdatesOfAFollowedInstrumentArriveWithTheirMarks) {
    std::vector<zyrtest::QuoteStep> steps;
    std::string error;
    ASSERT_TRUE(zyrtest::parse_quote_script("wait EURUSD\n"
                                            "USDJPY LAST=104.30\n"  // not followed: never sent
                                            "EURUSD BID=1.2338 ASK=1.2342\n"
                                            "EURUSD LAST=1.2345\n",
                                            &steps, &error))
        << error;
    player.play(steps);
    Follow(1);
    // This waits for the player only; the client's posts show up once the queue is pumped on the
    // next line.
    ASSERT_TRUE(player.wait_done(10000));
    ASSERT_TRUE(queue.pump_until([&] { return posted.size() >= 3; }, tabletest::kServerWait)) << posted.size();
    ASSERT_EQ(posted.size(), 3u);
    // The subscription's answer: the record under the instrument's ID, no prices yet.
    EXPECT_EQ(posted[0].id, 1);
    EXPECT_EQ(posted[0].last, 0);
    // Marks: the first character for the record, then the id and ID, ASK, BID, LAST.
    EXPECT_EQ(posted[1].mask, "000110");
    EXPECT_DOUBLE_EQ(posted[1].ask, 1.2342);
    EXPECT_DOUBLE_EQ(posted[1].bid, 1.2338);
    EXPECT_EQ(posted[2].mask, "000001");
    EXPECT_DOUBLE_EQ(posted[2].last, 1.2345);
    EXPECT_EQ(quotes->DataSet()->RecordCount(), 1);
    // Of the four script lines, the wait and the step for USDJPY, which nobody follows, do not
    // count as sent, which leaves 2.
    EXPECT_EQ(player.updates_sent(), 2);
}

TEST_F(QuoteSession, TheSnapshotHoldsTheLastDailyBarOfEachListedInstrument) {
    // The keys are put before Refresh so that the request carries them. Interval 1440 matches the
    // daily bars of QuoteMarket, and 9 names no instrument, so three listed IDs give two rows.
    ASSERT_TRUE(snap->PutKey(snap->KeyByName("Items")->ID, "2,1,9"));
    ASSERT_TRUE(snap->PutKey(snap->KeyByName("Interval")->ID, "1440"));
    ASSERT_TRUE(snap->PutKey(snap->KeyByName("Count")->ID, "1"));
    snap->Refresh();
    auto& ds = *snap->DataSet();
    ASSERT_TRUE(queue.pump_until([&] { return ds.RecordCount() == 2; }, tabletest::kServerWait));
    ASSERT_TRUE(queue.pump_until([&] { return model.key_value(zyrtest::kSnapTable, 1) == "2,1,9"; }, tabletest::kServerWait));
    struct Row {
        std::string item;
        double open, high, low, close;
        int volume;
    };
    // Rows come in the order of the requested list, so ID 2 stands before ID 1.
    const Row expected[] = {{"2", 104.10, 104.50, 103.90, 104.25, 90}, {"1", 1.3101, 1.3150, 1.3050, 1.3120, 250}};
    for (int k = 0; k < 2; ++k) {
        const Row& e = expected[k];
        SCOPED_TRACE(e.item);
        // AbsoluteGetFieldValue takes a row counted from 0, while SetRecNo counts from 1 and
        // selects the record that the AsFloat reads below use.
        EXPECT_EQ(ds.AbsoluteGetFieldValue(k, ds.FieldByName("ItemID")), e.item);
        ds.SetRecNo(k + 1);
        EXPECT_DOUBLE_EQ(ds.FieldByName("Opn").AsFloat(), e.open);
        EXPECT_DOUBLE_EQ(ds.FieldByName("High").AsFloat(), e.high);
        EXPECT_DOUBLE_EQ(ds.FieldByName("Low").AsFloat(), e.low);
        EXPECT_DOUBLE_EQ(ds.FieldByName("Cls").AsFloat(), e.close);
        EXPECT_EQ(ds.FieldByName("Vol").AsInteger(), e.volume);
    }
}

// Each wait asks for one more post than the last, so a step starts only after the previous answer
// has arrived. Following 1 again brings a second post but no second row, and ID 7 never becomes a
// record on the server.
TEST_F(QuoteSession, AnUnknownInstrumentCannotBeFollowedAndFollowingTwiceKeepsOneRecord) {
    Follow(7);
    Follow(1);
    ASSERT_TRUE(queue.pump_until([&] { return posted.size() >= 1; }, tabletest::kServerWait));
    Follow(1);
    ASSERT_TRUE(queue.pump_until([&] { return posted.size() >= 2; }, tabletest::kServerWait));
    EXPECT_EQ(quotes->DataSet()->RecordCount(), 1);
    EXPECT_FALSE(model.has_record(zyrtest::kUserQuotesTable, 7));
    EXPECT_TRUE(player.send([] {
        zyrtest::QuoteStep s;
        s.name = "EURUSD";
        s.ask = "1.2000";
        return s;
    }()));
    ASSERT_TRUE(queue.pump_until([&] { return posted.size() >= 3; }, tabletest::kServerWait));
    EXPECT_DOUBLE_EQ(posted.back().ask, 1.2);
}

}  // namespace
