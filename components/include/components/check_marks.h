// The rules of the check-mark grid, kept apart from its window: the cells' texts are
// their state (empty: off, "-": not available, anything else: on), and the user's
// toggles and heading clicks turn into lists of cell changes that the grid applies and
// reports one by one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace comp {

// The texts of a grid whose row 0 and column 0 are headings.
class CheckCells {
public:
    CheckCells(int col_count = 0, int row_count = 0) { resize(col_count, row_count); }
    void resize(int col_count, int row_count);
    int col_count() const noexcept { return cols_; }
    int row_count() const noexcept { return rows_; }
    // Out-of-range cells read as empty and ignore writes.
    const std::string& cell(int col, int row) const;
    void set_cell(int col, int row, std::string text);

private:
    int cols_ = 0, rows_ = 0;
    std::vector<std::string> texts_;
};

inline constexpr const char* kNotAvailable = "-";

enum class MarkState { Off, On, NotAvailable };
MarkState mark_state(const std::string& text);

// The text a cell receives when turned on: row heading ":" column heading, or "true"
// when both headings are empty.
std::string on_text(const CheckCells& cells, int col, int row);

struct CellChange {
    int col = 0;
    int row = 0;
    std::string value;
    bool first_of_packet = false;
};

// A double click on a data cell: "-" stays (and is still reported), an on cell is
// emptied, an off cell turned on. Heading cells are not toggled: nullopt.
std::optional<CellChange> toggle_by_double_click(CheckCells& cells, int col, int row);
// The space bar on the current cell: as the double click, but a "-" cell reports nothing.
std::optional<CellChange> toggle_by_space(CheckCells& cells, int col, int row);
// A left click released on a heading: the corner (0, 0) acts on the whole grid
// (column by column), a row heading on its row, a column heading on its column. When
// any available cell of the range is off, every available cell receives its on text,
// otherwise every available cell is emptied. Returns the changes in visiting order;
// first_of_packet marks the first data cell of the range when it is available.
std::vector<CellChange> click_heading(CheckCells& cells, int col, int row);

}  // namespace comp
