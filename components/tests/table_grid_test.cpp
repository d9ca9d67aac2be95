// A table definition with a grid: the columns its structure gives, column fitting, the
// position kept across server changes, posting through the grid's pick lists, clean-up,
// the date editors and the sort order marks. The grid is a fake that behaves like the
// data grid: it shows a window of rows that follows the data set's current record.
#include <gtest/gtest.h>

#include <algorithm>

#include "components/table_def.h"
#include "table_fixture.h"
#include "zyr/byteorder.h"

namespace {

using namespace tabletest;
using comp::TableGridColumn;

// Keeps plain fields for what a test sets or inspects and counts the calls that would only redraw.
// The one piece of real behaviour is the window of rows, which the position tests depend on.
class FakeGrid : public comp::TableGrid {
public:
    // The data set is held by reference and must exist whenever a row is asked for. The optional
    // events list has to outlive the grid, since the destructor writes to it too.
    explicit FakeGrid(comp::TQelMemoryData& data, std::vector<std::string>* events = nullptr)
        : data_(data), events_(events) {}
    ~FakeGrid() override { note("grid freed"); }

    struct Editor {
        comp::TableDateEditorSpec spec;
        std::function<void(char&)> key_press;
        bool visible = false;
    };
    std::vector<TableGridColumn> columns;
    bool read_only = false, visible = true, owner_visible = true, data_grid = true, can_hold = true;
    bool editor_focused = false;
    int left_col = 1, current_col = 1, visible_rows = 5;
    // The record number shown in the first row, counted from 1. It is mutable because asking for
    // the current row, a const call, may first have to scroll.
    mutable int top = 1;
    std::vector<bool> refinished;  // the force argument of each Refinish
    int last_row = -1, repaints = 0, refresh_controls = 0, hide_data_control = 0;
    std::vector<Editor> editors;
    std::vector<std::intptr_t> destroyed_tags;

    std::vector<TableGridColumn> Columns() const override { return columns; }
    void SetColumns(std::vector<TableGridColumn> c) override { columns = std::move(c); }
    // Uses at(), so a column index out of range throws and fails the test instead of writing past
    // the vector.
    void SetColumnWidth(int column, int width) override { columns.at(static_cast<size_t>(column)).Width = width; }
    bool ReadOnly() const override { return read_only; }
    bool Visible() const override { return visible; }
    void SetVisible(bool v) override { visible = v; }
    bool OwnerVisible() const override { return owner_visible; }
    // Seven units for each byte, independent of fonts and screen, so the expected widths can be
    // worked out by hand.
    int TextWidth(const std::string& text) const override { return 7 * static_cast<int>(text.size()); }
    int LeftCol() const override { return left_col; }
    void SetLeftCol(int c) override { left_col = c; }
    int CurrentColumn() const override { return current_col; }
    void SetCurrentColumn(int c) override { current_col = c; }
    // Scrolls first, so the answer lies within the visible rows. With record 8 current and top at
    // 6 it is 8 - 6 + 1 = 3, counted from 1.
    int CurrentRow() const override {
        follow();
        return data_.RecNo() - top + 1;
    }
    int VisibleRowCount() const override { return visible_rows; }
    void FollowCurrentRecord() override { follow(); }
    void DetachDataSource() override { note("detached"); }
    bool IsDataGrid() const override { return data_grid; }
    void Refinish(bool force) override { refinished.push_back(force); }
    void SetLastRow(int row) override { last_row = row; }
    void Repaint() override { ++repaints; }
    void RefreshControls() override { ++refresh_controls; }
    void HideDataControl() override { ++hide_data_control; }
    bool InPlaceEditorFocused() const override { return editor_focused; }
    bool CanHoldEditors() const override { return can_hold; }
    void CreateDateEditor(const comp::TableDateEditorSpec& spec, std::function<void(char&)> key_press) override {
        editors.push_back({spec, std::move(key_press)});
    }
    // Removes the editors carrying this tag and leaves others alone. The tag is recorded even when
    // nothing matches, so tests can tell that the call was made.
    void DestroyDateEditors(std::intptr_t tag) override {
        note("editors destroyed");
        destroyed_tags.push_back(tag);
        std::erase_if(editors, [&](const Editor& e) { return e.spec.Tag == tag; });
    }
    bool HasVisibleDateEditor() const override {
        return std::any_of(editors.begin(), editors.end(), [](const Editor& e) { return e.visible; });
    }

    // Like a grid's window of rows: scrolled as little as needed to show the current record.
    void follow() const {
        const int r = data_.RecNo();
        // A record above the window becomes its first row and one below becomes its last. With
        // five rows from 6 to 10, record 4 gives top 4, record 12 gives top 12 - 5 + 1 = 8, and
        // record 9 moves nothing.
        if (r < top) top = r;
        if (r > top + visible_rows - 1) top = r - visible_rows + 1;
    }
    std::vector<std::string> captions() const {
        std::vector<std::string> out;
        for (const auto& c : columns) out.push_back(c.Caption);
        return out;
    }
    std::vector<bool> bold() const {
        std::vector<bool> out;
        for (const auto& c : columns) out.push_back(c.TitleBold);
        return out;
    }

private:
    // Does nothing without an events list, which is the case for the fixture's own grid; only the
    // clean-up order test passes one.
    void note(const char* what) {
        if (events_ != nullptr) events_->push_back(what);
    }
    comp::TQelMemoryData& data_;
    std::vector<std::string>* events_;
};

// The table is declared last and so destroyed first, while the grid, data set and connection it
// points to still exist. The grid comes after the data set it refers to for the same reason.
struct GridTable : testing::Test {
    FakeConnection connection;
    comp::TQelMemoryData data;
    FakeGrid grid{data};
    std::unique_ptr<comp::TZYRTableDef> table = std::make_unique<comp::TZYRTableDef>();
    void SetUp() override {
        table->TableName = "Quotes";
        // The same id that the fixture's packet builders use.
        table->TableID = 5;
        table->SetDataSet(&data);
        table->SetGrid(&grid);
        table->RegisterInSocket(&connection);
    }
    // Returns what CreateStructure returns. On success the tests expect the number of fields
    // including "_Id_", so one more than the columns passed in.
    int describe(const std::vector<Column>& columns) {
        auto s = structure(columns);
        return table->CreateStructure(s.data(), static_cast<int>(s.size()), zyr_byte_order());
    }
    // Sends one record through the single-record path, whereas add_block uses the group path. The
    // difference matters to the column tests, as the block widens columns and a single record with
    // its position kept does not.
    void add(std::uint32_t id, std::vector<Value> values, bool keep_position = true) {
        auto bytes = record_values(item(id, values));
        table->AddRecord(static_cast<std::int32_t>(id), bytes.data(), static_cast<int>(bytes.size()), false, false,
                         keep_position, zyr_byte_order());
    }
    void add_block(const std::vector<std::pair<std::uint32_t, std::vector<Value>>>& records) {
        // The items must stay alive until group_records has built its bytes, as the packet builder
        // gets pointers to them.
        std::vector<Item> items;
        for (const auto& [id, values] : records) items.push_back(item(id, values));
        int count = 0;
        auto bytes = group_records(items, &count);
        ASSERT_TRUE(table->AddRecords(count, bytes.data(), static_cast<int>(bytes.size()), zyr_byte_order()));
    }
    // The "_Id_" of each record in the data set's order.
    std::string ids() {
        std::string out;
        // Reads by absolute index rather than by moving through the data set, so the current
        // record, which many tests check next, stays where it was.
        for (int i = 0; i < data.RecordCount(); ++i) out += (i ? "," : "") + data.AbsoluteGetFieldValue(i, data.Fields(0));
        return out;
    }
    std::int64_t current_id() { return data.Fields(0).AsInteger(); }
};

// ---- columns ----------------------------------------------------------------------

TEST_F(GridTable, StructureGivesOneColumnPerFieldAfterAHiddenId) {
    connection.log.clear();
    // Four described columns give five fields. The flags differ on purpose: 0x20 yields the hidden
    // column and 0x10 the read-only one in the table of expectations below.
    ASSERT_EQ(describe({{5, "Qty", 0x02, "Quantity"},
                        {11, "Note", 0x20, "Hidden note"},
                        {11, "Side", 0x10, "", ZYRTYPE_STRING, {{1, "Buy"}, {2, "Sell"}}},
                        {7, "Price", 0x03}}),
              5);
    ASSERT_EQ(grid.columns.size(), 5u);
    const TableGridColumn& id = grid.columns[0];
    EXPECT_EQ(id.FieldName, "_Id_");
    EXPECT_FALSE(id.Visible);
    struct Expected {
        const char* field;
        const char* caption;
        bool visible;
        int alignment;
        bool read_only;
    } expected[] = {{"Qty", "Quantity", true, 1, false},
                    {"Note", "Hidden note", false, 0, false},
                    {"Side", "Side", true, 0, true},
                    {"Price", "Price", true, 2, false}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].field);
        // Shifted by one because column 0 is the hidden id, so a field's index and its column's
        // index agree, which the ColumnIndex check relies on.
        const TableGridColumn& c = grid.columns[static_cast<size_t>(i) + 1];
        EXPECT_EQ(c.FieldName, expected[i].field);
        EXPECT_EQ(c.Caption, expected[i].caption);
        EXPECT_EQ(c.Width, 40);
        EXPECT_EQ(c.Visible, expected[i].visible);
        EXPECT_EQ(c.Alignment, expected[i].alignment);
        EXPECT_EQ(c.ReadOnly, expected[i].read_only);
        EXPECT_EQ(table->GetFieldDef(i + 1)->ColumnIndex, i + 1);
    }
    EXPECT_EQ(grid.columns[3].PickList, (std::vector<std::string>{"Buy", "Sell"}));
    EXPECT_FALSE(grid.columns[3].NoButton);
    EXPECT_TRUE(grid.columns[3].PickListOnly);  // its editor chooses a label
    EXPECT_TRUE(grid.columns[1].PickList.empty());
    EXPECT_FALSE(grid.columns[1].PickListOnly);
    EXPECT_TRUE(table->HasVisibleColumns);

    // Described again: the columns are replaced, not added to.
    ASSERT_EQ(describe({{5, "Qty"}}), 2);
    // Appending instead of replacing would have left seven columns here, the earlier five plus
    // two.
    EXPECT_EQ(grid.columns.size(), 2u);
}

TEST_F(GridTable, EnumerationOfAReadOnlyGridHasNoButton) {
    grid.read_only = true;
    ASSERT_EQ(describe({{11, "Side", 0, "", ZYRTYPE_STRING, {{1, "Buy"}, {2, "Sell"}}}}), 2);
    // The labels are still handed to the column so that it can show them; just the button that
    // opens the list is withheld, since nothing can be chosen.
    EXPECT_TRUE(grid.columns[1].NoButton);
    EXPECT_EQ(grid.columns[1].PickList, (std::vector<std::string>{"Buy", "Sell"}));
}

TEST_F(GridTable, HideGridShowsTheGridOnlyWithVisibleColumnsAndAutomaticRequests) {
    // Overrides a single answer of the fake connection. It lives inside the test body, so the
    // table must be moved off it before the body ends.
    struct AutoItems : FakeConnection {
        bool automatic = true;
        bool AutoRequestItems() const override { return automatic; }
    } requesting;
    table->RegisterInSocket(&requesting);
    struct Case {
        bool hide_grid, automatic;
        int flags;
        bool visible;
    } cases[] = {
        {true, true, 0, true},    {true, false, 0, false}, {true, true, 0x20, false},
        {false, false, 0x20, true},  // without HideGrid the grid is left as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hide_grid << c.automatic << c.flags);
        // Starts each case without a structure. Clean-up may itself hide the grid when HideGrid is
        // left on from the case before, so visible is set back to true after it and not before.
        table->Cleanup();
        grid.visible = true;
        table->HideGrid = c.hide_grid;
        requesting.automatic = c.automatic;
        ASSERT_EQ(describe({{5, "Qty", c.flags}}), 2);
        // Follows the flags alone: in the second case the column counts as visible although the
        // grid is hidden for want of automatic requests.
        EXPECT_EQ(table->HasVisibleColumns, c.flags == 0);
        EXPECT_EQ(grid.visible, c.visible);
    }
    // Clean-up takes the columns away, so with HideGrid on the grid has to disappear along with
    // them.
    table->HideGrid = true;
    grid.visible = true;
    table->Cleanup();
    EXPECT_FALSE(grid.visible);
    // The local connection is destroyed at the end of this body, before the fixture's table is.
    // Registering the fixture's connection again keeps the table from holding a dangling pointer.
    table->RegisterInSocket(&connection);
}

TEST_F(GridTable, BlocksWidenColumnsToTheirTextsUpTo200) {
    // Column 0 is the id, so A to D are columns 1 to 4 and the blob is column 5. Each starts at
    // the default width of 40.
    ASSERT_EQ(describe({{11, "A"}, {11, "B"}, {11, "C"}, {11, "D"}, {13, "Blob"}}), 6);
    grid.columns[4].Width = 250;  // wider than fitting makes: kept
    grid.columns[3].Width = 0;    // a column of no width stays so
    const std::string long_text(40, 'x');
    Value blob(ZYRTYPE_BINARY);
    // A binary value is passed as a 16-bit length followed by its bytes, here 2 + 40 = 42 bytes in
    // all. Were blobs measured like texts, these 40 bytes would widen the column, which the check
    // on column 5 rules out.
    std::vector<std::uint8_t> counted(2 + long_text.size());
    const auto length = static_cast<std::uint16_t>(long_text.size());
    std::memcpy(counted.data(), &length, 2);
    std::memcpy(counted.data() + 2, long_text.data(), long_text.size());
    zyr_val_set_binary(&blob.v, counted.data());
    add_block({{1, {text_value("abc"), text_value("abcdefghij"), text_value(long_text.c_str()),
                    text_value(long_text.c_str()), blob}}});
    EXPECT_EQ(grid.columns[1].Width, 40);   // 3 * 7 + 10 fits in 40
    EXPECT_EQ(grid.columns[2].Width, 80);   // 10 * 7 + 10
    EXPECT_EQ(grid.columns[3].Width, 0);
    EXPECT_EQ(grid.columns[4].Width, 250);
    EXPECT_EQ(grid.columns[5].Width, 40);   // blobs are not measured
    // Given a width again, the column that was skipped at zero takes part in fitting with the next
    // block.
    grid.columns[3].Width = 40;
    add_block({{2, {text_value(""), text_value(""), text_value(long_text.c_str()), text_value(""), blob}}});
    EXPECT_EQ(grid.columns[2].Width, 80);   // a shorter text never narrows
    EXPECT_EQ(grid.columns[3].Width, 200);  // 290 wanted
    // After a block the table tells the grid which record is current, and repaints once: two
    // blocks, two repaints.
    EXPECT_EQ(grid.last_row, data.RecNo());
    EXPECT_EQ(grid.repaints, 2);

    // A single change applied with the position kept does not fit columns.
    add(3, {text_value(long_text.c_str()), text_value(""), text_value(""), text_value(""), blob});
    EXPECT_EQ(grid.columns[1].Width, 40);
}

// ---- position kept across server changes -------------------------------------------

struct GridPosition : GridTable {
    void SetUp() override {
        GridTable::SetUp();
        ASSERT_EQ(describe({{5, "Qty"}, {11, "A"}, {11, "B"}, {11, "C"}}), 5);
        std::vector<std::pair<std::uint32_t, std::vector<Value>>> records;
        // Quantities equal the ids and the ids run without gaps, so record number, id and quantity
        // are the same number for each record until something is deleted.
        for (std::uint32_t id = 1; id <= 20; ++id)
            records.push_back({id, {int_value(5, id), text_value("a"), text_value("b"), text_value("c")}});
        add_block(records);
        // Record 8 on screen row 3 of the rows 6 to 10.
        grid.top = 6;
        ASSERT_TRUE(table->FindRecordByID(8));
        ASSERT_EQ(grid.CurrentRow(), 3);
    }
};

TEST_F(GridPosition, ScrollGridShowsTheSameRecordOtherRowsDownOrUp) {
    struct Case {
        int rows, row;
    } cases[] = {{2, 1}, {-2, 5}, {0, 3}, {1, 2}};
    // Scrolling by 2 moves top from 6 to 8 and record 8 to row 8 - 8 + 1 = 1; by -2, top becomes 4
    // and the row 5. These are the first and last rows, the furthest it can go while the record
    // stays in view.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        grid.top = 6;
        ASSERT_TRUE(table->FindRecordByID(8));
        table->ScrollGrid(c.rows);
        EXPECT_EQ(current_id(), 8);
        EXPECT_EQ(grid.CurrentRow(), c.row);
    }
}

// In the first case ids 1 and 2 go and record 8 becomes the sixth; to stay on row 3, top must drop
// from 6 to 4. In the second, ids 5 and 6 go and it becomes the fourth; top stays at 4, so the
// record slides to row 1.
TEST_F(GridPosition, KeepPositionHoldsTheScreenRowWhenRecordsAboveGo) {
    struct Case {
        bool keep;
        int from, to, row;
    } cases[] = {{true, 1, 2, 3}, {false, 5, 6, 1}};  // two records above record 8 go
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep);
        ASSERT_TRUE(table->FindRecordByID(8));
        // Computed from the record number because the first case has already removed two records:
        // record 8 is then number 6 and top becomes 4.
        grid.top = data.RecNo() - 2;
        ASSERT_EQ(grid.CurrentRow(), 3);
        table->KeepPosition = c.keep;
        table->DeleteRecord(c.from, c.to, true);
        EXPECT_EQ(current_id(), 8);
        EXPECT_EQ(grid.CurrentRow(), c.row);
    }
}

TEST_F(GridPosition, ChangesKeepTheFirstColumnInViewAndBringTheCurrentColumnToIt) {
    grid.left_col = 3;
    grid.current_col = 1;
    auto bytes = record_values(item(9, {int_value(5, 99), text_value("x"), text_value("y"), text_value("z")}));
    // Id 9 exists already, so this changes a record other than the current one. Neither the record
    // nor the first column in view may move, while the current column, out of view at 1, is
    // brought to 3.
    ASSERT_GT(table->AddRecord(9, bytes.data(), static_cast<int>(bytes.size()), true, false, true, zyr_byte_order()),
              0);
    EXPECT_EQ(table->SavedLeftCol, 3);
    EXPECT_EQ(grid.current_col, 3);
    EXPECT_EQ(grid.left_col, 3);
    EXPECT_EQ(current_id(), 8);

    grid.left_col = 2;
    // With 0 for both ends the range covers all records. The first visible column is saved here
    // too, although no record remains.
    table->DeleteRecord(0, 0, true);
    EXPECT_EQ(table->SavedLeftCol, 2);
    // Exactly one entry, so the change to record 9 above did not refresh the grid in this way.
    EXPECT_EQ(grid.refinished, (std::vector<bool>{true}));  // emptying refreshes the grid
}

TEST_F(GridPosition, FastChangesRepaintAShownDataGridOnlyNearTheCurrentRecord) {
    auto bytes = record_values(item(9, {int_value(5, 99), text_value("x"), text_value("y"), text_value("z")}));
    // Clears the list first, so each check sees the repaint of its own call and not that of an
    // earlier one.
    auto fast = [&](std::int32_t id) {
        grid.refinished.clear();
        table->FastModifyRecord(id, bytes.data(), static_cast<int>(bytes.size()), false, zyr_byte_order());
    };
    fast(9);  // one row from record 8
    EXPECT_EQ(grid.refinished, (std::vector<bool>{false}));
    fast(20);  // twelve rows away
    EXPECT_TRUE(grid.refinished.empty());
    // The record out of sight is changed all the same; only its repaint is saved. Index 19 is
    // record 20, counted from zero.
    EXPECT_EQ(data.AbsoluteGetFieldValue(19, data.Fields(1)), "99");
    // Record 9 was repainted above, so the missing repaint here comes from the hidden owner and
    // not from the distance.
    grid.owner_visible = false;
    fast(9);
    EXPECT_TRUE(grid.refinished.empty());
}

// ---- posting through the pick list -------------------------------------------------

TEST_F(GridTable, PostingLooksEnumerationsUpInTheColumnsPickList) {
    ASSERT_EQ(describe({{5, "Qty"}, {11, "Side", 0, "", ZYRTYPE_STRING, {{1, "Buy"}, {2, "Sell"}}}}), 3);
    add(3, {int_value(5, 7), int_value(4, 1)});
    // The replaced words are matched by their place in the list: "vente" finds the second entry
    // whatever its case, and so sends the second code, 2. "Sell" came with the structure but is no
    // longer in the list, so it is refused.
    grid.columns[2].PickList = {"Achat", "Vente"};  // the program's own words for the codes
    grid.current_col = 1;
    struct Case {
        // A number is taken as the code itself even when no label has it, as "5" shows.
        const char* text;
        std::int16_t code;  // -1: refused
    } cases[] = {{"vente", 2}, {"5", 5}, {"Sell", -1}, {"abc", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        connection.sent.clear();
        grid.current_col = 1;
        data.Edit();
        data.Fields(2).SetAsString(c.text);
        // An empty result means the record was sent. Otherwise it is the text that could not be
        // turned into a code, nothing is sent and the edit ends.
        const std::string result = table->PostData(0);
        if (c.code < 0) {
            EXPECT_EQ(result, c.text);
            EXPECT_TRUE(connection.sent.empty());
            EXPECT_EQ(grid.current_col, 2);  // the grid shows the column to correct
            EXPECT_EQ(data.State(), fw::DataSetState::Browse);
            continue;
        }
        EXPECT_EQ(result, "");
        EXPECT_EQ(grid.current_col, 1);
        ASSERT_EQ(connection.sent.size(), 1u);
        std::int16_t code;
        // Six bytes come before the values and Qty takes four more, so the code of Side starts at
        // 10. It is two bytes wide.
        std::memcpy(&code, connection.sent[0].body.data() + 10, 2);  // after the 4-byte Qty
        EXPECT_EQ(code, c.code);
    }
}

// ---- clean-up ----------------------------------------------------------------------

TEST(GridTableCleanup, ADynamicGridGoesWithItsDataSetAfterLettingItGo) {
    // Declared before everything that may write to it, so it outlives the grid even if clean-up
    // failed to free it and the table's destructor had to.
    std::vector<std::string> events;
    FakeConnection connection;
    connection.handle = 77;
    comp::TZYRTableDef table;
    table.RegisterInSocket(&connection);
    auto data = std::make_unique<comp::TQelMemoryData>();
    auto grid = std::make_unique<FakeGrid>(*data, &events);
    // Moving the unique_ptr hands over ownership but leaves the data set at its address, so the
    // reference that the grid took two lines earlier stays valid.
    table.SetOwnedDataSet(std::move(data));
    table.SetOwnedGrid(std::move(grid));
    auto s = structure({{9, "When"}});
    ASSERT_EQ(table.CreateStructure(s.data(), static_cast<int>(s.size()), zyr_byte_order()), 2);
    table.ModifyGrid();
    table.Cleanup();
    // The order matters: the editors sit on the grid, and the grid refers to the data set, so each
    // is let go before what it depends on disappears. Each step also occurs exactly once.
    EXPECT_EQ(events, (std::vector<std::string>{"editors destroyed", "detached", "grid freed"}));
    EXPECT_EQ(table.Grid(), nullptr);
    EXPECT_EQ(table.DataSet(), nullptr);
}

// The grid was given with SetGrid and not SetOwnedGrid, so the table does not own it. Clean-up
// closes the data set but leaves the grid attached and visible.
TEST_F(GridTable, CleanupKeepsTheProgramsGrid) {
    ASSERT_EQ(describe({{5, "Qty"}}), 2);
    table->Cleanup();
    EXPECT_EQ(table->Grid(), &grid);
    EXPECT_TRUE(grid.visible);
    EXPECT_FALSE(data.Active());
}

TEST_F(GridTable, EditorsInUseHoldServerChangesBack) {
    ASSERT_EQ(describe({{5, "Qty"}, {9, "When"}}), 3);
    // Time is counted in days, so 2.0 / 1440 is two minutes. Replacing the clock lets the test
    // pass the limit without waiting.
    double now = 45000;
    table->Clock = [&] { return now; };
    EXPECT_TRUE(table->CanModify());
    grid.editor_focused = true;
    EXPECT_FALSE(table->CanModify());
    grid.editor_focused = false;
    table->ModifyGrid();
    ASSERT_EQ(grid.editors.size(), 1u);
    // Having an editor is not enough to hold changes back; it must be visible. The flag is set by
    // hand, as the fake creates editors hidden.
    grid.editors[0].visible = true;
    EXPECT_FALSE(table->CanModify());
    now += 2.0 / 1440;
    EXPECT_TRUE(table->CanModify());  // after a minute the change goes ahead
    grid.editors[0].visible = false;
    grid.editor_focused = true;
    grid.data_grid = false;  // only the data grid's own editor counts
    EXPECT_TRUE(table->CanModify());
}

// ---- date editors ------------------------------------------------------------------

TEST_F(GridTable, EditableDateColumnsGetDateEditors) {
    // The socket handle becomes the tag of the editors, by which they are found again for removal.
    connection.handle = 1234;
    ASSERT_EQ(describe({{9, "When"},              // date and time
                        {9, "Day", 0x04},         // date only
                        {9, "Fixed", 0x14},       // read-only date
                        {9, "Length", 0x08},      // a duration: a text column
                        {5, "Qty"}}),
              6);
    table->ModifyGrid();
    // Two of the five columns qualify: the read-only date cannot be edited, the duration is shown
    // as text and Qty is a number. They come in column order, so index 0 is When and 1 is Day.
    ASSERT_EQ(grid.editors.size(), 2u);
    EXPECT_EQ(grid.editors[0].spec.FieldName, "When");
    EXPECT_FALSE(grid.editors[0].spec.DateOnly);
    EXPECT_EQ(grid.editors[0].spec.DisplayFormat, "");
    EXPECT_EQ(grid.editors[1].spec.FieldName, "Day");
    EXPECT_TRUE(grid.editors[1].spec.DateOnly);
    EXPECT_EQ(grid.editors[1].spec.DisplayFormat, fw::user_format_settings().short_date_format);
    for (const auto& e : grid.editors) EXPECT_EQ(e.spec.Tag, 1234);
    EXPECT_EQ(grid.refresh_controls, 1);

    // An ordinary key leaves the editor open; Enter closes it through HideDataControl.
    char key = 'a';
    grid.editors[0].key_press(key);
    EXPECT_EQ(grid.hide_data_control, 0);
    key = '\r';
    grid.editors[0].key_press(key);
    EXPECT_EQ(grid.hide_data_control, 1);

    // The same structure again: its editors replace the earlier ones.
    ASSERT_EQ(describe({{9, "When"}}), 2);
    table->ModifyGrid();
    EXPECT_EQ(grid.editors.size(), 1u);
    // With the handle gone, clean-up can no longer ask the connection for the tag and must use the
    // one remembered from creation. Otherwise the editor would stay behind on the grid.
    connection.handle.reset();  // the record is gone by the logout
    table->Cleanup();
    EXPECT_TRUE(grid.editors.empty());
    // The first entry comes from replacing the editors of the earlier structure, the second from
    // clean-up.
    EXPECT_EQ(grid.destroyed_tags, (std::vector<std::intptr_t>{1234, 1234}));
}

TEST_F(GridTable, NoEditorsWithoutAPlaceForThem) {
    struct Case {
        // Each case switches off just one of the two conditions, so either alone must be enough to
        // prevent editors.
        bool not_create_controls, can_hold;
    } cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        table->NotCreateControls = c.not_create_controls;
        grid.can_hold = c.can_hold;
        ASSERT_EQ(describe({{9, "When"}}), 2);
        table->ModifyGrid();
        EXPECT_TRUE(grid.editors.empty());
        EXPECT_EQ(grid.refresh_controls, 0);
    }
}

// ---- sorting -----------------------------------------------------------------------

struct GridSort : GridTable {
    void SetUp() override {
        GridTable::SetUp();
        ASSERT_EQ(describe({{11, "Name"}, {7, "Price"}, {5, "Qty", 0, "Total (net)"}}), 4);
        // Created 9, 7, 3, 5 (so equal prices of 9 and 7 come out 7, 9 only by id);
        // prices are texts, where 9 < 10 < 100 holds only when compared as numbers.
        add_block({{9, {text_value("c"), double_value(10), int_value(5, 4)}},
                   {7, {text_value("b"), double_value(10), int_value(5, 1)}},
                   {3, {text_value("a"), double_value(100), int_value(5, 2)}},
                   {5, {text_value("a"), double_value(9), int_value(5, 3)}}});
        // The current record is not the first one in any of the orders tested first, so a sort
        // that jumps to the top would be noticed by the current_id checks.
        ASSERT_TRUE(table->FindRecordByID(3));
        // All titles start bold, so the tests also prove that sorting takes bold away from the
        // columns it does not use.
        for (auto& c : grid.columns) c.TitleBold = true;
    }
    using Titles = std::vector<std::string>;
    using Bold = std::vector<bool>;
};

TEST_F(GridSort, OneFieldSortsNumbersAsNumbersWithIdsBreakingTies) {
    // The first argument is the grid column of the field; 2 is Price because the hidden id
    // occupies column 0.
    table->SortGrid(2, data.FieldByName("Price"));
    EXPECT_EQ(ids(), "5,7,9,3");  // 9 < 10 = 10 < 100; the equal prices by id
    EXPECT_EQ(current_id(), 3);
    EXPECT_EQ(grid.bold(), (Bold{false, false, true, false}));
    EXPECT_EQ(grid.refinished, (std::vector<bool>{true}));

    table->SortGrid(1, data.FieldByName("Name"));
    EXPECT_EQ(ids(), "3,5,7,9");
    table->DescendingSort = true;
    table->SortGrid(1, data.FieldByName("Name"));
    // Descending order turns the tie-break round as well: records 3 and 5 share the name "a" and
    // come out as 5, 3.
    EXPECT_EQ(ids(), "9,7,5,3");
}

TEST_F(GridSort, FieldListsMarkEachSortedTitleWithItsPlace) {
    table->SortGrid(0, "Name;Price");
    EXPECT_EQ(ids(), "5,3,7,9");  // a: 9 before 100 (numbers), then b, c
    EXPECT_EQ(grid.captions(), (Titles{"", "Name(1)", "Price(2)", "Total (net)"}));
    EXPECT_EQ(grid.bold(), (Bold{false, true, true, false}));

    // The marks give the place in the list, not the column's position: Price is named first and
    // gets (1) although it stands to the right of Name. The marks of the sort before are replaced,
    // not added to.
    table->SortGrid(0, "Price;Name");
    EXPECT_EQ(ids(), "5,7,9,3");
    EXPECT_EQ(grid.captions(), (Titles{"", "Name(2)", "Price(1)", "Total (net)"}));
    EXPECT_EQ(current_id(), 3);

    table->SortGrid(0, "Qty");  // one name: bold, no mark
    // Going back to plain captions must remove just the marks: "Total (net)" has parentheses of
    // its own, which have to survive.
    EXPECT_EQ(grid.captions(), (Titles{"", "Name", "Price", "Total (net)"}));
    EXPECT_EQ(grid.bold(), (Bold{false, false, false, true}));
    EXPECT_EQ(ids(), "7,3,5,9");
}

TEST_F(GridSort, UnknownFieldsChangeNothing) {
    table->SortGrid(0, "Name;Price");
    const auto captions = grid.captions();
    const auto bold = grid.bold();
    // One unknown name spoils the whole list, so "Name;Volume" does not fall back to sorting by
    // Name. The id field and an empty list are turned down likewise, with order, marks and bold
    // titles left from the sort before.
    for (const char* list : {"Name;Volume", "_Id_", ""}) {
        SCOPED_TRACE(list);
        table->SortGrid(0, list);
        EXPECT_EQ(ids(), "5,3,7,9");
        EXPECT_EQ(grid.captions(), captions);
        EXPECT_EQ(grid.bold(), bold);
    }
}

TEST_F(GridSort, MakeUnsortedReturnsToIdOrderWithPlainTitles) {
    table->SortGrid(0, "Price;Name");
    table->MakeUnsorted();
    // Back to ascending ids, not to the order of arrival, which was 9, 7, 3, 5.
    EXPECT_EQ(ids(), "3,5,7,9");
    EXPECT_EQ(current_id(), 3);
    EXPECT_EQ(grid.captions(), (Titles{"", "Name", "Price", "Total (net)"}));
    EXPECT_EQ(grid.bold(), (Bold{false, false, false, false}));
}

TEST_F(GridSort, OneRecordIsNotSortedButItsTitlesAreMarked) {
    // Removes the ids from 4 upward; the 0 as second bound sets no upper limit.
    table->DeleteRecord(4, 0, false);  // only record 3 is left
    ASSERT_EQ(data.RecordCount(), 1);
    // Drops whatever the deletion recorded, so the empty list below speaks for SortGrid alone:
    // with a single record there is nothing to reorder or refresh, yet the titles must still show
    // the chosen order.
    grid.refinished.clear();
    table->SortGrid(0, "Name;Price");
    EXPECT_TRUE(grid.refinished.empty());
    EXPECT_EQ(grid.captions(), (Titles{"", "Name(1)", "Price(2)", "Total (net)"}));
}

}  // namespace
