// Packets per second through an enciphered connection over 127.0.0.1, both ways at
// once, packets of 100 bytes, in one run:
//   direct: a client record and a record around the accepted socket (each its own I/O
//           thread);
//   farm:   a client record and a listener's client served by its socket farm.
// Usage: bench-loopback [packets each way, default 1000000]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "bench_result.h"
#include "zyr/errors.h"
#include "zyr/net.h"
#include "zyr/packet.h"
#include "zyr/server.h"
#include "zyr/sock.h"

namespace {
using Clock = std::chrono::steady_clock;

constexpr int kBodySize = 100 - ZYR_PKT_HEADER_SIZE;
// Packets in flight per direction, so that the queues stay bounded.
constexpr int kWindow = 20000;

void pump(ZYRSock* from, ZYRSock* to, int count, std::atomic<int>* received, double* seconds) {
    auto start = Clock::now();
    int sent = 0, got = 0;
    while (got < count) {
        while (sent < count && sent - received->load() < kWindow) {
            ZYRPacket* p = zyr_pkt_new(int16_t(sent), kBodySize);
            p->kind = ZYR_DEBUG;
            int rc = zyr_sock_send_pkt(from, p);
            if (rc == ZYRERR_QUEUEISFULL) {
                zyr_pkt_free(p);
                break;
            }
            if (rc != 0) {
                zyr_pkt_free(p);
                fprintf(stderr, "send refused: %d\n", rc);
                exit(1);
            }
            ++sent;
        }
        while (ZYRPacket* p = zyr_sock_recv_pkt(to)) {
            zyr_pkt_free(p);
            ++got;
            received->store(got);
        }
        if (got < count) event_wait_ms(zyr_sock_recv_event(to), 10);
        if (zyr_sock_status(from) != 0 || zyr_sock_status(to) != 0) {
            fprintf(stderr, "connection stopped: %d %d\n", zyr_sock_status(from), zyr_sock_status(to));
            exit(1);
        }
    }
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
}

// Returns the slower way's packets per second.
double both_ways(const char* name, ZYRSock* client, ZYRSock* server, int count) {
    std::atomic<int> to_server{0}, to_client{0};
    double up = 0, down = 0;
    std::thread a([&] { pump(client, server, count, &to_server, &up); });
    std::thread b([&] { pump(server, client, count, &to_client, &down); });
    a.join();
    b.join();
    printf("%-6s client to server: %10.0f packets/s of 100 bytes\n", name, count / up);
    printf("%-6s server to client: %10.0f packets/s of 100 bytes\n", name, count / down);
    return count / std::max(up, down);
}

// The farm's client, handed from its handler thread, which keeps it until told.
std::promise<ZYRSock*> farm_client;
std::promise<void> farm_done;
std::shared_future<void> farm_done_future = farm_done.get_future().share();

void hand_over(ZYRSock* c) {
    farm_client.set_value(c);
    farm_done_future.wait();
    zyr_sock_close(c, 0);
}
}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? atoi(argv[1]) : 1000000;
    if (net_startup() != 0) return 1;

    int listener = net_listen("127.0.0.1", 0, 1);
    ZYRSock* client = zyr_sock_connect("127.0.0.1", uint16_t(net_local_port(listener)));
    ZYRSock* server = zyr_sock_attach(net_accept(listener));
    net_close(listener);
    if (zyr_sock_status(client) || zyr_sock_status(server)) {
        fprintf(stderr, "no connection\n");
        return 1;
    }
    const double direct = both_ways("direct", client, server, count);
    zyr_sock_close(client, 0);
    zyr_sock_close(server, 0);

    ZYRSock* farm = zyr_listener_start_on("127.0.0.1", 0, hand_over, 0);
    if (!farm || zyr_listener_wait_ready(farm, 10000) != 0) {
        fprintf(stderr, "no listener\n");
        return 1;
    }
    // The bench's client skips the key exchange.
    ZYRListenerLimits limits;
    zyr_listener_limits(farm, &limits);
    limits.key_exchange_ms = 0;
    zyr_listener_set_limits(farm, &limits);
    client = zyr_sock_connect("127.0.0.1", zyr_listener_port(farm));
    if (zyr_sock_status(client)) {
        fprintf(stderr, "no connection to the farm\n");
        return 1;
    }
    server = farm_client.get_future().get();
    const double farm_rate = both_ways("farm", client, server, count);
    zyr_sock_close(client, 0);
    farm_done.set_value();
    zyr_sock_close(farm, 0);
    printf("goal: at least 100000 each way\n");
    constexpr double kGoal = 100000;
    const double slowest = std::min(direct, farm_rate);
    bench::result("enciphered loopback, slower way", bench::figure(slowest, "packets/s", 0),
                  bench::figure(kGoal, "packets/s (goal)", 0), kGoal / slowest, "ratio at most 1", slowest >= kGoal);
    return 0;
}
