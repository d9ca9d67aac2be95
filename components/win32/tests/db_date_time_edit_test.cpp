// The data-aware date-time edit over an in-memory data set, driven by messages.
#include "components/win32/db_date_time_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "components/memory_data.h"
#include "fw/convert_error.h"
#include "fw/message_box.h"
#include "fw/testing/box_recorder.h"
#include "fw/win32/app.h"
#include "fw/win32/form.h"
#include "date_cases.h"

using namespace comp::win32;
using namespace fw::win32;
using fw::FieldType;

namespace {

using fw::testing::BoxRecorder;
using test_support::at;
using test_support::day_month_settings;
using test_support::same_moment;

// Tests here type into the edits and move their focus by window messages, then compare the edit's
// text, the field's value and the data set's state. Host binds two edits to one in-memory set
// through a shared data source, so one move of the set reaches both. A typed text stays pending in
// the edit until Enter, an exit to a sibling control, or a move or post of the set writes it; Esc
// drops it. BoxRecorder gathers the texts of message boxes, and tests pump the message queue
// before counting reports.
class PlainForm : public Form {
public:
    PlainForm() {
        FormSpec spec;
        spec.width = 240;
        spec.height = 80;
        create_form(spec);
    }
    ~PlainForm() override { destroy(); }
};

// Three trades: a time and a settlement day each, the third without a time.
class Host : public Form {
public:
    // The set is opened and filled before the edits are bound, and the edits are bound before
    // their windows are created, so both show the first record as soon as the form is up.
    Host() : when(day_month_settings()), day(day_month_settings()) {
        FormSpec spec;
        spec.width = 320;
        spec.height = 160;
        create_form(spec);
        data.SetFieldDefs({{"Item", FieldType::ftString, 10}, {"When", FieldType::ftDateTime}, {"Day", FieldType::ftDate}});
        data.Open();
        add("EURUSD", at(2026, 12, 15, 10, 30, 5), at(2026, 12, 17));
        add("GOLD", at(2027, 1, 4, 9, 0, 0), at(2027, 1, 6));
        data.Append();
        data.FieldByName("Item").SetAsString("SILVER");
        data.Post();
        // Each append leaves the set on the new record, so it must go back to EURUSD, the record
        // the tests take as their start.
        data.First();
        when.SetDataSource(&source);
        when.SetDataField("When");
        when.create(hwnd(), 8, 8, 180, 21);
        day.SetDataSource(&source);
        day.SetDataField("Day");
        day.DateOnly = true;
        day.SetDisplayFormat("dd.mm.yyyy");
        day.create(hwnd(), 8, 40, 180, 21);
        other.create(hwnd(), 8, 72, 100, 21);
        show_form();
    }
    // The edits let go of the source and the windows are destroyed while all members are still
    // alive. Members are destructed after this body runs, in reverse order, the edits before the
    // source and the set.
    ~Host() override {
        when.SetDataSource(nullptr);
        day.SetDataSource(nullptr);
        destroy();
    }
    void add(const char* item, fw::DateTime when_value, fw::DateTime day_value) {
        data.Append();
        data.FieldByName("Item").SetAsString(item);
        data.FieldByName("When").SetAsDateTime(when_value);
        data.FieldByName("Day").SetAsDateTime(day_value);
        data.Post();
    }
    // The field belongs to the set and reads the current record, so the same call gives another
    // value after a move.
    fw::Field& field(const char* name) { return data.FieldByName(name); }
    // The focus leaves for another control of the form (or, with null, for another program).
    void leave(TQelDBDateTimeEdit& edit, HWND to) {
        // WM_KILLFOCUS carries the window that gains the focus in its WPARAM, and the edit judges
        // the exit by it. The message is sent directly, so the real focus need not move; pumping
        // afterwards runs whatever the exit has posted.
        edit.send(WM_KILLFOCUS, reinterpret_cast<WPARAM>(to));
        process_messages();
    }

    // The declaration order matters: the source takes the address of the set, and the edits point
    // to the source, so each must be constructed after what it refers to.
    comp::TQelMemoryData data;
    fw::DataSource source{&data};
    TQelDBDateTimeEdit when, day;
    Edit other;
};

// Char may be signed. Without the step through unsigned char, a byte above 127 would be
// sign-extended into a huge WPARAM instead of a character code.
void type(Window& window, const std::string& text) {
    for (char c : text) window.send(WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)));
}

// With everything selected, the first character typed replaces the old text. An empty text has no
// first character, so a backspace (code 8) deletes the selection instead.
void retype(TQelDBDateTimeEdit& edit, const std::string& text) {
    edit.select_all();
    if (text.empty()) edit.send(WM_CHAR, 8);
    type(edit, text);
}

}  // namespace

TEST(DBDateTimeEdit, StartsAtTheEpochThenFollowsTheRecord) {
    PlainForm form;
    TQelDBDateTimeEdit unbound(day_month_settings());
    unbound.create(form.hwnd(), 8, 8, 180, 21);
    EXPECT_EQ(unbound.text(), "01.01.1970 00:00:00");
    EXPECT_EQ(unbound.GetGlyphKind(), GlyphKind::gkDefault);
    // The child goes before its parent. PlainForm's destructor calls destroy a second time, so
    // destroy has to tolerate a form that is already gone.
    unbound.destroy();
    form.destroy();

    Host host;
    EXPECT_EQ(host.when.text(), "15.12.2026 10:30:05");
    EXPECT_EQ(host.day.text(), "17.12.2026");
    host.data.Next();
    EXPECT_EQ(host.when.text(), "04.01.2027 09:00:00");
    EXPECT_EQ(host.day.text(), "06.01.2027");
    host.data.Next();  // no values
    EXPECT_EQ(host.when.text(), "");
    EXPECT_EQ(host.day.text(), "");
    // Coming back from the record without values shows that the empty text was not kept.
    host.data.First();
    EXPECT_EQ(host.when.text(), "15.12.2026 10:30:05");
}

// The cases run on the first record with no post between them, so each one starts from the value
// the previous one wrote, and the set stays in Edit from the first case on.
TEST(DBDateTimeEdit, EnterAndLeavingWriteTheField) {
    Host host;
    BoxRecorder boxes;
    struct Case {
        const char* typed;
        bool by_enter;
        bool null;
        fw::DateTime value;
    };
    // A date alone means midnight, a time alone falls on the first day of 1970 ("13:30:00" gives
    // 1970-01-01 13:30), and an empty text gives null. The last row's value is not compared, as
    // null is tested first.
    const Case cases[] = {
        {"01.02.2027 13:45:10", true, false, at(2027, 2, 1, 13, 45, 10)},
        {"02.02.2027", false, false, at(2027, 2, 2)},
        {"13:30:00", true, false, at(1970, 1, 1, 13, 30, 0)},
        {"", false, true, 0},
    };
    for (const Case& c : cases) {
        retype(host.when, c.typed);
        EXPECT_EQ(host.data.State(), fw::DataSetState::Edit) << c.typed;
        if (c.by_enter) type(host.when, "\r");
        else host.leave(host.when, host.other.hwnd());
        fw::Field& when = host.field("When");
        ASSERT_EQ(when.IsNull(), c.null) << c.typed;
        if (!c.null) EXPECT_TRUE(same_moment(when.AsDateTime(), c.value)) << c.typed;
    }
    EXPECT_TRUE(boxes.texts.empty());
    // Posting keeps the null written by the last case, and the other edit's field on the same
    // record is still 17.12.2026.
    host.data.Post();
    EXPECT_TRUE(host.field("When").IsNull());
    EXPECT_EQ(host.field("Day").AsDateTime(), at(2026, 12, 17));
}

// A typed date that was neither entered nor left goes into the record before the set
// moves; a text that is no date stops the move with one box and keeps the focus.
TEST(DBDateTimeEdit, APendingTextIsWrittenBeforeAMoveAndABadOneStopsIt) {
    Host host;
    BoxRecorder boxes;
    HWND last_focused = nullptr;
    host.when.on_enter = [&] { last_focused = host.when.hwnd(); };
    host.other.on_enter = [&] { last_focused = host.other.hwnd(); };
    // With the focus on the other control, no exit of the date edit can write the text typed next,
    // so the write checked below comes from the move itself.
    host.other.focus();
    retype(host.when, "01.02.2027 13:45:10");
    host.data.Next();
    EXPECT_EQ(host.data.RecNo(), 2);
    // ValueAt counts records and fields from zero while RecNo counts from one: (0, 1) is the first
    // record's When, read without moving back to it.
    EXPECT_TRUE(same_moment(std::get<double>(host.data.ValueAt(0, 1)), at(2027, 2, 1, 13, 45, 10)));
    EXPECT_TRUE(same_moment(host.field("When").AsDateTime(), at(2027, 1, 4, 9, 0, 0)));
    EXPECT_TRUE(boxes.texts.empty());

    host.other.focus();
    retype(host.when, "abc");
    // The refusal reaches the caller as an exception, which leaves the set on record 2 and in
    // Edit. The box and the focus are checked after the queue has been pumped.
    EXPECT_THROW(host.data.Next(), fw::ConvertError);
    process_messages();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "\"abc\" is not valid date/time.");
    EXPECT_EQ(last_focused, host.when.hwnd());
    EXPECT_EQ(host.data.RecNo(), 2);
    EXPECT_EQ(host.data.State(), fw::DataSetState::Edit);
    EXPECT_EQ(host.when.text(), "abc");
    EXPECT_TRUE(same_moment(host.field("When").AsDateTime(), at(2027, 1, 4, 9, 0, 0)));
    // Emptied, the text clears the field when the program posts.
    retype(host.when, "");
    // Post asks for the pending text just as a move does. The monostate alternative in the second
    // record is the stored null.
    host.data.Post();
    EXPECT_TRUE(std::holds_alternative<std::monostate>(host.data.ValueAt(1, 1)));
    EXPECT_EQ(boxes.texts.size(), 1u);
}

TEST(DBDateTimeEdit, EnterWritesBeforeTheKeyEventRuns) {
    Host host;
    std::vector<fw::DateTime> seen;
    // The handler reads the field while the key is being handled. It runs for the typed characters
    // too, so it filters on the carriage return and records one value.
    host.when.on_key_press = [&](wchar_t key) {
        if (key == L'\r') seen.push_back(host.field("When").AsDateTime());
        return false;
    };
    retype(host.when, "03.03.2027 08:00:00");
    type(host.when, "\r");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(same_moment(seen[0], at(2027, 3, 3, 8, 0, 0)));
}

TEST(DBDateTimeEdit, ABadTextIsReportedOnceAndTheFieldKeepsItsValue) {
    Host host;
    BoxRecorder boxes;
    retype(host.when, "abc");
    host.leave(host.when, host.other.hwnd());
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "\"abc\" is not valid date/time.");
    EXPECT_EQ(host.when.text(), "abc");
    EXPECT_TRUE(same_moment(host.field("When").AsDateTime(), at(2026, 12, 15, 10, 30, 5)));
    // Leaving again without typing reports nothing; Enter neither.
    host.leave(host.when, host.other.hwnd());
    // The first exit has already reported this text. Until a character is typed, neither another
    // exit nor Enter checks it again.
    type(host.when, "\r");
    process_messages();
    EXPECT_EQ(boxes.texts.size(), 1u);
    // Typing again makes the next exit report again.
    type(host.when, "x");
    host.leave(host.when, host.other.hwnd());
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(boxes.texts[1], "\"abcx\" is not valid date/time.");
}

// A message box, the pop-up or another program taking the focus is no exit: nothing
// is checked or written until the user leaves for another control of the form.
TEST(DBDateTimeEdit, FocusLeavingTheFormChecksNothing) {
    Host host;
    BoxRecorder boxes;
    PlainForm elsewhere;
    // Null stands for a focus that went to no window of this program, the other handle for a
    // different form. The cast gives both list elements one type, which the deduced initializer
    // list needs.
    for (HWND to : {static_cast<HWND>(nullptr), elsewhere.hwnd()}) {
        retype(host.when, "abc");
        host.leave(host.when, to);
        EXPECT_TRUE(boxes.texts.empty());
        retype(host.when, "05.05.2027 05:05:05");
        host.leave(host.when, to);
        EXPECT_TRUE(same_moment(host.field("When").AsDateTime(), at(2026, 12, 15, 10, 30, 5)));
    }
    // The date typed in the last round is still pending, so this exit to a sibling control writes
    // 05.05.2027 without retyping.
    host.leave(host.when, host.other.hwnd());
    EXPECT_TRUE(same_moment(host.field("When").AsDateTime(), at(2027, 5, 5, 5, 5, 5)));
    EXPECT_TRUE(boxes.texts.empty());
}

TEST(DBDateTimeEdit, EscShowsTheFieldAgain) {
    Host host;
    BoxRecorder boxes;
    retype(host.when, "abc");
    // Esc arrives as a character, puts the field's text back and drops the pending one. That is
    // why the exit after it finds nothing to check and shows no box.
    host.when.send(WM_CHAR, VK_ESCAPE);
    EXPECT_EQ(host.when.text(), "15.12.2026 10:30:05");
    host.leave(host.when, host.other.hwnd());
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_TRUE(same_moment(host.field("When").AsDateTime(), at(2026, 12, 15, 10, 30, 5)));
    // On a record without a value Esc comes back to the empty text.
    host.data.Last();
    // A valid date is used here: had Esc left it pending, the exit below would write it and the
    // field would no longer be null.
    retype(host.when, "01.01.2000");
    host.when.send(WM_CHAR, VK_ESCAPE);
    EXPECT_EQ(host.when.text(), "");
    host.leave(host.when, host.other.hwnd());
    EXPECT_TRUE(host.field("When").IsNull());
}

TEST(DBDateTimeEdit, ThePopupWritesTheField) {
    Host host;
    // Opening the pop-up already puts the set into Edit, before a value is chosen.
    host.when.ButtonClick();
    TFrmDateTimePopup* popup = host.when.DatePopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(host.data.State(), fw::DataSetState::Edit);
    EXPECT_TRUE(popup->EdtH.visible());
    EXPECT_TRUE(IsWindowVisible(popup->EdtH.up_down()));
    // The value is assigned and then RefreshDate called, in place of picking a date by hand; OK
    // carries it to the text and the field.
    popup->PopupValue = at(2027, 6, 30, 23, 59, 59);
    popup->RefreshDate();
    popup->BtnOkClick();
    EXPECT_FALSE(popup->visible());
    EXPECT_EQ(host.when.text(), "30.06.2027 23:59:59");
    EXPECT_TRUE(same_moment(host.field("When").AsDateTime(), at(2027, 6, 30, 23, 59, 59)));

    // A date alone: no time boxes, the day in its display format.
    host.day.ButtonClick();
    popup = host.day.DatePopup();
    ASSERT_NE(popup, nullptr);
    for (Window* w : std::initializer_list<Window*>{&popup->EdtH, &popup->EdtM, &popup->EdtS, &popup->Label1, &popup->Label2})
        EXPECT_FALSE(w->visible());
    // The up-down arrows of a spin box are windows of their own, so hiding the box does not by
    // itself prove that they are hidden.
    for (SpinEdit* box : {&popup->EdtH, &popup->EdtM, &popup->EdtS}) EXPECT_FALSE(IsWindowVisible(box->up_down()));
    // One month on from 17.12.2026 keeps the day and rolls the year over, giving 17.01.2027.
    popup->BtnNextMonthClick();
    popup->BtnOkClick();
    EXPECT_EQ(host.day.text(), "17.01.2027");
    EXPECT_EQ(host.field("Day").AsDateTime(), at(2027, 1, 17));
    host.data.Post();
    EXPECT_EQ(host.field("Day").AsDateTime(), at(2027, 1, 17));
}

TEST(DBDateTimeEdit, AReadOnlyEditOrFieldRefusesTypingAndThePopup) {
    // Two separate locks are tried, the edit's own flag and the field's. With either one the
    // pop-up still opens, but neither typing nor its OK changes the text, the field or the Browse
    // state.
    for (bool field_read_only : {false, true}) {
        Host host;
        if (field_read_only) host.field("When").ReadOnly = true;
        else host.when.SetReadOnly(true);
        type(host.when, "9");
        EXPECT_EQ(host.when.text(), "15.12.2026 10:30:05");
        EXPECT_EQ(host.data.State(), fw::DataSetState::Browse);
        host.when.ButtonClick();
        ASSERT_NE(host.when.DatePopup(), nullptr);
        host.when.DatePopup()->PopupValue = at(2030, 1, 1);
        host.when.DatePopup()->RefreshDate();
        host.when.DatePopup()->BtnOkClick();
        EXPECT_EQ(host.when.text(), "15.12.2026 10:30:05") << field_read_only;
        EXPECT_TRUE(same_moment(host.field("When").AsDateTime(), at(2026, 12, 15, 10, 30, 5)));
        EXPECT_EQ(host.data.State(), fw::DataSetState::Browse);
    }
}
