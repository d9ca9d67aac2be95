// Drives forms and controls of the layer under the real window system by messages.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "fw/message_box.h"
#include "fw/win32/app.h"
#include "fw/win32/controls.h"
#include "fw/win32/form.h"

using namespace fw::win32;

namespace {

// The buttons sit in a panel and the edit directly on the form, so keys and clicks are tried
// across nested parents. A test steers closing through refuse_close and action.
class SampleForm : public Form {
public:
    SampleForm() {
        FormSpec spec;
        spec.caption = "Sample";
        spec.width = 300;
        spec.height = 200;
        spec.client_size = true;
        spec.border = Border::Dialog;
        create_form(spec);
        panel.create(hwnd(), 0, 0, 300, 40, Panel::Bevel::Lowered);
        panel.set_align(Align::Bottom);
        edit.create(hwnd(), 10, 10, 100, 21);
        ok.create(panel.hwnd(), "Ok", 10, 8, 75, 25);
        ok.modal_result = ModalResult::Ok;
        ok.set_default(true);
        cancel.create(panel.hwnd(), "Cancel", 100, 8, 75, 25);
        cancel.modal_result = ModalResult::Cancel;
        cancel.is_cancel = true;
        // Called last, when all the children exist: the panel was created at 0, 0 and belongs at
        // the bottom edge.
        arrange_children();
    }
    // Destroys the window while the panel, edit and buttons are still alive, since members go
    // before the base class's destructor runs.
    ~SampleForm() override { destroy(); }

    Panel panel;
    Edit edit;
    Button ok, cancel;
    int close_queries = 0;
    bool refuse_close = false;
    CloseAction action = CloseAction::Hide;

protected:
    bool can_close() override {
        ++close_queries;
        return !refuse_close;
    }
    // The proposed action is ignored in favour of the test's choice: Hide keeps the window for
    // later use, Free gives it up.
    CloseAction on_close(CloseAction) override { return action; }
};

// Runs step on the next turn of whatever message loop is running.
class Later {
public:
    // A timer without a window calls fire when this thread's message loop dispatches it, modal
    // loops included. The step is kept in one static slot, so only one Later may be waiting at a
    // time: a second would replace the first one's step.
    explicit Later(std::function<void()> step) {
        pending() = std::move(step);
        id_ = SetTimer(nullptr, 0, 1, &Later::fire);
    }
    // Matters when the loop ended before the timer fired: the step refers to the test's locals and
    // must not run after they are gone.
    ~Later() { KillTimer(nullptr, id_); }

private:
    static std::function<void()>& pending() {
        static std::function<void()> step;
        return step;
    }
    static void CALLBACK fire(HWND, UINT, UINT_PTR id, DWORD) {
        // A timer repeats until it is killed, so it is stopped before the step, which may itself
        // run messages.
        KillTimer(nullptr, id);
        // Moved into a local first, so that a step that makes another Later does not overwrite the
        // function being run.
        if (auto step = std::move(pending())) step();
    }
    UINT_PTR id_;
};

}  // namespace

TEST(Form, ButtonsWithModalResultsEndTheModalLoop) {
    struct Case {
        const char* name;
        std::function<void(SampleForm&)> act;
        ModalResult expected;
    };
    const std::vector<Case> cases = {
        {"ok button", [](SampleForm& f) { SendMessageW(f.ok.hwnd(), BM_CLICK, 0, 0); }, ModalResult::Ok},
        {"cancel button", [](SampleForm& f) { f.cancel.click(); }, ModalResult::Cancel},
        {"enter in the edit", [](SampleForm& f) {
             // The focus is in a child of the form while the default button is in the panel, so
             // Enter has to find the button across the nesting.
             f.edit.focus();
             MSG m{f.edit.hwnd(), WM_KEYDOWN, VK_RETURN, 0};
             dispatch_message(m);
         }, ModalResult::Ok},
        {"esc in the edit", [](SampleForm& f) {
             f.edit.focus();
             MSG m{f.edit.hwnd(), WM_KEYDOWN, VK_ESCAPE, 0};
             dispatch_message(m);
         }, ModalResult::Cancel},
        {"close box", [](SampleForm& f) { SendMessageW(f.hwnd(), WM_CLOSE, 0, 0); }, ModalResult::Cancel},
    };
    for (const auto& c : cases) {
        SampleForm form;
        // Declared after the form, so it is destroyed first and its timer cannot reach a form that
        // is gone.
        Later later([&] { c.act(form); });
        EXPECT_EQ(form.show_modal(nullptr), c.expected) << c.name;
        EXPECT_FALSE(form.visible()) << c.name;
    }
}

TEST(Form, ModalOwnerIsDisabledOnlyWhileTheDialogRuns) {
    SampleForm owner, dialog;
    owner.show_form();
    // Starts as true, so the test also fails when the step never runs.
    bool owner_enabled_inside = true;
    Later later([&] {
        // Read inside the modal loop, because the owner is enabled again by the time show_modal
        // returns.
        owner_enabled_inside = owner.enabled();
        dialog.ok.click();
    });
    EXPECT_EQ(dialog.show_modal(owner.hwnd()), ModalResult::Ok);
    EXPECT_FALSE(owner_enabled_inside);
    EXPECT_TRUE(owner.enabled());
}

TEST(Form, CloseQueryAndCloseActions) {
    SampleForm form;
    form.show_form();
    form.refuse_close = true;
    form.close();
    EXPECT_TRUE(form.visible());
    form.refuse_close = false;
    form.close();
    EXPECT_FALSE(form.visible());
    // Hide, the default action here, takes the form off the screen but leaves its window in being.
    EXPECT_TRUE(form.exists());

    // A freed form's window goes after the current message; its owner hears of it.
    auto owned = std::make_unique<SampleForm>();
    owned->action = Form::CloseAction::Free;
    owned->show_form();
    bool freed = false;
    owned->on_freed = [&](Form&) {
        freed = true;
        owned.reset();
    };
    owned->ok.on_click = [&] { owned->close(); };  // closing from its own button
    // Without a modal result the click does nothing but run the handler above.
    owned->ok.modal_result = ModalResult::None;
    owned->ok.click();
    // The click is still on the stack while its handler closes the form, so freeing at once would
    // destroy the button in use. The freeing waits for process_messages.
    EXPECT_FALSE(freed);
    process_messages();
    EXPECT_TRUE(freed);
    EXPECT_EQ(owned, nullptr);
}

TEST(Form, AlignedAndAnchoredChildrenFollowTheSize) {
    SampleForm form;
    Button anchored;
    anchored.create(form.hwnd(), "x", 200, 10, 50, 20);
    // These anchors tie the button to the right edge and not to the left: when the client grows
    // 150 wider, left goes from 200 to 350 and the width stays 50.
    anchored.set_anchors({false, true, true, false});
    RECT before = anchored.bounds();
    RECT client{};
    GetClientRect(form.hwnd(), &client);
    // The 500 by 300 is the outer size, frame included, so the client area is read again below
    // instead of being assumed.
    SetWindowPos(form.hwnd(), nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER);
    RECT after_client{};
    GetClientRect(form.hwnd(), &after_client);
    RECT panel = form.panel.bounds();
    EXPECT_EQ(panel.bottom, after_client.bottom);
    EXPECT_EQ(panel.right - panel.left, after_client.right);
    // Bottom alignment stretches the width to the client's and keeps the height of 40 the panel
    // was created with.
    EXPECT_EQ(panel.bottom - panel.top, 40);
    RECT after = anchored.bounds();
    EXPECT_EQ(after.left - before.left, after_client.right - client.right);
    EXPECT_EQ(after.right - after.left, 50);
}

TEST(Form, AHandlerThatFailsIsReportedToTheUserAndLogged) {
    // Takes the place of the real message box, which would wait for a user, and keeps each text
    // and icon for the checks.
    struct Recorder final : fw::MessagePresenter {
        std::vector<std::pair<std::string, fw::MessageIcon>> shown;
        fw::MessageAnswer show(std::string_view, std::string_view text, fw::MessageIcon icon,
                               fw::MessageButtons) override {
            shown.emplace_back(std::string(text), icon);
            return fw::MessageAnswer::Ok;
        }
    } boxes;
    // The previous presenter is kept to be put back at the end, as the setting outlives this test.
    fw::MessagePresenter* previous = fw::set_message_presenter(&boxes);
    std::vector<std::string> log;
    set_failure_log([&](std::string_view line) { log.emplace_back(line); });

    SampleForm form;
    form.ok.on_click = [] { throw std::runtime_error("boom"); };
    form.ok.modal_result = ModalResult::None;
    SendMessageW(form.ok.hwnd(), BM_CLICK, 0, 0);  // reflected through the form's procedure
    // The form goes on working after the failure.
    bool clicked = false;
    form.ok.on_click = [&] { clicked = true; };
    SendMessageW(form.ok.hwnd(), BM_CLICK, 0, 0);

    // Both hooks are taken out before the checks: they refer to locals, and a failing ASSERT
    // returns from the test at once.
    set_failure_log(nullptr);
    fw::set_message_presenter(previous);
    // Exactly one box for two clicks: the second handler does not throw.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].first, "boom");
    EXPECT_EQ(boxes.shown[0].second, fw::MessageIcon::Error);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("boom"), std::string::npos) << log[0];
    EXPECT_TRUE(clicked);
}

// The clipboard is shared by every process of the desktop; only the details window
// tests use it, so that parallel test programs cannot overwrite each other's text.
TEST(Controls, TextsRoundTripUnicode) {
    SampleForm form;
    // UTF-8 with Cyrillic letters, the euro sign and a tab; the same bytes coming back show that
    // nothing was lost on the way through the window's text.
    const std::string text = "Kurs \xD0\x9A\xD0\xA3\xD0\xA0\xD0\xA1 \xE2\x82\xAC\t1";
    form.edit.set_text(text);
    EXPECT_EQ(form.edit.text(), text);
}

TEST(Controls, SpinEditKeepsItsRange) {
    SampleForm form;
    SpinEdit spin;
    spin.create(form.hwnd(), 10, 50, 50, 21, 0, 23);
    struct Case { int set; int step; int expected; };
    // Each row sets a value, then steps, within 0 to 23. A step from 23 up stays at 23; 99 and -4
    // with no step show that setting alone is held to the range, giving 23 and 0.
    for (const Case& c : {Case{5, 1, 6}, Case{23, 1, 23}, Case{0, -1, 0}, Case{99, 0, 23}, Case{-4, 0, 0}}) {
        spin.set_value(c.set);
        spin.step(c.step);
        EXPECT_EQ(spin.value(), c.expected) << c.set << " " << c.step;
    }
    // Text set directly bypasses set_value, so the range must hold on reading too: "abc" is no
    // number and reads as 0, "77" reads as 23.
    spin.set_text("abc");
    EXPECT_EQ(spin.value(), 0);
    spin.set_text("77");
    EXPECT_EQ(spin.value(), 23);
}

// A caption's "&" gives the label an access key that moves the focus to the control after
// it; a data label shows every "&" it is given.
TEST(Controls, ACaptionLabelHasAnAccessKeyAndADataLabelShowsItsTextAsItStands) {
    SampleForm form;
    Label caption, data;
    Edit named;
    // The single "&" makes N the access key, while "&&" stands for one visible "&".
    caption.create(form.hwnd(), "&Name && place", 10, 40, 100, 16);
    named.create(form.hwnd(), 10, 60, 100, 21);
    data.create_data(form.hwnd(), "R&D;C:\\A&B", 10, 90, 100, 16);
    // SS_NOPREFIX tells a static control to draw "&" as it is; the caption must lack it, or it
    // would have no access key.
    EXPECT_EQ(caption.style() & SS_NOPREFIX, 0);
    EXPECT_EQ(data.style() & SS_NOPREFIX, SS_NOPREFIX);
    EXPECT_EQ(data.text(), "R&D;C:\\A&B");

    form.show_form();
    form.edit.focus();
    // The focus must start elsewhere, or its arrival at the named edit would prove nothing.
    ASSERT_EQ(GetFocus(), form.edit.hwnd());
    // Bit 29 of the message's LPARAM says that Alt is held down. The key is a small n against the
    // caption's capital N, so case must not matter.
    MSG alt_n{form.edit.hwnd(), WM_SYSCHAR, 'n', LPARAM(1) << 29};
    dispatch_message(alt_n);
    EXPECT_EQ(GetFocus(), named.hwnd());
}
