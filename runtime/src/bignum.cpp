/*
 * Does unsigned multi-digit arithmetic on fixed arrays, from byte conversion up to modular powers
 * and inverses. Numbers enter through from_bytes or set_small, and the modular routines build on
 * mul and divmod: a product is formed in full and then reduced. Results are trimmed, because
 * compare, bit_length and divmod take digit n - 1 as the highest non-zero one. Digits at or above
 * n may hold stale values, so readers stop at n. No state is kept between calls.
 */
#include "bignum.h"

#include <string.h>

namespace zyr::bignum {

void set_small(Big& a, uint32_t v) {
    a.d[0] = v;
    a.n = v ? 1 : 0;
}

void from_bytes(Big& a, const uint8_t* bytes, int length) {
    a.n = 0;
    memset(a.d, 0, sizeof a.d);
    for (int k = 0; k < length; ++k) {
        int digit = k / 4;
        if (digit >= kMaxDigits) break;
        // Walks from the last byte, the least significant: 01 02 03 04 05 gives d[0] = 0x02030405
        // and d[1] = 1. The digits must start at zero because bytes are ORed in.
        a.d[digit] |= uint32_t(bytes[length - 1 - k]) << (8 * (k % 4));
    }
    a.n = kMaxDigits;
    a.trim();
}

bool to_bytes(const Big& a, uint8_t* bytes, int length) {
    // Checked before anything is written, so a refusal leaves bytes untouched. 256 has 9 bits and
    // needs (9 + 7) / 8 = 2 bytes; zero fits any length.
    if ((bit_length(a) + 7) / 8 > length) return false;
    for (int k = 0; k < length; ++k) {
        int digit = k / 4;
        uint8_t v = digit < a.n ? uint8_t(a.d[digit] >> (8 * (k % 4))) : 0;
        bytes[length - 1 - k] = v;
    }
    return true;
}

int bit_length(const Big& a) {
    if (a.n == 0) return 0;
    uint32_t top = a.d[a.n - 1];
    int bits = 0;
    while (top) {
        ++bits;
        top >>= 1;
    }
    return (a.n - 1) * 32 + bits;
}

bool bit(const Big& a, int index) {
    int digit = index / 32;
    return digit < a.n && ((a.d[digit] >> (index % 32)) & 1);
}

int compare(const Big& a, const Big& b) {
    // More digits means a larger number only because neither operand has leading zeros.
    if (a.n != b.n) return a.n < b.n ? -1 : 1;
    for (int k = a.n - 1; k >= 0; --k)
        if (a.d[k] != b.d[k]) return a.d[k] < b.d[k] ? -1 : 1;
    return 0;
}

void add(Big& r, const Big& a, const Big& b) {
    int n = a.n > b.n ? a.n : b.n;
    uint64_t carry = 0;
    for (int k = 0; k < n; ++k) {
        // Digit k of both operands is read before r.d[k] is written, so r may be a or b, as
        // add_small relies on.
        uint64_t s = carry + (k < a.n ? a.d[k] : 0) + (k < b.n ? b.d[k] : 0);
        r.d[k] = uint32_t(s);
        carry = s >> 32;
    }
    r.n = n;
    if (carry && n < kMaxDigits) r.d[r.n++] = uint32_t(carry);
    r.trim();
}

void sub(Big& r, const Big& a, const Big& b) {
    int64_t borrow = 0;
    for (int k = 0; k < a.n; ++k) {
        int64_t s = int64_t(a.d[k]) - (k < b.n ? b.d[k] : 0) - borrow;
        // A negative difference wraps to the right digit and takes one from the next. With a >= b
        // no borrow is left at the end.
        borrow = s < 0;
        r.d[k] = uint32_t(s);
    }
    r.n = a.n;
    r.trim();
}

void add_small(Big& a, uint32_t v) {
    Big b;
    set_small(b, v);
    add(a, a, b);
}

void sub_small(Big& a, uint32_t v) {
    Big b;
    set_small(b, v);
    sub(a, a, b);
}

void mul(Big& r, const Big& a, const Big& b) {
    // The product is gathered in a local array, so r may be the same object as a or b. Digits past
    // kMaxDigits are dropped.
    uint32_t out[kMaxDigits] = {};
    int n = a.n + b.n;
    if (n > kMaxDigits) n = kMaxDigits;
    for (int x = 0; x < a.n; ++x) {
        uint64_t carry = 0;
        for (int y = 0; y < b.n && x + y < kMaxDigits; ++y) {
            // Cannot overflow: (2^32 - 1)^2 plus two further 32-bit values is at most 2^64 - 1.
            uint64_t t = uint64_t(a.d[x]) * b.d[y] + out[x + y] + carry;
            out[x + y] = uint32_t(t);
            carry = t >> 32;
        }
        if (x + b.n < kMaxDigits) out[x + b.n] = uint32_t(carry);
    }
    memcpy(r.d, out, sizeof out);
    r.n = n;
    r.trim();
    memset(out, 0, sizeof out);
}

uint32_t mod_small(const Big& a, uint32_t v) {
    uint64_t rem = 0;
    // The remainder stays below v, so shifting it up by one digit still fits 64 bits.
    for (int k = a.n - 1; k >= 0; --k) rem = ((rem << 32) | a.d[k]) % v;
    return uint32_t(rem);
}

// Long division by the classic normalised method (Knuth, algorithm D).
void divmod(const Big& u, const Big& v, Big* q, Big* r) {
    if (compare(u, v) < 0) {
        if (r) *r = u;
        if (q) q->n = 0;
        return;
    }
    int n = v.n, m = u.n - v.n;
    Big quotient;
    memset(quotient.d, 0, sizeof quotient.d);
    // A single-digit divisor is handled apart because the estimate below reads vn[n - 2].
    if (n == 1) {
        uint64_t rem = 0;
        for (int k = u.n - 1; k >= 0; --k) {
            uint64_t cur = (rem << 32) | u.d[k];
            quotient.d[k] = uint32_t(cur / v.d[0]);
            rem = cur % v.d[0];
        }
        quotient.n = u.n;
        quotient.trim();
        if (q) *q = quotient;
        if (r) set_small(*r, uint32_t(rem));
        return;
    }
    // Shifts both numbers until the divisor's top bit is set, which keeps the quotient estimates
    // close. A top digit of 0x00010000 gives s = 15 and becomes 0x80000000. The bits pushed out of
    // u go to the extra digit un[u.n].
    int s = __builtin_clz(v.d[n - 1]);
    uint32_t vn[kMaxDigits], un[kMaxDigits + 1];
    for (int k = n - 1; k > 0; --k) vn[k] = (v.d[k] << s) | (s ? uint32_t(uint64_t(v.d[k - 1]) >> (32 - s)) : 0);
    vn[0] = v.d[0] << s;
    un[u.n] = s ? uint32_t(uint64_t(u.d[u.n - 1]) >> (32 - s)) : 0;
    for (int k = u.n - 1; k > 0; --k) un[k] = (u.d[k] << s) | (s ? uint32_t(uint64_t(u.d[k - 1]) >> (32 - s)) : 0);
    un[0] = u.d[0] << s;

    const uint64_t base = uint64_t(1) << 32;
    for (int j = m; j >= 0; --j) {
        uint64_t top = (uint64_t(un[j + n]) << 32) | un[j + n - 1];
        uint64_t qhat = top / vn[n - 1];
        uint64_t rhat = top % vn[n - 1];
        // Estimates from the top two digits can be too large; the next divisor digit corrects
        // them. Once rhat reaches the base, the shift by 32 would overflow and the test could no
        // longer succeed, so the loop stops.
        while (qhat >= base || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
            --qhat;
            rhat += vn[n - 1];
            if (rhat >= base) break;
        }
        int64_t t;
        uint64_t k = 0;
        for (int i = 0; i < n; ++i) {
            uint64_t p = qhat * vn[i];
            t = int64_t(un[i + j]) - int64_t(k) - int64_t(p & 0xFFFFFFFFu);
            un[i + j] = uint32_t(t);
            // k carries the product's high half plus the borrow; t >> 32 is negative when the
            // subtraction went below zero.
            k = (p >> 32) - (t >> 32);
        }
        t = int64_t(un[j + n]) - int64_t(k);
        un[j + n] = uint32_t(t);
        quotient.d[j] = uint32_t(qhat);
        // The estimate was still one too large: the divisor is added back once, and the final
        // carry cancels the borrow.
        if (t < 0) {
            quotient.d[j] -= 1;
            uint64_t c = 0;
            for (int i = 0; i < n; ++i) {
                uint64_t sum = uint64_t(un[i + j]) + vn[i] + c;
                un[i + j] = uint32_t(sum);
                c = sum >> 32;
            }
            un[j + n] = uint32_t(uint64_t(un[j + n]) + c);
        }
    }
    quotient.n = m + 1;
    quotient.trim();
    if (q) *q = quotient;
    if (r) {
        // The remainder is still scaled by 2^s, so it is shifted back down.
        for (int i = 0; i < n; ++i) r->d[i] = (un[i] >> s) | (s ? uint32_t(uint64_t(un[i + 1]) << (32 - s)) : 0);
        r->n = n;
        r->trim();
    }
    memset(un, 0, sizeof un);
    memset(vn, 0, sizeof vn);
}

void mulmod(Big& r, const Big& a, const Big& b, const Big& m) {
    Big product;
    mul(product, a, b);
    divmod(product, m, nullptr, &r);
    wipe(product);
}

// Squares and multiplies from the highest exponent bit down: for 5 (binary 101) the result goes 1,
// b, b^2, b^4, b^5. r is written last, so it may be one of the inputs.
void powmod(Big& r, const Big& base, const Big& exp, const Big& m) {
    Big b, result;
    divmod(base, m, nullptr, &b);
    set_small(result, 1);
    // Reduces the starting 1 too, so a modulus of 1 gives 0 even for a zero exponent.
    divmod(result, m, nullptr, &result);
    for (int k = bit_length(exp) - 1; k >= 0; --k) {
        mulmod(result, result, result, m);
        if (bit(exp, k)) mulmod(result, result, b, m);
    }
    r = result;
    wipe(b);
    wipe(result);
}

void gcd(Big& r, const Big& a, const Big& b) {
    Big x = a, y = b, t;
    // If a < b the first round just swaps them: (12, 18), (18, 12), (12, 6), (6, 0) gives 6.
    while (!y.is_zero()) {
        divmod(x, y, nullptr, &t);
        x = y;
        y = t;
    }
    r = x;
}

// Extended Euclid with the coefficient kept in 0..m-1, so no signed numbers are needed.
bool invmod(Big& r, const Big& a, const Big& m) {
    Big r0 = m, r1, t0, t1, q, rem, qt;
    divmod(a, m, nullptr, &r1);
    set_small(t0, 0);
    set_small(t1, 1);
    while (!r1.is_zero()) {
        divmod(r0, r1, &q, &rem);
        r0 = r1;
        r1 = rem;
        mulmod(qt, q, t1, m);
        Big next;
        if (compare(t0, qt) >= 0) {
            sub(next, t0, qt);
        } else {
            Big tmp;
            // Adding m first keeps the difference from going negative: 0 - 2 modulo 7 becomes 7 -
            // 2 = 5.
            add(tmp, t0, m);
            sub(next, tmp, qt);
        }
        t0 = t1;
        t1 = next;
    }
    bool ok = r0.n == 1 && r0.d[0] == 1;
    if (ok) r = t0;
    wipe(t0);
    wipe(t1);
    wipe(q);
    wipe(qt);
    return ok;
}

void wipe(Big& a) {
    // Volatile keeps the compiler from dropping these stores when the number is not read again.
    volatile uint32_t* p = a.d;
    for (int k = 0; k < kMaxDigits; ++k) p[k] = 0;
    a.n = 0;
}

}  // namespace zyr::bignum
