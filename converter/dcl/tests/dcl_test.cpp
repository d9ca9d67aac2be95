/*
 * Round-trips generated and sample bytes through pack() and unpack() for both literal modes and
 * the three dictionary sizes, and checks a fixed stream, size limits and error codes. Both helpers
 * clear their output vector first, so the tests can reuse one across calls. With
 * VANTOR_HAVE_STORMLIB, non-empty inputs also cross between the two implementations, which exposes
 * mistakes our encoder and decoder share and would otherwise cancel out.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "sample_folder.h"
#include "vantor/dcl_memory.h"

#ifdef VANTOR_HAVE_STORMLIB
// StormLib's own implode and explode, an independent implementation of the same format.
extern "C" unsigned int implode(DclReadFn, DclWriteFn, char*, void*, unsigned int*, unsigned int*);
// The signatures match ImplodeFn and ExplodeFn, so either function can be passed as the fn
// argument of pack() or unpack().
extern "C" unsigned int explode(DclReadFn, DclWriteFn, char*, void*);
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using vantor::dcl::pack;
using vantor::dcl::unpack;

Bytes text_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes random_bytes(std::size_t n, uint32_t seed) {
    // The standard fixes the sequence of mt19937, so a seed gives the same bytes on every
    // platform.
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

Bytes file_bytes(const std::filesystem::path& path) {
    // Binary mode prevents newline translation. A file that cannot be opened yields an empty
    // vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The data file of a MetaStock security with 600 daily bars.
Bytes metastock_records() {
    vantor::testing::TempFolder folder("dcl");
    vantor::testing::SampleSpec spec;
    spec.daily = 1;
    spec.daily_bars = 600;
    // EXPECT, because ASSERT needs a function returning void.
    EXPECT_TRUE(vantor::testing::make_sample_folder(folder.text(), spec));
    return file_bytes(folder.path() / "F1.DAT");
}

struct Input {
    const char* name;
    Bytes bytes;
};

std::vector<Input> inputs() {
    std::string prose;
    for (int i = 0; i < 300; ++i) prose += "The quick brown fox jumps over the lazy dog " + std::to_string(i * 7) + ". ";
    Bytes pattern;
    // The products stay at or below 72 and repeat every 91 bytes, within reach of the smallest
    // dictionary. The total length makes both the encoder's window and the decoder's output buffer
    // slide.
    for (int i = 0; i < 70000; ++i) pattern.push_back(uint8_t((i % 7) * (i % 13)));
    return {
        {"empty", {}},
        {"one byte", {0x41}},
        {"two bytes", {0x41, 0x41}},
        {"zeros", Bytes(100000, 0)},
        {"alternating", text_bytes(std::string(5001, 'A') + std::string(3000, 'B'))},
        {"random", random_bytes(60000, 7)},
        {"prose", text_bytes(prose)},
        {"pattern", pattern},
        {"metastock", metastock_records()},
    };
}

TEST(Explode, UnpacksTheKnownVector) {
    Bytes out;
    // After the header come the literals A and I, then length 11 (base 10 plus one extra bit) at
    // distance 2. The copy overlaps its own output and gives 13 bytes in all; length 519 ends the
    // stream.
    ASSERT_EQ(unpack(Bytes{0x00, 0x04, 0x82, 0x24, 0x25, 0x8F, 0x80, 0x7F}, out), DCL_NO_ERROR);
    EXPECT_EQ(std::string(out.begin(), out.end()), "AIAIAIAIAIAIA");
}

TEST(Implode, RoundTripsEveryModeAndDictionary) {
    for (const Input& input : inputs()) {
        for (unsigned type : {DCL_BINARY, DCL_ASCII}) {
            for (unsigned dict : {1024u, 2048u, 4096u}) {
                SCOPED_TRACE(std::string(input.name) + " type " + std::to_string(type) + " dict " + std::to_string(dict));
                Bytes packed, out;
                ASSERT_EQ(pack(input.bytes, packed, type, dict), DCL_NO_ERROR);
                ASSERT_GE(packed.size(), 2u);
                EXPECT_EQ(packed[0], type);
                EXPECT_EQ(packed[1], dict == 1024 ? 4 : dict == 2048 ? 5 : 6);
                ASSERT_EQ(unpack(packed, out), DCL_NO_ERROR);
                EXPECT_TRUE(out == input.bytes);
#ifdef VANTOR_HAVE_STORMLIB
                Bytes reference;
                ASSERT_EQ(pack(input.bytes, reference, type, dict, implode, vantor::dcl::kForeignWorkSize), DCL_NO_ERROR);
                // Empty input leaves no match choices, so the streams must be identical: 00 04 01
                // FF for binary and 1024. Otherwise encoders may choose different matches, and
                // only the unpacked bytes are comparable.
                if (input.bytes.empty()) {
                    // The reference decoder refuses even its own stream of nothing.
                    EXPECT_EQ(packed, reference);
                } else {
                    ASSERT_EQ(unpack(packed, out, explode, vantor::dcl::kForeignWorkSize), DCL_NO_ERROR);
                    EXPECT_TRUE(out == input.bytes) << "the reference decoder disagrees";
                }
                packed = reference;
                ASSERT_EQ(unpack(packed, out), DCL_NO_ERROR);
                EXPECT_TRUE(out == input.bytes) << "the reference encoder's stream";
#endif
            }
        }
    }
}

// A matcher that found nothing would pack repeated data to more than it started with.
TEST(Implode, FindsMatches) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t at_most;
    };
    Bytes pairs;
    for (int i = 0; i < 40000; ++i) pairs.push_back(uint8_t(i & 1 ? 'x' : 'y'));
    Bytes records = metastock_records();
    // Zeros need one literal, then 22 bits per 518-byte match at distance 1, about 540 bytes in
    // total. Pairs need two literals and come to about 220.
    const Case cases[] = {
        {"zeros", Bytes(100000, 0), 600},
        {"pairs", pairs, 250},
        {"metastock", records, records.size() * 3 / 4},
    };
    for (const Case& c : cases) {
        Bytes packed;
        ASSERT_EQ(pack(c.bytes, packed), DCL_NO_ERROR);
        EXPECT_LE(packed.size(), c.at_most) << c.name;
    }
}

TEST(Implode, RefusesUnknownModesAndDictionaries) {
    Bytes packed;
    // The mode is checked before the dictionary size, and both before any callback runs.
    EXPECT_EQ(pack({1, 2, 3}, packed, 2, 1024), DCL_INVALID_MODE);
    EXPECT_EQ(pack({1, 2, 3}, packed, DCL_BINARY, 512), DCL_INVALID_DICTSIZE);
    EXPECT_EQ(pack({1, 2, 3}, packed, DCL_BINARY, 8192), DCL_INVALID_DICTSIZE);
}

TEST(Explode, RejectsDamagedStreams) {
    Bytes good;
    // The end code takes 16 bits, so dropping the last two bytes below leaves at most seven bits
    // of it, whatever the padding.
    ASSERT_EQ(pack(text_bytes("abcabcabcabcabcabc and more text to pack"), good), DCL_NO_ERROR);
    struct Case {
        const char* name;
        Bytes bytes;
        unsigned result;
    };
    const Case cases[] = {
        {"empty", {}, DCL_BAD_DATA},
        {"header only", {0x00, 0x04}, DCL_BAD_DATA},
        {"mode 2", {0x02, 0x04, 0x00}, DCL_INVALID_MODE},
        {"dictionary 3", {0x00, 0x03, 0x00}, DCL_INVALID_DICTSIZE},
        {"dictionary 7", {0x00, 0x07, 0x00}, DCL_INVALID_DICTSIZE},
        {"cut short", Bytes(good.begin(), good.end() - 2), DCL_BAD_DATA},
        // A match (flag 1, length 3: code 11, then distance code 11 and four low bits)
        // before any byte was written reaches back before the start.
        {"distance before start", {0x00, 0x04, 0x0F, 0x00}, DCL_BAD_DATA},
    };
    for (const Case& c : cases) {
        Bytes out;
        // Only the code is compared, since a failed unpack returns without its final flush and out
        // may lack bytes already decoded.
        EXPECT_EQ(unpack(c.bytes, out), c.result) << c.name;
    }
}

}  // namespace
