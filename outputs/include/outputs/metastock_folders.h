// MetaStock folder management and the bar writer of the main program: at most one
// MetaStock folder open at a time, a folder and its securities made from the folder's item
// list, an item's security prepared before its bars come (lock policy, bars after the
// item's load date cut off), the ASK and BID series' names, the rebuild of a folder's item
// list from its securities, the compaction of a folder, and the writing of one block of
// bars to the open folder (and to the exports and the extra output file).
//
// Threads: one MetaStockFolders object is shared by the main thread (download pass, second
// source, options dialog) and the fast history download's worker. Every public method takes
// the object's one lock while it works on the open folder, so two threads never use the
// open folder or the item list at the same time. The options are read from the host at the
// start of each call; nothing here keeps them between calls.
//
// The lock follows the program's rule (fw/lock_rule.h): under it only the folder, the
// item list handed to the host and the exports' files are touched. The boxes, the log
// lines, bringing the application to the front, the host's notices and MetaStock's refresh
// notice wait until the call has released the lock; the question of a locked security
// ("Item X is locked.") ends the locked work, is asked without the lock, and Retry starts
// the work again. So a box's message loop, or a main thread that the host hands work to,
// may call into this object again (the main window asks FolderOpen whenever it is
// activated).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <type_traits>
#include <string>
#include <string_view>
#include <vector>

#include "fw/code_page.h"
#include "fw/dataset.h"
#include "fw/datetime.h"
#include "fw/lock_rule.h"
#include "fw/message_box.h"
#include "fw/text_forms.h"
#include "outputs/metastock.h"

namespace outputs {

using fw::DateTime;

// One row of a folder's item list (its IMASTER file).
struct FolderItem {
    std::string Name;       // the server's item name
    std::string PeriodStr;  // "H1", "D1", ...
    bool Active = true;
    std::string Symbol;  // the security's symbol in the folder
    DateTime LoadDate = 0;  // end of the last bar written
    std::string Reserved;
    int32_t Period = 0;  // seconds
    bool IsNew = false;
    bool IsExpired = false;
};

// The row of the options table an operation is for.
struct ItemRow {
    std::string Name, Symbol, Directory;  // Directory as the items use it, with its separator
    int32_t Period = 0;                   // seconds
    DateTime LoadDate = 0;
};

// The options the folder management and the writer read.
struct FolderOptions {
    bool BidAskDownload = false;  // "Download BID and ASK": the items also get -ASK and -BID securities
    int SkipLockedSecurities = 0;  // locked security: 0 ask, 1 skip, 2 ignore
    int WindowState = 0;           // 1, 2: bring to front on message; 2 also on data received
    int MidnightAdj = 0;           // minutes added to a bar ending at midnight (may be negative)
    bool NotifyMetaStock = false;  // "Send data to clients": refresh notice after each block
    bool Ensign = false;           // Ensign output
    bool TradingSolutions = false;  // "Save history into TradingSolutions database"
};

// What the folder management reaches outside the MetaStock library.
//
// ReadFolderOptions comes at the start of every call, before the folders' lock is taken.
// LoadItems, SaveItems and FlushItems are called with the lock held, on the caller's
// thread: they touch files and data only, show nothing, and wait for no thread that may
// wait for the folders or the main thread. The other calls come after the lock is released.
class FolderHost {
public:
    virtual ~FolderHost() = default;
    // The options in force (any thread); a host without options of its own gives the
    // defaults.
    virtual FolderOptions ReadFolderOptions() { return {}; }
    // The folder's item list (its IMASTER file) as it was last saved; empty when there is
    // none (shell/pass_wiring.h has thread-safe readers).
    virtual std::vector<FolderItem> LoadItems(const std::string& folder) = 0;
    // False when it was not written (the folders log it). A host may write the file in
    // the background: it then hands the list over, and a false reports an earlier list
    // that could not be written.
    virtual bool SaveItems(const std::string& folder, const std::vector<FolderItem>& items) = 0;
    // Returns once every list SaveItems took is in its file (the folders call it before
    // they close a folder); false as SaveItems.
    virtual bool FlushItems() { return true; }
    // One line of the program's log (with the connection as its sender).
    virtual void WriteToLog(const std::string& line) = 0;
    // Brings the application to the front.
    virtual void BringToFront() = 0;
    // The tick size the server's items table gives the item, 0 when it gives none.
    virtual double ItemTickSize(const std::string& name) = 0;
    // A load date moved (the folder's list is saved already): the options grid shows it,
    // and an options dialog that shows the same folder's list takes the date too, so that
    // its own save does not write the old one back.
    virtual void LoadDateMoved(const ItemRow&, DateTime) {}
    // The folders' boxes, on the thread that called the folders: an information or error
    // box, and "Item X is locked." (true for Retry). By default shown there and then; a
    // host whose callers include a worker shows them from the main thread instead.
    virtual void ShowBox(bool error, const std::string& text);
    virtual bool AskRetryLocked(const std::string& symbol);
};

// Whether a MetaStock data record keeps the number faithfully: a finite 0 or a normal
// single-precision number within the record's exponent range. A block holding a price or
// volume that fails it is refused whole, whichever road its numbers came by.
bool RecordKeepsNumber(double value);
// A bar value's number from its text, as the bar writer reads a text field: the empty text
// is 0, a text that is no number (the server's "NAN", "INF", a number cut to its field's
// size) not a number. The user's decimal separator or a point.
double BarNumberOfText(std::string_view text, const fw::FormatSettings& settings);

// One bar of the plain series as plain numbers, as a table of history bars holds it: its
// start time (the bar tables' StaTS), prices and whole volume.
struct BarRecord {
    DateTime time = 0;
    double open = 0, high = 0, low = 0, close = 0;
    std::int64_t volume = 0;
};

// One block of bars as the exports receive it: the bars as written to MetaStock (rounded
// prices, end times) with their times as date-times.
struct ExportBlock {
    std::string security_symbol;  // the series symbol of the row's Symbol ("EURUSD-ASK")
    std::string item_symbol;      // the series symbol of the row's Name
    int32_t period = 0;           // seconds
    std::vector<MSBar> bars;
    std::vector<DateTime> times;  // each bar's time, before the cut to whole minutes
};

// An export that receives every written block (Ensign files, the TradingSolutions database).
// Called on the writer's thread with the lock held, so it writes its files and shows
// nothing; what it throws is caught and logged.
class BarExport {
public:
    virtual ~BarExport() = default;
    virtual void ExportBars(const ExportBlock& block) = 0;
};

// What one WriteBars call did.
struct WriteResult {
    // 1 of the old interface: the block was handled (written, or no bar passed the filters,
    // or the security was locked and ignored). False: no folder open, security missing,
    // locked and skipped or abandoned, the block refused, or the library wrote fewer bars
    // than given.
    bool handled = false;
    // The block held a bar a MetaStock record cannot keep (a price or volume that is no
    // number the record holds, a time out of its range, or out of rising time after the
    // row's load date): logged with the bar and the reason, nothing of it written anywhere,
    // the load date unchanged, so the next pass asks for it again. Bars at or before the
    // load date are passed over, not refused; prices of any sign, and lows and highs that
    // do not hold the open and close, are stored as they come.
    bool refused = false;
    int taken = 0;    // bars that passed the filters
    int written = 0;  // bars the library wrote
    // Where the next block of this series starts: the end of the block's last bar (start
    // plus one period for intraday bars), whether or not it passed the filters; 0 for an
    // empty block and for one whose bars all end at or before the load date.
    DateTime block_end = 0;
    // The new load date of the plain series, when it moved (only past bars written).
    std::optional<DateTime> load_date;
};

// One of the folders' information or error boxes ("Can't add new security (X). Maximum
// reached.", "Can't add item X. Access denied.").
struct FolderBox {
    bool error = false;
    std::string text;
};

// What the preparation of a row came to without asking anything: ready, refused, or
// waiting for the user's answer to "Item <locked> is locked." (Retry prepares it again).
struct Preparation {
    bool ready = false;
    std::string locked;  // the locked security's symbol; "" when nothing is to be asked
    // The boxes the preparation met (the row is then refused), left to the caller to show
    // once it is out of its own work, as the question is.
    std::vector<FolderBox> boxes;
};

// ---- Bar times ----
// t + seconds / 86400 (Sub: minus) when 0 < seconds < 86400; else t.
DateTime AddIntradayPeriod(int32_t seconds, DateTime t);
DateTime SubtractIntradayPeriod(int32_t seconds, DateTime t);
// t plus adj minutes when t lies less than one second after midnight, the period is below a
// day and |adj| x 120 is below the period; else t.
DateTime MidnightAdjusted(DateTime t, int32_t period, int adj_minutes);
// Seconds since 1970 rounded to the nearest second, then down to a whole minute (held to the
// 32-bit range).
int32_t BarMinuteTime(DateTime t);
// A price rounded half away from zero to a whole multiple of tick (tick above 0).
double RoundToTick(double price, double tick);

// The series symbol: "ASK" and "BID" go in after a dash before the first "_" ("EUR_1" ->
// "EUR-ASK_1"), or at the end ("EURUSD" -> "EURUSD-ASK"); other series leave it unchanged.
std::string SeriesSymbol(std::string_view text, std::string_view series);

// Why item index of a folder's list cannot have securities of its own ("" when it can): it
// has no symbol, one of its series' symbols (with ASK and BID when bid_ask) is longer than
// the 14 bytes the masters hold in the code page (the system's unless given), or is one of
// an earlier item's, which would make two rows write into one security. Such an item is
// left out of its folder alone.
std::string ItemRefusal(const std::vector<FolderItem>& items, std::size_t index, bool bid_ask,
                        const fw::CodePage& page = fw::SystemCodePage());

// 800 when HKCU \SOFTWARE\Equis\Common\10.0, 9.0 or 8.0 exists (fw::registry()); else 651.
int MetaStockVersion();
// RegisteredOwner of HKLM \SOFTWARE\Microsoft\Windows NT\CurrentVersion ("" when absent).
std::string RegisteredOwner();

class MetaStockFolders {
public:
    explicit MetaStockFolders(FolderHost& host);
    ~MetaStockFolders();  // closes the open folder
    MetaStockFolders(const MetaStockFolders&) = delete;
    MetaStockFolders& operator=(const MetaStockFolders&) = delete;

    // The extra output file of the f: switch ("" none) and the settings its lines take
    // their number and date texts from.
    void SetOutputFile(std::string path, fw::FormatSettings settings = fw::user_format_settings());
    // The exports (not owned; null: none). An export switched on in the options with none
    // installed does nothing and says so in the log once.
    void SetEnsignExport(BarExport* ensign);
    void SetTradingSolutionsExport(BarExport* trading_solutions);

    // Opens path (creating the folder from its active items when it has no MASTER), with
    // the folder's missing securities added when add_missing; true when it is open. Any
    // folder open before is closed first.
    bool OpenMetaStockFolder(const std::string& path, bool add_missing);
    void CloseMetaStockFolder();  // the path is kept; see ClearFolder
    // Closes the folder and forgets its path. A call waiting for the answer to "Item X is
    // locked." meanwhile gives up on Retry: the work it was for has ended.
    void ClearFolder();
    bool FolderOpen() const;
    std::string FolderPath() const;     // "" when none
    DateTime LastLoadDate() const;      // the latest load date seen
    std::vector<FolderItem> Items() const;  // the item list of the folder last loaded

    // Makes ready the row's security (and its ASK and BID securities when they are
    // downloaded): opens the row's folder, finds the item, applies the lock policy and,
    // with cut, removes the bars after the row's load date from every series. True when
    // the row may be downloaded.
    bool PrepareItemFile(const ItemRow& row, bool cut);
    // The same without the question of a locked security and without the boxes: the
    // caller shows them and asks it (with AskRetryLocked) once it is out of its own work,
    // and calls again on Retry.
    Preparation TryPrepareItemFile(const ItemRow& row, bool cut);
    // "Item X is locked.": true for Retry. Call it without any lock held.
    static bool AskRetryLocked(const std::string& symbol);
    // The same box, taken down (Cancel) once withdrawal is withdrawn: its asker is gone.
    static bool AskRetryLocked(const std::string& symbol, fw::BoxWithdrawal& withdrawal);

    // Writes one block of bars of a row prepared before, into that row's folder and item
    // even when other rows of other folders were prepared or written meanwhile (the second
    // source writes its own folders between the blocks of a server pass, and the fast
    // download's worker shares the object): the folder is opened again then, so that one
    // folder stays open at a time. series: "ASK", "BID" or any other text for the plain
    // series. tick_size <= 0: the item's tick size from the host, and when that is not
    // above 0 either, 0.0001. Reads the fields _Id_ (first field), StaTS,
    // Opn/High/Low/Cls/Vol (AskOpn.../BidOpn... for the series) of every record of bars,
    // first to last; the data set is left on its last record and not emptied (the caller
    // empties it).
    WriteResult WriteBars(const ItemRow& row, fw::DataSet& bars, std::string_view series, double tick_size);
    // The same for a block of the plain series held as plain records: what the data set
    // road does for a table of number fields with these values, every record's _Id_ 1,
    // without reading each value back through a field.
    WriteResult WriteBars(const ItemRow& row, std::span<const BarRecord> bars, double tick_size);
    // What both roads read a block through (bar_writer.cpp).
    class BarSource;

    // Rebuilds the folder's item list from its securities (menu "Update description";
    // force replaces an existing IMASTER). True when the list was rebuilt; a folder without
    // MetaStock data, one that cannot be opened and one this program did not describe are
    // refused with a message (an existing list kept without force is no failure: false,
    // without a word).
    bool UpgradeMetaStock6Folder(const std::string& path, bool force);
    // Drops the securities of items that are not active from folder and renumbers the
    // data files of the others (menu "Compact MetaStock data"); asks first.
    void DeleteUnusedMetaStockData(const std::string& folder);

    // The path of the open folder's data file n ("F<n>.DAT" below 256, "F<n>.MWD" from 256).
    std::string DataFileName(int file_number) const;

private:
    // What a call leaves to be done once it has released the lock, in order.
    struct Notice {
        enum class Kind { Log, BringToFront, Info, Error, LoadDateMoved, RefreshMetaStock } kind;
        std::string text;
        ItemRow row;
        DateTime date = 0;
        MSRefreshNotice refresh;
    };
    // The result of a locked run that may need the user's answer for a locked security.
    enum class LockVerdict { Allowed, Refused, Ask };
    // Runs work under the lock with the host's options in force, then does what it left.
    template <class Work>
    auto locked(Work&& work);
    void deliver(std::vector<Notice>& notices);
    void log(std::string line);
    void show_info(std::string text);
    void show_error(std::string text);
    bool prepare_item_file(const ItemRow& row, bool cut, std::string& asked_for);
    // A compaction's plan: what stays at which number, the files it moves, frees and drops;
    // runs: the locked run it was made in; only the next run may carry it out.
    struct CompactionPlan {
        struct Move {
            int from, to;
        };
        std::uint64_t runs = 0;
        std::vector<MSSecurity> kept;
        std::vector<Move> moves;
        std::set<int> freed;  // files whose bars go away or elsewhere
        std::vector<int> dropped;
    };
    std::optional<CompactionPlan> plan_compaction(const std::string& folder);
    void apply_compaction(const std::string& folder, CompactionPlan& plan);
    bool upgrade_folder(const std::string& path, bool force);
    void fill_security(MSSecurity& security, const FolderItem& item, std::string_view series) const;
    bool build_security_list(std::vector<MSSecurity>& list) const;
    bool add_missing_securities(MSDirectory* dir);
    MSDirectory* open_folder(const std::string& path, bool add_missing);
    // Makes the row's folder the open one and its item the current one, opening the folder
    // (and loading its item list) again when another caller has moved to another folder or
    // item since the row was prepared. False, logged, when that fails.
    bool hold_row(const ItemRow& row);
    bool is_current_item(const ItemRow& row) const;
    // Both false, logged, when the library could not leave the folder whole.
    bool close_folder();
    bool close_directory(MSDirectory* dir);
    void bring_to_front_on_message();
    std::vector<std::string> series_of_item() const;
    LockVerdict lock_allows(MSDirectory* dir, MSSecurity* security, const std::string& symbol);
    WriteResult write_bars(const ItemRow& row, BarSource& bars, std::string_view series, double tick_size);
    // One run of write_bars under the lock; asked_for names the locked security to ask for.
    WriteResult write_bars_locked(const ItemRow& row, BarSource& bars, std::string_view series, double tick,
                                  std::string& asked_for);
    void run_export(BarExport* target, bool& missing_logged, const char* name, const ExportBlock& block);

    mutable std::mutex mutex_;
    FolderHost& host_;
    FolderOptions options_;  // the host's, as the call under way read them
    std::vector<Notice> notices_;  // what the call under way leaves for after the lock
    MSDirectory* dir_ = nullptr;  // the open folder, owned (ms_close_directory frees it)
    std::string dir_path_;
    std::uint64_t runs_ = 0;  // counts the locked runs
    std::uint64_t clears_ = 0;  // counts the ClearFolder calls
    std::uint64_t clears() const;
    DateTime last_load_date_ = 0;
    std::vector<FolderItem> items_;  // the item list of the folder loaded last
    std::string items_folder_;       // the folder items_ is the list of
    int current_item_ = -1;          // the row of items_ PrepareItemFile found
    std::string out_file_;
    fw::FormatSettings out_settings_;
    BarExport* ensign_ = nullptr;
    BarExport* trading_solutions_ = nullptr;
    bool ensign_missing_logged_ = false, trading_solutions_missing_logged_ = false;
    ExportBlock block_;  // the block WriteBars writes last
    // The output file's lines of the ASK and BID series of a row's block, held until its
    // plain series is written whole; the row they belong to.
    std::string pending_out_lines_;
    std::string pending_out_row_;
};

template <class Work>
auto MetaStockFolders::locked(Work&& work) {
    // Read before the lock: the host's options are the one place they are kept.
    const FolderOptions options = host_.ReadFolderOptions();
    std::vector<Notice> notices;
    struct Release {
        MetaStockFolders& self;
        std::vector<Notice>& notices;
        fw::RuleLock<std::mutex> lock;
        ~Release() { notices.swap(self.notices_); }
    };
    auto run = [&] {
        Release held{*this, notices, fw::RuleLock<std::mutex>(mutex_)};
        notices_.clear();
        ++runs_;
        options_ = options;
        return work();
    };
    if constexpr (std::is_void_v<decltype(work())>) {
        run();
        deliver(notices);
    } else {
        auto result = run();
        deliver(notices);
        return result;
    }
}

}  // namespace outputs
