/*
 * Shows a scrollable table of cells with fixed heading rows and columns, one selected cell and
 * optional dragging of column widths. The cell contents come from cell_text, while the grid keeps
 * only sizes, selection and the first scrolled row and column. Painting, hit testing and cell
 * rectangles share one layout: the fixed cells first, then the cells from top_row_ and left_col_
 * on. Changes of size, count or position bring the scroll bars up to date, request a repaint and
 * call cells_moved, so that anything placed over a cell can follow.
 */
#include "fw/win32/grid.h"

#include <windowsx.h>

#include <algorithm>

#include "fw/win32/handles.h"
#include "fw/win32/wide.h"

namespace fw::win32 {

void GridView::create(HWND parent, int x, int y, int width, int height, int id) {
    create(parent, x, y, width, height, id, Style{});
}

void GridView::create(HWND parent, int x, int y, int width, int height, int id, const Style& style) {
    style_ = style;
    WindowSpec spec;
    spec.class_name = style.class_name;
    spec.style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
    if (style.tab_stop) spec.style |= WS_TABSTOP;
    if (style.vertical_scroll_bar) spec.style |= WS_VSCROLL;
    if (style.horizontal_scroll_bar) spec.style |= WS_HSCROLL;
    spec.ex_style = style.client_edge ? WS_EX_CLIENTEDGE : 0;
    spec.x = x;
    spec.y = y;
    spec.width = width;
    spec.height = height;
    spec.parent = parent;
    spec.id = id;
    // A window class takes a system colour as its index plus one, because index 0 would otherwise
    // look like a null brush.
    spec.background = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(style.background) + 1);
    create_window(spec);
    // Takes over the parent's current font, so the parent needs its font before the grid is
    // created.
    if (parent) set_font(reinterpret_cast<HFONT>(SendMessageW(parent, WM_GETFONT, 0, 0)));
    // Counts may have been set before the window existed. Running them again now computes the
    // scroll bars from a real client area.
    set_dimensions(col_count_, row_count_);
    hint_.attach(hwnd());
}

// Brings all state that depends on the counts back into range, which is why set_fixed and create
// end up here too. With one fixed row and row 9 selected, shrinking to 4 rows selects row 3.
void GridView::set_dimensions(int col_count, int row_count) {
    col_count_ = std::max(0, col_count);
    row_count_ = std::max(0, row_count);
    // resize keeps the widths of the columns that remain; only added ones get the default.
    widths_.resize(static_cast<size_t>(col_count_), default_width_);
    heights_.resize(static_cast<size_t>(row_count_), default_height_);
    if (fixed_cols_ > col_count_) fixed_cols_ = col_count_;
    if (fixed_rows_ > row_count_) fixed_rows_ = row_count_;
    bool has_data = col_count_ > fixed_cols_ && row_count_ > fixed_rows_;
    int old_col = col_, old_row = row_;
    if (!has_data) {
        // Without a data cell there is no selection, which is written as -1 in both fields.
        col_ = row_ = -1;
    } else {
        // A missing selection becomes the first data cell as soon as there is one.
        col_ = std::clamp(col_ < 0 ? fixed_cols_ : col_, fixed_cols_, col_count_ - 1);
        row_ = std::clamp(row_ < 0 ? fixed_rows_ : row_, fixed_rows_, row_count_ - 1);
    }
    // The inner max keeps the clamp's upper bound from falling below its lower one: with 3 rows,
    // all fixed, the bounds are 3 and 3, not 3 and 2.
    top_row_ = std::clamp(top_row_, fixed_rows_, std::max(fixed_rows_, row_count_ - 1));
    left_col_ = std::clamp(left_col_, fixed_cols_, std::max(fixed_cols_, col_count_ - 1));
    update_scroll_bars();
    invalidate();
    cells_moved();
    // Comes last, so that the handler sees counts, selection and scroll position that agree.
    if (old_col != col_ || old_row != row_) selection_changed(old_col, old_row);
}

void GridView::set_fixed(int fixed_cols, int fixed_rows) {
    fixed_cols_ = std::clamp(fixed_cols, 0, col_count_);
    fixed_rows_ = std::clamp(fixed_rows, 0, row_count_);
    // The first scrolled cell follows the headings, also when there are fewer now.
    left_col_ = fixed_cols_;
    top_row_ = fixed_rows_;
    // Also moves a selection that now lies in the headings to the first data row or column.
    set_dimensions(col_count_, row_count_);
}

void GridView::set_default_col_width(int width) {
    default_width_ = width;
    // Replaces widths set for single columns as well, not just those still at the old default.
    std::fill(widths_.begin(), widths_.end(), width);
    update_scroll_bars();
    invalidate();
    cells_moved();
}

void GridView::set_default_row_height(int height) {
    default_height_ = height;
    std::fill(heights_.begin(), heights_.end(), height);
    update_scroll_bars();
    invalidate();
    cells_moved();
}

int GridView::col_width(int col) const {
    // An index out of range counts as 0 wide, so the sums over columns need no check of their own.
    return col >= 0 && static_cast<size_t>(col) < widths_.size() ? widths_[static_cast<size_t>(col)] : 0;
}
void GridView::set_col_width(int col, int width) {
    if (col < 0 || col >= col_count_) return;
    // A width of 0 hides the column: it is neither painted nor hit by the mouse.
    widths_[static_cast<size_t>(col)] = std::max(0, width);
    update_scroll_bars();
    invalidate();
    cells_moved();
}
int GridView::row_height(int row) const {
    return row >= 0 && static_cast<size_t>(row) < heights_.size() ? heights_[static_cast<size_t>(row)] : 0;
}
void GridView::set_row_height(int row, int height) {
    if (row < 0 || row >= row_count_) return;
    heights_[static_cast<size_t>(row)] = std::max(0, height);
    update_scroll_bars();
    invalidate();
    cells_moved();
}

// Returns whether the cell is the selected one afterwards. Choosing the current cell again only
// scrolls it into view, without can_select_cell or selection_changed.
bool GridView::select_cell(int col, int row) {
    if (col < fixed_cols_ || col >= col_count_ || row < fixed_rows_ || row >= row_count_) return false;
    if (col == col_ && row == row_) {
        scroll_into_view(col, row);
        return true;
    }
    if (!can_select_cell(col, row)) return false;
    int old_col = col_, old_row = row_;
    // The old cell is marked before scrolling, while its rectangle still matches the screen; the
    // new one is marked after scrolling, at its final place.
    invalidate_cell(old_col, old_row);
    col_ = col;
    row_ = row;
    scroll_into_view(col, row);
    invalidate_cell(col, row);
    selection_changed(old_col, old_row);
    return true;
}

void GridView::set_top_row(int row) {
    int last = std::max(fixed_rows_, row_count_ - 1);
    row = std::clamp(row, fixed_rows_, last);
    // Stops here when nothing moves, so top_row_changed reports real changes only.
    if (row == top_row_) return;
    top_row_ = row;
    update_scroll_bars();
    // No erasing is needed, since paint fills the whole client area, including the part without
    // cells.
    invalidate(false);
    cells_moved();
    top_row_changed();
}

void GridView::set_left_col(int col) {
    col = std::clamp(col, fixed_cols_, std::max(fixed_cols_, col_count_ - 1));
    if (col == left_col_) return;
    left_col_ = col;
    update_scroll_bars();
    invalidate(false);
    cells_moved();
}

// Returns the y of a row in the client area, or -1 for a row scrolled off above. Rows below the
// window still get their y. With one heading of 20, rows of 18 and top_row_ 5, row 7 is at 20 + 2
// * 18 = 56 and row 4 gives -1.
int GridView::row_top(int row) const {
    if (row < fixed_rows_) {
        int y = 0;
        for (int r = 0; r < row; ++r) y += row_height(r);
        return y;
    }
    int y = 0;
    for (int r = 0; r < fixed_rows_; ++r) y += row_height(r);
    if (row < top_row_) return -1;
    for (int r = top_row_; r < row; ++r) y += row_height(r);
    return y;
}

// Works as row_top does, with -1 for a column scrolled off to the left.
int GridView::col_left(int col) const {
    if (col < fixed_cols_) {
        int x = 0;
        for (int c = 0; c < col; ++c) x += col_width(c);
        return x;
    }
    int x = 0;
    for (int c = 0; c < fixed_cols_; ++c) x += col_width(c);
    if (col < left_col_) return -1;
    for (int c = left_col_; c < col; ++c) x += col_width(c);
    return x;
}

// Returns the column whose right edge lies within 2 pixels of x, and only inside the heading rows.
// A column from 100 to 150 answers for x from 148 to 152. Where two edges are that close, the left
// column wins.
int GridView::sizing_edge_at(int x, int y) const {
    if (!col_sizing_ || fixed_rows_ < 1 || y < 0) return -1;
    int headings = 0;
    for (int r = 0; r < fixed_rows_; ++r) headings += row_height(r);
    if (y >= headings) return -1;
    // The fixed columns (an indicator, a marker) keep their widths.
    for (int c = fixed_cols_; c < col_count_; ++c) {
        const int left = col_left(c);
        if (left < 0) continue;
        const int right = left + col_width(c);
        // Later columns start even further right, so none of them can be on screen.
        if (left >= client_width()) break;
        if (x >= right - 2 && x <= right + 2) return c;
    }
    return -1;
}

void GridView::end_sizing(bool done) {
    if (sizing_col_ < 0) return;
    const int col = sizing_col_;
    // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once. That handler would
    // otherwise end the same drag again and report it twice.
    sizing_col_ = -1;
    if (GetCapture() == hwnd()) ReleaseCapture();
    if (done) col_width_dragged(col);
}

RECT GridView::cell_rect(int col, int row) const {
    RECT r{};
    if (col < 0 || col >= col_count_ || row < 0 || row >= row_count_) return r;
    int x = col_left(col), y = row_top(row);
    // An empty rectangle stands for a cell that is not on screen. One that is partly visible keeps
    // its full size and may reach past the client area.
    if (x < 0 || y < 0 || x >= client_width() || y >= client_height()) return r;
    r.left = x;
    r.top = y;
    r.right = x + col_width(col);
    r.bottom = y + row_height(row);
    return r;
}

// Walks the columns and rows in the order they are painted, leaving out those scrolled off. On a
// miss it returns false and does not write to col or row, either of which may be null.
bool GridView::cell_at(int x, int y, int* col, int* row) const {
    if (x < 0 || y < 0) return false;
    int found_col = -1, found_row = -1;
    int left = 0;
    for (int c = 0; c < col_count_; ++c) {
        if (c >= fixed_cols_ && c < left_col_) continue;
        int w = col_width(c);
        // The right edge belongs to the next column, so neighbours never both match and a column
        // of width 0 is not found.
        if (x >= left && x < left + w) {
            found_col = c;
            break;
        }
        left += w;
    }
    int top = 0;
    for (int r = 0; r < row_count_; ++r) {
        if (r >= fixed_rows_ && r < top_row_) continue;
        int h = row_height(r);
        if (y >= top && y < top + h) {
            found_row = r;
            break;
        }
        top += h;
    }
    if (found_col < 0 || found_row < 0) return false;
    if (col) *col = found_col;
    if (row) *row = found_row;
    return true;
}

void GridView::invalidate_cell(int col, int row, bool erase) {
    RECT r = cell_rect(col, row);
    // Cells off screen and the missing selection (-1, -1) give an empty rectangle and are skipped
    // here.
    if (r.right > r.left && exists()) InvalidateRect(hwnd(), &r, erase);
}

void GridView::invalidate_row(int row, bool erase) {
    if (!exists()) return;
    int y = row_top(row);
    if (y < 0) return;
    // Covers the full client width, including the space right of the last column.
    RECT r{0, y, client_width(), y + row_height(row)};
    InvalidateRect(hwnd(), &r, erase);
}

int GridView::visible_row_count() const {
    int height = client_height() - row_top(top_row_ >= fixed_rows_ ? top_row_ : fixed_rows_);
    int n = 0;
    // A row that is cut off at the bottom counts as well: 100 pixels with rows of 30 leave 70, 40,
    // 10 and -20, which makes 4.
    for (int r = top_row_; r < row_count_ && height > 0; ++r, ++n) height -= row_height(r);
    return n;
}

int GridView::visible_col_count() const {
    int width = client_width() - col_left(left_col_);
    int n = 0;
    for (int c = left_col_; c < col_count_ && width > 0; ++c, ++n) width -= col_width(c);
    return n;
}

// Scrolls no further than needed. A cell before the first scrolled one becomes the first; for one
// too far down or right, the start moves on until its far edge fits. With 100 pixels, rows of 30,
// top row 2 and target 6, rows 2 to 6 need 150, 3 to 6 need 120 and 4 to 6 need 90, so the top
// becomes 4. A row taller than the window ends up at the top. Fixed cells need no scrolling in
// their own direction.
void GridView::scroll_into_view(int col, int row) {
    if (!exists()) return;
    if (row >= fixed_rows_) {
        if (row < top_row_) {
            set_top_row(row);
        } else {
            // Move the top down until the row's bottom edge fits.
            int fixed_height = 0;
            for (int r = 0; r < fixed_rows_; ++r) fixed_height += row_height(r);
            int available = client_height() - fixed_height;
            int top = top_row_;
            auto bottom_of = [&](int t) {
                int h = 0;
                for (int r = t; r <= row; ++r) h += row_height(r);
                return h;
            };
            while (top < row && bottom_of(top) > available) ++top;
            set_top_row(top);
        }
    }
    if (col >= fixed_cols_) {
        if (col < left_col_) {
            set_left_col(col);
        } else {
            int fixed_width = 0;
            for (int c = 0; c < fixed_cols_; ++c) fixed_width += col_width(c);
            int available = client_width() - fixed_width;
            int left = left_col_;
            auto right_of = [&](int l) {
                int w = 0;
                for (int c = l; c <= col; ++c) w += col_width(c);
                return w;
            };
            while (left < col && right_of(left) > available) ++left;
            set_left_col(left);
        }
    }
}

void GridView::update_scroll_bars() {
    if (!exists() || updating_scroll_) return;
    // Showing or hiding a bar changes the client area and sends WM_SIZE, whose handler calls this
    // method again. The flag ends that inner call at once.
    updating_scroll_ = true;
    SCROLLINFO si{sizeof(si)};
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    int data_rows = std::max(0, row_count_ - fixed_rows_);
    si.nMin = 0;
    si.nMax = data_rows > 0 ? data_rows - 1 : 0;
    si.nPage = static_cast<UINT>(std::max(1, visible_row_count()));
    // Bar positions count data rows from 0, so the fixed rows are subtracted here and added back
    // when the thumb is dragged.
    si.nPos = top_row_ - fixed_rows_;
    int total_height = 0;
    for (int r = 0; r < row_count_; ++r) total_height += row_height(r);
    // The bar goes only when all rows fit and nothing is scrolled; otherwise the user could not
    // get back to the first row.
    bool vertical = !(total_height <= client_height() && top_row_ == fixed_rows_);
    if (!vertical) si.nMax = 0, si.nPage = 1, si.nPos = 0;  // an empty range hides the bar
    if (style_.vertical_scroll_bar) {
        SetScrollInfo(hwnd(), SB_VERT, &si, TRUE);
        ShowScrollBar(hwnd(), SB_VERT, vertical);
    }
    int data_cols = std::max(0, col_count_ - fixed_cols_);
    // The same structure is used again for the columns; nMin is still 0, and the other values are
    // replaced.
    si.nMax = data_cols > 0 ? data_cols - 1 : 0;
    si.nPage = static_cast<UINT>(std::max(1, visible_col_count()));
    si.nPos = left_col_ - fixed_cols_;
    int total_width = 0;
    for (int c = 0; c < col_count_; ++c) total_width += col_width(c);
    bool horizontal = !(total_width <= client_width() && left_col_ == fixed_cols_);
    if (!horizontal) si.nMax = 0, si.nPage = 1, si.nPos = 0;
    if (style_.horizontal_scroll_bar) {
        SetScrollInfo(hwnd(), SB_HORZ, &si, TRUE);
        ShowScrollBar(hwnd(), SB_HORZ, horizontal);
    }
    updating_scroll_ = false;
}

void GridView::draw_fixed_cell(HDC dc, const RECT& rect, const std::string& text) {
    RECT r = rect;
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    RECT t{r.left + 2, r.top + 2, r.right - 2, r.bottom - 1};
    std::wstring w = widen(text);
    // DT_NOPREFIX shows an "&" in the text as it is, and text that is too long ends in an
    // ellipsis.
    DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void GridView::draw_text_cell(HDC dc, const RECT& rect, const std::string& text, COLORREF text_color,
                              COLORREF background) {
    SetBkColor(dc, background);
    // Draws no characters: with ETO_OPAQUE the call just fills the rectangle with the background
    // colour, without a brush.
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, text_color);
    RECT t{rect.left + 2, rect.top + 2, rect.right - 2, rect.bottom - 1};
    std::wstring w = widen(text);
    DrawTextW(dc, w.c_str(), static_cast<int>(w.size()), &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void GridView::draw_cell(HDC dc, int col, int row, const RECT& rect, CellState state) {
    // Headings are drawn the same way whatever the selection or focus.
    if (state.fixed) {
        draw_fixed_cell(dc, rect, cell_text(col, row));
        return;
    }
    COLORREF bg = state.selected ? GetSysColor(COLOR_HIGHLIGHT) : GetSysColor(COLOR_WINDOW);
    COLORREF fg = state.selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT);
    draw_text_cell(dc, rect, cell_text(col, row), fg, bg);
    if (state.focused) {
        RECT f = rect;
        DrawFocusRect(dc, &f);
    }
}

void GridView::paint(HDC dc, const RECT& area) {
    HFONT font = reinterpret_cast<HFONT>(send(WM_GETFONT));
    SelectObjectScope font_scope(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    HPEN line_pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE));
    Pen pen(line_pen);
    int width = client_width(), height = client_height();
    RECT covered{0, 0, 0, 0};
    // Lists the rows and columns on screen first, headings before scrolled ones. The loops stop at
    // the first one that starts beyond the client area, so cells cut off at the edge are included.
    std::vector<int> rows, cols;
    for (int r = 0; r < fixed_rows_; ++r) rows.push_back(r);
    for (int r = top_row_; r < row_count_; ++r) {
        if (row_top(r) >= height) break;
        rows.push_back(r);
    }
    for (int c = 0; c < fixed_cols_; ++c) cols.push_back(c);
    for (int c = left_col_; c < col_count_; ++c) {
        if (col_left(c) >= width) break;
        cols.push_back(c);
    }
    bool has_focus = GetFocus() == hwnd();
    for (int r : rows) {
        for (int c : cols) {
            RECT rc = cell_rect(c, r);
            if (rc.right <= rc.left || rc.bottom <= rc.top) continue;
            // Recorded before the test against area, so that the empty strips below are right even
            // when just one cell is repainted.
            covered.right = std::max(covered.right, rc.right);
            covered.bottom = std::max(covered.bottom, rc.bottom);
            RECT overlap{};
            if (!IntersectRect(&overlap, &rc, &area)) continue;
            bool fixed = r < fixed_rows_ || c < fixed_cols_;
            CellState state{fixed, !fixed && c == col_ && r == row_, false};
            state.focused = state.selected && has_focus;
            RECT inner = rc;
            if (grid_lines_ && !fixed) {
                // The last pixel on the right and at the bottom belongs to the grid line, so the
                // cell is drawn one pixel smaller.
                inner.right -= 1;
                inner.bottom -= 1;
                SelectObjectScope pen_scope(dc, pen.get());
                MoveToEx(dc, rc.left, rc.bottom - 1, nullptr);
                LineTo(dc, rc.right - 1, rc.bottom - 1);
                // LineTo leaves out its end point, hence top - 1. For a cell from (0, 0) to (50,
                // 20) the line runs along y = 19 to x = 49, then up to and including y = 0.
                LineTo(dc, rc.right - 1, rc.top - 1);
            }
            // Limits the clipping below to this one cell; kept on, it would cut off the next.
            SavedDC saved(dc);
            IntersectClipRect(dc, inner.left, inner.top, inner.right, inner.bottom);
            draw_cell(dc, c, r, inner, state);
        }
    }
    // The area right of and below the cells.
    RECT right{covered.right, 0, width, height}, below{0, covered.bottom, covered.right, height};
    // The right strip takes the full height and the lower one ends where it begins, so they do not
    // overlap.
    FillRect(dc, &right, GetSysColorBrush(style_.background));
    FillRect(dc, &below, GetSysColorBrush(style_.background));
}

void GridView::mouse_down(UINT message, int x, int y, WPARAM /*keys*/) {
    // Any mouse button gives the grid the focus, but only the left one goes on to select.
    if (GetFocus() != hwnd()) SetFocus(hwnd());
    if (message != WM_LBUTTONDOWN && message != WM_LBUTTONDBLCLK) return;
    int c = 0, r = 0;
    if (cell_at(x, y, &c, &r) && c >= fixed_cols_ && r >= fixed_rows_) select_cell(c, r);
}

bool GridView::key_down(UINT key) {
    if (col_ < 0 || row_ < 0) return false;
    // One less than the visible rows, which may include a cut-off one, so that a page step keeps
    // some context.
    int page = std::max(1, visible_row_count() - 1);
    switch (key) {
        // At the first row this selects the current cell again, which still scrolls it back into
        // view. The key counts as handled even if can_select_cell refuses.
        case VK_UP: select_cell(col_, std::max(fixed_rows_, row_ - 1)); return true;
        case VK_DOWN: select_cell(col_, std::min(row_count_ - 1, row_ + 1)); return true;
        case VK_LEFT: select_cell(std::max(fixed_cols_, col_ - 1), row_); return true;
        case VK_RIGHT: select_cell(std::min(col_count_ - 1, col_ + 1), row_); return true;
        case VK_PRIOR: select_cell(col_, std::max(fixed_rows_, row_ - page)); return true;
        case VK_NEXT: select_cell(col_, std::min(row_count_ - 1, row_ + page)); return true;
        case VK_HOME:
            if (ctrl_down()) select_cell(col_, fixed_rows_);
            else select_cell(fixed_cols_, row_);
            return true;
        case VK_END:
            if (ctrl_down()) select_cell(col_, row_count_ - 1);
            else select_cell(col_count_ - 1, row_);
            return true;
        default: return false;
    }
}

LRESULT GridView::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT: {
            PaintScope scope(hwnd());
            if (!style_.double_buffered) {
                paint(scope.dc(), scope.area());
                return 0;
            }
            // At least one pixel each way, so that the bitmap has a valid size while the client
            // area is empty.
            const int w = std::max(1, client_width()), h = std::max(1, client_height());
            MemoryDC memory;
            Bitmap bitmap(CreateCompatibleBitmap(scope.dc(), w, h));
            // Declared after the bitmap and therefore destroyed before it, so the bitmap is out of
            // the DC again when it is deleted.
            SelectObjectScope selected(memory.get(), bitmap.get());
            paint(memory.get(), scope.area());
            const RECT& area = scope.area();
            BitBlt(scope.dc(), area.left, area.top, area.right - area.left, area.bottom - area.top, memory.get(),
                   area.left, area.top, SRCCOPY);
            return 0;
        }
        // Claims the background as erased; paint fills everything itself, and erasing first would
        // flicker.
        case WM_ERASEBKGND: return 1;
        case WM_SIZE: {
            LRESULT r = Window::handle_message(message, wparam, lparam);
            update_scroll_bars();
            invalidate(false);
            cells_moved();
            return r;
        }
        case WM_SETFOCUS:
        // The focus frame on the selected cell depends on the focus, so that cell is repainted
        // both times.
        case WM_KILLFOCUS: invalidate_cell(col_, row_); break;
        // Keeps the arrow keys and characters from the dialog manager. Tab is not asked for, so it
        // still moves between controls.
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_VSCROLL: {
            int top = top_row_;
            switch (LOWORD(wparam)) {
                case SB_LINEUP: --top; break;
                case SB_LINEDOWN: ++top; break;
                case SB_PAGEUP: top -= std::max(1, visible_row_count() - 1); break;
                case SB_PAGEDOWN: top += std::max(1, visible_row_count() - 1); break;
                case SB_TOP: top = fixed_rows_; break;
                case SB_BOTTOM: top = row_count_ - 1; break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION: {
                    // Asks for the track position because the message itself carries only 16 bits
                    // of it.
                    SCROLLINFO si{sizeof(si), SIF_TRACKPOS};
                    GetScrollInfo(hwnd(), SB_VERT, &si);
                    top = fixed_rows_ + si.nTrackPos;
                    break;
                }
                default: break;
            }
            // The visible count may include a cut-off row, hence the + 1. With 20 equal rows and 5
            // counted, the last one cut off, the limit is 16, which shows rows 16 to 19 in full.
            set_top_row(std::min(top, std::max(fixed_rows_, row_count_ - visible_row_count() + 1)));
            return 0;
        }
        case WM_HSCROLL: {
            int left = left_col_;
            switch (LOWORD(wparam)) {
                case SB_LINELEFT:
                // A page step moves one column, just as a line step does.
                case SB_PAGELEFT: --left; break;
                case SB_LINERIGHT:
                case SB_PAGERIGHT: ++left; break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION: {
                    SCROLLINFO si{sizeof(si), SIF_TRACKPOS};
                    GetScrollInfo(hwnd(), SB_HORZ, &si);
                    left = fixed_cols_ + si.nTrackPos;
                    break;
                }
                default: break;
            }
            set_left_col(left);
            return 0;
        }
        case WM_SETCURSOR:
            if (LOWORD(lparam) == HTCLIENT && col_sizing_) {
                POINT p{};
                GetCursorPos(&p);
                ScreenToClient(hwnd(), &p);
                if (sizing_col_ >= 0 || sizing_edge_at(p.x, p.y) >= 0) {
                    SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
                    // Returning TRUE ends the handling, so the default cursor does not replace
                    // this one.
                    return TRUE;
                }
            }
            break;
        case WM_MOUSEMOVE:
            if (sizing_col_ >= 0) {
                // Measured from the start of the drag, not from the last move, so no error adds
                // up. A column 80 wide, grabbed at x 200 and dragged to 230, becomes 110.
                const int width = std::max(kMinDraggedWidth, sizing_from_width_ + GET_X_LPARAM(lparam) - sizing_from_x_);
                if (width != col_width(sizing_col_)) {
                    set_col_width(sizing_col_, width);
                    invalidate(false);
                }
                return 0;
            }
            if (hint_of) {
                int c = 0, r = 0;
                // Away from the cells the text is set to empty, so that no old hint stays.
                hint_.set_text(cell_at(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), &c, &r) ? hint_of(c, r) : std::string());
            }
            break;
        case WM_MOUSEWHEEL: {
            int delta = GET_WHEEL_DELTA_WPARAM(wparam);
            // Three rows for each message, whatever the size of delta; set_top_row keeps the
            // result in range.
            set_top_row(top_row_ + (delta > 0 ? -3 : 3));
            return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK:
            if (message == WM_LBUTTONDOWN) {
                const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
                // Tested before the normal click, so grabbing an edge neither selects a cell nor
                // reaches mouse_down.
                if (const int edge = sizing_edge_at(x, y); edge >= 0) {
                    sizing_col_ = edge;
                    sizing_from_x_ = x;
                    sizing_from_width_ = col_width(edge);
                    SetCapture(hwnd());
                    return 0;
                }
                // With the capture, the release reaches the grid even when the pointer has left
                // it.
                SetCapture(hwnd());
            }
            // The casts to short keep the sign: under capture, coordinates left of or above the
            // grid are negative.
            mouse_down(message, static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)), wparam);
            return 0;
        case WM_CAPTURECHANGED:
            // Losing the capture to another window ends the drag as a release would, and the width
            // reached so far stays.
            if (sizing_col_ >= 0 && reinterpret_cast<HWND>(lparam) != hwnd()) end_sizing(true);
            break;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            if (message == WM_LBUTTONUP && sizing_col_ >= 0) {
                end_sizing(true);
                return 0;
            }
            // Released before mouse_up, so that its handler runs without the capture.
            if (message == WM_LBUTTONUP && GetCapture() == hwnd()) ReleaseCapture();
            mouse_up(message, static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)), wparam);
            // The default handling of the right button's release asks for the context menu.
            if (message == WM_RBUTTONUP) return default_handling(message, wparam, lparam);
            return 0;
        case WM_KEYDOWN:
            // The menu key asks for the context menu as Shift+F10 does, with no point: the
            // key's release, whose default handling would ask on some systems, is the grid's.
            if (wparam == VK_APPS) {
                SendMessageW(hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd()), -1);
                return 0;
            }
            // Keys that key_down does not handle go on to the base class.
            if (key_down(static_cast<UINT>(wparam))) return 0;
            break;
        case WM_KEYUP: key_up(static_cast<UINT>(wparam)); return 0;
        case WM_CHAR: key_press(static_cast<wchar_t>(wparam)); return 0;
        default: break;
    }
    return Window::handle_message(message, wparam, lparam);
}

}  // namespace fw::win32
