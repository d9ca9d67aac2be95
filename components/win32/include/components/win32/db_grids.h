// The data grids of the client components, on fw::win32::DBGrid:
//  - TqzDBGrid: boolean fields drawn as check boxes and flipped by the space bar or a
//    double click, the in-place editor kept off boolean columns, memo and graphic fields
//    edited in their dialogs on a double click;
//  - TQelDbGrid: the program's grid: the current row in selection colours, a
//    multi-selection by Shift and Ctrl, copy as tab-separated text (Ctrl+C, Ctrl+Ins),
//    find (Ctrl+F, F3), quick repaint of changed rows, held-back refreshes, and the
//    data-aware controls of its form as cell editors;
//  - TqzDBIntelliGrid: a grid that edits the current cell with the form's data-aware
//    control of its field.
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fw/win32/db_controls.h"
#include "fw/win32/db_grid.h"
#include "fw/win32/handles.h"

namespace comp::win32 {

using fw::win32::DBGridOptions;

enum class TCheckType { ctX, ctChecked };

class TqzDBGrid : public fw::win32::DBGrid {
public:
    TqzDBGrid();

    TCheckType CheckType() const noexcept { return check_type_; }
    void SetCheckType(TCheckType type);
    // The options as the form gives them; the editing ones are remembered as wanted and
    // withheld from boolean columns.
    DBGridOptions Options() const noexcept { return grid_options(); }
    void SetOptions(DBGridOptions options);
    bool EditingWanted() const noexcept { return editing_wanted_; }
    bool ShowEditorWanted() const noexcept { return show_editor_wanted_; }
    // Passed to the memo and graphic dialogs as their BitButtons.
    bool DialogBitButtons = false;
    // After the user flipped a boolean: the set is in edit state with the new value.
    std::function<void(fw::Field& field)> OnCheckChange;

protected:
    void ColEnter() override;
    void ColExit() override;
    void DblClick() override;
    void KeyDown(WORD& key) override;
    void DrawColumnCell(HDC dc, const RECT& rect, int column_index, int row, CellDraw state) override;
    // Fills the cell with fill and draws the check box of the row's boolean value.
    void PaintCheckBox(HDC dc, const RECT& rect, int column_index, int row, COLORREF fill);
    bool selected_is_boolean() const;
    // Inverts the current boolean when the set lets the field be edited.
    bool flip_boolean();
    void open_field_dialog(bool memo);

private:
    void adjust_editing(bool entering);
    TCheckType check_type_ = TCheckType::ctX;
    bool editing_wanted_ = true, show_editor_wanted_ = false;
    fw::win32::Bitmap x_bool_, chk_bool_, clr_bool_;
};

class TQelDbGrid : public TqzDBGrid {
public:
    TQelDbGrid();

    bool SelectRows = true;
    bool OneClickCheck = false;
    COLORREF SelectedColor;
    COLORREF SelectedFontColor;
    int CurrentDataPos = -1;
    bool MarkReadOnly = false;
    bool EnableFastInvalidate = false;
    bool EmbedComponents() const noexcept { return embed_components_; }
    void SetEmbedComponents(bool embed);
    bool FreezeUpdate() const noexcept { return freeze_update_; }
    void SetFreezeUpdate(bool freeze);

    // Refreshes the data set unless frozen (force: always); failures are swallowed.
    void Refinish(bool force);
    void DoCopy();
    void DoSelect(bool repaint);
    void Find();
    void FindNext();
    void DoFind(bool next);
    void FastInvalidate();

    bool MultiSelectMode() const noexcept { return multi_select_mode_; }
    int AnchorRecNo() const noexcept { return anchor_recno_; }
    const std::string& SearchText() const noexcept { return search_text_; }
    bool SearchCaseSensitive() const noexcept { return search_case_sensitive_; }
    bool SearchEntireField() const noexcept { return search_entire_field_; }

    // The cell editors: the data-bound controls of the grid's form on the grid's source.
    void RefreshControls();
    bool ShowDataControl(int column_index, const RECT& cell);
    int ExistDataControl();
    int FocusDataControl();
    int ReShowDataControl();
    void HideDataControl();
    void RefreshDataControlWidth();
    bool DataEditKeyUp(UINT key);
    const std::vector<std::pair<std::string, HWND>>& EmbeddedControls() const noexcept { return embedded_; }
    bool EditorShown() const noexcept { return editor_shown_; }
    // How a search shows its not-found message (the plain message box by default).
    std::function<void(const std::string& text)> show_not_found;
    // What the find dialog asks; the dialog by default (tests replace it). Takes the
    // values to show and returns them changed, or false on Cancel.
    std::function<bool(std::string& text, bool& case_sensitive, bool& entire_field)> ask_search;

protected:
    void ColEnter() override;
    void ColExit() override;
    void KeyDown(WORD& key) override;
    void KeyUp(WORD& key) override;
    void MouseDown(UINT message, int x, int y, WPARAM keys) override;
    void MouseUp(UINT message, int x, int y, WPARAM keys) override;
    void GetCellProps(int column_index, int row, bool highlighted) override;
    void DrawColumnCell(HDC dc, const RECT& rect, int column_index, int row, CellDraw state) override;
    void DoExit() override;
    void RecordMoved(int old_row) override;
    void ColWidthsChanged() override;
    void top_row_changed() override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    fw::win32::DataBoundControl* control_of_selected(int* index = nullptr) const;
    bool embedded_step_key_down(WORD& key);
    void place_control(fw::win32::DataBoundControl& control, const RECT& cell);
    int current_recno() const;

    bool embed_components_ = true;
    bool freeze_update_ = false;
    bool multi_select_mode_ = false;
    bool editing_before_multi_select_ = true;
    int anchor_recno_ = -1;
    int last_row_ = 1;
    std::string search_text_;
    bool search_case_sensitive_ = false, search_entire_field_ = false;
    std::vector<std::pair<std::string, HWND>> embedded_;
    bool editor_shown_ = false;
};

class TqzDBIntelliGrid : public TqzDBGrid {
public:
    TqzDBIntelliGrid();
    bool EmbedComponents() const noexcept { return embed_components_; }
    void SetEmbedComponents(bool embed);
    void RefreshControls();
    bool BitButtons() const noexcept { return DialogBitButtons; }
    void SetBitButtons(bool bit_buttons) { DialogBitButtons = bit_buttons; }
    const std::vector<std::pair<std::string, HWND>>& EmbeddedControls() const noexcept { return embedded_; }

protected:
    void ColEnter() override;
    void ColExit() override;
    void ColWidthsChanged() override;
    void KeyDown(WORD& key) override;
    void MouseDown(UINT message, int x, int y, WPARAM keys) override;
    void DrawColumnCell(HDC dc, const RECT& rect, int column_index, int row, CellDraw state) override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    fw::win32::DataBoundControl* selected_control() const;
    bool embed_components_ = true;
    std::vector<std::pair<std::string, HWND>> embedded_;
};

}  // namespace comp::win32
