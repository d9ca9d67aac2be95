// The login dialogs with the real registry and a login against the in-process test
// server, driven by messages and clicks.
#include "components/win32/login_forms.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/reg.h"
#include "components/zyr_app.h"
#include "fw/main_thread.h"
#include "fw/testing/win32/registry_values.h"
#include "fw/registry.h"
#include "fw/win32/app.h"
#include "fw/win32/registry.h"
#include "fw/win32/wide.h"
#include "../../tests/scripted_prompts.h"
#include "zyrtest/test_server.h"

using namespace comp::win32;
using fw::RegistryRoot;

namespace {

// Test programs run in parallel: this one keeps to its own key and removes it.
constexpr const char* kRoot = "Software\\DorvTests\\login_forms_test";
// Made of the AppRegEntry and SocketRegEntry values given in SetUp plus \Login, so a change to
// either there has to be repeated here.
const std::string kLoginKey = std::string(kRoot) + "\\Main\\Login";

// Scripted boxes, real login dialogs.
class DialogPrompts : public comp::ScriptedPrompts {
public:
    // Only the login form is real. Message boxes stay scripted and are recorded in messages, so
    // the tests can read their text and icon without a box to answer.
    std::shared_ptr<comp::TZYRLoginForm> CreateLoginForm(comp::TZYRSck& socket, bool withAccountType) override {
        return TFrmLogin::Make(socket, withAccountType);
    }
};

using fw::testing::win32::collect_values;

// Owns the application and one connection on a private queue and registry key. Tests open the
// dialog, act on its controls and pump until the effect shows.
struct LoginDialog : testing::Test {
    fw::MainThreadQueue queue;
    fw::win32::Win32Registry registry;
    DialogPrompts prompts;
    std::unique_ptr<comp::TZYRApplication> app;
    std::unique_ptr<comp::TZYRSck> sck;
    std::vector<bool> logouts;

    void SetUp() override {
        fw::set_main_thread_queue(&queue);
        fw::set_registry(&registry);
        // An earlier run that was stopped halfway may have left values, which would fill the
        // dialog.
        registry.DeleteKey(RegistryRoot::CurrentUser, kRoot);
        app = std::make_unique<comp::TZYRApplication>(queue);
        app->SetPrompts(&prompts);
        app->AppRegEntry = kRoot;
        sck = std::make_unique<comp::TZYRSck>(queue);
        sck->RegisterInApplication(app.get());
        sck->SocketRegEntry = "\\Main";
        sck->SleepTimeout = 10;
        sck->PacketLogFile = "login_forms_test.packet.log";
        // Records the ok flag of each logout, so a test can check both how often the program was
        // told and with what result.
        sck->AfterLogout = [this](comp::TZYRApplication*, comp::TZYRSck*, comp::TZYRTableDef*, int, bool ok) {
            logouts.push_back(ok);
        };
    }
    // The connection goes before the application it is registered in. Pumping between the two lets
    // released windows finish while the queue still exists, and the global pointers are cleared
    // last because they refer to members.
    void TearDown() override {
        sck.reset();
        pump_for(std::chrono::milliseconds(50));  // released windows go
        app.reset();
        registry.DeleteKey(RegistryRoot::CurrentUser, kRoot);
        fw::set_registry(nullptr);
        fw::set_main_thread_queue(nullptr);
    }

    // The dialog belongs to sck->LoginForm, so the reference is good only while something still
    // holds that shared pointer.
    TFrmLogin& open_dialog() {
        sck->Login(true);
        auto* form = dynamic_cast<TFrmLogin*>(sck->LoginForm.get());
        EXPECT_NE(form, nullptr);
        return *form;
    }
    // Serves window messages and the main thread queue in turn, since a login needs both. The
    // condition is tested before the clock, so one that already holds returns true without
    // pumping, and false means the limit ran out.
    bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            fw::win32::process_messages();
            queue.pump_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    void pump_for(std::chrono::milliseconds time) {
        // The condition never holds, so this pumps for the whole time and the false result means
        // nothing.
        pump_until([] { return false; }, time);
    }
    // Opens without creating the key. A missing key and a missing value both give nullopt, while a
    // stored empty text does not.
    std::optional<std::string> stored(const std::string& key, const std::string& name) {
        auto k = registry.Open(RegistryRoot::CurrentUser, key, false);
        return k ? k->ReadString(name) : std::nullopt;
    }
};

}  // namespace

TEST_F(LoginDialog, OkLogsInAndKeepsEverythingButThePassword) {
    zyrtest::TestServer server;
    zyrtest::Options options;
    options.users["trader"] = "s3cret";
    std::string error;
    ASSERT_EQ(server.start(options, &error), 0) << error;

    sck->UserName = "trader";
    TFrmLogin& form = open_dialog();
    EXPECT_TRUE(form.Visible());
    EXPECT_EQ(form.client_width(), 242);
    EXPECT_EQ(form.client_height(), 117);
    EXPECT_EQ(form.style() & WS_SYSMENU, 0);
    EXPECT_NE(form.ex_style() & WS_EX_TOPMOST, 0);
    EXPECT_EQ(form.EdtName.text(), "trader");
    EXPECT_EQ(form.EdtServer.text(), "");
    EXPECT_EQ(form.EdtPassword.send(EM_GETPASSWORDCHAR), L'*');

    const std::string server_text = "127.0.0.1:" + std::to_string(server.port()) + " backup";
    form.EdtPassword.set_text("s3cret");
    form.EdtServer.set_text(server_text);
    form.BtnOk.click();
    EXPECT_FALSE(form.BtnOk.enabled());  // while the login runs
    // State 3 alone is not enough: the dialog must have closed as well before the stored values
    // are read.
    ASSERT_TRUE(pump_until([&] { return sck->State == 3 && !sck->LoginFormVisible(); }));
    EXPECT_EQ(sck->ServerAddress, "127.0.0.1");
    EXPECT_EQ(sck->ServerPortNo, server.port());
    EXPECT_EQ(sck->ServerRemark, "backup");
    EXPECT_EQ(sck->Password, "s3cret");

    EXPECT_EQ(stored(kLoginKey, "Server"), server_text);
    EXPECT_EQ(stored(kLoginKey, "UserName"), "trader");
    EXPECT_EQ(stored(kLoginKey + "\\Servers\\0", "Name"), server_text);
    std::vector<std::string> values;
    collect_values(HKEY_CURRENT_USER, fw::win32::widen(kRoot), values);
    // Without this check an empty list would let the search for the password pass with nothing
    // searched.
    EXPECT_FALSE(values.empty());
    for (const std::string& v : values) EXPECT_EQ(v.find("s3cret"), std::string::npos) << v;
    sck->Logout(false, false, true, true);
    server.stop();
}

TEST_F(LoginDialog, AServerWithoutAPortIsRefusedBeforeAnyConnection) {
    TFrmLogin& form = open_dialog();
    form.EdtName.set_text("trader");
    // No port at all, a port that is no number, and a port cut off by the space after the colon.
    for (const char* server : {"srv", "srv:port", "srv: 8000"}) {
        prompts.messages.clear();
        form.EdtServer.set_text(server);
        form.BtnOk.click();
        ASSERT_EQ(prompts.messages.size(), 1u) << server;
        // Only the part before the first space is named: for srv: 8000 the message says 'srv:'.
        EXPECT_EQ(prompts.messages[0].text,
                  "Invalid port in address '" + comp::GetToken(1, server, ' ') + "'.");
        EXPECT_EQ(prompts.messages[0].icon, fw::MessageIcon::Error);
        EXPECT_TRUE(form.BtnOk.enabled());
        // A refused address must not enter the list of servers, and further down the typed user
        // name must not be stored either.
        EXPECT_EQ(form.EdtServer.count(), 0);
    }
    EXPECT_EQ(sck->State, 0);
    EXPECT_FALSE(stored(kLoginKey, "UserName"));
}

// OK pressed as a user does, on a text the login refuses (a port part that is empty, a
// server parameter that does not convert): the box appears and the dialog stays usable.
TEST_F(LoginDialog, OkOnATextTheLoginRefusesShowsTheMessageAndKeepsTheDialogUsable) {
    TFrmLogin& form = open_dialog();
    form.EdtName.set_text("trader");
    form.EdtPassword.set_text("s3cret");
    struct Case {
        const char* server;
        const char* message;
    } cases[] = {
        {"127.0.0.1::81", "Invalid port in address '127.0.0.1::81'."},
        {"127.0.0.1:81 /A:x", "'x' is not a valid integer value."},
    };
    for (const Case& c : cases) {
        prompts.messages.clear();
        form.EdtServer.set_text(c.server);
        // BM_CLICK goes through the button's window procedure and the WM_COMMAND to its parent,
        // the same way as a mouse click.
        SendMessageW(form.BtnOk.hwnd(), BM_CLICK, 0, 0);
        pump_for(std::chrono::milliseconds(100));
        ASSERT_EQ(prompts.messages.size(), 1u) << c.server;
        EXPECT_EQ(prompts.messages[0].text, c.message);
        EXPECT_EQ(prompts.messages[0].icon, fw::MessageIcon::Error);
        EXPECT_TRUE(form.Visible());
        // A running login disables OK, so a refusal has to leave these controls enabled or the
        // user could not correct the text.
        for (fw::win32::Window* w : std::initializer_list<fw::win32::Window*>{&form.BtnOk, &form.EdtName,
                                                                               &form.EdtPassword, &form.EdtServer})
            EXPECT_TRUE(w->enabled()) << c.server;
        EXPECT_EQ(sck->State, 0);
        EXPECT_EQ(sck->SockStruct, nullptr);
    }
}

TEST_F(LoginDialog, StoredValuesFillItAndCancelGivesUpWithoutTouchingTheConnection) {
    comp::WriteRegString(RegistryRoot::CurrentUser, kLoginKey, "Server", "b:2");
    comp::WriteRegString(RegistryRoot::CurrentUser, kLoginKey, "UserName", "stored");
    // Stored with zeta first on purpose: the dialog is expected to list them in alphabetical
    // order.
    comp::SaveStringsToRegistry(RegistryRoot::CurrentUser, kLoginKey + "\\Servers", "Name", {"zeta:1", "Alpha:3"});

    TFrmLogin& form = open_dialog();
    EXPECT_EQ(form.EdtName.text(), "stored");
    EXPECT_EQ(form.EdtServer.text(), "b:2");
    EXPECT_EQ(form.EdtServer.items(), (std::vector<std::string>{"Alpha:3", "zeta:1"}));
    // Leaving the box moves a listed server to the top once.
    form.EdtServer.set_text("ZETA:1");
    // Called directly in place of a focus change. ZETA:1 matches zeta:1 without regard to case, so
    // the old entry is replaced by the new spelling and the list stays at two.
    form.EdtServerExit();
    EXPECT_EQ(form.EdtServer.items(), (std::vector<std::string>{"ZETA:1", "Alpha:3"}));
    form.EdtPassword.set_text("typed secret");

    // Esc is the cancel button: no login runs, so the program hears of it.
    PostMessageW(form.EdtPassword.hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
    // The key was posted, not sent, so it is handled only once the loop takes it from the queue.
    ASSERT_TRUE(pump_until([&] { return !form.Visible(); }));
    EXPECT_EQ(logouts, std::vector<bool>{false});
    EXPECT_EQ(sck->State, 0);
    EXPECT_EQ(sck->Password, "");
    // Cancel still saves the server list in its new order, and the missing third entry shows that
    // no duplicate was written.
    EXPECT_EQ(stored(kLoginKey + "\\Servers\\0", "Name"), "ZETA:1");
    EXPECT_EQ(stored(kLoginKey + "\\Servers\\1", "Name"), "Alpha:3");
    EXPECT_FALSE(stored(kLoginKey + "\\Servers\\2", "Name"));

    // The next Login(true) makes a fresh dialog.
    TFrmLogin& next = open_dialog();
    EXPECT_NE(&next, &form);
    // The typed server was saved by the cancel as well, so it replaces the stored b:2.
    EXPECT_EQ(next.EdtServer.text(), "ZETA:1");
}

TEST_F(LoginDialog, AccountTypesFollowTheConnectionAndTheStoredPrefix) {
    struct Case {
        comp::TAccType show;
        const char* stored_prefix;  // null: none stored
        std::vector<std::string> items;
        int selected;
    };
    // The index depends on which items are shown: the empty prefix selects Old at 3 in the first
    // case, while "a" selects Admin at 3 in the fourth because Admin comes before Old. "o" matches
    // no item and gives -1.
    const Case cases[] = {
        {comp::atRDCO, "", {"Real", "Demo", "Contest", "Old"}, 3},
        {comp::atRDC, "o", {"Real", "Demo", "Contest"}, -1},
        {comp::atRDC, "d", {"Real", "Demo", "Contest"}, 1},
        {comp::atRDCOA, "a", {"Real", "Demo", "Contest", "Admin", "Old"}, 3},
        {comp::atRDCA, nullptr, {"Real", "Demo", "Contest", "Admin"}, -1},
    };
    for (const Case& c : cases) {
        registry.DeleteKey(RegistryRoot::CurrentUser, kRoot);
        // A null pointer writes no value, whereas the empty string is written as a value of its
        // own.
        if (c.stored_prefix) {
            auto key = registry.Open(RegistryRoot::CurrentUser, kLoginKey, true);
            key->WriteString("UserPrefix", c.stored_prefix);
        }
        sck->ShowAccType = c.show;
        // Opening the dialog loads the stored prefix into the connection, so the one from the
        // previous case has to go first.
        sck->UserPrefix.clear();
        auto* form = dynamic_cast<TFrmLogin2*>(&open_dialog());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->client_height(), 139);
        EXPECT_EQ(form->EdtAccType.items(), c.items) << c.show;
        EXPECT_EQ(form->EdtAccType.selected_index(), c.selected) << c.show;
        form->BtnCancel.click();
        // Dropping the form makes the next Login(true) build one that fits the new account types.
        sck->LoginForm.reset();
    }

    // Choosing Old gives the empty prefix, and saving deletes the stored one.
    comp::WriteRegString(RegistryRoot::CurrentUser, kLoginKey, "UserPrefix", "d");
    sck->ShowAccType = comp::atRDCO;
    sck->UserPrefix.clear();
    auto& form = dynamic_cast<TFrmLogin2&>(open_dialog());
    EXPECT_EQ(sck->UserPrefix, "d");
    form.EdtAccType.select(3);
    // Windows sends no CBN_SELCHANGE when a program changes the selection, so the test sends the
    // notification a user's choice would cause.
    SendMessageW(GetParent(form.EdtAccType.hwnd()), WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(form.EdtAccType.hwnd()));
    EXPECT_EQ(sck->UserPrefix, "");
    form.BtnCancel.click();
    EXPECT_FALSE(stored(kLoginKey, "UserPrefix"));
}
