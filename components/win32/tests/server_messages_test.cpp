// The server messages window over a table of messages, driven by messages and clicks.
#include "components/win32/server_messages.h"

#include <gtest/gtest.h>
#include <richedit.h>

#include <memory>
#include <string>
#include <vector>

#include "components/memory_data.h"
#include "components/win32/zyr_prompts_win32.h"
#include "components/zyr_app.h"
#include "fw/datetime.h"
#include "fw/main_thread.h"
#include "fw/win32/app.h"
#include "fw/win32/pictures.h"

using namespace comp::win32;
using namespace fw::win32;

namespace {

const fw::DateTime kNine = fw::EncodeDate(2026, 12, 15) + fw::EncodeTime(9, 0, 0);
// Date-times count in days, so one second is 1/86400 and can be added to a date-time directly.
const fw::DateTime kSecond = fw::EncodeTime(0, 0, 1);

struct Message {
    fw::DateTime ts;
    const char* subject;
    const char* text;
    const char* level;
};

// The first call defines the fields and opens the set. Later calls only append, so their
// level_type has no effect. The level is assigned as text even when the field is an integer, which
// leaves the conversion to the field.
void fill(comp::TQelMemoryData& data, const std::vector<Message>& messages, fw::FieldType level_type) {
    if (!data.Active()) {
        data.SetFieldDefs({{"TS", fw::FieldType::ftDateTime},
                           {"Subject", fw::FieldType::ftString, 80},
                           {"Text", fw::FieldType::ftMemo},
                           {"Level", level_type, 20}});
        data.Open();
    }
    for (const Message& m : messages) {
        data.Append();
        data.FieldByName("TS").SetAsDateTime(m.ts);
        data.FieldByName("Subject").SetAsString(m.subject);
        data.FieldByName("Text").SetAsString(m.text);
        data.FieldByName("Level").SetAsString(m.level);
        data.Post();
    }
}

COLORREF grey() { return GetSysColor(COLOR_GRAYTEXT); }
COLORREF normal() { return GetSysColor(COLOR_WINDOWTEXT); }

void click(SpeedButton& button) {
    // SendMessageW returns after the handler has run, so the effect of a click can be checked at
    // once without a message loop.
    SendMessageW(button.hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageW(button.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
}

// The navigator's buttons that can be clicked, as "FPNL" with '-' for a disabled one.
std::string enabled_buttons(DBNavigator& navigator) {
    std::string out;
    // The letters are indexed by the button's enum value, so they must keep the order first,
    // prior, next, last. On the last record of several the result is "FP--".
    const char names[] = "FPNL";
    for (int i = 0; i < DBNavigator::kButtons; ++i)
        out += navigator.Buttons(static_cast<DBNavigator::Button>(i)).enabled() ? names[i] : '-';
    return out;
}

}  // namespace

TEST(FrmSrvMsg2, SeenMessagesAreGreyUntilTheNextOneArrives) {
    comp::TQelMemoryData data;
    fill(data, {{kNine, "Opening", "Market opens", "INFO"}, {kNine + kSecond, "Margin", "Margin call", "WARNING"}},
         fw::FieldType::ftString);
    TFrmSrvMsg2 form;
    EXPECT_EQ(form.text(), "Message");
    EXPECT_EQ(form.LastSeenTime, 0);
    form.SetDataSet(&data);
    form.Show();
    // Nothing seen yet: every message in the normal colour.
    data.First();
    EXPECT_EQ(form.LblCaption.text_color(), normal());
    EXPECT_EQ(form.text(), "Opening");

    // Closing only hides the form. It moves the data set from the first record to the newest one
    // and keeps that record's time, 09:00:01, as the last seen.
    form.close();  // seen up to the newest message
    EXPECT_FALSE(form.visible());
    EXPECT_TRUE(form.exists());
    EXPECT_EQ(form.LastSeenTime, kNine + kSecond);
    EXPECT_EQ(data.RecNo(), 2);

    // This message is stamped 09:00:02, after the last seen time. The messages of 09:00:00 and
    // 09:00:01 turn grey, so a time equal to the last seen one counts as seen.
    fill(data, {{kNine + 2 * kSecond, "Closing", "Market closes", "NOTICE"}}, fw::FieldType::ftString);
    form.Show();
    struct Case {
        int recno;
        const char* subject;
        bool grey;
    };
    for (const Case& c : {Case{1, "Opening", true}, Case{2, "Margin", true}, Case{3, "Closing", false}}) {
        data.SetRecNo(c.recno);
        EXPECT_EQ(form.text(), c.subject);
        EXPECT_EQ(form.LblCaption.text(), c.subject);
        EXPECT_EQ(form.LblCaption.text_color(), c.grey ? grey() : normal()) << c.subject;
        EXPECT_EQ(form.EdtBody.text_color(), c.grey ? grey() : normal()) << c.subject;
        EXPECT_EQ(form.LblDate.text_color(), CLR_INVALID) << "the date keeps its colour";
    }
    EXPECT_EQ(form.EdtBody.text(), "Market closes");
}

TEST(FrmSrvMsg2, LevelIconFollowsTheLevelTable) {
    struct Case {
        fw::FieldType type;
        const char* level;
        int icon;
    };
    // Level names match in either case, and INFO and NOTICE share an icon. Digits in a text field
    // are read as a number, but the number is not simply the icon's index: 5 gives icon 4. Words
    // and numbers outside the table give -1, which means no icon.
    const Case cases[] = {
        {fw::FieldType::ftString, "warning", 2}, {fw::FieldType::ftString, "INFO", 3},
        {fw::FieldType::ftString, "NOTICE", 3},  {fw::FieldType::ftString, "5", 4},
        {fw::FieldType::ftString, "panic", 0},   {fw::FieldType::ftString, "high", -1},
        {fw::FieldType::ftInteger, "1", 1},      {fw::FieldType::ftInteger, "7", -1},
    };
    for (const Case& c : cases) {
        comp::TQelMemoryData data;
        // A first message with an icon, so that a level without one must clear it.
        fill(data, {{kNine, "Before", "", "2"}, {kNine, "Checked", "", c.level}}, c.type);
        TFrmSrvMsg2 form;
        // The form is not shown in this test: its caption and icon follow the data set's current
        // record even while it is hidden.
        form.SetDataSet(&data);
        data.First();
        ASSERT_EQ(form.LevelIconIndex(), 2);
        data.Next();
        EXPECT_EQ(form.LevelIconIndex(), c.icon) << c.level;
        EXPECT_EQ(form.ImgLevel.empty(), c.icon < 0) << c.level;
        EXPECT_EQ(form.text(), "Checked") << "an unreadable level still shows the message";
    }
}

TEST(FrmSrvMsg2, LevelIconsAreDistinctPictures) {
    std::vector<std::vector<DWORD>> seen;
    for (int i = 0; i < kLevelIconCount; ++i) {
        Bitmap icon = level_icon(i);
        ASSERT_TRUE(icon) << i;
        SIZE size = picture_size(icon.get());
        EXPECT_EQ(size.cx, 32);
        EXPECT_EQ(size.cy, 32);
        BITMAPINFO info{};
        // The negative height asks for rows from the top down, 32 bits a pixel, so each pixel
        // fills exactly one DWORD of the buffer.
        info.bmiHeader = {sizeof(info.bmiHeader), 32, -32, 1, 32, BI_RGB};
        std::vector<DWORD> pixels(32 * 32);
        MemoryDC dc;
        ASSERT_EQ(GetDIBits(dc.get(), icon.get(), 0, 32, pixels.data(), &info, DIB_RGB_COLORS), 32);
        // Each icon is compared with all those before it, which covers every pair once.
        for (const auto& other : seen) EXPECT_NE(pixels, other) << i;
        seen.push_back(pixels);
    }
    // The index just past the last icon gives an empty bitmap.
    EXPECT_FALSE(level_icon(kLevelIconCount));
}

TEST(FrmSrvMsg2, NavigatorMovesAndEnablesItsButtons) {
    comp::TQelMemoryData data;
    fill(data, {{kNine, "A", "first", "1"}, {kNine, "B", "second", "1"}, {kNine, "C", "third", "1"}},
         fw::FieldType::ftString);
    TFrmSrvMsg2 form;
    EXPECT_EQ(enabled_buttons(form.DBNavigator1), "----") << "no data set";
    form.SetDataSet(&data);
    data.First();
    form.Show();
    // On the first record there is nothing to go back to, so First and Prior are disabled.
    EXPECT_EQ(enabled_buttons(form.DBNavigator1), "--NL");
    auto& nav = form.DBNavigator1;
    struct Step {
        DBNavigator::Button button;
        const char* subject;
        const char* enabled;
    };
    // The steps build on each other, A to B to C to B to A, so each expected state depends on the
    // click before it. In the middle all four buttons are enabled, at either end only two.
    const Step steps[] = {
        {DBNavigator::nbNext, "B", "FPNL"},  {DBNavigator::nbLast, "C", "FP--"},
        {DBNavigator::nbPrior, "B", "FPNL"}, {DBNavigator::nbFirst, "A", "--NL"},
    };
    for (const Step& s : steps) {
        click(nav.Buttons(s.button));
        EXPECT_EQ(form.text(), s.subject);
        EXPECT_EQ(form.LblCaption.text(), s.subject);
        EXPECT_EQ(enabled_buttons(nav), s.enabled) << s.subject;
    }
    EXPECT_EQ(form.EdtBody.text(), "first");
    // First was the last button clicked, yet it does not hold the focus: clicking the navigator
    // does not move the keyboard to it.
    EXPECT_FALSE(nav.Buttons(DBNavigator::nbFirst).focused());
}

TEST(FrmSrvMsg2, ClosingAnEmptySetSeesNothingAndTheWindowStays) {
    comp::TQelMemoryData data;
    fill(data, {}, fw::FieldType::ftString);
    TFrmSrvMsg2 form;
    // A time other than zero is set first, so that the 0 expected below proves that closing wrote
    // it.
    form.LastSeenTime = kNine;
    form.SetDataSet(&data);
    form.Show();
    SendMessageW(form.hwnd(), WM_CLOSE, 0, 0);
    // Handles whatever closing may have posted, so that a delayed destruction would show in the
    // check that the window still exists.
    process_messages();
    EXPECT_TRUE(form.exists());
    EXPECT_FALSE(form.visible());
    EXPECT_EQ(form.LastSeenTime, 0);
    // Windows adds the window edge style by itself to framed windows, so it is masked out. What
    // remains must be exactly the style that gives the window its own taskbar button.
    EXPECT_EQ(form.ex_style() & ~WS_EX_WINDOWEDGE, WS_EX_APPWINDOW);
}

TEST(FrmSrvMsg2, BodyMenuAndLinks) {
    comp::TQelMemoryData data;
    fill(data, {{kNine, "News", "see http://example.com/n and file://c:/x.exe", "3"}}, fw::FieldType::ftString);
    TFrmSrvMsg2 form;
    form.SetDataSet(&data);
    EXPECT_FALSE(form.RxPopupMenu1.checked(form.ItpWordWrap));
    EXPECT_FALSE(form.EdtBody.word_wrap());
    form.RxPopupMenu1.choose(form.ItpWordWrap);
    EXPECT_TRUE(form.EdtBody.word_wrap());
    form.RxPopupMenu1.choose(form.ItpSelectAll);
    EXPECT_EQ(form.EdtBody.selected_text(), "see http://example.com/n and file://c:/x.exe");

    std::vector<std::string> opened;
    // Records the links instead of opening them, so the test starts no browser.
    form.open_link = [&](HWND, const std::string& link) { opened.push_back(link); };
    const std::string body = form.EdtBody.text();
    struct Case {
        const char* link;
        UINT button;
    };
    // Only the release of the left button on the web link may open something. The right button
    // does nothing, and neither does a file link, even with the left button.
    for (const Case& c : {Case{"http://example.com/n", WM_LBUTTONUP}, Case{"http://example.com/n", WM_RBUTTONUP},
                          Case{"file://c:/x.exe", WM_LBUTTONUP}}) {
        const std::string link = c.link;
        ENLINK notify{};
        notify.nmhdr.hwndFrom = form.EdtBody.hwnd();
        notify.nmhdr.code = EN_LINK;
        notify.msg = c.button;
        // The notification carries the link as a character range in the body, not as text, so the
        // handler has to fetch the text itself. The body is one line of ASCII, so byte offsets
        // from find equal character positions.
        notify.chrg.cpMin = static_cast<LONG>(body.find(link));
        notify.chrg.cpMax = static_cast<LONG>(body.find(link) + link.size());
        // A rich edit reports links to its parent window, so the hand-made notification is sent
        // there.
        SendMessageW(GetParent(form.EdtBody.hwnd()), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
    }
    EXPECT_EQ(opened, std::vector<std::string>{"http://example.com/n"});
}

TEST(FrmSrvMsg2, TheApplicationShowsItWhenAMessageIsLookedUp) {
    fw::MainThreadQueue queue;
    // The queue is installed before the application is made and removed after the inner block has
    // destroyed it. The prompts are declared outside the block for the same reason: they outlive
    // the application that points to them.
    fw::set_main_thread_queue(&queue);
    TWin32Prompts prompts;
    {
        comp::TZYRApplication app(queue);
        app.SetPrompts(&prompts);
        app.MessagesData = std::make_unique<comp::TQelMemoryData>();
        fill(*app.MessagesData,
             {{kNine, "Margin", "first call", "2"}, {kNine, "Opening", "", "3"}, {kNine, "Margin", "second call", "1"},
              {kNine, "Closing", "", "3"}},
             fw::FieldType::ftString);
        app.MessagesForm = app.Prompts().CreateMessagesWindow();
        ASSERT_NE(app.MessagesForm, nullptr);
        app.MessagesForm->SetDataSet(app.MessagesData.get());
        // The application knows the window only by its interface, so the cast is needed to look at
        // the controls.
        auto* window = dynamic_cast<TFrmSrvMsg2*>(app.MessagesForm.get());
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(window->visible());

        // A subject that is not found leaves the window hidden.
        app.SeekMessage("Nothing like it");
        EXPECT_FALSE(window->visible());
        app.SeekMessage("Margin");
        EXPECT_TRUE(window->visible());
        // "Margin" is in records 1 and 3, and the later one is chosen. The body and the icon
        // confirm it: record 1 would show "first call" and icon 2.
        EXPECT_EQ(app.MessagesData->RecNo(), 3);
        EXPECT_EQ(window->EdtBody.text(), "second call");
        EXPECT_EQ(window->LevelIconIndex(), 1);
    }
    fw::set_main_thread_queue(nullptr);
}
