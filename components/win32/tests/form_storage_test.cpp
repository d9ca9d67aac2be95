// The stored placement of the details and messages windows, with the real registry.
#include "components/win32/form_storage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "components/win32/detail_windows.h"
#include "components/win32/server_messages.h"
#include "fw/registry.h"
#include "fw/win32/app.h"
#include "fw/win32/registry.h"

using namespace comp::win32;
using namespace fw::win32;
using fw::RegistryRoot;

namespace {

// Test programs run in parallel: this one keeps to its own key and removes it.
constexpr const char* kRoot = "Software\\DorvTests\\form_storage_test";

// Reads the restored rectangle, which Windows keeps apart from the current one, so it can be read
// from a hidden or maximised window too. GetWindowPlacement needs the length field filled in
// before the call.
RECT normal_rect(HWND hwnd) {
    WINDOWPLACEMENT p{};
    p.length = sizeof(p);
    GetWindowPlacement(hwnd, &p);
    return p.rcNormalPosition;
}

::testing::AssertionResult same_rect(const RECT& a, const RECT& b) {
    if (EqualRect(&a, &b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.left << "," << a.top << "," << a.right << "," << a.bottom
                                         << ") vs (" << b.left << "," << b.top << "," << b.right << "," << b.bottom
                                         << ")";
}

// Each test starts from an empty key and puts back the storage root that was set before it. The
// global registry pointer refers to a member here, so TearDown clears it before the fixture goes.
struct FormStorage : testing::Test {
    Win32Registry registry;
    std::string previous_root;

    void SetUp() override {
        fw::set_registry(&registry);
        registry.DeleteKey(RegistryRoot::CurrentUser, kRoot);
        previous_root = set_form_storage_root(kRoot);
    }
    void TearDown() override {
        registry.DeleteKey(RegistryRoot::CurrentUser, kRoot);
        set_form_storage_root(previous_root);
        fw::set_registry(nullptr);
    }
    // Creates the section key if needed. The assertion only leaves this helper, so a failure is
    // recorded but the calling test goes on.
    void store(const char* section, const char* name, const std::string& value) {
        auto key = registry.Open(RegistryRoot::CurrentUser, std::string(kRoot) + "\\" + section, true);
        ASSERT_NE(key, nullptr);
        key->WriteString(name, value);
    }
};

}  // namespace

TEST_F(FormStorage, ADetailsWindowOpensWhereTheLastOneClosedWithItsWordWrap) {
    RECT designed{};
    {
        // Nothing is stored yet and this form is never shown, so its rectangle is the designed
        // one.
        TFrmDetailHtm untouched;
        designed = normal_rect(untouched.hwnd());
    }
    auto first = std::make_unique<TFrmDetail>();
    first->show_form();
    MoveWindow(first->hwnd(), 50, 60, 320, 260, TRUE);
    first->ItpWordWrapClick();  // off
    const RECT closed_at = normal_rect(first->hwnd());
    // on_freed clears the pointer that owns the form, so a null pointer below proves that Esc led
    // to the release and not just to a hidden window.
    first->on_freed = [&](Form&) { first.reset(); };
    SendMessageW(first->EdtBody.hwnd(), WM_CHAR, 27, 0);  // Esc closes
    process_messages();
    ASSERT_EQ(first, nullptr);

    TFrmDetail second;
    EXPECT_TRUE(same_rect(normal_rect(second.hwnd()), closed_at));
    EXPECT_FALSE(second.EdtBody.word_wrap());
    EXPECT_FALSE(second.RxPopupMenu1.checked(second.ItpWordWrap));
    second.show_form();
    RECT shown{};
    // MoveWindow set the outer size and GetWindowRect returns the outer size, so 320 by 260 must
    // come back unchanged.
    GetWindowRect(second.hwnd(), &shown);
    EXPECT_EQ(shown.right - shown.left, 320);
    EXPECT_EQ(shown.bottom - shown.top, 260);

    // Each class keeps its own placement.
    TFrmDetailHtm html;
    EXPECT_TRUE(same_rect(normal_rect(html.hwnd()), designed));
}

TEST_F(FormStorage, TheMessagesWindowComesBackMaximisedAndInPlace) {
    RECT closed_at{};
    {
        TFrmSrvMsg2 window;
        window.Show();
        MoveWindow(window.hwnd(), 70, 40, 400, 300, TRUE);
        // Read before maximising: a maximised window keeps this rectangle as the place it returns
        // to, and that is what has to be stored.
        closed_at = normal_rect(window.hwnd());
        ShowWindow(window.hwnd(), SW_MAXIMIZE);
        window.close();
        EXPECT_FALSE(window.visible());
    }
    TFrmSrvMsg2 next;
    EXPECT_TRUE(same_rect(normal_rect(next.hwnd()), closed_at));
    next.Show();
    EXPECT_TRUE(IsZoomed(next.hwnd()));
}

TEST_F(FormStorage, StoredPlacementsThatCannotBeTrustedAreIgnoredOrClamped) {
    RECT designed{};
    {
        TFrmDetail untouched;
        designed = normal_rect(untouched.hwnd());
    }
    struct Case {
        const char* stored;
        RECT expected;  // left 0 and right 0: the designed place
    };
    const Case cases[] = {
        {"garbage", {}},
        {"10,20,300", {}},
        {"10,20,300,260,1,9", {}},
        {"10, 20,300,260,1", {}},
        {"300,260,10,20,1", {}},                  // no area
        {"10,20,300,260,2", {}},                  // no such state
        {"-30000,-30000,-29600,-29600,1", {}},    // on no monitor
        {"10,-5000,300,-4740,1", {}},             // the caption above every screen
        {"99999999999,20,300,260,1", {}},
        {"40,50,60,70,1", {40, 50, 240, 250}},    // below the form's minimum: clamped
        {"30,40,330,300,1", {30, 40, 330, 300}},  // good
    };
    // Each round overwrites the same value before it builds a form. Clamping keeps the top left
    // corner and enlarges the size: 40,50,60,70 is 20 by 20 and becomes 200 by 200, giving
    // 40,50,240,250.
    for (const Case& c : cases) {
        store("TFrmDetail", "Placement", c.stored);
        TFrmDetail form;
        const RECT expected = c.expected.right == 0 ? designed : c.expected;
        EXPECT_TRUE(same_rect(normal_rect(form.hwnd()), expected)) << c.stored;
    }
    // A value of another type and a word wrap that is no boolean are not used either.
    registry.DeleteKey(RegistryRoot::CurrentUser, std::string(kRoot) + "\\TFrmDetail");
    {
        auto key = registry.Open(RegistryRoot::CurrentUser, std::string(kRoot) + "\\TFrmDetail", true);
        ASSERT_NE(key, nullptr);
        // The placement is text elsewhere but an integer here, and the checked state is the text
        // 0. Had that 0 been used, the menu item would come back unchecked.
        key->WriteInteger("Placement", 5);
        key->WriteInteger("EdtBody.WordWrap", 7);
        key->WriteString("ItpWordWrap.Checked", "0");
    }
    TFrmDetail form;
    EXPECT_TRUE(same_rect(normal_rect(form.hwnd()), designed));
    EXPECT_TRUE(form.EdtBody.word_wrap());
    EXPECT_TRUE(form.RxPopupMenu1.checked(form.ItpWordWrap));
}

TEST(PlacementText, ReadsBackWhatIsWritten) {
    // The samples cover negative coordinates, the smallest area of 1 by 1, and both states of
    // maximized.
    for (const StoredPlacement& p : {StoredPlacement{{-1200, 10, -800, 400}, false},
                                     StoredPlacement{{0, 0, 1, 1}, true}}) {
        const std::string text = placement_text(p);
        auto back = read_placement_text(text);
        ASSERT_TRUE(back) << text;
        EXPECT_TRUE(EqualRect(&back->normal, &p.normal)) << text;
        EXPECT_EQ(back->maximized, p.maximized) << text;
    }
    // The round trip would also pass with another layout, so this pins it: left, top, right,
    // bottom, then 3 for a maximised window.
    EXPECT_EQ(placement_text(StoredPlacement{{1, 2, 3, 4}, true}), "1,2,3,4,3");
}
