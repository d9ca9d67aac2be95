// The main window's options grid and tab strip.
//
// OptionsGrid draws the options rows as a grid (on the suite's grid base) with a fixed
// header row and a fixed first column: a marker and a yellow line for the row being downloaded, the row's state as a
// picture, the source's picture before the name, the period and the load date; the sort
// column's header carries the direction mark. A click on a header (not within 2 pixels
// of a column border) goes to its owner; a line's hint is what its owner says of the item.
//
// TabStrip: the "Active", "All", "New" tabs with the schedule indicator at the right.
#pragma once

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fw/win32/grid.h"
#include "fw/win32/window.h"
#include "shell/main_window.h"

namespace shell::win32 {

// What the grid asks of its owner (the main window). Main thread.
class OptionsGridOwner {
public:
    // The source of a line's folder (the picture before its name).
    virtual std::string SourceOfDirectory(const std::string& directory) = 0;
    // A click on a header, column 1 or right of it.
    virtual void HeaderClicked(int column) = 0;
    // The hint of a line of that item name.
    virtual std::string ItemHint(const std::string& name) = 0;

protected:
    ~OptionsGridOwner() = default;
};

class OptionsGrid : public fw::win32::GridView {
public:
    static constexpr int kRowHeight = 16;
    static constexpr int kColumns = 6;

    void create(HWND parent, int x, int y, int width, int height, OptionsGridOwner& owner);
    void set_lines(std::vector<shell::GridLine> lines);
    const std::vector<shell::GridLine>& lines() const { return lines_; }
    // Grid lines: the header and at least one more.
    int row_count() const { return std::max<int>(2, static_cast<int>(lines_.size()) + 1); }
    // A column's width without the grid line at its right.
    void set_column_width(int column, int width);
    int column_width(int column) const { return widths_[column]; }
    void set_current_item(const std::string& key);
    void set_sort(int column, int order);
    // The current line (1 = the first data line).
    int current_row() const { return row(); }
    void set_current_row(int row);
    // The lines in the order shown, one a line: name, period and load date, tab-separated
    // (the window's text).
    std::string LinesText() const;
    // The grid line and column under a client point (-1 outside); near_edge when the
    // point lies within 2 pixels of the cell's border.
    using GridView::cell_at;
    bool cell_at(int x, int y, int* column, int* row, bool* near_edge) const;

protected:
    void draw_cell(HDC dc, int col, int row, const RECT& rect, CellState state) override;
    bool can_select_cell(int col, int row) override;
    void mouse_down(UINT message, int x, int y, WPARAM keys) override;
    void mouse_up(UINT message, int x, int y, WPARAM keys) override;
    bool key_down(UINT key) override;
    void col_width_dragged(int col) override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    OptionsGridOwner* owner_ = nullptr;
    std::vector<shell::GridLine> lines_;
    int widths_[kColumns] = {12, 50, 100, 50, 100, 0};
    std::string current_item_;
    int sort_column_ = 2, sort_order_ = 1;
    int mouse_x_ = -1, mouse_y_ = -1;
};

class TabStrip : public fw::win32::Window {
public:
    void create(HWND parent, int x, int y, int width, int height);
    int selected() const;
    void select(int index);
    // The schedule indicator in the strip's top right corner.
    void set_timer_armed(bool armed);
    bool timer_armed() const { return armed_; }
    std::function<void()> on_change;

protected:
    LRESULT on_notify(NMHDR* header) override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    bool armed_ = false;
};

}  // namespace shell::win32
