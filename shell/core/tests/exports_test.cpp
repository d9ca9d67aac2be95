/*
 * Checks the export side of the shell against fakes: which symbols get registered for Ensign,
 * which converter command lines are started, and how database failures are reported. Tests write
 * option and registry values first, call a DorvExports method, then read back what the fakes
 * recorded or what landed in a scratch folder. The database opener handed to DorvExports throws on
 * each call, so the database tests exercise failure paths and compare the path, password and log
 * text. The last test reads the database settings directly from a scoped registry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fw/testing/box_recorder.h"
#include "fw/testing/sqlite_odbc.h"
#include "shell/data_modules.h"
#include "shell/exports.h"
#include "shell_test_support.h"

namespace {

using namespace shell;
namespace fs = std::filesystem;
using shell_test::ScopedRegistry;

struct RecordingLog final : ProgramLog {
    std::vector<std::string> lines;
    void Log(const std::string& line) override { lines.push_back(line); }
};

// Both figures start at 4294967296 bytes (1 shifted left by 32). Only memory is a field, so a test
// can lower it before the prerequisites are checked.
struct FakeMachine final : outputs::MachineResources {
    std::uint64_t memory = 1ull << 32;
    std::optional<std::uint64_t> FreeDiskBytes() override { return 1ull << 32; }
    std::uint64_t TotalPhysicalMemory() override { return memory; }
};

struct FakePlatform final : ExportsPlatform {
    FakeMachine machine;
    bool converter_running = false;
    std::vector<std::string> started;
    int refreshes = 0, hourglass = 0;
    outputs::MachineResources& Machine() override { return machine; }
    bool ConverterRunning() override { return converter_running; }
    void StartProgram(const std::string& line) override { started.push_back(line); }
    // The comma expression counts the call and then yields true, so a refresh succeeds each time.
    bool RefreshTradingSolutions() override { return ++refreshes, true; }
    // Only this exact file name yields 7000; another name gives the caller's fallback. A result of
    // 7000 therefore also proves that the ini path was built from the registered Ensign folder.
    int IniInteger(const std::string& file, const char*, const char*, int fallback) override {
        return file == "C:\\Ensign\\Inifile\\Ensign.ini" ? 7000 : fallback;
    }
    // Counts only the calls that show the hourglass; hiding it leaves the number unchanged.
    void SetHourglass(bool shown) override { hourglass += shown ? 1 : 0; }
};

// The symbol differs from the name (EURUSD gets EURUSD_S), so a test expecting plain names fails
// if the Symbol column is used instead.
void add_row(fw::DataSet& table, const std::string& name, bool active, bool expired) {
    table.Append();
    table.FieldByName("Name").SetAsString(name);
    table.FieldByName("Symbol").SetAsString(name + "_S");
    table.FieldByName("Active").SetAsBoolean(active);
    table.FieldByName("IsExpired").SetAsBoolean(expired);
    table.Post();
}

// Members are constructed in declaration order, so exports_ must stay last: it is built from the
// log, options, table and platform above it, and its opener appends to opened_. The tests change
// options and platform after construction and expect exports_ to see the change.
class Exports : public ::testing::Test {
protected:
    // Only EURUSD and USDJPY meet all conditions: active, not expired and present among the
    // registry items. GBPUSD and CHFJPY do have item keys, so only their flags keep them out,
    // while NOTSERVED has good flags but no item key.
    void SetUp() override {
        add_row(dm_.TblOptions, "EURUSD", true, false);
        add_row(dm_.TblOptions, "USDJPY", true, false);
        add_row(dm_.TblOptions, "GBPUSD", false, false);  // not active
        add_row(dm_.TblOptions, "CHFJPY", true, true);    // expired
        add_row(dm_.TblOptions, "NOTSERVED", true, false);
        const std::string items = std::string(kDorvKey) + "\\Kavro\\Items";
        // As the last login stored the server's items table: one sub-key per row.
        const char* rows[][3] = {{"11", "EURUSD", "0.0001"}, {"12", "USDJPY", "0.01"}, {"13", "GBPUSD", "0.0001"},
                                 {"14", "CHFJPY", "0.001"}};
        // The bound must match the number of rows above. Row 0 becomes the sub-key Items\0 with ID
        // 11, Name EURUSD and TickSize 0.0001.
        for (int i = 0; i < 4; ++i) {
            const std::string row = items + "\\" + std::to_string(i);
            registry_.Write(row, "ID", rows[i][0]);
            registry_.Write(row, "Name", rows[i][1]);
            registry_.Write(row, "TickSize", rows[i][2]);
        }
    }
    // Cuts each line at its carriage return; without one, find gives npos and substr keeps the
    // whole line. A missing symbols.dat gives an empty list, just as an empty file does.
    std::vector<std::string> registered() {
        std::ifstream in(folder_.path() / "symbols.dat");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line.substr(0, line.find('\r')));
        return out;
    }

    ScopedRegistry registry_;
    fw::testing::ScratchFolder folder_{"exports"};
    TDm dm_;
    Options options_;
    RecordingLog log_;
    FakePlatform platform_;
    std::vector<fw::DatabaseFile> opened_;
    DorvExports exports_{log_, options_, dm_.TblOptions, platform_,
                         [this](const fw::DatabaseFile& file) -> std::unique_ptr<fw::Database> {
                             // Recorded before the throw, so a test can still inspect the path and
                             // password of an open that failed.
                             opened_.push_back(file);
                             throw fw::DbError("no such database");
                         },
                         "secret"};
};

TEST_F(Exports, EnsignSymbolsOfTheActiveServedItems) {
    { std::ofstream(folder_.path() / "future.qot", std::ios::binary); }
    options_.Set(option::EnsignPath, folder_.path().string());
    exports_.RegisterEnsignSymbols();
    EXPECT_EQ(registered(), std::vector<std::string>{}) << "Ensign support is off";

    options_.Set(option::Ensign, true);
    // First and Next put the table on its second row, USDJPY, so the later check can tell whether
    // saving the settings moved the cursor.
    dm_.TblOptions.First();
    dm_.TblOptions.Next();
    exports_.SettingsSaved();
    EXPECT_EQ(registered(), (std::vector<std::string>{"EURUSD", "USDJPY"}));
    EXPECT_EQ(dm_.TblOptions.FieldByName("Name").AsString(), "USDJPY") << "the table's row is kept";
    std::ifstream in(folder_.path() / "future.qot", std::ios::binary);
    const std::vector<char> entries{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Two symbols at 96 bytes each make 192 bytes. This must be an ASSERT, because the indexing
    // below would run past the end of a shorter vector. Byte 64 of each entry follows the tick
    // size: 0.0001 gives 9 and 0.01 gives 4.
    ASSERT_EQ(entries.size(), 2u * 96);
    EXPECT_EQ(entries[64], 9);       // four decimals
    EXPECT_EQ(entries[96 + 64], 4);  // two
}

TEST_F(Exports, TheConverterStartsInTheModeAsked) {
    options_.Set(option::OMZPath, "C:\\Omz\\");
    options_.Set(option::EnableOmegaImport, true);
    exports_.RepeatOmegaExport();  // automatic at first
    exports_.OmegaExportCommand(false);
    exports_.RepeatOmegaExport();
    platform_.converter_running = true;
    exports_.RunOmegaExport();  // after a pass: not while one runs
    // The first command carries /g. After OmegaExportCommand(false) it is gone, and the next
    // repeat leaves it out too, so the last mode asked for is remembered. The trailing backslash
    // of the option's path is dropped in /o:, and the run made while the converter is busy adds no
    // fourth entry.
    EXPECT_EQ(platform_.started,
              (std::vector<std::string>{"vantor.exe \"/o:C:\\Omz\" /m /g /x /s:+ /a:+ /i:+ /d:+",
                                        "vantor.exe \"/o:C:\\Omz\" /m /x /s:+ /a:+ /i:+ /d:+",
                                        "vantor.exe \"/o:C:\\Omz\" /m /x /s:+ /a:+ /i:+ /d:+"}));
}

TEST_F(Exports, TooLittleMemoryUnticksTheAutomaticExport) {
    fw::testing::BoxRecorder boxes;
    options_.Set(option::EnableOmegaExport, true);
    // Far below the fake's default of 4294967296 bytes; the check answers with one message box and
    // clears the option.
    platform_.machine.memory = 32000000;
    exports_.CheckOmegaPrerequisites();
    EXPECT_FALSE(options_.Flag(option::EnableOmegaExport));
    ASSERT_EQ(boxes.texts.size(), 1u);
    exports_.RunOmegaExport();
    EXPECT_EQ(platform_.started, std::vector<std::string>{});
}

TEST_F(Exports, EnsignValuesGoIntoTheOptions) {
    registry_.Write("\\Ensign Software\\P", "Path", "C:\\Ensign");
    // Goes to the store directly because this value is an integer, while the other registry values
    // here are written as text.
    registry_.store.memory.Open(fw::RegistryRoot::CurrentUser, "\\SOFTWARE\\Equis\\Realtime Server 1.2", true)
        ->WriteInteger("OffsetVendorHours", 3);
    exports_.ObtainEnsignValues();
    EXPECT_EQ(options_.Text(option::EnsignPath), "C:\\Ensign");
    EXPECT_EQ(options_.Whole(option::DRTAdj), 3);
    EXPECT_EQ(options_.Whole(option::EnsnFileFize), 7000);
}

TEST_F(Exports, DatabaseFailuresAreLogLines) {
    registry_.Write("\\Software\\NeuroDimension\\TradingSolutions\\Settings", "Work 2.1", "C:\\TS");
    exports_.EnsureTradingSolutionsExchange();
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0].path, "C:\\TS\\NDTSPort.mdb");
    EXPECT_EQ(opened_[0].password, "secret");
    // The exception does not leave the call; its text is appended to a prefix naming the step that
    // failed.
    EXPECT_EQ(log_.lines, std::vector<std::string>{"TradingSolutions exchange not registered: no such database"});

    registry_.Write("Software\\Omega Research\\OmegaUniverse\\Main", "Path", "C:\\Omega");
    exports_.SetOmegaOptions(true);
    EXPECT_EQ(opened_.back().path, "C:\\Omega\\universe.mdb");
    EXPECT_EQ(log_.lines.back(), "Error accessing exchanges list: no such database");
    EXPECT_EQ(platform_.hourglass, 1);
}

// A driver failure is explained in full only once per DorvExports, however many databases are
// tried, and later lines name just the driver. The two setup calls swallow the error and log it,
// whereas ExportBars lets it reach its caller.
TEST(ExportsDriver, ADriverThatCannotBeLoadedIsNamedOnceWithWhereAnotherIsSet) {
    ScopedRegistry registry;
    registry.Write("\\Software\\NeuroDimension\\TradingSolutions\\Settings", "Work 2.1", "C:\\TS");
    registry.Write("Software\\Omega Research\\OmegaUniverse\\Main", "Path", "C:\\Omega");
    TDm dm;
    Options options;
    RecordingLog log;
    FakePlatform platform;
    int opens = 0;
    DorvExports exports{log, options, dm.TblOptions, platform,
                        [&](const fw::DatabaseFile&) -> std::unique_ptr<fw::Database> {
                            ++opens;
                            throw fw::DbDriverError(fw::kAccessOdbcDriver, "[IM002] no such driver");
                        },
                        "secret"};
    exports.SetOmegaOptions(true);
    exports.EnsureTradingSolutionsExchange();
    outputs::ExportBlock block{"EURUSD", "EURUSD", 86400, std::vector<MSBar>(1), {}};
    for (int i = 0; i < 3; ++i) EXPECT_THROW(exports.TradingSolutionsDatabase().ExportBars(block), fw::DbDriverError);
    // One open each for the Omega and TradingSolutions calls plus three from ExportBars make five,
    // so an earlier driver failure must not be cached to skip later attempts.
    EXPECT_EQ(opens, 5);  // every open still tries the driver
    const std::string hint = "The database driver \"Microsoft Access Driver (*.mdb)\" cannot be loaded ([IM002] no such "
                             "driver): the Omega and TradingSolutions databases are not reached. Another ODBC driver "
                             "is set as the text value DatabaseDriver of HKEY_CURRENT_USER\\SOFTWARE\\Kavro\\Dorv4, "
                             "read when Dorv starts.";
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), hint), 1) << ::testing::PrintToString(log.lines);
    // The hint comes before the line of the operation that first met the failure.
    EXPECT_EQ(log.lines.front(), hint);
    EXPECT_EQ(log.lines.back(),
              "TradingSolutions exchange not registered: the database driver \"Microsoft Access Driver (*.mdb)\" "
              "cannot be loaded");
}

// With nothing in the registry the built-in driver and password apply. The second read sees the
// values written in between, so each call reads the registry afresh.
TEST(ExportSettings, DriverAndPasswordDefaults) {
    ScopedRegistry registry;
    ExportDatabaseSettings settings = ReadExportDatabaseSettings();
    EXPECT_EQ(settings.driver, "Microsoft Access Driver (*.mdb)");
    EXPECT_EQ(settings.trading_solutions_password, "qarvimto");
    registry.Write(kDorvKey, "DatabaseDriver", "SQLite3");
    registry.Write(kDorvKey, "TradingSolPassword", "other");
    settings = ReadExportDatabaseSettings();
    EXPECT_EQ(settings.driver, "SQLite3");
    EXPECT_EQ(settings.trading_solutions_password, "other");
}

}  // namespace
