/*
 * Adapts a data grid to what the table definition code needs: columns, scrolling, text measuring
 * and date editors placed over the cells. It keeps its own column definitions beside the grid's,
 * because the grid's columns are built from them and only the widths are read back. The grid is
 * either borrowed or owned, and the methods reach it through one reference in both cases. Date
 * editors are owned here and created as children of the grid's parent window.
 */
#include "components/win32/table_grid_win32.h"

#include <algorithm>

#include "fw/win32/handles.h"
#include "fw/win32/wide.h"

namespace comp::win32 {

// The grid is only borrowed and must outlive this object.
TableGridWin32::TableGridWin32(TQelDbGrid& grid) : MakeDateEditor(DefaultDateEditor()), grid_(grid) {}

// The reference is taken from owned_grid_, since the parameter is empty after the move. This
// relies on owned_grid_ being declared before grid_.
TableGridWin32::TableGridWin32(std::unique_ptr<TQelDbGrid> grid, std::unique_ptr<fw::DataSource> source)
    : MakeDateEditor(DefaultDateEditor()), owned_source_(std::move(source)), owned_grid_(std::move(grid)),
      grid_(*owned_grid_) {}

TableGridWin32::~TableGridWin32() {
    // The editors go first, while the grid and the data source they were given still exist. An
    // owned grid is then detached from its source, while a borrowed one keeps it.
    editors_.clear();
    if (owned_grid_) owned_grid_->SetDataSource(nullptr);
}

std::vector<comp::TableGridColumn> TableGridWin32::Columns() const {
    std::vector<comp::TableGridColumn> out = columns_;
    // The user may have resized columns since.
    const auto& shown = grid_.Columns();
    // Only the returned copy gets the new width: a column defined as 80 and dragged to 120 is
    // reported as 120, while columns_ still holds 80.
    for (size_t i = 0; i < out.size() && i < shown.size(); ++i) out[i].Width = shown[i].Width;
    return out;
}

void TableGridWin32::SetColumns(std::vector<comp::TableGridColumn> columns) {
    columns_ = std::move(columns);
    std::vector<fw::win32::DBGridColumn> shown;
    shown.reserve(columns_.size());
    for (const comp::TableGridColumn& c : columns_) {
        fw::win32::DBGridColumn d;
        d.FieldName = c.FieldName;
        d.Title = c.Caption;
        d.Width = c.Width;
        d.Visible = c.Visible;
        d.ReadOnly = c.ReadOnly;
        d.Alignment = c.Alignment;
        d.TitleBold = c.TitleBold;
        d.PickList = c.PickList;
        d.NoButton = c.NoButton;
        d.PickListOnly = c.PickListOnly;
        shown.push_back(std::move(d));
    }
    grid_.SetColumns(std::move(shown));
}

void TableGridWin32::SetColumnWidth(int column, int width) {
    // A column index out of range is ignored, so the stored widths and the grid stay in step.
    if (column < 0 || static_cast<size_t>(column) >= columns_.size()) return;
    columns_[static_cast<size_t>(column)].Width = width;
    grid_.SetColumnWidth(column, width);
}

bool TableGridWin32::OwnerVisible() const {
    if (!grid_.exists()) return false;
    HWND owner = GetAncestor(grid_.hwnd(), GA_ROOT);
    return owner != nullptr && IsWindowVisible(owner) != FALSE;
}

// Measures with the grid's font, or with the default GUI font if the grid has no window or reports
// no font. The screen's device context makes this possible before the grid's window exists.
int TableGridWin32::TextWidth(const std::string& text) const {
    fw::win32::ScreenDC dc;
    HFONT font = grid_.exists() ? reinterpret_cast<HFONT>(SendMessageW(grid_.hwnd(), WM_GETFONT, 0, 0)) : nullptr;
    fw::win32::SelectObjectScope scope(dc.get(), font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    const std::wstring w = fw::win32::widen(text);
    SIZE size{};
    GetTextExtentPoint32W(dc.get(), w.c_str(), static_cast<int>(w.size()), &size);
    return size.cx;
}

int TableGridWin32::LeftCol() const { return grid_.column_index_of(grid_.left_col()); }

void TableGridWin32::SetLeftCol(int column) {
    const int col = grid_.grid_col_of(column);
    // Columns that do not map to grid column 1 or higher leave the scroll position unchanged.
    if (col >= 1) grid_.set_left_col(col);
}

int TableGridWin32::CurrentRow() const {
    const fw::DataSet* set = grid_.data_set();
    if (set == nullptr || !set->Active()) return 0;
    // Grid row r shows the record at display position r.
    return set->RecNo() - grid_.top_row() + 1;
}

void TableGridWin32::FollowCurrentRecord() {
    const fw::DataSet* set = grid_.data_set();
    if (set == nullptr || !set->Active() || !grid_.exists()) return;
    const int recno = set->RecNo();
    const int top = grid_.top_row();
    // At least one row is assumed. With 0 rows, a current record at the top would pass the second
    // test below and push the top row one past it.
    const int rows = std::max(1, grid_.visible_row_count());
    // Scrolls only as far as needed. With top 5 and 10 rows, records 5 to 14 show: record 3 makes
    // the top 3, and record 20 makes it 20 - 10 + 1 = 11.
    if (recno < top) grid_.set_top_row(recno);
    else if (recno > top + rows - 1) grid_.set_top_row(recno - rows + 1);
}

void TableGridWin32::DetachDataSource() {
    // The grid lets go of the source before an owned one is destroyed.
    grid_.SetDataSource(nullptr);
    owned_source_.reset();
}

void TableGridWin32::Repaint() {
    if (grid_.exists()) grid_.invalidate(false);
}

bool TableGridWin32::InPlaceEditorFocused() const {
    // EditorMode is tested first, so the in-place editor is asked for only while editing is on.
    return grid_.EditorMode() && GetFocus() == const_cast<TQelDbGrid&>(grid_).in_place_editor().hwnd();
}

bool TableGridWin32::CanHoldEditors() const { return grid_.exists() && GetParent(grid_.hwnd()) != nullptr; }

void TableGridWin32::CreateDateEditor(const comp::TableDateEditorSpec& spec, std::function<void(char& key)> on_key_press) {
    // The editors are siblings of the grid, so a grid without a parent window cannot have them.
    // The request is then dropped silently, as it is when the factory returns null.
    if (!MakeDateEditor || !CanHoldEditors()) return;
    std::unique_ptr<fw::win32::DataBoundControl> control =
        MakeDateEditor(GetParent(grid_.hwnd()), grid_.GetDataSource(), spec, std::move(on_key_press));
    if (control) editors_.push_back({spec.Tag, std::move(control)});
}

void TableGridWin32::DestroyDateEditors(std::intptr_t tag) {
    const auto before = editors_.size();
    std::erase_if(editors_, [&](const Editor& e) { return e.tag == tag; });
    // The grid forgets the editors that are gone.
    if (editors_.size() != before) grid_.RefreshControls();
}

bool TableGridWin32::HasVisibleDateEditor() const {
    return std::any_of(editors_.begin(), editors_.end(),
                       [](const Editor& e) { return e.control->BoundWindow().visible(); });
}

// The pointers stay owned by this object and are valid only until their editors are destroyed.
std::vector<fw::win32::DataBoundControl*> TableGridWin32::DateEditors() const {
    std::vector<fw::win32::DataBoundControl*> out;
    for (const Editor& e : editors_) out.push_back(e.control.get());
    return out;
}

}  // namespace comp::win32
