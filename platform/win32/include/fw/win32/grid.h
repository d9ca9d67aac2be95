// A grid of cells with fixed heading rows and columns at the top and left, the
// common ground of every grid of the suite (string grids, data grids, the calendar, the
// main window's options grid, the quote grid): sizes, scrolling, the current cell,
// keyboard navigation, hit testing and painting cell by cell. What a cell shows is the
// subclass's business (draw_cell, cell_text); the grid itself keeps no texts.
//
// With column sizing on, the user sizes a column right of the fixed ones by dragging the
// right edge of its heading (the sizing cursor shows there); col_width_dragged follows
// each drag.
//
// A cell editor (an edit, a pick list) is a child window the subclass places over a
// cell's rectangle; cells_moved() tells it whenever cells may have moved (scrolling,
// sizes, the window's size), so that it follows its cell.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "fw/win32/hint.h"
#include "fw/win32/window.h"

namespace fw::win32 {

class GridView : public Window {
public:
    struct CellState {
        bool fixed = false;
        bool selected = false;  // the current cell
        bool focused = false;   // the current cell of a grid that has the focus
    };

    // How the grid's window is made.
    struct Style {
        const wchar_t* class_name = L"DorvGrid";
        bool vertical_scroll_bar = true, horizontal_scroll_bar = true;  // shown when the cells need them
        bool client_edge = true;
        bool tab_stop = true;
        int background = COLOR_WINDOW;  // system colour of the area beyond the cells
        bool double_buffered = false;   // painted off screen first, so repaints do not flicker
    };

    void create(HWND parent, int x, int y, int width, int height, int id = 0);
    void create(HWND parent, int x, int y, int width, int height, int id, const Style& style);

    void set_dimensions(int col_count, int row_count);
    int col_count() const noexcept { return col_count_; }
    int row_count() const noexcept { return row_count_; }
    void set_fixed(int fixed_cols, int fixed_rows);
    int fixed_cols() const noexcept { return fixed_cols_; }
    int fixed_rows() const noexcept { return fixed_rows_; }
    // Sizes of cells that were not given their own (existing ones are reset to it).
    void set_default_col_width(int width);
    void set_default_row_height(int height);
    int default_col_width() const noexcept { return default_width_; }
    int default_row_height() const noexcept { return default_height_; }
    int col_width(int col) const;
    void set_col_width(int col, int width);
    int row_height(int row) const;
    void set_row_height(int row, int height);

    // The current cell (a data cell; -1 when the grid has none).
    int col() const noexcept { return col_; }
    int row() const noexcept { return row_; }
    // Makes (col, row) current when can_select_cell agrees; scrolls it into view.
    bool select_cell(int col, int row);
    int top_row() const noexcept { return top_row_; }
    int left_col() const noexcept { return left_col_; }
    void set_top_row(int row);
    void set_left_col(int col);
    // Data rows that fit the client area at least partly.
    int visible_row_count() const;

    // A cell's rectangle in client coordinates; empty when it is scrolled out of view.
    RECT cell_rect(int col, int row) const;
    // The cell under a client point; false outside every cell.
    bool cell_at(int x, int y, int* col, int* row) const;
    void invalidate_cell(int col, int row, bool erase = false);
    void invalidate_row(int row, bool erase = false);

    void set_grid_lines(bool on) noexcept { grid_lines_ = on; }
    void set_col_sizing(bool on) noexcept { col_sizing_ = on; }
    bool col_sizing() const noexcept { return col_sizing_; }
    // The narrowest a dragged column becomes.
    static constexpr int kMinDraggedWidth = 4;

    // The hint over a cell (asked as the mouse moves; "" none, and outside the cells).
    std::function<std::string(int col, int row)> hint_of;
    const Hint& hint() const noexcept { return hint_; }

protected:
    // Draws one cell; the default fills it and draws cell_text with the heading or
    // selection colours.
    virtual void draw_cell(HDC dc, int col, int row, const RECT& rect, CellState state);
    virtual std::string cell_text(int /*col*/, int /*row*/) const { return {}; }
    virtual bool can_select_cell(int /*col*/, int /*row*/) { return true; }
    virtual void selection_changed(int /*old_col*/, int /*old_row*/) {}
    virtual void top_row_changed() {}
    // Cells may stand elsewhere now: scrolled, resized, or the window's size changed.
    virtual void cells_moved() {}
    // Mouse presses and releases at a client point; message is WM_LBUTTONDOWN,
    // WM_RBUTTONDOWN, ... (the double-click forms for double clicks); keys are MK_* flags.
    // The default of a press takes the focus and, for the left button on a data cell,
    // selects it.
    virtual void mouse_down(UINT message, int x, int y, WPARAM keys);
    virtual void mouse_up(UINT /*message*/, int /*x*/, int /*y*/, WPARAM /*keys*/) {}
    // A key press; returns true when handled. The default navigates (arrows, Page Up,
    // Page Down, Home, End, with Ctrl for the first and last row).
    virtual bool key_down(UINT key);
    virtual void key_up(UINT /*key*/) {}
    virtual void key_press(wchar_t /*ch*/) {}
    // The user has dragged the column to a new width (col_width(col)).
    virtual void col_width_dragged(int /*col*/) {}

    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

    // Paints a fixed cell's raised frame and its text.
    void draw_fixed_cell(HDC dc, const RECT& rect, const std::string& text);
    // Fills a rectangle and draws text in it, left aligned with a 2-pixel margin.
    void draw_text_cell(HDC dc, const RECT& rect, const std::string& text, COLORREF text_color,
                        COLORREF background);
    static bool ctrl_down() { return GetKeyState(VK_CONTROL) < 0; }
    static bool shift_down() { return GetKeyState(VK_SHIFT) < 0; }
    static bool alt_down() { return GetKeyState(VK_MENU) < 0; }

private:
    void paint(HDC dc, const RECT& area);
    void update_scroll_bars();
    void scroll_into_view(int col, int row);
    int visible_col_count() const;
    int col_left(int col) const;  // client x of a column's left edge (visible columns)
    // The column whose heading's right edge lies within 2 pixels of a client point, -1
    // when none (or sizing is off).
    int sizing_edge_at(int x, int y) const;
    void end_sizing(bool done);
    int row_top(int row) const;

    int col_count_ = 5, row_count_ = 5, fixed_cols_ = 1, fixed_rows_ = 1;
    int default_width_ = 64, default_height_ = 24;
    std::vector<int> widths_, heights_;
    int col_ = 1, row_ = 1, top_row_ = 1, left_col_ = 1;
    bool grid_lines_ = true;
    bool col_sizing_ = false;
    int sizing_col_ = -1, sizing_from_x_ = 0, sizing_from_width_ = 0;
    bool updating_scroll_ = false;
    Style style_{};
    Hint hint_;
};

}  // namespace fw::win32
