/*
 * Checks how price bars become 28-byte Ensign records and how these are merged into data files,
 * along with symbol registration and the reading of Ensign's settings. Most file tests build
 * records whose close is their own minute number, so a whole file can be read back and compared as
 * a list of integers. They write into temporary folders and close a data file before reading it
 * through another stream. The export tests then run the full path from a block of bars, through
 * the time shift and price scaling, to the file on disk.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fw/dates.h"
#include "fw/registry.h"
#include "ms_reference.h"
#include "outputs/ensign.h"

namespace {

using namespace outputs;
namespace fs = std::filesystem;
using fw::EncodeDate;
using fw::EncodeTime;
using msref::TempFolder;

// A missing file gives an empty vector, the same as an empty file, so tests that care about the
// difference ask fs::exists.
std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Any former content is replaced, and an empty vector still creates the file, which the symbol
// tests need as their starting list.
void put_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A record at minute m after 2005-01-03 00:00, its close m.
EnsignRecord at_minute(int m) {
    // Minute 5000, for example, is three days and 680 minutes on: date 1050106 and time 1120.
    const fw::DateTime t = EncodeDate(2005, 1, 3) + m / fw::kMinutesPerDay;
    EnsignRecord r;
    r.date = DateTimeToEnsignDate(t);
    r.time = DateTimeToEnsignTime(t);
    r.open = r.high = r.low = r.close = float(m);
    r.volume = 1;
    return r;
}

// The records run in rising time for a positive step: minutes(10, 5, 10) gives 10, 20, 30, 40 and
// 50.
std::vector<EnsignRecord> minutes(int from, int count, int step = 1) {
    std::vector<EnsignRecord> out;
    for (int i = 0; i < count; ++i) out.push_back(at_minute(from + i * step));
    return out;
}

std::vector<int> closes_of(const fs::path& path) {
    const auto bytes = file_bytes(path);
    std::vector<int> out;
    // Whole records are read and a shorter tail is passed over, so a test of odd lengths must
    // compare the raw bytes instead.
    for (std::size_t at = 0; at + kEnsignRecordSize <= bytes.size(); at += kEnsignRecordSize)
        out.push_back(int(DecodeEnsignRecord(bytes.data() + at).close));
    return out;
}

class EnsignFiles : public ::testing::Test {
protected:
    // A data file holding records, then the block appended under limit.
    std::vector<int> append(const std::vector<EnsignRecord>& old, const std::vector<EnsignRecord>& block,
                            int limit = 5000) {
        // The file is removed first, so that each call starts from nothing and the cases of a loop
        // cannot affect each other.
        const fs::path path = folder_ / "data";
        fs::remove(path);
        {
            // The inner scope closes this file before the append opens it again, so the append
            // works from what is on disk and not from state left by Write.
            auto file = EnsignFile::Open(path.string());
            EXPECT_TRUE(file && file->Write(old));
        }
        auto file = EnsignFile::Open(path.string());
        EXPECT_TRUE(file && AppendEnsignRecords(*file, block, limit));
        // Closed before closes_of reads the path through its own stream.
        file.reset();
        return closes_of(path);
    }
    TempFolder folder_{"ensign"};
};

TEST(EnsignRecords, HaveTheirByteLayout) {
    EnsignRecord r;
    r.date = 1050304;
    r.open = 13120.0f;
    r.high = -1.5f;
    r.close = 1e9f;
    r.volume = -2;
    r.time = 1159;
    const auto bytes = EncodeEnsignRecord(r);
    // Each field takes four bytes, low byte first, in the order date, open, high, low, close,
    // volume, time. The date 1050304 is 0x1006C0 and so begins C0 06 10 00. The low price was left
    // at its default and gives the four zero bytes at offset 12.
    const std::array<std::uint8_t, 28> expected = {0xC0, 0x06, 0x10, 0x00, 0x00, 0x00, 0x4D, 0x46, 0x00, 0x00,
                                                   0xC0, 0xBF, 0x00, 0x00, 0x00, 0x00, 0x28, 0x6B, 0x6E, 0x4E,
                                                   0xFE, 0xFF, 0xFF, 0xFF, 0x87, 0x04, 0x00, 0x00};
    EXPECT_EQ(bytes, expected);
    const EnsignRecord back = DecodeEnsignRecord(bytes.data());
    EXPECT_EQ(back.date, r.date);
    EXPECT_EQ(back.time, r.time);
    EXPECT_EQ(back.open, r.open);
    EXPECT_EQ(back.high, r.high);
    EXPECT_EQ(back.close, r.close);
    EXPECT_EQ(back.volume, r.volume);
}

TEST(EnsignRecords, DatesAndTimes) {
    // A date is (year - 1900) * 10000 + month * 100 + day, so 105 stands for 2005 and 99 for 1999.
    // A time is hour * 100 + minute.
    EXPECT_EQ(EnsignToDateTime(1050304, 1159), EncodeDate(2005, 3, 4) + EncodeTime(11, 59, 0));
    EXPECT_EQ(EnsignToDateTime(991231, 0), EncodeDate(1999, 12, 31));
    // 30 February, hour 24, minute 60 and negative values are not carried over into a neighbouring
    // date or time but all give Epoch1970.
    for (auto [date, time] : {std::pair{1050230, 0}, {1050304, 2400}, {1050304, 1160}, {-1, 0}, {1050304, -5}})
        EXPECT_EQ(EnsignToDateTime(date, time), fw::Epoch1970) << date << " " << time;
    const fw::DateTime t = EncodeDate(2005, 3, 4) + EncodeTime(23, 59, 59);
    EXPECT_EQ(DateTimeToEnsignDate(t), 1050304);
    // The 59 seconds are dropped and not rounded up, which would have moved the time to the next
    // day.
    EXPECT_EQ(DateTimeToEnsignTime(t), 2359);
    // Years before 1900 go negative: -50 * 10000 + 101 is -499899.
    EXPECT_EQ(DateTimeToEnsignDate(EncodeDate(1850, 1, 1)), -499899);
    // A date out of range and a NaN give 0 instead of an undefined conversion to an integer.
    EXPECT_EQ(DateTimeToEnsignDate(1e12), 0);
    EXPECT_EQ(DateTimeToEnsignTime(std::nan("")), 0);
}

TEST(EnsignRecords, FileOfEachPeriod) {
    // Whole weeks share the .w file, two days have none, and of the month-based periods one month
    // has a file while the year of -720 has not. Intraday files are named by their minutes, 7200
    // seconds being .120, so 30 and 90 seconds find no name.
    struct Case {
        std::int32_t period;
        const char* path;  // "" none
    } cases[] = {
        {86400, "C:\\Ensign\\hist\\ABC.d"},  {7 * 86400, "C:\\Ensign\\week\\ABC.w"},
        {14 * 86400, "C:\\Ensign\\week\\ABC.w"}, {2 * 86400, ""},
        {-60, "C:\\Ensign\\month\\ABC.m"},     {-720, ""},
        {300, "C:\\Ensign\\tick\\ABC.5"},      {7200, "C:\\Ensign\\tick\\ABC.120"},
        {0, "C:\\Ensign\\tick\\ABC.0"},        {30, ""},
        {90, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EnsignFilePath("C:\\Ensign", "ABC", c.period).value_or(""), c.path) << c.period;
        // A folder that already ends in a backslash must not get a second one.
        EXPECT_EQ(EnsignFilePath("C:\\Ensign\\", "ABC", c.period).value_or(""), c.path) << c.period;
    }
}

// Trimming starts at limit - 256 records and leaves limit - 512. For 5000 these are 4744 and 4488,
// so 4743 records stay whole and one more brings the cut. The room is checked against the old
// records alone, whatever the size of the block.
TEST_F(EnsignFiles, AFullFileKeepsItsNewestRecords) {
    // 4743 records and a block of 200 under the limit 5000: room enough.
    EXPECT_EQ(append(minutes(0, 4743), minutes(5000, 200)).size(), 4743u + 200u);
    // 4744: trimmed to the newest 4488 before the block.
    const auto kept = append(minutes(0, 4744), minutes(5000, 200));
    ASSERT_EQ(kept.size(), 4488u + 200u);
    // The oldest 256 records went, so the first one kept has the close 256.
    EXPECT_EQ(kept.front(), 4744 - 4488);
    EXPECT_EQ(kept[4487], 4743);
    EXPECT_EQ(kept.back(), 5199);
    // A limit below 512 empties a file of limit - 256 records or more.
    EXPECT_EQ(append(minutes(0, 143), minutes(1000, 10), 400).size(), 153u);
    // 400 - 256 is 144, and 400 - 512 is negative, so nothing old is left and just the ten new
    // records remain.
    EXPECT_EQ(append(minutes(0, 144), minutes(1000, 10), 400), (std::vector<int>{1000, 1001, 1002, 1003, 1004, 1005,
                                                                                  1006, 1007, 1008, 1009}));
}

TEST_F(EnsignFiles, ABlockReplacesTheRecordsFromItsFirstTimeOn) {
    const auto old = minutes(10, 5, 10);  // 10 20 30 40 50
    struct Case {
        int first;
        std::vector<int> expected;
    } cases[] = {
        {30, {10, 20, 30, 31}},        // from an existing record's time
        {60, {10, 20, 30, 40, 50, 60, 61}},  // after the last: appended
        {5, {5, 6}},                   // before the first: the whole file
        {35, {10, 20, 30, 35, 36}},    // between two: the earlier stays
        {50, {10, 20, 30, 40, 50, 51}},
    };
    // Each block has two records, a minute apart. Old records at or after its first time go, even
    // those later than its end: the block from 30 also removes 40 and 50.
    for (const Case& c : cases) EXPECT_EQ(append(old, minutes(c.first, 2)), c.expected) << c.first;
    // After a trim, a block between two kept records keeps the earlier one.
    const auto kept = append(minutes(0, 400, 2), minutes(701, 3), 600);  // keeps 624 to 798
    // The limit 600 trims the 400 records to 88, the first being 312 * 2 = 624. The cut for 701
    // must then be counted in the trimmed file: 624 to 700 in steps of 2 are 39 records.
    ASSERT_EQ(kept.size(), 39u + 3u);
    EXPECT_EQ(kept.front(), 624);
    EXPECT_EQ(kept[38], 700);
    EXPECT_EQ(kept.back(), 703);
}

TEST_F(EnsignFiles, AFileOfAnotherLengthIsNotRewritten) {
    const fs::path path = folder_ / "odd";
    // 89 bytes are three records and a tail of 5, so an append would leave the new records out of
    // step with the 28-byte grid.
    const std::vector<std::uint8_t> odd(28 * 3 + 5, 0x11);
    put_bytes(path, odd);
    auto file = EnsignFile::Open(path.string());
    ASSERT_TRUE(file);
    std::string error;
    EXPECT_FALSE(AppendEnsignRecords(*file, minutes(0, 2), 5000, &error));
    // The message names the length found.
    EXPECT_NE(error.find("89"), std::string::npos) << error;
    file.reset();
    EXPECT_EQ(file_bytes(path), odd);
}

ExportBlock hourly_block() {
    ExportBlock block;
    block.item_symbol = "EURUSD";
    block.security_symbol = "EURUSD";
    block.period = 3600;
    for (int h = 0; h < 3; ++h) {
        MSBar bar;
        bar.open = 1.3120 + h * 0.001;
        bar.high = 1.3150;
        bar.low = 1.3110;
        bar.close = 1.3140 + h * 0.001;
        // The fraction is there to show that volumes are cut to whole numbers and not rounded.
        bar.volume = 250.75;
        block.bars.push_back(bar);
        block.times.push_back(EncodeDate(2005, 3, 4) + EncodeTime(11 + h, 0, 0));
    }
    return block;
}

TEST(EnsignExportRecords, ShiftPriceScaleAndTheTrailingRecord) {
    const auto records = EnsignExport::RecordsOf(hourly_block(), -2);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].date, 1050304);
    // The hour adjustment is subtracted, so a negative one moves the time forward.
    EXPECT_EQ(records[0].time, 1300);  // 11:00 less -2 hours
    EXPECT_FLOAT_EQ(records[0].open, 13120.0f);
    EXPECT_FLOAT_EQ(records[0].high, 13150.0f);
    EXPECT_FLOAT_EQ(records[0].low, 13110.0f);
    EXPECT_FLOAT_EQ(records[2].close, 13160.0f);
    EXPECT_EQ(records[0].volume, 250);
    // The trailing record stands for the period still to come: all four prices repeat the last
    // close and the volume is 0. Its time is the last bar's 13:00, shifted to 15:00, plus one
    // hour.
    const EnsignRecord& trailing = records[3];
    EXPECT_EQ(trailing.date, 1050304);
    EXPECT_EQ(trailing.time, 1600);  // one period after the last
    EXPECT_EQ(trailing.open, records[2].close);
    EXPECT_EQ(trailing.high, records[2].close);
    EXPECT_EQ(trailing.low, records[2].close);
    EXPECT_EQ(trailing.close, records[2].close);
    EXPECT_EQ(trailing.volume, 0);

    // Around midnight the date follows the shifted time; a month's trailing record is a
    // month later.
    ExportBlock month = hourly_block();
    month.period = -60;
    month.times = {EncodeDate(2005, 1, 31) + EncodeTime(23, 0, 0)};
    // Bars and times are matched by index, so both are cut to one entry.
    month.bars.resize(1);
    const auto monthly = EnsignExport::RecordsOf(month, -2);
    ASSERT_EQ(monthly.size(), 2u);
    EXPECT_EQ(monthly[0].date, 1050201);
    EXPECT_EQ(monthly[0].time, 100);
    EXPECT_EQ(monthly[1].date, 1050301);
    // Without a bar there is no close to repeat, hence no trailing record either.
    EXPECT_TRUE(EnsignExport::RecordsOf(ExportBlock{}, -2).empty());
}

TEST_F(EnsignFiles, TheExportWritesThePeriodsFile) {
    // The export does not create subfolders, as the daily block below shows, so the test makes the
    // one it needs.
    fs::create_directories(folder_ / "tick");
    EnsignExport out([&] { return outputs::EnsignOptions{folder_.text(), 5000, -2}; });
    out.ExportBars(hourly_block());
    EXPECT_EQ(closes_of(folder_ / "tick" / "EURUSD.60"), (std::vector<int>{13140, 13150, 13160, 13160}));

    // The next block from its first bar's time on replaces the trailing record.
    ExportBlock next = hourly_block();
    // The first bar moves to 14:00, which the shift turns into 16:00, the very time of the
    // trailing record in the file.
    for (auto& t : next.times) t += 3.0 / 24;
    out.ExportBars(next);
    EXPECT_EQ(closes_of(folder_ / "tick" / "EURUSD.60"),
              (std::vector<int>{13140, 13150, 13160, 13140, 13150, 13160, 13160}));

    // No Ensign file for bare seconds: nothing anywhere, not in the current folder either.
    ExportBlock seconds = hourly_block();
    seconds.period = 30;
    const fs::path current = fs::current_path();
    // The current folder is moved into the watched one, so that a file written under an empty or
    // relative path would be counted below.
    fs::current_path(folder_.path());
    out.ExportBars(seconds);
    fs::current_path(current);
    // The one entry is the tick folder itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1);

    // A missing subfolder, and a symbol that would lead out of it, are errors of the block.
    ExportBlock daily = hourly_block();
    daily.period = 86400;
    EXPECT_THROW(out.ExportBars(daily), std::runtime_error);
    ExportBlock escape = hourly_block();
    escape.item_symbol = "..\\..\\EURUSD";
    EXPECT_THROW(out.ExportBars(escape), std::runtime_error);
    EXPECT_FALSE(fs::exists(folder_ / "tick" / ".." / ".." / "EURUSD.60"));
}

class EnsignSymbols : public ::testing::Test {
protected:
    std::vector<std::uint8_t> quotes() { return file_bytes(folder_ / "future.qot"); }
    std::string symbols() {
        const auto bytes = file_bytes(folder_ / "symbols.dat");
        return std::string(bytes.begin(), bytes.end());
    }
    EnsignRegistration reg(std::string_view symbol, int decimals) {
        return RegisterEnsignSymbol(folder_.text(), symbol, 42, decimals);
    }
    TempFolder folder_{"ensign-symbols"};
};

TEST_F(EnsignSymbols, AnEmptyListGetsOneEntry) {
    // The list must exist, even if empty, for a symbol to be registered.
    put_bytes(folder_ / "future.qot", {});
    EXPECT_EQ(reg("EURUSD", 4), EnsignRegistration::Added);
    // An entry has 96 bytes: the key at 4, the symbol from 5, the price code at 64 and 1440 in the
    // last two bytes, low byte first. The rest stays zero.
    std::vector<std::uint8_t> expected(96, 0);
    expected[4] = 8;
    for (std::size_t i = 0; i < 6; ++i) expected[5 + i] = std::uint8_t("EURUSD"[i]);
    expected[64] = 9;
    expected[94] = 1440 & 0xFF;
    expected[95] = 1440 >> 8;
    EXPECT_EQ(quotes(), expected);
    EXPECT_EQ(symbols(), "EURUSD\r\n");

    // Again in another case: only the price code changes.
    EXPECT_EQ(reg("eurusd", 2), EnsignRegistration::Updated);
    expected[64] = 4;
    EXPECT_EQ(quotes(), expected);
    EXPECT_EQ(symbols(), "EURUSD\r\n");
}

TEST_F(EnsignSymbols, NewEntriesGoBeforeTheFirstOfAHigherKey) {
    std::vector<std::uint8_t> list(96 * 3, 0);
    list[4] = 8;
    // Read as signed, 0xF0 would be -16 and the new entry would be put behind it. Read as 240 it
    // is the first higher key, so the entry goes in at index 1 and the later ones move up by 96
    // bytes.
    list[96 + 4] = 0xF0;  // above 8 when read unsigned
    list[192 + 4] = 3;
    put_bytes(folder_ / "future.qot", list);
    put_bytes(folder_ / "symbols.dat", {' ', 'G', 'B', 'P', ' ', '\r', '\n', 'X', 'Y'});
    EXPECT_EQ(reg("GBP", 0), EnsignRegistration::Added);
    const auto after = quotes();
    ASSERT_EQ(after.size(), 96u * 4);
    EXPECT_EQ(after[4], 8);
    EXPECT_EQ(after[96 + 4], 8);
    EXPECT_EQ(after[96 + 5], 'G');
    EXPECT_EQ(after[96 + 64], 0);
    EXPECT_EQ(after[192 + 4], 0xF0);
    EXPECT_EQ(after[288 + 4], 3);
    EXPECT_EQ(symbols(), " GBP \r\nXY") << "the line with blanks around counts as the symbol";
    // The last line XY has no line end, so one is written first, or the new symbol would run into
    // it.
    EXPECT_EQ(reg("JPY", 3), EnsignRegistration::Added);
    EXPECT_EQ(symbols(), " GBP \r\nXY\r\nJPY\r\n");
}

TEST_F(EnsignSymbols, WithoutTheListOrWithALongSymbolNothingIsWritten) {
    EXPECT_EQ(reg("EURUSD", 4), EnsignRegistration::NoSymbolFile);
    EXPECT_FALSE(fs::exists(folder_ / "symbols.dat"));
    EXPECT_FALSE(fs::exists(folder_ / "future.qot"));

    put_bytes(folder_ / "future.qot", {});
    // The symbol field runs from byte 5 to 63, 59 bytes with the terminator, so 58 characters are
    // the most it takes. One more would reach the last byte.
    EXPECT_EQ(reg(std::string(58, 'A'), 4), EnsignRegistration::Added);
    EXPECT_EQ(quotes()[63], 0) << "the symbol's terminator";
    EXPECT_EQ(reg(std::string(59, 'B'), 4), EnsignRegistration::SymbolTooLong);
    EXPECT_EQ(quotes().size(), 96u);
    EXPECT_EQ(symbols(), std::string(58, 'A') + "\r\n");
}

TEST(EnsignValuesRead, FromTheRegistryAndEnsignsIniFile) {
    fw::MemoryRegistry registry;
    fw::set_registry(&registry);
    std::string asked;
    // Stands in for the INI read and notes what was asked. It answers 3000 just for a path with
    // Ensign in it, so the file size also proves that the folder was used.
    const IniInteger ini = [&](const std::string& file, const char* section, const char* key, int fallback) {
        asked = file + "|" + section + "|" + key;
        return file.find("Ensign") != std::string::npos ? 3000 : fallback;
    };
    EnsignValues none = ReadEnsignValues(ini);
    EXPECT_EQ(none.folder, "");
    // No value at all is kept apart from an adjustment of zero hours.
    EXPECT_EQ(none.hour_adjust, std::nullopt);

    registry.Open(fw::RegistryRoot::CurrentUser, "\\Ensign Software\\P", true)->WriteString("Path", "C:\\Ensign");
    // The zero under 1.2 must not win over the -3 under 1.0.
    registry.Open(fw::RegistryRoot::CurrentUser, "\\SOFTWARE\\Equis\\Realtime Server 1.2", true)
        ->WriteInteger("OffsetVendorHours", 0);
    registry.Open(fw::RegistryRoot::CurrentUser, "\\SOFTWARE\\Equis\\Realtime Server 1.0", true)
        ->WriteInteger("OffsetVendorHours", std::uint32_t(-3));
    EnsignValues values = ReadEnsignValues(ini);
    EXPECT_EQ(values.folder, "C:\\Ensign");
    // The registry holds unsigned 32-bit values, so -3 is stored as 4294967293 and has to be read
    // back as signed.
    EXPECT_EQ(values.hour_adjust, -3);
    EXPECT_EQ(values.file_size, 3000);
    EXPECT_EQ(asked, "C:\\Ensign\\Inifile\\Ensign.ini|Form|TickFileSize");
    // The registry is a local, so it is taken out of use before it is destroyed.
    fw::set_registry(nullptr);
}

}  // namespace
