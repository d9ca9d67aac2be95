// The second data source "quyLink": a TCP server on the same machine (the vendor
// Brenquet's) that sends one bar per text line, "symbol,minutes,date,time,open,high,low,
// close,volume". Each read's lines become bars per symbol; they are written into the
// MetaStock folders of the matching options rows (series "QUY"), or passed to the local
// feed clients as up to four ticks per bar, as the option "Send data using DBC protocol
// if difference between ..." decides. The source's item list (names and decimals) comes
// over HTTP/1.0 from the vendor's web server and is kept in the registry.
//
// Threads: main thread only (the socket's events, the reconnect timer, the item list's
// fetch, which blocks the message loop while it runs, bounded by the sockets' time-outs).
//
// Registry: HKEY_LOCAL_MACHINE kQuyServerKey holds the server's "Port" (2003 when missing
// or no whole number), "stock_date" ("YYYYMMDD") and "stock_time" ("hhmmss"), the layouts
// of a line's date and time fields. HKEY_CURRENT_USER kDorvKey\quyLink holds the item
// list (\Items: _Id_, ID, Name, FullName, TickSize) and \Intervals (one row, Val "1"),
// and the value "ItemsHost", the vendor's web server (kQuyItemsHost when missing).
//
// Log lines: "Connected to receiving device.", "Disconnected from receiving device.",
// "Warning: Invalid volume in <symbol>", "Can't connect to Brenquet website.",
// "Brenquet items list updated.", "Brenquet items list not updated: <reason>.", and
// "Line from receiving device longer than <n> characters dropped.".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fw/datetime.h"
#include "shell/data_modules.h"
#include "shell/download_pass.h"
#include "shell/quotes.h"

namespace shell {

inline constexpr const char* kQuyServerKey = "\\SOFTWARE\\Brenquet\\TCPServer";
inline constexpr const char* kQuyDefaultDateLayout = "YYYYMMDD";
inline constexpr const char* kQuyDefaultTimeLayout = "hhmmss";
inline constexpr std::uint16_t kQuyDefaultPort = 2003;
inline constexpr const char* kQuyItemsHost = "www.brenquet.com";
inline constexpr const char* kQuyItemsPath = "/bm-upi/tickers.txt";

struct QuyServerSettings {
    std::uint16_t port = kQuyDefaultPort;
    std::string date_layout = kQuyDefaultDateLayout, time_layout = kQuyDefaultTimeLayout;
};
// The server's settings from HKEY_LOCAL_MACHINE (defaults for what is missing or bad).
QuyServerSettings ReadQuyServerSettings();

// Splits what the socket delivers into lines. A line that arrives over several reads is
// kept until its line feed comes; a line longer than kMaxLine is dropped (Dropped()
// counts them). Lines come back trimmed, blank ones left out.
class QuyLineReader {
public:
    static constexpr std::size_t kMaxLine = 1024;
    std::vector<std::string> Feed(std::string_view bytes);
    int Dropped() const { return dropped_; }
    // Forgets a partial line (a new connection).
    void Reset();

private:
    std::string partial_;
    bool skipping_ = false;  // inside a line already too long
    int dropped_ = 0;
};

// One bar line, its time as the line gives it (the PC's local time).
struct QuyBar {
    std::string Symbol;  // field 1 + "_" + the period text: EURUSD_M5
    std::int32_t Period = 0;  // seconds
    fw::DateTime StaTS = 0;
    double Opn = 0, High = 0, Low = 0, Cls = 0, Vol = 0;
};
// False when the line is no bar (too few fields, a number that is none, an impossible
// date or time). Layouts: at each position up to the shorter length, Y/y, M/m and D/d
// (date) or H/h and M/m/N/n (time) take the field's character into the year, month, day,
// hour or minute; other letters are skipped.
bool ParseQuyLine(std::string_view line, std::string_view date_layout, std::string_view time_layout, QuyBar& bar);

// The ticks a bar of the second source goes to the feed clients as: (price, volume)
// pairs, prices in the scaled integers of the feed. warning: a bar of volume 3 whose
// four prices all differ (its close then goes with volume 0).
struct QuyTick {
    std::int32_t price, volume;
    bool operator==(const QuyTick&) const = default;
};
std::vector<QuyTick> QuyBarTicks(std::int32_t volume, std::int32_t open, std::int32_t high, std::int32_t low,
                                 std::int32_t close, bool& warning);

// The items list's answer (the HTTP status line, header lines, a blank line, then one
// "name;decimals" line per item) appended to items (fields _Id_, ID, Name, FullName,
// TickSize). False, with the table untouched and the reason, when the status is not 200
// or the body names no item.
bool ReadQuyItemsAnswer(std::string_view answer, fw::DataSet& items, std::string& reason);

// The options it reads.
struct SecondSourceOptions {
    bool SendOrSave = true;           // "Send data using DBC protocol if difference between"
    double SendOrSaveInterval = 1.5;  // "... x INTERVAL", minutes here
    bool Ms = false;                  // "Send data to clients"
    bool DataMix = false;             // "Enable realtime data mix"
};

// What the second source reaches outside its tables.
class SecondSourceHost {
public:
    virtual ~SecondSourceHost() = default;
    // The options in force, read whenever it needs one (it keeps none).
    virtual SecondSourceOptions ReadSecondSourceOptions() = 0;
    virtual void WriteToLog(const std::string& line) = 0;
    // "Kavro", "quyLink" or "" (the options dialog's SourceOfDirectory).
    virtual std::string SourceOfDirectory(const std::string& directory) = 0;
    // The connection's logged in (state 3 or more), its current time (TZYRSck::GetTime),
    // and whether the server's item table lists the item.
    virtual bool LoggedIn() = 0;
    virtual fw::DateTime ServerTime() = 0;
    virtual bool ServerListsItem(const std::string& name) = 0;
    // Runs a question from the top of the main thread's message loop, after the read under
    // way has returned (by default a task posted to fw::main_thread_queue()).
    virtual void AskLater(std::function<void()> question);
    // The owner of the folders (shell/folder_roads.h): a batch holds them while it is
    // written and while it waits for the answer to one of its boxes, and waits, with the
    // reads behind it, while another road holds them. Null: the source alone uses them.
    virtual FolderRoads* Roads() { return nullptr; }
};

class SecondSource {
public:
    // dm: its tables TblAllTempData, TblTempDataSave, TblTempDataSend, TblItemsTmp,
    // TblIntervalsTmp, and TblOptions, whose rows of the second source's folders get the
    // bars (written through writer with the series "QUY").
    SecondSource(TDm& dm, PassWriter& writer, QuoteFeed& feed, SecondSourceHost& host);

    // A bar's local time to the server's time zone (default: LocalToUtc, then UtcToCet).
    std::function<fw::DateTime(fw::DateTime)> ToServerTime;
    // The PC's clock is on daylight time (default: IsDaylightTimeNow).
    std::function<bool()> DaylightNow;

    // The timer's connection attempt: reads the server's settings (the layouts the
    // following reads use) and gives the port to connect to.
    std::uint16_t PrepareConnect();
    void OnConnect();
    void OnDisconnect();
    // What one receive of the socket delivered.
    void OnRead(std::string_view bytes);

    // The item list from the vendor's web server (HTTP/1.0 on port 80) into the registry;
    // an answer that is not "200" or names no item keeps the stored list.
    void UpdateQuyItemsList();
    // Stores an answer as UpdateQuyItemsList does (for callers that fetched it).
    bool StoreQuyItemsAnswer(std::string_view answer);

    std::int64_t FQuyRecords = 0;
    bool FQuySaveFirstBatch = true;
    const std::string& DateLayout() const { return date_layout_; }
    const std::string& TimeLayout() const { return time_layout_; }

    // The steps of one read, in the order OnRead runs them.
    void BuildQuyBars();
    void TrimQuyBars();
    double FindQuyItem(const std::string& name);
    // False when it stopped at a locked security of a row, or at a box of a row's folder:
    // the batch waits for the answer to "Item X is locked." (or for the box to be closed),
    // asked once the read has returned.
    bool SaveQuyBars(double tick);
    // A question about a locked security, or a folder's box, is open: reads are held (their
    // bars wait behind the batch) until it is answered.
    bool Asking() const { return asking_; }
    void SendQuyBars(fw::DataSet& bars);
    void SendQuyBarTicks(const std::string& symbol, std::int32_t volume, double tick, fw::DateTime time, double open,
                         double high, double low, double close);

private:
    void append_bar(int id, const QuyBar& bar);
    // The batch's bars symbol by symbol into the folders (and the recent ones to the
    // feed); false when it stopped at a question.
    bool save_batch(const SecondSourceOptions& options);
    // The preparation's boxes, then its question; the batch goes on once they are answered.
    void ask(const outputs::Preparation& prepared, const std::string& row);
    // The batch's bars into the folders, holding them meanwhile; false when they wait (for
    // a question, or for another road's hold).
    bool save_holding_folders(const SecondSourceOptions& options);

    TDm& dm_;
    PassWriter& writer_;
    QuoteFeed& feed_;
    SecondSourceHost& host_;
    QuyLineReader lines_;
    std::string date_layout_ = kQuyDefaultDateLayout, time_layout_ = kQuyDefaultTimeLayout;
    std::uint16_t port_ = kQuyDefaultPort;
    // The batch stopped at a question: its symbol's bars are in TblTempDataSave, with this
    // tick; the rows of that symbol already written (or passed over) are not written again.
    bool asking_ = false;
    std::optional<double> stopped_tick_;
    std::set<std::string> rows_done_;
    // Folders that could not be opened for the source's securities (the box said why): left
    // out until the source connects again, so that each read does not open them again.
    std::set<std::string> folders_refused_;
    // Held by the source alone: a question's task that runs after it is gone does nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace shell
