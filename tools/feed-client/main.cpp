// feed-client: a charting program's side of the local quote feed, for scripts: connects to
// the feed server, says MetaStock's handshake, subscribes to the symbols and counts the
// quote packets that come, until the server closes the connection or the time is up.
//   feed-client [--port N] [--seconds S] SYMBOL...
// Defaults: port 2189, 600 seconds. The connection is tried for up to 60 seconds (the
// server opens with its program). Prints one line per symbol and a total; exits 1 when
// no connection was made or the handshake was not answered.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "zyr/net.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kHandshakeLength = 264;
constexpr std::size_t kCommandLength = 64;
constexpr std::size_t kNameAt = 40;
constexpr std::uint32_t kStatusLength = 94;
constexpr std::uint32_t kLongestPacket = 65535;

std::uint32_t u32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + std::size_t(k)] = std::uint8_t(v >> (8 * k));
}

bool send_all(int socket, const Bytes& data) { return net_send(socket, 0, data.data(), int(data.size())) == int(data.size()); }

}  // namespace

int main(int argc, char** argv) {
    int port = 2189;
    double seconds = 600;
    std::vector<std::string> symbols;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--port" && k + 1 < argc) port = std::atoi(argv[++k]);
        else if (arg == "--seconds" && k + 1 < argc) seconds = std::atof(argv[++k]);
        else if (!arg.empty() && arg[0] != '-' && arg.size() < kCommandLength - 20) symbols.push_back(arg);
        else symbols.clear(), k = argc;
    }
    if (symbols.empty() || port <= 0 || port > 65535 || !(seconds > 0)) {
        std::fprintf(stderr, "usage: feed-client [--port N] [--seconds S] SYMBOL...\n");
        return 2;
    }
    if (net_startup() != 0) return 1;
    int socket = -1;
    const auto connect_until = Clock::now() + std::chrono::seconds(60);
    while ((socket = net_connect("127.0.0.1", std::uint16_t(port))) == -1 && Clock::now() < connect_until)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (socket == -1) {
        std::fprintf(stderr, "feed-client: no feed server on 127.0.0.1:%d\n", port);
        return 1;
    }
    net_set_timeouts(socket, 30000);
    Bytes hello(kHandshakeLength, 0);
    std::memcpy(hello.data(), "DBCQSHdr", 8);
    put32(hello, 16, kHandshakeLength);
    std::memcpy(hello.data() + 20, "MetaStock", 9);
    Bytes reply(kHandshakeLength);
    if (!send_all(socket, hello) || net_recv_all(socket, 30000, reply.data(), int(reply.size())) != int(reply.size())) {
        std::fprintf(stderr, "feed-client: the handshake was not answered\n");
        net_close(socket);
        return 1;
    }
    for (const std::string& symbol : symbols) {
        Bytes subscribe(kCommandLength, 0);
        subscribe[0] = 0xCD;
        subscribe[1] = 0xAB;
        put32(subscribe, 8, kCommandLength);
        std::memcpy(subscribe.data() + 20, symbol.data(), symbol.size());
        if (!send_all(socket, subscribe)) break;
    }
    std::printf("feed client: connected to 127.0.0.1:%d, following %zu symbols\n", port, symbols.size());
    std::fflush(stdout);

    // Packets carry their length at offset 8; a quote packet its symbol at 40.
    std::map<std::string, long> quotes;
    long status_packets = 0;
    Bytes buffer;
    std::uint8_t chunk[4096];
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    net_prepare_nowait(socket);
    bool open = true;
    while (open && Clock::now() < until) {
        ZYRPollEntry entry{socket, ZYR_NET_READABLE, 0};
        if (net_poll(&entry, 1, 200) < 0) break;
        const int n = net_recv_nowait(socket, chunk, int(sizeof chunk));
        if (n == -2) continue;
        if (n <= 0) break;  // closed by the server, or an error
        buffer.insert(buffer.end(), chunk, chunk + n);
        std::size_t at = 0;
        while (buffer.size() - at >= 12) {
            const std::uint32_t length = u32(buffer.data() + at + 8);
            if (length < 12 || length > kLongestPacket) {
                std::fprintf(stderr, "feed-client: a packet of length %u\n", length);
                open = false;
                break;
            }
            if (buffer.size() - at < length) break;
            const std::uint8_t* p = buffer.data() + at;
            if (length == kStatusLength) {
                ++status_packets;
            } else if (length > kNameAt) {
                const char* name = reinterpret_cast<const char*>(p + kNameAt);
                ++quotes[std::string(name, strnlen(name, length - kNameAt))];
            }
            at += length;
        }
        buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(at));
    }
    net_close(socket);
    long total = 0;
    for (const auto& [name, count] : quotes) {
        std::printf("feed client: %ld quotes of %s\n", count, name.c_str());
        total += count;
    }
    std::printf("feed client: %ld quotes received, %ld status packets\n", total, status_packets);
    return 0;
}
