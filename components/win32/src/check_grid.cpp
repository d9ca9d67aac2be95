#include "components/win32/check_grid.h"

#include "components/win32/marks.h"
#include "fw/win32/pictures.h"
#include "fw/win32/wide.h"

namespace comp::win32 {

TQelCheckGrid::TQelCheckGrid()
    : selected_color_(GetSysColor(COLOR_HIGHLIGHT)),
      x_mark_(load_mark("X_MARK")),
      chk_mark_(load_mark("CHK_MARK")),
      clr_mark_(load_mark("CLR_MARK")),
      color_mark_(load_mark("COLOR_MARK")),
      color_x_mark_(load_mark("COLOR_X_MARK")),
      all_dir_(load_mark("ALLDIR")) {}

void TQelCheckGrid::create(HWND parent, int x, int y, int width, int height, int id) {
    GridView::create(parent, x, y, width, height, id);
    set_default_col_width(30);
    set_default_row_height(18);
    SetDimensions(5, 5);
    SetFixedColWidth(fixed_col_width_);
    SetFixedRowHeight(fixed_row_height_);
}

void TQelCheckGrid::SetDimensions(int col_count, int row_count) {
    int old_cols = this->col_count(), old_rows = this->row_count();
    cells_.resize(col_count, row_count);
    set_dimensions(col_count, row_count);
    // New columns and rows get the default sizes; fixed ones keep their own.
    for (int c = old_cols; c < col_count; ++c) set_col_width(c, default_col_width());
    for (int r = old_rows; r < row_count; ++r) set_row_height(r, default_row_height());
}

void TQelCheckGrid::SetCell(int col, int row, std::string text) {
    cells_.set_cell(col, row, std::move(text));
    invalidate_cell(col, row);
}

void TQelCheckGrid::SetFixedColWidth(int width) {
    fixed_col_width_ = width;
    for (int c = 0; c < fixed_cols(); ++c) set_col_width(c, width);
}

void TQelCheckGrid::SetFixedRowHeight(int height) {
    fixed_row_height_ = height;
    for (int r = 0; r < fixed_rows(); ++r) set_row_height(r, height);
}

void TQelCheckGrid::SetCheckType(TCheckMark type) {
    check_type_ = type;
    invalidate(false);
}
void TQelCheckGrid::SetCheckShowBlank(bool show) {
    check_show_blank_ = show;
    invalidate(false);
}
void TQelCheckGrid::SetSelectedColor(COLORREF color) {
    selected_color_ = color;
    invalidate(false);
}

void TQelCheckGrid::report(const CellChange& change) {
    invalidate_cell(change.col, change.row);
    if (OnCellChange) OnCellChange(change.col, change.row, change.value, change.first_of_packet);
}

void TQelCheckGrid::PaintCheckBox(HDC dc, const RECT& rect, int col, int row) {
    const std::string& text = cells_.cell(col, row);
    MarkState state = mark_state(text);
    HBITMAP picture = nullptr;
    if (state == MarkState::Off) {
        if (check_show_blank_) picture = clr_mark_.get();
    } else if (check_type_ == TCheckMark::cmColor) {
        picture = state == MarkState::NotAvailable ? color_x_mark_.get() : color_mark_.get();
    } else {
        picture = check_type_ == TCheckMark::cmX ? x_mark_.get() : chk_mark_.get();
    }
    if (!picture) return;
    int x = rect.left + (rect.right - rect.left) / 2 - 6;
    int y = rect.top + (rect.bottom - rect.top) / 2 - 6;
    fw::win32::draw_picture(dc, picture, x, y, true);
}

void TQelCheckGrid::draw_cell(HDC dc, int col, int row, const RECT& rect, CellState state) {
    if (state.fixed) {
        draw_fixed_cell(dc, rect, cells_.cell(col, row));
        if (col == pressed_col_ && row == pressed_row_) {
            // Pressed: right and bottom edges light, left and top dark.
            RECT r = rect;
            FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
            DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
            RECT t{r.left + 3, r.top + 3, r.right - 1, r.bottom};
            std::wstring w = fw::win32::widen(cells_.cell(col, row));
            SetBkMode(dc, TRANSPARENT);
            DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        if (col == 0 && row == 0) {
            SIZE size = fw::win32::picture_size(all_dir_.get());
            fw::win32::draw_picture(dc, all_dir_.get(), rect.left + (rect.right - rect.left - size.cx) / 2,
                                    rect.top + (rect.bottom - rect.top - size.cy) / 2, true);
        }
        return;
    }
    COLORREF background = state.selected ? selected_color_ : GetSysColor(COLOR_WINDOW);
    SetBkColor(dc, background);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
    if (state.focused) {
        RECT f = rect;
        DrawFocusRect(dc, &f);
    }
    PaintCheckBox(dc, rect, col, row);
}

void TQelCheckGrid::mouse_down(UINT message, int x, int y, WPARAM keys) {
    int col = -1, row = -1;
    bool on_cell = cell_at(x, y, &col, &row);
    bool double_click = message == WM_LBUTTONDBLCLK || message == WM_RBUTTONDBLCLK || message == WM_MBUTTONDBLCLK;
    if (on_cell && double_click) {
        try {
            // Heading cells are not toggled: a double click there leaves the heading.
            if (auto change = toggle_by_double_click(cells_, col, row)) report(*change);
        } catch (...) {
        }
    }
    if (on_cell && (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) && (col == 0 || row == 0)) {
        pressed_col_ = col;
        pressed_row_ = row;
        invalidate_cell(col, row);
    }
    GridView::mouse_down(message, x, y, keys);
}

void TQelCheckGrid::mouse_up(UINT message, int x, int y, WPARAM keys) {
    GridView::mouse_up(message, x, y, keys);
    if (message != WM_LBUTTONUP) return;
    int was_col = pressed_col_, was_row = pressed_row_;
    pressed_col_ = pressed_row_ = -1;
    if (was_col >= 0) invalidate_cell(was_col, was_row);
    int col = -1, row = -1;
    if (!cell_at(x, y, &col, &row) || (col != 0 && row != 0)) return;
    for (const CellChange& change : click_heading(cells_, col, row)) report(change);
    if (OnFrameButtolClick) OnFrameButtolClick(col, row);
}

void TQelCheckGrid::key_press(wchar_t ch) {
    if (ch != L' ') return;
    if (auto change = toggle_by_space(cells_, this->col(), this->row())) report(*change);
}

}  // namespace comp::win32
