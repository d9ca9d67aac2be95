/*
 * Implements a byte buffer that serves both for writing packets and for reading them. begin,
 * cursor and end share one block: writes go in at end, reads advance cursor, and the numbers are
 * swapped to or from the buffer's order. Writers grow the block through pktbuf_reserve, while
 * readers and detached buffers do not own theirs and cannot grow. Errors set a flag that stays
 * set, so a caller can run a series of calls and ask pktbuf_failed once at the end. The last
 * functions handle length prefixes in plain memory.
 */
#include "zyr/pktbuf.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kInitialPacketCapacity = 128;

int remaining(const ZYRPacketBuffer* buf) { return static_cast<int>(buf->end - buf->cursor); }

void mark_failed(ZYRPacketBuffer* buf) { buf->flags |= PKTBUF_FAILED; }

// Appends n raw bytes; false (and the failed flag) when the block could not grow.
bool append(ZYRPacketBuffer* buf, const void* bytes, int n) {
    int before = buf->capacity;
    int size = pktbuf_size(buf);
    // Reserve returns the old capacity when it cannot grow, so an unchanged value here means
    // failure. The sum is taken in 64 bits because size + n could overflow an int. An earlier
    // failure is not tested: a later, smaller append can still succeed while the flag stays set.
    if (size + static_cast<long long>(n) >= before && pktbuf_reserve(buf, n) == before) return false;
    if (n > 0) std::memcpy(buf->end, bytes, static_cast<size_t>(n));
    buf->end += n;
    return true;
}

// A one-byte number matches none of the branches and is stored as it is.
template <typename T>
void put_number(ZYRPacketBuffer* buf, T raw) {
    if constexpr (sizeof(T) == 2) raw = zyr_swap16(raw, buf->order);
    else if constexpr (sizeof(T) == 4) raw = zyr_swap32(raw, buf->order);
    else if constexpr (sizeof(T) == 8) raw = zyr_swap64(raw, buf->order);
    append(buf, &raw, sizeof raw);
}

// A short read returns 0, which is also a valid number, so the flag is what tells them apart. The
// cursor does not move: with 3 bytes left a 32-bit read fails, yet a following 16-bit read still
// succeeds.
template <typename T>
T get_number(ZYRPacketBuffer* buf) {
    T raw = 0;
    if (remaining(buf) < static_cast<int>(sizeof raw)) {
        mark_failed(buf);
        return 0;
    }
    std::memcpy(&raw, buf->cursor, sizeof raw);
    buf->cursor += sizeof raw;
    if constexpr (sizeof(T) == 2) raw = zyr_swap16(raw, buf->order);
    else if constexpr (sizeof(T) == 4) raw = zyr_swap32(raw, buf->order);
    else if constexpr (sizeof(T) == 8) raw = zyr_swap64(raw, buf->order);
    return raw;
}

}  // namespace

extern "C" {

ZYRPacketBuffer* pktbuf_new(int order) {
    // Zeroed memory starts the record with no flags set, so the buffer owns its block.
    auto* buf = static_cast<ZYRPacketBuffer*>(std::calloc(1, sizeof(ZYRPacketBuffer)));
    if (buf == nullptr) return nullptr;
    buf->begin = static_cast<uint8_t*>(std::malloc(kInitialPacketCapacity));
    if (buf->begin == nullptr) {
        std::free(buf);
        return nullptr;
    }
    buf->capacity = kInitialPacketCapacity;
    buf->order = order;
    buf->end = buf->cursor = buf->begin;
    return buf;
}

// The data is borrowed and must outlive the reader. The detached flag keeps pktbuf_free from
// releasing it and pktbuf_reserve from reallocating it. Null data or a negative size gives an
// empty reader.
ZYRPacketBuffer* pktbuf_new_reader(const void* data, int size, int order) {
    auto* buf = static_cast<ZYRPacketBuffer*>(std::calloc(1, sizeof(ZYRPacketBuffer)));
    if (buf == nullptr) return nullptr;
    if (size < 0 || data == nullptr) size = 0;
    // The reader never writes through begin; the record's pointer type is shared with
    // the writer.
    buf->begin = static_cast<uint8_t*>(const_cast<void*>(data));
    buf->capacity = size;
    buf->flags = PKTBUF_DETACHED;
    buf->order = order;
    buf->end = buf->begin + size;
    buf->cursor = buf->begin;
    return buf;
}

void pktbuf_free(ZYRPacketBuffer* buf) {
    if (buf == nullptr) return;
    if (!(buf->flags & PKTBUF_DETACHED)) std::free(buf->begin);
    std::free(buf);
}

int pktbuf_size(const ZYRPacketBuffer* buf) { return buf ? static_cast<int>(buf->end - buf->begin) : 0; }

// Hands the block to the caller, who must free it; the record itself still needs pktbuf_free. A
// second call returns null, so the block cannot be given away twice.
uint8_t* pktbuf_detach(ZYRPacketBuffer* buf) {
    if (buf == nullptr || (buf->flags & PKTBUF_DETACHED)) return nullptr;
    buf->flags |= PKTBUF_DETACHED;
    return buf->begin;
}

// Null stands both for an empty buffer and for lack of memory.
uint8_t* pktbuf_copy(const ZYRPacketBuffer* buf) {
    int size = pktbuf_size(buf);
    if (size <= 0) return nullptr;
    auto* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (copy != nullptr) std::memcpy(copy, buf->begin, static_cast<size_t>(size));
    return copy;
}

// Makes room for n more bytes and returns the capacity, which is unchanged if growing failed.
int pktbuf_reserve(ZYRPacketBuffer* buf, int n) {
    if (buf == nullptr) return 0;
    if (n < 0) n = 0;
    int size = pktbuf_size(buf);
    // Strictly less, so that a buffer always keeps one spare byte.
    if (static_cast<long long>(size) + n < buf->capacity) return buf->capacity;
    // Small requests add 128 bytes, larger ones n + 64. With capacity 128, a request for 200 gives
    // 392. As size is below capacity in a growing buffer, one step is enough in either case.
    long long grown = static_cast<long long>(buf->capacity) + (n <= 128 ? 128 : static_cast<long long>(n) + 64);
    if ((buf->flags & PKTBUF_DETACHED) || grown > INT_MAX) {
        mark_failed(buf);
        return buf->capacity;
    }
    // If realloc fails, the old block is still valid and stays in place with its contents.
    auto* block = static_cast<uint8_t*>(std::realloc(buf->begin, static_cast<size_t>(grown)));
    if (block == nullptr) {
        mark_failed(buf);
        return buf->capacity;
    }
    // The block may have moved, so end and cursor are carried over as offsets, taken before begin
    // is replaced.
    ptrdiff_t write_at = buf->end - buf->begin;
    ptrdiff_t read_at = buf->cursor - buf->begin;
    buf->begin = block;
    buf->end = block + write_at;
    buf->cursor = block + read_at;
    buf->capacity = static_cast<int>(grown);
    return buf->capacity;
}

int pktbuf_failed(const ZYRPacketBuffer* buf) { return buf == nullptr || (buf->flags & PKTBUF_FAILED) != 0; }

void pktbuf_put_u8(ZYRPacketBuffer* buf, uint8_t v) { append(buf, &v, 1); }

void pktbuf_put_bytes(ZYRPacketBuffer* buf, const void* bytes, int n) {
    if (n > 0) append(buf, bytes, n);
}
void pktbuf_put_i16(ZYRPacketBuffer* buf, int16_t v) { put_number(buf, static_cast<uint16_t>(v)); }
void pktbuf_put_i32(ZYRPacketBuffer* buf, int32_t v) { put_number(buf, static_cast<uint32_t>(v)); }
void pktbuf_put_i64(ZYRPacketBuffer* buf, int64_t v) { put_number(buf, static_cast<uint64_t>(v)); }
// The double is swapped as a 64-bit integer, which keeps its bit pattern intact.
void pktbuf_put_double(ZYRPacketBuffer* buf, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    put_number(buf, bits);
}

// The closing zero is part of the text on the wire, so null and "" both write a single zero byte.
void pktbuf_put_text(ZYRPacketBuffer* buf, const char* text) {
    if (text == nullptr) text = "";
    size_t n = std::strlen(text) + 1;
    if (n > INT_MAX / 2) {
        mark_failed(buf);
        return;
    }
    append(buf, text, static_cast<int>(n));
}

void pktbuf_put_counted(ZYRPacketBuffer* buf, const void* bytes, int n) {
    if (n < 0 || n > 32767 || (n > 0 && bytes == nullptr)) {
        mark_failed(buf);
        return;
    }
    // Kept as an offset because writing the count may move the block.
    int before = pktbuf_size(buf);
    pktbuf_put_i16(buf, static_cast<int16_t>(n));
    if (!append(buf, bytes, n)) buf->end = buf->begin + before;  // no count without its bytes
}

// n is a size in bytes, and the field takes n + 2 bytes however short the text is. With n = 10 and
// three letters, 6 bytes of text are followed by 6 zero bytes.
void pktbuf_put_wtext(ZYRPacketBuffer* buf, const zyr_wchar* text, int n) {
    if (n < 0) n = 0;
    int before = buf->capacity;
    int size = pktbuf_size(buf);
    if (size + static_cast<long long>(n) + 2 >= before && pktbuf_reserve(buf, n + 2) == before) return;
    // The whole field is cleared first: the units after the text and an odd last byte
    // would otherwise go on the wire uninitialised.
    std::memset(buf->end, 0, static_cast<size_t>(n) + 2);
    zyr_wchar units[64];
    int max_units = n / 2;
    int written = 0;
    // Through a local block of units: the buffer's write position need not be aligned.
    while (text != nullptr && written < max_units && text[written] != 0) {
        // At most 63 of the 64 units are filled, which leaves room for the zero unit that
        // zyr_wstr_len looks for.
        int chunk = max_units - written < 63 ? max_units - written : 63;
        zyr_swap_wstr_copy(units, text + written, chunk, buf->order);
        int got = zyr_wstr_len(units);
        std::memcpy(buf->end + 2 * written, units, static_cast<size_t>(got) * 2);
        written += got;
        // A shorter piece than asked for means the text ended inside it.
        if (got < chunk) break;
    }
    buf->end += n + 2;
}

uint8_t pktbuf_get_u8(ZYRPacketBuffer* buf) { return get_number<uint8_t>(buf); }
int16_t pktbuf_get_i16(ZYRPacketBuffer* buf) { return static_cast<int16_t>(get_number<uint16_t>(buf)); }
int32_t pktbuf_get_i32(ZYRPacketBuffer* buf) { return static_cast<int32_t>(get_number<uint32_t>(buf)); }
int64_t pktbuf_get_i64(ZYRPacketBuffer* buf) { return static_cast<int64_t>(get_number<uint64_t>(buf)); }
double pktbuf_get_double(ZYRPacketBuffer* buf) {
    uint64_t bits = get_number<uint64_t>(buf);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Copies all n bytes or none; on failure dst and the cursor are untouched.
int pktbuf_get_bytes(ZYRPacketBuffer* buf, void* dst, int n) {
    if (n < 0 || remaining(buf) < n) {
        mark_failed(buf);
        return 0;
    }
    if (n > 0) std::memcpy(dst, buf->cursor, static_cast<size_t>(n));
    buf->cursor += n;
    return 1;
}

// Copies a length-prefixed block to new memory that the caller must free. Unlike the number
// readers it refuses to start once the buffer has failed. The length it reports includes the extra
// zero bytes: "abc" read with extra 1 gives 4.
void* pktbuf_get_block(ZYRPacketBuffer* buf, int* length, int extra) {
    if (pktbuf_failed(buf)) return nullptr;
    if (extra < 0) extra = 0;
    uint8_t* start = buf->cursor;
    int n;
    if (remaining(buf) < 1) {
        mark_failed(buf);
        return nullptr;
    }
    uint8_t first = *buf->cursor++;
    // The top bit announces a 32-bit length in the next four bytes; otherwise the byte is the
    // length itself, 0 to 127.
    if (first & 0x80) {
        if (remaining(buf) < 4) {
            buf->cursor = start;
            mark_failed(buf);
            return nullptr;
        }
        uint32_t raw;
        std::memcpy(&raw, buf->cursor, 4);
        buf->cursor += 4;
        n = static_cast<int32_t>(zyr_swap32(raw, buf->order));
    } else {
        n = first;
    }
    // The length is checked before allocating, so a prefix that promises more than is left costs
    // no memory. The last test keeps n + extra + 1 within an int.
    if (n < 0 || remaining(buf) < n || n > INT_MAX - extra - 1) {
        buf->cursor = start;
        mark_failed(buf);
        return nullptr;
    }
    // One zero byte more than asked keeps a UTF-16 reader's walk inside the block even
    // when the block has an odd number of bytes.
    size_t alloc = static_cast<size_t>(n) + static_cast<size_t>(extra) + 1;
    auto* block = static_cast<uint8_t*>(std::malloc(alloc));
    if (block == nullptr) {
        buf->cursor = start;
        mark_failed(buf);
        return nullptr;
    }
    std::memcpy(block, buf->cursor, static_cast<size_t>(n));
    std::memset(block + n, 0, alloc - static_cast<size_t>(n));
    buf->cursor += n;
    if (length != nullptr) *length = n + extra;
    return block;
}

char* pktbuf_get_text(ZYRPacketBuffer* buf, int* length) {
    return static_cast<char*>(pktbuf_get_block(buf, length, 1));
}

zyr_wchar* pktbuf_get_wtext(ZYRPacketBuffer* buf, int* length) {
    auto* text = static_cast<zyr_wchar*>(pktbuf_get_block(buf, length, 2));
    // The swap works on the copy, so the packet's bytes stay unchanged. The two extra zero bytes
    // end the walk.
    if (text != nullptr) zyr_swap_wstr(text, buf->order);
    return text;
}

void* pktbuf_get_blob(ZYRPacketBuffer* buf, int* length) { return pktbuf_get_block(buf, length, 0); }

// Capacity and flags are kept, so a failed buffer is still failed after clearing.
void pktbuf_clear(ZYRPacketBuffer* buf) {
    if (buf == nullptr) return;
    buf->end = buf->cursor = buf->begin;
}

// Origin 2 counts back from the end: with 20 bytes, offset 4 leads to 16. The end itself is a
// valid position. A refused seek returns -1 without moving the cursor or setting the failed flag.
int pktbuf_seek_read(ZYRPacketBuffer* buf, int offset, int origin) {
    long long size = pktbuf_size(buf);
    long long pos;
    switch (origin) {
        case 0: pos = offset; break;
        case 1: pos = (buf->cursor - buf->begin) + static_cast<long long>(offset); break;
        case 2: pos = size - offset; break;
        default: return -1;
    }
    if (pos < 0 || pos > size) return -1;
    buf->cursor = buf->begin + pos;
    return static_cast<int>(pos);
}

// Moves the write position, which is also the end of the data: going back cuts off what lies
// behind it. Origin 1 adds the offset to the size and origin 2 subtracts it.
int pktbuf_seek_write(ZYRPacketBuffer* buf, int offset, int origin, int extend) {
    long long size = pktbuf_size(buf);
    long long pos;
    switch (origin) {
        case 0: pos = offset; break;
        case 1: pos = size + offset; break;
        case 2: pos = size - offset; break;
        default: return -1;
    }
    // A position before the start is returned as the negative number it is: 10 bytes with origin 2
    // and offset 12 give -2.
    if (pos < 0) return static_cast<int>(pos < INT_MIN ? INT_MIN : pos);
    if (pos > size) {
        if (!extend || pos > INT_MAX - 1) return -1;
        int before = buf->capacity;
        int grow = static_cast<int>(pos - size);
        if (size + grow >= before && pktbuf_reserve(buf, grow) == before) return -1;
        // Cleared, so that the gap never carries stale heap bytes onto the wire.
        std::memset(buf->end, 0, static_cast<size_t>(grow));
    }
    buf->end = buf->begin + pos;
    // Cutting the data may leave the read position past the new end, where the count of remaining
    // bytes would be negative.
    if (buf->cursor > buf->end) buf->cursor = buf->end;
    return static_cast<int>(pos);
}

// Writes the form that pktbuf_get_block reads: 127 takes one byte, while 128 takes the marker byte
// and four length bytes. dst needs room for up to 5 bytes, and the result points just past the
// prefix.
uint8_t* zyr_put_block_prefix(uint8_t* dst, int n, int order) {
    if (n >= 0 && n <= 127) {
        *dst++ = static_cast<uint8_t>(n);
        return dst;
    }
    *dst++ = 128;
    uint32_t raw = zyr_swap32(static_cast<uint32_t>(n), order);
    std::memcpy(dst, &raw, 4);
    return dst + 4;
}

// dst must have room for the prefix and n bytes; the two areas must not overlap.
uint8_t* zyr_put_prefixed_block(uint8_t* dst, const void* data, int n, int order) {
    dst = zyr_put_block_prefix(dst, n, order);
    if (n > 0) std::memcpy(dst, data, static_cast<size_t>(n));
    return dst + (n > 0 ? n : 0);
}

// There is no size to check against, so the caller must have 5 readable bytes when the top bit of
// the first is set, and 1 otherwise.
const uint8_t* zyr_get_block_prefix(const uint8_t* src, int* length, int order) {
    if (!(src[0] & 0x80)) {
        if (length) *length = src[0];
        return src + 1;
    }
    uint32_t raw;
    std::memcpy(&raw, src + 1, 4);
    if (length) *length = static_cast<int32_t>(zyr_swap32(raw, order));
    return src + 5;
}

}  // extern "C"
