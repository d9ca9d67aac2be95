#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "components/memory_data.h"
#include "fw/datetime.h"
#include "outputs/metastock_folders.h"
#include "shell/data_modules.h"
#include "shell/download_pass.h"
#include "shell/folder_roads.h"
#include "pass_stand_ins.h"
#include "shell_test_support.h"

namespace {

using fw::DateTime;
using shell::BarsTable;
using shell::BlockRequest;
using shell::DownloadPass;
using shell::ServerTable;

DateTime at(int y, int mo, int d, int h = 0, int mi = 0) { return fw::EncodeDate(y, mo, d) + fw::EncodeTime(h, mi, 0); }

fw::FormatSettings pinned_settings() {
    fw::FormatSettings s;
    s.short_date_format = "dd.mm.yyyy";
    s.long_time_format = "hh:nn:ss";
    s.date_separator = '.';
    s.time_separator = ':';
    return s;
}

class FakeTimer final : public shell::ScheduleTimer {
public:
    std::vector<std::int64_t> armed;
    bool enabled = false;
    std::int64_t interval = 0;
    void Arm(std::int64_t ms) override {
        armed.push_back(ms);
        interval = ms;
        enabled = true;
    }
    void Disarm() override { enabled = false; }
    bool Enabled() const override { return enabled; }
    std::int64_t Interval() const override { return interval; }
};

void define_bars(comp::TQelMemoryData& set) {
    set.AddFieldDef({"_Id_", fw::FieldType::ftInteger});
    set.AddFieldDef({"StaTS", fw::FieldType::ftDateTime});
    for (const char* prefix : {"", "Ask", "Bid"})
        for (const char* name : {"Opn", "High", "Low", "Cls", "Vol"})
            set.AddFieldDef({std::string(prefix) + name, fw::FieldType::ftFloat});
    set.Open();
}

class FakeConnection final : public shell::PassConnection {
public:
    FakeConnection() {
        define_bars(data);
        define_bars(full);
    }
    int state = 0;
    bool loaded = true, login_form = false;
    int logins = 0, logouts = 0, syncs = 0;
    std::vector<BlockRequest> requests;
    comp::TQelMemoryData data, full;
    int reconnect_delay = -1;
    bool inform = false;

    int State() const override { return state; }
    bool DataLoaded() override { return loaded; }
    std::vector<std::string> not_loaded;
    std::vector<std::string> TablesNotLoaded() override { return not_loaded; }
    bool LoginFormVisible() override { return login_form; }
    void Login() override { ++logins; }
    void Logout() override {
        ++logouts;
        state = 0;
    }
    void SyncronizeTime() override { ++syncs; }
    comp::TQelMemoryData& Bars(BarsTable table) override { return table == BarsTable::FullData ? full : data; }
    // Each request gets the next sequence number; the server answers them in that order
    // unless a test names the request an answer is for.
    std::deque<int> unanswered;
    int next_sequence = 100;
    // The bars table's keys, as the server's answer to its structure brought them.
    bool keys_known = true;
    bool KeysKnown(BarsTable) override { return keys_known; }
    int SendRequest(const BlockRequest& request) override {
        if (!keys_known) return -1;
        requests.push_back(request);
        unanswered.push_back(next_sequence);
        return next_sequence++;
    }
    int arriving_sequence = 0;  // of the group being dispatched
    int ArrivingSequence() override { return arriving_sequence; }
    // The next group answers the oldest request not answered yet.
    void answer_oldest() {
        if (unanswered.empty()) return;
        arriving_sequence = unanswered.front();
        unanswered.pop_front();
    }
    bool asks_ahead = false;  // the next block may go out while this one is written
    bool held = false;
    bool AsksAhead() const override { return asks_ahead; }
    // The last start of a group being announced, as a packet gives it (nullopt: none).
    std::optional<DateTime> arriving;
    std::optional<DateTime> ArrivingLastStart(BarsTable) override { return arriving; }
    void HoldBars(BarsTable, bool hold) override { held = hold; }
    void SetDisconnectAction(int delay, bool inform_only) override {
        reconnect_delay = delay;
        inform = inform_only;
    }
};

// Writes nothing: every block of volume counts as written, its load date the end of its
// last bar with volume.
class FakeWriter final : public shell::PassWriter {
public:
    std::vector<std::string> prepared;  // symbols
    std::vector<std::string> series;    // of each write
    std::vector<std::string> written;   // the row's symbol of each write
    bool folder_open = false;
    bool refuse_writes = false;
    std::vector<std::string> unprepared, refused_blocks;  // symbols
    std::function<void()> on_prepare;  // what a box's loop runs while a row is prepared
    bool PrepareItemFile(const outputs::ItemRow& row, bool) override {
        prepared.push_back(row.Symbol);
        folder_open = true;
        if (on_prepare) on_prepare();
        return std::find(unprepared.begin(), unprepared.end(), row.Symbol) == unprepared.end();
    }
    std::map<std::string, int> locked;  // symbol: how many preparations find it locked
    std::map<std::string, std::string> full;  // symbol: the box its folder's preparation meets
    outputs::Preparation TryPrepareItemFile(const outputs::ItemRow& row, bool cut) override {
        if (auto it = full.find(row.Symbol); it != full.end()) {
            prepared.push_back(row.Symbol);
            return {false, "", {{false, it->second}}};
        }
        if (auto it = locked.find(row.Symbol); it != locked.end() && it->second > 0) {
            --it->second;
            prepared.push_back(row.Symbol);
            folder_open = true;
            return {false, row.Symbol};
        }
        return {PrepareItemFile(row, cut), {}};
    }
    // Called once each write has read its block, where the bar writer's boxes come up.
    std::function<void()> on_write;
    outputs::WriteResult WriteBars(const outputs::ItemRow& row, fw::DataSet& bars, std::string_view s, double) override {
        series.emplace_back(s);
        written.push_back(row.Symbol);
        struct Read {
            std::function<void()>& box;
            ~Read() {
                if (box) box();
            }
        } read{on_write};
        outputs::WriteResult r;
        if (refuse_writes) return r;
        if (std::find(refused_blocks.begin(), refused_blocks.end(), row.Symbol) != refused_blocks.end()) {
            r.refused = true;
            return r;
        }
        r.handled = true;
        for (bars.First(); !bars.Eof(); bars.Next()) {
            const DateTime end = outputs::AddIntradayPeriod(row.Period, bars.FieldByName("StaTS").AsDateTime());
            r.block_end = end;
            if (bars.FieldByName("Vol").AsFloat() > 0) {
                ++r.taken;
                if (s.empty()) r.load_date = end;
            }
        }
        return r;
    }
    void CloseFolder() override { folder_open = false; }
    bool FolderOpen() override { return folder_open; }
};

class FakeHost final : public shell::PassHost, public shell::PassQuotes {
public:
    std::vector<std::string> log;
    std::map<std::string, std::string> sources;
    int omega_exports = 0, closes = 0, updates = 0, snapshots = 0, login_dialogs = 0;
    bool omega_client = false, options_dialog = false, converter = false, fast_download = false;
    bool any_source = true, server_source = true, login_ok = true;
    std::vector<std::pair<ServerTable, bool>> lists;
    shell::PassOptions options;

    shell::PassOptions ReadPassOptions() override { return options; }
    void WriteToLog(const std::string& line) override { log.push_back(line); }
    std::string SourceOfDirectory(const std::string& directory) override {
        auto it = sources.find(directory);
        return it == sources.end() ? "Kavro" : it->second;
    }
    std::function<void()> on_update;  // what the controls read as they are refreshed
    void UpdateControls() override {
        ++updates;
        if (on_update) on_update();
    }
    void RequestSnapshot() override { ++snapshots; }
    bool OmegaClientConnected() override { return omega_client; }
    void RunOmegaExport() override { ++omega_exports; }
    void CloseMainWindow() override { ++closes; }
    bool ConverterRunning() override { return converter; }
    bool FastDownloadRunning() override { return fast_download; }
    bool OptionsDialogVisible() override { return options_dialog; }
    void ServerListArrived(ServerTable table, bool first) override { lists.emplace_back(table, first); }
    bool AnySourceActive() override { return any_source; }
    bool ServerSourceActive() override { return server_source; }
    bool RunLoginDialog() override {
        ++login_dialogs;
        if (in_dialog) in_dialog();
        return login_ok;
    }
    void WaitWhileBusy() override {
        if (in_wait) in_wait();
    }
    // What the modal loops of Start's wait and login dialog run meanwhile.
    std::function<void()> in_wait, in_dialog;
    // The questions left for the top of the message loop, run by the test.
    std::deque<std::function<void()>> questions;
    void AskLater(std::function<void()> question) override { questions.push_back(std::move(question)); }
    shell::FolderRoads* roads = nullptr;
    shell::FolderRoads* Roads() override { return roads; }
    void ask_next() {
        auto question = std::move(questions.front());
        questions.pop_front();
        question();
    }
};

struct Row {
    const char* name;
    const char* period_text;
    std::int32_t period;
    DateTime load_date;
    bool active = true, expired = false;
    const char* directory = "C:\\MS\\";
};

class Pass : public ::testing::Test {
protected:
    comp::TQelMemoryData options;
    FakeTimer timer;     // the schedule
    FakeTimer deadline;  // the load's and the answers' deadlines
    FakeConnection connection;
    FakeWriter fake_writer;
    FakeHost host;
    std::unique_ptr<DownloadPass> pass;

    void SetUp() override {
        options.SetFieldDefs(shell::ItemListFields(true));  // the data module's TblOptions
        options.Open();
    }
    void make(shell::PassWriter& writer, std::vector<Row> rows, shell::PassOptions opts = {}) {
        for (const Row& r : rows) {
            outputs::FolderItem item;
            item.Name = item.Symbol = r.name;
            item.PeriodStr = r.period_text;
            item.Period = r.period;
            item.LoadDate = r.load_date;
            item.Active = r.active;
            item.IsExpired = r.expired;
            pass_stand_ins::AddOptionsRow(options, item, r.directory);
        }
        pass = std::make_unique<DownloadPass>(options, timer, deadline, connection, writer, host, host);
        host.options = opts;
        pass->SetFormatSettings(pinned_settings());
    }
    void make(std::vector<Row> rows, shell::PassOptions opts = {}) { make(fake_writer, std::move(rows), opts); }

    // Answers the last request with bars from start, one period apart (volume 0 where
    // volumes says so), as the server's group of the bars table.
    // announce: the group is announced first, with its last start as the packet gives it;
    // requests_at_announce holds how many requests had gone out once it was.
    bool announce = false;
    std::size_t requests_at_announce = 0;
    void answer(int n, DateTime start, double step_days, std::vector<double> volumes = {}) {
        connection.answer_oldest();
        answer_as_sent(n, start, step_days, std::move(volumes));
    }
    // The same, for the request whose sequence number connection.arriving_sequence holds.
    void answer_as_sent(int n, DateTime start, double step_days, std::vector<double> volumes = {}) {
        const ServerTable kind = pass->CurrentBarsTable() == BarsTable::FullData ? ServerTable::FullData : ServerTable::Data;
        if (announce) {
            connection.arriving = n > 0 ? std::optional<DateTime>(start + (n - 1) * step_days) : std::nullopt;
            pass->BeforeAddItemGroup(kind);
            connection.arriving.reset();
            requests_at_announce = connection.requests.size();
        }
        comp::TQelMemoryData& set = connection.Bars(pass->CurrentBarsTable());
        set.EmptyTable();
        for (int i = 0; i < n; ++i) {
            set.Append();
            set.FieldByName("_Id_").SetAsInteger(i + 1);
            set.FieldByName("StaTS").SetAsDateTime(start + i * step_days);
            for (const char* p : {"", "Ask", "Bid"}) {
                for (const char* f : {"Opn", "High", "Low", "Cls"}) set.FieldByName(std::string(p) + f).SetAsFloat(1.25);
                set.FieldByName(std::string(p) + "Vol").SetAsFloat(i < int(volumes.size()) ? volumes[i] : 10);
            }
            set.Post();
        }
        pass->AfterAddItemGroup(kind);
    }
    void logged_in_pass() {
        connection.state = 3;
        pass->AfterLogin();
        pass->AfterAddItemGroup(ServerTable::Data);  // stage 1, and loaded: the pass starts
    }
    DateTime load_date_of(const char* name) {
        options.Locate("Name", {std::string(name)});
        return options.FieldByName("LoadDate").AsDateTime();
    }
    // Nothing of the case before: no rows, requests, log lines, questions or writes.
    void fresh_case() {
        options.EmptyTable();
        connection.requests.clear();
        connection.unanswered.clear();
        host.log.clear();
        host.questions.clear();
        fake_writer = FakeWriter();
    }
    // The options table made afresh from the rows, as a reload makes it: each row's load
    // date as the table holds it now, the rows in the other order, the cursor on the first.
    void rebuild_reversed(const std::vector<Row>& rows) {
        std::vector<Row> now = rows;
        for (Row& r : now) r.load_date = load_date_of(r.name);
        options.EmptyTable();
        for (auto r = now.rbegin(); r != now.rend(); ++r) {
            outputs::FolderItem item;
            item.Name = item.Symbol = r->name;
            item.PeriodStr = r->period_text;
            item.Period = r->period;
            item.LoadDate = r->load_date;
            item.Active = true;
            pass_stand_ins::AddOptionsRow(options, item, r->directory);
        }
        options.First();
    }
};

TEST(StartKey, ShiftsIntradayRowsBackOneBarPlusOneMinute) {
    const struct {
        std::int32_t period;
        DateTime load_date;
        const char* key;
    } cases[] = {
        {86400, at(2003, 7, 15), "15.07.2003 00:01:00"},
        {3600, at(2003, 7, 15, 10), "15.07.2003 09:01:00"},
        {3600, at(2003, 7, 16, 0, 59), "16.07.2003"},  // exactly midnight: no time
        {300, at(2003, 7, 15, 10), "15.07.2003 09:56:00"},
        {-60, at(2003, 7, 1), "01.07.2003 00:01:00"},  // monthly bars keep their date
    };
    for (const auto& c : cases)
        EXPECT_EQ(DownloadPass::StartKey(c.period, c.load_date, pinned_settings()), c.key) << c.period;
    EXPECT_EQ(DownloadPass::StartKey(3600, at(2003, 7, 15, 10), fw::FormatSettings{}), "7/15/2003 9:01:00");
}

// Rows the writer passed over (a lock, a refused row) or whose block it refused are named
// when the pass ends, after the writer's own lines: the pass never ends with a silent gap.
// So are, at a Stop, the row under way, the one asked about and those never reached.
TEST_F(Pass, TheEndOfAPassNamesTheRowsNotFetched) {
    make({{"EURUSD", "H1", 3600, at(2003, 7, 15, 10)},
          {"GBPUSD", "D1", 86400, at(2003, 7, 14)},
          {"USDJPY", "D1", 86400, at(2003, 7, 14)}});
    fake_writer.unprepared = {"GBPUSD"};
    fake_writer.refused_blocks = {"USDJPY"};
    logged_in_pass();
    answer(0, 0, 0);  // EURUSD has nothing new
    ASSERT_EQ(connection.requests.size(), 2u);
    EXPECT_EQ(connection.requests[1].name, "USDJPY");
    answer(2, at(2003, 7, 15), 1);
    EXPECT_FALSE(pass->Running());
    EXPECT_EQ(host.log, (std::vector<std::string>{"Not fetched in this pass: GBPUSD D1, USDJPY D1.", "Stop download."}));
    EXPECT_DOUBLE_EQ(load_date_of("USDJPY"), at(2003, 7, 14));
}

// A request whose keys cannot be put is not sent: the server would answer it for the keys
// it last had, and those bars would be written as the row's.
TEST_F(Pass, ARequestWhoseKeysCannotBePutIsNotSent) {
    make({{"EURUSD", "D1", 86400, at(2003, 7, 1)}, {"GBPUSD", "D1", 86400, at(2003, 7, 1)}});
    pass->SetBlockSize(2);
    logged_in_pass();
    ASSERT_EQ(connection.requests.size(), 1u);
    connection.keys_known = false;
    answer(2, at(2003, 7, 2), 1);
    EXPECT_EQ(connection.requests.size(), 1u);
    EXPECT_FALSE(pass->Running());
    EXPECT_FALSE(deadline.enabled) << "no answer is awaited";
    EXPECT_EQ(host.log, (std::vector<std::string>{
                            "Item EURUSD D1 not asked: the table ItemsBars does not know the keys of a request.",
                            "Not fetched in this pass: EURUSD D1, GBPUSD D1.", "Stop download."}));
    EXPECT_DOUBLE_EQ(load_date_of("EURUSD"), at(2003, 7, 3)) << "the block written stays";
}

TEST_F(Pass, WalksTheRowsInBlocksAndAdvancesLoadDate) {
    host.sources["C:\\Q\\"] = "quyLink";
    host.sources["C:\\None\\"] = "";
    make({{"EURUSD", "H1", 3600, at(2003, 7, 15, 10)},
          {"OFF", "H1", 3600, 0, false},
          {"OLD", "H1", 3600, 0, true, true},
          {"QUY", "H1", 3600, 0, true, false, "C:\\Q\\"},
          {"LOST", "H1", 3600, 0, true, false, "C:\\None\\"},
          {"GBPUSD", "D1", 86400, at(2003, 7, 14)}});
    pass->SetBlockSize(2);
    pass->SetCloseAfterPass(true);
    logged_in_pass();
    ASSERT_EQ(connection.requests.size(), 1u);
    EXPECT_EQ(connection.requests[0].name, "EURUSD");
    EXPECT_EQ(connection.requests[0].minutes, "60");
    EXPECT_EQ(connection.requests[0].start, "15.07.2003 09:01:00");
    EXPECT_EQ(connection.requests[0].count, 2);
    EXPECT_EQ(pass->CurrentItem(), "EURUSD;H1;C:\\MS\\");

    answer(2, at(2003, 7, 15, 10), 1.0 / 24);  // 10:00, 11:00
    ASSERT_EQ(connection.requests.size(), 2u);
    EXPECT_EQ(connection.requests[1].start, "15.07.2003 11:01:00");
    answer(2, at(2003, 7, 15, 12), 1.0 / 24);
    answer(1, at(2003, 7, 15, 14), 1.0 / 24);
    ASSERT_EQ(connection.requests.size(), 4u);
    EXPECT_EQ(connection.requests[3].start, "15.07.2003 14:01:00");
    answer(0, 0, 0);  // EURUSD complete; GBPUSD next
    ASSERT_EQ(connection.requests.size(), 5u);
    EXPECT_EQ(connection.requests[4].name, "GBPUSD");
    EXPECT_EQ(connection.requests[4].minutes, "1440");
    EXPECT_EQ(connection.requests[4].start, "14.07.2003 00:01:00");
    answer(0, 0, 0);

    EXPECT_DOUBLE_EQ(load_date_of("EURUSD"), at(2003, 7, 15, 15));
    EXPECT_EQ(pass->HistoryRecords(), 5);
    EXPECT_EQ(fake_writer.prepared, (std::vector<std::string>{"EURUSD", "QUY", "GBPUSD"}));
    EXPECT_EQ(host.log, (std::vector<std::string>{
                            "Item LOST skipped: its folder C:\\None\\ belongs to no source.", "Stop download."}));
    EXPECT_FALSE(pass->Running());
    EXPECT_EQ(timer.armed, std::vector<std::int64_t>{30 * 60000});
    EXPECT_EQ(host.closes, 1);
    EXPECT_EQ(connection.logouts, 0);  // the connection is kept
}

TEST_F(Pass, BidAndAskAreWrittenBeforeThePlainSeriesFromTheFullTable) {
    shell::PassOptions opts;
    opts.BidAskDownload = true;
    make({{"EURUSD", "H1", 3600, at(2003, 7, 15, 10)}}, opts);
    logged_in_pass();  // the plain bars table is not the pass's: no stage change by it
    EXPECT_TRUE(connection.requests.empty());
    pass->AfterAddItemGroup(ServerTable::FullData);
    ASSERT_EQ(connection.requests.size(), 1u);
    EXPECT_EQ(connection.requests[0].table, BarsTable::FullData);
    answer(1, at(2003, 7, 15, 10), 1.0 / 24);
    EXPECT_EQ(fake_writer.series, (std::vector<std::string>{"ASK", "BID", ""}));
}

TEST_F(Pass, NothingToDownloadEndsThePassAndArmsThePeriod) {
    const struct {
        double minutes;
        std::int64_t interval;
    } cases[] = {{30, 1800000}, {2.5, 150000}, {0, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes);
        host.log.clear();
        timer.armed.clear();
        options.EmptyTable();
        shell::PassOptions opts;
        opts.Period = c.minutes;
        make({{"OFF", "H1", 3600, 0, false}}, opts);
        pass->StartPass();
        EXPECT_EQ(host.log, (std::vector<std::string>{"Nothing to download.", "Stop download."}));
        EXPECT_EQ(timer.armed, std::vector<std::int64_t>{c.interval});
    }
}

TEST_F(Pass, TheTickWaitsForTheOptionsDialogTheConverterTheFastDownloadAndTheLoginForm) {
    make({{"EURUSD", "D1", 86400, 0}});
    host.options_dialog = true;
    pass->OnTimer();
    EXPECT_EQ(timer.armed, std::vector<std::int64_t>{1000});
    EXPECT_EQ(connection.logins, 0);
    host.options_dialog = false;

    host.converter = true;
    pass->OnTimer();
    EXPECT_EQ(connection.logins, 0);
    EXPECT_TRUE(timer.enabled);  // a skipped tick leaves the timer running
    host.converter = false;

    host.fast_download = true;
    pass->OnTimer();
    EXPECT_EQ(connection.logins, 0);
    EXPECT_TRUE(timer.enabled);
    host.fast_download = false;

    connection.login_form = true;
    timer.Arm(30 * 60000);
    pass->OnTimer();
    EXPECT_EQ(connection.logins, 0);
    timer.Arm(10000);  // the first-pass tick proceeds even with the form shown
    pass->OnTimer();
    EXPECT_EQ(connection.logins, 1);
    EXPECT_FALSE(timer.enabled);

    connection.login_form = false;
    connection.state = 3;
    pass->OnTimer();  // logged in: the pass starts at once
    EXPECT_EQ(connection.requests.size(), 1u);
}

TEST_F(Pass, StopEndsThePassWithoutTheOmegaExportOrTheClose) {
    host.omega_client = true;
    shell::PassOptions opts;
    opts.EnableOmegaExport = true;
    opts.KeepConnection = false;
    make({{"EURUSD", "D1", 86400, 0}}, opts);
    pass->SetCloseAfterPass(true);
    logged_in_pass();
    ASSERT_TRUE(pass->Running());
    pass->Stop(true);
    EXPECT_FALSE(pass->Running());
    EXPECT_EQ(host.log, (std::vector<std::string>{"Not fetched in this pass: EURUSD D1.", "Stop download."}));
    EXPECT_EQ(host.omega_exports, 0);
    EXPECT_EQ(host.closes, 0);
    EXPECT_EQ(connection.logouts, 1);
    EXPECT_EQ(timer.armed.size(), 1u);
    answer(1, at(2003, 7, 15), 1);  // a late answer is not taken
    EXPECT_EQ(connection.requests.size(), 1u);
    EXPECT_TRUE(fake_writer.series.empty());
}

TEST_F(Pass, TheEndOfTheTableRunsTheOmegaExportAndTheClose) {
    host.omega_client = true;
    shell::PassOptions opts;
    opts.EnableOmegaExport = true;
    make({{"EURUSD", "D1", 86400, 0}}, opts);
    pass->SetCloseAfterPass(true);
    logged_in_pass();
    answer(0, 0, 0);
    EXPECT_EQ(host.omega_exports, 1);
    EXPECT_EQ(host.closes, 1);
}

TEST_F(Pass, APacketErrorEndsThePassAndRearmsWithoutClosing) {
    make({{"EURUSD", "D1", 86400, 0}});
    pass->SetCloseAfterPass(true);
    logged_in_pass();
    pass->OnPacketError();
    EXPECT_FALSE(pass->Running());
    EXPECT_EQ(timer.armed.size(), 1u);
    EXPECT_EQ(host.closes, 0);
    // Without a pass, an error logs out quietly and disarms.
    pass->OnPacketError();
    EXPECT_EQ(connection.logouts, 1);
    EXPECT_FALSE(timer.enabled);
    EXPECT_EQ(host.log, (std::vector<std::string>{"Not fetched in this pass: EURUSD D1.", "Stop download."}));
}

TEST_F(Pass, StopWhileLoggedInWithoutAPassDisconnects) {
    make({{"EURUSD", "D1", 86400, 0}});
    connection.state = 3;
    timer.Arm(1000);
    pass->Stop(true);
    EXPECT_EQ(connection.logouts, 1);
    EXPECT_EQ(host.log, std::vector<std::string>{"Disconnected."});
    EXPECT_FALSE(timer.enabled);
}

TEST_F(Pass, AFailedWriteLeavesTheRowOrWithNoFolderEndsThePass) {
    make({{"EURUSD", "D1", 86400, 0}, {"GBPUSD", "D1", 86400, 0}});
    logged_in_pass();
    fake_writer.refuse_writes = true;
    answer(1, at(2003, 7, 15), 1);  // folder open: the next row
    ASSERT_EQ(connection.requests.size(), 2u);
    EXPECT_EQ(connection.requests[1].name, "GBPUSD");
    fake_writer.folder_open = false;
    answer(1, at(2003, 7, 15), 1);  // no folder: the pass ends and the schedule runs again
    EXPECT_FALSE(pass->Running());
    EXPECT_EQ(host.log, (std::vector<std::string>{"Not fetched in this pass: EURUSD D1, GBPUSD D1.", "Stop download."}));
    EXPECT_EQ(timer.armed.size(), 1u);
}

TEST_F(Pass, ABlockFilteredOutIsNotAskedForAgain) {
    make({{"EURUSD", "D1", 86400, at(2003, 7, 11)}});
    logged_in_pass();
    answer(2, at(2003, 7, 12), 1, {0, 0});  // a weekend of nothing
    ASSERT_EQ(connection.requests.size(), 2u);
    EXPECT_EQ(connection.requests[1].start, "13.07.2003 00:01:00");
    EXPECT_DOUBLE_EQ(load_date_of("EURUSD"), at(2003, 7, 11));
    answer(1, at(2003, 7, 13), 1, {0});  // a server that does not move on: the row ends
    EXPECT_EQ(connection.requests.size(), 2u);
    EXPECT_FALSE(pass->Running());
}

std::vector<std::string> starts_of(const std::vector<BlockRequest>& requests) {
    std::vector<std::string> out;
    for (const BlockRequest& r : requests) out.push_back(r.name + " " + r.start);
    return out;
}

// Asking ahead: each block's successor goes out before the block is written, its records
// held meanwhile, and the pass asks what it asks one request at a time.
TEST_F(Pass, AskingAheadLetsTheNextBlockGoOutWhileThisOneIsWritten) {
    connection.asks_ahead = true;
    make({{"EURUSD", "H1", 3600, at(2003, 7, 15, 10)}, {"GBPUSD", "D1", 86400, at(2003, 7, 14)}});
    pass->SetBlockSize(2);
    std::vector<std::pair<std::size_t, bool>> at_writes;  // requests sent, records held
    fake_writer.on_write = [&] { at_writes.emplace_back(connection.requests.size(), connection.held); };
    logged_in_pass();
    answer(2, at(2003, 7, 15, 10), 1.0 / 24);  // 10:00, 11:00
    answer(1, at(2003, 7, 15, 12), 1.0 / 24);
    answer(0, 0, 0);  // EURUSD complete
    answer(0, 0, 0);
    EXPECT_EQ(starts_of(connection.requests),
              (std::vector<std::string>{"EURUSD 15.07.2003 09:01:00", "EURUSD 15.07.2003 11:01:00",
                                        "EURUSD 15.07.2003 12:01:00", "GBPUSD 14.07.2003 00:01:00"}));
    EXPECT_EQ(at_writes, (std::vector<std::pair<std::size_t, bool>>{{2, true}, {3, true}}));
    EXPECT_FALSE(connection.held);
    EXPECT_DOUBLE_EQ(load_date_of("EURUSD"), at(2003, 7, 15, 13));
    EXPECT_EQ(host.log, std::vector<std::string>{"Stop download."});
    EXPECT_FALSE(pass->Running());
}

// Where the packet gives the last start of the answer as it is announced, the next block
// goes out then, before the records are read, and not again once they are written.
TEST_F(Pass, TheNextBlockGoesOutAsTheAnswerIsAnnounced) {
    connection.asks_ahead = true;
    announce = true;
    make({{"EURUSD", "H1", 3600, at(2003, 7, 15, 10)}, {"GBPUSD", "D1", 86400, at(2003, 7, 14)}});
    pass->SetBlockSize(2);
    std::vector<std::size_t> at_writes;  // requests sent
    fake_writer.on_write = [&] { at_writes.push_back(connection.requests.size()); };
    logged_in_pass();
    answer(2, at(2003, 7, 15, 10), 1.0 / 24);  // 10:00, 11:00
    EXPECT_EQ(requests_at_announce, 2u);
    answer(1, at(2003, 7, 15, 12), 1.0 / 24);
    EXPECT_EQ(requests_at_announce, 3u);
    answer(0, 0, 0);  // EURUSD complete: nothing to go out ahead of
    EXPECT_EQ(requests_at_announce, 3u);
    answer(0, 0, 0);
    EXPECT_EQ(starts_of(connection.requests),
              (std::vector<std::string>{"EURUSD 15.07.2003 09:01:00", "EURUSD 15.07.2003 11:01:00",
                                        "EURUSD 15.07.2003 12:01:00", "GBPUSD 14.07.2003 00:01:00"}));
    EXPECT_EQ(at_writes, (std::vector<std::size_t>{2, 3}));
    EXPECT_DOUBLE_EQ(load_date_of("EURUSD"), at(2003, 7, 15, 13));
    EXPECT_FALSE(pass->Running());
}

// An answer whose successor went out as it was announced, and then could not be read (a
// packet error): the successor's answer is dropped, and the next pass takes its own.
TEST_F(Pass, ABlockAskedForAsAnUnreadableAnswerArrivedIsDropped) {
    connection.asks_ahead = true;
    make({{"EURUSD", "D1", 86400, at(2003, 7, 15)}});
    logged_in_pass();
    connection.answer_oldest();
    connection.arriving = at(2003, 7, 16);
    pass->BeforeAddItemGroup(ServerTable::Data);
    connection.arriving.reset();
    ASSERT_EQ(connection.requests.size(), 2u);
    pass->OnPacketError();  // the group's records could not be read
    EXPECT_FALSE(pass->Running());
    connection.state = 3;  // still logged in (the connection is kept)
    pass->OnTimer();       // the next pass asks again
    ASSERT_EQ(connection.requests.size(), 3u);
    answer(1, at(2003, 7, 17), 1);  // the one asked as the unreadable answer came: dropped
    EXPECT_TRUE(fake_writer.series.empty());
    answer(1, at(2003, 7, 16), 1);
    EXPECT_EQ(fake_writer.series.size(), 1u);
    EXPECT_DOUBLE_EQ(load_date_of("EURUSD"), at(2003, 7, 16));
}

// A block asked for ahead that the pass did not need: its answer, when it comes, is dropped,
// and the answer after it is taken for what was asked next (in this pass or the next).
TEST_F(Pass, AnAnswerAskedAheadAndNotNeededIsDropped) {
    const struct {
        const char* what;
        bool refuse_block, close_folder;
        std::vector<std::string> requests;  // until the drop
        std::vector<std::string> log;
        const char* next_row;  // whose answer comes after the one dropped
    } cases[] = {
        {"a refused block ends its row", true, false,
         {"EURUSD 15.07.2003 00:01:00", "EURUSD 16.07.2003 00:01:00", "GBPUSD 14.07.2003 00:01:00"}, {}, "GBPUSD"},
        {"a write with no folder ends the pass", false, true,
         {"EURUSD 15.07.2003 00:01:00", "EURUSD 16.07.2003 00:01:00"},
         {"Not fetched in this pass: EURUSD D1, GBPUSD D1.", "Stop download."}, "EURUSD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_case();
        connection.asks_ahead = true;
        make({{"EURUSD", "D1", 86400, at(2003, 7, 15)}, {"GBPUSD", "D1", 86400, at(2003, 7, 14)}});
        if (c.refuse_block) fake_writer.refused_blocks = {"EURUSD"};
        if (c.close_folder) {
            fake_writer.refuse_writes = true;
            fake_writer.on_write = [&] { fake_writer.folder_open = false; };
        }
        logged_in_pass();
        answer(2, at(2003, 7, 15), 1);
        EXPECT_EQ(starts_of(connection.requests), c.requests);
        EXPECT_EQ(host.log, c.log);
        const std::size_t writes = fake_writer.series.size();
        answer(1, at(2003, 7, 17), 1);  // the one asked ahead: dropped
        EXPECT_EQ(fake_writer.series.size(), writes);
        EXPECT_EQ(connection.requests.size(), c.requests.size());
        EXPECT_EQ(connection.Bars(BarsTable::Data).RecordCount(), 0);
        fake_writer.refused_blocks.clear();
        fake_writer.refuse_writes = false;
        fake_writer.on_write = nullptr;
        if (!pass->Running()) pass->OnTimer();  // the next pass asks again
        answer(1, at(2003, 7, 16), 1);
        EXPECT_EQ(fake_writer.series.size(), writes + 1);
        EXPECT_DOUBLE_EQ(load_date_of(c.next_row), at(2003, 7, 16));
        if (c.refuse_block) EXPECT_DOUBLE_EQ(load_date_of("EURUSD"), at(2003, 7, 15));
    }
}

// Each answer names its request by the request's sequence number: it is taken for that
// request only, once, and an answer that no request awaits is dropped with a log line,
// whatever came before it. The first row's block is refused, so its block asked ahead
// (request 101) awaits nobody once the second row's request (102) is out.
TEST_F(Pass, AnswersAreTakenForTheRequestTheyName) {
    struct Delivery {
        int sequence;
        const char* symbol;  // whose bar it brings
        DateTime start;
    };
    const struct {
        const char* what;
        bool refuse_first_block;
        std::vector<Delivery> deliveries;  // after the first answer (request 100)
        std::vector<std::string> written;  // the rows written, the first block's included
        DateTime eurusd, gbpusd;           // load dates at the end
        std::vector<std::string> dropped;  // log lines
    } cases[] = {
        {"the answer to the block asked ahead never comes", true,
         {{102, "GBPUSD", at(2003, 7, 15)}},
         {"EURUSD", "GBPUSD"}, at(2003, 7, 15), at(2003, 7, 15), {}},
        {"the answers come out of order", true,
         {{102, "GBPUSD", at(2003, 7, 15)}, {101, "EURUSD", at(2003, 7, 17)}},
         {"EURUSD", "GBPUSD"}, at(2003, 7, 15), at(2003, 7, 15),
         {"Answer to request 101 dropped: no request awaits it (1 bars not written)."}},
        {"an answer comes twice", false,
         {{100, "EURUSD", at(2003, 7, 15)}, {101, "EURUSD", at(2003, 7, 17)}},
         {"EURUSD", "EURUSD"}, at(2003, 7, 17), at(2003, 7, 14),
         {"Answer to request 100 dropped: no request awaits it (2 bars not written)."}},
        {"an answer for a request of an ended pass", false,
         {{777, "EURUSD", at(2003, 7, 17)}, {101, "EURUSD", at(2003, 7, 17)}},
         {"EURUSD", "EURUSD"}, at(2003, 7, 17), at(2003, 7, 14),
         {"Answer to request 777 dropped: no request awaits it (1 bars not written)."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh_case();
        connection.next_sequence = 100;
        connection.asks_ahead = true;
        make({{"EURUSD", "D1", 86400, at(2003, 7, 15)}, {"GBPUSD", "D1", 86400, at(2003, 7, 14)}});
        if (c.refuse_first_block) fake_writer.refused_blocks = {"EURUSD"};
        logged_in_pass();
        answer(2, at(2003, 7, 15), 1);  // request 100: the 15th and the 16th
        fake_writer.refused_blocks.clear();
        for (const Delivery& d : c.deliveries) {
            connection.arriving_sequence = d.sequence;
            answer_as_sent(d.sequence == 100 ? 2 : 1, d.start, 1);
        }
        EXPECT_EQ(fake_writer.written, c.written);
        EXPECT_DOUBLE_EQ(load_date_of("EURUSD"), c.eurusd);
        EXPECT_DOUBLE_EQ(load_date_of("GBPUSD"), c.gbpusd);
        std::vector<std::string> dropped;
        for (const std::string& line : host.log)
            if (line.rfind("Answer to request", 0) == 0) dropped.push_back(line);
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_TRUE(pass->Running()) << "the pass awaits the answer to its last request";
        EXPECT_EQ(connection.Bars(BarsTable::Data).RecordCount(), 0);
    }
}

// The options reload rebuilds the options table between two blocks (as the options dialog
// does, or the server's lists arriving): its record ids start again and its rows may come
// in another order. Each block and its load date still go to the row they were asked for,
// and the walk takes every row once.
TEST_F(Pass, ARebuiltOptionsTableLeavesEachBlockWithItsOwnRow) {
    for (const bool in_order : {false, true}) {
        SCOPED_TRACE(in_order ? "answers in order" : "one at a time");
        fresh_case();
        connection.asks_ahead = in_order;
        const std::vector<Row> rows = {{"EURUSD", "H1", 3600, at(2003, 7, 15, 10)},
                                       {"GBPUSD", "D1", 86400, at(2003, 7, 14)}};
        make(rows);
        pass->SetBlockSize(2);
        // The table afresh from the rows as they stand, the first row last; the cursor on
        // the first row, as the reload leaves it.
        const auto rebuild = [&] { rebuild_reversed(rows); };
        logged_in_pass();
        rebuild();
        answer(2, at(2003, 7, 15, 10), 1.0 / 24);  // 10:00, 11:00
        rebuild();
        answer(1, at(2003, 7, 15, 12), 1.0 / 24);
        rebuild();
        answer(0, 0, 0);  // EURUSD complete: GBPUSD next, not EURUSD again
        rebuild();
        answer(1, at(2003, 7, 15), 1);
        rebuild();
        answer(0, 0, 0);
        EXPECT_EQ(fake_writer.written, (std::vector<std::string>{"EURUSD", "EURUSD", "GBPUSD"}));
        EXPECT_DOUBLE_EQ(load_date_of("EURUSD"), at(2003, 7, 15, 13));
        EXPECT_DOUBLE_EQ(load_date_of("GBPUSD"), at(2003, 7, 15));
        std::vector<std::string> names;
        for (const BlockRequest& r : connection.requests) names.push_back(r.name);
        EXPECT_EQ(std::count(names.begin(), names.end(), "GBPUSD"), 2);
        EXPECT_EQ(host.log, std::vector<std::string>{"Stop download."});
        EXPECT_FALSE(pass->Running());
    }
}

// A box shown while a row is prepared runs the program's other work in its loop: the
// options reload that rebuilds the table (the server's lists again), a stray group of
// bars, the deadline's and the schedule's ticks, Start. Shown inside the preparation (an
// information box) the row prepared is still the one asked for; the question about a
// locked security is asked after the step has returned, and nothing of the pass moves
// until it is answered. Either way each row's request and bars stay its own.
TEST_F(Pass, ABoxWhilePreparingARowLeavesTheRequestWithThatRow) {
    const std::vector<Row> rows = {{"EURUSD", "H1", 3600, at(2003, 7, 15, 9)},
                                   {"GBPUSD", "M30", 1800, at(2003, 7, 15, 9, 30)},
                                   {"USDJPY", "H1", 3600, at(2003, 7, 15, 8)}};
    // The table afresh, its rows in the other order, the cursor on its first row.
    const auto rebuild = [&] { rebuild_reversed(rows); };
    for (const bool question : {false, true}) {
        SCOPED_TRACE(question ? "Item GBPUSD is locked." : "a box inside the preparation");
        fresh_case();
        shell_test::RecordingPresenter boxes;
        boxes.answers = {fw::MessageAnswer::Retry};
        make(rows);
        if (question) {
            fake_writer.locked["GBPUSD"] = 1;
        } else {
            fake_writer.on_prepare = [&] {
                if (fake_writer.prepared.back() == "GBPUSD") rebuild();
            };
        }
        logged_in_pass();
        answer(0, 0, 0);  // EURUSD has nothing new: GBPUSD is prepared next
        fake_writer.on_prepare = nullptr;
        if (question) {
            ASSERT_EQ(host.questions.size(), 1u);
            EXPECT_TRUE(pass->Asking());
            EXPECT_TRUE(boxes.boxes.empty()) << "asked inside the step";
            const std::size_t asked = connection.requests.size();
            // The box's loop: the reload, a group nobody awaits, the ticks, Start.
            rebuild();
            connection.arriving_sequence = 1;
            answer_as_sent(3, at(2003, 7, 15, 9), 1.0 / 24);
            pass->OnDeadline();
            pass->OnTimer();
            pass->Start();
            rebuild();
            EXPECT_EQ(connection.requests.size(), asked) << "asked while the question is open";
            EXPECT_TRUE(fake_writer.written.empty());
            EXPECT_TRUE(pass->Running());
            host.ask_next();
            EXPECT_EQ(boxes.texts(), std::vector<std::string>{"Item GBPUSD is locked."});
            EXPECT_FALSE(pass->Asking());
        }
        ASSERT_FALSE(connection.requests.empty());
        EXPECT_EQ(connection.requests.back().name, "GBPUSD");
        EXPECT_EQ(connection.requests.back().minutes, "30");
        EXPECT_EQ(connection.requests.back().start, "15.07.2003 09:01:00");
        EXPECT_EQ(pass->CurrentItem(), "GBPUSD;M30;C:\\MS\\");
        answer(2, at(2003, 7, 15, 9, 30), 1.0 / 48);
        answer(0, 0, 0);
        answer(1, at(2003, 7, 15, 8), 1.0 / 24);
        answer(0, 0, 0);
        EXPECT_EQ(fake_writer.written, (std::vector<std::string>{"GBPUSD", "USDJPY"}));
        EXPECT_DOUBLE_EQ(load_date_of("EURUSD"), at(2003, 7, 15, 9));
        EXPECT_DOUBLE_EQ(load_date_of("GBPUSD"), at(2003, 7, 15, 10, 30));
        EXPECT_DOUBLE_EQ(load_date_of("USDJPY"), at(2003, 7, 15, 9));
        EXPECT_FALSE(pass->Running());
    }
}

// The pass holds the folders from its start to its end, and its question is counted there
// while it is up: after a login whose first row is locked, no other road takes the folders
// and the controls are told of each change. A folder's box met while a row is prepared is
// shown after the step, as the question is; its row is named as not fetched.
TEST_F(Pass, ThePassHoldsTheFoldersAndItsQuestionsAreAskedAfterTheStep) {
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "Item EURUSD is locked." : "Can't add new security (EURUSD). Maximum reached.");
        fresh_case();
        shell::FolderRoads roads;
        int changes = 0;
        roads.SetChanged([&] { ++changes; });
        host.roads = &roads;
        shell_test::RecordingPresenter boxes;
        boxes.answers = {locked ? fw::MessageAnswer::Cancel : fw::MessageAnswer::Ok};
        make({{"EURUSD", "H1", 3600, at(2003, 7, 15, 9)}, {"GBPUSD", "M30", 1800, at(2003, 7, 15, 9, 30)}});
        if (locked) fake_writer.locked["EURUSD"] = 1;
        else fake_writer.full["EURUSD"] = "Can't add new security (EURUSD). Maximum reached.";
        logged_in_pass();
        ASSERT_EQ(host.questions.size(), 1u);
        EXPECT_TRUE(boxes.boxes.empty()) << "shown inside the step";
        EXPECT_TRUE(connection.requests.empty());
        EXPECT_TRUE(roads.Holds(shell::FolderRoad::Pass));
        EXPECT_TRUE(roads.Asking());
        EXPECT_TRUE(roads.Busy());
        EXPECT_GE(changes, 2) << "the controls were not told";
        for (const shell::FolderRoad other : {shell::FolderRoad::FastDownload, shell::FolderRoad::SecondSource,
                                              shell::FolderRoad::OptionsDialog, shell::FolderRoad::OptionsCommand})
            EXPECT_FALSE(roads.Take(other)) << shell::FolderRoads::NameOf(other);
        host.ask_next();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_FALSE(roads.Asking());
        ASSERT_EQ(connection.requests.size(), 1u);
        EXPECT_EQ(connection.requests.back().name, "GBPUSD");
        answer(0, 0, 0);
        EXPECT_FALSE(pass->Running());
        EXPECT_EQ(roads.Holder(), shell::FolderRoad::None);
        EXPECT_FALSE(roads.Busy());
        EXPECT_EQ(host.log.front(), "Not fetched in this pass: EURUSD H1.");
        host.roads = nullptr;
    }
}

// While another road holds the folders no pass begins: Start neither logs in nor walks, a
// login's pass waits for the schedule's next try, which begins it once they are given.
TEST_F(Pass, NoPassBeginsWhileAnotherRoadHoldsTheFolders) {
    for (const shell::FolderRoad other : {shell::FolderRoad::FastDownload, shell::FolderRoad::SecondSource}) {
        SCOPED_TRACE(shell::FolderRoads::NameOf(other));
        fresh_case();
        shell::FolderRoads roads;
        host.roads = &roads;
        make({{"EURUSD", "H1", 3600, at(2003, 7, 15, 9)}});
        ASSERT_TRUE(roads.Take(other));
        connection.state = 0;
        const int dialogs = host.login_dialogs, logins = connection.logins;
        pass->Start();
        EXPECT_EQ(host.login_dialogs, dialogs);
        EXPECT_EQ(connection.logins, logins);
        EXPECT_EQ(host.log.back(), std::string("Download not started: The MetaStock folders are in use by ") +
                                       shell::FolderRoads::NameOf(other) + ".");
        logged_in_pass();  // a login begun before the other road took the folders
        EXPECT_FALSE(pass->Running());
        EXPECT_TRUE(fake_writer.prepared.empty());
        EXPECT_TRUE(timer.enabled);
        // A login whose tables never come ends its pass unbegun: the other road's folder
        // stays open, and its Retry is not refused.
        fake_writer.folder_open = true;
        pass->AfterLogin();
        pass->OnDeadline();
        EXPECT_TRUE(fake_writer.folder_open) << "the other road's folder closed";
        pass->OnTimer();
        EXPECT_FALSE(pass->Running());
        roads.Give(other);
        pass->OnTimer();
        EXPECT_TRUE(pass->Running());
        EXPECT_EQ(connection.requests.size(), 1u);
        pass->Stop(true);
        host.roads = nullptr;
    }
}

// Cancel passes the locked row over; an answer that comes after the pass ended (Stop in
// the box's loop), or after a pass begun meanwhile, moves nothing. The pass that ends
// during the question names the row asked about and the one it never reached.
TEST_F(Pass, TheLockedQuestionsAnswerIsForItsOwnPassAlone) {
    struct Case {
        const char* name;
        std::function<void(DownloadPass&)> meanwhile;
        fw::MessageAnswer answer;
        std::vector<std::string> requested;  // after the first row's
        bool running;
        const char* not_fetched;
    };
    const std::vector<Case> cases = {
        {"Cancel", [](DownloadPass&) {}, fw::MessageAnswer::Cancel, {"USDJPY"}, true,
         "Not fetched in this pass: GBPUSD M30."},
        {"Stop meanwhile", [](DownloadPass& p) { p.Stop(true); }, fw::MessageAnswer::Retry, {}, false,
         "Not fetched in this pass: GBPUSD M30, USDJPY H1."},
        {"a packet error meanwhile", [](DownloadPass& p) { p.OnPacketError(); }, fw::MessageAnswer::Retry, {}, false,
         "Not fetched in this pass: GBPUSD M30, USDJPY H1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_case();
        shell_test::RecordingPresenter boxes;
        boxes.answers = {c.answer};
        make({{"EURUSD", "H1", 3600, at(2003, 7, 15, 9)},
              {"GBPUSD", "M30", 1800, at(2003, 7, 15, 9, 30)},
              {"USDJPY", "H1", 3600, at(2003, 7, 15, 8)}});
        fake_writer.locked["GBPUSD"] = 1;
        logged_in_pass();
        answer(0, 0, 0);
        ASSERT_EQ(host.questions.size(), 1u);
        c.meanwhile(*pass);
        host.ask_next();
        std::vector<std::string> names;
        for (std::size_t i = 1; i < connection.requests.size(); ++i) names.push_back(connection.requests[i].name);
        EXPECT_EQ(names, c.requested);
        EXPECT_EQ(pass->Running(), c.running);
        EXPECT_FALSE(pass->Asking());
        if (c.running) answer(0, 0, 0);
        EXPECT_FALSE(pass->Running());
        EXPECT_EQ(host.log, (std::vector<std::string>{c.not_fetched, "Stop download."}));
    }
}

// Stop and Start in the loop of the question's box: the box is taken down as its pass
// ends, and the new pass's question about the same row comes up once that box is gone,
// once, never stacked on it.
TEST_F(Pass, StopAndStartDuringTheQuestionLeaveOneBoxOfTheNewPass) {
    shell_test::RecordingPresenter boxes;
    boxes.answers = {fw::MessageAnswer::Retry, fw::MessageAnswer::Cancel};
    make({{"EURUSD", "H1", 3600, at(2003, 7, 15, 9)},
          {"GBPUSD", "M30", 1800, at(2003, 7, 15, 9, 30)},
          {"USDJPY", "H1", 3600, at(2003, 7, 15, 8)}});
    fake_writer.locked["GBPUSD"] = 2;
    logged_in_pass();
    answer(0, 0, 0);
    ASSERT_EQ(host.questions.size(), 1u);
    // The box's loop: Stop, Start, the new pass's first answer and then its question.
    boxes.loop = {[&] { pass->Stop(true); }, [&] { pass->Start(); }, [&] { answer(0, 0, 0); },
                  [&] { host.ask_next(); }};
    host.ask_next();
    EXPECT_EQ(boxes.taken_down, 1) << "the ended pass's box stays up";
    while (!boxes.loop.empty()) {
        auto work = std::move(boxes.loop.front());
        boxes.loop.pop_front();
        work();
    }
    EXPECT_EQ(boxes.most_up, 1) << "the new pass's box on the old one";
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"Item GBPUSD is locked.", "Item GBPUSD is locked."}));
    EXPECT_TRUE(host.questions.empty());
    answer(0, 0, 0);
    EXPECT_FALSE(pass->Running());
    std::vector<std::string> names;
    for (const BlockRequest& request : connection.requests) names.push_back(request.name);
    EXPECT_EQ(names, (std::vector<std::string>{"EURUSD", "EURUSD", "USDJPY"}));
    EXPECT_EQ(host.log, (std::vector<std::string>{"Not fetched in this pass: GBPUSD M30, USDJPY H1.", "Stop download.",
                                                  "Not fetched in this pass: GBPUSD M30.", "Stop download."}));
}

// The question about the first row of a pass begun by the login refreshes the controls
// as it is posted: they show the pass waiting on the user before the box comes up.
TEST_F(Pass, TheQuestionRefreshesTheControls) {
    make({{"EURUSD", "H1", 3600, at(2003, 7, 15, 9)}});
    fake_writer.locked["EURUSD"] = 1;
    std::vector<bool> asking_at_update;
    host.on_update = [&] { asking_at_update.push_back(pass->Asking()); };
    logged_in_pass();
    ASSERT_EQ(host.questions.size(), 1u);
    ASSERT_FALSE(asking_at_update.empty());
    EXPECT_TRUE(asking_at_update.back());
    shell_test::RecordingPresenter boxes;
    boxes.answers = {fw::MessageAnswer::Cancel};
    host.ask_next();
    EXPECT_FALSE(asking_at_update.back());
}

// A box whose loop ends the pass and begins another (Stop and Start, a packet error and the
// schedule's tick), shown while a row is prepared or while its block is written: the frame
// that showed it goes no further. The new pass asks each row once, its requests stay
// awaited, the block written moves only its own row's load date, and the ended pass names
// the rows it did not fetch.
TEST_F(Pass, APassBegunInsideABoxIsNotCarriedOnByTheOldPassesFrame) {
    const std::vector<Row> rows = {{"EURUSD", "H1", 3600, at(2003, 7, 15, 9)},
                                   {"GBPUSD", "M30", 1800, at(2003, 7, 15, 9, 30)},
                                   {"USDJPY", "H1", 3600, at(2003, 7, 15, 8)}};
    const struct {
        const char* restart;
        std::function<void(DownloadPass&)> again;
    } restarts[] = {
        {"Stop and Start", [](DownloadPass& p) { p.Stop(true); p.Start(); }},
        {"a packet error and the schedule", [](DownloadPass& p) { p.OnPacketError(); p.OnTimer(); }},
    };
    for (const bool in_write : {false, true}) {
        for (const auto& r : restarts) {
            SCOPED_TRACE(std::string(r.restart) + (in_write ? ", while the block is written" : ", while preparing"));
            fresh_case();
            make(rows);
            bool done = false;
            const auto restart_at_gbpusd = [&](const std::vector<std::string>& symbols) {
                if (!done && symbols.back() == "GBPUSD") {
                    done = true;
                    r.again(*pass);
                }
            };
            if (in_write) fake_writer.on_write = [&] { restart_at_gbpusd(fake_writer.written); };
            else fake_writer.on_prepare = [&] { restart_at_gbpusd(fake_writer.prepared); };
            logged_in_pass();
            answer(0, 0, 0);                                   // EURUSD has nothing new
            if (in_write) answer(2, at(2003, 7, 15, 9, 30), 1.0 / 48);  // GBPUSD's block
            ASSERT_TRUE(done);
            ASSERT_TRUE(pass->Running());
            // The new pass: EURUSD, GBPUSD and USDJPY, each once, each answered empty.
            for (int row = 0; row < 3 && pass->Running(); ++row) answer(0, 0, 0);
            EXPECT_FALSE(pass->Running());
            std::vector<std::string> asked;
            for (const BlockRequest& request : connection.requests) asked.push_back(request.name + " " + request.start);
            std::vector<std::string> want = {"EURUSD 15.07.2003 08:01:00"};
            if (in_write) want.push_back("GBPUSD 15.07.2003 09:01:00");
            want.push_back("EURUSD 15.07.2003 08:01:00");
            want.push_back(in_write ? "GBPUSD 15.07.2003 10:01:00" : "GBPUSD 15.07.2003 09:01:00");
            want.push_back("USDJPY 15.07.2003 07:01:00");
            EXPECT_EQ(asked, want);
            EXPECT_DOUBLE_EQ(load_date_of("EURUSD"), at(2003, 7, 15, 9));
            EXPECT_DOUBLE_EQ(load_date_of("GBPUSD"), in_write ? at(2003, 7, 15, 10, 30) : at(2003, 7, 15, 9, 30));
            EXPECT_DOUBLE_EQ(load_date_of("USDJPY"), at(2003, 7, 15, 8));
            EXPECT_EQ(host.log, (std::vector<std::string>{"Not fetched in this pass: GBPUSD M30, USDJPY H1.",
                                                          "Stop download.", "Stop download."}));
        }
    }
}

// A group of the bars table that the table put back (its records held while a block is
// written) comes again in a later dispatch: only then is it the answer, written once. With
// the next block asked as it was first announced, and that block never answered, the first
// block is still written and its load date kept when the deadline ends the pass.
TEST_F(Pass, AGroupPutBackIsTakenWhenItComesAgain) {
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "asking ahead" : "one at a time");
        fresh_case();
        connection.asks_ahead = ahead;
        make({{"EURUSD", "D1", 86400, at(2003, 7, 14)}});
        logged_in_pass();
        comp::TQelMemoryData& bars = connection.Bars(BarsTable::Data);
        connection.answer_oldest();
        for (const bool applied : {false, true}) {
            connection.arriving = at(2003, 7, 15);
            pass->BeforeAddItemGroup(ServerTable::Data);
            connection.arriving.reset();
            bars.EmptyTable();
            if (applied) {
                bars.Append();
                bars.FieldByName("_Id_").SetAsInteger(1);
                bars.FieldByName("StaTS").SetAsDateTime(at(2003, 7, 15));
                bars.FieldByName("Vol").SetAsFloat(10);
                bars.Post();
            }
            pass->AfterAddItemGroup(ServerTable::Data, applied);
            if (!applied) EXPECT_TRUE(fake_writer.series.empty());
        }
        EXPECT_EQ(fake_writer.series.size(), 1u);
        EXPECT_DOUBLE_EQ(load_date_of("EURUSD"), at(2003, 7, 15));
        EXPECT_EQ(connection.requests.size(), 2u) << "the next block asked once";
        pass->OnDeadline();  // its answer never comes
        EXPECT_FALSE(pass->Running());
        EXPECT_FALSE(fake_writer.folder_open);
        EXPECT_DOUBLE_EQ(load_date_of("EURUSD"), at(2003, 7, 15));
        EXPECT_EQ(host.log.front(), "No answer to the request for EURUSD D1 in 120 s: the pass ends.");
    }
}

// The deadline's tick comes while a block is written (a long box of the write): the block
// asked ahead, awaited once the write is done, still has a deadline, and the pass ends at
// it when no answer comes.
TEST_F(Pass, TheDeadlineOfTheBlockAskedAheadOutlivesALongWrite) {
    connection.asks_ahead = true;
    make({{"EURUSD", "D1", 86400, at(2003, 7, 14)}});
    fake_writer.on_write = [&] {
        if (deadline.enabled) pass->OnDeadline();
    };
    logged_in_pass();
    answer(2, at(2003, 7, 14), 1);
    fake_writer.on_write = nullptr;
    ASSERT_EQ(connection.requests.size(), 2u);
    EXPECT_TRUE(pass->Running());
    ASSERT_TRUE(deadline.enabled) << "the block asked ahead is awaited without a deadline";
    pass->OnDeadline();
    EXPECT_FALSE(pass->Running());
    EXPECT_EQ(host.log.front(), "No answer to the request for EURUSD D1 in 120 s: the pass ends.");
    EXPECT_TRUE(timer.enabled) << "the schedule runs again";
}

// Stop while a block is written (in a message box's loop): the block's load date stays
// set, the row is named as not fetched, and nothing more is asked; an answer asked ahead
// is dropped.
TEST_F(Pass, StopDuringAWriteAsksNothingMore) {
    for (const bool in_order : {false, true}) {
        SCOPED_TRACE(in_order ? "answers in order" : "one at a time");
        fresh_case();
        connection.asks_ahead = in_order;
        make({{"EURUSD", "D1", 86400, at(2003, 7, 14)}});
        fake_writer.on_write = [&] { pass->Stop(true); };
        logged_in_pass();
        answer(2, at(2003, 7, 14), 1);
        EXPECT_FALSE(pass->Running());
        EXPECT_EQ(connection.requests.size(), in_order ? 2u : 1u);
        EXPECT_DOUBLE_EQ(load_date_of("EURUSD"), at(2003, 7, 15));
        EXPECT_EQ(host.log, (std::vector<std::string>{"Not fetched in this pass: EURUSD D1.", "Stop download."}));
        fake_writer.on_write = nullptr;
        pass->OnTimer();  // the next pass: an answer asked ahead before is not taken for its own
        answer(1, at(2003, 7, 16), 1);
        EXPECT_EQ(fake_writer.series.size(), in_order ? 1u : 2u);
        answer(1, at(2003, 7, 16), 1);
        EXPECT_DOUBLE_EQ(load_date_of("EURUSD"), at(2003, 7, 16));
    }
}

TEST_F(Pass, LoginStagesStartThePassOnceTheTablesAreLoaded) {
    make({{"EURUSD", "D1", 86400, 0}});
    connection.state = 3;
    connection.loaded = false;
    pass->AfterLogin();
    pass->AfterAddItemGroup(ServerTable::Items);
    EXPECT_EQ(pass->LoginStage(), 0);
    pass->AfterAddItemGroup(ServerTable::Data);
    EXPECT_EQ(pass->LoginStage(), 1);
    EXPECT_TRUE(connection.requests.empty());
    connection.loaded = true;
    pass->AfterAddItemGroup(ServerTable::Intervals);
    EXPECT_EQ(pass->LoginStage(), 2);
    EXPECT_EQ(connection.requests.size(), 1u);
    pass->AfterAddItemGroup(ServerTable::IntervalsForItem);
    EXPECT_EQ(host.lists, (std::vector<std::pair<ServerTable, bool>>{{ServerTable::Items, true},
                                                                      {ServerTable::IntervalsForItem, false}}));
}

// A server that leaves out a table, or never completes one, does not hold the program: the
// pass starts without it when the bars table is there, else ends (and x closes). The bars
// table's keys, which every request puts, are waited for like a table: a server may send
// them after the tables' records.
TEST_F(Pass, TablesThatNeverLoadAreNamedAndThePassGoesOn) {
    const struct {
        const char* name;
        bool bars_arrived, loaded;
        std::vector<std::string> log;
        size_t requests;
        int closes;
        bool keys = true;         // known when the tables are loaded
        bool keys_later = false;  // arrive after that
    } cases[] = {
        {"keys after the records", true, true, {"Tables not loaded: Time (not offered by the server)."}, 1, 0, false,
         true},
        {"keys never sent", true, true,
         {"Tables not loaded 120 s after the login: Time (not offered by the server).",
          "No pass without the keys of the table ItemsBars: the server has not sent them.", "Stop download."}, 0, 1,
         false},
        {"not offered", true, true, {"Tables not loaded: Time (not offered by the server)."}, 1, 0},
        {"announced, never loaded", true, false, {"Tables not loaded 120 s after the login: Time (not offered by the server)."}, 1, 0},
        {"no bars table", false, false,
         {"Tables not loaded 120 s after the login: Time (not offered by the server).",
          "No pass without the table ItemsBars.", "Stop download."}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.log.clear();
        host.closes = 0;
        connection.requests.clear();
        connection.unanswered.clear();
        options.EmptyTable();
        make({{"EURUSD", "D1", 86400, 0}});
        pass->SetCloseAfterPass(true);
        connection.state = 3;
        connection.loaded = c.loaded;
        connection.keys_known = c.keys;
        connection.not_loaded = {"Time (not offered by the server)"};
        pass->AfterLogin();
        EXPECT_TRUE(deadline.enabled);
        EXPECT_EQ(deadline.interval, shell::kLoadDeadlineMs);
        pass->AfterAddItemGroup(ServerTable::Items);
        if (c.bars_arrived) pass->AfterAddItemGroup(ServerTable::Data);
        pass->AfterAddKey(ServerTable::Other);
        if (!c.loaded || !c.keys) EXPECT_TRUE(connection.requests.empty());
        if (c.keys_later) {
            EXPECT_TRUE(deadline.enabled) << "the load's deadline runs on while the keys are awaited";
            connection.keys_known = true;
            pass->AfterAddKey(ServerTable::Data);
        } else if (!c.loaded || !c.keys) {
            pass->OnDeadline();  // the load deadline passes
        }
        ASSERT_GE(host.log.size(), c.log.size());
        EXPECT_EQ(std::vector<std::string>(host.log.begin(), host.log.begin() + std::ptrdiff_t(c.log.size())), c.log);
        EXPECT_EQ(connection.requests.size(), c.requests);
        EXPECT_EQ(host.closes, c.closes);
        if (c.requests) {
            EXPECT_TRUE(pass->Running());
            EXPECT_TRUE(deadline.enabled);
            EXPECT_EQ(deadline.interval, shell::kAnswerDeadlineMs) << "the deadline of the block asked for";
            pass->Stop(true);
        } else {
            EXPECT_FALSE(pass->Running());
            EXPECT_EQ(timer.interval, 30 * 60000) << "the schedule runs again";
        }
    }
}

// The connection goes while its tables load (a server that drops it, or the user's Stop):
// no deadline of that login is left to log in again, whatever "On disconnect:" says, and
// the schedule stays as the login left it (off: the tick or Start that logged in disarmed
// it). The connection's own reconnection is what logs in again, when the option asks for it.
TEST_F(Pass, AConnectionLostWhileTheTablesLoadLeavesNoDeadlineToLogInAgain) {
    make({{"EURUSD", "D1", 86400, 0}});
    pass->ApplyDisconnectAction(2);  // "Stay disconnected"
    timer.Arm(10000);
    pass->OnTimer();  // the schedule logs in
    ASSERT_EQ(connection.logins, 1);
    connection.state = 3;
    connection.loaded = false;
    pass->AfterLogin();
    ASSERT_TRUE(deadline.enabled);
    connection.state = 0;
    pass->AfterLogout();
    EXPECT_FALSE(deadline.enabled);
    EXPECT_FALSE(timer.enabled);
    pass->OnDeadline();  // a tick queued before the disarm
    EXPECT_EQ(connection.logins, 1);
    EXPECT_FALSE(pass->Running());
    EXPECT_TRUE(host.log.empty()) << host.log.front();
}

// A second Start that comes while the first one waits or shows the login dialog (a second
// click queued behind the first, served by the wait's or the dialog's message loop) does
// nothing: one dialog, one login.
TEST_F(Pass, StartDoesNotRunInsideItself) {
    make({{"EURUSD", "D1", 86400, 0}});
    for (std::function<void()>* loop : {&host.in_wait, &host.in_dialog}) {
        host.login_dialogs = 0;
        connection.logins = 0;
        *loop = [&] { pass->Start(); };
        pass->Start();
        *loop = nullptr;
        EXPECT_EQ(host.login_dialogs, 1);
        EXPECT_EQ(connection.logins, 1);
    }
    pass->Start();  // the next click is a Start again
    EXPECT_EQ(host.login_dialogs, 2);
}

TEST_F(Pass, StartLogsInThroughTheDialogOrStartsAtOnce) {
    make({{"EURUSD", "D1", 86400, 0}});
    host.any_source = false;
    pass->Start();
    EXPECT_EQ(host.updates, 0);
    EXPECT_EQ(host.login_dialogs, 0);
    host.any_source = true;
    host.login_ok = false;
    pass->Start();
    EXPECT_EQ(connection.logins, 0);
    host.login_ok = true;
    pass->Start();
    EXPECT_EQ(connection.logins, 1);
    connection.state = 3;
    timer.Arm(1000);
    pass->Start();
    // The schedule is off; the deadline timer holds the deadline of the block asked for.
    EXPECT_FALSE(timer.enabled);
    EXPECT_TRUE(deadline.enabled);
    EXPECT_EQ(deadline.interval, shell::kAnswerDeadlineMs);
    EXPECT_EQ(connection.requests.size(), 1u);
}

// A block request the server never answers (it sends only keepalives, or nothing) ends
// the pass at the deadline with a log line, and the schedule runs again.
TEST_F(Pass, ARequestWithoutAnAnswerEndsThePassAtItsDeadline) {
    make({{"EURUSD", "H1", 3600, at(2003, 7, 15, 10)}, {"GBPUSD", "D1", 86400, at(2003, 7, 14)}});
    logged_in_pass();
    ASSERT_EQ(connection.requests.size(), 1u);
    EXPECT_TRUE(deadline.enabled);
    EXPECT_EQ(deadline.interval, shell::kAnswerDeadlineMs);
    EXPECT_FALSE(timer.enabled) << "no pass is due while one runs";
    const std::size_t arms = deadline.armed.size();
    answer(1, at(2003, 7, 15, 10), 1.0 / 24);  // an answer re-arms it for the next block
    ASSERT_EQ(connection.requests.size(), 2u);
    EXPECT_EQ(deadline.armed.size(), arms + 1);
    pass->OnDeadline();  // the deadline passes
    EXPECT_FALSE(pass->Running());
    EXPECT_EQ(host.log, (std::vector<std::string>{"No answer to the request for EURUSD H1 in 120 s: the pass ends.",
                                                  "Not fetched in this pass: EURUSD H1, GBPUSD D1.",
                                                  "Stop download."}));
    EXPECT_EQ(timer.interval, 30 * 60000);
    EXPECT_FALSE(deadline.enabled);
    EXPECT_EQ(connection.requests.size(), 2u);
    answer(1, at(2003, 7, 15, 11), 1.0 / 24);  // a late answer is not taken
    EXPECT_EQ(connection.requests.size(), 2u);
}

TEST_F(Pass, DisconnectActions) {
    make({});
    const struct {
        int choice, delay;
        bool inform, result;
    } cases[] = {{0, 30, false, false}, {1, 0, false, false}, {2, 0, true, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(pass->ApplyDisconnectAction(c.choice), c.result) << c.choice;
        EXPECT_EQ(connection.reconnect_delay, c.delay) << c.choice;
        EXPECT_EQ(connection.inform, c.inform) << c.choice;
    }
}

TEST_F(Pass, ALargeBlockSizeIsSentAsSixteenBits) {
    make({{"EURUSD", "D1", 86400, 0}});
    pass->SetBlockSize(70000);
    logged_in_pass();
    ASSERT_EQ(connection.requests.size(), 1u);
    EXPECT_EQ(connection.requests[0].count, 4464);
}

// The pass with the real bar writer over a MetaStock folder.
class MemoryFolderHost final : public outputs::FolderHost {
public:
    std::map<std::string, std::vector<outputs::FolderItem>> lists;
    std::vector<outputs::FolderItem> LoadItems(const std::string& folder) override { return lists[folder]; }
    bool SaveItems(const std::string& folder, const std::vector<outputs::FolderItem>& items) override {
        lists[folder] = items;
        return true;
    }
    void WriteToLog(const std::string&) override {}
    void BringToFront() override {}
    double ItemTickSize(const std::string&) override { return 0; }
};

TEST_F(Pass, WithTheBarWriterAZeroVolumeBlockKeepsLoadDateAndThePassGoesOn) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("dorv-pass-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const std::string dir = folder.string() + "/";
    MemoryFolderHost folder_host;
    outputs::FolderItem item;
    item.Name = item.Symbol = "EURUSD";
    item.PeriodStr = "D1";
    item.Period = 86400;
    item.LoadDate = at(2003, 7, 10);
    folder_host.lists[dir] = {item};
    {
        outputs::MetaStockFolders folders(folder_host);
        shell::FoldersPassWriter writer(folders);
        make(writer, {{"EURUSD", "D1", 86400, at(2003, 7, 10), true, false, dir.c_str()}});
        logged_in_pass();
        answer(2, at(2003, 7, 11), 1, {0, 0});
        EXPECT_DOUBLE_EQ(load_date_of("EURUSD"), at(2003, 7, 10));
        ASSERT_EQ(connection.requests.size(), 2u);
        EXPECT_EQ(connection.requests[1].start, "12.07.2003 00:01:00");
        answer(2, at(2003, 7, 14), 1);  // Monday, Tuesday
        EXPECT_DOUBLE_EQ(load_date_of("EURUSD"), at(2003, 7, 15));
        EXPECT_DOUBLE_EQ(folder_host.lists[dir][0].LoadDate, at(2003, 7, 15));
        answer(0, 0, 0);
        EXPECT_FALSE(folders.FolderOpen());
    }
    std::vector<MSBar> bars;
    MSDirectory* read = ms_open_directory(dir, 651, "reader", "");
    ASSERT_NE(read, nullptr);
    ms_read_bars(read, ms_find_security(read, "EURUSD"), bars);
    ms_close_directory(read);
    EXPECT_EQ(bars.size(), 2u);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace
