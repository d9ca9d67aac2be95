// The login dialog's values (the Win32 dialog TFrmILogin shows them): account type,
// user name, password and server, filled from the registry before the dialog shows and
// written back after it closes, whatever its result. Stored under HKEY_CURRENT_USER
// kLoginKey: UserName, Server ("host:port", optionally a blank and a remark),
// UserPrefix (the account letter) and the server history under Servers\0, 1, ... (value
// Name). The password lives in memory only: it is never written to the registry, a log
// line or a file.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace comp {
class TZYRSck;
}

namespace shell {

class LoginValues {
public:
    static constexpr std::array<const char*, 3> AccTypes{"Real", "Demo", "Contest"};

    // The dialog's fields.
    std::string FServerHost;
    std::string FUserPrefix;
    int FServerPort = 0;
    // The dialog's controls: the account type box's selection (-1 none), the user name,
    // the password, the server box's text and its list.
    int EdtAccType = -1;
    std::string EdtName, EdtPassword, EdtServer;
    std::vector<std::string> Servers;

    // Before the dialog shows: the stored user name, server text, server list and
    // account letter (missing values read as "").
    void ReadStored();
    // After the dialog closed (OK or Cancel): the user name, server text, account letter
    // and server list; never the password.
    void WriteStored() const;
    // Showing: selects the first account type whose first letter, lower-cased, is
    // FUserPrefix; none matching leaves the selection as it was.
    void LoadLoginValues();
    // The account type box changed to entry index.
    void AccTypeChange(int index);
    // Leaving the server box: its text moves to the top of the list.
    void ServerExit();
    // OK: nullopt when the dialog may close with OK (host and port taken from the text
    // before its first blank), else the error text to show ("Invalid port in address
    // 'h'.") while the dialog stays open.
    std::optional<std::string> Ok();
    // After OK: the connection takes the host, port, account letter, user name and
    // password, and asks for the "News" table exactly when news are enabled.
    void ApplyTo(comp::TZYRSck& sck, bool news_enabled) const;
};

}  // namespace shell
