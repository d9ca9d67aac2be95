// The first steps of a conversion: list the securities of a MetaStock folder (split
// into intraday and daily ones, optionally only those of the folder's item list) and
// collect their bars inside the run's date range, as daily rows of whole months and as
// intraday ticks (four a bar, in US Eastern time); then the export into GlobalServer's
// import files and Omega archives.
//
// Everything runs on the converter's worker. The folder and every other path are
// absolute and fixed when the run starts; nothing here changes the current folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "outputs/metastock.h"
#include "vantor/import_files.h"

namespace vantor {

// The log the converter keeps beside itself (RunControl::Log); the texts that send the
// user there name it.
inline constexpr const char* kRunLogName = "vantor.log";

// What a run reports to its window and asks of it. Called on the worker.
class RunControl {
public:
    virtual ~RunControl() = default;
    virtual void ShowStatus(const std::string& text) = 0;
    virtual void ShowProgress(const std::string& text) = 0;
    virtual void ShowError(const std::string& text) = 0;
    // A line of the run's log: what was left out of the archives, and why.
    virtual void Log(const std::string& line) = 0;
    virtual bool Stopped() = 0;
};

struct RunSettings {
    std::filesystem::path metastock_folder;  // absolute
    std::filesystem::path output_folder;     // absolute
    bool selected_only = false;              // "Process selected securities"
    DateTime start = 0, end = 0;             // Central European time
    std::string user_name;                   // the Windows registered owner
};

// An intraday security (TblDescr).
struct IntradaySecurity {
    int No = 0;  // index in the open folder
    std::string Symbol, Name;
    int Interval = 0;  // minutes
    DateTime DateFrom = 0, DateTo = 0;
};

// A daily security (TblDescrD).
struct DailySecurity {
    int No = 0;
    std::string Symbol, Name;
};

// One row of a folder's item list as the converter reads it.
struct ItemListRow {
    std::string Symbol;
    bool Active = false;
};

// Reads the rows of an item list file (IMASTER); false, rows untouched, when the file
// cannot be opened.
bool LoadItemList(const std::filesystem::path& file, std::vector<ItemListRow>& rows);

struct DirectoryCloser {
    void operator()(MSDirectory* dir) const { ms_close_directory(dir); }
};
using OpenDirectory = std::unique_ptr<MSDirectory, DirectoryCloser>;

// The state of one run, from the folder analysis to the end of the export.
struct ConversionRun {
    RunSettings settings;
    RunControl* control = nullptr;

    OpenDirectory folder;
    std::vector<IntradaySecurity> TblDescr;
    std::vector<DailySecurity> TblDescrD;
    std::vector<ItemListRow> TblOptions;
    std::vector<DailyRow> TblDailyData;

    // Ticks: TblDescr.size() x slots records, row p from p x slots on, zero after its own
    // (row_ticks[p] of them).
    std::vector<IntradayRecord> intraday;
    std::vector<std::size_t> row_ticks;
    std::size_t slots = 0;
    std::size_t record_count = 0;
    DateTime earliest = 0, latest = 0;  // Central European time of the taken intraday bars

    // Symbol days left out because a value did not fit, and the archives that could not
    // be made (their import files not written, or not packed), as the log has them.
    std::vector<std::string> skipped;
    std::vector<std::string> failed;
};

// Opens the folder (format version 100, "Omega archive creator"); null when it cannot be
// opened ("Can't open data files." when the library failed with an error).
OpenDirectory OpenMetaStockFolder(const RunSettings& settings, RunControl& control);
// False only when the folder could not be opened; true also when stopped.
bool AnalyseMetaStockFolder(ConversionRun& run);
// Always true (the caller tests the stop request); closes the folder.
bool CollectBars(ConversionRun& run);

// The four ticks of a bar: open, high and low take one each while the volume lasts, the
// close takes the rest.
struct TickVolumes {
    int32_t open, high, low, close;
};
TickVolumes SplitBarVolume(double volume);

// Writes dYYMM.omz per month with daily rows and YYYY_MM\iYYMMDD.omz per day with ticks
// into the output folder. False when the disk is too full, and, after every other
// archive was written, when one of them could not be made (the error names how many,
// the log which).
bool ExportArchives(ConversionRun& run);

}  // namespace vantor
