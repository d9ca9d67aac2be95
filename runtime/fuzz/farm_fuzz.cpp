// A socket farm's receive path over a real loopback connection: the stream arrives in
// pieces of any size, the reader takes packets only now and then, and the client's
// receive queue must stay within its limit while nothing is lost or misread. Byte 0 of
// the input picks the piece size, byte 1 the queue limit and how often the reader takes.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "../src/platform.h"
#include "../src/sock_server.h"
#include "zyr/crypto.h"
#include "zyr/errors.h"
#include "zyr/net.h"
#include "zyr/packet.h"
#include "zyr/queue.h"
#include "zyr/sock.h"

namespace ss = zyr::sockserver;

namespace {

int listening_socket() {
    static int s = [] {
        net_startup();
        return net_listen("127.0.0.1", 0, 8);
    }();
    return s;
}

unsigned queued(ZYRSock* c) { return queue_count(ss::receive_queue(c)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    int listening = listening_socket();
    if (listening == -1) return 0;
    size_t piece = size_t(data[0] % 64) + 1;
    unsigned limit = unsigned(data[1] % 8) + 1;
    int take_every = data[1] / 8 % 4 + 1;
    std::vector<uint8_t> stream(data + 2, data + size);
    uint8_t key[ZYR_SESSION_KEY_SIZE];
    zyr_get_initial_key(key);
    RC4State sender;
    rc4_init(key, ZYR_SESSION_KEY_SIZE, &sender);
    rc4_crypt(stream.data(), int(stream.size()), &sender);

    int peer = net_connect("127.0.0.1", uint16_t(net_local_port(listening)));
    int accepted = net_accept(listening);
    if (peer == -1 || accepted == -1) {
        net_close(peer);
        net_close(accepted);
        return 0;
    }
    ZYRSock* c = ss::new_record(ZYR_SOCK_RUNNING | ZYR_SOCK_ACCEPTED, accepted, 0);
    zyr::platform::Waker wake;
    ZYRListenerLimits limits = {limit, 1u << 20, 1 << 30, 128, 0};
    ss::join_farm(c, &wake, limits);
    size_t sent = 0, received_bytes = 0;
    int round = 0;
    auto take = [&] {
        while (ZYRPacket* p = zyr_sock_recv_pkt(c)) {
            if (p->total_length < ZYR_PKT_HEADER_SIZE || p->total_length > ZYR_PKT_MAX_LENGTH) __builtin_trap();
            received_bytes += p->total_length;
            zyr_pkt_free(p);
        }
    };
    bool stopped = false;
    // Receives what has come until the socket has nothing more or the queue is full.
    auto receive = [&] {
        for (int k = 0; k < 64 && !stopped; ++k) {
            int taken = ss::take_waiting(c);
            int rc = taken < 0 ? -1 : ss::farm_receive(c);
            if (rc < 0) stopped = true;
            if (rc <= 0 && taken <= 0) break;
        }
        if (queued(c) > limit) __builtin_trap();
    };
    while (sent < stream.size() && !stopped) {
        size_t n = stream.size() - sent < piece ? stream.size() - sent : piece;
        if (net_send(peer, 0, stream.data() + sent, int(n)) != int(n)) break;
        sent += n;
        receive();
        if (++round % take_every == 0) take();
    }
    for (int k = 0; k < 100000 && !stopped; ++k) {
        take();
        receive();
        if (queued(c) == 0) break;
    }
    take();
    // Every byte taken belongs to a whole packet of the stream.
    if (received_bytes > stream.size()) __builtin_trap();
    ss::leave_farm(c, 0);
    zyr_sock_close(c, 0);
    net_close(peer);
    return 0;
}
