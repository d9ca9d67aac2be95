// dBase III tables with their memo files (.dbt), read and written as every dBase reader
// knows them: a 32-byte header (version 0x03, or 0x83 with memo fields; date of the last
// update; record count; header and record lengths), one 32-byte descriptor per field,
// 0x0D, then fixed-width records that start with the delete flag (' ' or '*'), and 0x1A
// after the last record. Field types C (text, blank-padded), N (number, right-aligned),
// D (yyyymmdd), L (one letter) and M (memo: the number of the memo's first 512-byte
// block as ten right-aligned digits, blank for none). A memo is its text and 0x1A 0x1A
// from the start of a block on; block 0 of the memo file holds the next free block.
//
// Sharing as other dBase programs do: a shared open may be open in other programs too;
// every change first takes a byte-range lock (Clipper's scheme: record n at offset
// 1,000,000,000 + n, the header and the memo file's free-block count at 1,000,000,000),
// and readers see what others appended because the header is read again on every count.
// An exclusive open refuses and is refused by any other open; packing needs one.
//
// Texts are bytes, without character translation. A memo text ends at its first 0x1A in
// every dBase III reader, so a 0x1A of a text is written as a blank.
//
// Errors (a damaged or missing file, a value that does not fit, a lock another program
// keeps too long) raise DbaseError with a text that names the file. A damaged file is
// never written to: Open checks the header, the descriptors and that the records lie
// inside the file; a memo block past the end of the memo file is found when it is read.
//
// One thread at a time per Table.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fw::dbase {

class DbaseError;

struct FieldSpec {
    std::string name;  // up to 10 characters, stored in upper case
    char type = 'C';
    int width = 1;
    int decimals = 0;
};

// A field of a creation list: "name;type;width;decimals" ("id;N;10;0"); raises
// DbaseError for a malformed entry.
FieldSpec ParseFieldSpec(std::string_view entry);

class DbaseError : public std::runtime_error {
public:
    explicit DbaseError(const std::string& message, bool damaged = false)
        : std::runtime_error(message), damaged_(damaged) {}
    // The file's contents are wrong (as opposed to a file that cannot be reached, a value
    // that does not fit, a lock kept by another program).
    bool Damaged() const { return damaged_; }

private:
    bool damaged_;
};

enum class OpenMode { Shared, Exclusive };

struct Record {
    bool deleted = false;
    // One text per field: C without its trailing blanks, N, D and L without blanks, M the
    // memo's text ("" for none), unless the record was read without memos: then the
    // memo's block number as stored (blanks dropped).
    std::vector<std::string> values;
};

namespace file {
class File;
}

class Table {
public:
    // Creates the table and, when a field is a memo, its memo file; raises when either
    // exists already.
    static void Create(const std::string& path, const std::vector<FieldSpec>& fields);
    // Opens an existing table (after finishing or undoing a pack that an ended program
    // left half done).
    static std::unique_ptr<Table> Open(const std::string& path, OpenMode mode);
    // The memo file of a table file: the same name with the extension .dbt (.DBT for
    // .DBF).
    static std::string MemoPath(const std::string& table_path);

    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const std::string& Path() const { return path_; }
    OpenMode Mode() const { return mode_; }
    const std::vector<FieldSpec>& Fields() const { return fields_; }
    // The field of that name in any letter case, or -1.
    int FieldIndex(std::string_view name) const;

    // The number of records, deleted ones included; a shared open reads it again from
    // the file, so records that another program appended count.
    std::uint32_t RecordCount();

    // Records are numbered from 1.
    Record Read(std::uint32_t recno, bool with_memos = true);
    // One field's text of a record (a memo's text for a memo field).
    std::string ReadField(std::uint32_t recno, int field);

    // Appends a record with one text per field (a memo field's text goes to the memo
    // file; "" leaves it blank); returns its number. Raises, adding nothing, for a value
    // that does not fit its field: a number wider than the field or not a number; texts
    // longer than their field are cut (at a whole UTF-8 character).
    std::uint32_t Append(const std::vector<std::string>& values);
    // Changes one field of a record. A memo gets new blocks at the end of the memo file
    // (its old ones stay until the table is packed).
    void Write(std::uint32_t recno, int field, std::string_view value);
    void SetDeleted(std::uint32_t recno, bool deleted);
    // Writes every change to the disk.
    void Flush();

    // Removes the deleted records and every memo block no record uses (exclusive opens
    // only). The packed table is written beside the old one under the name
    // <name>-pack and takes the old one's place only when it is complete; a failure on
    // the way (a full disk) raises and leaves the table as it was.
    void Pack();

private:
    Table(std::string path, OpenMode mode);
    void open_files();
    void read_header();
    void check_recno(std::uint32_t recno);
    std::int64_t record_offset(std::uint32_t recno) const;
    std::string encode(int field, std::string_view value);
    std::string memo_text(std::string_view block_text);
    std::uint32_t write_memo(std::string_view text);  // under the header lock
    void update_header_date_and_count(std::uint32_t count);
    void lock_or_raise(std::int64_t offset, const char* what);
    void unlock(std::int64_t offset);
    [[noreturn]] void fail(const std::string& what) const;
    [[noreturn]] void damaged(const std::string& what) const;
    friend class LockScope;

    std::string path_, memo_path_;
    OpenMode mode_;
    std::unique_ptr<file::File> dbf_, dbt_;
    std::vector<FieldSpec> fields_;
    std::vector<int> offsets_;  // of each field inside a record
    std::uint8_t version_ = 0x03;
    std::uint16_t header_length_ = 0, record_length_ = 0;
    std::uint32_t record_count_ = 0;
};

// Where Open would find the table's damage: "" for a sound table (memo blocks included).
// Reads the whole table; for the checks at start-up and the fuzzers.
std::string CheckTable(const std::string& path);

}  // namespace fw::dbase
