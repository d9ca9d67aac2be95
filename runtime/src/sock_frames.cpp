/*
 * Queues received bytes behind a read position and cuts one deciphered packet off the front per
 * call. take only moves that position forward, and the next append erases what lies before it, so
 * several packets from one read cost a single erase. The cipher state must advance in stream
 * order, so a packet whose body is still arriving is carried from call to call in header_ready and
 * expected.
 */
#include "sock_frames.h"

#include <stdlib.h>
#include <string.h>

#include "zyr/byteorder.h"
#include "zyr/errors.h"
#include "internal.h"

namespace zyr::frames {

namespace {
// A buffer that once held a large packet gives its memory back when it empties.
constexpr size_t kKeptCapacity = 64 * 1024;
}

void Inbound::append(const uint8_t* data, size_t n) {
    if (start > 0) {
        bytes.erase(bytes.begin(), bytes.begin() + ptrdiff_t(start));
        start = 0;
        if (bytes.capacity() > kKeptCapacity && bytes.size() < bytes.capacity() / 4) bytes.shrink_to_fit();
    }
    bytes.insert(bytes.end(), data, data + n);
}

int take(Inbound& in, RC4State* state, ZYRPacket** packet) {
    *packet = nullptr;
    if (!in.header_ready) {
        if (in.waiting() < ZYR_PKT_HEADER_SIZE) return 0;
        uint8_t* header = in.bytes.data() + in.start;
        // Deciphers in place and moves the cipher state on; header_ready then keeps a later call
        // from deciphering the same bytes twice.
        rc4_crypt(header, ZYR_PKT_HEADER_SIZE, state);
        int order = header[0] & ZYR_PKT_FLAG_ORDER;
        uint16_t sequence;
        uint32_t length;
        memcpy(&sequence, header + 2, 2);
        memcpy(&length, header + 4, 4);
        sequence = zyr_swap16(sequence, order);
        length = zyr_swap32(length, order);
        memcpy(header + 2, &sequence, 2);
        memcpy(header + 4, &length, 4);
        if (length < ZYR_PKT_HEADER_SIZE || length > ZYR_PKT_MAX_LENGTH) return ZYRERR_INVALIDFORMAT;
        in.header_ready = true;
        in.expected = length;
    }
    if (in.waiting() < in.expected) return 0;
    // Allocated before the body is deciphered or start moves, so after ZYRERR_LOWMEMORY the same
    // packet can still be taken by a later call.
    auto* p = static_cast<ZYRPacket*>(malloc(in.expected + zyr::detail::kPacketSpareBytes));
    if (!p) return ZYRERR_LOWMEMORY;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(p);
    memcpy(bytes, in.bytes.data() + in.start, in.expected);
    memset(bytes + in.expected, 0, zyr::detail::kPacketSpareBytes);
    rc4_crypt(bytes + ZYR_PKT_HEADER_SIZE, int(in.expected) - ZYR_PKT_HEADER_SIZE, state);
    in.start += in.expected;
    if (in.start == in.bytes.size()) {
        in.start = 0;
        in.bytes.clear();
        // clear() keeps the capacity; swapping with an empty vector releases it.
        if (in.bytes.capacity() > kKeptCapacity) std::vector<uint8_t>().swap(in.bytes);
    }
    in.header_ready = false;
    in.expected = 0;
    *packet = p;
    return 0;
}

}  // namespace zyr::frames
