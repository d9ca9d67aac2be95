/*
 * Tests the growing byte buffer on which packets are written and read, including its memory rules,
 * its length prefixes and its behaviour on failure. A writer owns its block and enlarges it as
 * needed; a reader walks over bytes that belong to the test. A write or read that does not fit
 * sets a failure flag, and the calling code can check it once after a run of calls. Most tests
 * write with one set of functions and then look at the raw bytes or read them back with the
 * matching set.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "zyr/pktbuf.h"

namespace {
struct BufferFree {
    void operator()(ZYRPacketBuffer* b) const { pktbuf_free(b); }
};
using Buffer = std::unique_ptr<ZYRPacketBuffer, BufferFree>;
struct HeapFree {
    // Blocks handed out by the buffer functions come from the C heap and belong to the caller, so
    // they need free and not delete.
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Heap = std::unique_ptr<T, HeapFree>;

Buffer writer(int order = 1) { return Buffer(pktbuf_new(order)); }
// The reader works directly on the vector's memory, so the vector must outlive it and must not be
// resized meanwhile.
Buffer reader(const std::vector<uint8_t>& bytes, int order = 1) {
    return Buffer(pktbuf_new_reader(bytes.data(), static_cast<int>(bytes.size()), order));
}
std::vector<uint8_t> contents(const ZYRPacketBuffer* b) { return {b->begin, b->end}; }
}  // namespace

TEST(PacketBuffer, GrowthKeepsOneSpareByte) {
    auto b = writer();
    EXPECT_EQ(b->capacity, 128);
    for (int i = 0; i < 127; ++i) pktbuf_put_u8(b.get(), static_cast<uint8_t>(i));
    EXPECT_EQ(b->capacity, 128);
    // 127 bytes fit in 128 with one to spare; this one would use up the spare byte, so the
    // capacity doubles.
    pktbuf_put_u8(b.get(), 0);
    EXPECT_EQ(b->capacity, 256);
    EXPECT_EQ(pktbuf_size(b.get()), 128);
    auto bytes = contents(b.get());
    for (int i = 0; i < 127; ++i) ASSERT_EQ(bytes[i], i);
}

TEST(PacketBuffer, LargeAppendGrowsByItsSizePlus64) {
    auto b = writer();
    for (int i = 0; i < 18; ++i) pktbuf_put_u8(b.get(), 1);
    std::vector<uint8_t> block(300, 0xAB);
    pktbuf_put_counted(b.get(), block.data(), 300);
    // Doubling would not be enough for 300 more bytes, so the block grows by their number plus 64:
    // 128 + 300 + 64 = 492. The size is 18 + 2 for the count + 300.
    EXPECT_EQ(b->capacity, 492);
    EXPECT_EQ(pktbuf_size(b.get()), 320);
    EXPECT_FALSE(pktbuf_failed(b.get()));
}

TEST(PacketBuffer, NumbersRoundTripInBothOrders) {
    for (int order : {0, 1}) {
        auto b = writer(order);
        pktbuf_put_u8(b.get(), 0xFE);
        pktbuf_put_i16(b.get(), -2);
        pktbuf_put_i32(b.get(), 0x11223344);
        pktbuf_put_i64(b.get(), -1234567890123LL);
        pktbuf_put_double(b.get(), 3.25);
        auto bytes = contents(b.get());
        ASSERT_EQ(bytes.size(), 1u + 2 + 4 + 8 + 8);
        // The written order is the buffer's order.
        EXPECT_EQ(bytes[3], order == 1 ? 0x44 : 0x11);
        auto r = reader(bytes, order);
        EXPECT_EQ(pktbuf_get_u8(r.get()), 0xFE);
        EXPECT_EQ(pktbuf_get_i16(r.get()), -2);
        EXPECT_EQ(pktbuf_get_i32(r.get()), 0x11223344);
        EXPECT_EQ(pktbuf_get_i64(r.get()), -1234567890123LL);
        EXPECT_EQ(pktbuf_get_double(r.get()), 3.25);
        EXPECT_FALSE(pktbuf_failed(r.get()));
    }
}

TEST(PacketBuffer, ShortReadsFailWithoutMoving) {
    std::vector<uint8_t> two{1, 2};
    auto r = reader(two);
    // A failed read returns 0, which could also be real data; only the flag tells them apart.
    EXPECT_EQ(pktbuf_get_i32(r.get()), 0);
    EXPECT_TRUE(pktbuf_failed(r.get()));
    EXPECT_EQ(r->cursor, r->begin);
    uint8_t dst[4] = {9, 9, 9, 9};
    // Three bytes are asked for and two are there: none are copied, and the target keeps its 9s.
    EXPECT_EQ(pktbuf_get_bytes(r.get(), dst, 3), 0);
    EXPECT_EQ(dst[0], 9);
    // The failure is sticky: block reads answer null from now on.
    EXPECT_EQ(pktbuf_get_blob(r.get(), nullptr), nullptr);
}

TEST(PacketBuffer, TextAndBlocks) {
    std::vector<uint8_t> bytes{3, 'a', 'b', 'c', 0x42};
    auto r = reader(bytes);
    int size = 0;
    Heap<char> text(pktbuf_get_text(r.get(), &size));
    ASSERT_NE(text, nullptr);
    // The size counts the three characters and the added terminator. The cursor also moves by
    // four, but for another reason: one byte of prefix and three of text.
    EXPECT_EQ(size, 4);
    EXPECT_STREQ(text.get(), "abc");
    EXPECT_EQ(r->cursor, r->begin + 4);

    // A first byte of 128 announces a four-byte length, but only two bytes follow.
    std::vector<uint8_t> long_prefix{128, 1, 0};
    auto r2 = reader(long_prefix);
    EXPECT_EQ(pktbuf_get_blob(r2.get(), nullptr), nullptr);
    EXPECT_TRUE(pktbuf_failed(r2.get()));

    // A five-byte prefix whose length is larger than what follows, or negative.
    for (uint32_t length : {10u, 0x80000000u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> lying{128, 0, 0, 0, 0, 'x', 'y'};
        std::memcpy(&lying[1], &length, 4);
        auto r3 = reader(lying);
        EXPECT_EQ(pktbuf_get_blob(r3.get(), nullptr), nullptr) << length;
        EXPECT_TRUE(pktbuf_failed(r3.get()));
    }
}

TEST(PacketBuffer, LongBlockPrefixRoundTrip) {
    for (int order : {0, 1}) {
        std::vector<uint8_t> data(200);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
        // A block of 200 is too long for the one-byte prefix, so it takes five: the marker 128 and
        // a four-byte length in the chosen order.
        std::vector<uint8_t> mem(5 + data.size());
        uint8_t* end = zyr_put_prefixed_block(mem.data(), data.data(), 200, order);
        EXPECT_EQ(end, mem.data() + mem.size());
        EXPECT_EQ(mem[0], 128);
        int length = 0;
        const uint8_t* at = zyr_get_block_prefix(mem.data(), &length, order);
        EXPECT_EQ(length, 200);
        EXPECT_EQ(at, mem.data() + 5);
        auto r = reader(mem, order);
        int size = 0;
        Heap<uint8_t> blob(static_cast<uint8_t*>(pktbuf_get_blob(r.get(), &size)));
        ASSERT_EQ(size, 200);
        EXPECT_EQ(std::memcmp(blob.get(), data.data(), 200), 0);
    }
    uint8_t small[4];
    // 127 is the largest length that fits in the single byte, because 128 is the marker.
    EXPECT_EQ(zyr_put_block_prefix(small, 127, 1), small + 1);
    EXPECT_EQ(small[0], 127);
}

TEST(PacketBuffer, WideTextFieldIsFullyInitialised) {
    const zyr_wchar text[] = {'A', 'B', 0};
    for (int order : {0, 1}) {
        auto b = writer(order);
        // Dirty the block first so that uninitialised bytes would show.
        std::memset(b->begin, 0xCC, static_cast<size_t>(b->capacity));
        pktbuf_put_wtext(b.get(), text, 9);
        auto bytes = contents(b.get());
        // Nine bytes hold four whole units; the two of the text are written, and the rest up to 9
        // + 2 must be zero.
        ASSERT_EQ(bytes.size(), 11u);  // exactly n + 2
        std::vector<uint8_t> expected(11, 0);
        // 'A' is 0x0041, so its low byte comes first in order 1 and second in order 0.
        expected[order == 1 ? 0 : 1] = 'A';
        expected[order == 1 ? 2 : 3] = 'B';
        EXPECT_EQ(bytes, expected) << order;
    }
    // At most n/2 units of a longer text.
    const zyr_wchar longer[] = {'a', 'b', 'c', 'd', 'e', 0};
    auto b = writer();
    pktbuf_put_wtext(b.get(), longer, 4);
    auto bytes = contents(b.get());
    // Four bytes have room for two units, so the text is cut after 'b' and then closed with a zero
    // unit.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 0, 'b', 0, 0, 0}));
}

TEST(PacketBuffer, WideTextReadConvertsToHostOrder) {
    std::vector<uint8_t> bytes{4, 0, 'h', 0, 'i'};
    auto r = reader(bytes, 0);
    int size = 0;
    Heap<zyr_wchar> w(pktbuf_get_wtext(r.get(), &size));
    ASSERT_NE(w, nullptr);
    // Four bytes of text and two for the terminator, which the reader adds.
    EXPECT_EQ(size, 6);
    EXPECT_EQ(w.get()[0], 'h');
    EXPECT_EQ(w.get()[1], 'i');
    EXPECT_EQ(w.get()[2], 0);
    // An odd block still ends in a whole zero unit.
    std::vector<uint8_t> odd{3, 'x', 0, 'y'};
    auto r2 = reader(odd);
    Heap<zyr_wchar> w2(pktbuf_get_wtext(r2.get(), &size));
    ASSERT_NE(w2, nullptr);
    // The three bytes are one whole unit and half of another. The half is filled up with zero and
    // counts, and the terminator comes after it.
    EXPECT_EQ(zyr_wstr_len(w2.get()), 2);
}

TEST(PacketBuffer, CountedBlockOutOfRangeIsRefused) {
    auto b = writer();
    std::vector<uint8_t> big(40000, 1);
    pktbuf_put_counted(b.get(), big.data(), 40000);
    EXPECT_TRUE(pktbuf_failed(b.get()));
    // The count is refused before anything is written, so not even its two bytes are left behind.
    EXPECT_EQ(pktbuf_size(b.get()), 0);
}

TEST(PacketBuffer, DetachAndCopy) {
    auto b = writer();
    // An empty buffer has nothing to copy and gives null.
    EXPECT_EQ(pktbuf_copy(b.get()), nullptr);
    pktbuf_put_text(b.get(), "hi");
    pktbuf_put_text(b.get(), nullptr);
    Heap<uint8_t> copy(pktbuf_copy(b.get()));
    ASSERT_NE(copy, nullptr);
    // "hi" with its terminator makes three bytes, and the null text adds a lone zero.
    EXPECT_EQ(std::memcmp(copy.get(), "hi\0\0", 4), 0);
    // The block now belongs to the caller, and the buffer lets go of it, so a second detach finds
    // nothing.
    Heap<uint8_t> block(pktbuf_detach(b.get()));
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(pktbuf_detach(b.get()), nullptr);
    // Freeing b now frees only the record (ASan would report a double free otherwise).
}

TEST(PacketBuffer, Seeking) {
    auto b = writer();
    // The arguments after the buffer are the offset, its origin and whether the buffer may be
    // extended. Origin 0 is the start, 1 the current position and 2 the end, from which the offset
    // counts backwards. New bytes are zero.
    EXPECT_EQ(pktbuf_seek_write(b.get(), 12, 0, 1), 12);
    EXPECT_EQ(pktbuf_size(b.get()), 12);
    auto bytes = contents(b.get());
    EXPECT_EQ(bytes, std::vector<uint8_t>(12, 0));
    EXPECT_EQ(pktbuf_seek_write(b.get(), 20, 0, 0), -1);
    // 12 - 4 = 8, and moving the write position back also cuts the size to 8.
    EXPECT_EQ(pktbuf_seek_write(b.get(), 4, 2, 0), 8);
    EXPECT_EQ(pktbuf_size(b.get()), 8);
    // 8 - 20 = -12 is returned as it was worked out, but the buffer does not change.
    EXPECT_EQ(pktbuf_seek_write(b.get(), -20, 1, 0), -12);
    EXPECT_EQ(pktbuf_size(b.get()), 8);
    EXPECT_EQ(pktbuf_seek_write(b.get(), 300, 0, 1), 300);
    EXPECT_EQ(pktbuf_size(b.get()), 300);

    EXPECT_EQ(pktbuf_seek_read(b.get(), 5, 0), 5);
    // The read position moves from 5 to 8; then 10 back from the end of 300 gives 290. A target
    // past the end or before the start, or an unknown origin such as 3, gives -1.
    EXPECT_EQ(pktbuf_seek_read(b.get(), 3, 1), 8);
    EXPECT_EQ(pktbuf_seek_read(b.get(), 10, 2), 290);
    EXPECT_EQ(pktbuf_seek_read(b.get(), 301, 0), -1);
    EXPECT_EQ(pktbuf_seek_read(b.get(), 1, 3), -1);
    EXPECT_EQ(pktbuf_seek_read(b.get(), -1, 0), -1);
    pktbuf_clear(b.get());
    EXPECT_EQ(pktbuf_size(b.get()), 0);
}

TEST(PacketBuffer, ReaderCannotGrow) {
    std::vector<uint8_t> bytes{1, 2, 3};
    auto r = reader(bytes);
    pktbuf_put_i32(r.get(), 5);  // no room in borrowed memory
    EXPECT_TRUE(pktbuf_failed(r.get()));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
    // Bytes that cannot all go in go in not at all.
    const int size = pktbuf_size(r.get());
    const uint8_t more[] = {7, 8};
    pktbuf_put_bytes(r.get(), more, 2);
    EXPECT_EQ(pktbuf_size(r.get()), size);
}

TEST(PacketBuffer, NullRecords) {
    EXPECT_EQ(pktbuf_size(nullptr), 0);
    // A null buffer counts as failed, so a failed allocation shows up in the same check as a
    // failed write.
    EXPECT_TRUE(pktbuf_failed(nullptr));
    pktbuf_free(nullptr);
    EXPECT_EQ(pktbuf_detach(nullptr), nullptr);
}
