// The login dialog with the real registry (under a key of this test's own), driven by
// window messages inside its modal loop.
#include "shell/win32/login_dialog.h"

#include <gtest/gtest.h>

#include "../../core/tests/prefixed_registry.h"
#include "../../core/tests/shell_test_support.h"
#include "components/reg.h"
#include "fw/win32/registry.h"
#include "fw/win32/wide.h"
#include "fw/testing/win32/in_process.h"
#include "fw/testing/win32/registry_values.h"
#include "shell/settings.h"

namespace {

using fw::testing::win32::choose;
using fw::testing::win32::click;
using fw::testing::win32::later;
using fw::testing::win32::toggle;
using fw::testing::win32::type;

using fw::RegistryRoot;

// Runs the login dialog twice on one object, over a stored user, server and server list, with
// steps queued by later acting inside each modal loop. The first showing is refused once for a bad
// port and then accepted, the second is cancelled. After each, the registry is checked for what
// was stored and searched for the password, which may stay in the dialog object but must not reach
// the registry.
constexpr const char* kRoot = "Software\\DorvTests\\login_dialog_test";
const std::string kServers = std::string(shell::kLoginKey) + "\\Servers";

class LoginDialog : public testing::Test {
protected:
    void SetUp() override {
        real.DeleteKey(RegistryRoot::CurrentUser, kRoot);
        fw::set_registry(&reg);
        const auto user = RegistryRoot::CurrentUser;
        comp::WriteRegString(user, shell::kLoginKey, "UserName", "john");
        comp::WriteRegString(user, shell::kLoginKey, "Server", "b:2 the office");
        comp::WriteRegString(user, shell::kLoginKey, "UserPrefix", "r");
        // Saved out of alphabetical order on purpose: the server box is expected to list a:1
        // first.
        comp::SaveStringsToRegistry(user, kServers, "Name", {"b:2 the office", "a:1"});
    }
    void TearDown() override {
        fw::set_registry(nullptr);
        real.DeleteKey(RegistryRoot::CurrentUser, kRoot);
    }
    std::optional<std::string> stored(const std::string& key, const char* name) {
        auto k = reg.Open(RegistryRoot::CurrentUser, key, false);
        return k ? k->ReadString(name) : std::nullopt;
    }
    // Reads everything below the test's key straight from the Windows registry, without reg, so a
    // password is found whatever key or value name it was stored under.
    std::vector<std::string> every_stored_value() {
        std::vector<std::string> out;
        fw::testing::win32::collect_values(HKEY_CURRENT_USER, fw::win32::widen(kRoot), out);
        return out;
    }

    fw::win32::Win32Registry real;
    shell_test::PrefixedRegistry reg{real, kRoot};
    shell_test::RecordingPresenter boxes;
};

TEST_F(LoginDialog, ABadPortKeepsItOpenAndOkStoresEverythingButThePassword) {
    shell::win32::TFrmILogin dialog;
    bool looked = false;
    later([&] {
        looked = true;
        EXPECT_EQ(dialog.text(), "Login");
        EXPECT_EQ(dialog.EdtName.text(), "john");
        EXPECT_EQ(dialog.EdtServer.text(), "b:2 the office");
        EXPECT_EQ(dialog.EdtServer.items(), (std::vector<std::string>{"a:1", "b:2 the office"}));
        EXPECT_EQ(dialog.EdtAccType.items(), (std::vector<std::string>{"Real", "Demo", "Contest"}));
        // The stored prefix "r" selects the first type, Real. Choosing index 1, Demo, turns it
        // into "d", which is both returned in Values and stored.
        EXPECT_EQ(dialog.EdtAccType.selected_index(), 0);
        EXPECT_TRUE(dialog.EdtPassword.focused());
        EXPECT_EQ(dialog.style() & WS_SYSMENU, 0);
        choose(dialog.EdtAccType, 1);
        type(dialog.EdtPassword, "Pa55word");
        // "h" has no port, so OK is refused and the same modal loop goes on to the second attempt.
        type(dialog.EdtServer, "h");
        click(dialog.BtnOk);
        EXPECT_TRUE(dialog.visible());
        EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Invalid port in address 'h'."}));
        type(dialog.EdtServer, "127.0.0.1:2000 remark");
        click(dialog.BtnOk);
    });
    EXPECT_EQ(dialog.RunLoginDialog(nullptr), fw::win32::ModalResult::Ok);
    ASSERT_TRUE(looked);
    EXPECT_EQ(dialog.Values.FServerHost, "127.0.0.1");
    EXPECT_EQ(dialog.Values.FServerPort, 2000);
    EXPECT_EQ(dialog.Values.FUserPrefix, "d");
    EXPECT_EQ(dialog.Values.EdtPassword, "Pa55word");
    EXPECT_TRUE(dialog.EdtName.enabled());
    EXPECT_EQ(stored(shell::kLoginKey, "UserName"), "john");
    EXPECT_EQ(stored(shell::kLoginKey, "Server"), "127.0.0.1:2000 remark");
    EXPECT_EQ(stored(shell::kLoginKey, "UserPrefix"), "d");
    // The server just used goes to the front and the others follow, so the list grows from two
    // entries to three.
    EXPECT_EQ(stored(kServers + "\\0", "Name"), "127.0.0.1:2000 remark");
    EXPECT_EQ(stored(kServers + "\\1", "Name"), "a:1");
    EXPECT_EQ(stored(kServers + "\\2", "Name"), "b:2 the office");
    // Searches within each value, so a password embedded in a longer text would be found too.
    for (const std::string& value : every_stored_value()) EXPECT_EQ(value.find("Pa55word"), std::string::npos);

    // The next showing keeps the password typed in this run; Cancel still stores.
    later([&] {
        EXPECT_EQ(dialog.EdtPassword.text(), "Pa55word");
        EXPECT_EQ(dialog.EdtAccType.selected_index(), 1);
        type(dialog.EdtName, "mary");
        click(dialog.BtnCancel);
    });
    EXPECT_EQ(dialog.RunLoginDialog(nullptr), fw::win32::ModalResult::Cancel);
    EXPECT_EQ(stored(shell::kLoginKey, "UserName"), "mary");
    // Checked again because Cancel also writes to the registry, this time with the password
    // already filled in.
    for (const std::string& value : every_stored_value()) EXPECT_EQ(value.find("Pa55word"), std::string::npos);
}

}  // namespace
