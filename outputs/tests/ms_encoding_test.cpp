/*
 * Checks the MetaStock encoding helpers: number formats, dates and times, record layouts, file
 * names and paths. Encoded words are split into bytes and decoded through msref, so a conversion
 * is compared with a second decoder as well as with its own inverse. Other expectations are
 * literal values, mostly held in case tables, and the tests share no state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ms_reference.h"
#include "outputs/metastock.h"

namespace {

// Shifting puts the lowest byte first whatever the host's byte order, so 0x81000000 becomes 00 00
// 00 81.
msref::Bytes bytes_of(uint32_t word) {
    return {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
}

TEST(MsEncoding, MbfMatchesTheArithmeticDefinitionAndRoundTrips) {
    const float values[] = {0.0f, 1.0f, -1.0f, 0.5f, 1234.5625f, -98765.4f, 1050304.0f, 1e-30f, 3.4e37f, 1.17549435e-38f};
    for (float v : values) {
        uint32_t mbf = ms_ieee_to_mbf(v);
        // Equality is exact, with no tolerance: the conversion must not lose a single mantissa
        // bit, even at 1.17549435e-38f, the smallest normal float.
        EXPECT_EQ(msref::mbf(bytes_of(mbf), 0), double(v)) << v;
        EXPECT_EQ(ms_mbf_to_ieee(mbf), v) << v;
    }
    // The exponent is the last byte and the sign is the top bit of the byte before it, so negating
    // 1.0 changes only 0x00 to 0x80.
    EXPECT_EQ(bytes_of(ms_ieee_to_mbf(1.0f)), (msref::Bytes{0x00, 0x00, 0x00, 0x81}));
    EXPECT_EQ(bytes_of(ms_ieee_to_mbf(-1.0f)), (msref::Bytes{0x00, 0x00, 0x80, 0x81}));
    EXPECT_EQ(ms_ieee_to_mbf(0.0f), 0u);
    // Outside input: words without an IEEE counterpart read as zero, never as NaN.
    for (uint32_t word : {0x00123456u, 0x01800000u, 0x0000FFFFu}) EXPECT_EQ(ms_mbf_to_ieee(word), 0.0f);
    EXPECT_FALSE(std::isnan(ms_mbf_to_ieee(0xFFFFFFFFu)));
    EXPECT_TRUE(std::isfinite(ms_mbf_to_ieee(ms_ieee_to_mbf(INFINITY))));
}

TEST(MsEncoding, DatesAndTimes) {
    // Months count from zero, so 2 is March. The integer date holds the full year, while the float
    // date holds year minus 1900: 105 * 10000 + 304 = 1050304.
    MSCalendarTime march{2005, 2, 4, 13, 45, 30};
    EXPECT_EQ(ms_tm_int_date(march), 20050304);
    EXPECT_EQ(ms_tm_float_date(march), 1050304.0f);
    EXPECT_EQ(ms_tm_float_date(MSCalendarTime{1970, 0, 1}), 700101.0f);
    EXPECT_EQ(ms_tm_int_time(march), 1345001);  // 30 s go into the seconds place as 30*60/1000 = 1
    EXPECT_EQ(ms_tm_float_time(march), 134501.0f);

    // Times before 1970 clamp to the epoch instead of wrapping.
    MSCalendarTime clamped = ms_time_to_tm(-5);
    EXPECT_EQ(ms_tm_to_time(clamped), 0);
    EXPECT_EQ(clamped.year, 1970);

    struct Case {
        int32_t time;
        int year, month, day, hour, minute;
    };
    // Every time is a whole minute, and the last is the final one that fits in int32_t.
    const Case cases[] = {{0, 1970, 0, 1, 0, 0},           {951782400, 2000, 1, 29, 0, 0},
                          {1109943900, 2005, 2, 4, 13, 45}, {1700000040, 2023, 10, 14, 22, 14},
                          {2147483580, 2038, 0, 19, 3, 13}};
    for (const Case& c : cases) {
        MSCalendarTime tm = ms_time_to_tm(c.time);
        EXPECT_EQ(tm.year, c.year);
        EXPECT_EQ(tm.month, c.month);
        EXPECT_EQ(tm.day, c.day);
        EXPECT_EQ(tm.hour, c.hour);
        EXPECT_EQ(tm.minute, c.minute);
        EXPECT_EQ(ms_tm_to_time(tm), c.time);
        // The stored forms, read back by the reference, name the same minute.
        msref::Bytes date = bytes_of(ms_time_mbf_date(c.time)), time = bytes_of(ms_time_mbf_time(c.time));
        long hhmm = long(msref::mbf(time, 0));
        // The float time is HHMMSS, so 134500 splits into 13 * 3600 + 45 * 60 seconds.
        EXPECT_EQ(msref::date_seconds(msref::mbf(date, 0)) + hhmm / 10000 * 3600 + hhmm / 100 % 100 * 60, c.time / 60 * 60);
        EXPECT_EQ(ms_mbf_to_time(ms_time_mbf_date(c.time), ms_time_mbf_time(c.time)), c.time / 60 * 60);
    }

    EXPECT_EQ(ms_int_time_seconds(ms_seconds_int_time(34200)), 34200);
    EXPECT_EQ(ms_float_time_seconds(ms_seconds_float_time(61200)), 61200);
    EXPECT_EQ(ms_seconds_float_time(-1), 0.0f);
    EXPECT_EQ(ms_seconds_int_time(-1), 0);
    // The integer time keeps three digits for the seconds place: 9 * 100000 + 30 * 1000 + 59 * 60
    // / 1000 = 930003.
    EXPECT_EQ(ms_seconds_int_time(9 * 3600 + 30 * 60 + 59), 930003);
    EXPECT_EQ(ms_mbf_time_seconds(ms_ieee_to_mbf(93000.0f)), 34200);
    MSCalendarTime from_int = ms_tm_from_int(20050304, 1345001);
    EXPECT_EQ(from_int.month, 2);
    EXPECT_EQ(from_int.second, 16);  // the seconds place read back as 1*1000/60
    MSCalendarTime from_float = ms_tm_from_float(1050304.0f, 134501.0f);
    EXPECT_EQ(from_float.year, 2005);
    EXPECT_EQ(from_float.hour, 13);
    EXPECT_EQ(from_float.second, 16);
}

TEST(MsEncoding, RecordLayoutFollowsTheFieldsPresent) {
    struct Case {
        int mask;
        int count;
        int date, time, open, high, low, close, volume, oi;
    };
    // Fields present are packed four bytes apart, and -1 marks an absent one. Any nonzero mask
    // here yields date, close and volume, so 0x08 gives four fields although one bit is set. Bit
    // 0x80 inserts the time after the date and shifts the rest.
    const Case cases[] = {
        {0x3F, 6, 0, -1, 4, 8, 12, 16, 20, -1},  {0xBF, 7, 0, 4, 8, 12, 16, 20, 24, -1},
        {0xFF, 8, 0, 4, 8, 12, 16, 20, 24, 28}, {0x07, 3, 0, -1, -1, -1, -1, 4, 8, -1},
        {0x08, 4, 0, -1, -1, 4, -1, 8, 12, -1},  {0x7F, 7, 0, -1, 4, 8, 12, 16, 20, 24},
        {0x00, 0, -1, -1, -1, -1, -1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        MSRecordLayout layout = ms_record_layout(c.mask);
        EXPECT_EQ(layout.count, c.count) << c.mask;
        const int expected[] = {c.date, c.time, c.open, c.high, c.low, c.close, c.volume, c.oi};
        for (int f = 0; f < 8; ++f) EXPECT_EQ(layout.offset[f], expected[f]) << c.mask << " field " << f;
        MSSecurity s;
        s.field_mask = c.mask;
        s.field_count = ms_bit_count(uint32_t(c.mask));
        // Mask 0x08 must be rejected because its layout has 4 fields but field_count is 1; an
        // empty mask is rejected even though both counts are 0.
        EXPECT_EQ(ms_layout_consistent(s), c.count > 0 && c.count == s.field_count) << c.mask;
    }
}

TEST(MsEncoding, NamesAndPaths) {
    EXPECT_EQ(ms_data_file_name(1), "F1.DAT");
    // The extension changes after file number 255.
    EXPECT_EQ(ms_data_file_name(255), "F255.DAT");
    EXPECT_EQ(ms_data_file_name(256), "F256.MWD");
    std::string a, b;
    // A separator is added only when the directory lacks one.
    EXPECT_EQ(ms_path(a, "C:\\Data", "MASTER."), ms_path(b, "C:\\Data\\", "MASTER."));
    EXPECT_EQ(a, "C:\\Data\\MASTER.");
    EXPECT_EQ(ms_data_file_path(a, "C:\\Data", 7), "C:\\Data\\F7.DAT");
    // Trimming edits the buffer in place, so this must be a writable array. The inner space stays.
    char text[] = "  AB C  ";
    ms_trim(text);
    EXPECT_STREQ(text, "AB C");
    EXPECT_EQ(ms_bit_count(0xBF), 7);
}

}  // namespace
