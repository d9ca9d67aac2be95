// Fixed-size multi-precision unsigned integers for the RSA routines: at most 33 32-bit
// digits for a number below a 1024-bit modulus, twice that for a product.
#pragma once

#include <stdint.h>

namespace zyr::bignum {

constexpr int kMaxDigits = 72;

struct Big {
    uint32_t d[kMaxDigits];  // least significant digit first
    int n;                   // digits in use; no leading zero digits

    void trim() {
        while (n > 0 && d[n - 1] == 0) --n;
    }
    bool is_zero() const { return n == 0; }
    bool is_odd() const { return n > 0 && (d[0] & 1); }
};

void set_small(Big& a, uint32_t v);
// Big-endian bytes, right-aligned. A number of more bytes than 4 * kMaxDigits / 2 is
// not accepted by callers.
void from_bytes(Big& a, const uint8_t* bytes, int length);
// Writes a right-aligned big-endian form of length bytes; false when it does not fit.
bool to_bytes(const Big& a, uint8_t* bytes, int length);
int bit_length(const Big& a);
bool bit(const Big& a, int index);
int compare(const Big& a, const Big& b);
void add(Big& r, const Big& a, const Big& b);
// r = a - b, a >= b.
void sub(Big& r, const Big& a, const Big& b);
void add_small(Big& a, uint32_t v);
void sub_small(Big& a, uint32_t v);
void mul(Big& r, const Big& a, const Big& b);
// q = u / v and r = u % v (either may be null); v must not be zero.
void divmod(const Big& u, const Big& v, Big* q, Big* r);
uint32_t mod_small(const Big& a, uint32_t v);
// r = (a * b) mod m.
void mulmod(Big& r, const Big& a, const Big& b, const Big& m);
// r = base^exp mod m, m not zero.
void powmod(Big& r, const Big& base, const Big& exp, const Big& m);
void gcd(Big& r, const Big& a, const Big& b);
// r = a^-1 mod m; false when a and m are not coprime.
bool invmod(Big& r, const Big& a, const Big& m);
void wipe(Big& a);

}  // namespace zyr::bignum
