// ZYRTextBuffer: a growable zero-terminated byte text with a write end and a read
// cursor. One thread uses a buffer at a time (it has no lock).
//
// The text block belongs to the buffer and is freed with it, unless the caller took it
// with zyr_tb_detach (then the caller frees it with free()).
#pragma once

#include <stdint.h>

#include "zyr/byteorder.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ZYR_TB_QUOTED 0x01    // quoted mode: the value writers use the quoted form
#define ZYR_TB_DETACHED 0x08  // the text belongs to the caller

typedef struct ZYRTextBuffer {
    int32_t capacity;  // bytes allocated for the text
    int32_t flags;     // ZYR_TB_*
    int32_t escape;    // escape character; 0: no escaping
    char* start;       // the text (always zero-terminated at end)
    char* end;         // write position
    char* cursor;      // read position, start..end
    char quote[2];     // quote character and a zero byte: also the default specials
} ZYRTextBuffer;

// Capacity 128, empty; quote '"', escape '\\'. Null when memory is short.
ZYRTextBuffer* zyr_tb_new(void);
// Quoted mode; quote and escape both '\'' (so an inner quote is written twice).
ZYRTextBuffer* zyr_tb_new_quoted(void);
void zyr_tb_set_quote(ZYRTextBuffer* tb, int c);
void zyr_tb_set_escape(ZYRTextBuffer* tb, int c);
void zyr_tb_free(ZYRTextBuffer* tb);
// Empties the buffer and cuts its block back to 128 bytes.
void zyr_tb_reset(ZYRTextBuffer* tb);
void zyr_tb_rewind(ZYRTextBuffer* tb);
int zyr_tb_length(const ZYRTextBuffer* tb);
const char* zyr_tb_text(const ZYRTextBuffer* tb);
// A malloc'd copy of the text; null when it is empty.
char* zyr_tb_dup(const ZYRTextBuffer* tb);
// Hands the text block to the caller (free it with free()); the buffer must then only
// be freed.
char* zyr_tb_detach(ZYRTextBuffer* tb);
// Makes room for n more bytes and the terminator; 1 on success, 0 when memory is short
// (then the appending functions append nothing).
int zyr_tb_reserve(ZYRTextBuffer* tb, int n);
void zyr_tb_put_char(ZYRTextBuffer* tb, int c);
void zyr_tb_put_text(ZYRTextBuffer* tb, const char* text);
void zyr_tb_put_bytes(ZYRTextBuffer* tb, const void* bytes, int n);
void zyr_tb_put_int(ZYRTextBuffer* tb, int n);
// Formats with one (two) arguments, at most 31 (63) characters, and answers the
// number of bytes appended.
int zyr_tb_printf1(ZYRTextBuffer* tb, const char* format, ...);
int zyr_tb_printf2(ZYRTextBuffer* tb, const char* format, ...);
// Appends text, the escape character before each byte that is the escape character or
// one of specials (null specials: the quote character).
void zyr_tb_put_escaped(ZYRTextBuffer* tb, const char* text, const char* specials);
// The same for a zero-terminated UTF-16 text, by the low byte of each unit.
void zyr_tb_put_escaped_w(ZYRTextBuffer* tb, const zyr_wchar* text, const char* specials);
// Quote character, text escaped against the quote character, quote character.
void zyr_tb_put_quoted(ZYRTextBuffer* tb, const char* text);
// The byte at the cursor as a signed character (moving on); -1 at the end.
int zyr_tb_getc(ZYRTextBuffer* tb);
// Up to size - 1 bytes from the cursor, zero-terminated; null at the end.
char* zyr_tb_read(ZYRTextBuffer* tb, char* out, int size);
// The next line in place (line feed consumed, a carriage return before it cut); null
// at the end. Valid until the buffer changes.
char* zyr_tb_next_line(ZYRTextBuffer* tb);
// The next line copied into out (at most size - 1 bytes; a longer line goes on at the
// next call); null at the end.
char* zyr_tb_read_line(ZYRTextBuffer* tb, char* out, int size);

#ifdef __cplusplus
}
#endif
