/*
 * Reads, writes, creates and packs dBase III tables: a header with field descriptors, fixed-width
 * records, and a second file of 512-byte blocks when a field holds memos. Opening first settles a
 * pack that was cut short, then checks the header and derives the field offsets on which later
 * reads and writes rely. In shared mode, byte-range locks order the writers: one for the header,
 * which also covers memo allocation and appends, and one per record. Text is UTF-8 towards the
 * caller and in the system code page on disk. Problems are thrown as DbaseError, which CheckTable
 * turns into a message.
 */
#include "fw/dbase.h"

#include "fw/code_page.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "dbase_file.h"
#include "fw/ascii_case.h"
#include "fw/datetime.h"

namespace fw::dbase {

namespace {

// The header lock sits at this offset and the lock of record n at n bytes after it, so record 5
// uses 1000000005. Programs that share a table must agree on these numbers to see each other's
// locks.
constexpr std::int64_t kLockBase = 1000000000;  // Clipper's lock offsets
// Block n of the memo file starts at n * 512. Block 0 is the header, which leaves 0 free to mean
// "no memo" in a record.
constexpr std::int64_t kMemoBlock = 512;
constexpr std::uint8_t kPlainVersion = 0x03, kMemoVersion = 0x83;
constexpr std::uint8_t kHeaderEnd = 0x0D, kFileEnd = 0x1A;
constexpr auto kLockPatience = std::chrono::milliseconds(2000);

// Builds the number from bytes, lowest first, so the result does not depend on the machine's byte
// order: 01 02 00 00 is 1 + 2 * 256 = 513. The casts come before the shifts, as a promoted int
// could be shifted into its sign bit.
std::uint32_t get32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t get16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// Counts zero bytes as blanks too. The result is a view into the caller's buffer and lives no
// longer than it.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\0')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    return text;
}
// Leaves leading blanks alone, as they are part of the value in a text field.
std::string_view trim_right(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    return text;
}

bool has_memo(const std::vector<FieldSpec>& fields) {
    return std::any_of(fields.begin(), fields.end(), [](const FieldSpec& f) { return f.type == 'M'; });
}

// The checks of a field both on creation and when a file is read.
std::string field_problem(const FieldSpec& f) {
    // An empty result means the field is accepted. Names stop at 10 characters because a
    // descriptor has 11 bytes for them and Create leaves a zero after the name.
    if (f.name.empty() || f.name.size() > 10) return "field name '" + f.name + "' is not 1 to 10 characters";
    switch (f.type) {
        case 'C': return f.width >= 1 && f.width <= 254 ? "" : "text field " + f.name + " is not 1 to 254 wide";
        case 'N':
        case 'F': return f.width >= 1 && f.width <= 20 ? "" : "number field " + f.name + " is not 1 to 20 wide";
        case 'D': return f.width == 8 ? "" : "date field " + f.name + " is not 8 wide";
        case 'L': return f.width == 1 ? "" : "logical field " + f.name + " is not 1 wide";
        case 'M': return f.width == 10 ? "" : "memo field " + f.name + " is not 10 wide";
        default: return "field " + f.name + " has the unknown type '" + std::string(1, f.type) + "'";
    }
}

// Accepts one leading sign, digits and at most one point, and wants at least one digit: "-12.50"
// passes, while "-", ".", "1.2.3" and "1e5" do not.
bool is_number_text(std::string_view t) {
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) t.remove_prefix(1);
    bool digits = false, point = false;
    for (char c : t) {
        if (c >= '0' && c <= '9') digits = true;
        else if (c == '.' && !point) point = true;
        else return false;
    }
    return digits;
}

// The memo file's header block: the next free block, then dBase III's version byte.
std::vector<std::uint8_t> memo_header(std::uint32_t next_free) {
    std::vector<std::uint8_t> block(kMemoBlock, 0);
    put32(block.data(), next_free);
    block[16] = kPlainVersion;
    return block;
}

// Puts the suffix before the extension, so "dir/a.dbf" becomes "dir/a-pack.dbf". A dot in a
// directory name is no extension: "v1.2/a" becomes "v1.2/a-pack".
std::string with_suffix(const std::string& path, const std::string& suffix) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + suffix;
    return path.substr(0, dot) + suffix + path.substr(dot);
}

std::string pack_path(const std::string& path) { return with_suffix(path, "-pack"); }
std::string old_path(const std::string& path) { return with_suffix(path, "-old"); }

// A pack that an ended program left half done: finishes the swap when the packed table
// already stands in the old one's place, otherwise puts the old table back. The packed
// table file is renamed last (after its memo file), the old memo file removed first.
void recover_interrupted_pack(const std::string& path) {
    const std::string memo = Table::MemoPath(path);
    const std::string packed = pack_path(path), packed_memo = Table::MemoPath(packed);
    const std::string old = old_path(path), old_memo = Table::MemoPath(old);
    if (!file::exists(path) && file::exists(old)) {
        // A packed table whose memo file has already moved into place shows that the third of
        // Pack's four renames was done. A table without memos never matches this and goes back to
        // its old file.
        if (file::exists(packed) && !file::exists(packed_memo) && file::exists(memo)) {
            file::rename(packed, path);  // only the table file's rename was left
        } else {
            // The memo file returns first. If the program ends between these two renames, the
            // table is still missing and the next call comes through here again.
            if (!file::exists(memo) && file::exists(old_memo)) file::rename(old_memo, memo);
            file::rename(old, path);
        }
    } else if (file::exists(path) && !file::exists(memo) && file::exists(old_memo) && !file::exists(old)) {
        file::rename(old_memo, memo);  // the swap had only moved the memo file aside
    }
    // Leftovers are deleted just when a table stands in its place; otherwise they may be the last
    // copy of the data. Files beside the table that bear these names do not survive an Open.
    if (file::exists(path)) {
        file::remove(old_memo);
        file::remove(old);
        if (file::exists(packed) || file::exists(packed_memo)) {
            file::remove(packed_memo);
            file::remove(packed);
        }
    }
}

}  // namespace

// Reads "name;type;width;decimals": "price;n;10;2" gives PRICE, type N, width 10, 2 decimals.
// Another number of parts, a type longer than one character or a field that field_problem rejects
// raises DbaseError.
FieldSpec ParseFieldSpec(std::string_view entry) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t semi = entry.find(';', start);
        // Without a further semicolon npos is passed as the length, which takes the rest of the
        // entry.
        parts.emplace_back(entry.substr(start, semi == std::string_view::npos ? semi : semi - start));
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    auto number = [&](const std::string& text) {
        // With at most three digits, and no sign, std::stoi can neither overflow nor fail.
        if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            throw DbaseError("field entry '" + std::string(entry) + "' is malformed");
        return std::stoi(text);
    };
    if (parts.size() != 4 || parts[1].size() != 1) throw DbaseError("field entry '" + std::string(entry) + "' is malformed");
    FieldSpec f{AsciiUpperCase(parts[0]), AsciiUpper(parts[1][0]), number(parts[2]), number(parts[3])};
    if (const std::string problem = field_problem(f); !problem.empty()) throw DbaseError(problem);
    return f;
}

// Holds a byte-range lock of a shared table for a scope.
class LockScope {
public:
    // If the lock is not obtained this throws, and the destructor of an unfinished object does not
    // run, so a lock that was never held is not released.
    LockScope(Table& table, std::int64_t offset, const char* what) : table_(table), offset_(offset) {
        table_.lock_or_raise(offset_, what);
    }
    ~LockScope() { table_.unlock(offset_); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    Table& table_;
    std::int64_t offset_;
};

// The memo file has the table's name with its own extension, whose case follows the first letter
// of the table's: "A.DBF" gives "A.DBT" and "a.dbf" gives "a.dbt". This matters where file names
// are case-sensitive. A path without an extension gets ".dbt" added.
std::string Table::MemoPath(const std::string& table_path) {
    const std::size_t slash = table_path.find_last_of("/\\");
    const std::size_t dot = table_path.find_last_of('.');
    const bool upper = dot != std::string::npos && dot + 1 < table_path.size() &&
                       (slash == std::string::npos || dot > slash) && table_path[dot + 1] >= 'A' &&
                       table_path[dot + 1] <= 'Z';
    const std::string stem =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? table_path : table_path.substr(0, dot);
    return stem + (upper ? ".DBT" : ".dbt");
}

void Table::Create(const std::string& path, const std::vector<FieldSpec>& fields) {
    if (fields.empty() || fields.size() > 255) throw DbaseError(path + ": a table needs 1 to 255 fields");
    // Starts at 1 for the deletion flag that precedes the fields of a record.
    int record_length = 1;
    for (const FieldSpec& f : fields) {
        if (const std::string problem = field_problem(f); !problem.empty()) throw DbaseError(path + ": " + problem);
        record_length += f.width;
    }
    if (record_length > 65535) throw DbaseError(path + ": the record is longer than 65535 bytes");
    const bool memo = has_memo(fields);
    // 32 bytes of fixed header, 32 for each field and the end mark: three fields give 32 + 96 + 1
    // = 129. The 255-field limit keeps this at 8193, well inside 16 bits.
    const std::uint16_t header_length = std::uint16_t(32 + 32 * fields.size() + 1);
    // Zero filling supplies the record count of 0 and the zero after each name. The extra byte
    // holds the file's end mark, which the first append overwrites.
    std::vector<std::uint8_t> bytes(header_length + 1, 0);
    bytes[0] = memo ? kMemoVersion : kPlainVersion;
    const DateParts today = DecodeDate(Date());
    // One byte holds the years since 1900, so 2024 is stored as 124.
    bytes[1] = std::uint8_t(today.year - 1900);
    bytes[2] = std::uint8_t(today.month);
    bytes[3] = std::uint8_t(today.day);
    put16(&bytes[8], header_length);
    put16(&bytes[10], std::uint16_t(record_length));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::uint8_t* d = &bytes[32 + 32 * i];
        const std::string name = AsciiUpperCase(fields[i].name);
        std::memcpy(d, name.data(), name.size());
        d[11] = std::uint8_t(AsciiUpper(fields[i].type));
        d[16] = std::uint8_t(fields[i].width);
        d[17] = std::uint8_t(fields[i].decimals);
    }
    bytes[header_length - 1] = kHeaderEnd;
    bytes[header_length] = kFileEnd;

    file::File dbf;
    if (!dbf.open(path, true, true)) throw DbaseError(path + ": cannot be created (does it exist already?)");
    if (!dbf.write_at(0, bytes.data(), bytes.size())) {
        dbf.close();
        file::remove(path);
        throw DbaseError(path + ": cannot be written");
    }
    if (memo) {
        const std::string memo_path = MemoPath(path);
        file::File dbt;
        const std::vector<std::uint8_t> header = memo_header(1);
        if (!dbt.open(memo_path, true, true) || !dbt.write_at(0, header.data(), header.size())) {
            // If the memo file could not be opened, it may be one that was there before and must
            // not be deleted. If it is open, this call created it and only the write failed.
            // Either way the new table file goes, so that no table is left without its memo file.
            const bool existed = !dbt.is_open();
            dbt.close();
            dbf.close();
            if (!existed) file::remove(memo_path);
            file::remove(path);
            throw DbaseError(memo_path + ": cannot be created (does it exist already?)");
        }
    }
}

// Recovery has to come before the files are opened, because after an interrupted pack the table
// may exist only under its old or packed name.
std::unique_ptr<Table> Table::Open(const std::string& path, OpenMode mode) {
    recover_interrupted_pack(path);
    std::unique_ptr<Table> table(new Table(path, mode));
    table->open_files();
    return table;
}

// memo_path_ is computed from the member, since the parameter has been moved from by then. This
// needs path_ to be declared before memo_path_ in the class.
Table::Table(std::string path, OpenMode mode) : path_(std::move(path)), memo_path_(MemoPath(path_)), mode_(mode) {}

Table::~Table() = default;

void Table::fail(const std::string& what) const { throw DbaseError(path_ + ": " + what); }
// The second argument marks the error as damage to the file, as opposed to an operation that
// failed.
void Table::damaged(const std::string& what) const { throw DbaseError(path_ + ": " + what, true); }

void Table::open_files() {
    const bool exclusive = mode_ == OpenMode::Exclusive;
    dbf_ = std::make_unique<file::File>();
    if (!dbf_->open(path_, false, exclusive))
        fail(file::exists(path_) ? "cannot be opened (another program may hold it)" : "not found");
    read_header();
    // The fields decide whether a memo file is needed, not the version byte, so the header must
    // have been read by now.
    if (has_memo(fields_)) {
        dbt_ = std::make_unique<file::File>();
        if (!dbt_->open(memo_path_, false, exclusive))
        {
            if (file::exists(memo_path_)) fail("its memo file cannot be opened");
            damaged("its memo file " + memo_path_ + " is missing");
        }
        if (dbt_->size() < kMemoBlock) damaged("its memo file is shorter than its header");
    }
}

// Checks what the file claims before the rest of the class computes positions from it. The field
// list is rebuilt from nothing, as Pack runs this again on the same object.
void Table::read_header() {
    const std::int64_t size = dbf_->size();
    std::uint8_t head[32];
    if (size < 32 || dbf_->read_at(0, head, 32) != 32) damaged("the header is too short");
    version_ = head[0];
    if (version_ != kPlainVersion && version_ != kMemoVersion) damaged("not a dBase III table (version byte " + std::to_string(version_) + ")");
    record_count_ = get32(head + 4);
    header_length_ = get16(head + 8);
    record_length_ = get16(head + 10);
    // The smallest header is 65 bytes: the fixed part, one field and the end mark.
    if (header_length_ < 32 + 32 + 1 || header_length_ > size) damaged("the header is too short");
    std::vector<std::uint8_t> descriptors(header_length_ - 32);
    if (dbf_->read_at(32, descriptors.data(), descriptors.size()) != std::int64_t(descriptors.size()))
        damaged("the header is too short");
    fields_.clear();
    offsets_.clear();
    int offset = 1;
    std::size_t at = 0;
    for (;; at += 32) {
        // The first test covers the byte looked at for the end mark, the second the full 32 bytes
        // of a descriptor, so a list without an end mark cannot lead past the buffer.
        if (at >= descriptors.size()) damaged("the field list has no end");
        if (descriptors[at] == kHeaderEnd) break;
        if (at + 32 > descriptors.size()) damaged("the field list has no end");
        const std::uint8_t* d = &descriptors[at];
        FieldSpec f;
        // A name that fills all 11 bytes without a zero is still read within bounds and then
        // rejected by field_problem.
        f.name.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), 11));
        f.type = char(d[11]);
        f.width = d[16];
        f.decimals = d[17];
        if (const std::string problem = field_problem(f); !problem.empty()) damaged(problem);
        fields_.push_back(f);
        offsets_.push_back(offset);
        offset += f.width;
    }
    if (fields_.empty()) damaged("the table has no fields");
    if (offset != record_length_) damaged("the record length does not match the fields");
    // Computed in 64 bits, as count times length can exceed 32. With a header of 97, records of 30
    // bytes and a count of 10, the file needs at least 397 bytes.
    if (std::int64_t(header_length_) + std::int64_t(record_count_) * record_length_ > size)
        damaged("the record count goes past the end of the file");
}

// Returns -1 for an unknown name and the first match when two fields share one.
int Table::FieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (EqualsIgnoringAsciiCase(fields_[i].name, name)) return int(i);
    return -1;
}

// In shared mode another program may have appended, so the count is read from the file again and
// checked against its size. In exclusive mode the number in memory is current.
std::uint32_t Table::RecordCount() {
    if (mode_ == OpenMode::Shared) {
        std::uint8_t count[4];
        if (dbf_->read_at(4, count, 4) != 4) fail("cannot be read");
        const std::uint32_t n = get32(count);
        if (std::int64_t(header_length_) + std::int64_t(n) * record_length_ > dbf_->size())
            damaged("the record count goes past the end of the file");
        record_count_ = n;
    }
    return record_count_;
}

void Table::check_recno(std::uint32_t recno) {
    // Looks at the remembered count first and goes to RecordCount only for a number beyond it,
    // which spares a file read for known records.
    if (recno == 0 || (recno > record_count_ && recno > RecordCount()))
        fail("record " + std::to_string(recno) + " does not exist");
}

std::int64_t Table::record_offset(std::uint32_t recno) const {
    // Record numbers start at 1, and 0 would wrap around in the subtraction. With a header of 97
    // and records of 30 bytes, record 3 starts at 97 + 2 * 30 = 157.
    return std::int64_t(header_length_) + std::int64_t(recno - 1) * record_length_;
}

// Returns deleted records as well, with their flag set. Without with_memos a memo field yields its
// block number as text, which avoids reading the memo file.
Record Table::Read(std::uint32_t recno, bool with_memos) {
    check_recno(recno);
    std::string bytes(record_length_, ' ');
    if (dbf_->read_at(record_offset(recno), bytes.data(), bytes.size()) != std::int64_t(bytes.size()))
        fail("record " + std::to_string(recno) + " cannot be read");
    Record record;
    record.deleted = bytes[0] == '*';
    record.values.reserve(fields_.size());
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const std::string_view raw = std::string_view(bytes).substr(std::size_t(offsets_[i]), std::size_t(fields_[i].width));
        if (fields_[i].type == 'C') record.values.push_back(SystemCodePage().ToUtf8(trim_right(raw)));
        else if (fields_[i].type == 'M' && with_memos) record.values.push_back(SystemCodePage().ToUtf8(memo_text(raw)));
        else record.values.emplace_back(trim_blanks(raw));
    }
    return record;
}

// Fetches just the bytes of one field and decodes them as Read does with memos included.
std::string Table::ReadField(std::uint32_t recno, int field) {
    if (field < 0 || std::size_t(field) >= fields_.size()) fail("has no field number " + std::to_string(field));
    check_recno(recno);
    const FieldSpec& f = fields_[std::size_t(field)];
    std::string raw(std::size_t(f.width), ' ');
    if (dbf_->read_at(record_offset(recno) + offsets_[std::size_t(field)], raw.data(), raw.size()) !=
        std::int64_t(raw.size()))
        fail("record " + std::to_string(recno) + " cannot be read");
    // Texts are kept in the system's code page, as the other programs that read the table expect.
    if (f.type == 'M') return SystemCodePage().ToUtf8(memo_text(raw));
    if (f.type == 'C') return SystemCodePage().ToUtf8(trim_right(raw));
    return std::string(trim_blanks(raw));
}

// Follows the block number kept in a record: "3" leads to byte 3 * 512 = 1536 of the memo file,
// and the text runs to the first end mark. Blanks or 0 mean that there is no memo. The field is 10
// wide, so the number and its byte position fit in 64 bits.
std::string Table::memo_text(std::string_view block_text) {
    const std::string_view digits = trim_blanks(block_text);
    if (digits.empty()) return {};
    std::uint64_t block = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') damaged("a memo block number '" + std::string(digits) + "' is not a number");
        block = block * 10 + std::uint64_t(c - '0');
    }
    if (block == 0) return {};
    if (!dbt_) damaged("a memo field has no memo file");
    const std::int64_t size = dbt_->size();
    const std::int64_t start = std::int64_t(block) * kMemoBlock;
    if (start >= size) damaged("memo block " + std::to_string(block) + " lies past the end of the memo file");
    std::string text;
    std::int64_t at = start;
    // One block first (most memos are short), then larger reads.
    std::vector<char> chunk(kMemoBlock);
    while (at < size) {
        const std::int64_t got = dbt_->read_at(at, chunk.data(), std::size_t(std::min<std::int64_t>(std::int64_t(chunk.size()), size - at)));
        if (got <= 0) damaged("the memo file cannot be read");
        const char* end = static_cast<const char*>(std::memchr(chunk.data(), kFileEnd, std::size_t(got)));
        if (end != nullptr) return text.append(chunk.data(), std::size_t(end - chunk.data()));
        text.append(chunk.data(), std::size_t(got));
        at += got;
        if (chunk.size() < 64 * 1024) chunk.resize(64 * 1024);
    }
    return text;  // a memo that runs to the end of the file, as other readers take it
}

// Returns exactly the field's width in bytes, since a longer result would run into the next field.
// Text that is too long is shortened, while a number, date or logical value that is too long
// raises an error.
std::string Table::encode(int field, std::string_view value) {
    const FieldSpec& f = fields_[std::size_t(field)];
    const std::size_t width = std::size_t(f.width);
    switch (f.type) {
        case 'C': {
            // In the code page, never cut inside a character.
            std::string out = FitToCodePage(SystemCodePage(), value, width);
            out.resize(width, ' ');
            return out;
        }
        case 'N':
        case 'F': {
            const std::string_view t = trim_blanks(value);
            if (!t.empty() && !is_number_text(t)) fail("'" + std::string(t) + "' is not a number for field " + f.name);
            if (t.size() > width) fail("'" + std::string(t) + "' does not fit field " + f.name);
            // Numbers stand at the right: "12.5" in a width of 8 gets four blanks before it. An
            // empty value leaves the field blank.
            return std::string(width - t.size(), ' ') + std::string(t);
        }
        case 'D':
        case 'L': {
            const std::string_view t = trim_blanks(value);
            if (t.size() > width) fail("'" + std::string(t) + "' does not fit field " + f.name);
            std::string out(t);
            out.resize(width, ' ');
            return out;
        }
        default: return std::string(width, ' ');
    }
}

// Adds a memo and returns its first block. The caller must hold the header lock, because the place
// is taken from the file's current size and two writers could otherwise choose the same block.
std::uint32_t Table::write_memo(std::string_view text) {
    std::uint8_t head[4];
    const std::int64_t size = dbt_->size();
    if (size < 0) fail("the memo file cannot be read");
    // At the file's end whatever the free-block count says: a count that lags behind must
    // not overwrite memos, one far ahead must not leave a gap.
    const std::uint64_t block = std::max<std::uint64_t>(1, std::uint64_t((size + kMemoBlock - 1) / kMemoBlock));
    std::string bytes = SystemCodePage().FromUtf8(text);
    // An end mark inside the text would cut the memo short when it is read back.
    std::replace(bytes.begin(), bytes.end(), char(kFileEnd), ' ');
    bytes.append(2, char(kFileEnd));
    // Fills up the last block: 600 bytes of text and two marks make 602, which becomes 1024, or
    // two blocks.
    bytes.resize((bytes.size() + kMemoBlock - 1) / kMemoBlock * kMemoBlock, '\0');
    const std::uint64_t next = block + bytes.size() / kMemoBlock;
    // The block number must fit both the 10 digits of a memo field and the 32 bits in the memo
    // file's header.
    if (next > 9999999999ull || next > 0xFFFFFFFFull) fail("the memo file is full");
    if (!dbt_->write_at(std::int64_t(block) * kMemoBlock, bytes.data(), bytes.size())) fail("the memo file cannot be written");
    // The count follows the text. If this write fails, the count lags behind, which the next call
    // tolerates because it goes by the file size.
    put32(head, std::uint32_t(next));
    if (!dbt_->write_at(0, head, 4)) fail("the memo file cannot be written");
    return std::uint32_t(block);
}

void Table::update_header_date_and_count(std::uint32_t count) {
    std::uint8_t head[8];
    const DateParts today = DecodeDate(Date());
    head[0] = version_;
    head[1] = std::uint8_t(today.year - 1900);
    head[2] = std::uint8_t(today.month);
    head[3] = std::uint8_t(today.day);
    put32(head + 4, count);
    if (!dbf_->write_at(0, head, 8)) fail("the header cannot be written");
    // Changed after the write has succeeded, so the number in memory does not run ahead of the
    // file.
    record_count_ = count;
}

// Tries about every 5 ms for up to two seconds and then raises an error. The steady clock keeps a
// change of the system time from altering the wait. An exclusive table needs no locks, and unlock
// skips them in the same way.
void Table::lock_or_raise(std::int64_t offset, const char* what) {
    if (mode_ == OpenMode::Exclusive) return;
    const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
    while (!dbf_->try_lock(offset, 1)) {
        if (std::chrono::steady_clock::now() >= deadline) fail(std::string(what) + " is locked by another program");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Table::unlock(std::int64_t offset) {
    if (mode_ == OpenMode::Shared) dbf_->unlock(offset, 1);
}

// Fields without a value are left blank. Values other than memos are encoded before the lock is
// taken, so a bad number fails with nothing written and nobody kept waiting.
std::uint32_t Table::Append(const std::vector<std::string>& values) {
    if (values.size() > fields_.size()) fail("a record was given more values than the table has fields");
    std::string record(record_length_, ' ');
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].type != 'M')
            record.replace(std::size_t(offsets_[i]), std::size_t(fields_[i].width), encode(int(i), i < values.size() ? values[i] : ""));
    LockScope header_lock(*this, kLockBase, "the table's header");
    // Read under the lock, so that two programs cannot both take the same new record number.
    const std::uint32_t count = RecordCount();
    if (count == 0xFFFFFFFFu) fail("the table is full");
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].type == 'M' && i < values.size() && !values[i].empty()) {
            const std::string block = std::to_string(write_memo(values[i]));
            record.replace(std::size_t(offsets_[i]), 10, std::string(10 - block.size(), ' ') + block);
        }
    const std::uint32_t recno = count + 1;
    // The end mark goes out with the record. It lands where the next record will start, and the
    // next append writes over it.
    record.push_back(char(kFileEnd));
    if (!dbf_->write_at(record_offset(recno), record.data(), record.size())) fail("cannot be written (is the disk full?)");
    // The count rises last. If the record could not be written, the old count stands and the next
    // append uses the same place.
    update_header_date_and_count(recno);
    return recno;
}

void Table::Write(std::uint32_t recno, int field, std::string_view value) {
    if (field < 0 || std::size_t(field) >= fields_.size()) fail("has no field number " + std::to_string(field));
    check_recno(recno);
    const FieldSpec& f = fields_[std::size_t(field)];
    std::string bytes;
    // The record lock comes first and the header lock, where needed, inside it. Append takes the
    // header lock alone, so the two cannot wait for each other in a circle.
    LockScope record_lock(*this, kLockBase + recno, "a record");
    if (f.type == 'M') {
        if (value.empty()) {
            bytes.assign(10, ' ');
        } else {
            LockScope header_lock(*this, kLockBase, "the table's header");
            // A changed memo gets new blocks and the record is pointed at them afterwards, so a
            // failed memo write leaves the old text in reach. The old blocks stay in the file
            // unused.
            const std::string block = std::to_string(write_memo(value));
            bytes = std::string(10 - block.size(), ' ') + block;
        }
    } else {
        bytes = encode(field, value);
    }
    if (!dbf_->write_at(record_offset(recno) + offsets_[std::size_t(field)], bytes.data(), bytes.size()))
        fail("cannot be written (is the disk full?)");
}

// Changes the flag byte alone. The record keeps its number and its values until Pack drops it, so
// the flag can be taken back.
void Table::SetDeleted(std::uint32_t recno, bool deleted) {
    check_recno(recno);
    LockScope record_lock(*this, kLockBase + recno, "a record");
    const char flag = deleted ? '*' : ' ';
    if (!dbf_->write_at(record_offset(recno), &flag, 1)) fail("cannot be written");
}

void Table::Flush() {
    if (!dbf_->flush() || (dbt_ && !dbt_->flush())) fail("cannot be written to the disk");
}

// Copies the records not marked as deleted into a new table and swaps that into place. Later
// records move down: if record 2 of 3 is deleted, record 3 becomes record 2, so numbers held from
// before are no longer valid.
void Table::Pack() {
    if (mode_ != OpenMode::Exclusive) fail("only a table opened exclusively can be packed");
    const std::string packed = pack_path(path_), packed_memo = MemoPath(packed);
    const std::string old = old_path(path_), old_memo = MemoPath(old);
    const bool memo = dbt_ != nullptr;
    // Create refuses a file that exists, so remains of an earlier attempt have to go first.
    file::remove(packed_memo);
    file::remove(packed);
    try {
        Create(packed, fields_);
        std::unique_ptr<Table> target(new Table(packed, OpenMode::Exclusive));
        target->open_files();
        const std::uint32_t count = RecordCount();
        for (std::uint32_t recno = 1; recno <= count; ++recno) {
            Record record = Read(recno);
            if (!record.deleted) target->Append(record.values);
        }
        // The copy must be on disk before the swap, which ends with the old files being deleted.
        target->Flush();
    } catch (const DbaseError&) {
        // The target table was destroyed as the exception left the block, so these files are no
        // longer held by it.
        file::remove(packed_memo);
        file::remove(packed);
        throw;
    }
    // The swap: the old pair aside, the packed pair in (its table file last), the old
    // pair removed. Open finishes or undoes a swap that a crash cut short.
    dbf_.reset();
    dbt_.reset();
    // Each && stops at the first rename that fails, which leaves the files in one of the states
    // that recover_interrupted_pack tells apart. Changing the order here means changing the tests
    // there.
    bool swapped = (!memo || file::rename(memo_path_, old_memo)) && file::rename(path_, old);
    if (swapped) swapped = (!memo || file::rename(packed_memo, memo_path_)) && file::rename(packed, path_);
    // Serves both outcomes: after a full swap it deletes the old pair, after a partial one it
    // settles which table stays. The files are opened again before the error is raised, so the
    // object remains usable.
    recover_interrupted_pack(path_);
    open_files();
    if (!swapped) fail("the packed table could not take the old one's place (the old one is kept)");
}

// Returns an empty text if the table opens and its records can be read, otherwise the message of
// the first problem. Shared mode lets it run beside other programs. Since it goes through Open, it
// can also complete or undo an interrupted pack.
std::string CheckTable(const std::string& path) {
    try {
        std::unique_ptr<Table> table = Table::Open(path, OpenMode::Shared);
        const std::uint32_t count = table->RecordCount();
        for (std::uint32_t recno = 1; recno <= count; ++recno) table->Read(recno);
        return {};
    } catch (const DbaseError& e) {
        return e.what();
    }
}

}  // namespace fw::dbase
