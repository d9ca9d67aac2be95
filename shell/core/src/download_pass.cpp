// The download pass and its schedule.
#include "shell/download_pass.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "shell/data_modules.h"
#include "fw/main_thread.h"
#include "fw/message_box.h"
#include "outputs/metastock_folders.h"
#include "shell/options_rows.h"

namespace shell {

using namespace item_fields;

DownloadPass::DownloadPass(fw::DataSet& options_table, ScheduleTimer& timer, ScheduleTimer& deadline,
                           PassConnection& connection, PassWriter& writer, PassHost& host, PassQuotes& quotes,
                           DorvStatus& status)
    : table_(options_table),
      timer_(timer),
      deadline_(deadline),
      connection_(connection),
      writer_(writer),
      host_(host),
      quotes_(quotes),
      status_(status),
      format_(fw::user_format_settings()) {}

std::string DownloadPass::StartKey(std::int32_t period, fw::DateTime next_start, const fw::FormatSettings& settings) {
    fw::DateTime start = outputs::SubtractIntradayPeriod(period, next_start) + 1.0 / 1440.0;
    // Whole milliseconds, so that a start at midnight is seen as one and shown without time.
    start = std::round(start * fw::kMillisecondsPerDay) / fw::kMillisecondsPerDay;
    return fw::DateTimeToStr(start, settings);
}

DownloadPass::RowKey DownloadPass::key_of_current() const {
    RowKey key;
    key.directory = FieldText(table_, Directory);
    key.name = FieldText(table_, Name);
    key.symbol = FieldText(table_, Symbol);
    if (const fw::Field* period = table_.FindField(Period)) key.period = std::int32_t(period->AsInteger());
    return key;
}

bool DownloadPass::find_row(const RowKey& key) {
    if (table_.IsEmpty()) return false;
    if (!table_.Eof() && key_of_current() == key) return true;
    for (table_.First(); !table_.Eof(); table_.Next())
        if (key_of_current() == key) return true;
    return false;
}

bool DownloadPass::find_current_row() { return current_key_ && find_row(*current_key_); }

bool DownloadPass::still_the_pass(std::uint64_t pass) const { return running_ && pass_number_ == pass; }

void DownloadPass::pass_over(const RowKey& key, std::string row_name) {
    settled_.insert(key);
    not_fetched_.push_back(std::move(row_name));
}

void DownloadPass::name_rows_left() {
    for (table_.First(); !table_.Eof(); table_.Next()) {
        if (!FieldFlag(table_, Active) || FieldFlag(table_, IsExpired)) continue;
        if (host_.SourceOfDirectory(FieldText(table_, Directory)) != kServerSourceName) continue;
        if (!settled_.contains(key_of_current())) pass_over(key_of_current(), current_item_name());
    }
}

outputs::ItemRow DownloadPass::current_row() const {
    outputs::ItemRow row;
    row.Name = FieldText(table_, Name);
    row.Symbol = FieldText(table_, Symbol);
    row.Directory = FieldText(table_, Directory);
    if (const fw::Field* period = table_.FindField(Period)) row.Period = std::int32_t(period->AsInteger());
    if (const fw::Field* load_date = table_.FindField(LoadDate)) row.LoadDate = load_date->AsDateTime();
    return row;
}

std::string DownloadPass::current_item_name() const {
    return FieldText(table_, Name) + " " + FieldText(table_, PeriodStr);
}

void DownloadPass::set_current_item() {
    current_item_ = FieldText(table_, Name) + ";" + FieldText(table_, PeriodStr) + ";" + FieldText(table_, Directory);
    status_.SetCurrentItem(current_item_);
    host_.RepaintGrid();
}

bool DownloadPass::is_bars(ServerTable table) const {
    return table == (CurrentBarsTable() == BarsTable::FullData ? ServerTable::FullData : ServerTable::Data);
}

void DownloadPass::ArmDownloadTimer() {
    const auto ms = std::int64_t(options().Period * 60000.0);
    timer_.Arm(std::max<std::int64_t>(ms, 100));
}

bool DownloadPass::ApplyDisconnectAction(int choice) {
    connection_.SetDisconnectAction(choice == 0 ? 30 : 0, choice == 2);
    return choice == 2;
}

void PassHost::AskLater(std::function<void()> question) { fw::main_thread_queue().post(std::move(question)); }

void DownloadPass::Start() {
    // A pass under way (one waiting for an answer about a locked security among them) is
    // not begun again inside itself.
    if (running_) return;
    // The wait and the login dialog serve messages: a second Start queued behind this one
    // (a second click, the news window's request for a body) must not run inside it and
    // show the dialog, or log in, a second time.
    if (starting_) return;
    // Another road holds the folders (the fast download, a question of the second source):
    // no pass, and no login for one, begins under it.
    if (const std::string refusal = folders_refusal(); !refusal.empty()) {
        host_.WriteToLog("Download not started: " + refusal);
        host_.UpdateControls();
        return;
    }
    starting_ = true;
    struct Started {
        bool& flag;
        ~Started() { flag = false; }
    } started{starting_};
    host_.WaitWhileBusy();
    if (!host_.AnySourceActive()) return;
    if (host_.ServerSourceActive()) {
        if (connection_.State() > 2) {
            DisarmDownloadTimer();
            StartPass();
        } else if (host_.RunLoginDialog()) {
            // The pass starts by itself once the connection's tables are loaded.
            connection_.Login();
        }
    }
    if (host_.SecondSourceActive()) host_.RefreshSecondSourceItems();
    host_.UpdateControls();
}

void DownloadPass::OnDeadline() {
    deadline_.Disarm();
    if (loading_) {
        load_deadline_passed();
        return;
    }
    if (!running_ || !awaited_) return;
    const bool row_there = find_current_row();
    host_.WriteToLog("No answer to the request for " + current_item_name() + " in " +
                     std::to_string(kAnswerDeadlineMs / 1000) + " s: the pass ends.");
    if (row_there) pass_over(*current_key_, current_item_name());
    EndPass();
}

void DownloadPass::OnTimer() {
    // A tick that comes while a pass runs or the tables load (one queued before its
    // timer was disarmed) starts nothing.
    if (running_ || loading_) return;
    if ((timer_.Interval() > 20000 && connection_.LoginFormVisible()) || host_.ConverterRunning()) return;
    // The fast download's worker walks the folders: no pass may open or close one under it.
    if (host_.FastDownloadRunning()) return;
    // Another road holds the folders or asks (the options dialog, the second source): the
    // schedule tries again shortly.
    if (host_.OptionsDialogVisible() || !folders_refusal().empty()) {
        ArmRetryTimer();
        return;
    }
    host_.SetHourglass(true);
    DisarmDownloadTimer();
    if (connection_.State() < 3) connection_.Login();
    else StartPass();
    host_.UpdateControls();
    host_.SetHourglass(false);
}

void DownloadPass::Stop(bool from_user) {
    if (host_.FastDownloadRunning()) {
        host_.StopFastDownload();
        host_.SetHourglass(false);
        host_.UpdateControls();
        return;
    }
    if (running_) {
        EndPass();
        return;
    }
    if (connection_.State() > 2) {
        connection_.Logout();
        if (from_user) {
            if (options().WindowState != 0) host_.BringToFront();
            host_.WriteToLog("Disconnected.");
        }
        DisarmDownloadTimer();
    } else if (timer_.Enabled()) {
        DisarmDownloadTimer();
    }
    host_.FillOptionsGrid();
    host_.UpdateControls();
    host_.SetHourglass(false);
}

void DownloadPass::OnPacketError() {
    if (running_ && awaited_ && find_current_row()) pass_over(*current_key_, current_item_name());
    Stop(false);
}

void DownloadPass::AfterLogin() {
    login_stage_ = 0;
    ++session_;
    // A new session: nothing asked on an earlier one is still to come.
    awaited_.reset();
    ahead_.reset();
    // A server that never completes a table must not hold the program (and the x switch)
    // for ever.
    loading_ = true;
    deadline_.Arm(kLoadDeadlineMs);
    host_.ShowLoggedIn();
}

std::string DownloadPass::tables_not_loaded() {
    std::string list;
    for (const std::string& table : connection_.TablesNotLoaded()) list += (list.empty() ? "" : ", ") + table;
    return list;
}

std::string DownloadPass::bars_table_name() const {
    return CurrentBarsTable() == BarsTable::FullData ? "FullItemsBars" : "ItemsBars";
}

void DownloadPass::load_deadline_passed() {
    loading_ = false;
    const bool keys = connection_.KeysKnown(CurrentBarsTable());
    if (const std::string missing = tables_not_loaded(); !missing.empty())
        host_.WriteToLog("Tables not loaded " + std::to_string(kLoadDeadlineMs / 1000) + " s after the login: " +
                         missing + ".");
    if (login_stage_ == 1 && keys) {
        // The bars table is there: the pass goes on without the others.
        login_stage_ = 2;
        StartPass();
        return;
    }
    if (login_stage_ == 1)
        host_.WriteToLog("No pass without the keys of the table " + bars_table_name() + ": the server has not sent them.");
    else
        host_.WriteToLog("No pass without the table " + bars_table_name() + ".");
    EndPass();
    if (close_after_pass_) host_.CloseMainWindow();
}

void DownloadPass::AfterLogout() {
    // A connection gone while its tables load takes the load's deadline with it: its tick
    // would log in again, whatever "On disconnect:" says.
    if (std::exchange(loading_, false)) deadline_.Disarm();
    host_.UpdateControls();
}

std::string DownloadPass::folders_refusal() {
    FolderRoads* roads = host_.Roads();
    if (!roads) return "";
    return roads->Refusal(FolderRoad::Pass);
}

void DownloadPass::StartPass() {
    loading_ = false;
    deadline_.Disarm();
    // A pass that would begin under another road (one that started while the tables
    // loaded) waits for the schedule's next try.
    if (FolderRoads* roads = host_.Roads(); roads && !roads->Take(FolderRoad::Pass)) {
        if (!roads->Closed()) {
            host_.WriteToLog("Download not started: " + roads->Refusal(FolderRoad::Pass));
            ArmRetryTimer();
        }
        host_.UpdateControls();
        return;
    }
    quotes_.CreateDdeItems();
    writer_.CloseFolder();
    running_ = true;
    ++pass_number_;
    give_up_question();
    not_fetched_.clear();
    walked_.clear();
    settled_.clear();
    current_key_.reset();
    status_.PassStarted();
    awaited_.reset();
    ahead_.reset();
    table_.First();
    RequestNextItem(true);
}

void DownloadPass::RequestNextItem(bool first) {
    // From the cursor on, then once more from the first row: a walk that went on from a row
    // of a rebuilt table still takes the rows the rebuild put before it.
    for (int sweep = 0; sweep < 2; ++sweep, table_.First()) {
        for (; !table_.Eof(); table_.Next()) {
            if (!FieldFlag(table_, Active) || FieldFlag(table_, IsExpired)) continue;
            // A rebuilt table comes round from its first row again: a row is taken once a pass.
            const RowKey key = key_of_current();
            if (!walked_.insert(key).second) continue;
            const outputs::ItemRow row = current_row();
            const std::string source = host_.SourceOfDirectory(row.Directory);
            if (source != kServerSourceName && source != kSecondSourceName) {
                // Checked before the row's folder is touched: nothing is made in a folder no
                // source knows.
                host_.WriteToLog("Item " + row.Name + " skipped: its folder " + row.Directory +
                                 " belongs to no source.");
                continue;
            }
            const std::string name = current_item_name();
            const std::uint64_t pass = pass_number_;
            const outputs::Preparation prepared = writer_.TryPrepareItemFile(row, true);
            // Preparing may have shown a box whose loop ran other work: the pass may be over,
            // or another begun (Stop and Start, a packet error and the schedule), and the
            // table rebuilt, its cursor anywhere. This frame goes on only for its own pass,
            // with the row prepared, found again by what identifies it (its folder included).
            if (!still_the_pass(pass)) return;
            if (!prepared.locked.empty() || !prepared.boxes.empty()) {
                // The question (or the folder's box) is asked once this step has returned;
                // the walk stops here until it is answered.
                ask_locked(key, name, prepared, first);
                return;
            }
            current_key_ = key;
            const bool row_there = find_current_row();
            if (!prepared.ready || !row_there) pass_over(key, name);
            if (!row_there) {
                // Gone with a rebuild: the walk goes on from the first row of the table as it is.
                current_key_.reset();
                table_.First();
                RequestNextItem(first);
                return;
            }
            if (!prepared.ready) {
                current_key_.reset();
                continue;
            }
            quotes_.RequestSnapshot();
            if (options().Scroll) host_.ScrollToCurrentItem();
            host_.UpdateControls();
            set_current_item();
            // Second-source rows get their bars from that source.
            if (source == kSecondSourceName) {
                current_key_.reset();
                continue;
            }
            next_start_ = row.LoadDate;
            send_request();
            return;
        }
    }
    table_.First();
    current_key_.reset();
    if (first) host_.WriteToLog("Nothing to download.");
    EndPass();
    if (quotes_.OmegaClientConnected() && options().EnableOmegaExport) host_.RunOmegaExport();
    if (close_after_pass_) host_.CloseMainWindow();
}

DownloadPass::~DownloadPass() { give_up_question(); }

void DownloadPass::give_up_question() {
    if (asking_) asking_->box->withdraw();
    asking_.reset();
}

void DownloadPass::ask_locked(const RowKey& key, const std::string& row_name, const outputs::Preparation& prepared,
                              bool first) {
    asking_ = LockedQuestion{key, row_name, first, pass_number_, session_, std::make_shared<fw::BoxWithdrawal>()};
    host_.SetHourglass(false);
    // Counted as open from now: the controls that would start another road stay off.
    FolderRoads* roads = host_.Roads();
    if (roads) roads->QuestionOpened(FolderRoad::Pass);
    // The pass waits on the user: the controls show it.
    host_.UpdateControls();
    host_.AskLater([this, alive = std::weak_ptr<int>(alive_), question = *asking_, symbol = prepared.locked,
                    boxes = prepared.boxes, roads] {
        struct Answered {
            FolderRoads* roads;
            ~Answered() {
                if (roads) roads->QuestionAnswered(FolderRoad::Pass);
            }
        } answered{alive.expired() ? nullptr : roads};
        // Given up before it was asked (its pass ended): no box.
        if (alive.expired() || !asking_ || asking_->box != question.box) return;
        // Each of them is taken down once the pass is given up.
        for (const outputs::FolderBox& box : boxes)
            fw::message_presenter().show_withdrawable(box.error ? "Error" : "Information", box.text,
                                                      box.error ? fw::MessageIcon::Error : fw::MessageIcon::Information,
                                                      fw::MessageButtons::Ok, *question.box);
        const bool retry = !symbol.empty() && outputs::MetaStockFolders::AskRetryLocked(symbol, *question.box);
        if (alive.expired()) return;
        // The program closed while it was up: the pass goes no further.
        if (roads && roads->Closed()) return;
        locked_answered(question, retry);
    });
}

void DownloadPass::locked_answered(const LockedQuestion& question, bool retry) {
    if (!asking_ || asking_->box != question.box || !still_the_pass(question.pass)) return;
    asking_.reset();
    if (question.session != session_ || connection_.State() < 3) {
        // The connection the row was to be asked on is gone: nothing more can be asked.
        pass_over(question.key, question.row_name);
        EndPass();
        return;
    }
    // The table may have been rebuilt meanwhile: Retry takes the row asked about again,
    // found by what identifies it, and the walk goes on from there.
    table_.First();
    if (retry) {
        walked_.erase(question.key);
        current_key_ = question.key;
        if (!find_current_row()) table_.First();
    } else {
        pass_over(question.key, question.row_name);
    }
    RequestNextItem(question.first);
}

BlockRequest DownloadPass::request_for(const outputs::ItemRow& row, fw::DateTime next_start) const {
    BlockRequest request;
    request.table = CurrentBarsTable();
    request.name = row.Name;
    request.minutes = std::to_string(row.Period / 60);
    request.start = StartKey(row.Period, next_start, format_);
    request.count = block_size_;
    return request;
}

void DownloadPass::send_request() {
    const outputs::ItemRow row = current_row();
    connection_.Bars(CurrentBarsTable()).EmptyTable();
    const BlockRequest request = request_for(row, next_start_);
    const int sequence = connection_.SendRequest(request);
    if (sequence < 0) {
        // Its answer would be for the keys the server last had: nothing is asked.
        host_.WriteToLog("Item " + current_item_name() + " not asked: the table " + bars_table_name() +
                         " does not know the keys of a request.");
        if (current_key_) pass_over(*current_key_, current_item_name());
        EndPass();
        return;
    }
    deadline_.Arm(kAnswerDeadlineMs);
    awaited_ = Outstanding{sequence, request.table};
}

// A block written whole moves its row on to the end of its last bar: with a connection
// that asks ahead, that block is asked for before this one is written, so the server works
// on it meanwhile. Where the block then is not written whole, or its row or the pass ends,
// its answer awaits nobody and is dropped when it comes. Where the row would not move on,
// or the last bar has no time, nothing is asked ahead.
std::optional<DownloadPass::Ahead> DownloadPass::ask_ahead(const outputs::ItemRow& row, comp::TQelMemoryData& bars) {
    if (!connection_.AsksAhead()) return std::nullopt;
    fw::DateTime last_start = 0;
    try {
        bars.Last();
        const fw::Field* start = bars.FindField("StaTS");
        if (!start) return std::nullopt;
        last_start = start->AsFloat();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return send_ahead(row, last_start);
}

std::optional<DownloadPass::Ahead> DownloadPass::send_ahead(const outputs::ItemRow& row, fw::DateTime last_start) {
    const fw::DateTime block_end = outputs::AddIntradayPeriod(row.Period, last_start);
    if (!(block_end > next_start_)) return std::nullopt;
    const BlockRequest request = request_for(row, block_end);
    const int sequence = connection_.SendRequest(request);
    if (sequence < 0) return std::nullopt;
    deadline_.Arm(kAnswerDeadlineMs);
    return Ahead{{sequence, request.table}, block_end};
}

void DownloadPass::BeforeAddItemGroup(ServerTable table) {
    if (!is_bars(table) || login_stage_ != 2 || ahead_ || !connection_.AsksAhead()) return;
    const BarsTable bars = CurrentBarsTable();
    // Only the awaited answer has a block after it to ask for.
    if (!awaits(bars, connection_.ArrivingSequence())) return;
    const std::optional<fw::DateTime> last_start = connection_.ArrivingLastStart(bars);
    if (!last_start || !find_current_row()) return;
    ahead_ = send_ahead(current_row(), *last_start);
}

void DownloadPass::drop_answer(BarsTable table, int sequence) {
    comp::TQelMemoryData& bars = connection_.Bars(table);
    host_.WriteToLog("Answer to request " + std::to_string(sequence) + " dropped: no request awaits it (" +
                     std::to_string(bars.RecordCount()) + " bars not written).");
    bars.EmptyTable();
}

void DownloadPass::next_row() {
    awaited_.reset();
    ahead_.reset();
    // The row is done with: fetched, or named as not fetched.
    if (current_key_) settled_.insert(*current_key_);
    // The first row not taken yet: the table may have been rebuilt in another order since.
    table_.First();
    RequestNextItem(false);
}

void DownloadPass::EndPass() {
    // A pass ended before its walk was done names the rows it did not fetch: the one it was
    // asking about, the one under way and those it never reached.
    if (running_) name_rows_left();
    // Whatever was asked is given up: its answers await nobody, its box is taken down.
    awaited_.reset();
    ahead_.reset();
    give_up_question();
    running_ = false;
    loading_ = false;
    status_.PassEnded();
    deadline_.Disarm();
    DisarmDownloadTimer();
    table_.First();
    // Closed first: once the log says the pass stopped, its folders and lists are written.
    // A pass that never began (its tables did not come) leaves alone the folder another
    // road holds.
    FolderRoads* roads = host_.Roads();
    if (!roads || roads->Holds(FolderRoad::Pass)) writer_.CloseFolder();
    if (roads) roads->Give(FolderRoad::Pass);
    if (options().WindowState != 0) host_.BringToFront();
    if (!not_fetched_.empty()) {
        std::string line = "Not fetched in this pass: ";
        for (std::size_t i = 0; i < not_fetched_.size(); ++i) line += (i ? ", " : "") + not_fetched_[i];
        host_.WriteToLog(line + ".");
        not_fetched_.clear();
    }
    host_.WriteToLog("Stop download.");
    if (options().SyncronizeTime) connection_.SyncronizeTime();
    if (options().KeepConnection) quotes_.RequestSnapshot();
    else connection_.Logout();
    ArmDownloadTimer();
    host_.UpdateControls();
    if (const PassOptions o = options(); o.Ms && o.TradingSol) host_.RefreshTradingSolutions();
    host_.SetHourglass(false);
}

void DownloadPass::AfterAddItemGroup(ServerTable table, bool applied) {
    // A group of bars the table did not take comes again: only then is it anything.
    if (!applied && (table == ServerTable::Data || table == ServerTable::FullData)) return;
    if (is_bars(table) && login_stage_ == 0) login_stage_ = 1;
    if (start_if_loaded()) return;
    if ((table == ServerTable::Data || table == ServerTable::FullData) && login_stage_ == 2) {
        // Each answer is taken once, for the request it names; any other group is dropped.
        const BarsTable bars = table == ServerTable::FullData ? BarsTable::FullData : BarsTable::Data;
        const int sequence = connection_.ArrivingSequence();
        if (running_ && awaits(bars, sequence)) answer(bars);
        else drop_answer(bars, sequence);
        return;
    }
    if (table == ServerTable::Items || table == ServerTable::Intervals || table == ServerTable::IntervalsForItem)
        host_.ServerListArrived(table, login_stage_ == 0);
}

void DownloadPass::AfterAddKey(ServerTable table) {
    if (is_bars(table)) start_if_loaded();
}

bool DownloadPass::start_if_loaded() {
    // A request puts the bars table's keys: without them it would be answered for the
    // keys the server held, and the pass waits for them as for the tables.
    if (login_stage_ != 1 || !connection_.DataLoaded() || !connection_.KeysKnown(CurrentBarsTable())) return false;
    login_stage_ = 2;
    if (const std::string missing = tables_not_loaded(); !missing.empty())
        host_.WriteToLog("Tables not loaded: " + missing + ".");
    StartPass();
    return true;
}

void DownloadPass::answer(BarsTable bars_table) {
    host_.SetHourglass(true);
    // Taken: the same answer again, or a group that comes while this one is written, is
    // not awaited.
    awaited_.reset();
    comp::TQelMemoryData& bars = connection_.Bars(bars_table);
    const int count = bars.RecordCount();
    if (!find_current_row()) {
        // The row has left the options (a reload without it): its block is nobody's.
        bars.EmptyTable();
        next_row();
        host_.SetHourglass(false);
        return;
    }
    if (count == 0) {
        next_row();
        host_.SetHourglass(false);
        return;
    }
    const outputs::ItemRow row = current_row();
    // What asked for the block: a box's loop inside the write may end this pass and begin
    // another, which walks rows of its own.
    const RowKey key = *current_key_;
    const std::uint64_t pass = pass_number_;
    std::optional<Ahead> ahead = std::exchange(ahead_, std::nullopt);
    if (!ahead) ahead = ask_ahead(row, bars);
    bool written = true;
    outputs::WriteResult plain;
    {
        // No other group may land in the records being written (a message box's loop
        // inside the write runs dispatch passes): the table puts it back until they are
        // done, and it is taken, or dropped, then.
        struct Hold {
            PassConnection& connection;
            BarsTable table;
            ~Hold() { connection.HoldBars(table, false); }
        } hold{connection_, bars_table};
        connection_.HoldBars(bars_table, true);
        if (options().BidAskDownload)
            written = writer_.WriteBars(row, bars, "ASK", 0).handled && writer_.WriteBars(row, bars, "BID", 0).handled;
        if (written) {
            plain = writer_.WriteBars(row, bars, "", 0);
            written = plain.handled;
        }
    }
    status_.AddHistoryRecords(std::uint64_t(count));
    // Only a block written whole moves the load date, of the row it was written for.
    if (plain.load_date && find_row(key)) {
        table_.Edit();
        table_.FieldByName(LoadDate).SetAsDateTime(*plain.load_date);
        table_.Post();
    }
    // From here on a request asked ahead and not taken below awaits nobody: its answer is
    // dropped when it comes.
    if (!still_the_pass(pass) || current_key_ != key) {
        // The pass ended while the block was written (Stop in a message box's loop), and
        // another may have begun: nothing more is asked for this one.
        host_.SetHourglass(false);
        return;
    }
    const bool row_there = find_current_row();
    if (!written || !row_there) {
        if (row_there) pass_over(key, current_item_name());
        if (writer_.FolderOpen()) {
            next_row();
        } else {
            // Nothing can be written any more: end the pass, so that the schedule runs again.
            EndPass();
        }
        host_.SetHourglass(false);
        return;
    }
    // The next block starts after this block's last bar, written or filtered out; a block
    // that does not get past where it was asked from ends the row instead of being asked
    // for again.
    const fw::DateTime next = std::max({plain.load_date.value_or(0), plain.block_end});
    if (!(next > next_start_)) {
        next_row();
        host_.SetHourglass(false);
        return;
    }
    next_start_ = next;
    bars.EmptyTable();
    if (!current_item_.empty()) set_current_item();
    if (ahead && ahead->start == next) {
        // Asked for already; its deadline runs from then, or from now where a tick that
        // came while the block was written (in a box's loop) found nothing awaited.
        awaited_ = ahead->request;
        if (!deadline_.Enabled()) deadline_.Arm(kAnswerDeadlineMs);
    } else {
        send_request();
    }
    host_.SetHourglass(false);
}

}  // namespace shell
