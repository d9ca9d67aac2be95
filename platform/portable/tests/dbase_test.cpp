/*
 * Exercises dBase tables as real files in a temporary folder: records in a .dbf, long texts in a
 * .dbt memo file beside it. Tests change a table through its handle, then check it through the
 * same handle, through a second one, through another program or as raw bytes. Handles are closed
 * before the files are replaced or opened exclusively, because an exclusive open tolerates no
 * other. Several tests build the file states that damage or an interrupted pack would leave, and
 * check how the next open or check answers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fw/code_page.h"
#include "fw/dbase.h"
#include "fw/testing/temp_folder.h"
#include "../src/dbase_file.h"

namespace {

namespace fs = std::filesystem;
using fw::dbase::DbaseError;
using fw::dbase::OpenMode;
using fw::dbase::Table;

// The order fixes the field numbers used below: 3 is head and 4 is body, the memo field. The
// widths also enter the byte offset worked out in the damaged-file test, so a change here has to
// be carried over there.
std::vector<fw::dbase::FieldSpec> news_fields() {
    std::vector<fw::dbase::FieldSpec> fields;
    for (const char* entry : {"id;N;10;0", "date;C;25;0", "mainkey;C;50;0", "head;C;250;0", "body;M;10;0",
                              "bodylen;N;10;0", "keys;C;250;0"})
        fields.push_back(fw::dbase::ParseFieldSpec(entry));
    return fields;
}

// Binary mode keeps line ends and control bytes as they are on disk, which the byte comparisons
// rely on.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, so a shorter text leaves no tail of the old file. The stream closes on return,
// so the bytes are there for whatever opens the file next.
void spill(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A fresh, empty news table (news.dbf with its memo file news.dbt) in a folder of its own.
class NewsTable : public ::testing::Test {
protected:
    // The member initialisers run before this body, in the order of declaration: folder has to
    // stay above path and memo, which are built from it.
    NewsTable() { Table::Create(path, news_fields()); }
    fw::testing::TempFolder folder;
    const std::string path = folder.file("news.dbf"), memo = folder.file("news.dbt");
};

TEST_F(NewsTable, RecordsAndMemosReadBackAfterChangesAndPack) {
    EXPECT_TRUE(fs::exists(folder.file("news.dbt")));
    auto table = Table::Open(path, OpenMode::Shared);
    // Field names are found whatever their case: the field was declared as "body".
    EXPECT_EQ(table->FieldIndex("Body"), 4);
    EXPECT_EQ(table->RecordCount(), 0u);
    // Memo blocks hold 512 bytes and block 0 is the header. This text with its end mark fills
    // blocks 1 to 3, and record 1 has no memo yet, so the memo of record 3 starts at block 4.
    const std::string long_body(1500, 'x');
    EXPECT_EQ(table->Append({"1", "2026-12-16 09:30:00", "EUR", "Rates rise", "", "120", ""}), 1u);
    EXPECT_EQ(table->Append({"2", "2026-12-16 09:31:00", "USD", "Dollar falls", long_body, "1500", ""}), 2u);
    EXPECT_EQ(table->Append({"3", "2026-12-16 09:32:00", "GBP", "Pound", "short", "5", ""}), 3u);

    table->Write(1, 4, "the body\r\nof one");
    // Deleting only marks the record: it keeps its number and can still be read until Pack drops
    // it.
    table->SetDeleted(3, true);
    fw::dbase::Record one = table->Read(1);
    EXPECT_FALSE(one.deleted);
    EXPECT_EQ(one.values, (std::vector<std::string>{"1", "2026-12-16 09:30:00", "EUR", "Rates rise", "the body\r\nof one",
                                                    "120", ""}));
    EXPECT_EQ(table->ReadField(2, 4), long_body);
    EXPECT_TRUE(table->Read(3).deleted);
    // With false the memo field gives its stored block number instead of the text.
    EXPECT_EQ(table->Read(3, false).values[4], "4");  // the block after the three of the long body

    // The shared handle has to go first, or the exclusive open would be refused.
    table.reset();
    table = Table::Open(path, OpenMode::Exclusive);
    const auto memo_before = fs::file_size(folder.file("news.dbt"));
    table->Pack();
    EXPECT_EQ(table->RecordCount(), 2u);
    EXPECT_EQ(table->ReadField(1, 4), "the body\r\nof one");
    EXPECT_EQ(table->ReadField(2, 4), long_body);
    // The packed memo file holds the texts of the two kept records only, so the block of the
    // deleted one is gone.
    EXPECT_LT(fs::file_size(folder.file("news.dbt")), memo_before);
    // These are working names of a pack. Left behind, they would look to the next open like a pack
    // that was cut short.
    EXPECT_FALSE(fs::exists(folder.file("news-pack.dbf")));
    EXPECT_FALSE(fs::exists(folder.file("news-old.dbf")));
    table.reset();
    // The packed table opens like any other.
    EXPECT_EQ(fw::dbase::CheckTable(path), "");
}

TEST(Dbase, ValuesAreCheckedBeforeAnythingIsWritten) {
    fw::testing::TempFolder folder;
    const std::string path = folder.file("t.dbf");
    Table::Create(path, {fw::dbase::ParseFieldSpec("n;N;3;0"), fw::dbase::ParseFieldSpec("c;C;4;0"),
                         fw::dbase::ParseFieldSpec("m;M;10;0")});
    auto table = Table::Open(path, OpenMode::Shared);
    // One number is too wide for its 3 places, the other is no number. The memo is valid in both
    // rows, so a writer that stored memos before checking the other fields would leave a block
    // that no record points to.
    EXPECT_THROW(table->Append({"1234", "a", "memo"}), DbaseError);
    EXPECT_THROW(table->Append({"1x", "a", "memo"}), DbaseError);
    EXPECT_EQ(table->RecordCount(), 0u);
    EXPECT_EQ(fs::file_size(folder.file("t.dbt")), 512u);  // no memo went out either
    // Texts are cut at whole characters; a 0x1A of a memo would end it for every reader.
    table->Append({"-12", "abc\xC3\xA9", std::string("a\x1A") + "b"});
    const fw::dbase::Record r = table->Read(1);
    // é is one byte of a Windows code page such as 1252 and fits; two of UTF-8 (the native
    // build's 8-bit texts) and does not.
    const bool one_byte = fw::SystemCodePage().FromUtf8("\xC3\xA9").size() == 1;
    EXPECT_EQ(r.values[1], one_byte ? "abc\xC3\xA9" : "abc");
    // The 0x1A is replaced by a space rather than dropped, so the text keeps its length.
    EXPECT_EQ(r.values[2], "a b");
    EXPECT_THROW(fw::dbase::ParseFieldSpec("x;Q;3;0"), DbaseError);
    EXPECT_THROW(fw::dbase::ParseFieldSpec("x;C;3"), DbaseError);
    EXPECT_THROW(Table::Create(path, {fw::dbase::ParseFieldSpec("n;N;3;0")}), DbaseError);  // exists
}

// An independent reader (Debian's python3-dbfread) sees every field and memo.
TEST_F(NewsTable, AnotherDbaseReaderReadsTheFile) {
#ifdef _WIN32
    GTEST_SKIP() << "the reader is a Linux program: the native build runs this test";
#endif
    {
        // The inner scope closes the table before the other program opens the files.
        auto table = Table::Open(path, OpenMode::Shared);
        table->Append({"7", "2026-12-15 23:59:00", "EUR", "First", "", "0", ""});
        table->Append({"8", "2026-12-16 00:00:00", "USD", "Second", std::string(700, 'b') + "\nend", "704", ""});
        table->Append({"9", "2026-12-16 00:01:00", "GBP", "Gone", "gone body", "9", ""});
        table->SetDeleted(3, true);
        // Record 1 had no memo, so this one is added behind those of the later records. BODYLEN is
        // a plain field that nothing updates along with the body, which is why the listing expects
        // 0 beside 'later body'.
        table->Write(1, 4, "later body");
    }
    const std::string script = folder.file("read.py");
    spill(script,
          "import sys, dbfread\n"
          "t = dbfread.DBF(sys.argv[1], char_decode_errors='strict')\n"
          "print('|'.join(f.name + ':' + f.type for f in t.fields))\n"
          "for r in t:\n"
          "    print(repr([r['ID'], r['DATE'], r['MAINKEY'], r['HEAD'], r['BODY'], r['BODYLEN'], r['KEYS']]))\n");
    const std::string out_file = folder.file("out.txt");
    // Error output goes to the same file, so a failing script's message shows up in the assertion
    // below.
    const std::string command = "/usr/bin/python3 " + script + " " + path + " > " + out_file + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << slurp(out_file) << "\n(python3-dbfread comes with scripts/setup.sh)";
    // The record marked deleted is missing from the listing, so the other reader understands the
    // delete mark too.
    EXPECT_EQ(slurp(out_file),
              "ID:N|DATE:C|MAINKEY:C|HEAD:C|BODY:M|BODYLEN:N|KEYS:C\n"
              "[7, '2026-12-15 23:59:00', 'EUR', 'First', 'later body', 0, '']\n"
              "[8, '2026-12-16 00:00:00', 'USD', 'Second', '" + std::string(700, 'b') + "\\nend', 704, '']\n");
}

TEST_F(NewsTable, DamagedFilesAreRefusedWithAClearError) {
    {
        auto table = Table::Open(path, OpenMode::Shared);
        table->Append({"1", "d", "k", "h", "body", "4", ""});
    }
    const std::string sound = slurp(path), sound_memo = slurp(folder.file("news.dbt"));
    struct Case {
        const char* name;
        std::string dbf, dbt;
        const char* error;
    };
    std::string counted_past = sound;
    // Byte 4 is the lowest byte of the record count in the header: the file now claims two records
    // and holds one.
    counted_past[4] = 2;
    std::string memo_past = sound;
    // The sum is 593: 257 bytes of header (32, then 32 for each of 7 fields, then the end mark), 1
    // for the delete flag and 335 for the fields before BODY. The block number is stored there as
    // right-aligned decimal text, which the assertion below checks before anything is overwritten.
    const std::size_t memo_at = 32 + 32 * 7 + 1 + 1 + 10 + 25 + 50 + 250;  // header, delete flag, fields before BODY
    ASSERT_EQ(sound.substr(memo_at, 10), "         1");
    memo_past.replace(memo_at, 10, "        99");
    std::string no_end = sound;
    // Offset 256 is the byte that closes the field list.
    no_end[32 + 32 * 7] = 'X';
    const Case cases[] = {
        {"short header", sound.substr(0, 20), sound_memo, "the header is too short"},
        {"header past the end", sound.substr(0, 100), sound_memo, "the header is too short"},
        {"record count past the end", counted_past, sound_memo, "the record count goes past the end of the file"},
        {"memo block past the end", memo_past, sound_memo, "memo block 99 lies past the end of the memo file"},
        {"field list without end", no_end, sound_memo, ""},
        {"short memo file", sound, sound_memo.substr(0, 100), "its memo file is shorter than its header"},
        {"no memo file", sound, "", "its memo file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are written anew for each case, since the damage of the case before is still
        // on disk.
        spill(path, c.dbf);
        if (c.dbt.empty()) fs::remove(folder.file("news.dbt"));
        else spill(folder.file("news.dbt"), c.dbt);
        const std::string error = fw::dbase::CheckTable(path);
        EXPECT_NE(error, "");
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // Searching backwards from position 0 can match only at the very start of the message.
        EXPECT_EQ(error.rfind(path, 0), 0u) << error;  // names the file
        EXPECT_EQ(slurp(path), c.dbf);                 // never written to
    }
}

TEST_F(NewsTable, SharedOpensSeeEachOtherAndExclusiveOnesAreAlone) {
    auto first = Table::Open(path, OpenMode::Shared);
    auto second = Table::Open(path, OpenMode::Shared);
    first->Append({"1", "", "", "one", "", "0", ""});
    second->Append({"2", "", "", "two", "b2", "0", ""});
    // The first handle was open before the second one appended, so the count has to come from the
    // file and not from what was read at opening.
    EXPECT_EQ(first->RecordCount(), 2u);
    EXPECT_EQ(first->ReadField(2, 4), "b2");
    second->Write(1, 4, "b1");
    EXPECT_EQ(first->ReadField(1, 4), "b1");
    EXPECT_EQ(second->ReadField(1, 4), "b1");
    EXPECT_THROW(Table::Open(path, OpenMode::Exclusive), DbaseError);
    second.reset();
    first.reset();
    auto alone = Table::Open(path, OpenMode::Exclusive);
    EXPECT_THROW(Table::Open(path, OpenMode::Shared), DbaseError);
}

TEST_F(NewsTable, ARecordLockedByAnotherProgramIsWaitedForThenRefused) {
    auto mine = Table::Open(path, OpenMode::Shared);
    mine->Append({"1", "", "", "one", "", "0", ""});
    auto other = Table::Open(path, OpenMode::Shared);
    // The other program holds record 1 (the lock a dBase program takes to edit it) and
    // the header while it appends: one lock call each, under the same scheme.
    fw::dbase::file::File probe;
    ASSERT_TRUE(probe.open(path, false, false));
    // Byte 1000000001 stands for record 1. The lock has to count against the other handles of this
    // same process, so it must belong to one open file and not to the process as a whole.
    ASSERT_TRUE(probe.try_lock(1000000001, 1));
    EXPECT_THROW(mine->Write(1, 3, "new"), DbaseError);
    EXPECT_EQ(other->ReadField(1, 3), "one");  // reading needs no lock
    probe.unlock(1000000001, 1);
    // The refused write leaves the handle usable: the same call succeeds once the lock is gone.
    mine->Write(1, 3, "new");
    EXPECT_EQ(other->ReadField(1, 3), "new");
}

TEST_F(NewsTable, APackCutShortIsFinishedOrUndoneAtTheNextOpen) {
    {
        auto table = Table::Open(path, OpenMode::Shared);
        table->Append({"1", "", "", "old", "old body", "0", ""});
    }
    const std::string old_dbf = slurp(path), old_dbt = slurp(memo);
    {
        auto table = Table::Open(path, OpenMode::Shared);
        table->Write(1, 3, "new");
    }
    // Only the head differs between the two snapshots, so it tells which one a recovery kept. The
    // memo text is the same in both, so it must read back in every case.
    const std::string new_dbf = slurp(path), new_dbt = slurp(memo);
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const std::string*>> files;
        const char* head;
    };
    // The cases follow a pack step by step. Until the packed memo file has taken its final name
    // the old pair is restored; from then on the pack is carried through. In "both moved aside" no
    // file has its final name, so the old table comes back; in "packed memo in place" only the
    // .dbf is still to be renamed, so the new one wins.
    const Case cases[] = {
        {"packing", {{"news.dbf", &old_dbf}, {"news.dbt", &old_dbt}, {"news-pack.dbf", &new_dbf}}, "old"},
        {"memo moved aside", {{"news.dbf", &old_dbf}, {"news-old.dbt", &old_dbt}, {"news-pack.dbf", &new_dbf},
                              {"news-pack.dbt", &new_dbt}}, "old"},
        {"both moved aside", {{"news-old.dbf", &old_dbf}, {"news-old.dbt", &old_dbt}, {"news-pack.dbf", &new_dbf},
                              {"news-pack.dbt", &new_dbt}}, "old"},
        {"packed memo in place", {{"news-old.dbf", &old_dbf}, {"news-old.dbt", &old_dbt}, {"news-pack.dbf", &new_dbf},
                                  {"news.dbt", &new_dbt}}, "new"},
        {"old pair left", {{"news-old.dbf", &old_dbf}, {"news-old.dbt", &old_dbt}, {"news.dbf", &new_dbf},
                           {"news.dbt", &new_dbt}}, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove(entry.path());
        for (const auto& [name, bytes] : c.files) spill(folder.file(name), *bytes);
        // The recovery happens inside this call, before a record can be read.
        auto table = Table::Open(path, OpenMode::Exclusive);
        EXPECT_EQ(table->ReadField(1, 3), c.head);
        EXPECT_EQ(table->ReadField(1, 4), "old body");
        table.reset();
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        // Leftovers must be gone whichever way it went, or a later open would take them for
        // another unfinished pack.
        EXPECT_EQ(names, (std::vector<std::string>{"news.dbf", "news.dbt"}));
    }
}

TEST_F(NewsTable, APackThatCannotBeWrittenLeavesTheTableAsItWas) {
    auto table = Table::Open(path, OpenMode::Exclusive);
    table->Append({"1", "", "", "kept", "body", "0", ""});
    table->Append({"2", "", "", "deleted", "", "0", ""});
    table->SetDeleted(2, true);
    // Something in the way of the packed copy (as a full disk would stop its writing).
    fs::create_directory(folder.file("news-pack.dbt"));
    // A folder with something in it can be neither overwritten by a file nor removed like an empty
    // one, so the pack cannot clear it away as a leftover.
    spill(folder.file("news-pack.dbt") + "/in-the-way", "x");
    EXPECT_THROW(table->Pack(), DbaseError);
    // The same handle goes on working after the failure, and the record marked deleted is still
    // there: nothing of the old table was given up before the copy was complete.
    EXPECT_EQ(table->RecordCount(), 2u);
    EXPECT_EQ(table->ReadField(1, 4), "body");
    EXPECT_TRUE(table->Read(2).deleted);
}

}  // namespace
