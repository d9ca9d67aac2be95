// Ensign's files: the 28-byte bar records of its data files, the file of each bar period,
// the trimming of a file to a record limit, the replacement of the records from a block's
// first time on, the registration of symbols in "future.qot" and "symbols.dat", and the
// export of the bar writer's blocks into these files.
//
// A data file is a plain sequence of records in time order, without header; each record is
// little-endian: date (year - 1900) * 10000 + month * 100 + day, open, high, low, close as
// IEEE singles of price / 0.0001, volume, time hour * 100 + minute (all 32-bit).
//
// Threads: the free functions keep no state. EnsignExport is called by the bar writer on its
// thread (the main thread or the fast download's worker) and reads its options from their
// owner on that thread, for every block. The files are opened shared, so Ensign may keep
// them open.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/datetime.h"
#include "outputs/metastock_folders.h"

namespace outputs {

inline constexpr std::size_t kEnsignRecordSize = 28;
inline constexpr std::size_t kEnsignEntrySize = 96;    // one entry of "future.qot"
inline constexpr std::size_t kEnsignSymbolMax = 58;    // characters of a symbol in an entry

struct EnsignRecord {
    std::int32_t date = 0;
    float open = 0, high = 0, low = 0, close = 0;
    std::int32_t volume = 0;
    std::int32_t time = 0;
};

std::array<std::uint8_t, kEnsignRecordSize> EncodeEnsignRecord(const EnsignRecord& record);
EnsignRecord DecodeEnsignRecord(const std::uint8_t* bytes);  // kEnsignRecordSize bytes

// The record's date and time; fw::Epoch1970 when they form no valid date and time.
fw::DateTime EnsignToDateTime(std::int32_t date, std::int32_t time);
// 0 when the value is no date of years 1 to 9999. The time drops the seconds.
std::int32_t DateTimeToEnsignDate(fw::DateTime value);
std::int32_t DateTimeToEnsignTime(fw::DateTime value);

// The data file of a symbol and a bar period in seconds: folder\hist\SYMBOL.d (one day),
// week\SYMBOL.w (whole weeks), tick\SYMBOL.<minutes> (minutes and hours), month\SYMBOL.m (one
// month). Nullopt for every other period (bare seconds, other days, months and years).
std::optional<std::string> EnsignFilePath(std::string_view folder, std::string_view symbol, std::int32_t period);

// An open data file with a position counted in records. Closed when destroyed.
class EnsignFile {
public:
    // Creates the file when missing and opens it for reading and writing; nullptr when it
    // cannot (a missing folder). The position starts at the first record.
    static std::unique_ptr<EnsignFile> Open(const std::string& path);
    ~EnsignFile();
    EnsignFile(const EnsignFile&) = delete;
    EnsignFile& operator=(const EnsignFile&) = delete;

    // The file's size in bytes; nullopt when it cannot be read.
    std::optional<std::int64_t> Size();
    std::int64_t Position() const { return position_; }
    void Seek(std::int64_t record) { position_ = record; }
    // The record at the position, the position then after it; nullopt at the end.
    std::optional<EnsignRecord> Read();
    bool Write(const std::vector<EnsignRecord>& records);  // at the position, which moves on
    bool Truncate(std::int64_t records);                     // cuts the file after so many records
    bool Flush();

private:
    explicit EnsignFile(MSHandle handle) : handle_(handle) {}
    MSHandle handle_;
    std::int64_t position_ = 0;
};

// Makes room for n records under limit: a file that is too full keeps its newest
// limit - 2 * max(n, 256) records (none when that is not above 0).
void TrimEnsignFile(EnsignFile& file, int n, int limit);
// Moves to the first record whose time is not before t, starting from the position; true
// when that record's time is t.
bool PositionEnsignFile(EnsignFile& file, fw::DateTime t);
// From the position, forward (direction > 0) or backward, to the first record whose time is
// not before t, or the end; true when that record's time is t.
bool SeekEnsignRecord(EnsignFile& file, fw::DateTime t, int direction);
// Replaces the file's records from the first record's time on with records, after trimming
// under limit. False, with error set, when the file is no whole number of records (it is
// left as it is) or the write failed.
bool AppendEnsignRecords(EnsignFile& file, const std::vector<EnsignRecord>& records, int limit, std::string* error = nullptr);

// Ensign's price format code of a number of decimals: 1 -> 3, 2 -> 4, 3 -> 7, 4 -> 9, 5 -> 10,
// anything else 0.
int EnsignSymbolType(int decimals);

enum class EnsignRegistration {
    Added,          // a new entry in "future.qot"
    Updated,        // the entry was there: its price format code was set
    NoSymbolFile,   // "future.qot" cannot be opened: nothing written
    SymbolTooLong,  // more than kEnsignSymbolMax characters: nothing written
    Failed,         // a read or write failed
};
// Registers symbol in folder's "future.qot" (its price format code from decimals) and, when
// missing there, in "symbols.dat". The item id is not stored.
EnsignRegistration RegisterEnsignSymbol(std::string_view folder, std::string_view symbol, std::int32_t item_id,
                                        int decimals);

// The values the options' button "Obtain values from Ensign" reads: the Ensign folder
// (HKCU \Ensign Software\P, Path), the hours of the record time adjustment (OffsetVendorHours
// of HKCU \SOFTWARE\Equis\Realtime Server 1.2, else 1.0; nullopt when neither gives one
// that is not 0) and the data file size (TickFileSize of section Form of the folder's
// Inifile\Ensign.ini, 5000 when missing).
struct EnsignValues {
    std::string folder;
    std::optional<int> hour_adjust;
    int file_size = 5000;
};
// ini_integer(file, section, key, default): the integer of an INI file's key, default when
// the file or key is missing.
using IniInteger = std::function<int(const std::string& file, const char* section, const char* key, int fallback)>;
EnsignValues ReadEnsignValues(const IniInteger& ini_integer);

struct EnsignOptions {
    std::string folder;       // "Ensign folder:"
    int record_limit = 5000;  // "Data file size (bars):"
    int hour_adjust = -2;     // "Adjust data record time (hours):", taken off each bar's time
};

// Each block the bar writer stores, in the item's Ensign file of the block's period: one
// record per bar at its time less the hour adjustment, and one more a period after the
// last, at the last close with volume 0. A period without Ensign file writes nothing. A
// file that cannot be opened or written raises std::runtime_error (the writer logs it).
class EnsignExport final : public BarExport {
public:
    // options: the options in force, called from the writer's thread.
    explicit EnsignExport(std::function<EnsignOptions()> options) : options_(std::move(options)) {}
    void ExportBars(const ExportBlock& block) override;

    // The records a block becomes (with the trailing record).
    static std::vector<EnsignRecord> RecordsOf(const ExportBlock& block, int hour_adjust);

private:
    std::function<EnsignOptions()> options_;
};

}  // namespace outputs
