// The memo and graphic dialogs of the data grids: TqzDBMemoDialog edits (or shows) a
// memo field of the current record in TfrmMemo, TqzDBImageDialog a graphic field in
// TfrmGraphicDialog. Their public fields are their input; Execute shows the form
// modally. Main thread only.
#pragma once

#include <string>

#include "fw/data_link.h"
#include "fw/win32/controls.h"
#include "fw/win32/db_controls.h"
#include "fw/win32/form.h"

namespace comp::win32 {

class TfrmMemo : public fw::win32::Form {
public:
    TfrmMemo();
    ~TfrmMemo() override;
    fw::win32::DBMemo DBMemo1;
    fw::win32::Panel Panel1, Panel2;
    fw::win32::Button bbtnOK, bbtnCancel;
};

class TfrmGraphicDialog : public fw::win32::Form {
public:
    TfrmGraphicDialog();
    ~TfrmGraphicDialog() override;
    fw::win32::DBImage DBImage1;
    fw::win32::Panel Panel1, Panel2;
    fw::win32::Button bbtnOK, bbtnCancel;
};

// The captions of the dialogs' buttons: the standard kinds' "OK" and "Cancel" with
// BitButtons, else "&OK" and "&Cancel".
void set_dialog_buttons(fw::win32::Button& ok, fw::win32::Button& cancel, bool bit_buttons);
// FormCaption when it is not blank (kept untrimmed), else prefix + the field's label.
std::string dialog_caption(const std::string& form_caption, const char* prefix, const std::string& field_label);

class TqzDBMemoDialog {
public:
    bool BitButtons = false;
    std::string FormCaption;
    std::string DataField;
    fw::DataSource* DataSource = nullptr;
    bool ReadOnly = false;
    // Shows the memo of the current record over owner. Editing: OK writes the text,
    // posts the record and answers true; anything else cancels the edit (false). A
    // dialog that cannot put the record into edit state does not open (false).
    // ReadOnly: the text is shown read-only; OK answers true, and the data set is left
    // exactly as it was (never posted, never cancelled).
    bool Execute(HWND owner);
};

class TqzDBImageDialog {
public:
    bool BitButtons = false;
    std::string FormCaption;
    std::string DataField;
    fw::DataSource* DataSource = nullptr;
    // As the memo dialog's Execute, always editing; the built caption says "Viewing ".
    bool Execute(HWND owner);
};

}  // namespace comp::win32
