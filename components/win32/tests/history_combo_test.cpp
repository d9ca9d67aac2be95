// The history combo box with the real registry, driven by the notifications the
// combo box sends its parent.
#include "components/win32/history_combo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fw/registry.h"
#include "fw/win32/form.h"
#include "fw/win32/registry.h"

using namespace comp::win32;
using namespace fw::win32;

namespace {

// Test programs run in parallel: this one keeps to its own key and removes it.
constexpr const char* kRoot = "Software\\DorvTests\\history_combo_test";

class HostForm : public Form {
public:
    HostForm() {
        FormSpec spec;
        spec.caption = "Keys";
        spec.width = 300;
        spec.height = 200;
        create_form(spec);
    }
    ~HostForm() override { destroy(); }
};

struct HistoryCombo : testing::Test {
    Win32Registry registry;
    HostForm host;
    TQelComboBox box;
    std::string path = std::string(kRoot) + "\\Keys";

    void SetUp() override {
        fw::set_registry(&registry);
        registry.DeleteKey(fw::RegistryRoot::CurrentUser, kRoot);
        box.create(host.hwnd(), 8, 8, 200, 150, 101);
        box.RegPath = path;
        box.SaveItems = true;
    }
    void TearDown() override {
        registry.DeleteKey(fw::RegistryRoot::CurrentUser, kRoot);
        fw::set_registry(nullptr);
    }

    void notify(WORD code) {
        SendMessageW(host.hwnd(), WM_COMMAND, MAKEWPARAM(101, code), reinterpret_cast<LPARAM>(box.hwnd()));
    }
    void enter(const std::string& text) {
        box.set_text(text);
        notify(CBN_KILLFOCUS);
    }
    // The stored values "0", "1", ... up to the first missing one.
    std::vector<std::string> stored() {
        std::vector<std::string> values;
        auto key = registry.Open(fw::RegistryRoot::CurrentUser, path, false);
        if (!key) return values;
        for (int i = 0;; ++i) {
            std::optional<std::string> v = key->ReadString(std::to_string(i));
            if (!v) break;
            values.push_back(*v);
        }
        return values;
    }
};

}  // namespace

TEST_F(HistoryCombo, KeepsTheNewestEntriesAndReadsThemBackAtTheDropDown) {
    // No key yet: the first drop-down shows nothing and keeps the typed text.
    box.set_text("typed");
    notify(CBN_DROPDOWN);
    EXPECT_EQ(box.count(), 0);
    EXPECT_EQ(box.text(), "typed");
    EXPECT_TRUE(stored().empty());

    std::vector<std::string> entered;
    for (int i = 1; i <= 12; ++i) {
        entered.push_back("KEY" + std::to_string(i));
        enter(entered.back());
    }
    EXPECT_EQ(box.count(), 12);
    std::vector<std::string> newest(entered.rbegin(), entered.rbegin() + 10);
    EXPECT_EQ(stored(), newest);
    box.set_text("KEY5");
    box.show_drop_down(true);
    box.show_drop_down(false);
    EXPECT_EQ(box.items(), newest);
    EXPECT_EQ(box.text(), "KEY5");
}

TEST_F(HistoryCombo, ListedTextsAndEmptyTextsAddNothing) {
    enter("alpha");
    enter("Beta");
    const std::vector<std::string> before{"Beta", "alpha"};
    for (const char* text : {"ALPHA", "beta", "alpha", ""}) {
        enter(text);
        EXPECT_EQ(box.items(), before) << '"' << text << '"';
        EXPECT_EQ(stored(), before) << '"' << text << '"';
    }
    // The stored history still reads back whole.
    notify(CBN_DROPDOWN);
    EXPECT_EQ(box.items(), before);
}

TEST_F(HistoryCombo, WithoutSavingTheRegistryIsLeftAlone) {
    enter("kept");
    box.SaveItems = false;
    enter("memory only");
    notify(CBN_DROPDOWN);
    EXPECT_EQ(box.items(), (std::vector<std::string>{"memory only", "kept"}));
    EXPECT_EQ(stored(), std::vector<std::string>{"kept"});

    // Saving an empty list keeps what is stored.
    box.SaveItems = true;
    box.clear_items();
    box.SaveToRegistry();
    EXPECT_EQ(stored(), std::vector<std::string>{"kept"});

    // AddNewEdits off: leaving adds nothing.
    box.AddNewEdits = false;
    enter("not added");
    EXPECT_EQ(box.count(), 0);
}
