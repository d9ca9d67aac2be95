// TQelCheckGrid: a string grid whose data cells are check marks. Row 0 and column 0
// hold the headings; a cell's text is its state (see components/check_marks.h). The
// user flips a cell with a double click or the space bar, and a row, a column or the
// whole grid with a click on its heading or the corner; OnCellChange reports each
// change, OnFrameButtolClick each heading click. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "components/check_marks.h"
#include "fw/win32/grid.h"
#include "fw/win32/handles.h"

namespace comp::win32 {

enum class TCheckMark { cmX, cmChecked, cmColor };

class TQelCheckGrid : public fw::win32::GridView {
public:
    TQelCheckGrid();
    void create(HWND parent, int x, int y, int width, int height, int id = 0);

    // Sets the number of columns and rows (headings included); texts are kept.
    void SetDimensions(int col_count, int row_count);
    const std::string& Cells(int col, int row) const { return cells_.cell(col, row); }
    void SetCell(int col, int row, std::string text);

    void SetFixedColWidth(int width);
    void SetFixedRowHeight(int height);
    int FixedColWidth() const noexcept { return fixed_col_width_; }
    int FixedRowHeight() const noexcept { return fixed_row_height_; }
    void SetCheckType(TCheckMark type);
    TCheckMark CheckType() const noexcept { return check_type_; }
    void SetCheckShowBlank(bool show);
    bool CheckShowBlank() const noexcept { return check_show_blank_; }
    void SetSelectedColor(COLORREF color);
    COLORREF SelectedColor() const noexcept { return selected_color_; }

    // (col, row, new text, first cell of a packet of changes)
    std::function<void(int col, int row, const std::string& value, bool first_of_packet)> OnCellChange;
    // A heading cell was clicked with the left button (after its row or column changed).
    std::function<void(int col, int row)> OnFrameButtolClick;

    // The heading cell drawn pressed, or (-1, -1).
    int pressed_col() const noexcept { return pressed_col_; }
    int pressed_row() const noexcept { return pressed_row_; }

protected:
    std::string cell_text(int col, int row) const override { return cells_.cell(col, row); }
    void draw_cell(HDC dc, int col, int row, const RECT& rect, CellState state) override;
    void mouse_down(UINT message, int x, int y, WPARAM keys) override;
    void mouse_up(UINT message, int x, int y, WPARAM keys) override;
    void key_press(wchar_t ch) override;

private:
    void report(const CellChange& change);
    void PaintCheckBox(HDC dc, const RECT& rect, int col, int row);

    CheckCells cells_;
    int fixed_col_width_ = 50, fixed_row_height_ = 18;
    TCheckMark check_type_ = TCheckMark::cmChecked;
    bool check_show_blank_ = true;
    COLORREF selected_color_;
    int pressed_col_ = -1, pressed_row_ = -1;
    fw::win32::Bitmap x_mark_, chk_mark_, clr_mark_, color_mark_, color_x_mark_, all_dir_;
};

}  // namespace comp::win32
