// The date-time edit TQelDateTimeEdit (an edit with a button at its right end), its
// pop-up TFrmDateTimePopup (a month calendar with hour, minute and second boxes) and
// the month calendar TCalendar the pop-up shows. The text rules live in
// components/date_time_text.h, the month and year steps in components/calendar_steps.h.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <memory>
#include <string>

#include "components/calendar_steps.h"
#include "components/date_time_text.h"
#include "fw/datetime.h"
#include "fw/win32/controls.h"
#include "fw/win32/form.h"
#include "fw/win32/grid.h"
#include "fw/win32/speed_button.h"

namespace comp::win32 {

// A month calendar: a heading row of day names, then the weeks of one month, each
// starting on Monday; cells outside the month stay blank and cannot be selected.
class TCalendar : public fw::win32::GridView {
public:
    void create(HWND parent, int x, int y, int width, int height, fw::FormatSettings settings);
    int Year() const noexcept { return year_; }
    int Month() const noexcept { return month_; }
    int Day() const noexcept { return day_; }
    // Ignored (false) when the date does not exist.
    bool SetDate(int year, int month, int day);
    // The cell of a day of the month shown.
    void DayCell(int day, int* col, int* row) const;
    // A day was picked with the mouse or the keyboard.
    std::function<void()> on_change;
    // Enter and Esc pressed in the calendar (the pop-up's OK and Cancel).
    std::function<void(UINT key)> on_dialog_key;

protected:
    void draw_cell(HDC dc, int col, int row, const RECT& rect, CellState state) override;
    std::string cell_text(int col, int row) const override;
    bool can_select_cell(int col, int row) override;
    void selection_changed(int old_col, int old_row) override;
    bool key_down(UINT key) override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    int day_at(int col, int row) const;  // 0 for blank cells
    int first_offset() const;            // the column of the 1st

    fw::FormatSettings settings_;
    int year_ = 1970, month_ = 1, day_ = 1;
    bool selecting_ = false;
};

class TQelDateTimeEdit;

class TFrmDateTimePopup : public fw::win32::Form {
public:
    static constexpr int kClientWidth = 184;
    static constexpr int kClientHeight = 160;

    // owner: the window that owns the pop-up (the edit's form); settings: month names.
    TFrmDateTimePopup(HWND owner, fw::FormatSettings settings);
    ~TFrmDateTimePopup() override;

    fw::win32::Label LblMY, Label1, Label2;
    fw::win32::SpeedButton BtnPrevYear, BtnPrevMonth, BtnNextMonth, BtnNextYear, BtnNow, BtnOk, BtnCancel;
    TCalendar EdtDay;
    fw::win32::SpinEdit EdtH, EdtM, EdtS;

    int ShownMonth = 1;
    int ShownYear = 1970;
    fw::DateTime PopupValue = kEmptyDateTime;
    // When the pop-up last closed (milliseconds of the system's tick count); 0: never.
    std::uint64_t ClosedAt = 0;
    TQelDateTimeEdit* OwnerEdit = nullptr;

    void RefreshDate();
    void BtnOkClick();
    void BtnNowClick();
    void BtnPrevMonthClick() { step(0, -1); }
    void BtnNextMonthClick() { step(0, 1); }
    void BtnPrevYearClick() { step(-1, 0); }
    void BtnNextYearClick() { step(1, 0); }
    // A date alone: the hour, minute and second boxes are hidden.
    void SetDateOnly(bool date_only);

protected:
    void on_show() override;
    bool can_close() override;
    CloseAction on_close(CloseAction action) override;
    void on_deactivate() override;
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void step(int years, int months);
    void show_month();

    fw::FormatSettings settings_;
    fw::win32::FontHandle colon_font_;
};

// The picture on the edit's button: its own (gkCustom keeps what set_glyph gave), the
// edit's calendar page, a drop-down arrow, or an ellipsis.
enum class GlyphKind { gkCustom, gkDefault, gkDropDown, gkEllipsis };

// Its text may follow an edit mask (set_edit_mask; none at creation): the date and
// time are read from the text as the mask hands it out.
class TQelDateTimeEdit : public fw::win32::MaskEdit {
public:
    // settings: the locale's date and time formats, read once (the edit's TextFormat).
    explicit TQelDateTimeEdit(fw::FormatSettings settings);
    ~TQelDateTimeEdit() override;

    // Creates the edit with its button and shows GetCurrentDateTime() in it.
    void create(HWND parent, int x, int y, int width, int height, int id = 0);

    fw::DateTime DateTimeValue() const noexcept { return text_.DateTimeValue(); }
    bool TypedSinceUpdate() const noexcept { return text_.TypedSinceUpdate(); }
    const std::string& TextFormat() const noexcept { return text_.TextFormat(); }
    // The width the (created) edit needs to show any value of its format whole: the
    // widest of a morning's and an evening's text with two-digit fields, in its font,
    // with its frame, margins and button.
    int WidthForText() const;
    // Shows value; one that cannot be shown (outside years 1 to 9999) leaves the edit as it is.
    void UpdateEdit(fw::DateTime value);
    // The value of the current text; reports an unreadable typed text once (message
    // box, focus stays in the edit).
    fw::DateTime TheDate();
    // The time Now and a new edit show; descendants give the server's time.
    virtual fw::DateTime GetCurrentDateTime() { return fw::Now(); }

    // The button: opens the pop-up (Alt+Down does the same).
    virtual void ButtonClick();
    // Leaving the edit: reads the text, then on_exit.
    virtual void DoExit();
    // OK in the pop-up: shows value.
    virtual void PopupAccepted(fw::DateTime value) { UpdateEdit(value); }

    void SetGlyphKind(GlyphKind kind);
    GlyphKind GetGlyphKind() const noexcept { return glyph_kind_; }
    // Free for the program's use (the table definitions mark their editors with it).
    std::intptr_t Tag = 0;

    fw::win32::SpeedButton& Button() noexcept { return button_; }
    TFrmDateTimePopup* DatePopup() const noexcept { return popup_.get(); }
    // Runs before the pop-up opens (the framework's OnButtonClick).
    std::function<void()> on_button_click;

protected:
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam) override;
    // What a new edit shows.
    virtual fw::DateTime InitialDateTime() { return GetCurrentDateTime(); }
    // The pop-up is about to be shown for this edit.
    virtual void PreparePopup(TFrmDateTimePopup& /*popup*/) {}
    // Esc typed: back to the value of the last UpdateEdit.
    virtual void EscapePressed();
    // The edit lost the focus to window to (null: to another program or nowhere). Only
    // a move to another control of the form leaves the edit (DoExit); the pop-up, a
    // message box or another program taking the focus does not.
    virtual void FocusLost(HWND to);
    DateTimeText& text_state() noexcept { return text_; }
    const DateTimeText& text_state() const noexcept { return text_; }
    const fw::FormatSettings& format_settings() const noexcept { return settings_; }
    // Puts text_state()'s text into the window.
    void show_text();

private:
    void place_button();

    DateTimeText text_;
    fw::FormatSettings settings_;
    fw::win32::SpeedButton button_;
    std::unique_ptr<TFrmDateTimePopup> popup_;
    GlyphKind glyph_kind_ = GlyphKind::gkDefault;
    bool showing_text_ = false;
};

}  // namespace comp::win32
