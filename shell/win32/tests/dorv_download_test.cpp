// Dorv.exe downloads bars from the test server on loopback into MetaStock folders, started
// the way a scheduled run starts it (/g for a first pass, /x to close after it), with its
// settings, sources and item lists where a user's would be. A stand-in for MetaStock's main
// window (win-driver fake-metastock) counts the refresh notices.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "fw/datetime.h"
#include "outputs/metastock.h"
#include "feed_client.h"
#include "pass_run_support.h"
#include "program_driver.h"
#include "shell/pass_wiring.h"
#include "zyr/crypto.h"
#include "zyr/packet.h"
#include "zyr/pktbuf.h"
#include "zyrtest/market.h"
#include "zyrtest/quotes.h"
#include "zyrtest/table_model.h"
#include "zyrtest/test_server.h"

namespace {

using namespace program_driver;
using pass_run_support::shared_key;

// EURUSD hourly bars from 05:00 to 14:00 on 2003-07-15 (five start after row A's 10:00),
// daily GBPUSD bars up to row B's 2003-07-14, and bars of the rows that are never asked for.
constexpr const char* kMarket = R"(item,EURUSD,0.0001,Euro
item,GBPUSD,0.0001,Pound
item,USDJPY,0.01,Yen
item,USDCHF,0.0001,Franc
EURUSD,60,2003-07-15 05:00,1.1050,1.1060,1.1040,1.1055,105
EURUSD,60,2003-07-15 06:00,1.1060,1.1070,1.1050,1.1065,106
EURUSD,60,2003-07-15 07:00,1.1070,1.1080,1.1060,1.1075,107
EURUSD,60,2003-07-15 08:00,1.1080,1.1090,1.1070,1.1085,108
EURUSD,60,2003-07-15 09:00,1.1090,1.1100,1.1080,1.1095,109
EURUSD,60,2003-07-15 10:00,1.1100,1.1110,1.1090,1.1105,110
EURUSD,60,2003-07-15 11:00,1.1110,1.1120,1.1100,1.1115,111
EURUSD,60,2003-07-15 12:00,1.1120,1.1130,1.1110,1.1125,112
EURUSD,60,2003-07-15 13:00,1.1130,1.1140,1.1120,1.1135,113
EURUSD,60,2003-07-15 14:00,1.1140,1.1150,1.1130,1.1145,114
GBPUSD,1440,2003-07-11,1.6000,1.6100,1.5900,1.6050,900
GBPUSD,1440,2003-07-14,1.6050,1.6150,1.5950,1.6100,901
USDJPY,60,2003-07-15 11:00,118.00,118.50,117.50,118.20,300
USDCHF,60,2003-07-15 11:00,1.3500,1.3510,1.3490,1.3505,400
)";

const std::wstring kDorvKey = L"SOFTWARE\\Kavro\\Dorv4";

std::wstring folder_of_test() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

fw::DateTime at(int year, int month, int day, int hour = 0) {
    return fw::EncodeDate(year, month, day) + fw::EncodeTime(hour, 0, 0);
}

outputs::FolderItem row(const char* name, const char* period_text, int period, fw::DateTime load_date,
                        bool active = true, bool expired = false) {
    outputs::FolderItem item;
    item.Name = name;
    item.PeriodStr = period_text;
    item.Period = period;
    item.Symbol = name;
    item.LoadDate = load_date;
    item.Active = active;
    item.IsExpired = expired;
    return item;
}

// One bar request as the server saw it: keys 1 to 3 and how many bars it answered.
struct Request {
    std::string item;
    int minutes = 0;
    int64_t start = 0;
    size_t bars = 0;
    bool broken = false;  // answered with a group that announces more records than it holds
};

// The counts of a group announcing three records with none present.
ZYRPacket* broken_group(int16_t sequence, int16_t table) {
    ZYRPacket* packet = zyr_srv_additemgroup(sequence, table, 0, 0, 0, nullptr, 0, nullptr);
    uint8_t* body = zyr_pkt_body(packet);
    const bool little = body[0] == uint8_t(table);  // the table number's low byte first
    body[little ? 2 : 3] = 3;
    return packet;
}

struct Case {
    const char* name;
    bool keep_connection;
    // The second bar request of the pass is answered with a broken group; the download
    // period is then 0 (the v switch), so the schedule's next tick comes at once.
    bool packet_error;
    // A table the server does not offer: the pass goes on without it and names it.
    const char* left_out = nullptr;
};

class DorvDownload : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root = std::wstring(temp) + L"dorv-download-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount64());
        server_folder = root + L"\\ms1\\";
        second_folder = root + L"\\ms2\\";
        work_folder = root + L"\\work\\";
        for (const std::wstring& f : {root, server_folder, second_folder, work_folder})
            ASSERT_TRUE(CreateDirectoryW(f.c_str(), nullptr)) << narrow(f);
        notices_file = work_folder + L"notices.txt";

        // Row A, an inactive row, an expired row and row B in the server's folder; a row of
        // the second source's folder.
        ASSERT_TRUE(shell::WriteFolderItems(narrow(server_folder),
                                            {row("EURUSD", "H1", 3600, at(2003, 7, 15, 10)),
                                             row("USDJPY", "H1", 3600, at(2003, 7, 15, 10), false),
                                             row("USDCHF", "H1", 3600, at(2003, 7, 15, 10), true, true),
                                             row("GBPUSD", "D1", 86400, at(2003, 7, 14))}));
        ASSERT_TRUE(shell::WriteFolderItems(narrow(second_folder), {row("EURUSD", "H1", 3600, at(2003, 7, 15, 10))}));

        RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
        const Case& c = GetParam();
        set_user_value(kDorvKey, L"Period", c.packet_error ? L"0" : L"30");
        set_user_value(kDorvKey, L"KeepConnection", c.keep_connection ? L"1" : L"0");
        set_user_value(kDorvKey, L"Ms", L"1");  // refresh notices to MetaStock
        const std::wstring sources = kDorvKey + L"\\Sources\\";
        set_user_value(sources + L"0", L"Active", L"True");
        set_user_value(sources + L"0", L"Directory", server_folder);
        set_user_value(sources + L"0", L"Source", L"Kavro");
        set_user_value(sources + L"1", L"Active", L"True");
        set_user_value(sources + L"1", L"Directory", second_folder);
        set_user_value(sources + L"1", L"Source", L"quyLink");

        std::string error;
        market = std::make_shared<zyrtest::Market>();
        ASSERT_TRUE(market->read(kMarket, &error)) << error;
        zyrtest::add_market_tables(model, market, zyrtest::market_time(2003, 7, 15, 16));
        // The program's connection loads the quote tables too before a pass.
        zyrtest::add_quote_tables(model, market);
        if (c.left_out) ASSERT_TRUE(model.leave_out(c.left_out));
        zyrtest::Options o;
        o.key = shared_key();
        o.users["dtrader"] = "s3cret";
        ASSERT_EQ(server.start(o, &error), 0) << error;
        // Bar requests are recorded (and one broken) on their way to the model's answer:
        // the first rule of a kind is the one that answers.
        zyrtest::Rule rule;
        rule.answer = [this, broken = c.packet_error](const ZYRPacket& request) { return answer(request, broken); };
        server.set_rule(ZYR_GETITEMS, std::move(rule));
        model.install(server);
    }

    void TearDown() override {
        server.stop();
        RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(root), ignored);
    }

    std::vector<ZYRPacket*> answer(const ZYRPacket& request, bool break_second) {
        ZYRPacketBuffer* reader = zyr_pkt_reader(&request);
        const int16_t table = reader ? pktbuf_get_i16(reader) : 0;
        const int16_t limit = reader ? pktbuf_get_i16(reader) : 0;
        if (reader) pktbuf_free(reader);
        if (table != zyrtest::kBarsTable) return model.answer(request);
        Request r;
        r.item = model.key_value(table, 1);
        r.minutes = std::atoi(model.key_value(table, 2).c_str());
        r.start = std::atoll(model.key_value(table, 3).c_str());
        // The connection loads every table once at login, the bars table with no keys set:
        // not a request of the pass.
        if (r.item.empty()) return model.answer(request);
        r.bars = market->block(r.item, r.minutes, r.start, uint16_t(limit)).size();
        std::lock_guard<std::mutex> lock(mutex);
        r.broken = break_second && requests.size() == 1;
        requests.push_back(r);
        if (r.broken) return {broken_group(request.sequence, table)};
        return model.answer(request);
    }

    std::vector<Request> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }

    int notices() {
        std::ifstream in{std::filesystem::path(notices_file)};
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line.rfind("notice", 0) == 0;
        return n;
    }

    std::wstring root, server_folder, second_folder, work_folder, notices_file;
    std::shared_ptr<zyrtest::Market> market;
    zyrtest::TableModel model;
    zyrtest::TestServer server;
    std::mutex mutex;
    std::vector<Request> requests;
};

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_P(DorvDownload, APassDownloadsWhatIsNewAndClosesOrReArms) {
    const Case& c = GetParam();
    ProgramRun metastock(L"fake-metastock \"" + notices_file + L"\" --timeout 240000", work_folder,
                         folder_of_test() + L"..\\tools\\win-driver.exe");
    ASSERT_TRUE(metastock.started());
    ASSERT_TRUE(wait_for([] { return FindWindowW(L"MetaStockMainWnd", nullptr) != nullptr; }));

    std::wstring arguments = L"/u:dtrader /p:s3cret /s:127.0.0.1:" + std::to_wstring(server.port()) + L" /b:2 /g /x";
    if (c.packet_error) arguments += L" /v";
    ProgramRun dorv(arguments, work_folder);
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);

    // The first pass comes ten seconds after the first show; /x closes the program through
    // its close question when a pass has reached the end of the options.
    HWND box = nullptr;
    ASSERT_TRUE(wait_for([&] { return (box = dorv.box()) != nullptr; }, kProgramWaitMs)) << log_text(main_window);
    EXPECT_EQ(box_text(box), "Are you sure you want to close ZYR Dorv?");
    const std::string log = log_text(main_window);
    const std::vector<Request> asked = seen();

    // Row A asks from LoadDate less one hour plus one minute, then after each block; the
    // inactive, expired and second-source rows are never asked for; row B asks from its
    // LoadDate plus one minute and gets nothing.
    std::vector<Request> want = {{"EURUSD", 60, zyrtest::market_time(2003, 7, 15, 9, 1), 2},
                                 {"EURUSD", 60, zyrtest::market_time(2003, 7, 15, 11, 1), 2},
                                 {"EURUSD", 60, zyrtest::market_time(2003, 7, 15, 13, 1), 1},
                                 {"EURUSD", 60, zyrtest::market_time(2003, 7, 15, 14, 1), 0},
                                 {"GBPUSD", 1440, zyrtest::market_time(2003, 7, 14, 0, 1), 0}};
    if (c.packet_error) {
        // The broken answer ends the pass (no close); the schedule's next pass asks again
        // from the end of the block written.
        want[1].broken = true;
        want.insert(want.begin() + 2, {"EURUSD", 60, zyrtest::market_time(2003, 7, 15, 11, 1), 2});
    }
    ASSERT_GE(asked.size(), want.size()) << log;
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        EXPECT_EQ(asked[i].item, want[i].item);
        EXPECT_EQ(asked[i].minutes, want[i].minutes);
        EXPECT_EQ(zyrtest::market_time_text(asked[i].start), zyrtest::market_time_text(want[i].start));
        EXPECT_EQ(asked[i].bars, want[i].bars);
        EXPECT_EQ(asked[i].broken, want[i].broken);
    }
    // Later passes (period 0) only ask again from where the rows stand.
    for (size_t i = want.size(); i < asked.size(); ++i) EXPECT_EQ(asked[i].bars, 0u) << asked[i].item;
    // The broken answer's pass and the next one end; with period 0 a later one may have too.
    if (c.packet_error) EXPECT_GE(count_of(log, "Stop download."), 2u) << log;
    else EXPECT_EQ(count_of(log, "Stop download."), 1u) << log;
    EXPECT_EQ(log.find("Nothing to download."), std::string::npos) << log;
    if (c.left_out)
        EXPECT_NE(log.find(std::string("Tables not loaded: ") + c.left_out + " (not offered by the server)."),
                  std::string::npos)
            << log;

    // Five bars came in pass answers.
    PostMessageW(main_window, WM_COMMAND, 108 /* Statistics > Counters */, 0);
    HWND stat = nullptr;
    ASSERT_TRUE(wait_for([&] { return (stat = dorv.window(L"TFrmStat")) != nullptr && IsWindowVisible(stat); }));
    EXPECT_TRUE(wait_for([&] { return statistic(stat, "History records received from Kavro:") == "5"; }))
        << statistic(stat, "History records received from Kavro:");

    // The connection stays after the pass only with KeepConnection.
    if (c.keep_connection) EXPECT_EQ(server.clients_logged_in(), 1);
    else EXPECT_TRUE(wait_for([&] { return server.clients_logged_in() == 0; }));

    // One refresh notice per block written.
    EXPECT_TRUE(wait_for([&] { return notices() == 3; })) << notices();

    press(box, "Yes");
    ASSERT_TRUE(answer_yes_until_ended(dorv));

    // The folder reads back bar for bar: A's five new bars, ending an hour after they start.
    MSDirectory* dir = ms_open_directory(narrow(server_folder), 800, "test", "reader");
    ASSERT_NE(dir, nullptr) << ms_last_error();
    std::map<std::string, std::vector<MSBar>> bars;
    for (MSSecurity& s : dir->securities)
        if (s.in_use) ms_read_bars(dir, &s, bars[s.symbol]);
    ms_close_directory(dir);
    EXPECT_EQ(bars.count("USDJPY"), 0u) << "no security for the inactive row";
    EXPECT_TRUE(bars.count("GBPUSD") && bars["GBPUSD"].empty());
    const std::vector<zyrtest::MarketBar> sent = market->block("EURUSD", 60, zyrtest::market_time(2003, 7, 15, 9, 1), 10);
    ASSERT_EQ(bars["EURUSD"].size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE("bar " + std::to_string(i));
        const MSBar& b = bars["EURUSD"][i];
        EXPECT_EQ(int64_t(b.time), sent[i].start + 3600);
        EXPECT_NEAR(b.open, sent[i].open, 1e-5);
        EXPECT_NEAR(b.high, sent[i].high, 1e-5);
        EXPECT_NEAR(b.low, sent[i].low, 1e-5);
        EXPECT_NEAR(b.close, sent[i].close, 1e-5);
        EXPECT_EQ(int64_t(b.volume), sent[i].volume);
    }
    // The item list keeps where A stands; the second source's folder was made ready.
    std::map<std::string, fw::DateTime> load_dates;
    for (const outputs::FolderItem& item : shell::ReadFolderItems(narrow(server_folder)))
        load_dates[item.Name] = item.LoadDate;
    EXPECT_NEAR(load_dates["EURUSD"], at(2003, 7, 15, 15), 1e-6);
    EXPECT_NEAR(load_dates["GBPUSD"], at(2003, 7, 14), 1e-6);
    EXPECT_NE(GetFileAttributesW((second_folder + L"MASTER").c_str()), INVALID_FILE_ATTRIBUTES);
}

INSTANTIATE_TEST_SUITE_P(Runs, DorvDownload,
                         ::testing::Values(Case{"KeepConnection", true, false}, Case{"LogOutAfterThePass", false, false},
                                           Case{"PacketErrorMidPass", true, true},
                                           Case{"ServerWithoutUserQuotes", true, false, "UserQuotes"}),
                         [](const ::testing::TestParamInfo<Case>& run) { return std::string(run.param.name); });

}  // namespace
