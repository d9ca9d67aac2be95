#include "components/win32/db_date_time_edit.h"

#include <exception>
#include <utility>

#include "fw/convert_error.h"
#include "fw/message_box.h"

namespace comp::win32 {

namespace {

// Reported after the focus has settled: a message box inside WM_KILLFOCUS would fight
// the focus change that is under way.
constexpr UINT kReportWriteError = WM_APP + 0x42;

// Keys and messages that change the text: the data set must be in edit state first.
bool changes_text(UINT message, WPARAM wparam) {
    if (message == WM_CHAR) return wparam >= 32 || wparam == 8 || wparam == 22 || wparam == 24;  // text, BS, ^V, ^X
    if (message == WM_KEYDOWN) return wparam == VK_DELETE;
    return message == WM_PASTE || message == WM_CUT || message == WM_CLEAR;
}

}  // namespace

TQelDBDateTimeEdit::TQelDBDateTimeEdit(fw::FormatSettings settings)
    : TQelDateTimeEdit(std::move(settings)), FieldBoundControl([this] { show_field(); }) {
    // The text is read afresh at each write: the data set's post may ask for it at
    // any time, not only on Enter or exit.
    link_.OnUpdateData = [this] {
        fw::Field* field = link_.GetField();
        if (!field) return;
        const std::string typed = masked_text();
        if (is_blank()) {
            field->Clear();
            return;
        }
        std::optional<fw::DateTime> value = read_date_time_text(typed, format_settings());
        if (!value) throw fw::ConvertError("\"" + typed + "\" is not valid date/time.");
        field->SetAsDateTime(*value);
    };
    // A refused post is always explained, even when the text was reported on an exit
    // before: the record does not move and the user must see why.
    link_.OnUpdateFailed = [this](const std::exception& e) {
        fw::show_message(e.what(), text_is_date() ? fw::MessageIcon::Error : fw::MessageIcon::None);
        if (!exists() || !visible()) return;
        focus();
        select_all();
    };
}

TQelDBDateTimeEdit::~TQelDBDateTimeEdit() {
    // Going away is no exit: nothing is written while the window is destroyed.
    closing_ = true;
    destroy();
}

void TQelDBDateTimeEdit::create(HWND parent, int x, int y, int width, int height, int id) {
    TQelDateTimeEdit::create(parent, x, y, width, height, id);
    if (link_.GetDataSource()) show_field();
}

void TQelDBDateTimeEdit::SetReadOnly(bool read_only) {
    link_.ReadOnly = read_only;
    if (exists()) set_read_only(read_only);
}

void TQelDBDateTimeEdit::SetDisplayFormat(std::string format) {
    text_state().SetDisplayFormat(std::move(format));
    if (!exists()) return;
    if (link_.GetDataSource()) show_field();
    else UpdateEdit(DateTimeValue());
}

void TQelDBDateTimeEdit::show_field() {
    if (!exists()) return;
    showing_ = true;
    const fw::Field* field = link_.GetField();
    DateTimeText& state = text_state();
    if (!field || field->IsNull() || !state.UpdateEdit(field->AsDateTime())) state.ShowEmpty();
    show_text();
    set_modified(false);
    showing_ = false;
}

bool TQelDBDateTimeEdit::may_change() {
    if (!link_.ReadOnly && link_.Edit()) return true;
    MessageBeep(0);
    return false;
}

bool TQelDBDateTimeEdit::write_field(bool report) {
    try {
        link_.UpdateRecord();
        return true;
    } catch (const std::exception& e) {
        if (report) report_refusal(e);
        return false;
    }
}

bool TQelDBDateTimeEdit::text_is_date() const {
    const std::string typed = masked_text();
    return is_blank() || read_date_time_text(typed, format_settings()).has_value();
}

void TQelDBDateTimeEdit::report_refusal(const std::exception& error) {
    if (!text_is_date()) {
        // TheDate shows the not-valid message once per typing and keeps the focus.
        TheDate();
        return;
    }
    if (!exists() || !visible()) return;
    fw::show_message(error.what(), fw::MessageIcon::Error);
    focus();
    select_all();
}

bool TQelDBDateTimeEdit::UpdateRecord() { return !link_.Modified() || write_field(true); }

void TQelDBDateTimeEdit::ButtonClick() {
    if (exists() && visible()) focus();
    TQelDateTimeEdit::ButtonClick();
}

void TQelDBDateTimeEdit::DoExit() {
    if (link_.Modified()) write_field(true);
    if (on_exit) on_exit();
}

void TQelDBDateTimeEdit::FocusLost(HWND to) {
    // Only a move to another control of the form leaves the edit; the pop-up, a
    // message box or another program taking the focus does not.
    if (closing_ || !fw::win32::focus_stays_in_form(hwnd(), to)) return;
    if (link_.Modified() && !write_field(false)) PostMessageW(hwnd(), kReportWriteError, 0, 0);
    if (on_exit) on_exit();
}

void TQelDBDateTimeEdit::PopupAccepted(fw::DateTime value) {
    if (!may_change()) return;
    UpdateEdit(value);
    SetModified();
    write_field(true);
}

void TQelDBDateTimeEdit::PreparePopup(TFrmDateTimePopup& popup) {
    popup.SetDateOnly(DateOnly);
    // The record goes into edit state now, so that the pop-up's value can be written.
    if (!link_.ReadOnly) link_.Edit();
}

void TQelDBDateTimeEdit::EscapePressed() {
    link_.Reset();
    select_all();
}

LRESULT TQelDBDateTimeEdit::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CHAR:
            if (wparam == VK_RETURN) {
                if (link_.Modified() && !write_field(true)) return 0;
                if (on_key_press) on_key_press(L'\r');
                return 0;
            }
            break;
        case kReportWriteError:
            if (exists() && visible() && link_.Modified()) write_field(true);
            return 0;
        default: break;
    }
    if (changes_text(message, wparam) && !showing_) {
        if (!may_change()) return 0;
        LRESULT r = TQelDateTimeEdit::handle_message(message, wparam, lparam);
        link_.SetModified();
        return r;
    }
    return TQelDateTimeEdit::handle_message(message, wparam, lparam);
}

}  // namespace comp::win32
