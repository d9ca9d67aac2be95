/*
 * Tests the helpers that split text into tokens, keep values, tables and string lists in the
 * registry, write tables to separated text files and quote the program part of a command line. The
 * table tests share one layout: items_table defines it, add_item fills it, and the result is
 * saved, loaded into a second table and compared with the first. Registry tests run against a
 * MemoryRegistry that their fixture installs for the length of one test. Text tests use real files
 * in the temporary directory and remove them afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "components/memory_data.h"
#include "components/reg.h"

namespace {

using fw::FieldType;
using fw::RegistryRoot;

// Binary mode keeps each "\r\n" as it stands in the file, which the byte-for-byte comparison
// needs. A file that cannot be opened gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Binary again, so that the test case with bare "\n" line ends reaches the reader unchanged on
// Windows too. The stream closes on return, before the file is loaded.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string temp_path(const char* name) { return testing::TempDir() + name; }

// The order of the fields is also the order of the lines in a saved text file, so a change here
// must be matched in the expected record of the file test.
void items_table(comp::TQelMemoryData& t) {
    t.SetFieldDefs({{"Name", FieldType::ftString, 10},
                    {"Period", FieldType::ftLargeint},
                    {"Active", FieldType::ftBoolean},
                    {"Symbol", FieldType::ftString, 20},
                    {"LoadDate", FieldType::ftDateTime},
                    {"Reserved", FieldType::ftString, 50},
                    {"PeriodStr", FieldType::ftString, 10},
                    {"IsNew", FieldType::ftBoolean},
                    {"IsExpired", FieldType::ftBoolean}});
    t.Open();
}

// Reserved is never set, which gives the round trips an empty field in each record. Symbol and
// PeriodStr end in 1D whatever period is passed.
void add_item(comp::TQelMemoryData& t, const char* name, std::int64_t period, bool active, double load_date) {
    t.Append();
    t.FieldByName("Name").SetAsString(name);
    t.FieldByName("Period").SetAsInteger(period);
    t.FieldByName("Active").SetAsBoolean(active);
    t.FieldByName("Symbol").SetAsString(std::string(name) + "_1D");
    // A load_date of 0 stands for "leave it null", so this helper cannot store a real date-time of
    // 0.
    if (load_date != 0) t.FieldByName("LoadDate").SetAsDateTime(load_date);
    t.FieldByName("PeriodStr").SetAsString("1D");
    t.FieldByName("IsNew").SetAsBoolean(false);
    t.FieldByName("IsExpired").SetAsBoolean(true);
    t.Post();
}

// Tokens are numbered from 1. In ";;a;;b;" the leading, doubled and trailing separators add no
// empty tokens, so the count is 2, token 1 is "a" and token 2 is "b". An index of 0, below 0 or
// past the count gives an empty text rather than an error.
TEST(Tokens, RunsOfSeparatorsCountAsOne) {
    struct Case {
        const char* text;
        int count;
        const char* t1;
        const char* t2;
        const char* t3;
    } cases[] = {
        {";;a;;b;", 2, "a", "b", ""}, {"", 0, "", "", ""}, {";;;", 0, "", "", ""}, {"abc", 1, "abc", "", ""},
        {"a;b;c", 3, "a", "b", "c"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(comp::CountTokens(c.text, ';'), c.count) << c.text;
        EXPECT_EQ(comp::GetToken(1, c.text, ';'), c.t1) << c.text;
        EXPECT_EQ(comp::GetToken(2, c.text, ';'), c.t2) << c.text;
        EXPECT_EQ(comp::GetToken(3, c.text, ';'), c.t3) << c.text;
        EXPECT_EQ(comp::GetToken(0, c.text, ';'), "") << c.text;
        EXPECT_EQ(comp::GetToken(-1, c.text, ';'), "") << c.text;
        const std::vector<std::string> all = comp::SplitTokens(c.text, ';');
        ASSERT_EQ(all.size(), static_cast<size_t>(c.count)) << c.text;
        if (c.count > 0) EXPECT_EQ(all[0], c.t1) << c.text;
    }
}

// A new registry for each test, so no test sees another's keys. It is uninstalled in TearDown,
// while the memory member still exists.
struct Registry : testing::Test {
    fw::MemoryRegistry memory;
    void SetUp() override { fw::set_registry(&memory); }
    void TearDown() override { fw::set_registry(nullptr); }
};

TEST_F(Registry, SingleValues) {
    const char* key = "\\SOFTWARE\\Kavro\\Test";
    EXPECT_TRUE(comp::WriteRegString(RegistryRoot::CurrentUser, key, "Home", "C:\\Dorv"));
    // The key is read without its leading backslash and the value as "home" instead of "Home": the
    // backslash is optional and value names ignore case.
    EXPECT_EQ(comp::ReadRegString(RegistryRoot::CurrentUser, "SOFTWARE\\Kavro\\Test", "home"), "C:\\Dorv");
    EXPECT_TRUE(comp::RegKeyExists(RegistryRoot::CurrentUser, key));
    EXPECT_FALSE(comp::RegKeyExists(RegistryRoot::LocalMachine, key));
    // An empty text deletes the value, and creates no missing key.
    EXPECT_TRUE(comp::WriteRegString(RegistryRoot::CurrentUser, key, "Home", ""));
    EXPECT_EQ(comp::ReadRegString(RegistryRoot::CurrentUser, key, "Home"), "");
    EXPECT_FALSE(comp::WriteRegString(RegistryRoot::CurrentUser, "\\Missing\\Key", "v", ""));
    EXPECT_FALSE(comp::RegKeyExists(RegistryRoot::CurrentUser, "\\Missing\\Key"));
    // The value was already deleted by writing an empty text, so there is nothing left to delete
    // and the answer is false.
    EXPECT_FALSE(comp::DeleteRegValue(RegistryRoot::CurrentUser, key, "Home"));
    EXPECT_EQ(comp::ReadRegInteger(RegistryRoot::CurrentUser, key, "Nope"), 0);
    // The key has outlived its only value, so it can still be opened here; the result of Open is
    // used without a check.
    memory.Open(RegistryRoot::CurrentUser, key, false)->WriteInteger("Count", 7);
    EXPECT_EQ(comp::ReadRegInteger(RegistryRoot::CurrentUser, key, "Count"), 7);
    EXPECT_EQ(comp::ReadRegString(RegistryRoot::CurrentUser, key, "Count"), "");  // not a string
    // Deleting a key takes its subkeys along, so Test is gone as well. A second delete finds no
    // key and returns false.
    EXPECT_TRUE(comp::DeleteRegKey(RegistryRoot::CurrentUser, "\\SOFTWARE\\Kavro"));
    EXPECT_FALSE(comp::RegKeyExists(RegistryRoot::CurrentUser, key));
    EXPECT_FALSE(comp::DeleteRegKey(RegistryRoot::CurrentUser, "\\SOFTWARE\\Kavro"));
}

TEST_F(Registry, AKeyThatCannotBeCreatedIsAFailedWrite) {
    // The refusal also covers keys below the named one: the write to \Locked\Key reports false,
    // while one under \Open still works.
    memory.RefuseCreating("\\Locked");
    EXPECT_FALSE(comp::WriteRegString(RegistryRoot::CurrentUser, "\\Locked\\Key", "v", "x"));
    EXPECT_TRUE(comp::WriteRegString(RegistryRoot::CurrentUser, "\\Open\\Key", "v", "x"));
}

TEST_F(Registry, TablesRoundTripWithNullsAndEmptyRecords) {
    comp::TQelMemoryData table;
    items_table(table);
    add_item(table, "EURUSD", 86400, true, 46371.5);
    table.Append();  // a record whose every field is empty
    table.FieldByName("Name").SetAsString("");
    table.Post();
    add_item(table, "GBPUSD", 3600, false, 0);  // null LoadDate
    table.SetRecNo(3);
    comp::SaveTableToRegistry(RegistryRoot::CurrentUser, "\\SOFTWARE\\Kavro\\Dorv4\\Items", table);
    EXPECT_EQ(table.RecNo(), 3);  // back on the bookmarked record
    // Records are saved under subkeys numbered from 0, so "0" holds the EURUSD record. Booleans
    // are stored as the words True and False.
    EXPECT_EQ(comp::ReadRegString(RegistryRoot::CurrentUser, "\\SOFTWARE\\Kavro\\Dorv4\\Items\\0", "Active"), "True");
    // The registry keeps a date-time as formatted text in the fixed storage format, unlike the
    // text file, which keeps it as a number.
    EXPECT_EQ(comp::ReadRegString(RegistryRoot::CurrentUser, "\\SOFTWARE\\Kavro\\Dorv4\\Items\\0", "LoadDate"),
              fw::DateTimeToStr(46371.5, fw::stored_format_settings()));

    comp::TQelMemoryData back;
    items_table(back);
    // Loading must replace what the table holds: with this record kept, the count below would be 4
    // instead of 3.
    add_item(back, "stale", 1, true, 1);
    comp::LoadTableFromRegistry(RegistryRoot::CurrentUser, "\\SOFTWARE\\Kavro\\Dorv4\\Items", back);
    ASSERT_EQ(back.RecordCount(), 3);  // the empty record did not end the loading
    for (int r = 0; r < 3; ++r)
        for (int f = 0; f < table.FieldCount(); ++f) {
            EXPECT_EQ(back.AbsoluteGetFieldValue(r, back.Fields(f)), table.AbsoluteGetFieldValue(r, table.Fields(f)))
                << r << " " << table.Fields(f).FieldName();
        }
    // Comparing texts need not tell a null from an empty value, so the null LoadDate of GBPUSD,
    // the third record, is checked on its own.
    back.SetRecNo(3);
    EXPECT_TRUE(back.FieldByName("LoadDate").IsNull());
}

TEST_F(Registry, StringListsKeepEmptyItems) {
    const std::vector<std::string> items = {"server1", "", "server3"};
    comp::SaveStringsToRegistry(RegistryRoot::CurrentUser, "\\Login\\Servers", "Name", items);
    std::vector<std::string> back = {"old"};
    // The trailing backslash makes no difference to the key that is found, and the "old" item must
    // be gone after loading.
    comp::LoadStringsFromRegistry(RegistryRoot::CurrentUser, "\\Login\\Servers\\", "Name", back);
    EXPECT_EQ(back, items);
    // A shorter list is saved over a longer one. The second and third items of the earlier save
    // must not come back when the list is loaded.
    comp::SaveStringsToRegistry(RegistryRoot::CurrentUser, "\\Login\\Servers", "Name", {"one"});
    comp::LoadStringsFromRegistry(RegistryRoot::CurrentUser, "\\Login\\Servers", "Name", back);
    EXPECT_EQ(back, std::vector<std::string>{"one"});
}

TEST(TextTables, TheItemListFileRoundTripsByteForByte) {
    comp::TQelMemoryData table;
    items_table(table);
    add_item(table, "EURUSD", 86400, true, 46371.5);
    add_item(table, "GBPUSD", 3600, false, 0);
    const std::string path = temp_path("IMASTER");
    ASSERT_TRUE(comp::SaveTableToText(path, ';', table, ""));
    const std::string first = read_file(path);
    // The empty header gives the first "\r\n". Then comes one name and value line for each field,
    // with a decimal comma in the date number, and an empty line closes the record. The empty
    // Reserved field still gets its line.
    const std::string expected_record =
        "\r\nName;EURUSD\r\nPeriod;86400\r\nActive;True\r\nSymbol;EURUSD_1D\r\nLoadDate;46371,5\r\nReserved;\r\n"
        "PeriodStr;1D\r\nIsNew;False\r\nIsExpired;True\r\n\r\n";
    EXPECT_EQ(first.substr(0, expected_record.size()), expected_record);
    EXPECT_NE(first.find("LoadDate;0\r\n"), std::string::npos);  // a null date-time is 0

    comp::TQelMemoryData back;
    items_table(back);
    // Starts as "x" to show that the loader overwrites it with the file's header, which is empty
    // here.
    std::string header = "x";
    ASSERT_TRUE(comp::LoadTableFromText(path, ';', back, header));
    EXPECT_EQ(header, "");
    ASSERT_EQ(back.RecordCount(), 2);
    const std::string path2 = temp_path("IMASTER2");
    ASSERT_TRUE(comp::SaveTableToText(path2, ';', back, ""));
    // The files match although the null date does not survive: it is written as 0, loaded as the
    // value 0.0 and written as 0 again.
    EXPECT_EQ(read_file(path2), first);
    // A null date-time comes back as 1899-12-30 00:00.
    back.Last();
    EXPECT_FALSE(back.FieldByName("LoadDate").IsNull());
    EXPECT_EQ(back.FieldByName("LoadDate").AsDateTime(), 0.0);
    std::remove(path.c_str());
    std::remove(path2.c_str());
}

TEST(TextTables, ReaderEdgeCases) {
    // The first line of a file is its header, so the cases that begin with "\r\n" have an empty
    // one, and "hdr" is not read as a field.
    struct Case {
        const char* file;
        int records;
        const char* names;  // Name of each record, ','-joined
    } cases[] = {
        // Several empty lines before and between records are skipped; LF alone works.
        {"hdr\n\n\nName;a\nPeriod;1\n\n\n\nName;b\n", 2, "a,b"},
        // More field lines than the table has fields: the rest starts a new record.
        {"\r\nName;a\r\nPeriod;1\r\nName;b\r\nPeriod;2\r\nName;c\r\n", 3, "a,b,c"},
        // Unknown fields and bad values skip their line only; a record with nothing is dropped.
        {"\r\nNope;1\r\nPeriod;x\r\n\r\nName;z\r\n", 1, "z"},
        // Only the second token is the value.
        {"\r\nName;a;b\r\n", 1, "a"},
    };
    for (const Case& c : cases) {
        comp::TQelMemoryData t;
        // The two fields decide where a record ends when no empty line does. The five field lines
        // of the second case split into 2, 2 and 1, which makes three records, the last without a
        // Period.
        t.SetFieldDefs({{"Name", FieldType::ftString, 10}, {"Period", FieldType::ftLargeint}});
        t.Open();
        const std::string path = temp_path("edge.txt");
        write_file(path, c.file);
        std::string header;
        ASSERT_TRUE(comp::LoadTableFromText(path, ';', t, header));
        EXPECT_EQ(t.RecordCount(), c.records) << c.file;
        std::string names;
        for (int r = 0; r < t.RecordCount(); ++r) names += (r ? "," : "") + t.AbsoluteGetFieldValue(r, t.Fields(0));
        EXPECT_EQ(names, c.names) << c.file;
        std::remove(path.c_str());
    }
    // A date-time number with '.' does not convert: the field stays null.
    comp::TQelMemoryData d;
    // The saver writes this number with a comma, as 46371,5, and only the point makes it
    // unreadable here. Name is still stored, so the record is kept.
    d.SetFieldDefs({{"Name", FieldType::ftString, 10}, {"LoadDate", FieldType::ftDateTime}});
    d.Open();
    const std::string path = temp_path("dot.txt");
    write_file(path, "\r\nName;a\r\nLoadDate;46371.5\r\n\r\n");
    std::string header;
    ASSERT_TRUE(comp::LoadTableFromText(path, ';', d, header));
    ASSERT_EQ(d.RecordCount(), 1);
    EXPECT_TRUE(d.FieldByName("LoadDate").IsNull());
    std::remove(path.c_str());
    // A file that cannot be opened leaves the table alone.
    EXPECT_FALSE(comp::LoadTableFromText(temp_path("no/such/file"), ';', d, header));
    EXPECT_EQ(d.RecordCount(), 1);
    EXPECT_FALSE(comp::SaveTableToText(temp_path("no/such/dir/file"), ';', d, ""));
}

// The program ends at an ".exe" in either case that is followed by a space or the end of the text.
// Spaces before it belong to the path, and the ".exe" inside "a.exe.dir" does not end it. With no
// ".exe", as in C:\tool, the whole text is quoted. A program already in quotes and an empty text
// stay as they are, and arguments are never quoted, even "Meta Stock" with its space.
TEST(ProgramStart, TheProgramPartIsQuoted) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\Program Files\\Dorv\\tazrin.exe", "\"C:\\Program Files\\Dorv\\tazrin.exe\""},
        {"vantor.exe m:C:\\Meta Stock g", "\"vantor.exe\" m:C:\\Meta Stock g"},
        {"C:\\My Apps\\x.EXE -a", "\"C:\\My Apps\\x.EXE\" -a"},
        {"\"C:\\a b\\p.exe\" x", "\"C:\\a b\\p.exe\" x"},
        {"C:\\a.exe.dir\\p.exe", "\"C:\\a.exe.dir\\p.exe\""},
        {"C:\\tool", "\"C:\\tool\""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(comp::QuoteProgramInCommandLine(c.in), c.out) << c.in;
}

}  // namespace
