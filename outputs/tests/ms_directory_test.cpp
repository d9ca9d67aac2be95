/*
 * Each test builds a folder in a temporary place through the library's create, open and write
 * calls, then judges it twice: by raw offsets in the files on disk, using a separate reference
 * reader, and by reading the bars back through the library. A test closes the folder before it
 * inspects the masters or damages them, and opens it again so that the library meets the files as
 * they then stand. The tests share no folder, but within one test the directory handle, the
 * security pointers found in it and the files depend on the calls made before. Expected values are
 * worked out from the generated bars or from single-field conversions, so the fast paths over many
 * bars are held against simpler ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>

#include "ms_reference.h"
#include "ms_test_support.h"
#include "outputs/metastock.h"

namespace {

using msref::Bytes;
using msref::TempFolder;
using mstest::kDay;
using mstest::kJan3_2005;

class MsDirectory : public ::testing::Test {
protected:
    // GoogleTest constructs the fixture anew for each test, so each one starts with its own folder
    // object and whatever it leaves there does not reach the next.
    TempFolder folder{"dir"};

    // Returns a value, and GoogleTest's fatal assertions work only in functions returning void, so
    // failures here are recorded without stopping. A null handle can therefore reach the caller,
    // and that is why tests assert on it before using it. The list is taken by value because the
    // create call gets a non-const pointer to it.
    MSDirectory* create_and_open(std::vector<MSSecurity> list) {
        EXPECT_EQ(ms_create_directory(folder.text(), 800, int(list.size()), list.data()), 1) << ms_last_error();
        MSDirectory* dir = ms_open_directory(folder.text(), 800, "Dorv", "tester");
        EXPECT_NE(dir, nullptr) << ms_last_error();
        return dir;
    }
};

TEST_F(MsDirectory, WrittenFolderReadsBackAndMatchesTheFileLayouts) {
    MSDirectory* dir = create_and_open({mstest::security("DAILY1", false, "A description of twenty chars"),
                                        mstest::security("INTRA5", true)});
    ASSERT_NE(dir, nullptr);
    // Added after the folder was created, so the counts and records checked below cover both ways
    // a security gets into the masters.
    MSSecurity added = mstest::security("FOURTEENCHARS1", false);
    ASSERT_EQ(ms_add_security(dir, &added), 1) << ms_last_error();

    const auto daily = mstest::bars(300, kJan3_2005, kDay);
    // 500 one-minute bars from 09:00 end 499 minutes later, at 17:19, which is where the expected
    // 171900 below comes from.
    const auto intraday = mstest::bars(500, kJan3_2005 + 9 * 3600, 60, 50);
    const auto third = mstest::bars(7, kJan3_2005 + 10 * kDay, kDay, 7);
    // The 300 daily bars go in as 200 and then 100. The second call must append, or the file size,
    // the header count and the last date checked below would not come out.
    ASSERT_EQ(ms_write_bars(dir, ms_find_security(dir, "DAILY1"), daily.data(), 200), 200);
    ASSERT_EQ(ms_write_bars(dir, ms_find_security(dir, "DAILY1"), daily.data() + 200, 100), 100);
    ASSERT_EQ(ms_write_bars(dir, ms_find_security(dir, "INTRA5"), intraday.data(), 500), 500);
    ASSERT_EQ(ms_write_bars(dir, ms_find_security(dir, "FOURTEENCHARS1"), third.data(), 7), 7);
    // The masters are checked only after closing, which must also remove the lock files.
    ms_close_directory(dir);

    // Back to the closed state: no lock files, writable masters.
    for (const char* name : {"~MSFL.INX", "~MSFL.LCK", "~MSFL.SEC", "~MSFL.USR"}) EXPECT_FALSE(folder.has(name)) << name;
    EXPECT_FALSE(msref::read_only(folder / "MASTER"));
    EXPECT_FALSE(msref::read_only(folder / "EMASTER"));

    // MASTER, read by offsets.
    const Bytes master = msref::read_file(folder / "MASTER");
    // One header record comes before the three securities, so the file has four records of equal
    // length; EMASTER follows the same rule with its longer records.
    ASSERT_EQ(master.size(), 4u * 53);
    EXPECT_EQ(msref::u16(master, 0), 3u);
    EXPECT_EQ(msref::u16(master, 2), 3u);
    const Bytes emaster = msref::read_file(folder / "EMASTER");
    ASSERT_EQ(emaster.size(), 4u * 192);
    // Both masters must carry the same nonzero word at this offset, so a change that writes it
    // must write it to the two files alike.
    EXPECT_EQ(msref::u32(master, 49), msref::u32(emaster, 49));
    EXPECT_NE(msref::u32(master, 49), 0u);
    EXPECT_EQ(msref::u16(emaster, 0), 3u);
    EXPECT_EQ(msref::u16(emaster, 2), 3u);
    EXPECT_EQ(msref::text(emaster, 53, 42), "Copyright (C) 1992,98 Equis International");
    // The text takes 41 of its 42 bytes, which leaves the last one for the terminating zero.
    EXPECT_EQ(emaster[53 + 41], 0);

    // One row states what both masters must say of a security, so a value stored in two forms is
    // checked from a single source.
    struct Expect {
        const char* symbol16;  // MASTER's 14 blank-padded symbol bytes
        const char* description16;
        const char* whole_description;
        int number, mask, fields;
        char period;
        int interval;
        // The year counts from 1900: 3 January 2005 is 105 * 10000 + 103 = 1050103.
        int first_date, last_date;  // YYYMMDD
        float first_time, last_time;
    };
    // The last dates follow from the bar counts: 300 days from 3 January end on 29 October, and 7
    // days from 13 January end on 19 January. The field counts are the bits set in the masks, six
    // in 0x3F and seven in 0xBF.
    const Expect expect[] = {
        {"DAILY1        ", "A description of", "A description of twenty chars", 1, 0x3F, 6, 'D', 0, 1050103, 1051029, 0, 0},
        {"INTRA5        ", "INTRA5 Inc      ", "INTRA5 Inc", 2, 0xBF, 7, 'I', 5, 1050103, 1050103, 90000, 171900},
        {"FOURTEENCHARS1", "FOURTEENCHARS1 I", "FOURTEENCHARS1 Inc", 3, 0x3F, 6, 'D', 0, 1050113, 1050119, 0, 0},
    };
    for (int i = 0; i < 3; ++i) {
        const Expect& e = expect[i];
        SCOPED_TRACE(e.symbol16);
        // The added one skips the header record: the first security starts at byte 53 in MASTER
        // and at byte 192 in EMASTER.
        const std::size_t m = std::size_t(i + 1) * 53;
        EXPECT_EQ(master[m + 0], e.number);
        EXPECT_EQ(master[m + 1], 'e');
        EXPECT_EQ(master[m + 2], 0);
        // Each field takes four bytes, so this byte is the data file's record length: 24 for the
        // daily securities and 28 for the intraday one.
        EXPECT_EQ(master[m + 3], e.fields * 4);
        EXPECT_EQ(master[m + 4], e.fields);
        // The raw comparison includes the padding blanks, which MASTER must hold instead of zeros.
        EXPECT_EQ(msref::raw(master, m + 7, 16), e.description16);
        EXPECT_EQ(msref::mbf(master, m + 25), e.first_date);
        EXPECT_EQ(msref::mbf(master, m + 29), e.last_date);
        EXPECT_EQ(master[m + 33], e.period);
        EXPECT_EQ(msref::u16(master, m + 34), unsigned(e.interval));
        EXPECT_EQ(msref::raw(master, m + 36, 14), e.symbol16);
        // The length is given because the string would otherwise end at its zero byte and the
        // third byte would go unchecked.
        EXPECT_EQ(msref::raw(master, m + 50, 3), std::string("  \0", 3));
        for (std::size_t z : {5u, 6u, 23u, 24u}) EXPECT_EQ(master[m + z], 0) << z;

        const std::size_t x = std::size_t(i + 1) * 192;
        std::string symbol = e.symbol16;
        // EMASTER keeps the symbol without MASTER's padding, so the blanks are cut off: "DAILY1"
        // is left of 14 characters, while a symbol that fills the field stays whole.
        symbol.erase(symbol.find_last_not_of(' ') + 1);
        EXPECT_EQ(msref::raw(emaster, x, 2), "66");
        EXPECT_EQ(emaster[x + 2], e.number);
        EXPECT_EQ(emaster[x + 6], e.fields);
        EXPECT_EQ(msref::u16(emaster, x + 7), unsigned(e.mask));
        EXPECT_EQ(emaster[x + 9], ' ');
        EXPECT_EQ(msref::text(emaster, x + 11, 14), symbol);
        // Cutting to the whole description's length drops the padding of a short one, so "INTRA5
        // Inc" loses its six blanks. A longer one, such as the first with 28 characters, keeps all
        // 16.
        EXPECT_EQ(msref::text(emaster, x + 32, 16), std::string(e.description16).substr(0, std::string(e.whole_description).size()));
        EXPECT_EQ(msref::u16(emaster, x + 60), unsigned(e.period));
        EXPECT_EQ(msref::u16(emaster, x + 62), unsigned(e.interval));
        // A float holds whole numbers exactly up to 2^24, or 16777216, so these seven-digit dates
        // can be compared for equality.
        EXPECT_EQ(msref::ieee(emaster, x + 64), float(e.first_date));
        EXPECT_EQ(msref::ieee(emaster, x + 68), e.first_time);
        EXPECT_EQ(msref::ieee(emaster, x + 72), float(e.last_date));
        EXPECT_EQ(msref::ieee(emaster, x + 76), e.last_time);
        // These two times are the same in each row, daily or intraday, so they must not be derived
        // from the bars written.
        EXPECT_EQ(msref::ieee(emaster, x + 80), 90000.0f);
        EXPECT_EQ(msref::ieee(emaster, x + 84), 173000.0f);
        // Adding 19000000 turns the date counted from 1900 into one with the full year: 1050103
        // becomes 20050103.
        EXPECT_EQ(msref::u32(emaster, x + 126), uint32_t(e.first_date + 19000000));
        EXPECT_EQ(msref::text(emaster, x + 139, 46), e.whole_description);
    }
    // The 14-character symbol fills its field without a terminator.
    EXPECT_EQ(msref::raw(emaster, 3 * 192 + 11, 14), "FOURTEENCHARS1");
    // This is the byte right after the full symbol field (11 + 14 = 25). Its zero is what ends a
    // 14-character symbol for a reader that looks for a terminator.
    EXPECT_EQ(emaster[3 * 192 + 25], 0);

    // The data files, read by the reference from the masks alone.
    struct Data {
        // Holds a file name in the first loop and a symbol in the second, where the mask is not
        // used and is left at zero.
        const char* file;
        int mask;
        const std::vector<MSBar>* bars;
        int n;
    };
    for (const Data& d : {Data{"F1.DAT", 0x3F, &daily, 300}, Data{"F2.DAT", 0xBF, &intraday, 500},
                          Data{"F3.DAT", 0x3F, &third, 7}}) {
        SCOPED_TRACE(d.file);
        const Bytes file = msref::read_file(folder / d.file);
        // The length comes from the mask's bit count, which works because in the masks used here
        // each set bit stands for one field: 0x3F gives 6 * 4 = 24 bytes.
        const std::size_t reclen = std::size_t(ms_bit_count(uint32_t(d.mask))) * 4;
        // The header fills one whole record, so 300 daily bars take 301 * 24 = 7224 bytes.
        ASSERT_EQ(file.size(), (d.n + 1) * reclen);
        EXPECT_EQ(msref::u16(file, 0), 0u);
        // The stored count includes the header record, so it is one more than the number of bars.
        EXPECT_EQ(msref::u16(file, 2), unsigned(d.n + 1));
        for (std::size_t z = 4; z < reclen; ++z) EXPECT_EQ(file[z], 0);
        auto read = msref::data_file_bars(file, d.mask);
        ASSERT_EQ(read.size(), std::size_t(d.n));
        for (int i = 0; i < d.n; ++i) {
            const MSBar& w = (*d.bars)[std::size_t(i)];
            // A fatal assertion stops at the first wrong bar, where a plain expectation could
            // report hundreds of them after one shifted record.
            ASSERT_EQ(read[std::size_t(i)].time, w.time) << i;
            ASSERT_EQ(read[std::size_t(i)].open, w.open) << i;
            ASSERT_EQ(read[std::size_t(i)].high, w.high) << i;
            ASSERT_EQ(read[std::size_t(i)].low, w.low) << i;
            ASSERT_EQ(read[std::size_t(i)].close, w.close) << i;
            ASSERT_EQ(read[std::size_t(i)].volume, w.volume) << i;
        }
    }

    // Reopened, the library reads back bar for bar, into one array used again: empty at
    // first, then too small for the next file, then larger than the last.
    dir = ms_open_directory(folder.text(), 800, "Dorv", "tester");
    ASSERT_NE(dir, nullptr) << ms_last_error();
    ASSERT_EQ(dir->securities.size(), 3u);
    std::vector<MSBar> back;
    for (const Data& d : {Data{"DAILY1", 0, &daily, 300}, Data{"INTRA5", 0, &intraday, 500},
                          Data{"FOURTEENCHARS1", 0, &third, 7}}) {
        MSSecurity* s = ms_find_security(dir, d.file);
        ASSERT_NE(s, nullptr) << d.file;
        ASSERT_EQ(ms_read_bars(dir, s, back), d.n);
        for (int i = 0; i < d.n; ++i) ASSERT_TRUE(mstest::same_bar(back[std::size_t(i)], (*d.bars)[std::size_t(i)])) << d.file << " " << i;
        // The security's first and last times must agree with the bars themselves, also after the
        // folder has been closed and opened again.
        EXPECT_EQ(ms_tm_to_time(s->first_time), (*d.bars)[0].time);
        EXPECT_EQ(ms_tm_to_time(s->last_time), (*d.bars)[std::size_t(d.n - 1)].time);
    }
    EXPECT_EQ(ms_find_security(dir, "daily1"), nullptr);  // symbols compare exactly
    ms_close_directory(dir);
}

TEST_F(MsDirectory, WritesCutsAndCompactions) {
    MSDirectory* dir = create_and_open({mstest::security("AAA", false), mstest::security("BBB", true)});
    ASSERT_NE(dir, nullptr);
    MSSecurity* s = ms_find_security(dir, "AAA");
    const auto ten = mstest::bars(10, kJan3_2005, kDay);

    EXPECT_EQ(ms_write_bars(dir, s, ten.data(), 0), 0);
    // A write of no bars succeeds and leaves only the header, one 24-byte record.
    EXPECT_EQ(msref::read_file(folder / "F1.DAT").size(), 24u);

    ASSERT_EQ(ms_write_bars(dir, s, ten.data(), 10), 10);
    EXPECT_EQ(s->bar_count, 10);
    EXPECT_EQ(ms_tm_to_time(s->first_time), ten[0].time);
    EXPECT_EQ(ms_tm_to_time(s->last_time), ten[9].time);
    EXPECT_EQ(msref::u16(msref::read_file(folder / "F1.DAT"), 2), 11u);

    // Cuts: after the last bar nothing changes; at the third of five, three remain;
    // before the first, none remain and both times become the cut time.
    EXPECT_EQ(ms_cut_bars(dir, s, ten[9].time + 1), 0);
    EXPECT_EQ(ms_cut_bars(dir, s, ten[9].time), 0);
    // The cut answers 0 both when nothing had to go and when nothing is left, so only the bar
    // count tells the two apart: 10 here, 0 after the cut before the first bar.
    EXPECT_EQ(s->bar_count, 10);
    EXPECT_EQ(ms_cut_bars(dir, s, ten[5].time), 6);  // the bar at the cut time stays
    std::vector<MSBar> back;
    ASSERT_EQ(ms_read_bars(dir, s, back), 6);
    EXPECT_EQ(ms_cut_bars(dir, s, ten[2].time), 3);
    EXPECT_EQ(ms_tm_to_time(s->last_time), ten[2].time);
    ASSERT_EQ(ms_read_bars(dir, s, back), 3);
    // The last bar is compared in full, because a right count and last time alone would not show
    // that the kept records are intact.
    EXPECT_TRUE(mstest::same_bar(back[2], ten[2]));
    const int32_t before = ten[0].time - kDay;
    EXPECT_EQ(ms_cut_bars(dir, s, before), 0);
    EXPECT_EQ(s->bar_count, 0);
    EXPECT_EQ(ms_tm_to_time(s->first_time), before);
    EXPECT_EQ(ms_tm_to_time(s->last_time), before);
    // The cut shortens the file itself, down to its header; it does not merely lower the count.
    EXPECT_EQ(msref::read_file(folder / "F1.DAT").size(), 24u);

    // 61000 bars, then 1000 more: compaction keeps the newest 48152 first, so that the
    // file holds 49152 afterwards, oldest first.
    MSSecurity* intraday = ms_find_security(dir, "BBB");
    const auto many = mstest::bars(62000, kJan3_2005, 60);
    ASSERT_EQ(ms_write_bars(dir, intraday, many.data(), 49000), 49000);
    ASSERT_EQ(ms_write_bars(dir, intraday, many.data() + 49000, 12000), 12000);
    // 61000 bars stay uncompacted. The next 1000 would make 62000, more than the 0xF000 (61440)
    // that the test of long arrays accepts in a file.
    EXPECT_EQ(intraday->bar_count, 61000);
    ASSERT_EQ(ms_write_bars(dir, intraday, many.data() + 61000, 1000), 1000);
    EXPECT_EQ(intraday->bar_count, 49152);
    // 62000 - 49152 = 12848 is the index of the oldest bar kept. The security's first time has to
    // move to it when older bars are dropped.
    EXPECT_EQ(ms_tm_to_time(intraday->first_time), many[62000 - 49152].time);
    auto stored = msref::data_file_bars(msref::read_file(folder / "F2.DAT"), 0xBF);
    ASSERT_EQ(stored.size(), 49152u);
    EXPECT_EQ(stored.front().time, many[62000 - 49152].time);
    EXPECT_EQ(stored.back().time, many[61999].time);
    // Steps of exactly one minute show that no bar is lost, doubled or out of order where the kept
    // bars meet the appended ones.
    for (std::size_t i = 1; i < stored.size(); ++i) ASSERT_EQ(stored[i].time - stored[i - 1].time, 60) << i;
    ms_close_directory(dir);
}

TEST_F(MsDirectory, DatesAreRightWhateverTheOrderOfTheBars) {
    // Bars of one day share their date's conversion, so the days change here in every way:
    // back and forth, across months, years and a leap day, and times before 1970, which
    // are stored as its first second.
    MSDirectory* dir = create_and_open({mstest::security("DAILY", false), mstest::security("INTRA", true)});
    ASSERT_NE(dir, nullptr);
    // Both are midnights in UTC, so adding whole days and hours lands on known dates: one day
    // after the second is 29 February 2000 and two days after it is 1 March.
    const int32_t dec31_1999 = 946598400, feb28_2000 = 951696000;
    const std::vector<int32_t> times = {
        kJan3_2005 + 9 * 3600,  kJan3_2005 + 10 * 3600,  kJan3_2005 + kDay + 9 * 3600,   // the next day
        kJan3_2005 + 11 * 3600,                                                          // back to the first
        kJan3_2005 + kDay - 60, kJan3_2005 + kDay,       kJan3_2005 - 60,                // midnight both ways
        dec31_1999 + 23 * 3600 + 59 * 60, dec31_1999 + kDay, dec31_1999 + kDay - 60,     // the year's end
        feb28_2000 + kDay + 600, feb28_2000 + 2 * kDay, feb28_2000 + 600,                // 29 February
        kJan3_2005 - 28 * kDay, -kDay, -1, 0, 3600, kJan3_2005 + 9 * 3600,               // 1970 and before
    };
    std::vector<MSBar> bars(times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        bars[i].time = times[i];
        // The close holds the bar's index and so ties each bar read back to its place. The other
        // fields stay zero, because the vector value-initializes its elements.
        bars[i].close = double(i);
    }
    struct Expect {
        const char* symbol;
        const char* file;
        int mask;
        bool with_time;
    };
    for (const Expect& e : {Expect{"DAILY", "F1.DAT", MS_MASK_DAILY, false}, Expect{"INTRA", "F2.DAT", MS_MASK_INTRADAY, true}}) {
        SCOPED_TRACE(e.symbol);
        MSSecurity* s = ms_find_security(dir, e.symbol);
        // The times run back and forth, yet all the bars must be taken in the order given, neither
        // sorted nor refused.
        ASSERT_EQ(ms_write_bars(dir, s, bars.data(), int(bars.size())), int(bars.size()));
        const auto stored = msref::data_file_bars(msref::read_file(folder / e.file), e.mask);
        // Three times too long on purpose: the read must shrink the array to the bars it found,
        // and none of the old elements may remain.
        std::vector<MSBar> back(3 * bars.size());  // a longer array in use before
        ASSERT_EQ(ms_read_bars(dir, s, back), int(bars.size()));
        ASSERT_EQ(stored.size(), bars.size());
        ASSERT_EQ(back.size(), bars.size());
        for (std::size_t i = 0; i < bars.size(); ++i) {
            // Clamping comes before the time of day is removed. The bar at -kDay is an exact
            // multiple of a day, so the remainder alone would leave it at -86400 instead of 0.
            const int32_t stored_time = std::max(times[i], 0);
            // A daily record has no time field, so 10:00 on 3 January comes back as midnight of
            // that day, while the intraday record keeps the hour.
            const int32_t expected = e.with_time ? stored_time : stored_time - stored_time % kDay;
            EXPECT_EQ(stored[i].time, expected) << i;
            EXPECT_EQ(back[i].time, expected) << i;
            EXPECT_EQ(back[i].close, double(i)) << i;
            EXPECT_EQ(back[i].open, 0.0) << i;
        }
    }
    ms_close_directory(dir);
}

TEST_F(MsDirectory, ArraysBeyondOneHeaderAreWrittenWhole) {
    MSDirectory* dir = create_and_open({mstest::security("AAA", true)});
    ASSERT_NE(dir, nullptr);
    MSSecurity* s = ms_find_security(dir, "AAA");
    struct Case {
        int n;
        // Zero means that no exact count is demanded; the limits and the newest bars are still
        // checked.
        int stored;  // bars in the file after the write
    };
    // 50000 fit one file; 120000 roll through compaction and leave the newest ones.
    for (const Case& c : {Case{50000, 50000}, Case{120000, 0}}) {
        // Without this the second case would append to the 50000 bars of the first. The cut
        // answers 0 on the first pass too, when there is nothing to remove.
        ASSERT_EQ(ms_cut_bars(dir, s, kJan3_2005 - kDay), 0);  // empties the security
        const auto bars = mstest::bars(c.n, kJan3_2005, 60);
        // The result counts the bars taken, not those still stored: 120000 is answered although at
        // most 61440 of them are in the file afterwards.
        ASSERT_EQ(ms_write_bars(dir, s, bars.data(), c.n), c.n) << c.n;
        auto stored = msref::data_file_bars(msref::read_file(folder / "F1.DAT"), 0xBF);
        if (c.stored) {
            EXPECT_EQ(int(stored.size()), c.stored);
        }
        // Fatal, because front() and back() of an empty vector are undefined.
        ASSERT_FALSE(stored.empty());
        EXPECT_LE(stored.size(), 0xF000u);
        EXPECT_EQ(stored.back().time, bars.back().time) << c.n;  // the newest bar is never lost
        // Together with the check of the newest bar this shows that the stored bars reach back by
        // their own number from the end of the array. With 50000 stored of 50000, the index is 0.
        EXPECT_EQ(stored.front().time, bars[std::size_t(c.n) - stored.size()].time);
        EXPECT_EQ(ms_tm_to_time(s->last_time), bars.back().time);
        EXPECT_EQ(s->bar_count, int(stored.size()));
    }
    ms_close_directory(dir);
}

TEST_F(MsDirectory, RefusesWhatTheMastersCannotHold) {
    // A symbol longer than the masters hold is refused, at creation and at add.
    MSSecurity long_symbol = mstest::security("FIFTEENCHARS15", false);
    // Fifteen characters and a terminator take 16 bytes of the symbol array, one character more
    // than the masters can hold.
    std::strcpy(long_symbol.symbol, "FIFTEENCHARS15X");
    EXPECT_EQ(ms_create_directory(folder.text(), 800, 1, &long_symbol), 0);
    EXPECT_NE(ms_last_error().find("FIFTEENCHARS15X"), std::string::npos);
    // The refusal must come before any file is made, so that a failed creation leaves no
    // half-built folder.
    EXPECT_FALSE(folder.has("MASTER"));

    std::vector<MSSecurity> list;
    // These take the file numbers 1 to 254 and leave room for just one more security.
    for (int i = 0; i < 254; ++i) list.push_back(mstest::security("S" + std::to_string(i), false));
    MSDirectory* dir = create_and_open(list);
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(ms_add_security(dir, &long_symbol), 0);
    EXPECT_NE(ms_last_error().find("14"), std::string::npos);

    MSSecurity bad_mask = mstest::security("ODD", false);
    // Any of the low four bits brings date, close and volume with it, as record_by_fields below
    // spells out. With the high that 0x08 itself asks for this makes four fields, so the bit count
    // would give a wrong record length.
    bad_mask.field_mask = 0x08;  // one bit, yet four fields
    EXPECT_EQ(ms_add_security(dir, &bad_mask), 0);
    EXPECT_FALSE(ms_last_error().empty());

    MSSecurity next = mstest::security("LAST", false);
    ASSERT_EQ(ms_add_security(dir, &next), 1) << ms_last_error();
    // 255 is the last number that fits the single byte in which MASTER keeps it.
    EXPECT_EQ(ms_find_security(dir, "LAST")->file_number, 255);
    // The list of securities is compared as bytes around the refused call, because an add that
    // fails must not have written part of a record.
    const auto before = msref::read_file(folder / "~MSFL.SEC");
    MSSecurity one_more = mstest::security("ONEMORE", false);
    EXPECT_EQ(ms_add_security(dir, &one_more), 0);
    EXPECT_NE(ms_last_error().find("255"), std::string::npos);
    EXPECT_EQ(msref::read_file(folder / "~MSFL.SEC"), before);
    EXPECT_FALSE(folder.has("F256.MWD"));
    EXPECT_EQ(ms_add_security(dir, &next), 0);  // exists already
    ms_close_directory(dir);

    std::vector<MSSecurity> too_many(256, mstest::security("X", false));
    // A separate path, so that this attempt with one security too many does not touch the folder
    // filled above.
    EXPECT_EQ(ms_create_directory((folder / "none").string(), 800, 256, too_many.data()), 0);
}

TEST_F(MsDirectory, DamagedFilesAreReadWithinTheirSize) {
    MSDirectory* dir = create_and_open({mstest::security("AAA", false), mstest::security("BBB", false)});
    ASSERT_NE(dir, nullptr);
    const auto bars = mstest::bars(20, kJan3_2005, kDay);
    ASSERT_EQ(ms_write_bars(dir, ms_find_security(dir, "AAA"), bars.data(), 20), 20);
    ms_close_directory(dir);

    // The header counts 60000 records, the file holds 20 bars.
    Bytes file = msref::read_file(folder / "F1.DAT");
    // The count is stored low byte first: 0x60 and 0xEA make 0xEA60, which is 60000.
    file[2] = 0x60;
    file[3] = 0xEA;
    msref::write_file(folder / "F1.DAT", file);
    // EMASTER claims 200 securities and holds 2; the second has a field count that its
    // mask does not give.
    Bytes emaster = msref::read_file(folder / "EMASTER");
    Bytes master = msref::read_file(folder / "MASTER");
    emaster[0] = 200;
    master[0] = 200;
    // Byte 6 of the second security's record is its field count. Its mask 0x3F gives six, so seven
    // makes the record contradict itself.
    emaster[2 * 192 + 6] = 7;
    msref::write_file(folder / "EMASTER", emaster);
    msref::write_file(folder / "MASTER", master);

    dir = ms_open_directory(folder.text(), 800, "Dorv", "tester");
    ASSERT_NE(dir, nullptr) << ms_last_error();
    // The number of securities is bounded by the records the file really has, not by the 200 it
    // claims.
    ASSERT_EQ(dir->securities.size(), 2u);
    std::vector<MSBar> back;
    EXPECT_EQ(ms_read_bars(dir, ms_find_security(dir, "AAA"), back), 20);
    MSSecurity* odd = ms_find_security(dir, "BBB");
    // The contradictory security is still listed; only reading and writing its bars are refused.
    ASSERT_NE(odd, nullptr);
    // Filled beforehand, so that the check for emptiness shows the refused read clearing the
    // array.
    back.assign(3, MSBar{});
    EXPECT_EQ(ms_read_bars(dir, odd, back), 0);
    EXPECT_TRUE(back.empty());
    // Refusal shows as -1 for a write but as 0 for a read, where an empty file answers the same;
    // the error text tells those apart.
    EXPECT_EQ(ms_write_bars(dir, odd, bars.data(), 20), -1);
    EXPECT_NE(ms_last_error().find("BBB"), std::string::npos);
    ms_close_directory(dir);
    // The refused security is kept in the masters as it was.
    EXPECT_EQ(msref::read_file(folder / "EMASTER")[2 * 192 + 6], 7);
}

TEST_F(MsDirectory, DataFilesOfEveryLengthReadWithinWhatTheyHold) {
    // A daily record is 24 bytes; 3000 bars take more than one 64 KiB read buffer, whose
    // first fill holds the header and 2729 bars.
    constexpr std::size_t kRecord = 24, kFirstBuffer = 2730 * kRecord;
    MSDirectory* dir = create_and_open({mstest::security("AAA", false)});
    ASSERT_NE(dir, nullptr);
    const auto bars = mstest::bars(3000, kJan3_2005, kDay);
    ASSERT_EQ(ms_write_bars(dir, ms_find_security(dir, "AAA"), bars.data(), 3000), 3000);
    ms_close_directory(dir);
    const Bytes whole = msref::read_file(folder / "F1.DAT");
    // 3001 records of 24 bytes are 72024 bytes, so the last 271 lie beyond the first buffer.
    ASSERT_EQ(whole.size(), 3001 * kRecord);

    struct Case {
        const char* what;
        std::size_t length;
        unsigned header;  // records the header counts, itself included
        int bars;         // -1: the read fails
    };
    // Once the four header bytes are there, the expected number is the smaller of two: the records
    // counted less one, and the whole records present less one. With 2800 * 24 + 5 bytes the five
    // spare bytes are ignored and 2799 bars remain. The first buffer ends at 2730 * 24 = 65520
    // because one more record would pass 65536.
    const Case cases[] = {
        {"empty", 0, 3001, -1},
        {"cut inside the header", 3, 3001, -1},
        {"the header's count only", 4, 3001, 0},
        {"cut inside the first record", kRecord + 10, 3001, 0},
        {"shorter than one buffer", 101 * kRecord, 3001, 100},
        {"shorter than one buffer, cut in a record", 101 * kRecord + 7, 3001, 100},
        {"ends with the first buffer", kFirstBuffer, 3001, 2729},
        {"cut inside the second buffer", 2800 * kRecord + 5, 3001, 2799},
        {"whole", whole.size(), 3001, 3000},
        {"counts fewer than it holds", whole.size(), 51, 50},
        {"counts fewer than the first buffer holds past it", whole.size(), 2900, 2899},
        {"counts more than it holds", whole.size(), 0xFFFF, 3000},
        {"counts nothing", whole.size(), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file(whole.begin(), whole.begin() + std::ptrdiff_t(c.length));
        // Files of 0 and 3 bytes have no complete count to replace, and indexing byte 3 in them
        // would run past the end.
        if (file.size() >= 4) {
            file[2] = uint8_t(c.header & 0xFF);
            file[3] = uint8_t(c.header >> 8);
        }
        msref::write_file(folder / "F1.DAT", file);
        dir = ms_open_directory(folder.text(), 800, "Dorv", "tester");
        ASSERT_NE(dir, nullptr) << ms_last_error();
        std::vector<MSBar> back(5);
        const int got = ms_read_bars(dir, ms_find_security(dir, "AAA"), back);
        // The table's -1 is only a mark. A failed read answers 0, just like a file without bars,
        // so the error text is what separates the two.
        if (c.bars < 0) {
            EXPECT_EQ(got, 0);
            EXPECT_NE(ms_last_error().find("F1.DAT"), std::string::npos) << ms_last_error();
        } else {
            EXPECT_EQ(got, c.bars);
            // A successful read must leave no error text, not even one from a failed case earlier
            // in the loop.
            EXPECT_EQ(ms_last_error(), "");
        }
        ASSERT_EQ(back.size(), std::size_t(std::max(c.bars, 0)));
        for (std::size_t i = 0; i < back.size(); ++i) ASSERT_TRUE(mstest::same_bar(back[i], bars[i])) << i;
        ms_close_directory(dir);
        // The file stays as it was even when its count is wrong: neither opening, reading nor
        // closing may correct it.
        EXPECT_EQ(msref::read_file(folder / "F1.DAT"), file);  // reading changes nothing
    }
}

// The words of one record as the per-field conversions give them, in the file order of
// the mask's fields (date, time, open, high, low, close, volume, open interest).
Bytes record_by_fields(int mask, const MSBar& bar) {
    // Date, close and volume come together as soon as one of the low four bits is set. A mask such
    // as 0x10 has none of them, so its record is the low alone, four bytes.
    const bool dated = mask & 0x0F;
    const int32_t time = std::max(bar.time, 0);
    std::vector<uint32_t> words;
    if (dated) words.push_back(ms_time_mbf_date(time));
    if (mask & 0x80) words.push_back(ms_time_mbf_time(time));
    // The tests follow the order in the file, not the order of the bits: open (0x20), high (0x08),
    // low (0x10). Sorting them by bit value would give wrong records.
    if (mask & 0x20) words.push_back(ms_ieee_to_mbf(float(bar.open)));
    if (mask & 0x08) words.push_back(ms_ieee_to_mbf(float(bar.high)));
    if (mask & 0x10) words.push_back(ms_ieee_to_mbf(float(bar.low)));
    if (dated) words.push_back(ms_ieee_to_mbf(float(bar.close)));
    // Volume loses its fraction before it is narrowed to float: 0.1 becomes 0, and 2147483647.75
    // becomes 2147483647, which as a float is 2147483648.
    if (dated) words.push_back(ms_ieee_to_mbf(float(std::trunc(bar.volume))));
    if (mask & 0x40) words.push_back(ms_ieee_to_mbf(float(bar.open_interest)));
    Bytes record;
    // The bytes are taken out by shifting, low byte first, so the expected record does not depend
    // on the byte order of the machine.
    for (uint32_t w : words)
        for (int k = 0; k < 4; ++k) record.push_back(uint8_t(w >> (8 * k)));
    return record;
}

TEST_F(MsDirectory, WholeFilesAgreeWithTheConversionsOfEachField) {
    // The loops convert several fields and bars at a time, through buffers of whole
    // records: every record of each layout, across the buffers' edges and an odd count,
    // must hold what the conversions of its fields give, and read back as they give it.
    const int masks[] = {MS_MASK_DAILY, MS_MASK_INTRADAY, 0xFF, 0x7F, 0x1F, 0x8F, 0x07, 0x10};
    // Among them IEEE's smallest and largest exponents (a denormal, 1.5e-38, 3e38, infinity).
    const double awkward[] = {0.1,  -0.0,        16777217.0, -1.5,          1e-40,         3.5e38, -1e300, 1.5e-38,
                              -0.25, std::nan(""), 2.75,      2147483647.75, -2147483648.5, -7.25e9, -3e38};
    // The times mix the clock with the edges: seconds inside a minute, a day before 1970, the last
    // second of a day, and the first second of 1970.
    const int32_t times[] = {kJan3_2005 + 9 * 3600 + 17, -kDay, kJan3_2005 + kDay - 1, 0, kJan3_2005 + 3 * 3600};
    std::vector<MSSecurity> list;
    for (int mask : masks) {
        MSSecurity s = mstest::security("M" + std::to_string(mask), mask & 0x80);
        // Replaces the mask the helper chose from the intraday flag, so that layouts other than
        // the two usual ones get a file as well.
        s.field_mask = mask;
        list.push_back(s);
    }
    MSDirectory* dir = create_and_open(list);
    ASSERT_NE(dir, nullptr);
    // More records than one 64 KiB buffer holds of the shortest record, an odd number.
    auto bars = mstest::bars(17001, kJan3_2005, 60);
    // Seven shares no factor with the 15 awkward values or the 5 times, so stepping by it brings
    // every one of them into use. Each field starts one value further on, which keeps the fields
    // of a bar different from one another.
    for (std::size_t i = 0; i < bars.size(); i += 7) {
        MSBar& b = bars[i];
        b.time = times[i % std::size(times)];
        b.open = awkward[i % std::size(awkward)];
        b.high = awkward[(i + 1) % std::size(awkward)];
        b.low = awkward[(i + 2) % std::size(awkward)];
        b.close = awkward[(i + 3) % std::size(awkward)];
        b.volume = awkward[(i + 4) % std::size(awkward)];
        b.open_interest = awkward[(i + 5) % std::size(awkward)];
    }
    for (std::size_t k = 0; k < std::size(masks); ++k) {
        const int mask = masks[k];
        SCOPED_TRACE(mask);
        MSSecurity* s = ms_find_security(dir, list[k].symbol);
        ASSERT_NE(s, nullptr);
        // The second write starts inside a buffer's worth of records.
        ASSERT_EQ(ms_write_bars(dir, s, bars.data(), 2339), 2339);
        ASSERT_EQ(ms_write_bars(dir, s, bars.data() + 2339, int(bars.size()) - 2339), int(bars.size()) - 2339);
        // Data files are numbered in the order in which the securities were listed at creation,
        // starting at 1.
        const Bytes file = msref::read_file(folder / ("F" + std::to_string(k + 1) + ".DAT"));
        // Taken from the model record and not from the library's layout, so a wrong length in the
        // library would show. It runs from 4 bytes for 0x10 to 32 for 0xFF.
        const std::size_t reclen = record_by_fields(mask, bars[0]).size();
        ASSERT_EQ(file.size(), (bars.size() + 1) * reclen);
        EXPECT_EQ(msref::u16(file, 2), bars.size() + 1);
        for (std::size_t i = 0; i < bars.size(); ++i)
            ASSERT_EQ(Bytes(file.begin() + std::ptrdiff_t((i + 1) * reclen), file.begin() + std::ptrdiff_t((i + 2) * reclen)),
                      record_by_fields(mask, bars[i]))
                << i;

        std::vector<MSBar> back(3);
        ASSERT_EQ(ms_read_bars(dir, s, back), int(bars.size()));
        const MSRecordLayout layout = ms_record_layout(mask);
        // A field the layout lacks has a negative offset and counts as a zero word. The read must
        // then give what the conversion of zero gives, not a value left in the array.
        auto word = [&](std::size_t i, MSField field) {
            return layout.offset[field] < 0 ? 0u : msref::u32(file, (i + 1) * reclen + std::size_t(layout.offset[field]));
        };
        auto value = [&](std::size_t i, MSField field) { return double(ms_mbf_to_ieee(word(i, field))); };
        for (std::size_t i = 0; i < bars.size(); ++i) {
            const MSBar& b = back[i];
            // Expectations come from the words in the file, since many awkward values do not
            // survive storage: 16777217 rounds to 16777216 as a float. MBF has no NaN, so
            // comparing with equality works for every stored word.
            ASSERT_EQ(b.time, ms_mbf_to_time(word(i, MS_DATE), word(i, MS_TIME))) << i;
            ASSERT_EQ(b.open, value(i, MS_OPEN)) << i;
            ASSERT_EQ(b.high, value(i, MS_HIGH)) << i;
            ASSERT_EQ(b.low, value(i, MS_LOW)) << i;
            ASSERT_EQ(b.close, value(i, MS_CLOSE)) << i;
            ASSERT_EQ(b.volume, value(i, MS_VOLUME)) << i;
            ASSERT_EQ(b.open_interest, value(i, MS_OPEN_INTEREST)) << i;
        }
    }
    ms_close_directory(dir);
}

TEST_F(MsDirectory, EveryKindOfStoredWordReadsAsItsOwnConversionGivesIt) {
    // Words another program or a damaged file may hold in the value fields: MBF exponents
    // 0 and 1 (no single, read as zero), 2 (IEEE's denormals), 0x80 and 0xFF, each sign,
    // the fractions' extremes.
    const uint32_t words[] = {0x00000000u, 0x00800000u, 0x00FFFFFFu, 0x01000000u, 0x017FFFFFu, 0x01800000u,
                              0x02000000u, 0x02800000u, 0x027FFFFFu, 0x02FFFFFFu, 0x03000001u, 0x80000000u,
                              0x80800000u, 0x81000000u, 0x7F123456u, 0xFE7FFFFFu, 0xFF7FFFFFu, 0xFFFFFFFFu,
                              0xFF800000u};
    MSSecurity all = mstest::security("ALL", true);
    all.field_mask = 0xFF;  // every field: date, time, open, high, low, close, volume, open interest
    MSDirectory* dir = create_and_open({all});
    ASSERT_NE(dir, nullptr);
    MSSecurity* s = ms_find_security(dir, "ALL");
    // One bar for each word in the table. As the words shift by one from field to field, every
    // word passes through every value field.
    const auto bars = mstest::bars(int(std::size(words)), kJan3_2005, 60);  // an odd count
    ASSERT_EQ(ms_write_bars(dir, s, bars.data(), int(bars.size())), int(bars.size()));
    // Words 0 and 1 are date and time; they keep what the library wrote, and only the six values
    // after them are replaced.
    constexpr std::size_t kRecord = 32, kFirstValue = 2;
    Bytes file = msref::read_file(folder / "F1.DAT");
    ASSERT_EQ(file.size(), (bars.size() + 1) * kRecord);
    auto stored = [&](std::size_t bar, std::size_t field) { return words[(bar + field) % std::size(words)]; };
    // Word f of bar i starts at (i + 1) * 32 + 4 * f. The first bar's open is therefore at byte 40
    // and gets words[2], 0x00FFFFFF.
    for (std::size_t i = 0; i < bars.size(); ++i)
        for (std::size_t f = kFirstValue; f < 8; ++f)
            for (std::size_t k = 0; k < 4; ++k) file[(i + 1) * kRecord + 4 * f + k] = uint8_t(stored(i, f) >> (8 * k));
    msref::write_file(folder / "F1.DAT", file);
    std::vector<MSBar> back;
    // The folder has stayed open since the file was changed, so the read has to go to the file and
    // not to bars remembered from the write.
    ASSERT_EQ(ms_read_bars(dir, s, back), int(bars.size()));
    // Compared as bits because 0.0 == -0.0 holds, and a zero with the wrong sign would otherwise
    // pass.
    auto bits = [](double value) { return std::bit_cast<uint64_t>(value); };
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const double values[] = {back[i].open,  back[i].high,   back[i].low,
                                 back[i].close, back[i].volume, back[i].open_interest};
        for (std::size_t f = kFirstValue; f < 8; ++f)
            EXPECT_EQ(bits(values[f - kFirstValue]), bits(double(ms_mbf_to_ieee(stored(i, f)))))
                << "bar " << i << " word " << std::hex << stored(i, f);
    }
    ms_close_directory(dir);
}

TEST_F(MsDirectory, TimeFieldsReadAsTheCalendarGivesThem) {
    MSDirectory* dir = create_and_open({mstest::security("INTRA", true)});
    ASSERT_NE(dir, nullptr);
    MSSecurity* s = ms_find_security(dir, "INTRA");
    // One-minute bars over three days: more different times than a day has minutes.
    const auto bars = mstest::bars(3 * 1440, kJan3_2005, 60);
    ASSERT_EQ(ms_write_bars(dir, s, bars.data(), int(bars.size())), int(bars.size()));
    std::vector<MSBar> back;
    ASSERT_EQ(ms_read_bars(dir, s, back), int(bars.size()));
    for (std::size_t i = 0; i < bars.size(); ++i) ASSERT_EQ(back[i].time, bars[i].time) << i;

    // Damaged time fields (intraday record: date, time, ...) of the first bars: millions of
    // hours, negative ones, and hours past what an int holds.
    constexpr std::size_t kRecord = 28;
    // A time is hours * 10000 + minutes * 100 + seconds. So 1e12 means 100 million hours, which an
    // int can hold, and 2.5e13 means 2.5 billion, which it cannot. 235959 is an ordinary time
    // among them.
    const float damaged[] = {1e12f, -1e12f, 2.5e13f, -2.5e13f, 9e15f, 1e20f, 235959.0f, -93000.0f};
    Bytes file = msref::read_file(folder / "F1.DAT");
    for (std::size_t i = 0; i < std::size(damaged); ++i) {
        const uint32_t word = ms_ieee_to_mbf(damaged[i]);
        // The time is the second word of the record, hence the added 4; the date before it stays
        // valid.
        for (std::size_t k = 0; k < 4; ++k) file[(i + 1) * kRecord + 4 + k] = uint8_t(word >> (8 * k));
    }
    msref::write_file(folder / "F1.DAT", file);
    ASSERT_EQ(ms_read_bars(dir, s, back), int(bars.size()));
    for (std::size_t i = 0; i < std::size(damaged); ++i) {
        const std::size_t at = (i + 1) * kRecord;
        // The value itself is not fixed here. What counts is that reading a whole file agrees with
        // the single conversion of the same two words, however odd they are.
        EXPECT_EQ(back[i].time, ms_mbf_to_time(msref::u32(file, at), msref::u32(file, at + 4))) << damaged[i];
    }
    // The first undamaged bar must still have its own time, so nothing worked out for the damaged
    // ones may carry over to it.
    EXPECT_EQ(back[std::size(damaged)].time, bars[std::size(damaged)].time);
    ms_close_directory(dir);
}

TEST_F(MsDirectory, AFailedReadAnswersNoBars) {
    MSDirectory* dir = create_and_open({mstest::security("AAA", false)});
    ASSERT_NE(dir, nullptr);
    MSSecurity* s = ms_find_security(dir, "AAA");
    const auto bars = mstest::bars(5, kJan3_2005, kDay);
    ASSERT_EQ(ms_write_bars(dir, s, bars.data(), 5), 5);
    // A data file that cannot be opened: a folder stands in its place.
    std::filesystem::remove(folder / "F1.DAT");
    // A folder of that name keeps the file from being opened or simply created anew, so the read
    // and the write both have to fail.
    std::filesystem::create_directory(folder / "F1.DAT");
    std::vector<MSBar> back(2);
    EXPECT_EQ(ms_read_bars(dir, s, back), 0);
    EXPECT_TRUE(back.empty());
    EXPECT_EQ(ms_last_error(), "Error opening F1.DAT");
    // The same cause gives -1 here and 0 from the read above; callers have to check the two calls
    // differently.
    EXPECT_EQ(ms_write_bars(dir, s, bars.data(), 5), -1);
    EXPECT_EQ(ms_last_error(), "Error opening F1.DAT");
    EXPECT_EQ(ms_security_locked(dir, s), 0);  // the locks of the failed calls are gone
    ms_close_directory(dir);
}

TEST_F(MsDirectory, OpenNeedsBothMasters) {
    EXPECT_EQ(ms_open_directory(folder.text(), 800, "Dorv", "tester"), nullptr);
    MSSecurity one = mstest::security("AAA", false);
    ASSERT_EQ(ms_create_directory(folder.text(), 800, 1, &one), 1);
    // With MASTER left in place, the refusal can only come from the missing EMASTER.
    std::filesystem::remove(folder / "EMASTER");
    EXPECT_EQ(ms_open_directory(folder.text(), 800, "Dorv", "tester"), nullptr);
    // A failed open must leave no lock file behind, or the folder would look as if it were in use.
    EXPECT_FALSE(folder.has("~MSFL.USR"));
}

#ifndef _WIN32
// Left out on Windows, whose file systems normally ignore case already; elsewhere the library has
// to find a file whatever the case of its name.
TEST_F(MsDirectory, FileNamesBehaveAsOnWindows) {
    MSSecurity one = mstest::security("AAA", false);
    // The trailing slash must be accepted as part of the same folder; the open below goes without
    // it.
    ASSERT_EQ(ms_create_directory(folder.text() + "/", 800, 1, &one), 1);
    // Renamed to other cases, the files are still the folder's.
    std::filesystem::rename(folder / "MASTER", folder / "master");
    std::filesystem::rename(folder / "EMASTER", folder / "Emaster");
    std::filesystem::rename(folder / "F1.DAT", folder / "f1.dat");
    MSDirectory* dir = ms_open_directory(folder.text(), 800, "Dorv", "tester");
    ASSERT_NE(dir, nullptr) << ms_last_error();
    const auto bars = mstest::bars(3, kJan3_2005, kDay);
    ASSERT_EQ(ms_write_bars(dir, ms_find_security(dir, "AAA"), bars.data(), 3), 3);
    ms_close_directory(dir);
    EXPECT_FALSE(folder.has("MASTER."));
    // The write must go to the renamed file. Creating F1.DAT beside it would leave the folder with
    // two data files for one security.
    EXPECT_FALSE(folder.has("F1.DAT"));
    EXPECT_EQ(msref::data_file_bars(msref::read_file(folder / "f1.dat"), 0x3F).size(), 3u);
    EXPECT_EQ(msref::u16(msref::read_file(folder / "master"), 0), 1u);
}
#endif

}  // namespace

#ifndef _WIN32
// Names beyond ASCII: the masters hold so many bytes of the system's code page (UTF-8 in
// the native build), and a description too long is cut between characters.
TEST_F(MsDirectory, NamesBeyondAsciiAreCutBetweenCharacters) {
    std::string letters;
    // Thirty letters make 60 bytes, more than the description field has room for.
    for (int i = 0; i < 30; ++i) letters += "\xD0\x96";  // Ж, two bytes each
    MSSecurity s = mstest::security("\xD0\x93\xD0\x90\xD0\x97\xD0\x9F", false, letters);  // ГАЗП
    MSDirectory* dir = create_and_open({s});
    ASSERT_NE(dir, nullptr);
    ms_close_directory(dir);
    // Opened again so that the symbol and the description come from the masters and not from the
    // list passed at creation.
    dir = ms_open_directory(folder.text(), 800, "Dorv", "tester");
    ASSERT_NE(dir, nullptr) << ms_last_error();
    ASSERT_NE(ms_find_security(dir, "\xD0\x93\xD0\x90\xD0\x97\xD0\x9F"), nullptr);
    // 44 bytes are 22 whole letters. A 45th byte would be the first half of the next letter and
    // leave invalid UTF-8.
    EXPECT_EQ(std::string(ms_find_security(dir, "\xD0\x93\xD0\x90\xD0\x97\xD0\x9F")->description), letters.substr(0, 44));
    // Eight letters of two bytes are more than the 14 bytes a symbol may take.
    MSSecurity long_symbol = mstest::security(letters.substr(0, 16), false);
    // The limit counts bytes, not characters: eight letters take 16 bytes and are refused, while
    // the four-letter symbol above takes 8 and fits.
    EXPECT_EQ(ms_add_security(dir, &long_symbol), 0);
    ms_close_directory(dir);
}
#endif
