// TableGridWin32: a TQelDbGrid as the grid of a table definition (comp::TableGrid).
// The definition's columns become the grid's, its date editors are made on the grid's
// parent and taken in as the grid's embedded editors.
//   comp::TZYRTableDef def; TQelDbGrid grid; TableGridWin32 adapter(grid);
//   def.SetGrid(&adapter);
// Main thread only; the grid must outlive the adapter (unless the adapter owns it).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/table_grid.h"
#include "components/win32/db_grids.h"
#include "fw/data_link.h"
#include "fw/win32/db_controls.h"

namespace comp::win32 {

class TableGridWin32 final : public comp::TableGrid {
public:
    // Makes one date editor on parent, bound to source and spec.FieldName; the editor
    // calls on_key_press with each character typed into it.
    using DateEditorFactory = std::function<std::unique_ptr<fw::win32::DataBoundControl>(
        HWND parent, fw::DataSource* source, const comp::TableDateEditorSpec& spec,
        std::function<void(char& key)> on_key_press)>;

    explicit TableGridWin32(TQelDbGrid& grid);
    // A grid made for a table of the connection's: the adapter owns it and its source.
    TableGridWin32(std::unique_ptr<TQelDbGrid> grid, std::unique_ptr<fw::DataSource> source);
    ~TableGridWin32() override;
    TableGridWin32(const TableGridWin32&) = delete;
    TableGridWin32& operator=(const TableGridWin32&) = delete;

    TQelDbGrid& grid() noexcept { return grid_; }
    // The data-aware date-time edit by default.
    DateEditorFactory MakeDateEditor;
    static DateEditorFactory DefaultDateEditor();

    std::vector<comp::TableGridColumn> Columns() const override;
    void SetColumns(std::vector<comp::TableGridColumn> columns) override;
    void SetColumnWidth(int column, int width) override;
    bool ReadOnly() const override { return grid_.ReadOnly(); }
    bool Visible() const override { return grid_.visible(); }
    void SetVisible(bool visible) override { grid_.show(visible); }
    bool OwnerVisible() const override;
    int TextWidth(const std::string& text) const override;
    int LeftCol() const override;
    void SetLeftCol(int column) override;
    int CurrentColumn() const override { return grid_.SelectedIndex(); }
    void SetCurrentColumn(int column) override { grid_.SetSelectedIndex(column); }
    int CurrentRow() const override;
    int VisibleRowCount() const override { return grid_.visible_row_count(); }
    void FollowCurrentRecord() override;
    void DetachDataSource() override;

    bool IsDataGrid() const override { return true; }
    void Refinish(bool force) override { grid_.Refinish(force); }
    // Every record is a row of this grid: there is no buffered last row to keep.
    void SetLastRow(int) override {}
    void Repaint() override;
    void RefreshControls() override { grid_.RefreshControls(); }
    void HideDataControl() override { grid_.HideDataControl(); }
    bool InPlaceEditorFocused() const override;

    bool CanHoldEditors() const override;
    void CreateDateEditor(const comp::TableDateEditorSpec& spec, std::function<void(char& key)> on_key_press) override;
    void DestroyDateEditors(std::intptr_t tag) override;
    bool HasVisibleDateEditor() const override;

    // The editors made so far (tests).
    std::vector<fw::win32::DataBoundControl*> DateEditors() const;

private:
    struct Editor {
        std::intptr_t tag;
        std::unique_ptr<fw::win32::DataBoundControl> control;
    };
    std::unique_ptr<fw::DataSource> owned_source_;  // outlives an owned grid
    std::unique_ptr<TQelDbGrid> owned_grid_;
    TQelDbGrid& grid_;
    std::vector<comp::TableGridColumn> columns_;
    std::vector<Editor> editors_;
};

}  // namespace comp::win32
