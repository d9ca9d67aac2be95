// The test server's handling of whatever a client sends, before and after login: the
// input is a list of packets (kind, 16-bit body length cut to 1024, body), sent over a
// connection record; bit 0 of byte 0 logs in first. The connection ends with a logout,
// which the server answers and closes in every state.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <mutex>
#include <string>

#include "zyr/net.h"
#include "zyr/packet.h"
#include "zyr/sock.h"
#include "zyrtest/client_login.h"
#include "zyrtest/test_server.h"

namespace {

zyrtest::TestServer* server() {
    static zyrtest::TestServer* s = [] {
        net_startup();
        auto* t = new zyrtest::TestServer;
        zyrtest::Options o;
        o.key_bits = 512;
        o.users = {{"bob", ""}};
        std::string error;
        if (t->start(o, &error) != 0) __builtin_trap();
        return t;
    }();
    return s;
}

std::mutex pool_lock;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    zyrtest::TestServer* srv = server();
    zyr_test::Sock s(zyr_sock_connect("127.0.0.1", srv->port()));
    if (zyr_sock_status(s.get()) != 0) return 0;
    if ((data[0] & 1) && zyrtest::log_in(s.get(), "bob\n", false, &pool_lock).login != 0) __builtin_trap();
    size_t at = 1;
    int16_t seq = 10;
    while (at + 3 <= size) {
        uint8_t kind = data[at];
        size_t length = size_t(data[at + 1] | (data[at + 2] << 8)) % 1025;
        at += 3;
        if (length > size - at) length = size - at;
        ZYRPacket* p = zyr_pkt_new(seq++, int(length));
        if (!p) break;
        p->kind = kind;
        memcpy(zyr_pkt_body(p), data + at, length);
        at += length;
        if (zyr_sock_send_pkt(s.get(), p) != 0) {
            zyr_pkt_free(p);
            break;
        }
        while (ZYRPacket* answer = zyr_sock_recv_pkt(s.get())) zyr_pkt_free(answer);
    }
    ZYRPacket* bye = zyr_new_logout(seq, 0);
    if (bye && zyr_sock_send_pkt(s.get(), bye) != 0) zyr_pkt_free(bye);
    // The server closes the connection once it has handled everything before the logout.
    int64_t end = zyr_monotonic_ms() + 10000;
    while ((zyr_sock_flags(s.get()) & ZYR_SOCK_RUNNING) && zyr_monotonic_ms() < end) {
        while (ZYRPacket* answer = zyr_sock_recv_pkt(s.get())) zyr_pkt_free(answer);
        event_wait_ms(zyr_sock_recv_event(s.get()), 100);
    }
    if (zyr_sock_flags(s.get()) & ZYR_SOCK_RUNNING) __builtin_trap();
    return 0;
}
