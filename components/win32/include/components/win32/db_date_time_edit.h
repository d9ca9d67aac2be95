// The data-aware date-time edit: a TQelDateTimeEdit that shows a date or date-time
// field of a data source's current record and writes what the user types or picks in
// the pop-up back into it. The data grids find it as a fw::win32::DataBoundControl and
// use it as the editor of its field's cells. Main thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "components/win32/date_time_edit.h"
#include "fw/data_link.h"
#include "fw/win32/db_controls.h"

namespace comp::win32 {

// Typing puts the data set into edit state (a read-only edit, field or set refuses the
// key); Enter, leaving the edit for another control of its form and the data set's
// post (a record move, a program's Post) write the text into the field (an empty text
// clears it); Esc shows the field's value again. A text that is no date is reported
// once and keeps the focus; the field keeps its value and a post is abandoned.
class TQelDBDateTimeEdit : public TQelDateTimeEdit, public fw::win32::FieldBoundControl {
public:
    explicit TQelDBDateTimeEdit(fw::FormatSettings settings);
    ~TQelDBDateTimeEdit() override;

    // Creates the edit showing 1970-01-01 00:00, then the field's value when bound.
    void create(HWND parent, int x, int y, int width, int height, int id = 0);

    fw::DataSource* DataSource() const { return link_.GetDataSource(); }
    void SetReadOnly(bool read_only);
    bool ReadOnly() const noexcept { return link_.ReadOnly; }
    // A date alone: the pop-up hides its hour, minute and second boxes.
    bool DateOnly = false;
    // The format the field's value is shown in (empty: TextFormat).
    void SetDisplayFormat(std::string format);
    const std::string& DisplayFormat() const noexcept { return text_state().DisplayFormat(); }

    // The text differs from the field: it is written at the next Enter or exit.
    void SetModified() { link_.SetModified(); }
    // Writes a changed text into the field now; false (reported once, focus kept) when
    // the text is no date or the field refuses it.
    bool UpdateRecord();

    // Takes the focus, then opens the pop-up.
    void ButtonClick() override;
    void DoExit() override;
    void PopupAccepted(fw::DateTime value) override;

    fw::win32::Window& BoundWindow() override { return *this; }
    bool SetBoundReadOnly(bool read_only) override {
        SetReadOnly(read_only);
        return true;
    }
    bool SetBoundKeyUp(std::function<bool(UINT key)> handler) override {
        on_key_up = std::move(handler);
        return true;
    }

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    fw::DateTime InitialDateTime() override { return kEmptyDateTime; }
    void PreparePopup(TFrmDateTimePopup& popup) override;
    void EscapePressed() override;
    void FocusLost(HWND to) override;

private:
    void show_field();
    // The link may take a change now (puts the set into edit state); beeps when not.
    bool may_change();
    // Writes the text into the field; false when it is no date or the field refuses.
    bool write_field(bool report);
    // Shows why the text was not written (once per typing for a text that is no date)
    // and keeps the focus.
    void report_refusal(const std::exception& error);
    bool text_is_date() const;  // empty or readable

    bool showing_ = false;
    bool closing_ = false;
};

}  // namespace comp::win32
