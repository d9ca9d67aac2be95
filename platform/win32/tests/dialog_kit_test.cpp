// The small dialogs' kit under the real window system: a dialog made with it measures as
// designed, and Enter, Esc and the buttons end it with the results their roles give.
#include "fw/win32/dialog_kit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fw/testing/win32/in_process.h"
#include "fw/win32/app.h"

using namespace fw::win32;

namespace {

// Comes in two shapes. By default an edit stands over a row of Apply, OK and Cancel; with
// close_only the row is a single close button, kept in ok, while apply and cancel get no window
// and must not be clicked.
class KitDialog : public Form {
public:
    explicit KitDialog(bool close_only = false) {
        create_form(dialog_form_spec(L"KitDialog", "Kit", 260, 90));
        edit.create(hwnd(), kDialogMargin, kDialogMargin, 244, 21);
        // The row's bottom edge rests one margin above the client's bottom, so its top is the
        // height 90 less the margin and the button height.
        const int y = 90 - kDialogMargin - kButtonHeight;
        if (close_only) {
            make_dialog_button(hwnd(), close_button(ok), button_row_left(260 - kDialogMargin, 1), y);
        } else {
            // The 3 must match the number of buttons in the list: the left edge is worked out from
            // it so that the last button ends at the margin.
            make_button_row(hwnd(), button_row_left(260 - kDialogMargin, 3), y,
                            {plain_button(apply, "&Apply"), ok_button(ok), cancel_button(cancel)});
        }
        apply.on_click = [this] { ++applied; };
    }
    // The window goes here, while the member controls still exist; they are destroyed before the
    // base class's destructor runs.
    ~KitDialog() override { destroy(); }

    Edit edit;
    Button apply, ok, cancel;
    int applied = 0;
};

// The key goes through dispatch_message, as from a message loop; SendMessageW would call the
// control's procedure directly and skip that step.
void key_in(Window& control, WPARAM key) {
    control.focus();
    MSG m{control.hwnd(), WM_KEYDOWN, key, 0};
    dispatch_message(m);
}

}  // namespace

TEST(DialogKit, ARowOfButtonsEndsAtTheMarginWithTheUsualSizeAndGap) {
    KitDialog dialog;
    RECT client{};
    GetClientRect(dialog.hwnd(), &client);
    EXPECT_EQ(client.right, 260);
    EXPECT_EQ(client.bottom, 90);
    EXPECT_EQ(dialog.style() & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
    const RECT apply = dialog.apply.bounds(), ok = dialog.ok.bounds(), cancel = dialog.cancel.bounds();
    for (const RECT& r : {apply, ok, cancel}) {
        EXPECT_EQ(r.right - r.left, kButtonWidth);
        EXPECT_EQ(r.bottom - r.top, kButtonHeight);
        EXPECT_EQ(r.bottom, 90 - kDialogMargin);
    }
    // Two gaps and the last right edge, with the equal widths above, fix the place of all three
    // buttons.
    EXPECT_EQ(ok.left - apply.right, kButtonGap);
    EXPECT_EQ(cancel.left - ok.right, kButtonGap);
    EXPECT_EQ(cancel.right, 260 - kDialogMargin);
    EXPECT_TRUE(dialog.ok.is_default());
    EXPECT_FALSE(dialog.ok.is_cancel);
    EXPECT_TRUE(dialog.cancel.is_cancel);
    EXPECT_FALSE(dialog.cancel.is_default());
    EXPECT_FALSE(dialog.apply.is_default() || dialog.apply.is_cancel);
}

TEST(DialogKit, EnterEscAndClicksEndTheDialogAsTheRolesSay) {
    struct Case {
        const char* name;
        bool close_only;
        std::function<void(KitDialog&)> act;
        ModalResult expected;
        int applied;
    };
    const std::vector<Case> cases = {
        {"enter", false, [](KitDialog& d) { key_in(d.edit, VK_RETURN); }, ModalResult::Ok, 0},
        {"esc", false, [](KitDialog& d) { key_in(d.edit, VK_ESCAPE); }, ModalResult::Cancel, 0},
        {"ok", false, [](KitDialog& d) { SendMessageW(d.ok.hwnd(), BM_CLICK, 0, 0); }, ModalResult::Ok, 0},
        {"apply, then cancel", false,
         [](KitDialog& d) {
             SendMessageW(d.apply.hwnd(), BM_CLICK, 0, 0);  // runs its handler, the dialog stays
             // Cancel is clicked only while the dialog is still up, so an Apply that wrongly
             // closed it shows as a wrong result.
             if (d.visible()) SendMessageW(d.cancel.hwnd(), BM_CLICK, 0, 0);
         },
         ModalResult::Cancel, 1},
        {"enter on a close box", true, [](KitDialog& d) { key_in(d.edit, VK_RETURN); }, ModalResult::Ok, 0},
        {"esc on a close box", true, [](KitDialog& d) { key_in(d.edit, VK_ESCAPE); }, ModalResult::Ok, 0},
    };
    for (const Case& c : cases) {
        KitDialog dialog(c.close_only);
        // Queued before show_modal, which returns only once the dialog has ended.
        fw::testing::win32::later([&] { c.act(dialog); });
        EXPECT_EQ(dialog.show_modal(nullptr), c.expected) << c.name;
        EXPECT_EQ(dialog.applied, c.applied) << c.name;
    }
}
