// Server addresses in one canonical form, so the same server found under two names is
// listed once.
#pragma once

#include <string>
#include <string_view>

namespace comp {

// "host" or "host:port" as the host's official DNS name, ":" and the port in decimal
// (0 when there is none or it is no number); a dotted IPv4 host is looked up by address.
// The text comes back unchanged when the host cannot be resolved. Needs the socket
// layer started (net_startup). Blocks for the name look-up; never raises.
std::string CanonicalHostPort(std::string_view text);

}  // namespace comp
