/*
 * Takes server entries apart into host, port and remark, and sorts and canonicalises them.
 * ParseServerText cuts out the first blank-delimited token and hands it to SplitHostPort, which
 * CanonicalHostPort uses too, so both read a port the same way.
 */
#include "components/host_port.h"

#include <algorithm>

#include "fw/ascii_case.h"
#include "fw/text_forms.h"
#include "zyr/net.h"

namespace comp {

HostPort SplitHostPort(std::string_view text) {
    HostPort out;
    const std::size_t first = text.find(':');
    out.Host = std::string(text.substr(0, first));
    if (first == std::string_view::npos) return out;
    std::string_view port = text.substr(first + 1);
    // The port ends at a second colon, so "a:80:x" gives 80, while "a:x" leaves Port unset because
    // the text does not convert.
    port = port.substr(0, port.find(':'));
    std::int32_t value = 0;
    if (fw::TryStrToInt(port, value)) out.Port = value;
    return out;
}

ServerText ParseServerText(std::string_view text) {
    ServerText out;
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return out;
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    out.Token = std::string(text.substr(start, end - start));
    out.Address = SplitHostPort(out.Token);
    out.Remark = std::string(fw::Trim(text.substr(end)));
    return out;
}

void SortServerList(std::vector<std::string>& servers) {
    // Stable, so entries that differ only in ASCII case keep the order they came in.
    std::stable_sort(servers.begin(), servers.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return fw::AsciiLower(x) < fw::AsciiLower(y); });
    });
}

std::string InvalidPortMessage(const ServerText& server) {
    return "Invalid port in address '" + server.Token + "'.";
}

std::string CanonicalHostPort(std::string_view text) {
    const HostPort address = SplitHostPort(text);
    char name[1025];
    // A failed lookup returns the input unchanged. On success a port is written even if none was
    // given: "h" becomes the official name followed by ":0".
    if (net_official_name(address.Host.c_str(), name, sizeof name) != 0) return std::string(text);
    return std::string(name) + ":" + fw::IntToStr(address.Port.value_or(0));
}

}  // namespace comp
