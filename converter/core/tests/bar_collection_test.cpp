/*
 * Tests the run from a MetaStock folder to finished archives: AnalyseMetaStockFolder lists the
 * securities, CollectBars turns their bars into daily rows and intraday ticks, and ExportArchives
 * packs these by month and by day. The tests write a real folder with make_folder, let the steps
 * work on one shared run in that order, and then look at its tables or at the files in the output
 * folder. A recording control takes the messages and lets a test step in while the run is under
 * way.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "central_europe.h"
#include "fw/code_page.h"
#include "fw/testing/box_recorder.h"
#include "sample_folder.h"
#include "vantor/bar_collection.h"
#include "vantor/omz.h"
#include "vantor/time_zones.h"

namespace {

namespace fs = std::filesystem;
using fw::DateTime;

DateTime at(int y, int m, int d, int h = 0, int min = 0) { return fw::EncodeDate(y, m, d) + fw::EncodeTime(h, min, 0); }
// Rounded, not cut: a time of day is a binary fraction of a day, and a product a hair below the
// whole second would lose that second.
int32_t seconds(DateTime t) { return int32_t(std::llround((t - outputs::Epoch1970) * 86400)); }

// Open, high, low and close all differ, so a tick shows which price it came from: a close of 21
// gives 20.5, 22, 20 and 21.
MSBar bar(DateTime t, double close, double volume) {
    MSBar b;
    b.time = seconds(t);
    b.open = close - 0.5;
    b.high = close + 1;
    b.low = close - 1;
    b.close = close;
    b.volume = volume;
    return b;
}

// One security to be written by make_folder. The period is the one stored in the folder; a prefix
// of the description, such as M5_, can name an interval of its own.
struct Security {
    std::string symbol, description;
    char period;
    std::vector<MSBar> bars;
};

// Writes the securities in list order, so that index i means the same one in the list and in the
// opened directory. The assertions return only from this helper; the calling test goes on after a
// failure.
void make_folder(const std::string& folder, const std::vector<Security>& list) {
    std::vector<MSSecurity> records;
    for (const Security& s : list)
        records.push_back(vantor::testing::sample_security(s.symbol, s.description, s.period, s.period == 'I' ? 5 : 0));
    ASSERT_TRUE(ms_create_directory(folder, 100, int(records.size()), records.data()));
    MSDirectory* dir = ms_open_directory(folder, 100, "Tests", "tests");
    ASSERT_NE(dir, nullptr);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // A security without bars is still listed in the folder; there is just nothing to write
        // for it.
        if (list[i].bars.empty()) continue;
        ASSERT_EQ(ms_write_bars(dir, &dir->securities[i], list[i].bars.data(), int(list[i].bars.size())), int(list[i].bars.size()));
    }
    ms_close_directory(dir);
}

// Keeps what the run reports. on_status is called inside ShowStatus, so a test can change the
// folder or set stop at a known point of the run.
class Recorder : public vantor::RunControl {
public:
    std::vector<std::string> statuses, errors, log;
    std::function<void(const std::string&)> on_status;
    bool stop = false;
    void ShowStatus(const std::string& text) override {
        statuses.push_back(text);
        if (on_status) on_status(text);
    }
    void ShowProgress(const std::string&) override {}
    void ShowError(const std::string& text) override { errors.push_back(text); }
    void Log(const std::string& line) override { log.push_back(line); }
    bool Stopped() override { return stop; }
};

// The run is declared last and therefore destroyed first, while the control it points to and the
// folders it uses still exist.
class BarCollection : public ::testing::Test {
protected:
    vantor::testing::CentralEuropeZone zone;
    vantor::testing::TempFolder ms{"ms"};
    vantor::testing::TempFolder out{"out"};
    Recorder control;
    vantor::ConversionRun run;

    void SetUp() override {
        run.control = &control;
        run.settings.metastock_folder = ms.path();
        run.settings.output_folder = out.path();
        // The window for intraday bars goes by the minute; daily bars are taken for the whole
        // months it touches, here April and May.
        run.settings.start = at(2001, 4, 15, 10);
        run.settings.end = at(2001, 5, 20, 23, 59);
    }
    void write_items(const std::string& text) {
        // Binary mode keeps the line ends exactly as the text gives them.
        std::ofstream f(ms.path() / "IMASTER", std::ios::binary);
        f << text;
    }
};

// One entry of the item list; the empty line at its end separates it from the next.
std::string item(const std::string& symbol, const char* active) {
    return "Name;X\r\nPeriod;300\r\nActive;" + std::string(active) + "\r\nSymbol;" + symbol +
           "\r\nLoadDate;25569,5\r\nReserved;\r\nPeriodStr;M5\r\nIsNew;False\r\nIsExpired;False\r\n\r\n";
}

// A template because the daily and intraday tables have different row types; both have a Symbol.
template <typename Row>
std::vector<std::string> symbols(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const Row& r : rows) out.push_back(r.Symbol);
    return out;
}

TEST_F(BarCollection, ListsSecuritiesByKindSortedBySymbol) {
    // The folder order differs from the expected order, so the sorting shows. HRS, a daily
    // security with an hourly prefix, and the weekly WEEK must appear in neither table.
    make_folder(ms.text(), {{"ABC", "D1_Abc Corp", 'D', {}},
                            {"HRS", "H1_Hourly", 'D', {}},
                            {"PLAIN", "Plain Name", 'D', {}},
                            {"b", "M5_Five", 'I', {}},
                            {"A", "Intraday A", 'I', {}},
                            {"a", "M1_One", 'I', {}},
                            {"WEEK", "Weekly", 'W', {}}});
    ASSERT_TRUE(vantor::AnalyseMetaStockFolder(run));
    EXPECT_EQ(symbols(run.TblDescrD), (std::vector<std::string>{"ABC", "PLAIN"}));
    EXPECT_EQ(run.TblDescrD[0].Name, "Abc Corp");
    EXPECT_EQ(run.TblDescrD[1].Name, "Plain Name");
    EXPECT_EQ(symbols(run.TblDescr), (std::vector<std::string>{"A", "a", "b"}));
    // The place in the folder counted from 0, not the place in the sorted table: A is the fifth
    // security written.
    EXPECT_EQ(run.TblDescr[0].No, 4);
    EXPECT_EQ(run.TblDescr[0].Interval, 5);  // no prefix: the security's own interval
    EXPECT_EQ(run.TblDescr[0].Name, "Intraday A");
    EXPECT_EQ(run.TblDescr[1].Interval, 1);
    EXPECT_EQ(run.TblDescr[1].Name, "One");
    EXPECT_EQ(run.TblDescr[2].Interval, 5);
    EXPECT_EQ(run.TblDescr[2].DateFrom, at(2001, 1, 2));
    // A successful analysis leaves the folder open in the run for CollectBars; here it is closed
    // by hand before the next analysis.
    run.folder.reset();

    // Only the active rows of the item list.
    run.settings.selected_only = true;
    // PLAIN is switched off, and "banana" is no true value, so neither is selected.
    write_items("\r\n" + item("ABC", "True") + item("PLAIN", "False") + item("b", "True") + item("a", "banana"));
    ASSERT_TRUE(vantor::AnalyseMetaStockFolder(run));
    EXPECT_EQ(symbols(run.TblDescrD), std::vector<std::string>{"ABC"});
    EXPECT_EQ(symbols(run.TblDescr), std::vector<std::string>{"b"});
    run.folder.reset();

    // Without an item list nothing is selected, yet the analysis still succeeds.
    fs::remove(ms.path() / "IMASTER");
    ASSERT_TRUE(vantor::AnalyseMetaStockFolder(run));
    EXPECT_TRUE(run.TblDescrD.empty() && run.TblDescr.empty());
}

// A description whose prefix is no bar period ("EUR_USD") is reported through the run's
// control, which an unattended run shows in its status bar: the worker shows no box of its
// own and waits for nobody. The security is listed as before.
TEST_F(BarCollection, ADescriptionWithoutAPeriodIsReportedNotAsked) {
    make_folder(ms.text(), {{"EURUSD", "EUR_USD", 'I', {}}, {"GBPUSD", "M5_Pound", 'I', {}}});
    // Records message boxes; an empty list at the end shows that the worker opened none.
    fw::testing::BoxRecorder boxes;
    ASSERT_TRUE(vantor::AnalyseMetaStockFolder(run));
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(control.errors, std::vector<std::string>{"Invalid period: 'EUR'."});
    EXPECT_EQ(symbols(run.TblDescr), (std::vector<std::string>{"EURUSD", "GBPUSD"}));
}

TEST_F(BarCollection, ItemListReadingRules) {
    // Repeated and trailing semicolons are passed over, an unknown field is ignored and spaces
    // around a value are cut. The block with an empty symbol gives no row, while the last block
    // counts without an empty line after it: three rows in all.
    write_items("header\r\n\r\n\r\nSymbol;;X1;\r\nActive;t\r\n\r\n;;\r\nActive;F\r\nNoSuchField;1\r\nSymbol; X2 \r\n\r\n"
                "Symbol;\r\nPeriod;abc\r\n\r\nActive;True\r\nSymbol;X3");
    std::vector<vantor::ItemListRow> rows;
    ASSERT_TRUE(vantor::LoadItemList(ms.path() / "IMASTER", rows));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Symbol, "X1");
    EXPECT_TRUE(rows[0].Active);
    EXPECT_EQ(rows[1].Symbol, "X2");
    EXPECT_FALSE(rows[1].Active);
    EXPECT_EQ(rows[2].Symbol, "X3");
    EXPECT_FALSE(vantor::LoadItemList(ms.path() / "missing", rows));
    // A list that cannot be read leaves the rows as they were.
    EXPECT_EQ(rows.size(), 3u);
}

TEST_F(BarCollection, DateWindowsTicksAndDroppedBars) {
    // Each series has bars just outside the window on both sides and two bars of the same time, of
    // which the first is kept.
    make_folder(ms.text(), {{"DAY", "D1_Daily", 'D',
                             {bar(at(2001, 3, 31), 10, 5), bar(at(2001, 4, 1), 11, 5), bar(at(2001, 4, 15), 12, 5),
                              bar(at(2001, 4, 15), 13, 5), bar(at(2001, 5, 31), 14, 3e10), bar(at(2001, 6, 1), 15, 5)}},
                            {"MIN", "M1_Minute", 'I',
                             {bar(at(2001, 4, 15, 10, 0), 20, 10), bar(at(2001, 4, 15, 10, 1), 21, 10),
                              bar(at(2001, 4, 15, 10, 5), 22, 2), bar(at(2001, 4, 15, 10, 5), 23, 2),
                              bar(at(2001, 5, 20, 23, 59), 24, 0), bar(at(2001, 5, 21, 0, 0), 25, 1),
                              bar(at(2001, 5, 21, 0, 1), 26, 50)}}});
    ASSERT_TRUE(vantor::AnalyseMetaStockFolder(run));
    ASSERT_TRUE(vantor::CollectBars(run));
    EXPECT_EQ(run.folder, nullptr);

    ASSERT_EQ(run.TblDailyData.size(), 3u);
    EXPECT_EQ(run.TblDailyData[0].date, at(2001, 4, 1));
    EXPECT_EQ(run.TblDailyData[1].close, 12);  // the later bar of the same day is dropped
    EXPECT_EQ(run.TblDailyData[2].date, at(2001, 5, 31));
    EXPECT_EQ(run.TblDailyData[2].volume, 2147483647);  // saturated
    EXPECT_EQ(run.TblDailyData[0].name, "DAY");

    // Bars one minute earlier: 10:00, 10:04, 23:58 and 23:59 of the last day are inside.
    // The count makes room for the dropped bar too; its slots stay empty.
    ASSERT_EQ(run.slots, 20u);
    // Five minute bars fall inside the window, the repeated 10:05 among them, which makes 5 * 4 =
    // 20 slots. Without the repeated one, 4 * 4 = 16 are filled.
    ASSERT_EQ(run.record_count, 16u);
    struct Tick {
        DateTime cet;
        double price;
        int32_t volume;
    };
    // Four ticks a bar, in the order open, high, low, close. The 10:01 bar has volume 10, split
    // into 1, 1, 1 and the remaining 7; a volume of 2 runs out after the high.
    const Tick expected[] = {
        {at(2001, 4, 15, 10, 0), 20.5, 1}, {at(2001, 4, 15, 10, 0), 22, 1}, {at(2001, 4, 15, 10, 0), 20, 1}, {at(2001, 4, 15, 10, 0), 21, 7},
        {at(2001, 4, 15, 10, 4), 21.5, 1}, {at(2001, 4, 15, 10, 4), 23, 1}, {at(2001, 4, 15, 10, 4), 21, 0}, {at(2001, 4, 15, 10, 4), 22, 0},
        {at(2001, 5, 20, 23, 58), 23.5, 0}, {at(2001, 5, 20, 23, 58), 25, 0}, {at(2001, 5, 20, 23, 58), 23, 0}, {at(2001, 5, 20, 23, 58), 24, 0},
        {at(2001, 5, 20, 23, 59), 24.5, 1}, {at(2001, 5, 20, 23, 59), 26, 0}, {at(2001, 5, 20, 23, 59), 24, 0}, {at(2001, 5, 20, 23, 59), 25, 0},
    };
    for (std::size_t i = 0; i < 16; ++i) {
        const vantor::IntradayRecord& r = run.intraday[i];
        EXPECT_STREQ(r.symbol, "MIN");
        // The records hold Eastern time, so the expected Central European times are shifted; the
        // tolerance allows for the rounding of day fractions.
        EXPECT_NEAR(r.time, expected[i].cet - 6.0 / 24, 1e-9) << i;  // both in daylight time: 6 hours west
        EXPECT_EQ(r.price, expected[i].price) << i;
        EXPECT_EQ(r.volume, expected[i].volume) << i;
        EXPECT_EQ(r.step, 0.0001);
    }
    // The last four slots, 16 to 19, were counted but not filled.
    EXPECT_EQ(run.intraday[16].symbol[0], 0);
    EXPECT_EQ(run.intraday[19].time, 0);
    // Unlike the records, the two bounds are in Central European time.
    EXPECT_NEAR(run.earliest, at(2001, 4, 15, 10, 0), 1e-9);
    EXPECT_NEAR(run.latest, at(2001, 5, 20, 23, 59), 1e-9);
}

// The daily name is the symbol's first 12 characters, whatever their bytes: two Cyrillic
// symbols that share their first six letters keep names of their own, and a long Latin
// one is cut to 12.
TEST_F(BarCollection, DailyNamesAreCutAtTwelveCharacters) {
    // Seven letters of two bytes each. A cut at 12 bytes would leave six letters, the same for
    // both symbols.
    const std::string gazprom = "\xD0\x93\xD0\x90\xD0\x97\xD0\x9F\xD0\xA0\xD0\x9E\xD0\x9C";  // ГАЗПРОМ
    const std::string gazpros = "\xD0\x93\xD0\x90\xD0\x97\xD0\x9F\xD0\xA0\xD0\x9E\xD0\xA1";  // ГАЗПРОС
    bool lossy = false;
    fw::SystemCodePage().FromUtf8(gazprom, &lossy);
    // The masters hold text in the system's code page, so without Cyrillic letters the two symbols
    // could not be stored.
    if (lossy) GTEST_SKIP() << "the system's code page has no Cyrillic letters for the masters";
    make_folder(ms.text(), {{gazprom, "D1_Gazprom", 'D', {bar(at(2001, 4, 16), 10, 5)}},
                            {gazpros, "D1_Gazpros", 'D', {bar(at(2001, 4, 17), 11, 5)}},
                            {"ABCDEFGHIJKLM", "D1_Long", 'D', {bar(at(2001, 4, 18), 12, 5)}}});
    ASSERT_TRUE(vantor::AnalyseMetaStockFolder(run));
    ASSERT_TRUE(vantor::CollectBars(run));
    std::vector<std::string> names;
    for (const auto& r : run.TblDailyData) names.push_back(r.name);
    // Ordered by name, not by date: the Latin symbol comes first although its bar is the latest.
    EXPECT_EQ(names, (std::vector<std::string>{"ABCDEFGHIJKL", gazprom, gazpros}));
}

TEST_F(BarCollection, SmallVolumesGiveTicksOfAtLeastZero) {
    struct Case {
        double volume;
        vantor::TickVolumes ticks;
    };
    // Open, high and low take one each while the volume lasts, and the close takes the rest. 7.9
    // is cut to 7, which leaves 4; 1e12 is first limited to 2147483647, which leaves 2147483644; a
    // negative volume counts as 0.
    const Case cases[] = {{10, {1, 1, 1, 7}}, {3, {1, 1, 1, 0}}, {2, {1, 1, 0, 0}}, {1, {1, 0, 0, 0}},
                          {0, {0, 0, 0, 0}},  {-5, {0, 0, 0, 0}}, {7.9, {1, 1, 1, 4}}, {1e12, {1, 1, 1, 2147483644}}};
    for (const Case& c : cases) {
        const auto v = vantor::SplitBarVolume(c.volume);
        EXPECT_EQ(v.open, c.ticks.open) << c.volume;
        EXPECT_EQ(v.high, c.ticks.high) << c.volume;
        EXPECT_EQ(v.low, c.ticks.low) << c.volume;
        EXPECT_EQ(v.close, c.ticks.close) << c.volume;
    }
}

// Bars added to the folder between the count and the fill never go past the slots the
// count made room for.
TEST_F(BarCollection, AFolderGrowingDuringTheRunCannotOverrunTheTicks) {
    make_folder(ms.text(), {{"GROW", "M5_Grow", 'I',
                             {bar(at(2001, 4, 16, 10, 0), 20, 10), bar(at(2001, 4, 16, 10, 5), 21, 10)}}});
    int readings = 0;
    control.on_status = [&](const std::string& text) {
        if (text != "Reading GROW...") return;
        // The status appears once for the count and once for the fill. Adding the bars at the
        // second one puts them exactly between the two.
        if (++readings != 2) return;
        MSDirectory* dir = run.folder.get();
        const MSBar more[] = {bar(at(2001, 4, 16, 10, 10), 22, 10), bar(at(2001, 4, 16, 10, 15), 23, 10)};
        ASSERT_EQ(ms_write_bars(dir, &dir->securities[0], more, 2), 2);
    };
    ASSERT_TRUE(vantor::AnalyseMetaStockFolder(run));
    ASSERT_TRUE(vantor::CollectBars(run));
    EXPECT_EQ(readings, 2);
    // Room for the two bars counted, 2 * 4; the two added later must not enlarge it.
    EXPECT_EQ(run.slots, 8u);
    EXPECT_EQ(run.record_count, 8u);
    EXPECT_EQ(run.intraday.size(), 8u);
}

TEST_F(BarCollection, StoppingClosesTheFolder) {
    make_folder(ms.text(), {{"DAY", "D1_Daily", 'D', {bar(at(2001, 4, 2), 10, 5)}}});
    control.on_status = [&](const std::string& text) {
        // Matches the beginning of the text only, whatever follows it.
        if (text.rfind("Creating daily data", 0) == 0) control.stop = true;
    };
    ASSERT_TRUE(vantor::AnalyseMetaStockFolder(run));
    ASSERT_NE(run.folder, nullptr);
    // A stopped run is no failure: the call returns true, with the folder closed and no daily
    // rows.
    EXPECT_TRUE(vantor::CollectBars(run));
    EXPECT_EQ(run.folder, nullptr);
    EXPECT_TRUE(run.TblDailyData.empty());

    run.settings.metastock_folder = ms.path() / "missing";
    EXPECT_FALSE(vantor::AnalyseMetaStockFolder(run));
}

TEST_F(BarCollection, ExportWritesMonthAndDayArchives) {
    run.settings.start = at(2001, 4, 12);
    run.settings.end = at(2001, 6, 20, 23, 59);
    // 2 April lies before the start on the 12th but is exported, since daily data goes by whole
    // months. The price of 300000 is there to be skipped.
    make_folder(ms.text(), {{"DAY", "D1_Daily", 'D',
                             {bar(at(2001, 4, 2), 10, 5), bar(at(2001, 5, 2), 11, 5), bar(at(2001, 6, 1), 12, 5)}},
                            {"BIG", "D1_Too big", 'D', {bar(at(2001, 4, 3), 300000, 5)}},
                            {"MIN", "M1_Minute", 'I',
                             {bar(at(2001, 4, 12, 15, 31), 20, 10), bar(at(2001, 4, 12, 15, 32), 20.5, 10),
                              bar(at(2001, 4, 13, 15, 31), 21, 10)}}});
    ASSERT_TRUE(vantor::AnalyseMetaStockFolder(run));
    ASSERT_TRUE(vantor::CollectBars(run));
    ASSERT_TRUE(vantor::ExportArchives(run));
    // Daily archives carry year and month, d0104 for April 2001; intraday ones carry the day too,
    // below a folder for their month.
    for (const char* name : {"d0104.omz", "d0105.omz", "d0106.omz", "2001_04/i010412.omz", "2001_04/i010413.omz"})
        EXPECT_TRUE(fs::exists(out.path() / name)) << name;
    // The import files are deleted once they have been packed.
    EXPECT_FALSE(fs::exists(out.path() / "d0104.DLY"));
    EXPECT_EQ(run.skipped, std::vector<std::string>{"Skipped BIG 03.04.2001: a price does not fit the import file"});

    vantor::TOMZCompressor omz;
    fs::create_directory(out.path() / "x");
    ASSERT_TRUE(omz.OMZUnzip(out.path() / "2001_04/i010412.omz", out.path() / "x"));
    // The descriptor, which has no extension, is the first member, followed by the data and its
    // index.
    EXPECT_EQ(omz.Unpacked(), (std::vector<std::string>{"i010412", "i010412.DAT", "i010412.IDX"}));
    std::ifstream dat(out.path() / "x/i010412.DAT", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(dat)), {});
    ASSERT_EQ(bytes.size(), 4096u);
    // The records begin at 0xC00. Four characters are compared, so the zero that ends the symbol
    // is checked as well.
    EXPECT_EQ(std::string(bytes.data() + 0xC00, 4), std::string("MIN\0", 4));
    EXPECT_EQ(bytes[0xC00 + 0x12], 8);  // two bars, four ticks each
    // Two bytes, low one first: 570 minutes are stored as 3A 02.
    const int minute = uint8_t(bytes[0xC00 + 0x26]) | uint8_t(bytes[0xC00 + 0x27]) << 8;
    // The bar of 15:31 gives ticks at 15:30, one minute earlier.
    EXPECT_EQ(minute, 9 * 60 + 30);  // 15:30 Central European is 9:30 in New York
    // What was left out is logged; the export itself succeeded.
    EXPECT_EQ(control.log, run.skipped);
    EXPECT_TRUE(control.errors.empty());
}

// The ticks of the first hour of the Sunday the US rule ends (the first Sunday of
// November from 2007, a week after Central Europe's) come back from Eastern time an
// hour early, on the Saturday: before the first day of the export when they are the
// earliest.
TEST_F(BarCollection, TicksOfTheFirstHourOfTheSundayTheUsRuleEndsAreExported) {
    run.settings.start = at(2007, 11, 3);
    run.settings.end = at(2007, 11, 5, 23, 59);
    // The 0:31 bar gives ticks at 0:30 on 4 November, which is 18:30 Eastern time on the 3rd.
    // Converted back, that Saturday still counts as US daylight time, and the result is 23:30 on
    // the 3rd instead of 0:30 on the 4th.
    make_folder(ms.text(), {{"EDGE", "M1_Edge", 'I',
                             {bar(at(2007, 11, 4, 0, 31), 20, 10), bar(at(2007, 11, 4, 10, 1), 21, 10),
                              bar(at(2007, 11, 5, 10, 1), 22, 10)}},
                            {"LATER", "M1_Later", 'I', {bar(at(2007, 11, 4, 12, 1), 30, 10)}}});
    ASSERT_TRUE(vantor::AnalyseMetaStockFolder(run));
    ASSERT_TRUE(vantor::CollectBars(run));
    ASSERT_TRUE(vantor::ExportArchives(run));
    // Every tick is in an archive: two bars of EDGE and the one of LATER on Sunday, one
    // bar of EDGE on Monday.
    struct Day {
        const char* archive;
        std::vector<std::pair<std::string, int>> ticks;  // symbol, ticks in its first record
    };
    const Day days[] = {{"2007_11/i071104.omz", {{"EDGE", 8}, {"LATER", 4}}}, {"2007_11/i071105.omz", {{"EDGE", 4}}}};
    vantor::TOMZCompressor omz;
    for (const Day& day : days) {
        SCOPED_TRACE(day.archive);
        // Cuts the bare name out of the path: in "2007_11/i071104.omz" the seven characters from
        // position 8 are i071104. Each archive gets a folder of its own.
        const fs::path unpacked = out.path() / (std::string(day.archive).substr(8, 7) + ".out");
        fs::create_directory(unpacked);
        ASSERT_TRUE(omz.OMZUnzip(out.path() / day.archive, unpacked));
        std::ifstream dat(unpacked / (std::string(day.archive).substr(8, 7) + ".DAT"), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(dat)), {});
        // Records of 512 bytes follow the first 0xC00; with two symbols the file must reach at
        // least 3072 + 1024 = 4096 bytes.
        ASSERT_GE(bytes.size(), 0xC00 + 512 * day.ticks.size());
        for (std::size_t k = 0; k < day.ticks.size(); ++k) {
            const char* record = bytes.data() + 0xC00 + 512 * k;
            EXPECT_EQ(std::string(record), day.ticks[k].first);
            // The byte at 0x12 is the number of ticks in the record: two bars of EDGE on Sunday
            // make 8.
            EXPECT_EQ(record[0x12], day.ticks[k].second) << day.ticks[k].first;
        }
    }
    // The early ticks must not open an archive for the Saturday.
    EXPECT_FALSE(fs::exists(out.path() / "2007_11/i071103.omz"));
}

// Archives that cannot be made (an import file not written, an archive not packed) are
// an error of the export once the others are written: the log names each.
TEST_F(BarCollection, ArchivesThatCannotBeMadeFailTheExport) {
    make_folder(ms.text(), {{"DAY", "D1_Daily", 'D', {bar(at(2001, 4, 16), 10, 5), bar(at(2001, 5, 16), 11, 5)}},
                            {"MIN", "M1_Minute", 'I',
                             {bar(at(2001, 4, 16, 15, 31), 20, 10), bar(at(2001, 4, 17, 15, 31), 20, 10)}}});
    fs::create_directory(out.path() / "d0104.DLY");   // in the way of the daily file
    // The import files can be written and packed here; it is the final rename in OMZClose that
    // cannot put a file in place of this folder.
    fs::create_directories(out.path() / "d0105.omz" / "x");  // in the way of the archive
    // The temporary stream closes at the end of the statement, so the file is there before the
    // export tries to make a folder of that name.
    std::ofstream(out.path() / "2001_04") << "in the way of the month folder";
    ASSERT_TRUE(vantor::AnalyseMetaStockFolder(run));
    ASSERT_TRUE(vantor::CollectBars(run));
    EXPECT_FALSE(vantor::ExportArchives(run));
    EXPECT_FALSE(fs::exists(out.path() / "d0104.omz"));
    // The descriptor of the failed month must not be left behind either.
    EXPECT_FALSE(fs::exists(out.path() / "d0104"));
    // The folder put in the way still has this name, so the test asks for a regular file rather
    // than for existence.
    EXPECT_FALSE(fs::is_regular_file(out.path() / "d0105.omz"));
    // Two daily months and the two intraday days, 16 and 17 April, whose month folder cannot be
    // made.
    ASSERT_EQ(run.failed.size(), 4u);
    EXPECT_EQ(run.failed[0].rfind("Can't write ", 0), 0u);
    EXPECT_EQ(run.failed[1], "Can't create " + (out.path() / "d0105").string() + ".omz");
    // One message gives the count for the whole export; the single failures go to the log.
    EXPECT_EQ(control.errors, std::vector<std::string>{"4 archives could not be made, see vantor.log."});
    EXPECT_EQ(control.log.size(), 5u);
    EXPECT_TRUE(run.skipped.empty());
}

}  // namespace
