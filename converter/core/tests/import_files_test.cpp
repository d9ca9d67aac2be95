/*
 * Checks, byte by byte, the files that vantor builds from daily bars and intraday ticks: a 32-byte
 * descriptor, a daily file, and a data file with its index. The builders return their contents as
 * byte vectors, and the small readers at the top pick fields out of them at fixed offsets. Rows or
 * ticks whose prices cannot be stored are left out and named in a skipped list that the caller
 * passes in and the tests compare. The tests move from scaling a single price, through whole
 * records, to the shape of the index tree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fw/code_page.h"
#include "vantor/import_files.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vantor::DailyRow;
using vantor::IntradayRecord;
using fw::DateTime;

// Low byte first. at() throws past the end, so a file that is too short fails the test instead of
// yielding stray memory.
uint32_t u16(const Bytes& b, std::size_t at) { return b.at(at) | uint32_t(b.at(at + 1)) << 8; }
uint32_t u32(const Bytes& b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }
// The cast to int16_t brings back the sign: bytes FF FF give -1, not 65535. Price differences can
// be negative, so they are read this way.
int32_t i16(const Bytes& b, std::size_t at) { return int16_t(u16(b, at)); }
// High byte first, as the day and block number in an index entry are stored. Read with u16, block
// 1 would come out as 256.
uint32_t be16(const Bytes& b, std::size_t at) { return uint32_t(b.at(at)) << 8 | b.at(at + 1); }
// Takes exactly n bytes, zeros included. Expected texts with a terminator therefore need an
// explicit length too, since a plain literal would end at its first zero.
std::string text(const Bytes& b, std::size_t at, std::size_t n) { return std::string(b.begin() + long(at), b.begin() + long(at + n)); }
// The range excludes its end, so the offset of the next field can be passed as the limit. An empty
// range counts as true.
bool all(const Bytes& b, std::size_t from, std::size_t to, uint8_t v) {
    for (std::size_t i = from; i < to; ++i)
        if (b.at(i) != v) return false;
    return true;
}

DateTime day(int y, int m, int d) { return fw::EncodeDate(y, m, d); }

IntradayRecord tick(const std::string& symbol, DateTime time, double price, int32_t volume) {
    IntradayRecord r;
    std::strncpy(r.symbol, symbol.c_str(), sizeof r.symbol - 1);
    r.time = time;
    r.price = price;
    r.volume = volume;
    return r;
}

// A fixed time handed to the builder keeps the stamped bytes predictable; it must reappear at
// 0x070 and 0x42A of the data file.
const int64_t kNow = 986000000;

TEST(ImportFiles, PriceScaleCodesAndSteps) {
    EXPECT_EQ(vantor::PriceScaleCode(0.0001), 111);
    EXPECT_EQ(vantor::PriceScaleCode(0.01), 109);
    EXPECT_EQ(vantor::PriceScaleCode(0.1), 105);
    EXPECT_EQ(vantor::PriceScaleCode(1), 107);
    struct Case {
        double price;
        bool fits;
        int32_t steps;
    };
    // With a step of 0.0001 the largest price is 214748.3647, which is 2147483647 steps, the top
    // of int32_t; one step more is refused. Half a step rounds away from zero on both sides, so
    // 0.00005 gives 1 and -0.00005 gives -1.
    const Case cases[] = {
        {1.2345, true, 12345},   {0.00005, true, 1},        {-0.00005, true, -1},
        {214748.3647, true, 2147483647}, {214748.3648, false, 0}, {-214748.3649, false, 0},
    };
    for (const Case& c : cases) {
        int32_t steps = 0;
        EXPECT_EQ(vantor::PriceInSteps(c.price, 0.0001, steps), c.fits) << c.price;
        if (c.fits) {
            EXPECT_EQ(steps, c.steps) << c.price;
        }
    }
    EXPECT_EQ(vantor::SaturatedVolume(3e9), 2147483647);
    // Volumes are clamped to the int32_t range instead of being refused, and fractions are
    // dropped, not rounded. The lowest value is written as a subtraction because 2147483648 does
    // not fit an int.
    EXPECT_EQ(vantor::SaturatedVolume(-3e9), -2147483647 - 1);
    EXPECT_EQ(vantor::SaturatedVolume(12.9), 12);
}

TEST(ImportFiles, DescriptorAndDailyFile) {
    Bytes d = vantor::DescriptorBytes();
    ASSERT_EQ(d.size(), 32u);
    EXPECT_EQ(d[2], 4);
    // Clearing the one nonzero byte lets a single sweep show that the other 31 are zero.
    d[2] = 0;
    EXPECT_TRUE(all(d, 0, 32, 0));

    std::vector<std::string> skipped;
    // Consecutive rows of one symbol share a block. The last high, 300000 / 0.0001 = 3000000000
    // steps, is beyond int32_t, so that whole bar goes.
    const std::vector<DailyRow> rows = {
        {"ABC", day(2001, 4, 1), 1.2345, 1.5, 1.2, 1.4, 1000, 0.0001},
        {"ABC", day(2001, 4, 2), 1.4, 1.6, 1.3, 1.5, 2000, 0.0001},
        {"LONGERSYMBOL", day(2001, 4, 2), 10, 11, 9, 10.5, 7, 0.0001},
        {"LONGERSYMBOL", day(2001, 4, 3), 10, 300000, 9, 10.5, 7, 0.0001},  // high does not fit: left out
    };
    Bytes f = vantor::DailyFileBytes(rows, skipped);
    // A block is a 32-byte header plus 26 bytes a bar: 32 + 2 * 26 = 84 for ABC, and 32 + 26 = 58
    // for the other symbol.
    ASSERT_EQ(f.size(), 84u + 58u);
    EXPECT_EQ(u16(f, 0), 1u);
    EXPECT_EQ(f[2], 0xDE);
    EXPECT_EQ(text(f, 3, 4), std::string("ABC\0", 4));
    EXPECT_EQ(f[15], 0x6F);
    EXPECT_EQ(u32(f, 16), 2u);
    EXPECT_TRUE(all(f, 20, 32, 0));
    // A bar holds a 2-byte day number, then open, high, low, close and volume in 4 bytes each,
    // then 4 zero bytes. Prices are in steps, so 1.2345 is stored as 12345.
    EXPECT_EQ(u16(f, 32), 36982u);
    EXPECT_EQ(u32(f, 34), 12345u);
    EXPECT_EQ(u32(f, 38), 15000u);
    EXPECT_EQ(u32(f, 42), 12000u);
    EXPECT_EQ(u32(f, 46), 14000u);
    EXPECT_EQ(u32(f, 50), 1000u);
    EXPECT_TRUE(all(f, 54, 58, 0));
    EXPECT_EQ(u16(f, 58), 36983u);
    EXPECT_EQ(u32(f, 76), 2000u);
    // The next block: a 12-character symbol without a terminator, one bar.
    EXPECT_EQ(text(f, 84 + 3, 12), "LONGERSYMBOL");
    EXPECT_EQ(f[84 + 15], 0x6F);
    // The count covers the bars actually written, so the bar left out must not be included; a
    // reader would otherwise run past the block.
    EXPECT_EQ(u32(f, 84 + 16), 1u);
    EXPECT_EQ(skipped, std::vector<std::string>{"LONGERSYMBOL 03.04.2001"});
}

TEST(ImportFiles, DataFileOfOneRecord) {
    std::vector<std::string> skipped;
    // Times are days with a fraction: 09:31 is 571 minutes, or 571 / 1440 of a day. The record
    // stores the day and the minute separately.
    const DateTime t = day(2001, 4, 12) + (9 * 60 + 31) / 1440.0;
    const IntradayRecord ticks[] = {tick("XYZ", t, 20.5, 1), tick("XYZ", t + 1 / 1440.0, 20.6123, 9)};
    auto files = vantor::IntradayFileBytes("i010412", ticks, 2, kNow, skipped);
    const Bytes& d = files.dat;
    ASSERT_EQ(d.size(), 4096u);
    EXPECT_EQ(u32(d, 0x000), 4095u);
    // Offset of the last byte in use: the headers end at 0xC00 and one record takes 0x200, so
    // 0xE00 - 1 = 3583. The field at 0x000 counts the padding as well.
    EXPECT_EQ(u32(d, 0x008), 3583u);
    EXPECT_EQ(u32(d, 0x00C), 0x200u);
    EXPECT_EQ(u32(d, 0x014), 1u);
    EXPECT_EQ(u32(d, 0x018), 1u);
    EXPECT_EQ(u32(d, 0x028), 0x81u);
    EXPECT_EQ(u32(d, 0x02C), 0x10000200u);
    EXPECT_EQ(u32(d, 0x03C), 0x04020200u);
    EXPECT_EQ(u32(d, 0x070), uint32_t(kNow));
    EXPECT_TRUE(all(d, 0x080, 0x200, 0xFF));
    EXPECT_EQ(u16(d, 0x200), 0xFEFEu);
    EXPECT_TRUE(all(d, 0x21F, 0x400, 0xFF));
    EXPECT_EQ(text(d, 0x41E, 6), "FC!DEF");
    EXPECT_EQ(u32(d, 0x426), 18u + 0x205u);
    EXPECT_EQ(u32(d, 0x42A), uint32_t(kNow));
    EXPECT_EQ(u32(d, 0x584), 0x20010u);
    EXPECT_EQ(u16(d, 0x588), 1u);
    EXPECT_EQ(text(d, 0x58A, 19), std::string("c:\\refresh\\i010412\0", 19));
    EXPECT_EQ(text(d, 0x69D, 4), ".dat");
    EXPECT_EQ(text(d, 0x6A5, 4), ".idx");
    // The record.
    const std::size_t r = 0xC00;
    EXPECT_EQ(text(d, r, 4), std::string("XYZ\0", 4));
    EXPECT_EQ(d[r + 0x0C], 1);
    EXPECT_EQ(d[r + 0x0D], 0xDE);
    EXPECT_EQ(u16(d, r + 0x0E), uint32_t(day(2001, 4, 12)));
    EXPECT_EQ(u16(d, r + 0x10), 0u);
    EXPECT_EQ(d[r + 0x12], 2);
    EXPECT_EQ(d[r + 0x13], 111);
    EXPECT_EQ(u16(d, r + 0x14), 2u);
    // The first price of the day in steps, 20.5 / 0.0001 = 205000. Ticks store only their distance
    // from it.
    EXPECT_EQ(u32(d, r + 0x16), 205000u);
    EXPECT_EQ(i16(d, r + 0x1E), 1123);
    // Ticks start at 0x20 and take 8 bytes each: a signed 2-byte price difference, a 4-byte volume
    // and a 2-byte minute of the day. The second one holds 206123 - 205000 = 1123.
    EXPECT_EQ(i16(d, r + 0x20), 0);
    EXPECT_EQ(u32(d, r + 0x22), 1u);
    EXPECT_EQ(i16(d, r + 0x26), 9 * 60 + 31);
    EXPECT_EQ(i16(d, r + 0x28), 1123);
    EXPECT_EQ(u32(d, r + 0x2A), 9u);
    EXPECT_EQ(i16(d, r + 0x2E), 9 * 60 + 32);
    EXPECT_TRUE(all(d, r + 0x30, r + 0x200, 0));
    EXPECT_TRUE(all(d, 0xE00, 0x1000, 0xFF));  // padding
    EXPECT_TRUE(skipped.empty());
}

// A symbol longer than the records' 12 bytes is cut in whole characters of the code page,
// in the data record and in its index entry, as the daily file's names are.
TEST(ImportFiles, ALongSymbolIsCutBetweenCharacters) {
    const fw::CodePage& page = fw::SystemCodePage();
    const std::string letter = "\xD0\x96";  // a letter of two bytes in a code page of such letters
    if (page.FromUtf8(letter).size() != 2) GTEST_SKIP() << "the code page here has no letters of two bytes";
    // Eleven single-byte letters and one of two bytes: a plain cut at 12 would keep just the first
    // half of the last letter. The whole letter must go, leaving 11 bytes and a zero.
    const std::string symbol = page.FromUtf8("ABCDEFGHIJK" + letter);  // 13 bytes
    std::vector<std::string> skipped;
    const DateTime t = day(2001, 4, 12) + (9 * 60 + 31) / 1440.0;
    const IntradayRecord ticks[] = {tick(symbol, t, 20.5, 1)};
    auto files = vantor::IntradayFileBytes("i010412", ticks, 1, kNow, skipped);
    EXPECT_EQ(text(files.dat, 0xC00, 12), std::string("ABCDEFGHIJK\0", 12));
    const std::string index(files.idx.begin(), files.idx.end());
    EXPECT_NE(index.find("ABCDEFGHIJK"), std::string::npos);
    // The first 12 bytes of the uncut symbol end in that half letter, so finding them in the index
    // would mean it was cut by bytes.
    EXPECT_EQ(index.find(symbol.substr(0, 12)), std::string::npos);
}

TEST(ImportFiles, TenRecordsNeedNoPaddingAndSixtyOneTicksTakeTwo) {
    std::vector<std::string> skipped;
    std::vector<IntradayRecord> ten;
    // Ten records fill the file exactly: 0xC00 + 10 * 0x200 = 0x2000 = 8192, a multiple of 4096.
    for (int s = 0; s < 10; ++s) ten.push_back(tick("S" + std::to_string(s), day(2001, 4, 12) + 0.4, 5, 1));
    auto files = vantor::IntradayFileBytes("i010412", ten.data(), ten.size(), kNow, skipped);
    EXPECT_EQ(files.dat.size(), 8192u);
    EXPECT_EQ(u32(files.dat, 0x000), 8191u);
    EXPECT_EQ(u32(files.dat, 0x008), 8191u);
    EXPECT_EQ(files.records, 10);

    std::vector<IntradayRecord> run;
    // A record has room for 60 ticks, (0x200 - 0x20) / 8, so the 61st opens a second block. Price
    // and volume rise with each tick, which shows where each one landed.
    for (int i = 0; i < 61; ++i) run.push_back(tick("ABC", day(2001, 4, 12) + 0.4 + i / 1440.0, 10 + i * 0.0001, i + 1));
    files = vantor::IntradayFileBytes("i010412", run.data(), run.size(), kNow, skipped);
    const Bytes& d = files.dat;
    ASSERT_EQ(d.size(), 4096u);
    EXPECT_EQ(u32(d, 0x014), 2u);
    // Block 1 first, with the 61st tick.
    EXPECT_EQ(u16(d, 0xC00 + 0x10), 1u);
    EXPECT_EQ(d[0xC00 + 0x12], 1);
    // A running total for the day up to the end of this block, unlike the byte at 0x12, which
    // counts the block's own ticks.
    EXPECT_EQ(u16(d, 0xC00 + 0x14), 61u);
    // Still the day's first price, not the block's: the single tick here is 60 steps above 100000.
    EXPECT_EQ(u32(d, 0xC00 + 0x16), 100000u);
    EXPECT_EQ(i16(d, 0xC00 + 0x1E), 60);
    EXPECT_EQ(i16(d, 0xC00 + 0x20), 60);
    EXPECT_EQ(u32(d, 0xC00 + 0x22), 61u);
    // Then block 0 with the first 60.
    EXPECT_EQ(u16(d, 0xE00 + 0x10), 0u);
    EXPECT_EQ(d[0xE00 + 0x12], 60);
    EXPECT_EQ(u16(d, 0xE00 + 0x14), 60u);
    EXPECT_EQ(i16(d, 0xE00 + 0x1E), 59);
    // The index names block 0 first.
    const Bytes& x = files.idx;
    EXPECT_EQ(u32(x, 0x018), 2u);
    EXPECT_EQ(u16(x, 0x800 + 8), 2u);
    // An entry is 21 bytes: the record's offset, the symbol at 4, the day at 17 and the block at
    // 19. Entries run by block number although the data file holds the blocks in reverse, so block
    // 0 points to 0xE00.
    EXPECT_EQ(u32(x, 0x800 + 18), 0xE00u);
    EXPECT_EQ(be16(x, 0x800 + 18 + 19), 0u);
    EXPECT_EQ(u32(x, 0x800 + 39), 0xC00u);
    EXPECT_EQ(be16(x, 0x800 + 39 + 19), 1u);
    EXPECT_EQ(be16(x, 0x800 + 18 + 17), uint32_t(day(2001, 4, 12)));
    EXPECT_TRUE(skipped.empty());
}

TEST(ImportFiles, TickThatDoesNotFitSkipsItsSymbolsDay) {
    std::vector<std::string> skipped;
    const DateTime t = day(2001, 4, 12) + 0.4;
    // From a first price of 10, 13.2768 is 32768 steps away, one too many for a signed 16-bit
    // difference, while 13.2767 and 6.7233 are just within reach at 32767 and -32767. One such
    // tick drops all ticks of its symbol for that day.
    const IntradayRecord ticks[] = {tick("BAD", t, 10, 1), tick("BAD", t, 13.2768, 1), tick("OK", t, 10, 1),
                                    tick("OK", t, 13.2767, 1), tick("OK", t, 6.7233, 1)};
    auto files = vantor::IntradayFileBytes("i010412", ticks, 5, kNow, skipped);
    ASSERT_EQ(files.records, 1);
    EXPECT_EQ(text(files.dat, 0xC00, 3), std::string("OK\0", 3));
    EXPECT_EQ(i16(files.dat, 0xC00 + 0x28), 32767);
    EXPECT_EQ(i16(files.dat, 0xC00 + 0x30), -32767);
    EXPECT_EQ(skipped, std::vector<std::string>{"BAD 12.04.2001"});

    skipped.clear();
    // Only the two BAD ticks are passed now. With no record left, both files come back empty,
    // without even their headers.
    files = vantor::IntradayFileBytes("i010412", ticks, 2, kNow, skipped);
    EXPECT_EQ(files.records, 0);
    EXPECT_TRUE(files.dat.empty() && files.idx.empty());
}

TEST(ImportFiles, IndexTreeShapes) {
    struct Case {
        int entries;
        std::vector<int> leaves;  // counted entries per leaf node
        int level_code;
        uint32_t root;
        std::size_t size;
    };
    // One leaf holds up to 46 entries. From 47 on, the first leaf counts 24 and the second takes
    // the rest, under a root placed after both: 0x800 + 2 * 0x400 = 0x1000.
    const Case cases[] = {
        {23, {23}, 5, 0x800, 4096},     {24, {24}, 5, 0x800, 4096},        {46, {46}, 5, 0x800, 4096},
        {47, {24, 23}, 6, 0x1000, 8192}, {48, {24, 24}, 6, 0x1000, 8192}, {70, {24, 46}, 6, 0x1000, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        std::vector<std::string> skipped;
        std::vector<IntradayRecord> ticks;
        // Numbering from 100 keeps the names equally long, so their text order is the order of
        // creation; S10 would sort before S2.
        for (int s = 0; s < c.entries; ++s) ticks.push_back(tick("S" + std::to_string(100 + s), day(2001, 4, 12) + 0.4, 5, 1));
        const Bytes x = vantor::IntradayFileBytes("i010412", ticks.data(), ticks.size(), kNow, skipped).idx;
        ASSERT_EQ(x.size(), c.size);
        EXPECT_EQ(u32(x, 0x000), c.size - 1);
        EXPECT_EQ(u32(x, 0x00C), 0x400u);
        EXPECT_EQ(u32(x, 0x018), uint32_t(c.entries));
        EXPECT_EQ(u32(x, 0x01C), c.root);
        EXPECT_EQ(u32(x, 0x028), 0x04000081u);
        EXPECT_EQ(u32(x, 0x048), 0x800u);
        EXPECT_EQ(u32(x, 0x06C), uint32_t(c.level_code));
        EXPECT_TRUE(all(x, 0x080, 0x400, 0xFF));
        EXPECT_TRUE(all(x, 0x420, 0x800, 0xFF));
        const std::size_t nodes = c.leaves.size();
        const std::size_t used = 0x800 + (nodes + (nodes > 1 ? 1 : 0)) * 0x400;
        EXPECT_EQ(u32(x, 0x008), used - 1);
        EXPECT_TRUE(all(x, used, x.size(), 0xFF));
        int first = 0;
        for (std::size_t j = 0; j < nodes; ++j) {
            const std::size_t at = 0x800 + j * 0x400;
            const bool last = j + 1 == nodes;
            EXPECT_EQ(u32(x, at), last ? 0u : uint32_t(at + 0x400));
            EXPECT_EQ(u32(x, at + 4), j == 0 ? 0u : uint32_t(at - 0x400));
            EXPECT_EQ(u16(x, at + 8), uint32_t(c.leaves[j]));
            EXPECT_EQ(u16(x, at + 10), uint32_t(c.leaves[j] * 21));
            EXPECT_EQ(x[at + 17], 1);
            // Slots from the node's first entry on: up to 47 of the level's entries.
            const int slots = std::min(47, c.entries - first);
            for (int s = 0; s < slots; ++s) {
                const std::size_t e = at + 18 + std::size_t(s) * 21;
                if (last && e + 21 > at + 988) break;
                EXPECT_EQ(u32(x, e), uint32_t(0xC00 + (first + s) * 0x200));
                EXPECT_EQ(text(x, e + 4, 4), "S" + std::to_string(100 + first + s));
                EXPECT_EQ(x[e + 16], 0xDE);
            }
            // The 47th slot starts at 18 + 46 * 21 = 984, so its key fills 988 to 1005. That area
            // holds a key in the earlier leaf and stays 0xFF in the last one.
            EXPECT_EQ(all(x, at + 988, at + 1005, 0xFF), last);
            first += c.leaves[j];
        }
        if (nodes > 1) {
            const std::size_t root = 0x800 + nodes * 0x400;
            EXPECT_EQ(u32(x, root), 0u);
            EXPECT_EQ(u16(x, root + 8), uint32_t(nodes));
            EXPECT_EQ(x[root + 17], 0);
            EXPECT_EQ(u32(x, root + 18), 0x800u);
            // The root's key for the first leaf is the last symbol counted there: entry 23 of 24,
            // S123.
            EXPECT_EQ(text(x, root + 18 + 4, 4), "S" + std::to_string(100 + c.leaves[0] - 1));
            EXPECT_EQ(u32(x, root + 39), 0xC00u);
            // The last child has a pointer but no key, since it takes everything above the key
            // before it.
            EXPECT_TRUE(all(x, root + 39 + 4, root + 39 + 21, 0xFF));
            EXPECT_TRUE(all(x, root + 988, root + 1005, 0xFF));
        }
    }
}

}  // namespace
