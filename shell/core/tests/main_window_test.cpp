/*
 * Checks the rules that decide what the main window shows, as plain functions called without a
 * window. DeriveControls turns the connection, the running work and the schedule into control
 * states, taking the previous states as a second argument for what the login form leaves alone.
 * OptionsGridLines turns the options table into grid lines for a tab, and the remaining functions
 * cover sorting, column width and texts.
 */
#include "shell/main_window.h"

#include <gtest/gtest.h>

#include "components/memory_data.h"
#include "fw/datetime.h"

namespace {

using fw::FieldType;
using shell::ControlInputs;
using shell::ControlStates;
using shell::ShowMode;

TEST(MainWindowControls, StatesFollowTheConnectionThePassAndTheSchedule) {
    struct Case {
        const char* what;
        // Filled by position: login form shown, connection state, fast download, pass, timer,
        // news, and last the road that holds the folders or asks. Rows that stop after six values
        // take the default for the last one.
        ControlInputs in;
        bool gif1, animated, stop, start, fast_download, clear;
    };
    const Case cases[] = {
        {"disconnected", {false, 0, false, false, false, false}, false, false, false, true, true, true},
        {"disconnected, armed", {false, 0, false, false, true, false}, false, false, true, true, true, true},
        {"logged in, no pass", {false, 3, false, false, false, false}, true, false, true, true, false, true},
        {"pass running", {false, 3, false, true, true, false}, true, true, true, false, false, false},
        {"fast download", {false, 0, true, false, false, false}, true, true, true, false, false, false},
        {"connecting without the form", {false, 2, false, false, false, false}, false, false, false, true, true, true},
        // A road holds the folders or asks, with no folder open (the pass's question about
        // its first row, the second source's box): nothing that starts another road.
        {"the pass asks about its first row", {false, 3, false, false, false, false, true}, true, false, true, false,
         false, true},
        {"the second source asks", {false, 0, false, false, false, false, true}, false, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        const ControlStates s = shell::DeriveControls(c.in, ControlStates{});
        EXPECT_EQ(s.gif1_visible, c.gif1) << c.what;
        EXPECT_EQ(s.gif2_visible, !c.gif1) << c.what;
        EXPECT_EQ(s.gif1_animated, c.animated) << c.what;
        EXPECT_EQ(s.stop, c.stop) << c.what;
        EXPECT_EQ(s.start, c.start) << c.what;
        EXPECT_EQ(s.options, c.start) << c.what;
        EXPECT_EQ(s.tabs, c.start) << c.what;
        // Follows the animation and not Start: while the second source asks, Start is off but
        // omega stays on, because nothing is animated.
        EXPECT_EQ(s.omega, !c.animated) << c.what;
        EXPECT_EQ(s.fast_download, c.fast_download) << c.what;
        EXPECT_EQ(s.clear_current_item, c.clear) << c.what;
        EXPECT_EQ(s.timer_armed, c.in.timer_enabled) << c.what;
    }
}

TEST(MainWindowControls, TheLoginFormFreezesTheCommandsWhateverElseHolds) {
    // Start and Stop are both on beforehand, so finding them off below is the form's doing and not
    // left over.
    ControlStates before = shell::DeriveControls({false, 3, false, false, true, true}, ControlStates{});
    ASSERT_TRUE(before.start && before.stop);
    // Goes through the four connection states: the picture moves in 1 and 2 only, yet stays
    // visible in all of them, even in 0, where it is hidden without the form.
    for (int state : {0, 1, 2, 3}) {
        const ControlStates s = shell::DeriveControls({true, state, false, false, true, true}, before);
        EXPECT_FALSE(s.start || s.stop || s.options || s.fast_download) << state;
        EXPECT_EQ(s.gif1_animated, state == 1 || state == 2) << state;
        EXPECT_TRUE(s.gif1_visible) << state;
        EXPECT_TRUE(s.timer_armed) << "kept from before";
    }
    EXPECT_FALSE(shell::DeriveControls({false, 0, false, false, false, false}, before).news)
        << "News follows Enable news";
}

// Four rows that differ in their flags and folders, with fixed date formats so that the expected
// texts do not depend on the machine's regional settings.
class GridLines : public ::testing::Test {
protected:
    void SetUp() override {
        options.SetFieldDefs({{"Name", FieldType::ftString, 255},
                              {"Period", FieldType::ftLargeint},
                              {"Active", FieldType::ftBoolean},
                              {"LoadDate", FieldType::ftDateTime},
                              {"PeriodStr", FieldType::ftString, 10},
                              {"IsNew", FieldType::ftBoolean},
                              {"IsExpired", FieldType::ftBoolean},
                              {"Directory", FieldType::ftString, 255}});
        options.Open();
        settings.short_date_format = "dd.mm.yyyy";
        settings.date_separator = '.';
        settings.long_time_format = "hh:nn:ss";
        // name, active, new, expired, folder
        add("EURUSD", true, false, false, "C:\\MS\\");
        add("GBPUSD", false, true, false, "C:\\MS\\");
        add("USDJPY", true, true, true, "C:\\MS\\");
        // Same name and period as the first row, so the folder is what tells the two keys apart.
        add("EURUSD", true, true, false, "D:\\Other\\");
        // Leaves the cursor on the second row, GBPUSD. A walk that did not restore the position
        // would be noticed, as it would hardly end there.
        options.First();
        options.Next();
    }
    void add(const char* name, bool active, bool is_new, bool expired, const char* folder) {
        options.Append();
        options.FieldByName("Name").SetAsString(name);
        options.FieldByName("Active").SetAsBoolean(active);
        options.FieldByName("IsNew").SetAsBoolean(is_new);
        options.FieldByName("IsExpired").SetAsBoolean(expired);
        options.FieldByName("PeriodStr").SetAsString("H1");
        options.FieldByName("Directory").SetAsString(folder);
        // A date-time counts in days, so 10.0 / 24 is ten o'clock. Written as 10 / 24 it would be
        // integer division and give midnight.
        options.FieldByName("LoadDate").SetAsDateTime(fw::EncodeDate(2003, 7, 15) + 10.0 / 24);
        options.Post();
    }
    // Joins the lines as "active:key" with a blank after each, so one string comparison covers the
    // rows, their order and their tick.
    std::string shown(ShowMode mode) {
        std::string out;
        for (const auto& line : shell::OptionsGridLines(options, mode, settings))
            out += line.active + ":" + line.Key() + " ";
        return out;
    }
    comp::TQelMemoryData options;
    fw::FormatSettings settings;
};

TEST_F(GridLines, EachTabShowsItsRowsAndThePositionStays) {
    EXPECT_EQ(shown(ShowMode::Active), "1:EURUSD;H1;C:\\MS\\ 1:EURUSD;H1;D:\\Other\\ ");
    EXPECT_EQ(shown(ShowMode::New), "0:GBPUSD;H1;C:\\MS\\ 1:EURUSD;H1;D:\\Other\\ ");
    EXPECT_EQ(shown(ShowMode::All),
              "1:EURUSD;H1;C:\\MS\\ 0:GBPUSD;H1;C:\\MS\\ -1:USDJPY;H1;C:\\MS\\ 1:EURUSD;H1;D:\\Other\\ ");
    EXPECT_EQ(options.FieldByName("Name").AsString(), "GBPUSD");
    EXPECT_EQ(shell::OptionsGridLines(options, ShowMode::All, settings)[0].load_date, "15.07.2003 10:00:00");
}

// A click on the sorted column turns the order round (2 is Name, so 1 becomes -1); a click on
// another column sorts by it, starting at 1 again. Columns 0 and 5 are refused and leave field and
// order as they were, and 0 is also what SortColumn gives for a field without a sortable column.
TEST(MainWindowRules, HeaderClicksColumnWidthsAndTexts) {
    std::string field = "Name";
    int order = 1;
    EXPECT_TRUE(shell::ApplyHeaderClick(2, field, order));
    EXPECT_EQ(order, -1);
    EXPECT_TRUE(shell::ApplyHeaderClick(4, field, order));
    EXPECT_EQ(field, "LoadDate");
    EXPECT_EQ(order, 1);
    EXPECT_FALSE(shell::ApplyHeaderClick(0, field, order));
    EXPECT_FALSE(shell::ApplyHeaderClick(5, field, order));
    EXPECT_EQ(field, "LoadDate");
    EXPECT_EQ(shell::SortColumn("Period"), 3);
    EXPECT_EQ(shell::SortColumn("Symbol"), 0);

    // The load date column gets what is left of the width: 133 of 372.
    EXPECT_EQ(shell::LoadDateColumnWidth(372, shell::kGridColumnWidths), 372 - 212 - 12 - 15);
    EXPECT_EQ(shell::AboutVersionText("4.1.7.215", "(c) Kavro"), "version 4.1.215\n(c) Kavro");
    EXPECT_EQ(shell::SplashVersionText("4.1.7.215", "(c) Kavro"), "ver. 4.1.215\n(c) Kavro");
    fw::FormatSettings comma;
    comma.thousand_separator = ',';
    EXPECT_EQ(shell::CounterText(1234567, comma), "1,234,567");
    // Larger than a signed 32-bit integer can hold (2,147,483,647), so a counter narrowed to int
    // on the way would not come out like this.
    EXPECT_EQ(shell::CounterText(3000000000u, comma), "3,000,000,000");
    EXPECT_EQ(shell::CounterText(0, comma), "0");
}

}  // namespace
