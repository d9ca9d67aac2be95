// A table definition with a real data grid on a form, driven by window messages: the
// columns of a structure, sort marks in the titles, date editors over date-time cells,
// and the server-time date edits.
#include "components/win32/table_grid_win32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../../tests/table_fixture.h"
#include "components/table_def.h"
#include "components/win32/zyr_date_time_edit.h"
#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "fw/main_thread.h"
#include "fw/win32/form.h"
#include "zyr/byteorder.h"

using namespace comp::win32;
using namespace fw::win32;
using namespace tabletest;

namespace {

// A shown form whose grid is fed by one data set in two ways: directly through the data source,
// and through the table definition, which steers the grid by way of the adapter. The fake
// connection collects what the table sends, so the tests can read it back.
class GridForm : public Form {
public:
    GridForm() {
        FormSpec spec;
        spec.width = 560;
        spec.height = 320;
        create_form(spec);
        grid.create(hwnd(), 4, 4, 540, 200);
        grid.SetDataSource(&source);
        table.TableName = "Orders";
        table.TableID = 7;
        table.SetDataSet(&data);
        table.SetGrid(&adapter);
        connection.handle = 4321;
        // The connection gets its handle before the table is registered with it. The date editors
        // later carry that number in their Tag.
        table.RegisterInSocket(&connection);
        show_form();
    }
    ~GridForm() override {
        // The links are cut while both ends still exist, before the window is destroyed and the
        // members go.
        table.SetGrid(nullptr);
        grid.SetDataSource(nullptr);
        destroy();
    }
    // Returns the number of fields made, which is one more than the columns given, because the
    // hidden "_Id_" field is put in front: four columns give 5.
    int describe(const std::vector<Column>& columns) {
        auto s = structure(columns);
        return table.CreateStructure(s.data(), static_cast<int>(s.size()), zyr_byte_order());
    }
    void add_records(const std::vector<std::pair<std::uint32_t, std::vector<Value>>>& records) {
        std::vector<Item> items;
        for (const auto& [id, values] : records) items.push_back(item(id, values));
        // Set by group_records and passed on with the bytes, so that the count and the data agree.
        int count = 0;
        auto bytes = group_records(items, &count);
        ASSERT_TRUE(table.AddRecords(count, bytes.data(), static_cast<int>(bytes.size()), zyr_byte_order()));
    }
    // Turns a field name into the grid's own column number, which differs from the index in
    // Columns() because it counts the indicator. Returns -1 for an unknown field.
    int grid_col(const char* field) {
        for (size_t i = 0; i < grid.Columns().size(); ++i)
            if (grid.Columns()[i].FieldName == field) return grid.grid_col_of(static_cast<int>(i));
        return -1;
    }
    void key(UINT vk) {
        SendMessageW(grid.hwnd(), WM_KEYDOWN, vk, 0);
        SendMessageW(grid.hwnd(), WM_KEYUP, vk, 0);
    }

    // The order of these members matters: the source takes the data set's address and the adapter
    // takes the grid, so each must come after what it uses. The table is last and is therefore
    // destroyed first.
    FakeConnection connection;
    comp::TQelMemoryData data;
    fw::DataSource source{&data};
    TQelDbGrid grid;
    TableGridWin32 adapter{grid};
    comp::TZYRTableDef table;
};

std::vector<std::pair<std::uint32_t, std::vector<Value>>> orders() {
    // 2001-01-01 09:30 and 2001-01-02 15:00 as wire seconds.
    return {{3, {text_value("GOLD"), double_value(2030), int_value(ZYRTYPE_TIME, 978341400), text_value("")}},
            {1, {text_value("EURUSD"), double_value(9.5), int_value(ZYRTYPE_TIME, 978447600), text_value("")}},
            {2, {text_value("GOLD"), double_value(100), int_value(ZYRTYPE_TIME, 978341400), text_value("")}}};
}

TEST(TableGridWin32, StructureShowsItsColumnsAndASortMarksTheTitles) {
    GridForm form;
    ASSERT_EQ(form.describe({{11, "Item"}, {7, "Price", 0x02, "Last price"}, {9, "When"}, {11, "Note", 0x20}}), 5);
    const auto& columns = form.grid.Columns();
    ASSERT_EQ(columns.size(), 5u);
    EXPECT_EQ(columns[0].FieldName, "_Id_");
    EXPECT_FALSE(columns[0].Visible);
    EXPECT_FALSE(columns[4].Visible);
    EXPECT_EQ(form.grid.col_count(), 4);  // the indicator and three shown columns
    // Two numberings meet here. Columns() has the hidden "_Id_" at 0, while the grid has the
    // indicator at 0, so Price is number 2 in both.
    EXPECT_EQ(form.grid.column_title(2), "Last price");
    EXPECT_EQ(columns[2].Alignment, 1);
    EXPECT_EQ(form.grid.col_width(form.grid_col("Item")), 40);

    form.add_records(orders());
    EXPECT_EQ(form.grid.record_row_count(), 3);
    // "EURUSD" is wider than 40 pixels in the grid's font: the block widened its column.
    EXPECT_GT(form.grid.col_width(form.grid_col("Item")), 40);
    // The widening has a limit: a column does not grow past 200 pixels here.
    EXPECT_LE(form.grid.col_width(form.grid_col("Item")), 200);

    form.table.SortGrid(0, "Item;Price");
    UpdateWindow(form.grid.hwnd());
    // With several sort fields each title gets its rank in brackets, added to the caption that is
    // shown and not to the field name.
    EXPECT_EQ(form.grid.column_title(1), "Item(1)");
    EXPECT_EQ(form.grid.column_title(2), "Last price(2)");
    EXPECT_TRUE(form.grid.Columns()[1].TitleBold);
    EXPECT_FALSE(form.grid.Columns()[3].TitleBold);
    form.data.First();
    // The item decides first, so EURUSD (id 1) leads. The two GOLD records then follow by price:
    // 100 (id 2), then 2030 (id 3).
    EXPECT_EQ(form.data.FieldByName("Item").AsString(), "EURUSD");
    form.data.Next();
    EXPECT_EQ(form.data.Fields(0).AsInteger(), 2);  // GOLD at 100 before GOLD at 2030

    form.table.SortGrid(3, form.data.FieldByName("When"));
    // A new sort replaces the old one: the rank disappears from the Item title and the bold type
    // moves to When.
    EXPECT_EQ(form.grid.column_title(1), "Item");
    EXPECT_TRUE(form.grid.Columns()[3].TitleBold);
    EXPECT_FALSE(form.grid.Columns()[1].TitleBold);
}

TEST(TableGridWin32, DateEditorCoversTheDateCellAndEnterHidesIt) {
    GridForm form;
    ASSERT_EQ(form.describe({{11, "Item"}, {9, "When"}, {9, "Booked", 0x10}}), 4);
    form.add_records({{1, {text_value("GOLD"), int_value(ZYRTYPE_TIME, 978341400), int_value(ZYRTYPE_TIME, 0)}},
                      {2, {text_value("EURUSD"), int_value(ZYRTYPE_TIME, 978447600), int_value(ZYRTYPE_TIME, 0)}}});
    // The date editors are looked up only after this call.
    form.table.ModifyGrid();
    const auto editors = form.adapter.DateEditors();
    ASSERT_EQ(editors.size(), 1u);  // the read-only column gets none
    EXPECT_EQ(editors[0]->BoundDataField(), "When");
    ASSERT_EQ(form.grid.EmbeddedControls().size(), 1u);
    auto* edit = dynamic_cast<TQelDBDateTimeEdit*>(editors[0]);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Tag, 4321);
    EXPECT_FALSE(edit->DateOnly);
    EXPECT_EQ(edit->GetGlyphKind(), GlyphKind::gkDropDown);
    // The editor is a child of the form and not of the grid, which is why the grid's position of
    // 4,4 is added to the cell's below.
    EXPECT_EQ(GetParent(edit->hwnd()), form.hwnd());
    EXPECT_FALSE(edit->visible());

    EXPECT_TRUE(form.table.CanModify());
    form.grid.focus();
    // The index counts the hidden "_Id_" column at 0 and Item at 1, so 2 is When.
    form.grid.SetSelectedIndex(2);
    form.key(VK_F2);
    UpdateWindow(form.grid.hwnd());
    ASSERT_TRUE(edit->visible());
    // Over the current cell (in the form's coordinates, grid at 4,4).
    const RECT cell = form.grid.cell_rect(form.grid.col(), form.grid.row());
    const RECT placed = edit->bounds();
    EXPECT_EQ(placed.left, cell.left + 4);
    EXPECT_EQ(placed.top, cell.top + 4);
    EXPECT_FALSE(form.table.CanModify());  // a shown date editor holds server changes back

    SendMessageW(edit->hwnd(), WM_CHAR, '\r', 0);
    EXPECT_FALSE(edit->visible());
    // Hiding the editor lifts the hold again, so server changes can reach the table.
    EXPECT_TRUE(form.table.CanModify());

    form.table.Cleanup();
    EXPECT_TRUE(form.adapter.DateEditors().empty());
}

TEST(TableGridWin32, DateEditsTakeTheirNowFromTheConnection) {
    fw::MainThreadQueue queue;
    comp::TZYRApplication app(queue);
    // The clock stands still, so two readings taken one after the other can be compared as equal.
    app.Clock = [] { return 36892.25; };  // 2001-01-01 06:00 on the application's clock
    comp::TZYRSck sck(queue);
    sck.PacketLogFile = "table_grid_win32_test.packet.log";
    sck.RegisterInApplication(&app);
    GridForm form;

    TZYRDateTimeEdit edit;
    edit.ZYRSocket = &sck;
    edit.create(form.hwnd(), 10, 240, 150, 21);
    EXPECT_DOUBLE_EQ(edit.GetCurrentDateTime(), sck.Side.GetTime());
    // Only a difference of less than one day is required, so the connection's time may be shifted
    // against the application's clock.
    EXPECT_LT(std::abs(edit.GetCurrentDateTime() - 36892.25), 1.0);
    EXPECT_EQ(std::floor(edit.DateTimeValue()), std::floor(sck.Side.GetTime()));  // a new edit shows it

    TZYRDBDateTimeEdit data_edit;
    data_edit.ZYRSocket = &sck;
    EXPECT_DOUBLE_EQ(data_edit.GetCurrentDateTime(), sck.Side.GetTime());

    TZYRDateTimeEdit local;  // without a connection: the PC's clock
    // 1/1440 of a day is one minute, which leaves room for the time that passes between the two
    // readings.
    EXPECT_LT(std::abs(local.GetCurrentDateTime() - fw::Now()), 1.0 / 1440);
    edit.ZYRSocket = nullptr;
    // Ends the registration while both objects exist: the connection was declared after the
    // application and is destroyed before it.
    sck.RegisterInApplication(nullptr);
}

}  // namespace

TEST(TableGridWin32, AnEnumerationCellChoosesFromItsPickListAndPostsTheCode) {
    GridForm form;
    // The column is declared as text but has labels for its codes. The record carries the short
    // integer 1, and the field shows "Buy".
    ASSERT_EQ(form.describe({{11, "Side", 0, "", ZYRTYPE_STRING, {{1, "Buy"}, {2, "Sell"}}}, {5, "Qty"}}), 3);
    form.add_records({{1, {int_value(ZYRTYPE_SHORT, 1), int_value(ZYRTYPE_INT, 7)}}});
    fw::Field& side = form.data.FieldByName("Side");
    ASSERT_EQ(side.AsString(), "Buy");
    // The code of the record's Side as a whole record posts it (after the id and count).
    auto post = [&]() -> int {
        // Earlier messages are dropped so that only this post counts. The result is -1 unless
        // exactly one message was sent, which lets a test tell "nothing to post" from a code.
        form.connection.sent.clear();
        form.table.PostData(0);
        if (form.connection.sent.size() != 1) return -1;
        std::int16_t code = 0;
        std::memcpy(&code, form.connection.sent[0].body.data() + 6, 2);
        return code;
    };
    form.grid.focus();
    // Column 0 is the hidden "_Id_", so 1 is Side.
    form.grid.SetSelectedIndex(1);
    // The handle is asked for at each use, so none is kept across the times the editor is hidden
    // and opened again.
    auto editor = [&] { return form.grid.in_place_editor().hwnd(); };

    // Alt+Down opens the list at the current label; Down and Enter choose Sell.
    SendMessageW(form.grid.hwnd(), WM_SYSKEYDOWN, VK_DOWN, LPARAM{1} << 29);
    ASSERT_TRUE(form.grid.PickListDroppedDown());
    EXPECT_EQ(form.grid.PickListIndex(), 0);
    ASSERT_TRUE(IsWindowVisible(form.grid.pick_list_window()));
    EXPECT_EQ(GetFocus(), editor());  // the list never takes the keyboard
    SendMessageW(editor(), WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(form.grid.PickListIndex(), 1);
    SendMessageW(editor(), WM_KEYDOWN, VK_RETURN, 0);
    // In a real message loop Enter arrives as a key and then as a character. Both are sent, to
    // show that the character does not undo or repeat the choice.
    SendMessageW(editor(), WM_CHAR, '\r', 0);
    EXPECT_FALSE(form.grid.PickListDroppedDown());
    EXPECT_EQ(side.AsString(), "Sell");
    EXPECT_EQ(post(), 2);
    EXPECT_EQ(side.AsString(), "Buy");  // the server's answer changes the record

    // Esc closes the list unchosen: nothing to post.
    SendMessageW(editor(), WM_KEYDOWN, VK_F4, 0);
    ASSERT_TRUE(form.grid.PickListDroppedDown());
    SendMessageW(editor(), WM_KEYDOWN, VK_DOWN, 0);
    SendMessageW(editor(), WM_KEYDOWN, VK_ESCAPE, 0);
    SendMessageW(editor(), WM_CHAR, 27, 0);
    EXPECT_FALSE(form.grid.PickListDroppedDown());
    EXPECT_EQ(side.AsString(), "Buy");
    EXPECT_EQ(form.data.State(), fw::DataSetState::Browse);
    // Nothing was changed, so PostData sends no message and the helper returns -1.
    EXPECT_EQ(post(), -1);

    // Typing in the cell chooses the label it begins (a letter that makes no prefix
    // starts one of its own), Enter writes it.
    struct Typed {
        // "s" picks Sell, and "bu" picks Buy at "b" and keeps it at "u". Choosing Buy again still
        // posts code 1, although the record already has it. No label begins with "x", so the text
        // stays Buy and nothing is posted.
        const char* keys;
        const char* label;
        int code;
    } typed[] = {{"s", "Sell", 2}, {"bu", "Buy", 1}, {"x", "Buy", -1}};
    for (const Typed& t : typed) {
        // Closes the editor left by the previous case, so that typing has to open it anew.
        form.grid.HideEditor();
        form.grid.focus();
        // The focus is asked for at each character, because the first one goes to the grid and
        // opens the editor, and later ones belong to whichever window then has the focus.
        for (const char* k = t.keys; *k; ++k) SendMessageW(GetFocus(), WM_CHAR, static_cast<WPARAM>(*k), 0);
        ASSERT_TRUE(form.grid.EditorMode()) << t.keys;
        EXPECT_EQ(form.grid.in_place_editor().text(), t.label) << t.keys;
        SendMessageW(editor(), WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_EQ(post(), t.code) << t.keys;
    }

    // The mouse: the cell's button opens the list, a click on a row chooses it.
    form.grid.HideEditor();
    const RECT cell = form.grid.cell_rect(form.grid.col(), form.grid.row());
    // Four pixels inside the right edge and halfway down the cell, which lies on its drop-down
    // button.
    const LPARAM on_button = MAKELPARAM(cell.right - 4, (cell.top + cell.bottom) / 2);
    SendMessageW(form.grid.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, on_button);
    SendMessageW(form.grid.hwnd(), WM_LBUTTONUP, 0, on_button);
    ASSERT_TRUE(form.grid.PickListDroppedDown());
    RECT list{};
    GetClientRect(form.grid.pick_list_window(), &list);
    // With two rows, three quarters of the height is the middle of the second one: in a list 40
    // pixels high, y is 30 and the row runs from 20 to 40.
    const LPARAM second_row = MAKELPARAM(10, list.bottom * 3 / 4);
    SendMessageW(form.grid.pick_list_window(), WM_LBUTTONDOWN, MK_LBUTTON, second_row);
    SendMessageW(form.grid.pick_list_window(), WM_LBUTTONUP, 0, second_row);
    EXPECT_FALSE(form.grid.PickListDroppedDown());
    EXPECT_EQ(side.AsString(), "Sell");
    EXPECT_EQ(post(), 2);
}

TEST(TableGridWin32, AValueOutsideTheLabelsStaysAndPostsAsItsCode) {
    GridForm form;
    ASSERT_EQ(form.describe({{11, "Side", 0, "", ZYRTYPE_STRING, {{1, "Buy"}, {2, "Sell"}}}, {5, "Qty"}}), 3);
    form.add_records({{1, {int_value(ZYRTYPE_SHORT, 1), int_value(ZYRTYPE_INT, 7)}}});
    fw::Field& side = form.data.FieldByName("Side");
    // The data set must be in edit mode before a field can be assigned.
    form.data.Edit();
    side.SetAsString("5");  // a code the labels do not name
    form.grid.focus();
    form.grid.SetSelectedIndex(1);
    SendMessageW(form.grid.hwnd(), WM_KEYDOWN, VK_F4, 0);
    ASSERT_TRUE(form.grid.PickListDroppedDown());
    EXPECT_EQ(form.grid.PickListIndex(), -1);  // no label is the value
    // Enter with no row highlighted only closes the list. Were the first label taken by default,
    // the value would silently become Buy.
    SendMessageW(form.grid.in_place_editor().hwnd(), WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_FALSE(form.grid.PickListDroppedDown());
    EXPECT_EQ(side.AsString(), "5");  // nothing highlighted, nothing chosen
    form.connection.sent.clear();
    form.table.PostData(0);
    ASSERT_EQ(form.connection.sent.size(), 1u);
    std::int16_t code = 0;
    std::memcpy(&code, form.connection.sent[0].body.data() + 6, 2);
    // The text "5" matches no label and is therefore posted as the number itself, in the same
    // place where the code of a label would stand.
    EXPECT_EQ(code, 5);
}
