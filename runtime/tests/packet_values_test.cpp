/*
 * Checks how typed values, records and column descriptions are turned into packet bytes. Small
 * helpers build the expected bodies as sums of byte vectors in field order, and the tests compare
 * them with what the builders produce. Most record tests share sample_record, whose three values
 * are an INT, a STRING and a SHORT, so their column numbers are 0, 1 and 2. Lists of columns are
 * arrays whose first element is the number of entries after it. Builders return null where a
 * record cannot be written or no column is left to send.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zyr/byteorder.h"
#include "zyr/packet_values.h"
#include "zyr_test_support.h"

namespace {
using zyr_test::Packet;
struct ItemFree {
    // Frees the record through the library, so that an early return from an ASSERT does not leak
    // it.
    void operator()(ZYRItem* i) const { zyr_item_free(i); }
};
using Item = std::unique_ptr<ZYRItem, ItemFree>;

std::vector<uint8_t> body(const ZYRPacket* p) {
    const uint8_t* b = zyr_pkt_body_const(p);
    return {b, b + zyr_pkt_body_size(p)};
}

// Little-endian bytes of a number, the order this system writes on x86.
template <typename T>
std::vector<uint8_t> le(T v) {
    std::vector<uint8_t> out(sizeof v);
    memcpy(out.data(), &v, sizeof v);
    // memcpy gives the bytes in host order; a zero from zyr_byte_order means a big-endian host,
    // where they have to be turned round.
    if (!zyr_byte_order()) std::reverse(out.begin(), out.end());
    return out;
}

// Lets an expected body be written as a sum of its fields, in wire order. The left side is taken
// by value, so the operands themselves stay unchanged.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Fills a value of an integer type from one eight-byte number, which is wide enough for the types
// used here. The value is initialised anew, so one that holds a text has to be cleared before.
void set_int(ZYRValue* v, int type, int64_t n) {
    zyr_val_init(v, type);
    zyr_val_set_raw(v, &n);  // host order; the low bytes on little-endian hosts
}

std::vector<uint8_t> payload(const ZYRValue* v) {
    // Writes the value alone, without a packet header, in the host's byte order.
    ZYRPacketBuffer* b = pktbuf_new(zyr_byte_order());
    zyr_pkt_put_value(b, v);
    std::vector<uint8_t> out(b->begin, b->end);
    // The flag must be read before the buffer is freed. A failure is returned as the single byte
    // 0xEE, which no successful case expects, so it cannot pass for an empty payload.
    int failed = pktbuf_failed(b);
    pktbuf_free(b);
    if (failed) out.assign(1, 0xEE);
    return out;
}

// A record of three values: INT id-like number, STRING, SHORT.
Item sample_record(uint32_t id, int32_t number, const char* text, int16_t small) {
    Item item(zyr_item_new(id, 3));
    set_int(zyr_item_value(item.get(), 0), ZYRTYPE_INT, number);
    zyr_val_init(zyr_item_value(item.get(), 1), ZYRTYPE_STRING);
    zyr_val_put_text(zyr_item_value(item.get(), 1), text);
    set_int(zyr_item_value(item.get(), 2), ZYRTYPE_SHORT, small);
    return item;
}
}  // namespace

TEST(PacketValues, PayloadOfEveryType) {
    if (!zyr_byte_order()) GTEST_SKIP() << "expected bytes are written for little-endian hosts";
    ZYRValue v;
    // The type alone decides the width: one byte for BOOL and BYTE, two for SHORT, four for INT,
    // TIME and DECIMAL, eight for INT64, TIME64 and MONEY, and nothing for NONE.
    struct Case {
        int type;
        int64_t number;
        std::vector<uint8_t> expected;
    } numbers[] = {
        {ZYRTYPE_BOOL, 1, {1}},
        {ZYRTYPE_BYTE, 200, {200}},
        {ZYRTYPE_SHORT, -2, le<int16_t>(-2)},
        {ZYRTYPE_INT, 0x01020304, le<int32_t>(0x01020304)},
        {ZYRTYPE_TIME, 86400, le<int32_t>(86400)},
        {ZYRTYPE_DECIMAL, 0x12345, le<int32_t>(0x12345)},
        {ZYRTYPE_INT64, -5, le<int64_t>(-5)},
        {ZYRTYPE_TIME64, 1000, le<int64_t>(1000)},
        {ZYRTYPE_MONEY, 12345678, le<int64_t>(12345678)},
        {ZYRTYPE_NONE, 0, {}},
    };
    for (const auto& c : numbers) {
        set_int(&v, c.type, c.number);
        EXPECT_EQ(payload(&v), c.expected) << c.type;
    }
    double d = 1.5;
    zyr_val_init(&v, ZYRTYPE_DOUBLE);
    zyr_val_set_raw(&v, &d);
    int64_t bits;
    // The double is compared through its bit pattern, so that the same little-endian helper serves
    // for it.
    memcpy(&bits, &d, 8);
    EXPECT_EQ(payload(&v), le<int64_t>(bits));

    zyr_val_init(&v, ZYRTYPE_STRING);
    zyr_val_put_text(&v, "longer than eight");
    // 17 characters and the terminator make 18 bytes; no count goes before them.
    std::vector<uint8_t> text(reinterpret_cast<const uint8_t*>("longer than eight"),
                              reinterpret_cast<const uint8_t*>("longer than eight") + 18);
    EXPECT_EQ(payload(&v), text);
    // The text is released before the value is initialised for another type, since initialising
    // does not know what it held.
    zyr_val_clear(&v);

    const zyr_wchar units[] = {'h', 'i', 0};
    zyr_val_init(&v, ZYRTYPE_WSTRING);
    zyr_val_put_wtext(&v, units);
    // Two bytes for a unit, low byte first, and a terminator that is a whole zero unit.
    EXPECT_EQ(payload(&v), (std::vector<uint8_t>{'h', 0, 'i', 0, 0, 0}));
    zyr_val_clear(&v);

    zyr_val_init(&v, ZYRTYPE_GRAPHIC);
    // An empty result also shows that the buffer did not fail, because a failure would give one
    // byte.
    EXPECT_TRUE(payload(&v).empty());
}

// A text goes in as its bytes appended one at a time would: the same bytes, and the
// buffer grown to the same capacity, whatever its length and however full the buffer.
TEST(PacketValues, TextsGrowTheBufferAsByteByByteAppends) {
    // The sums fall on both sides of the points where the buffer grows. With 100 bytes in it, a
    // text of 7 makes 108 and stays within 128; a text of 27 makes 128 with its terminator, and
    // since one byte must stay spare, the capacity goes to 256.
    for (int fill : {0, 100, 120, 127, 128, 200, 255}) {
        for (int length : {0, 1, 7, 27, 28, 127, 128, 129, 300}) {
            SCOPED_TRACE(std::to_string(fill) + " + " + std::to_string(length));
            const std::string text(static_cast<size_t>(length), 'x');
            ZYRValue v;
            zyr_val_init(&v, ZYRTYPE_STRING);
            zyr_val_put_text(&v, text.c_str());
            ZYRPacketBuffer* by_value = pktbuf_new(zyr_byte_order());
            ZYRPacketBuffer* by_byte = pktbuf_new(zyr_byte_order());
            for (int k = 0; k < fill; ++k) {
                pktbuf_put_u8(by_value, uint8_t(k));
                pktbuf_put_u8(by_byte, uint8_t(k));
            }
            zyr_pkt_put_value(by_value, &v);
            for (char c : text) pktbuf_put_u8(by_byte, uint8_t(c));
            // The value writes its terminator too, so the reference buffer needs one to be equal.
            pktbuf_put_u8(by_byte, 0);
            EXPECT_EQ(std::vector<uint8_t>(by_value->begin, by_value->end), std::vector<uint8_t>(by_byte->begin, by_byte->end));
            EXPECT_EQ(by_value->capacity, by_byte->capacity);
            pktbuf_free(by_value);
            pktbuf_free(by_byte);
            zyr_val_clear(&v);
        }
    }
}

TEST(PacketValues, BinaryIsCountedAndBounded) {
    ZYRValue v;
    zyr_val_init(&v, ZYRTYPE_BINARY);
    // The value owns this block of 300 bytes; the pointer is only for filling it and is not freed
    // here.
    auto* data = static_cast<uint8_t*>(zyr_val_alloc(&v, 300));
    for (int k = 0; k < 300; ++k) data[k] = uint8_t(k);
    auto bytes = payload(&v);
    // Two bytes of count and 300 of data.
    ASSERT_EQ(bytes.size(), 302u);
    int16_t count;
    memcpy(&count, bytes.data(), 2);
    // The count was written in host order, so zyr_swap16, told that the data has the host's order,
    // must leave 300 as it is.
    EXPECT_EQ(zyr_swap16(uint16_t(count), zyr_byte_order()), 300);
    // The last data byte comes after the two count bytes; 299 wraps to 43 in a byte.
    EXPECT_EQ(bytes[2 + 299], 299 % 256);

    // In a record the 128-byte buffer grows once for it.
    Item item(zyr_item_new(1, 1));
    zyr_val_copy(zyr_item_value(item.get(), 0), &v);
    Packet p(zyr_new_additembytable(1, 2, item.get()));
    ASSERT_NE(p, nullptr);
    // Table number, record id and the counted block: 2 + 4 + 302 = 308.
    EXPECT_EQ(zyr_pkt_body_size(p.get()), 2 + 4 + 302);

    // 32768 is one more than a signed 16-bit count can hold. The writer marks the buffer as
    // failed, and the record builder must turn that into a null packet.
    zyr_val_alloc(&v, 32768);
    EXPECT_EQ(payload(&v), std::vector<uint8_t>{0xEE});
    // The old block is released before the larger value is copied over it.
    zyr_val_clear(zyr_item_value(item.get(), 0));
    zyr_val_copy(zyr_item_value(item.get(), 0), &v);
    EXPECT_EQ(zyr_new_additembytable(1, 2, item.get()), nullptr) << "refused, not sent";
    zyr_val_clear(&v);
}

TEST(PacketValues, RecordsWithAndWithoutColumnMap) {
    Item item = sample_record(77, 9, "ab", 3);
    std::vector<uint8_t> text = {'a', 'b', 0};
    // The layout is the table number, the record id and then the values in column order, with no
    // types and no column numbers between them.
    std::vector<uint8_t> all = le<int16_t>(4) + le<int32_t>(77) + le<int32_t>(9) + text + le<int16_t>(3);
    Packet plain(zyr_new_updateitembytable(1, 4, item.get()));
    EXPECT_EQ(plain->kind, ZYR_UPDATEITEMBYTABLE);
    EXPECT_EQ(body(plain.get()), all);

    // Two entries, column 2 and then column 0. The values go out in this order, 3 before 9, and
    // the text of column 1 is left out.
    const int map[] = {2, 2, 0};
    Packet mapped(zyr_srv_additembytable(1, 4, item.get(), map));
    EXPECT_EQ(body(mapped.get()), le<int16_t>(4) + le<int32_t>(77) + le<int16_t>(3) + le<int32_t>(9));
}

TEST(PacketValues, PartialUpdates) {
    Item item = sample_record(5, 1, "x", 2);
    const int empty[] = {0};
    // With no changed column there is nothing to send, so no packet is made.
    EXPECT_EQ(zyr_new_updateitempart(1, 1, item.get(), empty), nullptr);
    const int changed[] = {2, 2, 0};
    Packet p(zyr_new_updateitempart(1, 1, item.get(), changed));
    ASSERT_NE(p, nullptr);
    std::vector<uint8_t> column2 = {2}, column0 = {0}, column6 = {6};
    // A partial update writes the column number as one byte before its value, in the order of the
    // list: 2 with the SHORT, then 0 with the INT.
    EXPECT_EQ(body(p.get()), le<int16_t>(1) + le<int32_t>(5) + column2 + le<int16_t>(2) + column0 + le<int32_t>(1));
    // With a map: the wire column is the map's element; a position past the map is skipped.
    const int map[] = {1, 6};
    Packet m(zyr_srv_updateitempart(1, 1, item.get(), changed, map));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(body(m.get()), le<int16_t>(1) + le<int32_t>(5) + column6 + le<int32_t>(1));
    const int only_past[] = {1, 2};
    // Position 2 lies past the one-element map, so nothing remains and the result is null, as for
    // an empty list.
    EXPECT_EQ(zyr_srv_updateitempart(1, 1, item.get(), only_past, map), nullptr);
}

TEST(PacketValues, RecordGroupSelection) {
    // The list holds plain pointers, so owned must live as long as it does. When the vector grows
    // only the smart pointers move, and the records stay where they are.
    std::vector<Item> owned;
    std::vector<const ZYRItem*> list;
    for (uint32_t id = 10; id <= 50; id += 10) {
        owned.push_back(sample_record(id, int32_t(id), "", 0));
        list.push_back(owned.back().get());
    }
    // Zero means that a limit or id is not given. A limit alone takes records from the end; with a
    // last id it counts back from that record, and with a first id forward from it. With both ids
    // the limit is ignored: from 20 to 40 gives three records although it is 1. An unknown first
    // id, such as 99, is treated as not given.
    struct Case {
        const char* what;
        int limit;
        uint32_t first, last;
        std::vector<uint32_t> ids;
    } cases[] = {
        {"all", 0, 0, 0, {10, 20, 30, 40, 50}},
        {"last two", 2, 0, 0, {40, 50}},
        {"two ending at 30", 2, 0, 30, {20, 30}},
        {"three ending at 20", 3, 0, 20, {10, 20}},
        {"two from 20", 2, 20, 0, {20, 30}},
        {"four from 40", 4, 40, 0, {40, 50}},
        {"between", 1, 20, 40, {20, 30, 40}},
        {"unknown first id", 2, 99, 0, {40, 50}},
        {"limit above count", 9, 0, 0, {10, 20, 30, 40, 50}},
    };
    for (const auto& c : cases) {
        Packet p(zyr_srv_additemgroup(1, 3, c.limit, c.first, c.last, list.data(), int(list.size()), nullptr));
        ASSERT_NE(p, nullptr) << c.what;
        ZYRPacketBuffer* r = zyr_pkt_reader(p.get());
        EXPECT_EQ(pktbuf_get_i16(r), 3);
        ASSERT_EQ(pktbuf_get_i16(r), int(c.ids.size())) << c.what;
        for (uint32_t id : c.ids) {
            EXPECT_EQ(uint32_t(pktbuf_get_i32(r)), id) << c.what;
            // The three values are read only to reach the next id, so these reads must follow the
            // column order of sample_record.
            pktbuf_get_i32(r);
            zyr_pkt_get_text(r, nullptr);
            pktbuf_get_i16(r);
        }
        EXPECT_EQ(pktbuf_failed(r), 0);
        // The cursor at the end shows that no bytes follow the counted records.
        EXPECT_EQ(r->cursor, r->end) << c.what;
        pktbuf_free(r);
    }
}

TEST(PacketValues, DescriptionsAndKeys) {
    ZYRValue labels[2];
    set_int(&labels[0], ZYRTYPE_SHORT, 100);
    set_int(&labels[1], ZYRTYPE_SHORT, 200);
    const int32_t codes[] = {1, 2};
    // A choice of two entries: code 1 stands for the value 100, and code 2 for 200.
    ZYREnumeration choice = {ZYRTYPE_SHORT, 2, codes, labels};
    ZYRFieldDescription columns[] = {
        {ZYRTYPE_INT, "Id", "Number", 3, nullptr},
        {ZYRTYPE_SHORT, "Kind", nullptr, 0, &choice},
    };
    Packet options(zyr_srv_getoptions(1, 7, "p=1", columns, 2));
    ASSERT_NE(options, nullptr);
    // A column starts with its type and ends with its two texts. The bit 0x80 on the type says
    // that a list of choices comes next: the count 2, then the pairs 1, 100 and 2, 200. Only after
    // them come the number from the description, the name, and a lone zero for the missing second
    // text.
    std::vector<uint8_t> first = {'p', '=', '1', 0, ZYRTYPE_INT, 3, 'I', 'd', 0, 'N', 'u', 'm', 'b', 'e', 'r', 0,
                                  ZYRTYPE_SHORT | 0x80};
    std::vector<uint8_t> second = {0, 'K', 'i', 'n', 'd', 0, 0};
    std::vector<uint8_t> expected = le<int16_t>(7) + first + le<int16_t>(2) + le<int16_t>(1) + le<int16_t>(100) +
                                    le<int16_t>(2) + le<int16_t>(200) + second;
    EXPECT_EQ(body(options.get()), expected);

    ZYRValue current;
    set_int(&current, ZYRTYPE_INT, 512);
    Packet key(zyr_srv_addkey(1, 7, 2, &columns[0], &current));
    std::vector<uint8_t> description = {ZYRTYPE_INT, 3, 'I', 'd', 0, 'N', 'u', 'm', 'b', 'e', 'r', 0};
    // The new key carries its description before the current value, in the same layout as a column
    // without choices.
    EXPECT_EQ(body(key.get()), le<int16_t>(7) + le<int16_t>(2) + description + le<int32_t>(512));
    Packet set(zyr_new_setkeyvalue(1, 7, 2, &current));
    EXPECT_EQ(set->kind, ZYR_SETKEYVALUE);
    // Setting a key sends the bare value, so the receiver has to know the type from the
    // description.
    EXPECT_EQ(body(set.get()), le<int16_t>(7) + le<int16_t>(2) + le<int32_t>(512));
    Packet details(zyr_srv_itemdetails(1, 7, 99, &current));
    // Here a type byte goes before the value, so it can be read without a description.
    std::vector<uint8_t> type = {ZYRTYPE_INT};
    EXPECT_EQ(body(details.get()), le<int16_t>(7) + le<int32_t>(99) + type + le<int32_t>(512));
}
