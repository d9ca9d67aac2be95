/*
 * Runs the socket layer over real loopback connections and checks address parsing, full and
 * partial receives, time limits, error numbers and polling. The fixture starts the layer once for
 * the suite, and its helper builds a connected pair in a single thread. Descriptors live in Socket
 * wrappers, where -1 means none. Several tests depend on real elapsed time, so their margins
 * matter.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "zyr/errors.h"
#include "zyr/net.h"
#include "zyr_test_support.h"

namespace {
using zyr_test::Socket;

class Net : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(net_startup(), 0); }

    // A connected pair over the loopback interface.
    void connect_pair(Socket& client, Socket& server) {
        Socket listener(net_listen("127.0.0.1", 0, 4));
        ASSERT_NE(listener.s, -1);
        int port = net_local_port(listener.s);
        ASSERT_GT(port, 0);
        client.s = net_connect("127.0.0.1", uint16_t(port));
        ASSERT_NE(client.s, -1);
        server.s = net_accept(listener.s);
        ASSERT_NE(server.s, -1);
    }
};

uint8_t byte_at(uint32_t network_order, int k) {
    uint8_t bytes[4];
    // Copying the memory makes index 0 the first byte on the wire, whatever the host's byte order.
    memcpy(bytes, &network_order, 4);
    return bytes[k];
}
}  // namespace

TEST_F(Net, ResolvesDottedAddressesDirectly) {
    EXPECT_EQ(net_started(), 1);
    ZYRSockAddr address;
    ASSERT_EQ(net_resolve(&address, "127.0.0.1", 2189), 0);
    EXPECT_EQ(address.family, 2);
    EXPECT_EQ(byte_at(address.address, 0), 127);
    EXPECT_EQ(byte_at(address.address, 3), 1);
    uint8_t port[2];
    memcpy(port, &address.port, 2);
    // 2189 is 8 * 256 + 141, so the bytes must be 8 and then 141.
    EXPECT_EQ(port[0], 2189 >> 8);
    EXPECT_EQ(port[1], 2189 & 0xFF);
    // A name that cannot be found gives the socket layer's code, never a protocol code.
    int rc = net_resolve(&address, "no-such-host.invalid", 80);
    EXPECT_GT(rc, ZYR_SOCKET_ERROR_BASE);
}

TEST_F(Net, SubnetTexts) {
    struct Case {
        const char* text;
        const char* network;
        uint32_t mask;
    } cases[] = {
        {"10.1.2.3/8", "10.0.0.0", 0xFF000000u},
        {"10.1.2.3", "10.1.2.3", 0xFFFFFFFFu},
        {"10.1.2.3/0", "0.0.0.0", 0},
        {"192.168.7.9/24", "192.168.7.0", 0xFFFFFF00u},
    };
    for (const auto& c : cases) {
        // No case expects a mask of 1, so a mask left unset would show. The network is compared in
        // network order, but the mask is a plain host number.
        uint32_t mask = 1;
        uint32_t network = net_parse_subnet(c.text, &mask);
        ZYRSockAddr expected;
        ASSERT_EQ(net_resolve(&expected, c.network, 0), 0);
        EXPECT_EQ(network, expected.address) << c.text;
        EXPECT_EQ(mask, c.mask) << c.text;
    }
}

TEST_F(Net, ExactReceivesAndPeerClose) {
    Socket client, server;
    connect_pair(client, server);
    std::vector<uint8_t> block(300000);
    for (size_t k = 0; k < block.size(); ++k) block[k] = uint8_t(k * 31);
    // 300000 bytes may not fit in the socket buffers, so the send could block until the other end
    // reads; it therefore needs its own thread.
    std::thread sender([&] { EXPECT_EQ(net_send(client.s, 0, block.data(), int(block.size())), int(block.size())); });
    std::vector<uint8_t> got(block.size());
    EXPECT_EQ(net_recv_all(server.s, 60000, got.data(), int(got.size())), int(got.size()));
    sender.join();
    EXPECT_EQ(got, block);

    EXPECT_EQ(tcp_send(client.s, 60000, "abc", 3), 3);
    char small[16];
    // tcp_recv returns the 3 bytes that are there, although 16 were asked for; net_recv_all would
    // wait for the full count.
    EXPECT_EQ(tcp_recv(server.s, 60000, small, sizeof small), 3);

    net_close(client.s);
    // The descriptor is already closed, so the wrapper must no longer hold its number.
    client.s = -1;
    EXPECT_EQ(net_recv_all(server.s, 0, small, 4), -1);
    // A closed peer gives -1 here too, not the 0 that a plain recv returns.
    EXPECT_EQ(tcp_recv(server.s, 60000, small, sizeof small), -1);
}

// The receive limit holds for the receive that completes the bytes as well: bytes that
// come whole after it has passed are a failure, as a part of them would be.
TEST_F(Net, ReceiveCompletedPastItsLimitFails) {
    Socket client, server;
    connect_pair(client, server);
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2300));
        EXPECT_EQ(net_send(client.s, 0, "abcd", 4), 4);
    });
    char buffer[4];
    // T = 1000: one second at most.
    EXPECT_EQ(net_recv_all(server.s, 1000, buffer, 4), -1);
    // The thread uses client by reference, so it must end before the sockets go out of scope.
    late.join();
}

TEST_F(Net, TimeOutsAndRefusalsReportSocketNumbers) {
    EXPECT_EQ(net_set_timeouts(-1, 100), -1);
    Socket client, server;
    connect_pair(client, server);
    ASSERT_EQ(net_set_timeouts(server.s, 100), 0);
    char buffer[4];
    // With 0 as the limit of the call, the 100 set on the socket ends the wait.
    EXPECT_EQ(net_recv_all(server.s, 0, buffer, 4), -1);
    EXPECT_EQ(net_last_error(), ZYRSOCK_ETIMEDOUT);
    // Here silence is not an error: the wait gives 0, apart from the -1 of a failed receive.
    EXPECT_EQ(net_recv_wait(server.s, 50, buffer, 4), 0);

    // A port nobody listens on.
    int port;
    {
        // The inner scope closes the listener again, which leaves a port number that was free a
        // moment ago.
        Socket listener(net_listen("127.0.0.1", 0, 1));
        port = net_local_port(listener.s);
    }
    EXPECT_EQ(net_connect("127.0.0.1", uint16_t(port)), -1);
    EXPECT_EQ(net_last_error(), ZYRSOCK_ECONNREFUSED);
    EXPECT_EQ(tcp_connect("127.0.0.1", uint16_t(port)), -1);
}

TEST_F(Net, PollSkipsMissingSocketsAndFindsReadableOnes) {
    Socket client, server;
    connect_pair(client, server);
    ZYRPollEntry entries[3] = {{-1, ZYR_NET_READABLE, 0}, {server.s, ZYR_NET_READABLE, 0},
                               {client.s, ZYR_NET_WRITABLE, 0}};
    EXPECT_EQ(net_poll(entries, 3, 1000), 1);  // the client is writable, nothing to read
    EXPECT_EQ(entries[0].results, 0);
    EXPECT_EQ(entries[1].results, 0);
    EXPECT_EQ(entries[2].results, ZYR_NET_WRITABLE);
    ASSERT_EQ(net_send(client.s, 0, "x", 1), 1);
    // The client stays writable and would be counted as well; without its events the result 1 can
    // only mean the server.
    entries[2].events = 0;
    EXPECT_EQ(net_poll(entries, 3, 5000), 1);
    EXPECT_EQ(entries[1].results, ZYR_NET_READABLE);
    char c;
    EXPECT_EQ(net_recv_wait(server.s, 1000, &c, 1), 1);
    // The single byte has been read, so the server is no longer readable and the poll runs out.
    EXPECT_EQ(net_poll(entries, 3, 20), 0);
}
