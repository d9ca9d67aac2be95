// Alarms against the in-memory registry and a recording sound.
#include "shell/alarms.h"

#include <gtest/gtest.h>

#include "components/reg.h"
#include "fw/registry.h"
#include "shell/data_modules.h"
#include "shell/quotes.h"

namespace {

// Notes every sound asked for, in order. Only "missing.wav" reports failure, which lets a test see
// the beep that replaces a file that does not play.
class RecordingSound : public shell::AlarmSound {
public:
    void Beep() override { heard.push_back("beep"); }
    bool PlayFile(const std::string& path) override {
        heard.push_back(path);
        return path != "missing.wav";
    }
    std::vector<std::string> heard;
};

struct AlarmRow {
    const char* item;
    const char* quote;
    double value;
    bool enabled;
    const char* sound;
};

class AlarmsTest : public ::testing::Test {
protected:
    // The registry is global, so it is set before a test creates any Alarms and taken away before
    // the member it points to is destroyed.
    void SetUp() override { fw::set_registry(&registry); }
    void TearDown() override { fw::set_registry(nullptr); }
    // Stores rows the way an editor would, through an Alarms object of its own that is gone on
    // return. Alarms created later on the same tables find the applied rows.
    void Save(std::initializer_list<AlarmRow> rows) {
        shell::Alarms editor(sound, dm.TblAlarms, dm.TblAlarmsCheck);
        for (const AlarmRow& r : rows) {
            editor.TblAlarms.Append();
            editor.TblAlarms.FieldByName("Item").SetAsString(r.item);
            editor.TblAlarms.FieldByName("Quote").SetAsString(r.quote);
            editor.TblAlarms.FieldByName("Value").SetAsFloat(r.value);
            editor.TblAlarms.FieldByName("Enabled").SetAsBoolean(r.enabled);
            editor.TblAlarms.FieldByName("Sound").SetAsString(r.sound);
            editor.TblAlarms.Post();
        }
        editor.Apply();
    }
    fw::MemoryRegistry registry;
    RecordingSound sound;
    shell::TDm dm;  // the program's alarm tables
};

// An alarm fires when the price reaches or passes the level from either side. Starting on the
// level does not count, nor does a previous price of 0, which stands for no earlier quote.
TEST_F(AlarmsTest, CrossingRule) {
    Save({{"EURUSD", "LAST", 1.2345, true, ""}});
    struct Case {
        double previous, price;
        bool fires;
    } cases[] = {
        {1.2340, 1.2345, true},   // reached from below
        {1.2345, 1.2350, false},  // moving on from the level
        {1.2350, 1.2345, true},   // reached from above
        {1.2340, 1.2350, true},   // passed through
        {1.2350, 1.2340, true},
        {1.2345, 1.2345, false},  // staying on it
        {0, 1.2345, false},       // the first quote
        {1.2300, 1.2340, false},
    };
    for (const Case& c : cases) {
        // A new object for each case starts its counter at zero, so one case cannot affect the
        // next.
        shell::Alarms alarms(sound, dm.TblAlarms, dm.TblAlarmsCheck);
        sound.heard.clear();
        alarms.CheckAlarm("EURUSD", "LAST", c.previous, c.price);
        EXPECT_EQ(sound.heard.size(), c.fires ? 1u : 0u) << c.previous << " -> " << c.price;
        EXPECT_EQ(alarms.Counter(0), c.fires ? 1 : 0);
    }
}

TEST_F(AlarmsTest, FirstMatchingEnabledRowFiresAndCounts) {
    Save({{"EURUSD", "BID", 1.2345, false, "off.wav"},
          {"EURUSD", "BID", 1.2344, true, "missing.wav"},
          {"EURUSD", "BID", 1.2343, true, "second.wav"},
          {"eurusd", "BID", 1.2343, true, "case.wav"},
          {"EURUSD2", "BID", 1.2343, true, "other.wav"}});
    shell::Alarms alarms(sound, dm.TblAlarms, dm.TblAlarmsCheck);
    // The move from 1.2340 to 1.2350 crosses the levels of all the rows, so only the enabled flag,
    // the name and the row order decide which one fires.
    alarms.CheckAlarm("EURUSD", "BID", 1.2340, 1.2350);
    // The disabled row is passed over; the first enabled one fires alone, and its file
    // that does not play gives the beep.
    EXPECT_EQ(sound.heard, (std::vector<std::string>{"missing.wav", "beep"}));
    EXPECT_EQ(alarms.Counter(1), 1);
    EXPECT_EQ(alarms.Counter(2), 0);
    // Nine moves, up for even k and down for odd, each cross 1.2344 once. With the first call that
    // makes 10.
    for (int k = 0; k < 9; ++k) alarms.CheckAlarm("EURUSD", "BID", k % 2 ? 1.2350 : 1.2340, k % 2 ? 1.2340 : 1.2350);
    EXPECT_EQ(alarms.Counter(1), 10);
    EXPECT_EQ(alarms.CheckRow("EURUSD", "BID"), 1);
    // The whole name counts: EURUSD2's alarm is its own.
    sound.heard.clear();
    alarms.CheckAlarm("EURUSD2", "BID", 1.2340, 1.2350);
    EXPECT_EQ(sound.heard, std::vector<std::string>{"other.wav"});
    // Apply brings every counter back to empty and tells the quote window.
    bool repainted = false;
    // Set only now, so the flag can come from nothing but the Apply below.
    alarms.on_reloaded = [&] { repainted = true; };
    alarms.Apply();
    EXPECT_TRUE(repainted);
    EXPECT_EQ(alarms.Counter(1), 0);
}

TEST_F(AlarmsTest, CancelDropsUnsavedEditsAndPickListHasEachNameOnce) {
    Save({{"EURUSD", "ASK", 1.5, true, ""}});
    shell::Alarms alarms(sound, dm.TblAlarms, dm.TblAlarmsCheck);
    alarms.TblAlarms.First();
    alarms.TblAlarms.Edit();
    alarms.TblAlarms.FieldByName("Value").SetAsFloat(2.5);
    // Post puts the 2.5 into the editing table only; without Apply, Cancel brings the saved 1.5
    // back.
    alarms.TblAlarms.Post();
    alarms.Cancel();
    alarms.TblAlarms.First();
    EXPECT_DOUBLE_EQ(alarms.TblAlarms.FieldByName("Value").AsFloat(), 1.5);
    // The heading "Name" is left out, and the second EURUSD adds nothing.
    EXPECT_EQ(shell::AlarmItemPickList({"Name", "EURUSD", "GBPUSD", "EURUSD"}),
              (std::vector<std::string>{"EURUSD", "GBPUSD"}));
}

// Through the quote handling: an alarm at 1.2345 fires once on 1.2340 -> 1.2345 and
// not on the next 1.2350.
TEST_F(AlarmsTest, QuoteWindowPricesDriveTheAlarm) {
    Save({{"EURUSD", "LAST", 1.2345, true, ""}});
    shell::Alarms alarms(sound, dm.TblAlarms, dm.TblAlarmsCheck);
    // The handler needs a feed, but this test looks only at the sounds, so whatever is sent is
    // discarded.
    struct NoFeed : shell::QuoteFeed {
        void SendDataToMS(std::string_view, fw::DateTime, std::int32_t, std::int32_t, std::int32_t, bool, std::int32_t,
                          std::int32_t, std::int32_t) override {}
    } feed;
    struct OneItem final : shell::QuoteHandler::Tables {
        // Any id gives EURUSD, so the 7 posted below is an arbitrary number.
        std::optional<shell::ItemInfo> Item(std::int32_t) override { return shell::ItemInfo{"EURUSD", 0.0001}; }
        std::optional<shell::SnapshotRow> Snapshot(std::int32_t) override { return std::nullopt; }
    } tables;
    shell::QuoteHandler::Program program;
    shell::DorvStatus status;
    shell::QuoteHandler handler(tables, program, status, feed, nullptr, &alarms);
    handler.grid.Show({"EURUSD"}, 2, [] {});
    // The first price has none before it and cannot fire, the second reaches the level from below,
    // and the third leaves from it. The handler has to remember the previous price between posts
    // for this to work.
    for (double p : {1.2340, 1.2345, 1.2350}) handler.TblQuotesAfterPost({7, std::nullopt, std::nullopt, p});
    // The row names no sound file, so the alarm is heard as a beep.
    EXPECT_EQ(sound.heard, std::vector<std::string>{"beep"});
    EXPECT_EQ(alarms.Counter(0), 1);
}

}  // namespace
