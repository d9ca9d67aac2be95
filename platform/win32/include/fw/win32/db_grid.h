// DBGrid: a grid that shows a data source's records, one row per record under a row of
// column titles, with the indicator column at the left marking the current record.
// The grid's current row is the data set's current record both ways: moving in the
// grid moves the set, moving the set moves the grid. Cells of text columns are edited
// in place (F2, Enter, typing, or a click on the current cell when editing is among the
// options); a multi-selection of rows is kept as bookmarks. A column with a pick list
// has a drop-down button in its current cell and a list of its choices below the cell
// (F4, Alt+Down or the button open it; arrows move in it, Enter or a click chooses, Esc
// closes it unchosen; typed letters choose the label they begin); a PickListOnly column
// takes nothing but its labels. With dgColumnResize (the default) the user sizes a column
// by dragging its title's right edge.
//
// The data grids of the client components derive from it and override the protected
// hooks (column entry and exit, keys, mouse, cell colours and drawing).
// Main thread only; the data source must outlive the grid or be unset first.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fw/data_link.h"
#include "fw/pick_list.h"
#include "fw/win32/controls.h"
#include "fw/win32/grid.h"

namespace fw::win32 {

enum DBGridOption : unsigned {
    dgEditing = 1u << 0,
    dgAlwaysShowEditor = 1u << 1,
    dgTitles = 1u << 2,
    dgIndicator = 1u << 3,
    dgColumnResize = 1u << 4,
    dgColLines = 1u << 5,
    dgRowLines = 1u << 6,
    dgTabs = 1u << 7,
    dgRowSelect = 1u << 8,
    dgAlwaysShowSelection = 1u << 9,
    dgConfirmDelete = 1u << 10,
    dgCancelOnExit = 1u << 11,
    dgMultiSelect = 1u << 12,
};
using DBGridOptions = unsigned;
constexpr DBGridOptions kDefaultDBGridOptions = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                                                dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit;

struct DBGridColumn {
    std::string FieldName;
    std::string Title;  // empty: the field's name
    int Width = 64;
    bool Visible = true;
    bool ReadOnly = false;
    int Alignment = -1;  // of the cells' texts: 0 left, 1 right, 2 centre; -1: numbers right, others left
    bool TitleBold = false;
    std::vector<std::string> PickList;  // the choices an editor of the column offers
    bool NoButton = false;              // an editor of the column shows no drop-down button
    bool PickListOnly = false;          // the editor takes only the list's labels (typing chooses one)
};

class DBGrid : public GridView {
public:
    DBGrid();
    ~DBGrid() override;
    void create(HWND parent, int x, int y, int width, int height, int id = 0);

    void SetDataSource(DataSource* source);
    DataSource* GetDataSource() const { return link_.GetDataSource(); }
    DataSet* data_set() const { return link_.GetDataSet(); }
    bool data_set_open() const { return link_.Active(); }

    // Columns in order; hidden ones are not shown. With none given, the grid shows
    // every field of the set (rebuilt whenever the set opens).
    void SetColumns(std::vector<DBGridColumn> columns);
    const std::vector<DBGridColumn>& Columns() const noexcept { return columns_; }
    // Sets a column's width as the user's dragging would (ColWidthsChanged follows).
    void SetColumnWidth(int column_index, int width);
    // The column shown in a grid column (1 = the first visible), or -1.
    int column_index_of(int grid_col) const;
    // The grid column that shows a column, or -1 when it is hidden.
    int grid_col_of(int column_index) const;
    // The current column's index in Columns() and its field (null when none).
    int SelectedIndex() const { return column_index_of(col()); }
    void SetSelectedIndex(int column_index);
    Field* SelectedField() const;
    Field* field_of(int column_index) const;
    std::string column_title(int column_index) const;

    void set_grid_options(DBGridOptions options);
    DBGridOptions grid_options() const noexcept { return options_; }
    bool has_option(DBGridOption option) const noexcept { return (options_ & option) != 0; }
    void SetReadOnly(bool read_only);
    bool ReadOnly() const noexcept { return read_only_; }
    void SetColor(COLORREF color);
    COLORREF Color() const noexcept { return color_; }

    // Rows: grid row r >= 1 shows one record (an empty grid keeps one empty row). The
    // grid row of the current record and the record number (1-based) of a grid row (0
    // for the empty row and for a record being inserted).
    int record_row() const;
    int recno_of_row(int row) const;
    int record_row_count() const;  // rows that show records

    // The multi-selection (dgMultiSelect): bookmarks of the selected records.
    std::vector<Bookmark> SelectedRows() const;
    bool row_selected(int row) const;
    bool current_row_selected() const;
    void select_current_row(bool selected);
    void toggle_current_row() { select_current_row(!current_row_selected()); }
    void clear_selection();
    void select_all_rows();

    // The in-place editor.
    bool EditorMode() const;
    void ShowEditor();
    void HideEditor();
    // Writes the editor's changed text into the field; false (with the error shown)
    // when the field refuses it.
    bool commit_editor();
    Edit& in_place_editor() noexcept;

    // The current column's pick list.
    bool PickListDroppedDown() const;
    // Opens it below the current cell (the editor first); nothing for a column without one.
    void DropDownPickList();
    // accept: the highlighted label goes into the field.
    void CloseUpPickList(bool accept);
    // The highlighted label of the open list, -1 when none; the list's window.
    int PickListIndex() const;
    HWND pick_list_window() const;

    std::function<void()> OnDblClick;
    std::function<void(WORD key)> OnKeyUp;
    std::function<void()> OnExit;
    std::function<void()> OnColEnter;

protected:
    struct CellDraw {
        bool highlighted = false;  // drawn in selection colours
        bool current = false;      // the current cell
        bool focused = false;
    };
    // The colours of the cell being drawn; subclasses read and change them.
    COLORREF canvas_brush = 0, canvas_font = 0;

    // ---- hooks of the framework grid
    virtual void ColEnter();
    virtual void ColExit();
    virtual void DblClick();
    // A key press; setting key to 0 consumes it. The default is DefaultKeyDown.
    virtual void KeyDown(WORD& key);
    void DefaultKeyDown(WORD& key);
    virtual void KeyUp(WORD& key);
    virtual void MouseDown(UINT message, int x, int y, WPARAM keys);
    void DefaultMouseDown(UINT message, int x, int y, WPARAM keys);
    virtual void MouseUp(UINT message, int x, int y, WPARAM keys);
    // The colours of a data cell before it is drawn (canvas_brush, canvas_font).
    virtual void GetCellProps(int column_index, int row, bool highlighted);
    virtual void DrawColumnCell(HDC dc, const RECT& rect, int column_index, int row, CellDraw state);
    void DefaultDrawColumnCell(HDC dc, const RECT& rect, int column_index, int row);
    // The grid lost the focus to a window outside it (after the editor's text was written).
    virtual void DoExit();
    // The current record moved from old_row (invalidate what shows it).
    virtual void RecordMoved(int old_row);
    virtual void ColWidthsChanged() {}
    // Whether the in-place editor may open on the current cell.
    virtual bool CanEditShow() const;
    // Puts the set into edit state for the current cell's field; false when it refuses.
    bool edit_current_field();

    // The text of a cell (display text of the field, "(MEMO)" for memo fields ...).
    std::string cell_display_text(int column_index, int row) const;
    FieldValue cell_value(int column_index, int row) const;
    bool is_highlighted(int col, int row) const;
    void invalidate_record_row(int row);

    void draw_cell(HDC dc, int col, int row, const RECT& rect, CellState state) override;
    bool can_select_cell(int col, int row) override;
    void selection_changed(int old_col, int old_row) override;
    void mouse_down(UINT message, int x, int y, WPARAM keys) override;
    void mouse_up(UINT message, int x, int y, WPARAM keys) override;
    bool key_down(UINT key) override;
    void key_up(UINT key) override;
    void key_press(wchar_t ch) override;
    // The in-place editor follows its cell.
    void cells_moved() override;
    // A column the user dragged keeps its width (ColWidthsChanged follows).
    void col_width_dragged(int col) override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

    // The grid's own anchor of a Shift-extended selection (a record number).
    int selection_anchor = 0;

private:
    class Link : public DataLink {
    public:
        explicit Link(DBGrid& grid) : grid_(grid) {}

    protected:
        void ActiveChanged() override { grid_.on_active_changed(); }
        void DataSetChanged() override { grid_.on_data_set_changed(); }
        void DataSetScrolled() override { grid_.sync_row(); }
        void RecordChanged(const Field* field) override { grid_.on_record_changed(field); }
        void StateChanged() override { grid_.layout(); }
        void UpdateData() override { grid_.update_data(); }

    private:
        DBGrid& grid_;
    };
    class Editor;
    class PickList;

    // The current column's choices (null: none) and whether it takes them alone.
    const DBGridColumn* current_column() const;
    bool current_has_pick_list() const;
    bool current_pick_only() const;
    // The drop-down button's rectangle in the current cell; empty when it has none.
    RECT pick_button_rect() const;
    // Keys and characters for the pick list; true when they were its.
    bool pick_list_key(UINT key);
    void pick_list_type(wchar_t ch);
    // Puts a label into the editor and the field.
    void choose_label(const std::string& label);
    void on_active_changed();
    void on_data_set_changed();
    void on_record_changed(const Field* field);
    void layout();
    void sync_row();
    int insert_position() const;  // display position of a record being inserted, or -1
    int store_position_of_row(int row) const;  // -1: none, -2: the record being inserted
    void draw_indicator(HDC dc, const RECT& rect, int row);
    HFONT title_bold_font(HDC dc);  // the title font made bold (kept for the next paint)
    void place_editor();
    void editor_key(UINT key);
    void report_write_error();
    void write_editor();  // raises when the field refuses the text
    void update_data();

    Link link_;
    std::unique_ptr<Editor> editor_;
    std::unique_ptr<PickList> pick_;
    PickListSearch search_;
    std::vector<DBGridColumn> columns_;
    bool auto_columns_ = true;
    std::vector<int> shown_;  // column indexes of the grid columns 1..
    DBGridOptions options_ = kDefaultDBGridOptions;
    bool read_only_ = false;
    COLORREF color_;
    std::set<std::int32_t> selected_;
    HFONT bold_base_ = nullptr;  // the font bold_font_ was made from
    FontHandle bold_font_;
    bool syncing_ = false;
    bool suppress_char_ = false;
    std::string write_error_;
};

}  // namespace fw::win32
