/*
 * Paints and drives a grid of items with a header row and a fixed marker column on top of
 * GridView, plus a tab strip built on the Windows tab control. Setters store lines, marked item,
 * sort and widths and then invalidate; draw_cell reads that state back when GridView asks for a
 * cell. Grid row 0 is the header, so row r shows lines_[r - 1] everywhere. Input goes the other
 * way: header clicks reach the owner and tab changes reach on_change, while mouse and arrow keys
 * move the current row. create has to run first, because painting, hints and header clicks go
 * through owner_.
 */
#include "shell/win32/options_grid.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "fw/win32/handles.h"
#include "fw/win32/wide.h"

namespace shell::win32 {
namespace {

using fw::win32::widen;

void fill(HDC dc, const RECT& r, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void polygon(HDC dc, const POINT* points, int n, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ old_brush = SelectObject(dc, brush);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    Polygon(dc, points, n);
    // The old objects go back first, since a brush or pen must not be deleted while it is selected
    // into a DC.
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(brush);
    DeleteObject(pen);
}

void text_at(HDC dc, int x, int y, const std::string& text, const RECT& clip) {
    const std::wstring w = widen(text);
    // Clips to the cell but paints no background of its own, so text starting at an offset can't
    // run into the next column.
    ExtTextOutW(dc, x, y, ETO_CLIPPED, &clip, w.c_str(), static_cast<UINT>(w.size()), nullptr);
}

// The row's state: a green tick when active, a red cross when expired.
void draw_state(HDC dc, const RECT& cell, const std::string& state) {
    // Centres a 16-pixel-wide picture: a cell from 0 to 50 gives left = 25 - 8 = 17, and the tick
    // then runs from x 20 to 30. Vertically the picture hangs from the cell's top. States other
    // than "1" and "-1" leave the cell blank.
    const int left = (cell.left + cell.right) / 2 - 8, top = cell.top;
    if (state == "1") {
        HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 150, 0));
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, left + 3, top + 8, nullptr);
        LineTo(dc, left + 6, top + 12);
        LineTo(dc, left + 13, top + 3);
        SelectObject(dc, old);
        DeleteObject(pen);
    } else if (state == "-1") {
        HPEN pen = CreatePen(PS_SOLID, 2, RGB(200, 0, 0));
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, left + 4, top + 3, nullptr);
        LineTo(dc, left + 12, top + 12);
        MoveToEx(dc, left + 12, top + 3, nullptr);
        LineTo(dc, left + 4, top + 12);
        SelectObject(dc, old);
        DeleteObject(pen);
    }
}

// The source's picture: a blue square for the server, an orange one for the second source.
void draw_source(HDC dc, const RECT& cell, const std::string& source) {
    if (source.empty()) return;
    // Centres the 12-pixel box: a cell from 0 to 18 gives top 3 and bottom 15.
    const int top = (cell.top + cell.bottom) / 2 - 6;
    RECT box{cell.left + 2, top, cell.left + 14, top + 12};
    fill(dc, box, source == "quyLink" ? RGB(230, 140, 0) : RGB(40, 80, 200));
    // Colour and mode are put back below because draw_cell goes on to write the item's name with
    // the same DC, which would otherwise come out white.
    const COLORREF old = SetTextColor(dc, RGB(255, 255, 255));
    const int mode = SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, source == "quyLink" ? L"Q" : L"K", 1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SetBkMode(dc, mode);
    SetTextColor(dc, old);
}

}  // namespace

// Keeps only a pointer to the owner, which must outlive the grid. It is stored before the window
// exists, so no callback can find it unset.
void OptionsGrid::create(HWND parent, int x, int y, int width, int height, OptionsGridOwner& owner) {
    owner_ = &owner;
    Style style;
    style.class_name = L"DorvOptionsGrid";
    style.horizontal_scroll_bar = false;
    style.double_buffered = true;  // a repaint during a pass does not flicker
    GridView::create(parent, x, y, width, height, 0, style);
    set_grid_lines(false);  // drawn by the cells, over the header cells too
    set_default_row_height(kRowHeight);
    set_dimensions(kColumns, row_count());
    set_fixed(1, 1);
    set_col_sizing(true);
    // Each column's cell holds the grid line at its right.
    for (int c = 0; c < kColumns; ++c) set_col_width(c, widths_[c] + 1);
    // A line's hint: its item's full name as the options dialog lists it.
    hint_of = [this](int, int row) {
        if (row < 1 || row > static_cast<int>(lines_.size())) return std::string();
        return owner_->ItemHint(lines_[size_t(row - 1)].name);
    };
}

// Undoes the extra grid-line pixel: a column dragged to 61 is stored as 60, and one dragged to 0
// stays 0.
void OptionsGrid::col_width_dragged(int col) {
    if (col >= 0 && col < kColumns) widths_[col] = std::max(0, col_width(col) - 1);
}

// The marked item is held by key, not by row, so the mark follows it to its new place after a
// reload.
void OptionsGrid::set_lines(std::vector<shell::GridLine> lines) {
    lines_ = std::move(lines);
    set_dimensions(kColumns, row_count());
    invalidate();
}

// Widths here are content widths and the grid gets one pixel more: 80 becomes 81. Zero or negative
// leaves a one-pixel column, which draw_cell treats as hidden.
void OptionsGrid::set_column_width(int column, int width) {
    if (column < 0 || column >= kColumns) return;
    widths_[column] = std::max(0, width);
    set_col_width(column, widths_[column] + 1);
}

// An empty key marks no line.
void OptionsGrid::set_current_item(const std::string& key) {
    if (key == current_item_) return;
    current_item_ = key;
    invalidate();
}

// Affects the header mark only and leaves the lines in their order; the caller supplies them
// sorted. A column outside 1 to 4 shows no mark.
void OptionsGrid::set_sort(int column, int order) {
    sort_column_ = column;
    sort_order_ = order;
    invalidate();
}

// Clamps, so callers may pass rows past either end: from row 3, a page of 8 up asks for -5 and
// lands on 1. The clamp needs row_count() to be at least 2.
void OptionsGrid::set_current_row(int row) {
    // The whole line is current: the cell stays in the first scrolled column.
    select_cell(1, std::clamp(row, 1, row_count() - 1));
    invalidate();
}

// Matches the column set_current_row selects; accepting others would let the current cell leave
// it.
bool OptionsGrid::can_select_cell(int col, int /*row*/) { return col == 1; }

// Adds to the base hit test whether the point is close to a cell border, which mouse_up uses to
// tell a header click from a border drag. On a miss both indexes are -1.
bool OptionsGrid::cell_at(int x, int y, int* column, int* row, bool* near_edge) const {
    *column = *row = -1;
    *near_edge = false;
    int c = 0, r = 0;
    if (!GridView::cell_at(x, y, &c, &r)) return false;
    *column = c;
    *row = r;
    // For a cell from x 100 to 161 the content ends at 160, so 100, 101 and 158 onwards count as
    // near, while 102 to 157 do not.
    const RECT cell = cell_rect(c, r);
    const int content_right = cell.right - 1;  // the grid line is the cell's last pixel
    *near_edge = x - cell.left < 2 || content_right - x <= 2 || y - cell.top < 2 || cell.bottom - y <= 2;
    return true;
}

void OptionsGrid::draw_cell(HDC dc, int c, int r, const RECT& rect, CellState state) {
    const RECT cell{rect.left, rect.top, rect.right - 1, rect.bottom};
    // With only the grid-line pixel left, the column is painted as background and gets no text or
    // line.
    if (cell.right <= cell.left) {
        fill(dc, rect, GetSysColor(COLOR_WINDOW));
        return;
    }
    // Asked of the parent at each paint, so the grid follows a font change there; a parent without
    // a font gives the stock one.
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(GetParent(hwnd()), WM_GETFONT, 0, 0));
    SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    static const char* const headers[] = {"", "Active", "Name", "Period", "Last load date", ""};
    // Null for the header and for rows beyond the lines; such rows still get a background and grid
    // lines.
    const shell::GridLine* data = r >= 1 && r <= static_cast<int>(lines_.size()) ? &lines_[size_t(r - 1)] : nullptr;
    const bool marked = data && !current_item_.empty() && data->Key() == current_item_;
    COLORREF back = state.fixed ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_WINDOW);
    // Column 0 keeps its button colour and shows the diamond instead.
    if (marked && c > 0) back = RGB(255, 255, 0);
    fill(dc, cell, back);
    if (state.fixed) {
        RECT edge = cell;
        DrawEdge(dc, &edge, BDR_RAISEDINNER, BF_RECT);
    }
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    if (r == 0) {
        text_at(dc, cell.left + 2, cell.top + 2, headers[c], cell);
        // Needs more than 12 pixels so the mark fits. With cell.right at 80 the triangle spans x
        // 71 to 77 with its tip at 74; a positive order points up, zero or negative down.
        if (c == sort_column_ && c >= 1 && c <= 4 && cell.right - cell.left > 12) {
            // The direction mark in the right-most 10 pixels.
            const int x = cell.right - 9, y = cell.top + 5;
            POINT up[] = {{x, y + 6}, {x + 6, y + 6}, {x + 3, y}};
            POINT down[] = {{x, y}, {x + 6, y}, {x + 3, y + 6}};
            polygon(dc, sort_order_ > 0 ? up : down, 3, GetSysColor(COLOR_BTNSHADOW));
        }
    } else if (c == 0) {
        if (marked) {
            const int x = cell.left + 2, y = cell.top + 3;
            POINT diamond[] = {{x + 4, y}, {x + 8, y + 5}, {x + 4, y + 10}, {x, y + 5}};
            polygon(dc, diamond, 4, RGB(0, 0, 0));
        }
    } else if (data) {
        if (c == 1) draw_state(dc, cell, data->active);
        if (c == 2) {
            draw_source(dc, cell, owner_->SourceOfDirectory(data->directory));
            text_at(dc, cell.left + 18, cell.top + 2, data->name, cell);
        }
        if (c == 3) text_at(dc, cell.left + 2, cell.top + 2, data->period, cell);
        if (c == 4) text_at(dc, cell.left + 2, cell.top + 2, data->load_date, cell);
        if (c == 5) text_at(dc, cell.left + 2, cell.top + 2, data->directory, cell);
    }
    // Drawn in each scrolled cell of the row, so the whole line looks focused. DrawFocusRect
    // inverts pixels, and a second call would erase it, so it relies on the fill above.
    if (!state.fixed && r == row() && focused()) {
        RECT focus = cell;
        DrawFocusRect(dc, &focus);
    }
    // The grid lines: right of the cell and along its bottom.
    fw::win32::Pen pen(CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE)));
    // Declared after the pen, so it is destroyed first and the pen is no longer selected when it
    // is freed.
    fw::win32::SelectObjectScope selected(dc, pen.get());
    // cell.right is the pixel that was cut off the given rectangle, so this line never covers
    // content.
    MoveToEx(dc, cell.right, cell.top, nullptr);
    LineTo(dc, cell.right, cell.bottom);
    MoveToEx(dc, cell.left, cell.bottom - 1, nullptr);
    LineTo(dc, cell.right, cell.bottom - 1);
}

// Other buttons are ignored. A click on the header or empty space takes the focus but leaves the
// current row alone.
void OptionsGrid::mouse_down(UINT message, int x, int y, WPARAM /*keys*/) {
    int column, row;
    bool edge;
    const bool on_line = cell_at(x, y, &column, &row, &edge) && row > 0;
    if (message != WM_LBUTTONDOWN) return;
    focus();
    if (on_line) set_current_row(row);
}

void OptionsGrid::mouse_up(UINT message, int /*x*/, int /*y*/, WPARAM /*keys*/) {
    if (message != WM_LBUTTONUP) return;
    // Where the mouse last moved decides, as in the grid this one replaces.
    int column, row;
    bool edge;
    // Releases near a border are left out, so finishing a width drag there does not count as a
    // header click. Column 0 has nothing to click.
    if (cell_at(mouse_x_, mouse_y_, &column, &row, &edge) && row == 0 && column > 0 && !edge)
        owner_->HeaderClicked(column);
}

bool OptionsGrid::key_down(UINT key) {
    // At least one, so paging still moves when no full row is visible.
    const int page = std::max(1, visible_row_count());
    switch (key) {
        case VK_UP: set_current_row(current_row() - 1); return true;
        case VK_DOWN: set_current_row(current_row() + 1); return true;
        case VK_PRIOR: set_current_row(current_row() - page); return true;
        case VK_NEXT: set_current_row(current_row() + page); return true;
        default: return true;  // the line moves only up and down
    }
}

// One text line per item, fields split by tabs. Even an item with empty fields adds two tabs, so
// out is empty only before the first item and no newline is lost.
std::string OptionsGrid::LinesText() const {
    std::string out;
    for (const shell::GridLine& line : lines_)
        out += (out.empty() ? "" : "\n") + line.name + "\t" + line.period + "\t" + line.load_date;
    return out;
}

LRESULT OptionsGrid::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        // Without this a dialog would use the arrow keys to move between controls, and key_down
        // would not see them.
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case WM_SETFOCUS:
        // The focus rectangle depends on focused(), so it must be redrawn on both changes.
        case WM_KILLFOCUS: invalidate(false); break;
        case WM_MOUSEMOVE: {
            // Remembered for mouse_up. The macros keep the sign, so positions left of or above the
            // window stay negative.
            mouse_x_ = GET_X_LPARAM(lparam);
            mouse_y_ = GET_Y_LPARAM(lparam);
            break;
        }
        // The grid's text is its lines as shown, for whatever reads windows' texts.
        case WM_GETTEXTLENGTH: return LRESULT(widen(LinesText()).size());
        // Built from the same widened text as the length above, so both agree in wide characters,
        // not bytes.
        case WM_GETTEXT: return fw::win32::answer_get_text(widen(LinesText()), wparam, lparam);
        default: break;
    }
    return GridView::handle_message(message, wparam, lparam);
}

void TabStrip::create(HWND parent, int x, int y, int width, int height) {
    create_control(WC_TABCONTROLW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, 0, x, y, width, height,
                   parent);
    // Takes the parent's font once, so the parent needs its font before this call.
    SendMessageW(hwnd(), WM_SETFONT, SendMessageW(parent, WM_GETFONT, 0, 0), FALSE);
    const wchar_t* const captions[] = {L"Active", L"All", L"New"};
    for (int i = 0; i < 3; ++i) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        // The structure's field is non-const because it also serves for reading captions;
        // inserting only reads it.
        item.pszText = const_cast<wchar_t*>(captions[i]);
        SendMessageW(hwnd(), TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
}

// -1 when no tab is selected.
int TabStrip::selected() const { return static_cast<int>(send(TCM_GETCURSEL)); }

// The control sends no TCN_SELCHANGE for this message, so on_change runs for the user's choices
// only.
void TabStrip::select(int index) { send(TCM_SETCURSEL, static_cast<WPARAM>(index)); }

void TabStrip::set_timer_armed(bool armed) {
    if (armed == armed_) return;
    armed_ = armed;
    invalidate();
}

LRESULT TabStrip::on_notify(NMHDR* header) {
    if (header->code == TCN_SELCHANGE && on_change) on_change();
    return 0;
}

LRESULT TabStrip::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    // The control paints first and the clock goes on top; in the other order the control would
    // cover it. The base call has finished the paint cycle, hence GetDC here.
    const LRESULT result = Window::handle_message(message, wparam, lparam);
    if (message == WM_PAINT) {
        // The schedule indicator: a clock face while the schedule is armed.
        HDC dc = GetDC(hwnd());
        const int w = client_width();
        // A 16-pixel square in the top right corner: at width 300 it spans x 282 to 298, and the
        // hands start from its centre at 290, 10.
        RECT square{w - 18, 2, w - 2, 18};
        // Filled even when not armed, which wipes a clock left from before.
        FillRect(dc, &square, GetSysColorBrush(COLOR_BTNFACE));
        if (armed_) {
            HBRUSH face = CreateSolidBrush(RGB(255, 255, 255));
            HPEN rim = CreatePen(PS_SOLID, 1, RGB(0, 0, 128));
            HGDIOBJ old_brush = SelectObject(dc, face);
            HGDIOBJ old_pen = SelectObject(dc, rim);
            Ellipse(dc, square.left, square.top, square.right, square.bottom);
            MoveToEx(dc, w - 10, 10, nullptr);
            LineTo(dc, w - 10, 5);
            MoveToEx(dc, w - 10, 10, nullptr);
            LineTo(dc, w - 6, 10);
            SelectObject(dc, old_brush);
            SelectObject(dc, old_pen);
            DeleteObject(face);
            DeleteObject(rim);
        }
        ReleaseDC(hwnd(), dc);
    }
    return result;
}

}  // namespace shell::win32
