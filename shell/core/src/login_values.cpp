/*
 * Carries the login values between the current user's registry, the fields and the connection
 * object. ReadStored fills the fields, and LoadLoginValues then turns the stored prefix into an
 * account type index. Ok splits the server text into the host and port that ApplyTo hands to the
 * connection, so it must succeed before ApplyTo is called.
 */
#include "shell/login_values.h"

#include <algorithm>
#include <cctype>

#include "components/reg.h"
#include "components/zyr_sck.h"
#include "fw/text_forms.h"
#include "shell/settings.h"

namespace shell {

namespace {
const auto kUserRoot = fw::RegistryRoot::CurrentUser;
const std::string kServersKey = std::string(kLoginKey) + "\\Servers";
}  // namespace

void LoginValues::ReadStored() {
    EdtName = comp::ReadRegString(kUserRoot, kLoginKey, "UserName");
    EdtServer = comp::ReadRegString(kUserRoot, kLoginKey, "Server");
    comp::LoadStringsFromRegistry(kUserRoot, kServersKey, "Name", Servers);
    FUserPrefix = comp::ReadRegString(kUserRoot, kLoginKey, "UserPrefix");
}

void LoginValues::WriteStored() const {
    comp::WriteRegString(kUserRoot, kLoginKey, "UserName", EdtName);
    comp::WriteRegString(kUserRoot, kLoginKey, "Server", EdtServer);
    comp::WriteRegString(kUserRoot, kLoginKey, "UserPrefix", FUserPrefix);
    comp::SaveStringsToRegistry(kUserRoot, kServersKey, "Name", Servers);
}

// The prefix is the lower-cased first letter of an account type, so the first type with that
// letter wins. With no match, EdtAccType keeps its value. AccTypeChange is the reverse step.
void LoginValues::LoadLoginValues() {
    for (std::size_t i = 0; i < AccTypes.size(); ++i) {
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(AccTypes[i][0])));
        if (FUserPrefix == std::string(1, letter)) {
            EdtAccType = static_cast<int>(i);
            return;
        }
    }
}

void LoginValues::AccTypeChange(int index) {
    if (index < 0 || index >= static_cast<int>(AccTypes.size())) return;
    EdtAccType = index;
    FUserPrefix = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(AccTypes[index][0]))));
}

void LoginValues::ServerExit() {
    if (EdtServer.empty()) return;
    const std::string text = EdtServer;
    // Removing the text before inserting it moves a known server to the front without a duplicate:
    // A, B, C with C chosen becomes C, A, B.
    Servers.erase(std::remove(Servers.begin(), Servers.end(), text), Servers.end());
    Servers.insert(Servers.begin(), text);
    EdtServer = text;
}

std::optional<std::string> LoginValues::Ok() {
    // What follows the first space is not part of the address: "host:5000 Main" gives host "host"
    // and port 5000.
    const std::string address = comp::GetToken(1, EdtServer, ' ');
    FServerHost = comp::GetToken(1, address, ':');
    std::int32_t port = 0;
    if (!fw::TryStrToInt(comp::GetToken(2, address, ':'), port)) return "Invalid port in address '" + address + "'.";
    FServerPort = port;
    ServerExit();
    return std::nullopt;
}

// "News" is the one table class changed here; the other classes asked for keep their order.
void LoginValues::ApplyTo(comp::TZYRSck& sck, bool news_enabled) const {
    std::vector<std::string> classes = sck.TableClasses();
    const bool asked = std::find(classes.begin(), classes.end(), "News") != classes.end();
    if (news_enabled && !asked) classes.push_back("News");
    if (!news_enabled) classes.erase(std::remove(classes.begin(), classes.end(), "News"), classes.end());
    sck.SetClasses(classes);
    sck.ServerAddress = FServerHost;
    sck.ServerPortNo = FServerPort;
    sck.UserPrefix = FUserPrefix;
    sck.UserName = EdtName;
    sck.Password = EdtPassword;
}

}  // namespace shell
