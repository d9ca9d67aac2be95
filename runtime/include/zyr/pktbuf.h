// ZYRPacketBuffer: the growable byte buffer packets are assembled in, which can also be
// laid over received bytes as a bounded reader with a sticky failure flag.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "zyr/byteorder.h"

#ifdef __cplusplus
extern "C" {
#endif

// The data block is not the buffer's own and is not freed with it.
#define PKTBUF_DETACHED 0x08
// A read went past the end, or the buffer could not grow: test once after a series.
#define PKTBUF_FAILED 0x1000

typedef struct ZYRPacketBuffer {
    int capacity;    // bytes allocated for the data block
    int flags;       // PKTBUF_DETACHED, PKTBUF_FAILED
    int order;       // byte-order flag numbers are written and read in
    uint8_t* begin;  // start of the data block
    uint8_t* end;    // end of the data written: the write position
    uint8_t* cursor; // read position
} ZYRPacketBuffer;

// A buffer of its own with a 128-byte block; null when memory is short.
ZYRPacketBuffer* pktbuf_new(int order);
// A detached reader over size bytes at data (which must outlive it).
ZYRPacketBuffer* pktbuf_new_reader(const void* data, int size, int order);
void pktbuf_free(ZYRPacketBuffer* buf);
int pktbuf_size(const ZYRPacketBuffer* buf);
// Hands the data block (malloc'd, pktbuf_size bytes used) to the caller, who frees it
// with free(); null when the buffer was detached already.
uint8_t* pktbuf_detach(ZYRPacketBuffer* buf);
// A malloc'd copy of the data written; null when nothing was written.
uint8_t* pktbuf_copy(const ZYRPacketBuffer* buf);
// Makes room for n more bytes; returns the capacity (unchanged, with the failed flag
// set, when the block could not grow).
int pktbuf_reserve(ZYRPacketBuffer* buf, int n);
int pktbuf_failed(const ZYRPacketBuffer* buf);

void pktbuf_put_u8(ZYRPacketBuffer* buf, uint8_t v);
void pktbuf_put_i16(ZYRPacketBuffer* buf, int16_t v);
void pktbuf_put_i32(ZYRPacketBuffer* buf, int32_t v);
void pktbuf_put_i64(ZYRPacketBuffer* buf, int64_t v);
void pktbuf_put_double(ZYRPacketBuffer* buf, double v);
// n bytes, reserved in one piece (the failed flag, and nothing appended, when the block
// cannot grow for them); n of 0 or below appends nothing.
void pktbuf_put_bytes(ZYRPacketBuffer* buf, const void* bytes, int n);
// The text and its zero byte; a null text is one zero byte.
void pktbuf_put_text(ZYRPacketBuffer* buf, const char* text);
// n as a 16-bit number, then the n bytes. n outside 0..32767 sets the failed flag and
// appends nothing.
void pktbuf_put_counted(ZYRPacketBuffer* buf, const void* bytes, int n);
// A UTF-16 field of exactly n + 2 bytes: the text's units (at most n/2) in the buffer's
// order, a zero unit, and zero bytes up to the field's end.
void pktbuf_put_wtext(ZYRPacketBuffer* buf, const zyr_wchar* text, int n);

// Numeric reads: when fewer bytes remain, set the failed flag, return 0, do not move.
uint8_t pktbuf_get_u8(ZYRPacketBuffer* buf);
int16_t pktbuf_get_i16(ZYRPacketBuffer* buf);
int32_t pktbuf_get_i32(ZYRPacketBuffer* buf);
int64_t pktbuf_get_i64(ZYRPacketBuffer* buf);
double pktbuf_get_double(ZYRPacketBuffer* buf);
// Copies n bytes; when fewer remain, sets the failed flag and copies nothing.
// Returns 1 on success, 0 on failure.
int pktbuf_get_bytes(ZYRPacketBuffer* buf, void* dst, int n);
// A length-prefixed block as a malloc'd copy followed by extra zero bytes (size, length
// + extra, in *length when length is not null); null with the failed flag set when it
// does not fit, and null when the flag was set already. The caller frees it.
void* pktbuf_get_block(ZYRPacketBuffer* buf, int* length, int extra);
char* pktbuf_get_text(ZYRPacketBuffer* buf, int* length);
// A UTF-16 block, converted to host order.
zyr_wchar* pktbuf_get_wtext(ZYRPacketBuffer* buf, int* length);
void* pktbuf_get_blob(ZYRPacketBuffer* buf, int* length);

void pktbuf_clear(ZYRPacketBuffer* buf);
// origin 0: from the start, 1: from the cursor, 2: back from the end. Returns the new
// position, or -1 (and no move) for another origin or a position outside 0..size.
int pktbuf_seek_read(ZYRPacketBuffer* buf, int offset, int origin);
// Moves the write position (origin 1 counts from the current size). Beyond the size it
// grows the buffer, zero-filled, when extend is set and answers -1 otherwise; a negative
// position is returned without moving.
int pktbuf_seek_write(ZYRPacketBuffer* buf, int offset, int origin, int extend);

// Length prefix over plain memory: one byte 0..127, or the byte 128 and a 32-bit length
// in the given order. dst must have room for 5 + n bytes.
uint8_t* zyr_put_prefixed_block(uint8_t* dst, const void* data, int n, int order);
uint8_t* zyr_put_block_prefix(uint8_t* dst, int n, int order);
const uint8_t* zyr_get_block_prefix(const uint8_t* src, int* length, int order);

#ifdef __cplusplus
}
#endif
