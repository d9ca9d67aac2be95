// The connection's ciphers and the key exchange: RC4 keystreams, MD5, RSA key records
// and their PKCS #1 v1.5 operations, and the process-wide random pool that draws the
// session keys and the padding bytes.
//
// The random pool has no lock: seeding, stirring and output must not run on two
// threads at once (the application seeds it on its main thread, the dispatcher draws).
// RC4 states belong to their owner; RSA and MD5 keep no shared state.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Result codes of the cryptographic routines (0 is success).
enum {
    // The data do not fit the key: a block not below the modulus, a malformed block on
    // decryption, or no prime found in a range during key generation.
    ZYRCRYPT_DATA = 1025,
    // A length does not fit: input longer than the modulus length minus 11 (encryption)
    // or than the modulus length (decryption).
    ZYRCRYPT_LENGTH = 1030,
    // A requested key size outside ZYR_RSA_MIN_BITS..ZYR_RSA_MAX_BITS.
    ZYRCRYPT_KEYSIZE = 1031,
    // The random pool still needs seed bytes.
    ZYRCRYPT_NEEDRANDOM = 1032,
};

#define ZYR_RSA_MIN_BITS 508
#define ZYR_RSA_MAX_BITS 1024
#define ZYR_RSA_MAX_LEN 128
#define ZYR_RSA_PRIME_LEN 64

// One RC4 keystream: the permutation and the two indices, carried on between calls.
typedef struct RC4State {
    uint8_t perm[256];
    uint8_t i;
    uint8_t j;
} RC4State;

// Key schedule over key (used cyclically; key_length 1..256), indices set to 0.
void rc4_init(const uint8_t* key, int key_length, RC4State* state);
// Exclusive-or of buffer with the next length bytes of the keystream, in place.
void rc4_crypt(uint8_t* buffer, int length, RC4State* state);

typedef struct MD5Context {
    uint32_t state[4];
    uint32_t count[2];  // bit count, low word first
    uint8_t buffer[64];
} MD5Context;

void md5_init(MD5Context* context);
void md5_update(MD5Context* context, const void* data, unsigned length);
// Writes the 16-byte digest and overwrites the whole context with zeros.
void md5_final(uint8_t digest[16], MD5Context* context);

// Numbers are big-endian and right-aligned in their fields.
typedef struct RSAPublicKey {
    uint32_t bits;
    uint8_t modulus[ZYR_RSA_MAX_LEN];
    uint8_t exponent[ZYR_RSA_MAX_LEN];
} RSAPublicKey;

typedef struct RSAPrivateKey {
    uint32_t bits;
    uint8_t modulus[ZYR_RSA_MAX_LEN];
    uint8_t public_exponent[ZYR_RSA_MAX_LEN];
    uint8_t exponent[ZYR_RSA_MAX_LEN];
    uint8_t prime[2][ZYR_RSA_PRIME_LEN];           // p, then q (p > q)
    uint8_t prime_exponent[2][ZYR_RSA_PRIME_LEN];  // d mod (p - 1), d mod (q - 1)
    uint8_t coefficient[ZYR_RSA_PRIME_LEN];        // q^-1 mod p
} RSAPrivateKey;

// A new public key (exponent 65537) for a big-endian modulus of n bytes; null when n is
// 0 or above 128 or memory is short. Free it with rsa_keys_free.
RSAPublicKey* rsa_public_key_from_modulus(const uint8_t* modulus, unsigned n);
// Copies the last m bytes of the modulus into output, m the smaller of *length and
// the key's byte length, and stores m in *length. Returns 0.
int rsa_public_key_modulus(const RSAPublicKey* key, uint8_t* output, unsigned* length);

// Output buffers must hold the modulus length ((bits + 7) / 8 bytes).
// Block type 2 (random non-zero padding from the pool). ZYRCRYPT_NEEDRANDOM when the
// pool cannot give output.
int rsa_public_encrypt(uint8_t* output, unsigned* output_length, const uint8_t* input,
                       unsigned input_length, const RSAPublicKey* key);
// Public-key operation, then the check of a block type 1 block.
int rsa_public_decrypt(uint8_t* output, unsigned* output_length, const uint8_t* input,
                       unsigned input_length, const RSAPublicKey* key);
// Block type 1 (0xFF padding), private-key operation by the Chinese remainder theorem.
int rsa_private_encrypt(uint8_t* output, unsigned* output_length, const uint8_t* input,
                        unsigned input_length, const RSAPrivateKey* key);
// Private-key operation, then the check of a block type 2 block.
int rsa_private_decrypt(uint8_t* output, unsigned* output_length, const uint8_t* input,
                        unsigned input_length, const RSAPrivateKey* key);

// A new key pair of the given size drawn from the pool; the caller frees both with
// rsa_keys_free. ZYRCRYPT_KEYSIZE, ZYRCRYPT_DATA, ZYRCRYPT_NEEDRANDOM or 0.
int rsa_generate_keys(unsigned bits, RSAPublicKey** public_key, RSAPrivateKey** private_key);
// Overwrites each record that is not null with zeros and frees it.
void rsa_keys_free(RSAPublicKey* public_key, RSAPrivateKey* private_key);
int random_seed_and_generate_keys(unsigned bits, RSAPublicKey** public_key,
                                  RSAPrivateKey** private_key);

// The random pool. Until it has been seeded it gives no output.
// Needs 256 seed bytes again, state zero.
void random_init(void);
// Seeds from the time, the processor clock and the operating system's generator.
void random_seed(void);
// Stirs the MD5 digest of block into the state; counts length against the bytes needed.
void random_update(const void* block, unsigned length);
int random_bytes_needed(unsigned* count);
// Fills buffer; ZYRCRYPT_NEEDRANDOM (buffer untouched) while seed bytes are needed.
int random_bytes(void* buffer, unsigned length);
// Overwrites the whole pool with zeros; it then needs seeding again.
void random_final(void);
// The pool's end at the program's end: random_final. RSA keys are freed by whoever holds
// them (rsa_keys_free).
void random_cleanup(void);

#ifdef __cplusplus
}
#endif
