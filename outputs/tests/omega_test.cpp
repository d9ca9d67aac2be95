#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fw/registry.h"
#include "fw/testing/box_recorder.h"
#include "fw/testing/sqlite_odbc.h"
#include "outputs/omega.h"

namespace {

using namespace outputs;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes record() { return Bytes(SymbolFilterRecord().begin(), SymbolFilterRecord().end()); }

Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(SymbolFilter, TheRecordGoesInOnce) {
    fw::testing::ScratchFolder folder("symfilt");
    const fs::path path = folder.path() / "symfilt.dat";
    const Bytes header = {0x10, 0x00, 0x00, 0x00, 0x05, 0x00};
    Bytes raised = header;
    raised[4] = 0x06;
    Bytes wrapped = header;
    wrapped[4] = 0xFF;
    Bytes wrapped_after = header;
    wrapped_after[4] = 0x00;
    Bytes other(40, 0xAB);
    Bytes other_after = other;
    other_after[4] = 0xAC;
    struct Case {
        const char* name;
        Bytes before, after;
    } cases[] = {
        {"empty: no count to raise", {}, record()},
        {"too short for a count", {1, 2, 3, 4}, joined({1, 2, 3, 4}, record())},
        {"with a header", header, joined(raised, record())},
        {"the count wraps", wrapped, joined(wrapped_after, record())},
        {"other records", other, joined(other_after, record())},
    };
    for (const Case& c : cases) {
        put_bytes(path, c.before);
        EXPECT_EQ(AddExchangeToSymbolFilter(path.string()), SymbolFilterResult::Added) << c.name;
        EXPECT_EQ(file_bytes(path), c.after) << c.name;
        EXPECT_EQ(AddExchangeToSymbolFilter(path.string()), SymbolFilterResult::AlreadyThere) << c.name;
        EXPECT_EQ(file_bytes(path), c.after) << c.name;
    }
    // Found at any offset, up to the last 20 bytes.
    put_bytes(path, joined({7, 7, 7}, joined(record(), {9})));
    EXPECT_EQ(AddExchangeToSymbolFilter(path.string()), SymbolFilterResult::AlreadyThere);
    EXPECT_EQ(AddExchangeToSymbolFilter((folder.path() / "missing.dat").string()), SymbolFilterResult::NoFile);
    EXPECT_FALSE(fs::exists(folder.path() / "missing.dat"));
}

// The OmegaUniverse tables with the fields the set-up writes.
const char* kExchangeTable =
    "CREATE TABLE Exchange (ApplyDelay BIT, Delay INTEGER, DstOffRule INTEGER, DstOffRuleType INTEGER, DstOnRule "
    "INTEGER, DstOnRuleType INTEGER, Description TEXT, PriceScale INTEGER, PointValue TEXT, MinMove TEXT, DailyLimit "
    "INTEGER, TimeOffset INTEGER, HolidayList INTEGER, Session1 INTEGER, DayMap1 INTEGER, Session2 INTEGER, Session3 "
    "INTEGER, Session4 INTEGER, DayMap2 INTEGER, DayMap3 INTEGER, DayMap4 INTEGER, DaylightSavings BIT, Abbr TEXT, "
    "CollectAfter INTEGER, CollectFor INTEGER, ID INTEGER)";
const char* kForexTable =
    "CREATE TABLE Forex (UserEdited BIT, Vendor1 INTEGER, Symbol TEXT, Description TEXT, DataVendor INTEGER, "
    "PriceScale INTEGER, Exchange TEXT, SymNum INTEGER, PointValue TEXT, MinMove TEXT, DailyLimit INTEGER, "
    "UseExchDefault BIT, VolumeMultiplier INTEGER, PriceMultiplier INTEGER, Session1 INTEGER, DayMap1 INTEGER, "
    "Session2 INTEGER, Session3 INTEGER, Session4 INTEGER, DayMap2 INTEGER, DayMap3 INTEGER, DayMap4 INTEGER, "
    "CollectAfter INTEGER, CollectFor INTEGER)";

class OmegaSetup : public ::testing::Test {
protected:
    void SetUp() override {
        fw::set_registry(&registry_);
        host_.log = [this](const std::string& line) { log_.push_back(line); };
        // The program joins folders with backslashes; the host's SQLite takes them as slashes.
        host_.open_database = [this](const fw::DatabaseFile& file) {
            ++opened_;
            std::string path = file.path;
            std::replace(path.begin(), path.end(), '\\', '/');
            EXPECT_EQ(file.user, "Admin");
            return fw::testing::OpenSqlite(path);
        };
        host_.symbols = [this] { return symbols_; };
        fs::create_directories(folder_.path() / "universe");
        fs::create_directories(folder_.path() / "server");
        put_bytes(filter_, {});
        set("Software\\Omega Research\\OmegaUniverse\\Main", "Path", (folder_.path() / "universe").string());
        set("Software\\Omega Research\\Server\\Main", "ServerDir", (folder_.path() / "server").string());
    }
    void TearDown() override { fw::set_registry(nullptr); }

    void set(const char* key, const char* name, const std::string& value) {
        registry_.Open(fw::RegistryRoot::CurrentUser, key, true)->WriteString(name, value);
    }
    std::optional<std::string> check_omega() {
        auto key = registry_.Open(fw::RegistryRoot::CurrentUser, "\\SOFTWARE\\Kavro\\Dorv4", false);
        return key ? key->ReadString("CheckOmega") : std::nullopt;
    }
    void create_universe(std::initializer_list<const char*> tables) { fw::testing::CreateSqliteDatabase(universe_, tables); }
    int count(const char* table) {
        auto s = fw::testing::OpenSqlite(universe_)->Run(std::string("SELECT COUNT(*) FROM ") + table);
        s->Fetch();
        return s->Integer(1).value_or(-1);
    }

    fw::MemoryRegistry registry_;
    fw::testing::ScratchFolder folder_{"omega"};
    std::string universe_ = (folder_.path() / "universe" / "universe.mdb").string();
    fs::path filter_ = folder_.path() / "server" / "symfilt.dat";
    OmegaSetupHost host_;
    std::optional<std::vector<std::string>> symbols_ = std::vector<std::string>{"EURUSD", "O'Hara \"Q\"", "EURUSD"};
    std::vector<std::string> log_;
    int opened_ = 0;
};

TEST_F(OmegaSetup, WritesTheExchangeTheSymbolsAndTheFilterOnce) {
    create_universe({kExchangeTable, kForexTable});
    SetOmegaOptions(false, host_);
    EXPECT_EQ(log_, (std::vector<std::string>{"Registering KAVRO exchange...", "Checking symbols..."}));
    EXPECT_EQ(check_omega(), "0");
    EXPECT_EQ(file_bytes(filter_), record());

    auto db = fw::testing::OpenSqlite(universe_);
    auto exchange = db->Run(
        "SELECT ApplyDelay, Delay, DstOffRule, DstOffRuleType, DstOnRule, DstOnRuleType, Description, PriceScale, "
        "PointValue, MinMove, DailyLimit, TimeOffset, HolidayList, Session1, DayMap1, Session2 + Session3 + Session4 + "
        "DayMap2 + DayMap3 + DayMap4, DaylightSavings, Abbr, CollectAfter + CollectFor, ID FROM Exchange");
    ASSERT_TRUE(exchange->Fetch());
    const std::vector<std::int32_t> numbers_before_text = {0, 10, 167837951, 3, 50397439, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(exchange->Integer(i + 1), numbers_before_text[std::size_t(i)]) << i;
    EXPECT_EQ(exchange->Text(7), "Kavro Trade");
    EXPECT_EQ(exchange->Integer(8), 111);
    EXPECT_EQ(exchange->Text(9), "1");
    EXPECT_EQ(exchange->Text(10), "1");
    EXPECT_EQ(exchange->Integer(11), 0);
    EXPECT_EQ(exchange->Integer(12), 60);
    EXPECT_EQ(exchange->Integer(13), -1);
    EXPECT_EQ(exchange->Integer(14), 94306304);
    EXPECT_EQ(exchange->Integer(15), 62);
    EXPECT_EQ(exchange->Integer(16), 0);
    EXPECT_EQ(exchange->Integer(17), 1);
    EXPECT_EQ(exchange->Text(18), "KAVRO");
    EXPECT_EQ(exchange->Integer(19), 0);
    EXPECT_EQ(exchange->Integer(20), 222);
    EXPECT_FALSE(exchange->Fetch());

    auto forex = db->Run(
        "SELECT Symbol, Description, UserEdited, Vendor1, Exchange, UseExchDefault, VolumeMultiplier, PriceMultiplier, "
        "Session1, DayMap1, PointValue FROM Forex ORDER BY rowid");
    for (const char* symbol : {"EURUSD", "O'Hara \"Q\""}) {
        ASSERT_TRUE(forex->Fetch());
        EXPECT_EQ(forex->Text(1), symbol);
        EXPECT_EQ(forex->Text(2), symbol);
        EXPECT_EQ(forex->Integer(3), 1);
        EXPECT_EQ(forex->Integer(4), -1);
        EXPECT_EQ(forex->Text(5), "KAVRO");
        EXPECT_EQ(forex->Integer(6), 1);
        EXPECT_EQ(forex->Integer(7), 5);
        EXPECT_EQ(forex->Integer(8), 5);
        EXPECT_EQ(forex->Integer(9), 94306304);
        EXPECT_EQ(forex->Integer(10), 62);
        EXPECT_EQ(forex->Text(11), "1");
    }
    EXPECT_FALSE(forex->Fetch());
    forex.reset();
    exchange.reset();
    db.reset();

    // Done: the first show leaves it; the options' button runs it again and adds nothing.
    SetOmegaOptions(false, host_);
    EXPECT_EQ(opened_, 1);
    SetOmegaOptions(true, host_);
    EXPECT_EQ(count("Exchange"), 1);
    EXPECT_EQ(count("Forex"), 2);
    EXPECT_EQ(file_bytes(filter_), record());
}

TEST_F(OmegaSetup, AFailedExchangeStepIsTriedAgain) {
    create_universe({kForexTable});  // no exchange table
    put_bytes(filter_, {1, 2, 3, 4, 5, 6});
    SetOmegaOptions(false, host_);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].rfind("Error accessing exchanges list: ", 0), 0u) << log_[0];
    EXPECT_EQ(check_omega(), std::nullopt);
    EXPECT_EQ(file_bytes(filter_), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(count("Forex"), 0);

    // A database that is missing altogether: the same.
    fs::remove(universe_);
    log_.clear();
    SetOmegaOptions(false, host_);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0].rfind("Error accessing exchanges list: ", 0), 0u) << log_[0];
    EXPECT_EQ(check_omega(), std::nullopt);

    // Once the database has its tables, the next start does the set-up.
    create_universe({kExchangeTable, kForexTable});
    SetOmegaOptions(false, host_);
    EXPECT_EQ(check_omega(), "0");
    EXPECT_EQ(count("Exchange"), 1);
}

TEST_F(OmegaSetup, TheOtherStepsFailingOrMissing) {
    // Omega not installed: nothing at all.
    registry_.DeleteKey(fw::RegistryRoot::CurrentUser, "Software\\Omega Research\\OmegaUniverse\\Main");
    SetOmegaOptions(true, host_);
    EXPECT_EQ(opened_, 0);
    EXPECT_EQ(check_omega(), std::nullopt);
    set("Software\\Omega Research\\OmegaUniverse\\Main", "Path", (folder_.path() / "universe").string());

    // No symbols table: logged, the filter file still gets its record; no options table:
    // no symbols step at all.
    create_universe({kExchangeTable});
    SetOmegaOptions(false, host_);
    ASSERT_EQ(log_.size(), 3u);
    EXPECT_EQ(log_[2].rfind("Error registering symbols: ", 0), 0u) << log_[2];
    EXPECT_EQ(file_bytes(filter_), record());
    EXPECT_EQ(check_omega(), "0");

    log_.clear();
    symbols_.reset();
    fs::remove(filter_);  // GlobalServer's filter missing: silent
    SetOmegaOptions(true, host_);
    EXPECT_EQ(log_, std::vector<std::string>{});
    EXPECT_EQ(check_omega(), "0");
}

struct FakeMachine final : MachineResources {
    std::optional<std::uint64_t> disk;
    std::uint64_t memory = 0;
    std::optional<std::uint64_t> FreeDiskBytes() override { return disk; }
    std::uint64_t TotalPhysicalMemory() override { return memory; }
};

TEST(OmegaResources, WarnAboutDiskAndRefuseWithoutMemory) {
    const std::string disk_text =
        "Free disk space on your hard drive is low. It may cause some problems in working with Omega ProSuite. To "
        "export Omega data you need at least 10Mb of free space.";
    const std::string memory_text =
        "At least 64Mb of physical memory required to export Omega data. Export to Omega will be disabled.";
    struct Case {
        std::optional<std::uint64_t> disk;
        std::uint64_t memory;
        bool result;
        std::vector<std::string> boxes;
    } cases[] = {
        {10000000, 64000000, true, {}},
        {9999999, 64000000, true, {disk_text}},
        {std::nullopt, 1ull << 34, true, {disk_text}},
        {10000000, 63999999, false, {memory_text}},
        {0, 0, false, {disk_text, memory_text}},
    };
    for (const Case& c : cases) {
        fw::testing::BoxRecorder boxes;
        FakeMachine machine;
        machine.disk = c.disk;
        machine.memory = c.memory;
        int disabled = 0;
        EXPECT_EQ(CheckOmegaResources(machine, [&] { ++disabled; }), c.result) << c.memory;
        EXPECT_EQ(boxes.texts, c.boxes);
        EXPECT_EQ(disabled, c.result ? 0 : 1);
    }
}

TEST(ConverterCommand, LineForEachMode) {
    struct Case {
        const char* folder;
        bool import, automatic;
        const char* line;
    } cases[] = {
        {"C:\\Omz\\", true, true, "vantor.exe \"/o:C:\\Omz\" /m /g /x /s:+ /a:+ /i:+ /d:+"},
        {"C:\\Omz", false, true, "vantor.exe \"/o:C:\\Omz\" /m /g /x /s:+ /a:+ /i:- /d:-"},
        {"C:\\Omz", false, false, "vantor.exe \"/o:C:\\Omz\" /m /x /s:+ /a:+ /i:- /d:-"},
        {"C:\\Omz", true, false, "vantor.exe \"/o:C:\\Omz\" /m /x /s:+ /a:+ /i:+ /d:+"},
        {"", false, true, "vantor.exe \"/o:\" /m /g /x /s:+ /a:+ /i:- /d:-"},
        // Two trailing backslashes keep one, which must not escape the closing quote.
        {"C:\\Omz\\\\", false, true, "vantor.exe \"/o:C:\\Omz\\\\\" /m /g /x /s:+ /a:+ /i:- /d:-"},
        {"D:\\Omega Data\\Out", false, false, "vantor.exe \"/o:D:\\Omega Data\\Out\" /m /x /s:+ /a:+ /i:- /d:-"},
    };
    for (const Case& c : cases) EXPECT_EQ(ConverterCommandLine(c.folder, c.import, c.automatic), c.line) << c.folder;
    EXPECT_EQ(QuoteArgument("a\\\"b"), "\"a\\\\\\\"b\"");
    EXPECT_EQ(QuoteArgument("plain"), "plain");
}

struct FakeConverterHost final : ConverterHost {
    bool resources = true, running = false;
    std::vector<std::string> started;
    bool CheckOmegaResources() override { return resources; }
    bool ConverterRunning() override { return running; }
    void StartProgram(const std::string& line) override { started.push_back(line); }
};

TEST(ConverterLaunch, TheButtonRepeatsTheLastMode) {
    FakeConverterHost host;
    ConverterLauncher launcher(host);
    const ConverterOptions options{"C:\\Omz", false};
    const std::string automatic = ConverterCommandLine("C:\\Omz", false, true);
    const std::string manual = ConverterCommandLine("C:\\Omz", false, false);
    launcher.RepeatLast(options);
    EXPECT_EQ(host.started, std::vector<std::string>{automatic});

    host.running = true;  // a converter runs: the automatic export waits, the manual one starts
    launcher.Automatic(options);
    launcher.Manual(options);
    EXPECT_EQ(host.started, (std::vector<std::string>{automatic, manual}));
    EXPECT_EQ(launcher.LastMode(), ConverterLauncher::Mode::Manual);
    launcher.RepeatLast(options);
    EXPECT_EQ(host.started.back(), manual);

    host.resources = false;  // refused: nothing starts and the button keeps its mode
    host.running = false;
    launcher.Automatic(options);
    EXPECT_EQ(host.started.size(), 3u);
    EXPECT_EQ(launcher.LastMode(), ConverterLauncher::Mode::Manual);
}

}  // namespace
