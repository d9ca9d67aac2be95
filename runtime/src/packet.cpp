/*
 * Builds packets in memory and reads the fields of finished ones. A builder function starts the
 * 12-byte header through Builder, appends its body fields in wire order and ends with finish,
 * which fills in length and kind and hands over the block. Field writers report nothing
 * themselves: a failure stays as a flag on the buffer and comes out as a null packet. For reading,
 * zyr_pkt_reader wraps a packet's body and the text and counted getters walk it by moving the
 * cursor. The packets belong to the caller, who releases them with zyr_pkt_free.
 */
#include "zyr/packet.h"

#include <stdlib.h>
#include <string.h>

#include "packet_build.h"
#include "internal.h"

// zyr_pkt_begin writes the header field by field, while other functions see the same bytes through
// ZYRPacket, so the struct must match that layout without extra padding.
static_assert(sizeof(ZYRPacket) == ZYR_PKT_HEADER_SIZE, "the header is 12 bytes");

namespace {

constexpr const char* kKindNames[] = {
    "ZYR_HANDSHAKE",       "ZYR_LOGIN",         "ZYR_LOGOUT",          "ZYR_GETITEMS",
    "ZYR_ITEMDETAILS",     "ZYR_GETTABLES",     "ZYR_GETOPTIONS",      "ZYR_SAVEOPTIONS",
    "ZYR_ADDTABLE",        "ZYR_DELETETABLE",   "ZYR_ADDITEMBYTABLE",  "ZYR_ADDITEMBYKEY",
    "ZYR_DELETEITEMBYTABLE", "ZYR_DELETEITEMBYKEY", "ZYR_UPDATEITEMBYTABLE", "ZYR_UPDATEITEMBYKEY",
    "ZYR_ADDITEMGROUP",    "ZYR_GETKEYS",       "ZYR_SETKEYVALUE",     "ZYR_GETKEYVALUE",
    "ZYR_ADDKEY",          "ZYR_KEEPALIVE",     "ZYR_SERVICE",         "ZYR_DELITEMGROUP",
    "ZYR_UPDATEITEMPART",  "ZYR_SETENCRYPTION", "ZYR_DEBUG",           "ZYR_PROFILE",
};
// Kinds count from 1: the name of a kind sits at kind - 1, and ZYR_PROFILE equals the number of
// entries. A name added or dropped without moving ZYR_PROFILE stops the build here.
static_assert(sizeof(kKindNames) / sizeof(kKindNames[0]) == ZYR_PROFILE);

using zyr::packet::Builder;
}  // namespace

namespace zyr::packet {

// buffer_ is null when memory ran out. The field methods then do nothing and finish returns null,
// so the builder functions need no check of their own.
Builder::Builder(int16_t sequence) : buffer_(zyr_pkt_begin(sequence)) {}

// After a successful finish the buffer is marked detached and this frees just its record;
// otherwise the half-built block goes too.
Builder::~Builder() { pktbuf_free(buffer_); }

ZYRPacket* Builder::finish(uint8_t kind) {
    // Nothing is detached on this path, so the block is left to the destructor. The field writers
    // never clear the failed flag, which is why one check here covers all fields before it.
    if (!buffer_ || pktbuf_failed(buffer_) || pktbuf_size(buffer_) > ZYR_PKT_MAX_LENGTH) return nullptr;
    zyr_pkt_finish(buffer_);
    auto* packet = reinterpret_cast<ZYRPacket*>(pktbuf_detach(buffer_));
    // zyr_pkt_begin left the kind at zero. As a single byte it needs no swapping and can be set
    // through the struct.
    if (packet) packet->kind = kind;
    return packet;
}

}  // namespace zyr::packet

extern "C" {

ZYRPacket* zyr_pkt_new(int16_t sequence, int body_size) {
    // Comparing with the maximum less the header keeps the sums below from overflowing and
    // total_length within ZYR_PKT_MAX_LENGTH.
    if (body_size < 0 || body_size > ZYR_PKT_MAX_LENGTH - ZYR_PKT_HEADER_SIZE) return nullptr;
    // Zeroed memory leaves the kind and the body for the caller to fill in. The spare bytes follow
    // the body and are not part of total_length.
    auto* packet = static_cast<ZYRPacket*>(calloc(1, size_t(ZYR_PKT_HEADER_SIZE + body_size + zyr::detail::kPacketSpareBytes)));
    if (!packet) return nullptr;
    packet->flags = uint8_t(zyr_byte_order());
    packet->sequence = sequence;
    packet->total_length = uint32_t(ZYR_PKT_HEADER_SIZE + body_size);
    return packet;
}

void zyr_pkt_free(ZYRPacket* packet) { free(packet); }

// The size comes from total_length, which must match the memory behind packet. Spare bytes are not
// read from the source; the copy gets its own, zeroed.
ZYRPacket* zyr_pkt_copy(const ZYRPacket* packet) {
    if (!packet) return nullptr;
    size_t length = packet->total_length;
    auto* copy = static_cast<ZYRPacket*>(malloc(length + zyr::detail::kPacketSpareBytes));
    if (!copy) return nullptr;
    memcpy(copy, packet, length);
    memset(reinterpret_cast<uint8_t*>(copy) + length, 0, zyr::detail::kPacketSpareBytes);
    return copy;
}

// The result is negative when total_length is below the header size: 8 gives -4. zyr_pkt_reader
// treats that as an empty body.
int zyr_pkt_body_size(const ZYRPacket* packet) {
    return packet ? int(packet->total_length) - ZYR_PKT_HEADER_SIZE : 0;
}

uint8_t* zyr_pkt_body(ZYRPacket* packet) { return reinterpret_cast<uint8_t*>(packet) + ZYR_PKT_HEADER_SIZE; }

const uint8_t* zyr_pkt_body_const(const ZYRPacket* packet) {
    return reinterpret_cast<const uint8_t*>(packet) + ZYR_PKT_HEADER_SIZE;
}

const char* zyr_pkt_kind_name(int kind) {
    return kind >= ZYR_HANDSHAKE && kind <= ZYR_PROFILE ? kKindNames[kind - 1] : "UNKNOWN";
}

// Writes flags, kind, sequence, total length and one more 32-bit field, 1 + 1 + 2 + 4 + 4 = 12
// bytes. Kind and length are zero placeholders until the body is complete.
ZYRPacketBuffer* zyr_pkt_begin(int16_t sequence) {
    ZYRPacketBuffer* buffer = pktbuf_new(zyr_byte_order());
    if (!buffer) return nullptr;
    pktbuf_put_u8(buffer, uint8_t(zyr_byte_order()));
    pktbuf_put_u8(buffer, 0);
    pktbuf_put_i16(buffer, sequence);
    pktbuf_put_i32(buffer, 0);
    pktbuf_put_i32(buffer, 0);
    return buffer;
}

// Must follow the last body field, since the length covers the bytes written so far. A login
// packet with the text "bob" gives 12 + 2 + 4 = 18. Offset 4 lies just past flags, kind and
// sequence.
void zyr_pkt_finish(ZYRPacketBuffer* buffer) {
    if (!buffer || pktbuf_size(buffer) < ZYR_PKT_HEADER_SIZE) return;
    uint32_t length = zyr_swap32(uint32_t(pktbuf_size(buffer)), buffer->order);
    memcpy(buffer->begin + 4, &length, 4);
}

// The reader borrows the body, so the packet must outlive it; pktbuf_free leaves the body alone.
// Numbers are read in the order named by the packet's own flags, not by this machine.
ZYRPacketBuffer* zyr_pkt_reader(const ZYRPacket* packet) {
    int size = zyr_pkt_body_size(packet);
    if (size < 0) size = 0;
    return pktbuf_new_reader(zyr_pkt_body_const(packet), size, packet->flags & ZYR_PKT_FLAG_ORDER);
}

// Returns a pointer into the packet rather than a copy, good for as long as the packet lives. For
// "ab" and its zero, length is 2 and the cursor moves 3. Without a closing zero the reader is
// marked failed and the cursor stays.
const char* zyr_pkt_get_text(ZYRPacketBuffer* reader, int* length) {
    if (!reader || pktbuf_failed(reader)) return nullptr;
    int left = int(reader->end - reader->cursor);
    int end = zyr_str_find_end(reinterpret_cast<const char*>(reader->cursor), left);
    if (end < 0) {
        reader->flags |= PKTBUF_FAILED;
        return nullptr;
    }
    const char* text = reinterpret_cast<const char*>(reader->cursor);
    reader->cursor += end + 1;
    if (length) *length = end;
    return text;
}

// Reads a 16-bit count and then that many bytes, again without copying. A count of 0 is valid and
// returns a non-null pointer with length 0, so null means failure.
const uint8_t* zyr_pkt_get_counted(ZYRPacketBuffer* reader, int* length) {
    if (!reader || pktbuf_failed(reader)) return nullptr;
    uint8_t* start = reader->cursor;
    int n = pktbuf_get_i16(reader);
    if (pktbuf_failed(reader) || n < 0 || n > int(reader->end - reader->cursor)) {
        // The count may already have been consumed, so the cursor goes back in front of it and a
        // failed read takes nothing.
        reader->cursor = start;
        reader->flags |= PKTBUF_FAILED;
        return nullptr;
    }
    const uint8_t* bytes = reader->cursor;
    reader->cursor += n;
    if (length) *length = n;
    return bytes;
}

ZYRPacket* zyr_new_handshake(int16_t sequence, const uint8_t version[3], uint8_t application) {
    Builder b(sequence);
    // A null version still takes up three bytes, which keeps the application byte at its fixed
    // place.
    for (int k = 0; k < 3; ++k) b.u8(version ? version[k] : 0);
    b.u8(application);
    return b.finish(ZYR_HANDSHAKE);
}

ZYRPacket* zyr_new_login(int16_t sequence, int16_t access_level, const char* login) {
    Builder b(sequence);
    b.i16(access_level);
    b.text(login);
    return b.finish(ZYR_LOGIN);
}

ZYRPacket* zyr_new_logout(int16_t sequence, uint8_t v) {
    Builder b(sequence);
    b.u8(v);
    return b.finish(ZYR_LOGOUT);
}

ZYRPacket* zyr_new_getitems(int16_t sequence, int16_t table, int16_t count_limit, int32_t first_id, int32_t last_id) {
    Builder b(sequence);
    b.i16(table);
    b.i16(count_limit);
    b.i32(first_id);
    b.i32(last_id);
    return b.finish(ZYR_GETITEMS);
}

ZYRPacket* zyr_new_itemdetails(int16_t sequence, int16_t table, int32_t record_id) {
    Builder b(sequence);
    b.i16(table);
    b.i32(record_id);
    return b.finish(ZYR_ITEMDETAILS);
}

ZYRPacket* zyr_new_gettables(int16_t sequence) { return Builder(sequence).finish(ZYR_GETTABLES); }

ZYRPacket* zyr_new_getoptions(int16_t sequence, int16_t table) {
    Builder b(sequence);
    b.i16(table);
    return b.finish(ZYR_GETOPTIONS);
}

ZYRPacket* zyr_new_saveoptions(int16_t sequence, int16_t table, const char* text) {
    Builder b(sequence);
    b.i16(table);
    b.text(text);
    return b.finish(ZYR_SAVEOPTIONS);
}

ZYRPacket* zyr_srv_addtable(int16_t sequence, int16_t table, const char* table_class, const char* name,
                            const char* caption) {
    Builder b(sequence);
    b.i16(table);
    b.text(table_class);
    b.text(name);
    b.text(caption);
    return b.finish(ZYR_ADDTABLE);
}

// The request has the same body as the server's packet, so both share one builder and cannot drift
// apart.
ZYRPacket* zyr_new_addtable(int16_t sequence, int16_t table, const char* table_class, const char* name,
                            const char* caption) {
    return zyr_srv_addtable(sequence, table, table_class, name, caption);
}

ZYRPacket* zyr_srv_deletetable(int16_t sequence, int16_t table) {
    Builder b(sequence);
    b.i16(table);
    return b.finish(ZYR_DELETETABLE);
}

ZYRPacket* zyr_new_deletetable(int16_t sequence, int16_t table) { return zyr_srv_deletetable(sequence, table); }

ZYRPacket* zyr_srv_deleteitembytable(int16_t sequence, int16_t table, int32_t record_id) {
    Builder b(sequence);
    b.i16(table);
    b.i32(record_id);
    return b.finish(ZYR_DELETEITEMBYTABLE);
}

ZYRPacket* zyr_new_deleteitembytable(int16_t sequence, int16_t table, int32_t record_id) {
    return zyr_srv_deleteitembytable(sequence, table, record_id);
}

ZYRPacket* zyr_new_getkeys(int16_t sequence, int16_t table) {
    Builder b(sequence);
    b.i16(table);
    return b.finish(ZYR_GETKEYS);
}

ZYRPacket* zyr_new_getkeyvalue(int16_t sequence, int16_t table, int16_t key_id) {
    Builder b(sequence);
    b.i16(table);
    b.i16(key_id);
    return b.finish(ZYR_GETKEYVALUE);
}

ZYRPacket* zyr_new_keepalive(void) { return Builder(0).finish(ZYR_KEEPALIVE); }

// The leading 1 marks this form; zyr_srv_service starts with 0 under the same kind. With a zero
// marker the packet ends after the name, without an empty counted field.
ZYRPacket* zyr_new_service(int16_t sequence, const char* name, uint8_t challenge_marker, int challenge_length,
                           const uint8_t* challenge) {
    Builder b(sequence);
    b.u8(1);
    b.text(name);
    if (challenge_marker) {
        b.u8(challenge_marker);
        b.counted(challenge, challenge_length);
    }
    return b.finish(ZYR_SERVICE);
}

ZYRPacket* zyr_new_setencryption(int16_t sequence, uint8_t v, const uint8_t* bytes, int length) {
    Builder b(sequence);
    b.u8(v);
    b.counted(bytes, length);
    return b.finish(ZYR_SETENCRYPTION);
}

ZYRPacket* zyr_new_debug(int16_t sequence, const char* text) {
    Builder b(sequence);
    b.text(text);
    return b.finish(ZYR_DEBUG);
}

ZYRPacket* zyr_new_profile(int16_t sequence, uint8_t subcode, const char* name, const char* second_name) {
    Builder b(sequence);
    b.u8(subcode);
    // The subcode decides which names follow. For other values the body is the subcode byte alone.
    if (subcode == 1 || subcode == 2) {
        b.text(name);
    } else if (subcode == 3) {
        b.text(name);
        b.text(second_name);
    }
    return b.finish(ZYR_PROFILE);
}

ZYRPacket* zyr_srv_handshake(int16_t sequence, const uint8_t version[3], uint8_t result, const uint8_t* bytes,
                             int length) {
    Builder b(sequence);
    for (int k = 0; k < 3; ++k) b.u8(version ? version[k] : 0);
    b.u8(result);
    b.counted(bytes, length);
    return b.finish(ZYR_HANDSHAKE);
}

ZYRPacket* zyr_srv_login(int16_t sequence, uint8_t result) {
    Builder b(sequence);
    b.u8(result);
    return b.finish(ZYR_LOGIN);
}

ZYRPacket* zyr_srv_logout(int16_t sequence, uint8_t result) {
    Builder b(sequence);
    b.u8(result);
    return b.finish(ZYR_LOGOUT);
}

ZYRPacket* zyr_srv_setencryption(int16_t sequence, uint8_t result) {
    Builder b(sequence);
    b.u8(result);
    return b.finish(ZYR_SETENCRYPTION);
}

ZYRPacket* zyr_srv_service(int16_t sequence, int16_t port, int16_t preference, const char* name,
                           int digest_length, const uint8_t* digest) {
    Builder b(sequence);
    b.u8(0);
    b.i16(port);
    b.i16(preference);
    b.text(name);
    // A missing digest is left out altogether. Testing the length first also keeps a negative one
    // from failing the packet, as counted would.
    if (digest_length > 0 && digest) b.counted(digest, digest_length);
    return b.finish(ZYR_SERVICE);
}

ZYRPacket* zyr_srv_delitemgroup(int16_t sequence, int16_t table, int16_t count_limit, int32_t first_id,
                                int32_t last_id) {
    Builder b(sequence);
    b.i16(table);
    b.i16(count_limit);
    b.i32(first_id);
    b.i32(last_id);
    return b.finish(ZYR_DELITEMGROUP);
}

ZYRPacket* zyr_srv_profile(int16_t sequence, uint8_t subcode, const char* name, const char* second_name,
                           const char* const* names, int name_count) {
    Builder b(sequence);
    b.u8(subcode);
    if (subcode == 1 || subcode == 2) {
        b.text(name);
    } else if (subcode == 3) {
        b.text(name);
        b.text(second_name);
    } else if (subcode == 5) {
        if (!names || name_count <= 0) {
            // No list: the empty name that ends a list, twice.
            b.u8(0);
            b.u8(0);
        } else {
            for (int k = 0; k < name_count; ++k)
                if (names[k] && names[k][0]) b.text(names[k]);
            b.u8(0);
        }
    }
    return b.finish(ZYR_PROFILE);
}

}  // extern "C"
