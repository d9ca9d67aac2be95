// Server addresses: the "host:port remark" text a user types or the program stores, read
// by one parser, and one canonical form, so the same server found under two names is
// listed once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace comp {

// A host and port: the part before the first colon, and the second colon-separated part
// as an integer (empty when that part is missing or no number: "srv", "srv:x", "srv::81").
struct HostPort {
    std::string Host;
    std::optional<std::int32_t> Port;
};
HostPort SplitHostPort(std::string_view text);

// A server text: its first blank-separated token (runs of blanks count as one, leading
// blanks are skipped) is the host and port; what follows that token, trimmed, is the remark.
struct ServerText {
    std::string Token;
    HostPort Address;
    std::string Remark;
};
ServerText ParseServerText(std::string_view text);
// The stored servers as the login dialogs list them: sorted without regard to the case
// of ASCII letters, equal names kept in their stored order.
void SortServerList(std::vector<std::string>& servers);

// The error a server text without a usable port gets.
std::string InvalidPortMessage(const ServerText& server);

// "host" or "host:port" as the host's official DNS name, ":" and the port in decimal
// (0 when there is none or it is no number); a dotted IPv4 host is looked up by address.
// The text comes back unchanged when the host cannot be resolved. Needs the socket
// layer started (net_startup). Blocks for the name look-up; never raises.
std::string CanonicalHostPort(std::string_view text);

}  // namespace comp
