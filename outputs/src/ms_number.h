// The MBF number conversions and the record field loads and stores, inline for the loops
// that encode and decode whole data files; ms_encoding.cpp's public functions are these.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace msnumber {

// Little-endian words; one move on little-endian machines.
inline uint32_t load32(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t value;
        std::memcpy(&value, p, 4);
        return value;
    } else {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
}

inline void store32(uint8_t* p, uint32_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &value, 4);
    } else {
        p[0] = uint8_t(value);
        p[1] = uint8_t(value >> 8);
        p[2] = uint8_t(value >> 16);
        p[3] = uint8_t(value >> 24);
    }
}

// Both conversions move the sign and rebias the exponent by 2; written without branches
// so that the loops over whole records stay short.
constexpr uint32_t ieee_to_mbf(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = (bits >> 8) & 0x800000;
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const uint32_t fraction = bits & 0x7FFFFF;
    const uint32_t mbf = ((exponent + 2) << 24) | sign | fraction;
    const uint32_t largest = 0xFF7FFFFFu | sign;  // the largest MBF magnitude, for IEEE's top two exponents
    const uint32_t result = exponent >= 0xFE ? largest : mbf;
    return bits == 0 ? 0 : result;
}

// MBF's exponent 0 is zero; 1 has no single and reads as zero too.
inline uint32_t mbf_to_ieee_bits(uint32_t mbf) {
    const uint32_t exponent = mbf >> 24;
    const uint32_t bits = ((mbf & 0x800000) << 8) | ((exponent - 2) << 23) | (mbf & 0x7FFFFF);
    return exponent < 2 ? 0 : bits;
}

inline float ieee_bits_to_float(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

inline float mbf_to_ieee(uint32_t mbf) { return ieee_bits_to_float(mbf_to_ieee_bits(mbf)); }

// Four words at a time, for the prices of a bar (GCC and Clang vector extension; one SSE2
// instruction per operation on x86-64). Each gives what its one-word form gives, for every
// word; the steps are fewer: the exponent is moved without being taken out first, and
// both limits are tested on the words as signed numbers, which SSE2 compares.
typedef uint32_t Words4 __attribute__((vector_size(16)));
typedef int32_t SignedWords4 __attribute__((vector_size(16)));

inline Words4 ieee_to_mbf(Words4 bits) {
    const Words4 exponent = (bits << 1) & 0xFF000000u;
    const Words4 mbf = (exponent + 0x02000000u) | ((bits >> 8) & 0x800000u) | (bits & 0x7FFFFFu);
    // IEEE's top two exponents give the largest MBF magnitude: every bit but the sign's.
    const Words4 top = Words4(SignedWords4(bits & 0x7FFFFFFFu) > 0x7EFFFFFF);
    const Words4 zero = Words4(bits == 0);
    return (mbf | (top & 0xFF7FFFFFu)) & ~zero;
}

// MBF to IEEE bits, four words at a time, as mbf_to_ieee_bits does each.
inline Words4 mbf_to_ieee_bits(Words4 mbf) {
    const Words4 exponent = (mbf >> 1) & 0x7F800000u;
    const Words4 bits = (exponent - 0x01000000u) | ((mbf << 8) & 0x80000000u) | (mbf & 0x7FFFFFu);
    return bits & Words4(SignedWords4(exponent) > 0x00800000);  // MBF exponents 0 and 1 read as zero
}

typedef float Floats4 __attribute__((vector_size(16)));
typedef double Doubles4 __attribute__((vector_size(32)));
typedef double Doubles2 __attribute__((vector_size(16)));

// Four singles as doubles, two at a time. With SSE2 alone the compilers' four-wide form
// goes through a stack slot, or one value at a time; the instruction takes two.
struct DoublePair {
    Doubles2 low, high;
};

inline DoublePair to_doubles(Floats4 singles) {
#if defined(__SSE2__)
    const __m128 all = __m128(singles);
    return {Doubles2(_mm_cvtps_pd(all)), Doubles2(_mm_cvtps_pd(_mm_movehl_ps(all, all)))};
#else
    const Doubles4 all = __builtin_convertvector(singles, Doubles4);
    return {Doubles2{all[0], all[1]}, Doubles2{all[2], all[3]}};
#endif
}

// std::trunc of two values. Values below 2^31 in size (every volume a bar really has) go
// through 32-bit integers, one instruction each way, the sign put back so that a negative
// fraction still gives -0; std::trunc alone takes a branch and two conversions per value.
inline Doubles2 trunc_pair(Doubles2 values) {
#if defined(__SSE2__)
    const __m128d all = __m128d(values);
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d small = _mm_cmplt_pd(_mm_andnot_pd(sign, all), _mm_set1_pd(2147483648.0));
    if (_mm_movemask_pd(small) == 3) [[likely]]
        return Doubles2(_mm_or_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(all)), _mm_and_pd(sign, all)));
#endif
    return Doubles2{std::trunc(values[0]), std::trunc(values[1])};
}

// The integer part of a stored value; NaN and values out of range give 0 or the limit, so
// a damaged file cannot make the conversions undefined.
inline int64_t integer_part(double value) {
    if (!(value == value)) return 0;
    if (value >= 9e15) return int64_t(9e15);
    if (value <= -9e15) return -int64_t(9e15);
    return int64_t(value);
}

// Seconds since midnight of a time HHMMSS read from an MBF field (the seconds are not kept).
inline int time_field_seconds(float hhmmss) {
    const int64_t hhmm = integer_part(double(hhmmss) / 100);
    return int((hhmm / 100) * 3600 + (hhmm % 100) * 60);
}

inline int mbf_time_seconds(uint32_t mbf_time) { return time_field_seconds(mbf_to_ieee(mbf_time)); }

// What a time field adds to its date's seconds when a bar's time is worked out through the
// calendar (ms_tm_from_mbf, then ms_tm_to_time): hours and minutes as ints, then summed in
// 64 bits. Equal to mbf_time_seconds for every time a day can have; a damaged field with
// millions of hours keeps its size here and the sum is then limited like any other.
[[gnu::noinline]] inline int64_t large_time_offset(float value) {
    const int64_t hhmm = integer_part(double(value) / 100);
    return int64_t(int(hhmm / 100)) * 3600 + int64_t(int(hhmm % 100)) * 60;
}

[[gnu::always_inline]] inline int64_t mbf_time_offset(uint32_t mbf_time) {
    const float value = mbf_to_ieee(mbf_time);
    // Below 2^31 the integer part of value / 100 is that of the value's own integer part
    // divided by 100, which integers work out faster; the rest (and NaN) as written.
    if (value > -2147483520.0f && value < 2147483520.0f) [[likely]] {
        const int32_t hhmm = int32_t(value) / 100;
        return int64_t(hhmm / 100) * 3600 + int64_t(hhmm % 100) * 60;
    }
    return large_time_offset(value);
}

// HHMMSS as a single, the seconds kept in the records' odd hundredths of a minute.
constexpr float float_time(int hour, int minute, int second) {
    return float(hour * 10000 + minute * 100 + second * 60 / 1000);
}

// YYYMMDD (years since 1900, month 1 to 12) as a single.
inline float float_date(int year, int month, int day) { return float((year - 1900) * 10000 + month * 100 + day); }

}  // namespace msnumber
