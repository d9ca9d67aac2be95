// The download pass against the test server's market on loopback: the real connection and
// bar tables of the data modules, the MetaStock folders with their IMASTER lists; only the
// program's windows are stand-ins. The folder is read back as another program reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/zyr_app.h"
#include "components/zyr_sck.h"
#include "fw/main_thread.h"
#include "fw/text_forms.h"
#include "outputs/metastock.h"
#include "outputs/metastock_folders.h"
#include "shell/data_modules.h"
#include "shell/download_pass.h"
#include "shell/pass_wiring.h"
#include "shell/sck_pass_connection.h"
#include "pass_stand_ins.h"
#include "shell_test_support.h"
#include "zyrtest/hostile.h"
#include "zyrtest/market.h"
#include "zyrtest/quotes.h"
#include "zyrtest/table_model.h"
#include "zyrtest/test_server.h"
// The components' session fixture: the server with the user d/trader and a connection
// pointed at it.
#include "../../../components/tests/server_session.h"

namespace {

using namespace std::chrono_literals;
using fw::DateTime;

DateTime at(int y, int mo, int d, int h = 0, int mi = 0) { return fw::EncodeDate(y, mo, d) + fw::EncodeTime(h, mi, 0); }
// The item list's file keeps dates to about a microsecond.
constexpr double kMillisecond = 1.0 / 86400000;
int32_t seconds_of(DateTime t) { return int32_t(std::llround((t - 25569.0) * 86400.0)); }

double price_at(int hour) { return 1.1 + hour / 1000.0; }

// EURUSD hourly bars of 2003-07-15 from 05:00 to the hour before `until_hour`; one daily
// bar of GBPUSD on the 14th.
std::shared_ptr<zyrtest::Market> SmallMarket(int until_hour) {
    auto m = std::make_shared<zyrtest::Market>();
    m->add_item({"7", "EURUSD", "Euro", 0.0001, true, {}});
    m->add_item({"8", "GBPUSD", "Pound", 0.0001, true, {}});
    for (int h = 5; h < until_hour; ++h) {
        const double p = price_at(h);
        m->add_bar("EURUSD", 60, {zyrtest::market_time(2003, 7, 15, h), p, p + 0.001, p - 0.001, p + 0.0005, 100 + h});
    }
    m->add_bar("GBPUSD", 1440, {zyrtest::market_time(2003, 7, 14), 1.6, 1.61, 1.59, 1.605, 900});
    return m;
}

// One request as it went out, and the number of bars its answer brought.
struct Exchange {
    std::string name, minutes, start;
    std::uint16_t count = 0;
    int answered = -1;
};

// The real connection, with every request written down on its way.
class RecordingConnection final : public shell::PassConnection {
public:
    explicit RecordingConnection(shell::PassConnection& inner) : inner_(inner) {}
    std::vector<Exchange> exchanges;

    int State() const override { return inner_.State(); }
    bool DataLoaded() override { return inner_.DataLoaded(); }
    std::vector<std::string> TablesNotLoaded() override { return inner_.TablesNotLoaded(); }
    bool LoginFormVisible() override { return inner_.LoginFormVisible(); }
    void Login() override { inner_.Login(); }
    void Logout() override { inner_.Logout(); }
    void SyncronizeTime() override { inner_.SyncronizeTime(); }
    comp::TQelMemoryData& Bars(shell::BarsTable table) override { return inner_.Bars(table); }
    int SendRequest(const shell::BlockRequest& r) override {
        exchanges.push_back({r.name, r.minutes, r.start, r.count});
        return inner_.SendRequest(r);
    }
    bool KeysKnown(shell::BarsTable table) override { return inner_.KeysKnown(table); }
    int ArrivingSequence() override { return inner_.ArrivingSequence(); }
    bool AsksAhead() const override { return inner_.AsksAhead(); }
    void HoldBars(shell::BarsTable table, bool held) override { inner_.HoldBars(table, held); }
    void SetDisconnectAction(int delay, bool inform) override { inner_.SetDisconnectAction(delay, inform); }

private:
    shell::PassConnection& inner_;
};

std::vector<MSBar> read_back(const std::string& folder, const std::string& symbol) {
    std::vector<MSBar> bars;
    MSDirectory* d = ms_open_directory(folder, 651, "reader", "");
    if (!d) return bars;
    if (MSSecurity* s = ms_find_security(d, symbol)) ms_read_bars(d, s, bars);
    ms_close_directory(d);
    return bars;
}

// The parameter: the "Keep connection" option.
class PassWithServer : public ::testing::TestWithParam<bool>, protected pass_stand_ins::PassThread {
protected:
    void SetUp() override {
        // The market up to an hour and the quote tables, which the program's connection binds
        // and waits for.
        const auto serve = [](zyrtest::TableModel& model, int until_hour) {
            auto market = SmallMarket(until_hour);
            zyrtest::add_market_tables(model, market, zyrtest::market_time(2003, 7, 15, until_hour + 1));
            zyrtest::add_quote_tables(model, market);
        };
        serve(first_model, 15);
        serve(later_model, 17);
        ASSERT_TRUE(sessiontest::StartServer(server, first_model));

        host.server_dir = server_folder.text();
        host.second_dir = second_folder.text();
        pieces.MakeConnection(queue);
        sessiontest::PointAt(*pieces.sck, *pieces.app, server);
        pieces.sck->PacketLogFile = (work_folder.path() / "packet.log").string();
        pieces.sck->AutoRequestItems = true;
        pieces.MakePass(
            dm, timer, host,
            [&](shell::PassConnection& inner) -> shell::PassConnection& {
                connection = std::make_unique<RecordingConnection>(inner);
                return *connection;
            },
            [&](comp::TZYRTableDef* t) {
                auto& sent = connection->exchanges;
                if (t == &pieces.rdm->DefData && !sent.empty() && sent.back().answered < 0)
                    sent.back().answered = pieces.rdm->TblData.RecordCount();
            });
        shell::DownloadPass& pass = *pieces.pass;
        pass.SetFormatSettings(formats);
        shell::PassOptions options;
        options.KeepConnection = GetParam();
        host.pass_options = options;
        pass.SetBlockSize(2);
        pass.SetCloseAfterPass(true);

        add_row("EURUSD", "H1", 3600, at(2003, 7, 15, 10), host.server_dir);
        add_row("USDJPY", "H1", 3600, at(2003, 7, 15, 10), host.server_dir, /*active=*/false);
        add_row("USDCHF", "H1", 3600, at(2003, 7, 15, 10), host.server_dir, true, /*expired=*/true);
        add_row("EURGBP", "H1", 3600, at(2003, 7, 15, 10), host.second_dir);
        add_row("GBPUSD", "D1", 86400, at(2003, 7, 14), host.server_dir);
        // The folders hold only their item lists, as the options dialog leaves them.
        for (const auto& [dir, items] : lists) ASSERT_TRUE(shell::WriteFolderItems(dir, items)) << dir;
    }
    void TearDown() override {
        pieces.reset();
        connection.reset();
        server.stop();
    }

    void add_row(const char* name, const char* period_text, std::int64_t period, DateTime load_date,
                 const std::string& dir, bool active = true, bool expired = false) {
        outputs::FolderItem item;
        item.Name = item.Symbol = name;
        item.PeriodStr = period_text;
        item.Period = std::int32_t(period);
        item.LoadDate = load_date;
        item.Active = active;
        item.IsExpired = expired;
        pass_stand_ins::AddOptionsRow(dm.TblOptions, item, dir);
        lists[dir].push_back(item);
    }

    // One scheduled tick, until the pass has ended (the x switch closes after each pass).
    ::testing::AssertionResult run_pass() {
        const int closes = host.closes;
        pieces.pass->OnTimer();
        if (!queue.pump_until([&] { return host.closes > closes; }, 30s))
            return ::testing::AssertionFailure()
                   << "no end of the pass: connection state " << pieces.sck->State << ", tables loaded "
                   << pieces.sck->Side.GetDataLoaded() << " (loading " << pieces.sck->Side.LoadingTable
                   << "), login stage " << pieces.pass->LoginStage() << ", " << connection->exchanges.size() << " requests, last log line: "
                   << (host.log.empty() ? "" : host.log.back());
        return ::testing::AssertionSuccess();
    }

    DateTime load_date_of(const std::string& name) {
        EXPECT_TRUE(dm.TblOptions.Locate("Name", {name}));
        return dm.TblOptions.FieldByName("LoadDate").AsDateTime();
    }
    DateTime listed_load_date(const std::string& name) {
        for (const auto& item : shell::ReadFolderItems(host.server_dir))
            if (item.Name == name) return item.LoadDate;
        ADD_FAILURE() << name << " is not in the folder's list";
        return 0;
    }
    // The EURUSD hourly bars that started from first_hour to last_hour, as written: stamped
    // with their end, prices on the tick.
    void expect_hourly_bars(const std::vector<MSBar>& bars, int first_hour, int last_hour) {
        ASSERT_EQ(bars.size(), std::size_t(last_hour - first_hour + 1));
        for (std::size_t i = 0; i < bars.size(); ++i) {
            const int h = first_hour + int(i);
            const double p = price_at(h);
            EXPECT_EQ(bars[i].time, seconds_of(at(2003, 7, 15, h + 1))) << h;
            EXPECT_FLOAT_EQ(float(bars[i].open), float(p)) << h;
            EXPECT_FLOAT_EQ(float(bars[i].high), float(p + 0.001)) << h;
            EXPECT_FLOAT_EQ(float(bars[i].low), float(p - 0.001)) << h;
            EXPECT_FLOAT_EQ(float(bars[i].close), float(p + 0.0005)) << h;
            EXPECT_EQ(bars[i].volume, 100 + h) << h;
        }
    }

    zyrtest::TestServer server;
    zyrtest::TableModel first_model, later_model;
    // work_folder: where a packet the connection cannot read goes (packet.log).
    shell_test::TempFolder server_folder, second_folder, work_folder;
    pass_stand_ins::Host host;
    pass_stand_ins::Timer timer;
    shell::TDm dm;
    std::map<std::string, std::vector<outputs::FolderItem>> lists;
    pass_stand_ins::Pieces pieces;
    std::unique_ptr<RecordingConnection> connection;
};

std::vector<std::string> requests_of(const std::vector<Exchange>& exchanges) {
    std::vector<std::string> out;
    for (const Exchange& e : exchanges)
        out.push_back(e.name + "|" + e.minutes + "|" + e.start + "|" + std::to_string(e.count) + " -> " +
                      std::to_string(e.answered));
    return out;
}

// The first pass's requests from the market up to 15:00 and a fresh folder, and the bars
// each answer brought.
const std::vector<std::string> kFirstPassRequests = {
    "EURUSD|60|15.07.2003 09:01:00|2 -> 2",   "EURUSD|60|15.07.2003 11:01:00|2 -> 2",
    "EURUSD|60|15.07.2003 13:01:00|2 -> 1",   "EURUSD|60|15.07.2003 14:01:00|2 -> 0",
    "GBPUSD|1440|14.07.2003 00:01:00|2 -> 0",
};

TEST_P(PassWithServer, AFreshFolderGetsTheNewBarsAndTheNextPassOnlyWhatCameSince) {
    ASSERT_TRUE(run_pass());
    // Key 3 of the hourly row: LoadDate less one bar plus a minute; the daily row: LoadDate
    // plus a minute. The inactive, the expired and the second source's rows are not asked.
    EXPECT_EQ(requests_of(connection->exchanges), kFirstPassRequests);
    EXPECT_EQ(host.log, std::vector<std::string>{"Stop download."});
    EXPECT_EQ(pieces.pass->HistoryRecords(), 5);
    EXPECT_EQ(timer.armed.back(), 30 * 60000);
    EXPECT_TRUE(timer.enabled);
    EXPECT_EQ(host.closes, 1);
    EXPECT_DOUBLE_EQ(load_date_of("EURUSD"), at(2003, 7, 15, 15));
    EXPECT_NEAR(listed_load_date("EURUSD"), at(2003, 7, 15, 15), kMillisecond);
    EXPECT_DOUBLE_EQ(load_date_of("GBPUSD"), at(2003, 7, 14));
    expect_hourly_bars(read_back(host.server_dir, "EURUSD"), 10, 14);
    EXPECT_TRUE(read_back(host.server_dir, "GBPUSD").empty());
    EXPECT_TRUE(read_back(host.server_dir, "USDJPY").empty());
    EXPECT_FALSE(pieces.folders->FolderOpen());
    if (GetParam()) {
        EXPECT_GT(pieces.sck->State, 2) << "the connection is kept";
    } else {
        ASSERT_TRUE(queue.pump_until([&] { return pieces.sck->State < 3; }, 10s)) << "logged out after the pass";
    }

    // Two hours later the server has two more bars; the next tick asks from the last one
    // written (logging in again when the connection was not kept).
    server.clear_rules();
    later_model.install(server);
    connection->exchanges.clear();
    ASSERT_TRUE(run_pass());
    EXPECT_EQ(requests_of(connection->exchanges), (std::vector<std::string>{
                                                      "EURUSD|60|15.07.2003 14:01:00|2 -> 2",
                                                      "EURUSD|60|15.07.2003 16:01:00|2 -> 0",
                                                      "GBPUSD|1440|14.07.2003 00:01:00|2 -> 0",
                                                  }));
    EXPECT_EQ(pieces.pass->HistoryRecords(), 7);
    EXPECT_DOUBLE_EQ(load_date_of("EURUSD"), at(2003, 7, 15, 17));
    EXPECT_NEAR(listed_load_date("EURUSD"), at(2003, 7, 15, 17), kMillisecond);
    expect_hourly_bars(read_back(host.server_dir, "EURUSD"), 10, 16);
}

// A server whose answers to the tables' keys come late, after the tables' records: the
// pass starts once the bars table knows the keys it puts, and its first request goes out
// with them, not with whatever the server held for the connection.
TEST_P(PassWithServer, KeysThatComeAfterTheTablesRecordsAreWaitedFor) {
    server.stop();
    zyrtest::Options late_keys = sessiontest::SessionOptions();
    late_keys.keys_delay_ms = 1500;
    std::string error;
    ASSERT_EQ(server.start(late_keys, &error), 0) << error;
    sessiontest::PointAt(*pieces.sck, *pieces.app, server);
    ASSERT_TRUE(run_pass());
    EXPECT_EQ(requests_of(connection->exchanges), kFirstPassRequests);
    EXPECT_EQ(host.log, std::vector<std::string>{"Stop download."});
    expect_hourly_bars(read_back(host.server_dir, "EURUSD"), 10, 14);
    EXPECT_NEAR(listed_load_date("EURUSD"), at(2003, 7, 15, 15), kMillisecond);
}

// A server that does not offer a table the program binds: the pass does not wait for it.
TEST_P(PassWithServer, AServerThatLeavesOutATableStillGetsItsPass) {
    zyrtest::TableModel without_quotes;
    auto market = SmallMarket(15);
    zyrtest::add_market_tables(without_quotes, market, zyrtest::market_time(2003, 7, 15, 16));
    zyrtest::add_quote_tables(without_quotes, market);
    ASSERT_TRUE(without_quotes.leave_out("UserQuotes"));
    server.clear_rules();
    without_quotes.install(server);
    ASSERT_TRUE(run_pass());
    EXPECT_EQ(host.log, (std::vector<std::string>{"Tables not loaded: UserQuotes (not offered by the server).",
                                                  "Stop download."}));
    expect_hourly_bars(read_back(host.server_dir, "EURUSD"), 10, 14);
}

// A server that sends each kind of odd block once: prices a record holds are stored as
// they come (zero, negative, a high at the packed decimals' top), a block out of time
// order (a bar going back, one at the start of the epoch) is refused whole and asked for
// again by the next pass, so the folder ends with every bar once, in order, and each load
// date at the last one.
TEST_P(PassWithServer, OddBlocksAreStoredOrRefusedAndEveryBarStillComes) {
    // The odd bar is the second of the second block: the fourth bar stored.
    struct Spoilt {
        double MSBar::*field;
        double value;
    };
    const struct {
        const char* item;
        zyrtest::BadBlock bad;
        std::vector<Spoilt> spoilt;
    } cases[] = {{"ZERO", zyrtest::BadBlock::ZeroPrice, {{&MSBar::open, 0}}},
                 {"NEGATIVE", zyrtest::BadBlock::Negative, {{&MSBar::low, -(price_at(8) - 0.001)}}},
                 {"NEGCLOSE", zyrtest::BadBlock::NegativeClose, {{&MSBar::close, -0.0001}, {&MSBar::low, 0}}},
                 {"HUGE", zyrtest::BadBlock::Huge, {{&MSBar::high, 16777215}}},
                 {"EPOCH", zyrtest::BadBlock::Epoch, {}},
                 {"BACKWARDS", zyrtest::BadBlock::Backwards, {}},
                 {"EARLY", zyrtest::BadBlock::BeforeStart, {}},
                 {"GARBAGE", zyrtest::BadBlock::Garbage, {}},
                 {"KEEPALIVE", zyrtest::BadBlock::Keepalive, {}},
                 {"TWICE", zyrtest::BadBlock::Twice, {}}};
    auto market = std::make_shared<zyrtest::Market>();
    std::map<std::string, zyrtest::BadBlock> bad;
    dm.TblOptions.EmptyTable();
    lists.clear();
    for (const auto& c : cases) {
        market->add_item({c.item, c.item, c.item, 0.0001, true, {}});
        for (int h = 5; h < 11; ++h) {
            const double p = price_at(h);
            market->add_bar(c.item, 60, {zyrtest::market_time(2003, 7, 15, h), p, p + 0.001, p - 0.001, p + 0.0005, 100 + h});
        }
        bad[c.item] = c.bad;
        add_row(c.item, "H1", 3600, at(2003, 7, 15, 5), host.server_dir);
    }
    for (const auto& [dir, items] : lists) ASSERT_TRUE(shell::WriteFolderItems(dir, items)) << dir;
    zyrtest::TableModel hostile_model;
    zyrtest::add_market_tables(hostile_model, market, zyrtest::market_time(2003, 7, 15, 12));
    zyrtest::add_quote_tables(hostile_model, market);
    server.clear_rules();
    zyrtest::install_hostile_blocks(server, hostile_model, market, bad);
    hostile_model.install(server);

    // The block asked for that gets only a keepalive: the pass's deadline passes.
    const auto keepalive_unanswered = [&] {
        int asked = 0;
        for (const Exchange& e : connection->exchanges) asked += e.name == "KEEPALIVE";
        return asked == 2 && connection->exchanges.back().name == "KEEPALIVE" && pieces.pass->Running();
    };
    const auto stops = [&] { return std::count(host.log.begin(), host.log.end(), "Stop download."); };
    for (int pass = 0; pass < 6 && host.closes == 0; ++pass) {
        const auto stopped = stops();
        pieces.pass->OnTimer();
        ASSERT_TRUE(queue.pump_until([&] { return host.closes > 0 || stops() > stopped || keepalive_unanswered(); }, 30s))
            << "pass " << pass << ": " << ::testing::PrintToString(requests_of(connection->exchanges))
            << ::testing::PrintToString(host.log) << " stage " << pieces.pass->LoginStage() << " state "
            << pieces.sck->State;
        if (keepalive_unanswered()) {
            queue.pump_until([] { return false; }, 300ms);  // the keepalive arrives, nothing else
            pieces.pass->OnDeadline();
        }
    }
    ASSERT_EQ(host.closes, 1) << "no pass reached the end of the table";

    const std::string log = [&] {
        std::string all;
        for (const std::string& line : host.log) all += line + "\n";
        return all;
    }();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        const std::string refused = "Item " + std::string(c.item) + ": block of 2 bars refused";
        if (c.bad == zyrtest::BadBlock::Keepalive)
            EXPECT_NE(log.find("No answer to the request for KEEPALIVE H1"), std::string::npos) << log;
        else if (c.bad == zyrtest::BadBlock::Garbage)
            EXPECT_TRUE(std::any_of(host.log.begin(), host.log.end(), [](const std::string& line) {
                return line.starts_with("Not fetched in this pass: ") && line.find("GARBAGE H1") != std::string::npos;
            })) << log;
        else if (c.bad == zyrtest::BadBlock::Backwards || c.bad == zyrtest::BadBlock::Epoch)
            EXPECT_NE(log.find(refused + ", nothing of it written: bar 2"), std::string::npos) << log;
        else
            EXPECT_EQ(log.find(refused), std::string::npos) << log;
        if (c.bad == zyrtest::BadBlock::Twice)
            EXPECT_NE(log.find("no request awaits it (2 bars not written)"), std::string::npos) << log;
        const std::vector<MSBar> bars = read_back(host.server_dir, c.item);
        ASSERT_EQ(bars.size(), 6u);
        for (std::size_t i = 0; i < bars.size(); ++i) {
            const double p = price_at(5 + int(i));
            MSBar want{seconds_of(at(2003, 7, 15, 6 + int(i))), p, p + 0.001, p - 0.001, p + 0.0005, 0, 0};
            if (i == 3)
                for (const Spoilt& spoilt : c.spoilt) want.*spoilt.field = spoilt.value;
            EXPECT_EQ(bars[i].time, want.time) << i;
            for (double MSBar::*price : {&MSBar::open, &MSBar::high, &MSBar::low, &MSBar::close})
                EXPECT_FLOAT_EQ(float(bars[i].*price), float(want.*price)) << i;
        }
        EXPECT_NEAR(listed_load_date(c.item), at(2003, 7, 15, 11), kMillisecond);
    }
}

INSTANTIATE_TEST_SUITE_P(KeepConnection, PassWithServer, ::testing::Bool(),
                         [](const auto& param_info) { return param_info.param ? "Kept" : "LoggedOut"; });

}  // namespace
