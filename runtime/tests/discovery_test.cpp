/*
 * Checks the service datagram functions and the secret functions behind their digests by calling
 * them directly, with no socket involved. Builder helpers size a vector to the bytes written, and
 * a parse helper feeds an exact-length copy back, so most datagram tests build, alter or cut, then
 * parse. Expected sizes and patched offsets rest on one layout: a 12-byte header, the form byte at
 * offset 12, then the fields of that form. The secret tests use fixed texts and a separately
 * computed MD5.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zyr/crypto.h"
#include "zyr/discovery.h"

namespace {

// A null challenge is passed on as a null pointer with length 0. When the builder refuses and
// returns 0, the result is an empty vector, which the tests can check directly.
std::vector<uint8_t> query(const std::string& name, const std::vector<uint8_t>* challenge = nullptr) {
    std::vector<uint8_t> d(ZYR_SERVICE_BUFFER);
    int n = zyr_service_query(d.data(), int(d.size()), name.c_str(), challenge ? challenge->data() : nullptr,
                              challenge ? int(challenge->size()) : 0);
    d.resize(size_t(n));
    return d;
}

std::vector<uint8_t> answer(uint16_t port, int16_t preference, const std::string& name, const uint8_t* digest) {
    std::vector<uint8_t> d(ZYR_SERVICE_BUFFER);
    int n = zyr_service_answer(d.data(), int(d.size()), port, preference, name.c_str(), digest);
    d.resize(size_t(n));
    return d;
}

// Parses an exact-size copy, so that a read past the length is an error under ASan.
int parse(const std::vector<uint8_t>& d, size_t length, ZYRServiceMessage* m) {
    std::vector<uint8_t> copy(d.begin(), d.begin() + ptrdiff_t(length));
    return zyr_service_parse(copy.empty() ? nullptr : copy.data(), int(length), m);
}

TEST(ServiceDatagrams, QueryAndAnswerReadBack) {
    std::vector<uint8_t> challenge(16);
    for (size_t k = 0; k < challenge.size(); ++k) challenge[k] = uint8_t(0xA0 + k);
    ZYRServiceMessage m;
    auto q = query("quotes", &challenge);
    // Header, form byte, name with its zero byte, one more byte, a 2-byte count and the challenge:
    // 39 bytes in all.
    ASSERT_EQ(q.size(), 12u + 1 + 7 + 1 + 2 + 16);
    ASSERT_EQ(parse(q, q.size(), &m), 1);
    EXPECT_EQ(m.form, 1);
    EXPECT_STREQ(m.name, "quotes");
    ASSERT_EQ(m.challenge_length, 16);
    EXPECT_EQ(0, memcmp(m.challenge, challenge.data(), 16));

    uint8_t digest[16];
    for (int k = 0; k < 16; ++k) digest[k] = uint8_t(k * 7);
    auto a = answer(2100, -5, "quotes", digest);
    // Here port and preference stand before the name, so the digest length sits at offset 24 and
    // the digest at 26, for 42 bytes.
    ASSERT_EQ(a.size(), 12u + 1 + 2 + 2 + 7 + 2 + 16);
    ASSERT_EQ(parse(a, a.size(), &m), 1);
    EXPECT_EQ(m.form, 0);
    EXPECT_EQ(m.port, 2100);
    EXPECT_EQ(m.preference, -5);
    EXPECT_EQ(m.digest_length, 16);
    EXPECT_EQ(0, memcmp(m.digest, digest, 16));
    // Without a digest the answer keeps its size: length 0 and 16 zero bytes.
    auto plain = answer(2100, -5, "quotes", nullptr);
    EXPECT_EQ(plain.size(), a.size());
    ASSERT_EQ(parse(plain, plain.size(), &m), 1);
    EXPECT_EQ(m.digest_length, 0);

    // An answer from a big-endian host.
    std::vector<uint8_t> be = plain;
    // Byte 0 selects the byte order of the multi-byte fields, so port and preference are rewritten
    // high byte first: 0x0834 is 2100 and 0xFFFB is -5. The digest length is zero and reads the
    // same either way.
    be[0] = 0;
    be[13] = 0x08, be[14] = 0x34;  // port 2100
    be[15] = 0xFF, be[16] = 0xFB;  // preference -5
    ASSERT_EQ(parse(be, be.size(), &m), 1);
    EXPECT_EQ(m.port, 2100);
    EXPECT_EQ(m.preference, -5);
    // The raw port bytes stay in arrival order even though the number is converted; the digest
    // function takes the port as bytes too.
    EXPECT_EQ(m.port_bytes[0], 0x08);
}

// Every cut of a datagram is either read as what is left of it or ignored; nothing is
// ever read beyond the cut.
TEST(ServiceDatagrams, TruncatedDatagramsAreIgnored) {
    std::vector<uint8_t> challenge(16, 0x5A);
    uint8_t digest[16] = {1, 2, 3};
    const std::string name = "quotes";
    const size_t n = name.size();
    struct Case {
        std::vector<uint8_t> datagram;
        // Cut lengths read as a shorter valid datagram: [from, to].
        size_t shorter_from, shorter_to;
    } cases[] = {
        {query(name, &challenge), 14 + n, 14 + n},   // the query without its challenge
        {answer(2100, 1, name, digest), 18 + n, 19 + n},  // the answer without a digest
    };
    for (const Case& c : cases) {
        for (size_t cut = 0; cut <= c.datagram.size(); ++cut) {
            ZYRServiceMessage m;
            int expected = cut == c.datagram.size() || (cut >= c.shorter_from && cut <= c.shorter_to);
            EXPECT_EQ(parse(c.datagram, cut, &m), expected) << "form " << int(c.datagram[12]) << " cut " << cut;
            if (expected) {
                EXPECT_STREQ(m.name, "quotes");
            }
        }
    }
}

TEST(ServiceDatagrams, MalformedDatagramsAreIgnored) {
    std::vector<uint8_t> challenge(16, 1);
    struct Case {
        const char* what;
        std::vector<uint8_t> datagram;
    };
    std::vector<Case> cases;
    auto q = query("quotes", &challenge);
    auto a = answer(2100, 1, "quotes", nullptr);
    auto other_kind = q;
    other_kind[1] = 22;
    cases.push_back({"another kind", other_kind});
    auto other_form = q;
    other_form[12] = 2;
    cases.push_back({"another form", other_form});
    auto no_zero = query("quotes");
    // With no challenge, the last byte is the name's terminator, so overwriting it leaves the name
    // running to the end of the datagram.
    no_zero.back() = 'x';
    cases.push_back({"name without zero byte", no_zero});
    auto long_challenge = q;
    long_challenge[12 + 1 + 7 + 1] = 17;  // count 17, only 16 bytes follow
    cases.push_back({"challenge beyond the datagram", long_challenge});
    auto too_big = q;
    too_big[12 + 1 + 7 + 1] = 40;  // count 40, and 40 bytes there
    // Growing 39 bytes by 24 gives 63, which is 23 bytes before the challenge plus 40. The data is
    // really there, so only the 32-byte limit can reject it.
    too_big.resize(q.size() + 24, 9);
    cases.push_back({"challenge above 32 bytes", too_big});
    auto bad_digest_length = a;
    bad_digest_length.resize(a.size() - 1);
    // The digest starts at 26 and would need 42 bytes, but 41 remain.
    bad_digest_length[12 + 5 + 7] = 16;
    cases.push_back({"digest cut", bad_digest_length});
    for (const Case& c : cases) {
        ZYRServiceMessage m;
        EXPECT_EQ(parse(c.datagram, c.datagram.size(), &m), 0) << c.what;
    }
    // The builder refuses what the parser would refuse.
    std::vector<uint8_t> big(40, 9);
    EXPECT_TRUE(query("quotes", &big).empty());
}

TEST(ServiceDatagrams, LongNamesAreCopiedBounded) {
    std::string name(400, 'n');
    auto q = query(name);
    ZYRServiceMessage m;
    ASSERT_EQ(parse(q, q.size(), &m), 1);
    // name_length reports the full length while the copied name is cut to fit its array, so it
    // must not be used as the length of m.name.
    EXPECT_EQ(m.name_length, 400);
    EXPECT_EQ(strlen(m.name), size_t(ZYR_SERVICE_NAME_SIZE - 1));
    // A datagram larger than the receive buffer cannot be built into it.
    uint8_t small[ZYR_SERVICE_BUFFER];
    std::string huge(600, 'h');
    EXPECT_EQ(zyr_service_query(small, sizeof small, huge.c_str(), nullptr, 0), 0);
}

TEST(ServiceSecret, Base64AndSecrets) {
    struct Case {
        const char* bytes;
        const char* text;
    } cases[] = {{"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"},
                 {"foobar", "Zm9vYmFy"}};
    for (const Case& c : cases) {
        char text[32];
        int n = int(strlen(c.bytes));
        EXPECT_EQ(base64_encode(text, reinterpret_cast<const uint8_t*>(c.bytes), n), int(strlen(c.text)));
        EXPECT_STREQ(text, c.text);
        uint8_t back[32];
        int count = base64_decode(back, c.text, int(strlen(c.text)));
        // 3 per full group, plus the remainder's characters.
        EXPECT_EQ(count, 3 * (int(strlen(c.text)) / 4) + int(strlen(c.text)) % 4) << c.text;
        EXPECT_EQ(0, memcmp(back, c.bytes, size_t(n))) << c.text;
    }
    uint8_t secret[ZYR_SERVICE_SECRET_MAX];
    // By the count rule above, 22 characters would give 17, but the secret is held to 16 bytes.
    EXPECT_EQ(zyr_service_secret(secret, "AARBQzMONluMUJxQMD0THd"), 16);  // 22 characters
    for (int k = 0; k < 16; ++k) EXPECT_EQ(secret[k], k);
    EXPECT_EQ(zyr_service_secret(secret, "QUJD"), 3);
    EXPECT_EQ(zyr_service_secret(secret, ""), 0);
    EXPECT_EQ(zyr_service_secret(secret, nullptr), 0);
    // Only the first 24 characters count.
    EXPECT_EQ(zyr_service_secret(secret, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYX"), 16);

    char name[8];
    EXPECT_STREQ(zyr_service_split("quotes;c2VjcmV0", name, sizeof name), "c2VjcmV0");
    EXPECT_STREQ(name, "quotes");
    // Without a semicolon there is no secret and the result is null, yet the name is still copied,
    // cut to 7 characters plus the zero byte.
    EXPECT_EQ(zyr_service_split("a-much-longer-name", name, sizeof name), nullptr);
    EXPECT_STREQ(name, "a-much-");
}

TEST(ServiceSecret, DigestCoversEveryField) {
    const uint8_t secret[3] = {'a', 'b', 'c'}, challenge[4] = {1, 2, 3, 4}, address[4] = {127, 0, 0, 1},
                  port[2] = {0x34, 0x08}, pref[2] = {5, 0};
    // The digest input is secret, challenge, address, port and preference, joined in this order
    // without separators. Port and preference go in as raw bytes, so both sides must use the same
    // byte order.
    std::vector<uint8_t> all = {'a', 'b', 'c', 1, 2, 3, 4, 127, 0, 0, 1, 0x34, 0x08, 5, 0};
    MD5Context c;
    md5_init(&c);
    md5_update(&c, all.data(), unsigned(all.size()));
    uint8_t expected[16], got[16];
    md5_final(expected, &c);
    EXPECT_EQ(zyr_service_digest(got, 16, secret, 3, challenge, 4, address, port, pref), 16);
    EXPECT_EQ(0, memcmp(got, expected, 16));
    uint8_t shorter[16] = {};
    EXPECT_EQ(zyr_service_digest(shorter, 5, secret, 3, challenge, 4, address, port, pref), 5);
    EXPECT_EQ(0, memcmp(shorter, expected, 5));
    // A shorter digest is a prefix of the full one, and the byte just after it must stay
    // untouched.
    EXPECT_EQ(shorter[5], 0);
    const uint8_t other[4] = {127, 0, 0, 2};
    zyr_service_digest(got, 16, secret, 3, challenge, 4, other, port, pref);
    EXPECT_NE(0, memcmp(got, expected, 16));
}

}  // namespace
