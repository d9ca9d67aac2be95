// News through Dorv.exe: the test server's News table lands in news.dbf beside the
// program, the news window shows the newest item, a click on its strip fetches the body,
// a group made in the filter dialog narrows the titles to one main key, and the archive
// is compacted when the program closes.
#include <winsock2.h>
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "fw/ascii_case.h"
#include "fw/datetime.h"
#include "fw/dbase.h"
#include "program_driver.h"
#include "shell/pass_wiring.h"
#include "shell/news_archive.h"
#include "zyr/crypto.h"
#include "zyr/net.h"
#include "zyrtest/market.h"
#include "zyrtest/news.h"
#include "zyrtest/table_model.h"
#include "zyrtest/test_server.h"

namespace {

using namespace program_driver;

const std::wstring kDorvKey = L"SOFTWARE\\Kavro\\Dorv4";
constexpr WPARAM kItmNews = 105;
constexpr WPARAM kNewsAdd = 102;
constexpr UINT kNewsGroups = 101;
const wchar_t* const kNewsWindowKey = L"Software\\Kavro\\Dorv 3.0\\TFrmNews";

// A port nobody listens on now.
std::uint16_t free_port() {
    const int s = net_listen("127.0.0.1", 0, 1);
    const int port = net_local_port(s);
    net_close(s);
    return std::uint16_t(port);
}

HWND child_of_class(HWND parent, const char* window_class, const std::string& text = "") {
    for (HWND child : children(parent))
        if (class_of(child) == window_class && (text.empty() || text_of(child) == text)) return child;
    return nullptr;
}

class DorvNews : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(net_startup(), 0);
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root = std::wstring(temp) + L"dorv-news-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount64()) + L"\\";
        folder = root + L"ms\\";
        for (const std::wstring& f : {root, folder}) ASSERT_TRUE(CreateDirectoryW(f.c_str(), nullptr)) << narrow(f);
        // The program runs from a folder of its own: the archive is made beside it.
        program = root + L"Dorv.exe";
        ASSERT_TRUE(CopyFileW(program_path().c_str(), program.c_str(), FALSE));
        outputs::FolderItem row;
        row.Name = row.Symbol = "EURUSD";
        row.PeriodStr = "H1";
        row.Period = 3600;
        row.LoadDate = fw::EncodeDate(2005, 3, 4) + fw::EncodeTime(10, 0, 0);
        row.Active = true;
        ASSERT_TRUE(shell::WriteFolderItems(narrow(folder), {row}));

        RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Kavro\\Dorv 3.0\\TDorvWnd");
        RegDeleteTreeW(HKEY_CURRENT_USER, kNewsWindowKey);
        set_user_value(kDorvKey, L"FeedPort", std::to_wstring(free_port()));
        set_user_value(kDorvKey, L"Period", L"30");
        set_user_value(kDorvKey, L"KeepConnection", L"1");
        set_user_value(kDorvKey, L"EnableNews", L"1");
        set_user_value(kDorvKey, L"MSPath", folder);
        set_user_value(kDorvKey + L"\\Sources\\0", L"Active", L"True");
        set_user_value(kDorvKey + L"\\Sources\\0", L"Directory", folder);
        set_user_value(kDorvKey + L"\\Sources\\0", L"Source", L"Kavro");
        set_user_value(kDorvKey + L"\\Kavro\\Items\\0", L"ID", L"1");
        set_user_value(kDorvKey + L"\\Kavro\\Items\\0", L"Name", L"EURUSD");
        set_user_value(kDorvKey + L"\\Kavro\\Items\\0", L"FullName", L"EURUSD");

        auto market = std::make_shared<zyrtest::Market>();
        market->add_item({"1", "EURUSD", "Euro", 0.0001, true, {60}});
        market->add_bar("EURUSD", 1440, {zyrtest::market_time(2005, 3, 3), 1.2301, 1.2390, 1.2290, 1.2330, 250});
        zyrtest::add_market_tables(model, market, zyrtest::market_time(2005, 3, 4, 11));
        // Stamped this morning: inside the filter dialog's default bounds (this year).
        const std::int64_t now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        const std::int64_t morning = now / 86400 * 86400;
        items = {{7, morning + 60, "EUR", "Euro rates rise", "Body of the euro item"},
                 {8, morning + 120, "USD", "Dollar falls", "Body of the dollar item"},
                 {9, morning + 180, "GBP", "Pound steady", "Body of the pound item"}};
        zyrtest::add_news_table(model, items);
        zyrtest::Options o;
        std::string error;
        random_seed();
        o.key = zyrtest::generate_key(1024, &error);
        o.users["dtrader"] = "s3cret";
        ASSERT_EQ(server.start(o, &error), 0) << error;
        model.install(server);
    }
    void TearDown() override {
        server.stop();
        RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Kavro\\Dorv 3.0\\TDorvWnd");
        RegDeleteTreeW(HKEY_CURRENT_USER, kNewsWindowKey);
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(root), ignored);
    }

    // The archive's rows as another dBase program reads them (shared, beside Dorv.exe).
    std::vector<shell::news::NewsRow> archived() {
        try {
            auto table = fw::dbase::Table::Open(narrow(root) + "news.dbf", fw::dbase::OpenMode::Shared);
            std::vector<shell::news::NewsRow> rows;
            for (std::uint32_t n = 1; n <= table->RecordCount(); ++n) {
                const fw::dbase::Record r = table->Read(n);
                if (r.deleted) continue;
                shell::news::NewsRow row;
                row.id = std::stoll(r.values[0]);
                row.main_key = r.values[2];
                row.head = r.values[3];
                row.body = r.values[4];
                rows.push_back(row);
            }
            return rows;
        } catch (const std::exception&) {
            return {};
        }
    }
    std::string bodies() {
        std::string out;
        for (const auto& row : archived()) out += std::to_string(row.id) + "=[" + row.body + "] ";
        return out;
    }
    std::string body_of(std::int64_t id) {
        for (const auto& row : archived())
            if (row.id == id) return row.body;
        return "(none)";
    }

    std::wstring root, folder, program;
    std::vector<zyrtest::NewsItem> items;
    zyrtest::TableModel model;
    zyrtest::TestServer server;
};

TEST_F(DorvNews, NewsAreArchivedShownFetchedAndFilteredByAGroup) {
    ProgramRun dorv(L"/u:dtrader /s:127.0.0.1:" + std::to_wstring(server.port()), root, program);
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    ASSERT_TRUE(start_pass_logging_in(dorv, main_window));
    ASSERT_TRUE(wait_for([&] { return archived().size() == 3; }, kProgramWaitMs)) << log_text(main_window);
    const auto rows = archived();
    EXPECT_EQ(rows[0].head, "Euro rates rise");
    EXPECT_EQ(rows[2].main_key, "GBP");
    for (const auto& row : rows) EXPECT_EQ(row.body, "");

    // "&News": the window stands on the row that was current when the items came (the
    // first: new rows do not move it), with the strip to fetch its body.
    PostMessageW(main_window, WM_COMMAND, kItmNews, 0);
    HWND news = nullptr;
    ASSERT_TRUE(wait_for([&] { return (news = dorv.window(L"TFrmNews")) != nullptr && IsWindowVisible(news); }));
    EXPECT_EQ(text_of(news), "News");
    HWND strip = nullptr;
    ASSERT_TRUE(wait_for([&] {
        return (strip = child_of_class(news, "Button", "Click here if you want to download message body")) != nullptr;
    }));
    SendMessageW(strip, BM_CLICK, 0, 0);
    ASSERT_TRUE(wait_for([&] { return body_of(7) == "Body of the euro item"; })) << bodies() << log_text(main_window);
    EXPECT_EQ(body_of(8), "");
    HWND body = nullptr;
    for (HWND child : children(news))
        if (fw::AsciiLowerCase(class_of(child)).find("richedit") != std::string::npos) body = child;
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(wait_for([&] { return text_of(body) == "Body of the euro item"; })) << text_of(body);

    // Group > Add with "Keys list:" USD: the new group shows the dollar item only.
    PostMessageW(news, WM_COMMAND, kNewsAdd, 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(wait_for([&] { return (dialog = dorv.window(L"TFrmFilter")) != nullptr && IsWindowVisible(dialog); }));
    EXPECT_EQ(text_of(dialog), "Group description");
    std::vector<HWND> combos;
    for (HWND child : children(dialog))
        if (class_of(child) == "ComboBox") combos.push_back(child);
    ASSERT_GE(combos.size(), 2u);
    SendMessageW(combos[0], CB_SETCURSEL, 1, 0);  // "Keys list:"
    SetWindowTextW(combos[1], L"USD");
    press(dialog, "Add");
    press(dialog, "OK");
    ASSERT_TRUE(wait_for([&] { return !IsWindowVisible(dialog); }));
    // The group is stored with the dialog's filter text; the new name is being edited.
    ASSERT_TRUE(wait_for([&] { return !read_user_value(kDorvKey + L"\\Groups\\0", L"Filter").empty(); }));
    EXPECT_EQ(narrow(read_user_value(kDorvKey + L"\\Groups\\0", L"Name")), "Keys list: USD");
    EXPECT_EQ(narrow(read_user_value(kDorvKey + L"\\Groups\\0", L"Filter")).rfind("-*;+USD;>", 0), 0u);
    HWND tree = child_of_class(news, "SysTreeView32");
    ASSERT_NE(tree, nullptr);
    SendMessageW(tree, TVM_ENDEDITLABELNOW, TRUE, 0);
    strip = nullptr;
    ASSERT_TRUE(wait_for([&] {
        return (strip = child_of_class(news, "Button", "Click here if you want to download message body")) != nullptr &&
               IsWindowVisible(strip);
    }));
    SendMessageW(strip, BM_CLICK, 0, 0);
    ASSERT_TRUE(wait_for([&] { return body_of(8) == "Body of the dollar item"; })) << bodies();
    EXPECT_EQ(body_of(9), "");

    // Closing compacts: this morning's items stay (two days are kept), the file is packed.
    ASSERT_TRUE(close_answering_yes(dorv, main_window));
    EXPECT_EQ(archived().size(), 3u);
    EXPECT_EQ(body_of(8), "Body of the dollar item");
}

// The news window's settings are written when the program ends and read at its next start.
TEST_F(DorvNews, TheGroupsToolWindowsStateAndTheBodysFontComeBackAtTheNextStart) {
    set_user_value(kNewsWindowKey, L"EdtBody.Font", L"DejaVu Sans Mono,12,B,0");
    // The groups tree of the news window, opened from the main window, or reopened by Dorv
    // itself when it was open at the last close; null when it did not open.
    const auto news_tree = [](ProgramRun& dorv, HWND* news, bool open) -> HWND {
        HWND main_window = dorv.shown_main_window();
        if (main_window == nullptr) return nullptr;
        if (open) PostMessageW(main_window, WM_COMMAND, kItmNews, 0);
        if (!wait_for([&] { return (*news = dorv.window(L"TFrmNews")) != nullptr && IsWindowVisible(*news); }))
            return nullptr;
        return child_of_class(*news, "SysTreeView32");
    };
    const auto end = [](ProgramRun& dorv) { close_answering_yes(dorv, dorv.main_window()); };
    {
        ProgramRun dorv(L"", root, program);
        ASSERT_TRUE(dorv.started());
        HWND news = nullptr;
        HWND tree = news_tree(dorv, &news, true);
        ASSERT_NE(tree, nullptr);
        EXPECT_TRUE(IsWindowVisible(tree));
        // "Tool&bars" > "&Groups" (its mark is not readable from another process under Wine).
        SendMessageW(news, WM_COMMAND, kNewsGroups, 0);
        EXPECT_FALSE(IsWindowVisible(tree));
        end(dorv);
    }
    EXPECT_EQ(stored_number(kNewsWindowKey, L"ToolWindowTree.Visible"), 0u);
    EXPECT_EQ(stored_number(kNewsWindowKey, L"ItmGroups.Checked"), 0u);
    EXPECT_EQ(stored_number(kNewsWindowKey, L"ToolWindowTree.Width"), 150u);
    EXPECT_EQ(narrow(read_user_value(kNewsWindowKey, L"EdtBody.Font")), "DejaVu Sans Mono,12,B,0");

    ProgramRun dorv(L"", root, program);
    ASSERT_TRUE(dorv.started());
    HWND news = nullptr;
    // The news window was open when Dorv closed: its menu command now would close it again.
    HWND tree = news_tree(dorv, &news, false);
    ASSERT_NE(tree, nullptr);
    EXPECT_FALSE(IsWindowVisible(tree));
    end(dorv);
}

}  // namespace
