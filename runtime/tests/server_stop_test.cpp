// The server run flag is process-wide: stopping it has a test program of its own.
#include <gtest/gtest.h>

#include "zyr/errors.h"
#include "zyr/net.h"
#include "zyr/packet.h"
#include "zyr/server.h"
#include "zyr/sock.h"

namespace {

// Set by echo_until_ended as its last step. It stands outside the test because a handler is given
// only its client record. The test creates it before the listeners start and closes it last.
zyr_event handler_done = nullptr;

void echo_until_ended(ZYRSock* c) {
    for (;;) {
        // A send that returns 0 takes the packet over; a refused one leaves it here to be freed.
        while (ZYRPacket* p = zyr_sock_recv_pkt(c))
            if (zyr_sock_send_pkt(c, p) != 0) zyr_pkt_free(p);
        if (zyr_sock_flags(c) & ZYR_SOCK_THREAD_ENDED) break;
        event_wait_ms(zyr_sock_recv_event(c), 1000);
    }
    zyr_sock_close(c, 0);
    event_set(&handler_done);
}

bool wait_flag(ZYRSock* s, unsigned flag, int ms) {
    // The deadline is fixed once, so wake-ups that do not bring the flag cannot stretch the wait
    // beyond ms.
    int64_t end = zyr_monotonic_ms() + ms;
    while (!(zyr_sock_flags(s) & flag)) {
        int64_t left = end - zyr_monotonic_ms();
        if (left <= 0) return false;
        event_wait_ms(zyr_sock_recv_event(s), int(left));
    }
    return true;
}

TEST(ServerStop, EndsEveryListenerButKeepsClients) {
    ASSERT_EQ(net_startup(), 0);
    event_new(&handler_done);
    ZYRSock* a = zyr_listener_start_on("127.0.0.1", 0, echo_until_ended, 0);
    ZYRSock* b = zyr_listener_start_on("127.0.0.1", 0, echo_until_ended, ZYR_SOCK_OWN_HANDLER);
    ASSERT_EQ(zyr_listener_wait_ready(a, 20000), 0);
    ASSERT_EQ(zyr_listener_wait_ready(b, 20000), 0);
    // Only listener a gets a client, so one handler runs and handler_done is set once.
    ZYRSock* client = zyr_sock_connect("127.0.0.1", zyr_listener_port(a));
    ASSERT_EQ(zyr_sock_status(client), 0);
    ASSERT_EQ(zyr_sock_send_pkt(client, zyr_new_debug(1, "before")), 0);
    // Accepted and served before the stop (a connection still in the backlog is not).
    int got = 0;
    int64_t end = zyr_monotonic_ms() + 20000;
    while (got < 1 && zyr_monotonic_ms() < end) {
        if (ZYRPacket* p = zyr_sock_recv_pkt(client)) {
            ++got;
            zyr_pkt_free(p);
        } else {
            event_wait_ms(zyr_sock_recv_event(client), 200);
        }
    }
    ASSERT_EQ(got, 1);
    int64_t stopped = zyr_monotonic_ms();
    zyr_server_stop();
    EXPECT_EQ(zyr_server_running(), 0);
    // Each listener checks the flag at least once a second.
    ASSERT_TRUE(wait_flag(a, ZYR_SOCK_THREAD_ENDED, 20000));
    ASSERT_TRUE(wait_flag(b, ZYR_SOCK_THREAD_ENDED, 20000));
    // Both listeners look at the flag independently, so about one second covers the two of them;
    // the rest of the 2500 ms is slack.
    EXPECT_LT(zyr_monotonic_ms() - stopped, 2500);
    // The accepted client is still served.
    ASSERT_EQ(zyr_sock_send_pkt(client, zyr_new_debug(2, "after")), 0);
    // got goes on from 1, so this loop waits for exactly one more echo.
    end = zyr_monotonic_ms() + 20000;
    while (got < 2 && zyr_monotonic_ms() < end) {
        if (ZYRPacket* p = zyr_sock_recv_pkt(client)) {
            ++got;
            zyr_pkt_free(p);
        } else {
            event_wait_ms(zyr_sock_recv_event(client), 200);
        }
    }
    EXPECT_EQ(got, 2);
    zyr_sock_close(client, 0);
    // The client's close is what ends the handler's loop. Waiting here keeps the event open until
    // the handler has set it.
    EXPECT_EQ(event_wait_ms(&handler_done, 20000), 1);
    zyr_sock_close(a, 0);
    zyr_sock_close(b, 0);
    event_close(&handler_done);
}

}  // namespace
