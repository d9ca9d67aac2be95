// Dorv.exe's pass (File > Start; /x closes the program after it) over two rows against a
// server that answers the first block request of the connection and spoils the second
// (zyrtest/hostile.h, by place): the folder afterwards, read by a reader of its own here,
// holds every answered block once, in time order, with the master files' first and last
// dates of the bars it holds and each item's load date at its last good bar; a second
// answer that never comes leaves the first block written, and one that comes twice is
// taken once.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "fw/datetime.h"
#include "outputs/metastock.h"
#include "pass_run_support.h"
#include "program_driver.h"
#include "shell/pass_wiring.h"
#include "zyr/packet.h"
#include "zyr/pktbuf.h"
#include "zyrtest/hostile.h"
#include "zyrtest/market.h"
#include "zyrtest/quotes.h"
#include "zyrtest/table_model.h"
#include "zyrtest/test_server.h"

namespace {

using namespace program_driver;
using pass_run_support::read_back;
using pass_run_support::shared_key;
using pass_run_support::start_market_server;
namespace fs = std::filesystem;

const std::wstring kDorvKey = L"SOFTWARE\\Kavro\\Dorv4";

fw::DateTime at(int year, int month, int day, int hour = 0) {
    return fw::EncodeDate(year, month, day) + fw::EncodeTime(hour, 0, 0);
}

int64_t seconds_of(fw::DateTime t) { return std::llround((t - fw::EncodeDate(1970, 1, 1)) * 86400.0); }

outputs::FolderItem row(const std::string& name, const char* period_text, int period, fw::DateTime load_date) {
    outputs::FolderItem item;
    item.Name = item.Symbol = name;
    item.PeriodStr = period_text;
    item.Period = period;
    item.LoadDate = load_date;
    item.Active = true;
    return item;
}

// One security of EMASTER as its bytes give it: first and last bar time (end of the bar,
// seconds since 1970; the float date and time of offsets 64 to 76).
struct MasterEntry {
    int64_t first = 0, last = 0;
};

int64_t float_date_time(const std::string& record, std::size_t date_at, std::size_t time_at) {
    float date = 0, time = 0;
    std::memcpy(&date, record.data() + date_at, 4);
    std::memcpy(&time, record.data() + time_at, 4);
    const int d = int(std::lround(date)), t = int(std::lround(time));
    const int year = 1900 + d / 10000, month = d / 100 % 100, day = d % 100;
    if (month < 1 || month > 12 || day < 1 || day > 31) return -1;
    return seconds_of(fw::EncodeDate(year, month, day) + fw::EncodeTime(t / 10000, t / 100 % 100, 0));
}

// EMASTER's securities by symbol (192-byte header, then one 192-byte record each, the
// symbol at 11 padded with blanks).
std::map<std::string, MasterEntry> emaster(const std::wstring& folder) {
    std::ifstream in(fs::path(folder + L"EMASTER"), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string file = bytes.str();
    std::map<std::string, MasterEntry> entries;
    for (std::size_t at = 192; at + 192 <= file.size(); at += 192) {
        const std::string record = file.substr(at, 192);
        std::string symbol = record.substr(11, 14);
        symbol.erase(symbol.find_last_not_of(" \0", std::string::npos, 2) + 1);
        entries[symbol] = {float_date_time(record, 64, 68), float_date_time(record, 72, 76)};
    }
    return entries;
}

fw::DateTime listed_load_date(const std::wstring& folder, const std::string& name) {
    for (const outputs::FolderItem& item : shell::ReadFolderItems(narrow(folder)))
        if (item.Name == name) return item.LoadDate;
    return -1;
}

constexpr int kEurusdFirstHour = 5;  // the market's first hourly bar; the row has them to 09:00
double price_at(int bar) { return 1.1 + bar / 10000.0; }

class PassFolders : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root = std::wstring(temp) + L"dorv-order-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount64()) + L"\\";
        work = root + L"work\\";
        for (const std::wstring& f : {root, work}) ASSERT_TRUE(CreateDirectoryW(f.c_str(), nullptr)) << narrow(f);
    }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
        std::error_code ignored;
        fs::remove_all(fs::path(root), ignored);
    }

    std::wstring root, work;
};

// The parameter: the block size.
class PassOrder : public PassFolders, public ::testing::WithParamInterface<int> {};

// Every bar of a security: one the server served (the market's bar that ends at its time),
// each once, in rising time; the first `priced` of them (a block the server answered as the
// market has it) with the market's prices too. How many of the series' bars from `from` on
// it holds as one run without a gap; -1 when it holds something else.
int served_run(const std::vector<MSBar>& bars, const std::vector<zyrtest::MarketBar>& series, std::size_t from,
               int period_seconds, std::size_t priced = SIZE_MAX) {
    for (std::size_t i = 0; i < bars.size(); ++i) {
        if (from + i >= series.size()) return -1;
        const zyrtest::MarketBar& want = series[from + i];
        const int64_t end = want.start + (period_seconds < 86400 ? period_seconds : 0);
        if (int64_t(bars[i].time) != end) return -1;
        if (i < priced && (std::abs(bars[i].high - want.high) > 1e-5 || std::abs(bars[i].low - want.low) > 1e-5 ||
                           std::abs(bars[i].close - want.close) > 1e-5))
            return -1;
    }
    return int(bars.size());
}

// Each bad second answer, with the block size of the parameter: what the folder holds
// afterwards.
TEST_P(PassOrder, TheSecondBlockSpoiledLeavesTheFirstWrittenOnceInOrder) {
    const int block = GetParam();
    const zyrtest::BadBlock modes[] = {zyrtest::BadBlock::Garbage, zyrtest::BadBlock::Huge,
                                       zyrtest::BadBlock::Backwards, zyrtest::BadBlock::BeforeStart,
                                       zyrtest::BadBlock::Silence, zyrtest::BadBlock::Twice};
    {
        for (const zyrtest::BadBlock bad : modes) {
            // One bar backwards is the bar itself: nothing to spoil.
            if (bad == zyrtest::BadBlock::Backwards && block == 1) continue;
            SCOPED_TRACE(std::string(zyrtest::bad_block_name(bad)) + ", block size " + std::to_string(block));
            const std::wstring name = std::wstring(widen(zyrtest::bad_block_name(bad))) + L"-" + std::to_wstring(block);
            const std::wstring folder = root + name + L"\\";
            ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
            ASSERT_TRUE(shell::WriteFolderItems(narrow(folder), {row("EURUSD", "H1", 3600, at(2003, 7, 15, 10)),
                                                                 row("GBPUSD", "D1", 86400, at(2003, 7, 1))}));
            RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
            set_user_value(kDorvKey, L"KeepConnection", L"1");
            set_server_folder(kDorvKey, folder);

            // EURUSD: hours from 05:00, two blocks and a few bars more after the load date;
            // GBPUSD: the weekdays of 2003-07-02 to 2003-07-15.
            auto market = std::make_shared<zyrtest::Market>();
            market->add_item({"EURUSD", "EURUSD", "Euro", 0.0001, true, {}});
            market->add_item({"GBPUSD", "GBPUSD", "Pound", 0.0001, true, {}});
            const int after_load = 2 * block + 3;
            for (int h = 0; h < 10 - kEurusdFirstHour + after_load; ++h) {
                const double p = price_at(h);
                market->add_bar("EURUSD", 60,
                                {zyrtest::market_time(2003, 7, 15, kEurusdFirstHour) + 3600 * int64_t(h), p,
                                 p + 0.001, p - 0.001, p + 0.0005, 100 + h});
            }
            for (int d = 2; d <= 15; ++d) {
                const fw::DateTime day = fw::EncodeDate(2003, 7, d);
                if (fw::DayOfWeek(day) == 1 || fw::DayOfWeek(day) == 7) continue;
                const double p = 1.6 + d / 1000.0;
                market->add_bar("GBPUSD", 1440, {zyrtest::market_time(2003, 7, d), p, p + 0.01, p - 0.01, p, 900 + d});
            }
            zyrtest::TableModel model;
            zyrtest::TestServer server;
            ASSERT_TRUE(start_market_server(server, model, market, zyrtest::market_time(2003, 7, 16, 12)));
            zyrtest::install_spoiled_block(server, model, market, 2, bad);
            model.install(server);

            std::string log;
            {
                ProgramRun dorv(L"/u:dtrader /s:127.0.0.1:" + std::to_wstring(server.port()) + L" /b:" +
                                    std::to_wstring(block) + L" /x",
                                work);
                ASSERT_TRUE(dorv.started());
                HWND main_window = dorv.shown_main_window();
                ASSERT_NE(main_window, nullptr);
                ASSERT_TRUE(start_pass_logging_in(dorv, main_window));
                // The pass ends (its folder closed first) after the load and, for an answer
                // that never comes, its 120 s.
                const bool ended = wait_for([&] {
                    log = log_text(main_window);
                    return log.find("Stop download.") != std::string::npos;
                }, 600000);
                ASSERT_TRUE(ended) << log;
            }
            server.stop();
            EXPECT_EQ(log.find("Nothing to download."), std::string::npos) << log;
            EXPECT_FALSE(fs::exists(fs::path(folder + L"~MSFL.USR"))) << "the folder is left open: " << log;

            const std::map<std::string, MasterEntry> masters = emaster(folder);
            const std::vector<zyrtest::MarketBar>& hours = *market->series("EURUSD", 60);
            const std::vector<MSBar> eurusd = read_back(folder, "EURUSD");
            // The spoiled block's bars may be stored as they came where a record keeps them (a
            // huge high): from the second block on only their times are the market's.
            const int held = served_run(eurusd, hours, 10 - kEurusdFirstHour, 3600, std::size_t(block));
            // The first block, answered and good, is there whatever came after it.
            EXPECT_GE(held, block) << log;
            if (bad == zyrtest::BadBlock::Silence) {
                EXPECT_EQ(held, block) << log;
            }
            // The second answer sent twice: taken once, the copy dropped, every bar there.
            if (bad == zyrtest::BadBlock::Twice) {
                EXPECT_EQ(held, after_load) << log;
                EXPECT_NE(log.find("no request awaits it"), std::string::npos) << log;
            }
            if (held > 0) {
                ASSERT_EQ(masters.count("EURUSD"), 1u) << log;
                EXPECT_EQ(masters.at("EURUSD").first, int64_t(eurusd.front().time));
                EXPECT_EQ(masters.at("EURUSD").last, int64_t(eurusd.back().time));
                EXPECT_EQ(seconds_of(listed_load_date(folder, "EURUSD")), int64_t(eurusd.back().time));
            }

            const std::vector<MSBar> gbpusd = read_back(folder, "GBPUSD");
            const std::vector<zyrtest::MarketBar>& days = *market->series("GBPUSD", 1440);
            EXPECT_GE(served_run(gbpusd, days, 0, 86400), 0) << log;
            // A pass that went on past EURUSD (one not ended by the wait for an answer or by a
            // packet it could not read) fetched every GBPUSD bar.
            if (bad != zyrtest::BadBlock::Silence && log.find("!!! Error processing packet") == std::string::npos) {
                EXPECT_EQ(gbpusd.size(), days.size()) << log;
            }
            if (gbpusd.empty()) {
                EXPECT_NEAR(listed_load_date(folder, "GBPUSD"), at(2003, 7, 1), 1e-6) << log;
            } else {
                ASSERT_EQ(masters.count("GBPUSD"), 1u) << log;
                EXPECT_EQ(masters.at("GBPUSD").first, int64_t(gbpusd.front().time));
                EXPECT_EQ(masters.at("GBPUSD").last, int64_t(gbpusd.back().time));
                EXPECT_EQ(seconds_of(listed_load_date(folder, "GBPUSD")), int64_t(gbpusd.back().time));
            }
        }
    }
}

constexpr WPARAM kItmNews = 105;      // the main window's News
constexpr WPARAM kNewsOptions = 100;  // the news window's Options

// The options dialog asked for from the news window between two blocks of a pass: the
// command does nothing while the pass runs (as the main window's Options), and every
// security holds only its own bars.
TEST_F(PassFolders, TheNewsWindowsOptionsWaitForThePassToEnd) {
    const std::wstring folder = root + L"news\\";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(shell::WriteFolderItems(narrow(folder), {row("EURUSD", "H1", 3600, at(2003, 7, 15, 10)),
                                                         row("GBPUSD", "D1", 86400, at(2003, 7, 1))}));
    RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
    set_user_value(kDorvKey, L"KeepConnection", L"1");
    set_user_value(kDorvKey, L"EnableNews", L"1");
    set_server_folder(kDorvKey, folder);
    auto market = std::make_shared<zyrtest::Market>();
    market->add_item({"EURUSD", "EURUSD", "Euro", 0.0001, true, {}});
    market->add_item({"GBPUSD", "GBPUSD", "Pound", 0.0001, true, {}});
    for (int h = 0; h < 9; ++h) {
        const double p = price_at(h);
        market->add_bar("EURUSD", 60, {zyrtest::market_time(2003, 7, 15, kEurusdFirstHour) + 3600 * int64_t(h), p,
                                       p + 0.001, p - 0.001, p + 0.0005, 100 + h});
    }
    for (int d : {2, 3, 4}) {
        const double p = 1.6 + d / 1000.0;
        market->add_bar("GBPUSD", 1440, {zyrtest::market_time(2003, 7, d), p, p + 0.01, p - 0.01, p, 900 + d});
    }
    zyrtest::TableModel model;
    zyrtest::TestServer server;
    ASSERT_TRUE(start_market_server(server, model, market, zyrtest::market_time(2003, 7, 16, 12)));
    // The second block request waits until the test lets it go.
    std::mutex mutex;
    std::condition_variable changed;
    int bar_requests = 0;
    bool held = false, released = false;
    zyrtest::Rule rule;
    rule.answer = [&](const ZYRPacket& request) {
        ZYRPacketBuffer* reader = zyr_pkt_reader(&request);
        const int16_t table = reader ? pktbuf_get_i16(reader) : 0;
        if (reader) pktbuf_free(reader);
        std::unique_lock lock(mutex);
        // Block requests name an item (the connection's own request at the login does not).
        if (table == zyrtest::kBarsTable && !model.key_value(table, 1).empty() && ++bar_requests == 2) {
            held = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
        lock.unlock();
        return model.answer(request);
    };
    server.set_rule(ZYR_GETITEMS, rule);
    model.install(server);
    const auto release = [&] {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    };

    {
        ProgramRun dorv(L"/u:dtrader /s:127.0.0.1:" + std::to_wstring(server.port()) + L" /b:2 /x", work);
        ASSERT_TRUE(dorv.started());
        HWND main_window = dorv.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        ASSERT_TRUE(start_pass_logging_in(dorv, main_window));
        PostMessageW(main_window, WM_COMMAND, kItmNews, 0);
        HWND news = nullptr;
        ASSERT_TRUE(wait_for([&] { return (news = dorv.window(L"TFrmNews")) != nullptr && IsWindowVisible(news); }));
        {
            std::unique_lock lock(mutex);
            const bool reached = changed.wait_for(lock, std::chrono::milliseconds(kProgramWaitMs), [&] { return held; });
            lock.unlock();
            if (!reached) release();
            ASSERT_TRUE(reached) << "no second block request: " << log_text(main_window);
        }
        // Between the blocks: the first is written and listed.
        EXPECT_TRUE(wait_for([&] { return std::abs(listed_load_date(folder, "EURUSD") - at(2003, 7, 15, 12)) < 1e-6; }));
        EXPECT_FALSE(options_dialog_opens(dorv, news, kNewsOptions)) << "the options dialog opened during the pass";
        release();
        std::string log;
        const bool ended = wait_for([&] {
            log = log_text(main_window);
            return log.find("Stop download.") != std::string::npos;
        });
        EXPECT_TRUE(ended) << log;
    }
    release();
    server.stop();
    const std::vector<MSBar> eurusd = read_back(folder, "EURUSD");
    EXPECT_EQ(served_run(eurusd, *market->series("EURUSD", 60), 10 - kEurusdFirstHour, 3600), 4);
    const std::vector<MSBar> gbpusd = read_back(folder, "GBPUSD");
    EXPECT_EQ(served_run(gbpusd, *market->series("GBPUSD", 1440), 0, 86400), 3);
    EXPECT_EQ(seconds_of(listed_load_date(folder, "EURUSD")), zyrtest::market_time(2003, 7, 15, 14));
    EXPECT_EQ(seconds_of(listed_load_date(folder, "GBPUSD")), zyrtest::market_time(2003, 7, 4));
}

// One ctest entry per block size (shell/CMakeLists.txt): a run with a silent answer waits
// the pass's 120 s.
INSTANTIATE_TEST_SUITE_P(BlockSize, PassOrder, ::testing::Values(7, 1, 2, 512),
                         [](const ::testing::TestParamInfo<int>& size) { return "b" + std::to_string(size.param); });

}  // namespace
