/*
 * Checks the tables the shell's two data modules set up before any data arrives. The local module
 * must start with open, empty tables of known fields and must keep long item names whole. The
 * server module must leave some tables without fields, give the bar tables their fixed ones, and
 * register its definitions with the connection it was built on. No server is contacted.
 */
#include "shell/data_modules.h"

#include <gtest/gtest.h>

#include "components/zyr_sck.h"

namespace {

// Lists the field names in index order, so the comparisons below check the order of the fields as
// well as their names.
std::vector<std::string> names(const fw::DataSet& d) {
    std::vector<std::string> out;
    for (int i = 0; i < d.FieldCount(); ++i) out.push_back(d.Fields(i).FieldName());
    return out;
}

TEST(DataModules, EveryShellTableIsOpenAndEmptyAtTheStart) {
    shell::TDm dm;
    for (comp::TQelMemoryData* t :
         {&dm.TblOptions, &dm.TblAlarms, &dm.TblAlarmsCheck, &dm.TblMinMax, &dm.TblItems, &dm.TblTempDataSave,
          &dm.TblAllTempData, &dm.TblSources, &dm.TblOptionsDir, &dm.TblItemsTmp, &dm.TblIntervalsTmp,
          &dm.TblTempDataSend}) {
        EXPECT_TRUE(t->Active());
        EXPECT_EQ(t->RecordCount(), 0);
        EXPECT_GT(t->FieldCount(), 0);
    }
    EXPECT_EQ(dm.FSortField, "Name");
    EXPECT_EQ(dm.FSortOrder, 1);
    EXPECT_TRUE(dm.FSourcesLinked);
    const std::vector<std::string> list{"Name",     "Period",   "Active", "Symbol",  "LoadDate",
                                        "Reserved", "PeriodStr", "IsNew", "IsExpired"};
    EXPECT_EQ(names(dm.TblOptionsDir), list);
    // TblOptions is expected to hold the fields of TblOptionsDir in the same order, with Directory
    // added last; a field added to one table alone fails here.
    auto with_dir = list;
    with_dir.push_back("Directory");
    EXPECT_EQ(names(dm.TblOptions), with_dir);
    EXPECT_EQ(names(dm.TblSources), (std::vector<std::string>{"Active", "Directory", "Source"}));
    EXPECT_EQ(names(dm.TblMinMax), (std::vector<std::string>{"Item", "Min", "Max", "Digits", "Volume", "Time"}));
    EXPECT_EQ(names(dm.TblAlarmsCheck).back(), "Counter");
}

// Instruments that share a long prefix stay apart in every table that holds an item.
TEST(DataModules, ItemNamesAreKeptWhole) {
    shell::TDm dm;
    // The names share their first seven characters, "EURUSD_". If a field cut them to that length,
    // both records would hold the same text and Locate would stop at record 1 instead of 2.
    const std::string a = "EURUSD_MAR2005", b = "EURUSD_JUN2005";
    struct Table {
        comp::TQelMemoryData& data;
        const char* field;
    };
    // Each Table is copied by the loop but holds a reference, so the records go into the module's
    // own tables.
    for (Table t : {Table{dm.TblAlarms, "Item"}, Table{dm.TblAlarmsCheck, "Item"}, Table{dm.TblMinMax, "Item"},
                    Table{dm.TblOptions, "Name"}, Table{dm.TblOptionsDir, "Name"}, Table{dm.TblItems, "Name"},
                    Table{dm.TblItemsTmp, "Name"}}) {
        for (const std::string& name : {a, b}) {
            t.data.Append();
            t.data.FieldByName(t.field).SetAsString(name);
            t.data.Post();
        }
        // Must succeed before the next checks, which read the record that Locate moved to.
        ASSERT_TRUE(t.data.Locate(t.field, {fw::FieldValue(b)}));
        EXPECT_EQ(t.data.RecNo(), 2) << t.field;
        EXPECT_EQ(t.data.FieldByName(t.field).AsString(), b);
    }
}

TEST(DataModules, ServerTablesWaitForTheirStructureAndAreBoundToTheConnection) {
    fw::MainThreadQueue queue;
    // Declared before the module that is given its address, so it outlives the module.
    comp::TZYRSck sck(queue);
    shell::TrDm rdm(&sck);
    EXPECT_EQ(rdm.TblQuotes.FieldCount(), 0);
    EXPECT_EQ(rdm.TblItems.FieldCount(), 0);
    EXPECT_EQ(rdm.TblSnap.FieldCount(), 0);
    EXPECT_EQ(rdm.TblSnap.RecordCount(), 0);
    const std::vector<std::string> bars{"_Id_", "StaTS", "Opn", "High", "Low", "Cls", "Vol"};
    EXPECT_EQ(names(rdm.TblData), bars);
    EXPECT_EQ(names(rdm.TblFullData), bars);
    EXPECT_EQ(rdm.TblData.FieldByName("StaTS").DataType(), fw::FieldType::ftDateTime);
    EXPECT_EQ(rdm.TblData.FieldByName("Vol").Size(), 10);

    // Each name goes with its expected IgnoreLoadCheck; only News and Snap have it set. The rows
    // must follow the order in which Definitions returns them.
    const std::vector<std::pair<const char*, bool>> tables = {
        {"ItemsBars", false}, {"ClientOptions", false}, {"Items", false},         {"StdIntervals", false},
        {"UserQuotes", false}, {"Time", false},         {"News", true},           {"FullItemsBars", false},
        {"IntervalsForItem", false}, {"Snap", true}};
    const auto defs = rdm.Definitions();
    // Stops the test on a different count, since the loop uses one index for both lists.
    ASSERT_EQ(defs.size(), tables.size());
    for (std::size_t i = 0; i < defs.size(); ++i) {
        SCOPED_TRACE(tables[i].first);
        EXPECT_EQ(defs[i]->TableName, tables[i].first);
        EXPECT_EQ(defs[i]->IgnoreLoadCheck, tables[i].second);
        EXPECT_TRUE(defs[i]->NotCreateControls);
        EXPECT_EQ(defs[i]->TableID, -1);
        EXPECT_EQ(defs[i]->StringSize, 255);
        // Compares pointers: the connection must find the module's own definition under that name,
        // not merely one that looks equal.
        EXPECT_EQ(sck.Side.FindTable(tables[i].first), defs[i]);
    }
    EXPECT_EQ(rdm.DefQuotes.DataSet(), &rdm.TblQuotes);
}

}  // namespace
