/*
 * Shows a data set's records in a grid with an in-place editor, drop-down pick lists and a
 * selection of several records. Row 0 holds the titles and column 0 the record indicator, so data
 * starts at row 1 and column 1, and shown_ maps grid columns to entries of columns_. Changes in
 * the set arrive through the on_ methods and move the grid under syncing_, which keeps them from
 * going back to the set. The user's moves pass can_select_cell, which writes the editor's text,
 * and then selection_changed, which moves the set. Typed text stays in the editor, marked by its
 * typed flag, until commit_editor or update_data writes it to the field.
 */
#include "fw/win32/db_grid.h"

#include <algorithm>

#include "fw/message_box.h"
#include "fw/utf16.h"
#include "fw/text_forms.h"
#include "fw/win32/handles.h"
#include "fw/win32/wide.h"

namespace fw::win32 {

namespace {

constexpr int kIndicatorWidth = 12;
constexpr int kRowHeight = 18;
// Shows a write error once the focus change that caused it has settled.
constexpr UINT kReportGridWriteError = WM_APP + 0x42;

// Decides the alignment of columns that set none themselves: numbers go to the right.
bool is_numeric(FieldType type) {
    switch (type) {
        case FieldType::ftSmallint:
        case FieldType::ftInteger:
        case FieldType::ftWord:
        case FieldType::ftFloat:
        case FieldType::ftCurrency:
        case FieldType::ftLargeint:
        case FieldType::ftAutoInc: return true;
        default: return false;
    }
}

}  // namespace

// The in-place editor: a borderless edit over the current cell whose keys the grid
// interprets (Enter writes, Esc undoes, vertical moves and Tab leave the cell).
class DBGrid::Editor : public Edit {
public:
    explicit Editor(DBGrid& grid) : grid_(grid) {}
    void make() {
        Options options;
        options.border = false;
        // Made without a size and hidden; place_editor() gives it the cell's place when it is
        // shown.
        Edit::create(grid_.hwnd(), 0, 0, 0, 0, options);
        show(false);
        set_tab_stop(false);
    }
    // True while the editor holds a change that is not in the field yet. Refreshes from the set
    // leave the text alone as long as it is up, and the write methods do nothing without it.
    bool typed = false;

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override {
        switch (message) {
            // Claims Enter, Esc, Tab and the arrows, which dialog key handling would otherwise use
            // for itself.
            case WM_GETDLGCODE: return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS;
            case WM_SYSKEYDOWN:
                if ((wparam == VK_DOWN || wparam == VK_UP) && grid_.current_has_pick_list()) {
                    // Alt+Up and Alt+Down toggle the list, and closing it this way takes the
                    // highlighted label.
                    if (grid_.PickListDroppedDown()) grid_.CloseUpPickList(true);
                    else grid_.DropDownPickList();
                    return 0;
                }
                break;
            case WM_KEYDOWN:
                // An open list gets the keys first. Tab is a special case: it closes the list but
                // is reported as unused, so it goes on below and leaves the cell as well.
                if (grid_.PickListDroppedDown() && grid_.pick_list_key(static_cast<UINT>(wparam))) return 0;
                if (wparam == VK_F4 && grid_.current_has_pick_list()) {
                    // F4 only opens here; with the list open, pick_list_key has already taken it
                    // to close the list.
                    grid_.DropDownPickList();
                    return 0;
                }
                // Deleting would leave a text that is not one of the labels.
                if (wparam == VK_DELETE && grid_.current_pick_only()) return 0;
                switch (wparam) {
                    case VK_RETURN:
                    case VK_ESCAPE:
                    case VK_UP:
                    case VK_DOWN:
                    case VK_PRIOR:
                    case VK_NEXT:
                    case VK_TAB:
                    case VK_F2: grid_.editor_key(static_cast<UINT>(wparam)); return 0;
                    case VK_DELETE:
                        // Edit state must come before the control removes anything; if it is
                        // refused, the key is dropped and the text stays.
                        if (!grid_.edit_current_field()) return 0;
                        typed = true;
                        break;
                    default: break;
                }
                break;
            case WM_CHAR:
                if (grid_.PickListDroppedDown() || grid_.current_pick_only()) {
                    // Letters choose a label; the text itself is only ever one of them.
                    if (wparam >= 32) grid_.pick_list_type(static_cast<wchar_t>(wparam));
                    return 0;
                }
                // The key-down message has done the work of these keys, and a single-line edit
                // would beep at their characters.
                if (wparam == VK_RETURN || wparam == VK_ESCAPE || wparam == VK_TAB) return 0;
                // Backspace (8), Ctrl+V (22) and Ctrl+X (24) change the text as well. Ctrl+C (3)
                // passes without edit state.
                if (wparam >= 32 || wparam == 8 || wparam == 22 || wparam == 24) {
                    if (!grid_.edit_current_field()) {
                        MessageBeep(0);
                        return 0;
                    }
                    typed = true;
                }
                break;
            case WM_PASTE:
            case WM_CUT:
                if (grid_.current_pick_only() || !grid_.edit_current_field()) return 0;
                typed = true;
                break;
            case WM_KILLFOCUS: {
                // Losing the focus closes the list without taking a label.
                grid_.CloseUpPickList(false);
                LRESULT r = Edit::handle_message(message, wparam, lparam);
                HWND to = reinterpret_cast<HWND>(wparam);
                // While the editor has the focus the grid does not see it leave, so the loss is
                // handed on. The grid then writes the text and reports its exit as if it had held
                // the focus itself. A return to the grid is no exit.
                if (to != grid_.hwnd()) grid_.handle_message(WM_KILLFOCUS, wparam, 0);
                return r;
            }
            default: break;
        }
        return Edit::handle_message(message, wparam, lparam);
    }

private:
    DBGrid& grid_;
};

// The drop-down list of a pick-list column: a pop-up below its cell that never takes the
// activation, so that the editor keeps the keyboard; the editor hands it the keys.
class DBGrid::PickList : public Window {
public:
    static constexpr int kMostRows = 7;

    explicit PickList(DBGrid& grid) : grid_(grid) {}

    // Expects the cell in screen coordinates and an index of -1 for no highlighted label. The
    // order matters: the font gives the row height, the number of rows is needed to scroll to the
    // index, and both are needed to place the window.
    void open(std::vector<std::string> items, int index, const RECT& cell, HFONT font) {
        if (!exists()) make();
        items_ = std::move(items);
        font_ = font;
        send(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        row_height_ = text_height() + 2;
        // An empty list still gets one row, and 20 labels get 7 rows with a scroll bar.
        rows_ = std::clamp(static_cast<int>(items_.size()), 1, kMostRows);
        index_ = index;
        top_ = 0;
        // From top_ 0 with 7 rows, index 9 gives a top row of 9 - 7 + 1 = 3.
        scroll_to_index();
        place(cell);
        update_scroll_bar();
        SetWindowPos(hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        invalidate(true);
    }
    // Below the cell (screen coordinates), or above it where the screen ends.
    void place(const RECT& cell) {
        const bool scrolls = static_cast<int>(items_.size()) > rows_;
        int width = cell.right - cell.left;
        {
            ScreenDC dc;
            SelectObjectScope scope(dc.get(), font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
            for (const std::string& item : items_) {
                const std::wstring w = widen(item);
                SIZE size{};
                GetTextExtentPoint32W(dc.get(), w.c_str(), static_cast<int>(w.size()), &size);
                // At least as wide as the cell, and wider if a label needs it; the scroll bar's
                // width counts only when the list scrolls.
                width = std::max<int>(width, size.cx + 8 + (scrolls ? GetSystemMetrics(SM_CXVSCROLL) : 0));
            }
        }
        RECT frame{0, 0, width, rows_ * row_height_};
        // The size so far is that of the inside; this adds the border.
        AdjustWindowRectEx(&frame, static_cast<DWORD>(style()), FALSE, static_cast<DWORD>(ex_style()));
        const int height = frame.bottom - frame.top;
        MONITORINFO monitor{sizeof(monitor)};
        GetMonitorInfoW(MonitorFromRect(&cell, MONITOR_DEFAULTTONEAREST), &monitor);
        const RECT& work = monitor.rcWork;
        // For a list wider than the work area the inner max keeps the upper bound from falling
        // below the lower one, as clamp requires, and the list starts at the left edge.
        int x = std::clamp<int>(cell.left, work.left, std::max<int>(work.left, work.right - width));
        int y = cell.bottom;
        if (y + height > work.bottom) y = cell.top - height;
        SetWindowPos(hwnd(), nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void close() {
        // A hidden window that kept the capture would go on receiving the mouse.
        if (GetCapture() == hwnd()) ReleaseCapture();
        if (exists()) ShowWindow(hwnd(), SW_HIDE);
    }
    bool is_open() const { return exists() && IsWindowVisible(hwnd()); }
    int index() const noexcept { return index_; }
    int count() const noexcept { return static_cast<int>(items_.size()); }
    int rows() const noexcept { return rows_; }
    // Clamps the index, so the key handling can pass index - 1 or index + page without checking
    // the ends. An empty list ignores the call.
    void set_index(int index) {
        if (items_.empty()) return;
        index_ = std::clamp(index, 0, count() - 1);
        scroll_to_index();
        update_scroll_bar();
        invalidate(false);
    }

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override {
        switch (message) {
            // A click must not activate the list, or the editor would lose the keyboard.
            case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
            case WM_PAINT: {
                PaintScope scope(hwnd());
                paint(scope.dc());
                return 0;
            }
            // paint() fills the whole client area, so erasing first would only flicker.
            case WM_ERASEBKGND: return 1;
            case WM_LBUTTONDOWN:
                // With the capture a drag that leaves the list is still followed, and the button's
                // release arrives here.
                SetCapture(hwnd());
                // Read as a signed value, because with the capture the mouse can be above the
                // window, where y is negative.
                hover(static_cast<short>(HIWORD(lparam)));
                return 0;
            case WM_MOUSEMOVE:
                hover(static_cast<short>(HIWORD(lparam)));
                return 0;
            case WM_LBUTTONUP: {
                const bool captured = GetCapture() == hwnd();
                if (captured) ReleaseCapture();
                const POINT p{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
                RECT client{};
                GetClientRect(hwnd(), &client);
                // Only a release over a label takes it; elsewhere the list stays open.
                if (PtInRect(&client, p) && row_at(p.y) >= 0) grid_.CloseUpPickList(true);
                return 0;
            }
            case WM_MOUSEWHEEL:
                // One row for each wheel message, whatever its distance.
                scroll(GET_WHEEL_DELTA_WPARAM(wparam) > 0 ? -1 : 1);
                return 0;
            case WM_VSCROLL: {
                switch (LOWORD(wparam)) {
                    case SB_LINEUP: scroll(-1); break;
                    case SB_LINEDOWN: scroll(1); break;
                    case SB_PAGEUP: scroll(-rows_); break;
                    case SB_PAGEDOWN: scroll(rows_); break;
                    case SB_THUMBTRACK:
                    // The thumb gives an absolute row while scroll() takes a distance: position 5
                    // with top_ at 2 scrolls by 3.
                    case SB_THUMBPOSITION: scroll(static_cast<short>(HIWORD(wparam)) - top_); break;
                    default: break;
                }
                return 0;
            }
            default: break;
        }
        return Window::handle_message(message, wparam, lparam);
    }

private:
    void make() {
        WindowSpec spec;
        spec.class_name = L"DorvGridPickList";
        spec.class_style = CS_SAVEBITS;
        spec.style = WS_POPUP | WS_BORDER | WS_VSCROLL;
        spec.ex_style = WS_EX_TOOLWINDOW;
        // For a pop-up the parent is its owner, which keeps the list above the grid's top-level
        // window.
        spec.parent = GetAncestor(grid_.hwnd(), GA_ROOT);
        spec.background = nullptr;
        create_window(spec);
    }
    int text_height() const {
        ScreenDC dc;
        SelectObjectScope scope(dc.get(), font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc.get(), &metrics);
        return std::max<int>(8, metrics.tmHeight);
    }
    int row_at(int y) const {
        if (y < 0) return -1;
        // With top_ at 3 and rows 16 pixels high, y 40 is in row 3 + 2 = 5. A point below the last
        // label gives -1.
        const int i = top_ + y / std::max(1, row_height_);
        return i < count() ? i : -1;
    }
    void hover(int y) {
        const int i = row_at(y);
        // Off the labels the last highlighted one stays.
        if (i >= 0 && i != index_) {
            index_ = i;
            invalidate(false);
        }
    }
    // Scrolls just far enough to bring the index into view; without an index the top row stays.
    void scroll_to_index() {
        if (index_ < 0) return;
        if (index_ < top_) top_ = index_;
        if (index_ >= top_ + rows_) top_ = index_ - rows_ + 1;
    }
    void scroll(int by) {
        // With 10 labels and 7 rows top_ stays between 0 and 3, so the last page is full.
        top_ = std::clamp(top_ + by, 0, std::max(0, count() - rows_));
        update_scroll_bar();
        invalidate(false);
    }
    void update_scroll_bar() {
        const bool scrolls = count() > rows_;
        SCROLLINFO si{sizeof(si)};
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        // Windows stops the thumb at nMax - nPage + 1. For 10 labels and 7 rows that is 9 - 7 + 1
        // = 3, the same limit that scroll() uses.
        si.nMax = scrolls ? count() - 1 : 0;
        si.nPage = static_cast<UINT>(scrolls ? rows_ : 1);
        si.nPos = scrolls ? top_ : 0;
        SetScrollInfo(hwnd(), SB_VERT, &si, TRUE);
        ShowScrollBar(hwnd(), SB_VERT, scrolls);
    }
    void paint(HDC dc) {
        RECT client{};
        GetClientRect(hwnd(), &client);
        SelectObjectScope scope(dc, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
        FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
        SetBkMode(dc, TRANSPARENT);
        for (int i = top_; i < count() && (i - top_) * row_height_ < client.bottom; ++i) {
            RECT row{0, (i - top_) * row_height_, client.right, (i - top_ + 1) * row_height_};
            const bool current = i == index_;
            if (current) FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(current ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            RECT text{row.left + 3, row.top, row.right - 2, row.bottom};
            const std::wstring w = widen(items_[static_cast<size_t>(i)]);
            DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        }
    }

    DBGrid& grid_;
    // The list's own copy of the labels. The columns can change while it is open, so
    // CloseUpPickList checks the index against the column again.
    std::vector<std::string> items_;
    HFONT font_ = nullptr;
    // An index_ of -1 means that no label is highlighted. open() sets all four before the list is
    // shown.
    int index_ = -1, top_ = 0, rows_ = 1, row_height_ = 16;
};

// The editor object exists from here on, but its window only after create(), so users of the
// editor test for the window.
DBGrid::DBGrid() : link_(*this), editor_(std::make_unique<Editor>(*this)), color_(GetSysColor(COLOR_WINDOW)) {}

DBGrid::~DBGrid() {
    // The link is detached first, while the editor and the list that its callbacks use still
    // exist.
    link_.SetDataSource(nullptr);
    pick_.reset();
    editor_.reset();
}

void DBGrid::create(HWND parent, int x, int y, int width, int height, int id) {
    GridView::create(parent, x, y, width, height, id);
    set_col_sizing(has_option(dgColumnResize));
    set_default_row_height(kRowHeight);
    // The editor is a child of the grid's window, so it can be made only after that window.
    editor_->make();
    // The editor writes in the cells' font (the grid paints with the stock GUI font when
    // its parent gave it none).
    HFONT font = reinterpret_cast<HFONT>(send(WM_GETFONT));
    editor_->set_font(font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    // Columns and a source may have been set before the window existed; their layout is made up
    // for here.
    layout();
}

void DBGrid::SetDataSource(DataSource* source) { link_.SetDataSource(source); }

void DBGrid::SetColumns(std::vector<DBGridColumn> columns) {
    // An empty list asks for automatic columns, one for each field, built again at every change of
    // the active state.
    auto_columns_ = columns.empty();
    columns_ = std::move(columns);
    // Goes the same way as a newly opened set, so the selection is cleared and the editor closed
    // as well.
    on_active_changed();
}

void DBGrid::SetColumnWidth(int column_index, int width) {
    if (column_index < 0 || static_cast<size_t>(column_index) >= columns_.size()) return;
    // Kept in the column even if it is hidden, so the width applies once the column is shown.
    columns_[static_cast<size_t>(column_index)].Width = width;
    if (int c = grid_col_of(column_index); c > 0) set_col_width(c, width);
    ColWidthsChanged();
}

void DBGrid::col_width_dragged(int col) {
    const int column_index = column_index_of(col);
    // The indicator column has no entry in columns_, so its width is not kept.
    if (column_index < 0) return;
    // The column keeps the width the user chose, through reloads of its set too.
    columns_[static_cast<size_t>(column_index)].Width = col_width(col);
    ColWidthsChanged();
}

// With the middle one of three columns hidden, shown_ is {0, 2}: grid column 2 gives index 2, and
// grid column 3 gives -1.
int DBGrid::column_index_of(int grid_col) const {
    if (grid_col < 1 || static_cast<size_t>(grid_col) > shown_.size()) return -1;
    return shown_[static_cast<size_t>(grid_col - 1)];
}

// The reverse of column_index_of: a hidden column gives -1, a shown one at least 1, as column 0 is
// the indicator.
int DBGrid::grid_col_of(int column_index) const {
    for (size_t i = 0; i < shown_.size(); ++i)
        if (shown_[i] == column_index) return static_cast<int>(i) + 1;
    return -1;
}

void DBGrid::SetSelectedIndex(int column_index) {
    int c = grid_col_of(column_index);
    if (c > 0) select_cell(c, row());
}

// Looks the field up by name on every call, so no pointer is kept over a change of the set. A bad
// index or an inactive link gives null, so a field that is returned also proves the index valid
// for columns_.
Field* DBGrid::field_of(int column_index) const {
    if (column_index < 0 || static_cast<size_t>(column_index) >= columns_.size() || !link_.Active()) return nullptr;
    return data_set()->FindField(columns_[static_cast<size_t>(column_index)].FieldName);
}

Field* DBGrid::SelectedField() const { return field_of(SelectedIndex()); }

std::string DBGrid::column_title(int column_index) const {
    if (column_index < 0 || static_cast<size_t>(column_index) >= columns_.size()) return {};
    const DBGridColumn& c = columns_[static_cast<size_t>(column_index)];
    return c.Title.empty() ? c.FieldName : c.Title;
}

void DBGrid::set_grid_options(DBGridOptions options) {
    const DBGridOptions was = options_;
    options_ = options;
    set_col_sizing(has_option(dgColumnResize));
    // Without dgMultiSelect the selection would no longer be drawn, so it is not kept either.
    if ((was & dgMultiSelect) && !(options & dgMultiSelect)) selected_.clear();
    if (!(options & dgEditing) && EditorMode()) HideEditor();
    if ((options & dgAlwaysShowEditor) && (options & dgEditing) && exists() && GetFocus() == hwnd()) ShowEditor();
    if (exists()) invalidate(false);
}

void DBGrid::SetReadOnly(bool read_only) {
    read_only_ = read_only;
    if (read_only && EditorMode()) HideEditor();
}

void DBGrid::SetColor(COLORREF color) {
    color_ = color;
    if (exists()) invalidate(false);
}

// ---- rows and records

int DBGrid::insert_position() const {
    // Gives the 0-based place of a record being inserted, or -1 in any other state. The place can
    // equal the record count, which puts the new record after the last one.
    const DataSet* set = data_set();
    if (!set || set->State() != DataSetState::Insert) return -1;
    return std::clamp(set->CurrentPosition(), 0, set->RecordCount());
}

int DBGrid::record_row_count() const {
    const DataSet* set = data_set();
    if (!set || !set->Active()) return 0;
    // The record being inserted is not among the stored ones and gets an extra row.
    return set->RecordCount() + (insert_position() >= 0 ? 1 : 0);
}

// Turns a grid row into a 0-based position in the set, -2 for the record being inserted, or -1 for
// no record. With 3 records and an insert at position 1, rows 1 to 4 give 0, -2, 1 and 2. Callers
// must keep -2 apart from -1.
int DBGrid::store_position_of_row(int row) const {
    const int d = row - 1;
    if (d < 0 || d >= record_row_count()) return -1;
    const int ins = insert_position();
    if (ins < 0 || d < ins) return d;
    return d == ins ? -2 : d - 1;
}

int DBGrid::record_row() const {
    const DataSet* set = data_set();
    if (!set || !set->Active()) return 1;
    const int ins = insert_position();
    if (ins >= 0) return ins + 1;
    // A record number of 0 still gives row 1, because row 0 holds the titles.
    return std::max(1, set->RecNo());
}

// Record numbers start at 1, so 0 is free to mean a row without a stored record.
int DBGrid::recno_of_row(int row) const {
    const int p = store_position_of_row(row);
    return p >= 0 ? p + 1 : 0;
}

FieldValue DBGrid::cell_value(int column_index, int row) const {
    const Field* field = field_of(column_index);
    if (!field) return {};
    const int p = store_position_of_row(row);
    // The new record is read from the live field, as it has no stored position. Other rows are
    // read by position, without moving the set.
    if (p == -2) return field->Value();
    return data_set()->ValueAt(p, field->Index());
}

std::string DBGrid::cell_display_text(int column_index, int row) const {
    const Field* field = field_of(column_index);
    if (!field) return {};
    const FieldValue v = cell_value(column_index, row);
    const bool empty = std::holds_alternative<std::monostate>(v) ||
                       (std::holds_alternative<std::string>(v) && std::get<std::string>(v).empty());
    // Memo, picture and blob cells show a marker instead of their content: capitals if there is
    // some, small letters if it is empty.
    switch (field->DataType()) {
        case FieldType::ftMemo: return empty ? "(Memo)" : "(MEMO)";
        case FieldType::ftGraphic: return empty ? "(Graphic)" : "(GRAPHIC)";
        case FieldType::ftBlob: return empty ? "(Blob)" : "(BLOB)";
        default: return FieldValueText(field->DataType(), v, user_format_settings());
    }
}

// ---- data link

void DBGrid::on_active_changed() {
    // Automatic columns follow the fields of the set, and an inactive set leaves none.
    if (auto_columns_) {
        columns_.clear();
        if (DataSet* set = data_set(); set && set->Active())
            for (int i = 0; i < set->FieldCount(); ++i) columns_.push_back(DBGridColumn{set->Fields(i).FieldName()});
    }
    // Bookmarks belong to the data that was open, so they are dropped together with the editor.
    selected_.clear();
    if (EditorMode()) HideEditor();
    layout();
}

void DBGrid::on_data_set_changed() {
    // Selected records that are gone leave the selection.
    if (DataSet* set = data_set()) {
        // erase returns the following entry, so the loop steps on by itself only for bookmarks
        // that stay.
        for (auto it = selected_.begin(); it != selected_.end();)
            it = set->BookmarkPosition(*it) < 0 ? selected_.erase(it) : std::next(it);
    }
    layout();
    // A text being typed is not overwritten; an untouched editor follows the field.
    if (EditorMode() && !editor_->typed) {
        const Field* field = SelectedField();
        editor_->set_text(field ? field->AsString() : std::string());
    }
}

// Repaints just the current record's row. The editor is refreshed only if the changed field is the
// one it shows; a null field repaints and does no more.
void DBGrid::on_record_changed(const Field* field) {
    invalidate_record_row(record_row());
    if (EditorMode() && !editor_->typed && field && field == SelectedField()) editor_->set_text(field->AsString());
}

void DBGrid::layout() {
    if (!exists()) return;
    shown_.clear();
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].Visible) shown_.push_back(static_cast<int>(i));
    // Changing the dimensions can move the current cell; with the flag up, selection_changed does
    // not pass that on to the set as a move.
    syncing_ = true;
    const int cols = 1 + static_cast<int>(shown_.size());
    // One data row remains even without records; draw_cell paints it blank.
    const int rows = 1 + std::max(1, record_row_count());
    if (cols != col_count() || rows != row_count()) set_dimensions(cols, rows);
    set_col_width(0, kIndicatorWidth);
    for (size_t i = 0; i < shown_.size(); ++i) set_col_width(static_cast<int>(i) + 1, columns_[static_cast<size_t>(shown_[i])].Width);
    syncing_ = false;
    // sync_row() raises and lowers the flag itself, so it runs after this section.
    sync_row();
    invalidate(false);
}

// Puts the grid's cursor on the set's current record. It is used after changes in the set and also
// after the user's own moves, because the set may have ended up on another record than the grid
// asked for.
void DBGrid::sync_row() {
    if (!exists() || col_count() < 2) return;
    const int old_row = row();
    const int target = std::clamp(record_row(), 1, row_count() - 1);
    syncing_ = true;
    select_cell(std::max(1, col()), target);
    syncing_ = false;
    if (old_row != row()) {
        // A new row closes the editor without writing: HideEditor drops a text that has not been
        // written by then.
        if (EditorMode()) HideEditor();
        RecordMoved(old_row);
    }
    if (EditorMode()) place_editor();
}

void DBGrid::invalidate_record_row(int row) {
    if (row >= 1) invalidate_row(row);
}

// The indicator and the highlight leave one row and appear in another, so both are repainted.
void DBGrid::RecordMoved(int old_row) {
    invalidate_record_row(old_row);
    invalidate_record_row(row());
}

// ---- selection

std::vector<Bookmark> DBGrid::SelectedRows() const {
    std::vector<Bookmark> out;
    for (std::int32_t id : selected_) out.emplace_back(id);
    return out;
}

// The selection holds bookmarks, not row numbers, so it stays on its records when rows shift. A
// record being inserted has no stored position and does not count as selected.
bool DBGrid::row_selected(int row) const {
    const int p = store_position_of_row(row);
    if (p < 0 || selected_.empty()) return false;
    const Bookmark b = data_set()->BookmarkAt(p);
    return b && selected_.count(*b) > 0;
}

bool DBGrid::current_row_selected() const { return row_selected(record_row()); }

void DBGrid::select_current_row(bool selected) {
    const DataSet* set = data_set();
    if (!set || !set->Active()) return;
    const Bookmark b = set->GetBookmark();
    // A record without a bookmark cannot be selected.
    if (!b) return;
    if (selected) selected_.insert(*b);
    else selected_.erase(*b);
    invalidate_record_row(record_row());
}

void DBGrid::clear_selection() {
    if (selected_.empty()) return;
    selected_.clear();
    invalidate(false);
}

void DBGrid::select_all_rows() {
    const DataSet* set = data_set();
    if (!set || !set->Active()) return;
    for (int p = 0; p < set->RecordCount(); ++p)
        if (const Bookmark b = set->BookmarkAt(p)) selected_.insert(*b);
    invalidate(false);
}

// ---- editor

Edit& DBGrid::in_place_editor() noexcept { return *editor_; }

// ---- pick lists

const DBGridColumn* DBGrid::current_column() const {
    const int index = SelectedIndex();
    if (index < 0 || static_cast<size_t>(index) >= columns_.size()) return nullptr;
    return &columns_[static_cast<size_t>(index)];
}

bool DBGrid::current_has_pick_list() const {
    const DBGridColumn* column = current_column();
    return column != nullptr && !column->PickList.empty();
}

bool DBGrid::current_pick_only() const { return current_has_pick_list() && current_column()->PickListOnly; }

// Gives an empty rectangle when the cell has no button: callers test right > left before they
// draw, hit-test or make room for it.
RECT DBGrid::pick_button_rect() const {
    const DBGridColumn* column = current_column();
    if (!column || column->PickList.empty() || column->NoButton || record_row_count() == 0 || !CanEditShow()) return {};
    RECT r = cell_rect(col(), row());
    if (r.right <= r.left) return {};
    // Inside the cell's grid lines.
    r.right -= 1;
    r.bottom -= 1;
    // As wide as a scroll bar, but in a narrow cell no wider than the cell itself.
    r.left = std::max<LONG>(r.left, r.right - GetSystemMetrics(SM_CXVSCROLL));
    return r;
}

bool DBGrid::PickListDroppedDown() const { return pick_ && pick_->is_open(); }
int DBGrid::PickListIndex() const { return PickListDroppedDown() ? pick_->index() : -1; }
HWND DBGrid::pick_list_window() const { return pick_ && pick_->exists() ? pick_->hwnd() : nullptr; }

void DBGrid::DropDownPickList() {
    if (!current_has_pick_list() || PickListDroppedDown()) return;
    // The list works through the editor, which holds the text and the keyboard. ShowEditor may
    // decline, hence the second test.
    if (!EditorMode()) ShowEditor();
    if (!EditorMode()) return;  // the cell takes no editing
    RECT cell = cell_rect(col(), row());
    // The list is a pop-up and is placed on the screen. The rectangle is converted as its two
    // corner points.
    MapWindowPoints(hwnd(), nullptr, reinterpret_cast<POINT*>(&cell), 2);
    if (!pick_) pick_ = std::make_unique<PickList>(*this);
    const std::vector<std::string>& labels = current_column()->PickList;
    // Letters typed before the list opened must not count towards the next search.
    search_.Reset();
    HFONT font = reinterpret_cast<HFONT>(send(WM_GETFONT));
    pick_->open(labels, PickListIndexOf(labels, editor_->text()), cell,
                font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    // The button is drawn pressed while the list is open, so the cell is repainted here and again
    // on closing.
    invalidate_cell(col(), row());
}

void DBGrid::CloseUpPickList(bool accept) {
    if (!PickListDroppedDown()) return;
    // The index is read and the list closed before the label is written. The write can hide the
    // editor, which calls this method again; that call then returns at its first line.
    const int index = pick_->index();
    pick_->close();
    invalidate_cell(col(), row());
    const DBGridColumn* column = current_column();
    if (accept && column && index >= 0 && static_cast<size_t>(index) < column->PickList.size())
        choose_label(column->PickList[static_cast<size_t>(index)]);
}

void DBGrid::choose_label(const std::string& label) {
    if (!EditorMode()) return;
    if (!edit_current_field()) {
        MessageBeep(0);
        return;
    }
    editor_->set_text(label);
    // Needed because commit_editor ignores an editor without this mark.
    editor_->typed = true;
    // Chosen is written: the field holds the label at once.
    commit_editor();
    // Asked again, since the write can reach the grid through the data link and close the editor.
    if (EditorMode()) editor_->select_all();
}

// Returns true if the list used up the key. The sums may go past the ends of the list, because
// set_index clamps them.
bool DBGrid::pick_list_key(UINT key) {
    const int count = pick_->count(), index = pick_->index();
    // One row less than is shown, so that a row of the old page stays in view: 7 rows move by 6.
    const int page = std::max(1, pick_->rows() - 1);
    switch (key) {
        case VK_UP: pick_->set_index(index < 0 ? 0 : index - 1); return true;
        // With nothing highlighted the index is -1, so Down goes to the first label.
        case VK_DOWN: pick_->set_index(index + 1); return true;
        case VK_PRIOR: pick_->set_index(index - page); return true;
        case VK_NEXT: pick_->set_index(index < 0 ? page - 1 : index + page); return true;
        case VK_HOME: pick_->set_index(0); return true;
        case VK_END: pick_->set_index(count - 1); return true;
        case VK_RETURN:
        case VK_F4: CloseUpPickList(true); return true;
        case VK_ESCAPE: CloseUpPickList(false); return true;
        case VK_TAB: CloseUpPickList(true); return false;  // and leaves the cell
        default: return false;
    }
}

void DBGrid::pick_list_type(wchar_t ch) {
    const DBGridColumn* column = current_column();
    // Half of a surrogate pair is no character by itself and cannot be turned into UTF-8.
    if (!column || column->PickList.empty() || (ch >= 0xD800 && ch <= 0xDFFF)) return;
    std::string typed;
    AppendUtf8(typed, static_cast<char32_t>(ch));
    const std::vector<std::string>& labels = column->PickList;
    const std::uint64_t now = GetTickCount64();
    // With the list open a letter only moves the highlight. With it closed the found label goes
    // into the editor as typed text and is written when the cell is left.
    if (PickListDroppedDown()) {
        const int i = search_.Type(labels, pick_->index(), typed, now);
        if (i >= 0) pick_->set_index(i);
        return;
    }
    const int i = search_.Type(labels, PickListIndexOf(labels, editor_->text()), typed, now);
    if (i < 0) return;
    if (!edit_current_field()) {
        MessageBeep(0);
        return;
    }
    editor_->set_text(labels[static_cast<size_t>(i)]);
    editor_->typed = true;
    editor_->select_all();
}

// Shown by the grid, also while the form itself is still hidden.
bool DBGrid::EditorMode() const { return editor_ && editor_->exists() && (editor_->style() & WS_VISIBLE) != 0; }

// Tells whether the current cell may show the editor; it changes nothing in the set. Blob and
// boolean fields get no text editor, and row selection rules it out altogether.
bool DBGrid::CanEditShow() const {
    if (!has_option(dgEditing) || has_option(dgRowSelect) || read_only_ || !link_.Active()) return false;
    const int index = SelectedIndex();
    const Field* field = field_of(index);
    if (!field || field->ReadOnly || columns_[static_cast<size_t>(index)].ReadOnly) return false;
    return !IsBlobType(field->DataType()) && field->DataType() != FieldType::ftBoolean;
}

// Asks for edit state and must succeed before any change to the editor's text. It checks the same
// read-only marks as CanEditShow, since the editor can be open when one of them is set.
bool DBGrid::edit_current_field() {
    const int index = SelectedIndex();
    const Field* field = field_of(index);
    if (read_only_ || !field || field->ReadOnly || columns_[static_cast<size_t>(index)].ReadOnly) return false;
    return link_.Edit();
}

void DBGrid::place_editor() {
    RECT r = cell_rect(col(), row());
    if (r.right <= r.left) {
        editor_->show(false);
        return;
    }
    // The drop-down button stays in view beside the editor.
    const RECT button = pick_button_rect();
    const LONG right = button.right > button.left ? button.left + 1 : r.right - 2;
    // Keeps the cell's grid lines visible. A cell from 100 to 200 without a button gives an editor
    // at 101 that is 97 wide, and a row 18 high gives a height of 15.
    editor_->move(r.left + 1, r.top + 1, right - r.left - 1, r.bottom - r.top - 3);
}

// Keeps the editor and the open list at their cell when the cells shift. If the cell is out of
// view, the list closes without taking a label.
void DBGrid::cells_moved() {
    if (EditorMode()) place_editor();
    if (PickListDroppedDown()) {
        RECT cell = cell_rect(col(), row());
        if (cell.right <= cell.left) {
            CloseUpPickList(false);
            return;
        }
        MapWindowPoints(hwnd(), nullptr, reinterpret_cast<POINT*>(&cell), 2);
        pick_->place(cell);
    }
}

void DBGrid::ShowEditor() {
    if (!CanEditShow()) return;
    const Field* field = SelectedField();
    // An editor already showing keeps its text, so a repeated call does not lose what was typed.
    if (!EditorMode()) {
        editor_->typed = false;
        editor_->set_text(field ? field->AsString() : std::string());
    }
    place_editor();
    editor_->show(true);
    editor_->bring_to_front();
    editor_->focus();
    editor_->select_all();
}

// Drops a text that has not been written; callers that want to keep it call commit_editor first.
void DBGrid::HideEditor() {
    CloseUpPickList(false);
    if (!editor_->exists()) return;
    // Asked before hiding. The grid takes the focus back, as otherwise the keys would go to a
    // hidden window.
    const bool had_focus = GetFocus() == editor_->hwnd();
    editor_->typed = false;
    editor_->show(false);
    if (had_focus) focus();
    invalidate_cell(col(), row());
}

void DBGrid::write_editor() {
    Field* field = SelectedField();
    if (field && edit_current_field()) field->SetText(editor_->text(), user_format_settings());
    // Not reached if SetText throws: the text then still counts as typed and can be corrected.
    editor_->typed = false;
}

void DBGrid::update_data() {
    // The set is posting (a move, a program's Post): the typed text goes in first. A
    // refusal is shown now, since the post is abandoned with it, and the editor keeps
    // the focus with the text.
    if (!EditorMode() || !editor_->typed) return;
    try {
        write_editor();
    } catch (const std::exception& e) {
        show_message(e.what(), MessageIcon::Error);
        editor_->focus();
        editor_->select_all();
        throw;
    }
}

// Returns true if nothing is left to write and false if the write failed, in which case the caller
// must not leave the cell. The call can come from a focus change, so the error is kept and shown
// from a posted message.
bool DBGrid::commit_editor() {
    if (!EditorMode() || !editor_->typed) return true;
    try {
        write_editor();
        return true;
    } catch (const std::exception& e) {
        write_error_ = e.what();
        PostMessageW(hwnd(), kReportGridWriteError, 0, 0);
        return false;
    }
}

void DBGrid::report_write_error() {
    if (write_error_.empty()) return;
    std::string text;
    // Emptied before the message box, which handles messages while it is open. If two failed
    // writes have posted two reports, the second finds nothing and returns.
    text.swap(write_error_);
    show_message(text, MessageIcon::Error);
    if (EditorMode()) {
        editor_->focus();
        editor_->select_all();
    } else {
        focus();
    }
}

void DBGrid::editor_key(UINT key) {
    switch (key) {
        case VK_ESCAPE:
            // Esc works in steps: the first brings back the field's text and leaves the editor
            // open, the next closes it.
            if (editor_->typed) {
                const Field* field = SelectedField();
                editor_->set_text(field ? field->AsString() : std::string());
                editor_->typed = false;
                editor_->select_all();
            } else {
                HideEditor();
                // Ends an edit or insert in which nothing was changed. A record with changes stays
                // as it is, and a further Esc in the grid cancels it.
                if (DataSet* set = data_set(); set && !set->Modified()) set->Cancel();
            }
            return;
        case VK_RETURN:
        case VK_F2:
            // After a refused write the editor stays open with the text.
            if (!commit_editor()) return;
            if (!has_option(dgAlwaysShowEditor)) HideEditor();
            return;
        default:
            // Moves leave the cell through the grid's own keys.
            send(WM_KEYDOWN, key, 0);
            return;
    }
}

// ---- hooks

void DBGrid::ColEnter() {
    if (OnColEnter) OnColEnter();
}
void DBGrid::ColExit() {}
void DBGrid::DblClick() {
    if (OnDblClick) OnDblClick();
}
// The key is passed by reference: setting it to 0 marks it as used, and key_down goes by that.
void DBGrid::KeyDown(WORD& key) { DefaultKeyDown(key); }
void DBGrid::KeyUp(WORD& key) {
    if (OnKeyUp) OnKeyUp(key);
}
void DBGrid::MouseDown(UINT message, int x, int y, WPARAM keys) { DefaultMouseDown(message, x, y, keys); }
void DBGrid::MouseUp(UINT /*message*/, int /*x*/, int /*y*/, WPARAM /*keys*/) {}
void DBGrid::DoExit() {
    if (OnExit) OnExit();
}

void DBGrid::DefaultKeyDown(WORD& key) {
    const bool ctrl = ctrl_down(), shift = shift_down();
    switch (key) {
        case VK_F2:
            if (EditorMode()) editor_key(VK_F2);
            else ShowEditor();
            key = 0;
            return;
        case VK_RETURN:
            if (EditorMode()) editor_key(VK_RETURN);
            else ShowEditor();
            key = 0;
            return;
        case VK_ESCAPE:
            // Here Esc drops the changes to the whole record, because the editor handles its own
            // Esc for a single cell.
            if (DataSet* set = data_set(); set && link_.Editing()) set->Cancel();
            key = 0;
            return;
        case VK_F4:
            if (current_has_pick_list()) {
                DropDownPickList();
                key = 0;
            }
            return;
        case VK_TAB:
            // Without dgTabs the key is left unused.
            if (!has_option(dgTabs)) return;
            if (!commit_editor()) {
                key = 0;
                return;
            }
            if (shift) {
                // Column 1 is the first data column. Tab stops at both ends of the row and is used
                // up there too.
                if (col() > 1) select_cell(col() - 1, row());
            } else if (col() + 1 < col_count()) {
                select_cell(col() + 1, row());
            }
            key = 0;
            return;
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_HOME:
        case VK_END:
        case VK_LEFT:
        case VK_RIGHT: {
            if (EditorMode() && (key == VK_LEFT || key == VK_RIGHT || ((key == VK_HOME || key == VK_END) && !ctrl)))
                return;  // moves inside the editor's text
            // The text is written before any move; a refusal uses up the key and the cursor stays.
            if (!commit_editor()) {
                key = 0;
                return;
            }
            // With whole rows selected there is no cell to move to sideways.
            if (has_option(dgRowSelect) && (key == VK_LEFT || key == VK_RIGHT)) {
                key = 0;
                return;
            }
            // These are the keys that change the record, and so the only ones that touch the
            // selection below.
            const bool vertical = key == VK_UP || key == VK_DOWN || key == VK_PRIOR || key == VK_NEXT ||
                                  ((key == VK_HOME || key == VK_END) && (ctrl || has_option(dgRowSelect)));
            // Noted before the move, because it becomes the fixed end if Shift starts a selection
            // with this key.
            const int before = recno_of_row(row());
            if (has_option(dgRowSelect) && (key == VK_HOME || key == VK_END) && !ctrl) {
                // Row selection: Home and End go to the first and last record.
                select_cell(col(), key == VK_HOME ? 1 : row_count() - 1);
            } else {
                // The base class moves the cell, which goes through can_select_cell and
                // selection_changed, so on return the row is the one the set accepted.
                GridView::key_down(key);
            }
            if (vertical && has_option(dgMultiSelect) && shift) {
                // Shift extends the selection from where it started to the current record.
                const int here = recno_of_row(row());
                if (selected_.empty() || selection_anchor <= 0) selection_anchor = before;
                // Rebuilt each time from the fixed end, so the range can shrink too: from 3 to 6
                // it holds four records, and after Shift+Up it holds 3 to 5.
                selected_.clear();
                const int low = std::min(selection_anchor, here), high = std::max(selection_anchor, here);
                for (int r = low; r <= high; ++r)
                    if (const Bookmark b = data_set()->BookmarkAt(r - 1)) selected_.insert(*b);
                invalidate(false);
            } else if (vertical) {
                // A move without Shift sets a new fixed end but leaves the selected records as
                // they are.
                selection_anchor = recno_of_row(row());
            }
            key = 0;
            return;
        }
        default: return;
    }
}

void DBGrid::DefaultMouseDown(UINT message, int x, int y, WPARAM keys) {
    int c = -1, r = -1;
    const bool on_cell = cell_at(x, y, &c, &r);
    const bool left = message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK;
    // Taken before the selection moves: the first click on a cell selects it, and only a click on
    // the cell already current opens the editor.
    const bool was_current = on_cell && c == col() && r == row();
    if (!on_cell || r == 0 || !left) {
        GridView::mouse_down(message, x, y, keys);
        return;
    }
    if (c == 0) c = std::max(1, col());  // the indicator selects the row
    // The editor counts as part of the grid, so a click while it has the focus does not take the
    // focus from it.
    if (GetFocus() != hwnd() && GetFocus() != editor_->hwnd()) SetFocus(hwnd());
    // The move fails if the editor's text cannot be written, and the click then has no further
    // effect.
    if (!select_cell(c, r)) return;
    if (message == WM_LBUTTONDBLCLK) {
        DblClick();
        return;
    }
    // With dgMultiSelect a click works on the selection and does not open the editor. Ctrl toggles
    // the record, a plain click clears the selection and sets the fixed end, and Shift leaves the
    // selection alone.
    if (has_option(dgMultiSelect)) {
        if (keys & MK_CONTROL) {
            toggle_current_row();
        } else if (!(keys & MK_SHIFT)) {
            clear_selection();
            selection_anchor = recno_of_row(row());
        }
        return;
    }
    if (was_current && CanEditShow()) ShowEditor();
}

// ---- painting

bool DBGrid::is_highlighted(int c, int r) const {
    // Titles and the indicator are not highlighted. The current cell is highlighted while the grid
    // has the focus, or at any time with dgAlwaysShowSelection; row and record selection do not
    // depend on the focus.
    if (c < 1 || r < 1) return false;
    const bool current_row = r == row();
    if (c == col() && current_row && (has_option(dgAlwaysShowSelection) || GetFocus() == hwnd())) return true;
    if (has_option(dgRowSelect) && current_row) return true;
    return has_option(dgMultiSelect) && row_selected(r);
}

// Sets the two colours that DefaultDrawColumnCell reads. draw_cell calls it before each data cell,
// so colours changed for one cell do not carry over to the next.
void DBGrid::GetCellProps(int /*column_index*/, int /*row*/, bool highlighted) {
    canvas_brush = highlighted ? GetSysColor(COLOR_HIGHLIGHT) : color_;
    canvas_font = highlighted ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT);
}

void DBGrid::DefaultDrawColumnCell(HDC dc, const RECT& rect, int column_index, int row) {
    SetBkColor(dc, canvas_brush);
    // With no text and ETO_OPAQUE this just fills the rectangle with the background colour,
    // without needing a brush.
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, canvas_font);
    const Field* field = field_of(column_index);
    const std::wstring text = widen(cell_display_text(column_index, row));
    RECT t{rect.left + 2, rect.top + 2, rect.right - 2, rect.bottom - 1};
    const int alignment = column_index >= 0 && static_cast<size_t>(column_index) < columns_.size()
                              ? columns_[static_cast<size_t>(column_index)].Alignment
                              : -1;
    // 0, 1 and 2 mean left, right and centre; any other value leaves the choice to the field's
    // type.
    UINT align = alignment == 1 ? DT_RIGHT : alignment == 2 ? DT_CENTER : alignment == 0 ? DT_LEFT
               : field && is_numeric(field->DataType()) ? DT_RIGHT : DT_LEFT;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void DBGrid::DrawColumnCell(HDC dc, const RECT& rect, int column_index, int row, CellDraw) {
    DefaultDrawColumnCell(dc, rect, column_index, row);
}

// Marks the current record's row only: a star while inserting, an I-beam while editing, and
// otherwise a triangle.
void DBGrid::draw_indicator(HDC dc, const RECT& rect, int r) {
    draw_fixed_cell(dc, rect, "");
    if (r != record_row() || !link_.Active() || record_row_count() == 0) return;
    const int cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
    SelectObjectScope brush(dc, GetSysColorBrush(COLOR_BTNTEXT));
    SelectObjectScope pen(dc, GetStockObject(BLACK_PEN));
    const DataSetState state = data_set()->State();
    if (state == DataSetState::Insert) {
        SetBkMode(dc, TRANSPARENT);
        RECT t = rect;
        DrawTextW(dc, L"*", 1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    } else if (state == DataSetState::Edit) {
        MoveToEx(dc, cx - 2, cy - 4, nullptr);
        // LineTo leaves out its end point, so going from cx - 2 to cx + 3 draws five pixels
        // centred on cx.
        LineTo(dc, cx + 3, cy - 4);
        MoveToEx(dc, cx, cy - 4, nullptr);
        LineTo(dc, cx, cy + 4);
        MoveToEx(dc, cx - 2, cy + 4, nullptr);
        LineTo(dc, cx + 3, cy + 4);
    } else {
        POINT arrow[3] = {{cx - 2, cy - 4}, {cx + 2, cy}, {cx - 2, cy + 4}};
        Polygon(dc, arrow, 3);
    }
}

void DBGrid::draw_cell(HDC dc, int c, int r, const RECT& rect, CellState state) {
    if (r == 0) {
        const int index = c == 0 ? -1 : column_index_of(c);
        const bool bold = index >= 0 && columns_[static_cast<size_t>(index)].TitleBold;
        HFONT bold_font = bold ? title_bold_font(dc) : nullptr;
        // Without a bold font the current one is selected again, so the title is still drawn.
        SelectObjectScope font(dc, bold_font ? static_cast<HGDIOBJ>(bold_font) : GetCurrentObject(dc, OBJ_FONT));
        draw_fixed_cell(dc, rect, c == 0 ? "" : column_title(index));
        return;
    }
    if (c == 0) {
        draw_indicator(dc, rect, r);
        return;
    }
    const int index = column_index_of(c);
    CellDraw draw;
    draw.highlighted = is_highlighted(c, r);
    draw.current = state.selected;
    draw.focused = state.focused;
    // The one row kept for an empty set is just filled, without highlight, focus frame or button.
    if (record_row_count() == 0) {
        canvas_brush = color_;
        SetBkColor(dc, color_);
        ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
        return;
    }
    try {
        GetCellProps(index, r, draw.highlighted);
        DrawColumnCell(dc, rect, index, r, draw);
    } catch (const std::exception&) {
        // A cell that cannot be drawn stays as it is; the others are still painted.
    }
    // Drawn after the cell, since the cell's background would cover it.
    if (draw.focused && !has_option(dgRowSelect)) {
        RECT f = rect;
        DrawFocusRect(dc, &f);
    }
    if (state.selected) {
        RECT button = pick_button_rect();
        if (button.right > button.left)
            DrawFrameControl(dc, &button, DFC_SCROLL,
                             DFCS_SCROLLCOMBOBOX | (PickListDroppedDown() ? DFCS_PUSHED | DFCS_FLAT : 0));
    }
}

// Keeps one bold copy of the font in use and makes a new one only when that font's handle changes.
// The copy belongs to bold_font_, so the caller must not delete it.
HFONT DBGrid::title_bold_font(HDC dc) {
    HFONT base = static_cast<HFONT>(GetCurrentObject(dc, OBJ_FONT));
    if (base != bold_base_ || !bold_font_) {
        LOGFONTW lf{};
        if (!base || GetObjectW(base, sizeof lf, &lf) == 0) return nullptr;
        lf.lfWeight = FW_BOLD;
        bold_font_ = FontHandle(CreateFontIndirectW(&lf));
        bold_base_ = base;
    }
    return bold_font_.get();
}

// ---- moving

bool DBGrid::can_select_cell(int c, int r) {
    // Moves that follow the set must not be refused, nor write the editor's text.
    if (syncing_) return true;
    // Selecting the same cell again leaves the editor open.
    if (c == col() && r == row()) return true;
    if (EditorMode()) {
        // A refused write also refuses the move, so the cursor stays with the text that needs
        // correcting.
        if (!commit_editor()) return false;
        HideEditor();
    }
    if (c != col()) ColExit();
    return true;
}

void DBGrid::selection_changed(int old_col, int old_row) {
    // The set is already on this record when the grid follows it, so nothing is sent back.
    if (syncing_) return;
    if (old_row != row()) {
        DataSet* set = data_set();
        const int p = store_position_of_row(row());
        // The row of a record being inserted gives -2 and does not move the set.
        if (set && set->Active() && p >= 0) {
            try {
                // By bookmark: leaving a record being inserted posts it, which shifts the
                // positions of the records after it.
                set->GotoBookmark(set->BookmarkAt(p));
            } catch (const std::exception&) {
                // The set refused to move (an event or a failed post): the grid follows it.
            }
        }
        sync_row();  // the set may have refused: the grid shows where it is
        if (row() != old_row) RecordMoved(old_row);
    }
    // The column hook runs after the record has moved, so it sees the new record.
    if (old_col != col()) {
        ColEnter();
        if (has_option(dgAlwaysShowEditor) && GetFocus() == hwnd()) ShowEditor();
    }
}

// ---- messages

void DBGrid::mouse_down(UINT message, int x, int y, WPARAM keys) {
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
        const RECT button = pick_button_rect();
        // The button lies inside the cell and is tested first; otherwise the click would go on as
        // one on the cell.
        if (button.right > button.left && PtInRect(&button, POINT{x, y})) {
            if (PickListDroppedDown()) CloseUpPickList(false);
            else DropDownPickList();
            return;
        }
    }
    MouseDown(message, x, y, keys);
}
void DBGrid::mouse_up(UINT message, int x, int y, WPARAM keys) { MouseUp(message, x, y, keys); }

bool DBGrid::key_down(UINT key) {
    WORD k = static_cast<WORD>(key);
    KeyDown(k);
    if (k == 0) {
        // Windows may send a character for the same key as well. Without this flag, an Enter that
        // has just been handled would arrive again in key_press.
        suppress_char_ = true;
        return true;
    }
    return false;
}

void DBGrid::key_up(UINT key) {
    WORD k = static_cast<WORD>(key);
    KeyUp(k);
}

void DBGrid::key_press(wchar_t ch) {
    if (suppress_char_) {
        suppress_char_ = false;
        return;
    }
    // Control characters do not open the editor.
    if (ch < 32 || !CanEditShow()) return;
    ShowEditor();
    if (EditorMode()) {
        // A typed character replaces the whole text. In a pick-only cell it searches for a label
        // instead, so the text stays as the starting point.
        if (!current_pick_only()) editor_->set_text("");
        // Sent as a normal character, so the editor's own handler asks for edit state and marks
        // the text as typed.
        editor_->send(WM_CHAR, ch, 0);
    }
}

LRESULT DBGrid::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        // A handled arrow key sends no character and would leave the flag up, so each new key
        // starts with it lowered; otherwise the next letter could be lost.
        case WM_KEYDOWN: suppress_char_ = false; break;
        case WM_SYSKEYDOWN:
            if ((wparam == VK_DOWN || wparam == VK_UP) && current_has_pick_list()) {
                DropDownPickList();
                return 0;
            }
            break;
        // Asks for the arrows, characters and Tab, which a dialog would otherwise use to move
        // between controls.
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTTAB;
        case kReportGridWriteError: report_write_error(); return 0;
        case WM_KILLFOCUS: {
            HWND to = reinterpret_cast<HWND>(wparam);
            // The focus going to the grid's own editor is no exit.
            if (exists() && to != hwnd() && !(to && IsChild(hwnd(), to)) && focus_stays_in_form(hwnd(), to)) {
                // Leaving the grid for another control of the form (a message box or
                // another program taking the focus is no exit): the editor's text goes
                // into the field first.
                if (!commit_editor()) break;
                DoExit();
            }
            break;
        }
        default: break;
    }
    return GridView::handle_message(message, wparam, lparam);
}

}  // namespace fw::win32
