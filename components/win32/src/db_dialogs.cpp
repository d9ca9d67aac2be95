/*
 * Runs two modal editors over a data-bound record, one for a memo field and one for a picture
 * field. Each Execute opens a short-lived link of its own to find the field and bring the record
 * into edit state, then builds the form and binds the form's control to the same source and field.
 * OK writes the control into the record and posts it, and every other way of closing cancels the
 * record. The memo editor can also merely show its text, and then it neither posts nor cancels.
 */
#include "components/win32/db_dialogs.h"

#include "fw/text_forms.h"
#include "fw/win32/dialog_kit.h"

using namespace fw::win32;

namespace comp::win32 {

namespace {

// The coordinates are computed from the size passed in, so the form must exist already: a client
// width of 500 puts the 183 pixel button panel at x = 317. The alignments keep both panels at
// their edges afterwards.
void make_buttons(Form& form, Panel& bottom, Panel& right, Button& ok, Button& cancel, int width, int height) {
    bottom.create(form.hwnd(), 0, height - 31, width, 31);
    bottom.set_align(Align::Bottom);
    right.create(bottom.hwnd(), width - 183, 0, 183, 31);
    right.set_align(Align::Right);
    make_button_row(right.hwnd(), 12, 3, {plain_button(ok, "&OK", ModalResult::Ok), cancel_button(cancel, "&Cancel")},
                    9);
}

}  // namespace

TfrmMemo::TfrmMemo() {
    FormSpec spec;
    spec.class_name = L"TfrmMemo";
    spec.caption = "Memo";
    spec.width = 535;
    spec.height = 367;
    spec.position = Position::ScreenCenter;
    create_form(spec);
    make_buttons(*this, Panel1, Panel2, bbtnOK, bbtnCancel, client_width(), client_height());
    DBMemo1.create(hwnd(), 0, 0, client_width(), client_height() - 31);
    DBMemo1.set_align(Align::Client);
    arrange_children();
    Panel1.arrange_children();
}
TfrmMemo::~TfrmMemo() { destroy(); }

TfrmGraphicDialog::TfrmGraphicDialog() {
    FormSpec spec;
    spec.class_name = L"TfrmGraphicDialog";
    spec.caption = "Graphic";
    spec.width = 502;
    spec.height = 380;
    spec.position = Position::ScreenCenter;
    create_form(spec);
    make_buttons(*this, Panel1, Panel2, bbtnOK, bbtnCancel, client_width(), client_height());
    DBImage1.create(hwnd(), 0, 0, client_width(), client_height() - 31);
    DBImage1.set_align(Align::Client);
    arrange_children();
    Panel1.arrange_children();
}
TfrmGraphicDialog::~TfrmGraphicDialog() { destroy(); }

void set_dialog_buttons(Button& ok, Button& cancel, bool bit_buttons) {
    ok.set_text(bit_buttons ? "OK" : "&OK");
    cancel.set_text(bit_buttons ? "Cancel" : "&Cancel");
}

// A form caption made only of blanks counts as none. With the prefix "Editing " and a field named
// Notes the title becomes "Editing Notes".
std::string dialog_caption(const std::string& form_caption, const char* prefix, const std::string& field_label) {
    if (!fw::Trim(form_caption).empty()) return form_caption;
    return prefix + field_label;
}

bool TqzDBMemoDialog::Execute(HWND owner) {
    if (!DataSource) return false;
    fw::FieldDataLink link;
    link.SetDataSource(DataSource);
    link.SetFieldName(DataField);
    link.ReadOnly = ReadOnly;
    fw::Field* field = link.GetField();
    if (!field) return false;
    // Edit state is asked for before the form is built, so a refusal returns false without showing
    // a window.
    if (!ReadOnly && !link.Edit()) return false;
    TfrmMemo form;
    form.set_text(dialog_caption(FormCaption, "Editing ", field->FieldName()));
    set_dialog_buttons(form.bbtnOK, form.bbtnCancel, BitButtons);
    form.DBMemo1.SetDataSource(DataSource);
    form.DBMemo1.SetReadOnly(ReadOnly);
    form.DBMemo1.SetDataField(DataField);
    form.DBMemo1.focus();
    const bool ok = form.show_modal(owner) == ModalResult::Ok;
    fw::DataSet* set = DataSource->GetDataSet();
    if (ReadOnly || !set) return ok;  // showing only: the record is not ours to post or cancel
    if (ok) {
        // The control's text must reach the field before Post stores the record. An exception from
        // either call leaves Execute without passing Cancel.
        form.DBMemo1.UpdateRecord();
        set->Post();
        return true;
    }
    // Cancel drops all pending changes of the record, not only those of this field.
    set->Cancel();
    return false;
}

bool TqzDBImageDialog::Execute(HWND owner) {
    if (!DataSource) return false;
    fw::FieldDataLink link;
    link.SetDataSource(DataSource);
    link.SetFieldName(DataField);
    fw::Field* field = link.GetField();
    if (!field || !link.Edit()) return false;
    TfrmGraphicDialog form;
    form.set_text(dialog_caption(FormCaption, "Viewing ", field->FieldName()));
    set_dialog_buttons(form.bbtnOK, form.bbtnCancel, BitButtons);
    form.DBImage1.SetDataSource(DataSource);
    form.DBImage1.SetDataField(DataField);
    const bool ok = form.show_modal(owner) == ModalResult::Ok;
    fw::DataSet* set = DataSource->GetDataSet();
    if (!set) return false;
    if (ok) {
        form.DBImage1.UpdateRecord();
        set->Post();
        return true;
    }
    set->Cancel();
    return false;
}

}  // namespace comp::win32
