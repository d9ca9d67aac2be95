/*
 * Runs the registry helpers against the real Windows registry and starts a real program from a
 * temporary folder. The fixture installs its own registry object for the whole process and clears
 * the user test key before and after each of its tests. Values are written and read back through
 * the helpers, except where raw Win32 calls take one side to show which registry view is used. A
 * table is saved, loaded into a second table of the same fields and compared cell by cell. The
 * machine key and the temporary folder lie outside the fixture's key, so their tests remove them
 * themselves.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "components/memory_data.h"
#include "components/reg.h"
#include "components/win32/start_program.h"
#include "fw/win32/registry.h"

namespace {

using fw::FieldType;
using fw::RegistryRoot;

// Test programs run in parallel: each uses its own root and removes it.
constexpr const char* kRoot = "Software\\DorvTests\\registry_win32_test";

struct RealRegistry : testing::Test {
    fw::win32::Win32Registry registry;
    void SetUp() override {
        fw::set_registry(&registry);
        // Clears what an interrupted earlier run may have left, since old values would distort the
        // checks.
        comp::DeleteRegKey(RegistryRoot::CurrentUser, kRoot);
    }
    void TearDown() override {
        comp::DeleteRegKey(RegistryRoot::CurrentUser, kRoot);
        // The registry object is a member of the fixture, so the global pointer must be reset
        // before the fixture dies, and only after the key has been deleted through it.
        fw::set_registry(nullptr);
    }
};

TEST_F(RealRegistry, ValuesKeysAndTheirFailures) {
    const std::string key = std::string("\\") + kRoot + "\\Values";
    EXPECT_TRUE(comp::WriteRegString(RegistryRoot::CurrentUser, key, "Home", "C:\\Program Files\\Dorv ü"));
    EXPECT_EQ(comp::ReadRegString(RegistryRoot::CurrentUser, key, "Home"), "C:\\Program Files\\Dorv ü");
    // Empty text replaces the old value here because the key exists. The same write to a missing
    // key, below, fails and does not create the key.
    EXPECT_TRUE(comp::WriteRegString(RegistryRoot::CurrentUser, key, "Home", ""));
    EXPECT_EQ(comp::ReadRegString(RegistryRoot::CurrentUser, key, "Home"), "");
    EXPECT_FALSE(comp::WriteRegString(RegistryRoot::CurrentUser, key + "\\Missing", "v", ""));
    EXPECT_FALSE(comp::RegKeyExists(RegistryRoot::CurrentUser, key + "\\Missing"));
    registry.Open(RegistryRoot::CurrentUser, key, false)->WriteInteger("Count", 42);
    EXPECT_EQ(comp::ReadRegInteger(RegistryRoot::CurrentUser, key, "Count"), 42);
    // A value stored as an integer is not converted to text: reading it as a string gives "" and
    // not "42".
    EXPECT_EQ(comp::ReadRegString(RegistryRoot::CurrentUser, key, "Count"), "");
    EXPECT_TRUE(comp::DeleteRegKey(RegistryRoot::CurrentUser, key));
    EXPECT_FALSE(comp::RegKeyExists(RegistryRoot::CurrentUser, key));
}

// The machine's keys that 32-bit installers write are in the registry's 32-bit view: the
// programs, of either width, read and write them there, and delete them there.
TEST_F(RealRegistry, MachineKeysAreThoseOfTheThirtyTwoBitView) {
    const std::wstring wkey = L"SOFTWARE\\DorvTests\\registry_win32_test_machine";
    const std::string key = "\\SOFTWARE\\DorvTests\\registry_win32_test_machine";
    // Removes a leftover key. The result is ignored because the key is normally absent.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, wkey.c_str(), KEY_WOW64_32KEY, 0);
    HKEY raw = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, wkey.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr,
                              &raw, nullptr),
              ERROR_SUCCESS);
    const wchar_t port[] = L"2004";
    // The size is in bytes and includes the terminating null, as REG_SZ data should: 5 characters
    // of 2 bytes make 10.
    RegSetValueExW(raw, L"Port", 0, REG_SZ, reinterpret_cast<const BYTE*>(port), sizeof port);
    RegCloseKey(raw);

    EXPECT_EQ(comp::ReadRegString(RegistryRoot::LocalMachine, key, "Port"), "2004");
    EXPECT_TRUE(comp::WriteRegString(RegistryRoot::LocalMachine, key, "Host", "quotes"));
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, wkey.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &raw), ERROR_SUCCESS);
    // The zeroed buffer keeps the text terminated whatever length comes back. The size passed in
    // is in bytes, 32 here, not in characters.
    wchar_t host[16] = {};
    DWORD size = sizeof host;
    EXPECT_EQ(RegQueryValueExW(raw, L"Host", nullptr, nullptr, reinterpret_cast<BYTE*>(host), &size), ERROR_SUCCESS);
    RegCloseKey(raw);
    EXPECT_STREQ(host, L"quotes");

    EXPECT_TRUE(comp::DeleteRegKey(RegistryRoot::LocalMachine, key));
    // The open must name the 32-bit view again. Without the flag a 64-bit program would look in
    // the other view and miss a key that was still there.
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, wkey.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &raw), ERROR_SUCCESS);
}

TEST_F(RealRegistry, ATableRoundTripRestoresEveryFieldNullsIncluded) {
    comp::TQelMemoryData table;
    table.SetFieldDefs({{"Name", FieldType::ftString, 10},
                        {"Period", FieldType::ftLargeint},
                        {"Active", FieldType::ftBoolean},
                        {"Price", FieldType::ftFloat},
                        {"LoadDate", FieldType::ftDateTime},
                        {"Day", FieldType::ftDate}});
    table.Open();
    // Appends one record. The texts are read with the stored format, which has a decimal comma
    // ("1,25"), and a date of 0 means that the field is not set and stays null.
    auto add = [&](const char* name, const char* period, const char* active, const char* price, double when,
                   double day) {
        table.Append();
        table.FieldByName("Name").SetAsString(name);
        table.FieldByName("Period").SetText(period, fw::stored_format_settings());
        table.FieldByName("Active").SetText(active, fw::stored_format_settings());
        table.FieldByName("Price").SetText(price, fw::stored_format_settings());
        if (when != 0) table.FieldByName("LoadDate").SetAsDateTime(when);
        if (day != 0) table.FieldByName("Day").SetAsDateTime(day);
        table.Post();
    };
    add("EURUSD", "86400", "True", "1,25", 46371.0 + fw::EncodeTime(13, 45, 10), 46371);
    add("", "", "", "", 0, 0);  // every field null: still its own sub-key
    add("GBPUSD", "-5", "False", "", 25569, 0);
    const std::string key = std::string("\\") + kRoot + "\\Table";
    comp::SaveTableToRegistry(RegistryRoot::CurrentUser, key, table);
    // Records are saved under sub-keys numbered from 1.
    EXPECT_TRUE(comp::RegKeyExists(RegistryRoot::CurrentUser, key + "\\1"));
    comp::TQelMemoryData back;
    back.SetFieldDefs(table.FieldDefs());
    back.Open();
    comp::LoadTableFromRegistry(RegistryRoot::CurrentUser, key, back);
    // The all-null record counts too. Were it dropped on saving or loading, the third record would
    // move up and the comparison below would pair the wrong rows.
    ASSERT_EQ(back.RecordCount(), 3);
    for (int r = 0; r < 3; ++r)
        for (int f = 0; f < table.FieldCount(); ++f) {
            // Record numbers start at 1, and both tables are moved together so that the same
            // record is compared. Nulls are checked apart from the text because a null and an
            // empty value can look alike as text.
            table.SetRecNo(r + 1);
            back.SetRecNo(r + 1);
            EXPECT_EQ(back.Fields(f).IsNull(), table.Fields(f).IsNull()) << r << " " << table.Fields(f).FieldName();
            EXPECT_EQ(back.Fields(f).Text(fw::stored_format_settings()), table.Fields(f).Text(fw::stored_format_settings()))
                << r << " " << table.Fields(f).FieldName();
        }
}

TEST(StartProgramTest, StartsAProgramFromAFolderWithBlanksAndReportsFailure) {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    // A folder with a blank holding a copy of a harmless program.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps parallel runs apart. GetTempPathW ends its result with a backslash, so
    // none is added.
    const std::wstring folder = std::wstring(temp) + L"dorv start test " + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring program = folder + L"\\hostname.exe";
    ASSERT_TRUE(CopyFileW((std::wstring(system) + L"\\hostname.exe").c_str(), program.c_str(), FALSE));
    std::string narrow_program;
    for (wchar_t c : program) narrow_program.push_back(static_cast<char>(c));  // the temp path is ASCII under Wine
    EXPECT_TRUE(comp::win32::StartProgram(narrow_program));
    // The missing program is named in the same existing folder, so the failure comes from the file
    // and not from the path to it.
    EXPECT_FALSE(comp::win32::StartProgram(narrow_program + ".missing.exe"));
    // The started program may still hold its file for a moment.
    for (int i = 0; i < 50 && !DeleteFileW(program.c_str()); ++i) Sleep(100);
    // A folder can be removed only when it is empty, so this has to follow the delete loop, which
    // retries for about five seconds.
    RemoveDirectoryW(folder.c_str());
}

}  // namespace
