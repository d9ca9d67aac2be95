/*
 * Builds text in one growing heap block and reads it back through a separate cursor. Writers go
 * through zyr_tb_reserve, which keeps room for a terminating zero beyond the requested bytes, and
 * then advance end; readers advance cursor up to end. Growth may move the block, so pointers
 * obtained from zyr_tb_text or zyr_tb_next_line last only until the next write. After
 * zyr_tb_detach the block belongs to the caller, and writes are refused until zyr_tb_reset
 * supplies a new one.
 */
#include "zyr/textbuf.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kInitialTextCapacity = 128;

int used(const ZYRTextBuffer* tb) { return static_cast<int>(tb->end - tb->start); }

// The bytes must come from outside this buffer, since reserving can move the block before they are
// copied. When no room can be had, nothing is written and the text stays as it was.
void append(ZYRTextBuffer* tb, const void* bytes, int n) {
    if (n <= 0 || !zyr_tb_reserve(tb, n)) return;
    std::memcpy(tb->end, bytes, static_cast<size_t>(n));
    tb->end += n;
    *tb->end = 0;
}

ZYRTextBuffer* create(int quote, int escape, int flags) {
    auto* tb = static_cast<ZYRTextBuffer*>(std::calloc(1, sizeof(ZYRTextBuffer)));
    if (tb == nullptr) return nullptr;
    tb->start = static_cast<char*>(std::malloc(kInitialTextCapacity));
    if (tb->start == nullptr) {
        std::free(tb);
        return nullptr;
    }
    tb->start[0] = 0;
    tb->end = tb->cursor = tb->start;
    tb->capacity = kInitialTextCapacity;
    tb->flags = flags;
    tb->escape = escape;
    // Only the first byte is set; the zero after it comes from calloc, and zyr_tb_put_escaped
    // relies on it when it searches quote as a string.
    tb->quote[0] = static_cast<char>(quote);
    return tb;
}

// Formats into at most limit bytes (terminator included) and advances by the bytes
// actually written, never by what the formatter would have needed.
int bounded_printf(ZYRTextBuffer* tb, int limit, const char* format, va_list args) {
    if (tb == nullptr || format == nullptr || !zyr_tb_reserve(tb, limit)) return 0;
    int wanted = std::vsnprintf(tb->end, static_cast<size_t>(limit), format, args);
    if (wanted <= 0) {
        *tb->end = 0;
        return 0;
    }
    // vsnprintf returns the full length even when it cuts the text. With limit 32 and 40
    // characters wanted, 31 were stored and end moves by 31, onto the terminator.
    int written = wanted < limit ? wanted : limit - 1;
    tb->end += written;
    return written;
}

}  // namespace

extern "C" {

ZYRTextBuffer* zyr_tb_new(void) { return create('"', '\\', 0); }

// Quote and escape are the same character, so embedded quotes get doubled: zyr_tb_put_quoted turns
// it's into 'it''s'.
ZYRTextBuffer* zyr_tb_new_quoted(void) { return create('\'', '\'', ZYR_TB_QUOTED); }

void zyr_tb_set_quote(ZYRTextBuffer* tb, int c) {
    if (tb != nullptr) tb->quote[0] = static_cast<char>(c);
}

// An escape of 0 turns escaping off, and text then passes through the put_escaped functions
// without added characters.
void zyr_tb_set_escape(ZYRTextBuffer* tb, int c) {
    if (tb != nullptr) tb->escape = c;
}

void zyr_tb_free(ZYRTextBuffer* tb) {
    if (tb == nullptr) return;
    if (!(tb->flags & ZYR_TB_DETACHED)) std::free(tb->start);
    std::free(tb);
}

void zyr_tb_reset(ZYRTextBuffer* tb) {
    if (tb == nullptr) return;
    if (tb->flags & ZYR_TB_DETACHED) {
        // The old block is the caller's now: start a new one.
        tb->start = nullptr;
        tb->flags &= ~ZYR_TB_DETACHED;
    }
    auto* block = static_cast<char*>(std::realloc(tb->start, kInitialTextCapacity));
    if (block != nullptr) {
        tb->start = block;
        tb->capacity = kInitialTextCapacity;
    }
    // Reached when a detached buffer could not get a new block. With all pointers null the length
    // is 0, reads report the end and zyr_tb_reserve refuses.
    if (tb->start == nullptr) {
        tb->capacity = 0;
        tb->end = tb->cursor = nullptr;
        return;
    }
    tb->start[0] = 0;
    tb->end = tb->cursor = tb->start;
}

void zyr_tb_rewind(ZYRTextBuffer* tb) {
    if (tb != nullptr) tb->cursor = tb->start;
}

int zyr_tb_length(const ZYRTextBuffer* tb) { return tb != nullptr ? used(tb) : 0; }

const char* zyr_tb_text(const ZYRTextBuffer* tb) { return tb != nullptr ? tb->start : nullptr; }

// An empty buffer gives null, just as a failed allocation does. The copy includes the terminator
// and is the caller's to free.
char* zyr_tb_dup(const ZYRTextBuffer* tb) {
    if (tb == nullptr || used(tb) == 0) return nullptr;
    auto* copy = static_cast<char*>(std::malloc(static_cast<size_t>(used(tb)) + 1));
    if (copy != nullptr) std::memcpy(copy, tb->start, static_cast<size_t>(used(tb)) + 1);
    return copy;
}

// The caller must free the returned block. The buffer still points at it, but the flag stops
// zyr_tb_free from releasing it and zyr_tb_reset from reusing it.
char* zyr_tb_detach(ZYRTextBuffer* tb) {
    if (tb == nullptr) return nullptr;
    tb->flags |= ZYR_TB_DETACHED;
    return tb->start;
}

int zyr_tb_reserve(ZYRTextBuffer* tb, int n) {
    if (tb == nullptr || tb->start == nullptr || n < 0 || (tb->flags & ZYR_TB_DETACHED)) return 0;
    // The strict comparison leaves a byte for the terminator. With capacity 128 and 120 bytes
    // used, 7 more fit but 8 do not, and the block grows to 256; a request for 300 would grow it
    // to 428.
    if (static_cast<long long>(used(tb)) + n < tb->capacity) return 1;
    long long grown = static_cast<long long>(tb->capacity) + (n > kInitialTextCapacity ? n : kInitialTextCapacity);
    if (grown > 0x7FFFFFFF) return 0;
    // Positions are saved as offsets because realloc may move the block and leave end and cursor
    // pointing into the old one.
    int end_offset = used(tb);
    int cursor_offset = static_cast<int>(tb->cursor - tb->start);
    auto* block = static_cast<char*>(std::realloc(tb->start, static_cast<size_t>(grown)));
    if (block == nullptr) return 0;
    tb->start = block;
    tb->end = block + end_offset;
    tb->cursor = block + cursor_offset;
    tb->capacity = static_cast<int32_t>(grown);
    return 1;
}

void zyr_tb_put_char(ZYRTextBuffer* tb, int c) {
    if (c == 0) return;
    char ch = static_cast<char>(c);
    append(tb, &ch, 1);
}

void zyr_tb_put_text(ZYRTextBuffer* tb, const char* text) {
    if (text != nullptr) append(tb, text, static_cast<int>(std::strlen(text)));
}

void zyr_tb_put_bytes(ZYRTextBuffer* tb, const void* bytes, int n) {
    if (bytes != nullptr) append(tb, bytes, n);
}

void zyr_tb_put_int(ZYRTextBuffer* tb, int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", n);
    zyr_tb_put_text(tb, text);
}

int zyr_tb_printf1(ZYRTextBuffer* tb, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int written = bounded_printf(tb, 32, format, args);
    va_end(args);
    return written;
}

int zyr_tb_printf2(ZYRTextBuffer* tb, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int written = bounded_printf(tb, 64, format, args);
    va_end(args);
    return written;
}

void zyr_tb_put_escaped(ZYRTextBuffer* tb, const char* text, const char* specials) {
    if (tb == nullptr || text == nullptr) return;
    if (specials == nullptr) specials = tb->quote;
    for (const char* p = text; *p != 0; ++p) {
        if (tb->escape != 0 && (*p == static_cast<char>(tb->escape) || std::strchr(specials, *p) != nullptr))
            zyr_tb_put_char(tb, tb->escape);
        zyr_tb_put_char(tb, *p);
    }
}

void zyr_tb_put_escaped_w(ZYRTextBuffer* tb, const zyr_wchar* text, const char* specials) {
    if (tb == nullptr || text == nullptr) return;
    if (specials == nullptr) specials = tb->quote;
    for (const zyr_wchar* p = text; *p != 0; ++p) {
        char c = static_cast<char>(*p & 0xFF);
        // Only the low byte of each wide character is kept, so 0x0100 yields zero here. It must be
        // skipped, because strchr would match the terminator of specials and an escape would be
        // written with nothing after it.
        if (c == 0) continue;
        if (tb->escape != 0 && (c == static_cast<char>(tb->escape) || std::strchr(specials, c) != nullptr))
            zyr_tb_put_char(tb, tb->escape);
        zyr_tb_put_char(tb, c);
    }
}

// A null text still produces the opening and closing quotes.
void zyr_tb_put_quoted(ZYRTextBuffer* tb, const char* text) {
    if (tb == nullptr) return;
    zyr_tb_put_char(tb, tb->quote[0]);
    zyr_tb_put_escaped(tb, text, tb->quote);
    zyr_tb_put_char(tb, tb->quote[0]);
}

int zyr_tb_getc(ZYRTextBuffer* tb) {
    if (tb == nullptr || tb->cursor >= tb->end) return -1;
    return static_cast<signed char>(*tb->cursor++);
}

char* zyr_tb_read(ZYRTextBuffer* tb, char* out, int size) {
    if (size <= 0) return out;
    if (tb == nullptr || out == nullptr || tb->cursor >= tb->end) return nullptr;
    int n = static_cast<int>(tb->end - tb->cursor);
    if (n > size - 1) n = size - 1;
    std::memcpy(out, tb->cursor, static_cast<size_t>(n));
    out[n] = 0;
    tb->cursor += n;
    return out;
}

// Cuts the line in place and returns a pointer into the buffer. For "ab\r\ncd" the zero lands on
// the carriage return, the result is "ab" and the cursor moves to "cd". The cut remains after
// zyr_tb_rewind.
char* zyr_tb_next_line(ZYRTextBuffer* tb) {
    if (tb == nullptr || tb->cursor >= tb->end) return nullptr;
    char* line = tb->cursor;
    auto* feed = static_cast<char*>(std::memchr(line, '\n', static_cast<size_t>(tb->end - line)));
    char* stop = feed != nullptr ? feed : tb->end;
    tb->cursor = feed != nullptr ? feed + 1 : tb->end;
    if (stop > line && stop[-1] == '\r') --stop;
    *stop = 0;
    return line;
}

// Copies instead of cutting, so the buffer is unchanged. A long line arrives in pieces: with size
// 4, "abcdef" gives "abc", then "def". An empty line gives an empty string, while null marks the
// end.
char* zyr_tb_read_line(ZYRTextBuffer* tb, char* out, int size) {
    if (size <= 0) return out;
    if (tb == nullptr || out == nullptr || tb->cursor >= tb->end) return nullptr;
    int n = 0;
    while (tb->cursor < tb->end && n < size - 1) {
        char c = *tb->cursor++;
        if (c == '\n') break;
        out[n++] = c;
    }
    if (n > 0 && out[n - 1] == '\r') --n;
    out[n] = 0;
    return out;
}

}  // extern "C"
