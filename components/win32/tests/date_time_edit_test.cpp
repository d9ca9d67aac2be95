// The date-time edit and its pop-up driven by messages.
#include "components/win32/date_time_edit.h"

#include <gtest/gtest.h>

#include "fw/testing/win32/in_process.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fw/message_box.h"
#include "fw/testing/box_recorder.h"
#include "fw/win32/app.h"
#include "date_cases.h"

using namespace comp::win32;
using namespace fw::win32;

namespace {

using fw::testing::BoxRecorder;
using test_support::at;
using test_support::day_month_settings;
using test_support::same_moment;

// A bare form to hold the edit. Its position can be chosen because the pop-up test depends on
// where the edit stands on the screen. The tests declare it before the edit, so the edit is
// destroyed first.
class HostForm : public Form {
public:
    explicit HostForm(int x = 100, int y = 100) {
        FormSpec spec;
        spec.caption = "Dates";
        spec.x = x;
        spec.y = y;
        spec.width = 320;
        spec.height = 140;
        create_form(spec);
    }
    ~HostForm() override { destroy(); }
};

// An edit whose clock is fixed, as the server-time edits give theirs.
class FixedClockEdit : public TQelDateTimeEdit {
public:
    FixedClockEdit() : TQelDateTimeEdit(day_month_settings()) {}
    ~FixedClockEdit() override { destroy(); }
    fw::DateTime GetCurrentDateTime() override { return now; }
    // Set only after the base constructor has run, so the base can't use this clock before
    // create(). Tests that set no value expect this moment as the first text, 15.12.2026 10:00:00.
    fw::DateTime now = at(2026, 12, 15, 10, 0, 0);
};

void type(Window& window, const std::string& text) {
    // The cast through unsigned char keeps a character above 127 from being widened to a huge
    // WPARAM by its sign.
    for (char c : text) window.send(WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)));
}

void retype(TQelDateTimeEdit& edit, const std::string& text) {
    // With everything selected, the first character typed replaces the old text.
    edit.select_all();
    type(edit, text);
}

// The focus leaves for another control of the form, and the exit that follows runs.
void leave(TQelDateTimeEdit& edit) {
    // WM_KILLFOCUS carries the window that gets the focus. The edit's own top-level form stands in
    // for another control on it, which is what makes this count as an exit. The exit runs from the
    // message queue, so the queue must be emptied before results are checked.
    edit.send(WM_KILLFOCUS, reinterpret_cast<WPARAM>(GetAncestor(edit.hwnd(), GA_ROOT)));
    process_messages();
}

using fw::testing::win32::later;

}  // namespace

TEST(DateTimeEdit, ShowsItsClockAndReadsWhatIsTypedOnLeaving) {
    HostForm host;
    FixedClockEdit edit;
    edit.create(host.hwnd(), 8, 8, 180, 21);
    host.show_form();
    EXPECT_EQ(edit.text(), "15.12.2026 10:00:00");
    EXPECT_TRUE(same_moment(edit.DateTimeValue(), edit.now));

    BoxRecorder boxes;
    struct Case {
        const char* typed;
        fw::DateTime value;
        bool reported;
    };
    // A date alone means midnight, a time alone falls on 1 January 1970, and text that can't be
    // read gives 1 January 1970 at midnight together with one message box.
    const Case cases[] = {
        {"01.02.2027 13:45:10", at(2027, 2, 1, 13, 45, 10), false},
        {"01.02.2027", at(2027, 2, 1), false},
        {"13:30:00", at(1970, 1, 1, 13, 30, 0), false},
        {"abc", at(1970, 1, 1), true},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that the expected count is 0 or 1 whatever came before.
        boxes.texts.clear();
        retype(edit, c.typed);
        // Typing only marks the edit; the text is read when the focus leaves.
        EXPECT_TRUE(edit.TypedSinceUpdate()) << c.typed;
        leave(edit);
        EXPECT_TRUE(same_moment(edit.DateTimeValue(), c.value)) << c.typed;
        ASSERT_EQ(boxes.texts.size(), c.reported ? 1u : 0u) << c.typed;
        if (c.reported) EXPECT_EQ(boxes.texts[0], std::string("\"") + c.typed + "\" is not valid date/time.");
    }
    // Leaving again without typing reports nothing.
    leave(edit);
    // The one box is still that of "abc", the last case. A second one would mean that leaving
    // reads the text again although nothing was typed.
    EXPECT_TRUE(boxes.texts.size() == 1u);
}

// Another program, another form or the edit's own pop-up taking the focus is no exit:
// nothing is read and no box comes over what the user turned to, until the user leaves
// for another control of the form.
TEST(DateTimeEdit, FocusLeavingTheFormChecksNothing) {
    HostForm host;
    FixedClockEdit edit;
    edit.create(host.hwnd(), 8, 8, 180, 21);
    host.show_form();
    HostForm elsewhere(500, 100);
    BoxRecorder boxes;
    int exits = 0;
    // Counts the exits, so that the test also notices an exit that runs without showing a box.
    edit.on_exit = [&] { ++exits; };
    // Opened first because its window is one of the places the focus goes to below.
    edit.ButtonClick();
    ASSERT_NE(edit.DatePopup(), nullptr);
    retype(edit, "abc");
    // A null window is what the edit gets when the focus goes to another program; the other two
    // are a second form and the pop-up.
    for (HWND to : {static_cast<HWND>(nullptr), elsewhere.hwnd(), edit.DatePopup()->hwnd()}) {
        edit.send(WM_KILLFOCUS, reinterpret_cast<WPARAM>(to));
        process_messages();
        EXPECT_TRUE(boxes.texts.empty());
        EXPECT_EQ(exits, 0);
    }
    edit.DatePopup()->close();
    process_messages();
    // Typed anew, so that the single box and the single exit checked below belong to this one real
    // exit.
    retype(edit, "abc");
    leave(edit);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "\"abc\" is not valid date/time.");
    EXPECT_EQ(exits, 1);
}

TEST(DateTimeEdit, EscBringsBackTheLastShownValue) {
    HostForm host;
    FixedClockEdit edit;
    edit.create(host.hwnd(), 8, 8, 180, 21);
    // A value different from the clock's, so the check after Esc shows that the last shown value
    // comes back and not the current time.
    edit.UpdateEdit(at(2026, 3, 31, 8, 5, 0));
    retype(edit, "01.01.2030");
    // VK_ESCAPE is 27, which is also the character code of Esc, so it serves for WM_CHAR as well.
    edit.send(WM_CHAR, VK_ESCAPE);
    EXPECT_EQ(edit.text(), "31.03.2026 08:05:00");
    EXPECT_FALSE(edit.TypedSinceUpdate());
    BoxRecorder boxes;
    // Esc has cleared the typed mark, so this exit must neither read the text nor show a box.
    leave(edit);
    EXPECT_TRUE(same_moment(edit.DateTimeValue(), at(2026, 3, 31, 8, 5, 0)));
    EXPECT_TRUE(boxes.texts.empty());
}

// In a dialog the first Esc restores the typed-over text and the dialog stays; the
// next Esc cancels the dialog.
TEST(DateTimeEdit, EscInADialogRestoresBeforeItCancels) {
    HostForm dialog;
    FixedClockEdit edit;
    edit.create(dialog.hwnd(), 8, 8, 180, 21);
    Button cancel;
    // The button makes Esc end the dialog with Cancel, which is what the first Esc must not reach.
    cancel.create(dialog.hwnd(), "Cancel", 200, 8, 75, 25);
    cancel.is_cancel = true;
    cancel.modal_result = ModalResult::Cancel;
    std::string text_after_first_esc;
    // The keys go straight through the dialog's key handling, so that no focus change by
    // another program on the shared desktop comes between typing and Esc.
    later([&] {
        // Runs inside the loop of show_modal below. It has to be queued beforehand, because that
        // call does not return until the dialog ends.
        retype(edit, "garbage");
        MSG esc{edit.hwnd(), WM_KEYDOWN, VK_ESCAPE, 0};
        dispatch_message(esc);
        // Queued from within the first step, so the second Esc comes only after the first has been
        // dealt with.
        later([&] {
            text_after_first_esc = edit.text();
            MSG again{edit.hwnd(), WM_KEYDOWN, VK_ESCAPE, 0};
            dispatch_message(again);
        });
    });
    // Cancel can come only from an Esc that got through to the button. The text kept in between
    // shows that the first one restored the clock's value and left the dialog open.
    EXPECT_EQ(dialog.show_modal(nullptr), ModalResult::Cancel);
    EXPECT_EQ(text_after_first_esc, "15.12.2026 10:00:00");
}

TEST(DateTimeEdit, PopupLinesUpWithTheEditBelowOrAboveIt) {
    // GetMonitorInfoW requires the structure's size in its first field; the rest is zeroed.
    MONITORINFO monitor{sizeof(monitor)};
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    struct Case {
        int form_x, form_y;
        const char* where;
    };
    // At y 100 there is room under the edit. A form starting 90 above the bottom of the primary
    // monitor leaves none, so the pop-up goes above. At x -120 the edit ends near the left border,
    // so a pop-up lined up with its right end would begin off the screen and is held at 0.
    const Case cases[] = {{100, 100, "below"}, {100, monitor.rcMonitor.bottom - 90, "above"}, {-120, 100, "left edge"}};
    for (const Case& c : cases) {
        HostForm host(c.form_x, c.form_y);
        FixedClockEdit edit;
        edit.create(host.hwnd(), 8, 8, 180, 21);
        host.show_form();
        edit.ButtonClick();
        TFrmDateTimePopup* popup = edit.DatePopup();
        ASSERT_NE(popup, nullptr);
        EXPECT_TRUE(popup->visible()) << c.where;
        EXPECT_EQ(popup->client_width(), TFrmDateTimePopup::kClientWidth);
        EXPECT_EQ(popup->client_height(), TFrmDateTimePopup::kClientHeight);
        RECT p{}, client{};
        GetWindowRect(popup->hwnd(), &p);
        GetClientRect(edit.hwnd(), &client);
        // Turns the client rectangle into screen coordinates, the ones GetWindowRect uses. A RECT
        // is two points, hence the 2.
        MapWindowPoints(edit.hwnd(), nullptr, reinterpret_cast<POINT*>(&client), 2);
        if (std::string(c.where) == "left edge") {
            EXPECT_EQ(p.left, 0);
        } else {
            // Right ends line up, less 2.
            EXPECT_EQ(p.right, client.right - 2) << c.where;
        }
        // Above the edit, the pop-up's bottom is 2 higher than the client area's top; below it,
        // its top is 2 higher than the client area's bottom and so overlaps it slightly.
        if (std::string(c.where) == "above") EXPECT_EQ(p.bottom, client.top - 2);
        else EXPECT_EQ(p.top, client.bottom - 2) << c.where;
    }
}

TEST(DateTimePopup, StepsMonthsAndYearsKeepingADayThatExists) {
    struct Case {
        fw::DateTime start;
        const char* buttons;  // y/Y: year back/on, m/M: month back/on
        const char* label;
        int day;
    };
    // A day the new month lacks becomes its last day: 31 March 2000 back one month gives 29
    // February, in 2001 the 28th, and 29 February 2000 on one year gives the 28th. Months carry
    // over into the year both ways. At the ends, December 9999 and January of year 1, the buttons
    // change nothing.
    const Case cases[] = {
        {at(2000, 3, 31), "m", "February, 2000", 29},
        {at(2001, 3, 31), "m", "February, 2001", 28},
        {at(2000, 2, 29), "Y", "February, 2001", 28},
        {at(2000, 12, 10), "M", "January, 2001", 10},
        {at(2001, 1, 10), "m", "December, 2000", 10},
        {at(9999, 12, 31), "MY", "December, 9999", 31},
        {at(1, 1, 1), "my", "January, 1", 1},
    };
    HostForm host;
    for (const Case& c : cases) {
        FixedClockEdit edit;
        edit.create(host.hwnd(), 8, 8, 180, 21);
        // The time 07:08:09 is added so that the check of minute 8 below shows that stepping and
        // OK keep the time.
        edit.UpdateEdit(fw::CombineDateTime(c.start, fw::EncodeTime(7, 8, 9)));
        edit.ButtonClick();
        TFrmDateTimePopup& popup = *edit.DatePopup();
        // One click for each letter, in order.
        for (const char* b = c.buttons; *b; ++b) {
            SpeedButton& button = *b == 'y'   ? popup.BtnPrevYear
                                  : *b == 'Y' ? popup.BtnNextYear
                                  : *b == 'm' ? popup.BtnPrevMonth
                                              : popup.BtnNextMonth;
            // A button acts on a press and release inside it; the point (3, 3) lies within.
            button.send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
            button.send(WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
        }
        EXPECT_EQ(popup.LblMY.text(), c.label);
        EXPECT_EQ(popup.EdtDay.Day(), c.day) << c.label;
        popup.BtnOk.send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
        popup.BtnOk.send(WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
        // Read from the edit and not from the pop-up, which shows that OK carried the corrected
        // day over.
        fw::DateParts shown = fw::DecodeDate(edit.DateTimeValue());
        EXPECT_EQ(shown.day, c.day) << c.label;
        EXPECT_EQ(fw::DecodeTime(edit.DateTimeValue()).minute, 8) << c.label;
        EXPECT_FALSE(popup.visible());
    }
}

TEST(DateTimePopup, OkTakesTheDayAndClampedTimeBoxes) {
    HostForm host;
    FixedClockEdit edit;
    edit.create(host.hwnd(), 8, 8, 180, 21);
    host.show_form();
    edit.UpdateEdit(at(2026, 12, 1, 9, 0, 0));
    retype(edit, "x");  // OK shows a value, so the typing is forgotten
    edit.UpdateEdit(at(2026, 12, 1, 9, 0, 0));
    edit.ButtonClick();
    TFrmDateTimePopup& popup = *edit.DatePopup();
    // The time boxes show no leading zero, unlike the edit's own text.
    EXPECT_EQ(popup.EdtH.text(), "9");

    // The whole month shows, Monday's column first; 1 December 2026 is a Tuesday, so
    // the first week row starts with a blank Monday.
    RECT monday = popup.EdtDay.cell_rect(0, 0);
    EXPECT_FALSE(IsRectEmpty(&monday));
    EXPECT_EQ(popup.EdtDay.client_height(), 105);
    int col = 0, row = 0;
    // Columns count from 0 for Monday, so Tuesday the 1st is in column 1. The first week is row 1.
    popup.EdtDay.DayCell(1, &col, &row);
    EXPECT_EQ(col, 1);
    EXPECT_EQ(row, 1);
    // Clicks by the cell's position in the calendar, so that the way from a point to a day is
    // tested too.
    auto click_cell = [&](int c, int r) {
        RECT cell = popup.EdtDay.cell_rect(c, r);
        LPARAM point = MAKELPARAM((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
        popup.EdtDay.send(WM_LBUTTONDOWN, MK_LBUTTON, point);
        popup.EdtDay.send(WM_LBUTTONUP, 0, point);
    };
    click_cell(0, 1);  // blank
    // A click on a blank cell keeps the day chosen before.
    EXPECT_EQ(popup.EdtDay.Day(), 1);
    // The 24th is 23 days after the cell in column 1 of row 1: 1 + 23 is 24, three whole weeks and
    // 3, so column 3 of row 4, a Thursday.
    popup.EdtDay.DayCell(24, &col, &row);
    click_cell(col, row);
    EXPECT_EQ(popup.EdtDay.Day(), 24);

    // No such hour: OK is expected to bring it down to 23, while 59 is in range for the other two
    // boxes and stays.
    popup.EdtH.set_text("25");
    popup.EdtM.set_text("59");
    popup.EdtS.set_text("59");
    popup.BtnOkClick();
    EXPECT_TRUE(same_moment(edit.DateTimeValue(), at(2026, 12, 24, 23, 59, 59)));
    EXPECT_EQ(edit.text(), "24.12.2026 23:59:59");
    EXPECT_FALSE(edit.TypedSinceUpdate());
    EXPECT_FALSE(popup.visible());
}

TEST(DateTimePopup, NowCancelAndAQuickSecondClick) {
    HostForm host;
    FixedClockEdit edit;
    edit.create(host.hwnd(), 8, 8, 180, 21);
    host.show_form();
    edit.UpdateEdit(at(2020, 5, 5, 5, 5, 5));
    edit.ButtonClick();
    TFrmDateTimePopup* first = edit.DatePopup();
    // The clock moves after the pop-up has opened, so the check shows that the Now button asks for
    // the time when clicked and does not reuse an earlier one.
    edit.now = at(2030, 6, 7, 8, 9, 10);
    first->BtnNowClick();
    EXPECT_EQ(first->LblMY.text(), "June, 2030");
    EXPECT_EQ(first->EdtS.text(), "10");
    // Cancel leaves the edit as it was.
    first->BtnCancel.send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    first->BtnCancel.send(WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    EXPECT_FALSE(first->visible());
    EXPECT_EQ(edit.text(), "05.05.2020 05:05:05");
    // The closing has been noted with its time, which the next click on the edit's button is
    // measured against.
    EXPECT_NE(first->ClosedAt, 0u);

    // The click that closed it (just now) does not open it again.
    first->ClosedAt = GetTickCount64();
    // With ClosedAt this recent, the click counts as part of the closing: DatePopup() is still the
    // same object and it stays hidden.
    edit.ButtonClick();
    EXPECT_EQ(edit.DatePopup(), first);
    EXPECT_FALSE(first->visible());

    // A later click opens a new one.
    first->ClosedAt -= 1000;
    // One second further back, the closing no longer counts as recent. The new pop-up is reached
    // through DatePopup() from here on, since the old one may have been replaced.
    edit.ButtonClick();
    ASSERT_NE(edit.DatePopup(), nullptr);
    EXPECT_TRUE(edit.DatePopup()->visible());
    // It opens on the edit's value, May 2020; the June 2030 of the cancelled pop-up is forgotten.
    EXPECT_EQ(edit.DatePopup()->LblMY.text(), "May, 2020");
}

TEST(DateTimeEdit, AnEditMaskShapesWhatIsTypedAndTheDateIsReadThroughIt) {
    HostForm host;
    FixedClockEdit edit;
    edit.create(host.hwnd(), 8, 8, 180, 21);
    host.show_form();
    EXPECT_EQ(edit.edit_mask(), "");  // none at creation
    edit.set_edit_mask("!00.00.0000 00:00:00;1;_");
    // Setting the mask must not disturb a value that is already shown.
    EXPECT_EQ(edit.text(), "15.12.2026 10:00:00");  // the shown value fits the mask
    edit.select_all();
    // The letters x and a are dropped and the fourteen digits fill the places in turn: 01, 02,
    // 2027, then 13, 45 and 10, with the dots, the space and the colons supplied by the mask.
    type(edit, "0x1022027a134510");  // letters refused, the literals stepped over
    EXPECT_EQ(edit.text(), "01.02.2027 13:45:10");
    leave(edit);
    EXPECT_TRUE(same_moment(edit.DateTimeValue(), at(2027, 2, 1, 13, 45, 10)));
    // A value set from code has to come through the mask whole as well, not just typed text.
    edit.UpdateEdit(at(2028, 3, 4, 5, 6, 7));
    EXPECT_EQ(edit.text(), "04.03.2028 05:06:07");
}
