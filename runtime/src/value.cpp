/*
 * Keeps typed values whose data sits inside the value up to 8 bytes and in a heap block beyond
 * that, with the block's pointer stored in the same space; the length alone tells the two apart.
 * Writes reserve room through zyr_val_alloc, which keeps length and storage in step. Setters
 * convert into the value's existing type, getters convert out of it, and the wire functions
 * translate byte order at the boundary so that stored data stays in host order. A value must be
 * initialised before use and cleared before it is dropped or initialised again. Arrays hold keyed
 * values in one allocation and follow the same ownership rules.
 */
#include "zyr/value.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zyr/keys.h"
#include "zyr/time.h"

namespace {

// size is the length of fixed data, variable marks types whose length changes, and terminator is
// the number of zero bytes an empty value starts with.
struct TypeInfo {
    int size;
    int variable;
    int terminator;
};

// Indexed directly by the type code, so the order of the rows must match the codes, and lookups
// must go through valid() first.
const TypeInfo kTypes[17] = {
    {0, 0, 0},  // 0: invalid
    {0, 0, 0},  // NONE
    {1, 0, 0},  // BOOL
    {1, 0, 0},  // BYTE
    {2, 0, 0},  // SHORT
    {4, 0, 0},  // INT
    {8, 0, 0},  // INT64
    {8, 0, 0},  // DOUBLE
    {0, 1, 1},  // reserved
    {4, 0, 0},  // TIME
    {8, 0, 0},  // TIME64
    {0, 1, 1},  // STRING
    {0, 1, 2},  // WSTRING
    {0, 1, 0},  // BINARY
    {8, 0, 0},  // MONEY
    {0, 1, 0},  // GRAPHIC
    {4, 0, 0},  // DECIMAL
};

bool valid(int type) { return type >= 1 && type <= 16; }

// The pointer lives in a plain byte field, so it is copied out instead of read through a cast. It
// has a meaning just while the length is above 8.
void* heap_pointer(const ZYRValue* v) {
    void* p;
    std::memcpy(&p, v->data, sizeof p);
    return p;
}
void set_heap_pointer(ZYRValue* v, void* p) { std::memcpy(v->data, &p, sizeof p); }

int data_length(const ZYRValue* v) { return v->length > 0 ? v->length : 0; }

// Stores n bytes of host-order data; false (value unchanged) on a memory shortage.
bool store(ZYRValue* v, const void* src, int n) {
    const auto* from = static_cast<const char*>(src);
    const auto* own = static_cast<const char*>(zyr_val_cdata(v));
    std::string staged;
    // Two ranges overlap when each begins before the other ends. This happens, for instance, when
    // a value is set from a pointer that zyr_val_cdata returned for it.
    if (n > 0 && from < own + data_length(v) && own < from + n) {
        // The source is the value's own data, which the allocation may move or free.
        staged.assign(from, static_cast<size_t>(n));
        src = staged.data();
    }
    // Sets the new length and may move the block, so src must not refer to the old data from here
    // on.
    void* dst = zyr_val_alloc(v, n);
    if (dst == nullptr) return false;
    if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n));
    return true;
}

template <typename T>
void store_number(ZYRValue* v, T x) {
    // The numbers stored here take at most 8 bytes, so they go inside the value and need no heap
    // block.
    store(v, &x, sizeof x);
}

template <typename T>
T load(const ZYRValue* v) {
    // Missing bytes stay zero when the value is shorter than T.
    T x{};
    int n = data_length(v) < static_cast<int>(sizeof x) ? data_length(v) : static_cast<int>(sizeof x);
    std::memcpy(&x, zyr_val_cdata(v), static_cast<size_t>(n));
    return x;
}

int wtext_units(const zyr_wchar* text) {
    int n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// The value's text up to its zero byte, never past its length.
std::string text_of(const ZYRValue* v) {
    const auto* p = static_cast<const char*>(zyr_val_cdata(v));
    int n = data_length(v);
    int end = zyr_str_find_end(p, n);
    return std::string(p, static_cast<size_t>(end >= 0 ? end : n));
}

// A WSTRING's units narrowed to their low bytes, never past its length.
std::string narrowed(const ZYRValue* v) {
    const auto* p = static_cast<const uint8_t*>(zyr_val_cdata(v));
    std::string out;
    for (int i = 0; i + 1 < data_length(v); i += 2) {
        zyr_wchar unit;
        std::memcpy(&unit, p + i, 2);
        if (unit == 0) break;
        out += static_cast<char>(unit & 0xFF);
    }
    return out;
}

void store_text(ZYRValue* v, const char* text) {
    if (text == nullptr) text = "";
    // The terminator is part of the stored length: "abcdefg" takes 8 bytes and stays inside the
    // value, while one more letter moves it to the heap.
    store(v, text, static_cast<int>(std::strlen(text)) + 1);
}

void store_wtext_from_bytes(ZYRValue* v, const char* text) {
    if (text == nullptr) text = "";
    size_t n = std::strlen(text);
    void* dst = zyr_val_alloc(v, static_cast<int>(2 * n + 2));
    if (dst == nullptr) return;
    auto* out = static_cast<uint8_t*>(dst);
    // Running up to and including n also writes the terminator as a full zero unit.
    for (size_t i = 0; i <= n; ++i) {
        // The unsigned cast keeps bytes above 127 positive, so 0xE9 becomes the unit 0x00E9 and
        // not 0xFFE9.
        zyr_wchar unit = static_cast<uint8_t>(text[i]);
        std::memcpy(out + 2 * i, &unit, 2);
    }
}

// Conversions into the value's own type (the converting setters' slow paths).
void from_int64(ZYRValue* v, int64_t n, bool from_32_bits) {
    // Types without a case, such as WSTRING and BINARY, keep their value. from_32_bits tells which
    // width the caller had, which selects the route for text and money.
    switch (v->type) {
        case ZYRTYPE_BOOL:
        // Narrowing keeps the low bits, so 300 is stored as 44. A BOOL keeps the byte as given and
        // is not reduced to 0 or 1.
        case ZYRTYPE_BYTE: store_number(v, static_cast<uint8_t>(n)); break;
        case ZYRTYPE_SHORT: store_number(v, static_cast<int16_t>(n)); break;
        case ZYRTYPE_INT:
        case ZYRTYPE_TIME: store_number(v, static_cast<int32_t>(n)); break;
        case ZYRTYPE_INT64:
        case ZYRTYPE_TIME64: store_number(v, n); break;
        case ZYRTYPE_DOUBLE: store_number(v, static_cast<double>(n)); break;
        case ZYRTYPE_STRING: {
            char text[24];
            if (from_32_bits) std::snprintf(text, sizeof text, "%d", static_cast<int>(n));
            else zyr_int64_to_text(n, text);
            store_text(v, text);
            break;
        }
        case ZYRTYPE_MONEY:
            // Money counts ten-thousandths, so 5 becomes 50000. The 64-bit route multiplies as
            // unsigned, because a signed overflow would be undefined, and a huge amount wraps.
            store_number(v, from_32_bits ? zyr_money_from_double(static_cast<double>(n))
                                         : static_cast<zyr_money>(static_cast<uint64_t>(n) * 10000u));
            break;
        case ZYRTYPE_DECIMAL: store_number(v, dec32_from_int(static_cast<int32_t>(n))); break;
        default: break;
    }
}

void from_double(ZYRValue* v, double x) {
    switch (v->type) {
        case ZYRTYPE_BOOL:
        case ZYRTYPE_BYTE:
        case ZYRTYPE_SHORT:
        case ZYRTYPE_INT:
        case ZYRTYPE_TIME:
        case ZYRTYPE_INT64:
        // Integer types share one route: the number becomes 64 bits wide first and is then
        // narrowed by from_int64.
        case ZYRTYPE_TIME64: from_int64(v, zyr_double_to_int64(x), false); break;
        case ZYRTYPE_DOUBLE: store_number(v, x); break;
        case ZYRTYPE_STRING: {
            char text[32];
            // %g prints six significant digits, so 1234567 becomes "1.23457e+06".
            std::snprintf(text, sizeof text, "%g", x);
            store_text(v, text);
            break;
        }
        case ZYRTYPE_MONEY: store_number(v, zyr_money_from_double(x)); break;
        case ZYRTYPE_DECIMAL: store_number(v, dec32_from_double(x, 6)); break;
        default: break;
    }
}

void from_text(ZYRValue* v, const char* t) {
    if (t == nullptr) t = "";
    switch (v->type) {
        case ZYRTYPE_BOOL: {
            // True is a text starting with 1 or a lower-case t, or exactly "TRUE". "True" and
            // "yes" give 0.
            uint8_t b = t[0] == '1' || t[0] == 't' || std::strcmp(t, "TRUE") == 0 ? 1 : 0;
            store_number(v, b);
            break;
        }
        case ZYRTYPE_BYTE:
        case ZYRTYPE_SHORT:
        // Reading stops at the first character that is not part of the number, so "12abc" gives 12
        // and a text without digits gives 0.
        case ZYRTYPE_INT: from_int64(v, std::strtol(t, nullptr, 10), true); break;
        case ZYRTYPE_TIME: store_number(v, static_cast<uint32_t>(zyr_parse_datetime(t))); break;
        case ZYRTYPE_INT64:
        // The number passes through a double, which accepts forms such as "1e6" but is exact for
        // whole numbers up to 2^53 at most.
        case ZYRTYPE_TIME64: store_number(v, zyr_double_to_int64(std::strtod(t, nullptr))); break;
        case ZYRTYPE_DOUBLE: store_number(v, std::strtod(t, nullptr)); break;
        case ZYRTYPE_STRING: store_text(v, t); break;
        case ZYRTYPE_WSTRING: store_wtext_from_bytes(v, t); break;
        case ZYRTYPE_MONEY: store_number(v, zyr_money_from_text(t)); break;
        case ZYRTYPE_DECIMAL: store_number(v, dec32_parse(t)); break;
        default: break;
    }
}

bool read_order_u16(const uint8_t* p, int order, uint16_t* out) {
    uint16_t raw;
    // The count may sit at an odd address in a message, so it is copied rather than read through a
    // pointer.
    std::memcpy(&raw, p, 2);
    *out = zyr_swap16(raw, order);
    return true;
}

// One field of type T at p, swapped in place between host and order (or back).
template <typename T, T (*Swap)(T, int)>
void swap_field(void* p, int order) {
    T x;
    std::memcpy(&x, p, sizeof x);
    x = Swap(x, order);
    std::memcpy(p, &x, sizeof x);
}

// Swaps the fixed-size data in place between host and order (or back).
void swap_in_place(ZYRValue* v, int order) {
    // The data must already have the full size of its type. Byte-wide types and byte strings have
    // no case, since they read the same in either order.
    void* p = zyr_val_data(v);
    switch (v->type) {
        case ZYRTYPE_SHORT: swap_field<uint16_t, zyr_swap16>(p, order); break;
        case ZYRTYPE_INT:
        case ZYRTYPE_TIME:
        case ZYRTYPE_DECIMAL: swap_field<uint32_t, zyr_swap32>(p, order); break;
        case ZYRTYPE_INT64:
        case ZYRTYPE_DOUBLE:
        case ZYRTYPE_TIME64:
        case ZYRTYPE_MONEY: swap_field<uint64_t, zyr_swap64>(p, order); break;
        case ZYRTYPE_WSTRING: {
            auto* bytes = static_cast<uint8_t*>(p);
            // Each unit is swapped on its own; an odd last byte is left alone.
            for (int i = 0; i + 1 < data_length(v); i += 2) swap_field<uint16_t, zyr_swap16>(bytes + i, order);
            break;
        }
        default: break;
    }
}

// Elements follow the array header in the same block. Called with the element count, this gives
// the size of the whole block.
size_t element_offset(int position) { return sizeof(ZYRValueArray) + sizeof(ZYRValueElement) * static_cast<size_t>(position); }

// Does no range check, so callers must keep position below the count; zyr_valarray_at is the
// checked way in.
const ZYRValueElement* element(const ZYRValueArray* array, int position) {
    return reinterpret_cast<const ZYRValueElement*>(reinterpret_cast<const uint8_t*>(array) + element_offset(position));
}

}  // namespace

extern "C" {

int zyr_type_size(int type) { return valid(type) ? kTypes[type].size : 0; }

int zyr_type_is_variable(int type) { return valid(type) ? kTypes[type].variable : 0; }

// Returns null on a memory shortage, which zyr_val_init tolerates. The result is released with
// zyr_val_free.
ZYRValue* zyr_val_new(int type) {
    auto* v = static_cast<ZYRValue*>(std::malloc(sizeof(ZYRValue)));
    zyr_val_init(v, type);
    return v;
}

// Overwrites whatever was there without freeing it, so a value that owns a block must go through
// zyr_val_clear first.
void zyr_val_init(ZYRValue* value, int type) {
    if (value == nullptr) return;
    value->type = static_cast<uint8_t>(type);
    // An empty STRING starts with length 1 and an empty WSTRING with 2, for their terminators,
    // while BINARY starts with 0. An unknown type gets 0.
    value->length = valid(type) ? kTypes[type].size + kTypes[type].terminator : 0;
    std::memset(value->data, 0, sizeof value->data);
}

// Frees the block but leaves length and pointer as they were. The value must be initialised again
// before further use, or a later store or clear would treat the freed block as live.
void zyr_val_clear(ZYRValue* value) {
    if (value != nullptr && value->length > 8) std::free(heap_pointer(value));
}

void zyr_val_free(ZYRValue* value) {
    zyr_val_clear(value);
    std::free(value);
}

// The pointer holds until the next write to the value, because zyr_val_alloc may move the data or
// bring it inside the value.
void* zyr_val_data(ZYRValue* value) {
    if (value == nullptr) return nullptr;
    return value->length > 8 ? heap_pointer(value) : value->data;
}

const void* zyr_val_cdata(const ZYRValue* value) { return zyr_val_data(const_cast<ZYRValue*>(value)); }

// Reserves n bytes and sets the length, leaving the type alone. Old contents survive a change from
// one heap size to another but not a move between heap and inline storage, so callers write the
// data afresh. A negative n or a shortage returns null with the value unchanged.
void* zyr_val_alloc(ZYRValue* value, int n) {
    if (value == nullptr || n < 0) return nullptr;
    bool on_heap = value->length > 8;
    if (n <= 8) {
        // The block must be freed before anything is written to the data field, which still holds
        // its pointer.
        if (on_heap) std::free(heap_pointer(value));
        value->length = n;
        return value->data;
    }
    void* block = on_heap ? std::realloc(heap_pointer(value), static_cast<size_t>(n)) : std::malloc(static_cast<size_t>(n));
    // realloc leaves the old block alive when it fails, and the old pointer and length still
    // describe it.
    if (block == nullptr) return nullptr;
    set_heap_pointer(value, block);
    value->length = n;
    return block;
}

void zyr_val_set_raw(ZYRValue* value, const void* src) {
    if (value == nullptr || src == nullptr) return;
    switch (value->type) {
        case ZYRTYPE_STRING: store_text(value, static_cast<const char*>(src)); return;
        case ZYRTYPE_WSTRING: zyr_val_put_wtext(value, static_cast<const zyr_wchar*>(src)); return;
        case ZYRTYPE_BINARY:
        // BINARY and GRAPHIC data carry no length of their own here, so as many bytes are read as
        // the value holds already. The texts above are read up to their terminator instead.
        case ZYRTYPE_GRAPHIC: store(value, src, data_length(value)); return;
        default:
            if (valid(value->type) && kTypes[value->type].size > 0) store(value, src, kTypes[value->type].size);
    }
}

// Returns the data length even when dst is null, so a first call can ask for the room and a second
// fetch the bytes.
int zyr_val_get_raw(void* dst, const ZYRValue* value) {
    if (value == nullptr) return 0;
    int n = data_length(value);
    if (dst != nullptr && n > 0) std::memcpy(dst, zyr_val_cdata(value), static_cast<size_t>(n));
    return n;
}

int zyr_val_copy(ZYRValue* dst, const ZYRValue* src) {
    if (dst == nullptr || src == nullptr) return 0;
    // Must come before the reset below, which would otherwise wipe the source.
    if (dst == src) return data_length(src);
    int n = data_length(src);
    dst->type = src->type;
    // Length 0 marks dst as holding no block, so zyr_val_alloc does not mistake old bytes for a
    // pointer. A block that dst owned is not freed here and has to be cleared beforehand.
    dst->length = 0;
    std::memset(dst->data, 0, sizeof dst->data);
    store(dst, zyr_val_cdata(src), n);
    return dst->length;
}

// Stores the text whatever the value's type is. zyr_val_set_text is the one that converts to the
// type.
void zyr_val_put_text(ZYRValue* value, const char* text) {
    if (value != nullptr) store_text(value, text);
}

void zyr_val_put_wtext(ZYRValue* value, const zyr_wchar* text) {
    if (value == nullptr) return;
    static const zyr_wchar kEmpty[1] = {0};
    if (text == nullptr) text = kEmpty;
    // Two bytes per unit plus a zero unit: a text of three units takes 8 bytes and still fits
    // inside the value.
    store(value, text, 2 * wtext_units(text) + 2);
}

// Takes a record of a 16-bit host-order count followed by that many bytes. The count itself is not
// stored but becomes the length, and a negative one gives empty data.
void zyr_val_put_counted16(ZYRValue* value, const void* rec) {
    if (value == nullptr || rec == nullptr) return;
    int16_t count;
    std::memcpy(&count, rec, sizeof count);
    store(value, static_cast<const uint8_t*>(rec) + 2, count > 0 ? count : 0);
}

// The same with a 32-bit count, so the data begins at byte 4.
void zyr_val_put_counted32(ZYRValue* value, const void* rec) {
    if (value == nullptr || rec == nullptr) return;
    int32_t count;
    std::memcpy(&count, rec, sizeof count);
    store(value, static_cast<const uint8_t*>(rec) + 4, count > 0 ? count : 0);
}

void zyr_val_set_byte(ZYRValue* value, uint8_t v) {
    if (value == nullptr) return;
    // The setters store directly when the type already matches and otherwise convert, so the
    // value's type never changes.
    if (value->type == ZYRTYPE_BOOL || value->type == ZYRTYPE_BYTE) store_number(value, v);
    else from_int64(value, v, true);
}

void zyr_val_set_short(ZYRValue* value, int16_t v) {
    if (value == nullptr) return;
    if (value->type == ZYRTYPE_SHORT) store_number(value, v);
    else from_int64(value, v, true);
}

void zyr_val_set_int(ZYRValue* value, int32_t v) {
    if (value == nullptr) return;
    // TIME has the same 32-bit layout as INT and takes the number as it is.
    if (value->type == ZYRTYPE_INT || value->type == ZYRTYPE_TIME) store_number(value, v);
    else from_int64(value, v, true);
}

void zyr_val_set_int64(ZYRValue* value, int64_t v) {
    if (value == nullptr) return;
    if (value->type == ZYRTYPE_INT64 || value->type == ZYRTYPE_TIME64) store_number(value, v);
    else from_int64(value, v, false);
}

void zyr_val_set_money(ZYRValue* value, zyr_money v) {
    if (value == nullptr) return;
    // Other types receive the amount in whole units: 12345 arrives as 1.2345.
    if (value->type == ZYRTYPE_MONEY) store_number(value, v);
    else from_double(value, static_cast<double>(v) * 0.0001);
}

void zyr_val_set_double(ZYRValue* value, double v) {
    if (value == nullptr) return;
    if (value->type == ZYRTYPE_DOUBLE) store_number(value, v);
    else from_double(value, v);
}

void zyr_val_set_decimal(ZYRValue* value, dec32 v) {
    if (value == nullptr) return;
    if (value->type == ZYRTYPE_DECIMAL) store_number(value, v);
    else from_double(value, dec32_to_double(v));
}

void zyr_val_set_text(ZYRValue* value, const char* text) {
    if (value == nullptr) return;
    from_text(value, text);
}

void zyr_val_set_wtext(ZYRValue* value, const zyr_wchar* text) {
    if (value == nullptr) return;
    // Wide text is kept in full for a WSTRING. For other types it is cut to the low byte of each
    // unit and then parsed as ordinary text.
    if (value->type == ZYRTYPE_WSTRING) {
        zyr_val_put_wtext(value, text);
        return;
    }
    std::string narrow;
    if (text != nullptr)
        for (const zyr_wchar* p = text; *p != 0; ++p) narrow += static_cast<char>(*p & 0xFF);
    zyr_val_set_text(value, narrow.c_str());
}

void zyr_val_set_binary(ZYRValue* value, const void* rec) {
    if (value == nullptr || rec == nullptr) return;
    // A BINARY value takes the counted bytes themselves, text types take their hexadecimal digits
    // as far as the small array allows, and other types stay as they are.
    if (value->type == ZYRTYPE_BINARY) {
        zyr_val_put_counted16(value, rec);
    } else if (value->type == ZYRTYPE_STRING || value->type == ZYRTYPE_WSTRING) {
        int16_t count;
        std::memcpy(&count, rec, sizeof count);
        char hex[32];
        // A count of zero or less skips the conversion and sets an empty text.
        if (count > 0) zyr_binary_to_hex(rec, hex, sizeof hex);
        else hex[0] = 0;
        zyr_val_set_text(value, hex);
    }
}

// Null and types without a numeric reading give 0. Texts are parsed as a double, so their
// fractions and exponents are understood.
int64_t zyr_val_get_int64(const ZYRValue* value) {
    if (value == nullptr) return 0;
    switch (value->type) {
        case ZYRTYPE_BOOL:
        case ZYRTYPE_BYTE: return load<uint8_t>(value);
        case ZYRTYPE_SHORT: return load<int16_t>(value);
        case ZYRTYPE_INT:
        case ZYRTYPE_TIME: return load<int32_t>(value);
        case ZYRTYPE_INT64:
        case ZYRTYPE_TIME64: return load<int64_t>(value);
        case ZYRTYPE_DOUBLE: return zyr_double_to_int64(load<double>(value));
        case ZYRTYPE_STRING: return zyr_double_to_int64(std::strtod(text_of(value).c_str(), nullptr));
        case ZYRTYPE_WSTRING: return zyr_double_to_int64(std::strtod(narrowed(value).c_str(), nullptr));
        // Ten-thousandths are brought back to whole units before the conversion to an integer.
        case ZYRTYPE_MONEY: return zyr_double_to_int64(static_cast<double>(load<int64_t>(value)) * 0.0001);
        case ZYRTYPE_DECIMAL: return dec32_to_int(load<uint32_t>(value));
        default: return 0;
    }
}

// Keeps the low 32 bits of the 64-bit result, so larger numbers wrap.
int32_t zyr_val_get_int(const ZYRValue* value) { return static_cast<int32_t>(zyr_val_get_int64(value)); }

double zyr_val_get_double(const ZYRValue* value) {
    if (value == nullptr) return 0;
    switch (value->type) {
        case ZYRTYPE_BOOL:
        case ZYRTYPE_BYTE: return load<uint8_t>(value);
        case ZYRTYPE_SHORT: return load<int16_t>(value);
        case ZYRTYPE_INT:
        case ZYRTYPE_TIME: return load<int32_t>(value);
        case ZYRTYPE_INT64:
        case ZYRTYPE_TIME64: return static_cast<double>(load<int64_t>(value));
        case ZYRTYPE_DOUBLE: return load<double>(value);
        case ZYRTYPE_STRING: return std::strtod(text_of(value).c_str(), nullptr);
        case ZYRTYPE_WSTRING: return std::strtod(narrowed(value).c_str(), nullptr);
        case ZYRTYPE_MONEY: return static_cast<double>(load<int64_t>(value)) * 0.0001;
        case ZYRTYPE_DECIMAL: return dec32_to_double(load<uint32_t>(value));
        default: return 0;
    }
}

zyr_money zyr_val_get_money(const ZYRValue* value) {
    // Reading the stored integer directly keeps large amounts exact, where a trip through double
    // could round them. A null value falls through and counts as 0.
    if (value != nullptr && value->type == ZYRTYPE_MONEY) return load<int64_t>(value);
    return zyr_money_from_double(zyr_val_get_double(value));
}

dec32 zyr_val_get_decimal(const ZYRValue* value) {
    if (value != nullptr && value->type == ZYRTYPE_DECIMAL) return load<uint32_t>(value);
    return dec32_from_double(zyr_val_get_double(value), 6);
}

// Returns a new text that the caller releases with zyr_free, or null when the value is not a
// WSTRING.
char* zyr_val_wtext_dup(const ZYRValue* value) {
    if (value == nullptr || value->type != ZYRTYPE_WSTRING) return nullptr;
    return zyr_strdup(narrowed(value).c_str());
}

// Gives 0 for types of variable length, whose size on the wire depends on the bytes.
int zyr_val_fixed_wire_size(int type) { return valid(type) && kTypes[type].variable == 0 ? kTypes[type].size : 0; }

namespace {

// The bytes the wire form at bytes says it takes, which may be more than available.
int wire_size_claimed(int type, const void* bytes, int available, int sender_order) {
    if (bytes == nullptr || available <= 0) return 0;
    const auto* p = static_cast<const uint8_t*>(bytes);
    switch (type) {
        case ZYRTYPE_STRING: {
            // Without a zero byte among those available the text is incomplete, and its size is
            // reported as 0.
            int end = zyr_str_find_end(reinterpret_cast<const char*>(p), available);
            return end >= 0 ? end + 1 : 0;
        }
        case ZYRTYPE_WSTRING: {
            // Checks whole units at even offsets, so the bytes 41 00 00 42 are not taken for a
            // terminator although two zeros meet in the middle.
            for (int i = 0; i + 1 < available; i += 2)
                if (p[i] == 0 && p[i + 1] == 0) return i + 2;
            return 0;
        }
        case ZYRTYPE_BINARY: {
            if (available < 2) return 0;
            uint16_t raw;
            read_order_u16(p, sender_order, &raw);
            int16_t count = static_cast<int16_t>(raw);
            // The two bytes of the count are included, so a count of 5 takes 7 bytes.
            return count >= 0 ? count + 2 : 0;  // a negative count is malformed
        }
        case ZYRTYPE_NONE:
        case 8:
        case ZYRTYPE_GRAPHIC: return 0;
        default: return valid(type) ? kTypes[type].size : 0;
    }
}

}  // namespace

// Gives 0 when the form is incomplete as well as when it is malformed: a BINARY count of 10 with 8
// bytes at hand claims 12 and is refused.
int zyr_val_wire_size(int type, const void* bytes, int available, int sender_order) {
    int size = wire_size_claimed(type, bytes, available, sender_order);
    return size <= available ? size : 0;
}

// The value's type must be set beforehand, as the bytes do not carry it. Returns 1 when the data
// was stored; on 0 the value keeps its old data.
int zyr_val_from_wire(ZYRValue* value, const void* bytes, int available, int sender_order) {
    if (value == nullptr || bytes == nullptr || available <= 0) return 0;
    int size = zyr_val_wire_size(value->type, bytes, available, sender_order);
    if (size <= 0 || size > available) return 0;
    const auto* p = static_cast<const uint8_t*>(bytes);
    // The count of a BINARY is left out, since the value's length takes its place.
    bool stored = value->type == ZYRTYPE_BINARY ? store(value, p + 2, size - 2) : store(value, p, size);
    if (!stored) return 0;
    // The bytes were stored in the sender's order, so the swap has to follow the store. It works
    // on the value's own copy and leaves the input alone.
    swap_in_place(value, sender_order);
    return 1;
}

// The two spare bytes cover a BINARY count or a terminator that the stored text lacks, so this
// bounds what zyr_val_to_wire writes.
int zyr_val_wire_room(const ZYRValue* value) { return value != nullptr ? data_length(value) + 2 : 0; }

// Returns the number of bytes written. It has no size argument, so out must offer at least
// zyr_val_wire_room bytes.
int zyr_val_to_wire(void* out, const ZYRValue* value, int target_order) {
    if (out == nullptr || value == nullptr) return 0;
    auto* o = static_cast<uint8_t*>(out);
    const auto* d = static_cast<const uint8_t*>(zyr_val_cdata(value));
    int n = data_length(value);
    switch (value->type) {
        case ZYRTYPE_NONE:
        case 8:
        case ZYRTYPE_GRAPHIC: return 0;
        case ZYRTYPE_STRING: {
            // Exactly the bytes up to and including the zero, which the reader needs.
            int end = zyr_str_find_end(reinterpret_cast<const char*>(d), n);
            int text = end >= 0 ? end : n;
            std::memcpy(o, d, static_cast<size_t>(text));
            o[text] = 0;
            return text + 1;
        }
        case ZYRTYPE_WSTRING: {
            int units = 0;
            // Stops at 32767 units, at a zero unit or at the end of the data, whichever comes
            // first. The terminator is then written in any case.
            for (; units < 32767 && 2 * units + 1 < n; ++units) {
                zyr_wchar unit;
                std::memcpy(&unit, d + 2 * units, 2);
                if (unit == 0) break;
                unit = zyr_swap16(unit, target_order);
                std::memcpy(o + 2 * units, &unit, 2);
            }
            o[2 * units] = 0;
            o[2 * units + 1] = 0;
            return 2 * units + 2;
        }
        case ZYRTYPE_BINARY: {
            // The 16-bit count carries at most 32767 bytes.
            int count = n > 32767 ? 32767 : n;
            uint16_t raw = zyr_swap16(static_cast<uint16_t>(count), target_order);
            std::memcpy(o, &raw, 2);
            std::memcpy(o + 2, d, static_cast<size_t>(count));
            return count + 2;
        }
        default: {
            std::memcpy(o, d, static_cast<size_t>(n));
            ZYRValue swapped;
            // The swap works on a byte copy so that the caller's value stays in host order. With
            // longer data the copy would share the heap block, so it is swapped just for inline
            // data and never cleared.
            std::memcpy(&swapped, value, sizeof swapped);
            if (n <= 8) {
                swap_in_place(&swapped, target_order);
                std::memcpy(o, swapped.data, static_cast<size_t>(n));
            }
            return n;
        }
    }
}

// The sign gives the order and the size of the result means nothing. raw must be in host order and
// hold as many bytes as the value's type needs.
int zyr_val_compare_raw(const ZYRValue* value, const void* raw) {
    if (value == nullptr || raw == nullptr) return 0;
    const auto* d = static_cast<const uint8_t*>(zyr_val_cdata(value));
    const auto* r = static_cast<const uint8_t*>(raw);
    // The second argument serves just to name the type to read. Copying lets raw sit at any
    // address.
    auto get = [](const void* p, auto zero) {
        decltype(zero) x;
        std::memcpy(&x, p, sizeof x);
        return x;
    };
    switch (value->type) {
        case ZYRTYPE_BOOL:
        case ZYRTYPE_BYTE: return d[0] - r[0];
        // Both sides widen to int first, so the difference of two 16-bit numbers cannot overflow.
        case ZYRTYPE_SHORT: return get(d, int16_t{}) - get(r, int16_t{});
        case ZYRTYPE_INT:
        case ZYRTYPE_TIME:
            return static_cast<int32_t>(get(d, uint32_t{}) - get(r, uint32_t{}));
        case ZYRTYPE_INT64:
        case ZYRTYPE_TIME64:
        case ZYRTYPE_MONEY: {
            int64_t a = get(d, int64_t{}), b = get(r, int64_t{});
            // Compared instead of subtracted, because a 64-bit difference may not fit the int
            // result.
            return a < b ? -1 : a > b ? 1 : 0;
        }
        case ZYRTYPE_DOUBLE: {
            double a = get(d, 0.0), b = get(r, 0.0);
            return a < b ? -1 : a > b ? 1 : 0;
        }
        case ZYRTYPE_STRING:
        case ZYRTYPE_WSTRING:
        case ZYRTYPE_BINARY: {
            // Byte by byte, stopping at the first difference, so a shorter raw text is
            // never read past its terminator.
            int n = data_length(value);
            // The stored terminator takes part, so "ab" against a raw "abc" differs at index 2,
            // where 0 less 'c' is negative.
            for (int i = 0; i < n; ++i)
                if (d[i] != r[i]) return d[i] - r[i];
            return 0;
        }
        case ZYRTYPE_DECIMAL: return dec32_compare(get(d, uint32_t{}), get(r, uint32_t{}));
        default: return 0;
    }
}

// Goes by the type of lhs and does not look at that of rhs. zyr_val_equal checks types and lengths
// first and is the one to use when they may differ.
int zyr_val_equal_data(const ZYRValue* lhs, const ZYRValue* rhs) {
    if (lhs == nullptr || rhs == nullptr) return 0;
    const void* a = zyr_val_cdata(lhs);
    const void* b = zyr_val_cdata(rhs);
    auto same = [&](size_t n) {
        // Both values must really hold n bytes before any are compared.
        if (data_length(lhs) < static_cast<int>(n) || data_length(rhs) < static_cast<int>(n)) return 0;
        return std::memcmp(a, b, n) == 0 ? 1 : 0;
    };
    switch (lhs->type) {
        case ZYRTYPE_NONE: return 1;
        case ZYRTYPE_BOOL:
        case ZYRTYPE_BYTE: return same(1);
        case ZYRTYPE_SHORT: return same(2);
        case ZYRTYPE_INT:
        case ZYRTYPE_TIME:
        case ZYRTYPE_DECIMAL: return same(4);
        case ZYRTYPE_INT64:
        case ZYRTYPE_TIME64:
        case ZYRTYPE_MONEY: return same(8);
        // Compared as numbers and not as bytes, so 0.0 equals -0.0 and a NaN equals nothing,
        // itself included.
        case ZYRTYPE_DOUBLE: return zyr_val_get_double(lhs) == load<double>(rhs) ? 1 : 0;
        case ZYRTYPE_STRING:
        case ZYRTYPE_WSTRING:
        case ZYRTYPE_BINARY: return same(static_cast<size_t>(data_length(lhs)));
        default: return 0;
    }
}

int zyr_val_equal(const ZYRValue* lhs, const ZYRValue* rhs) {
    if (lhs == nullptr || rhs == nullptr) return 0;
    if (lhs->type != rhs->type || lhs->length != rhs->length) return 0;
    return zyr_val_equal_data(lhs, rhs);
}

uint32_t zyr_val_hash(const ZYRValue* value, uint32_t seed) {
    if (value == nullptr) return seed;
    // The type goes in first, so equal bytes of different types feed different input. Passing one
    // result as the next seed chains several values.
    uint32_t h = zyr_fnv_byte(value->type, seed);
    return zyr_fnv_bytes(zyr_val_cdata(value), static_cast<size_t>(data_length(value)), h);
}

ZYRValueArray* zyr_valarray_new(int type, int count) {
    if (count <= 0) return nullptr;
    // Zeroed memory gives the elements type 0 and length 0, so clearing or freeing an array with
    // unset elements touches no block.
    auto* array = static_cast<ZYRValueArray*>(std::calloc(1, element_offset(count)));
    if (array == nullptr) return nullptr;
    array->type = static_cast<uint8_t>(type);
    array->count = count;
    return array;
}

ZYRValueArray* zyr_valarray_copy(const ZYRValueArray* array) {
    if (array == nullptr) return nullptr;
    ZYRValueArray* copy = zyr_valarray_new(array->type, array->count);
    if (copy == nullptr) return nullptr;
    for (int i = 0; i < array->count; ++i) {
        const ZYRValueElement* from = element(array, i);
        ZYRValueElement* to = zyr_valarray_at(copy, i);
        to->key = from->key;
        // Elements with type 0 were never set and stay zeroed. The new elements own nothing yet,
        // as zyr_val_copy requires of its target.
        if (from->value.type != 0) zyr_val_copy(&to->value, &from->value);
    }
    return copy;
}

void zyr_valarray_free(ZYRValueArray* array) {
    if (array == nullptr) return;
    // The elements' heap blocks have to go first, since the pointers to them lie inside the
    // array's own block.
    for (int i = 0; i < array->count; ++i) zyr_val_clear(&zyr_valarray_at(array, i)->value);
    std::free(array);
}

// Returns null for a position outside the array. The pointer stays valid until the array is freed,
// as an array never grows.
ZYRValueElement* zyr_valarray_at(ZYRValueArray* array, int position) {
    if (array == nullptr || position < 0 || position >= array->count) return nullptr;
    return const_cast<ZYRValueElement*>(element(array, position));
}

void zyr_valarray_set(ZYRValueArray* array, int key, const void* raw, int position) {
    ZYRValueElement* e = zyr_valarray_at(array, position);
    if (e == nullptr) return;
    // Clearing must precede zyr_val_init, which would overwrite the pointer to the old block.
    zyr_val_clear(&e->value);
    zyr_val_init(&e->value, array->type);
    e->key = key;
    zyr_val_set_raw(&e->value, raw);
}

// Searches from the front, so with duplicate keys the first position is returned; -1 means not
// found.
int zyr_valarray_find_key(const ZYRValueArray* array, int key) {
    if (array == nullptr) return -1;
    for (int i = 0; i < array->count; ++i)
        if (element(array, i)->key == key) return i;
    return -1;
}

int zyr_valarray_find_value(const ZYRValueArray* array, const void* raw, int length) {
    if (array == nullptr || raw == nullptr || length < 0) return -1;
    for (int i = 0; i < array->count; ++i) {
        const ZYRValue& v = element(array, i)->value;
        // The lengths must agree before bytes are compared. For a STRING the length includes the
        // terminator, so "abc" is searched with 4. The result is the element's key, not its
        // position.
        if (v.length == length && std::memcmp(zyr_val_cdata(&v), raw, static_cast<size_t>(length)) == 0)
            return element(array, i)->key;
    }
    return -1;
}

uint32_t zyr_valarray_hash(const ZYRValueArray* array, uint32_t seed) {
    if (array == nullptr) return seed;
    uint32_t h = zyr_fnv_byte(array->type, seed);
    // The count and the keys enter as their low 16 bits, low byte first, so the host's byte order
    // does not affect that part. Keys 1 and 65537 contribute the same bytes.
    h = zyr_fnv_byte(static_cast<uint8_t>(array->count & 0xFF), h);
    h = zyr_fnv_byte(static_cast<uint8_t>((array->count >> 8) & 0xFF), h);
    for (int i = 0; i < array->count; ++i) {
        const ZYRValueElement* e = element(array, i);
        h = zyr_fnv_byte(static_cast<uint8_t>(e->key & 0xFF), h);
        h = zyr_fnv_byte(static_cast<uint8_t>((e->key >> 8) & 0xFF), h);
        h = zyr_fnv_bytes(zyr_val_cdata(&e->value), static_cast<size_t>(data_length(&e->value)), h);
    }
    return h;
}

// The copy belongs to the caller, who releases it with zyr_free. Null gives null, as does a memory
// shortage.
char* zyr_strdup(const char* text) {
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(n));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

// Takes over old and returns the pointer to use from now on, so the caller must replace its own
// with the result. A null text frees old and returns null.
char* zyr_strset(char* old, const char* text) {
    if (old == nullptr) return zyr_strdup(text);
    // Setting a text to itself must stop here, because the resize below could move the block that
    // text points to.
    if (text == old) return old;
    if (text == nullptr) {
        std::free(old);
        return nullptr;
    }
    size_t n = std::strlen(text) + 1;
    auto* resized = static_cast<char*>(std::realloc(old, n));
    // On a shortage the old block is still valid, so the earlier text is kept.
    if (resized == nullptr) return old;
    std::memcpy(resized, text, n);
    return resized;
}

// Lets callers release blocks with the same allocator that provided them, whichever C library they
// are linked to.
void zyr_free(void* p) { std::free(p); }

}  // extern "C"
