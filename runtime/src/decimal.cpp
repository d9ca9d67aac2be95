#include "zyr/decimal.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kMagnitudeMask = 0x00FFFFFFu;
constexpr uint32_t kSignBit = 1u << 24;
constexpr int kDecimalsShift = 25;
constexpr int kExponentShift = 28;
constexpr uint32_t kExponentSignBit = 1u << 31;
constexpr int kMaxField = 7;
// The finest and coarsest scales a word can hold: d = 7 with E = -7, and E = 7.
constexpr int kMinScale = -2 * kMaxField;
constexpr int kMaxScale = kMaxField;

constexpr uint64_t kPow10[] = {1ull,
                               10ull,
                               100ull,
                               1000ull,
                               10000ull,
                               100000ull,
                               1000000ull,
                               10000000ull,
                               100000000ull,
                               1000000000ull,
                               10000000000ull,
                               100000000000ull,
                               1000000000000ull,
                               10000000000000ull,
                               100000000000000ull,
                               1000000000000000ull,
                               10000000000000000ull,
                               100000000000000000ull,
                               1000000000000000000ull};
constexpr int kMaxPow = 18;

struct Fields {
    bool negative;
    uint32_t magnitude;
    int decimals;
    int exponent;  // signed E
};

Fields unpack(dec32 w) {
    Fields f;
    f.magnitude = w & kMagnitudeMask;
    f.negative = (w & kSignBit) != 0;
    f.decimals = static_cast<int>((w >> kDecimalsShift) & 7);
    int e = static_cast<int>((w >> kExponentShift) & 7);
    f.exponent = (w & kExponentSignBit) ? -e : e;
    return f;
}

int scale_of(const Fields& f) { return f.exponent - f.decimals; }

// Exact powers of ten as doubles (10^k is exact for k <= 22), so that equal values give
// equal doubles: 15 / 10 and 150 / 100 are the same double.
double pow10_double(int k) {
    static constexpr double kTable[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (k >= 0 && k <= 22) return kTable[k];
    return std::pow(10.0, k);
}

double scaled(double magnitude, int scale) {
    return scale >= 0 ? magnitude * pow10_double(scale) : magnitude / pow10_double(-scale);
}

// Divides by 10^k, halves away from zero.
uint64_t round_off(uint64_t m, int k) {
    if (k <= 0) return m;
    if (k > kMaxPow) return 0;
    uint64_t p = kPow10[k];
    uint64_t q = m / p;
    return (m % p) >= p / 2 ? q + 1 : q;
}

// Packs a value given as magnitude with d decimals and exponent E (either possibly out
// of the fields' range): an exponent above 7 is folded into the decimals and then the
// magnitude, one below -7 into the decimals, decimals past the seventh are rounded
// away, and a magnitude that then exceeds 24 bits gives not-a-number.
dec32 pack(bool negative, uint64_t magnitude, int d, int e, bool overflow = false) {
    if (overflow) return DEC32_NAN;
    if (e > kMaxField) {
        int k = e - kMaxField;
        int from_decimals = d < k ? d : k;
        d -= from_decimals;
        k -= from_decimals;
        if (magnitude != 0) {
            if (k > kMaxPow || magnitude > UINT64_MAX / kPow10[k]) return DEC32_NAN;
            magnitude *= kPow10[k];
        }
        e = kMaxField;
    } else if (e < -kMaxField) {
        if (e < -1000) return magnitude == 0 ? 0 : DEC32_NAN;
        d += -kMaxField - e;
        e = -kMaxField;
    }
    if (d > kMaxField) {
        magnitude = round_off(magnitude, d - kMaxField);
        d = kMaxField;
    }
    if (magnitude > kMagnitudeMask) return DEC32_NAN;
    if (magnitude == 0) e = 0;  // keeps zero clear of the not-a-number word
    uint32_t w = static_cast<uint32_t>(magnitude);
    if (negative) w |= kSignBit;
    w |= static_cast<uint32_t>(d) << kDecimalsShift;
    w |= static_cast<uint32_t>(e < 0 ? -e : e) << kExponentShift;
    if (e < 0) w |= kExponentSignBit;
    return w;
}

// Packs a magnitude at a given scale, as few decimals as the scale allows.
dec32 pack_scaled(bool negative, uint64_t magnitude, int scale) {
    if (scale >= 0) return pack(negative, magnitude, 0, scale);
    int d = -scale < kMaxField ? -scale : kMaxField;
    return pack(negative, magnitude, d, scale + d);
}

bool is_nan(dec32 w) { return w == DEC32_NAN; }

int digit_count(uint64_t m) {
    int n = 1;
    while (m >= 10) {
        m /= 10;
        ++n;
    }
    return n;
}

}  // namespace

extern "C" {

dec32 dec32_parse(const char* text) {
    const char* p = text;
    while (*p >= 1 && *p <= 32) ++p;
    if (std::strcmp(p, "NAN") == 0) return DEC32_NAN;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    uint64_t magnitude = 0;
    int decimals = 0;
    bool in_fraction = false;
    bool overflow = false;
    int exponent = 0;
    for (;; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9') {
            // Past the eighth decimal a digit can no longer change the rounded result.
            if (in_fraction && decimals > kMaxField) continue;
            if (magnitude > (UINT64_MAX - 9) / 10) {
                overflow = true;
                continue;
            }
            magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
            if (in_fraction) ++decimals;
        } else if (c == '.') {
            in_fraction = true;
        } else if (c == 'e' || c == 'E') {
            long n = std::strtol(p + 1, nullptr, 10);
            exponent = n > 100000 ? 100000 : n < -100000 ? -100000 : static_cast<int>(n);
            break;
        } else {
            break;
        }
    }
    return pack(negative, magnitude, decimals, exponent, overflow);
}

int dec32_print(dec32 word, char* buffer) {
    if (word == 0) {
        std::strcpy(buffer, "0");
        return 1;
    }
    if (is_nan(word)) {
        std::strcpy(buffer, "NAN");
        return 3;
    }
    Fields f = unpack(word);
    char digits[16];
    int n = 0;
    uint32_t m = f.magnitude;
    do {
        digits[n++] = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m != 0);
    while (n < f.decimals + 1) digits[n++] = '0';  // at least one digit before the point
    char* out = buffer;
    if (f.negative) *out++ = '-';
    for (int i = n - 1; i >= 0; --i) {
        *out++ = digits[i];
        if (i == f.decimals) *out++ = '.';
    }
    if (f.exponent != 0) {
        *out++ = 'e';
        if (f.exponent < 0) *out++ = '-';
        *out++ = static_cast<char>('0' + (f.exponent < 0 ? -f.exponent : f.exponent));
    }
    *out = 0;
    return static_cast<int>(out - buffer);
}

char* dec32_format(dec32 word, char* buffer) {
    dec32_print(word, buffer);
    return buffer;
}

double dec32_to_double(dec32 word) {
    if (is_nan(word)) return 0.0;
    Fields f = unpack(word);
    double v = scaled(static_cast<double>(f.magnitude), scale_of(f));
    return f.negative ? -v : v;
}

int32_t dec32_to_int(dec32 word) {
    if (is_nan(word)) return 0;
    Fields f = unpack(word);
    int64_t v = f.magnitude;
    int s = scale_of(f);
    for (; s > 0 && v <= INT32_MAX; --s) v *= 10;
    for (; s < 0; ++s) v /= 10;
    if (v > INT32_MAX) v = INT32_MAX;
    return static_cast<int32_t>(f.negative ? -v : v);
}

int32_t dec32_fraction(dec32 word) {
    if (is_nan(word)) return 0;
    Fields f = unpack(word);
    int32_t v = static_cast<int32_t>(f.magnitude % kPow10[f.decimals]);
    return f.negative ? -v : v;
}

dec32 dec32_from_int(int32_t n) {
    int64_t v = n;
    return pack(v < 0, static_cast<uint64_t>(v < 0 ? -v : v), 0, 0);
}

dec32 dec32_from_double(double x, int decimals) {
    if (!std::isfinite(x)) return DEC32_NAN;
    if (decimals < 0) decimals = 0;
    if (decimals > kMaxField) decimals = kMaxField;
    double m = std::trunc(std::fabs(x) * pow10_double(decimals) + 0.5);
    if (m > static_cast<double>(kMagnitudeMask)) return DEC32_NAN;
    return pack(!(x >= 0), static_cast<uint64_t>(m), decimals, 0);
}

dec32 dec32_from_double_digits(double x, int significant_digits) {
    if (!std::isfinite(x)) return DEC32_NAN;
    if (significant_digits < 1) significant_digits = 1;
    if (significant_digits > 17) significant_digits = 17;
    int k = x != 0 ? static_cast<int>(std::floor(std::log10(std::fabs(x)))) : 0;
    int t = significant_digits - k - 1;
    // Finer than the word can hold: those digits are rounded away.
    if (t > -kMinScale) t = -kMinScale;
    if (t < -kMaxScale - kMaxPow) return DEC32_NAN;
    double m = std::trunc(scaled(std::fabs(x), t) + 0.5);
    if (!(m < 1.8e19)) return DEC32_NAN;
    return pack_scaled(!(x >= 0), static_cast<uint64_t>(m), -t);
}

dec32 dec32_negate(dec32 word) { return is_nan(word) ? word : word ^ kSignBit; }

dec32 dec32_add(dec32 a, dec32 b) {
    if (is_nan(a) || is_nan(b)) return DEC32_NAN;
    Fields fa = unpack(a), fb = unpack(b);
    int sa = scale_of(fa), sb = scale_of(fb);
    int fine = sa < sb ? sa : sb;
    int coarse = sa < sb ? sb : sa;
    // The sum at the finer scale is coarse * 10^k + fine, rounded back to the coarser
    // scale. Once 10^k is more than twice any magnitude (2^25 < 10^8), the finer operand
    // moves that rounding by less than half a step, so only its sign counts: it stands in
    // as 1 at 10^10, and the sum stays exact in 64 bits (2^24 * 10^10 is far below 2^63).
    constexpr int kExactShift = 10;
    int k = coarse - fine;
    auto signed_magnitude = [](const Fields& f) { return f.negative ? -int64_t{f.magnitude} : int64_t{f.magnitude}; };
    int64_t coarse_part = signed_magnitude(sa == coarse ? fa : fb);
    int64_t fine_part = signed_magnitude(sa == coarse ? fb : fa);
    if (k > kExactShift) {
        fine_part = fine_part > 0 ? 1 : fine_part < 0 ? -1 : 0;
        k = kExactShift;
    }
    int64_t sum = coarse_part * static_cast<int64_t>(kPow10[k]) + fine_part;
    bool negative = sum < 0;
    uint64_t m = static_cast<uint64_t>(negative ? -sum : sum);
    if (k > 0) {
        uint64_t p = kPow10[k];
        uint64_t q = m / p;
        m = (m % p) >= p / 2 ? q + 1 : q;
    }
    if (m > kMagnitudeMask) return DEC32_NAN;
    return pack_scaled(negative, m, coarse);
}

dec32 dec32_div(dec32 a, dec32 b) {
    if (is_nan(a) || is_nan(b) || dec32_to_double(b) == 0.0) return DEC32_NAN;
    int da = dec32_digits(a), db = dec32_digits(b);
    return dec32_from_double_digits(dec32_to_double(a) / dec32_to_double(b), da < db ? da : db);
}

dec32 dec32_add_double(dec32 a, double x) {
    if (is_nan(a)) return DEC32_NAN;
    return dec32_from_double_digits(dec32_to_double(a) + x, dec32_digits(a));
}

dec32 dec32_sub_double(dec32 a, double x) {
    if (is_nan(a)) return DEC32_NAN;
    return dec32_from_double_digits(dec32_to_double(a) - x, dec32_digits(a));
}

dec32 dec32_mul_double(dec32 a, double x) {
    if (is_nan(a)) return DEC32_NAN;
    return dec32_from_double_digits(dec32_to_double(a) * x, dec32_digits(a));
}

dec32 dec32_div_double(dec32 a, double x) {
    if (is_nan(a) || x == 0.0 || std::isnan(x)) return DEC32_NAN;
    return dec32_from_double_digits(dec32_to_double(a) / x, dec32_digits(a));
}

int dec32_digits(dec32 word) { return digit_count(word & kMagnitudeMask); }

int dec32_scale(dec32 word) { return scale_of(unpack(word)); }

int dec32_compare(dec32 a, dec32 b) {
    double x = dec32_to_double(a), y = dec32_to_double(b);
    if (x > y) return 1;
    if (x == y) return 0;
    return -1;
}

}  // extern "C"
