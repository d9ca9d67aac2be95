// Text forms of typed values: a display text, a plain form for text buffers (zero
// values left out unless asked) and a quoted form for buffers in quoted mode (texts and
// dates in quotes, booleans 1 or 0).
#pragma once

#include <stddef.h>

#include "zyr/textbuf.h"
#include "zyr/value.h"

#ifdef __cplusplus
extern "C" {
#endif

// Flags of the write operations; the low 16 bits also go to the time text.
#define ZYR_VT_DATE_ONLY 0x04
#define ZYR_VT_TIME_ONLY 0x08
#define ZYR_VT_ZEROS 0x40  // plain form: write zero values too

// The display text into out (size bytes, cut to fit); answers out.
char* zyr_val_format(const ZYRValue* value, char* out, size_t size);
// The quoted form on a quoted-mode buffer, else the plain form; nothing for null.
void zyr_val_write(ZYRTextBuffer* tb, const ZYRValue* value, int flags, const char* specials);
// specials: characters escaped in texts (null: the buffer's quote character).
void zyr_val_write_plain(ZYRTextBuffer* tb, const ZYRValue* value, int flags, const char* specials);
void zyr_val_write_quoted(ZYRTextBuffer* tb, const ZYRValue* value, int flags);

#ifdef __cplusplus
}
#endif
