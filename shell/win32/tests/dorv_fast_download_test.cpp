// Dorv.exe's two other roads for bars, driven as a user would: File > Fast download fetches
// months of history from the history test server on loopback port 80 into a MetaStock
// folder, and the second source's test server sends bar lines (split over many sends)
// that land in the folder of its source and, with sending on, reach a feed client as
// ticks.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "dorvpeers/peers.h"
#include "feed_client.h"
#include "fw/datetime.h"
#include "outputs/metastock.h"
#include "pass_run_support.h"
#include "program_driver.h"
#include "shell/pass_wiring.h"
#include "zyrtest/market.h"

namespace {

using namespace program_driver;
using pass_run_support::data_file_bars;
using pass_run_support::read_back;
using namespace feed_client;

const std::wstring kDorvKey = L"SOFTWARE\\Kavro\\Dorv4";
const std::wstring kQuyServerKey = L"SOFTWARE\\Brenquet\\TCPServer";
constexpr WPARAM kItmStop = 102, kItmFastDownload = 103;
// One record of an intraday security of seven fields.
constexpr int kIntradayRecord = 7 * 4;

// A machine value where the outside program's 32-bit installer writes it: into the
// registry's 32-bit view (on 64-bit Windows, under WOW6432Node), where Dorv.exe of either
// width reads it.
void set_machine_value(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &k,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
}

// Removes a machine key with what it holds from the registry's 32-bit view.
void delete_machine_key(const std::wstring& key) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &k) != ERROR_SUCCESS) return;
    RegDeleteTreeW(k, nullptr);
    RegCloseKey(k);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_32KEY, 0);
}

class DorvRoads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(net_startup(), 0);
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root = std::wstring(temp) + L"dorv-roads-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount64());
        folder = root + L"\\ms\\";
        work = root + L"\\work\\";
        for (const std::wstring& f : {root, folder, work}) ASSERT_TRUE(CreateDirectoryW(f.c_str(), nullptr)) << narrow(f);
        RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
        delete_machine_key(kQuyServerKey);
        set_user_value(kDorvKey, L"Period", L"30");
        set_user_value(kDorvKey, L"Home", root);
        feed_port = free_port();
        set_user_value(kDorvKey, L"FeedPort", std::to_wstring(feed_port));
    }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
        delete_machine_key(kQuyServerKey);
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(root), ignored);
    }
    void source(const wchar_t* kind) {
        set_user_value(kDorvKey + L"\\Sources\\0", L"Active", L"True");
        set_user_value(kDorvKey + L"\\Sources\\0", L"Directory", folder);
        set_user_value(kDorvKey + L"\\Sources\\0", L"Source", kind);
    }
    static outputs::FolderItem item(const char* name, const char* symbol, fw::DateTime load_date) {
        outputs::FolderItem i;
        i.Name = name;
        i.Symbol = symbol;
        i.PeriodStr = "M5";
        i.Period = 300;
        i.LoadDate = load_date;
        i.Active = true;
        return i;
    }
    // The second source, served by quy, for the folder with its one item EURUSD M5.
    void second_source_of(dorvpeers::QuyServer& quy) {
        ASSERT_TRUE(quy.Start("127.0.0.1", 0));
        set_machine_value(kQuyServerKey, L"Port", std::to_wstring(quy.Port()));
        set_machine_value(kQuyServerKey, L"stock_date", L"DDMMYYYY");
        set_machine_value(kQuyServerKey, L"stock_time", L"hh:mm");
        ASSERT_TRUE(shell::WriteFolderItems(narrow(folder), {item("EURUSD", "EURUSD_M5", 0)}));
        source(L"quyLink");
    }
    void close(ProgramRun& dorv, HWND main_window) { ASSERT_TRUE(close_answering_yes(dorv, main_window)); }
    // Sends the bars 0 to 5 of lines in one read, which brings up a box with text, then the
    // bars 6 to 8 and 9 to 11 in two more, each read while it is up (the counters window
    // says so; lines_per_bar lines a bar) and with no second box over it.
    void reads_under_a_box(ProgramRun& dorv, HWND main_window, dorvpeers::QuyServer& quy,
                           const std::function<std::string(int, int)>& lines, int lines_per_bar,
                           const std::string& text, HWND& box) {
        PostMessageW(main_window, WM_COMMAND, 108 /* Statistics > Counters */, 0);
        HWND stat = nullptr;
        ASSERT_TRUE(wait_for([&] { return (stat = dorv.window(L"TFrmStat")) != nullptr && IsWindowVisible(stat); }, 30000));
        const auto records_read = [&] { return statistic(stat, "Records received from QuyLink:"); };
        quy.Queue(lines(0, 6));
        ASSERT_TRUE(wait_for([&] { return (box = dorv.box()) != nullptr; }, 90000))
            << log_text(main_window) << "; records read: " << records_read();
        EXPECT_EQ(box_text(box), text);
        for (const int end : {9, 12}) {
            quy.Queue(lines(end - 3, end));
            ASSERT_TRUE(wait_for([&] { return records_read() == std::to_string(end * lines_per_bar); }, 30000))
                << records_read();
        }
        EXPECT_EQ(dorv.box(), box) << "a second box over the first";
    }

    std::wstring root, folder, work;
    std::uint16_t feed_port = 0;
};

TEST_F(DorvRoads, FastDownloadFetchesThreeMonthsIntoTheFolder) {
    // The three months before the current one, weekdays 10:00 to 10:55.
    const fw::DateParts today = fw::DecodeDate(fw::Date());
    const int current = today.year * 12 + today.month - 1;
    auto market = std::make_shared<zyrtest::Market>();
    market->add_item({"1", "EURUSD", "Euro", 0.0001, true, {}});
    double p = 1.1;
    for (int m = current - 3; m < current; ++m)
        for (int day = 1; day <= 28; ++day) {
            const std::int64_t midnight = zyrtest::market_time(m / 12, m % 12 + 1, day);
            if ((midnight / 86400 + 3) % 7 >= 5) continue;
            for (int k = 0; k < 12; ++k, p += 0.0001)
                market->add_bar("EURUSD", 5, {midnight + 36000 + k * 300, p, p + 0.0005, p - 0.0005, p + 0.0002, 10 + k});
        }
    dorvpeers::HistoryServer history(market);
    ASSERT_TRUE(history.Start("127.0.0.1", 80)) << "the history server needs port 80";

    const fw::DateTime load_date = fw::EncodeDate((current - 3) / 12, (current - 3) % 12 + 1, 1);
    ASSERT_TRUE(shell::WriteFolderItems(narrow(folder), {item("EURUSD", "EURUSD", load_date)}));
    source(L"Kavro");
    set_user_value(kDorvKey, L"FAST", L"127.0.0.1");

    ProgramRun dorv(L"", work);
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    PostMessageW(main_window, WM_COMMAND, kItmFastDownload, 0);

    // Newest month first, down to the row's own month.
    ASSERT_TRUE(wait_for([&] { return history.Requests().size() >= 3; }, kProgramWaitMs)) << log_text(main_window);
    const auto month_query = [](int m) {
        return "get http://127.0.0.1/qhistory/?item=eurusd&interval=5&year=" + std::to_string(m / 12) +
               "&month=" + std::to_string(m % 12 + 1);
    };
    // The row's load date moves to the end of the last bar, in the folder's list.
    std::vector<zyrtest::MarketBar> served;
    for (int m = current - 3; m < current; ++m)
        for (const auto& b : dorvpeers::MonthBars(*market, "EURUSD", 5, m / 12, m % 12 + 1)) served.push_back(b);
    const fw::DateTime last_end = fw::kUnixEpochDay + double(served.back().start + 300) / 86400;
    EXPECT_TRUE(wait_for([&] {
        const auto items = shell::ReadFolderItems(narrow(folder));
        return !items.empty() && std::abs(items[0].LoadDate - last_end) < 1e-6;
    }, kProgramWaitMs)) << log_text(main_window);
    EXPECT_EQ(history.Requests(), (std::vector<std::string>{month_query(current - 1), month_query(current - 2),
                                                             month_query(current - 3)}));
    EXPECT_EQ(dorv.box(), nullptr);
    close(dorv, main_window);

    // The folder reads back bar for bar, each bar stamped with its end; no archive is left.
    const std::vector<MSBar> bars = read_back(folder, "EURUSD");
    ASSERT_EQ(bars.size(), served.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
        SCOPED_TRACE("bar " + std::to_string(i));
        EXPECT_EQ(std::int64_t(bars[i].time), served[i].start + 300);
        EXPECT_NEAR(bars[i].open, served[i].open, 1e-5);
        EXPECT_NEAR(bars[i].close, served[i].close, 1e-5);
        EXPECT_EQ(bars[i].volume, double(served[i].volume));
    }
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(root + L"\\temp")))
        EXPECT_NE(entry.path().extension(), ".zip") << entry.path().string();
}

TEST_F(DorvRoads, StopDuringAFastDownloadShowsTheWaitWindowUntilItsWorkerHasEnded) {
    // Three months of one bar a weekday before the current month: a walk of three requests.
    const fw::DateParts today = fw::DecodeDate(fw::Date());
    const int current = today.year * 12 + today.month - 1;
    auto market = std::make_shared<zyrtest::Market>();
    market->add_item({"1", "EURUSD", "Euro", 0.0001, true, {}});
    for (int m = current - 3; m < current; ++m)
        for (int day = 1; day <= 28; ++day)
            market->add_bar("EURUSD", 5, {zyrtest::market_time(m / 12, m % 12 + 1, day) + 36000, 1.1, 1.1005, 1.0995, 1.1002, 10});
    dorvpeers::HistoryServer history(market);
    ASSERT_TRUE(history.Start("127.0.0.1", 80)) << "the history server needs port 80";
    ASSERT_TRUE(shell::WriteFolderItems(
        narrow(folder), {item("EURUSD", "EURUSD", fw::EncodeDate((current - 3) / 12, (current - 3) % 12 + 1, 1))}));
    source(L"Kavro");
    set_user_value(kDorvKey, L"FAST", L"127.0.0.1");

    ProgramRun dorv(L"", work);
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    // The first month's answer waits until Stop is in the program's queue, so Stop comes
    // while the walk is under way.
    history.HoldAnswers(true);
    PostMessageW(main_window, WM_COMMAND, kItmFastDownload, 0);
    ASSERT_TRUE(wait_for([&] { return !history.Requests().empty(); }, kProgramWaitMs)) << log_text(main_window);
    PostMessageW(main_window, WM_COMMAND, kItmStop, 0);
    history.HoldAnswers(false);

    HWND wait_window = nullptr;
    ASSERT_TRUE(wait_for([&] {
        wait_window = top_window_of(dorv.id(), L"TFrmTerminate");
        return wait_window && IsWindowVisible(wait_window);
    }, kProgramWaitMs)) << log_text(main_window);
    bool says_so = false;
    for (HWND child : children(wait_window))
        says_so = says_so || text_of(child) == "Terminating download process. Please, wait...";
    EXPECT_TRUE(says_so);
    // The worker ends before its walk does; the window goes five seconds later.
    EXPECT_TRUE(wait_for([&] { return !IsWindowVisible(wait_window); }, kProgramWaitMs));
    EXPECT_LE(history.Requests().size(), 2u);
    EXPECT_FALSE(dorv.ended(0));
    EXPECT_EQ(dorv.box(), nullptr);
    close(dorv, main_window);
}

TEST_F(DorvRoads, TheSecondSourcesBarsLandInItsFolderAndReachAFeedClient) {
    dorvpeers::QuyServer quy;
    ASSERT_NO_FATAL_FAILURE(second_source_of(quy));
    set_user_value(kDorvKey, L"SendOrSave", L"1");
    set_user_value(kDorvKey, L"Ms", L"1");

    // Bars of a day ago, and one of the current minute: the first batch writes the old
    // ones and sends the recent one.
    const std::int64_t now = std::int64_t(std::llround((fw::Now() - fw::kUnixEpochDay) * 86400)) / 60 * 60;
    std::string lines;
    for (int k = 0; k < 6; ++k)
        lines += dorvpeers::QuyLine("EURUSD", 5, now - 86400 + k * 300, 1.1, 1.1005 + k * 0.0001, 1.0995, 1.1001, 5,
                                    "DDMMYYYY", "hh:mm");
    lines += dorvpeers::QuyLine("EURUSD", 5, now, 1.2, 1.2003, 1.1999, 1.2001, 2, "DDMMYYYY", "hh:mm");
    quy.Queue(lines);

    ProgramRun dorv(L"", work);
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    FeedClient feed(feed_port);
    ASSERT_TRUE(feed.connected()) << log_text(main_window);
    feed.start("EURUSD_M5");

    // The timer connects within 30 s; volume 2 goes as the open and the close. A quote
    // packet holds the name at 40 with its zero byte, then the record, the last price 8
    // bytes in.
    const std::size_t record = 40 + sizeof "EURUSD_M5";
    std::vector<std::uint32_t> prices;
    for (int k = 0; k < 2; ++k) {
        const Bytes packet = feed.packet(60000);
        ASSERT_GT(packet.size(), record + 12) << log_text(main_window);
        EXPECT_EQ(std::string(packet.begin() + 40, packet.begin() + std::ptrdiff_t(record)), std::string("EURUSD_M5", 10));
        prices.push_back(u32(packet, record + 8));
    }
    EXPECT_EQ(prices, (std::vector<std::uint32_t>{12000, 12001}));
    EXPECT_NE(log_text(main_window).find("Connected to receiving device."), std::string::npos);
    // From now on every batch is only sent.
    quy.Queue(dorvpeers::QuyLine("EURUSD", 5, now - 3600, 1.3, 1.3, 1.3, 1.3, 1, "DDMMYYYY", "hh:mm"));
    const Bytes later = feed.packet(kProgramWaitMs);
    ASSERT_GT(later.size(), record + 12);
    EXPECT_EQ(u32(later, record + 8), 13000u);
    // "Send data to clients" switched off on the main window reaches the source at once: a
    // batch read while it is up sends nothing; switched on again, the next batch is sent.
    HWND send_button = send_to_clients_button(main_window);
    ASSERT_NE(send_button, nullptr);
    ASSERT_TRUE(click_tool_button(send_button));
    EXPECT_FALSE(tool_button_down(send_button));
    EXPECT_EQ(read_user_value(kDorvKey, L"Ms"), L"0");
    PostMessageW(main_window, WM_COMMAND, 108 /* Statistics > Counters */, 0);
    HWND stat = nullptr;
    ASSERT_TRUE(wait_for([&] { return (stat = dorv.window(L"TFrmStat")) != nullptr && IsWindowVisible(stat); }, 30000));
    const auto records_read = [&] { return statistic(stat, "Records received from QuyLink:"); };
    ASSERT_TRUE(wait_for([&] { return records_read() == "8"; }, 30000)) << records_read();
    quy.Queue(dorvpeers::QuyLine("EURUSD", 5, now - 3600, 1.4, 1.4, 1.4, 1.4, 1, "DDMMYYYY", "hh:mm"));
    ASSERT_TRUE(wait_for([&] { return records_read() == "9"; }, 60000)) << records_read();
    ASSERT_TRUE(click_tool_button(send_button));
    EXPECT_TRUE(tool_button_down(send_button));
    quy.Queue(dorvpeers::QuyLine("EURUSD", 5, now - 3600, 1.5, 1.5, 1.5, 1.5, 1, "DDMMYYYY", "hh:mm"));
    const Bytes after_switch = feed.packet(60000);
    ASSERT_GT(after_switch.size(), record + 12);
    EXPECT_EQ(u32(after_switch, record + 8), 15000u) << "the batch read while sending was off was sent";
    // The source closing its end is seen as it happens.
    quy.Stop();
    EXPECT_TRUE(wait_for([&] {
        return log_text(main_window).find("Disconnected from receiving device.") != std::string::npos;
    })) << log_text(main_window);
    close(dorv, main_window);

    const std::vector<MSBar> bars = read_back(folder, "EURUSD_M5");
    ASSERT_EQ(bars.size(), 6u);
    for (std::size_t i = 0; i < bars.size(); ++i) EXPECT_NEAR(bars[i].high, 1.1005 + double(i) * 0.0001, 1e-5) << i;
}

// A batch of the second source for a security another program holds locked: the question
// comes once, and the two reads that arrive while it is up wait behind the batch instead of
// asking again over it. After Retry every bar of the three reads is stored once.
TEST_F(DorvRoads, TheSecondSourcesReadsWaitForTheLockedSecuritysQuestion) {
    dorvpeers::QuyServer quy;
    ASSERT_NO_FATAL_FAILURE(second_source_of(quy));
    set_user_value(kDorvKey, L"SendOrSave", L"0");
    set_user_value(kDorvKey, L"SkipSecurities", L"0");
    MSSecurity security = pass_run_support::intraday_security("EURUSD_M5", "EURUSD", 5);
    ASSERT_EQ(ms_create_directory(narrow(folder), 651, 1, &security), 1);
    pass_run_support::HeldByAnother other(folder, "EURUSD_M5");
    ASSERT_TRUE(other.held()) << ms_last_error();

    // Twelve bars of a day ago, five minutes apart, each told by its high: six in the first
    // read, three in each of the next two.
    const std::int64_t start = std::int64_t(std::llround((fw::Now() - fw::kUnixEpochDay) * 86400)) / 3600 * 3600 - 86400;
    const auto lines = [&](int from, int to) {
        std::string text;
        for (int k = from; k < to; ++k)
            text += dorvpeers::QuyLine("EURUSD", 5, start + k * 300, 1.1, 1.1005 + k * 0.0001, 1.0995, 1.1001, 5,
                                       "DDMMYYYY", "hh:mm");
        return text;
    };
    ProgramRun dorv(L"", work);
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    HWND box = nullptr;
    ASSERT_NO_FATAL_FAILURE(reads_under_a_box(dorv, main_window, quy, lines, 1, "Item EURUSD_M5 is locked.", box));
    other.release();
    ASSERT_TRUE(press(box, "Retry"));
    EXPECT_TRUE(wait_for([&] { return data_file_bars(folder, kIntradayRecord) == std::vector<int>{12}; }, 30000)) << log_text(main_window);
    EXPECT_EQ(dorv.box(), nullptr);
    close(dorv, main_window);

    const std::vector<MSBar> bars = read_back(folder, "EURUSD_M5");
    ASSERT_EQ(bars.size(), 12u);
    for (std::size_t i = 0; i < bars.size(); ++i) EXPECT_NEAR(bars[i].high, 1.1005 + double(i) * 0.0001, 1e-5) << i;
}

// A symbol with rows in two folders of the second source, the first full (255 securities):
// "Can't add new security (EURUSD_M5). Maximum reached." comes once the read has returned,
// and the reads that arrive while it is up wait behind the batch instead of showing it
// again. Once it is closed the healthy folder holds every line once, and each of its
// securities only its own symbol's bars; the full folder is not opened again for the reads
// after.
TEST_F(DorvRoads, AFullFoldersBoxHoldsTheSecondSourcesReadsAndComesOnce) {
    dorvpeers::QuyServer quy;
    ASSERT_NO_FATAL_FAILURE(second_source_of(quy));
    set_user_value(kDorvKey, L"SendOrSave", L"0");
    // The full folder: 255 securities of other symbols, and EURUSD_M5 in its item list.
    std::vector<MSSecurity> others;
    for (int k = 0; k < MS_MAX_FILE_NUMBER; ++k) {
        const std::string symbol = "S" + std::to_string(k);
        others.push_back(pass_run_support::intraday_security(symbol, "M5_" + symbol, 5));
    }
    ASSERT_EQ(ms_create_directory(narrow(folder), 651, int(others.size()), others.data()), 1) << ms_last_error();
    const std::wstring healthy = root + L"\\healthy\\";
    ASSERT_TRUE(CreateDirectoryW(healthy.c_str(), nullptr));
    ASSERT_TRUE(shell::WriteFolderItems(narrow(healthy), {item("EURUSD", "EURUSD_M5", 0), item("GBPUSD", "GBPUSD_M5", 0)}));
    set_user_value(kDorvKey + L"\\Sources\\1", L"Active", L"True");
    set_user_value(kDorvKey + L"\\Sources\\1", L"Directory", healthy);
    set_user_value(kDorvKey + L"\\Sources\\1", L"Source", L"quyLink");

    // Bars of a day ago, five minutes apart: EURUSD's told by their highs 1.1005 on, GBPUSD's
    // by 2.2005 on; six of each in the first read, three in each of the next two.
    const std::int64_t start = std::int64_t(std::llround((fw::Now() - fw::kUnixEpochDay) * 86400)) / 3600 * 3600 - 86400;
    const auto lines = [&](int from, int to) {
        std::string text;
        for (int k = from; k < to; ++k) {
            text += dorvpeers::QuyLine("EURUSD", 5, start + k * 300, 1.1, 1.1005 + k * 0.0001, 1.0995, 1.1001, 5,
                                       "DDMMYYYY", "hh:mm");
            text += dorvpeers::QuyLine("GBPUSD", 5, start + k * 300, 2.2, 2.2005 + k * 0.0001, 2.1995, 2.2001, 5,
                                       "DDMMYYYY", "hh:mm");
        }
        return text;
    };
    ProgramRun dorv(L"", work);
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    HWND box = nullptr;
    ASSERT_NO_FATAL_FAILURE(reads_under_a_box(dorv, main_window, quy, lines, 2,
                                              "Can't add new security (EURUSD_M5). Maximum reached.", box));
    ASSERT_TRUE(press(box, "OK"));
    EXPECT_TRUE(wait_for([&] { return data_file_bars(healthy, kIntradayRecord) == std::vector<int>{12, 12}; }, 30000)) << log_text(main_window);
    // A read after: written, with no box of the full folder again.
    quy.Queue(lines(12, 13));
    EXPECT_TRUE(wait_for([&] { return data_file_bars(healthy, kIntradayRecord) == std::vector<int>{13, 13}; }, 30000)) << log_text(main_window);
    EXPECT_EQ(dorv.box(), nullptr) << box_text(dorv.box());
    close(dorv, main_window);

    for (const auto& [symbol, high] : {std::pair{"EURUSD_M5", 1.1005}, std::pair{"GBPUSD_M5", 2.2005}}) {
        SCOPED_TRACE(symbol);
        const std::vector<MSBar> bars = read_back(healthy, symbol);
        ASSERT_EQ(bars.size(), 13u);
        for (std::size_t i = 0; i < bars.size(); ++i) EXPECT_NEAR(bars[i].high, high + double(i) * 0.0001, 1e-5) << i;
    }
}

}  // namespace
