// The input box answered by messages from inside its own modal loop.
#include "fw/win32/input_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fw/testing/win32/in_process.h"
#include "fw/win32/app.h"
#include "fw/win32/wide.h"

using namespace fw::win32;

namespace {

using fw::testing::win32::click;

// The visible input box of this thread, or null.
InputQueryForm* open_box() { return fw::testing::win32::open_window<InputQueryForm>(kInputBoxClass); }

// Runs step on the box as soon as it is open, inside the box's own message loop.
void when_open(std::function<void(InputQueryForm&)> step) {
    fw::testing::win32::when_open<InputQueryForm>(kInputBoxClass, std::move(step));
}

// A key as the keyboard sends it to the focused edit (the box's own loop turns Enter
// and Esc into its buttons).
void press(InputQueryForm& box, UINT key) {
    PostMessageW(box.Value.hwnd(), WM_KEYDOWN, key, 1);
    PostMessageW(box.Value.hwnd(), WM_KEYUP, key, 0xC0000001);
}

}  // namespace

TEST(InputBox, AnswersTheTextOnOkAndTellsCancelApart) {
    enum class Way { OkButton, Enter, CancelButton, Escape, CloseBox };
    struct Case {
        Way way;
        bool ok;
    } cases[] = {{Way::OkButton, true}, {Way::Enter, true}, {Way::CancelButton, false}, {Way::Escape, false},
                 {Way::CloseBox, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.way));
        std::string seen_caption, seen_prompt, seen_text;
        when_open([&](InputQueryForm& box) {
            seen_caption = box.text();
            seen_prompt = box.Prompt.text();
            seen_text = box.Value.text();
            box.Value.set_text("new Ünïcode text");
            switch (c.way) {
                case Way::OkButton: click(box.BtnOk); break;
                case Way::Enter: press(box, VK_RETURN); break;
                case Way::CancelButton: click(box.BtnCancel); break;
                case Way::Escape: press(box, VK_ESCAPE); break;
                case Way::CloseBox: PostMessageW(box.hwnd(), WM_CLOSE, 0, 0); break;
            }
        });
        std::string value = "old";
        EXPECT_EQ(input_query("quotes:8000 (Main)", "Profile name:", value), c.ok);
        EXPECT_EQ(value, c.ok ? "new Ünïcode text" : "old");
        EXPECT_EQ(seen_caption, "quotes:8000 (Main)");
        EXPECT_EQ(seen_prompt, "Profile name:");
        EXPECT_EQ(seen_text, "old");

        when_open([&](InputQueryForm& box) {
            box.Value.set_text("typed");
            c.ok ? click(box.BtnOk) : click(box.BtnCancel);
        });
        EXPECT_EQ(input_box("caption", "Common options:", "shown"), c.ok ? "typed" : "shown");
    }
    EXPECT_EQ(open_box(), nullptr);
}

TEST(InputBox, LaidOutInDialogUnitsWithTheButtonsInside) {
    InputQueryForm box("Caption", "A prompt long enough to be wrapped onto a second line of the box, and on", "text");
    RECT client{};
    GetClientRect(box.hwnd(), &client);
    const RECT prompt = box.Prompt.bounds(), edit = box.Value.bounds();
    const RECT ok = box.BtnOk.bounds(), cancel = box.BtnCancel.bounds();
    EXPECT_GT(prompt.bottom - prompt.top, 13);  // wrapped
    EXPECT_EQ(prompt.left, edit.left);
    EXPECT_EQ(prompt.right, edit.right);
    EXPECT_GT(edit.top, prompt.bottom);
    EXPECT_GT(ok.top, edit.bottom);
    EXPECT_EQ(ok.top, cancel.top);
    EXPECT_LT(ok.right, cancel.left);
    EXPECT_EQ(client.bottom - ok.bottom, 13);
    // The edit sits centred between equal margins.
    EXPECT_NEAR(edit.left, client.right - edit.right, 1);
    EXPECT_TRUE(box.BtnOk.is_default());
    EXPECT_TRUE(box.BtnCancel.is_cancel);
    EXPECT_EQ(box.style() & WS_THICKFRAME, 0);
}
