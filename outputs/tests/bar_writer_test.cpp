/*
 * Drives MetaStockFolders::WriteBars with small blocks of bars and checks what reaches the
 * MetaStock folder, the item list, the log, the output file and the exports. Bars go from a
 * BlockSet through WriteBars into files in a temporary folder, while MemoryHost supplies the
 * items, options and tick sizes and keeps the log. The usual order is to set the options and the
 * item, call PrepareItemFile, then WriteBars, and to call ClearFolder before read_back opens the
 * folder through the library. SeriesSymbol is tested by itself at the end, without a folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "bar_block.h"
#include "fw/message_box.h"
#include "fw/text_forms.h"
#include "ms_reference.h"
#include "outputs/metastock_folders.h"
#include "outputs/metastock_notify.h"

namespace {

using barstest::at;
using barstest::BlockSet;
using barstest::read_back;
using barstest::seconds_of;
using barstest::MemoryHost;
using fw::DateTime;
using outputs::ItemRow;
using outputs::MetaStockFolders;

// Counts the refresh notices: each one first looks for a running MetaStock.
class CountingLink final : public outputs::MetaStockLink {
public:
    int looks = 0;
    uintptr_t find_window() override {
        ++looks;
        // 0 means that no window was found, so the count does not depend on whether MetaStock runs
        // on the test machine.
        return 0;
    }
    bool deliver(uintptr_t, const std::string&, const uint8_t*, std::size_t) override { return false; }
};

// Counts the call before it throws, so a test can tell an export that is tried again for the next
// block from one given up after its first failure.
class ThrowingExport final : public outputs::BarExport {
public:
    int calls = 0;
    void ExportBars(const outputs::ExportBlock&) override {
        ++calls;
        throw std::runtime_error("disk full");
    }
};

// Keeps a copy of each block it is handed, so an empty list shows that no export was made through
// it.
class RecordingExport final : public outputs::BarExport {
public:
    std::vector<outputs::ExportBlock> blocks;
    void ExportBars(const outputs::ExportBlock& block) override { blocks.push_back(block); }
};

// Members are built in the order written and destroyed in reverse: dir takes its text from folder,
// and out is built on host, so both orders matter. gtest makes a new fixture for each test, so the
// item lists, the log and the save count start afresh.
class BarWriter : public ::testing::Test {
protected:
    msref::TempFolder folder{"writer"};
    std::string dir = folder.text() + "/";
    MemoryHost host;
    MetaStockFolders out{host};

    // Makes name the only item of dir's list, with the same load date in the list and in the row,
    // and prepares its file. The list and the options have to be in the host before
    // PrepareItemFile runs. The check is an EXPECT because gtest's ASSERT macros return without a
    // value and do not compile in a function that returns a row.
    ItemRow prepare(const std::string& name, const std::string& period_text, int32_t period, DateTime load_date = 0,
                    outputs::FolderOptions options = {}) {
        host.lists[dir] = {barstest::item(name, period_text, period, load_date)};
        host.options = options;
        ItemRow row{name, name, dir, period, load_date};
        // The log may be empty when the check fails, so it is tested before back() is called.
        EXPECT_TRUE(out.PrepareItemFile(row, true)) << (host.log.empty() ? "" : host.log.back());
        return row;
    }
};

// Stored prices are whole ticks: 1.23456 is 493.824 ticks of 0.0025, so 494 ticks or 1.2350, and
// 1.3 is 2.6 ticks of 0.5, so 3 ticks or 1.5. The price 250000.12345 is 2500001234.5 ticks of
// 0.0001, more than the 2147483647 a signed 32-bit integer can hold.
TEST_F(BarWriter, PricesTimesAndFiltersOfOneBar) {
    struct Case {
        const char* what;
        const char* period_text;
        int32_t period;
        int midnight_adj;
        DateTime start;
        double price, tick, item_tick;
        bool kept;
        DateTime stored_time;
        double stored_price;
    };
    // An hourly bar is stored under its end, so 10:00 goes in as 11:00, and a daily bar under its
    // own day. With MidnightAdj at -1 the hourly bar of 23:00 on 3 March would end at 00:00 on 4
    // March and is stored as 23:59 on 3 March. 5 March 2005 is a Saturday, a day on which only the
    // daily bar is dropped.
    const Case cases[] = {
        {"a tick of 0.0025 makes whole ticks", "H1", 3600, 0, at(2005, 3, 4, 10), 1.23456, 0.0025, 0, true,
         at(2005, 3, 4, 11), 1.2350},
        {"half a tick rounds away from zero", "D1", 86400, 0, at(2005, 3, 4), 0.00005, 0.0001, 0, true, at(2005, 3, 4),
         0.0001},
        {"no tick given takes the item's", "D1", 86400, 0, at(2005, 3, 4), 1.3, 0, 0.5, true, at(2005, 3, 4), 1.5},
        {"a tick below 0 from the server is taken as absent", "D1", 86400, 0, at(2005, 3, 4), 1.23456, 0, -2, true,
         at(2005, 3, 4), 1.2346},
        {"many ticks are not held to 32 bits", "D1", 86400, 0, at(2005, 3, 4), 250000.12345, 0.0001, 0, true,
         at(2005, 3, 4), 250000.1235},
        {"an hourly bar ending at midnight moves back a minute", "H1", 3600, -1, at(2005, 3, 3, 23), 2, 0.0001, 0, true,
         at(2005, 3, 3, 23, 59), 2},
        {"a minute bar ending at midnight stays", "M1", 60, -1, at(2005, 3, 3, 23, 59), 2, 0.0001, 0, true,
         at(2005, 3, 4), 2},
        {"a daily bar on a Saturday is dropped", "D1", 86400, 0, at(2005, 3, 5), 2, 0.0001, 0, false, 0, 0},
        {"an hourly bar on a Saturday is kept", "H1", 3600, 0, at(2005, 3, 5, 10), 2, 0.0001, 0, true,
         at(2005, 3, 5, 11), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        msref::TempFolder own{"case"};
        const std::string path = own.text() + "/";
        host.lists[path] = {barstest::item("EURUSD", c.period_text, c.period)};
        // This tick counts when WriteBars is handed a tick of 0. The case with -2 ends in steps of
        // 0.0001 instead: 1.23456 is 12345.6 steps, rounded to 12346.
        host.ticks["EURUSD"] = c.item_tick;
        outputs::FolderOptions options;
        options.MidnightAdj = c.midnight_adj;
        host.options = options;
        ItemRow row{"EURUSD", "EURUSD", path, c.period, 0};
        ASSERT_TRUE(out.PrepareItemFile(row, true));
        BlockSet block;
        // The volume has to be above 0: a bar without volume is filtered out, and the Saturday
        // case would then pass for the wrong reason.
        block.add(1, c.start, c.price, c.price, c.price, c.price, 100);
        const outputs::WriteResult result = out.WriteBars(row, block, "", c.tick);
        EXPECT_TRUE(result.handled);
        out.ClearFolder();
        const auto bars = read_back(path, "EURUSD");
        // An ASSERT, since the lines below read bars[0], which does not exist when nothing was
        // stored.
        ASSERT_EQ(bars.size(), c.kept ? 1u : 0u);
        if (!c.kept) continue;
        EXPECT_EQ(bars[0].time, seconds_of(c.stored_time));
        EXPECT_FLOAT_EQ(float(bars[0].close), float(c.stored_price));
        EXPECT_FLOAT_EQ(float(bars[0].open), float(c.stored_price));
    }
}

// The server's price texts take a point; under a user's comma (a Russian Windows) they
// are read all the same, and the user's own form too.
TEST_F(BarWriter, PriceTextsWithAPointReadUnderAUsersComma) {
    // The format settings are shared by the whole process, so the user's own are kept here and put
    // back right after the write. That happens before the first ASSERT, which would leave the test
    // and skip the restoring.
    const fw::FormatSettings saved = fw::user_format_settings();
    fw::FormatSettings comma = saved;
    comma.decimal_separator = ',';
    comma.thousand_separator = ' ';
    fw::set_user_format_settings(comma);
    const ItemRow row = prepare("EURUSD", "D1", 86400);
    BlockSet block(true);
    // The volume of 100 is the one value of the plain series that set_text leaves alone; it keeps
    // the bar from being filtered out.
    block.add(1, at(2005, 3, 4), 1, 1, 1, 1, 100);
    block.set_text("Opn", "1.1050");
    // Only this text has the user's comma. The other three have a point, so one block shows both
    // forms being read side by side.
    block.set_text("High", "1,1060");
    block.set_text("Low", "1.1040");
    block.set_text("Cls", "1.1055");
    const outputs::WriteResult result = out.WriteBars(row, block, "", 0.0001);
    fw::set_user_format_settings(saved);
    EXPECT_TRUE(result.handled) << (host.log.empty() ? "" : host.log.back());
    out.ClearFolder();
    const auto bars = read_back(dir, "EURUSD");
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_FLOAT_EQ(float(bars[0].open), 1.105f);
    EXPECT_FLOAT_EQ(float(bars[0].high), 1.106f);
    EXPECT_FLOAT_EQ(float(bars[0].low), 1.104f);
    EXPECT_FLOAT_EQ(float(bars[0].close), 1.1055f);
}

TEST_F(BarWriter, LoadDateMovesToTheEndOfTheLastBarWrittenAndTheListIsSaved) {
    // The three bars end at 10:00, 11:00 and 12:00, all past the load date of 9:00, so it is the
    // volume alone that keeps the third one out.
    const ItemRow row = prepare("EURUSD", "H1", 3600, at(2005, 3, 4, 9));
    BlockSet block;
    block.add(1, at(2005, 3, 4, 9), 1.1, 1.2, 1.0, 1.1, 10);
    block.add(2, at(2005, 3, 4, 10), 1.1, 1.2, 1.0, 1.1, 10);
    block.add(3, at(2005, 3, 4, 11), 1.1, 1.2, 1.0, 1.1, 0);  // no volume: filtered out
    const auto result = out.WriteBars(row, block, "", 0.0001);
    EXPECT_TRUE(result.handled);
    // The load date says how far the written bars go, the block end how far the server's answer
    // went. They part when the last bars of a block are filtered out, as here by one hour.
    EXPECT_EQ(result.taken, 2);
    ASSERT_TRUE(result.load_date.has_value());
    EXPECT_DOUBLE_EQ(*result.load_date, at(2005, 3, 4, 11));  // past bar 2, not bar 3
    EXPECT_DOUBLE_EQ(result.block_end, at(2005, 3, 4, 12));  // the next block starts after bar 3
    EXPECT_DOUBLE_EQ(host.lists[dir][0].LoadDate, at(2005, 3, 4, 11));
    EXPECT_DOUBLE_EQ(out.LastLoadDate(), at(2005, 3, 4, 11));
}

TEST_F(BarWriter, AllZeroVolumeWritesNothingKeepsLoadDateAndStillNotifies) {
    CountingLink link;
    // The link is shared by the whole process and points at a local object, so the previous one
    // has to be back before this test returns.
    outputs::MetaStockLink* previous = outputs::set_metastock_link(&link);
    outputs::FolderOptions options;
    options.NotifyMetaStock = true;
    options.Ensign = options.TradingSolutions = true;
    RecordingExport exports;
    // One recorder serves both exports, so a single check for an empty list covers the two of
    // them.
    out.SetEnsignExport(&exports);
    out.SetTradingSolutionsExport(&exports);
    const std::string out_file = folder.text() + "/out.txt";
    out.SetOutputFile(out_file);
    const ItemRow row = prepare("EURUSD", "D1", 86400, at(2005, 3, 1), options);
    // Counted after prepare, so that a save made while preparing does not enter the comparison.
    const int saves = host.saves;
    BlockSet block;
    block.add(1, at(2005, 3, 2), 1.1, 1.2, 1.0, 1.1, 0);
    block.add(2, at(2005, 3, 3), 1.1, 1.2, 1.0, 1.1, 0);
    const auto result = out.WriteBars(row, block, "", 0.0001);
    outputs::set_metastock_link(previous);
    EXPECT_TRUE(result.handled);
    EXPECT_EQ(result.taken, 0);
    EXPECT_FALSE(result.load_date.has_value());
    // The block end moves to the last bar's day although no bar was taken, so a caller can ask for
    // what follows instead of the same bars again.
    EXPECT_DOUBLE_EQ(result.block_end, at(2005, 3, 3));
    EXPECT_EQ(host.saves, saves);
    EXPECT_EQ(link.looks, 1);
    EXPECT_TRUE(exports.blocks.empty());
    std::ifstream lines(out_file);
    // A file that was never created reads as "" too, so this check holds whether or not WriteBars
    // opens the file.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(lines), {}), "");
    out.ClearFolder();
    EXPECT_TRUE(read_back(dir, "EURUSD").empty());
}

TEST_F(BarWriter, AskAndBidGoToTheirOwnSecuritiesAndLeaveLoadDate) {
    outputs::FolderOptions options;
    options.BidAskDownload = true;
    // The item's own name has an underscore, so the series' names are EUR-ASK_1 and EUR-BID_1,
    // with the mark before the underscore and not at the end.
    const ItemRow row = prepare("EUR_1", "D1", 86400, at(2005, 3, 1), options);
    BlockSet block;
    block.add(1, at(2005, 3, 2), 1.1, 1.2, 1.0, 1.1, 5);
    for (const char* series : {"ASK", "BID"}) {
        const auto result = out.WriteBars(row, block, series, 0.0001);
        EXPECT_TRUE(result.handled) << series;
        EXPECT_FALSE(result.load_date.has_value()) << series;
    }
    EXPECT_DOUBLE_EQ(host.lists[dir][0].LoadDate, at(2005, 3, 1));
    out.ClearFolder();
    const auto ask = read_back(dir, "EUR-ASK_1");
    const auto bid = read_back(dir, "EUR-BID_1");
    ASSERT_EQ(ask.size(), 1u);
    ASSERT_EQ(bid.size(), 1u);
    // BlockSet adds 1 to ask prices and 2 to bid prices, so a close of 1.1 has to come back as 2.1
    // and 3.1; a mix-up of the series' fields would show here.
    EXPECT_FLOAT_EQ(float(ask[0].close), 2.1f);
    EXPECT_FLOAT_EQ(float(bid[0].close), 3.1f);
    // The plain series was not written in this test, so its security has to be without bars.
    EXPECT_TRUE(read_back(dir, "EUR_1").empty());
}

// A price or volume text that is no number refuses the block whole: the server's
// not-a-number decimal ("NAN"), the endless double ("INF"), the texts of other systems, a
// number past any double's range, any other text that does not convert. It is never
// stored as 0, nor its bar passed over as one without trades.
TEST_F(BarWriter, ATextThatIsNoNumberRefusesTheBlock) {
    for (const char* field : {"Opn", "High", "Cls", "Vol"}) {
        for (const char* text : {"NAN", "nan", "INF", "inf", "-INF", "-1.#IND", "1e999", "x#\x01"}) {
            SCOPED_TRACE(std::string(field) + " " + text);
            // Each round prepares the item again in the same folder; the check for no bars at the
            // end of a round also keeps the next one from starting with leftovers.
            const ItemRow row = prepare("EURUSD", "H1", 3600, at(2005, 3, 4, 9));
            BlockSet block(true);
            block.add(1, at(2005, 3, 4, 9), 1.1, 1.2, 1.0, 1.1, 10);
            block.add(2, at(2005, 3, 4, 10), 1.1, 1.2, 1.0, 1.1, 10);
            // set_text edits the current row, which is the bar added last. Bar 1 therefore stays
            // good, and finding no bars afterwards shows that it was held back along with bar 2.
            block.set_text(field, text);
            // Emptied so that the count of one line below is about this write alone.
            host.log.clear();
            const outputs::WriteResult result = out.WriteBars(row, block, "", 0.0001);
            EXPECT_TRUE(result.refused);
            EXPECT_FALSE(result.load_date.has_value());
            ASSERT_EQ(host.log.size(), 1u);
            EXPECT_NE(host.log[0].find("bar 2"), std::string::npos) << host.log[0];
            // The log has to quote the text as it was sent, in its own case and with its control
            // character, not what a conversion made of it.
            EXPECT_NE(host.log[0].find(std::string(text) + " is no number"), std::string::npos) << host.log[0];
            out.ClearFolder();
            EXPECT_TRUE(read_back(dir, "EURUSD").empty());
        }
    }
}

TEST_F(BarWriter, OutputFileLinesCarryTheFieldTextsUnrounded) {
    // The separator is set here and handed over with the file, so the expected line does not
    // depend on the settings of the machine.
    fw::FormatSettings settings;
    settings.time_separator = ':';
    out.SetOutputFile(folder.text() + "/out.txt", settings);
    const ItemRow row = prepare("EURUSD", "H1", 3600);
    BlockSet block(true);
    // The zeros, the volume among them, are all replaced below. A volume left at 0 would have the
    // bar filtered out and no line written.
    block.add(17, at(2005, 3, 4, 10), 0, 0, 0, 0, 0);
    block.set_text("Opn", "1.3120");
    block.set_text("High", "1.3150");
    block.set_text("Low", "1.3110");
    block.set_text("Cls", "1.3140");
    block.set_text("Vol", "250");
    // A tick of 0.01 would turn 1.3120 into 1.31 and 1.3150 into 1.32 or 1.31, so unchanged texts
    // in the file show that its lines are taken from the fields. The time in the line is the bar's
    // start, 10:00, while MetaStock gets its end.
    EXPECT_TRUE(out.WriteBars(row, block, "", 0.01).handled);
    std::ifstream lines(folder.text() + "/out.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(lines), {}),
              "17;EURUSD;3600;04.03.2005 10:00:00;1.3120;1.3150;1.3110;1.3140;250\n");
}

// A block holding a bar that a MetaStock record cannot keep is refused whole: nothing of
// it reaches the security or the output file, the load date stays, the log says which bar
// and why.
TEST_F(BarWriter, ABadBlockIsRefusedWholeAndTheLoadDateStays) {
    const double nan = std::nan("");
    struct Case {
        const char* what;
        DateTime start;  // of the second of three bars (the others are good)
        double open, high, low, close, volume;
        const char* logged;
    };
    // Bar 1 ends at 11:00 and the load date is 10:00. A second bar from 9:30 ends at 10:30, and
    // one from 10:00 ends at 11:00, so neither comes after bar 1. 1e39 is finite as a double but
    // above the largest float, about 3.4e38. The year 2100 is some 4.1 billion seconds after 1970,
    // more than a signed 32-bit time can hold, while the bar of 1970 fits and fails on its order.
    const Case cases[] = {
        {"a price that is no number", at(2005, 3, 4, 12), nan, 1.2, 1.0, 1.1, 10, "price NAN is no number"},
        {"a price beyond the record's range", at(2005, 3, 4, 12), 1.1, 1e39, 1.0, 1.1, 10, "39 is no number"},
        {"a negative price beyond the record's range", at(2005, 3, 4, 12), 1.1, 1.2, -1e39, 1.1, 10, "is no number"},
        {"an endless price", at(2005, 3, 4, 12), 1.1, 1.2, 1.0, INFINITY, 10, "price INF"},
        {"an endless volume", at(2005, 3, 4, 12), 1.1, 1.2, 1.0, 1.1, INFINITY, "volume INF"},
        {"a volume that is no number", at(2005, 3, 4, 12), 1.1, 1.2, 1.0, 1.1, nan, "volume NAN"},
        {"a bar going back in time", at(2005, 3, 4, 9, 30), 1.1, 1.2, 1.0, 1.1, 10, "does not come after"},
        {"the same bar twice", at(2005, 3, 4, 10), 1.1, 1.2, 1.0, 1.1, 10, "does not come after"},
        // Behind a new bar, a bar the item has is no resent one: the block is out of order.
        {"a bar ending at the load date", at(2005, 3, 4, 9), 1.1, 1.2, 1.0, 1.1, 10, "does not come after"},
        {"a bar back before the load date", at(2005, 3, 4, 7), 1.1, 1.2, 1.0, 1.1, 10, "does not come after"},
        {"a bar at the start of 1970", at(1970, 1, 1), 1.1, 1.2, 1.0, 1.1, 10, "does not come after"},
        {"a time beyond what a record holds", at(2100, 1, 1), 1.1, 1.2, 1.0, 1.1, 10, "time is out of range"},
        {"a time that is no number", nan, 1.1, 1.2, 1.0, 1.1, 10, "time is out of range"},
    };
    // On number fields, and on the text fields of the program's bars tables, which hold
    // each value as its text.
    for (const bool text_fields : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (text_fields ? " (text fields)" : ""));
        // A folder, an output file and an item list of its own for each case, so bars or lines
        // left by one case cannot be counted in another.
        msref::TempFolder own{"bad"};
        const std::string path = own.text() + "/";
        out.SetOutputFile(own.text() + "/out.txt");
        host.lists[path] = {barstest::item("EURUSD", "H1", 3600, at(2005, 3, 4, 10))};
        host.options = outputs::FolderOptions{};
        ItemRow row{"EURUSD", "EURUSD", path, 3600, at(2005, 3, 4, 10)};
        ASSERT_TRUE(out.PrepareItemFile(row, true));
        BlockSet block(text_fields);
        // Bars 1 and 3 are good and lie on either side of the bad one. A writer that stored bars
        // while still checking would leave bar 1 behind, and one that skipped the bad bar would
        // leave both.
        block.add(1, at(2005, 3, 4, 10), 1.1, 1.2, 1.0, 1.1, 10);
        block.add(2, c.start, c.open, c.high, c.low, c.close, c.volume);
        block.add(3, at(2005, 3, 4, 13), 1.1, 1.2, 1.0, 1.1, 10);
        host.log.clear();
        const outputs::WriteResult result = out.WriteBars(row, block, "", 0.0001);
        EXPECT_FALSE(result.handled);
        EXPECT_TRUE(result.refused);
        EXPECT_FALSE(result.load_date.has_value());
        // The list kept by the host is looked at as well as the result, since the next pass starts
        // from the load date in the list.
        EXPECT_DOUBLE_EQ(host.lists[path][0].LoadDate, at(2005, 3, 4, 10));
        ASSERT_EQ(host.log.size(), 1u);
        // The count is that of the whole block, the good bars included.
        EXPECT_NE(host.log[0].find("Item EURUSD: block of 3 bars refused"), std::string::npos) << host.log[0];
        EXPECT_NE(host.log[0].find("bar 2"), std::string::npos) << host.log[0];
        EXPECT_NE(host.log[0].find(c.logged), std::string::npos) << host.log[0];
        EXPECT_NE(host.log[0].find("the next pass asks for the block again"), std::string::npos) << host.log[0];
        out.ClearFolder();
        EXPECT_TRUE(read_back(path, "EURUSD").empty());
        std::ifstream lines(own.text() + "/out.txt");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(lines), {}), "");
    }
}

// What a record holds is stored as it comes: prices of either sign or zero, a low above or
// a high below the other prices, an empty field (as 0).
TEST_F(BarWriter, OddPricesAreStored) {
    struct Case {
        const char* what;
        DateTime start;  // of the second of three bars (the others are good)
        double open, high, low, close;
        const char* open_text;  // the open's text in place of a number (nullptr none)
        std::vector<MSBar> want;  // the stored prices of each bar written (time left out)
    };
    // Equal to the first and third bar of each block below. Time and volume are filled in to
    // complete the record but are not compared.
    const MSBar good{0, 1.1, 1.2, 1.0, 1.1, 10, 0};
    auto prices = [](double o, double h, double l, double c) { return MSBar{0, o, h, l, c, 10, 0}; };
    // The tick is 0.0001, so -0.00006 is -0.6 ticks and becomes -1 tick, -0.0001. 16777215 is 2 to
    // the 24th less 1, which a float holds exactly.
    const Case cases[] = {
        {"a negative close and a zero low, rounded away from zero", at(2005, 3, 4, 12), 0.0002, 0.0003, 0, -0.00006, nullptr,
         {good, prices(0.0002, 0.0003, 0, -0.0001), good}},
        {"negative prices", at(2005, 3, 4, 12), -1.1, 1.2, -1.3, 1.1, nullptr, {good, prices(-1.1, 1.2, -1.3, 1.1), good}},
        {"a price at the packed decimals' top", at(2005, 3, 4, 12), 1.1, 16777215, 1.0, 1.1, nullptr,
         {good, prices(1.1, 16777215, 1.0, 1.1), good}},
        {"a low above the close", at(2005, 3, 4, 12), 1.1, 1.2, 1.15, 1.1, nullptr, {good, prices(1.1, 1.2, 1.15, 1.1), good}},
        {"an empty price field", at(2005, 3, 4, 12), 1.1, 1.2, 1.0, 1.1, "", {good, prices(0, 1.2, 1.0, 1.1), good}},
    };
    // On number fields and on text fields holding each value as its text.
    for (const bool text_fields : {false, true})
    for (const Case& c : cases) {
        // A number field cannot take a text in place of its value, so the case that has one runs
        // on text fields only.
        if (!text_fields && c.open_text) continue;
        SCOPED_TRACE(std::string(c.what) + (text_fields ? " (text fields)" : ""));
        msref::TempFolder own{"odd"};
        const std::string path = own.text() + "/";
        host.lists[path] = {barstest::item("EURUSD", "H1", 3600, at(2005, 3, 4, 10))};
        host.options = outputs::FolderOptions{};
        ItemRow row{"EURUSD", "EURUSD", path, 3600, at(2005, 3, 4, 10)};
        ASSERT_TRUE(out.PrepareItemFile(row, true));
        BlockSet block(text_fields);
        block.add(1, at(2005, 3, 4, 10), 1.1, 1.2, 1.0, 1.1, 10);
        block.add(2, c.start, c.open, c.high, c.low, c.close, 10);
        // This has to stand between the second and the third add, because set_text changes the bar
        // added last.
        if (c.open_text) block.set_text("Opn", c.open_text);
        block.add(3, at(2005, 3, 4, 13), 1.1, 1.2, 1.0, 1.1, 10);
        host.log.clear();
        const outputs::WriteResult result = out.WriteBars(row, block, "", 0.0001);
        EXPECT_TRUE(result.handled);
        EXPECT_FALSE(result.refused);
        // gtest builds the message only when the check fails, and then the log has at least one
        // line, so host.log[0] exists.
        EXPECT_TRUE(host.log.empty()) << host.log[0];
        ASSERT_TRUE(result.load_date.has_value());
        // The end of the third bar, 13:00 plus one hour: the odd bar in the middle did not stop
        // the block.
        EXPECT_DOUBLE_EQ(*result.load_date, at(2005, 3, 4, 14));
        out.ClearFolder();
        const auto bars = read_back(path, "EURUSD");
        // The count is asserted before the loop, which reads c.want by the index of bars.
        ASSERT_EQ(bars.size(), c.want.size());
        for (std::size_t i = 0; i < bars.size(); ++i) {
            EXPECT_FLOAT_EQ(float(bars[i].open), float(c.want[i].open)) << i;
            EXPECT_FLOAT_EQ(float(bars[i].high), float(c.want[i].high)) << i;
            EXPECT_FLOAT_EQ(float(bars[i].low), float(c.want[i].low)) << i;
            EXPECT_FLOAT_EQ(float(bars[i].close), float(c.want[i].close)) << i;
        }
    }
}

// A block whose bars all end at or before the load date writes nothing and ends where it
// was asked from, so that a server sending only old bars ends the row.
TEST_F(BarWriter, ABlockOfOldBarsWritesNothingAndGetsNowhere) {
    // The bars end at 9:00 and 10:00. The second ends exactly at the load date, which counts as a
    // bar the item already has.
    const ItemRow row = prepare("EURUSD", "H1", 3600, at(2005, 3, 4, 10));
    BlockSet block;
    block.add(1, at(2005, 3, 4, 8), 1.1, 1.2, 1.0, 1.1, 10);
    block.add(2, at(2005, 3, 4, 9), 1.1, 1.2, 1.0, 1.1, 10);
    const auto result = out.WriteBars(row, block, "", 0.0001);
    EXPECT_TRUE(result.handled);
    EXPECT_EQ(result.taken, 0);
    EXPECT_FALSE(result.load_date.has_value());
    // 0 means no progress. It differs from a block of new bars without volume, whose end does move
    // on, and that difference lets a caller stop asking.
    EXPECT_DOUBLE_EQ(result.block_end, 0);
    out.ClearFolder();
    EXPECT_TRUE(read_back(dir, "EURUSD").empty());
}

// A block written again with the row as it was (a load date that lags what the folder
// holds): the bars the security has are passed over, only later ones go in after them.
TEST_F(BarWriter, BarsTheSecurityHoldsAreNeverWrittenAgain) {
    // The row is const and keeps its load date of 9:00 through all three writes. By the load date
    // alone each bar would be new, so it has to be the security's own last bar that holds them
    // back.
    const ItemRow row = prepare("EURUSD", "H1", 3600, at(2005, 3, 4, 9));
    BlockSet block;
    for (int h : {9, 10, 11}) block.add(h, at(2005, 3, 4, h), 1.1, 1.2, 1.0, 1.1, 10);
    ASSERT_EQ(out.WriteBars(row, block, "", 0.0001).taken, 3);
    const auto again = out.WriteBars(row, block, "", 0.0001);
    EXPECT_TRUE(again.handled);
    EXPECT_EQ(again.taken, 0);
    EXPECT_FALSE(again.load_date.has_value());
    BlockSet overlapping;
    // The bar from 11:00 ends at 12:00 and is already stored; the one from 12:00 ends at 13:00 and
    // is the only one taken. Held bars are passed over here because they come before the first new
    // one, whereas behind a new bar they make the block out of order.
    for (int h : {11, 12}) overlapping.add(h, at(2005, 3, 4, h), 1.1, 1.2, 1.0, 1.1, 10);
    const auto later = out.WriteBars(row, overlapping, "", 0.0001);
    EXPECT_EQ(later.taken, 1);
    ASSERT_TRUE(later.load_date.has_value());
    EXPECT_DOUBLE_EQ(*later.load_date, at(2005, 3, 4, 13));
    out.ClearFolder();
    std::vector<int32_t> times;
    for (const MSBar& bar : read_back(dir, "EURUSD")) times.push_back(bar.time);
    std::vector<int32_t> want;
    // The wanted hours are the ends of the bars from 9:00 to 12:00, each once and in order.
    for (int h : {10, 11, 12, 13}) want.push_back(seconds_of(at(2005, 3, 4, h)));
    EXPECT_EQ(times, want);
}

// The failure comes from the file system after PrepareItemFile has succeeded, so it is the write
// itself that fails and not the preparing.
TEST_F(BarWriter, AFailedWriteKeepsLoadDateAndIsLogged) {
    const ItemRow row = prepare("EURUSD", "D1", 86400, at(2005, 3, 1));
    // A folder where the data file was: the library cannot open it.
    std::filesystem::remove(folder / "F1.DAT");
    std::filesystem::create_directory(folder / "F1.DAT");
    const int saves = host.saves;
    BlockSet block;
    block.add(1, at(2005, 3, 2), 1.1, 1.2, 1.0, 1.1, 5);
    const auto result = out.WriteBars(row, block, "", 0.0001);
    EXPECT_FALSE(result.handled);
    EXPECT_FALSE(result.load_date.has_value());
    EXPECT_EQ(host.saves, saves);
    EXPECT_DOUBLE_EQ(host.lists[dir][0].LoadDate, at(2005, 3, 1));
    ASSERT_FALSE(host.log.empty());
    // The line gives the bars written against the bars due, so a write that breaks off part of the
    // way can be told from one that never began.
    EXPECT_NE(host.log.back().find("0 of 1 bars written"), std::string::npos) << host.log.back();
}

// The output file gets a block's lines, those of its ASK and BID series too, once the
// plain series is in MetaStock whole: a block whose write fails, written again by the next
// pass, is in the file once.
TEST_F(BarWriter, TheOutputFileGetsABlocksLinesOnceItIsWrittenWhole) {
    // ASK and BID are written before the plain series in both passes, and it is the plain write
    // that decides whether the lines of all three reach the file.
    outputs::FolderOptions options;
    options.BidAskDownload = true;
    out.SetOutputFile(folder.text() + "/out.txt");
    const ItemRow row = prepare("EURUSD", "D1", 86400, at(2005, 3, 1), options);
    BlockSet block;
    block.add(1, at(2005, 3, 2), 1.1, 1.2, 1.0, 1.1, 5);
    block.add(2, at(2005, 3, 3), 1.1, 1.2, 1.0, 1.1, 5);
    const auto lines = [&] {
        std::ifstream in(folder.text() + "/out.txt");
        std::vector<std::string> symbols;
        // Takes the symbol out of a line such as "1;EURUSD-ASK;86400;...": it starts at position 2
        // and runs to the next semicolon. This needs ids of one digit, as the two bars here have.
        for (std::string line; std::getline(in, line);) symbols.push_back(line.substr(2, line.find(';', 2) - 2));
        return symbols;
    };
    // A folder where the plain series' data file was: the library cannot open it.
    std::filesystem::remove(folder / "F1.DAT");
    std::filesystem::create_directory(folder / "F1.DAT");
    EXPECT_TRUE(out.WriteBars(row, block, "ASK", 0.0001).handled);
    EXPECT_TRUE(out.WriteBars(row, block, "BID", 0.0001).handled);
    EXPECT_FALSE(out.WriteBars(row, block, "", 0.0001).handled);
    // ASK and BID are in MetaStock by now, yet the file has no lines, because the plain series
    // failed.
    EXPECT_EQ(lines(), std::vector<std::string>{});

    // The folder in the file's place has to go, or the data file could not be made again.
    std::filesystem::remove(folder / "F1.DAT");
    ASSERT_TRUE(out.PrepareItemFile(row, true));  // the next pass: ASK and BID cut back
    for (const char* series : {"ASK", "BID", ""}) EXPECT_TRUE(out.WriteBars(row, block, series, 0.0001).handled);
    // Two lines for each series, in the order of the writes. Lines kept over from the failed pass
    // would show as four for ASK and BID.
    EXPECT_EQ(lines(), (std::vector<std::string>{"EURUSD-ASK", "EURUSD-ASK", "EURUSD-BID", "EURUSD-BID", "EURUSD",
                                                 "EURUSD"}));
    out.ClearFolder();
    // ASK and BID were written in both passes but hold two bars each, since the preparing cut them
    // back in between.
    for (const char* symbol : {"EURUSD", "EURUSD-ASK", "EURUSD-BID"}) EXPECT_EQ(read_back(dir, symbol).size(), 2u);
}

// The first write comes before any PrepareItemFile. The second has a folder open, but the row's
// Symbol names a security that is not in it.
TEST_F(BarWriter, NoFolderOrNoSecurityWritesNothing) {
    ItemRow row{"EURUSD", "EURUSD", dir, 86400, 0};
    BlockSet block;
    block.add(1, at(2005, 3, 2), 1.1, 1.2, 1.0, 1.1, 5);
    EXPECT_FALSE(out.WriteBars(row, block, "", 0.0001).handled);  // nothing open
    prepare("EURUSD", "D1", 86400);
    row.Symbol = "GBPUSD";
    EXPECT_FALSE(out.WriteBars(row, block, "", 0.0001).handled);
}

TEST_F(BarWriter, AThrowingExportIsLoggedAndTheBlockStillCounts) {
    outputs::FolderOptions options;
    options.Ensign = true;
    options.TradingSolutions = true;
    ThrowingExport ensign;
    out.SetEnsignExport(&ensign);  // TradingSolutions left out
    const ItemRow row = prepare("EURUSD", "D1", 86400, at(2005, 3, 1), options);
    // The row keeps its load date of 1 March, so the bars of 2 and 3 March are both new and each
    // block reaches the exports.
    for (int day : {2, 3}) {
        BlockSet block;
        block.add(1, at(2005, 3, day), 1.1, 1.2, 1.0, 1.1, 5);
        const auto result = out.WriteBars(row, block, "", 0.0001);
        EXPECT_TRUE(result.handled);
        EXPECT_TRUE(result.load_date.has_value());
    }
    EXPECT_EQ(ensign.calls, 2);
    int failed = 0, missing = 0;
    for (const std::string& line : host.log) {
        // A comparison adds 1 when true and 0 when false, so these are counts of matching lines.
        // The failure is logged for each of the two blocks, the export that was not set only once.
        failed += line == "Ensign export of EURUSD failed: disk full";
        missing += line.find("TradingSolutions export is not available") != std::string::npos;
    }
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(missing, 1);
}

// Without an underscore the mark goes to the end. With several, only the first counts, so EUR_1_X
// gives EUR-BID_1_X, and one at the very start puts the mark in front: _1 gives -BID_1. A series
// other than ASK or BID, such as QUY, leaves the symbol as it is.
TEST(SeriesSymbols, AskAndBidGoInBeforeTheFirstUnderscore) {
    const struct {
        const char *text, *series, *expected;
    } cases[] = {
        {"EURUSD", "ASK", "EURUSD-ASK"}, {"EUR_1", "ASK", "EUR-ASK_1"}, {"EUR_1_X", "BID", "EUR-BID_1_X"},
        {"EURUSD", "", "EURUSD"},        {"EURUSD", "QUY", "EURUSD"},   {"_1", "BID", "-BID_1"},
    };
    for (const auto& c : cases) EXPECT_EQ(outputs::SeriesSymbol(c.text, c.series), c.expected) << c.text << c.series;
}

}  // namespace
