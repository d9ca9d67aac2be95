// Byte order of packet fields, and the small text and number helpers that the packet
// buffer, the typed values and the wire value codec share. Plain functions without
// state; every one may be called from any thread.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One 16-bit unit of a UTF-16 text, in host order unless a function says otherwise.
typedef uint16_t zyr_wchar;

// A money value counts units of 1/10000.
typedef int64_t zyr_money;

// Byte-order flag: 1 means little-endian. This host's flag, which every packet this
// system builds carries in bit 0 of its flags byte.
int zyr_byte_order(void);

// Converts between host order and the order named by flag (one call goes both ways).
uint16_t zyr_swap16(uint16_t value, int flag);
uint32_t zyr_swap32(uint32_t value, int flag);
uint64_t zyr_swap64(uint64_t value, int flag);

// Converts every unit before the zero unit in place; returns text.
zyr_wchar* zyr_swap_wstr(zyr_wchar* text, int flag);
// Copies and converts units of src up to its zero unit or max units, then writes a zero
// unit (dst must hold max + 1 units); returns dst.
zyr_wchar* zyr_swap_wstr_copy(zyr_wchar* dst, const zyr_wchar* src, int max, int flag);

// Index of the first zero among the first n bytes (units); -1 when there is none.
int zyr_str_find_end(const char* text, int n);
int zyr_wstr_find_end(const zyr_wchar* text, int n);
int zyr_wstr_len(const zyr_wchar* text);
// Copies src's units without a terminator; returns the position after the last unit.
zyr_wchar* zyr_wstr_append(zyr_wchar* dst, const zyr_wchar* src);
// The low byte of each unit, then a zero byte.
char* zyr_wstr_to_str(char* dst, const zyr_wchar* src);
// The same for at most n units, also ending at a unit whose low byte is zero.
char* zyr_wstr_to_str_n(char* dst, const zyr_wchar* src, int n);
// Each byte (0..255) as one unit, then a zero unit.
zyr_wchar* zyr_str_to_wstr(zyr_wchar* dst, const char* src);
const char* zyr_bool_text(int b);

// Truncates toward zero; NaN gives 0 and values out of range the nearest limit.
int64_t zyr_double_to_int64(double x);
double zyr_int64_to_double(int64_t v);
// Decimal text; buf must hold 21 bytes. Returns buf.
char* zyr_int64_to_text(int64_t v, char* buf);
// Rounds half away from zero.
double zyr_round(double x);
// Keeps two decimals of x (the last two places of the result are zero).
zyr_money zyr_money_from_double(double x);
double zyr_money_to_double(zyr_money v);
zyr_money zyr_money_from_text(const char* text);
int64_t zyr_time_to_time64(uint32_t seconds);
// Milliseconds to seconds, truncating; rem (may be null) gets ms % 1000 with ms's sign.
int32_t zyr_time64_to_time(int64_t ms, int* rem);
// Hexadecimal text of a counted byte block (signed 16-bit count, then the bytes) into
// out of size bytes; as many whole bytes as fit. Returns out.
char* zyr_binary_to_hex(const void* block, char* out, int size);

#ifdef __cplusplus
}
#endif
