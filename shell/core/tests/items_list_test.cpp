/*
 * Drives the items list of the options dialog against a scoped registry, temporary folders and
 * recorded message boxes. Data runs from the server's offer in the registry through LoadItems into
 * table rows and grid cells, then through ItemCellChanged back into the rows, and through
 * SaveItemsFile into the folder's IMASTER file. Setting the MSPath option loads a folder as well,
 * so several tests start that way. FItemsChanged and FChanged carry the unsaved state that saving,
 * closing and changing folder depend on. Lookups such as FindItemRow work by moving the table's
 * current row, so the field checks follow them directly.
 */
#include "shell/items_list.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

#include "components/reg.h"
#include "shell/items_file.h"
#include "components/date_time_text.h"
#include "shell/main_window.h"
#include "shell_test_support.h"

namespace {

namespace option = shell::option;

using namespace shell::item_fields;
using fw::MessageAnswer;

// Stands in for the program around the dialog: the two questions are answered from flags a test
// sets, and each notification is counted or stored so that a test can check how often it came and
// with what.
struct Host : shell::ItemsListHost {
    bool MetaStockRunning() override { return metastock; }
    bool LoggedIn() override { return logged_in; }
    void ItemRowAdded(fw::DateTime d) override { added.push_back(d); }
    void SettingsSaved() override { ++saved; }
    void Applied() override { ++applied; }
    void Focus(shell::SourceEdit edit) override { focused.push_back(edit); }
    void ItemDatesSet(fw::DateTime d) override { dates_set.push_back(d); }
    void CompactMetaStockData(const std::string& folder) override { compacted.push_back(folder); }
    std::vector<std::string> compacted;
    // The program's background saves of item lists: what is still to be written when the
    // options wait for them.
    void WaitForItemLists() override {
        // The save is taken out of the member before it runs, so a second wait finds nothing and
        // the save happens once.
        if (auto pending = std::exchange(pending_save, nullptr)) pending();
    }
    std::function<void()> pending_save;
    bool metastock = false, logged_in = false;
    std::vector<fw::DateTime> added, dates_set;
    std::vector<shell::SourceEdit> focused;
    int saved = 0, applied = 0;
};

// Reads in binary so that "\r\n" in a searched text matches what is on disk; a file that cannot be
// opened reads as empty.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ItemsListTest : public ::testing::Test {
protected:
    // The server's offer: items and intervals (minutes), and per item the minutes offered.
    void offer(const std::vector<std::vector<std::string>>& items, const std::vector<std::string>& minutes,
               const std::vector<std::pair<std::string, std::string>>& per_item, const char* source = "Kavro") {
        // Items are numbered by their place in the list, but an entry under IntervalsForItem is
        // tied to its item by the ItemID value, not by its own number. An item without such an
        // entry has no restriction.
        const std::string base = std::string(shell::kDorvKey) + "\\" + source + "\\";
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::string key = base + "Items\\" + std::to_string(i);
            reg.Write(key, "ID", items[i][0]);
            reg.Write(key, "Name", items[i][1]);
            reg.Write(key, "FullName", items[i][2]);
        }
        for (std::size_t i = 0; i < minutes.size(); ++i) reg.Write(base + "Intervals\\" + std::to_string(i), "Val", minutes[i]);
        for (std::size_t i = 0; i < per_item.size(); ++i) {
            const std::string key = base + "IntervalsForItem\\" + std::to_string(i);
            reg.Write(key, "ItemID", per_item[i].first);
            reg.Write(key, "Intervals", per_item[i].second);
        }
    }
    // After Post the new source is the current row of the table. Tests that replace or look up a
    // source depend on where that row stands, and move it with First and Next where they need
    // another.
    void add_source(const std::string& dir, const char* source, bool active = true) {
        dm.TblSources.Append();
        dm.TblSources.FieldByName("Active").SetAsBoolean(active);
        dm.TblSources.FieldByName("Directory").SetAsString(dir);
        dm.TblSources.FieldByName("Source").SetAsString(source);
        dm.TblSources.Post();
    }
    // Joins a grid row with "|". Row 0 has the period headings and column 0 the item names. An
    // empty cell is a period that is offered but switched off, "-" one that is not offered, and a
    // text an item switched on.
    std::string grid_row(int row) {
        std::string out;
        for (int c = 0; c < list.Grid.col_count(); ++c) out += (c ? "|" : "") + list.Grid.cell(c, row);
        return out;
    }
    // Dates come out in the user's format, such as 1/1/1970, since AsString is used. The walk
    // leaves the table at its end, so a caller that needs a certain row must find it again.
    std::vector<std::string> list_rows(fw::DataSet& t, std::vector<const char*> fields) {
        std::vector<std::string> out;
        t.First();
        while (!t.Eof()) {
            std::string line;
            for (const char* f : fields) line += (line.empty() ? "" : "|") + t.FieldByName(f).AsString();
            out.push_back(line);
            t.Next();
        }
        return out;
    }
    // The standard offer: EURUSD offered M5 and H1 only, GBPUSD only 15 minutes (no
    // column), USDJPY not listed, so offered every period.
    void standard_offer() {
        offer({{"1", "EURUSD", "Euro"}, {"2", "GBPUSD", "Pound"}, {"3", "USDJPY", "Yen"}}, {"5", "60", "1440"},
              {{"1", "5,60"}, {"2", "15"}});
    }

    // The order of these members matters: folder is taken from root, and list is built on dm and
    // host, so they must be constructed before it and destroyed after it.
    shell_test::ScopedRegistry reg;
    shell_test::RecordingPresenter boxes;
    shell_test::TempFolder root;
    std::string folder = root.text();
    shell::TDm dm;
    Host host;
    shell::ItemsList list{dm, host};
};

TEST_F(ItemsListTest, AFirstLoadOffersThePeriodsOfEachItemAsNewInactiveRows) {
    standard_offer();
    add_source(folder, "Kavro");
    list.LoadItems(folder);
    // The minutes become period names: 5 is M5, 60 is H1 and 1440 is D1. The 15 minutes of GBPUSD
    // match no column, so its whole row is "-".
    EXPECT_EQ(grid_row(0), "|M5|H1|D1");
    EXPECT_EQ(grid_row(1), "EURUSD|||-");
    EXPECT_EQ(grid_row(2), "GBPUSD|-|-|-");
    EXPECT_EQ(grid_row(3), "USDJPY|||");
    // Two rows for EURUSD, none for GBPUSD and three for USDJPY make five. The period is stored in
    // seconds, so 5 minutes is 300 and 1440 minutes is 86400.
    EXPECT_EQ(list_rows(dm.TblOptionsDir, {Name, Period, Active, Symbol, LoadDate, PeriodStr, IsNew, IsExpired}),
              (std::vector<std::string>{
                  "EURUSD|300|False|EURUSD_M5|1/1/1970|M5|True|False", "EURUSD|3600|False|EURUSD_H1|1/1/1970|H1|True|False",
                  "USDJPY|300|False|USDJPY_M5|1/1/1970|M5|True|False", "USDJPY|3600|False|USDJPY_H1|1/1/1970|H1|True|False",
                  "USDJPY|86400|False|USDJPY_D1|1/1/1970|D1|True|False"}));
    EXPECT_EQ(host.added.size(), 5u);
    EXPECT_EQ(list.FItemFullNames, (std::vector<std::string>{"Euro", "Pound", "Yen"}));
    // Rows made from the offer do not count as a user's change, so loading a folder and closing
    // again gives no reason to ask about saving.
    EXPECT_FALSE(list.FItemsChanged);
    // The arguments are column, then row: column 2 is H1 and row 1 is EURUSD. Column 0 holds the
    // names and has no period to describe, so its hint is empty.
    EXPECT_EQ(list.ItemHint(2, 1), "Euro, 1 hour(s) period.");
    EXPECT_EQ(list.ItemHint(0, 1), "");
    // The main window's hint of a line: the item's full name, else its name.
    EXPECT_EQ(list.ItemFullName("GBPUSD"), "Pound");
    EXPECT_EQ(list.ItemFullName("CHFJPY"), "CHFJPY");
}

TEST_F(ItemsListTest, PeriodsOfferedByTheItemsIntervalList) {
    shell::SourceOffer o;
    o.ids = {"1", "2", "3"};
    o.item_ids = {"1", "2"};
    o.item_intervals = {"5,60", "15"};
    struct Case {
        std::size_t item;
        std::int64_t seconds;
        bool offered;
    };
    // The seconds are matched as minutes against the item's list: 300 is 5 and is in "5,60", while
    // 900 is 15 and is not. Item 2 has the ID "3", which is missing from item_ids, so every period
    // passes, even -60.
    for (const Case& c : {Case{0, 300, true}, Case{0, 3600, true}, Case{0, 900, false}, Case{0, 86400, false},
                          Case{1, 300, false}, Case{1, 900, true}, Case{2, 300, true}, Case{2, -60, true}})
        EXPECT_EQ(shell::PeriodOffered(o, c.item, c.seconds), c.offered) << c.item << " " << c.seconds;
}

TEST_F(ItemsListTest, RowsNoLongerOfferedStayExpiredAndComeBackWhenOfferedAgain) {
    standard_offer();
    add_source(folder, "Kavro");
    list.LoadItems(folder);
    ASSERT_TRUE(list.ItemCellChanged(1, 3, "USDJPY:M5", true));  // USDJPY M5 on
    // The tick has to be in the file before the offer changes, because the next load compares the
    // saved rows with the new offer.
    ASSERT_TRUE(list.SaveItemsFile(folder));
    // USDJPY is now limited to 60 minutes.
    reg.Write(std::string(shell::kDorvKey) + "\\Kavro\\IntervalsForItem\\2", "ItemID", "3");
    // Entry 2 follows the two of the standard offer. It gives USDJPY, unrestricted until now, the
    // single period H1, so M5 and D1 turn to "-".
    reg.Write(std::string(shell::kDorvKey) + "\\Kavro\\IntervalsForItem\\2", "Intervals", "60");
    list.LoadItems(folder);
    EXPECT_EQ(grid_row(3), "USDJPY|-||-");
    // The name is found despite the blanks around it. The row is now current, and it shows that
    // expiry hides the cell but keeps the row and its Active value, so the user's choice is not
    // lost.
    ASSERT_TRUE(list.FindItemRow(" USDJPY ", "M5"));
    EXPECT_TRUE(dm.TblOptionsDir.FieldByName(IsExpired).AsBoolean());
    EXPECT_TRUE(dm.TblOptionsDir.FieldByName(Active).AsBoolean());

    reg.Write(std::string(shell::kDorvKey) + "\\Kavro\\IntervalsForItem\\2", "Intervals", "5,60");
    list.LoadItems(folder);
    // The item comes back switched on without a new tick. The cell shows the row's own symbol
    // USDJPY_M5, not the text "USDJPY:M5" that was passed when it was ticked.
    EXPECT_EQ(grid_row(3), "USDJPY|USDJPY_M5||-");
    ASSERT_TRUE(list.FindItemRow("USDJPY", "M5"));
    EXPECT_FALSE(dm.TblOptionsDir.FieldByName(IsExpired).AsBoolean());
}

TEST_F(ItemsListTest, ATogglePutsTheItemIntoTheListFile) {
    standard_offer();
    add_source(folder, "Kavro");
    list.LoadItems(folder);
    host.metastock = true;
    // With MetaStock running the user gets a recommendation, not a refusal: the box appears and
    // the tick is still accepted.
    ASSERT_TRUE(list.ItemCellChanged(2, 1, "EURUSD:H1", true));
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{
                                 "It's strongly recommended to close MetaStock Professional, MetaStock File Server and "
                                 "Equis Data Server before adding new security."}));
    EXPECT_TRUE(list.FItemsChanged);
    EXPECT_TRUE(list.FChanged);
    ASSERT_TRUE(list.SaveItemsFile(folder));
    // Saving the list clears the flag for item changes; the bytes checked below show that the row
    // went out as active under its own symbol.
    EXPECT_FALSE(list.FItemsChanged);
    const std::string file = slurp(root.path() / "IMASTER");
    EXPECT_NE(file.find("Name;EURUSD\r\nPeriod;3600\r\nActive;True\r\nSymbol;EURUSD_H1\r\n"), std::string::npos);
}

// A compaction keeps what the saved list has active: with a tick not saved it would delete
// that item's security, so it is refused, naming the item, until the list is saved.
TEST_F(ItemsListTest, CompactingWaitsForTheItemChangesToBeSaved) {
    standard_offer();
    add_source(folder, "Kavro");
    // Setting the option loads the items of the folder and makes it the one that a compaction
    // works on, so no LoadItems call is needed here.
    list.options.Set(option::MSPath, folder);
    ASSERT_TRUE(list.ItemCellChanged(2, 1, "EURUSD:H1", true));
    list.CompactMetaStockData();
    EXPECT_TRUE(host.compacted.empty());
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Can't compact MetaStock data in " + folder +
                                                      ": the items list has changes that are not saved (EURUSD H1). "
                                                      "Save or cancel them first."});
    // The same call that was refused goes through once the list is saved, and the host then gets
    // the folder exactly once.
    ASSERT_TRUE(list.SaveItemsFile(folder));
    list.CompactMetaStockData();
    EXPECT_EQ(host.compacted, std::vector<std::string>{folder});
}

TEST_F(ItemsListTest, AnItemWhoseSymbolAFolderCannotHoldIsRefusedWhenEntered) {
    offer({{"1", "ABCDEFGHIJK", "Long"}, {"2", "ABCDEFGHIJKL", "Longer"}}, {"5"}, {});
    add_source(folder, "Kavro");
    struct Case {
        int row;
        bool bid_ask;
        bool accepted;
    };
    // With "_M5" added, 11 letters make 14 characters and fit, while 12 make 15 and do not. Bid
    // and ask series need 4 more, so the item accepted in the first case is refused in the third.
    for (const Case& c : {Case{1, false, true}, Case{2, false, false}, Case{1, true, false}}) {
        SCOPED_TRACE(std::to_string(c.row) + (c.bid_ask ? " with bid and ask" : ""));
        list.options.Set(option::BidAskDownload, c.bid_ask);
        list.LoadItems(folder);
        // Cleared after the load, so that the count below covers boxes from the tick alone.
        boxes.boxes.clear();
        EXPECT_EQ(list.ItemCellChanged(1, c.row, "x:M5", true), c.accepted);
        ASSERT_TRUE(list.FindItemRow(list.Grid.cell(0, c.row), "M5"));
        EXPECT_EQ(dm.TblOptionsDir.FieldByName(Active).AsBoolean(), c.accepted);
        // A refusal has to leave table and grid in step: the row stays inactive and the cell stays
        // empty, although the grid was handed a text.
        EXPECT_EQ(list.Grid.cell(1, c.row), c.accepted ? "x:M5" : "");
        EXPECT_EQ(boxes.boxes.size(), c.accepted ? 0u : 1u);
        if (!c.accepted) {
            EXPECT_NE(boxes.boxes[0].text.find("too long for a MetaStock folder"), std::string::npos);
        }
        // An empty text switches the item off again, so the next case does not start with it
        // active.
        list.ItemCellChanged(1, c.row, "", true);
    }
}

// Two rows of one folder with one symbol would write into one security: the second is
// refused when it is switched on.
TEST_F(ItemsListTest, AnItemSharingAnotherRowsSymbolIsRefusedWhenEntered) {
    standard_offer();
    add_source(folder, "Kavro");
    list.LoadItems(folder);
    // Looks the column up by its heading, so the test does not depend on the order of the periods.
    // ASSERT macros cannot be used in a lambda that returns a value; ADD_FAILURE records the miss
    // and column 0 is returned.
    auto column_of = [&](const std::string& heading) {
        for (int c = 1; c < list.Grid.col_count(); ++c)
            if (list.Grid.cell(c, 0) == heading) return c;
        ADD_FAILURE() << heading;
        return 0;
    };
    // Both rows get the same symbol while they are inactive. Nothing objects at this stage,
    // because the check is made when an item is switched on.
    for (const char* period : {"H1", "M5"}) {
        ASSERT_TRUE(list.FindItemRow("EURUSD", period));
        dm.TblOptionsDir.Edit();
        dm.TblOptionsDir.FieldByName(Symbol).SetAsString("EURX");
        dm.TblOptionsDir.Post();
    }
    // The list holds M5 before H1: the later row is the one refused, as the folders do.
    boxes.boxes.clear();
    EXPECT_TRUE(list.ItemCellChanged(column_of("M5"), 1, "EURX", true));
    EXPECT_TRUE(boxes.boxes.empty());
    // M5 is active with EURX by now, so H1 would be the second writer of that security. The
    // message names both items, and the row and cell of H1 stay off.
    EXPECT_FALSE(list.ItemCellChanged(column_of("H1"), 1, "EURX", true));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Item EURUSD H1 refused: its symbol EURX is that of item EURUSD M5 in the same folder.");
    ASSERT_TRUE(list.FindItemRow("EURUSD", "H1"));
    EXPECT_FALSE(dm.TblOptionsDir.FieldByName(Active).AsBoolean());
    EXPECT_EQ(list.Grid.cell(column_of("H1"), 1), "");
}

TEST_F(ItemsListTest, AnUnreadableListIsReportedAndNeverOverwritten) {
    standard_offer();
    add_source(folder, "Kavro");
    // A directory in the place of the list file makes it present but unreadable, which must not be
    // taken for a folder without a list.
    std::filesystem::create_directory(root.path() / "IMASTER");
    list.LoadItems(folder);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].icon, fw::MessageIcon::Error);
    EXPECT_NE(boxes.boxes[0].text.find("cannot be read"), std::string::npos);
    list.ItemCellChanged(2, 1, "EURUSD:H1", true);
    // The user can still tick items after the error, but saving is refused, since it would replace
    // a list whose contents are unknown. FItemsChanged stays set because nothing reached the disk.
    EXPECT_FALSE(list.SaveItemsFile(folder));
    EXPECT_TRUE(std::filesystem::is_directory(root.path() / "IMASTER"));
    EXPECT_TRUE(list.FItemsChanged);
}

TEST_F(ItemsListTest, MergeTakesTheActiveSourcesListsSortedWithTheirFolder) {
    shell_test::TempFolder other, off;
    // Each call fills a table of its own and writes it out, so the rows reach the merge through
    // the files and not through dm.
    auto write = [&](const std::string& dir, std::vector<std::string> names) {
        shell::TDm scratch;
        for (const std::string& n : names) {
            scratch.TblOptionsDir.Append();
            scratch.TblOptionsDir.FieldByName(Name).SetAsString(n);
            scratch.TblOptionsDir.FieldByName(PeriodStr).SetAsString("D1");
            scratch.TblOptionsDir.Post();
        }
        ASSERT_TRUE(shell::WriteItemsFile(dir, scratch.TblOptionsDir));
    };
    write(folder, {"GBPUSD", "AUDUSD"});
    write(other.text(), {"ZAR", "EURUSD"});
    write(off.text(), {"OFF"});
    add_source(folder, "Kavro");
    add_source(off.text(), "Kavro", false);
    add_source(other.text(), "quyLink");
    // Puts the current row on the second source, so the RecNo check after each merge shows that
    // walking the sources gives the user's place back.
    dm.TblSources.First();
    dm.TblSources.Next();
    // The order applies within a folder, and the folders keep the order of the source table.
    // Ascending gives AUDUSD, GBPUSD, EURUSD, ZAR: EURUSD comes after GBPUSD because it belongs to
    // the second folder. OFF is absent, as its source is inactive.
    for (int order : {1, -1}) {
        dm.FSortOrder = order;
        list.MergeActiveSources();
        const auto rows = list_rows(dm.TblOptions, {Name, Directory});
        if (order == 1)
            EXPECT_EQ(rows, (std::vector<std::string>{"AUDUSD|" + folder, "GBPUSD|" + folder, "EURUSD|" + other.text(),
                                                      "ZAR|" + other.text()}));
        else
            EXPECT_EQ(rows, (std::vector<std::string>{"GBPUSD|" + folder, "AUDUSD|" + folder, "ZAR|" + other.text(),
                                                      "EURUSD|" + other.text()}));
        EXPECT_EQ(dm.TblSources.RecNo(), 2);
    }
}

// The bar writer saves a folder's list in the background after each block: the options
// read the lists once every list handed over is in its file, so a reload during a pass
// takes the load dates the pass saved last.
TEST_F(ItemsListTest, TheOptionsReadTheListsOnceTheBackgroundSavesAreDone) {
    auto write = [&](fw::DateTime load_date) {
        shell::TDm scratch;
        scratch.TblOptionsDir.Append();
        scratch.TblOptionsDir.FieldByName(Name).SetAsString("EURUSD");
        scratch.TblOptionsDir.FieldByName(PeriodStr).SetAsString("H1");
        scratch.TblOptionsDir.FieldByName(Active).SetAsBoolean(true);
        scratch.TblOptionsDir.FieldByName(LoadDate).SetAsDateTime(load_date);
        scratch.TblOptionsDir.Post();
        ASSERT_TRUE(shell::WriteItemsFile(folder, scratch.TblOptionsDir));
    };
    const fw::DateTime before = fw::EncodeDate(2003, 7, 15) + fw::EncodeTime(10, 0, 0);
    const fw::DateTime after = fw::EncodeDate(2003, 7, 15) + fw::EncodeTime(17, 0, 0);
    write(before);
    add_source(folder, "Kavro");
    // The file holds 10:00 until the wait runs this save, which puts in 17:00. A merge that read
    // before waiting would show the older time.
    host.pending_save = [&] { write(after); };
    list.MergeActiveSources();
    ASSERT_EQ(dm.TblOptions.RecordCount(), 1);
    dm.TblOptions.First();
    // The two times are 7 hours or about 0.29 days apart, so a tolerance of 1e-6 days, under a
    // tenth of a second, tells them apart and still allows for rounding in the file.
    EXPECT_NEAR(dm.TblOptions.FieldByName(LoadDate).AsDateTime(), after, 1e-6);
}

TEST_F(ItemsListTest, SourceOfDirectoryAndSourceInUse) {
    add_source("A/", "Kavro", false);
    add_source("B/", "quyLink");
    dm.TblSources.First();
    // The lookup has a lasting effect: the source it finds becomes the current row, here the
    // second. The folder is compared with case, so "a/" finds nothing.
    EXPECT_EQ(list.SourceOfDirectory("B/"), "quyLink");
    EXPECT_EQ(dm.TblSources.RecNo(), 2);
    EXPECT_EQ(list.SourceOfDirectory("a/"), "");
    EXPECT_EQ(list.SourceOfDirectory("A/"), "Kavro");
    EXPECT_EQ(list.SourceOfDirectory(""), "");
    // An empty source name counts as in use. Otherwise an active row is needed, so Kavro, whose
    // one row is switched off, is not. Unlike the folder lookup, this check leaves the current row
    // alone.
    EXPECT_TRUE(list.SourceInUse(""));
    EXPECT_TRUE(list.SourceInUse("quyLink"));
    EXPECT_FALSE(list.SourceInUse("Kavro"));
    dm.TblSources.First();
    EXPECT_FALSE(list.SourceInUse("Kavro"));
    EXPECT_EQ(dm.TblSources.RecNo(), 1);
}

TEST_F(ItemsListTest, TheSourceEditorChecksItsEntries) {
    const char sep = shell::kFolderSeparator;
    const std::string data = std::string("C:") + sep + "Data";
    struct Step {
        const char* what;
        std::string directory;
        int source;
        std::string message;  // "" accepted
    };
    // The steps build on each other. The first accepted add stores "Data" with a separator at its
    // end, which is why the same folder typed with one is a duplicate. After the second add its
    // row is current, so both replace steps aim at "Data2", and the last one turns it into
    // "Data3". A source is given by its place in the list, with -1 for none chosen.
    const Step steps[] = {
        {"add", "", 0, "Directory name cannot be empty"},
        {"add", data, -1, "Source cannot be empty"},
        {"add", data, 0, ""},
        {"add", data + sep, 1, "Can't add new record - directory already exist"},
        {"add", data + "2", 1, ""},
        {"replace", data, 1, "Can't edit record - directory already exist"},
        {"replace", data + "3", 1, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.what) + " " + s.directory);
        boxes.boxes.clear();
        list.EdtSrcDirectory = s.directory;
        list.EdtSrcSource = s.source;
        const bool ok = std::string(s.what) == "add" ? list.AddSource() : list.ReplaceSource();
        EXPECT_EQ(ok, s.message.empty());
        EXPECT_EQ(boxes.texts(), s.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{s.message});
    }
    EXPECT_EQ(list_rows(dm.TblSources, {"Active", "Directory", "Source"}),
              (std::vector<std::string>{"True|" + data + sep + "|Kavro", "True|" + data + "3" + sep + "|quyLink"}));
    // An empty entry puts the focus on the edit to be filled in, one for each of the first two
    // steps. The refusals of a duplicate folder move no focus.
    EXPECT_EQ(host.focused, (std::vector<shell::SourceEdit>{shell::SourceEdit::Directory, shell::SourceEdit::Source}));
    EXPECT_TRUE(list.FChanged);

    // The No stops the first deletion and both rows stay. The second goes ahead and leaves one
    // row, and the third is refused, because the last source cannot be deleted.
    boxes.answers = {MessageAnswer::No};
    EXPECT_FALSE(list.DeleteSource());
    EXPECT_EQ(dm.TblSources.RecordCount(), 2);
    EXPECT_TRUE(list.DeleteSource());
    boxes.boxes.clear();
    EXPECT_FALSE(list.DeleteSource());
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Data source list cannot be empty"}));
}

TEST_F(ItemsListTest, ReplacingTheShownFolderMovesTheFolderBoxToTheNewOne) {
    standard_offer();
    shell_test::TempFolder moved;
    add_source(folder, "Kavro");
    list.options.Set(option::MSPath, folder);
    ASSERT_EQ(list.FItemsFolder, folder);
    list.EdtSrcDirectory = moved.text();
    list.EdtSrcSource = 0;
    // The replaced source is the one on show, so the option must follow it; otherwise it would
    // keep naming a folder that is no longer in the list. The new folder has no list file, so its
    // rows come fresh from the offer.
    ASSERT_TRUE(list.ReplaceSource());
    EXPECT_EQ(list.options.Text(option::MSPath), moved.text());
    EXPECT_EQ(list.FItemsFolder, moved.text());
    EXPECT_EQ(grid_row(1), "EURUSD|||-");
}

TEST_F(ItemsListTest, ChangingTheFolderWithUnsavedTogglesAsks) {
    standard_offer();
    shell_test::TempFolder second;
    add_source(folder, "Kavro");
    add_source(second.text(), "Kavro");
    list.options.Set(option::MSPath, folder);
    list.ItemCellChanged(2, 1, "EURUSD:H1", true);

    boxes.answers = {MessageAnswer::Cancel};
    // The option has already changed when the question is asked, so Cancel has to put the old
    // folder back, with the tick and the unsaved flag untouched.
    list.options.Set(option::MSPath, second.text());
    EXPECT_EQ(list.options.Text(option::MSPath), folder);
    EXPECT_EQ(list.FItemsFolder, folder);
    EXPECT_TRUE(list.FItemsChanged);
    EXPECT_EQ(list.Grid.cell(2, 1), "EURUSD:H1");
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Items list changed. Do you want to save changes?"}));

    boxes.answers = {MessageAnswer::Yes};
    list.options.Set(option::MSPath, second.text());
    EXPECT_EQ(list.FItemsFolder, second.text());
    EXPECT_FALSE(list.FItemsChanged);
    // The changes were saved to the folder they were made in, before the second folder was loaded.
    EXPECT_NE(slurp(root.path() / "IMASTER").find("Active;True"), std::string::npos);
}

TEST_F(ItemsListTest, OnlySavingNeedsAFolderLeavingWithoutSavingAlwaysCloses) {
    standard_offer();
    // No sources and no folder stored: nothing to show.
    list.Show();
    ASSERT_EQ(list.options.Text(option::MSPath), "");
    EXPECT_TRUE(list.CancelClose());
    EXPECT_TRUE(list.CloseQuery());
    EXPECT_TRUE(boxes.boxes.empty());

    // OK cannot save without a folder; the edits stay for the user to finish.
    list.Show();
    list.options.Set(option::Period, std::int64_t{45});
    // Refusing to close keeps the typed 45, so the user can choose a folder and press OK again.
    EXPECT_FALSE(list.OkClose());
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"You must select path to MetaStock data files first."}));
    EXPECT_EQ(list.options.Whole(option::Period), 45);
    // The close box: saving is refused the same way, "No" and Cancel leave without saving.
    boxes.boxes.clear();
    boxes.answers = {MessageAnswer::Yes};
    EXPECT_FALSE(list.CloseQuery());
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Do you want to save changes before exit?",
                                                       "You must select path to MetaStock data files first."}));
    boxes.answers = {MessageAnswer::No};
    EXPECT_TRUE(list.CloseQuery());
    // With no period stored, dropping the edit brings back the default of 30.
    EXPECT_EQ(list.options.Whole(option::Period), 30);
    list.Show();
    list.options.Set(option::Period, std::int64_t{45});
    boxes.boxes.clear();
    EXPECT_TRUE(list.CancelClose());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(list.options.Whole(option::Period), 30);
    // None of the ways out above may have written the period, neither the refused saves nor
    // leaving without saving.
    EXPECT_EQ(reg.Read(shell::kDorvKey, "Period"), std::nullopt);
}

TEST_F(ItemsListTest, ClosingAsksToSave) {
    standard_offer();
    add_source(folder, "Kavro");
    list.options.Set(option::MSPath, folder);
    list.options.Set(option::Period, std::int64_t{45});
    // Show is not called in this test, so the flag that makes closing ask is set by hand.
    list.FAskOnClose = true;
    boxes.answers = {MessageAnswer::Cancel};
    EXPECT_FALSE(list.CloseQuery());
    EXPECT_EQ(list.options.Whole(option::Period), 45);

    boxes.answers = {MessageAnswer::No};
    EXPECT_TRUE(list.CloseQuery());
    EXPECT_EQ(list.options.Whole(option::Period), 30);  // the edits are gone
    EXPECT_EQ(reg.Read(shell::kDorvKey, "Period"), std::nullopt);

    // The No threw the unsaved options away, so both are set again before the closing that saves.
    list.options.Set(option::MSPath, folder);
    list.options.Set(option::Period, std::int64_t{50});
    boxes.answers = {MessageAnswer::Yes};
    EXPECT_TRUE(list.CloseQuery());
    EXPECT_EQ(reg.Read(shell::kDorvKey, "Period"), "50");
    EXPECT_EQ(reg.Read(shell::kDorvKey, "MSPath"), folder);
    EXPECT_TRUE(std::filesystem::exists(root.path() / "IMASTER"));
    EXPECT_FALSE(list.FChanged);
    // One call of each after three attempts to close shows that Cancel and No told the host
    // nothing. The list file is written too, although no item was ticked.
    EXPECT_EQ(host.applied, 1);
    EXPECT_EQ(host.saved, 1);
}

TEST_F(ItemsListTest, WithoutAStoredFolderTheDialogShowsTheFolderOfTheFirstActiveSource) {
    standard_offer();
    shell_test::TempFolder other;
    struct Case {
        const char* name;
        std::vector<std::pair<bool, std::string>> sources;  // Active, Directory
        std::string stored;                                  // MSPath
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"first active", {{false, other.text()}, {true, folder}}, "", folder},
        {"none active: the first", {{false, other.text()}, {false, folder}}, "", other.text()},
        {"a stored folder stays", {{true, folder}}, other.text(), other.text()},
        {"no sources", {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows of an earlier case would otherwise remain: the second case writes two sources and
        // the third just one, so the old row 1 would still be read.
        reg.store.DeleteKey(fw::RegistryRoot::CurrentUser, shell::kSourcesKey);
        reg.Write(shell::kDorvKey, "MSPath", c.stored);
        for (std::size_t i = 0; i < c.sources.size(); ++i) {
            const std::string row = std::string(shell::kSourcesKey) + "\\" + std::to_string(i);
            reg.Write(row, "Active", c.sources[i].first ? "True" : "False");
            reg.Write(row, "Directory", c.sources[i].second);
            reg.Write(row, "Source", "Kavro");
        }
        list.Show();
        EXPECT_EQ(list.options.Text(option::MSPath), c.shown);
        // A name in the box is not enough: when the folder was chosen from the sources, its items
        // must have been loaded too. This applies to the first case.
        if (c.shown == folder) {
            EXPECT_EQ(list.FItemsFolder, folder);
            EXPECT_EQ(grid_row(1), "EURUSD|||-");  // the folder's items are loaded
        }
    }
}

TEST_F(ItemsListTest, EnablingNewsWhileLoggedInAsksToCloseTheConnectionFirst) {
    host.logged_in = true;
    list.options.Set(option::EnableNews, true);
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"You must close you connection to enable news service."}));
    // The box is a notice and does not undo the choice, so the news controls are open although the
    // connection is still up.
    EXPECT_TRUE(list.NewsControlsEnabled());
    boxes.boxes.clear();
    list.options.Set(option::EnableNews, false);
    reg.Write(shell::kDorvKey, "EnableNews", "1");
    // Reading a stored "1" switches news on without the box, even while logged in, because the
    // notice belongs to the user's own change. Switching news off just before gave no box either.
    list.LoadSettings();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(list.NewsControlsEnabled());
}

// The date input dialog as a user answers it: the edit shows the preset, the user types a
// text (or leaves the preset) and presses OK; a refused text keeps the dialog open, and the
// user then cancels.
struct DateDialogUser {
    std::optional<std::string> typed;
    bool cancels = false;
    std::vector<fw::DateTime> presets;
    std::vector<std::string> refusals;
    // The answer is empty both for a cancel and for a refused text, so the caller sees no
    // difference; refusals tells a test which it was. The preset is recorded first, so even a
    // cancelled dialog shows what was offered. With nothing typed, the preset goes through the
    // edit's text and comes back as the answer.
    std::optional<fw::DateTime> operator()(fw::DateTime preset) {
        presets.push_back(preset);
        if (cancels) return std::nullopt;
        const fw::FormatSettings settings = fw::user_format_settings();
        comp::DateTimeText edit(settings);
        edit.UpdateEdit(preset);
        if (typed) edit.Typed(*typed);
        if (std::optional<std::string> refusal = shell::InputDateRefusal(edit.text(), settings)) {
            refusals.push_back(*refusal);
            return std::nullopt;
        }
        return edit.TheDate().value;
    }
};

TEST_F(ItemsListTest, SetDateForSelectedItemsDatesTheTickedCellsOnly) {
    struct Case {
        const char* what;
        // Grid places map to table rows through the periods offered: (2, 1) is EURUSD H1, the
        // second row, and (3, 3) is USDJPY D1, the fifth. GBPUSD fills grid row 2 but has no table
        // rows.
        std::vector<std::pair<int, int>> ticked;  // (col, row) of the grid
        DateDialogUser user;
        std::vector<std::string> dates;           // TblOptionsDir's rows in order
        std::vector<std::string> refusals;
    };
    const std::string epoch = "1/1/1970";
    const std::string chosen = "7/6/2009 12:00:00";
    // Rows: EURUSD M5, EURUSD H1, USDJPY M5, USDJPY H1, USDJPY D1.
    const Case cases[] = {
        {"two ticked cells", {{2, 1}, {3, 3}}, {chosen}, {epoch, chosen, epoch, epoch, chosen}, {}},
        {"OK on the preset (today)", {{1, 1}}, {}, {fw::DateTimeToStr(fw::Date(), fw::user_format_settings()), epoch,
                                                     epoch, epoch, epoch}, {}},
        {"cancelled", {{2, 1}}, {chosen, true}, {epoch, epoch, epoch, epoch, epoch}, {}},
        {"a text that is no date", {{2, 1}}, {std::string("13/45/2009")}, {epoch, epoch, epoch, epoch, epoch},
         {"\"13/45/2009\" is not valid date/time."}},
        {"nothing ticked", {}, {chosen}, {epoch, epoch, epoch, epoch, epoch}, {}},
    };
    standard_offer();
    add_source(folder, "Kavro");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.LoadItems(folder);
        for (auto [col, row] : c.ticked) ASSERT_TRUE(list.ItemCellChanged(col, row, "x", false));
        // Ticking the cells set these flags itself; clearing them leaves the checks below to show
        // what the dating alone does.
        list.FChanged = list.FItemsChanged = false;
        host.dates_set.clear();
        DateDialogUser user = c.user;
        // Passed by reference, so that the presets and refusals land in this object and not in a
        // copy inside the callable.
        list.SetDateForSelected(std::ref(user));
        ASSERT_EQ(user.presets.size(), 1u);
        EXPECT_DOUBLE_EQ(user.presets[0], fw::Date());
        EXPECT_EQ(list_rows(dm.TblOptionsDir, {LoadDate}), c.dates);
        EXPECT_EQ(user.refusals, c.refusals);
        const bool dated = c.dates != std::vector<std::string>(5, epoch);
        EXPECT_EQ(list.FChanged, dated);
        EXPECT_EQ(list.FItemsChanged, dated);
        // The host is told once for each dialog that dated something, not once a cell: the case
        // with two ticked cells also expects a single call.
        EXPECT_EQ(host.dates_set.size(), dated ? 1u : 0u);
        // The next case starts from a fresh list.
        dm.TblOptionsDir.First();
        while (!dm.TblOptionsDir.Eof()) dm.TblOptionsDir.Delete();
    }
}

TEST_F(ItemsListTest, SetDateForTheHighlightedItem) {
    standard_offer();
    add_source(folder, "Kavro");
    list.LoadItems(folder);
    // The preset here is the item's own load date, still the epoch day after a first load, where
    // the dialog for ticked cells offers today. An empty answer changes nothing.
    list.SetDateForHighlighted(2, 1, [](fw::DateTime preset) {
        EXPECT_DOUBLE_EQ(preset, fw::kUnixEpochDay);
        return std::optional<fw::DateTime>();
    });
    EXPECT_FALSE(list.FChanged);
    list.SetDateForHighlighted(2, 1, [](fw::DateTime) { return std::optional<fw::DateTime>(41000); });
    ASSERT_TRUE(list.FindItemRow("EURUSD", "H1"));
    EXPECT_DOUBLE_EQ(dm.TblOptionsDir.FieldByName(LoadDate).AsDateTime(), 41000);
    EXPECT_TRUE(list.FItemsChanged);
    // Column 3 of row 2 is GBPUSD D1, a period not offered and so without a table row. There is
    // nothing to date, and the user gets a message instead.
    list.SetDateForHighlighted(3, 2, [](fw::DateTime) { return std::optional<fw::DateTime>(1); });
    EXPECT_EQ(boxes.texts().back(), "Can't find item description/ Try to select this item first.");
}

}  // namespace
