/*
 * Checks the values behind the login box on their way from typed text to the registry and the
 * connection. Ok() splits EdtServer into FServerHost and FServerPort, so it has to succeed before
 * ApplyTo hands them to the socket component. ReadStored and WriteStored carry the remaining
 * values and the server history through the test's ScopedRegistry.
 */
#include "shell/login_values.h"

#include <gtest/gtest.h>

#include "components/zyr_sck.h"
#include "fw/main_thread.h"
#include "shell/settings.h"
#include "shell_test_support.h"

namespace {

// The history sits below this key in subkeys numbered from 0, the newest first, with the server
// text in the value "Name".
const std::string kServers = std::string(shell::kLoginKey) + "\\Servers";

TEST(LoginValues, OkTakesHostAndPortBeforeTheFirstBlank) {
    struct Case {
        const char* text;
        const char* host;
        int port;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"h:2000 remark", "h", 2000, std::nullopt},
        {"  10.0.0.1:81", "10.0.0.1", 81, std::nullopt},
        {"h", "h", 0, "Invalid port in address 'h'."},
        {"h:abc rest", "h", 0, "Invalid port in address 'h:abc'."},
        {"", "", 0, "Invalid port in address ''."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        shell::LoginValues v;
        v.EdtServer = c.text;
        EXPECT_EQ(v.Ok(), c.error);
        EXPECT_EQ(v.FServerHost, c.host);
        EXPECT_EQ(v.FServerPort, c.port);
        // An accepted text goes to the top of the history.
        EXPECT_EQ(v.Servers.size(), c.error ? 0u : 1u);
    }
}

// AccTypeChange turns an index into its letter (1 gives "d"); LoadLoginValues goes the other way
// ("c" gives 2).
TEST(LoginValues, AccountTypesAndTheirLetters) {
    shell::LoginValues v;
    v.AccTypeChange(1);
    EXPECT_EQ(v.FUserPrefix, "d");
    v.FUserPrefix = "c";
    v.LoadLoginValues();
    EXPECT_EQ(v.EdtAccType, 2);
    v.FUserPrefix = "x";  // matches none: the selection stays
    v.LoadLoginValues();
    EXPECT_EQ(v.EdtAccType, 2);
}

TEST(LoginValues, StoredValuesAndHistoryButNeverThePassword) {
    shell_test::ScopedRegistry reg;
    reg.Write(shell::kLoginKey, "UserName", "john");
    reg.Write(shell::kLoginKey, "Server", "b:2 two");
    reg.Write(shell::kLoginKey, "UserPrefix", "r");
    reg.Write(kServers + "\\0", "Name", "b:2 two");
    reg.Write(kServers + "\\1", "Name", "a:1");
    shell::LoginValues v;
    v.ReadStored();
    EXPECT_EQ(v.EdtName, "john");
    EXPECT_EQ(v.EdtServer, "b:2 two");
    EXPECT_EQ(v.FUserPrefix, "r");
    EXPECT_EQ(v.Servers, (std::vector<std::string>{"b:2 two", "a:1"}));

    // The user types a new server, leaves the box, then cancels: everything but the
    // password is stored all the same.
    v.EdtPassword = "Pa55word";
    v.EdtServer = "c:3";
    // Leaving the box puts its text on top of the history. "c:3" is added above the two stored
    // entries; "a:1" is already listed, so it moves up instead of appearing twice, which gives
    // a:1, c:3, b:2 two.
    v.ServerExit();
    v.EdtServer = "a:1";
    v.ServerExit();
    v.AccTypeChange(1);
    // An empty name does not keep the old one: "john" is gone from the registry after WriteStored.
    v.EdtName = "";
    v.WriteStored();
    EXPECT_EQ(reg.Read(shell::kLoginKey, "UserName"), std::nullopt);
    EXPECT_EQ(reg.Read(shell::kLoginKey, "Server"), "a:1");
    EXPECT_EQ(reg.Read(shell::kLoginKey, "UserPrefix"), "d");
    shell::LoginValues back;
    back.ReadStored();
    EXPECT_EQ(back.Servers, (std::vector<std::string>{"a:1", "c:3", "b:2 two"}));
    // Goes through the recorded writes, not just the final values, so a password written and later
    // replaced would be found too.
    for (const auto& w : reg.store.writes) EXPECT_EQ(w.value.find("Pa55word"), std::string::npos) << w.name;
}

TEST(LoginValues, OkGivesTheConnectionItsValuesAndTheNewsTableFollowsTheOption) {
    fw::MainThreadQueue queue;
    comp::TZYRSck sck(queue);
    shell::LoginValues v;
    v.EdtServer = "quotes.example:2000 main";
    ASSERT_EQ(v.Ok(), std::nullopt);
    v.FUserPrefix = "d";
    v.EdtName = "trader";
    v.EdtPassword = "s3cret";
    // "News" is there at first, so the first ApplyTo has to remove it. Turning it on appends it at
    // the end, and a second call must not add it again.
    sck.SetClasses({"ItemsBars", "News", "Snap"});
    v.ApplyTo(sck, false);
    EXPECT_EQ(sck.TableClasses(), (std::vector<std::string>{"ItemsBars", "Snap"}));
    EXPECT_EQ(sck.ServerAddress, "quotes.example");
    EXPECT_EQ(sck.ServerPortNo, 2000);
    EXPECT_EQ(sck.UserPrefix, "d");
    EXPECT_EQ(sck.UserName, "trader");
    EXPECT_EQ(sck.Password, "s3cret");
    v.ApplyTo(sck, true);
    v.ApplyTo(sck, true);
    EXPECT_EQ(sck.TableClasses(), (std::vector<std::string>{"ItemsBars", "Snap", "News"})) << "asked for once";
}

}  // namespace
