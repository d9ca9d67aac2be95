// The data grids driven by window messages over an in-memory data set.
#include "components/win32/db_grids.h"

#include <gtest/gtest.h>

#include "fw/testing/win32/in_process.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/memory_data.h"
#include "components/win32/db_date_time_edit.h"
#include "components/win32/db_dialogs.h"
#include "components/win32/drop_down.h"
#include "fw/convert_error.h"
#include "fw/message_box.h"
#include "fw/testing/box_recorder.h"
#include "fw/win32/app.h"
#include "fw/win32/db_controls.h"
#include "fw/win32/form.h"
#include "date_cases.h"

using namespace comp::win32;
using namespace fw::win32;
using fw::FieldType;

namespace {

using fw::testing::BoxRecorder;
using test_support::at;
using test_support::day_month_settings;
using test_support::same_moment;

using fw::testing::win32::later;

// Holds Shift, Ctrl or Alt down for the thread's key state while it lives.
class HeldKeys {
public:
    // The whole key table is saved, and a copy with the given keys marked as down is installed.
    // The table belongs to the calling thread, so messages sent within this object's scope see the
    // keys as held.
    explicit HeldKeys(std::initializer_list<int> keys) {
        GetKeyboardState(saved_);
        BYTE state[256];
        std::copy(std::begin(saved_), std::end(saved_), state);
        // The high bit of a key's byte means that the key is down.
        for (int k : keys) state[k] = 0x80;
        SetKeyboardState(state);
    }
    // Restoring in the destructor also covers a test that returns early. Tests put the object in a
    // block of its own so that the next plain click or key is not taken with the modifier.
    ~HeldKeys() { SetKeyboardState(saved_); }

private:
    BYTE saved_[256];
};

// Four records cover the cases the tests need: Open is true for the first, false for the second
// and fourth and null for the third, while Chart stays null throughout. Bid is text, so its
// decimal commas are kept as typed.
struct Quotes {
    comp::TQelMemoryData data;
    fw::DataSource source{&data};
    Quotes() {
        data.SetFieldDefs({{"Item", FieldType::ftString, 20},
                           {"Bid", FieldType::ftString, 10},
                           {"Open", FieldType::ftBoolean},
                           {"Notes", FieldType::ftMemo},
                           {"Chart", FieldType::ftGraphic}});
        data.Open();
        add("EURUSD", "1,0834", true);
        add("GBPUSD", "1,2650", false);
        add("USDJPY", "151,20", std::nullopt);
        add("GOLD", "2030", false);
        data.First();
    }
    void add(const char* item, const char* bid, std::optional<bool> open) {
        data.Append();
        data.FieldByName("Item").SetAsString(item);
        data.FieldByName("Bid").SetAsString(bid);
        // Without a value the field is not touched at all, which leaves it null rather than false.
        if (open) data.FieldByName("Open").SetAsBoolean(*open);
        data.FieldByName("Notes").SetAsString(std::string("About ") + item);
        data.Post();
    }
    std::string item() { return data.FieldByName("Item").AsString(); }
};

// The grid class is a parameter so that the same helpers drive the different grids. Quotes is a
// base and the grid a member, so the set and its source exist before the grid and outlive it.
template <class Grid>
class Host : public Form, public Quotes {
public:
    Host() {
        FormSpec spec;
        spec.width = 560;
        spec.height = 320;
        create_form(spec);
        grid.create(hwnd(), 4, 4, 540, 200);
        grid.SetDataSource(&source);
        show_form();
        grid.focus();
    }
    // The grid is unbound first and its window destroyed next, while the source in the base is
    // still alive.
    ~Host() override {
        grid.SetDataSource(nullptr);
        destroy();
    }
    Grid grid;

    // The point is in the grid's client coordinates. Column 0 is the indicator and row 0 the
    // titles, so record 2 is row 2.
    POINT centre(int col, int row) {
        RECT r = grid.cell_rect(col, row);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Modifiers travel in the message's WPARAM, as Windows delivers them for the mouse. A key
    // message carries none, so key tests use HeldKeys instead.
    void mouse(UINT message, int col, int row, WPARAM keys = 0) {
        POINT p = centre(col, row);
        SendMessageW(grid.hwnd(), message, keys, MAKELPARAM(p.x, p.y));
    }
    // The button counts as held in the press message but no longer in the release, hence
    // MK_LBUTTON in the first one alone.
    void click(int col, int row, WPARAM keys = 0) {
        mouse(WM_LBUTTONDOWN, col, row, keys | MK_LBUTTON);
        mouse(WM_LBUTTONUP, col, row, keys);
    }
    // The message goes straight to the grid whatever has the focus, and it bypasses the message
    // loop, so no WM_CHAR is generated from it.
    void key(UINT vk) {
        SendMessageW(grid.hwnd(), WM_KEYDOWN, vk, 0);
        SendMessageW(grid.hwnd(), WM_KEYUP, vk, 0);
    }
    // A column's place in Columns is not its grid column, because the indicator comes first: Bid
    // is index 1 but grid column 2. An unknown field gives -1.
    int grid_col(const char* field) {
        for (size_t i = 0; i < grid.Columns().size(); ++i)
            if (grid.Columns()[i].FieldName == field) return grid.grid_col_of(static_cast<int>(i));
        return -1;
    }
    // The record number serves as the row, since the titles take row 0 and the records follow from
    // row 1.
    void go(const char* field, int recno) {
        grid.select_cell(grid_col(field), recno);
    }
};

// The first visible form of this thread with the class name.
HWND find_form(const wchar_t* class_name) {
    // The result is null when no such form is open, so callers test it before using the window.
    fw::win32::Window* form = fw::testing::win32::open_window(class_name);
    return form ? form->hwnd() : nullptr;
}

}  // namespace

TEST(DataGrid, RowsFollowTheSetBothWays) {
    Host<TqzDBGrid> host;
    EXPECT_EQ(host.grid.row_count(), 5);  // titles + four records
    EXPECT_EQ(host.grid.col_count(), 6);  // indicator + five fields
    EXPECT_EQ(host.grid.row(), 1);
    host.key(VK_DOWN);
    host.key(VK_DOWN);
    EXPECT_EQ(host.item(), "USDJPY");
    // The opposite direction: the set moves and the grid's row follows, where the keys above moved
    // the set through the grid.
    host.data.Last();
    EXPECT_EQ(host.grid.row(), 4);
    host.click(1, 2);
    EXPECT_EQ(host.item(), "GBPUSD");
    // An appended record shows as a row of its own until it is posted or cancelled.
    host.data.Append();
    EXPECT_EQ(host.grid.row_count(), 6);
    EXPECT_EQ(host.grid.row(), 5);
    host.data.Cancel();
    EXPECT_EQ(host.grid.row_count(), 5);
    // Moving down from a record inserted in the middle posts it and lands on the record
    // that was below it.
    host.data.SetRecNo(2);
    host.data.Insert();
    host.data.FieldByName("Item").SetAsString("NEW");
    // The inserted record takes row 2 and pushes GBPUSD down to row 3, which is where the Down key
    // has to end once the record is posted.
    EXPECT_EQ(host.grid.row(), 2);
    host.key(VK_DOWN);
    EXPECT_EQ(host.data.RecordCount(), 5);
    EXPECT_EQ(host.item(), "GBPUSD");
    EXPECT_EQ(host.grid.row(), 3);
    host.data.SetRecNo(2);
    EXPECT_EQ(host.item(), "NEW");
    // The first delete removes NEW and leaves GBPUSD current, and the second removes that. Three
    // of the five records remain, so with the titles there are four rows.
    host.data.Delete();
    host.data.Delete();
    EXPECT_EQ(host.grid.row_count(), 4);
    host.data.Close();
    EXPECT_EQ(host.grid.row_count(), 2);  // one empty row
}

TEST(DataGrid, SpaceAndDoubleClickFlipBooleansWhereTheGridMay) {
    // Space flips even with dgEditing off, while a double click needs it on. A read-only grid
    // refuses both, and a read-only field is tried with Space. A double click that flips nothing
    // goes on to OnDblClick; one that flips does not.
    struct Case {
        bool editing, read_only, field_read_only, double_click;
        bool flips, reaches_on_dbl_click;
    } cases[] = {
        {true, false, false, false, true, false},  {false, false, false, false, true, false},
        {true, false, false, true, true, false},   {false, false, false, true, false, true},
        {true, true, false, false, false, false},  {true, true, false, true, false, true},
        {true, false, true, false, false, false},
    };
    for (const Case& c : cases) {
        Host<TqzDBGrid> host;
        // The flag is set or cleared explicitly, so no case leans on the grid's default options.
        host.grid.SetOptions(c.editing ? host.grid.Options() | dgEditing : host.grid.Options() & ~dgEditing);
        host.grid.SetReadOnly(c.read_only);
        host.data.FieldByName("Open").ReadOnly = c.field_read_only;
        int changes = 0, dbl_clicks = 0;
        host.grid.OnCheckChange = [&](fw::Field& f) {
            ++changes;
            EXPECT_EQ(f.FieldName(), "Open");
        };
        host.grid.OnDblClick = [&] { ++dbl_clicks; };
        host.go("Open", 3);  // a null boolean
        if (c.double_click) host.mouse(WM_LBUTTONDBLCLK, host.grid_col("Open"), 3, MK_LBUTTON);
        else host.key(VK_SPACE);
        // A null boolean reads as false, so a flip from null gives true and an untouched field
        // still compares as false.
        const bool now = host.data.FieldByName("Open").AsBoolean();
        EXPECT_EQ(now, c.flips) << c.editing << c.read_only << c.field_read_only << c.double_click;
        EXPECT_EQ(changes, c.flips ? 1 : 0);
        // A flip changes the field but does not post, so the set is left in Edit.
        EXPECT_EQ(host.data.State(), c.flips ? fw::DataSetState::Edit : fw::DataSetState::Browse);
        EXPECT_EQ(dbl_clicks, c.reaches_on_dbl_click ? 1 : 0);
    }
}

TEST(DataGrid, BooleanColumnsWithholdTheEditorAndTextColumnsGetWhatWasWanted) {
    Host<TqzDBGrid> host;
    // Both editing flags are now wanted. The boolean column takes them out of Options while it is
    // current, and the next text column puts them back, so the grid has to remember the wanted
    // flags apart from the ones in force.
    host.grid.SetOptions(host.grid.Options() | dgAlwaysShowEditor);
    host.go("Open", 1);
    EXPECT_EQ(host.grid.Options() & (dgEditing | dgAlwaysShowEditor), 0u);
    EXPECT_FALSE(host.grid.EditorMode());
    host.go("Bid", 1);
    EXPECT_NE(host.grid.Options() & dgEditing, 0u);
    EXPECT_NE(host.grid.Options() & dgAlwaysShowEditor, 0u);
    // Editing that was not wanted stays off on text columns.
    host.grid.SetOptions(host.grid.Options() & ~(dgEditing | dgAlwaysShowEditor));
    host.go("Open", 1);
    host.go("Item", 1);
    EXPECT_EQ(host.grid.Options() & dgEditing, 0u);
    EXPECT_FALSE(host.grid.EditingWanted());
}

TEST(DataGrid, InPlaceEditorWritesTheFieldAndKeepsARefusedText) {
    Host<TqzDBGrid> host;
    BoxRecorder boxes;
    // The set is closed while its fields are redefined. The integer field is there because it can
    // refuse a text, which a string field would take.
    host.data.Close();
    host.data.SetFieldDefs({{"Item", FieldType::ftString, 20}, {"Size", FieldType::ftInteger}});
    host.data.Open();
    host.data.Append();
    host.data.FieldByName("Item").SetAsString("EURUSD");
    host.data.Post();
    host.go("Size", 1);
    host.key(VK_F2);
    ASSERT_TRUE(host.grid.EditorMode());
    Edit& editor = host.grid.in_place_editor();
    // Size is null, so the editor starts empty and this one character is its whole text. Typing it
    // puts the set into Edit before any value is written.
    SendMessageW(editor.hwnd(), WM_CHAR, 'x', 0);
    EXPECT_EQ(host.data.State(), fw::DataSetState::Edit);
    // Enter tries to write the text, and the integer field refuses it. The box is counted after
    // pumping, and it quotes the refused text.
    SendMessageW(editor.hwnd(), WM_KEYDOWN, VK_RETURN, 0);
    process_messages();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("'x'"), std::string::npos) << boxes.texts[0];
    // Another program taking the focus is no exit: the pending text is not checked again.
    editor.send(WM_KILLFOCUS, 0);
    process_messages();
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(host.grid.EditorMode());
    EXPECT_EQ(editor.text(), "x");
    editor.set_text("250");
    // The caret goes behind the third character, so the zero typed next turns 250 into 2500.
    editor.select(3, 0);
    SendMessageW(editor.hwnd(), WM_CHAR, '0', 0);
    SendMessageW(editor.hwnd(), WM_KEYDOWN, VK_RETURN, 0);
    // An accepted text closes the editor, and the value is in the field before the record is
    // posted.
    EXPECT_FALSE(host.grid.EditorMode());
    EXPECT_EQ(host.data.FieldByName("Size").AsInteger(), 2500);
    host.data.Post();
    EXPECT_EQ(host.data.FieldByName("Size").AsInteger(), 2500);
}

// The editor's typed text goes into the record when the program moves the set; a
// text the field refuses stops the move, is reported once and stays in the editor.
TEST(DataGrid, AProgramsMoveWritesTheEditorsTextFirstOrIsRefusedWithIt) {
    Host<TqzDBGrid> host;
    BoxRecorder boxes;
    host.data.Close();
    host.data.SetFieldDefs({{"Item", FieldType::ftString, 20}, {"Size", FieldType::ftInteger}});
    host.data.Open();
    for (const char* item : {"EURUSD", "GBPUSD"}) {
        host.data.Append();
        host.data.FieldByName("Item").SetAsString(item);
        host.data.Post();
    }
    host.data.First();
    host.go("Size", 1);
    host.key(VK_F2);
    ASSERT_TRUE(host.grid.EditorMode());
    // The reference is used again after the move and the second F2: the grid keeps one editor
    // object and does not make a new one per cell.
    Edit& editor = host.grid.in_place_editor();
    SendMessageW(editor.hwnd(), WM_CHAR, '7', 0);
    host.data.Next();
    EXPECT_EQ(host.data.RecNo(), 2);
    // Record 1 is read by its zero-based index while the set stands on record 2. The integer is
    // stored in 64 bits, so the expected value needs that exact type.
    EXPECT_EQ(host.data.ValueAt(0, 1), fw::FieldValue(std::int64_t{7}));
    EXPECT_TRUE(boxes.texts.empty());

    host.key(VK_F2);
    ASSERT_TRUE(host.grid.EditorMode());
    SendMessageW(editor.hwnd(), WM_CHAR, 'x', 0);
    // The refused text stops the move by an exception to the caller. Position, Edit state, editor
    // and text stay as they were, so the user can correct the entry.
    EXPECT_THROW(host.data.Prior(), fw::ConvertError);
    process_messages();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("'x'"), std::string::npos) << boxes.texts[0];
    EXPECT_EQ(host.data.RecNo(), 2);
    EXPECT_EQ(host.data.State(), fw::DataSetState::Edit);
    EXPECT_TRUE(host.grid.EditorMode());
    EXPECT_EQ(editor.text(), "x");
}

TEST(DataGrid, MemoDialogPostsOnOkAndAReadOnlyOneNeverTouchesTheRecord) {
    Host<TqzDBGrid> host;
    host.go("Notes", 2);
    // The double click does not return until the modal dialog closes, so the steps that work the
    // dialog must be queued before it is sent.
    later([&] {
        HWND form = find_form(L"TfrmMemo");
        ASSERT_NE(form, nullptr);
        auto* memo = dynamic_cast<TfrmMemo*>(Window::from_handle(form));
        ASSERT_NE(memo, nullptr);
        EXPECT_EQ(memo->text(), "Editing Notes");
        EXPECT_EQ(memo->bbtnOK.text(), "&OK");
        EXPECT_EQ(memo->DBMemo1.text(), "About GBPUSD");
        // The caret stands at the start of the memo, so the character lands in front: "!About
        // GBPUSD".
        SendMessageW(memo->DBMemo1.hwnd(), WM_CHAR, '!', 0);
        memo->bbtnOK.click();
    });
    host.mouse(WM_LBUTTONDBLCLK, host.grid_col("Notes"), 2, MK_LBUTTON);
    // Browse shows that OK has posted the record and not just written the field.
    EXPECT_EQ(host.data.State(), fw::DataSetState::Browse);
    EXPECT_EQ(host.data.FieldByName("Notes").AsString(), "!About GBPUSD");

    // Read-only: shown read-only, and OK neither posts nor cancels a pending edit.
    host.grid.SetReadOnly(true);
    // An edit is left pending before the dialog opens. If OK posted or cancelled, the state would
    // be Browse afterwards, and a cancel would also lose the "9" in Bid.
    host.data.Edit();
    host.data.FieldByName("Bid").SetAsString("9");
    later([&] {
        auto* memo = dynamic_cast<TfrmMemo*>(Window::from_handle(find_form(L"TfrmMemo")));
        ASSERT_NE(memo, nullptr);
        EXPECT_TRUE(memo->DBMemo1.read_only());
        // The character is sent in spite of the read-only state, to show that the memo ignores it
        // and Notes stays unchanged.
        SendMessageW(memo->DBMemo1.hwnd(), WM_CHAR, 'z', 0);
        memo->bbtnOK.click();
    });
    host.grid.OnDblClick = [] {};
    host.mouse(WM_LBUTTONDBLCLK, host.grid_col("Notes"), 2, MK_LBUTTON);
    EXPECT_EQ(host.data.State(), fw::DataSetState::Edit);
    EXPECT_EQ(host.data.FieldByName("Bid").AsString(), "9");
    EXPECT_EQ(host.data.FieldByName("Notes").AsString(), "!About GBPUSD");
    host.data.Cancel();
}

TEST(DataGrid, DialogCaptionsAndRefusals) {
    // A caption of blanks counts as none and is built from the prefix and the field name. Any
    // other caption is kept as given, with its outer spaces.
    EXPECT_EQ(dialog_caption("   ", "Editing ", "Notes"), "Editing Notes");
    EXPECT_EQ(dialog_caption(" Mine ", "Editing ", "Notes"), " Mine ");
    Quotes quotes;
    TqzDBImageDialog image;
    image.DataSource = &quotes.source;
    image.DataField = "Chart";
    later([&] {
        HWND form = find_form(L"TfrmGraphicDialog");
        ASSERT_NE(form, nullptr);
        auto* dialog = dynamic_cast<TfrmGraphicDialog*>(Window::from_handle(form));
        EXPECT_EQ(dialog->text(), "Viewing Chart");
        dialog->bbtnCancel.click();
    });
    // Execute answers false for Cancel, and the set is back in Browse, so no edit is left open by
    // the dialog.
    EXPECT_FALSE(image.Execute(nullptr));
    EXPECT_EQ(quotes.data.State(), fw::DataSetState::Browse);
    // A field that cannot be modified: the dialog does not open.
    quotes.data.FieldByName("Chart").ReadOnly = true;
    // No closing step is queued for this call: it has to return by itself, before any modal loop
    // starts.
    EXPECT_FALSE(image.Execute(nullptr));
    TqzDBMemoDialog memo;
    memo.DataSource = &quotes.source;
    memo.DataField = "NoSuchField";
    // A field name the set does not have gives false as well, not an exception.
    EXPECT_FALSE(memo.Execute(nullptr));
}

TEST(QelGrid, ShiftKeysAndClicksSelectRangesAPlainClickEndsThem) {
    Host<TQelDbGrid> host;
    // A plain click sets the anchor on record 2, from which the Shift keys below extend the range.
    host.click(1, 2);
    {
        // The grid learns of Shift from the thread's key state here. Two steps down from record 2
        // reach record 4, which makes three selected rows.
        HeldKeys shift{VK_SHIFT};
        host.key(VK_DOWN);
        host.key(VK_DOWN);
    }
    EXPECT_TRUE(host.grid.MultiSelectMode());
    EXPECT_EQ(host.grid.SelectedRows().size(), 3u);  // records 2 to 4
    EXPECT_TRUE(host.grid.row_selected(2) && host.grid.row_selected(4));
    // Selecting several rows trades the options: dgMultiSelect comes on and dgEditing goes off, so
    // no cell editor opens over a range.
    EXPECT_NE(host.grid.Options() & dgMultiSelect, 0u);
    EXPECT_EQ(host.grid.Options() & dgEditing, 0u);

    host.click(1, 1);  // plain: single selection again, editing back
    EXPECT_FALSE(host.grid.MultiSelectMode());
    EXPECT_TRUE(host.grid.SelectedRows().empty());
    EXPECT_NE(host.grid.Options() & dgEditing, 0u);
    EXPECT_EQ(host.grid.AnchorRecNo(), 1);

    host.click(1, 3, MK_SHIFT);  // rows 1..3, the set ends on the anchor
    EXPECT_EQ(host.grid.SelectedRows().size(), 3u);
    EXPECT_EQ(host.data.RecNo(), 1);

    // This plain click ends the range and moves the anchor to record 4, so the Ctrl click on 2
    // selects the pair 4 and 2.
    host.click(1, 4);
    host.click(1, 2, MK_CONTROL);  // Ctrl: the anchor's row and the clicked one
    EXPECT_EQ(host.grid.SelectedRows().size(), 2u);
    EXPECT_TRUE(host.grid.row_selected(4) && host.grid.row_selected(2));
    host.click(1, 4, MK_CONTROL);  // toggles it off again
    EXPECT_FALSE(host.grid.row_selected(4));

    // The point (3, 3) lies in the cell where the title row and the indicator column meet, and a
    // click there selects all four records.
    SendMessageW(host.grid.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageW(host.grid.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(3, 3));  // the corner: everything
    EXPECT_EQ(host.grid.SelectedRows().size(), 4u);
}

TEST(QelGrid, AGridWithoutEditingStaysWithoutAfterAMultiSelection) {
    Host<TQelDbGrid> host;
    // Multi-selection switches editing off for its duration. When it ends, the grid must restore
    // what was set before and not simply turn editing on.
    host.grid.SetOptions(host.grid.Options() & ~dgEditing);
    host.click(1, 1);
    host.click(1, 3, MK_SHIFT);
    ASSERT_TRUE(host.grid.MultiSelectMode());
    host.click(1, 2);
    EXPECT_FALSE(host.grid.MultiSelectMode());
    EXPECT_EQ(host.grid.Options() & dgEditing, 0u);
}

TEST(QelGrid, FindWithCtrlFAndF3) {
    Host<TQelDbGrid> host;
    std::vector<std::string> not_found;
    // The two callbacks stand in for the message box and the search dialog, so no modal window
    // opens. Returning true from ask_search means OK, and the text and flags come back through its
    // references.
    host.grid.show_not_found = [&](const std::string& text) { not_found.push_back(text); };
    int asked = 0;
    std::string answer = "usd";
    host.grid.ask_search = [&](std::string& text, bool& case_sensitive, bool&) {
        ++asked;
        text = answer;
        case_sensitive = false;
        return true;
    };
    // The search starts from a cell in the middle, so landing on EURUSD proves that a new search
    // begins at the first record and not at the current one.
    host.go("Bid", 3);
    host.key(VK_F3);  // no search yet: the dialog
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(host.item(), "EURUSD");  // searched from the first record
    EXPECT_EQ(host.grid.SelectedIndex(), 0);
    // Further F3 presses go on from the last hit with the stored text and do not ask again.
    // Ignoring case, "usd" is in EURUSD, GBPUSD and USDJPY but not in GOLD, so the fourth press
    // fails.
    host.key(VK_F3);
    EXPECT_EQ(host.item(), "GBPUSD");
    host.key(VK_F3);
    EXPECT_EQ(host.item(), "USDJPY");
    host.key(VK_F3);
    EXPECT_EQ(host.item(), "USDJPY");  // no more: back where it was
    ASSERT_EQ(not_found.size(), 1u);
    EXPECT_EQ(not_found[0], "Search string \"usd\" not found.");
    EXPECT_EQ(asked, 1);
    answer = "2030";
    {
        HeldKeys ctrl{VK_CONTROL};
        // Ctrl+F asks even though a search text exists, and starts over with the answer. "2030" is
        // the Bid of GOLD, hence selected index 1, counted without the indicator.
        host.key('F');
    }
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(host.item(), "GOLD");
    EXPECT_EQ(host.grid.SelectedIndex(), 1);
    // Cancelling leaves both the current record and the stored search text as they were.
    host.grid.ask_search = [&](std::string&, bool&, bool&) { return false; };  // Cancel
    {
        HeldKeys ctrl{VK_CONTROL};
        host.key('F');
    }
    EXPECT_EQ(host.item(), "GOLD");
    EXPECT_EQ(host.grid.SearchText(), "2030");
    // OK with an empty text: from the first record, an empty field is found only as an
    // entire field (EURUSD has no chart), and otherwise nothing is.
    bool entire_field = false;
    // The lambda captures entire_field by reference, so changing the variable later switches the
    // answer without setting a new callback.
    host.grid.ask_search = [&](std::string& text, bool&, bool& entire) {
        text.clear();
        entire = entire_field;
        return true;
    };
    {
        HeldKeys ctrl{VK_CONTROL};
        host.key('F');
    }
    EXPECT_EQ(host.item(), "EURUSD");
    ASSERT_EQ(not_found.size(), 2u);
    EXPECT_EQ(not_found[1], "Search string \"\" not found.");
    entire_field = true;
    {
        HeldKeys ctrl{VK_CONTROL};
        host.key('F');
    }
    EXPECT_EQ(host.item(), "EURUSD");
    // Index 4 is Chart. The four fields before it have values in EURUSD, so it is the first empty
    // one the search meets.
    EXPECT_EQ(host.grid.SelectedIndex(), 4);
    EXPECT_EQ(not_found.size(), 2u);
}

// A grid that counts its column width changes.
class CountingGrid : public TQelDbGrid {
public:
    int width_changes = 0;

protected:
    // The inherited handling runs first, so the grid keeps its normal behaviour and the override
    // just adds the count.
    void ColWidthsChanged() override {
        TQelDbGrid::ColWidthsChanged();
        ++width_changes;
    }
};

TEST(QelGrid, DraggingATitlesRightEdgeSizesItsColumnAndTheColumnKeepsTheWidth) {
    Host<CountingGrid> host;
    host.grid.SetColumns({{"Item"}, {"Bid"}, {"Open"}});
    // The set is put on record 2 so that a title press wrongly taken as a click would show as a
    // move.
    host.go("Item", 2);
    const int col = host.grid_col("Bid");
    const int before = host.grid.col_width(col);
    const RECT title = host.grid.cell_rect(col, 0);
    const int y = (title.top + title.bottom) / 2;
    // The height is fixed in the middle of the title row and only the x position varies, which
    // keeps the drag on the titles.
    const auto mouse = [&](UINT message, int x) {
        SendMessageW(host.grid.hwnd(), message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y));
    };
    const int changes = host.grid.width_changes;
    // The press is one pixel inside the edge and the release 29 beyond it, so the drag covers 30
    // pixels and the column grows by exactly that.
    mouse(WM_LBUTTONDOWN, title.right - 1);
    mouse(WM_MOUSEMOVE, title.right + 14);
    mouse(WM_MOUSEMOVE, title.right + 29);
    mouse(WM_LBUTTONUP, title.right + 29);
    EXPECT_EQ(host.grid.col_width(col), before + 30);
    EXPECT_EQ(host.grid.Columns()[1].Width, before + 30);
    // Two mouse moves and the release give one notification, so a drag counts as a single width
    // change.
    EXPECT_EQ(host.grid.width_changes, changes + 1);
    EXPECT_EQ(host.item(), "GBPUSD") << "a press on a title's edge is no click";
    // Dragged narrower than anything, it keeps a few pixels.
    const RECT wider = host.grid.cell_rect(col, 0);
    // The right side of a RECT lies just past the cell, so this press shows that the edge can be
    // grabbed from outside too.
    mouse(WM_LBUTTONDOWN, wider.right);
    // Fifty pixels left of the column's start would mean a negative width, so the grid holds the
    // column at kMinDraggedWidth.
    mouse(WM_MOUSEMOVE, wider.left - 50);
    mouse(WM_LBUTTONUP, wider.left - 50);
    EXPECT_EQ(host.grid.col_width(col), GridView::kMinDraggedWidth);
    // The width the user chose stays when the set is opened again.
    mouse(WM_LBUTTONDOWN, host.grid.cell_rect(col, 0).right);
    mouse(WM_MOUSEMOVE, host.grid.cell_rect(col, 0).right + 40);
    mouse(WM_LBUTTONUP, host.grid.cell_rect(col, 0).right + 40);
    host.data.Close();
    host.data.Open();
    // The column is looked up again after reopening. It has the minimum plus the 40 pixels of the
    // last drag, not a default width.
    EXPECT_EQ(host.grid.col_width(host.grid_col("Bid")), GridView::kMinDraggedWidth + 40);
    // A press away from the edges of the title row is no drag.
    const int item_width = host.grid.col_width(host.grid_col("Item"));
    const RECT cell = host.grid.cell_rect(host.grid_col("Item"), 1);
    // The x position is the one that would grab the edge in the titles, but the press is in row 1,
    // where no drag may start.
    SendMessageW(host.grid.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(cell.right - 1, (cell.top + cell.bottom) / 2));
    SendMessageW(host.grid.hwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(cell.right + 20, (cell.top + cell.bottom) / 2));
    SendMessageW(host.grid.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(cell.right + 20, (cell.top + cell.bottom) / 2));
    EXPECT_EQ(host.grid.col_width(host.grid_col("Item")), item_width);
}

TEST(QelGrid, FrozenRefreshesWaitAndTheWheelDoesNotMove) {
    Host<TQelDbGrid> host;
    struct Counter : fw::DataSetObserver {
        int changed = 0;
        void DataSetChanged(fw::DataSet&) override { ++changed; }
    } counter;
    // The counter is a local declared after the host and so dies first. It has to be removed from
    // the set again before the test ends.
    host.data.AddObserver(&counter);
    host.grid.SetFreezeUpdate(true);
    // While frozen, refreshes are held back and merged: two calls notify nobody, and lifting the
    // freeze sends a single notification. Once unfrozen, Refinish notifies at once, which brings
    // the count to 2.
    host.grid.Refinish(false);
    host.grid.Refinish(false);
    EXPECT_EQ(counter.changed, 0);
    host.grid.SetFreezeUpdate(false);
    EXPECT_EQ(counter.changed, 1);
    host.grid.Refinish(true);
    EXPECT_EQ(counter.changed, 2);
    host.data.RemoveObserver(&counter);

    // With 34 records the rows no longer fit the 200-pixel grid, so a wheel step would have
    // something to scroll.
    for (int i = 0; i < 30; ++i) host.add("X", "1", false);
    host.data.First();
    const int top = host.grid.top_row();
    // The wheel distance is the signed high word of the WPARAM. A negative one means turning
    // towards the user, which normally scrolls down.
    SendMessageW(host.grid.hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    EXPECT_EQ(host.grid.top_row(), top);
    EXPECT_EQ(host.data.RecNo(), 1);
}

TEST(QelGrid, OneClickCheckFlipsWhereADoubleClickWould) {
    Host<TQelDbGrid> host;
    host.grid.OneClickCheck = true;
    // Open is false in record 2, so one click makes it true. The click on the indicator further
    // down moves to record 3 and leaves its null alone, which reads as false.
    host.click(host.grid_col("Open"), 2);
    EXPECT_TRUE(host.data.FieldByName("Open").AsBoolean());
    host.click(0, 3);  // the indicator column: only the move
    EXPECT_EQ(host.data.RecNo(), 3);
    EXPECT_FALSE(host.data.FieldByName("Open").AsBoolean());
}

namespace {

// A grid with a form's edit of the Bid field as its cell editor.
template <class Grid>
struct EditorHost : Host<Grid> {
    // Two edits for one field let the tests show which one the grid picks: the first is used and
    // the second stays hidden.
    DBEdit bid_edit, second_bid_edit;
    EditorHost() {
        bid_edit.SetDataSource(&this->source);
        bid_edit.SetDataField("Bid");
        bid_edit.create(this->hwnd(), 10, 240, 80, 21);
        second_bid_edit.SetDataSource(&this->source);
        // The lower-case name still counts as the same field: both edits are collected, so the
        // grid compares field names without regard to case.
        second_bid_edit.SetDataField("bid");
        second_bid_edit.create(this->hwnd(), 100, 240, 80, 21);
        // The controls are collected once both edits are bound and created. The "this->" is
        // required because the base depends on the template parameter.
        this->grid.RefreshControls();
    }
};

}  // namespace

TEST(QelGridEditors, F2ShowsTheFormsEditOverTheCellEscHidesIt) {
    EditorHost<TQelDbGrid> host;
    ASSERT_EQ(host.grid.EmbeddedControls().size(), 2u);
    EXPECT_FALSE(host.bid_edit.visible());
    EXPECT_FALSE(host.second_bid_edit.visible());
    host.go("Bid", 2);
    host.key(VK_F2);
    // UpdateWindow paints pending areas at once instead of when the queue runs dry, so the edit's
    // placing can be checked right after it.
    UpdateWindow(host.grid.hwnd());
    ASSERT_TRUE(host.bid_edit.visible());  // the first control of the field
    EXPECT_FALSE(host.second_bid_edit.visible());
    EXPECT_EQ(GetFocus(), host.bid_edit.hwnd());
    // Three pixels larger than the cell inside its grid lines.
    RECT cell = host.grid.cell_rect(host.grid.col(), host.grid.row());
    RECT placed = host.bid_edit.bounds();
    // One pixel is taken off for the grid line and three are added. The 120-pixel column set
    // further down therefore gives an edit 122 pixels wide.
    EXPECT_EQ(placed.right - placed.left, cell.right - cell.left - 1 + 3);
    EXPECT_EQ(placed.bottom - placed.top, cell.bottom - cell.top - 1 + 3);
    EXPECT_EQ(host.bid_edit.text(), "1,2650");
    // The index counts Columns, where Bid is 1, not grid columns, where it is 2. The visible edit
    // follows the new width at once.
    host.grid.SetColumnWidth(1, 120);
    EXPECT_EQ(host.bid_edit.bounds().right - host.bid_edit.bounds().left, 120 - 1 + 3);

    // The grid acts on the release of Esc in the edit: it hides the edit and takes the focus back,
    // so keys go to the grid again.
    SendMessageW(host.bid_edit.hwnd(), WM_KEYUP, VK_ESCAPE, 0);
    EXPECT_FALSE(host.bid_edit.visible());
    EXPECT_EQ(GetFocus(), host.grid.hwnd());

    // Another column hides it; coming back shows it only once asked for again.
    host.key(VK_F2);
    host.go("Item", 2);
    EXPECT_FALSE(host.bid_edit.visible());
    host.go("Bid", 2);
    // The repaint would place the edit if it were still asked for. Leaving the column has
    // cancelled the F2 request.
    UpdateWindow(host.grid.hwnd());
    EXPECT_FALSE(host.bid_edit.visible());

    // PgDn in the edit hides it and pages the grid.
    host.key(VK_F2);
    // The page key works on its release in the edit. All four records fit in the grid, so a page
    // down from record 2 ends on the last one.
    SendMessageW(host.bid_edit.hwnd(), WM_KEYUP, VK_NEXT, 0);
    EXPECT_FALSE(host.bid_edit.visible());
    EXPECT_EQ(host.data.RecNo(), 4);
}

TEST(QelGridEditors, CharactersInTheGrid) {
    EditorHost<TQelDbGrid> host;
    host.go("Bid", 1);
    host.key(VK_F2);
    ASSERT_TRUE(host.bid_edit.visible());
    // The focus returns to the grid while the edit is still shown. A letter then neither hides the
    // edit nor opens the grid's own editor, whereas '!' hides it.
    host.grid.focus();
    SendMessageW(host.grid.hwnd(), WM_CHAR, 'a', 0);  // dropped
    EXPECT_TRUE(host.bid_edit.visible());
    EXPECT_FALSE(host.grid.EditorMode());
    SendMessageW(host.grid.hwnd(), WM_CHAR, '!', 0);  // hides the edit
    EXPECT_FALSE(host.bid_edit.visible());
}

TEST(QelGridEditors, WithEmbeddingOffNothingIsCollected) {
    Host<TQelDbGrid> host;
    // Embedding is switched off before the controls are collected, so the edit stays an ordinary
    // visible control of the form and F2 falls back to the grid's own editor.
    host.grid.SetEmbedComponents(false);
    DBEdit edit;
    edit.SetDataSource(&host.source);
    edit.SetDataField("Bid");
    edit.create(host.hwnd(), 10, 240, 80, 21);
    host.grid.RefreshControls();
    EXPECT_TRUE(host.grid.EmbeddedControls().empty());
    EXPECT_TRUE(edit.visible());
    host.go("Bid", 1);
    host.key(VK_F2);
    EXPECT_TRUE(host.grid.EditorMode());  // the grid's own editor
}

TEST(IntelliGrid, ALetterGoesToTheFieldsControlAnArrowMovesTheGrid) {
    EditorHost<TqzDBIntelliGrid> host;
    ASSERT_EQ(host.grid.EmbeddedControls().size(), 2u);
    host.go("Bid", 1);
    // No F2 is needed in this grid: painting the current cell is enough to show the control.
    UpdateWindow(host.grid.hwnd());
    EXPECT_TRUE(host.bid_edit.visible());
    host.grid.focus();
    host.key(VK_DOWN);
    EXPECT_EQ(host.data.RecNo(), 2);
    host.grid.focus();
    // The key sent to the grid is passed on: the control gets the focus, its text begins with 7,
    // and the set goes into Edit.
    SendMessageW(host.grid.hwnd(), WM_KEYDOWN, '7', 0);
    EXPECT_EQ(GetFocus(), host.bid_edit.hwnd());
    EXPECT_EQ(host.bid_edit.text().substr(0, 1), "7");
    EXPECT_EQ(host.data.State(), fw::DataSetState::Edit);
    // The typed digit is discarded here, so the moves below do not post it.
    host.data.Cancel();
    // Scrolling sideways hides it until the cell is drawn again.
    SendMessageW(host.grid.hwnd(), WM_HSCROLL, SB_LINERIGHT, 0);
    EXPECT_FALSE(host.bid_edit.visible());
    SendMessageW(host.grid.hwnd(), WM_HSCROLL, SB_LINELEFT, 0);
    UpdateWindow(host.grid.hwnd());
    EXPECT_TRUE(host.bid_edit.visible());
    // Another column hides the control.
    host.go("Item", 2);
    EXPECT_FALSE(host.bid_edit.visible());
}

namespace {

// A drop-down box bound to a field, as a form's data-aware box would be.
class BoundBox : public TqzDropDownBox, public DataBoundControl {
public:
    // The box answers the questions the grid asks of a bound control: which window, which source
    // and which field. With these it can be collected like a data-aware edit.
    explicit BoundBox(fw::DataSource* source) : source_(source) {}
    Window& BoundWindow() override { return *this; }
    fw::DataSource* BoundDataSource() const override { return source_; }
    std::string BoundDataField() const override { return "Item"; }
    // The grid uses this call to switch the automatic height off, and the box just passes it on to
    // its own setting.
    bool SetBoundMinSizing(bool min_sizing) override {
        SetMinSizing(min_sizing);
        return true;
    }

private:
    fw::DataSource* source_;
};

}  // namespace

TEST(IntelliGrid, AnEmbeddedDropDownBoxLosesItsAutomaticHeight) {
    Host<TqzDBIntelliGrid> host;
    BoundBox box(&host.source);
    box.create(host.hwnd(), 10, 240);
    // Minimum sizing is switched on first, so finding it off after RefreshControls is the grid's
    // doing. Otherwise the box would hold its font's height and not fit the cell.
    box.SetMinSizing(true);
    host.grid.RefreshControls();
    ASSERT_EQ(host.grid.EmbeddedControls().size(), 1u);
    EXPECT_FALSE(box.MinSizing());
    EXPECT_FALSE(box.visible());
    // Placed over a cell, it takes the cell's height, below its font's minimum.
    host.go("Item", 1);
    UpdateWindow(host.grid.hwnd());
    ASSERT_TRUE(box.visible());
    RECT cell = host.grid.cell_rect(host.grid.col(), host.grid.row());
    EXPECT_EQ(box.bounds().bottom - box.bounds().top, cell.bottom - cell.top - 1 + 3);
}

TEST(QelGrid, FastInvalidateRepaintsOnlyTheRowsThatChanged) {
    for (bool fast : {true, false}) {
        Host<TQelDbGrid> host;
        host.grid.EnableFastInvalidate = fast;
        host.key(VK_DOWN);  // the painted current row catches up with the record
        EXPECT_EQ(host.grid.CurrentDataPos, 2);
        // Painting now empties the update region, so what is found below comes from the second
        // Down key alone.
        UpdateWindow(host.grid.hwnd());
        host.key(VK_DOWN);
        EXPECT_EQ(host.grid.CurrentDataPos, 3);
        RECT dirty{};
        // GetUpdateRect gives the smallest rectangle around the invalid area. With fast
        // invalidation it runs from the top of the old row 2 to the bottom of the new row 3;
        // without it, it covers the full client height.
        GetUpdateRect(host.grid.hwnd(), &dirty, FALSE);
        RECT old_row = host.grid.cell_rect(1, 2), new_row = host.grid.cell_rect(1, 3);
        if (fast) {
            EXPECT_EQ(dirty.top, old_row.top);
            EXPECT_EQ(dirty.bottom, new_row.bottom);
        } else {
            EXPECT_EQ(dirty.top, 0);
            EXPECT_EQ(dirty.bottom, host.grid.client_height());
        }
    }
}

namespace {

// The program's grid over trades with a time column whose cells are edited by a
// data-aware date edit of the form, set up as a table definition sets up its editors.
struct DateEditorHost : Host<TQelDbGrid> {
    TQelDBDateTimeEdit when;
    DateEditorHost() : when(day_month_settings()) {
        // The base has already filled the set with quotes, so it is closed and given new fields,
        // which leaves the three trades below as its records.
        data.Close();
        data.SetFieldDefs({{"Item", FieldType::ftString, 20}, {"When", FieldType::ftDateTime}});
        data.Open();
        const fw::DateTime times[] = {at(2026, 12, 15, 9, 41, 7), at(2026, 12, 15, 10, 5, 0), at(2026, 12, 16, 14, 0, 0)};
        for (fw::DateTime t : times) {
            data.Append();
            data.FieldByName("Item").SetAsString("EURUSD");
            data.FieldByName("When").SetAsDateTime(t);
            data.Post();
        }
        data.First();
        when.SetGlyphKind(GlyphKind::gkDropDown);
        when.SetDataSource(&source);
        when.SetDataField("When");
        // Enter writes the field before this handler runs, so hiding the edit here cannot lose the
        // typed text. A refused text leaves the edit in place.
        when.on_key_press = [this](wchar_t key) {
            if (key == L'\r') grid.HideDataControl();
            return false;
        };
        when.create(hwnd(), 10, 240, 150, 21);
        // The grid collects controls that exist and are bound, so this comes after the edit's
        // source, field and window are set up.
        grid.RefreshControls();
    }
    // The edit is unbound here, before its own destruction and before the base takes down the
    // grid, the form and the set.
    ~DateEditorHost() override { when.SetDataSource(nullptr); }
    fw::DateTime when_value() { return data.FieldByName("When").AsDateTime(); }
};

}  // namespace

TEST(QelGridEditors, ADateTimeColumnIsEditedByTheFormsDateEdit) {
    DateEditorHost host;
    BoxRecorder boxes;
    ASSERT_EQ(host.grid.EmbeddedControls().size(), 1u);
    EXPECT_FALSE(host.when.visible());
    // The collected edit has no tab stop, so tabbing through the form does not land on a control
    // the grid shows and hides.
    EXPECT_EQ(host.when.style() & WS_TABSTOP, 0);
    host.go("When", 2);
    host.key(VK_F2);
    UpdateWindow(host.grid.hwnd());
    ASSERT_TRUE(host.when.visible());
    EXPECT_EQ(host.when.text(), "15.12.2026 10:05:00");
    RECT cell = host.grid.cell_rect(host.grid.col(), host.grid.row());
    RECT placed = host.when.bounds();
    EXPECT_EQ(placed.right - placed.left, cell.right - cell.left - 1 + 3);
    EXPECT_EQ(placed.bottom - placed.top, cell.bottom - cell.top - 1 + 3);

    // Typing and Enter write the field; the key event hides the edit.
    host.when.select_all();
    for (char c : std::string("01.02.2027 13:45:10")) host.when.send(WM_CHAR, static_cast<WPARAM>(c));
    // Two things happen on this one key: the edit writes the field, then the handler set in the
    // host hides it.
    host.when.send(WM_CHAR, VK_RETURN);
    EXPECT_FALSE(host.when.visible());
    EXPECT_TRUE(same_moment(host.when_value(), at(2027, 2, 1, 13, 45, 10)));

    // A bad text is reported once and the edit stays over the cell.
    host.key(VK_F2);
    ASSERT_TRUE(host.when.visible());
    host.when.select_all();
    host.when.send(WM_CHAR, 'x');
    // The same key as before, but the conversion fails: one box appears, the edit stays visible
    // and the field keeps the value written earlier.
    host.when.send(WM_CHAR, VK_RETURN);
    process_messages();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "\"x\" is not valid date/time.");
    EXPECT_TRUE(host.when.visible());
    EXPECT_TRUE(same_moment(host.when_value(), at(2027, 2, 1, 13, 45, 10)));

    // Esc brings the field's value back and hides the edit.
    host.when.send(WM_CHAR, VK_ESCAPE);
    // Esc takes two messages. The character restores the field's text in the edit, and the key's
    // release makes the grid hide it. With the bad text gone, hiding causes no second box.
    host.when.send(WM_KEYUP, VK_ESCAPE);
    EXPECT_FALSE(host.when.visible());
    EXPECT_EQ(host.when.text(), "01.02.2027 13:45:10");
    EXPECT_EQ(boxes.texts.size(), 1u);

    // PgDn in the edit hides it and pages the grid; the edit follows the record.
    host.key(VK_F2);
    ASSERT_TRUE(host.when.visible());
    host.when.send(WM_KEYUP, VK_NEXT);
    EXPECT_FALSE(host.when.visible());
    EXPECT_EQ(host.data.RecNo(), 3);
    // Though hidden, the edit is still bound, so it shows the time of record 3 after the grid has
    // paged there.
    EXPECT_EQ(host.when.text(), "16.12.2026 14:00:00");
}

TEST(QelGridEditors, TheDateEditOfAReadOnlyGridTypesNothing) {
    DateEditorHost host;
    // Neither the edit nor the field is made read-only here, just the grid. F2 still shows the
    // edit over the cell, but a typed digit changes neither its text nor the set's Browse state.
    host.grid.SetReadOnly(true);
    host.go("When", 1);
    host.key(VK_F2);
    UpdateWindow(host.grid.hwnd());
    ASSERT_TRUE(host.when.visible());
    host.when.send(WM_CHAR, '9');
    EXPECT_EQ(host.when.text(), "15.12.2026 09:41:07");
    EXPECT_EQ(host.data.State(), fw::DataSetState::Browse);
}
