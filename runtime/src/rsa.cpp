/*
 * Makes RSA keys and runs the public and private operations on padded blocks. Each encrypt
 * function builds a block of 0, a type byte, padding, 0 and the data, then hands it to the raw
 * operation; each decrypt function runs the raw operation first and lets unpad find the data. Type
 * 2 blocks go from public encrypt to private decrypt, type 1 blocks from private encrypt to public
 * decrypt. Key numbers are big-endian and right-aligned in fixed fields. Key generation and type 2
 * padding draw on the shared random pool, which must be seeded beforehand.
 */
#include <stdlib.h>
#include <string.h>

#include <array>

#include "bignum.h"
#include "zyr/crypto.h"
#include "internal.h"

using namespace zyr::bignum;

namespace {

constexpr uint32_t kPublicExponent = 65537;

// The odd primes below 8192 (1027 of them) for the trial division of candidates.
constexpr int kSmallPrimeCount = 1027;
constexpr std::array<uint16_t, kSmallPrimeCount> make_small_primes() {
    std::array<uint16_t, kSmallPrimeCount> primes{};
    int count = 0;
    for (int candidate = 3; candidate < 8192 && count < kSmallPrimeCount; candidate += 2) {
        bool prime = true;
        // Primes up to the square root are enough: a composite has a factor no larger than that.
        // For 3 the list is still empty, so the count check ends the loop and 3 is taken as prime.
        for (int k = 0; k < count && primes[k] * primes[k] <= candidate; ++k)
            if (candidate % primes[k] == 0) {
                prime = false;
                break;
            }
        if (prime) primes[count++] = static_cast<uint16_t>(candidate);
    }
    return primes;
}
constexpr auto kSmallPrimes = make_small_primes();
// Fails the build if the count and the bound disagree, since unfilled entries would stay 0 and
// later be used as divisors.
static_assert(kSmallPrimes[kSmallPrimeCount - 1] == 8191);

using zyr::detail::wipe_bytes;

// Rounds up to whole bytes: 1023 bits give 1030 / 8 = 128.
unsigned modulus_length(uint32_t bits) { return (bits + 7) / 8; }

// The bit count comes from the caller's key and decides how many bytes of the fixed-size blocks
// are used, so the four encrypt and decrypt functions check it first.
bool usable_key_size(uint32_t bits) { return bits > 0 && bits <= ZYR_RSA_MAX_BITS; }

// output = input^exponent mod modulus, all k bytes long. ZYRCRYPT_DATA when the input
// is not below the modulus.
int public_operation(uint8_t* output, const uint8_t* input, unsigned input_length,
                     const RSAPublicKey* key) {
    unsigned k = modulus_length(key->bits);
    Big m, n, e, c;
    from_bytes(m, input, int(input_length));
    from_bytes(n, key->modulus, ZYR_RSA_MAX_LEN);
    from_bytes(e, key->exponent, ZYR_RSA_MAX_LEN);
    if (n.is_zero() || compare(m, n) >= 0) return ZYRCRYPT_DATA;
    powmod(c, m, e, n);
    to_bytes(c, output, int(k));
    wipe(m);
    wipe(c);
    return 0;
}

// The same with the private key, by the Chinese remainder theorem.
int private_operation(uint8_t* output, const uint8_t* input, unsigned input_length,
                      const RSAPrivateKey* key) {
    unsigned k = modulus_length(key->bits);
    Big c, n, p, q, dp, dq, qinv, m1, m2, h, m;
    from_bytes(c, input, int(input_length));
    from_bytes(n, key->modulus, ZYR_RSA_MAX_LEN);
    if (n.is_zero() || compare(c, n) >= 0) return ZYRCRYPT_DATA;
    from_bytes(p, key->prime[0], ZYR_RSA_PRIME_LEN);
    from_bytes(q, key->prime[1], ZYR_RSA_PRIME_LEN);
    from_bytes(dp, key->prime_exponent[0], ZYR_RSA_PRIME_LEN);
    from_bytes(dq, key->prime_exponent[1], ZYR_RSA_PRIME_LEN);
    from_bytes(qinv, key->coefficient, ZYR_RSA_PRIME_LEN);
    if (p.is_zero() || q.is_zero()) return ZYRCRYPT_DATA;
    powmod(m1, c, dp, p);
    powmod(m2, c, dq, q);
    // Garner's recombination: h = (m1 - m2) * qinv mod p, then m = m2 + h * q. With p = 11, q = 5,
    // qinv = 9, m1 = 2 and m2 = 3, the difference becomes 2 + 11 - 3 = 10, h = 90 mod 11 = 2, and
    // m = 2 * 5 + 3 = 13.
    Big m2p;
    // m2 is below q but not necessarily below p, as a key may hold its smaller prime first.
    // Reduced, it lets a single addition of p keep the subtraction from going negative.
    divmod(m2, p, nullptr, &m2p);
    if (compare(m1, m2p) < 0) add(m1, m1, p);
    sub(h, m1, m2p);
    mulmod(h, h, qinv, p);
    mul(m, h, q);
    add(m, m, m2);
    bool fits = to_bytes(m, output, int(k));
    for (Big* b : {&c, &p, &q, &dp, &dq, &qinv, &m1, &m2, &m2p, &h, &m}) wipe(*b);
    return fits ? 0 : ZYRCRYPT_DATA;
}

// Checks a decrypted block 0x00, type, padding, 0x00, data (at least eight padding
// bytes; 0xFF each for type 1, non-zero for type 2) and copies the data out.
int unpad(uint8_t* output, unsigned* output_length, const uint8_t* block, unsigned k, int type) {
    // Eleven bytes are the least a block can have: two leading bytes, eight of padding and the
    // separator.
    if (k < 11 || block[0] != 0 || block[1] != type) return ZYRCRYPT_DATA;
    unsigned at = 2;
    while (at < k && block[at] != 0) {
        if (type == 1 && block[at] != 0xFF) return ZYRCRYPT_DATA;
        ++at;
    }
    // Reaching k means that no separator was found. A separator in the very last byte is accepted
    // and gives data of length 0.
    if (at >= k || at - 2 < 8) return ZYRCRYPT_DATA;
    ++at;
    *output_length = k - at;
    memcpy(output, block + at, k - at);
    return 0;
}

// A random odd number of the given bits in 3 * 2^(bits-2) .. 2^bits - 1.
int draw_candidate(Big& a, int bits) {
    uint8_t bytes[ZYR_RSA_PRIME_LEN + 1];
    int length = (bits + 7) / 8;
    int rc = random_bytes(bytes, unsigned(length));
    if (rc) return rc;
    int spare = length * 8 - bits;
    // Clears the bits above the wanted size: for 510 bits, 64 bytes are drawn, 2 bits are spare
    // and the mask is 0x3F.
    bytes[0] &= uint8_t(0xFF >> spare);
    from_bytes(a, bytes, length);
    wipe_bytes(bytes, sizeof bytes);
    int top = bits - 1;
    // With the two top bits set in both primes, their product has the full length: at least 9/16
    // of 2^bits, which is above 2^(bits-1).
    a.d[top / 32] |= 1u << (top % 32);
    a.d[(top - 1) / 32] |= 1u << ((top - 1) % 32);
    a.d[0] |= 1;
    // The random value may have begun with zeros, so the word count is set again to cover the top
    // bit just written.
    a.n = (bits + 31) / 32;
    a.trim();
    return 0;
}

bool probable_prime(const Big& a) {
    for (uint16_t prime : kSmallPrimes) {
        // Must come before the division, which would reject a small prime as a multiple of itself.
        if (a.n == 1 && a.d[0] == prime) return true;
        if (mod_small(a, prime) == 0) return false;
    }
    Big two, r;
    set_small(two, 2);
    // Fermat's test to base 2: for an odd prime a, 2^a mod a is 2.
    powmod(r, two, a, a);
    return r.n == 1 && r.d[0] == 2;
}

int find_prime(Big& prime, int bits) {
    for (;;) {
        int rc = draw_candidate(prime, bits);
        if (rc) return rc;
        while (!probable_prime(prime)) {
            // A step of 2 keeps the candidate odd. Walking past the wanted size ends the search
            // with an error.
            add_small(prime, 2);
            if (bit_length(prime) > bits) return ZYRCRYPT_DATA;
        }
        Big less_one = prime;
        sub_small(less_one, 1);
        // The public exponent is prime, so it has an inverse modulo phi only if it divides neither
        // p - 1 nor q - 1. A prime that fails this is replaced by a fresh draw.
        if (mod_small(less_one, kPublicExponent) != 0) return 0;
    }
}

}  // namespace

// Takes a big-endian modulus and fixes the exponent at 65537, bytes 01 00 01. The bit count is
// always 8 * n, even if the modulus has leading zero bits. The caller owns the key and releases it
// with rsa_keys_free.
extern "C" RSAPublicKey* rsa_public_key_from_modulus(const uint8_t* modulus, unsigned n) {
    if (n == 0 || n > ZYR_RSA_MAX_LEN) return nullptr;
    auto* key = static_cast<RSAPublicKey*>(calloc(1, sizeof(RSAPublicKey)));
    if (!key) return nullptr;
    key->bits = 8 * n;
    memcpy(key->modulus + ZYR_RSA_MAX_LEN - n, modulus, n);
    key->exponent[ZYR_RSA_MAX_LEN - 3] = 0x01;
    key->exponent[ZYR_RSA_MAX_LEN - 2] = 0x00;
    key->exponent[ZYR_RSA_MAX_LEN - 1] = 0x01;
    return key;
}

// On entry *length is the room in output, on return the bytes written. A smaller buffer receives
// the low-order end of the modulus.
extern "C" int rsa_public_key_modulus(const RSAPublicKey* key, uint8_t* output, unsigned* length) {
    unsigned m = modulus_length(key->bits);
    if (m > ZYR_RSA_MAX_LEN) m = ZYR_RSA_MAX_LEN;
    if (*length < m) m = *length;
    memcpy(output, key->modulus + ZYR_RSA_MAX_LEN - m, m);
    *length = m;
    return 0;
}

extern "C" int rsa_public_encrypt(uint8_t* output, unsigned* output_length, const uint8_t* input,
                                  unsigned input_length, const RSAPublicKey* key) {
    if (!usable_key_size(key->bits)) return ZYRCRYPT_LENGTH;
    unsigned k = modulus_length(key->bits);
    // The first test keeps the unsigned subtraction in the second from wrapping. With k = 128 at
    // most 117 bytes fit: padding_end is then 10, leaving bytes 2 to 9 as the eight of padding.
    if (input_length > k || k - input_length < 11) return ZYRCRYPT_LENGTH;
    uint8_t block[ZYR_RSA_MAX_LEN];
    block[0] = 0;
    block[1] = 2;
    unsigned padding_end = k - input_length - 1;
    for (unsigned at = 2; at < padding_end; ++at) {
        // A pool that refuses leaves the byte untouched: stop instead of drawing forever.
        uint8_t b = 0;
        // Padding must not contain 0, because unpad takes the first 0 as the separator; a zero
        // byte is drawn again.
        while (b == 0) {
            if (random_bytes(&b, 1) != 0) {
                wipe_bytes(block, sizeof block);
                return ZYRCRYPT_NEEDRANDOM;
            }
        }
        block[at] = b;
    }
    block[padding_end] = 0;
    memcpy(block + padding_end + 1, input, input_length);
    int rc = public_operation(output, block, k, key);
    wipe_bytes(block, sizeof block);
    if (rc == 0) *output_length = k;
    return rc;
}

extern "C" int rsa_public_decrypt(uint8_t* output, unsigned* output_length, const uint8_t* input,
                                  unsigned input_length, const RSAPublicKey* key) {
    if (!usable_key_size(key->bits)) return ZYRCRYPT_LENGTH;
    unsigned k = modulus_length(key->bits);
    if (input_length > k) return ZYRCRYPT_LENGTH;
    uint8_t block[ZYR_RSA_MAX_LEN];
    int rc = public_operation(block, input, input_length, key);
    if (rc == 0) rc = unpad(output, output_length, block, k, 1);
    wipe_bytes(block, sizeof block);
    return rc;
}

extern "C" int rsa_private_encrypt(uint8_t* output, unsigned* output_length, const uint8_t* input,
                                   unsigned input_length, const RSAPrivateKey* key) {
    if (!usable_key_size(key->bits)) return ZYRCRYPT_LENGTH;
    unsigned k = modulus_length(key->bits);
    if (input_length > k || k - input_length < 11) return ZYRCRYPT_LENGTH;
    uint8_t block[ZYR_RSA_MAX_LEN];
    block[0] = 0;
    block[1] = 1;
    unsigned padding_end = k - input_length - 1;
    // Type 1 padding is fixed, so this works without a seeded random pool. The length check above
    // makes this at least eight bytes.
    memset(block + 2, 0xFF, padding_end - 2);
    block[padding_end] = 0;
    memcpy(block + padding_end + 1, input, input_length);
    int rc = private_operation(output, block, k, key);
    wipe_bytes(block, sizeof block);
    if (rc == 0) *output_length = k;
    return rc;
}

extern "C" int rsa_private_decrypt(uint8_t* output, unsigned* output_length, const uint8_t* input,
                                   unsigned input_length, const RSAPrivateKey* key) {
    if (!usable_key_size(key->bits)) return ZYRCRYPT_LENGTH;
    unsigned k = modulus_length(key->bits);
    if (input_length > k) return ZYRCRYPT_LENGTH;
    uint8_t block[ZYR_RSA_MAX_LEN];
    int rc = private_operation(block, input, input_length, key);
    if (rc == 0) rc = unpad(output, output_length, block, k, 2);
    wipe_bytes(block, sizeof block);
    return rc;
}

extern "C" int rsa_generate_keys(unsigned bits, RSAPublicKey** public_key, RSAPrivateKey** private_key) {
    if (bits < ZYR_RSA_MIN_BITS || bits > ZYR_RSA_MAX_BITS) return ZYRCRYPT_KEYSIZE;
    unsigned needed = 0;
    random_bytes_needed(&needed);
    // Asked up front, so an unseeded pool is reported before the prime search starts.
    if (needed) return ZYRCRYPT_NEEDRANDOM;

    Big p, q, n, e, phi, d, pm1, qm1, dp, dq, qinv;
    // For an odd size p gets the extra bit: 1025 gives 513 and 512.
    int p_bits = int(bits + 1) / 2, q_bits = int(bits) - p_bits;
    int rc = find_prime(p, p_bits);
    // Draws q again if it equals p. An error from either search falls through to the wiping at the
    // end.
    do {
        if (rc == 0) rc = find_prime(q, q_bits);
    } while (rc == 0 && compare(p, q) == 0);
    if (rc == 0) {
        if (compare(p, q) < 0) {
            Big t = p;
            p = q;
            q = t;
            wipe(t);
        }
        mul(n, p, q);
        set_small(e, kPublicExponent);
        pm1 = p;
        sub_small(pm1, 1);
        qm1 = q;
        sub_small(qm1, 1);
        mul(phi, pm1, qm1);
        if (!invmod(d, e, phi) || !invmod(qinv, q, p)) rc = ZYRCRYPT_DATA;
    }
    if (rc == 0) {
        // Only the remainders are wanted: d mod p - 1 and d mod q - 1 are the short exponents
        // private_operation uses.
        divmod(d, pm1, nullptr, &dp);
        divmod(d, qm1, nullptr, &dq);
        auto* pub = static_cast<RSAPublicKey*>(calloc(1, sizeof(RSAPublicKey)));
        auto* priv = static_cast<RSAPrivateKey*>(calloc(1, sizeof(RSAPrivateKey)));
        // Either both keys are handed out or neither; on failure the caller's pointers are left as
        // they were.
        if (!pub || !priv) {
            free(pub);
            free(priv);
            rc = ZYRCRYPT_DATA;
        } else {
            pub->bits = priv->bits = bits;
            to_bytes(n, pub->modulus, ZYR_RSA_MAX_LEN);
            to_bytes(e, pub->exponent, ZYR_RSA_MAX_LEN);
            to_bytes(n, priv->modulus, ZYR_RSA_MAX_LEN);
            to_bytes(e, priv->public_exponent, ZYR_RSA_MAX_LEN);
            to_bytes(d, priv->exponent, ZYR_RSA_MAX_LEN);
            to_bytes(p, priv->prime[0], ZYR_RSA_PRIME_LEN);
            to_bytes(q, priv->prime[1], ZYR_RSA_PRIME_LEN);
            to_bytes(dp, priv->prime_exponent[0], ZYR_RSA_PRIME_LEN);
            to_bytes(dq, priv->prime_exponent[1], ZYR_RSA_PRIME_LEN);
            to_bytes(qinv, priv->coefficient, ZYR_RSA_PRIME_LEN);
            *public_key = pub;
            *private_key = priv;
        }
    }
    // Runs on failure as well. Only e is left out, being the public constant.
    for (Big* b : {&p, &q, &n, &phi, &d, &pm1, &qm1, &dp, &dq, &qinv}) wipe(*b);
    return rc;
}

// Either pointer may be null. The contents are wiped before the memory goes back to the heap.
extern "C" void rsa_keys_free(RSAPublicKey* public_key, RSAPrivateKey* private_key) {
    if (public_key) {
        wipe_bytes(public_key, sizeof *public_key);
        free(public_key);
    }
    if (private_key) {
        wipe_bytes(private_key, sizeof *private_key);
        free(private_key);
    }
}

extern "C" int random_seed_and_generate_keys(unsigned bits, RSAPublicKey** public_key,
                                             RSAPrivateKey** private_key) {
    // Seeding resets the pool first, so bytes the caller stirred in earlier are lost. If the
    // system's generator fails, the pool still needs bytes and key generation returns
    // ZYRCRYPT_NEEDRANDOM.
    random_seed();
    return rsa_generate_keys(bits, public_key, private_key);
}
