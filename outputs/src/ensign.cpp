// Ensign's data files and symbol files.
#include "outputs/ensign.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "fw/ascii_case.h"
#include "fw/code_page.h"
#include "fw/dates.h"
#include "fw/registry.h"
#include "ms_bytes.h"
#include "ms_file.h"
#include "outputs/dates.h"

namespace outputs {

namespace {

std::string with_backslash(std::string_view folder) {
    std::string out(folder);
    if (out.empty() || out.back() != '\\') out += '\\';
    return out;
}

// Empty text fails too. Since a minus sign is no digit, negative periods such as "M-5" find no
// file in EnsignFilePath.
bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A symbol names a file inside its subfolder only: nothing that leads elsewhere.
bool plain_file_name(std::string_view symbol) {
    if (symbol.empty() || symbol == "." || symbol == "..") return false;
    // A colon could name a drive or a stream. The cast matters where char is signed: without it,
    // bytes from 0x80 up would be negative and be refused as control characters.
    return std::none_of(symbol.begin(), symbol.end(), [](char c) {
        return c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 0x20;
    });
}

fw::DateTime record_time(const EnsignRecord& r) { return EnsignToDateTime(r.date, r.time); }

std::int32_t whole_volume(double volume) {
    // The test is negated so that NaN lands here as well and becomes 0, like volumes at or below
    // the 32-bit minimum. Casting such values directly would be undefined.
    if (!(volume > std::numeric_limits<std::int32_t>::min())) return volume > 0 ? std::numeric_limits<std::int32_t>::max() : 0;
    if (volume >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    return std::int32_t(volume);  // the whole part
}

// Prices are stored in units of 0.0001, so 1.2345 becomes about 12345.
float ensign_price(double price) { return float(price / 0.0001); }

// The same day of the next month (the month's last day when it has fewer days).
fw::DateTime next_month(fw::DateTime t) {
    int year = 0, month = 0, day = 0;
    fw::DecodeDate(t, year, month, day);
    if (++month > 12) {
        month = 1;
        ++year;
    }
    // Without this limit, 31 January would ask for 31 February and fail to encode. In 2023 it
    // becomes 28 February instead.
    day = std::min(day, fw::DaysInMonth(year, month));
    fw::DateTime date = 0;
    // A date that can't be encoded leaves t as it was, so callers have to expect a result that did
    // not advance.
    if (!fw::TryEncodeDate(year, month, day, date)) return t;
    return fw::CombineDateTime(date, fw::TimeOf(t));
}

}  // namespace

// ---- Records ----

std::array<std::uint8_t, kEnsignRecordSize> EncodeEnsignRecord(const EnsignRecord& r) {
    // Seven fields of four bytes each: the date at 0, the prices as floats from 4 to 19, the
    // volume at 20 and the time at 24. DecodeEnsignRecord reads the same offsets, so a change has
    // to be made in both.
    msbytes::Bytes b(kEnsignRecordSize);
    msbytes::put32(b, 0, std::uint32_t(r.date));
    msbytes::put_float(b, 4, r.open);
    msbytes::put_float(b, 8, r.high);
    msbytes::put_float(b, 12, r.low);
    msbytes::put_float(b, 16, r.close);
    msbytes::put32(b, 20, std::uint32_t(r.volume));
    msbytes::put32(b, 24, std::uint32_t(r.time));
    std::array<std::uint8_t, kEnsignRecordSize> out{};
    std::copy(b.begin(), b.end(), out.begin());
    return out;
}

// The caller must supply at least kEnsignRecordSize readable bytes; no length is passed to check
// against.
EnsignRecord DecodeEnsignRecord(const std::uint8_t* bytes) {
    const msbytes::Bytes b(bytes, bytes + kEnsignRecordSize);
    EnsignRecord r;
    r.date = std::int32_t(msbytes::get32(b, 0));
    r.open = msbytes::get_float(b, 4);
    r.high = msbytes::get_float(b, 8);
    r.low = msbytes::get_float(b, 12);
    r.close = msbytes::get_float(b, 16);
    r.volume = std::int32_t(msbytes::get32(b, 20));
    r.time = std::int32_t(msbytes::get32(b, 24));
    return r;
}

// The date counts years from 1900 and the time is hours times 100 plus minutes: 1240315 and 930
// mean 15 March 2024, 9:30. Negative or impossible numbers give Epoch1970 rather than an error.
fw::DateTime EnsignToDateTime(std::int32_t date, std::int32_t time) {
    fw::DateTime day = 0, clock = 0;
    if (date < 0 || time < 0) return fw::Epoch1970;
    const int year = date / 10000 + 1900, month = date / 100 % 100, mday = date % 100;
    if (!fw::TryEncodeDate(year, month, mday, day) || !fw::TryEncodeTime(time / 100, time % 100, 0, 0, clock))
        return fw::Epoch1970;
    return fw::CombineDateTime(day, clock);
}

std::int32_t DateTimeToEnsignDate(fw::DateTime value) {
    if (!std::isfinite(value) || value < -693593 || value > 2958465) return 0;  // years 1 to 9999
    const fw::DateParts d = fw::DecodeDate(value);
    if (d.year < 1 || d.year > 9999) return 0;
    // The reverse of EnsignToDateTime: 15 + 300 + 20240000 - 19000000 = 1240315. Years before 1900
    // come out negative, which EnsignToDateTime reads as Epoch1970.
    return d.day + d.month * 100 + d.year * 10000 - 19000000;
}

std::int32_t DateTimeToEnsignTime(fw::DateTime value) {
    if (!std::isfinite(value) || value < -693593 || value > 2958466) return 0;
    const fw::TimeParts t = fw::DecodeTime(value);
    // Seconds are dropped, so 14:05:59 is stored as 1405 and two records within one minute carry
    // the same time.
    return t.hour * 100 + t.minute;
}

// Gives nullopt for periods without an Ensign file, such as two days or a year. The symbol goes
// into the path unchecked; ExportBars tests it before opening anything.
std::optional<std::string> EnsignFilePath(std::string_view folder, std::string_view symbol, std::int32_t period) {
    const std::string text = PeriodToText(period);
    const char letter = text.empty() ? '\0' : text[0];
    const std::string number = text.size() > 1 ? text.substr(1) : std::string();
    std::string subfolder, extension;
    if (text == "D1") {
        subfolder = "hist";
        extension = ".d";
    } else if (letter == 'D' && all_digits(number) && std::stol(number) % 7 == 0) {
        // The digits were checked before std::stol saw them, so text without a number can't make
        // it throw. Multiples such as "D14" share the weekly file with "D7".
        subfolder = "week";
        extension = ".w";
    } else if (letter == 'H' && all_digits(number)) {
        subfolder = "tick";
        // Hours are named by their minutes: 7200 seconds give "H2" and the extension ".120".
        extension = "." + std::to_string(std::stoll(number) * 60);
    } else if (letter == 'M' && all_digits(number)) {
        subfolder = "tick";
        extension = "." + number;
    } else if (text == "N1") {
        subfolder = "month";
        extension = ".m";
    } else {
        return std::nullopt;
    }
    return with_backslash(folder) + subfolder + "\\" + std::string(symbol) + extension;
}

// ---- The open file ----

std::unique_ptr<EnsignFile> EnsignFile::Open(const std::string& path) {
    const std::string native = msfile::native_path(path);
    // Sharing both reading and writing lets other programs keep the file open at the same time.
    // MS_OPEN_ALWAYS creates a file that isn't there and keeps the contents of one that is.
    const msfile::OpenOptions shared{msfile::Access::ReadWrite, msfile::Share::ReadWrite, false};
    MSHandle handle = msfile::open(native, MS_OPEN_ALWAYS, shared);
    if (handle == MS_INVALID_HANDLE) return nullptr;
    return std::unique_ptr<EnsignFile>(new EnsignFile(handle));
}

// The object owns its handle, so letting go of the unique_ptr from Open closes the file.
EnsignFile::~EnsignFile() { msfile::close(handle_); }

// The size is in bytes, while positions and Truncate count records, so callers divide by
// kEnsignRecordSize.
std::optional<std::int64_t> EnsignFile::Size() {
    const std::int64_t size = msfile::size(handle_);
    if (size < 0) return std::nullopt;
    return size;
}

std::optional<EnsignRecord> EnsignFile::Read() {
    if (position_ < 0) return std::nullopt;
    std::uint8_t bytes[kEnsignRecordSize];
    const std::int64_t got = msfile::read_at(handle_, position_ * std::int64_t(kEnsignRecordSize), bytes, sizeof bytes);
    // A partial record at the end reads like the end of the file. The position moves on after a
    // full record and stays put otherwise.
    if (got != std::int64_t(sizeof bytes)) return std::nullopt;
    ++position_;
    return DecodeEnsignRecord(bytes);
}

// Overwrites from the current position, without inserting and without cutting what follows. All
// records go out in one call, and the position advances after success.
bool EnsignFile::Write(const std::vector<EnsignRecord>& records) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(records.size() * kEnsignRecordSize);
    for (const EnsignRecord& r : records) {
        const auto one = EncodeEnsignRecord(r);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    if (!msfile::write_at(handle_, position_ * std::int64_t(kEnsignRecordSize), bytes.data(), bytes.size())) return false;
    position_ += std::int64_t(records.size());
    return true;
}

bool EnsignFile::Truncate(std::int64_t records) {
    // The read and write position stays where it was, so callers that shorten the file below it
    // must seek themselves.
    return msfile::truncate(handle_, records * std::int64_t(kEnsignRecordSize));
}

bool EnsignFile::Flush() { return msfile::flush(handle_); }

// ---- Trimming and positioning ----

void TrimEnsignFile(EnsignFile& file, int n, int limit) {
    // Makes room once no more than m records are free, and then leaves 2 * m free so that the next
    // appends needn't trim again. With a limit of 5000, n = 1 and 4800 records, 200 are free
    // against m = 256; the newest 4488 stay and 312 go.
    const std::int64_t m = std::max(n, 256);
    const auto size = file.Size();
    if (!size) return;
    const std::int64_t count = *size / std::int64_t(kEnsignRecordSize);
    if (std::int64_t(limit) - count > m) return;  // room enough
    const std::int64_t keep = std::int64_t(limit) - 2 * m;
    if (count - keep <= 0) return;
    // When the new records need half the limit or more, none of the old ones are kept: a limit of
    // 5000 with n = 2500 leaves 0.
    if (keep <= 0) {
        file.Truncate(0);
        file.Seek(0);
        return;
    }
    // The kept records move to the front of the same file, so all of them are read into memory
    // before the first one is overwritten.
    std::vector<EnsignRecord> newest;
    newest.reserve(std::size_t(keep));
    file.Seek(count - keep);
    while (auto r = file.Read()) newest.push_back(*r);
    file.Seek(0);
    file.Write(newest);
    file.Flush();
    // The count actually read is used rather than keep, since reading may stop early.
    file.Truncate(std::int64_t(newest.size()));
}

// Expects records in ascending order of time. It leaves the file at the first record not before t,
// which is where t belongs, and returns whether that record has exactly that time. With 9:00, 9:05
// and 9:10, a forward search from the start for 9:07 stops at position 2 and returns false.
bool SeekEnsignRecord(EnsignFile& file, fw::DateTime t, int direction) {
    if (direction > 0) {
        for (;;) {
            const std::int64_t at = file.Position();
            const auto r = file.Read();
            if (!r) return false;  // at the end
            const fw::DateTime d = record_time(*r);
            if (d >= t) {
                // Read has already stepped past the record, so the position goes back onto it.
                file.Seek(at);
                return d == t;
            }
        }
    }
    while (file.Position() > 0) {
        const std::int64_t behind = file.Position();
        file.Seek(behind - 1);
        const auto r = file.Read();
        if (!r) {
            // Stepping back even after a failed read makes the position shrink on each pass, so
            // the loop ends.
            file.Seek(behind - 1);
            continue;
        }
        // This record is earlier than t, so the place wanted is just behind it.
        if (record_time(*r) < t) {
            file.Seek(behind);
            break;
        }
        file.Seek(behind - 1);
    }
    const std::int64_t at = file.Position();
    // Reads just to compare, then puts the position back. At the end of the file there is no
    // record and the answer is false.
    const auto r = file.Read();
    file.Seek(at);
    return r && record_time(*r) == t;
}

bool PositionEnsignFile(EnsignFile& file, fw::DateTime t) {
    std::int64_t at = file.Position();
    auto r = file.Read();
    if (!r && at > 0) {
        // At the end: the last record instead.
        const auto size = file.Size();
        // The index of the last whole record, or -1 when there is none or the size is unknown.
        at = size ? *size / std::int64_t(kEnsignRecordSize) - 1 : -1;
        if (at >= 0) {
            file.Seek(at);
            r = file.Read();
        }
    }
    // No record can be read, so writing has to begin at the start.
    if (!r) {
        file.Seek(0);
        return false;
    }
    const fw::DateTime d = record_time(*r);
    if (d == t) {
        file.Seek(at);
        return true;
    }
    // Read left the position one past the record at hand. Going forward skips it, as it is too
    // early; going backward looks at it again first.
    return SeekEnsignRecord(file, t, d < t ? 1 : -1);
}

// Replaces everything from the first new record's time onwards, so exporting overlapping bars
// again leaves no duplicates. The records must be in ascending order of time. The reason for a
// failure goes to error, which may be null.
bool AppendEnsignRecords(EnsignFile& file, const std::vector<EnsignRecord>& records, int limit, std::string* error) {
    const auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Besides sparing the file, this protects records.front() below, which needs at least one
    // record.
    if (records.empty()) return true;
    const auto size = file.Size();
    if (!size) return fail("its size cannot be read");
    // A file of another format, or one cut short, is not ours to rewrite.
    if (*size % std::int64_t(kEnsignRecordSize) != 0)
        return fail("its length " + std::to_string(*size) + " is no whole number of records");
    // Trimming comes before positioning because it moves records to new places. The size is
    // limited to the int range before the cast.
    TrimEnsignFile(file, int(std::min<std::size_t>(records.size(), std::size_t(std::numeric_limits<int>::max()))), limit);
    PositionEnsignFile(file, record_time(records.front()));
    // With 9:00, 9:05 and 9:10 in the file and new records from 9:05, the position is 1: one
    // record stays and Write continues right behind it.
    if (!file.Truncate(file.Position())) return fail("it cannot be cut");
    if (!file.Write(records) || !file.Flush()) return fail("the records cannot be written");
    return true;
}

// ---- Symbols ----

int EnsignSymbolType(int decimals) {
    switch (decimals) {
        case 1: return 3;
        case 2: return 4;
        case 3: return 7;
        case 4: return 9;
        case 5: return 10;
        default: return 0;
    }
}

EnsignRegistration RegisterEnsignSymbol(std::string_view folder, std::string_view symbol_text, std::int32_t /*item_id*/,
                                        int decimals) {
    // Ensign's symbol files hold the system's code page.
    const std::string stored_symbol = fw::SystemCodePage().FromUtf8(symbol_text);
    const std::string_view symbol = stored_symbol;
    // The length is tested after conversion, because the limit applies to the bytes stored and
    // UTF-8 may need more of them.
    if (symbol.size() > kEnsignSymbolMax) return EnsignRegistration::SymbolTooLong;
    const std::string base = with_backslash(folder);
    const msfile::OpenOptions shared{msfile::Access::ReadWrite, msfile::Share::ReadWrite, false};
    MSHandle quotes = msfile::open(msfile::native_path(base + "future.qot"), MS_OPEN_EXISTING, shared);
    if (quotes == MS_INVALID_HANDLE) return EnsignRegistration::NoSymbolFile;
    // Closes the handle on each way out, including the early returns below.
    struct Closer {
        MSHandle& h;
        ~Closer() { msfile::close(h); }
    } close_quotes{quotes};

    msbytes::Bytes all;
    if (!msfile::read_all(quotes, all)) return EnsignRegistration::Failed;
    const std::size_t count = all.size() / kEnsignEntrySize;
    const std::uint8_t code = std::uint8_t(EnsignSymbolType(decimals));
    bool found = false;
    for (std::size_t i = 0; i < count && !found; ++i) {
        const std::size_t at = i * kEnsignEntrySize;
        // The symbol's text starts at byte 5 and may run up to byte 63; the type code follows at
        // 64. Case is ignored for ASCII letters, and the first match ends the search.
        if (fw::EqualsIgnoringAsciiCase(msbytes::get_text(all, at + 5, 64 - 5), symbol)) {
            all[at + 64] = code;
            found = true;
        }
    }
    // Takes over whole entries, leaving out a cut-off remainder at the end.
    msbytes::Bytes entries(all.begin(), all.begin() + std::ptrdiff_t(count * kEnsignEntrySize));
    if (!found) {
        msbytes::Bytes entry(kEnsignEntrySize, 0);
        entry[4] = 8;
        msbytes::put_text(entry, 5, symbol, symbol.size(), 0);
        entry[64] = code;
        msbytes::put16(entry, 94, 1440);
        std::size_t place = count;
        // The new entry goes in front of the first one whose byte 4 is above its own 8: for 8, 8,
        // 9 the place is 2. If there is none, place stays at count and the entry goes last.
        for (std::size_t i = 0; i < count; ++i)
            if (entries[i * kEnsignEntrySize + 4] > 8) {
                place = i;
                break;
            }
        entries.insert(entries.begin() + std::ptrdiff_t(place * kEnsignEntrySize), entry.begin(), entry.end());
    }
    // The table is written again from the start, since an insertion shifts the entries behind it.
    if (!msfile::write_at(quotes, 0, entries.data(), entries.size()) || !msfile::flush(quotes))
        return EnsignRegistration::Failed;

    // symbols.dat: one symbol a line; read in pieces of up to 99 characters, as lines.
    MSHandle list = msfile::open(msfile::native_path(base + "symbols.dat"), MS_OPEN_ALWAYS, shared);
    if (list == MS_INVALID_HANDLE) return EnsignRegistration::Failed;
    struct Closer close_list{list};
    msbytes::Bytes text;
    if (!msfile::read_all(list, text)) return EnsignRegistration::Failed;
    bool listed = false;
    std::string line;
    const auto line_done = [&] {
        // Trimming removes the line break and any blanks around the symbol. A blank line yields
        // npos and is passed over.
        const std::size_t first = line.find_first_not_of(" \t\r\n");
        const std::size_t last = line.find_last_not_of(" \t\r\n");
        if (first != std::string::npos && fw::EqualsIgnoringAsciiCase(line.substr(first, last - first + 1), symbol))
            listed = true;
        line.clear();
    };
    for (std::uint8_t c : text) {
        line += char(c);
        if (c == '\n' || line.size() == 99) line_done();
    }
    // The last line may lack a line break and still has to be compared.
    if (!line.empty()) line_done();
    if (!listed) {
        std::string add;
        // A last line without its break gets one first, so the symbol starts a line.
        if (!text.empty() && text.back() != '\n') add += "\r\n";
        add += std::string(symbol) + "\r\n";
        if (!msfile::write_at(list, std::int64_t(text.size()), add.data(), add.size()))
            return EnsignRegistration::Failed;
    }
    // The result speaks of the entry in future.qot, whether or not the symbol was already in
    // symbols.dat.
    return found ? EnsignRegistration::Updated : EnsignRegistration::Added;
}

EnsignValues ReadEnsignValues(const IniInteger& ini_integer) {
    EnsignValues values;
    auto& registry = fw::registry();
    if (auto key = registry.Open(fw::RegistryRoot::CurrentUser, "\\Ensign Software\\P", false))
        values.folder = key->ReadString("Path").value_or("");
    // The order is the priority: the first key with an offset other than 0 wins. A missing key, a
    // missing value and a stored 0 all lead on to the next one.
    for (const char* server : {"\\SOFTWARE\\Equis\\Realtime Server 1.2", "\\SOFTWARE\\Equis\\Realtime Server 1.0"}) {
        auto key = registry.Open(fw::RegistryRoot::CurrentUser, server, false);
        const std::uint32_t hours = key ? key->ReadInteger("OffsetVendorHours").value_or(0) : 0;
        if (hours != 0) {
            // The registry number is unsigned; going through int32 brings back a negative offset,
            // so 0xFFFFFFFB becomes -5.
            values.hour_adjust = int(std::int32_t(hours));
            break;
        }
    }
    // Needs the folder read above, so this has to stay after the registry lookup.
    values.file_size = ini_integer(with_backslash(values.folder) + "Inifile\\Ensign.ini", "Form", "TickFileSize", 5000);
    return values;
}

// ---- The export ----

std::vector<EnsignRecord> EnsignExport::RecordsOf(const ExportBlock& block, int hour_adjust) {
    std::vector<EnsignRecord> records;
    // If bars and times differ in number, the surplus of the longer list is ignored. One more
    // place is reserved for the closing record.
    const std::size_t n = std::min(block.bars.size(), block.times.size());
    records.reserve(n + 1);
    for (std::size_t i = 0; i < n; ++i) {
        const MSBar& bar = block.bars[i];
        // The adjustment is subtracted, so a positive one moves the times back.
        const fw::DateTime t = block.times[i] - hour_adjust / fw::kHoursPerDay;
        EnsignRecord r;
        r.date = DateTimeToEnsignDate(t);
        r.time = DateTimeToEnsignTime(t);
        r.open = ensign_price(bar.open);
        r.high = ensign_price(bar.high);
        r.low = ensign_price(bar.low);
        r.close = ensign_price(bar.close);
        r.volume = whole_volume(bar.volume);
        records.push_back(r);
    }
    if (records.empty()) return records;
    // One more record a period after the last, so Ensign shows the last bar as closed. A
    // month's period counts as a month (its seconds, -60, would lead back in time).
    const EnsignRecord& last = records.back();
    // Starts from the time as stored, already cut to the minute. For five-minute bars ending with
    // 10:00, the extra record gets 10:05.
    const fw::DateTime last_time = EnsignToDateTime(last.date, last.time);
    const fw::DateTime next = block.period == -60 ? next_month(last_time) : last_time + block.period / fw::kSecondsPerDay;
    EnsignRecord trailing;
    trailing.date = DateTimeToEnsignDate(next);
    trailing.time = DateTimeToEnsignTime(next);
    // The extra record repeats the last close in all four prices and has no volume.
    // AppendEnsignRecords replaces it when a later block starts at or before its time.
    trailing.open = trailing.high = trailing.low = trailing.close = last.close;
    trailing.volume = 0;
    records.push_back(trailing);
    return records;
}

void EnsignExport::ExportBars(const ExportBlock& block) {
    // The options are fetched for each block, so a change takes effect with the next one.
    const EnsignOptions options = options_();
    const auto path = EnsignFilePath(options.folder, block.item_symbol, block.period);
    if (!path) return;  // no Ensign file for this period
    // This check has to come before Open, which would create a file wherever the path leads.
    if (!plain_file_name(block.item_symbol))
        throw std::runtime_error("the symbol '" + block.item_symbol + "' is no plain file name.");
    const std::vector<EnsignRecord> records = RecordsOf(block, options.hour_adjust);
    // Returning before Open keeps an empty block from creating an empty file.
    if (records.empty()) return;
    auto file = EnsignFile::Open(*path);
    if (!file) throw std::runtime_error("can't open " + *path + ".");
    std::string error;
    // Failures reach the caller as exceptions; the file is closed on the way out by its
    // unique_ptr.
    if (!AppendEnsignRecords(*file, records, options.record_limit, &error))
        throw std::runtime_error(*path + " not written: " + error + ".");
}

}  // namespace outputs
