// The drop-down box driven by window messages, with a small list as its drop-down control.
#include "components/win32/drop_down.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fw/testing/box_recorder.h"
#include "fw/win32/app.h"
#include "fw/win32/form.h"

using namespace comp::win32;
using namespace fw::win32;

namespace {

constexpr LPARAM kAlt = LPARAM{1} << 29;

// A list that drops down: rows of 16 pixels; arrows move the current row, a press or a
// drag with the button held picks the row under the pointer, typed characters are kept.
class TestList : public TqzPopUpControl {
public:
    static constexpr int kRow = 16;
    std::vector<std::string> items{"EURUSD", "GBPUSD", "GOLD", "DAX"};
    int index = 0;
    std::wstring typed;
    int shown = 0, hidden = 0, selected = 0;

    void ShowPopup() override { ++shown; }
    void HidePopup() override { ++hidden; }
    void SelectCurrent() override { ++selected; }
    std::string current() const { return items[static_cast<size_t>(index)]; }

protected:
    void CreateParams(WindowSpec& spec) override {
        TqzPopUpControl::CreateParams(spec);
        spec.style |= WS_BORDER;
    }
    void KeyDown(WORD& key) override {
        if (key == VK_DOWN && index + 1 < static_cast<int>(items.size())) ++index;
        if (key == VK_UP && index > 0) --index;
        TqzPopUpControl::KeyDown(key);
    }
    void KeyPress(wchar_t& ch) override { typed += ch; }
    void MouseDown(UINT button, WPARAM keys, int x, int y) override {
        pick(y);
        TqzPopUpControl::MouseDown(button, keys, x, y);
    }
    void MouseMove(WPARAM keys, int x, int y) override {
        if (Tracking()) pick(y);
        TqzPopUpControl::MouseMove(keys, x, y);
    }

private:
    void pick(int y) {
        int row = y / kRow;
        if (row >= 0 && row < static_cast<int>(items.size())) index = row;
    }
};

// A box whose accepted close takes the list's current row into the edit.
class TestBox : public TqzDropDownBox {
public:
    std::vector<bool> closes;
    void CloseUp(bool accept) override {
        if (DroppedDown()) {
            closes.push_back(accept);
            if (accept)
                if (auto* list = dynamic_cast<TestList*>(DropDownControl)) SetText(list->current());
        }
        TqzDropDownBox::CloseUp(accept);
    }
};

class Host : public Form {
public:
    explicit Host(int top = 60) {
        FormSpec spec;
        spec.caption = "Drop-down";
        spec.x = 60;
        spec.y = top;
        spec.width = 320;
        spec.height = 160;
        create_form(spec);
        box.create(hwnd(), 20, 20);
        other.create(hwnd(), 20, 80, 100, 21);
        list.create(hwnd());
        box.DropDownControl = &list;
        box.DropDownHeight = 4 * TestList::kRow;
        box.SetText("EUR");
        list.OnMouseUp = [this](UINT button, WPARAM keys, int x, int y) { box.ListMouseUp(button, keys, x, y); };
        box.OnDropDown = [this] { log.push_back("drop down"); };
        box.OnCloseUp = [this] { log.push_back(box.DroppedDown() ? "close up (still open)" : "close up"); };
        box.OnEnter = [this] { log.push_back("enter"); };
        box.OnExit = [this] { log.push_back("exit"); };
        show_form();
    }
    ~Host() override {
        box.DropDownControl = nullptr;
        destroy();
    }
    TestBox box;
    Edit other;
    TestList list;
    std::vector<std::string> log;

    RECT screen_rect(const Window& w) const {
        RECT r{};
        GetWindowRect(w.hwnd(), &r);
        return r;
    }
    // A point of the list's client area in the box's client coordinates.
    POINT list_point_in_box(int x, int y) const {
        POINT p{x, y};
        MapWindowPoints(list.hwnd(), box.hwnd(), &p, 1);
        return p;
    }
    POINT button_point() const { return POINT{box.client_width() - box.ButtonWidth() / 2, box.client_height() / 2}; }
};

void key(HWND to, UINT vk, bool alt = false) {
    SendMessageW(to, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, alt ? kAlt : 0);
}
void chr(HWND to, wchar_t ch) { SendMessageW(to, WM_CHAR, ch, 0); }
void mouse(HWND to, UINT message, POINT p, WPARAM keys = 0) { SendMessageW(to, message, keys, MAKELPARAM(p.x, p.y)); }

}  // namespace

TEST(DropDownBox, OpensBelowWithItsEventsAndClosesOnce) {
    Host host;
    host.box.Edit().focus();
    host.log.clear();
    host.box.DropDown();
    host.box.DropDown();  // already open: nothing
    ASSERT_TRUE(host.box.DroppedDown());
    EXPECT_TRUE(host.list.visible());
    RECT box = host.screen_rect(host.box), list = host.screen_rect(host.list);
    EXPECT_EQ(list.left, box.left);
    EXPECT_EQ(list.top, box.bottom + 1);
    EXPECT_EQ(list.right - list.left, box.right - box.left);  // DropDownWidth 0: the box's width
    // The list's inside is DropDownHeight; its border comes on top.
    RECT inside{};
    GetClientRect(host.list.hwnd(), &inside);
    EXPECT_EQ(inside.bottom, 4 * TestList::kRow);
    EXPECT_EQ(GetFocus(), host.box.hwnd());
    host.box.CloseUp(true);
    host.box.CloseUp(true);  // closed: no second event
    EXPECT_FALSE(host.list.visible());
    EXPECT_EQ(GetFocus(), host.box.Edit().hwnd());
    // Moving the focus between the edit and the open box is no enter or exit.
    EXPECT_EQ(host.log, (std::vector<std::string>{"drop down", "close up"}));
}

TEST(DropDownBox, ReadOnlyDisabledOrListlessBoxesStayClosed) {
    struct Case {
        const char* name;
        void (*set)(Host&);
    };
    const Case cases[] = {
        {"read-only", [](Host& h) { h.box.SetReadOnly(true); }},
        {"disabled", [](Host& h) { h.box.enable(false); }},
        {"no drop-down control", [](Host& h) { h.box.DropDownControl = nullptr; }},
    };
    for (const Case& c : cases) {
        Host host;
        c.set(host);
        host.box.DropDown();
        key(host.box.Edit().hwnd(), VK_DOWN, true);
        mouse(host.box.hwnd(), WM_LBUTTONDOWN, host.button_point(), MK_LBUTTON);
        mouse(host.box.hwnd(), WM_LBUTTONUP, host.button_point());
        EXPECT_FALSE(host.box.DroppedDown()) << c.name;
        EXPECT_FALSE(host.list.visible()) << c.name;
        EXPECT_TRUE(host.log.empty()) << c.name;
    }
}

TEST(DropDownBox, AlignsAndOpensAboveNearTheScreenBottom) {
    {
        Host host;
        host.box.DropDownAlign = daCenter;
        host.box.DropDownWidth = host.box.bounds().right - host.box.bounds().left + 3;
        host.box.DropDown();
        EXPECT_EQ(host.screen_rect(host.list).left, host.screen_rect(host.box).left - 1);
    }
    {
        Host host;
        host.box.DropDownAlign = daRight;
        host.box.DropDownWidth = 200;
        host.box.DropDown();
        EXPECT_EQ(host.screen_rect(host.list).right, host.screen_rect(host.box).right);
    }
    {
        MONITORINFO monitor{sizeof(monitor)};
        GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
        Host host(monitor.rcMonitor.bottom - 110);
        host.box.DropDown();
        RECT box = host.screen_rect(host.box), list = host.screen_rect(host.list);
        EXPECT_EQ(list.bottom, box.top + 1);
        EXPECT_LT(list.top, box.top);
    }
}

TEST(DropDownBox, KeysOpenCloseAndGoToTheListWhileOpen) {
    Host host;
    HWND edit = host.box.Edit().hwnd(), box = host.box.hwnd();
    int key_downs = 0;
    host.box.OnKeyDown = [&](WORD&) { ++key_downs; };
    // Closed: a plain arrow opens nothing and does not reach the list.
    key(edit, VK_DOWN);
    EXPECT_FALSE(host.box.DroppedDown());
    EXPECT_EQ(host.list.index, 0);

    key(edit, VK_DOWN, true);  // Alt+Down opens
    ASSERT_TRUE(host.box.DroppedDown());
    // Open: arrows and characters go to the list, from the box and from the edit alike,
    // and the edit does not see them.
    key_downs = 0;
    key(box, VK_DOWN);
    key(edit, VK_DOWN);
    EXPECT_EQ(key_downs, 2);  // once per key
    chr(box, L'g');
    chr(edit, L'a');
    EXPECT_EQ(host.list.index, 2);
    EXPECT_EQ(host.list.typed, L"ga");
    EXPECT_EQ(host.box.Text(), "EUR");
    chr(box, L'\r');  // Enter accepts
    EXPECT_FALSE(host.box.DroppedDown());
    EXPECT_EQ(host.box.Text(), "GOLD");

    struct Step {
        const char* name;
        void (*close)(HWND edit, HWND box);
        bool accepted;
    };
    const Step steps[] = {
        {"Alt+Up", [](HWND, HWND b) { key(b, VK_UP, true); }, true},
        {"Alt+Down again", [](HWND e, HWND) { key(e, VK_DOWN, true); }, true},
        {"Esc", [](HWND, HWND b) { chr(b, 27); }, false},
        {"Esc in the edit", [](HWND e, HWND) { chr(e, 27); }, false},
        {"Enter in the edit", [](HWND e, HWND) { chr(e, L'\r'); }, true},
    };
    for (const Step& s : steps) {
        host.box.closes.clear();
        key(edit, VK_DOWN, true);
        ASSERT_TRUE(host.box.DroppedDown()) << s.name;
        s.close(edit, box);
        EXPECT_FALSE(host.box.DroppedDown()) << s.name;
        EXPECT_EQ(host.box.closes, std::vector<bool>{s.accepted}) << s.name;
    }
    EXPECT_TRUE(host.list.typed == L"ga");  // Enter and Esc closed the list, they were not typed into it
}

TEST(DropDownBox, ReleasingTheMouseInsideTheListAcceptsOutsideDoesNot) {
    Host host;
    const POINT second_row{10, TestList::kRow + 5}, outside{10, -30};
    host.box.DropDown();
    mouse(host.list.hwnd(), WM_LBUTTONDOWN, second_row, MK_LBUTTON);
    EXPECT_TRUE(host.list.Tracking());
    mouse(host.list.hwnd(), WM_RBUTTONUP, second_row);  // other buttons do nothing
    EXPECT_TRUE(host.box.DroppedDown());
    mouse(host.list.hwnd(), WM_LBUTTONUP, second_row);
    EXPECT_FALSE(host.list.Tracking());
    EXPECT_FALSE(host.box.DroppedDown());
    EXPECT_EQ(host.box.Text(), "GBPUSD");

    host.box.DropDown();
    mouse(host.list.hwnd(), WM_LBUTTONDOWN, POINT{10, 5}, MK_LBUTTON);
    mouse(host.list.hwnd(), WM_LBUTTONUP, outside);
    EXPECT_FALSE(host.box.DroppedDown());
    EXPECT_EQ(host.box.closes, (std::vector<bool>{true, false}));
    EXPECT_EQ(host.box.Text(), "GBPUSD");

    // A press on the button of an open box closes it accepting; elsewhere without.
    host.box.DropDown();
    mouse(host.box.hwnd(), WM_LBUTTONDOWN, host.button_point(), MK_LBUTTON);
    mouse(host.box.hwnd(), WM_LBUTTONUP, host.button_point());
    host.box.DropDown();
    mouse(host.box.hwnd(), WM_LBUTTONDOWN, POINT{1, 1}, MK_LBUTTON);
    EXPECT_EQ(host.box.closes, (std::vector<bool>{true, false, true, false}));
}

TEST(DropDownBox, ADragFromTheButtonIntoTheListPicksThere) {
    Host host;
    mouse(host.box.hwnd(), WM_LBUTTONDOWN, host.button_point(), MK_LBUTTON);
    ASSERT_TRUE(host.box.DroppedDown());
    EXPECT_TRUE(host.box.Tracking());
    EXPECT_TRUE(host.box.ButtonPressed());
    // Off the button the face comes up while the mouse is still held.
    mouse(host.box.hwnd(), WM_MOUSEMOVE, POINT{3, 3}, MK_LBUTTON);
    EXPECT_FALSE(host.box.ButtonPressed());
    EXPECT_TRUE(host.box.Tracking());
    // Into the list: the list takes over the held button.
    mouse(host.box.hwnd(), WM_MOUSEMOVE, host.list_point_in_box(10, 2 * TestList::kRow + 5), MK_LBUTTON);
    EXPECT_FALSE(host.box.Tracking());
    EXPECT_TRUE(host.list.Tracking());
    EXPECT_EQ(host.list.index, 2);
    mouse(host.list.hwnd(), WM_MOUSEMOVE, POINT{10, 3 * TestList::kRow + 5}, MK_LBUTTON);
    mouse(host.list.hwnd(), WM_LBUTTONUP, POINT{10, 3 * TestList::kRow + 5});
    EXPECT_FALSE(host.box.DroppedDown());
    EXPECT_EQ(host.box.Text(), "DAX");
    EXPECT_EQ(host.box.closes, std::vector<bool>{true});
}

TEST(DropDownBox, LosingTheFocusClosesWithoutAcceptingAndLeavesTheFocusThere) {
    Host host;
    host.box.Edit().focus();
    host.log.clear();
    host.box.DropDown();
    host.other.focus();
    EXPECT_FALSE(host.box.DroppedDown());
    EXPECT_FALSE(host.list.visible());
    EXPECT_EQ(host.box.closes, std::vector<bool>{false});
    EXPECT_EQ(GetFocus(), host.other.hwnd());
    EXPECT_EQ(host.log, (std::vector<std::string>{"drop down", "close up", "exit"}));

    // A press on another control closes it too; a press on its own parts does not.
    host.box.DropDown();
    host.box.CancelMode(host.list.hwnd());
    host.box.CancelMode(host.box.Edit().hwnd());
    EXPECT_TRUE(host.box.DroppedDown());
    host.box.CancelMode(host.other.hwnd());
    EXPECT_FALSE(host.box.DroppedDown());
}

TEST(DropDownBox, MinSizingKeepsTheHeightForTheFont) {
    Host host;
    FontHandle big = make_font(L"Arial", -24);
    auto height = [&] { return host.box.bounds().bottom - host.box.bounds().top; };
    const int normal_min = host.box.GetMinHeight();
    host.box.SetMinSizing(true);
    host.box.SetFont(big.get());
    const int big_min = host.box.GetMinHeight();
    EXPECT_GT(big_min, normal_min);
    EXPECT_EQ(height(), big_min);
    // The edit fills the box inside its border.
    RECT edit = host.box.Edit().bounds();
    EXPECT_EQ(edit.top, 3);
    EXPECT_EQ(edit.bottom - edit.top, big_min - 6);

    struct Case {
        int start, requested, expected;
    };
    const Case cases[] = {
        {big_min, big_min + 20, big_min},       // at the minimum: stays there
        {big_min + 10, big_min + 20, big_min + 20},  // taller: the requested height
        {big_min + 10, 5, big_min},             // never below the minimum
    };
    for (const Case& c : cases) {
        host.box.SetMinSizing(false);
        host.box.SetBounds(20, 20, 145, c.start);
        host.box.SetMinSizing(true);
        host.box.SetBounds(20, 20, 145, c.requested);
        EXPECT_EQ(height(), c.expected) << c.start << " -> " << c.requested;
    }
    host.box.SetMinSizing(false);
    host.box.SetBounds(20, 20, 145, big_min + 30);
    EXPECT_EQ(height(), big_min + 30);
    host.box.SetFont(nullptr);
}

TEST(DropDownBox, InAFormEnterAndEscCloseAnOpenListInsteadOfPressingTheButtons) {
    Host host;
    Button ok;
    ok.create(host.hwnd(), "OK", 200, 80, 75, 25, IDOK);
    ok.set_default(true);
    int clicks = 0;
    ok.on_click = [&] { ++clicks; };
    // The form's key handling, as the message loop gives it each key.
    auto through_form = [&](HWND to, UINT message, WPARAM wparam) {
        MSG msg{to, message, wparam, 0, 0, {}};
        if (!IsDialogMessageW(host.hwnd(), &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    };
    for (HWND to : {host.box.hwnd(), host.box.Edit().hwnd()}) {
        host.box.closes.clear();
        host.box.DropDown();
        through_form(to, WM_KEYDOWN, VK_RETURN);
        through_form(to, WM_CHAR, L'\r');
        EXPECT_FALSE(host.box.DroppedDown());
        EXPECT_EQ(host.box.closes, std::vector<bool>{true});
        host.box.DropDown();
        through_form(to, WM_KEYDOWN, VK_ESCAPE);
        through_form(to, WM_CHAR, 27);
        EXPECT_FALSE(host.box.DroppedDown());
        EXPECT_EQ(host.box.closes, (std::vector<bool>{true, false}));
    }
    EXPECT_EQ(clicks, 0);
    // Closed, Enter is the form's again.
    through_form(host.box.Edit().hwnd(), WM_KEYDOWN, VK_RETURN);
    EXPECT_EQ(clicks, 1);
}

TEST(DropDownBox, AnEditMaskTakesOnlyWhatEachPositionAllows) {
    Host host;
    host.box.SetEditMask(">LL-00;0;*");
    // The text it had ("EUR") through the mask: the R refused at a digit.
    EXPECT_EQ(host.box.Edit().text(), "EU-**");
    EXPECT_EQ(host.box.Text(), "EU");
    host.box.Clear();
    EXPECT_EQ(host.box.Edit().text(), "**-**");  // the blank character, the literal in place
    EXPECT_EQ(host.box.Text(), "");
    host.box.Edit().focus();
    host.box.Edit().select(0, 0);
    for (wchar_t ch : std::wstring(L"e1u-x47")) chr(host.box.Edit().hwnd(), ch);
    // Letters upper-cased, the digit at a letter and the letter at a digit refused,
    // the literal stepped over.
    EXPECT_EQ(host.box.Edit().text(), "EU-47");
    EXPECT_EQ(host.box.Text(), "EU47");
    EXPECT_TRUE(host.box.ValidateEdit());

    chr(host.box.Edit().hwnd(), L'\b');  // Backspace empties the 7
    EXPECT_EQ(host.box.Edit().text(), "EU-4*");
    fw::testing::BoxRecorder boxes;
    EXPECT_FALSE(host.box.ValidateEdit());  // a required digit is missing
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(host.box.Edit().selection_start(), 4);

    // Keeping the literals; a text given is shown through the mask.
    host.box.SetEditMask("00-00;1;_");
    host.box.SetText("12-3");
    EXPECT_EQ(host.box.Edit().text(), "12-3_");
    EXPECT_EQ(host.box.Text(), "12-3 ");
    host.box.SetEditMask("");
    host.box.SetText("free text");
    EXPECT_EQ(host.box.Text(), "free text");
}
