// Dorv.exe's pass against a server that misbehaves, and Dorv.exe killed in the middle of a
// pass: the MetaStock folder afterwards holds only good bars, each once and in order, and
// a run after a kill leaves it as a clean run does.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "fw/datetime.h"
#include "outputs/metastock.h"
#include "pass_run_support.h"
#include "program_driver.h"
#include "shell/pass_wiring.h"
#include "zyr/crypto.h"
#include "zyr/packet.h"
#include "zyr/pktbuf.h"
#include "zyrtest/hostile.h"
#include "zyrtest/market.h"
#include "zyrtest/quotes.h"
#include "zyrtest/table_model.h"
#include "zyrtest/test_server.h"

namespace {

using namespace program_driver;
using pass_run_support::shared_key;
using pass_run_support::start_market_server;
using pass_run_support::read_back;
namespace fs = std::filesystem;

const std::wstring kDorvKey = L"SOFTWARE\\Kavro\\Dorv4";

fw::DateTime at(int year, int month, int day, int hour = 0) {
    return fw::EncodeDate(year, month, day) + fw::EncodeTime(hour, 0, 0);
}

double price_at(int hour) { return 1.1 + hour / 1000.0; }

// Hourly bars of 2003-07-15 from 05:00 to 10:00.
void add_hours(zyrtest::Market& market, const std::string& name) {
    market.add_item({name, name, name, 0.0001, true, {}});
    for (int h = 5; h < 11; ++h) {
        const double p = price_at(h);
        market.add_bar(name, 60, {zyrtest::market_time(2003, 7, 15, h), p, p + 0.001, p - 0.001, p + 0.0005, 100 + h});
    }
}

outputs::FolderItem row(const std::string& name, const char* period_text, int period, fw::DateTime load_date) {
    outputs::FolderItem item;
    item.Name = item.Symbol = name;
    item.PeriodStr = period_text;
    item.Period = period;
    item.LoadDate = load_date;
    item.Active = true;
    return item;
}

fw::DateTime listed_load_date(const std::wstring& folder, const std::string& name) {
    for (const outputs::FolderItem& item : shell::ReadFolderItems(narrow(folder)))
        if (item.Name == name) return item.LoadDate;
    return -1;
}

// The folder's files as another program reads them, by name; lock files and the lock
// layer's temporary files are a run's own and left out, and so is the change stamp of the
// MASTER and EMASTER headers (bytes 49 to 52: the tick count of the run's last change).
std::map<std::string, std::string> folder_files(const std::wstring& folder) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(folder))) {
        const std::string name = e.path().filename().string();
        if (name.rfind("~", 0) == 0 || (name.rfind("MS", 0) == 0 && name.size() > 4 &&
                                        name.substr(name.size() - 4) == ".TMP"))
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        files[name] = bytes.str();
        if ((name == "MASTER" || name == "EMASTER") && files[name].size() >= 53) files[name].replace(49, 4, 4, '\0');
    }
    return files;
}

// Where two files differ: "" when they do not, else the first offsets with both bytes.
std::string differences(const std::string& got, const std::string& want) {
    std::ostringstream out;
    if (got.size() != want.size()) out << "size " << got.size() << " for " << want.size() << "; ";
    int shown = 0;
    for (size_t i = 0; i < std::min(got.size(), want.size()) && shown < 12; ++i)
        if (got[i] != want[i]) {
            out << "at " << i << ": " << int(uint8_t(got[i])) << " for " << int(uint8_t(want[i])) << "; ";
            ++shown;
        }
    return out.str();
}

class PassFaults : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root = std::wstring(temp) + L"dorv-faults-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount64()) + L"\\";
        work = root + L"work\\";
        for (const std::wstring& f : {root, work}) ASSERT_TRUE(CreateDirectoryW(f.c_str(), nullptr)) << narrow(f);
        RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
        set_user_value(kDorvKey, L"KeepConnection", L"1");
        // A connection the hostile server ends is only logged ("Stay disconnected"), where the
        // connection-lost dialog would wait for the user; the schedule's next pass logs in
        // again.
        set_user_value(kDorvKey, L"OnDisconnect", L"2");
    }
    void TearDown() override {
        server.stop();
        RegDeleteTreeW(HKEY_CURRENT_USER, kDorvKey.c_str());
        std::error_code ignored;
        fs::remove_all(fs::path(root), ignored);
    }

    // A folder with its item list, the server source's one.
    std::wstring folder_with(const wchar_t* name, const std::vector<outputs::FolderItem>& items) {
        const std::wstring folder = root + name + L"\\";
        EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << narrow(folder);
        EXPECT_TRUE(shell::WriteFolderItems(narrow(folder), items));
        const std::wstring source = kDorvKey + L"\\Sources\\0";
        set_user_value(source, L"Active", L"True");
        set_user_value(source, L"Directory", folder);
        set_user_value(source, L"Source", L"Kavro");
        return folder;
    }

    void start_server(const std::shared_ptr<zyrtest::Market>& market, int keys_delay_ms = 0) {
        ASSERT_TRUE(start_market_server(server, model, market, zyrtest::market_time(2003, 7, 15, 12), keys_delay_ms));
    }

    // The hostile server of the items (each one's hourly bars of 2003-07-15 and its odd
    // block) and a folder of their rows from 05:00: the folder.
    std::wstring serve_hostile(const std::map<std::string, zyrtest::BadBlock>& bad,
                               zyrtest::BarValues values = zyrtest::BarValues::Texts) {
        auto market = std::make_shared<zyrtest::Market>();
        std::vector<outputs::FolderItem> items;
        for (const auto& [item, kind] : bad) {
            add_hours(*market, item);
            items.push_back(row(item, "H1", 3600, at(2003, 7, 15, 5)));
        }
        const std::wstring folder = folder_with(L"ms", items);
        EXPECT_TRUE(start_market_server(server, model, market, zyrtest::market_time(2003, 7, 15, 12), 0, values));
        // Before the model's answers: the first rule of a kind answers.
        zyrtest::install_hostile_blocks(server, model, market, bad);
        model.install(server);
        return folder;
    }

    struct Absurd {
        const char* item;
        zyrtest::BadBlock bad;
        const char* why;  // the reason the log gives
    };
    // One pass of Dorv.exe over items whose second block holds a value that is no number a
    // record keeps: each block is refused whole and logged, the folder keeps the first
    // block's bars only, and the item's load date stays at their end, for the next pass to
    // ask again.
    void expect_absurd_blocks_refused(zyrtest::BarValues values, const std::vector<Absurd>& cases) {
        std::map<std::string, zyrtest::BadBlock> bad;
        for (const Absurd& c : cases) bad[c.item] = c.bad;
        const std::wstring folder = serve_hostile(bad, values);
        const std::string log = run_to_the_end(L"", kProgramWaitMs);
        for (const Absurd& c : cases) {
            SCOPED_TRACE(c.item);
            const std::string refused = "Item " + std::string(c.item) + ": block of 2 bars refused, nothing of it written: bar 2";
            const std::size_t line = log.find(refused);
            ASSERT_NE(line, std::string::npos) << log;
            EXPECT_NE(log.substr(line, log.find('\n', line) - line).find(std::string(c.why) + " is no number a MetaStock record holds"),
                      std::string::npos)
                << log;
            const std::vector<MSBar> bars = read_back(folder, c.item);
            ASSERT_EQ(bars.size(), 2u) << "the first block's bars only: " << log;
            for (size_t i = 0; i < bars.size(); ++i)
                EXPECT_EQ(int64_t(bars[i].time), zyrtest::market_time(2003, 7, 15, 6 + int(i))) << "bar " << i;
            EXPECT_NEAR(listed_load_date(folder, c.item), at(2003, 7, 15, 7), 1e-6);
        }
    }

    std::wstring arguments(const wchar_t* more = L"") const {
        return L"/u:dtrader /s:127.0.0.1:" + std::to_wstring(server.port()) + L" /b:2 /x" + more;
    }

    // Dorv.exe shown, its first pass started from File > Start (which logs in): its main
    // window, null when it did not come.
    HWND start_pass(const ProgramRun& dorv) {
        EXPECT_TRUE(dorv.started());
        HWND main_window = dorv.shown_main_window();
        EXPECT_NE(main_window, nullptr);
        if (!main_window || !start_pass_logging_in(dorv, main_window)) return nullptr;
        return main_window;
    }

    // Dorv.exe until the x switch closes it after a pass that reached the end of the
    // options: its log.
    std::string run_to_the_end(const wchar_t* more, DWORD ms) {
        ProgramRun dorv(arguments(more), work);
        HWND main_window = start_pass(dorv);
        if (!main_window) return {};
        HWND box = nullptr;
        const bool asked = wait_for([&] { return (box = dorv.box()) != nullptr; }, ms);
        const std::string log = log_text(main_window);
        EXPECT_TRUE(asked) << "no end of a pass: " << log;
        if (!asked) return log;
        EXPECT_EQ(box_text(box), "Are you sure you want to close ZYR Dorv?");
        press(box, "Yes");
        if (!answer_yes_until_ended(dorv)) ADD_FAILURE() << "its log: " << log_text(main_window);
        return log;
    }

    std::wstring root, work;
    zyrtest::TableModel model;
    zyrtest::TestServer server;
};

// Each kind of odd block once per item, from a server of tools/ (zyrtest/hostile.h); the
// schedule's period is 0 (the v switch), so the pass after a refused block asks again at
// once. Prices a record holds are stored as they come (a spread's negative close and zero
// low at the tick, as the bar writer rounds them), a block out of order is refused whole,
// and every item's later bars still come.
TEST_F(PassFaults, AHostileServersOddBlocksLeaveEveryBarOnce) {
    // The odd bar is the second of the second block: the fourth bar stored.
    struct Spoilt {
        double MSBar::*field;
        double value;
    };
    const struct {
        const char* item;
        zyrtest::BadBlock bad;
        const char* logged;  // a line of the log that names what happened ("" none)
        std::vector<Spoilt> spoilt;
    } cases[] = {
        // The options are walked by name: the blocks the bar writer takes or refuses come
        // first, then the two that end a pass (an unreadable packet, a block never answered).
        {"B1ZERO", zyrtest::BadBlock::ZeroPrice, "", {{&MSBar::open, 0}}},
        {"B2NEGATIVE", zyrtest::BadBlock::Negative, "", {{&MSBar::low, -(price_at(8) - 0.001)}}},
        {"B3SPREAD", zyrtest::BadBlock::NegativeClose, "", {{&MSBar::close, -0.0001}, {&MSBar::low, 0}}},
        {"B4HUGE", zyrtest::BadBlock::Huge, "", {{&MSBar::high, 16777215}}},
        // A bar back at 1970 behind a new one: the block is out of order.
        {"B5EPOCH", zyrtest::BadBlock::Epoch, "Item B5EPOCH: block of 2 bars refused, nothing of it written: bar 2", {}},
        {"B6BACKWARDS", zyrtest::BadBlock::Backwards,
         "Item B6BACKWARDS: block of 2 bars refused, nothing of it written: bar 2", {}},
        {"B7EARLY", zyrtest::BadBlock::BeforeStart, "", {}},
        {"B8GARBAGE", zyrtest::BadBlock::Garbage, "B8GARBAGE H1", {}},  // named as not fetched
        {"B9KEEPALIVE", zyrtest::BadBlock::Keepalive, "No answer to the request for B9KEEPALIVE H1 in 120 s", {}},
    };
    std::map<std::string, zyrtest::BadBlock> bad;
    for (const auto& c : cases) bad[c.item] = c.bad;
    set_user_value(kDorvKey, L"Period", L"0");
    const std::wstring folder = serve_hostile(bad);

    const std::string log = run_to_the_end(L" /v", 2 * kProgramWaitMs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        if (*c.logged) EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        else EXPECT_EQ(log.find("Item " + std::string(c.item) + ":"), std::string::npos) << log;
        const std::vector<MSBar> bars = read_back(folder, c.item);
        ASSERT_EQ(bars.size(), 6u) << "every bar once: " << log;
        for (size_t i = 0; i < bars.size(); ++i) {
            const double p = price_at(5 + int(i));
            MSBar want{int32_t(zyrtest::market_time(2003, 7, 15, 6 + int(i))), p, p + 0.001, p - 0.001, p + 0.0005, 0, 0};
            if (i == 3)
                for (const Spoilt& spoilt : c.spoilt) want.*spoilt.field = spoilt.value;
            EXPECT_EQ(int64_t(bars[i].time), int64_t(want.time)) << "bar " << i;
            for (double MSBar::*price : {&MSBar::open, &MSBar::high, &MSBar::low, &MSBar::close})
                EXPECT_FLOAT_EQ(float(bars[i].*price), float(want.*price)) << "bar " << i;
        }
        EXPECT_NEAR(listed_load_date(folder, c.item), at(2003, 7, 15, 11), 1e-6);
    }
}

// The market server's bars table sends its prices as texts: the endless, not-a-number and
// overflowing texts of other systems, and a number past what a record's float holds.
TEST_F(PassFaults, PriceTextsThatAreNoNumberNeverReachTheFolder) {
    expect_absurd_blocks_refused(zyrtest::BarValues::Texts, {{"T1ENDLESS", zyrtest::BadBlock::EndlessClose, "price inf"},
                                                             {"T2NAN", zyrtest::BadBlock::NanOpen, "price nan"},
                                                             {"T3IND", zyrtest::BadBlock::IndLow, "price -1.#IND"},
                                                             {"T4OVERFLOW", zyrtest::BadBlock::OverflowClose, "price 1e999"},
                                                             {"T5BEYOND", zyrtest::BadBlock::BeyondRange, "price 1e39"}});
}

// Another server's bars table sends doubles: an endless close, an endless volume (no bar
// without trades) and a high past a float's range, whose text would not fit its field.
TEST_F(PassFaults, DoublesThatARecordCannotKeepNeverReachTheFolder) {
    expect_absurd_blocks_refused(zyrtest::BarValues::Doubles, {{"D1ENDLESS", zyrtest::BadBlock::EndlessClose, "price INF"},
                                                               {"D2VOLUME", zyrtest::BadBlock::EndlessVolume, "volume INF"},
                                                               {"D3BEYOND", zyrtest::BadBlock::BeyondRange, "39"}});
}

// A server that answers the tables' keys seconds after their records, as one that answers
// its requests by kind may under load: the first pass waits for the keys its requests put,
// and every row gets its bars, where requests sent without them were answered for the keys
// the server held and the rows were left empty without a word.
TEST_F(PassFaults, KeysThatComeAfterTheTablesRecordsStillGiveEveryRowItsBars) {
    auto market = std::make_shared<zyrtest::Market>();
    std::vector<outputs::FolderItem> items;
    for (const char* name : {"EURUSD", "GBPUSD"}) {
        add_hours(*market, name);
        items.push_back(row(name, "H1", 3600, at(2003, 7, 15, 5)));
    }
    const std::wstring folder = folder_with(L"ms", items);
    ASSERT_NO_FATAL_FAILURE(start_server(market, 3000));
    model.install(server);

    const std::string log = run_to_the_end(L"", kProgramWaitMs);
    EXPECT_EQ(log.find("not asked"), std::string::npos) << log;
    for (const char* name : {"EURUSD", "GBPUSD"}) {
        SCOPED_TRACE(name);
        const std::vector<MSBar> bars = read_back(folder, name);
        ASSERT_EQ(bars.size(), 6u) << log;
        for (size_t i = 0; i < bars.size(); ++i)
            EXPECT_EQ(int64_t(bars[i].time), int64_t(zyrtest::market_time(2003, 7, 15, 6 + int(i)))) << "bar " << i;
        EXPECT_NEAR(listed_load_date(folder, name), at(2003, 7, 15, 11), 1e-6);
    }
}

// The file as another program holds it open (shared, as a reader does): an exclusive open
// of it fails with a sharing violation.
class HeldOpen {
public:
    explicit HeldOpen(const std::wstring& path)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr)) {}
    ~HeldOpen() {
        if (held()) CloseHandle(handle_);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

std::string file_bytes(const std::wstring& path) {
    std::ifstream in(fs::path(path), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A program holds MASTER open while Dorv.exe downloads into the folder, which has a new
// item this run: at the end Dorv.exe cannot write the masters, says so in its log and
// leaves the lock files, which keep the new security; the next run writes it into the
// masters with its bars.
TEST_F(PassFaults, AMasterHeldOpenAtTheCloseKeepsTheNewSecurityForTheNextRun) {
    auto market = std::make_shared<zyrtest::Market>();
    add_hours(*market, "EURUSD");
    add_hours(*market, "GBPUSD");
    const outputs::FolderItem eurusd = row("EURUSD", "H1", 3600, at(2003, 7, 15, 5));
    const std::wstring folder = folder_with(L"held", {eurusd});
    ASSERT_NO_FATAL_FAILURE(start_server(market));
    std::mutex mutex;
    std::unique_ptr<HeldOpen> master;  // taken at the first bar request of a run that arms it
    bool arm = false;
    zyrtest::Rule rule;
    rule.answer = [&](const ZYRPacket& request) {
        ZYRPacketBuffer* reader = zyr_pkt_reader(&request);
        const int16_t table = reader ? pktbuf_get_i16(reader) : 0;
        if (reader) pktbuf_free(reader);
        {
            // Once the pass has the folder open (its lock files are there), before the first
            // block is asked for: the table load of the login asks for the bar table too.
            std::lock_guard lock(mutex);
            if (arm && !master && table == zyrtest::kBarsTable && fs::exists(fs::path(folder + L"~MSFL.USR")))
                master = std::make_unique<HeldOpen>(folder + L"MASTER");
        }
        return model.answer(request);
    };
    server.set_rule(ZYR_GETITEMS, rule);
    model.install(server);

    const std::string first_log = run_to_the_end(L"", 120000);
    ASSERT_TRUE(fs::exists(fs::path(folder + L"MASTER"))) << first_log;
    const std::string master_before = file_bytes(folder + L"MASTER");
    ASSERT_TRUE(shell::WriteFolderItems(narrow(folder), {eurusd, row("GBPUSD", "H1", 3600, at(2003, 7, 15, 5))}));
    {
        std::lock_guard lock(mutex);
        arm = true;
    }
    const std::string held_log = run_to_the_end(L"", 120000);
    {
        std::lock_guard lock(mutex);
        ASSERT_TRUE(master && master->held()) << held_log;
    }
    EXPECT_NE(held_log.find("Can't leave MetaStock folder"), std::string::npos) << held_log;
    EXPECT_NE(held_log.find("Error writing master"), std::string::npos) << held_log;
    for (const wchar_t* name : {L"~MSFL.INX", L"~MSFL.LCK", L"~MSFL.SEC", L"~MSFL.USR"})
        EXPECT_TRUE(fs::exists(fs::path(folder + name))) << narrow(name);
    // The open wrote its stamp (bytes 49 to 52) into MASTER; the list stayed the old one.
    std::string master_held = file_bytes(folder + L"MASTER");
    if (master_held.size() >= 53) master_held.replace(49, 4, master_before.substr(49, 4));
    EXPECT_EQ(master_held, master_before);
    {
        std::lock_guard lock(mutex);
        arm = false;
        master.reset();
    }

    const std::string last_log = run_to_the_end(L"", 120000);
    EXPECT_EQ(last_log.find("Can't leave MetaStock folder"), std::string::npos) << last_log;
    EXPECT_FALSE(fs::exists(fs::path(folder + L"~MSFL.USR"))) << last_log;
    const std::string master_after = file_bytes(folder + L"MASTER");
    ASSERT_GE(master_after.size(), 53u);
    EXPECT_EQ(uint8_t(master_after[0]), 2) << "two securities in MASTER";
    EXPECT_EQ(read_back(folder, "GBPUSD").size(), 6u) << last_log;
    EXPECT_EQ(read_back(folder, "EURUSD").size(), 6u) << last_log;
}

// Where the server holds its answer while the test kills Dorv.exe.
enum class Moment { TableLoad, BetweenBlocks, BlockWrittenListNotSaved };

class DorvKilled : public PassFaults {
protected:
    // Requests of the table (with key 1 of the bars table, or any for another table).
    std::vector<ZYRPacket*> answer(const ZYRPacket& request) {
        ZYRPacketBuffer* reader = zyr_pkt_reader(&request);
        const int16_t table = reader ? pktbuf_get_i16(reader) : 0;
        if (reader) pktbuf_free(reader);
        std::unique_lock lock(mutex);
        if (armed) {
            int asked = 0;
            if (table == zyrtest::kItemsTable && moment == Moment::TableLoad) asked = 1;
            if (table == zyrtest::kBarsTable && moment != Moment::TableLoad && model.key_value(table, 1) == "EURUSD")
                asked = ++eurusd_asked;
            // The list as it stood before the first block: what a kill between the block's
            // write and the list's save leaves.
            if (asked == 1 && moment == Moment::BlockWrittenListNotSaved) {
                std::ifstream in(fs::path(current_folder + L"IMASTER"), std::ios::binary);
                std::stringstream bytes;
                bytes << in.rdbuf();
                list_before_block = bytes.str();
            }
            const int hold_at = moment == Moment::TableLoad ? 1 : moment == Moment::BetweenBlocks ? 3 : 2;
            if (asked == hold_at) {
                held = true;
                changed.notify_all();
                changed.wait(lock, [&] { return !armed; });
                return {};
            }
        }
        lock.unlock();
        return model.answer(request);
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false, held = false;
    Moment moment = Moment::TableLoad;
    int eurusd_asked = 0;
    std::wstring current_folder;
    std::string list_before_block;
};

// Killed at three moments of a pass and run again, a folder ends as a clean run leaves it:
// every MetaStock file and the item list byte for byte (the same bars, securities and load
// dates make the same bytes), and no item is skipped.
TEST_F(DorvKilled, ARunAfterAKillLeavesTheFolderOfACleanRun) {
    auto market = std::make_shared<zyrtest::Market>();
    add_hours(*market, "EURUSD");
    market->add_item({"GBPUSD", "GBPUSD", "Pound", 0.0001, true, {}});
    market->add_bar("GBPUSD", 1440, {zyrtest::market_time(2003, 7, 14), 1.6, 1.61, 1.59, 1.605, 900});
    market->add_bar("GBPUSD", 1440, {zyrtest::market_time(2003, 7, 15), 1.605, 1.62, 1.60, 1.615, 901});
    const std::vector<outputs::FolderItem> items = {row("EURUSD", "H1", 3600, at(2003, 7, 15, 5)),
                                                    row("GBPUSD", "D1", 86400, at(2003, 7, 11))};
    set_user_value(kDorvKey, L"Period", L"30");
    ASSERT_NO_FATAL_FAILURE(start_server(market));
    zyrtest::Rule rule;
    rule.answer = [this](const ZYRPacket& request) { return answer(request); };
    server.set_rule(ZYR_GETITEMS, rule);
    model.install(server);

    const std::wstring clean = folder_with(L"clean", items);
    const std::string clean_log = run_to_the_end(L"", kProgramWaitMs);
    const std::map<std::string, std::string> want = folder_files(clean);
    ASSERT_EQ(read_back(clean, "EURUSD").size(), 6u) << clean_log;
    ASSERT_EQ(read_back(clean, "GBPUSD").size(), 2u) << clean_log;

    const struct {
        const wchar_t* name;
        Moment moment;
    } moments[] = {{L"table-load", Moment::TableLoad},
                   {L"between-blocks", Moment::BetweenBlocks},
                   {L"written-not-listed", Moment::BlockWrittenListNotSaved}};
    for (const auto& m : moments) {
        SCOPED_TRACE(narrow(m.name));
        const std::wstring folder = folder_with(m.name, items);
        {
            std::lock_guard lock(mutex);
            armed = true;
            held = false;
            moment = m.moment;
            eurusd_asked = 0;
            current_folder = folder;
            list_before_block.clear();
        }
        {
            ProgramRun dorv(arguments(), work);
            ASSERT_NE(start_pass(dorv), nullptr);
            std::unique_lock lock(mutex);
            bool reached = changed.wait_for(lock, std::chrono::milliseconds(kProgramWaitMs), [&] { return held; });
            EXPECT_TRUE(reached) << "the pass never reached the moment";
            if (reached && m.moment != Moment::TableLoad) {
                // The pass asks for a block while it writes the one before: the moment comes
                // once that one is written and listed (its last bar ends an hour later).
                const fw::DateTime listed = at(2003, 7, 15, m.moment == Moment::BetweenBlocks ? 9 : 7);
                lock.unlock();
                reached = wait_for([&] {
                    for (const outputs::FolderItem& item : shell::ReadFolderItems(narrow(folder)))
                        if (item.Name == "EURUSD" && std::abs(item.LoadDate - listed) < 1.0 / 86400) return true;
                    return false;
                }, kProgramWaitMs);
                lock.lock();
                EXPECT_TRUE(reached) << "the block before the held one was not listed";
            }
            EXPECT_TRUE(dorv.kill());
            if (m.moment == Moment::BlockWrittenListNotSaved) {
                ASSERT_FALSE(list_before_block.empty());
                std::ofstream out(fs::path(folder + L"IMASTER"), std::ios::binary | std::ios::trunc);
                out << list_before_block;
            }
            armed = false;
            changed.notify_all();
            if (!reached) continue;
        }
        if (m.moment != Moment::TableLoad)
            EXPECT_GT(read_back(folder, "EURUSD").size(), 0u) << "a block was written before the kill";

        const std::string log = run_to_the_end(L"", kProgramWaitMs);
        EXPECT_EQ(log.find("Skipped"), std::string::npos) << log;
        EXPECT_EQ(log.find("Not fetched"), std::string::npos) << log;
        const std::map<std::string, std::string> got = folder_files(folder);
        std::vector<std::string> want_names, got_names;
        for (const auto& [name, bytes] : want) want_names.push_back(name);
        for (const auto& [name, bytes] : got) got_names.push_back(name);
        EXPECT_EQ(got_names, want_names);
        for (const auto& [name, bytes] : want)
            if (got.count(name)) EXPECT_EQ(differences(got.at(name), bytes), "") << name << " differs from the clean run's";
    }
}

}  // namespace
