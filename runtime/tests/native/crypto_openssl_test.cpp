// Our ciphers against OpenSSL as an independent reference.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/md5.h>
#include <openssl/rc4.h>
#include <openssl/rsa.h>

#include <memory>
#include <random>
#include <vector>

#include "zyr/crypto.h"

namespace {
std::vector<uint8_t> random_block(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

struct RsaFree {
    // unique_ptr needs a deleter type here, because an RSA record must be released by RSA_free and
    // not by delete.
    void operator()(RSA* r) const { RSA_free(r); }
};
using OpenSslRsa = std::unique_ptr<RSA, RsaFree>;

// Reads the bytes as a big-endian number. The result is a new BIGNUM that the caller must free or
// hand on.
BIGNUM* bn(const uint8_t* bytes, int n) { return BN_bin2bn(bytes, n, nullptr); }

// The same key pair as an OpenSSL record, built from our fields.
OpenSslRsa to_openssl(const RSAPrivateKey* key) {
    OpenSslRsa rsa(RSA_new());
    // The set0 calls take ownership of the numbers, so they are not freed here and go with the RSA
    // record. The fields have a fixed width of 128 or 64 bytes; for a 512-bit key the leading zero
    // bytes do not change the value.
    RSA_set0_key(rsa.get(), bn(key->modulus, 128), bn(key->public_exponent, 128), bn(key->exponent, 128));
    RSA_set0_factors(rsa.get(), bn(key->prime[0], 64), bn(key->prime[1], 64));
    RSA_set0_crt_params(rsa.get(), bn(key->prime_exponent[0], 64), bn(key->prime_exponent[1], 64),
                        bn(key->coefficient, 64));
    return rsa;
}

// Owns a generated pair, so that a failed ASSERT, which returns from the test at once, does not
// leak it. The pointers start as null because the destructor also runs when generation has failed.
struct Keys {
    RSAPublicKey* pub = nullptr;
    RSAPrivateKey* priv = nullptr;
    ~Keys() { rsa_keys_free(pub, priv); }
};
}  // namespace

TEST(OpenSslReference, Rc4KeystreamsAgree) {
    std::mt19937 rng(4);
    // 1 and 256 bytes are the shortest and longest keys RC4 can take.
    for (int key_length : {1, 5, 16, 40, 256}) {
        auto key = random_block(rng, size_t(key_length));
        auto data = random_block(rng, 5000);
        RC4_KEY theirs;
        RC4_set_key(&theirs, key_length, key.data());
        std::vector<uint8_t> expected(data.size());
        RC4(&theirs, data.size(), data.data(), expected.data());

        RC4State ours;
        rc4_init(key.data(), key_length, &ours);
        // Uneven pieces, as packets consume the stream.
        size_t at = 0;
        // These pieces add up to 4325 bytes, and the call after the loop takes the remaining 675.
        // The data is encrypted in place, and the state must carry the stream position from one
        // call to the next.
        for (size_t piece : {12u, 1u, 300u, 12u, 4000u}) {
            rc4_crypt(data.data() + at, int(piece), &ours);
            at += piece;
        }
        rc4_crypt(data.data() + at, int(data.size() - at), &ours);
        EXPECT_EQ(data, expected) << key_length;
    }
}

TEST(OpenSslReference, Md5DigestsAgree) {
    std::mt19937 rng(5);
    // The lengths sit around MD5's padding limits. At 55 bytes the marker byte and the eight-byte
    // length still fit in the 64-byte block; at 56 they need another one. 119 and 120 repeat this
    // one block later.
    for (size_t n : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u, 1u << 20}) {
        auto data = random_block(rng, n);
        uint8_t expected[16], ours[16];
        MD5(data.data(), n, expected);
        MD5Context context;
        md5_init(&context);
        // A third goes in first, for example 21 and then 43 bytes for 64. For lengths 0 and 1 the
        // first update is empty, which must be harmless.
        size_t half = n / 3;
        md5_update(&context, data.data(), unsigned(half));
        md5_update(&context, data.data() + half, unsigned(n - half));
        md5_final(ours, &context);
        EXPECT_EQ(memcmp(ours, expected, 16), 0) << n;
    }
}

TEST(OpenSslReference, OurKeysPassItsCheckAndBlocksCrossBothWays) {
    random_seed();
    for (unsigned bits : {512u, 1024u}) {
        Keys keys;
        ASSERT_EQ(rsa_generate_keys(bits, &keys.pub, &keys.priv), 0);
        auto rsa = to_openssl(keys.priv);
        // OpenSSL checks here that the primes are prime, that their product is the modulus, and
        // that the exponents and the CRT values fit together.
        EXPECT_EQ(RSA_check_key(rsa.get()), 1) << bits;
        EXPECT_EQ(RSA_bits(rsa.get()), int(bits));

        uint8_t session[16];
        ASSERT_EQ(random_bytes(session, 16), 0);
        uint8_t cipher[128], plain[128];
        unsigned cipher_length = 0, plain_length = 0;

        // Our type 2 block, their private decryption.
        ASSERT_EQ(rsa_public_encrypt(cipher, &cipher_length, session, 16, keys.pub), 0);
        int n = RSA_private_decrypt(int(cipher_length), cipher, plain, rsa.get(), RSA_PKCS1_PADDING);
        ASSERT_EQ(n, 16);
        EXPECT_EQ(memcmp(plain, session, 16), 0);

        // Their type 2 block, our private decryption.
        n = RSA_public_encrypt(16, session, cipher, rsa.get(), RSA_PKCS1_PADDING);
        // The ciphertext is as long as the modulus, 64 or 128 bytes, whatever the length of the
        // input.
        ASSERT_EQ(n, int(bits / 8));
        ASSERT_EQ(rsa_private_decrypt(plain, &plain_length, cipher, unsigned(n), keys.priv), 0);
        ASSERT_EQ(plain_length, 16u);
        EXPECT_EQ(memcmp(plain, session, 16), 0);

        // Type 1 both ways.
        ASSERT_EQ(rsa_private_encrypt(cipher, &cipher_length, session, 16, keys.priv), 0);
        n = RSA_public_decrypt(int(cipher_length), cipher, plain, rsa.get(), RSA_PKCS1_PADDING);
        ASSERT_EQ(n, 16);
        EXPECT_EQ(memcmp(plain, session, 16), 0);
        n = RSA_private_encrypt(16, session, cipher, rsa.get(), RSA_PKCS1_PADDING);
        ASSERT_EQ(rsa_public_decrypt(plain, &plain_length, cipher, unsigned(n), keys.pub), 0);
        EXPECT_EQ(memcmp(plain, session, 16), 0);
    }
}

TEST(OpenSslReference, SessionKeyUnderItsGeneratedModulus) {
    random_seed();
    OpenSslRsa rsa(RSA_new());
    std::unique_ptr<BIGNUM, decltype(&BN_free)> e(BN_new(), BN_free);
    BN_set_word(e.get(), 65537);
    ASSERT_EQ(RSA_generate_key_ex(rsa.get(), 1024, e.get(), nullptr), 1);
    uint8_t modulus[128];
    // The padded form writes exactly 128 bytes, with zeros in front if the number is shorter.
    ASSERT_EQ(BN_bn2binpad(RSA_get0_n(rsa.get()), modulus, 128), 128);
    // Only the modulus is handed over, so the exponent our function supplies must match the 65537
    // used above, or the decryptions below fail.
    RSAPublicKey* server = rsa_public_key_from_modulus(modulus, 128);
    for (int round = 0; round < 20; ++round) {
        uint8_t session[16], cipher[128], plain[128];
        unsigned cipher_length = 0;
        ASSERT_EQ(random_bytes(session, 16), 0);
        ASSERT_EQ(rsa_public_encrypt(cipher, &cipher_length, session, 16, server), 0);
        ASSERT_EQ(RSA_private_decrypt(int(cipher_length), cipher, plain, rsa.get(), RSA_PKCS1_PADDING), 16);
        ASSERT_EQ(memcmp(plain, session, 16), 0);
    }
    rsa_keys_free(server, nullptr);
}
