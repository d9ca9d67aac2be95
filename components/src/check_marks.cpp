/*
 * Keeps a grid of texts in which row 0 and column 0 are headings and the other cells are marks
 * that are on, off or not available. A mark's state is derived from its text alone. Clicks and the
 * space key change the cells here, and the returned changes tell the caller which cells to report.
 */
#include "components/check_marks.h"

namespace comp {

// Cells inside both the old and the new size keep their text; the rest start empty. The source
// index uses the old cols_ and the target index the new count, so the members may change only
// after the copy.
void CheckCells::resize(int col_count, int row_count) {
    std::vector<std::string> texts(static_cast<size_t>(col_count > 0 ? col_count : 0) *
                                   static_cast<size_t>(row_count > 0 ? row_count : 0));
    for (int r = 0; r < row_count && r < rows_; ++r)
        for (int c = 0; c < col_count && c < cols_; ++c)
            texts[static_cast<size_t>(r) * static_cast<size_t>(col_count) + static_cast<size_t>(c)] =
                std::move(texts_[static_cast<size_t>(r) * static_cast<size_t>(cols_) + static_cast<size_t>(c)]);
    cols_ = col_count > 0 ? col_count : 0;
    rows_ = row_count > 0 ? row_count : 0;
    texts_ = std::move(texts);
}

// A position outside the grid reads as empty text. The result refers into the grid, so a later
// set_cell or resize can change or invalidate it.
const std::string& CheckCells::cell(int col, int row) const {
    static const std::string empty;
    if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return empty;
    return texts_[static_cast<size_t>(row) * static_cast<size_t>(cols_) + static_cast<size_t>(col)];
}

void CheckCells::set_cell(int col, int row, std::string text) {
    if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return;
    texts_[static_cast<size_t>(row) * static_cast<size_t>(cols_) + static_cast<size_t>(col)] = std::move(text);
}

MarkState mark_state(const std::string& text) {
    if (text.empty()) return MarkState::Off;
    if (text == kNotAvailable) return MarkState::NotAvailable;
    return MarkState::On;
}

// Row heading "A" and column heading "B" give "A:B". The colon stays when one heading is empty;
// with both empty, "true" keeps the text from being empty, which would read as off.
std::string on_text(const CheckCells& cells, int col, int row) {
    const std::string& row_heading = cells.cell(0, row);
    const std::string& col_heading = cells.cell(col, 0);
    if (row_heading.empty() && col_heading.empty()) return "true";
    return row_heading + ":" + col_heading;
}

namespace {

std::optional<CellChange> toggle(CheckCells& cells, int col, int row, bool report_not_available) {
    if (col < 1 || row < 1 || col >= cells.col_count() || row >= cells.row_count()) return std::nullopt;
    const std::string& text = cells.cell(col, row);
    switch (mark_state(text)) {
        // A cell that is not available never changes; a double click still returns it as a change,
        // the space key returns nothing.
        case MarkState::NotAvailable:
            if (!report_not_available) return std::nullopt;
            break;
        case MarkState::On: cells.set_cell(col, row, std::string()); break;
        case MarkState::Off: cells.set_cell(col, row, on_text(cells, col, row)); break;
    }
    return CellChange{col, row, cells.cell(col, row), true};
}

}  // namespace

std::optional<CellChange> toggle_by_double_click(CheckCells& cells, int col, int row) {
    return toggle(cells, col, row, true);
}

std::optional<CellChange> toggle_by_space(CheckCells& cells, int col, int row) {
    return toggle(cells, col, row, false);
}

// A column heading covers its column, a row heading its row, and the corner cell all data cells. A
// click on a data cell changes nothing.
std::vector<CellChange> click_heading(CheckCells& cells, int col, int row) {
    std::vector<CellChange> changes;
    if (col < 0 || row < 0 || col >= cells.col_count() || row >= cells.row_count()) return changes;
    if (col != 0 && row != 0) return changes;
    // The range of data cells, visited column by column and row by row.
    int first_col = col == 0 ? 1 : col, last_col = col == 0 ? cells.col_count() - 1 : col;
    int first_row = row == 0 ? 1 : row, last_row = row == 0 ? cells.row_count() - 1 : row;
    // One off cell is enough to turn the whole range on; only a range without any is cleared. On,
    // off, not available becomes on, on, not available, and the next click clears the first two.
    bool any_off = false;
    for (int c = first_col; c <= last_col; ++c)
        for (int r = first_row; r <= last_row; ++r)
            if (mark_state(cells.cell(c, r)) == MarkState::Off) any_off = true;
    for (int c = first_col; c <= last_col; ++c) {
        for (int r = first_row; r <= last_row; ++r) {
            if (mark_state(cells.cell(c, r)) == MarkState::NotAvailable) continue;
            cells.set_cell(c, r, any_off ? on_text(cells, c, r) : std::string());
            changes.push_back(CellChange{c, r, cells.cell(c, r), c == first_col && r == first_row});
        }
    }
    return changes;
}

}  // namespace comp
