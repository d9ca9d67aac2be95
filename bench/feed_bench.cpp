// Quote packets per second from the feed server's SendDataToMS to 50 subscribed clients
// over 127.0.0.1, with one more subscribed client that never reads, beside the same
// packets sent by a plain loop of non-blocking sends to 50 sockets, in one run. One
// reader thread drains the 50 reading clients in both runs.
// Usage: bench-feed [quotes, default 20000]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_result.h"
#include "outputs/feed_packets.h"
#include "outputs/feed_server.h"
#include "zyr/net.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kClients = 50;
// Packets per client in flight before the sender waits for the readers.
constexpr long long kWindow = 2000;

// State shared by the bench thread and the one reader thread. The socket list is filled before the
// thread starts and left alone until it is joined, so it needs no lock; the two atomics are the
// only fields used from both sides while it runs. One byte counter covers all sockets, so a sender
// sees a total and not which client lags.
struct Readers {
    std::vector<int> sockets;
    std::atomic<long long> bytes{0};
    std::atomic<bool> stop{false};

    // The 5 ms poll limit bounds how long a raised stop goes unseen when no data comes. A timeout
    // or poll error starts another turn, and a receive of zero or less adds nothing to the count.
    void Run() {
        std::vector<std::uint8_t> buffer(1 << 16);
        std::vector<ZYRPollEntry> entries;
        while (!stop.load()) {
            entries.clear();
            for (int s : sockets) entries.push_back({s, ZYR_NET_READABLE, 0});
            if (net_poll(entries.data(), int(entries.size()), 5) <= 0) continue;
            for (auto& e : entries) {
                if (!e.results) continue;
                const int got = net_recv_nowait(e.socket, buffer.data(), int(buffer.size()));
                if (got > 0) bytes += got;
            }
        }
    }
};

// Failure ends the whole bench, since the totals both runs wait for assume exactly kClients
// readers.
int connect_reader(int port) {
    const int s = net_connect("127.0.0.1", std::uint16_t(port));
    if (s == -1) {
        std::fprintf(stderr, "no connection\n");
        std::exit(1);
    }
    net_prepare_nowait(s);
    return s;
}

// Sends bytes to a client socket that the bench's own server side reads, blocking.
void send_all(int s, const outputs::Bytes& b) {
    if (net_send(s, 0, b.data(), int(b.size())) != int(b.size())) std::exit(1);
}

// A zero-filled 64-byte packet that carries its own size in byte 8. The name is copied to offset
// 20 without a length check, so it must be at most 43 characters to keep a zero after it.
outputs::Bytes command(const char* name) {
    outputs::Bytes b(64, 0);
    b[0] = 0xCD;
    b[1] = 0xAB;
    b[8] = 64;
    std::memcpy(b.data() + 20, name, std::strlen(name));
    return b;
}

// The size 264 is stored low byte first: 264 = 1 * 256 + 8, so byte 16 is 8 and byte 17 is 1. The
// id starts at offset 20 and has 244 bytes of room.
outputs::Bytes handshake(const char* id) {
    outputs::Bytes b(264, 0);
    std::memcpy(b.data(), "DBCQSHdr", 8);
    b[16] = 264 & 0xFF;
    b[17] = 264 >> 8;
    std::memcpy(b.data() + 20, id, std::strlen(id));
    return b;
}

fw::DateTime quote_time() { return fw::EncodeDate(2005, 3, 4) + fw::EncodeTime(10, 0, 0); }

// This thread drives the server through Poll and SendDataToMS while the reader thread drains the
// sockets. The time returned runs from the first quote until the readers have the last byte, so it
// covers delivery and not just queueing.
double feed_server_run(long long quotes, std::size_t& packet_size, bool& stalled_dropped) {
    outputs::TMSServerSocket server;
    if (!server.Open("127.0.0.1", 0)) std::exit(1);
    Readers readers;
    outputs::Bytes hello = handshake("MetaStock bench");
    const outputs::Bytes subscribe = command("EURUSD");
    // Handshake and subscription go out in one send of 264 + 64 = 328 bytes, so no client has to
    // wait for a reply in between.
    hello.insert(hello.end(), subscribe.begin(), subscribe.end());
    for (int k = 0; k < kClients; ++k) {
        readers.sockets.push_back(connect_reader(server.Port()));
        send_all(readers.sockets.back(), hello);
        server.Poll(0);
    }
    // Subscribed like the others but kept out of readers.sockets, so nobody reads it and its bytes
    // never enter the count.
    const int stalled = connect_reader(server.Port());
    send_all(stalled, hello);
    // All 51 clients must be subscribed before the first quote: the waits below end only on a byte
    // total worked out for all 50 readers. The emptiness test has to come before the access to the
    // first instrument.
    while (server.ClientCount() < kClients + 1 || server.Instruments().empty() ||
           server.Instruments()[0].names.size() < kClients + 1)
        server.Poll(5);
    // Handshake replies and status packets first, so that the count below is quotes only.
    const long long greeting = 264 + 94;
    // Started only now that the socket list is complete. The greetings awaited next come to 358 *
    // 50 = 17900 bytes.
    std::thread reader(&Readers::Run, &readers);
    while (readers.bytes.load() < greeting * kClients) server.Poll(1);
    const long long base = readers.bytes.load();

    // Fixed at 175 bytes here, not measured; main compares it with the size plain_run gets from
    // the packet builder.
    packet_size = 6 + 169;
    const auto start = Clock::now();
    for (long long q = 0; q < quotes; ++q) {
        server.SendDataToMS("EURUSD", quote_time(), std::int32_t(13000 + q % 1000), 250, 4, false, 13150, 13100, 13110);
        // Bytes due to the readers so far, 8750 after the first quote. The window is 2000 * 50 *
        // 175 = 17500000 bytes over all clients together, and the wait polls so that the server
        // keeps getting turns.
        const long long sent = (q + 1) * kClients * static_cast<long long>(packet_size);
        while (sent - (readers.bytes.load() - base) > kWindow * kClients * static_cast<long long>(packet_size)) server.Poll(1);
        // Every 64th quote gives the server a turn without waiting, even when the window is not
        // full.
        if ((q & 63) == 0) server.Poll(0);
    }
    const long long total = quotes * kClients * static_cast<long long>(packet_size);
    while (readers.bytes.load() - base < total) server.Poll(1);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Read before the sockets are closed below, which could itself lower the count.
    stalled_dropped = server.ClientCount() == kClients;
    // The thread must be joined before the sockets it polls are closed.
    readers.stop = true;
    reader.join();
    for (int s : readers.sockets) net_close(s);
    net_close(stalled);
    return seconds;
}

// The reference: the same reader thread, window and quote values, but no server and no greeting,
// so the byte count starts at zero. Accepting right after each connect makes senders[k] the other
// end of readers.sockets[k].
double plain_run(long long quotes, std::size_t& packet_size) {
    const int listener = net_listen("127.0.0.1", 0, 64);
    Readers readers;
    std::vector<int> senders;
    for (int k = 0; k < kClients; ++k) {
        readers.sockets.push_back(connect_reader(net_local_port(listener)));
        senders.push_back(net_accept(listener));
        net_prepare_nowait(senders.back());
    }
    net_close(listener);
    std::thread reader(&Readers::Run, &readers);
    outputs::FeedQuoteFields f;
    f.name = "EURUSD";
    f.time = quote_time();
    f.volume = 250;
    f.decimals = 4;
    f.value4 = 13150;
    f.value5 = 13100;
    f.value6 = 13110;
    const auto start = Clock::now();
    for (long long q = 0; q < quotes; ++q) {
        f.last = f.shown_last = std::int32_t(13000 + q % 1000);
        // Built once per quote, then the same bytes go to all 50 sockets.
        const outputs::Bytes p = outputs::BuildQuotePacket(outputs::FeedRecord::Trade, f, std::uint32_t(q), 1109930400);
        packet_size = p.size();
        for (int s : senders) {
            std::size_t done = 0;
            // A send may take only part of the packet, so done moves on by what was taken. On -2
            // the loop waits up to 1 ms for room and tries the same socket again; the next client
            // gets nothing until this one has the whole packet.
            while (done < p.size()) {
                const int n = net_send_nowait(s, p.data() + done, int(p.size() - done));
                if (n > 0) done += std::size_t(n);
                if (n == -1) std::exit(1);
                if (n == -2) {
                    ZYRPollEntry e{s, ZYR_NET_WRITABLE, 0};
                    net_poll(&e, 1, 1);
                }
            }
        }
        const long long sent = (q + 1) * kClients * static_cast<long long>(packet_size);
        while (sent - readers.bytes.load() > kWindow * kClients * static_cast<long long>(packet_size))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const long long total = quotes * kClients * static_cast<long long>(packet_size);
    while (readers.bytes.load() < total) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    readers.stop = true;
    reader.join();
    for (int s : readers.sockets) net_close(s);
    for (int s : senders) net_close(s);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const long long quotes = argc > 1 ? std::atoll(argv[1]) : 20000;
    if (net_startup() != 0) return 1;
    std::size_t feed_packet = 0, plain_packet = 0;
    bool dropped = false;
    const double feed = feed_server_run(quotes, feed_packet, dropped);
    const double plain = plain_run(quotes, plain_packet);
    // With the default 20000 quotes this is 1000000 packets; the client that never reads is left
    // out.
    const double packets = double(quotes) * kClients;
    std::printf("%lld quotes to %d clients (packets of %zu bytes)\n", quotes, kClients, feed_packet);
    std::printf("feed server, one client never reading: %10.0f packets/s (%.2f s)%s\n", packets / feed, feed,
                dropped ? ", the stalled client was dropped" : "");
    std::printf("plain non-blocking sends:               %10.0f packets/s (%.2f s)\n", packets / plain, plain);
    std::printf("feed server / plain time: %.2f (goal: at most 1.5)\n", feed / plain);
    bench::ratio_at_most("feed server, 50 clients", bench::figure(packets / feed, "packets/s", 0),
                         bench::figure(packets / plain, "packets/s plain sends", 0), feed / plain, 1.5);
    // The exit code tells only whether both runs used the same packet size, not whether the speed
    // goal was met.
    return feed_packet == plain_packet ? 0 : 1;
}
