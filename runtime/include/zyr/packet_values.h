// The packet builders whose bodies carry typed values: value payloads, records
// (ZYRItem), key values, column and key descriptions, record groups and partial updates.
// Ownership and failures as in zyr/packet.h: each builder returns a new packet or null
// (memory short, a value that does not fit such as BINARY above 32767 bytes, a packet
// above ZYR_PKT_MAX_LENGTH).
#pragma once

#include <stdint.h>

#include "zyr/packet.h"
#include "zyr/value.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
// One table record as the item builders take it: record id, value count, six unused
// bytes, then `count` ZYRValue records (13 bytes each) from byte 12, in column order.
typedef struct ZYRItem {
    uint32_t id;
    int16_t count;
    uint8_t unused[6];
} ZYRItem;
#pragma pack(pop)

// The value at position k of a record (no bounds check).
ZYRValue* zyr_item_value(ZYRItem* item, int k);
const ZYRValue* zyr_item_cvalue(const ZYRItem* item, int k);
// A zeroed record with room for count values (each initialised to ZYRTYPE_NONE); free
// it with zyr_item_free, which also clears every value. Null when memory is short.
ZYRItem* zyr_item_new(uint32_t id, int count);
void zyr_item_free(ZYRItem* item);

// A column map or a changed-column list: element 0 is a count n, then n positions.
typedef const int* ZYRColumnMap;

// An enumeration of a column or key: pairs of code and value (of the enumeration's type).
typedef struct ZYREnumeration {
    int type;
    int count;
    const int32_t* codes;     // written as int16
    const ZYRValue* values;
} ZYREnumeration;

// A column description of ZYR_GETOPTIONS, or a key description of ZYR_ADDKEY.
typedef struct ZYRFieldDescription {
    int type;
    const char* name;
    const char* caption;
    int flags;                                // written as one byte
    const ZYREnumeration* enumeration;        // null: none
} ZYRFieldDescription;

// Appends the value's payload: its data without a type code, by type.
void zyr_pkt_put_value(ZYRPacketBuffer* buffer, const ZYRValue* value);
// Appends a type descriptor (the type, with bit 7 and the pairs for an enumeration).
void zyr_pkt_put_type_descriptor(ZYRPacketBuffer* buffer, const ZYRFieldDescription* field);

ZYRPacket* zyr_new_additembytable(int16_t sequence, int16_t table, const ZYRItem* item);
ZYRPacket* zyr_new_updateitembytable(int16_t sequence, int16_t table, const ZYRItem* item);
ZYRPacket* zyr_new_setkeyvalue(int16_t sequence, int16_t table, int16_t key_id, const ZYRValue* value);
// Null when no pair was written: nothing changed, nothing to send.
ZYRPacket* zyr_new_updateitempart(int16_t sequence, int16_t table, const ZYRItem* item, ZYRColumnMap changed);

ZYRPacket* zyr_srv_itemdetails(int16_t sequence, int16_t table, int32_t record_id, const ZYRValue* value);
ZYRPacket* zyr_srv_getoptions(int16_t sequence, int16_t table, const char* text,
                              const ZYRFieldDescription* columns, int column_count);
ZYRPacket* zyr_srv_additembytable(int16_t sequence, int16_t table, const ZYRItem* item, ZYRColumnMap map);
ZYRPacket* zyr_srv_updateitembytable(int16_t sequence, int16_t table, const ZYRItem* item, ZYRColumnMap map);
// records: sorted by id. A count limit of 0 or above the count means all; first and last
// id 0 (or an id not in the list) mean not given.
ZYRPacket* zyr_srv_additemgroup(int16_t sequence, int16_t table, int count_limit, uint32_t first_id,
                                uint32_t last_id, const ZYRItem* const* records, int record_count,
                                ZYRColumnMap map);
ZYRPacket* zyr_srv_setkeyvalue(int16_t sequence, int16_t table, int16_t key_id, const ZYRValue* value);
ZYRPacket* zyr_srv_addkey(int16_t sequence, int16_t table, int16_t key_id, const ZYRFieldDescription* key,
                          const ZYRValue* value);
ZYRPacket* zyr_srv_updateitempart(int16_t sequence, int16_t table, const ZYRItem* item, ZYRColumnMap changed,
                                  ZYRColumnMap map);

#ifdef __cplusplus
}
#endif
