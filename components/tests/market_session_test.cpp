// A download client's session with the test server's market on loopback: the market's
// tables arrive, and bar blocks answer the keys item, interval and start time the way
// a download pass asks for them (block after block from the last bar received).
#include <gtest/gtest.h>

#include "components/table_side.h"
#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "fw/text_forms.h"
#include "scripted_prompts.h"
#include "table_fixture.h"
#include "zyr/packet.h"
#include "zyrtest/market.h"
#include "zyrtest/table_model.h"
#include "zyrtest/test_server.h"
#include "server_session.h"

namespace {

using fw::FieldType;

// EURUSD hourly bars from 2003-07-15 05:00 to 14:00, and daily bars of GBPUSD.
std::shared_ptr<zyrtest::Market> SmallMarket() {
    auto m = std::make_shared<zyrtest::Market>();
    m->add_item({"7", "EURUSD", "Euro", 0.0001, true, {60}});
    for (int h = 5; h <= 14; ++h) {
        const double p = 1.1 + h / 1000.0;
        m->add_bar("EURUSD", 60, {zyrtest::market_time(2003, 7, 15, h), p, p + 0.001, p - 0.001, p + 0.0005, 100 + h});
    }
    m->add_bar("GBPUSD", 1440, {zyrtest::market_time(2003, 7, 14), 1.6, 1.61, 1.59, 1.605, 900});
    return m;
}

class MarketSession : public sessiontest::ModelSession {
protected:
    void SetUp() override {
        ModelSession::SetUp();
        saved_formats = fw::user_format_settings();
        fw::FormatSettings f = saved_formats;
        f.short_date_format = "dd.mm.yyyy";
        f.date_separator = '.';
        f.long_time_format = "hh:nn:ss";
        fw::set_user_format_settings(f);
        zyrtest::add_market_tables(model, SmallMarket(), zyrtest::market_time(2003, 7, 15, 16));

        ASSERT_TRUE(Connect("Software\\DorvTests\\MarketSession"));
        sck->SleepTimeout = sleep_timeout;
        sck->AutoRequestItems = true;
        sck->Views = &views;
        // The bars table with the fields a download client fixes for it.
        bars_data.SetFieldDefs({{"_Id_", FieldType::ftInteger},
                                {"StaTS", FieldType::ftDateTime},
                                {"Opn", FieldType::ftString, 20},
                                {"High", FieldType::ftString, 20},
                                {"Low", FieldType::ftString, 20},
                                {"Cls", FieldType::ftString, 20},
                                {"Vol", FieldType::ftString, 10}});
        bars_def.TableName = "ItemsBars";
        bars_def.SetDataSet(&bars_data);
        bars_def.RegisterInSocket(comp::AsTableConnection(*sck));
        sck->AfterAddItemGroup = [&](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef* t, int, bool) {
            if (t == &bars_def) ++bar_groups;
        };

        sck->Login(false);
        ASSERT_TRUE(queue.pump_until([&] { return sck->Side.GetDataLoaded(); }, tabletest::kServerWait)) << "loading " << sck->Side.LoadingTable;
    }
    void TearDown() override {
        ModelSession::TearDown();
        fw::set_user_format_settings(saved_formats);
    }

    // Sets the three keys and asks for a block as a download pass does; the block's rows
    // as "start time|open|volume".
    std::vector<std::string> block(const std::string& item, int minutes, const std::string& start, int count) {
        bars_data.EmptyTable();
        EXPECT_TRUE(bars_def.PutKey(1, item));
        EXPECT_TRUE(bars_def.PutKey(2, std::to_string(minutes)));
        EXPECT_TRUE(bars_def.PutKey(3, start));
        const int groups = bar_groups;
        sck->ProcessError(sck->SendPkt(sck->SockStruct, zyr_new_getitems(static_cast<int16_t>(sck->PacketSeq++),
                                                                          static_cast<int16_t>(bars_def.TableID),
                                                                          static_cast<int16_t>(count), -1, 0)));
        EXPECT_TRUE(queue.pump_until([&] { return bar_groups > groups; }, tabletest::kServerWait));
        std::vector<std::string> rows;
        for (int i = 0; i < bars_data.RecordCount(); ++i)
            rows.push_back(bars_data.AbsoluteGetFieldValue(i, bars_data.FieldByName("StaTS")) + "|" +
                           bars_data.AbsoluteGetFieldValue(i, bars_data.FieldByName("Opn")) + "|" +
                           bars_data.AbsoluteGetFieldValue(i, bars_data.FieldByName("Vol")));
        return rows;
    }

    // The worker's sleep between dispatch passes, fixed before the worker starts.
    int sleep_timeout = 10;
    fw::FormatSettings saved_formats;
    tabletest::RecordingViews views;
    comp::TQelMemoryData bars_data;
    comp::TZYRTableDef bars_def;
    int bar_groups = 0;
};

TEST_F(MarketSession, TheMarketTablesArriveWithTheirFields) {
    comp::TZYRTableDef* items = sck->Side.FindTable("Items");
    ASSERT_NE(items, nullptr);
    auto& ds = *items->DataSet();
    ASSERT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.AbsoluteGetFieldValue(0, ds.FieldByName("Name")), "EURUSD");
    EXPECT_EQ(ds.AbsoluteGetFieldValue(0, ds.FieldByName("TickSize")), "0.0001");
    EXPECT_EQ(ds.AbsoluteGetFieldValue(1, ds.FieldByName("Name")), "GBPUSD");
    for (const char* name : {"StdIntervals", "IntervalsForItem", "FullItemsBars", "Time", "ClientOptions", "Messages"})
        EXPECT_NE(sck->Side.FindTable(name), nullptr) << name;
    auto& intervals = *sck->Side.FindTable("StdIntervals")->DataSet();
    ASSERT_EQ(intervals.RecordCount(), 2);
    EXPECT_EQ(intervals.AbsoluteGetFieldValue(0, intervals.FieldByName("Val")), "60");
    EXPECT_EQ(intervals.AbsoluteGetFieldValue(1, intervals.FieldByName("Val")), "1440");
    auto& per_item = *sck->Side.FindTable("IntervalsForItem")->DataSet();
    ASSERT_EQ(per_item.RecordCount(), 1);
    EXPECT_EQ(per_item.AbsoluteGetFieldValue(0, per_item.FieldByName("ItemID")), "7");
    // Before any key is set the bars table is loaded empty.
    EXPECT_EQ(bars_data.RecordCount(), 0);
    EXPECT_EQ(bar_groups, 1);
    EXPECT_NEAR(sck->Side.GetServerTime(), fw::EncodeDate(2003, 7, 15) + 16.0 / 24, 1.0 / 1440);
}

TEST_F(MarketSession, BlocksFollowTheStartKeyUntilTheSeriesEnds) {
    // A row whose last bar written ended at 10:00 asks from 09:01: the bars that start at
    // 10:00 and later, two at a time.
    EXPECT_EQ(block("EURUSD", 60, "15.07.2003 09:01:00", 2),
              (std::vector<std::string>{"15.07.2003 10:00:00|1.1100|110", "15.07.2003 11:00:00|1.1110|111"}));
    EXPECT_EQ(block("EURUSD", 60, "15.07.2003 11:01:00", 2),
              (std::vector<std::string>{"15.07.2003 12:00:00|1.1120|112", "15.07.2003 13:00:00|1.1130|113"}));
    EXPECT_EQ(block("EURUSD", 60, "15.07.2003 13:01:00", 2),
              (std::vector<std::string>{"15.07.2003 14:00:00|1.1140|114"}));
    EXPECT_TRUE(block("EURUSD", 60, "15.07.2003 14:01:00", 2).empty());
    // A daily start at midnight is sent without its time.
    EXPECT_EQ(block("GBPUSD", 1440, "14.07.2003", 512), (std::vector<std::string>{"14.07.2003|1.6000|900"}));
    EXPECT_TRUE(block("GBPUSD", 60, "14.07.2003", 512).empty()) << "no such series";
    EXPECT_TRUE(block("NOSUCH", 60, "14.07.2003", 512).empty());
    EXPECT_EQ(model.key_value(zyrtest::kBarsTable, 1), "NOSUCH");
}

// The worker sleeps far longer than any wait of the test: only a packet's arrival can wake
// it for the passes that log in and hand the answers over.
class SleepyWorkerSession : public MarketSession {
protected:
    void SetUp() override {
        sleep_timeout = 600000;
        MarketSession::SetUp();
    }
};

TEST_F(SleepyWorkerSession, AnAnswerIsHandledAsSoonAsItArrivesNotAtTheNextSleepsEnd) {
    EXPECT_EQ(block("EURUSD", 60, "15.07.2003 13:01:00", 2),
              (std::vector<std::string>{"15.07.2003 14:00:00|1.1140|114"}));
    EXPECT_EQ(block("EURUSD", 60, "15.07.2003 14:01:00", 2), std::vector<std::string>{});
}

}  // namespace
