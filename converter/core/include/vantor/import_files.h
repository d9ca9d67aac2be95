// GlobalServer's import files of the "Server 4.0" format: the descriptor (base + "."),
// the daily file (.DLY, one block per symbol), the intraday data file (.DAT, 512-byte
// tick records behind a 3072-byte header) and its index (.IDX, a tree of 1024-byte
// nodes behind a 2048-byte header). Little-endian unless a field says otherwise; prices
// are whole steps of the record's price step, rounded half away from zero.
//
// The builders make the files' bytes; a value that does not fit its field is never
// written wrapped: the rows or ticks concerned are left out and named in the skipped
// list, volumes saturate at the 32-bit limits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fw/datetime.h"

namespace vantor {

using fw::DateTime;

// One daily bar of the daily table.
struct DailyRow {
    std::string name;  // the symbol, at most 12 characters
    DateTime date = 0;
    double open = 0, high = 0, low = 0, close = 0;
    int32_t volume = 0;
    double size = 0.0001;  // price step
};

// One tick of the intraday array (and of a day's buffer).
struct IntradayRecord {
    char symbol[16] = {};  // as the import files hold it: the system's code page
    DateTime time = 0;  // US Eastern time
    double price = 0;
    int32_t volume = 0;
    double step = 0.0001;
};

inline constexpr std::size_t kDescriptorSize = 32;
inline constexpr std::size_t kDatHeaderSize = 3072;
inline constexpr std::size_t kDatRecordSize = 512;
inline constexpr std::size_t kIdxHeaderSize = 2048;
inline constexpr std::size_t kIdxNodeSize = 1024;
inline constexpr int kTicksPerRecord = 60;

// |round(log10(step))| = n: 105 for n = 1, else 107 + n (0.0001 gives 111).
int PriceScaleCode(double step);
// Price in whole steps, rounded half away from zero; false when it does not fit 32 bits.
bool PriceInSteps(double price, double step, int32_t& steps);
int32_t SaturatedVolume(double volume);

std::vector<uint8_t> DescriptorBytes();
// Rows in table order (symbols one after another, dates ascending).
std::vector<uint8_t> DailyFileBytes(const std::vector<DailyRow>& rows, std::vector<std::string>& skipped);

struct IntradayFiles {
    std::vector<uint8_t> dat, idx;
    int records = 0;  // 512-byte records written
};
// The day's ticks, symbols one after another in time order. base is the archive's base
// name (such as i010412), now the seconds since 1970 of the header stamps.
IntradayFiles IntradayFileBytes(const std::string& base, const IntradayRecord* ticks, std::size_t count, int64_t now,
                                std::vector<std::string>& skipped);

// Writes bytes to a new file; false, with the file removed, when any write failed.
bool WriteWholeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace vantor
