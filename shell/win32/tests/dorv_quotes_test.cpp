// Live quotes through Dorv.exe: quotes scripted on the test server reach a local feed
// client and a DDE client, the quote window shows them and an alarm fires. The program
// logs in for its first pass (File > Start), follows the instruments of its quote list on
// the server, keeps the connection after the pass and passes every quote on.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "dde_client.h"
#include "fw/datetime.h"
#include "feed_client.h"
#include "program_driver.h"
#include "shell/pass_wiring.h"
#include "zyr/crypto.h"
#include "zyr/net.h"
#include "zyrtest/market.h"
#include "zyrtest/quotes.h"
#include "zyrtest/table_model.h"
#include "zyrtest/test_server.h"

namespace {

using namespace program_driver;
using namespace feed_client;

const std::wstring kDorvKey = L"SOFTWARE\\Kavro\\Dorv4";

// The cells of the quote window's grid as it shows them, a row a line.
std::vector<std::string> grid_rows(HWND quote_window) {
    std::vector<std::string> rows;
    for (HWND child : children(quote_window)) {
        if (class_of(child) != "TQuoteGrid") continue;
        const std::string text = text_of(child);
        std::size_t from = 0;
        for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
            rows.push_back(text.substr(from, at - from));
        rows.push_back(text.substr(from));
    }
    return rows;
}

// The quote window, shown by the main window's menu item "&Quote spreadsheet"; null
// when it did not show.
HWND open_quote_window(const ProgramRun& dorv, HWND main_window) {
    PostMessageW(main_window, WM_COMMAND, 104 /* &Quote spreadsheet */, 0);
    HWND quotes = nullptr;
    wait_for([&] { return (quotes = dorv.window(L"TFrmQuotes")) != nullptr && IsWindowVisible(quotes); });
    return quotes && IsWindowVisible(quotes) ? quotes : nullptr;
}

// Chooses an item of the quote window's pop-up menu by its key; the window of class
// opens that it opens, null when none showed.
HWND choose_from_menu(const ProgramRun& dorv, HWND quotes, char key, const wchar_t* opens) {
    PostMessageW(quotes, WM_CONTEXTMENU, WPARAM(quotes), MAKELPARAM(-1, -1));
    HWND menu = nullptr;
    if (!wait_for([&] { return (menu = top_window_of(dorv.id(), L"#32768")) != nullptr && IsWindowVisible(menu); }))
        return nullptr;
    PostMessageW(menu, WM_CHAR, WPARAM(key), 0);
    HWND opened = nullptr;
    wait_for([&] { return (opened = top_window_of(dorv.id(), opens)) != nullptr && IsWindowVisible(opened); });
    return opened && IsWindowVisible(opened) ? opened : nullptr;
}

class DorvQuotes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(net_startup(), 0);
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root = std::wstring(temp) + L"dorv-quotes-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount64());
        folder = root + L"\\ms\\";
        for (const std::wstring& f : {root, folder}) ASSERT_TRUE(CreateDirectoryW(f.c_str(), nullptr)) << narrow(f);
        // One row, up to date: the pass asks once and finds nothing new.
        outputs::FolderItem row;
        row.Name = row.Symbol = "EURUSD";
        row.PeriodStr = "H1";
        row.Period = 3600;
        row.LoadDate = fw::EncodeDate(2005, 3, 4) + fw::EncodeTime(10, 0, 0);
        row.Active = true;
        ASSERT_TRUE(shell::WriteFolderItems(narrow(folder), {row}));

        RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
        feed_port = free_port();
        set_user_value(kDorvKey, L"FeedPort", std::to_wstring(feed_port));
        set_user_value(kDorvKey, L"Period", L"30");
        set_user_value(kDorvKey, L"KeepConnection", L"1");
        set_user_value(kDorvKey, L"Ms", L"1");  // "Send data to clients"
        program_driver::set_server_folder(kDorvKey, folder);
        program_driver::set_offered_items(kDorvKey, {L"EURUSD", L"GBPUSD"});
        set_user_value(kDorvKey + L"\\Quotes\\0", L"Name", L"EURUSD");
        const std::wstring alarm = kDorvKey + L"\\Alarms\\0";
        set_user_value(alarm, L"Item", L"EURUSD");
        set_user_value(alarm, L"Quote", L"LAST");
        set_user_value(alarm, L"Value", L"1,2345");  // the stored form of numbers
        set_user_value(alarm, L"Enabled", L"True");
        set_user_value(alarm, L"Sound", L"");

        market = std::make_shared<zyrtest::Market>();
        market->add_item({"1", "EURUSD", "Euro", 0.0001, true, {60}});
        market->add_item({"2", "GBPUSD", "Pound", 0.0001, true, {60}});
        market->add_item({"3", "USDJPY", "Yen", 0.01, true, {60}});
        market->add_bar("EURUSD", 1440, {zyrtest::market_time(2005, 3, 3), 1.2301, 1.2390, 1.2290, 1.2330, 250});
        market->add_bar("GBPUSD", 1440, {zyrtest::market_time(2005, 3, 3), 1.8801, 1.8890, 1.8790, 1.8830, 150});
        market->add_bar("USDJPY", 1440, {zyrtest::market_time(2005, 3, 3), 104.01, 104.90, 103.90, 104.30, 90});
        zyrtest::add_market_tables(model, market, zyrtest::market_time(2005, 3, 4, 11));
        zyrtest::add_quote_tables(model, market);
        zyrtest::Options o;
        std::string error;
        random_seed();
        o.key = zyrtest::generate_key(1024, &error);
        o.users["dtrader"] = "s3cret";
        ASSERT_EQ(server.start(o, &error), 0) << error;
        model.install(server);
        player = std::make_unique<zyrtest::QuotePlayer>(model, server, market);
    }
    void TearDown() override {
        player.reset();
        server.stop();
        RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
        // The main window stored the quote item's tick: the next run of another test would
        // open the quote window at its start.
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Kavro\\Dorv 3.0\\TDorvWnd");
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Kavro\\Dorv 3.0\\TFrmQuotes");
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(root), ignored);
    }

    std::wstring root, folder;
    std::uint16_t feed_port = 0;
    std::shared_ptr<zyrtest::Market> market;
    zyrtest::TableModel model;
    zyrtest::TestServer server;
    std::unique_ptr<zyrtest::QuotePlayer> player;
};

TEST_F(DorvQuotes, TheFirstActivationOpensTheFeedServerAndTheDdeItemsAndTheMenuShowsTheQuoteWindow) {
    ProgramRun dorv(L"/d", root);
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    // The "MS" tool button shows the loaded "Send data to clients" option.
    HWND ms_button = nullptr;
    for (HWND child : children(main_window))
        if (text_of(child) == "MS") ms_button = child;
    ASSERT_NE(ms_button, nullptr);
    EXPECT_EQ(SendMessageW(ms_button, BM_GETCHECK, 0, 0), BST_CHECKED);

    // A MetaStock client is answered on the port of the setting.
    FeedClient feed(feed_port);
    ASSERT_TRUE(feed.connected()) << log_text(main_window);
    feed.start("EURUSD");

    // The d switch: the quote list's items, before any quote.
    ddeclient::DdeClient dde;
    ASSERT_TRUE(wait_for([&] { return dde.Connect("Dorv", "quotes"); })) << "DDE error " << dde.last_error;
    EXPECT_EQ(dde.Request("eurusd_last"), "<no data>");
    EXPECT_EQ(dde.Request("eurusd_ask"), "<no data>");
    EXPECT_EQ(dde.Request("string"), "<no data>");
    EXPECT_EQ(dde.Request("gbpusd_last"), std::nullopt);

    // The window lists the quote list's instrument under the header, no prices yet.
    HWND quotes = open_quote_window(dorv, main_window);
    ASSERT_NE(quotes, nullptr);
    EXPECT_EQ(text_of(quotes), "Quote spreadsheet");
    EXPECT_EQ(grid_rows(quotes), (std::vector<std::string>{"0:00:00\tLAST\tBID\tASK", "EURUSD\t [alarm]\t\t"}));
    // Its close box unticks the menu item, so the item shows it again (a ticked item
    // would be unticked and the window closed).
    PostMessageW(quotes, WM_CLOSE, 0, 0);
    ASSERT_TRUE(wait_for([&] { return !IsWindowVisible(quotes); }));
    PostMessageW(main_window, WM_COMMAND, 104, 0);
    EXPECT_TRUE(wait_for([&] { return IsWindowVisible(quotes) != FALSE; }));

    close_answering_yes(dorv, main_window);
    // The feed server closed with the program.
    EXPECT_TRUE(feed.receive(1, 5000).empty());
}

TEST_F(DorvQuotes, OrganizeAddsTheChosenItemToTheQuoteListTheWindowAndTheDdeItems) {
    ProgramRun dorv(L"/d", root);
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    HWND quotes = open_quote_window(dorv, main_window);
    ASSERT_NE(quotes, nullptr);

    // The pop-up menu's "&Organize" by its key.
    HWND dialog = choose_from_menu(dorv, quotes, 'o', L"TDualListDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(text_of(dialog), "Select items");

    // The sources' items not yet listed are on the left: GBPUSD, moved over and taken.
    std::vector<HWND> lists;
    for (HWND child : children(dialog))
        if (class_of(child) == "ListBox") lists.push_back(child);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(SendMessageW(lists[0], LB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessageW(lists[1], LB_GETCOUNT, 0, 0), 1);
    // The lists' labels give their access keys: Alt+S, then Alt+A, move the focus.
    std::vector<std::string> labels;
    for (HWND child : children(dialog))
        if (class_of(child) == "Static") {
            labels.push_back(text_of(child));
            EXPECT_EQ(GetWindowLongW(child, GWL_STYLE) & SS_NOPREFIX, 0) << labels.back();
        }
    EXPECT_EQ(labels, (std::vector<std::string>{"&Available", "&Selected"}));
    const auto focus = [&] {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) ? info.hwndFocus : nullptr;
    };
    for (const auto& [key, list] : {std::pair{'s', lists[1]}, std::pair{'a', lists[0]}}) {
        PostMessageW(focus() ? focus() : dialog, WM_SYSCHAR, WPARAM(key), LPARAM(1) << 29);
        EXPECT_TRUE(wait_for([&] { return focus() == list; })) << key;
    }
    SendMessageW(lists[0], LB_SETCURSEL, 0, 0);
    press(dialog, ">");
    EXPECT_EQ(SendMessageW(lists[0], LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(lists[1], LB_GETCOUNT, 0, 0), 2);
    press(dialog, "OK");
    ASSERT_TRUE(wait_for([&] { return !IsWindowVisible(dialog); }));

    // The quote list is stored, the window lists both, and the new item has its DDE items.
    // The list is stored once the dialog's loop has returned, a moment after it hid.
    EXPECT_TRUE(wait_for([&] { return read_user_value(kDorvKey + L"\\Quotes\\1", L"Name") == L"GBPUSD"; }))
        << "stored: " << narrow(read_user_value(kDorvKey + L"\\Quotes\\1", L"Name"));
    std::vector<std::string> rows;
    EXPECT_TRUE(wait_for([&] {
        rows = grid_rows(quotes);
        return rows.size() == 3 && rows[2] == "GBPUSD\t\t\t";
    })) << (rows.empty() ? std::string("no rows") : rows.back());
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[1], "EURUSD\t [alarm]\t\t");
    ddeclient::DdeClient dde;
    ASSERT_TRUE(wait_for([&] { return dde.Connect("Dorv", "quotes"); })) << "DDE error " << dde.last_error;
    EXPECT_EQ(dde.Request("gbpusd_last"), "<no data>");

    close_answering_yes(dorv, main_window);
}

TEST_F(DorvQuotes, ScriptedQuotesReachTheFeedAndDdeClientsTheQuoteWindowAndTheAlarm) {
    ProgramRun dorv(L"/u:dtrader /s:127.0.0.1:" + std::to_wstring(server.port()) + L" /d", root);
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);

    FeedClient feed(feed_port);
    ASSERT_TRUE(feed.connected()) << log_text(main_window);
    feed.start("EURUSD");

    ddeclient::DdeClient dde;
    ASSERT_TRUE(wait_for([&] { return dde.Connect("Dorv", "quotes"); })) << "DDE error " << dde.last_error;
    ASSERT_TRUE(dde.Advise("eurusd_last")) << "DDE error " << dde.last_error;
    EXPECT_EQ(dde.Request("eurusd_last"), "<no data>");

    HWND quotes = open_quote_window(dorv, main_window);
    ASSERT_NE(quotes, nullptr);

    // The first pass logs in and follows the quote list's instruments; the quotes start
    // once it has ended with the connection kept.
    ASSERT_TRUE(start_pass_logging_in(dorv, main_window));
    ASSERT_TRUE(wait_for([&] { return model.has_record(zyrtest::kUserQuotesTable, 1); }, kProgramWaitMs)) << log_text(main_window);
    ASSERT_TRUE(wait_for([&] { return log_text(main_window).find("Stop download.") != std::string::npos; }, kProgramWaitMs))
        << log_text(main_window);
    std::vector<zyrtest::QuoteStep> steps;
    std::string error;
    ASSERT_TRUE(zyrtest::parse_quote_script("EURUSD BID=1.2338 ASK=1.2342\n"
                                            "sleep 300\nEURUSD LAST=1.2340\n"
                                            "sleep 300\nEURUSD LAST=1.2345\n"
                                            "sleep 300\nEURUSD LAST=1.2350\n",
                                            &steps, &error))
        << error;
    player->play(steps);
    ASSERT_TRUE(player->wait_done(kProgramWaitMs));
    EXPECT_EQ(player->updates_sent(), 4);

    // The feed: each trade with the range of bid and ask before it, in packets of the
    // MetaStock record (the name at 40 with its zero byte, then the record: the last
    // price 8 bytes in, the volume 48).
    std::vector<std::uint32_t> lasts;
    for (int k = 0; k < 5; ++k) {
        const Bytes p = feed.packet();
        ASSERT_EQ(p.size(), 175u) << "quote " << k;
        EXPECT_EQ(std::string(p.begin() + 40, p.begin() + 47), std::string("EURUSD", 7));
        lasts.push_back(u32(p, 47 + 8));
        EXPECT_EQ(u32(p, 47 + 48), 1u);
    }
    EXPECT_EQ(std::set<std::uint32_t>(lasts.begin(), lasts.begin() + 2), (std::set<std::uint32_t>{12338, 12342}));
    EXPECT_EQ(std::vector<std::uint32_t>(lasts.begin() + 2, lasts.end()), (std::vector<std::uint32_t>{12340, 12345, 12350}));

    // DDE: the advise loop hears every last price once, and nothing of the following's
    // answer, which carries no price. The advises were posted with the feed's packets, so
    // a short pump takes them all (and a fourth, were there one).
    dde.Pump(1000, 4);
    std::vector<std::string> heard;
    for (const auto& [item, text] : dde.advised)
        if (item == "eurusd_last") heard.push_back(text);
    EXPECT_EQ(heard, (std::vector<std::string>{"1.234", "1.2345", "1.235"}));
    EXPECT_EQ(dde.Request("string"), "eurusd_last 1.235");

    // The window: the rise marked, the alarm fired once (1.2340 -> 1.2345, not 1.2350).
    std::vector<std::string> rows;
    EXPECT_TRUE(wait_for([&] {
        rows = grid_rows(quotes);
        return rows.size() == 2 && rows[1] == "EURUSD\t+1.2350 [alarm 1]\t1.2338\t1.2342";
    })) << (rows.size() > 1 ? rows[1] : std::string("no rows"));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].substr(rows[0].find('\t')), "\tLAST\tBID\tASK");

    // The statistics window counts the realtime records the quote handling took: the
    // bid and ask and the three trades.
    PostMessageW(main_window, WM_COMMAND, 108 /* Counters */, 0);
    HWND stat = nullptr;
    ASSERT_TRUE(wait_for([&] { return (stat = dorv.window(L"TFrmStat")) != nullptr && IsWindowVisible(stat); }));
    EXPECT_TRUE(wait_for([&] { return statistic(stat, "Realtime records received from Kavro:") == "5"; }))
        << statistic(stat, "Realtime records received from Kavro:");

    close_answering_yes(dorv, main_window);
}

RECT window_rect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

std::string rect_text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

bool overlap(const RECT& a, const RECT& b) {
    RECT common;
    return IntersectRect(&common, &a, &b) != FALSE;
}

// The quote window opens beside the main window and the alarms window beside it, none
// over another; the quote window comes back where the user left it.
TEST_F(DorvQuotes, TheQuoteAndAlarmWindowsOpenBesideTheMainWindowAndTheQuoteWindowWhereItWasLeft) {
    const POINT moved_to{150, 130};
    // The main window where the user keeps it, at the screen's top left, leaving room.
    set_user_value(L"Software\\Kavro\\Dorv 3.0\\TDorvWnd", L"Placement", L"0,0,372,381,1");
    {
        ProgramRun dorv(L"", root);
        ASSERT_TRUE(dorv.started());
        HWND main_window = dorv.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        HWND quotes = open_quote_window(dorv, main_window);
        ASSERT_NE(quotes, nullptr);
        HWND alarms = choose_from_menu(dorv, quotes, 'a', L"TFrmAlarms");
        ASSERT_NE(alarms, nullptr);
        const RECT main_rect = window_rect(main_window), quotes_rect = window_rect(quotes),
                   alarms_rect = window_rect(alarms);
        const std::string where = "main " + rect_text(main_rect) + ", quotes " + rect_text(quotes_rect) +
                                  ", alarms " + rect_text(alarms_rect);
        EXPECT_FALSE(overlap(main_rect, quotes_rect)) << where;
        EXPECT_FALSE(overlap(quotes_rect, alarms_rect)) << where;
        EXPECT_FALSE(overlap(main_rect, alarms_rect)) << where;
        RECT screen{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0);
        for (const RECT& r : {quotes_rect, alarms_rect}) {
            EXPECT_GE(r.left, screen.left);
            EXPECT_GE(r.top, screen.top);
            EXPECT_LE(r.right, screen.right);
            EXPECT_LE(r.bottom, screen.bottom);
        }
        // The user moves the quote window and closes it.
        SetWindowPos(quotes, nullptr, moved_to.x, moved_to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        PostMessageW(quotes, WM_CLOSE, 0, 0);
        ASSERT_TRUE(wait_for([&] { return !IsWindowVisible(quotes); }));
        close_answering_yes(dorv, main_window);
    }
    ProgramRun dorv(L"", root);
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    HWND quotes = open_quote_window(dorv, main_window);
    ASSERT_NE(quotes, nullptr);
    const RECT r = window_rect(quotes);
    EXPECT_EQ(r.left, moved_to.x);
    EXPECT_EQ(r.top, moved_to.y);
    close_answering_yes(dorv, main_window);
}

// What a user does: connected, the window open, three instruments chosen in "Select
// items" while the server plays its demo quotes; each row then shows its prices.
// Ctrl and a key pressed in a window of the program, as the keyboard gives them: Ctrl is
// held in the input state this thread shares with the window's while the key goes to the
// window's queue, until done() (the key's effect; false when it did not come).
bool press_ctrl_key(HWND window, WORD key, const std::function<bool()>& done) {
    const DWORD theirs = GetWindowThreadProcessId(window, nullptr), mine = GetCurrentThreadId();
    if (!AttachThreadInput(mine, theirs, TRUE)) return false;
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] |= 0x80;
    keys[VK_LCONTROL] |= 0x80;
    SetKeyboardState(keys);
    PostMessageW(window, WM_KEYDOWN, key, 1);
    PostMessageW(window, WM_KEYUP, key, 0xC0000001);
    const bool seen = wait_for(done);
    keys[VK_CONTROL] &= 0x7F;
    keys[VK_LCONTROL] &= 0x7F;
    SetKeyboardState(keys);
    AttachThreadInput(mine, theirs, FALSE);
    return seen;
}

HWND shown(const ProgramRun& dorv, const wchar_t* window_class) {
    HWND w = top_window_of(dorv.id(), window_class);
    return w && IsWindowVisible(w) ? w : nullptr;
}

TEST_F(DorvQuotes, EachWindowsShortcutsActInThatWindow) {
    ProgramRun dorv(L"", root);
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    HWND quotes = open_quote_window(dorv, main_window);
    ASSERT_NE(quotes, nullptr);
    HWND grid = nullptr;
    for (HWND child : children(quotes))
        if (class_of(child) == "TQuoteGrid") grid = child;
    ASSERT_NE(grid, nullptr);

    // Ctrl+O in the quote window's grid is its "&Organize", not the main window's Options.
    ASSERT_TRUE(press_ctrl_key(grid, 'O', [&] { return shown(dorv, L"TDualListDialog") || shown(dorv, L"TFrmItemsList"); }));
    EXPECT_EQ(shown(dorv, L"TFrmItemsList"), nullptr);
    HWND organize = shown(dorv, L"TDualListDialog");
    ASSERT_NE(organize, nullptr);
    press(organize, "Cancel");
    ASSERT_TRUE(wait_for([&] { return !shown(dorv, L"TDualListDialog"); }));

    // Ctrl+S there starts nothing: Start's login dialog, which would come before the next
    // key is taken, has not come once Ctrl+O's dialog is there.
    ASSERT_TRUE(press_ctrl_key(grid, 'S', [] { return true; }));
    ASSERT_TRUE(press_ctrl_key(grid, 'O', [&] { return shown(dorv, L"TDualListDialog") != nullptr; }));
    EXPECT_EQ(shown(dorv, L"TFrmILogin"), nullptr);
    press(shown(dorv, L"TDualListDialog"), "Cancel");
    ASSERT_TRUE(wait_for([&] { return !shown(dorv, L"TDualListDialog"); }));
    // In the main window Ctrl+O is Options.
    ASSERT_TRUE(press_ctrl_key(main_window, 'O', [&] { return shown(dorv, L"TFrmItemsList") != nullptr; }));
    press(shown(dorv, L"TFrmItemsList"), "Cancel");
    ASSERT_TRUE(wait_for([&] { return !shown(dorv, L"TFrmItemsList"); }));
    close_answering_yes(dorv, main_window);
}

TEST_F(DorvQuotes, MinimisingToTheTrayTakesTheQuoteWindowAlongAndADoubleClickBringsBothBack) {
    ProgramRun dorv(L"", root);
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    HWND quotes = open_quote_window(dorv, main_window);
    ASSERT_NE(quotes, nullptr);
    PostMessageW(main_window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(wait_for([&] { return !IsWindowVisible(main_window) && !IsWindowVisible(quotes); }));
    // The tray icon's double click (its callback message).
    PostMessageW(main_window, WM_APP + 0x51, 0, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(wait_for([&] { return IsWindowVisible(main_window) && IsWindowVisible(quotes); }));
    close_answering_yes(dorv, main_window);
}

TEST_F(DorvQuotes, AfterTheLoginTheStateShowsWorkUnderWayWhileTheTablesLoad) {
    // The server takes the table requests and answers none: the program stays between its
    // login and its pass.
    server.clear_rules();
    zyrtest::Rule silent;
    silent.ignore = true;
    server.set_rule(ZYR_GETITEMS, silent);
    model.install(server);
    ProgramRun dorv(L"/u:dtrader /s:127.0.0.1:" + std::to_wstring(server.port()), root);
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    HWND state = nullptr;
    for (HWND child : children(main_window))
        if (class_of(child) == "DorvStateDisplay") state = child;
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(text_of(state), "Gif2");
    ASSERT_TRUE(start_pass_logging_in(dorv, main_window));
    EXPECT_TRUE(wait_for([&] { return text_of(state) == "Gif1 animated"; }, kProgramWaitMs))
        << text_of(state) << "\n" << log_text(main_window);
    close_answering_yes(dorv, main_window);
}

TEST_F(DorvQuotes, ItemsChosenWhileConnectedShowTheirQuotes) {
    RegDeleteTreeW(HKEY_CURRENT_USER, (kDorvKey + L"\\Quotes").c_str());
    set_user_value(kDorvKey + L"\\Kavro\\Items\\2", L"ID", L"3");
    set_user_value(kDorvKey + L"\\Kavro\\Items\\2", L"Name", L"USDJPY");
    set_user_value(kDorvKey + L"\\Kavro\\Items\\2", L"FullName", L"USDJPY");
    ProgramRun dorv(L"/u:dtrader /s:127.0.0.1:" + std::to_wstring(server.port()), root);
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    ASSERT_TRUE(start_pass_logging_in(dorv, main_window));
    ASSERT_TRUE(wait_for([&] { return log_text(main_window).find("Stop download.") != std::string::npos; }, kProgramWaitMs))
        << log_text(main_window);
    player->play_demo(200, 7);

    HWND quotes = open_quote_window(dorv, main_window);
    ASSERT_NE(quotes, nullptr);
    HWND dialog = choose_from_menu(dorv, quotes, 'o', L"TDualListDialog");
    ASSERT_NE(dialog, nullptr);
    std::vector<HWND> lists;
    for (HWND child : children(dialog))
        if (class_of(child) == "ListBox") lists.push_back(child);
    ASSERT_EQ(lists.size(), 2u);
    ASSERT_EQ(SendMessageW(lists[0], LB_GETCOUNT, 0, 0), 3);
    for (int k = 0; k < 3; ++k) {
        SendMessageW(lists[0], LB_SETCURSEL, 0, 0);
        press(dialog, ">");
    }
    EXPECT_EQ(SendMessageW(lists[1], LB_GETCOUNT, 0, 0), 3);
    press(dialog, "OK");

    // Every row gets a last price, a bid and an ask.
    const auto filled = [](const std::string& row) {
        std::vector<std::string> cells;
        std::size_t from = 0;
        for (std::size_t at; (at = row.find('\t', from)) != std::string::npos; from = at + 1)
            cells.push_back(row.substr(from, at - from));
        cells.push_back(row.substr(from));
        return cells.size() == 4 && !cells[1].empty() && !cells[2].empty() && !cells[3].empty();
    };
    std::vector<std::string> rows;
    EXPECT_TRUE(wait_for([&] {
        rows = grid_rows(quotes);
        return rows.size() == 4 && std::all_of(rows.begin() + 1, rows.end(), filled);
    }, 15000)) << [&] {
        std::string all;
        for (const std::string& r : rows) all += r + "\n";
        return all + log_text(main_window);
    }();

    close_answering_yes(dorv, main_window);
}

// 200 connections to the feed port that never send a handshake, more than the feed server
// takes: a charting program that comes after them takes the place of one of them, is
// answered and gets its quotes, not refused.
TEST_F(DorvQuotes, TwoHundredIdleConnectionsDoNotKeepAGoodClientFromItsQuotes) {
    ProgramRun dorv(L"/u:dtrader /s:127.0.0.1:" + std::to_wstring(server.port()), root);
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    {
        FeedClient first(feed_port);  // the feed server opens at the first activation
        ASSERT_TRUE(first.connected()) << log_text(main_window);
    }
    std::vector<int> idle;
    for (int k = 0; k < 200; ++k)
        if (const int s = net_connect("127.0.0.1", feed_port); s != -1) idle.push_back(s);
    EXPECT_EQ(idle.size(), 200u);

    FeedClient feed(feed_port);
    ASSERT_TRUE(feed.connected());
    feed.start("EURUSD");

    ASSERT_TRUE(start_pass_logging_in(dorv, main_window));
    ASSERT_TRUE(wait_for([&] { return log_text(main_window).find("Stop download.") != std::string::npos; }, kProgramWaitMs))
        << log_text(main_window);
    std::vector<zyrtest::QuoteStep> steps;
    std::string error;
    ASSERT_TRUE(zyrtest::parse_quote_script("EURUSD LAST=1.2340\n", &steps, &error)) << error;
    player->play(steps);
    ASSERT_TRUE(player->wait_done(kProgramWaitMs));
    const Bytes quote = feed.packet();
    ASSERT_EQ(quote.size(), 175u);
    EXPECT_EQ(u32(quote, 47 + 8), 12340u);

    for (const int s : idle) net_close(s);
    ASSERT_TRUE(close_answering_yes(dorv, main_window));
}

}  // namespace
