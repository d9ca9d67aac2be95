// The programs of the installable folder on a Russian Windows (its ANSI code page 1251:
// the test runs with a Russian locale): Dorv.exe downloads an item whose name and full
// name the server sends in its code page into a MetaStock folder under a Cyrillic path,
// and Vantor.exe converts that folder into a Cyrillic output folder. The masters hold the
// names in the code page, the registry and the program's texts in full, and nothing is
// written anywhere else.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "fw/code_page.h"
#include "fw/datetime.h"
#include "outputs/metastock.h"
#include "pass_run_support.h"
#include "program_driver.h"
#include "shell/pass_wiring.h"
#include "vantor/omz.h"
#include "zyrtest/market.h"
#include "zyrtest/quotes.h"
#include "zyrtest/table_model.h"
#include "zyrtest/test_server.h"

namespace {

using namespace program_driver;
namespace fs = std::filesystem;

const std::wstring kDorvKey = L"SOFTWARE\\Kavro\\Dorv4";
const std::string kGazp = "\xD0\x93\xD0\x90\xD0\x97\xD0\x9F";  // ГАЗП
const std::string kGazprom = "\xD0\x93\xD0\xB0\xD0\xB7\xD0\xBF\xD1\x80\xD0\xBE\xD0\xBC";  // Газпром
const std::string kGazpIn1251 = "\xC3\xC0\xC7\xCF";
// Ten letters each: 20 bytes of UTF-8, 10 in the masters (14 with "-ASK"), the most a
// symbol of the folder holds.
const std::string kSurgut = "\xD0\xA1\xD0\xA3\xD0\xA0\xD0\x93\xD0\xA3\xD0\xA2\xD0\x9D\xD0\x95\xD0\xA4\xD0\xA2";  // СУРГУТНЕФТ
const std::string kLukoil = "\xD0\x9B\xD0\xA3\xD0\x9A\xD0\x9E\xD0\x99\xD0\x9B\xD0\x9D\xD0\x95\xD0\xA4\xD0\xA2";  // ЛУКОЙЛНЕФТ

std::string in_1251(const std::string& utf8) { return fw::Windows1251().FromUtf8(utf8); }

// The market as the server holds it: in its code page.
std::string market_text() {
    return fw::Windows1251().FromUtf8("item,EURUSD,0.0001,Euro\n"
                                      "item," + kGazp + ",0.01," + kGazprom + "\n"
                                      "EURUSD,1440,2003-07-10,1.1050,1.1060,1.1040,1.1055,105\n" +
                                      kGazp + ",1440,2003-07-10,20.10,20.50,19.90,20.30,1000\n" +
                                      kGazp + ",1440,2003-07-11,20.30,20.80,20.20,20.70,1100\n"
                                      "item," + kSurgut + ",0.01,Surgut\n"
                                      "item," + kLukoil + ",0.01,Lukoil\n" +
                                      kSurgut + ",1440,2003-07-10,30.10,30.50,29.90,30.30,500\n" +
                                      kSurgut + ",1440,2003-07-11,30.30,30.80,30.20,30.70,600\n" +
                                      kLukoil + ",60,2003-07-10 10:00,40.10,40.50,39.90,40.30,70\n" +
                                      kLukoil + ",60,2003-07-10 11:00,40.30,40.80,40.20,40.70,80\n");
}

// Yes of a question box, whatever the language of its caption ("Да" here).
void answer_yes(HWND box) { PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), LPARAM(GetDlgItem(box, IDYES))); }

std::wstring suite_program(const wchar_t* name) { return built_path("DORV_SUITE_DIR") + L"\\" + name; }

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::wstring> names_in(const fs::path& folder) {
    std::set<std::wstring> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().wstring());
    return names;
}

outputs::FolderItem daily_row(const std::string& name, const char* period_text = "D1", int32_t period = 86400) {
    outputs::FolderItem item;
    item.Name = name;
    item.Symbol = name;
    item.PeriodStr = period_text;
    item.Period = period;
    item.LoadDate = fw::EncodeDate(2003, 7, 1);
    item.Active = true;
    return item;
}

// With and without "Download BID and ASK".
class CyrillicFolders : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_EQ(GetACP(), 1251u) << "the test runs in a Russian locale (LANG=ru_RU.UTF-8; scripts/setup.sh makes it)";
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root = fs::path(temp) / (L"dorv-cyrillic-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                 std::to_wstring(GetTickCount64()));
        ms_folder = root / L"\u041A\u043E\u0442\u0438\u0440\u043E\u0432\u043A\u0438";  // Котировки
        out_folder = root / L"\u0410\u0440\u0445\u0438\u0432";                        // Архив
        work_folder = root / L"work";
        for (const fs::path& f : {root, ms_folder, work_folder}) ASSERT_TRUE(fs::create_directory(f));
        ASSERT_TRUE(shell::WriteFolderItems(narrow(ms_folder.wstring() + L"\\"), {daily_row("EURUSD"), daily_row(kGazp), daily_row(kSurgut),
                                                                             daily_row(kLukoil, "H1", 3600)}));

        RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
        set_server_folder(kDorvKey, ms_folder.wstring() + L"\\");
        set_user_value(kDorvKey, L"Period", L"30");
        set_user_value(kDorvKey, L"Ms", L"1");  // refresh notices to MetaStock
        set_user_value(kDorvKey, L"BidAskDownload", GetParam() ? L"1" : L"0");

        std::string error;
        market = std::make_shared<zyrtest::Market>();
        ASSERT_TRUE(market->read(market_text(), &error)) << error;
        zyrtest::add_market_tables(model, market, zyrtest::market_time(2003, 7, 15, 16));
        zyrtest::add_quote_tables(model, market);
        zyrtest::Options o;
        o.key = pass_run_support::shared_key();
        o.users["dtrader"] = "s3cret";
        ASSERT_EQ(server.start(o, &error), 0) << error;
        model.install(server);
    }

    void TearDown() override {
        server.stop();
        RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path root, ms_folder, out_folder, work_folder;
    std::shared_ptr<zyrtest::Market> market;
    zyrtest::TableModel model;
    zyrtest::TestServer server;
};

TEST_P(CyrillicFolders, DorvDownloadsAndVantorConvertsUnderCyrillicNames) {
    const bool bid_ask = GetParam();
    const std::vector<std::string> series = bid_ask ? std::vector<std::string>{"", "-ASK", "-BID"} : std::vector<std::string>{""};
    const fs::path notices = work_folder / L"notices.txt";
    fw::testing::win32::ProgramRun metastock(built_path("DORV_WIN_DRIVER"),
                                             L"fake-metastock \"" + notices.wstring() + L"\" --timeout 240000",
                                             work_folder.wstring());
    ASSERT_TRUE(metastock.started());
    ASSERT_TRUE(wait_for([] { return FindWindowW(L"MetaStockMainWnd", nullptr) != nullptr; }));
    std::string log;
    {
        ProgramRun dorv(L"/u:dtrader /p:s3cret /s:127.0.0.1:" + std::to_wstring(server.port()) + L" /g /x",
                        work_folder.wstring(), suite_program(L"Dorv.exe"));
        ASSERT_TRUE(dorv.started());
        HWND main_window = dorv.shown_main_window();
        ASSERT_NE(main_window, nullptr);
        HWND box = nullptr;
        ASSERT_TRUE(wait_for([&] { return (box = dorv.box()) != nullptr; }, kProgramWaitMs)) << log_text(main_window);
        log = log_text(main_window);
        EXPECT_EQ(log.find("cannot be read"), std::string::npos) << log;
        answer_yes(box);
        ASSERT_TRUE(wait_for([&] {
            if (HWND again = dorv.box()) answer_yes(again);
            return dorv.ended(0);
        }, kProgramWaitMs));
    }

    // The masters hold the symbol in the code page; read back, it is the name again.
    EXPECT_NE(file_bytes(ms_folder / L"MASTER").find(kGazpIn1251), std::string::npos);
    EXPECT_NE(file_bytes(ms_folder / L"EMASTER").find("D1_" + kGazpIn1251), std::string::npos);
    EXPECT_EQ(file_bytes(ms_folder / L"EMASTER").find(kGazp), std::string::npos) << "no UTF-8 in the masters";
    MSDirectory* dir = ms_open_directory(narrow(ms_folder.wstring()), 800, "test", "reader");
    ASSERT_NE(dir, nullptr) << ms_last_error();
    std::vector<MSBar> bars;
    for (MSSecurity& s : dir->securities)
        if (s.in_use && s.symbol == kGazp) {
            EXPECT_EQ(std::string(s.description), "D1_" + kGazp);
            ms_read_bars(dir, &s, bars);
        }
    ms_close_directory(dir);
    EXPECT_EQ(bars.size(), 2u) << log;
    // The long symbols are no item's refusal: every series of theirs has its security
    // (the masters hold the symbol in the code page) and the server's bars.
    EXPECT_EQ(log.find("refused"), std::string::npos) << log;
    dir = ms_open_directory(narrow(ms_folder.wstring()), 800, "test", "reader");
    ASSERT_NE(dir, nullptr) << ms_last_error();
    for (const std::string& symbol : {kSurgut, kLukoil})
        for (const std::string& tail : series) {
            SCOPED_TRACE(symbol + tail);
            EXPECT_NE(file_bytes(ms_folder / L"MASTER").find(in_1251(symbol + tail)), std::string::npos);
            MSSecurity* s = ms_find_security(dir, symbol + tail);
            ASSERT_NE(s, nullptr);
            std::vector<MSBar> read;
            EXPECT_EQ(ms_read_bars(dir, s, read), 2);
        }
    ms_close_directory(dir);

    // MetaStock was told of each block with the folder's path in its code page.
    {
        const std::string lines = file_bytes(notices);
        const std::string folder = in_1251(narrow(ms_folder.wstring()));
        EXPECT_NE(lines.find("notice 1 "), std::string::npos) << lines;
        std::size_t count = 0;
        for (std::size_t at = lines.find("notice "); at != std::string::npos; at = lines.find("notice ", at + 1)) {
            const std::size_t end = lines.find('\n', at);
            const std::string line = lines.substr(at, end - at);
            EXPECT_EQ(line.substr(line.find(' ', 7) + 1), folder);
            ++count;
        }
        EXPECT_GE(count, series.size()) << lines;
    }
    // The item list keeps the name; the server's items reach the registry whole.
    bool listed = false;
    for (const outputs::FolderItem& item : shell::ReadFolderItems(narrow(ms_folder.wstring() + L"\\")))
        listed = listed || (item.Name == kGazp && item.Symbol == kGazp);
    EXPECT_TRUE(listed);
    EXPECT_NE(file_bytes(ms_folder / L"IMASTER").find("Name;" + kGazpIn1251), std::string::npos);
    bool registered = false;
    for (int i = 0; i < 10; ++i) {
        const std::wstring key = kDorvKey + L"\\Kavro\\Items\\" + std::to_wstring(i);
        if (read_user_value(key, L"Name") != widen(kGazp)) continue;
        EXPECT_EQ(read_user_value(key, L"FullName"), widen(kGazprom));
        registered = true;
    }
    EXPECT_TRUE(registered);

    {
        fw::testing::win32::ProgramRun vantor(suite_program(L"Vantor.exe"),
                                              L"\"/m:" + ms_folder.wstring() + L"\" \"/o:" + out_folder.wstring() +
                                                  L"\" /f:20030701 /t:20030731 /g /x /a:+ /s:- /i:-",
                                              work_folder.wstring());
        ASSERT_TRUE(vantor.started());
        ASSERT_TRUE(vantor.ended(120000));
    }
    const fs::path archive = out_folder / L"d0307.omz";
    ASSERT_TRUE(fs::is_regular_file(archive)) << narrow(out_folder.wstring());
    const fs::path unpacked = work_folder / L"unpacked";
    fs::create_directory(unpacked);
    vantor::TOMZCompressor omz;
    ASSERT_TRUE(omz.OMZUnzip(archive, unpacked));
    const std::string daily = file_bytes(unpacked / L"d0307.DLY");
    EXPECT_NE(daily.find(kGazpIn1251), std::string::npos);
    // Daily names hold 12 characters of the symbol: СУРГУТНЕФТ-A and -B of the ask and bid
    // series, apart from the plain one.
    EXPECT_NE(daily.find(in_1251(kSurgut)), std::string::npos);
    if (bid_ask)
        for (const char* cut : {"-A", "-B"})
            EXPECT_NE(daily.find(in_1251(kSurgut + cut)), std::string::npos) << cut;
    // The intraday files hold the same 12 characters: the whole plain symbol, and the ask
    // and bid series' ones as the daily file has them.
    const fs::path intraday = out_folder / L"2003_07" / L"i030710.omz";
    ASSERT_TRUE(fs::is_regular_file(intraday));
    const fs::path unpacked_intraday = work_folder / L"intraday";
    fs::create_directory(unpacked_intraday);
    ASSERT_TRUE(omz.OMZUnzip(intraday, unpacked_intraday));
    const std::string ticks = file_bytes(unpacked_intraday / L"i030710.DAT");
    for (const std::string& tail : series) {
        std::string stored = in_1251(kLukoil + tail).substr(0, 12);
        if (stored.size() < 12) stored += '\0';
        EXPECT_NE(ticks.find(stored), std::string::npos) << tail;
    }

    // Nothing went to a folder of a mangled name.
    EXPECT_EQ(names_in(root), (std::set<std::wstring>{ms_folder.filename().wstring(), out_folder.filename().wstring(),
                                                      work_folder.filename().wstring()}));
}

INSTANTIATE_TEST_SUITE_P(BidAndAsk, CyrillicFolders, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "WithBidAndAsk" : "Plain"; });

}  // namespace
