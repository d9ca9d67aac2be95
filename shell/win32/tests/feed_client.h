// A charting program's side of Dorv.exe's local feed, and the registry and port helpers
// of the end-to-end tests that use it.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "program_driver.h"
#include "zyr/net.h"

namespace feed_client {

using program_driver::wait_for;
using Bytes = std::vector<std::uint8_t>;

// A port nobody listens on now.
inline std::uint16_t free_port() {
    const int s = net_listen("127.0.0.1", 0, 1);
    const int port = net_local_port(s);
    net_close(s);
    return std::uint16_t(port);
}

inline std::uint32_t u32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b.at(at)) | std::uint32_t(b.at(at + 1)) << 8 | std::uint32_t(b.at(at + 2)) << 16 |
           std::uint32_t(b.at(at + 3)) << 24;
}

inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + std::size_t(k)] = std::uint8_t(v >> (8 * k));
}

// A charting program's side of the local feed, on its own socket.
class FeedClient {
public:
    explicit FeedClient(std::uint16_t port) {
        // The feed server opens at the program's first activation.
        wait_for([&] { return (socket_ = net_connect("127.0.0.1", port)) != -1; }, 30000);
        if (socket_ != -1) net_prepare_nowait(socket_);
    }
    ~FeedClient() {
        if (socket_ != -1) net_close(socket_);
    }
    bool connected() const { return socket_ != -1; }
    void send(const Bytes& data) {
        std::size_t done = 0;
        wait_for([&] {
            const int n = net_send_nowait(socket_, data.data() + done, int(data.size() - done));
            if (n > 0) done += std::size_t(n);
            return done == data.size() || n == -1;
        });
    }
    Bytes receive(std::size_t n, DWORD ms = 20000) {
        Bytes got;
        std::vector<std::uint8_t> chunk(4096);
        wait_for(
            [&] {
                const int k = net_recv_nowait(socket_, chunk.data(), int(std::min(chunk.size(), n - got.size())));
                if (k > 0) got.insert(got.end(), chunk.begin(), chunk.begin() + k);
                return got.size() == n || k == 0 || k == -1;
            },
            ms);
        return got;
    }
    // One whole packet (its length is at offset 8); empty when none comes.
    Bytes packet(DWORD ms = 20000) {
        Bytes p = receive(12, ms);
        if (p.size() < 12) return {};
        const Bytes rest = receive(u32(p, 8) - 12, ms);
        p.insert(p.end(), rest.begin(), rest.end());
        return p;
    }
    // MetaStock's handshake, then a subscription (answered with the status packet).
    void start(const std::string& symbol) {
        Bytes hello(264, 0);
        std::memcpy(hello.data(), "DBCQSHdr", 8);
        put32(hello, 16, 264);
        std::memcpy(hello.data() + 20, "MetaStock", 9);
        send(hello);
        EXPECT_EQ(receive(264).size(), 264u);
        Bytes subscribe(64, 0);
        subscribe[0] = 0xCD;
        subscribe[1] = 0xAB;
        put32(subscribe, 8, 64);
        std::memcpy(subscribe.data() + 20, symbol.data(), symbol.size());
        send(subscribe);
        EXPECT_EQ(packet().size(), 94u);
    }

private:
    int socket_ = -1;
};

}  // namespace feed_client
