// Dorv.exe's connection as a user meets it: the server drops it after a pass and the
// "On disconnect" setting decides what follows (the connection-lost dialog, its countdown,
// a log line); the handshake carries the program's own version, which a server that checks
// versions takes; and the command line's log file takes the lines of the switches after it.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "components/version_text.h"
#include "fw/datetime.h"
#include "outputs/metastock.h"
#include "pass_run_support.h"
#include "program_driver.h"
#include "shell/pass_wiring.h"
#include "zyrtest/market.h"
#include "zyrtest/quotes.h"
#include "zyrtest/table_model.h"
#include "zyrtest/test_server.h"

namespace {

using namespace program_driver;
using pass_run_support::shared_key;
namespace fs = std::filesystem;

const std::wstring kDorvKey = L"SOFTWARE\\Kavro\\Dorv4";

// The suite's version as the build gives it to the programs' resources (four numbers),
// as the handshake carries it: the first, second and fourth.
std::array<uint8_t, 3> suite_version() {
    const char* text = std::getenv("DORV_VERSION");
    EXPECT_NE(text, nullptr) << "DORV_VERSION not set";
    std::array<uint8_t, 3> version{};
    EXPECT_TRUE(zyrtest::parse_client_version(comp::VersionTextFromFileVersion(text ? text : ""), &version)) << text;
    return version;
}

std::string file_text(const std::wstring& path) {
    std::ifstream in{fs::path(path), std::ios::binary};
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A window's button of that caption (its & marks left out); null when it has none.
HWND child_button(HWND window, const char* caption) {
    for (HWND child : children(window))
        if (class_of(child) == "Button" && fw::testing::win32::without_ampersands(text_of(child)) == caption)
            return child;
    return nullptr;
}

std::string label_text(HWND window) {
    for (HWND child : children(window))
        if (class_of(child) == "Static" && !text_of(child).empty()) return text_of(child);
    return {};
}

class DorvConnection : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root = std::wstring(temp) + L"dorv-connection-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount64()) + L"\\";
        folder = root + L"ms\\";
        work = root + L"work\\";
        for (const std::wstring& f : {root, folder, work}) ASSERT_TRUE(CreateDirectoryW(f.c_str(), nullptr)) << narrow(f);
        outputs::FolderItem item;
        item.Name = item.Symbol = "EURUSD";
        item.PeriodStr = "H1";
        item.Period = 3600;
        item.LoadDate = fw::EncodeDate(2003, 7, 15) + fw::EncodeTime(5, 0, 0);
        item.Active = true;
        ASSERT_TRUE(shell::WriteFolderItems(narrow(folder), {item}));
        RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
        set_server_folder(kDorvKey, folder);
        set_user_value(kDorvKey, L"KeepConnection", L"1");
        set_user_value(kDorvKey, L"Period", L"30");
    }
    void TearDown() override {
        dorv.reset();
        server.stop();
        RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
        std::error_code ignored;
        fs::remove_all(fs::path(root), ignored);
    }

    void start_server(std::array<uint8_t, 3> client_version) {
        auto market = std::make_shared<zyrtest::Market>();
        market->add_item({"EURUSD", "EURUSD", "Euro", 0.0001, true, {}});
        for (int h = 5; h < 9; ++h)
            market->add_bar("EURUSD", 60, {zyrtest::market_time(2003, 7, 15, h), 1.1, 1.101, 1.099, 1.1005, 100});
        zyrtest::add_market_tables(model, market, zyrtest::market_time(2003, 7, 15, 12));
        zyrtest::add_quote_tables(model, market);
        model.install(server);
        zyrtest::Options o;
        o.key = shared_key();
        o.users["dtrader"] = "s3cret";
        o.client_version = client_version;
        std::string error;
        ASSERT_EQ(server.start(o, &error), 0) << error;
    }

    // Dorv.exe with its first pass started from File > Start, which logs in.
    std::unique_ptr<ProgramRun> start_dorv() {
        auto run = std::make_unique<ProgramRun>(L"/u:dtrader /s:127.0.0.1:" + std::to_wstring(server.port()), work);
        EXPECT_TRUE(run->started());
        main_window = run->shown_main_window();
        EXPECT_NE(main_window, nullptr);
        if (main_window) start_pass_logging_in(*run, main_window);
        return run;
    }

    // Waits for the end of the first pass, the connection kept.
    bool pass_ended() {
        const bool ended = wait_for([&] { return log_text(main_window).find("Stop download.") != std::string::npos; },
                                    90000);
        EXPECT_TRUE(ended) << log_text(main_window);
        return ended && server.clients_logged_in() == 1;
    }

    // "Manual reconnect": after the first pass the server drops the connection; the dialog
    // asks, without "Work offline" (the program hides it) and without a countdown, and is
    // answered with the button of that caption.
    void lose_connection_and_press(const char* caption) {
        start_server(suite_version());
        set_user_value(kDorvKey, L"OnDisconnect", L"1");
        dorv = start_dorv();
        ASSERT_NE(main_window, nullptr);
        ASSERT_TRUE(pass_ended());

        server.drop_all();
        HWND dialog = nullptr;
        ASSERT_TRUE(wait_for([&] { return (dialog = dorv->window(L"TFrmDisconnect")) && IsWindowVisible(dialog); }))
            << log_text(main_window);
        EXPECT_EQ(text_of(dialog), "Error");
        EXPECT_EQ(label_text(dialog), lost_text());
        HWND work_offline = child_button(dialog, "Work offline");
        EXPECT_TRUE(work_offline == nullptr || !IsWindowVisible(work_offline));
        HWND button = child_button(dialog, caption);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(text_of(dialog), "Error") << "no countdown";
        SendMessageW(button, BM_CLICK, 0, 0);
        EXPECT_TRUE(wait_for([&] { return dorv->window(L"TFrmDisconnect") == nullptr; }));
    }

    std::string lost_text() const {
        return "Server '127.0.0.1:" + std::to_string(server.port()) + " (ZYR Dorv)' not available.";
    }

    std::wstring root, folder, work;
    std::unique_ptr<ProgramRun> dorv;
    HWND main_window = nullptr;
    zyrtest::TableModel model;
    zyrtest::TestServer server;
};

TEST_F(DorvConnection, ReconnectLogsInAgain) {
    lose_connection_and_press("Reconnect");
    EXPECT_TRUE(wait_for([&] { return server.clients_served() == 2 && server.clients_logged_in() == 1; }))
        << log_text(main_window);
}

TEST_F(DorvConnection, CloseAllStaysDisconnected) {
    lose_connection_and_press("Close all");
    EXPECT_TRUE(wait_for([&] { return server.clients_connected() == 0; }));
    EXPECT_EQ(server.clients_served(), 1);
}

// "Reconnect automatically": the dialog counts down from 30 seconds and, at 0, logs in again
// by itself.
TEST_F(DorvConnection, ALostConnectionReconnectsAfterTheCountdown) {
    start_server(suite_version());
    set_user_value(kDorvKey, L"OnDisconnect", L"0");
    dorv = start_dorv();
    ASSERT_NE(main_window, nullptr);
    ASSERT_TRUE(pass_ended());

    server.drop_all();
    HWND dialog = nullptr;
    ASSERT_TRUE(wait_for([&] { return (dialog = dorv->window(L"TFrmDisconnect")) && IsWindowVisible(dialog); }))
        << log_text(main_window);
    EXPECT_EQ(label_text(dialog), lost_text());
    EXPECT_TRUE(wait_for([&] { return text_of(dialog) == "Recoonecting in 29 sec."; }, 10000)) << text_of(dialog);
    EXPECT_TRUE(wait_for([&] { return dorv->window(L"TFrmDisconnect") == nullptr; }, kProgramWaitMs));
    EXPECT_TRUE(wait_for([&] { return server.clients_served() == 2 && server.clients_logged_in() == 1; }))
        << log_text(main_window);
}

// "Stay disconnected": no dialog; the log says the server is gone, and nothing reconnects.
TEST_F(DorvConnection, AStayDisconnectedLossIsOnlyLogged) {
    start_server(suite_version());
    set_user_value(kDorvKey, L"OnDisconnect", L"2");
    dorv = start_dorv();
    ASSERT_NE(main_window, nullptr);
    ASSERT_TRUE(pass_ended());

    server.drop_all();
    EXPECT_TRUE(wait_for([&] { return log_text(main_window).find(lost_text()) != std::string::npos; }))
        << log_text(main_window);
    EXPECT_EQ(dorv->window(L"TFrmDisconnect"), nullptr);
    EXPECT_TRUE(wait_for([&] { return server.clients_connected() == 0; }));
    EXPECT_EQ(server.clients_served(), 1);
}

// The server above takes only the suite's version (each test logs in with it); one that
// wants another refuses the handshake, and the program says so.
TEST_F(DorvConnection, AServerOfAnotherVersionRefusesTheProgram) {
    std::array<uint8_t, 3> other = suite_version();
    other[2] = uint8_t(other[2] + 1);
    start_server(other);
    dorv = start_dorv();
    ASSERT_NE(main_window, nullptr);
    HWND box = nullptr;
    ASSERT_TRUE(wait_for([&] { return (box = dorv->box()) != nullptr; }, kProgramWaitMs)) << log_text(main_window);
    EXPECT_EQ(box_text(box), "Invalid software version.");
    EXPECT_NE(log_text(main_window).find("ERROR: Invalid software version."), std::string::npos);
    EXPECT_EQ(server.clients_logged_in(), 0);
    press(box, "OK");
}

// The log file is on from the switch u on: the lines of the switches after it reach
// message.log, those before it only the log window.
TEST_F(DorvConnection, TheLogFileTakesTheLinesFromItsSwitchOn) {
    ProgramRun run(L"/t /u /d", work);
    ASSERT_TRUE(run.started());
    main_window = run.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    ASSERT_TRUE(wait_for([&] { return log_text(main_window).find("DDE enabled.") != std::string::npos; }));
    EXPECT_NE(log_text(main_window).find("Time checking disabled."), std::string::npos);
    const std::string log = file_text(work + L"message.log");
    const size_t enabled = log.find("] Log file enabled.");
    EXPECT_NE(enabled, std::string::npos) << log;
    EXPECT_NE(log.find("] DDE enabled.", enabled), std::string::npos) << log;
    EXPECT_EQ(log.find("Time checking disabled."), std::string::npos) << log;
}

}  // namespace
