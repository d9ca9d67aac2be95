// A whole table session of TZYRSck against the test server's table model on loopback:
// announced tables become data sets, item groups fill them, the server's changes follow,
// keys and posted edits reach the server and come back, details and profile answers.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "components/table_side.h"
#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "table_fixture.h"
#include "scripted_prompts.h"
#include "zyr/packet.h"
#include "zyrtest/table_model.h"
#include "zyrtest/test_server.h"
#include "server_session.h"

namespace {

using tabletest::RecordingViews;

// Gives a column without labels when the third argument is left out. With labels, the server's
// records carry the number and the data set shows the text: a Side value of "2" reads as "Sell".
zyrtest::ModelColumn column(int type, const char* name, std::vector<std::pair<int, std::string>> labels = {}) {
    zyrtest::ModelColumn c;
    c.type = type;
    c.name = name;
    c.labels = std::move(labels);
    return c;
}

class TableSession : public sessiontest::ModelSession {
protected:
    // Fills the table model before connecting, because login waits for the tables the server
    // announces. Bars gets a definition of the program's own, registered before the login so that
    // the announcement finds it by name. Quotes gets none, so its definition exists only after
    // loading and is looked up last. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ModelSession::SetUp();
        zyrtest::ModelTable bars;
        bars.id = 3;
        bars.table_class = "ItemsBars";
        bars.name = "Bars";
        bars.caption = "Bars";
        bars.columns = {column(ZYRTYPE_STRING, "Name"), column(ZYRTYPE_DOUBLE, "Close")};
        bars.keys.push_back({1, column(ZYRTYPE_STRING, "Items"), "IBM"});
        // The key's starting value is the label's number, so "7" stands for Week. A key put as
        // "day" must later come back as "1".
        bars.keys.push_back({2, column(ZYRTYPE_STRING, "Interval", {{1, "Day"}, {7, "Week"}}), "7"});
        bars.records[1] = {"IBM", "101.5"};
        model.add_table(bars);

        zyrtest::ModelTable quotes;
        quotes.id = 7;
        quotes.table_class = "UserQuotes";
        quotes.name = "Quotes";
        quotes.caption = "Quotes";
        quotes.columns = {column(ZYRTYPE_STRING, "Name"), column(ZYRTYPE_INT, "Bid"), column(ZYRTYPE_INT, "Ask"),
                          column(ZYRTYPE_STRING, "Side", {{1, "Buy"}, {2, "Sell"}})};
        // Record 10 becomes {"Q10", "10", "0", "1"}. The gaps between the ids leave room for a new
        // record 16 that a delete of the range 10 to 15 must spare.
        for (uint32_t id : {10, 15, 20}) quotes.records[id] = {"Q" + std::to_string(id), std::to_string(id), "0", "1"};
        // One plain text and one HTML page, since the two kinds of details take different ways to
        // the views.
        quotes.details[10] = "news text";
        quotes.details[15] = "<html><body>news</body></html>";
        model.add_table(quotes);

        zyrtest::ModelTable time;
        time.id = 2;
        time.table_class = "Time";
        time.name = "Time";
        time.columns = {column(ZYRTYPE_TIME, "Time")};
        // The server's clock one hour ahead of this PC's local time.
        const double local_seconds = (fw::Now() - 25569.0) * 86400;
        // Now counts in days, so local_seconds is a count of seconds. The cast cuts the fraction
        // before the hour is added, as the model holds its values as text.
        time.records[1] = {std::to_string(static_cast<long long>(local_seconds) + 3600)};
        model.add_table(time);
        model.set_profiles({"Main", "Night"});

        ASSERT_TRUE(Connect("Software\\DorvTests\\TableSession"));
        sck->AutoRequestItems = true;
        sck->Views = &views;
        sck->PacketLogFile = "table_session_test.packet.log";
        bars_def.TableName = "Bars";
        bars_def.SetDataSet(&bars_data);
        bars_def.RegisterInSocket(comp::AsTableConnection(*sck));

        sck->Login(false);
        // Login only starts the exchange; the tables arrive while the queue is pumped. Looking up
        // Quotes before loading has ended could find nothing.
        ASSERT_TRUE(pump_until([&] { return sck->Side.GetDataLoaded(); })) << "loading " << sck->Side.LoadingTable;
        quotes_def = sck->Side.FindTable("Quotes");
        ASSERT_NE(quotes_def, nullptr);
    }
    // Server answers are handled only while the queue runs, so each wait for one goes through
    // here. False means that the condition did not come true in time.
    bool pump_until(const std::function<bool()>& done) { return queue.pump_until(done, tabletest::kServerWait); }
    std::string quote(uint32_t id, const char* field) {
        auto& ds = *quotes_def->DataSet();
        int p = quotes_def->FastFindRecordByID(static_cast<int32_t>(id), false);
        return p < 0 ? "<none>" : ds.AbsoluteGetFieldValue(p, ds.FieldByName(field));
    }
    // Lists the ids in data set order, not sorted. Field 0 is the record's id, which stands ahead
    // of the columns the server announced.
    std::string ids() {
        auto& ds = *quotes_def->DataSet();
        std::string out;
        for (int i = 0; i < ds.RecordCount(); ++i) out += (i ? "," : "") + ds.AbsoluteGetFieldValue(i, ds.Fields(0));
        return out;
    }

    RecordingViews views;
    // Declared before bars_def, which holds its address, so that it is destroyed after it.
    comp::TQelMemoryData bars_data;
    comp::TZYRTableDef bars_def;
    // Null until SetUp has loaded the tables. The definition belongs to the connection, so the
    // test must not delete it.
    comp::TZYRTableDef* quotes_def = nullptr;
};

TEST_F(TableSession, AnnouncedTablesBecomeDataSetsAndFollowTheServer) {
    // The program's definition is bound by name, the others are the connection's own.
    EXPECT_EQ(sck->Side.FindTable(3), &bars_def);
    EXPECT_FALSE(bars_def.Dynamic);
    EXPECT_TRUE(bars_data.Active());
    EXPECT_EQ(bars_data.AbsoluteGetFieldValue(0, bars_data.FieldByName("Close")), "101.5");
    EXPECT_TRUE(quotes_def->Dynamic);
    EXPECT_EQ(ids(), "10,15,20");
    EXPECT_EQ(quote(15, "Side"), "Buy");
    EXPECT_EQ(sck->Side.GetTablesCount(), 3);
    // The server's clock is an hour ahead.
    EXPECT_NEAR(sck->Side.TimeOffset * 24, 1.0, 2.0 / 60);
    EXPECT_NEAR(sck->Side.GetServerTime() - fw::Now(), 1.0 / 24, 2.0 / 1440);

    std::vector<int> updates;
    sck->AfterUpdateItemPart = [&](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int id, bool ok) {
        if (ok) updates.push_back(id);
    };
    // Columns are counted from 0 in the pushed part, so 1 is Bid.
    ASSERT_EQ(model.push_part(server, 7, 15, {{1, "99"}}), 1);
    ASSERT_TRUE(pump_until([&] { return quote(15, "Bid") == "99"; }));
    // The mask has one digit for each data set field, and two fields stand ahead of the four
    // server columns. Bid, column 1, is therefore digit 3 counted from 0: "000100". A whole new
    // record sets all six.
    EXPECT_EQ(quotes_def->ChangeMask, "000100");
    EXPECT_EQ(updates, std::vector<int>{15});

    ASSERT_EQ(model.push_record(server, 7, 16, {"new", "1", "2", "2"}, false), 1);
    ASSERT_TRUE(pump_until([&] { return quote(16, "Side") == "Sell"; }));
    EXPECT_EQ(quotes_def->ChangeMask, "111111");
    // Both ends of the range are deleted. Record 16 stays behind 20 because a new record goes to
    // the end, whatever its id.
    ASSERT_EQ(model.push_delete_range(server, 7, 10, 15), 1);
    ASSERT_TRUE(pump_until([&] { return ids() == "20,16"; }));
    ASSERT_EQ(model.push_delete(server, 7, 16), 1);
    ASSERT_TRUE(pump_until([&] { return ids() == "20"; }));
}

TEST_F(TableSession, ChangesWaitWhileTheUserEdits) {
    int befores = 0;
    std::vector<bool> afters;
    sck->BeforeUpdateItem = [&](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int) {
        // The comma counts the call and then returns true, so the handler itself never refuses the
        // change; only the open edit can hold it.
        return ++befores, true;
    };
    sck->AfterUpdateItem = [&](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int, bool ok) {
        afters.push_back(ok);
    };
    auto& ds = *quotes_def->DataSet();
    // The first record is 10, while the change pushed below is for 20. An edit of one record thus
    // holds back changes to the others too.
    ds.First();
    ds.Edit();
    ASSERT_EQ(model.push_record(server, 7, 20, {"Q20", "55", "0", "1"}, true), 1);
    // Waiting for the first report proves that the change has arrived and been tried. Without it,
    // the old Bid could just mean that the packet is still on its way.
    ASSERT_TRUE(pump_until([&] { return !afters.empty(); }));
    EXPECT_EQ(quote(20, "Bid"), "20") << "held while the record is edited";
    // Each pass of the queue tries the held change again, and one batch of the main
    // thread's work may hold more than one pass: count the tries made so far.
    const int held_tries = befores;
    ds.Cancel();
    ASSERT_TRUE(pump_until([&] { return quote(20, "Bid") == "55"; }));
    EXPECT_EQ(befores, held_tries + 1) << "applied at the first try after the edit";
    // One false for each held try, then a single true. With two held tries the list is false,
    // false, true.
    std::vector<bool> expected(std::size_t(held_tries), false);
    expected.push_back(true);
    EXPECT_EQ(afters, expected);
}

TEST_F(TableSession, KeysAndPostedEditsReachTheServerAndComeBack) {
    ASSERT_TRUE(bars_def.PutKey(1, "MSFT"));
    // The label is found without regard to case, and the key's value becomes its number "1". Only
    // this second key is waited for; the check of the first relies on the requests being handled
    // in the order they were sent.
    ASSERT_TRUE(bars_def.PutKey(2, "day"));
    ASSERT_TRUE(pump_until([&] { return bars_def.GetKeyDef(2)->Value == "1"; }));
    EXPECT_EQ(model.key_value(3, 1), "MSFT");
    EXPECT_EQ(bars_def.KeyByName("Items")->Value, "MSFT");

    auto& ds = *quotes_def->DataSet();
    ASSERT_TRUE(quotes_def->FindRecordByID(20));
    ds.Edit();
    ds.FieldByName("Bid").SetAsString("21");
    // An empty result means that the post went through. The argument is 1 for an edited record and
    // 0 for an appended one.
    EXPECT_EQ(quotes_def->PostData(1), "");
    EXPECT_EQ(quote(20, "Bid"), "20") << "not changed locally";
    ASSERT_TRUE(pump_until([&] { return quote(20, "Bid") == "21"; }));
    EXPECT_EQ(model.record(7, 20), (std::vector<std::string>{"Q20", "21", "0", "1"}));
    auto got = server.received();
    ASSERT_FALSE(got.empty());
    // With one field changed, only that part of the record is sent. The next edit changes all four
    // columns and goes out as a whole record.
    EXPECT_EQ(got.back().kind, ZYR_UPDATEITEMPART);

    ASSERT_TRUE(quotes_def->FindRecordByID(20));
    ds.Edit();
    ds.FieldByName("Side").SetAsString("Sell");
    ds.FieldByName("Ask").SetAsString("30");
    ds.FieldByName("Name").SetAsString("Q");
    ds.FieldByName("Bid").SetAsString("1");
    quotes_def->PostData(1);
    ASSERT_TRUE(pump_until([&] { return quote(20, "Side") == "Sell"; }));
    EXPECT_EQ(server.received().back().kind, ZYR_UPDATEITEMBYTABLE);

    ds.Append();
    ds.FieldByName("Name").SetAsString("NEW");
    quotes_def->PostData(0);
    EXPECT_EQ(ds.State(), fw::DataSetState::Browse);
    // The new record shows up only with the server's answer, under the id the server gave it: 21,
    // one above the highest.
    ASSERT_TRUE(pump_until([&] { return quote(21, "Name") == "NEW"; }));
    EXPECT_EQ(server.received().back().kind, ZYR_ADDITEMBYTABLE);

    // The deletion acts on the current record, so the cursor must be placed on 21 first.
    ASSERT_TRUE(quotes_def->FindRecordByID(21));
    quotes_def->DeleteCurrentRecord(false);
    ASSERT_TRUE(pump_until([&] { return quote(21, "Name") == "<none>"; }));
    EXPECT_FALSE(model.has_record(7, 21));
}

TEST_F(TableSession, DetailsAndProfileAnswersAreApplied) {
    // Joining an empty name to the path adds the closing separator, so a file name can be appended
    // directly.
    views.temp_folder = (std::filesystem::temp_directory_path() / "").string();
    sck->ProcessError(sck->SendPkt(sck->SockStruct, zyr_new_itemdetails(static_cast<int16_t>(sck->PacketSeq++), 7, 10)));
    sck->ProcessError(sck->SendPkt(sck->SockStruct, zyr_new_itemdetails(static_cast<int16_t>(sck->PacketSeq++), 7, 15)));
    ASSERT_TRUE(pump_until([&] { return views.details.size() == 1 && views.html_files.size() == 1; }));
    EXPECT_EQ(views.details[0], "10:news text");
    // The page was written to a real file in the temporary folder, and the test has to remove it.
    std::filesystem::remove(views.html_files[0]);

    sck->Side.ListProfiles(false);
    ASSERT_TRUE(pump_until([&] { return views.opened_with_resume.size() == 1; }));
    // The false given to ListProfiles must reach the dialog unchanged.
    EXPECT_FALSE(views.opened_with_resume[0]);
    EXPECT_EQ(sck->Side.ProfileNames, (std::vector<std::string>{"Main", "Night"}));
    sck->SendPkt(sck->SockStruct, zyr_new_profile(static_cast<int16_t>(sck->PacketSeq++), 1, "Night", nullptr));
    ASSERT_TRUE(pump_until([&] { return sck->Side.Profile == "Night"; }));
    sck->SendPkt(sck->SockStruct, zyr_new_profile(static_cast<int16_t>(sck->PacketSeq++), 3, "Main", "Day"));
    // Before the rename the last name is "Night", so "Day" at the end shows that the answer was
    // applied. The new name goes to the end instead of taking the place of "Main".
    ASSERT_TRUE(pump_until([&] { return sck->Side.ProfileNames.back() == "Day"; }));
    EXPECT_EQ(sck->Side.ProfileNames, (std::vector<std::string>{"Night", "Day"}));

    // Logging out takes the profiles dialog with it.
    sck->ProfilesForm = &views;
    EXPECT_TRUE(sck->Logout(false, true, true, true));
    EXPECT_EQ(views.released_profiles, 1);
    EXPECT_EQ(sck->ProfilesForm, nullptr);
}

}  // namespace
