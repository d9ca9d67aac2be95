// ZYRValue: the protocol's typed value (one field, key or parameter): a type code, a
// length and eight data bytes, which hold the data when the length is at most 8 and
// otherwise a pointer to a heap block of exactly length bytes owned by the value.
//
// Life cycle: zyr_val_init (or zyr_val_new) gives a value of a type; setters replace its
// data; zyr_val_clear frees its heap block (the record must be initialised again before
// reuse) and zyr_val_free also frees a record from zyr_val_new. zyr_val_init and
// zyr_val_copy overwrite a record without releasing what it held: clear it first.
//
// Received bytes are read only through zyr_val_from_wire, which never reads past the
// given count; a value read that way always knows where its data ends.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "zyr/byteorder.h"
#include "zyr/decimal.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ZYRTYPE_NONE = 1,
    ZYRTYPE_BOOL = 2,
    ZYRTYPE_BYTE = 3,
    ZYRTYPE_SHORT = 4,
    ZYRTYPE_INT = 5,
    ZYRTYPE_INT64 = 6,
    ZYRTYPE_DOUBLE = 7,
    // Code 8 is reserved: no operation reads, writes or converts it.
    ZYRTYPE_TIME = 9,
    ZYRTYPE_TIME64 = 10,
    ZYRTYPE_STRING = 11,
    ZYRTYPE_WSTRING = 12,
    ZYRTYPE_BINARY = 13,
    ZYRTYPE_MONEY = 14,
    ZYRTYPE_GRAPHIC = 15,
    ZYRTYPE_DECIMAL = 16
};

#pragma pack(push, 1)
// 13 bytes without gaps: item records place values at a 13-byte stride.
typedef struct ZYRValue {
    uint8_t type;
    int32_t length;   // data bytes; texts include their terminator
    uint8_t data[8];  // the data, or (length >= 9) a pointer to the heap block
} ZYRValue;

// One element of a keyed array: 17 bytes.
typedef struct ZYRValueElement {
    int32_t key;
    ZYRValue value;
} ZYRValueElement;

// A keyed array of values of one type: this header, then count ZYRValueElement records.
typedef struct ZYRValueArray {
    uint8_t type;
    int32_t count;
} ZYRValueArray;
#pragma pack(pop)

// ---- Types and life cycle ---------------------------------------------------------

// Fixed data size of a type; 0 for variable and invalid types.
int zyr_type_size(int type);
int zyr_type_is_variable(int type);
// A malloc'd, initialised value; null when memory is short.
ZYRValue* zyr_val_new(int type);
// Type, length = size + terminator, data zeroed (a new STRING is the empty text).
void zyr_val_init(ZYRValue* value, int type);
void zyr_val_clear(ZYRValue* value);
void zyr_val_free(ZYRValue* value);
// The value's data: the inline bytes or the heap block (not aligned when inline).
void* zyr_val_data(ZYRValue* value);
const void* zyr_val_cdata(const ZYRValue* value);
// Makes the data area n bytes long and answers it; null (the value unchanged) for a
// negative n or a memory shortage. Contents are kept only from heap to heap.
void* zyr_val_alloc(ZYRValue* value, int n);
// Copies host-order data in: a zero-terminated text for STRING, a zero-terminated
// UTF-16 text for WSTRING, the type's size for fixed types, the current length for
// BINARY and GRAPHIC.
void zyr_val_set_raw(ZYRValue* value, const void* src);
// Copies exactly the value's length of data bytes to dst and answers the length.
int zyr_val_get_raw(void* dst, const ZYRValue* value);
// Deep copy into dst (overwritten, see above); answers the length.
int zyr_val_copy(ZYRValue* dst, const ZYRValue* src);

// Raw stores by form; the type is unchanged.
void zyr_val_put_text(ZYRValue* value, const char* text);
void zyr_val_put_wtext(ZYRValue* value, const zyr_wchar* text);
// rec: a 16-bit (or 32-bit) host-order count, then the bytes. A negative count stores
// an empty value.
void zyr_val_put_counted16(ZYRValue* value, const void* rec);
void zyr_val_put_counted32(ZYRValue* value, const void* rec);

// ---- Converting setters and getters -----------------------------------------------

void zyr_val_set_byte(ZYRValue* value, uint8_t v);
void zyr_val_set_short(ZYRValue* value, int16_t v);
void zyr_val_set_int(ZYRValue* value, int32_t v);
void zyr_val_set_int64(ZYRValue* value, int64_t v);
void zyr_val_set_money(ZYRValue* value, zyr_money v);
void zyr_val_set_double(ZYRValue* value, double v);
void zyr_val_set_decimal(ZYRValue* value, dec32 v);
void zyr_val_set_text(ZYRValue* value, const char* text);
void zyr_val_set_wtext(ZYRValue* value, const zyr_wchar* text);
// rec: a 16-bit count and the bytes. STRING and WSTRING get the hexadecimal text of at
// most 15 bytes; types other than BINARY, STRING and WSTRING are unchanged.
void zyr_val_set_binary(ZYRValue* value, const void* rec);

int32_t zyr_val_get_int(const ZYRValue* value);
int64_t zyr_val_get_int64(const ZYRValue* value);
double zyr_val_get_double(const ZYRValue* value);
zyr_money zyr_val_get_money(const ZYRValue* value);
dec32 zyr_val_get_decimal(const ZYRValue* value);
// A malloc'd 8-bit copy of a WSTRING (each unit's low byte); null for other types.
char* zyr_val_wtext_dup(const ZYRValue* value);

// ---- Wire ------------------------------------------------------------------------

// Bytes the wire form at bytes takes, looking at no more than available bytes; 0 when
// it does not end within them and for types without a wire form.
int zyr_val_wire_size(int type, const void* bytes, int available, int sender_order);
// The length of a type's wire form when every value of it has the same one; 0 for the
// texts, the binaries and the types without a wire form.
int zyr_val_fixed_wire_size(int type);
// Reads the value's own type from at most available bytes sent in sender_order; 1 on
// success, 0 (the value unchanged) when they do not hold a whole value of the type.
int zyr_val_from_wire(ZYRValue* value, const void* bytes, int available, int sender_order);
// Room zyr_val_to_wire needs for a value.
int zyr_val_wire_room(const ZYRValue* value);
// Writes the wire form in target_order into out (zyr_val_wire_room bytes) and answers
// its size; NONE, code 8 and GRAPHIC write nothing.
int zyr_val_to_wire(void* out, const ZYRValue* value, int target_order);

// ---- Comparison and hashing ------------------------------------------------------

// Sign of value minus raw host-order data of the value's type (raw of a BINARY must
// hold the value's length of bytes).
int zyr_val_compare_raw(const ZYRValue* value, const void* raw);
int zyr_val_equal_data(const ZYRValue* lhs, const ZYRValue* rhs);
// 1 when both are non-null with equal types, lengths and data.
int zyr_val_equal(const ZYRValue* lhs, const ZYRValue* rhs);
uint32_t zyr_val_hash(const ZYRValue* value, uint32_t seed);

// ---- Keyed array -----------------------------------------------------------------

// Zero-filled; null when count <= 0 or memory is short. Free with zyr_valarray_free.
ZYRValueArray* zyr_valarray_new(int type, int count);
ZYRValueArray* zyr_valarray_copy(const ZYRValueArray* array);
void zyr_valarray_free(ZYRValueArray* array);
// The element at position, or null outside 0..count-1.
ZYRValueElement* zyr_valarray_at(ZYRValueArray* array, int position);
// Stores key and raw data (as zyr_val_set_raw) at position; nothing outside
// 0..count-1. A value already there is released first.
void zyr_valarray_set(ZYRValueArray* array, int key, const void* raw, int position);
int zyr_valarray_find_key(const ZYRValueArray* array, int key);
// The key of the first element whose data is exactly length bytes equal to raw; -1.
int zyr_valarray_find_value(const ZYRValueArray* array, const void* raw, int length);
uint32_t zyr_valarray_hash(const ZYRValueArray* array, uint32_t seed);

// ---- Small helpers ---------------------------------------------------------------

// malloc'd copy; null for null.
char* zyr_strdup(const char* text);
// Replaces the malloc'd old with a copy of text (null old: a new copy; null text: old
// freed, null answered). Answers the (possibly moved) text.
char* zyr_strset(char* old, const char* text);
void zyr_free(void* p);

#ifdef __cplusplus
}
#endif
