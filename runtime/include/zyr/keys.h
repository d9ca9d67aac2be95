// Key traits: hash, comparison, free and copy functions for twelve kinds of keys, and
// the 32-bit FNV-1a hash steps behind them.
//
// A key is one pointer-sized slot. Kinds held by value keep the number in the slot
// itself (an int32, bool, byte, int16, seconds or packed decimal cast through intptr_t);
// kinds held by reference point to heap data (a text, or 8 bytes of an int64, double,
// milliseconds or money value) that a container copies with copy and frees with free.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ZYR_KEY_INT = 0,
    ZYR_KEY_TEXT = 1,
    ZYR_KEY_BOOL = 2,
    ZYR_KEY_BYTE = 3,
    ZYR_KEY_SHORT = 4,
    ZYR_KEY_INT64 = 5,
    ZYR_KEY_DOUBLE = 6,
    ZYR_KEY_TIME = 7,
    ZYR_KEY_TIME64 = 8,
    ZYR_KEY_MONEY = 9,
    ZYR_KEY_DECIMAL = 10,
    ZYR_KEY_TEXT_NOCASE = 11,
    ZYR_KEY_KINDS = 12
};

typedef struct ZYRKeyTraits {
    int by_reference;                       // 1: keys point to heap data
    uint32_t (*hash)(const void* key);
    int (*compare)(const void* a, const void* b);  // negative, 0 or positive
    void (*free_key)(void* key);            // nothing for keys held by value
    void* (*copy)(const void* key);         // a new heap copy, or the key itself by value
} ZYRKeyTraits;

// The traits of a key kind; null outside 0..ZYR_KEY_KINDS-1.
const ZYRKeyTraits* zyr_key_traits(int kind);
// The key kind for a value type code; -1 for types without one.
int zyr_key_kind_of_type(int type);

#define ZYR_FNV_OFFSET_BASIS 2166136261u
#define ZYR_FNV_PRIME 16777619u

uint32_t zyr_fnv_byte(uint8_t byte, uint32_t hash);
uint32_t zyr_fnv_bytes(const void* data, size_t n, uint32_t hash);
// Over the characters before the zero byte; a null text leaves the hash unchanged.
uint32_t zyr_fnv_text(const char* text, uint32_t hash);
// The same with the letters A..Z taken as a..z.
uint32_t zyr_fnv_text_nocase(const char* text, uint32_t hash);
// zyr_fnv_bytes from the offset basis.
uint32_t zyr_hash_bytes(const void* data, size_t n);

#ifdef __cplusplus
}
#endif
