// Received byte streams cut into packets, and every packet's body walked with the body
// readers by its kind's layout. Byte 0 of the input picks the size of the pieces in
// which the stream arrives; the rest is the plain stream.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "../src/sock_frames.h"
#include "zyr/errors.h"
#include "zyr/packet.h"
#include "zyr/pktbuf.h"

namespace {

void texts(ZYRPacketBuffer* r, int n) {
    for (int k = 0; k < n; ++k) zyr_pkt_get_text(r, nullptr);
}

// Reads the body in the field order of its kind and drops the values. Most reads go unchecked
// because the reader remembers a failure; only loops whose length comes from the data test for it,
// so that they stop early.
void walk(const ZYRPacket* p) {
    ZYRPacketBuffer* r = zyr_pkt_reader(p);
    if (!r) return;
    int n = 0;
    switch (p->kind) {
        case ZYR_HANDSHAKE:
            for (int k = 0; k < 4; ++k) pktbuf_get_u8(r);
            zyr_pkt_get_counted(r, &n);
            break;
        case ZYR_LOGIN:
            pktbuf_get_i16(r);
            zyr_pkt_get_text(r, &n);
            break;
        case ZYR_GETOPTIONS:
            pktbuf_get_i16(r);
            zyr_pkt_get_text(r, &n);
            // Entries carry no count, so they repeat until the body is used up or a read fails.
            while (!pktbuf_failed(r) && r->cursor < r->end) {
                uint8_t type = pktbuf_get_u8(r);
                // Bit 7 of the type announces a counted list of 6-byte pairs ahead of the entry's
                // remaining fields; type 0x81 has the list, 0x01 goes straight on.
                if (type & 0x80) {
                    int pairs = pktbuf_get_i16(r);
                    // A negative count gives no rounds, and a count larger than the body ends at
                    // the first failed read instead of running up to 32767 rounds.
                    for (int k = 0; k < pairs && !pktbuf_failed(r); ++k) {
                        pktbuf_get_i16(r);
                        pktbuf_get_i32(r);
                    }
                }
                pktbuf_get_u8(r);
                texts(r, 2);
            }
            break;
        case ZYR_ADDTABLE:
            pktbuf_get_i16(r);
            texts(r, 3);
            break;
        case ZYR_ADDITEMGROUP: {
            pktbuf_get_i16(r);
            int count = pktbuf_get_i16(r);
            for (int k = 0; k < count && !pktbuf_failed(r); ++k) {
                pktbuf_get_i32(r);
                texts(r, 1);
            }
            break;
        }
        case ZYR_ADDKEY:
            pktbuf_get_i16(r);
            pktbuf_get_i16(r);
            pktbuf_get_u8(r);
            pktbuf_get_u8(r);
            texts(r, 2);
            break;
        case ZYR_SERVICE:
            // The first byte selects between two layouts; in the nonzero one, a further flag byte
            // tells whether a counted block follows the text.
            if (pktbuf_get_u8(r) == 0) {
                pktbuf_get_i16(r);
                pktbuf_get_i16(r);
                texts(r, 1);
                zyr_pkt_get_counted(r, &n);
            } else {
                texts(r, 1);
                if (pktbuf_get_u8(r)) zyr_pkt_get_counted(r, &n);
            }
            break;
        case ZYR_SETENCRYPTION:
            pktbuf_get_u8(r);
            zyr_pkt_get_counted(r, &n);
            break;
        case ZYR_UPDATEITEMPART:
            pktbuf_get_i16(r);
            pktbuf_get_i32(r);
            while (!pktbuf_failed(r) && r->cursor < r->end) {
                pktbuf_get_u8(r);
                zyr_pkt_get_text(r, &n);
            }
            break;
        case ZYR_PROFILE: {
            int subcode = pktbuf_get_u8(r);
            if (subcode == 5) {
                const char* t;
                // This list ends at an empty text or at a null result, so a body without the
                // closing empty text still stops the loop.
                while ((t = zyr_pkt_get_text(r, &n)) != nullptr && n > 0) {
                }
            } else {
                texts(r, subcode == 3 ? 2 : 1);
            }
            break;
        }
        default:
            while (!pktbuf_failed(r)) pktbuf_get_i32(r);
            break;
    }
    // The cursor is checked only on a reader that has not failed; it may equal the end, which
    // means the body was read completely.
    if (!pktbuf_failed(r) && (r->cursor < r->begin || r->cursor > r->end)) __builtin_trap();
    pktbuf_free(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // Gives pieces of 1 to 64 bytes: a first byte of 200 leaves 8, so 9 bytes arrive at a time.
    size_t piece = size_t(data[0] % 64) + 1;
    std::vector<uint8_t> stream(data + 1, data + size);
    static const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    RC4State sender, receiver;
    rc4_init(key, 16, &sender);
    // Both states start from the same key, so the receiver's keystream undoes the sender's and the
    // parser sees the input bytes as they were given. Encrypting the whole stream in one call
    // leaves the cut into pieces without effect on the keystream.
    rc4_init(key, 16, &receiver);
    rc4_crypt(stream.data(), int(stream.size()), &sender);

    zyr::frames::Inbound in;
    size_t at = 0;
    while (at < stream.size()) {
        size_t n = stream.size() - at < piece ? stream.size() - at : piece;
        in.append(stream.data() + at, n);
        at += n;
        // Only what arrived is held, whatever a header declares.
        if (in.bytes.capacity() > 2 * at + 64) __builtin_trap();
        // One piece may complete several small packets, or none, so packets are taken until none
        // comes back.
        for (;;) {
            ZYRPacket* p = nullptr;
            int rc = zyr::frames::take(in, &receiver, &p);
            // A stream refused as malformed is an expected result, so the run ends normally
            // instead of trapping.
            if (rc == ZYRERR_INVALIDFORMAT) return 0;
            if (!p) break;
            if (p->total_length < ZYR_PKT_HEADER_SIZE || p->total_length > ZYR_PKT_MAX_LENGTH) __builtin_trap();
            walk(p);
            zyr_pkt_free(p);
        }
    }
    return 0;
}
