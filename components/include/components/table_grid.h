// TableGrid: what a table definition needs of the grid that shows its data set. The
// Win32 front end adapts its data grid to it; tests use a fake. Columns are addressed
// by their index in Columns() (column 0 is the hidden record id the definition adds).
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace comp {

struct TableGridColumn {
    std::string FieldName;
    std::string Caption;  // the title's text
    int Width = 64;
    bool Visible = true;
    std::uint8_t Alignment = 0;  // 0 left, 1 right, 2 centre
    bool ReadOnly = false;
    std::vector<std::string> PickList;  // the editor's list of choices (enumeration columns)
    bool NoButton = false;              // the editor shows no drop-down button
    bool PickListOnly = false;          // the editor takes only the list's labels (typing chooses one)
    bool TitleBold = false;             // titles use the grid's font, bold or plain
};

// A date editor the definition asks the grid's form to make for one column.
struct TableDateEditorSpec {
    std::string FieldName;
    bool DateOnly = false;       // the pop-up hides its time boxes
    std::string DisplayFormat;   // empty: the editor's own date and time form
    std::intptr_t Tag = 0;       // the connection's socket handle: marks the editor as made for it
};

class TableGrid {
public:
    virtual ~TableGrid() = default;

    // --- columns
    virtual std::vector<TableGridColumn> Columns() const = 0;
    virtual void SetColumns(std::vector<TableGridColumn> columns) = 0;
    virtual void SetColumnWidth(int column, int width) = 0;

    // --- the grid
    virtual bool ReadOnly() const = 0;
    virtual bool Visible() const = 0;
    virtual void SetVisible(bool visible) = 0;
    // The window the grid sits on is shown.
    virtual bool OwnerVisible() const = 0;
    // The width of a text in the grid's font, in pixels.
    virtual int TextWidth(const std::string& text) const = 0;
    // The first column in view and the current column (indexes in Columns()).
    virtual int LeftCol() const = 0;
    virtual void SetLeftCol(int column) = 0;
    virtual int CurrentColumn() const = 0;
    virtual void SetCurrentColumn(int column) = 0;
    // The screen row of the data set's current record, 1 for the first row in view.
    virtual int CurrentRow() const = 0;
    virtual int VisibleRowCount() const = 0;
    // Scrolls as little as needed to show the data set's current record (what the grid
    // does whenever the cursor moves; called between moves made with controls disabled).
    virtual void FollowCurrentRecord() = 0;
    // Lets go of the data set (before a definition frees the one it owns).
    virtual void DetachDataSource() = 0;

    // --- the data grid's own operations; other grids answer false and ignore the rest
    virtual bool IsDataGrid() const { return false; }
    virtual void Refinish(bool /*force*/) {}
    virtual void SetLastRow(int /*row*/) {}
    virtual void Repaint() {}
    // Takes the form's date editors in as the grid's embedded editors.
    virtual void RefreshControls() {}
    virtual void HideDataControl() {}
    // The grid's in-place text editor has the keyboard focus.
    virtual bool InPlaceEditorFocused() const { return false; }

    // --- date editors on the grid's form
    // The grid sits on a form (an owner and a parent) that can hold editors.
    virtual bool CanHoldEditors() const = 0;
    // Makes one; on_key_press sees each typed character (setting it to 0 drops it).
    virtual void CreateDateEditor(const TableDateEditorSpec& spec, std::function<void(char& key)> on_key_press) = 0;
    // Destroys the form's date editors beside the grid marked with tag.
    virtual void DestroyDateEditors(std::intptr_t tag) = 0;
    // Some date editor beside the grid is shown.
    virtual bool HasVisibleDateEditor() const = 0;
};

}  // namespace comp
