/*
 * Checks the RC4, MD5, random pool and RSA functions against known vectors, size limits and round
 * trips. The random pool belongs to the process, not to a caller: key generation and public
 * encryption draw from it and fail with ZYRCRYPT_NEEDRANDOM until it has been fed. Cases that need
 * random bytes therefore seed it first, and those that empty it seed it again before they end. RSA
 * data goes through one key of a pair and must come back unchanged through the other.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zyr/crypto.h"

namespace {
std::string hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t k = 0; k < n; ++k) {
        s += digits[p[k] >> 4];
        s += digits[p[k] & 15];
    }
    return s;
}

// Runs the whole sequence on a fresh context: init, one update, final. The context can't be used
// again afterwards without another init, because final clears it.
std::string md5_hex(const std::string& text) {
    MD5Context context;
    md5_init(&context);
    md5_update(&context, text.data(), unsigned(text.size()));
    uint8_t digest[16];
    md5_final(digest, &context);
    return hex(digest, 16);
}

// Owns a generated pair and frees it at the end of the scope, also when a failed ASSERT leaves the
// test early. Don't copy one: both copies would free the same keys.
struct Keys {
    RSAPublicKey* pub = nullptr;
    RSAPrivateKey* priv = nullptr;
    ~Keys() { rsa_keys_free(pub, priv); }
};
}  // namespace

TEST(Rc4, PublishedVectorsAndContinuedKeystream) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const auto& c : cases) {
        RC4State state;
        rc4_init(reinterpret_cast<const uint8_t*>(c.key), int(strlen(c.key)), &state);
        std::vector<uint8_t> data(c.plain, c.plain + strlen(c.plain));
        // Encryption works in place, so data holds the cipher text from here on and serves as the
        // reference for the split run below.
        rc4_crypt(data.data(), int(data.size()), &state);
        EXPECT_EQ(hex(data.data(), data.size()), c.cipher) << c.key;

        // Split into two calls: the state carries the keystream on.
        RC4State split;
        rc4_init(reinterpret_cast<const uint8_t*>(c.key), int(strlen(c.key)), &split);
        std::vector<uint8_t> again(c.plain, c.plain + strlen(c.plain));
        // The split after 3 bytes needs plain texts longer than that; the shortest here, "pedia",
        // leaves 2 for the second call.
        rc4_crypt(again.data(), 3, &split);
        rc4_crypt(again.data() + 3, int(again.size()) - 3, &split);
        EXPECT_EQ(again, data) << c.key;
    }
}

// The lengths matter as much as the text. The 62-character case fits a 64-byte block, but its
// padding byte and 8-byte length do not, so final must add a second block. The 80-character case
// already crosses a block boundary in update.
TEST(Md5, RfcSuite) {
    struct Case {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(md5_hex(c.text), c.digest) << c.text;
}

TEST(Md5, FinalWipesTheContext) {
    MD5Context context;
    md5_init(&context);
    md5_update(&context, "abc", 3);
    uint8_t digest[16];
    md5_final(digest, &context);
    MD5Context zero;
    // memset also clears any padding bytes, which memcmp compares along with the fields.
    memset(&zero, 0, sizeof zero);
    EXPECT_EQ(memcmp(&context, &zero, sizeof zero), 0);
}

TEST(RandomPool, RefusesUntilSeededAndSplitsOutputEvenly) {
    random_init();
    unsigned needed = 0;
    random_bytes_needed(&needed);
    EXPECT_EQ(needed, 256u);
    // The fill of sevens shows that a refused call leaves the caller's buffer as it was.
    uint8_t untouched[4] = {7, 7, 7, 7};
    EXPECT_EQ(random_bytes(untouched, 4), ZYRCRYPT_NEEDRANDOM);
    EXPECT_EQ(untouched[0], 7);

    random_seed();
    random_bytes_needed(&needed);
    EXPECT_EQ(needed, 0u);

    // The same state gives 10 + 10 bytes equal to 20 in one call.
    random_init();
    // A fixed block of exactly the 256 bytes the pool asks for makes it ready without any system
    // randomness, so its output can be repeated.
    std::vector<uint8_t> block(256, 0x5A);
    random_update(block.data(), unsigned(block.size()));
    uint8_t two_calls[20], one_call[20];
    ASSERT_EQ(random_bytes(two_calls, 10), 0);
    ASSERT_EQ(random_bytes(two_calls + 10, 10), 0);
    // Starting over with init and the same block restores the earlier state; without it the pool
    // would continue from where the two calls left it.
    random_init();
    random_update(block.data(), unsigned(block.size()));
    ASSERT_EQ(random_bytes(one_call, 20), 0);
    EXPECT_EQ(hex(two_calls, 20), hex(one_call, 20));

    // Two seedings within the same second still differ: the system's generator is
    // stirred in.
    uint8_t first[16], second[16];
    random_seed();
    ASSERT_EQ(random_bytes(first, 16), 0);
    random_seed();
    ASSERT_EQ(random_bytes(second, 16), 0);
    EXPECT_NE(hex(first, 16), hex(second, 16));

    // After final the pool asks for input again, so the seeding below leaves it usable for
    // whatever runs next in this process.
    random_final();
    random_bytes_needed(&needed);
    EXPECT_GT(needed, 0u);
    random_seed();
}

TEST(Rsa, PublicKeyFromModulusSizes) {
    // 0xC3 has its top bit set, so the bit count is exactly eight times the length. 128 bytes is
    // the largest modulus; 129 and 0 are refused with a null key.
    std::vector<uint8_t> modulus(129, 0xC3);
    EXPECT_EQ(rsa_public_key_from_modulus(modulus.data(), 129), nullptr);
    EXPECT_EQ(rsa_public_key_from_modulus(modulus.data(), 0), nullptr);
    RSAPublicKey* full = rsa_public_key_from_modulus(modulus.data(), 128);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->bits, 1024u);
    // Numbers are stored big-endian and right-aligned in 128 bytes, so the exponent 65537 fills
    // the last three.
    EXPECT_EQ(hex(full->exponent + 125, 3), "010001");
    RSAPublicKey* half = rsa_public_key_from_modulus(modulus.data(), 64);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->bits, 512u);
    // A 64-byte modulus sits in the upper half of the array, behind 64 zero bytes.
    for (int k = 0; k < 64; ++k) ASSERT_EQ(half->modulus[k], 0);
    EXPECT_EQ(half->modulus[64], 0xC3);
    uint8_t out[128];
    unsigned length = 200;
    EXPECT_EQ(rsa_public_key_modulus(half, out, &length), 0);
    // The leading zeros are not handed back: the length is that of the modulus, not of the array.
    EXPECT_EQ(length, 64u);
    rsa_keys_free(full, nullptr);
    rsa_keys_free(half, nullptr);
}

TEST(Rsa, KeySizeLimitsAndUnseededPool) {
    random_seed();
    Keys keys;
    // 507 and 1025 lie just outside the accepted range; the round trips below use both ends, 508
    // and 1024.
    EXPECT_EQ(rsa_generate_keys(507, &keys.pub, &keys.priv), ZYRCRYPT_KEYSIZE);
    EXPECT_EQ(rsa_generate_keys(1025, &keys.pub, &keys.priv), ZYRCRYPT_KEYSIZE);
    // The size is valid now, so only the emptied pool can be the reason for the refusal.
    random_init();
    EXPECT_EQ(rsa_generate_keys(512, &keys.pub, &keys.priv), ZYRCRYPT_NEEDRANDOM);

    // Encryption with a pool that refuses must end, not loop on zero padding bytes.
    std::vector<uint8_t> modulus(64, 0xFF);
    RSAPublicKey* pub = rsa_public_key_from_modulus(modulus.data(), 64);
    uint8_t out[64];
    unsigned out_length = 0;
    uint8_t session[16] = {1};
    // 16 bytes fit well within the 53 that a 64-byte modulus allows, so the length check can't
    // hide the pool's error.
    EXPECT_EQ(rsa_public_encrypt(out, &out_length, session, 16, pub), ZYRCRYPT_NEEDRANDOM);
    rsa_keys_free(pub, nullptr);
    random_seed();
}

TEST(Rsa, RoundTripsBothBlockTypesAcrossSizes) {
    random_seed();
    // 508 and 777 are not whole bytes: they round up to blocks of 64 and 98 bytes whose top byte
    // is only partly used.
    for (unsigned bits : {508u, 512u, 777u, 1024u}) {
        Keys keys;
        ASSERT_EQ(rsa_generate_keys(bits, &keys.pub, &keys.priv), 0) << bits;
        EXPECT_EQ(keys.pub->bits, bits);
        unsigned k = (bits + 7) / 8;
        // Padding takes at least 11 bytes: a zero, the type, eight filler bytes and a closing
        // zero. This is the longest input that fits, 53 bytes for a 64-byte block.
        std::vector<uint8_t> data(k - 11);
        for (size_t n = 0; n < data.size(); ++n) data[n] = uint8_t(n * 7 + bits);
        uint8_t cipher[128], plain[128];
        unsigned cipher_length = 0, plain_length = 0;

        EXPECT_EQ(rsa_public_encrypt(cipher, &cipher_length, data.data(), k - 10, keys.pub), ZYRCRYPT_LENGTH);
        ASSERT_EQ(rsa_public_encrypt(cipher, &cipher_length, data.data(), unsigned(data.size()), keys.pub), 0);
        EXPECT_EQ(cipher_length, k);
        ASSERT_EQ(rsa_private_decrypt(plain, &plain_length, cipher, cipher_length, keys.priv), 0);
        EXPECT_EQ(std::vector<uint8_t>(plain, plain + plain_length), data);

        // The opposite direction, as for a signature: the private key writes a type 1 block and
        // the public key opens it.
        ASSERT_EQ(rsa_private_encrypt(cipher, &cipher_length, data.data(), 16, keys.priv), 0);
        ASSERT_EQ(rsa_public_decrypt(plain, &plain_length, cipher, cipher_length, keys.pub), 0);
        EXPECT_EQ(std::vector<uint8_t>(plain, plain + plain_length), std::vector<uint8_t>(data.begin(), data.begin() + 16));

        // A block of the other type is refused, and so is a block above the modulus. The
        // public operation on a type 2 cipher gives a block that is no type 1 block: that
        // needs eight 0xFF bytes after its type. (The private operation on a signature
        // gives one that passes for type 2 about once in a few hundred keys.)
        ASSERT_EQ(rsa_public_encrypt(cipher, &cipher_length, data.data(), 16, keys.pub), 0);
        EXPECT_EQ(rsa_public_decrypt(plain, &plain_length, cipher, cipher_length, keys.pub), ZYRCRYPT_DATA);
        std::vector<uint8_t> too_big(k, 0xFF);
        EXPECT_EQ(rsa_public_decrypt(plain, &plain_length, too_big.data(), k, keys.pub), ZYRCRYPT_DATA);
        // One byte more than the modulus is a length error, reported before the value of the block
        // counts.
        EXPECT_EQ(rsa_public_decrypt(plain, &plain_length, too_big.data(), k + 1, keys.pub), ZYRCRYPT_LENGTH);
    }
}

TEST(Rsa, SessionKeyUnderA1024BitModulus) {
    random_seed();
    Keys keys;
    ASSERT_EQ(rsa_generate_keys(1024, &keys.pub, &keys.priv), 0);
    uint8_t modulus[128];
    unsigned length = sizeof modulus;
    rsa_public_key_modulus(keys.pub, modulus, &length);
    // The other side knows only the modulus, so the key is rebuilt from it with the fixed exponent
    // 65537. The decryption at the end works only if the generated pair uses that exponent too.
    RSAPublicKey* server = rsa_public_key_from_modulus(modulus, length);
    uint8_t input[118] = {};
    uint8_t cipher[128];
    unsigned cipher_length = 0;
    // 128 - 11 leaves 117 bytes, so 118 is the first length refused.
    EXPECT_EQ(rsa_public_encrypt(cipher, &cipher_length, input, 118, server), ZYRCRYPT_LENGTH);
    EXPECT_EQ(rsa_public_encrypt(cipher, &cipher_length, input, 117, server), 0);
    // Lengths near the top of the unsigned range are refused, not wrapped into small ones
    // (the input pointer is never read for them).
    for (unsigned huge : {~0u, ~0u - 5, ~0u - 10})
        EXPECT_EQ(rsa_public_encrypt(cipher, &cipher_length, input, huge, server), ZYRCRYPT_LENGTH) << huge;
    // Signing needs the same guard: with a 32-bit unsigned, ~0u - 5 plus 11 bytes of padding wraps
    // to 5, which would seem to fit in 128.
    uint8_t signature[128];
    for (unsigned huge : {~0u, ~0u - 5, ~0u - 10})
        EXPECT_EQ(rsa_private_encrypt(signature, &cipher_length, input, huge, keys.priv), ZYRCRYPT_LENGTH) << huge;
    uint8_t session[16];
    ASSERT_EQ(random_bytes(session, 16), 0);
    ASSERT_EQ(rsa_public_encrypt(cipher, &cipher_length, session, 16, server), 0);
    EXPECT_EQ(cipher_length, 128u);
    uint8_t plain[128];
    unsigned plain_length = 0;
    ASSERT_EQ(rsa_private_decrypt(plain, &plain_length, cipher, cipher_length, keys.priv), 0);
    EXPECT_EQ(hex(plain, plain_length), hex(session, 16));
    rsa_keys_free(server, nullptr);
}
