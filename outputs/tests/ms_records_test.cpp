// The record loops of each width against the conversions of each field, and against each
// other bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "../src/ms_records.h"
#include "outputs/metastock.h"

namespace {

using msrecords::Width;

// A mask for each layout a field mask can give.
std::vector<int> every_layout() {
    std::vector<int> masks;
    std::vector<MSRecordLayout> seen;
    for (int mask = 1; mask <= 0xFF; ++mask) {
        const MSRecordLayout layout = ms_record_layout(mask);
        bool known = false;
        for (const MSRecordLayout& other : seen)
            known = known || std::memcmp(other.offset, layout.offset, sizeof layout.offset) == 0;
        if (known) continue;
        seen.push_back(layout);
        masks.push_back(mask);
    }
    return masks;
}

std::vector<Width> widths() {
    std::vector<Width> all = {Width::Baseline};
    if (msrecords::wide_supported()) all.push_back(Width::Wide);
    return all;
}

uint64_t bits(double value) { return std::bit_cast<uint64_t>(value); }

// Words of the record's layout, each field as stored (absent ones read as 0).
struct Record {
    uint32_t words[8] = {};  // by MSField
};

// n records of the layout, laid out as in a data file.
std::vector<uint8_t> records_of(const MSRecordLayout& layout, const std::vector<Record>& records) {
    const std::size_t length = std::size_t(layout.count) * 4;
    std::vector<uint8_t> bytes(records.size() * length);
    for (std::size_t i = 0; i < records.size(); ++i)
        for (int f = 0; f < 8; ++f)
            if (layout.offset[f] >= 0)
                for (int k = 0; k < 4; ++k)
                    bytes[i * length + std::size_t(layout.offset[f] + k)] = uint8_t(records[i].words[f] >> (8 * k));
    return bytes;
}

// Checks each bar against the conversions of its record's fields.
void expect_conversions(const MSRecordLayout& layout, const std::vector<Record>& records,
                        const std::vector<MSBar>& bars) {
    auto word = [&](std::size_t i, MSField f) { return layout.offset[f] < 0 ? 0u : records[i].words[f]; };
    auto value = [&](std::size_t i, MSField f) { return bits(double(ms_mbf_to_ieee(word(i, f)))); };
    for (std::size_t i = 0; i < records.size(); ++i) {
        const MSBar& b = bars[i];
        ASSERT_EQ(b.time, ms_mbf_to_time(word(i, MS_DATE), word(i, MS_TIME))) << i;
        ASSERT_EQ(bits(b.open), value(i, MS_OPEN)) << i;
        ASSERT_EQ(bits(b.high), value(i, MS_HIGH)) << i;
        ASSERT_EQ(bits(b.low), value(i, MS_LOW)) << i;
        ASSERT_EQ(bits(b.close), value(i, MS_CLOSE)) << i;
        ASSERT_EQ(bits(b.volume), value(i, MS_VOLUME)) << i;
        ASSERT_EQ(bits(b.open_interest), value(i, MS_OPEN_INTEREST)) << i;
    }
}

// Decodes as a read does, the records at the end of the bars' own memory.
std::vector<MSBar> decode_in_place(const MSRecordLayout& layout, const std::vector<uint8_t>& bytes, std::size_t n,
                                   Width width) {
    std::vector<MSBar> bars(n);
    if (n == 0) return bars;
    uint8_t* at = reinterpret_cast<uint8_t*>(bars.data()) + n * sizeof(MSBar) - bytes.size();
    std::memcpy(at, bytes.data(), bytes.size());
    msrecords::decode(layout, at, n, bars.data(), width);
    return bars;
}

TEST(MsRecords, EveryLayoutAndWidthDecodesAsTheFieldConversions) {
    // Stored words another program or a damaged file may hold: MBF's zeros (exponents 0
    // and 1), IEEE's denormals (2), the extremes, each sign, and ordinary values.
    const uint32_t awkward[] = {0x00000000u, 0x00800000u, 0x00FFFFFFu, 0x01000000u, 0x017FFFFFu, 0x02000000u,
                                0x027FFFFFu, 0x02FFFFFFu, 0x03000001u, 0x80000000u, 0x81000000u, 0x7F123456u,
                                0xFE7FFFFFu, 0xFF7FFFFFu, 0xFFFFFFFFu, 0xFF800000u, ms_ieee_to_mbf(101.25f),
                                ms_ieee_to_mbf(-3.5f)};
    // Dates of days a bar may have, one before 1970, the limits of the calendar's range,
    // and damaged ones; time fields of days, with seconds, and damaged ones.
    const float dates[] = {1050103.0f, 1050104.0f, 691231.0f, 1380119.0f, 1380118.0f, 2991231.0f, -5.0f, 0.0f, 1e9f};
    const float times[] = {0.0f, 93000.0f, 93500.0f, 235900.0f, 235959.0f, 120016.0f, 262143.0f, 262144.0f,
                           16777215.0f, 16777216.0f, 1e12f, -93000.0f, 93000.5f, 0.25f};
    std::mt19937 random(7);
    std::vector<Record> records(4099);  // past several groups and odd
    for (std::size_t i = 0; i < records.size(); ++i) {
        Record& r = records[i];
        // Runs of one date, as a day's bars are, broken now and then.
        r.words[MS_DATE] = ms_ieee_to_mbf(dates[(i / 37 + (i % 11 == 0 ? 3 : 0)) % std::size(dates)]);
        r.words[MS_TIME] = ms_ieee_to_mbf(times[(i * 7 + i / 5) % std::size(times)]);
        for (int f = MS_OPEN; f <= MS_OPEN_INTEREST; ++f)
            r.words[f] = i % 3 == 0 ? awkward[(i + std::size_t(f)) % std::size(awkward)] : uint32_t(random());
    }
    for (int mask : every_layout()) {
        SCOPED_TRACE(mask);
        const MSRecordLayout layout = ms_record_layout(mask);
        const std::vector<uint8_t> bytes = records_of(layout, records);
        std::vector<MSBar> first;
        for (Width width : widths()) {
            SCOPED_TRACE(int(width));
            // Apart from the records, then over them as a read lays them out.
            std::vector<MSBar> bars(records.size());
            msrecords::decode(layout, bytes.data(), records.size(), bars.data(), width);
            expect_conversions(layout, records, bars);
            const std::vector<MSBar> in_place = decode_in_place(layout, bytes, records.size(), width);
            for (std::size_t i = 0; i < records.size(); ++i)
                ASSERT_EQ(std::memcmp(&in_place[i].open, &bars[i].open, sizeof(MSBar) - offsetof(MSBar, open)), 0) << i;
            if (!first.empty()) {
                for (std::size_t i = 0; i < records.size(); ++i) ASSERT_EQ(first[i].time, bars[i].time) << i;
            }
            first = bars;
        }
    }
}

TEST(MsRecords, TimesInAndAroundTheQuickRangeReadAsTheCalendarGivesThem) {
    // Each whole number below 2^18 as a time field (every time a day has, and more), a few
    // between, and fields at and past the edges of what the loops work out without the
    // calendar; all on one day, after its first bar, where the loops take their quick way.
    const MSRecordLayout layout = ms_record_layout(MS_MASK_INTRADAY);
    const uint32_t date = ms_ieee_to_mbf(1050103.0f);
    std::vector<Record> records;
    for (uint32_t t = 0; t < (1u << 18); ++t) {
        Record r;
        r.words[MS_DATE] = date;
        r.words[MS_TIME] = ms_ieee_to_mbf(float(t));
        records.push_back(r);
    }
    for (float between : {0.5f, 99.99f, 100.01f, 9999.5f, 235959.9f, 262143.5f, 16777215.0f, 16777216.0f, 16777218.0f,
                          3e7f, 1e12f, -0.5f, -1.0f, -93000.0f, -16777216.0f}) {
        Record r;
        r.words[MS_DATE] = date;
        r.words[MS_TIME] = ms_ieee_to_mbf(between);
        records.push_back(r);
    }
    const std::vector<uint8_t> bytes = records_of(layout, records);
    for (Width width : widths()) {
        SCOPED_TRACE(int(width));
        const std::vector<MSBar> bars = decode_in_place(layout, bytes, records.size(), width);
        for (std::size_t i = 0; i < records.size(); ++i)
            ASSERT_EQ(bars[i].time, ms_mbf_to_time(date, records[i].words[MS_TIME]))
                << ms_mbf_to_ieee(records[i].words[MS_TIME]);
    }
}

TEST(MsRecords, EveryLayoutAndWidthEncodesAsTheFieldConversions) {
    // Values a caller may hand over: IEEE's denormals and extremes, infinity, NaN, each
    // sign, volumes with fractions, past 2^31 and past a single's range; times before
    // 1970, with seconds, and at the end of the range.
    const double awkward[] = {0.1,   -0.0,         16777217.0, -1.5,          1e-40,       3.5e38,  -1e300, 1.5e-38,
                              -0.25, std::nan(""), 2.75,       2147483647.75, -2147483648.5, -7.25e9, -3e38, HUGE_VAL};
    const int32_t times[] = {1104710400 + 9 * 3600 + 17, -86400, 1104710400 + 86400 - 1, 0, INT32_MAX, 1104710400 + 3600};
    std::vector<MSBar> bars(1027);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        MSBar& b = bars[i];
        b.time = i % 5 == 0 ? times[i / 5 % std::size(times)] : 1104710400 + int32_t(i) * 300;
        double* values[] = {&b.open, &b.high, &b.low, &b.close, &b.volume, &b.open_interest};
        for (std::size_t f = 0; f < std::size(values); ++f)
            *values[f] = i % 3 == 0 ? awkward[(i + f) % std::size(awkward)] : 100 + double(i % 97) * 0.25 + double(f);
    }
    for (int mask : every_layout()) {
        SCOPED_TRACE(mask);
        const MSRecordLayout layout = ms_record_layout(mask);
        const std::size_t length = std::size_t(layout.count) * 4;
        // The words each field's conversion gives.
        std::vector<uint8_t> expected(bars.size() * length);
        for (std::size_t i = 0; i < bars.size(); ++i) {
            const MSBar& b = bars[i];
            const int32_t time = std::max(b.time, 0);
            const uint32_t words[8] = {ms_time_mbf_date(time),
                                       ms_time_mbf_time(time),
                                       ms_ieee_to_mbf(float(b.open)),
                                       ms_ieee_to_mbf(float(b.high)),
                                       ms_ieee_to_mbf(float(b.low)),
                                       ms_ieee_to_mbf(float(b.close)),
                                       ms_ieee_to_mbf(float(std::trunc(b.volume))),
                                       ms_ieee_to_mbf(float(b.open_interest))};
            for (int f = 0; f < 8; ++f)
                if (layout.offset[f] >= 0)
                    for (int k = 0; k < 4; ++k)
                        expected[i * length + std::size_t(layout.offset[f] + k)] = uint8_t(words[f] >> (8 * k));
        }
        for (Width width : widths()) {
            SCOPED_TRACE(int(width));
            // In two pieces, as a write goes buffer after buffer: the second starts in a
            // group of bars and in a day the first began.
            std::vector<uint8_t> got(bars.size() * length, 0xAB);
            msrecords::Encoder encoder(layout, width);
            encoder.encode(bars.data(), 513, got.data());
            encoder.encode(bars.data() + 513, bars.size() - 513, got.data() + 513 * length);
            for (std::size_t i = 0; i < bars.size(); ++i)
                ASSERT_EQ(std::memcmp(got.data() + i * length, expected.data() + i * length, length), 0) << i;
        }
    }
}

TEST(MsRecords, ShortRunsDecodeWhole) {
    // Fewer records than a group, and each count up to two groups and one.
    const MSRecordLayout layout = ms_record_layout(MS_MASK_INTRADAY);
    std::vector<Record> all(9);
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i].words[MS_DATE] = ms_ieee_to_mbf(1050103.0f + float(i / 4));
        all[i].words[MS_TIME] = ms_ieee_to_mbf(float(93000 + 500 * i));
        for (int f = MS_OPEN; f <= MS_VOLUME; ++f) all[i].words[f] = ms_ieee_to_mbf(float(10 * i + std::size_t(f)));
    }
    for (std::size_t n = 0; n <= all.size(); ++n)
        for (Width width : widths()) {
            SCOPED_TRACE(testing::Message() << n << " records, width " << int(width));
            const std::vector<Record> records(all.begin(), all.begin() + std::ptrdiff_t(n));
            expect_conversions(layout, records, decode_in_place(layout, records_of(layout, records), n, width));
        }
}

}  // namespace
