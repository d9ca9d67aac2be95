#include "components/host_port.h"

#include "fw/text_forms.h"
#include "zyr/net.h"

namespace comp {

std::string CanonicalHostPort(std::string_view text) {
    const std::size_t colon = text.find(':');
    const std::string host(text.substr(0, colon));
    std::int32_t port = 0;
    if (colon != std::string_view::npos && !fw::TryStrToInt(text.substr(colon + 1), port)) port = 0;
    char name[1025];
    if (net_official_name(host.c_str(), name, sizeof name) != 0) return std::string(text);
    return std::string(name) + ":" + fw::IntToStr(port);
}

}  // namespace comp
