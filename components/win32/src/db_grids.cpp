/*
 * Layers three data grids. The base grid paints booleans as check marks, flips them by Space or
 * double-click, and opens dialogs for memo and graphic fields. The second adds record
 * highlighting, multi-selection, copy and find, and can lay the form's own bound controls over its
 * cells. The third has a simpler form of that embedding. Both embedding grids keep a list of field
 * names and window handles and look up the selected field in it. In the second, editor_shown_
 * decides whether the control is visible, and CurrentDataPos and last_row_ tell painting what has
 * moved.
 */
#include "components/win32/db_grids.h"

#include <algorithm>
#include <cctype>

#include "components/grid_copy_find.h"
#include "components/win32/db_dialogs.h"
#include "components/win32/detail_windows.h"
#include "components/win32/marks.h"
#include "components/win32/qz_utils_win32.h"
#include "fw/message_box.h"
#include "fw/win32/pictures.h"
#include "fw/ascii_case.h"

using namespace fw::win32;

namespace comp::win32 {

namespace {

// The control behind a listed window, while it still exists.
DataBoundControl* bound_control(HWND hwnd) {
    // The handle is tested first because a listed control may have been destroyed since the list
    // was made. A window of another kind also gives null, through the cast.
    return IsWindow(hwnd) ? dynamic_cast<DataBoundControl*>(Window::from_handle(hwnd)) : nullptr;
}

// The form's controls bound to the grid's source, taken over as cell editors: hidden until
// their cell shows them, out of the tab order, and sized by the grid.
// (A drop-down box embedded this way loses its automatic height.)
std::vector<std::pair<std::string, HWND>> take_controls(const Window& grid, fw::DataSource* source) {
    std::vector<std::pair<std::string, HWND>> out;
    std::vector<TBoundControl> found;
    GetDataBoundControls(grid, source, found);
    for (const TBoundControl& item : found) {
        DataBoundControl* control = item.Control;
        // The window handle is kept and not the pointer, so that bound_control can notice a
        // control that has gone.
        out.emplace_back(item.DataField, control->BoundWindow().hwnd());
        control->BoundWindow().show(false);
        control->BoundWindow().set_tab_stop(false);
        control->SetBoundMinSizing(false);
    }
    return out;
}

// Names are compared without regard to ASCII case. The index is 0 or more exactly when a control
// is returned, so callers may test either one; a null field gives null and -1.
DataBoundControl* lookup(const std::vector<std::pair<std::string, HWND>>& list, const fw::Field* field, int* index) {
    if (index) *index = -1;
    if (!field) return nullptr;
    for (size_t i = 0; i < list.size(); ++i) {
        if (!fw::EqualsIgnoringAsciiCase(list[i].first, field->FieldName())) continue;
        // The first entry of the name decides, even when its control is gone.
        DataBoundControl* control = bound_control(list[i].second);
        if (control && index) *index = static_cast<int>(i);
        return control;
    }
    return nullptr;
}

bool can_focus(Window& window) { return window.exists() && window.visible() && window.enabled(); }

bool is_page_key(UINT key) { return key >= VK_PRIOR && key <= VK_HOME; }  // PgUp, PgDn, End, Home

}  // namespace

// ---- TqzDBGrid

TqzDBGrid::TqzDBGrid() : x_bool_(load_mark("X_BOOL")), chk_bool_(load_mark("CHK_BOOL")), clr_bool_(load_mark("CLR_BOOL")) {
    SetOptions(fw::win32::kDefaultDBGridOptions);
}

void TqzDBGrid::SetCheckType(TCheckType type) {
    if (type == check_type_) return;
    check_type_ = type;
    if (exists()) invalidate(false);
}

// The two editing bits are remembered apart from the live options, because adjust_editing takes
// them out on a boolean column and needs to know later what to put back.
void TqzDBGrid::SetOptions(DBGridOptions options) {
    set_grid_options(options);
    editing_wanted_ = (options & fw::win32::dgEditing) != 0;
    show_editor_wanted_ = (options & fw::win32::dgAlwaysShowEditor) != 0;
}

bool TqzDBGrid::selected_is_boolean() const {
    const fw::Field* field = SelectedField();
    return field && field->DataType() == fw::FieldType::ftBoolean;
}

// A boolean cell is flipped and not typed into, so the text editor's bits go while such a field is
// selected. On other fields the remembered bits return. This writes through set_grid_options,
// since SetOptions would record the stripped bits as the wanted ones.
void TqzDBGrid::adjust_editing(bool entering) {
    const fw::Field* field = SelectedField();
    if (!field) return;
    DBGridOptions options = grid_options();
    if (field->DataType() == fw::FieldType::ftBoolean) {
        set_grid_options(options & ~(fw::win32::dgEditing | fw::win32::dgAlwaysShowEditor));
        if (entering) HideEditor();
        return;
    }
    if (editing_wanted_) options |= fw::win32::dgEditing;
    if (show_editor_wanted_) options |= fw::win32::dgAlwaysShowEditor;
    set_grid_options(options);
}

void TqzDBGrid::ColEnter() {
    DBGrid::ColEnter();
    adjust_editing(true);
}

void TqzDBGrid::ColExit() {
    adjust_editing(false);
    DBGrid::ColExit();
}

// Returns true only when the value was changed. A refused edit state or an exception from the
// field gives false, and OnCheckChange is not called then. The handler runs outside the try block,
// so its own exceptions reach the caller. The record is left in edit state and is not posted here.
bool TqzDBGrid::flip_boolean() {
    fw::Field* field = SelectedField();
    if (!field || field->DataType() != fw::FieldType::ftBoolean || ReadOnly()) return false;
    try {
        if (!edit_current_field()) return false;
        field->SetAsBoolean(!field->AsBoolean());
    } catch (const std::exception&) {
        return false;
    }
    if (OnCheckChange) OnCheckChange(*field);
    return true;
}

void TqzDBGrid::KeyDown(WORD& key) {
    if (key == VK_SPACE && selected_is_boolean() && !ReadOnly()) {
        if (flip_boolean()) invalidate(false);
        // The key is used up even when the flip was refused, so Space does not reach the base grid
        // on a boolean cell.
        key = 0;
        return;
    }
    DBGrid::KeyDown(key);
}

void TqzDBGrid::open_field_dialog(bool memo) {
    const fw::Field* field = SelectedField();
    if (!field) return;
    // The dialog lives for this call only; a failure to post leaves the record in edit
    // state with the user's text, for the next attempt.
    try {
        HWND owner = GetAncestor(hwnd(), GA_ROOT);
        if (memo) {
            TqzDBMemoDialog dialog;
            dialog.BitButtons = DialogBitButtons;
            dialog.DataSource = GetDataSource();
            dialog.DataField = field->FieldName();
            dialog.ReadOnly = ReadOnly();
            dialog.Execute(owner);
        } else {
            TqzDBImageDialog dialog;
            dialog.BitButtons = DialogBitButtons;
            dialog.DataSource = GetDataSource();
            dialog.DataField = field->FieldName();
            dialog.Execute(owner);
        }
    } catch (const std::exception&) {
    }
    // The repaint comes after failure as well as success, since the record may have changed either
    // way.
    invalidate(false);
}

// The tests use editing_wanted_ and not the live options, because adjust_editing has removed
// dgEditing while a boolean column is selected. A memo also opens in a read-only grid, where its
// dialog only shows the text.
void TqzDBGrid::DblClick() {
    const fw::Field* field = SelectedField();
    if (!field) {
        DBGrid::DblClick();
        return;
    }
    const fw::FieldType type = field->DataType();
    if (type == fw::FieldType::ftBoolean && editing_wanted_ && !ReadOnly()) {
        flip_boolean();
        return;
    }
    if (type == fw::FieldType::ftMemo && editing_wanted_) {
        open_field_dialog(true);
        return;
    }
    if (type == fw::FieldType::ftGraphic && editing_wanted_) {
        open_field_dialog(false);
        return;
    }
    DBGrid::DblClick();
}

// The text call has no characters and serves to fill the cell with the given colour before the
// mark is drawn. A value that holds no boolean gets the clear mark, as false does. The mark starts
// 6 pixels before the middle: a cell from x = 100 to 160 puts it at 124.
void TqzDBGrid::PaintCheckBox(HDC dc, const RECT& rect, int column_index, int row, COLORREF fill) {
    SetBkColor(dc, fill);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
    const fw::FieldValue v = cell_value(column_index, row);
    const bool* on = std::get_if<bool>(&v);
    HBITMAP mark = !on || !*on ? clr_bool_.get() : check_type_ == TCheckType::ctX ? x_bool_.get() : chk_bool_.get();
    const int x = rect.left + (rect.right - rect.left) / 2 - 6, y = rect.top + (rect.bottom - rect.top) / 2 - 6;
    draw_picture(dc, mark, x, y, true);
}

void TqzDBGrid::DrawColumnCell(HDC dc, const RECT& rect, int column_index, int row, CellDraw state) {
    const fw::Field* field = field_of(column_index);
    if (field && field->DataType() == fw::FieldType::ftBoolean) PaintCheckBox(dc, rect, column_index, row, canvas_brush);
    else DBGrid::DrawColumnCell(dc, rect, column_index, row, state);
}

// ---- TQelDbGrid

TQelDbGrid::TQelDbGrid() : SelectedColor(GetSysColor(COLOR_HIGHLIGHT)), SelectedFontColor(GetSysColor(COLOR_HIGHLIGHTTEXT)) {
    // SetOptions is used so that the remembered editing bits are set together with the live ones.
    SetOptions((Options() | fw::win32::dgAlwaysShowSelection) & ~fw::win32::dgCancelOnExit);
    show_not_found = [](const std::string& text) { fw::show_message(text, fw::MessageIcon::None); };
    // The caller's values are overwritten only when the dialog is accepted, so a cancelled search
    // leaves them as they were. Being a replaceable function, it can be set to ask in another way.
    ask_search = [this](std::string& text, bool& case_sensitive, bool& entire_field) {
        TFrmFind find;
        find.SearchText = text;
        find.CaseSensitive = case_sensitive;
        find.EntireField = entire_field;
        if (!find.Execute(GetAncestor(hwnd(), GA_ROOT))) return false;
        text = find.SearchText;
        case_sensitive = find.CaseSensitive;
        entire_field = find.EntireField;
        return true;
    };
}

// Zero stands for no open data set; the painting code relies on this when it requires
// CurrentDataPos to be above zero.
int TQelDbGrid::current_recno() const {
    const fw::DataSet* set = data_set();
    return set && set->Active() ? set->RecNo() : 0;
}

// The flag is set first, so freezing makes Refinish return at once, while thawing refreshes the
// set to catch up.
void TQelDbGrid::SetFreezeUpdate(bool freeze) {
    freeze_update_ = freeze;
    Refinish(false);
}

void TQelDbGrid::Refinish(bool force) {
    if (!force && freeze_update_) return;
    fw::DataSet* set = data_set();
    if (!set || !set->Active()) return;
    try {
        set->Refresh();
    } catch (const std::exception&) {
    }
}

// With EnableFastInvalidate a move inside the window repaints just the row left and the row
// entered. When the record number disagrees with CurrentDataPos the shown records may have
// shifted, and the whole grid repaints. Without the option every call repaints everything. Both
// remembered positions are brought up to date on either path.
void TQelDbGrid::FastInvalidate() {
    if (!exists()) return;
    if (EnableFastInvalidate) {
        if (row() != last_row_) {
            invalidate_record_row(last_row_);
            invalidate_record_row(row());
        }
        if (current_recno() != CurrentDataPos) {
            CurrentDataPos = current_recno();
            invalidate(false);
        }
        last_row_ = row();
        return;
    }
    CurrentDataPos = current_recno();
    last_row_ = row();
    invalidate(false);
}

// Going from row 3 to row 4 while the record goes from 13 to 14 shifts CurrentDataPos to 14, so
// FastInvalidate finds it right and repaints two rows. When the grid scrolls instead, the row
// stays the same, CurrentDataPos remains 13 against record 14, and the whole grid repaints.
void TQelDbGrid::RecordMoved(int old_row) {
    last_row_ = old_row;
    // The row painted as current follows the record, then only the two rows repaint.
    CurrentDataPos += row() - old_row;
    FastInvalidate();
}

// Brings the options into line with multi_select_mode_, which the caller sets first. Call it only
// when the mode changes.
void TQelDbGrid::DoSelect(bool repaint) {
    if (!data_set_open()) return;
    using namespace fw::win32;
    if (multi_select_mode_) {
        // Taken before SetOptions clears the editing bit. A second call inside the mode would
        // record the cleared bit, and editing would not come back afterwards.
        editing_before_multi_select_ = EditingWanted();
        SetOptions((Options() | dgRowSelect | dgMultiSelect) & ~dgEditing);
    } else {
        // Editing comes back only when the grid had it before the multi-selection.
        DBGridOptions options = Options() & ~(dgRowSelect | dgMultiSelect);
        if (editing_before_multi_select_) options |= dgEditing;
        SetOptions(options);
        // The record left current becomes the starting point of the next range.
        anchor_recno_ = current_recno();
    }
    if (repaint) FastInvalidate();
}

void TQelDbGrid::DoCopy() {
    fw::DataSet* set = data_set();
    if (!set || !set->Active()) return;
    WaitCursor wait;
    std::vector<GridColumnText> columns;
    for (size_t i = 0; i < Columns().size(); ++i)
        if (Columns()[i].Visible) columns.push_back({column_title(static_cast<int>(i)), Columns()[i].FieldName});
    try {
        // The row selection is handed over only in multi-select mode; otherwise a null goes in its
        // place. The clipboard is written after the whole text has been built, so a failure while
        // reading records leaves its old contents.
        const std::vector<fw::Bookmark> selection = SelectedRows();
        const std::string text = grid_copy_text(*set, columns, multi_select_mode_ ? &selection : nullptr);
        set_clipboard_text(hwnd(), text);
    } catch (const std::exception&) {
        // Nothing is copied; the set is back on its record with its controls enabled.
    }
}

void TQelDbGrid::Find() {
    fw::DataSet* set = data_set();
    if (!set || !ask_search) return;
    // The dialog works on copies, so cancelling keeps the previous search for FindNext. Accepted
    // values are stored even when the set is closed, though no search runs then.
    std::string text = search_text_;
    bool case_sensitive = search_case_sensitive_, entire_field = search_entire_field_;
    if (!ask_search(text, case_sensitive, entire_field)) return;
    search_text_ = text;
    search_case_sensitive_ = case_sensitive;
    search_entire_field_ = entire_field;
    if (!set->Active()) return;
    try {
        // A new search begins at the first record, wherever the user was; FindNext goes on from
        // the current one by passing true to DoFind.
        set->First();
    } catch (const std::exception&) {
        return;
    }
    DoFind(false);
}

void TQelDbGrid::FindNext() {
    if (!data_set()) return;
    // Without an earlier search text there is nothing to repeat, so the user is asked for one.
    if (search_text_.empty()) Find();
    else DoFind(true);
}

void TQelDbGrid::DoFind(bool next) {
    fw::DataSet* set = data_set();
    if (!set || !set->Active()) return;
    std::optional<size_t> found;
    {
        // The inner block ends the wait cursor before the not-found message is shown.
        WaitCursor wait;
        std::vector<std::string> fields;
        // Hidden columns are included, unlike in DoCopy, so that a position in this list is also a
        // column index and can go straight to SetSelectedIndex.
        for (const auto& column : Columns()) fields.push_back(column.FieldName);
        try {
            found = find_in_data_set(*set, fields, SearchOptions{search_text_, search_case_sensitive_, search_entire_field_},
                                     next);
        } catch (const std::exception&) {
            return;
        }
    }
    if (found) {
        SetSelectedIndex(static_cast<int>(*found));
        FastInvalidate();
    } else if (show_not_found) {
        show_not_found(search_not_found_text(search_text_));
    }
}

// The order matters: the brush is reset to the grid's colour first, and the highlight then
// overrides it. The row of the current record is coloured as a whole only outside multi-select,
// where it cannot be confused with marked rows. A CurrentDataPos of 0 means no open set and
// matches no row.
void TQelDbGrid::GetCellProps(int column_index, int row, bool highlighted) {
    TqzDBGrid::GetCellProps(column_index, row, highlighted);
    canvas_brush = Color();
    if (highlighted) {
        canvas_brush = SelectedColor;
        canvas_font = SelectedFontColor;
    }
    if (SelectRows && !(Options() & fw::win32::dgMultiSelect) && recno_of_row(row) == CurrentDataPos &&
        CurrentDataPos > 0) {
        canvas_brush = SelectedColor;
        canvas_font = SelectedFontColor;
    }
}

void TQelDbGrid::DrawColumnCell(HDC dc, const RECT& rect, int column_index, int row, CellDraw state) {
    try {
        const fw::Field* field = field_of(column_index);
        if (field && field->DataType() == fw::FieldType::ftBoolean) {
            // Painting never starts a refresh: the current row is kept up to date by the
            // moves themselves, so a paint cannot make the grid paint again.
            const bool selected = state.current || (SelectRows && recno_of_row(row) == CurrentDataPos && CurrentDataPos > 0);
            PaintCheckBox(dc, rect, column_index, row, selected ? SelectedColor : Color());
            return;
        }
        // Grey text for read-only columns is applied only here, so the current cell keeps the font
        // colour it was given.
        if (!state.current) {
            const auto& column = Columns()[static_cast<size_t>(column_index)];
            if (MarkReadOnly && (column.ReadOnly || (field && field->ReadOnly))) canvas_font = GetSysColor(COLOR_GRAYTEXT);
            TqzDBGrid::DrawColumnCell(dc, rect, column_index, row, state);
            return;
        }
        // When the form's control is visible over the current cell, the cell itself is not
        // painted; otherwise the usual drawing takes over.
        if (!ShowDataControl(column_index, rect)) TqzDBGrid::DrawColumnCell(dc, rect, column_index, row, state);
    } catch (const std::exception&) {
    }
}

void TQelDbGrid::KeyDown(WORD& key) {
    // The embedded control has first claim on a key, even when SelectRows is off.
    if (embedded_step_key_down(key)) return;
    if (!SelectRows) {
        TqzDBGrid::KeyDown(key);
        return;
    }
    const bool ctrl = ctrl_down(), shift = shift_down();
    if (ctrl && (key == VK_INSERT || key == 'C')) {
        DoCopy();
        key = 0;
        return;
    }
    const bool navigation = key == VK_PRIOR || key == VK_NEXT || key == VK_HOME || key == VK_END || key == VK_UP ||
                            key == VK_DOWN;
    // Only a change of the Shift state gets here. The first Shift+Down enters multi-select and
    // clears old marks before the base grid moves. A second Shift+Down finds the mode already on
    // and falls through to the last call, keeping the marks. Down without Shift leaves the mode
    // and clears them.
    if (navigation && shift != multi_select_mode_) {
        multi_select_mode_ = shift;
        DoSelect(true);
        clear_selection();
        TqzDBGrid::KeyDown(key);
        return;
    }
    if (ctrl && key == VK_RETURN) {
        if (fw::DataSet* set = data_set(); set && (set->State() == fw::DataSetState::Edit || set->State() == fw::DataSetState::Insert)) {
            try {
                // The open cell editor is committed first, so that its text is part of the record
                // that is posted. A refused post is swallowed here and the key is still used up.
                commit_editor();
                set->Post();
            } catch (const std::exception&) {
            }
        }
        key = 0;
        return;
    }
    if (ctrl && key == 'F') {
        if (data_set()) Find();
        key = 0;
        return;
    }
    if (key == VK_F3) {
        FindNext();
        key = 0;
        return;
    }
    TqzDBGrid::KeyDown(key);
}

// Once a key has moved the selection, focus passes to the new cell's control, and the base grid
// then does not see the key. Page keys skip this step, so focus remains where it is.
void TQelDbGrid::KeyUp(WORD& key) {
    if (!data_set_open()) return;
    int index = -1;
    if (!is_page_key(key)) index = FocusDataControl();
    if (index >= 0) return;
    TqzDBGrid::KeyUp(key);
}

void TQelDbGrid::MouseDown(UINT message, int x, int y, WPARAM keys) {
    fw::DataSet* set = data_set();
    if (!set || !set->Active()) return;
    if (!SelectRows) {
        TqzDBGrid::MouseDown(message, x, y, keys);
        return;
    }
    const bool left = message == WM_LBUTTONDOWN;
    const bool ctrl = (keys & MK_CONTROL) != 0, shift = (keys & MK_SHIFT) != 0;
    try {
        // The first Ctrl+click starts the multi-selection. The set goes back to the anchor record
        // to mark it, so that the row chosen before stays part of the selection, and then returns
        // to where it was before the base grid handles the click.
        if (left && ctrl && !multi_select_mode_) {
            const int was = set->RecNo();
            if (anchor_recno_ >= 1) set->SetRecNo(anchor_recno_);
            multi_select_mode_ = true;
            DoSelect(true);
            toggle_current_row();
            set->SetRecNo(was);
            TqzDBGrid::MouseDown(message, x, y, keys);
        } else if (left && shift) {
            TqzDBGrid::MouseDown(message, x, y, keys);
            const int clicked = set->RecNo();
            if (multi_select_mode_) {
                // Marks are toggled below, so old ones must go first or rows inside the range
                // would be unmarked.
                clear_selection();
            } else {
                multi_select_mode_ = true;
                DoSelect(true);
            }
            // An anchor that is unset or beyond the record count is replaced by the clicked
            // record, and the range is then that single row.
            const int anchor = anchor_recno_ >= 1 && anchor_recno_ <= set->RecordCount() ? anchor_recno_ : clicked;
            const int step = clicked < anchor ? 1 : -1;
            // With the anchor at 5 and a click on 9, the step is -1 and the loop toggles 9, 8, 7
            // and 6. The anchor is toggled after the loop, so it is marked once even when it is
            // also the clicked record. The set ends on 5, which keeps 5 as the anchor for another
            // Shift+click.
            for (int r = clicked; r != anchor; r += step) {
                set->SetRecNo(r);
                toggle_current_row();
            }
            set->SetRecNo(anchor);
            toggle_current_row();
        } else if (left && multi_select_mode_) {
            // A plain click ends multi-select before the base grid sees it, so the click is
            // handled with the single-row options.
            multi_select_mode_ = false;
            DoSelect(true);
            CurrentDataPos = set->RecNo();
            invalidate(false);
            RefreshControls();
            TqzDBGrid::MouseDown(message, x, y, keys);
        } else {
            if (GetFocus() != hwnd()) SetFocus(hwnd());
            TqzDBGrid::MouseDown(message, x, y, keys);
            CurrentDataPos = set->RecNo();
            if (EditorMode()) {
                editor_shown_ = true;
                invalidate(false);
            }
            // The control is shown and placed before it is focused, because FocusDataControl
            // passes over a hidden window.
            ReShowDataControl();
            FocusDataControl();
        }
    } catch (const std::exception&) {
        // The set refused a move: the grid shows where it is.
    }
    // This runs after a refused move too, so the anchor follows the record the set is really on.
    // The value -1 means there is no anchor.
    anchor_recno_ = set->Active() ? set->RecNo() : -1;
}

void TQelDbGrid::MouseUp(UINT message, int x, int y, WPARAM keys) {
    if (!SelectRows) {
        TqzDBGrid::MouseUp(message, x, y, keys);
        return;
    }
    // A click in the top left corner, less than 12 pixels across and 18 down, selects all rows.
    // Multi-select is entered only if it is not on yet, since a repeated DoSelect would lose the
    // remembered editing state.
    if (message == WM_LBUTTONUP && x < 12 && y < 18) {
        if (!(Options() & fw::win32::dgMultiSelect)) {
            multi_select_mode_ = true;
            DoSelect(true);
        }
        select_all_rows();
    } else {
        TqzDBGrid::MouseUp(message, x, y, keys);
    }
    if (EditorMode() && ExistDataControl() >= 0) {
        editor_shown_ = true;
        invalidate(false);
    }
}

void TQelDbGrid::DoExit() {
    TqzDBGrid::DoExit();
    // The record may have changed without the grid following it, so leaving brings the highlighted
    // row up to date.
    if (data_set_open() && current_recno() != CurrentDataPos) FastInvalidate();
}

LRESULT TQelDbGrid::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    // The control was placed for the old scroll position and would stay behind while the cells
    // move.
    if (message == WM_HSCROLL) HideDataControl();
    if (message == WM_CHAR) {
        if (wparam >= 33 && wparam <= 36) HideDataControl();
        else if (control_of_selected()) return 0;
    }
    if (message == WM_MOUSEWHEEL) return 0;
    // Noted before the message is handled, so that FastInvalidate can tell the row left from the
    // row entered.
    last_row_ = row();
    LRESULT result = TqzDBGrid::handle_message(message, wparam, lparam);
    // The release is replayed as a double-click, so that one click can flip a boolean cell. Row 0
    // and clicks outside the cells are left out. The casts to short keep coordinates negative when
    // the mouse is released left of or above the window. The window is checked again because the
    // base handling may have destroyed it.
    if (message == WM_LBUTTONUP && OneClickCheck && exists()) {
        try {
            int c = -1, r = -1;
            if (cell_at(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)), &c, &r) && r >= 1) {
                const fw::Field* field = field_of(column_index_of(c));
                if (field && field->DataType() == fw::FieldType::ftBoolean)
                    TqzDBGrid::handle_message(WM_LBUTTONDBLCLK, wparam, lparam);
            }
        } catch (const std::exception&) {
        }
    }
    return result;
}

// ---- TQelDbGrid: the form's controls as cell editors

void TQelDbGrid::SetEmbedComponents(bool embed) {
    embed_components_ = embed;
    if (embed) RefreshControls();
}

// The list is rebuilt as a whole, and only once the grid has a window. The key callback lets
// Escape and the page keys work on the grid while an embedded control holds the focus.
void TQelDbGrid::RefreshControls() {
    if (!embed_components_ || !exists()) return;
    embedded_ = take_controls(*this, GetDataSource());
    for (const auto& entry : embedded_)
        if (DataBoundControl* control = bound_control(entry.second))
            control->SetBoundKeyUp([this](UINT key) { return DataEditKeyUp(key); });
}

DataBoundControl* TQelDbGrid::control_of_selected(int* index) const {
    if (index) *index = -1;
    if (!embed_components_) return nullptr;
    return lookup(embedded_, SelectedField(), index);
}

void TQelDbGrid::place_control(DataBoundControl& control, const RECT& cell) {
    // The cell's place in the parent of the control, three pixels larger each way so the
    // control's frame covers the cell's lines.
    RECT bounds_in_parent = bounds();
    // A cell at x = 40 in a grid at x = 10 gives 50 in the grid's parent. If the control sits on
    // another parent, the point is then converted to that one's coordinates.
    POINT at{cell.left + bounds_in_parent.left, cell.top + bounds_in_parent.top};
    HWND control_parent = GetParent(control.BoundWindow().hwnd());
    if (control_parent != GetParent(hwnd())) MapWindowPoints(GetParent(hwnd()), control_parent, &at, 1);
    control.BoundWindow().move(at.x, at.y, cell.right - cell.left + 3, cell.bottom - cell.top + 3);
}

// Called while the current cell is painted. True tells the painter that the control covers the
// cell. The answer comes from the control's own visible style, so it reflects what the window did
// and not just what editor_shown_ asked for. A cell without a control resets editor_shown_, so a
// later cell does not open its control unasked.
bool TQelDbGrid::ShowDataControl(int column_index, const RECT& cell) {
    if (!embed_components_) return false;
    const fw::Field* field = field_of(column_index);
    if (!field) return false;
    DataBoundControl* control = lookup(embedded_, field, nullptr);
    if (!control) {
        editor_shown_ = false;
        return false;
    }
    control->SetBoundReadOnly(ReadOnly());
    control->BoundWindow().set_tab_stop(false);
    place_control(*control, cell);
    control->BoundWindow().show(editor_shown_);
    return (control->BoundWindow().style() & WS_VISIBLE) != 0;
}

int TQelDbGrid::ExistDataControl() {
    int index = -1;
    control_of_selected(&index);
    return index;
}

// The index is returned even when the control is hidden or disabled and gets no focus. Callers
// therefore learn from it that the cell has a control, not that the focus has moved.
int TQelDbGrid::FocusDataControl() {
    int index = -1;
    DataBoundControl* control = control_of_selected(&index);
    if (!control) return -1;
    if (can_focus(control->BoundWindow())) {
        control->BoundWindow().bring_to_front();
        control->BoundWindow().focus();
    }
    return index;
}

// Applies editor_shown_ to the control of the selected cell. Placing comes before showing, so the
// control does not appear at its former cell first.
int TQelDbGrid::ReShowDataControl() {
    int index = -1;
    DataBoundControl* control = control_of_selected(&index);
    if (!control) return -1;
    if (editor_shown_) {
        // The form's control covers the cell: the grid's own editor is not wanted under it.
        if (EditorMode()) HideEditor();
        RECT cell = cell_rect(col(), row());
        cell.right -= 1;  // inside the grid lines, as the cell is drawn
        cell.bottom -= 1;
        place_control(*control, cell);
    }
    control->BoundWindow().show(editor_shown_);
    control->BoundWindow().bring_to_front();
    return index;
}

// Focus returns to the grid so that keys do not go on to a hidden control. Without a control for
// the selected field nothing changes, editor_shown_ included.
void TQelDbGrid::HideDataControl() {
    DataBoundControl* control = control_of_selected();
    if (!control) return;
    editor_shown_ = false;
    control->BoundWindow().show(false);
    if (exists()) focus();
}

void TQelDbGrid::RefreshDataControlWidth() {
    DataBoundControl* control = control_of_selected();
    if (!control) return;
    RECT r = control->BoundWindow().bounds();
    // This is the width place_control would give: one pixel off for the grid line and three added
    // for the frame, so a column of 80 gives 82.
    control->BoundWindow().move(r.left, r.top, col_width(col()) - 1 + 3, r.bottom - r.top);
}

// True means the key has been dealt with. A page key hides the control first, which puts the focus
// back on the grid, and then runs as if it had been pressed there.
bool TQelDbGrid::DataEditKeyUp(UINT key) {
    if (key == VK_ESCAPE) {
        HideDataControl();
        return true;
    }
    if (is_page_key(key)) {
        HideDataControl();
        // KeyDown takes its key by reference and may clear it, so it gets a copy.
        WORD k = static_cast<WORD>(key);
        KeyDown(k);
        return true;
    }
    return false;
}

// True means the key ends here, with key set to 0. F2 and Enter open the control over the cell,
// while Ctrl+Enter is left out because KeyDown uses it to post. On a cell without a control every
// key goes on to the grid.
bool TQelDbGrid::embedded_step_key_down(WORD& key) {
    if (is_page_key(key)) return false;
    if (key == VK_F2 || key == VK_RETURN) {
        if (!(key == VK_RETURN && ctrl_down())) {
            editor_shown_ = true;
            invalidate(false);
        }
    }
    ReShowDataControl();
    if (FocusDataControl() < 0) return false;
    // Keys that move between cells go on to the grid even when a control has the focus. Alt+Down
    // is held back from it.
    const bool passes = key == VK_TAB || key == VK_UP || key == VK_LEFT || key == VK_RIGHT || (key == VK_DOWN && !alt_down());
    if (passes) return false;
    key = 0;
    return true;
}

void TQelDbGrid::ColEnter() {
    TqzDBGrid::ColEnter();
    FocusDataControl();
}

void TQelDbGrid::ColExit() {
    // Hiding must come before the column is left, because the control is looked up by the field
    // still selected.
    HideDataControl();
    TqzDBGrid::ColExit();
}

void TQelDbGrid::ColWidthsChanged() {
    TqzDBGrid::ColWidthsChanged();
    RefreshDataControlWidth();
}

// Scrolling by rows moves the current cell away from where the control was placed.
void TQelDbGrid::top_row_changed() { HideDataControl(); }

// ---- TqzDBIntelliGrid

TqzDBIntelliGrid::TqzDBIntelliGrid() = default;

void TqzDBIntelliGrid::SetEmbedComponents(bool embed) {
    embed_components_ = embed;
    if (embed) RefreshControls();
}

// Unlike in TQelDbGrid, no key callback is set here, and visibility has no flag: painting the
// current cell shows its control.
void TqzDBIntelliGrid::RefreshControls() {
    if (!embed_components_ || !exists()) return;
    embedded_ = take_controls(*this, GetDataSource());
}

DataBoundControl* TqzDBIntelliGrid::selected_control() const { return lookup(embedded_, SelectedField(), nullptr); }

void TqzDBIntelliGrid::DrawColumnCell(HDC dc, const RECT& rect, int column_index, int row, CellDraw state) {
    const fw::Field* field = field_of(column_index);
    if (!embed_components_ || !field) {
        DefaultDrawColumnCell(dc, rect, column_index, row);
        return;
    }
    // The control takes the place of the painted cell, so drawing is what positions and shows it.
    // Any code that needs the control at a new cell must let that cell be painted first.
    if (state.current) {
        if (DataBoundControl* control = lookup(embedded_, field, nullptr)) {
            control->SetBoundReadOnly(ReadOnly());
            control->BoundWindow().set_tab_stop(false);
            RECT grid = bounds();
            POINT at{rect.left + grid.left, rect.top + grid.top};
            HWND control_parent = GetParent(control->BoundWindow().hwnd());
            if (control_parent != GetParent(hwnd())) MapWindowPoints(GetParent(hwnd()), control_parent, &at, 1);
            control->BoundWindow().move(at.x, at.y, rect.right - rect.left + 3, rect.bottom - rect.top + 3);
            control->BoundWindow().show(true);
            return;
        }
    }
    TqzDBGrid::DrawColumnCell(dc, rect, column_index, row, state);
}

void TqzDBIntelliGrid::ColEnter() {
    TqzDBGrid::ColEnter();
    if (DataBoundControl* control = selected_control()) control->BoundWindow().bring_to_front();
}

void TqzDBIntelliGrid::ColExit() {
    if (!embed_components_ || !SelectedField()) return;
    if (DataBoundControl* control = selected_control()) control->BoundWindow().show(false);
    TqzDBGrid::ColExit();
}

void TqzDBIntelliGrid::ColWidthsChanged() {
    TqzDBGrid::ColWidthsChanged();
    if (DataBoundControl* control = selected_control()) {
        RECT r = control->BoundWindow().bounds();
        control->BoundWindow().move(r.left, r.top, col_width(col()) - 1 + 3, r.bottom - r.top);
    }
}

void TqzDBIntelliGrid::MouseDown(UINT message, int x, int y, WPARAM keys) {
    TqzDBGrid::MouseDown(message, x, y, keys);
    // The base handling runs event code that may have destroyed the window.
    if (!exists()) return;
    UpdateWindow(hwnd());  // the new cell's control is placed when the cell is drawn
    // The control can be focused only once it is visible, which is why the repaint above is forced
    // and not left for later.
    if (DataBoundControl* control = selected_control(); control && can_focus(control->BoundWindow())) {
        control->BoundWindow().bring_to_front();
        control->BoundWindow().focus();
    }
}

void TqzDBIntelliGrid::KeyDown(WORD& key) {
    if (!SelectedField() || !embed_components_) {
        TqzDBGrid::KeyDown(key);
        return;
    }
    DataBoundControl* control = selected_control();
    if (control) {
        control->BoundWindow().bring_to_front();
        control->BoundWindow().show(true);
    }
    // Cell movement stays with the grid. Other keys belong to the control, if the cell has one,
    // and are passed on below.
    const bool navigation = key == VK_TAB || key == VK_UP || key == VK_LEFT || key == VK_RIGHT || (key == VK_DOWN && !alt_down());
    if (navigation || !control) {
        TqzDBGrid::KeyDown(key);
        return;
    }
    // The key's character on the keyboard as it is now (none for keys that type nothing).
    BYTE state[256]{};
    GetKeyboardState(state);
    wchar_t chars[4]{};
    // The result is 0 for a key without a character and negative for a dead key; in both cases the
    // loop sends nothing and only the focus moves. With Shift held, the A key sends a capital A,
    // since the state array carries the modifiers.
    const int n = ToUnicode(key, MapVirtualKeyW(key, MAPVK_VK_TO_VSC), state, chars, 4, 0);
    control->BoundWindow().focus();
    for (int i = 0; i < n; ++i) control->BoundWindow().send(WM_CHAR, chars[i], 0);
    key = 0;
}

LRESULT TqzDBIntelliGrid::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    // The control is hidden before the cells scroll, and painting the current cell shows it again
    // at its new place.
    if (message == WM_HSCROLL && embed_components_)
        if (DataBoundControl* control = selected_control()) control->BoundWindow().show(false);
    return TqzDBGrid::handle_message(message, wparam, lparam);
}

}  // namespace comp::win32
