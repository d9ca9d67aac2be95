/*
 * Turns typed values, records and column descriptions into packet bodies. A record is a 12-byte
 * header followed by packed 13-byte values, and zyr_pkt_put_value writes one such value by its
 * type code. The packet functions put ids and counts around those payloads through Builder, so an
 * unfit field surfaces as a null packet from finish. Column maps hold their length in element 0
 * and choose which values go out. Payloads carry no type of their own; where the receiver needs
 * one, it is written separately.
 */
#include "zyr/packet_values.h"

#include <stdlib.h>
#include <string.h>

#include "packet_build.h"

using zyr::packet::Builder;

namespace {

constexpr int kItemHeader = 12;
static_assert(sizeof(ZYRItem) == kItemHeader, "values start at byte 12");
static_assert(sizeof(ZYRValue) == 13, "values are 13 bytes apart");

// Values lie 13 bytes apart and may sit at odd addresses, so the number is copied out rather than
// read through a typed pointer.
template <typename T>
T fixed(const ZYRValue* v) {
    T out;
    memcpy(&out, zyr_val_cdata(v), sizeof out);
    return out;
}

void fail(ZYRPacketBuffer* b) { b->flags |= PKTBUF_FAILED; }

// Appends n bytes as n one-byte appends would. A run of at most one growth step (128) is
// reserved at once: the buffer then grows exactly as byte by byte, once by 128 when
// size + n reaches the capacity. A longer run goes byte by byte, so that it grows in the
// same steps as before.
void put_bytes(ZYRPacketBuffer* b, const void* data, int n) {
    constexpr int kGrowthStep = 128;
    // A detached buffer cannot grow, and reserving the whole run would store nothing. Byte by
    // byte, whatever still fits is stored before the failure, as with single appends.
    if (n > 0 && n <= kGrowthStep && !(b->flags & PKTBUF_DETACHED)) {
        pktbuf_put_bytes(b, data, n);
        return;
    }
    for (int k = 0; k < n; ++k) pktbuf_put_u8(b, static_cast<const uint8_t*>(data)[k]);
}

// The payloads of a record, all values or those the map names, in order.
void put_record_values(ZYRPacketBuffer* b, const ZYRItem* item, ZYRColumnMap map) {
    if (!map) {
        for (int k = 0; k < item->count; ++k) zyr_pkt_put_value(b, zyr_item_cvalue(item, k));
        return;
    }
    for (int k = 1; k <= map[0]; ++k) {
        int position = map[k];
        if (position >= 0 && position < item->count) zyr_pkt_put_value(b, zyr_item_cvalue(item, position));
    }
}

void put_record(Builder& b, const ZYRItem* item, ZYRColumnMap map) {
    b.i32(int32_t(item->id));
    if (b.buffer()) put_record_values(b.buffer(), item, map);
}

ZYRPacket* item_packet(uint8_t kind, int16_t sequence, int16_t table, const ZYRItem* item, ZYRColumnMap map) {
    if (!item) return nullptr;
    Builder b(sequence);
    b.i16(table);
    put_record(b, item, map);
    return b.finish(kind);
}

// An id of 0 stands for no id and is never looked up. With duplicates the first match wins.
int find_id(const ZYRItem* const* records, int n, uint32_t id) {
    if (id == 0) return -1;
    for (int k = 0; k < n; ++k)
        if (records[k] && records[k]->id == id) return k;
    return -1;
}

}  // namespace

extern "C" {

// Value k starts at byte 12 + 13 * k, so value 2 is at byte 38. k is not checked; callers keep it
// below item->count.
ZYRValue* zyr_item_value(ZYRItem* item, int k) {
    return reinterpret_cast<ZYRValue*>(reinterpret_cast<uint8_t*>(item) + kItemHeader + 13 * k);
}

const ZYRValue* zyr_item_cvalue(const ZYRItem* item, int k) {
    return reinterpret_cast<const ZYRValue*>(reinterpret_cast<const uint8_t*>(item) + kItemHeader + 13 * k);
}

ZYRItem* zyr_item_new(uint32_t id, int count) {
    // The count is stored in 16 bits, which sets the upper limit.
    if (count < 0 || count > 32767) return nullptr;
    auto* item = static_cast<ZYRItem*>(calloc(1, size_t(kItemHeader + 13 * count)));
    if (!item) return nullptr;
    item->id = id;
    item->count = int16_t(count);
    for (int k = 0; k < count; ++k) zyr_val_init(zyr_item_value(item, k), ZYRTYPE_NONE);
    return item;
}

void zyr_item_free(ZYRItem* item) {
    if (!item) return;
    // Each value is cleared before the block goes, since the values live inside it.
    for (int k = 0; k < item->count; ++k) zyr_val_clear(zyr_item_value(item, k));
    free(item);
}

// Writes the payload without its type code. A null value writes nothing and does not fail the
// packet.
void zyr_pkt_put_value(ZYRPacketBuffer* b, const ZYRValue* v) {
    if (!b || !v) return;
    switch (v->type) {
        case ZYRTYPE_BOOL:
        case ZYRTYPE_BYTE: pktbuf_put_u8(b, fixed<uint8_t>(v)); break;
        case ZYRTYPE_SHORT: pktbuf_put_i16(b, fixed<int16_t>(v)); break;
        case ZYRTYPE_INT:
        case ZYRTYPE_TIME:
        case ZYRTYPE_DECIMAL: pktbuf_put_i32(b, fixed<int32_t>(v)); break;
        case ZYRTYPE_INT64:
        case ZYRTYPE_TIME64:
        case ZYRTYPE_MONEY:
        // Money and double travel as their raw 64 bits, so one integer path handles the byte order
        // for all four types.
        case ZYRTYPE_DOUBLE: pktbuf_put_i64(b, fixed<int64_t>(v)); break;
        case ZYRTYPE_STRING: {
            // The characters up to the first zero within the value, then one zero.
            int n = v->length > 0 ? v->length : 0;
            const char* text = static_cast<const char*>(zyr_val_cdata(v));
            int end = n ? zyr_str_find_end(text, n) : 0;
            // A negative end means no zero was found within the n bytes, so all of them are text.
            // The closing zero is written separately and is present even for an empty string.
            put_bytes(b, text, end < 0 ? n : end);
            pktbuf_put_u8(b, 0);
            break;
        }
        case ZYRTYPE_WSTRING: {
            // UTF-16 units up to the first zero unit, in the buffer's order, then a zero unit.
            int units = v->length > 0 ? v->length / 2 : 0;
            const zyr_wchar* text = static_cast<const zyr_wchar*>(zyr_val_cdata(v));
            for (int k = 0; k < units; ++k) {
                zyr_wchar unit;
                memcpy(&unit, text + k, 2);
                if (unit == 0) break;
                pktbuf_put_i16(b, int16_t(unit));
            }
            pktbuf_put_i16(b, 0);
            break;
        }
        case ZYRTYPE_BINARY:
            // The count goes out as a signed 16-bit number, so a larger block fails the packet
            // instead of being cut.
            if (v->length < 0 || v->length > 32767) {
                fail(b);
                break;
            }
            pktbuf_put_counted(b, zyr_val_cdata(v), v->length);
            break;
        default: break;  // NONE, 8, GRAPHIC and unknown codes carry nothing
    }
}

// The low seven bits hold the type and the top bit says that an enumeration follows: type 3
// becomes 0x83. The enumeration is a count and then, for each entry, a code and its value in the
// value's own type. Without a values array just the codes are written.
void zyr_pkt_put_type_descriptor(ZYRPacketBuffer* b, const ZYRFieldDescription* field) {
    if (!b || !field) return;
    const ZYREnumeration* e = field->enumeration;
    if (!e) {
        pktbuf_put_u8(b, uint8_t(field->type & 0x7F));
        return;
    }
    pktbuf_put_u8(b, uint8_t((field->type & 0x7F) | 0x80));
    if (e->count < 0 || e->count > 32767) {
        fail(b);
        return;
    }
    pktbuf_put_i16(b, int16_t(e->count));
    for (int k = 0; k < e->count; ++k) {
        pktbuf_put_i16(b, int16_t(e->codes ? e->codes[k] : 0));
        if (e->values) zyr_pkt_put_value(b, &e->values[k]);
    }
}

ZYRPacket* zyr_srv_additembytable(int16_t sequence, int16_t table, const ZYRItem* item, ZYRColumnMap map) {
    return item_packet(ZYR_ADDITEMBYTABLE, sequence, table, item, map);
}

ZYRPacket* zyr_srv_updateitembytable(int16_t sequence, int16_t table, const ZYRItem* item, ZYRColumnMap map) {
    return item_packet(ZYR_UPDATEITEMBYTABLE, sequence, table, item, map);
}

ZYRPacket* zyr_new_additembytable(int16_t sequence, int16_t table, const ZYRItem* item) {
    return zyr_srv_additembytable(sequence, table, item, nullptr);
}

ZYRPacket* zyr_new_updateitembytable(int16_t sequence, int16_t table, const ZYRItem* item) {
    return zyr_srv_updateitembytable(sequence, table, item, nullptr);
}

ZYRPacket* zyr_srv_setkeyvalue(int16_t sequence, int16_t table, int16_t key_id, const ZYRValue* value) {
    Builder b(sequence);
    b.i16(table);
    b.i16(key_id);
    if (b.buffer()) zyr_pkt_put_value(b.buffer(), value);
    return b.finish(ZYR_SETKEYVALUE);
}

ZYRPacket* zyr_new_setkeyvalue(int16_t sequence, int16_t table, int16_t key_id, const ZYRValue* value) {
    return zyr_srv_setkeyvalue(sequence, table, key_id, value);
}

// Sends the changed values as pairs of a column byte and a payload. Here map is indexed by item
// position and gives the wire column, unlike in put_record_values, where it lists positions to
// send. With changed {2, 0, 3} and map {4, 5, 6, 7, 8}, positions 0 and 3 go out as columns 5 and
// 8.
ZYRPacket* zyr_srv_updateitempart(int16_t sequence, int16_t table, const ZYRItem* item, ZYRColumnMap changed,
                                  ZYRColumnMap map) {
    if (!item || !changed) return nullptr;
    Builder b(sequence);
    b.i16(table);
    b.i32(int32_t(item->id));
    int pairs = 0;
    for (int k = 1; k <= changed[0]; ++k) {
        int position = changed[k];
        if (position < 0 || position >= item->count) continue;
        int wire = position;
        if (map) {
            // A position beyond the map has no wire column, so its value is left out.
            if (position >= map[0]) continue;
            wire = map[1 + position];
        }
        b.u8(uint8_t(wire));
        if (b.buffer()) zyr_pkt_put_value(b.buffer(), zyr_item_cvalue(item, position));
        ++pairs;
    }
    // Null also means that there was nothing to send, not just a failure.
    if (pairs == 0) return nullptr;
    return b.finish(ZYR_UPDATEITEMPART);
}

ZYRPacket* zyr_new_updateitempart(int16_t sequence, int16_t table, const ZYRItem* item, ZYRColumnMap changed) {
    return zyr_srv_updateitempart(sequence, table, item, changed, nullptr);
}

ZYRPacket* zyr_srv_itemdetails(int16_t sequence, int16_t table, int32_t record_id, const ZYRValue* value) {
    Builder b(sequence);
    b.i16(table);
    b.i32(record_id);
    // The type byte comes first because the payload alone does not tell its type. A null value
    // becomes ZYRTYPE_NONE with no payload.
    b.u8(value ? value->type : uint8_t(ZYRTYPE_NONE));
    if (b.buffer()) zyr_pkt_put_value(b.buffer(), value);
    return b.finish(ZYR_ITEMDETAILS);
}

ZYRPacket* zyr_srv_getoptions(int16_t sequence, int16_t table, const char* text, const ZYRFieldDescription* columns,
                              int column_count) {
    Builder b(sequence);
    b.i16(table);
    b.text(text);
    // Columns follow one another with no count in front. A null array writes none, whatever
    // column_count says.
    for (int k = 0; columns && k < column_count; ++k) {
        if (b.buffer()) zyr_pkt_put_type_descriptor(b.buffer(), &columns[k]);
        b.u8(uint8_t(columns[k].flags));
        b.text(columns[k].name);
        b.text(columns[k].caption);
    }
    return b.finish(ZYR_GETOPTIONS);
}

ZYRPacket* zyr_srv_addkey(int16_t sequence, int16_t table, int16_t key_id, const ZYRFieldDescription* key,
                          const ZYRValue* value) {
    if (!key) return nullptr;
    Builder b(sequence);
    b.i16(table);
    b.i16(key_id);
    if (b.buffer()) zyr_pkt_put_type_descriptor(b.buffer(), key);
    b.u8(uint8_t(key->flags));
    b.text(key->name);
    b.text(key->caption);
    if (b.buffer()) zyr_pkt_put_value(b.buffer(), value);
    return b.finish(ZYR_ADDKEY);
}

ZYRPacket* zyr_srv_additemgroup(int16_t sequence, int16_t table, int count_limit, uint32_t first_id,
                                uint32_t last_id, const ZYRItem* const* records, int record_count, ZYRColumnMap map) {
    int n = records && record_count > 0 ? record_count : 0;
    // A limit of zero or less, or one above n, means all records.
    int c = count_limit <= 0 || count_limit > n ? n : count_limit;
    int first = find_id(records, n, first_id), last = find_id(records, n, last_id);
    // With 10 records and a limit of 3: neither id found gives [7, 10), the newest end of the
    // array; just the last id, at index 1, gives [0, 2); just the first id, at index 8, gives [8,
    // 10). An id that is not found counts as not given.
    int from, to;  // records [from, to)
    if (first < 0 && last < 0) {
        from = n - c;
        to = n;
    } else if (first < 0) {
        from = last + 1 - c < 0 ? 0 : last + 1 - c;
        to = last + 1;
    } else if (last < 0) {
        from = first;
        to = first + c > n ? n : first + c;
    } else {
        from = first;
        // With both ids found the limit is ignored and both ends are included. If last comes
        // before first, the range is empty and the packet carries a count of 0.
        to = last >= first ? last + 1 : first;
    }
    int size = 0;
    // Null entries use up places in the range but are not written, so they must stay out of the
    // count that precedes the records.
    for (int k = from; k < to; ++k) size += records[k] != nullptr;
    if (size > 32767) return nullptr;
    Builder b(sequence);
    b.i16(table);
    b.i16(int16_t(size));
    for (int k = from; k < to; ++k)
        if (records[k]) put_record(b, records[k], map);
    return b.finish(ZYR_ADDITEMGROUP);
}

}  // extern "C"
