// The builders that carry typed values, over a real enciphered connection.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "zyr/errors.h"
#include "zyr/net.h"
#include "zyr/packet_values.h"
#include "zyr/sock.h"
#include "zyr_test_support.h"

namespace {
using zyr_test::bytes_of;
using zyr_test::next_packet;
using zyr_test::Packet;
}  // namespace

// Builds one item holding an integer, a text and a double, then passes packets through a loopback
// connection whose two ends both live in this thread. The case table names the end that sends; the
// other end reads, and the bytes that arrive must equal those the builder produced. Each packet is
// read before the next one is sent. A last group packet is taken apart field by field, which pins
// the layout of its body.
TEST(ValuePacketsOverTcp, ArriveAndDecode) {
    ASSERT_EQ(net_startup(), 0);
    int listener = net_listen("127.0.0.1", 0, 1);
    ASSERT_NE(listener, -1);
    // Port 0 lets the system pick a free port, so the client must ask the listener which one it
    // got.
    ZYRSock* client = zyr_sock_connect("127.0.0.1", uint16_t(net_local_port(listener)));
    ZYRSock* server = zyr_sock_attach(net_accept(listener));
    // An accepted connection has its own socket, so it stays open when the listener closes.
    net_close(listener);
    ASSERT_EQ(zyr_sock_status(client), 0);
    ASSERT_EQ(zyr_sock_status(server), 0);

    ZYRItem* item = zyr_item_new(42, 3);
    int32_t number = 123456;
    zyr_val_init(zyr_item_value(item, 0), ZYRTYPE_INT);
    zyr_val_set_raw(zyr_item_value(item, 0), &number);
    zyr_val_init(zyr_item_value(item, 1), ZYRTYPE_STRING);
    zyr_val_put_text(zyr_item_value(item, 1), "a text longer than eight bytes");
    double price = 101.25;
    zyr_val_init(zyr_item_value(item, 2), ZYRTYPE_DOUBLE);
    zyr_val_set_raw(zyr_item_value(item, 2), &price);
    const int changed[] = {1, 2};
    const ZYRItem* list[] = {item};
    ZYRFieldDescription key = {ZYRTYPE_INT, "Count", "Bars", 1, nullptr};

    struct Case {
        const char* what;
        ZYRPacket* packet;
        bool from_client;
    } cases[] = {
        {"additembytable", zyr_new_additembytable(1, 3, item), true},
        {"updateitembytable", zyr_new_updateitembytable(2, 3, item), true},
        {"updateitempart", zyr_new_updateitempart(3, 3, item, changed), true},
        {"setkeyvalue", zyr_new_setkeyvalue(4, 3, 1, zyr_item_value(item, 0)), true},
        {"server itemdetails", zyr_srv_itemdetails(5, 3, 42, zyr_item_value(item, 1)), false},
        {"server getoptions", zyr_srv_getoptions(6, 3, "opts", &key, 1), false},
        {"server additemgroup", zyr_srv_additemgroup(7, 3, 0, 0, 0, list, 1, nullptr), false},
        {"server addkey", zyr_srv_addkey(8, 3, 1, &key, zyr_item_value(item, 0)), false},
        {"server updateitempart", zyr_srv_updateitempart(9, 3, item, changed, nullptr), false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.packet, nullptr);
        // Copied before the send, because the test does not touch the packet again once the socket
        // has been given it.
        auto expected = bytes_of(c.packet);
        ASSERT_EQ(zyr_sock_send_pkt(c.from_client ? client : server, c.packet), 0);
        Packet got = next_packet(c.from_client ? server : client);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(bytes_of(got.get()), expected);
    }

    // One decoded field by field: the record group.
    ASSERT_EQ(zyr_sock_send_pkt(server, zyr_srv_additemgroup(10, 3, 0, 0, 0, list, 1, nullptr)), 0);
    Packet group = next_packet(client);
    ASSERT_NE(group, nullptr);
    ZYRPacketBuffer* r = zyr_pkt_reader(group.get());
    // Reads must follow the order of writing: 3 is the builder's second argument, 1 matches the
    // list length, 42 is the item's number, then come its three values with no type tag between
    // them.
    EXPECT_EQ(pktbuf_get_i16(r), 3);
    EXPECT_EQ(pktbuf_get_i16(r), 1);
    EXPECT_EQ(pktbuf_get_i32(r), 42);
    EXPECT_EQ(pktbuf_get_i32(r), number);
    EXPECT_STREQ(zyr_pkt_get_text(r, nullptr), "a text longer than eight bytes");
    EXPECT_EQ(pktbuf_get_double(r), price);
    EXPECT_EQ(pktbuf_failed(r), 0);
    // Leftover bytes would fail here, so a field added to the body needs a matching read above.
    EXPECT_EQ(r->cursor, r->end);
    pktbuf_free(r);

    zyr_item_free(item);
    zyr_sock_close(client, 1);
    zyr_sock_close(server, 1);
}
