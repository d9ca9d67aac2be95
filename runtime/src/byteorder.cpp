/*
 * Converts numbers and texts between byte orders, widths and printed forms, and turns doubles and
 * decimal text into scaled integer money. The functions keep no state and write into buffers the
 * caller provides, so the caller must make them large enough. Numeric conversions from doubles and
 * money text clamp at the ends of the 64-bit range instead of wrapping.
 */
#include "zyr/byteorder.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {
constexpr int kHostOrder = 1;  // little-endian hosts only (x86-64)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the runtime assumes a little-endian host");
}  // namespace

extern "C" {

int zyr_byte_order(void) { return kHostOrder; }

// flag names the byte order of the data, and a value other than kHostOrder means swap. Swapping is
// its own inverse, so one call serves both reading and writing.
uint16_t zyr_swap16(uint16_t value, int flag) {
    return flag == kHostOrder ? value : static_cast<uint16_t>(__builtin_bswap16(value));
}

uint32_t zyr_swap32(uint32_t value, int flag) { return flag == kHostOrder ? value : __builtin_bswap32(value); }

uint64_t zyr_swap64(uint64_t value, int flag) { return flag == kHostOrder ? value : __builtin_bswap64(value); }

zyr_wchar* zyr_swap_wstr(zyr_wchar* text, int flag) {
    if (text == nullptr || flag == kHostOrder) return text;
    // The end test works before swapping because a zero unit is the same in both orders.
    for (zyr_wchar* p = text; *p != 0; ++p) *p = zyr_swap16(*p, flag);
    return text;
}

// dst needs max + 1 units, as the terminator comes on top of max. A null src gives an empty text.
zyr_wchar* zyr_swap_wstr_copy(zyr_wchar* dst, const zyr_wchar* src, int max, int flag) {
    int i = 0;
    if (src != nullptr)
        for (; i < max && src[i] != 0; ++i) dst[i] = zyr_swap16(src[i], flag);
    dst[i] = 0;
    return dst;
}

int zyr_str_find_end(const char* text, int n) {
    // Keeps a negative count from turning into a huge size for memchr.
    if (n <= 0) return -1;
    const void* end = std::memchr(text, 0, static_cast<std::size_t>(n));
    return end == nullptr ? -1 : static_cast<int>(static_cast<const char*>(end) - text);
}

int zyr_wstr_find_end(const zyr_wchar* text, int n) {
    for (int i = 0; i < n; ++i)
        if (text[i] == 0) return i;
    return -1;
}

int zyr_wstr_len(const zyr_wchar* text) {
    int n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Answers the position after the last copied unit and writes no terminator, so calls can be
// chained and the caller ends the text.
zyr_wchar* zyr_wstr_append(zyr_wchar* dst, const zyr_wchar* src) {
    while (*src != 0) *dst++ = *src++;
    return dst;
}

char* zyr_wstr_to_str(char* dst, const zyr_wchar* src) {
    int i = 0;
    // Only the low byte survives: 0x0141 becomes 0x41, "A".
    for (; src[i] != 0; ++i) dst[i] = static_cast<char>(src[i] & 0xFF);
    dst[i] = 0;
    return dst;
}

char* zyr_wstr_to_str_n(char* dst, const zyr_wchar* src, int n) {
    int i = 0;
    // Tests the low byte, so a unit such as 0x0100 also ends the text. dst needs n + 1 bytes.
    for (; i < n && (src[i] & 0xFF) != 0; ++i) dst[i] = static_cast<char>(src[i] & 0xFF);
    dst[i] = 0;
    return dst;
}

zyr_wchar* zyr_str_to_wstr(zyr_wchar* dst, const char* src) {
    int i = 0;
    // The unsigned cast prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
    for (; src[i] != 0; ++i) dst[i] = static_cast<unsigned char>(src[i]);
    dst[i] = 0;
    return dst;
}

const char* zyr_bool_text(int b) { return b ? "TRUE" : "FALSE"; }

int64_t zyr_double_to_int64(double x) {
    // A plain cast is undefined outside the range; received numbers must never get there.
    if (std::isnan(x)) return 0;
    // The bound is 2^63, since the largest int64_t has no exact double. The lower bound -2^63 is
    // exact and can be cast, hence the strict comparison below.
    if (x >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (x < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

double zyr_int64_to_double(int64_t v) { return static_cast<double>(v); }

// buf needs up to 21 bytes: a sign, 19 digits and the zero byte.
char* zyr_int64_to_text(int64_t v, char* buf) {
    if (v == 0) {
        buf[0] = '0';
        buf[1] = 0;
        return buf;
    }
    char digits[20];
    int n = 0;
    // Signed division with the remainder's magnitude prints the most negative value too.
    for (int64_t rest = v; rest != 0; rest /= 10) {
        int r = static_cast<int>(rest % 10);
        digits[n++] = static_cast<char>('0' + (r < 0 ? -r : r));
    }
    char* p = buf;
    if (v < 0) *p++ = '-';
    while (n > 0) *p++ = digits[--n];
    *p = 0;
    return buf;
}

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
double zyr_round(double x) { return std::copysign(std::floor(std::fabs(x) + 0.5), x); }

// Money counts ten-thousandths, but a double is first rounded to hundredths: 1.239 becomes 124 and
// then 12400. NaN gives 0.
zyr_money zyr_money_from_double(double x) {
    int64_t cents = zyr_double_to_int64(zyr_round(x * 100.0));
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 100;
    // Clamps before the multiplication by 100 could overflow.
    if (cents > kLimit) return std::numeric_limits<int64_t>::max();
    if (cents < -kLimit) return std::numeric_limits<int64_t>::min();
    return cents * 100;
}

double zyr_money_to_double(zyr_money v) { return static_cast<double>(v) * 0.0001; }

// Reads an optional minus, digits and one point, stopping at the first other character; a text
// without digits gives 0.
zyr_money zyr_money_from_text(const char* text) {
    const char* p = text;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    // The magnitude is gathered unsigned and saturates instead of wrapping into
    // another number.
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    uint64_t acc = 0;
    bool saturated = false;
    int fraction_digits = 0;
    bool in_fraction = false;
    for (; *p != 0; ++p) {
        if (*p >= '0' && *p <= '9') {
            // The limit is rearranged so that the test itself cannot overflow.
            if (acc > (kMax - static_cast<uint64_t>(*p - '0')) / 10) saturated = true;
            else acc = acc * 10 + static_cast<uint64_t>(*p - '0');
            if (in_fraction) ++fraction_digits;
        } else if (*p == '.' && !in_fraction) {
            in_fraction = true;
        } else {
            break;
        }
    }
    if (saturated) return negative ? -static_cast<int64_t>(kMax) : static_cast<int64_t>(kMax);
    // Brings the number to four decimals: "12.5" gathers 125 with one fraction digit and becomes
    // 125000.
    for (; fraction_digits < 4; ++fraction_digits) {
        if (acc > kMax / 10) return negative ? -static_cast<int64_t>(kMax) : static_cast<int64_t>(kMax);
        acc *= 10;
    }
    // Extra decimals are cut, not rounded: "1.23456" gives 12345.
    for (; fraction_digits > 4; --fraction_digits) acc /= 10;
    int64_t v = static_cast<int64_t>(acc);
    return negative ? -v : v;
}

// Widening before the multiplication keeps the product out of 32-bit arithmetic.
int64_t zyr_time_to_time64(uint32_t seconds) { return static_cast<int64_t>(seconds) * 1000; }

int32_t zyr_time64_to_time(int64_t ms, int* rem) {
    // Division truncates toward zero, so -1500 gives -1 with remainder -500.
    if (rem != nullptr) *rem = static_cast<int>(ms % 1000);
    return static_cast<int32_t>(ms / 1000);
}

char* zyr_binary_to_hex(const void* block, char* out, int size) {
    static const char kHex[] = "0123456789ABCDEF";
    int16_t count;
    // The block starts with a host-order 16-bit count; memcpy reads it even when the block is not
    // aligned.
    std::memcpy(&count, block, sizeof count);
    const auto* bytes = static_cast<const unsigned char*>(block) + sizeof count;
    // Two digits per byte plus the terminator: a size of 10 has room for 4 bytes. A smaller count
    // lowers n, and a negative one leads to the empty text.
    int n = size > 0 ? (size - 1) / 2 : 0;
    if (count < n) n = count;
    if (n <= 0) {
        // Nothing fits, but a buffer with room still gets a terminated, empty text.
        if (size > 0) out[0] = 0;
        return out;
    }
    for (int i = 0; i < n; ++i) {
        out[2 * i] = kHex[bytes[i] >> 4];
        out[2 * i + 1] = kHex[bytes[i] & 0x0F];
    }
    out[2 * n] = 0;
    return out;
}

}  // extern "C"
