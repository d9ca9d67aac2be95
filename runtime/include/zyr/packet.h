// ZYRPacket: one message of the server protocol, a 12-byte header and its body in one
// block of the C heap. The builders write host order and set bit 0 of the flags byte to
// the host's byte-order flag; a received packet keeps its body in the sender's order, so
// readers go through zyr_pkt_reader, which reads in the order the packet names.
//
// Ownership: a built packet is its caller's until zyr_sock_send_pkt accepts it; a
// received packet is whoever's takes it with zyr_sock_recv_pkt. Free with zyr_pkt_free.
#pragma once

#include <stdint.h>

#include "zyr/pktbuf.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZYRPacket {
    uint8_t flags;          // ZYR_PKT_FLAG_*
    uint8_t kind;           // ZYR_HANDSHAKE .. ZYR_PROFILE
    int16_t sequence;       // host order once received
    uint32_t total_length;  // header included; host order once received
    uint32_t reserved;      // zero
} ZYRPacket;

#define ZYR_PKT_HEADER_SIZE 12
// A packet is accepted and sent only with a total length up to this.
#define ZYR_PKT_MAX_LENGTH 0x80000
// Bit 0: byte order of the sender (1 little-endian); bit 1: the user confirmed.
#define ZYR_PKT_FLAG_ORDER 0x01
#define ZYR_PKT_FLAG_CONFIRMED 0x02

enum {
    ZYR_HANDSHAKE = 1,
    ZYR_LOGIN = 2,
    ZYR_LOGOUT = 3,
    ZYR_GETITEMS = 4,
    ZYR_ITEMDETAILS = 5,
    ZYR_GETTABLES = 6,
    ZYR_GETOPTIONS = 7,
    ZYR_SAVEOPTIONS = 8,
    ZYR_ADDTABLE = 9,
    ZYR_DELETETABLE = 10,
    ZYR_ADDITEMBYTABLE = 11,
    ZYR_ADDITEMBYKEY = 12,
    ZYR_DELETEITEMBYTABLE = 13,
    ZYR_DELETEITEMBYKEY = 14,
    ZYR_UPDATEITEMBYTABLE = 15,
    ZYR_UPDATEITEMBYKEY = 16,
    ZYR_ADDITEMGROUP = 17,
    ZYR_GETKEYS = 18,
    ZYR_SETKEYVALUE = 19,
    ZYR_GETKEYVALUE = 20,
    ZYR_ADDKEY = 21,
    ZYR_KEEPALIVE = 22,
    ZYR_SERVICE = 23,
    ZYR_DELITEMGROUP = 24,
    ZYR_UPDATEITEMPART = 25,
    ZYR_SETENCRYPTION = 26,
    ZYR_DEBUG = 27,
    ZYR_PROFILE = 28,
};

// Profile subcodes of ZYR_PROFILE that carry names.
#define ZYR_PROFILE_HAS_NAME(subcode) ((subcode) == 1 || (subcode) == 2)

// A zeroed packet with room for the body and 4 spare zero bytes; order flag, sequence
// and total length set, kind 0. Null when memory is short or the size is out of range.
ZYRPacket* zyr_pkt_new(int16_t sequence, int body_size);
void zyr_pkt_free(ZYRPacket* packet);
// A copy of the whole packet (with the spare zero bytes); null when memory is short.
ZYRPacket* zyr_pkt_copy(const ZYRPacket* packet);
int zyr_pkt_body_size(const ZYRPacket* packet);
uint8_t* zyr_pkt_body(ZYRPacket* packet);
const uint8_t* zyr_pkt_body_const(const ZYRPacket* packet);
// "ZYR_HANDSHAKE" .. "ZYR_PROFILE", "UNKNOWN" for any other number.
const char* zyr_pkt_kind_name(int kind);
// A packet buffer whose first 12 bytes are the header (order flag and sequence set).
ZYRPacketBuffer* zyr_pkt_begin(int16_t sequence);
// Writes the buffer's size into the header's total length.
void zyr_pkt_finish(ZYRPacketBuffer* buffer);
// A bounded reader over the body, in the byte order the packet's flags name; the packet
// must outlive it. Free with pktbuf_free. Null when memory is short.
ZYRPacketBuffer* zyr_pkt_reader(const ZYRPacket* packet);

// Body readers for the elements the packet buffer does not read itself, bounded by the
// body: a zero-terminated text (its length without the zero in *length when not null)
// and counted bytes (int16 count, then the bytes; the count in *length). Both answer a
// pointer into the packet, valid while it lives, or null with the reader's failed flag
// set when the element does not fit in what is left (or the flag was set already).
const char* zyr_pkt_get_text(ZYRPacketBuffer* reader, int* length);
const uint8_t* zyr_pkt_get_counted(ZYRPacketBuffer* reader, int* length);

// Client requests. Texts may be null (written as one zero byte). Every builder returns a
// new packet, or null when memory is short or a field is out of range (a packet above
// ZYR_PKT_MAX_LENGTH, counted bytes above 32767).
ZYRPacket* zyr_new_handshake(int16_t sequence, const uint8_t version[3], uint8_t application);
ZYRPacket* zyr_new_login(int16_t sequence, int16_t access_level, const char* login);
ZYRPacket* zyr_new_logout(int16_t sequence, uint8_t b);
ZYRPacket* zyr_new_getitems(int16_t sequence, int16_t table, int16_t count_limit, int32_t first_id, int32_t last_id);
ZYRPacket* zyr_new_itemdetails(int16_t sequence, int16_t table, int32_t record_id);
ZYRPacket* zyr_new_gettables(int16_t sequence);
ZYRPacket* zyr_new_getoptions(int16_t sequence, int16_t table);
ZYRPacket* zyr_new_saveoptions(int16_t sequence, int16_t table, const char* text);
ZYRPacket* zyr_new_addtable(int16_t sequence, int16_t table, const char* table_class, const char* name,
                            const char* caption);
ZYRPacket* zyr_new_deletetable(int16_t sequence, int16_t table);
ZYRPacket* zyr_new_deleteitembytable(int16_t sequence, int16_t table, int32_t record_id);
ZYRPacket* zyr_new_getkeys(int16_t sequence, int16_t table);
ZYRPacket* zyr_new_getkeyvalue(int16_t sequence, int16_t table, int16_t key_id);
ZYRPacket* zyr_new_keepalive(void);
// The challenge is written only when the marker is not 0.
ZYRPacket* zyr_new_service(int16_t sequence, const char* name, uint8_t challenge_marker, int challenge_length,
                           const uint8_t* challenge);
ZYRPacket* zyr_new_setencryption(int16_t sequence, uint8_t b, const uint8_t* bytes, int length);
ZYRPacket* zyr_new_debug(int16_t sequence, const char* text);
// Subcodes 1 and 2: the name; 3: name and second name; others: nothing more.
ZYRPacket* zyr_new_profile(int16_t sequence, uint8_t subcode, const char* name, const char* second_name);

// Server answers and announcements.
ZYRPacket* zyr_srv_handshake(int16_t sequence, const uint8_t version[3], uint8_t result, const uint8_t* bytes,
                             int length);
ZYRPacket* zyr_srv_login(int16_t sequence, uint8_t result);
ZYRPacket* zyr_srv_logout(int16_t sequence, uint8_t result);
ZYRPacket* zyr_srv_setencryption(int16_t sequence, uint8_t result);
ZYRPacket* zyr_srv_addtable(int16_t sequence, int16_t table, const char* table_class, const char* name,
                            const char* caption);
ZYRPacket* zyr_srv_deletetable(int16_t sequence, int16_t table);
ZYRPacket* zyr_srv_deleteitembytable(int16_t sequence, int16_t table, int32_t record_id);
ZYRPacket* zyr_srv_service(int16_t sequence, int16_t port, int16_t preference, const char* name,
                           int digest_length, const uint8_t* digest);
ZYRPacket* zyr_srv_delitemgroup(int16_t sequence, int16_t table, int16_t count_limit, int32_t first_id,
                                int32_t last_id);
// Subcodes 1 and 2: the name; 3: name and second name; 5: the list of names (null:
// none) ended by an empty text; others: nothing more.
ZYRPacket* zyr_srv_profile(int16_t sequence, uint8_t subcode, const char* name, const char* second_name,
                           const char* const* names, int name_count);

#ifdef __cplusplus
}
#endif
