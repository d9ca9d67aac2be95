/*
 * Supplies, for each kind of key, the hash, compare, free and copy functions that a keyed
 * container needs, along with the FNV hashing behind them. A key travels as an untyped pointer:
 * small kinds hold the value in the pointer itself, while 8-byte and text kinds point to memory
 * that the copy function allocates and the free function releases. Callers turn a type number into
 * a kind with zyr_key_kind_of_type and then fetch its row with zyr_key_traits.
 */
#include "zyr/keys.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zyr/decimal.h"
#include "internal.h"

namespace {

using zyr::detail::lower_ascii;

// Keys held by value live in the pointer slot itself.
template <typename T>
T by_value(const void* key) {
    // The narrowing keeps just the low bits of the slot: as uint8_t, slots 0x105 and 0x05 are the
    // same key. Hash and compare both read through here, so they agree on that.
    return static_cast<T>(reinterpret_cast<intptr_t>(key));
}

template <typename T>
T pointed(const void* key) {
    T v;
    // Copying the bytes out puts no alignment demand on key; reading through a cast pointer would.
    std::memcpy(&v, key, sizeof v);
    return v;
}

template <typename T>
uint32_t hash_value(const void* key) {
    T v = by_value<T>(key);
    return zyr_hash_bytes(&v, sizeof v);
}

uint32_t hash_bool(const void* key) { return key != nullptr ? 1u : 0u; }
uint32_t hash_8_bytes(const void* key) { return key != nullptr ? zyr_hash_bytes(key, 8) : ZYR_FNV_OFFSET_BASIS; }
uint32_t hash_text(const void* key) { return zyr_fnv_text(static_cast<const char*>(key), ZYR_FNV_OFFSET_BASIS); }
// Folds case with the same lower_ascii as compare_text_nocase, so keys that compare equal also
// hash equal. Folding differently on one side would make lookups miss.
uint32_t hash_text_nocase(const void* key) {
    return zyr_fnv_text_nocase(static_cast<const char*>(key), ZYR_FNV_OFFSET_BASIS);
}

// a - b with 32-bit wrap-around, as the key order of integer and seconds keys is defined.
int compare_int32(const void* a, const void* b) {
    return static_cast<int32_t>(static_cast<uint32_t>(by_value<int32_t>(a)) - static_cast<uint32_t>(by_value<int32_t>(b)));
}
// The unsigned difference wraps and is then read as signed, so 5 against 0xFFFFFFFB gives 10 and
// the first counts as later.
int compare_time(const void* a, const void* b) {
    return static_cast<int32_t>(by_value<uint32_t>(a) - by_value<uint32_t>(b));
}
// A null slot is false and sorts first: false against true gives 0 - 1 = -1.
int compare_bool(const void* a, const void* b) { return (b == nullptr) - (a == nullptr); }
int compare_byte(const void* a, const void* b) { return by_value<uint8_t>(a) - by_value<uint8_t>(b); }
int compare_short(const void* a, const void* b) { return by_value<int16_t>(a) - by_value<int16_t>(b); }
int compare_int64(const void* a, const void* b) {
    if (a == nullptr || b == nullptr) return 0;
    int64_t x = pointed<int64_t>(a), y = pointed<int64_t>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}
int compare_double(const void* a, const void* b) {
    if (a == nullptr || b == nullptr) return 0;
    double x = pointed<double>(a), y = pointed<double>(b);
    return x < y ? -1 : x > y ? 1 : 0;  // equal or unordered: 0
}
int compare_decimal(const void* a, const void* b) { return dec32_compare(by_value<uint32_t>(a), by_value<uint32_t>(b)); }
int compare_text(const void* a, const void* b) {
    if (a == nullptr || b == nullptr) return 0;
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}
int compare_text_nocase(const void* a, const void* b) {
    if (a == nullptr || b == nullptr) return 0;
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        int d = lower_ascii(*x) - lower_ascii(*y);
        // Equal bytes and a zero in x mean that both strings ended together; a shorter string has
        // already differed, since its zero is below any other byte.
        if (d != 0 || *x == 0) return d;
    }
}

void free_nothing(void*) {}
void free_heap(void* key) { std::free(key); }
void* copy_itself(const void* key) { return const_cast<void*>(key); }
// The caller owns the result and releases it with free_heap. Null comes back for a null key and
// also when malloc fails.
void* copy_8_bytes(const void* key) {
    if (key == nullptr) return nullptr;
    void* copy = std::malloc(8);
    if (copy != nullptr) std::memcpy(copy, key, 8);
    return copy;
}
void* copy_text(const void* key) {
    if (key == nullptr) return nullptr;
    size_t n = std::strlen(static_cast<const char*>(key)) + 1;
    void* copy = std::malloc(n);
    if (copy != nullptr) std::memcpy(copy, key, n);
    return copy;
}

// zyr_key_traits indexes this by kind, so the rows must stay in the order of the ZYR_KEY_
// constants. The leading number is 1 where keys point to heap memory and 0 where the slot holds
// the value, and has to match the row's free and copy functions.
const ZYRKeyTraits kTraits[ZYR_KEY_KINDS] = {
    {0, hash_value<int32_t>, compare_int32, free_nothing, copy_itself},
    {1, hash_text, compare_text, free_heap, copy_text},
    {0, hash_bool, compare_bool, free_nothing, copy_itself},
    {0, hash_value<uint8_t>, compare_byte, free_nothing, copy_itself},
    {0, hash_value<int16_t>, compare_short, free_nothing, copy_itself},
    {1, hash_8_bytes, compare_int64, free_heap, copy_8_bytes},
    {1, hash_8_bytes, compare_double, free_heap, copy_8_bytes},
    {0, hash_value<uint32_t>, compare_time, free_nothing, copy_itself},
    {1, hash_8_bytes, compare_int64, free_heap, copy_8_bytes},
    {1, hash_8_bytes, compare_int64, free_heap, copy_8_bytes},
    {0, hash_value<uint32_t>, compare_decimal, free_nothing, copy_itself},
    {1, hash_text_nocase, compare_text_nocase, free_heap, copy_text},
};

}  // namespace

extern "C" {

// Kinds outside the table give null, including the -1 that zyr_key_kind_of_type returns for an
// unlisted type.
const ZYRKeyTraits* zyr_key_traits(int kind) {
    return kind >= 0 && kind < ZYR_KEY_KINDS ? &kTraits[kind] : nullptr;
}

int zyr_key_kind_of_type(int type) {
    switch (type) {
        case 2: return ZYR_KEY_BOOL;
        case 3: return ZYR_KEY_BYTE;
        case 4: return ZYR_KEY_SHORT;
        case 5: return ZYR_KEY_INT;
        case 6: return ZYR_KEY_INT64;
        case 7: return ZYR_KEY_DOUBLE;
        case 9: return ZYR_KEY_TIME;
        case 10: return ZYR_KEY_TIME64;
        case 11: return ZYR_KEY_TEXT;
        case 14: return ZYR_KEY_MONEY;
        case 16: return ZYR_KEY_DECIMAL;
        default: return -1;
    }
}

uint32_t zyr_fnv_byte(uint8_t byte, uint32_t hash) { return (hash ^ byte) * ZYR_FNV_PRIME; }

// Passing an earlier result as hash continues it, so hashing a block in two pieces equals hashing
// it whole. Null data leaves hash unchanged.
uint32_t zyr_fnv_bytes(const void* data, size_t n, uint32_t hash) {
    if (data == nullptr) return hash;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) hash = zyr_fnv_byte(p[i], hash);
    return hash;
}

uint32_t zyr_fnv_text(const char* text, uint32_t hash) {
    if (text == nullptr) return hash;
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p) hash = zyr_fnv_byte(*p, hash);
    return hash;
}

uint32_t zyr_fnv_text_nocase(const char* text, uint32_t hash) {
    if (text == nullptr) return hash;
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p) hash = zyr_fnv_byte(lower_ascii(*p), hash);
    return hash;
}

uint32_t zyr_hash_bytes(const void* data, size_t n) { return zyr_fnv_bytes(data, n, ZYR_FNV_OFFSET_BASIS); }

}  // extern "C"
