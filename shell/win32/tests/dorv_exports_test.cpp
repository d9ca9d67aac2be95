// Dorv.exe with all three exports ticked, installed beside Vantor.exe as the suite ships:
// a pass against the test server writes its bars to MetaStock, to Ensign's files and to the
// TradingSolutions port database; the first show has set up Omega's universe database,
// GlobalServer's symbol filter and TradingSolutions' exchange; after the pass a stand-in
// TradingSolutions window gets its two clicks and, with an Omega feed client connected,
// Vantor.exe converts the pass's folder. The databases are SQLite files reached through
// ODBC under the driver name Dorv asks for unless told otherwise, the Access driver Windows
// gives 32-bit programs: the test's driver list names the host's SQLite driver so (its
// ODBCSYSINI, from ctest).
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "fw/datetime.h"
#include "feed_client.h"
#include "fw/testing/sqlite_odbc.h"
#include "outputs/ensign.h"
#include "outputs/omega.h"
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
namespace fs = std::filesystem;

const std::wstring kDorvKey = L"SOFTWARE\\Kavro\\Dorv4";
const wchar_t* const kOtherKeys[] = {L"Software\\Omega Research", L"Software\\NeuroDimension",
                                     L"Software\\Kavro\\Dorv 3.0\\Archive"};

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A program of the build named by an environment variable from ctest, as this program
// names it (Wine maps the root to Z:).
std::wstring built_program(const char* variable) {
    std::string path = std::getenv(variable) ? std::getenv(variable) : "";
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    return widen(path);
}

void copy_beside(const fs::path& file, const fs::path& folder) {
    fs::copy_file(file, folder / file.filename(), fs::copy_options::overwrite_existing);
}

// Days back from today: inside the three months the converter takes by default.
struct Day {
    int year = 0, month = 0, day = 0;
};
Day days_ago(int n) {
    Day d;
    fw::DecodeDate(fw::Date() - n, d.year, d.month, d.day);
    return d;
}

std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// An Omega feed client: GlobalServer's handshake on the local feed port.
class OmegaFeedClient {
public:
    explicit OmegaFeedClient(std::uint16_t port) {
        wait_for([&] { return (socket_ = net_connect("127.0.0.1", port)) != -1; }, kProgramWaitMs);
        if (socket_ == -1) return;
        std::vector<std::uint8_t> hello(264, 0);
        std::memcpy(hello.data(), "DBCQSHdr", 8);
        hello[16] = 264 & 0xFF;
        hello[17] = 264 >> 8;
        std::memcpy(hello.data() + 20, "Omega Server", 12);
        std::vector<std::uint8_t> answer(264);
        answered_ = net_send(socket_, 0, hello.data(), int(hello.size())) == int(hello.size()) &&
                    net_recv_all(socket_, 20000, answer.data(), int(answer.size())) == int(answer.size());
    }
    ~OmegaFeedClient() {
        if (socket_ != -1) net_close(socket_);
    }
    bool answered() const { return answered_; }

private:
    int socket_ = -1;
    bool answered_ = false;
};

class DorvExports : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root = fs::path(temp) / ("dorv-exports-" + std::to_string(GetCurrentProcessId()));
        for (const char* sub : {"program", "work", "ms", "ensign\\tick", "universe", "gs", "ts", "omz"})
            fs::create_directories(root / sub);
        // The suite's programs in one folder, as installed.
        copy_beside(program_path(), root / "program");
        const fs::path vantor = built_program("VANTOR_EXE");
        copy_beside(vantor, root / "program");
        copy_beside(vantor.parent_path() / "IMPLODE.DLL", root / "program");

        // EURUSD hourly bars two days ago; the item's list has it loaded up to 10:00.
        pass_day = days_ago(2);
        const std::string date = std::to_string(pass_day.year) + "-" + two(pass_day.month) + "-" + two(pass_day.day);
        std::string market_text = "item,EURUSD,0.0001,Euro\n";
        for (int h = 5; h <= 14; ++h)
            market_text += "EURUSD,60," + date + " " + two(h) + ":00,1.10" + two(h) + ",1.1100,1.1000,1.10" +
                           two(h + 1) + "," + std::to_string(100 + h) + "\n";
        outputs::FolderItem item;
        item.Name = item.Symbol = "EURUSD";
        item.PeriodStr = "H1";
        item.Period = 3600;
        item.LoadDate = fw::EncodeDate(pass_day.year, pass_day.month, pass_day.day) + fw::EncodeTime(10, 0, 0);
        ASSERT_TRUE(shell::WriteFolderItems((root / "ms").string() + "\\", {item}));

        { std::ofstream(root / "ensign" / "future.qot", std::ios::binary); }
        std::ofstream(root / "gs" / "symfilt.dat", std::ios::binary).write("\x10\0\0\0\x05\0", 6);
        fw::testing::CreateSqliteDatabase(
            (root / "universe" / "universe.mdb").string(),
            {"CREATE TABLE Exchange (ApplyDelay BIT, Delay INTEGER, DstOffRule INTEGER, DstOffRuleType INTEGER, "
             "DstOnRule INTEGER, DstOnRuleType INTEGER, Description TEXT, PriceScale INTEGER, PointValue TEXT, "
             "MinMove TEXT, DailyLimit INTEGER, TimeOffset INTEGER, HolidayList INTEGER, Session1 INTEGER, DayMap1 "
             "INTEGER, Session2 INTEGER, Session3 INTEGER, Session4 INTEGER, DayMap2 INTEGER, DayMap3 INTEGER, DayMap4 "
             "INTEGER, DaylightSavings BIT, Abbr TEXT, CollectAfter INTEGER, CollectFor INTEGER, ID INTEGER)",
             "CREATE TABLE Forex (UserEdited BIT, Vendor1 INTEGER, Symbol TEXT, Description TEXT, DataVendor "
             "INTEGER, PriceScale INTEGER, Exchange TEXT, SymNum INTEGER, PointValue TEXT, MinMove TEXT, DailyLimit "
             "INTEGER, UseExchDefault BIT, VolumeMultiplier INTEGER, PriceMultiplier INTEGER, Session1 INTEGER, "
             "DayMap1 INTEGER, Session2 INTEGER, Session3 INTEGER, Session4 INTEGER, DayMap2 INTEGER, DayMap3 "
             "INTEGER, DayMap4 INTEGER, CollectAfter INTEGER, CollectFor INTEGER)"});
        // The series already holds a bar at 09:00 and a later one that the pass replaces.
        const std::string day_text = "'" + date + " ";
        fw::testing::CreateSqliteDatabase(
            (root / "ts" / "NDTSPort.mdb").string(),
            {"CREATE TABLE Data (Ticker TEXT, \"Data ID\" TEXT)", "INSERT INTO Data VALUES ('EURUSD', '7')",
             "CREATE TABLE \"Data Series:7\" (Date TIMESTAMP, Open DOUBLE, High DOUBLE, Low DOUBLE, Close DOUBLE, "
             "Volume DOUBLE)",
             "CREATE TABLE Exchanges (Name TEXT, \"Symbol Source Group ID\" INTEGER, \"Open Time\" TIMESTAMP, "
             "\"Close Time\" TIMESTAMP, Flags INTEGER, \"TZI Bias\" INTEGER, \"TZI Standard Bias\" INTEGER, \"TZI "
             "Daylight Bias\" INTEGER, \"TZI Standard Month\" INTEGER, \"TZI Standard DayOfWeek\" INTEGER, \"TZI "
             "Standard Day\" INTEGER, \"TZI Standard Hour\" INTEGER, \"TZI Standard Minute\" INTEGER, \"TZI Daylight "
             "Month\" INTEGER, \"TZI Daylight DayOfWeek\" INTEGER, \"TZI Daylight Day\" INTEGER, \"TZI Daylight "
             "Hour\" INTEGER, \"TZI Daylight Minute\" INTEGER, \"Time Zone Name\" TEXT)"});
        {
            auto db = fw::testing::OpenSqlite((root / "ts" / "NDTSPort.mdb").string());
            const fw::DateTime day = fw::EncodeDate(pass_day.year, pass_day.month, pass_day.day);
            auto insert = db->Prepare("INSERT INTO \"Data Series:7\" VALUES (?, 1, 1, 1, 1, 1)");
            for (int hour : {9, 13}) {
                insert->Bind(1, fw::DbTimestamp{day + fw::EncodeTime(hour, 0, 0)});
                insert->Execute();
            }
        }

        RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
        for (const wchar_t* key : kOtherKeys) RegDeleteTreeW(HKEY_CURRENT_USER, key);
        const auto w = [](const fs::path& p) { return p.wstring(); };
        set_user_value(kDorvKey, L"Period", L"30");
        set_user_value(kDorvKey, L"KeepConnection", L"0");
        set_user_value(kDorvKey, L"Ms", L"1");
        // A port of its own: another Dorv.exe on the machine may hold the usual one.
        feed_port = feed_client::free_port();
        set_user_value(kDorvKey, L"FeedPort", std::to_wstring(feed_port));
        set_user_value(kDorvKey, L"MSPath", w(root / "ms") + L"\\");
        set_user_value(kDorvKey, L"Ensign", L"1");
        set_user_value(kDorvKey, L"EnsignPath", w(root / "ensign"));
        set_user_value(kDorvKey, L"TradingSol", L"1");
        set_user_value(kDorvKey, L"EnableOmegaExport", L"1");
        set_user_value(kDorvKey, L"OMZPath", w(root / "omz") + L"\\");
        set_user_value(kDorvKey + L"\\Sources\\0", L"Active", L"True");
        set_user_value(kDorvKey + L"\\Sources\\0", L"Directory", w(root / "ms") + L"\\");
        set_user_value(kDorvKey + L"\\Sources\\0", L"Source", L"Kavro");
        // The server's items as the last login stored them.
        set_user_value(kDorvKey + L"\\Kavro\\Items\\0", L"ID", L"1");
        set_user_value(kDorvKey + L"\\Kavro\\Items\\0", L"Name", L"EURUSD");
        set_user_value(kDorvKey + L"\\Kavro\\Items\\0", L"TickSize", L"0.0001");
        set_user_value(L"Software\\Omega Research\\OmegaUniverse\\Main", L"Path", w(root / "universe"));
        set_user_value(L"Software\\Omega Research\\Server\\Main", L"ServerDir", w(root / "gs"));
        set_user_value(L"Software\\NeuroDimension\\TradingSolutions\\Settings", L"Work 2.1", w(root / "ts"));

        std::string error;
        random_seed();
        zyrtest::Options o;
        o.key = zyrtest::generate_key(1024, &error);
        o.users["dtrader"] = "s3cret";
        market = std::make_shared<zyrtest::Market>();
        ASSERT_TRUE(market->read(market_text, &error)) << error;
        zyrtest::add_market_tables(model, market, zyrtest::market_time(pass_day.year, pass_day.month, pass_day.day, 16));
        zyrtest::add_quote_tables(model, market);
        ASSERT_EQ(server.start(o, &error), 0) << error;
        model.install(server);
    }

    void TearDown() override {
        server.stop();
        RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
        for (const wchar_t* key : kOtherKeys) RegDeleteTreeW(HKEY_CURRENT_USER, key);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path root;
    std::uint16_t feed_port = 0;
    Day pass_day;
    std::shared_ptr<zyrtest::Market> market;
    zyrtest::TableModel model;
    zyrtest::TestServer server;
};

std::vector<std::string> lines_of(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(DorvExports, APassFeedsEveryExportAndStartsTheConverter) {
    const fs::path clicks = root / "work" / "clicks.log";
    ProgramRun trading_solutions(L"--log \"" + clicks.wstring() + L"\"", (root / "work").wstring(),
                                 built_program("FAKE_TRADINGSOLUTIONS_EXE"));
    ASSERT_TRUE(trading_solutions.started());
    ASSERT_TRUE(wait_for([] { return FindWindowW(L"FakeTsFrame", L"TradingSolutions - Workspace1") != nullptr; }));

    ProgramRun dorv(L"/u:dtrader /s:127.0.0.1:" + std::to_wstring(server.port()) + L" /b:2 /x",
                    (root / "work").wstring(), (root / "program" / "Dorv.exe").wstring());
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    // GlobalServer connects to the feed before the pass.
    OmegaFeedClient omega(feed_port);
    ASSERT_TRUE(omega.answered());
    ASSERT_TRUE(start_pass_logging_in(dorv, main_window));

    HWND box = nullptr;
    ASSERT_TRUE(wait_for([&] { return (box = dorv.box()) != nullptr; }, kProgramWaitMs)) << log_text(main_window);
    EXPECT_EQ(box_text(box), "Are you sure you want to close ZYR Dorv?");
    const std::string log = log_text(main_window);
    EXPECT_NE(log.find("Registering KAVRO exchange..."), std::string::npos) << log;
    EXPECT_EQ(log.find("export of"), std::string::npos) << log;  // no export failed

    // The converter was started after the pass and converts the folder, then closes.
    EXPECT_TRUE(wait_for([&] { return FindWindowW(L"TVantorWnd", nullptr) != nullptr; }, kProgramWaitMs));
    const fs::path archive = root / "omz" / (std::to_string(pass_day.year) + "_" + two(pass_day.month)) /
                             ("i" + two(pass_day.year % 100) + two(pass_day.month) + two(pass_day.day) + ".omz");
    EXPECT_TRUE(wait_for([&] { return FindWindowW(L"TVantorWnd", nullptr) == nullptr && fs::exists(archive); }, kProgramWaitMs))
        << "no archive " << archive.string();

    press(box, "Yes");
    ASSERT_TRUE(answer_yes_until_ended(dorv));

    // TradingSolutions was clicked twice in its tool bar.
    EXPECT_EQ(lines_of(clicks), (std::vector<std::string>{"WM_LBUTTONDOWN 1 191 13", "WM_LBUTTONUP 1 191 13",
                                                          "WM_LBUTTONDOWN 1 191 13", "WM_LBUTTONUP 1 191 13"}));

    // Ensign: the five new bars (ending an hour after they start, two hours later as Ensign
    // keeps them) and the trailing record; the symbol in both lists.
    const auto records = bytes_of(root / "ensign" / "tick" / "EURUSD.60");
    ASSERT_EQ(records.size(), 6u * outputs::kEnsignRecordSize);
    const std::int32_t ensign_date = (pass_day.year - 1900) * 10000 + pass_day.month * 100 + pass_day.day;
    for (int i = 0; i < 6; ++i) {
        const outputs::EnsignRecord r = outputs::DecodeEnsignRecord(records.data() + i * 28);
        EXPECT_EQ(r.date, ensign_date) << i;
        EXPECT_EQ(r.time, (13 + i) * 100) << i;  // from 10:00: an hour to its end, two more for Ensign
    }
    const auto entries = bytes_of(root / "ensign" / "future.qot");
    ASSERT_EQ(entries.size(), 96u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entries.data()) + 5), "EURUSD");
    EXPECT_EQ(bytes_of(root / "ensign" / "symbols.dat"), (std::vector<std::uint8_t>{'E', 'U', 'R', 'U', 'S', 'D', '\r', '\n'}));

    // TradingSolutions: the 09:00 row stays, 13:00 was replaced, the pass's bars from 11:00.
    auto ts = fw::testing::OpenSqlite((root / "ts" / "NDTSPort.mdb").string());
    auto rows = ts->Run("SELECT Date, Close FROM \"Data Series:7\" ORDER BY Date");
    std::vector<int> hours;
    std::vector<double> closes;
    while (rows->Fetch()) {
        hours.push_back(int(std::lround(fw::TimeOf(rows->Timestamp(1).value_or(0)) * 24)));
        closes.push_back(rows->Float(2).value_or(0));
    }
    EXPECT_EQ(hours, (std::vector<int>{9, 11, 12, 13, 14, 15}));
    ASSERT_EQ(closes.size(), 6u);
    EXPECT_EQ(closes[0], 1);
    EXPECT_NEAR(closes[1], 1.1011, 1e-9);
    auto exchange = ts->Run("SELECT COUNT(*), Flags, \"Time Zone Name\" FROM Exchanges");
    ASSERT_TRUE(exchange->Fetch());
    EXPECT_EQ(exchange->Integer(1), 1);
    EXPECT_EQ(exchange->Integer(2), 2130706433);
    EXPECT_EQ(exchange->Text(3), "W. Europe Standard Time");

    // Omega: the exchange and the symbol in the universe, the filter record in GlobalServer's file.
    auto universe = fw::testing::OpenSqlite((root / "universe" / "universe.mdb").string());
    auto omega_rows = universe->Run("SELECT (SELECT COUNT(*) FROM Exchange WHERE Abbr = 'KAVRO' AND ID = 222), "
                                    "(SELECT Symbol FROM Forex)");
    ASSERT_TRUE(omega_rows->Fetch());
    EXPECT_EQ(omega_rows->Integer(1), 1);
    EXPECT_EQ(omega_rows->Text(2), "EURUSD");
    std::vector<std::uint8_t> filter = {0x10, 0, 0, 0, 0x06, 0};
    filter.insert(filter.end(), outputs::SymbolFilterRecord().begin(), outputs::SymbolFilterRecord().end());
    EXPECT_EQ(bytes_of(root / "gs" / "symfilt.dat"), filter);
}

// "Send data to clients" switched on with the main window's button between two passes on
// one connection: the second pass sends MetaStock a refresh notice for the block it writes
// and makes TradingSolutions reload at its end, as the button now says; the first, with it
// off, did neither.
TEST_F(DorvExports, SendDataToClientsSwitchedOnInTheMainWindowReachesTheNextPass) {
    set_user_value(kDorvKey, L"Ms", L"0");
    set_user_value(kDorvKey, L"KeepConnection", L"1");
    set_user_value(kDorvKey, L"EnableOmegaExport", L"0");
    const fs::path notices = root / "work" / "notices.txt";
    ProgramRun metastock(L"fake-metastock \"" + notices.wstring() + L"\" --timeout 240000", (root / "work").wstring(),
                         built_path("WIN_DRIVER_EXE"));
    ASSERT_TRUE(metastock.started());
    ASSERT_TRUE(wait_for([] { return FindWindowW(L"MetaStockMainWnd", nullptr) != nullptr; }, 60000));
    const fs::path clicks = root / "work" / "clicks.log";
    ProgramRun trading_solutions(L"--log \"" + clicks.wstring() + L"\"", (root / "work").wstring(),
                                 built_program("FAKE_TRADINGSOLUTIONS_EXE"));
    ASSERT_TRUE(trading_solutions.started());
    ASSERT_TRUE(wait_for([] { return FindWindowW(L"FakeTsFrame", L"TradingSolutions - Workspace1") != nullptr; }, 60000));
    const auto notice_count = [&] {
        int n = 0;
        for (const std::string& line : lines_of(notices)) n += line.rfind("notice", 0) == 0;
        return n;
    };
    const auto passes_ended = [](HWND main_window) {
        const std::string log = log_text(main_window);
        int n = 0;
        for (size_t at = log.find("Stop download."); at != std::string::npos; at = log.find("Stop download.", at + 1)) ++n;
        return n;
    };

    ProgramRun dorv(L"/u:dtrader /s:127.0.0.1:" + std::to_wstring(server.port()) + L" /b:2",
                    (root / "work").wstring(), (root / "program" / "Dorv.exe").wstring());
    ASSERT_TRUE(dorv.started());
    HWND main_window = dorv.shown_main_window();
    ASSERT_NE(main_window, nullptr);
    ASSERT_TRUE(start_pass_logging_in(dorv, main_window));
    ASSERT_TRUE(wait_for([&] { return passes_ended(main_window) == 1; }, 120000)) << log_text(main_window);

    // Two more hours on the server; the button switched on; Start on the kept connection.
    for (int h = 15; h <= 16; ++h)
        market->add_bar("EURUSD", 60, {zyrtest::market_time(pass_day.year, pass_day.month, pass_day.day, h), 1.2, 1.21,
                                       1.19, 1.2, 100 + h});
    HWND send_button = send_to_clients_button(main_window);
    ASSERT_NE(send_button, nullptr);
    ASSERT_FALSE(tool_button_down(send_button));
    ASSERT_TRUE(click_tool_button(send_button));
    ASSERT_TRUE(tool_button_down(send_button));
    ASSERT_EQ(server.clients_logged_in(), 1);
    PostMessageW(main_window, WM_COMMAND, 101 /* Start */, 0);
    ASSERT_TRUE(wait_for([&] { return passes_ended(main_window) == 2; }, 120000)) << log_text(main_window);
    // One block of the two new bars; the two clicks of the reload.
    EXPECT_TRUE(wait_for([&] { return notice_count() == 1; }, 30000)) << notice_count();
    EXPECT_TRUE(wait_for([&] { return lines_of(clicks).size() == 4; }, 30000)) << lines_of(clicks).size();

    ASSERT_TRUE(close_answering_yes(dorv, main_window));
    // Nothing came from the first pass.
    EXPECT_EQ(notice_count(), 1);
    EXPECT_EQ(lines_of(clicks).size(), 4u);
}

}  // namespace
