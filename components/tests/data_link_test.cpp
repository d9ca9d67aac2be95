// Data sources and links over an in-memory data set: what a control hears and when it
// may edit.
#include "fw/data_link.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/memory_data.h"
#include "fw/convert_error.h"

using fw::FieldType;

namespace {

// Wires one control's side of the link to a two-record set and counts what it hears. The members
// are destroyed in reverse order, so the link goes before the source and the source before the
// data.
struct Linked : testing::Test {
    comp::TQelMemoryData data;
    fw::DataSource source{&data};
    fw::FieldDataLink link;
    int data_changes = 0, editing_changes = 0, active_changes = 0;
    std::string shown;  // what a control bound to the link would show

    void SetUp() override {
        data.SetFieldDefs({{"Item", FieldType::ftString, 20}, {"Bid", FieldType::ftFloat}});
        data.Open();
        for (const char* item : {"EURUSD", "GBPUSD"}) {
            data.Append();
            data.FieldByName("Item").SetAsString(item);
            data.Post();
        }
        // Appending leaves the cursor on the last record, and the tests expect to start on EURUSD.
        data.First();
        link.OnDataChange = [this] {
            ++data_changes;
            // The field is null when the link has none to offer, as after the set closes, and the
            // control then shows an empty text.
            fw::Field* f = link.GetField();
            shown = f ? f->AsString() : "";
        };
        link.OnEditingChange = [this] { ++editing_changes; };
        link.OnActiveChange = [this] { ++active_changes; };
        link.SetFieldName("Item");
        // Attached last, once the handlers and the field name are in place, so that the change
        // raised by attaching already fills shown with "EURUSD".
        link.SetDataSource(&source);
    }
};

}  // namespace

TEST_F(Linked, FollowsTheCurrentRecordAndTheSetsState) {
    EXPECT_EQ(shown, "EURUSD");
    data.Next();
    EXPECT_EQ(shown, "GBPUSD");
    EXPECT_TRUE(link.Edit());
    EXPECT_EQ(editing_changes, 1);
    data.FieldByName("Item").SetAsString("USDCHF");
    EXPECT_EQ(shown, "USDCHF");
    // A change of another field leaves the control's typing alone.
    link.SetModified();
    // Counted after the edits above, so the check isolates the write to Bid. If that write reached
    // the link, the control would reload and lose what the user is typing.
    int before = data_changes;
    data.FieldByName("Bid").SetAsFloat(1.5);
    EXPECT_EQ(data_changes, before);
    EXPECT_TRUE(link.Modified());
    // Cancel ends the edit, which is the second editing change after the one from Edit, reloads
    // the stored GBPUSD and drops the modified flag.
    data.Cancel();
    EXPECT_EQ(editing_changes, 2);
    EXPECT_EQ(shown, "GBPUSD");
    EXPECT_FALSE(link.Modified());
    data.Close();
    EXPECT_EQ(shown, "");
    // A lower bound: at least one change for attaching to the open set and one for closing it.
    EXPECT_GE(active_changes, 2);
}

TEST_F(Linked, EditIsRefusedWhenTheLinkTheFieldOrTheSourceForbidsIt) {
    struct Case {
        bool link_read_only, field_read_only, auto_edit;
        bool edits;
    } cases[] = {
        {false, false, true, true}, {true, false, true, false}, {false, true, true, false}, {false, false, false, false},
    };
    for (const Case& c : cases) {
        link.ReadOnly = c.link_read_only;
        data.FieldByName("Item").ReadOnly = c.field_read_only;
        source.AutoEdit = c.auto_edit;
        // CanModify ignores AutoEdit: in the last row it is true although Edit is refused, because
        // only the source keeps the set from entering edit state by itself.
        EXPECT_EQ(link.CanModify(), !c.link_read_only && !c.field_read_only);
        EXPECT_EQ(link.Edit(), c.edits);
        EXPECT_EQ(data.State(), c.edits ? fw::DataSetState::Edit : fw::DataSetState::Browse);
        // Brings the set back to browse state so that the next row does not start inside an edit.
        data.Cancel();
    }
    // An edit the set's own event refuses is a refusal, not an exception.
    link.ReadOnly = false;
    data.FieldByName("Item").ReadOnly = false;
    source.AutoEdit = true;
    data.BeforeEdit = [](fw::DataSet&) { throw fw::DataSetError("refused"); };
    EXPECT_FALSE(link.Edit());
    EXPECT_EQ(data.State(), fw::DataSetState::Browse);
    // A link to a field the set lacks may not edit either.
    data.BeforeEdit = nullptr;
    link.SetFieldName("Missing");
    EXPECT_FALSE(link.Edit());
}

TEST_F(Linked, UpdateRecordWritesOnlyAModifiedControl) {
    int writes = 0;
    link.OnUpdateData = [&] {
        ++writes;
        link.GetField()->SetAsString("typed");
    };
    ASSERT_TRUE(link.Edit());
    // The link is in edit state but not modified, so the handler must not run. After SetModified
    // the same call runs it once and clears the flag.
    link.UpdateRecord();
    EXPECT_EQ(writes, 0);
    link.SetModified();
    link.UpdateRecord();
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(link.Modified());
    data.Post();
    EXPECT_EQ(data.FieldByName("Item").AsString(), "typed");
}

// A control's text that is not in the field yet is written before the record leaves
// edit state, whatever ends it; only Cancel drops it.
TEST_F(Linked, APendingValueIsWrittenBeforeThePostThatAMoveOrPostMakes) {
    struct Case {
        const char* name;
        std::function<void(fw::DataSet&)> end_edit;
        const char* stored;  // the first record's item afterwards
        int recno;
    } cases[] = {
        {"Post", [](fw::DataSet& d) { d.Post(); }, "typed", 1},
        {"Next", [](fw::DataSet& d) { d.Next(); }, "typed", 2},
        {"CheckBrowseMode", [](fw::DataSet& d) { d.CheckBrowseMode(); }, "typed", 1},
        {"Cancel", [](fw::DataSet& d) { d.Cancel(); }, "EURUSD", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one data set, and an earlier one may have stored "typed" or moved to
        // record 2. Going back and posting EURUSD gives each case the same start, which the Cancel
        // case needs to show that the old text survives.
        data.First();
        data.Edit();
        data.FieldByName("Item").SetAsString("EURUSD");
        data.Post();
        link.OnUpdateData = [&] { link.GetField()->SetAsString("typed"); };
        ASSERT_TRUE(link.Edit());
        link.SetModified();  // typed, not written: the set itself is unmodified
        c.end_edit(data);
        EXPECT_EQ(data.State(), fw::DataSetState::Browse);
        EXPECT_EQ(data.RecNo(), c.recno);
        EXPECT_FALSE(link.Modified());
        // ValueAt counts records and fields from 0 while RecNo counts from 1. It reads the first
        // record even after Next has moved the cursor to the second.
        EXPECT_EQ(data.ValueAt(0, 0), fw::FieldValue(std::string(c.stored)));
    }
}

TEST_F(Linked, ARefusedPendingValueAbandonsThePostAndTheMove) {
    std::vector<std::string> reported;
    link.OnUpdateData = [&] { throw fw::ConvertError("'abc' is not a valid floating point value"); };
    link.OnUpdateFailed = [&](const std::exception& e) { reported.push_back(e.what()); };
    ASSERT_TRUE(link.Edit());
    // A change that is already in the record, unlike the control's own text. It must survive the
    // three failed attempts below.
    data.FieldByName("Item").SetAsString("USDJPY");
    link.SetModified();
    // Each attempt asks the link for its value again. The failure goes to OnUpdateFailed and also
    // reaches the caller as an exception, so three attempts give three reports.
    EXPECT_THROW(data.Post(), fw::ConvertError);
    EXPECT_THROW(data.Next(), fw::ConvertError);
    EXPECT_THROW(data.CheckBrowseMode(), fw::ConvertError);
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_EQ(reported[0], "'abc' is not a valid floating point value");
    EXPECT_EQ(data.State(), fw::DataSetState::Edit);
    EXPECT_EQ(data.RecNo(), 1);
    EXPECT_TRUE(link.Modified());
    // Had the refused Next moved on, the pending edit could have landed in the second record.
    EXPECT_EQ(data.ValueAt(1, 0), fw::FieldValue(std::string("GBPUSD")));
    // The edit goes on: the other change is kept, and once the control's value is
    // accepted the move posts both.
    EXPECT_EQ(data.FieldByName("Item").AsString(), "USDJPY");
    // The link is still modified, so Next calls this handler first; Bid joins the waiting USDJPY
    // in one post, and then the cursor moves to record 2.
    link.OnUpdateData = [&] { data.FieldByName("Bid").SetAsFloat(1.25); };
    data.Next();
    EXPECT_EQ(data.RecNo(), 2);
    EXPECT_EQ(data.ValueAt(0, 0), fw::FieldValue(std::string("USDJPY")));
    EXPECT_EQ(data.ValueAt(0, 1), fw::FieldValue(1.25));
}

TEST_F(Linked, MovesWithTheSourceAndOutlivesIt) {
    comp::TQelMemoryData other;
    other.SetFieldDefs({{"Item", FieldType::ftString, 20}});
    other.Open();
    other.Append();
    other.FieldByName("Item").SetAsString("GOLD");
    other.Post();
    source.SetDataSet(&other);
    EXPECT_EQ(shown, "GOLD");
    // This also puts the old set on GBPUSD, which is what the temporary source shows further down.
    data.Next();  // the old set is no longer heard
    EXPECT_EQ(shown, "GOLD");
    {
        // The source lives only in this block, so it is destroyed while the link is still
        // attached. The link must end up detached instead of keeping a dangling pointer.
        auto temporary = std::make_unique<fw::DataSource>(&data);
        link.SetDataSource(temporary.get());
        EXPECT_EQ(shown, "GBPUSD");
    }
    EXPECT_EQ(link.GetDataSource(), nullptr);
    EXPECT_FALSE(link.Active());
    data.First();  // must not reach the link through the destroyed source
    // The set is on EURUSD now, so the unchanged text shows that the move was not heard.
    EXPECT_EQ(shown, "GBPUSD");
}

TEST(DataSetRecords, ReadWithoutMovingTheCursor) {
    comp::TQelMemoryData data;
    data.SetFieldDefs({{"Item", FieldType::ftString, 20}});
    data.Open();
    for (const char* item : {"a", "b"}) {
        data.Append();
        data.FieldByName("Item").SetAsString(item);
        data.Post();
    }
    data.First();
    data.Edit();
    data.FieldByName("Item").SetAsString("edited");
    // Record 0 is being edited, and ValueAt returns the unposted text.
    EXPECT_EQ(std::get<std::string>(data.ValueAt(0, 0)), "edited");
    EXPECT_EQ(std::get<std::string>(data.ValueAt(1, 0)), "b");
    // A record or a field beyond the end gives an empty value, not an exception.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(data.ValueAt(2, 0)));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(data.ValueAt(0, 5)));
    data.Cancel();
    fw::Bookmark second = data.BookmarkAt(1);
    EXPECT_EQ(data.BookmarkPosition(second), 1);
    EXPECT_FALSE(data.BookmarkAt(2).has_value());
    // Record number 2 is position 1, the record the bookmark was taken from. Once it is deleted
    // the bookmark resolves to -1 and the cursor falls back to the record that is left.
    data.SetRecNo(2);
    data.Delete();
    EXPECT_EQ(data.BookmarkPosition(second), -1);
    EXPECT_EQ(data.RecNo(), 1);
}
