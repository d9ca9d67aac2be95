// The download pass and its schedule: Start and Stop, the schedule timer's tick, the pass
// that walks the options table, asks the server for the bars of each downloadable row in
// blocks and hands every block to the bar writer, the connection events that drive it, and
// the "On disconnect" option.
//
// Threads: main thread only. The program calls every method from its message loop: the
// commands, the schedule timer's tick, the connection's events (which the connection already
// hands to the main thread). Nothing here locks; the bar writer it drives locks itself
// (outputs/metastock_folders.h), because the fast history download shares it from a worker.
//
// The pass reaches everything outside through four interfaces, so tests drive it against
// fakes: the schedule timer (ScheduleTimer), the server connection (PassConnection), the bar
// writer and folder management (PassWriter) and the rest of the program (PassHost); its
// quote steps go to the program's quotes (PassQuotes), with no stop between. Its
// options are a snapshot (PassOptions) the program hands over with SetOptions whenever the
// options change; what it is doing it reports in a DorvStatus.
//
// The options table (TblOptions) is walked in place: its fields Name, PeriodStr, Directory,
// Symbol, Period (seconds), LoadDate, Active and IsExpired are read, LoadDate is written when
// the writer advances it. Other parts move its cursor and rebuild it (the options reload,
// which restarts its record ids): the pass finds its row afresh by what identifies it
// (folder, item, period, symbol) whenever it acts on it, and takes each row once per pass.
//
// Log lines (PassHost::WriteToLog, with the connection as sender): "Nothing to download.",
// "Stop download.", "Disconnected.", for a block request the server left unanswered for
// kAnswerDeadlineMs "No answer to the request for <name> <period> in 120 s: the pass
// ends.", when a pass starts without some of the tables "Tables not loaded: <table>, ...",
// for tables still missing kLoadDeadlineMs after the login "Tables not loaded 120 s after
// the login: <table>, ..." (and, without the bars table, "No pass without the table
// <name>."), for a row whose folder belongs to no source
// "Item <name> skipped: its folder <directory> belongs to no source.", and at the end of a
// pass that passed over rows (the writer logged why), or ended before it fetched every
// downloadable row (Stop, a lost connection: the row asked about, the one under way and
// those never reached) "Not fetched in this pass: <name> <period>, ...", for a group of bars that answers no request the pass awaits "Answer to
// request <sequence> dropped: no request awaits it (<n> bars not written).".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "components/memory_data.h"
#include "fw/dataset.h"
#include "fw/message_box.h"
#include "fw/text_forms.h"
#include "outputs/metastock_folders.h"
#include "shell/dorv_status.h"
#include "shell/folder_roads.h"

namespace shell {

// The options the pass reads (a copy the main thread takes from the option controls).
struct PassOptions {
    double Period = 30;  // download period in minutes (0 possible with the v switch)
    bool BidAskDownload = false;
    bool KeepConnection = true;
    bool SyncronizeTime = false;
    bool Scroll = false;
    bool EnableOmegaExport = false;
    bool Ms = false;         // "Send data to clients"
    bool TradingSol = false;  // "Save history into TradingSolutions database"
    int WindowState = 0;      // 0 "Normal"
};

// The schedule timer (Timer2): its tick calls DownloadPass::OnTimer.
class ScheduleTimer {
public:
    virtual ~ScheduleTimer() = default;
    virtual void Arm(std::int64_t interval_ms) = 0;  // sets the interval and enables
    virtual void Disarm() = 0;
    virtual bool Enabled() const = 0;
    virtual std::int64_t Interval() const = 0;
};

// The two bar tables: ItemsBars (TblData) and FullItemsBars with the ask and bid series
// (TblFullData).
enum class BarsTable { Data, FullData };
// What a group that arrived belongs to.
enum class ServerTable { Data, FullData, Items, Intervals, IntervalsForItem, Other };

// One request: keys 1 to 3 of the bars table and the block size of the GETITEMS packet.
struct BlockRequest {
    BarsTable table = BarsTable::Data;
    std::string name;     // key 1
    std::string minutes;  // key 2: the period in whole minutes
    std::string start;    // key 3
    std::uint16_t count = 512;
};

// The server connection (TZYRSck with the bar tables of TrDm).
class PassConnection {
public:
    virtual ~PassConnection() = default;
    virtual int State() const = 0;  // above 2: logged in
    virtual bool DataLoaded() = 0;  // every table the server announced at the login has arrived
    // The tables the login waits for that have not arrived, for the log: a table the server
    // did not announce is followed by " (not offered by the server)".
    virtual std::vector<std::string> TablesNotLoaded() { return {}; }
    virtual bool LoginFormVisible() = 0;
    // Connects and logs in with the connection's stored values, without a form.
    virtual void Login() = 0;
    // Logs out without confirmation, with events, closing at once and closing the tables.
    virtual void Logout() = 0;
    virtual void SyncronizeTime() = 0;
    virtual comp::TQelMemoryData& Bars(BarsTable table) = 0;
    // True once the table knows keys 1 to 3, which every request puts: the server sends
    // them in answer to the structure's own request, and one that answers by kind may send
    // them after the table's records.
    virtual bool KeysKnown(BarsTable) { return true; }
    // Puts keys 1 to 3 of the table and sends a GETITEMS request for count records (from
    // the next packet sequence number; send errors go to the connection's ProcessError).
    // The result is the request's sequence number, which the server's answer carries, or
    // -1 when a key cannot be put: nothing is asked then, since the server would answer
    // with the keys it last had.
    virtual int SendRequest(const BlockRequest& request) = 0;
    // While an item group is dispatched: the sequence number of the request it answers.
    virtual int ArrivingSequence() = 0;
    // True when the next block may be asked for while this one is written (each answer is
    // told by its request's sequence number). False: one request at a time.
    virtual bool AsksAhead() const { return false; }
    // While an item group of the bars table is announced (before its records are read):
    // the start its last bar will have, where the packet gives it without the texts.
    virtual std::optional<fw::DateTime> ArrivingLastStart(BarsTable) { return std::nullopt; }
    // Holds the records of the bars table as they are (held: an answer that arrives waits
    // for a later dispatch pass) or lets them change again.
    virtual void HoldBars(BarsTable, bool /*held*/) {}
    // ReconnectDelay in seconds and ActionOCL (inform: aclInform, else aclAsk).
    virtual void SetDisconnectAction(int reconnect_delay_seconds, bool inform) = 0;
};

// The bar writer and the folder management (outputs::MetaStockFolders, FoldersPassWriter).
class PassWriter {
public:
    virtual ~PassWriter() = default;
    virtual bool PrepareItemFile(const outputs::ItemRow& row, bool cut) = 0;
    // The same without asking about a locked security: the question is left to the caller
    // (by default nothing is left: PrepareItemFile's answer).
    virtual outputs::Preparation TryPrepareItemFile(const outputs::ItemRow& row, bool cut) {
        return {PrepareItemFile(row, cut), {}};
    }
    virtual outputs::WriteResult WriteBars(const outputs::ItemRow& row, fw::DataSet& bars, std::string_view series,
                                           double tick_size) = 0;
    // A block of the plain series as plain records (the fast download's). By default a
    // table of number fields is filled with them and goes to WriteBars.
    virtual outputs::WriteResult WriteBarRecords(const outputs::ItemRow& row, std::span<const outputs::BarRecord> bars,
                                                 double tick_size);
    virtual void CloseFolder() = 0;  // closes the open folder and forgets its path
    virtual bool FolderOpen() = 0;
};

class FoldersPassWriter final : public PassWriter {
public:
    explicit FoldersPassWriter(outputs::MetaStockFolders& folders) : folders_(folders) {}
    bool PrepareItemFile(const outputs::ItemRow& row, bool cut) override { return folders_.PrepareItemFile(row, cut); }
    outputs::Preparation TryPrepareItemFile(const outputs::ItemRow& row, bool cut) override {
        return folders_.TryPrepareItemFile(row, cut);
    }
    outputs::WriteResult WriteBars(const outputs::ItemRow& row, fw::DataSet& bars, std::string_view series,
                                   double tick_size) override {
        return folders_.WriteBars(row, bars, series, tick_size);
    }
    outputs::WriteResult WriteBarRecords(const outputs::ItemRow& row, std::span<const outputs::BarRecord> bars,
                                         double tick_size) override {
        return folders_.WriteBars(row, bars, tick_size);
    }
    void CloseFolder() override { folders_.ClearFolder(); }
    bool FolderOpen() override { return folders_.FolderOpen(); }

private:
    outputs::MetaStockFolders& folders_;
};

// The quote steps of a pass: the DDE items and the following of the instruments at its
// start, a snapshot when the quoted list changed, the Omega export's client. The defaults do
// nothing (and answer "no").
class PassQuotes {
public:
    virtual ~PassQuotes() = default;
    virtual void CreateDdeItems() {}
    virtual void RequestSnapshot() {}  // a fresh snapshot when the quoted list changed
    virtual bool OmegaClientConnected() { return false; }
};

// The rest of the program, as the pass sees it. The defaults do nothing (and answer "no").
class PassHost {
public:
    virtual ~PassHost() = default;
    // The options in force, read whenever the pass needs one (it keeps none).
    virtual PassOptions ReadPassOptions() { return {}; }
    virtual void WriteToLog(const std::string& line) = 0;
    // "Server", "Kavro"; the second source, "quyLink"; "" when the folder belongs to no source.
    virtual std::string SourceOfDirectory(const std::string& directory) = 0;

    virtual void BringToFront() {}
    virtual void UpdateControls() {}
    virtual void FillOptionsGrid() {}      // the options grid afresh
    virtual void RepaintGrid() {}          // the grid marks the current item
    virtual void ScrollToCurrentItem() {}
    virtual void SetHourglass(bool) {}
    virtual void ShowLoggedIn() {}  // Gif1 shown and animated, Gif2 hidden
    virtual void RefreshTradingSolutions() {}
    virtual void RunOmegaExport() {}  // the automatic Omega export
    virtual void CloseMainWindow() {}  // through its close query
    virtual bool ConverterRunning() { return false; }  // a TVantorWnd window exists
    virtual bool OptionsDialogVisible() { return false; }
    // The server's items, intervals or per-item intervals table arrived (first_load: right
    // after a login): drop the disabled items, store the lists, reload the options.
    virtual void ServerListArrived(ServerTable, bool /*first_load*/) {}
    // Start: waits while the hourglass is shown (up to about five seconds); returns at once
    // when it is not shown.
    virtual void WaitWhileBusy() {}
    virtual bool AnySourceActive() { return false; }
    virtual bool ServerSourceActive() { return false; }
    virtual bool SecondSourceActive() { return false; }
    // Runs the login dialog; true on OK, after the dialog's values went to the connection.
    virtual bool RunLoginDialog() { return false; }
    virtual void RefreshSecondSourceItems() {}
    // Stop while the fast history download runs: stops it and waits until it has ended.
    virtual bool FastDownloadRunning() { return false; }
    virtual void StopFastDownload() {}
    // Runs a question from the top of the main thread's message loop, after the pass's
    // current step has returned (by default a task posted to fw::main_thread_queue()).
    virtual void AskLater(std::function<void()> question);
    // The owner of the folders (shell/folder_roads.h): the pass holds them from its start to
    // its end, and its questions are counted there. Null: the pass alone uses them.
    virtual FolderRoads* Roads() { return nullptr; }
};

inline constexpr const char* kServerSourceName = "Kavro";
// How long the pass waits for the answer to a block request: the deadline timer keeps it;
// past it the pass ends as on a lost connection.
inline constexpr std::int64_t kAnswerDeadlineMs = 120000;
inline constexpr const char* kSecondSourceName = "quyLink";
// How long after a login the pass waits for the tables the server announced: past it the
// pass starts without the missing ones, or, when the bars table is one of them, the pass
// ends as one that found nothing to download.
inline constexpr std::int64_t kLoadDeadlineMs = 120000;

class DownloadPass {
public:
    // quotes: the quote steps (the program's quotes). status: where the pass reports
    // whether it runs, its current item and the history records it wrote (the program's
    // DorvStatus; without one, a status of its own).
    // timer: the schedule (Timer2); deadline: a timer of its own for the deadlines of the
    // tables' load and of each block's answer, so that the schedule shows armed only when a
    // pass is due and a deadline's tick never starts one.
    DownloadPass(fw::DataSet& options_table, ScheduleTimer& timer, ScheduleTimer& deadline, PassConnection& connection,
                 PassWriter& writer, PassHost& host, PassQuotes& quotes, DorvStatus& status);
    DownloadPass(fw::DataSet& options_table, ScheduleTimer& timer, ScheduleTimer& deadline, PassConnection& connection,
                 PassWriter& writer, PassHost& host, PassQuotes& quotes)
        : DownloadPass(options_table, timer, deadline, connection, writer, host, quotes, own_status_) {}
    ~DownloadPass();  // takes down the box of a question still up
    DownloadPass(const DownloadPass&) = delete;
    DownloadPass& operator=(const DownloadPass&) = delete;

    // Records per request (the b: switch); kept as the packet's 16-bit count.
    void SetBlockSize(std::int64_t block_size) { block_size_ = std::uint16_t(block_size); }
    void SetCloseAfterPass(bool close) { close_after_pass_ = close; }  // the x switch
    // The settings key 3 is written in (default: the user's).
    void SetFormatSettings(fw::FormatSettings settings) { format_ = std::move(settings); }

    // Commands and events.
    void Start();                 // File > Start
    void Stop(bool from_user);    // File > Stop (from_user), or a packet error (not)
    void OnTimer();               // the schedule timer's tick
    void OnDeadline();            // the deadline timer's tick
    void AfterLogin();
    void AfterLogout();
    // An item group arrives: before its records are read, the block after the awaited
    // answer is asked for, from the answer's last bar as the packet gives it, so that the
    // server makes it while this one is read and written.
    void BeforeAddItemGroup(ServerTable table);
    // applied: the table took the group's records; a group it put back (to take it in a
    // later dispatch) or refused is no answer yet.
    void AfterAddItemGroup(ServerTable table, bool applied = true);
    // A key of a table has arrived: the pass may wait for the bars table's keys.
    void AfterAddKey(ServerTable table);
    // A packet the connection could not read: the pass ends as on Stop, naming the row whose
    // answer it may have been.
    void OnPacketError();
    // "On disconnect:": 0 reconnect automatically, 1 manual reconnect, 2 stay disconnected.
    // True for 2.
    bool ApplyDisconnectAction(int choice);

    void StartPass();
    void RequestNextItem(bool first);
    void EndPass();

    void ArmDownloadTimer();
    void ArmRetryTimer() { timer_.Arm(1000); }
    void ArmFirstPassTimer() { timer_.Arm(10000); }
    void DisarmDownloadTimer() { timer_.Disarm(); }

    bool Running() const { return running_; }
    // The pass waits for the user's answer about a locked security (asked through
    // PassHost::AskLater); it asks and writes nothing until then.
    bool Asking() const { return asking_.has_value(); }
    int LoginStage() const { return login_stage_; }
    const std::string& CurrentItem() const { return current_item_; }
    std::int64_t HistoryRecords() const { return std::int64_t(status_.HistoryRecords()); }
    BarsTable CurrentBarsTable() const { return options().BidAskDownload ? BarsTable::FullData : BarsTable::Data; }
    // Key 3 for a row's period and where its next block starts.
    static std::string StartKey(std::int32_t period, fw::DateTime next_start, const fw::FormatSettings& settings);

private:
    PassOptions options() const { return host_.ReadPassOptions(); }
    // What identifies a row of the options table.
    struct RowKey {
        std::string directory, name, symbol;
        std::int32_t period = 0;
        auto operator<=>(const RowKey&) const = default;
    };
    RowKey key_of_current() const;
    // Moves the cursor to the row; false when the table no longer has it.
    bool find_row(const RowKey& key);
    // The same for the pass's current row.
    bool find_current_row();
    // The pass that began as pass_number_ was `pass` still runs: a frame that comes back
    // from a box's loop goes on only then.
    bool still_the_pass(std::uint64_t pass) const;
    // The row is not fetched in this pass: named when it ends.
    void pass_over(const RowKey& key, std::string row_name);
    // A pass that ends: every downloadable row not fetched nor named yet is named.
    void name_rows_left();
    outputs::ItemRow current_row() const;
    void set_current_item();
    std::string current_item_name() const;  // "name period" of the options table's row
    BlockRequest request_for(const outputs::ItemRow& row, fw::DateTime next_start) const;
    void send_request();
    void answer(BarsTable table);
    // A request out: its answer is the group of its table that carries its sequence number.
    struct Outstanding {
        int sequence = 0;
        BarsTable table = BarsTable::Data;
    };
    // The block asked for while the awaited answer is taken, and where it starts.
    struct Ahead {
        Outstanding request;
        fw::DateTime start = 0;
    };
    bool awaits(BarsTable table, int sequence) const {
        return awaited_ && awaited_->table == table && awaited_->sequence == sequence;
    }
    void drop_answer(BarsTable table, int sequence);
    std::optional<Ahead> ask_ahead(const outputs::ItemRow& row, comp::TQelMemoryData& bars);
    std::optional<Ahead> send_ahead(const outputs::ItemRow& row, fw::DateTime last_start);
    void next_row();
    // The question about a locked security of the row the walk stopped at, and the walk
    // going on with its answer.
    struct LockedQuestion {
        RowKey key;
        std::string row_name;  // "name period"
        bool first = false;    // the walk StartPass began
        std::uint64_t pass = 0, session = 0;
        std::shared_ptr<fw::BoxWithdrawal> box;  // takes its box down once nobody waits for it
    };
    // The question is given up: its box, if up, is taken down, and its answer is nobody's.
    void give_up_question();
    // The preparation's boxes are shown first; Cancel, or boxes alone, pass the row over.
    void ask_locked(const RowKey& key, const std::string& row_name, const outputs::Preparation& prepared, bool first);
    void locked_answered(const LockedQuestion& question, bool retry);
    void load_deadline_passed();
    // Stage 1 becomes 2 and the pass starts once every table is loaded and the bars table
    // knows its keys; true when it started.
    bool start_if_loaded();
    std::string bars_table_name() const;
    std::string tables_not_loaded();
    bool is_bars(ServerTable table) const;
    // Why the pass may not take the folders now ("" when it may).
    std::string folders_refusal();

    DorvStatus own_status_;
    fw::DataSet& table_;
    ScheduleTimer& timer_;
    ScheduleTimer& deadline_;
    PassConnection& connection_;
    PassWriter& writer_;
    PassHost& host_;
    PassQuotes& quotes_;
    DorvStatus& status_;
    fw::FormatSettings format_;
    std::uint16_t block_size_ = 512;
    bool close_after_pass_ = false;
    int login_stage_ = 0;
    bool starting_ = false;  // Start runs (in its wait or its login dialog)
    bool running_ = false;  // a pass is under way
    bool loading_ = false;   // logged in, the tables not all loaded: the deadline timer holds the load's
    std::string current_item_;
    std::optional<RowKey> current_key_;  // the row asked for
    std::set<RowKey> walked_;            // the rows this pass has taken or passed over
    std::set<RowKey> settled_;           // the rows this pass fetched or named as not fetched
    fw::DateTime next_start_ = 0;  // where the current row's next block starts
    // The request whose answer the pass waits for; nothing while none is. Any other group
    // of the bars tables (the answer to a request given up, one come twice, one nobody
    // asked for) is dropped, never written.
    std::optional<Outstanding> awaited_;
    // The block asked for while the awaited answer arrived (its answer then is awaited
    // once that one is written); nothing while no such request is out.
    std::optional<Ahead> ahead_;
    // The rows of this pass that were passed over or ended by a refused or unwritten block
    // ("name period"), named when the pass ends: a gap is never silent.
    std::vector<std::string> not_fetched_;
    // The question the pass waits for the answer to; an answer that finds another question,
    // or none (the pass ended or another began meanwhile), is for nobody.
    std::optional<LockedQuestion> asking_;
    std::uint64_t pass_number_ = 0;  // counts the passes begun
    std::uint64_t session_ = 0;      // counts the logins
    // Held by the pass alone: a question's task that runs after the pass is gone does nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace shell
