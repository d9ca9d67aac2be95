// Dorv.exe while a box is up: the box's message loop runs the program's other roads (the
// main window's activation when the box closes, a sent WM_CLOSE), and none of them may
// wait for what waits for the box. A hang shows as a main window that no longer answers
// WM_NULL, or a program that does not end.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "fw/datetime.h"
#include "outputs/metastock.h"
#include "pass_run_support.h"
#include "program_driver.h"
#include "shell/pass_wiring.h"
#include "zyr/packet.h"
#include "zyr/pktbuf.h"
#include "zyrtest/market.h"
#include "zyrtest/quotes.h"
#include "zyrtest/table_model.h"
#include "zyrtest/test_server.h"

namespace {

using namespace program_driver;
using pass_run_support::shared_key;
using pass_run_support::start_market_server;
namespace fs = std::filesystem;

const std::wstring kDorvKey = L"SOFTWARE\\Kavro\\Dorv4";
constexpr WPARAM kItmStart = 101, kItmStop = 102, kItmFastDownload = 103, kItmNews = 105, kItmOptions = 110;
constexpr WPARAM kNewsOptions = 100;  // the news window's Options

fw::DateTime at(int year, int month, int day, int hour = 0) {
    return fw::EncodeDate(year, month, day) + fw::EncodeTime(hour, 0, 0);
}

outputs::FolderItem hourly_row(const char* name, fw::DateTime load_date) {
    outputs::FolderItem item;
    item.Name = item.Symbol = name;
    item.PeriodStr = "H1";
    item.Period = 3600;
    item.LoadDate = load_date;
    item.Active = true;
    return item;
}

// The main window answers a message within ten seconds: its thread is not stuck.
bool answers(HWND window) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 10000, &result) != 0;
}

class DorvReentry : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root = std::wstring(temp) + L"dorv-reentry-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount64()) + L"\\";
        folder = root + L"ms\\";
        work = root + L"work\\";
        for (const std::wstring& f : {root, folder, work}) ASSERT_TRUE(CreateDirectoryW(f.c_str(), nullptr)) << narrow(f);
        RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
        set_user_value(kDorvKey, L"KeepConnection", L"1");
        set_user_value(kDorvKey, L"Home", root);
        set_server_folder(kDorvKey, folder);
    }
    void TearDown() override {
        server.stop();
        RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
        std::error_code ignored;
        fs::remove_all(fs::path(root), ignored);
    }

    // Dorv.exe's command line for a first pass (/g) that logs in to the server.
    std::wstring first_pass_arguments() const {
        return L"/u:dtrader /p:s3cret /s:127.0.0.1:" + std::to_wstring(server.port()) + L" /g";
    }

    // Waits for the started program's main window and for the first box its pass shows.
    void wait_for_first_box(ProgramRun& dorv, HWND& main_window, HWND& box) {
        ASSERT_TRUE(dorv.started());
        main_window = dorv.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        ASSERT_TRUE(wait_for([&] { return (box = dorv.box()) != nullptr; }, 90000)) << log_text(main_window);
    }

    // The folder with one hourly row EURUSD, made as the pass makes it and with the default
    // "Ask" for a locked security, and the server that has its bars.
    void serve_one_hourly_row() {
        ASSERT_TRUE(shell::WriteFolderItems(narrow(folder), {hourly_row("EURUSD", at(2003, 7, 15, 5))}));
        set_user_value(kDorvKey, L"SkipSecurities", L"0");
        MSSecurity security = pass_run_support::intraday_security("EURUSD", "H1_EURUSD", 60);
        ASSERT_EQ(ms_create_directory(narrow(folder), 651, 1, &security), 1);
        auto market = std::make_shared<zyrtest::Market>();
        market->add_item({"EURUSD", "EURUSD", "EURUSD", 0.0001, true, {}});
        for (int h = 5; h < 11; ++h)
            market->add_bar("EURUSD", 60, {zyrtest::market_time(2003, 7, 15, h), 1.1, 1.101, 1.099, 1.1005, 100 + h});
        ASSERT_TRUE(start_market_server(server, model, market, zyrtest::market_time(2003, 7, 15, 12)));
        model.install(server);
    }

    // Three hourly rows, EURUSD, GBPUSD and USDJPY, made as the pass makes them and with the
    // default "Ask" for a locked security, and the server that has their bars at these
    // closes (answering once model is installed).
    static constexpr const char* kThreeNames[3] = {"EURUSD", "GBPUSD", "USDJPY"};
    void serve_three_hourly_rows(const double (&closes)[3]) {
        std::vector<outputs::FolderItem> rows;
        for (const char* name : kThreeNames) rows.push_back(hourly_row(name, at(2003, 7, 15, 5)));
        ASSERT_TRUE(shell::WriteFolderItems(narrow(folder), rows));
        set_user_value(kDorvKey, L"SkipSecurities", L"0");
        MSSecurity securities[3];
        for (int i = 0; i < 3; ++i)
            securities[i] = pass_run_support::intraday_security(kThreeNames[i], std::string("H1_") + kThreeNames[i], 60);
        ASSERT_EQ(ms_create_directory(narrow(folder), 651, 3, securities), 1);
        auto market = std::make_shared<zyrtest::Market>();
        for (int i = 0; i < 3; ++i) {
            market->add_item({kThreeNames[i], kThreeNames[i], kThreeNames[i], 0.0001, true, {}});
            for (int h = 5; h < 11; ++h)
                market->add_bar(kThreeNames[i], 60, {zyrtest::market_time(2003, 7, 15, h), closes[i], closes[i] + 0.01,
                                                     closes[i] - 0.01, closes[i], 100 + h});
        }
        ASSERT_TRUE(start_market_server(server, model, market, zyrtest::market_time(2003, 7, 15, 12)));
    }

    std::wstring root, folder, work;
    zyrtest::TableModel model;
    zyrtest::TestServer server;
};

// "Item EURUSD is locked." with the default "Ask": the box is answered, the main window is
// activated again as it closes (and asks whether a folder is open), and the pass goes on to
// its end.
TEST_F(DorvReentry, TheLockedItemBoxLeavesTheMainWindowFree) {
    ASSERT_NO_FATAL_FAILURE(serve_one_hourly_row());
    // Another program holds the security's lock.
    pass_run_support::HeldByAnother other(folder, "EURUSD");
    ASSERT_TRUE(other.held()) << ms_last_error();

    ProgramRun dorv(first_pass_arguments(), work);
    HWND main_window = nullptr;
    HWND box = nullptr;
    ASSERT_NO_FATAL_FAILURE(wait_for_first_box(dorv, main_window, box));
    EXPECT_EQ(box_text(box), "Item EURUSD is locked.");
    // Retry asks again while the lock stays; Cancel passes the row over. A program stuck as
    // the box closes does not answer the click: the test stops there instead of hanging.
    ASSERT_TRUE(press(box, "Retry")) << "the main window hangs as the box closes";
    ASSERT_TRUE(wait_for([&] { return (box = dorv.box()) != nullptr && box_text(box) == "Item EURUSD is locked."; },
                         30000));
    ASSERT_TRUE(press(box, "Cancel")) << "the main window hangs as the box closes";
    EXPECT_TRUE(wait_for([&] { return dorv.box() == nullptr; }, 30000));
    ASSERT_TRUE(answers(main_window)) << "the main window hangs after the box";
    EXPECT_TRUE(wait_for([&] { return log_text(main_window).find("Stop download.") != std::string::npos; }, 30000))
        << log_text(main_window);
    other.release();
    EXPECT_TRUE(pass_run_support::read_back(folder, "EURUSD").empty()) << "nothing written past the lock";

    close_answering_yes(dorv, main_window, 30000);
}

// A pass that begins with a login and finds its first row locked: while "Item EURUSD is
// locked." is up neither the main window's Options nor the news window's opens the options
// dialog (its save would be written over by the pass); once the pass has ended both do.
TEST_F(DorvReentry, WhileThePassAsksAboutItsFirstRowTheOptionsStayClosed) {
    ASSERT_NO_FATAL_FAILURE(serve_one_hourly_row());
    pass_run_support::HeldByAnother other(folder, "EURUSD");
    ASSERT_TRUE(other.held()) << ms_last_error();

    ProgramRun dorv(first_pass_arguments(), work);
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    PostMessageW(main_window, WM_COMMAND, kItmNews, 0);
    HWND news = nullptr;
    ASSERT_TRUE(wait_for([&] { return (news = dorv.window(L"TFrmNews")) != nullptr && IsWindowVisible(news); }));
    HWND box = nullptr;
    ASSERT_TRUE(wait_for([&] { return (box = dorv.box()) != nullptr; }, 90000)) << log_text(main_window);
    ASSERT_EQ(box_text(box), "Item EURUSD is locked.");
    // The news window's first: a dialog the main window's opened would refresh the controls as it closes.
    EXPECT_FALSE(options_dialog_opens(dorv, news, kNewsOptions)) << "the news window's Options under the question";
    EXPECT_FALSE(options_dialog_opens(dorv, main_window, kItmOptions)) << "the main window's Options under the question";
    ASSERT_TRUE(press(box, "Cancel"));
    ASSERT_TRUE(wait_for([&] { return log_text(main_window).find("Stop download.") != std::string::npos; }, 30000))
        << log_text(main_window);
    EXPECT_TRUE(options_dialog_opens(dorv, main_window, kItmOptions)) << "the main window's Options after the pass";
    EXPECT_TRUE(options_dialog_opens(dorv, news, kNewsOptions)) << "the news window's Options after the pass";
    other.release();
    close_answering_yes(dorv, main_window, 30000);
}

// Stop and then Start while "Item GBPUSD is locked." is up: the ended pass's box is taken
// down and names every row it did not fetch; the new pass asks about the row once, in one
// box that never stands on another, and names it when Cancel passes it over.
TEST_F(DorvReentry, StopAndStartUnderTheLockedItemBoxLeaveOneBoxAndNameEveryRowNotFetched) {
    ASSERT_NO_FATAL_FAILURE(serve_three_hourly_rows({1.1, 1.6, 118.0}));
    model.install(server);
    pass_run_support::HeldByAnother other(folder, "GBPUSD");
    ASSERT_TRUE(other.held()) << ms_last_error();

    ProgramRun dorv(first_pass_arguments(), work);
    HWND main_window = nullptr;
    HWND first = nullptr;
    ASSERT_NO_FATAL_FAILURE(wait_for_first_box(dorv, main_window, first));
    ASSERT_EQ(box_text(first), "Item GBPUSD is locked.");

    // Every box the program shows from here on, and the most it shows at once.
    std::vector<HWND> seen = {first};
    std::size_t most_at_once = 1;
    const auto look = [&] {
        const std::vector<HWND> boxes = fw::testing::win32::message_boxes(dorv.id());
        most_at_once = std::max(most_at_once, boxes.size());
        for (HWND box : boxes)
            if (std::find(seen.begin(), seen.end(), box) == seen.end()) seen.push_back(box);
        return boxes;
    };
    PostMessageW(main_window, WM_COMMAND, kItmStop, 0);
    PostMessageW(main_window, WM_COMMAND, kItmStart, 0);
    HWND second = nullptr;
    ASSERT_TRUE(wait_for([&] {
        for (HWND box : look())
            if (box != first && box_text(box) == "Item GBPUSD is locked.") second = box;
        return second != nullptr && !IsWindow(first);
    }, 60000)) << "the first box " << (IsWindow(first) ? "is still up" : "is gone") << "; "
               << log_text(main_window);
    // A while longer: no box comes beside it.
    for (int i = 0; i < 10; ++i) {
        look();
        Sleep(100);
    }
    EXPECT_EQ(most_at_once, 1u) << "a box stood on another";
    ASSERT_TRUE(press(second, "Cancel"));
    const auto passes_ended = [&] {
        const std::string log = log_text(main_window);
        std::size_t ends = 0;
        for (std::size_t at = log.find("Stop download."); at != std::string::npos; at = log.find("Stop download.", at + 1))
            ++ends;
        return ends;
    };
    EXPECT_TRUE(wait_for([&] {
        look();
        return passes_ended() >= 2;
    }, 60000)) << log_text(main_window);
    const std::string log = log_text(main_window);
    EXPECT_EQ(seen.size(), 2u) << "one box for each pass: " << log;
    EXPECT_EQ(most_at_once, 1u);
    // The log shows its newest line first.
    const std::size_t first_end = log.find("Not fetched in this pass: GBPUSD H1, USDJPY H1.");
    const std::size_t second_end = log.find("Not fetched in this pass: GBPUSD H1.");
    EXPECT_NE(first_end, std::string::npos) << log;
    EXPECT_LT(second_end, first_end) << log;
    close_answering_yes(dorv, main_window, 30000);
    other.release();
    for (const char* name : {"EURUSD", "USDJPY"})
        EXPECT_EQ(pass_run_support::read_back(folder, name).size(), 6u) << name << ": " << log;
    EXPECT_TRUE(pass_run_support::read_back(folder, "GBPUSD").empty());
}

// Three rows, the second's security held locked by another program: while "Item GBPUSD is
// locked." is up the server sends its Items, StdIntervals and IntervalsForItem groups again,
// so the options table is rebuilt under the box. After Retry each security holds only its
// own bars (told by their prices) and each load date is at its own last bar.
TEST_F(DorvReentry, TheOptionsRebuiltUnderTheLockedItemBoxLeaveEachRowItsOwnBars) {
    const char* const* names = kThreeNames;
    const double prices[] = {1.1, 1.6, 118.0};
    ASSERT_NO_FATAL_FAILURE(serve_three_hourly_rows(prices));
    pass_run_support::HeldByAnother other(folder, "GBPUSD");
    ASSERT_TRUE(other.held()) << ms_last_error();
    // The login's requests of the three lists, kept to answer them again.
    std::mutex mutex;
    std::vector<ZYRPacket*> list_requests;
    std::string seen;
    zyrtest::Rule rule;
    rule.answer = [&](const ZYRPacket& request) {
        ZYRPacketBuffer* reader = zyr_pkt_reader(&request);
        const int16_t table = reader ? pktbuf_get_i16(reader) : 0;
        if (reader) pktbuf_free(reader);
        std::lock_guard lock(mutex);
        seen += std::to_string(table) + " ";
        if (table == zyrtest::kItemsTable || table == zyrtest::kIntervalsTable ||
            table == zyrtest::kIntervalsForItemTable)
            list_requests.push_back(zyr_pkt_copy(&request));
        return model.answer(request);
    };
    server.set_rule(ZYR_GETITEMS, rule);
    model.install(server);
    struct Freed {
        std::vector<ZYRPacket*>& packets;
        ~Freed() {
            for (ZYRPacket* p : packets) zyr_pkt_free(p);
        }
    } freed{list_requests};

    ProgramRun dorv(first_pass_arguments(), work);
    HWND main_window = nullptr;
    HWND box = nullptr;
    ASSERT_NO_FATAL_FAILURE(wait_for_first_box(dorv, main_window, box));
    ASSERT_EQ(box_text(box), "Item GBPUSD is locked.");
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(list_requests.size(), 3u) << seen;
        for (const ZYRPacket* request : list_requests)
            for (ZYRPacket* packet : model.answer(*request)) {
                EXPECT_EQ(server.push([packet] { return zyr_pkt_copy(packet); }), 1);
                zyr_pkt_free(packet);
            }
    }
    // The groups are read and the options reloaded in the box's loop: the main window
    // answers once the connection's events queued before this message have been served.
    for (int i = 0; i < 3; ++i) {
        Sleep(500);
        ASSERT_TRUE(answers(main_window));
    }
    other.release();
    ASSERT_TRUE(press(box, "Retry"));
    EXPECT_TRUE(wait_for([&] { return log_text(main_window).find("Stop download.") != std::string::npos; }, 60000))
        << log_text(main_window);
    const std::string log = log_text(main_window);
    close_answering_yes(dorv, main_window, 30000);

    const std::vector<outputs::FolderItem> listed = shell::ReadFolderItems(narrow(folder));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        const std::vector<MSBar> bars = pass_run_support::read_back(folder, names[i]);
        EXPECT_EQ(bars.size(), 6u) << log;
        for (const MSBar& bar : bars) EXPECT_NEAR(bar.close, prices[i], 1e-6) << "another item's bar";
        const auto item = std::find_if(listed.begin(), listed.end(),
                                       [&](const outputs::FolderItem& f) { return f.Symbol == names[i]; });
        ASSERT_NE(item, listed.end());
        EXPECT_NEAR(item->LoadDate, at(2003, 7, 15, 11), 1e-6) << "the load date at the end of its last bar";
    }
}

// The fast download's error box is up when Tazrin closes the program the way it does (its
// registered message, then a sent WM_CLOSE): the close runs inside the box's loop and
// waits for the download's worker, which must not be waiting for the box.
TEST_F(DorvReentry, AFastDownloadBoxDoesNotHoldTheClose) {
    ASSERT_TRUE(shell::WriteFolderItems(narrow(folder), {hourly_row("EURUSD", at(2003, 7, 1))}));
    // Its working folder cannot be made: a file stands where it goes.
    std::FILE* blocker = _wfopen((root + L"temp").c_str(), L"wb");
    ASSERT_NE(blocker, nullptr);
    std::fclose(blocker);
    set_user_value(kDorvKey, L"FAST", L"127.0.0.1");

    ProgramRun dorv(L"", work);
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    PostMessageW(main_window, WM_COMMAND, kItmFastDownload, 0);
    HWND box = nullptr;
    ASSERT_TRUE(wait_for([&] { return (box = dorv.box()) != nullptr; }, 60000)) << log_text(main_window);
    EXPECT_EQ(box_text(box).rfind("Cannot create the working folder ", 0), 0u) << box_text(box);

    DWORD_PTR result = 0;
    const UINT disable_auto_close = RegisterWindowMessageW(L"DorvDisableAutoClose");
    ASSERT_NE(SendMessageTimeoutW(main_window, disable_auto_close, 0, 0, SMTO_ABORTIFHUNG, 5000, &result), 0u);
    SendMessageTimeoutW(main_window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 15000, &result);
    EXPECT_TRUE(wait_for([&] { return dorv.ended(0); }, 60000))
        << "the close waits for the box; box up: " << (dorv.box() ? box_text(dorv.box()) : "none") << "; log: "
        << (IsWindow(main_window) ? log_text(main_window) : "");
}

// The fast download's worker meets a security another program holds locked: its question
// is asked from the main thread's loop, and Tazrin's close while it is up ends the worker's
// wait, so Dorv.exe ends within the close's limits whatever the box.
TEST_F(DorvReentry, ALockedSecurityOfTheFastDownloadDoesNotHoldTheClose) {
    ASSERT_TRUE(shell::WriteFolderItems(narrow(folder), {hourly_row("EURUSD", at(2003, 7, 1))}));
    set_user_value(kDorvKey, L"SkipSecurities", L"0");
    set_user_value(kDorvKey, L"FAST", L"127.0.0.1");
    MSSecurity security = pass_run_support::intraday_security("EURUSD", "H1_EURUSD", 60);
    ASSERT_EQ(ms_create_directory(narrow(folder), 651, 1, &security), 1);
    const pass_run_support::HeldByAnother other(folder, "EURUSD");
    ASSERT_TRUE(other.held()) << ms_last_error();

    ProgramRun dorv(L"", work);
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    PostMessageW(main_window, WM_COMMAND, kItmFastDownload, 0);
    HWND box = nullptr;
    ASSERT_TRUE(wait_for([&] { return (box = dorv.box()) != nullptr; }, 60000)) << log_text(main_window);
    EXPECT_EQ(box_text(box), "Item EURUSD is locked.");
    // The box belongs to the main window's thread, as every box of the program.
    DWORD box_process = 0;
    EXPECT_EQ(GetWindowThreadProcessId(box, &box_process), GetWindowThreadProcessId(main_window, nullptr));

    DWORD_PTR result = 0;
    const UINT disable_auto_close = RegisterWindowMessageW(L"DorvDisableAutoClose");
    ASSERT_NE(SendMessageTimeoutW(main_window, disable_auto_close, 0, 0, SMTO_ABORTIFHUNG, 5000, &result), 0u);
    SendMessageTimeoutW(main_window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 15000, &result);
    EXPECT_TRUE(wait_for([&] { return dorv.ended(0); }, 60000))
        << "the close waits for the worker's question; box up: " << (dorv.box() ? box_text(dorv.box()) : "none");
}

}  // namespace
