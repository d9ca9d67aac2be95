/*
 * Applies the program's start switches one after another, in the order given, to the socket's
 * login data, the switch settings and the log. User name and server are also stored in the current
 * user's registry, from where a later "/g" can fetch them. Order matters: "/g" fills only what is
 * still empty, while a "/u:" or "/s:" after it overrides. Arguments that start with neither "/"
 * nor "-" and unknown switches are passed over without a message.
 */
#include "shell/command_line.h"

#include <cctype>

#include "components/reg.h"
#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "fw/text_forms.h"
#include "shell/settings.h"

namespace shell {

namespace {

std::string lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 can be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void write_login(const char* name, const std::string& value) {
    comp::WriteRegString(fw::RegistryRoot::CurrentUser, kLoginKey, name, value);
}

std::string read_login(const char* name) {
    return comp::ReadRegString(fw::RegistryRoot::CurrentUser, kLoginKey, name);
}

}  // namespace

void ParseCommandLine(const std::vector<std::string>& args, comp::TZYRSck& sck, CommandLineSwitches& switches,
                      ProgramLog& log) {
    auto write_log = [&](const std::string& line) { log.Log(line); };
    for (const std::string& arg : args) {
        if (arg.empty() || (arg[0] != '/' && arg[0] != '-')) continue;
        const std::string rest = arg.substr(1);
        // Switches are recognised in lower case, but the value is cut from the original text.
        // "/P:Ab" therefore has the head "p:" and the value "Ab". "/u" and "/u:" are different
        // switches, one matched as a whole word and the other by its first two characters.
        const std::string word = lower(rest);
        const std::string head = word.substr(0, 2);
        const std::string value = rest.size() > 2 ? rest.substr(2) : std::string();
        if (head == "u:") {
            // Nothing after the colon changes nothing.
            if (value.empty()) continue;
            // The first character is the prefix and the rest the name: "/u:Xjoe" gives "X" and
            // "joe". Only the name is stored.
            sck.UserPrefix = value.substr(0, 1);
            sck.UserName = value.substr(1);
            write_login("UserName", sck.UserName);
        } else if (head == "p:") {
            // Kept in the socket only; unlike name and server it is not written to the registry
            // here.
            sck.Password = value;
        } else if (head == "s:") {
            sck.SetServerName(value);
            write_login("Server", value);
        } else if (word == "g") {
            if (sck.UserName.empty()) sck.UserName = read_login("UserName");
            if (sck.ServerAddress.empty()) {
                // The login dialog stores the server with an optional remark after a blank.
                const std::string server = comp::GetToken(1, read_login("Server"), ' ');
                if (!server.empty()) sck.SetServerName(server);
            }
            switches.ArmFirstPass = true;
        } else if (head == "f:") {
            switches.OutFileName = value;
            write_log("Output file sets to " + value);
        } else if (head == "b:") {
            std::int32_t size = 0;
            // Text that is no number selects the default size, while a number out of range leaves
            // the present one. With 500 in force, "/b:abc" gives kDefaultBlockSize and "/b:0"
            // stays at 500.
            if (!fw::TryStrToInt(value, size)) {
                switches.BlockSize = kDefaultBlockSize;
            } else if (size < 1 || size > kMaxBlockSize) {
                // Requests carry the size as a 16-bit count: 0 would download nothing and a
                // larger one would wrap, so the size in force stays.
                write_log("Block size " + value + " refused: it must be 1 to " + std::to_string(kMaxBlockSize) +
                          "; it stays " + std::to_string(switches.BlockSize) + ".");
            } else {
                switches.BlockSize = size;
                write_log("Block size sets to " + value);
            }
        } else if (word == "v") {
            switches.PeriodMinimum = 0;
        } else if (word == "d") {
            switches.DdeEnabled = true;
            write_log("DDE enabled.");
        } else if (word == "t") {
            write_log("Time checking disabled.");
        } else if (word == "u") {
            // At once: this line and those of the switches after it go to the file too.
            if (comp::TZYRApplication* app = sck.ZYRApp()) app->LogToFile = true;
            write_log("Log file enabled.");
        } else if (word == "x") {
            switches.CloseAfterPass = true;
        }
    }
}

}  // namespace shell
