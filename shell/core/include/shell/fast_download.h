// The fast history download (File > Fast download): whole months of past bars fetched as
// ZIP archives from the history web server, one archive per item, bar period and month,
// unpacked, read into a bars table and written through the bar writer as a server pass
// writes them.
//
// The history server: one plain TCP connection per archive to port 80 of the host the
// option "Fast download from:" names, one request line ("get " + URL + LF, no header),
// and the whole answer is the archive (nothing at all when the server has no history for
// that month). The archive's member "data" holds lines "mm/dd/yy,hh:mm[:ss],open,high,
// low,close,volume[,more numbers]".
//
// Threads: FastDownload::Run runs on the fast download's worker. It never touches a
// window, the options table or the process's current folder: it works on a copy of the
// options rows taken on the main thread (FastDownloadRows), with full paths below its
// working folder, and hands every window effect to its FastDownloadHost, whose calls the
// program serves on the main thread. The archive fetch runs on the main thread too (the
// worker's Synchronize), as the history server's connection belongs there.
//
// Caps (Limits): an answer stops being received at max_answer bytes or after
// max_fetch_seconds, an archive is read only up to max_archive bytes and its member
// "data" only up to max_member bytes, and one row gathers at most max_row_bars bars; an
// answer cut by a cap is no archive, which the run reports as a damaged archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/memory_data.h"
#include "fw/datetime.h"
#include "shell/download_pass.h"

namespace shell {

struct HistoryLimits {
    std::uint64_t max_answer = std::uint64_t(32) << 20;
    int max_fetch_seconds = 300;
    std::uint64_t max_archive = std::uint64_t(32) << 20;
    std::uint64_t max_member = std::uint64_t(64) << 20;
    int max_row_bars = 1000000;
};

// ---- Requests and files ----

// "http://" (unless host already holds it), host, "/" (unless the text so far ends with
// one), "qhistory/?item=" + the name in lower case + "&interval=" + minutes + "&year=" +
// the four-digit year + "&month=" + the month without a leading zero.
std::string ArchiveUrl(std::string_view host, std::string_view item_name, std::int32_t minutes, int year, int month);
// "get " + URL + LF.
std::string ArchiveRequestLine(std::string_view url);
// The month as two digits, the year as four, ".zip": 072003.zip.
std::string ArchiveFileName(int year, int month);
// Months of history a row of this period (seconds) may ask for:
// 60000 / (28800 / minutes) + 1 with every division truncating toward zero; nullopt for
// the periods the formula divides by zero for (under a minute, over 28800 minutes).
std::optional<int> MonthLimit(std::int32_t period_seconds);

// Fetches one archive into file: connects to host at port, sends the request line,
// writes every byte of the answer (replacing the file). A connection that cannot be made,
// a refused send or a server that answers nothing leaves an empty file; an answer cut by
// a cap leaves what came. Raises std::runtime_error when the file cannot be created.
// Blocks the calling thread for as long as the transfer lasts (30 s of silence at most
// per receive).
void FetchArchive(const std::string& host, std::uint16_t port, const std::string& request_line,
                  const std::filesystem::path& file, const HistoryLimits& limits = {});

// The run's bars table: the fields of the server's bar tables (_Id_, StaTS, Opn, High,
// Low, Cls, Vol) with the prices and the volume kept as numbers, each bar one plain record,
// so that a row's months (up to a million bars) gather without a record of field values
// per bar. Add appends a bar and leaves the cursor where it is; the data set's own editing
// works on it too (a null value is stored as 0).
class HistoryBars final : public fw::DataSet {
public:
    using Bar = outputs::BarRecord;
    HistoryBars();
    void Add(const Bar& bar);
    // Room for more bars after those held.
    void Reserve(std::size_t more);
    void EmptyTable();
    const std::vector<Bar>& Bars() const { return bars_; }

protected:
    int StoreCount() const override { return int(bars_.size()); }
    const fw::Row& StoreRow(int position) const override;
    std::int32_t StoreId(int position) const override { return ids_[std::size_t(position)]; }
    int StoreFind(std::int32_t id) const override;
    std::int32_t StoreLastId() const override { return last_id_; }
    void StoreWrite(int position, fw::Row&& row) override;
    int StoreInsert(int position, fw::Row&& row) override;
    void StoreDelete(int position) override;
    void StoreClear() override;

private:
    static Bar bar_of(const fw::Row& row);
    std::vector<Bar> bars_;
    std::vector<std::int32_t> ids_;
    std::int32_t last_id_ = 0;
    // The record the fields read last, made from its bar.
    mutable fw::Row row_;
    mutable int row_position_ = -1;
};

// Appends the bars of one history text (lines as the archives hold them; a line over 254
// characters is read as pieces of 254, each a line) to bars, the volume truncated toward
// zero, dropping lines before load_date. A two-digit year falls in the hundred years that
// start 50 years before current_year. False when a line is no bar (a blank line too) or
// the row's bar cap is passed; the bars added before stay. stop is asked before every
// line: true ends the reading, and the call returns true.
bool ParseHistoryText(HistoryBars& bars, std::string_view text, fw::DateTime load_date,
                      const std::function<bool()>& stop, int current_year, int max_bars = HistoryLimits{}.max_row_bars);

// ---- The run ----

// One row of the options table as the run reads it.
struct FastDownloadRow {
    std::string Name, PeriodStr, Directory, Symbol;
    std::int32_t Period = 0;
    fw::DateTime LoadDate = 0;
    bool Active = false, IsExpired = false;
    // The item's tick size for the writer (0: the writer asks its host).
    double TickSize = 0;
    // Name;PeriodStr;Directory, the key the options grid marks the row by.
    std::string Key() const { return Name + ";" + PeriodStr + ";" + Directory; }
};
// Main thread: the rows of the options table in table order (its cursor stays).
std::vector<FastDownloadRow> FastDownloadRows(fw::DataSet& options);

struct FastDownloadOptions {
    std::string host;              // "Fast download from:"
    std::uint16_t port = 80;       // the history server's port (tests move it)
    bool scroll = false;           // "Scroll to active item"
    std::filesystem::path home;    // the installation folder (registry value Home); "" the current folder
    fw::DateTime today = 0;        // the run's date (0: today's)
    HistoryLimits limits;
};

// The worker as the run sees it (comp::TEasyThreadThread in the program).
class FastDownloadWorker {
public:
    virtual ~FastDownloadWorker() = default;
    virtual bool Terminated() const = 0;
    // Runs work on the main thread and returns when it has run; what it raises reaches the
    // caller. False when it could not run (the program is ending).
    virtual bool Synchronize(const std::function<void()>& work) = 0;
};

// What the run does to the windows; the program serves every call on the main thread and
// returns when it is done, except the message boxes: those it shows on the main thread
// without the run waiting for them (a run never waits for a person, and the close, which
// may come inside a box, waits for the run).
class FastDownloadHost {
public:
    virtual ~FastDownloadHost() = default;
    virtual void SetCurrentItem(const std::string& key, bool scroll) = 0;
    virtual void SetHourglass(bool shown) = 0;
    virtual void ShowInfo(const std::string& text) = 0;
    virtual void ShowError(const std::string& text) = 0;
    virtual void WriteToLog(const std::string& line) = 0;
    // The writer moved the row's load date (the folder's item list is saved already): the
    // options table's row takes it.
    virtual void LoadDateMoved(const FastDownloadRow& row, fw::DateTime load_date) = 0;
};

// The history server, as the run reaches it: one archive into a file (the real one is
// FetchArchive over TCP). Called on the main thread.
class ArchiveSource {
public:
    virtual ~ArchiveSource() = default;
    virtual void Fetch(const std::string& request_line, const std::filesystem::path& file) = 0;
};

class TcpArchiveSource final : public ArchiveSource {
public:
    TcpArchiveSource(std::string host, std::uint16_t port, HistoryLimits limits)
        : host_(std::move(host)), port_(port), limits_(limits) {}
    void Fetch(const std::string& request_line, const std::filesystem::path& file) override {
        FetchArchive(host_, port_, request_line, file, limits_);
    }

private:
    std::string host_;
    std::uint16_t port_;
    HistoryLimits limits_;
};

// Texts of the run's message boxes and log lines.
inline constexpr const char* kServerNotFound = "Error - server not found.";
inline constexpr const char* kConnectionLost = "Error - connection lost.";
inline constexpr const char* kErrorInData = "Error in data. Download aborted.";
inline constexpr const char* kZipCorrupted = "ZIP file corrupted.";
// Before the text of an error no step of the run reports.
inline constexpr const char* kDownloadFailed = "Fast download stopped:";

class FastDownload {
public:
    // source: the history server (null: TCP to options.host at options.port).
    FastDownload(PassWriter& writer, FastDownloadHost& host, ArchiveSource* source = nullptr);

    // The whole run over rows, then the end steps (the *.zip files deleted, the folder
    // closed), also after an error no step reports (its box first). The caller sets the
    // worker's Busy flag before and clears it after.
    void Run(const std::vector<FastDownloadRow>& rows, const FastDownloadOptions& options, FastDownloadWorker& worker);

    // The working folder of the last run ("" before one).
    const std::filesystem::path& WorkingFolder() const { return folder_; }

private:
    enum class RowEnd { Next, Stop };
    RowEnd run_row(const FastDownloadRow& row, const FastDownloadOptions& options, FastDownloadWorker& worker,
                   ArchiveSource& source);
    bool make_folder(const std::filesystem::path& home);
    void delete_files(bool archives_only);

    PassWriter& writer_;
    FastDownloadHost& host_;
    ArchiveSource* source_;
    std::filesystem::path folder_;
    int fetches_ = 0;
    HistoryBars bars_;
    std::vector<std::uint8_t> text_;  // the month's member, unpacked
};

}  // namespace shell
