// The operations through which the suite uses a MetaStock folder: open, create and close
// folders, find and add securities, append, cut and read bars, ask for locks, and tell
// a running MetaStock that a security has new data.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <type_traits>

#include "fw/code_page.h"
#include "ms_internal.h"
#include "ms_records.h"
#include "outputs/metastock_notify.h"

using namespace msbytes;

namespace {

std::size_t symbol_length(const MSSecurity& s) { return strnlen(s.symbol, sizeof s.symbol); }

// Why a security cannot be stored, or an empty text.
std::string refusal(const MSSecurity& s) {
    std::string symbol(s.symbol, symbol_length(s));
    // The masters hold 14 bytes of the system's code page.
    if (fw::SystemCodePage().FromUtf8(symbol).size() > std::size_t(MS_MAX_SYMBOL))
        return "Symbol longer than 14 characters: '" + symbol + "'";
    if (!ms_layout_consistent(s)) return "Field count does not match the record of '" + symbol + "'";
    return "";
}

int record_length(const MSSecurity& s) { return s.field_count * 4; }

// Header and bar counts of a data file image, bounded by what the file really holds.
int bars_in(const Bytes& image, int reclen) {
    if (reclen <= 0 || image.size() < std::size_t(reclen)) return 0;
    int present = int(image.size() / std::size_t(reclen)) - 1;
    int counted = int(get16(image, 2)) - 1;
    return std::max(0, std::min(present, counted));
}

// Data records go through a buffer of this many bytes at a time (whole records), so a
// file is read or written without an image of its own.
constexpr std::size_t kRecordBuffer = 64 * 1024;

std::size_t records_per_buffer(int reclen) { return std::max<std::size_t>(1, kRecordBuffer / std::size_t(reclen)); }

// Encodes n bars and writes them from offset at on, a buffer at a time.
bool write_records(MSHandle handle, int64_t at, const MSRecordLayout& layout, int reclen, const MSBar* bars, int n) {
    const std::size_t per_buffer = records_per_buffer(reclen);
    // Every byte written is encoded first: the buffer needs no filling of its own.
    const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(per_buffer * std::size_t(reclen));
    msrecords::Encoder encoder(layout);
    for (int done = 0; done < n;) {
        const std::size_t part = std::min<std::size_t>(per_buffer, std::size_t(n - done));
        encoder.encode(bars + done, part, buffer.get());
        const std::size_t bytes = part * std::size_t(reclen);
        if (!msfile::write_at(handle, at, buffer.get(), bytes)) return false;
        at += int64_t(bytes);
        done += int(part);
    }
    return true;
}

// Where the records of a data file go in an array of n bars: at its end. A record is
// shorter than a bar, so decoding from the first on never writes over a record before it
// has been decoded, for any n records or fewer.
uint8_t* records_place(std::vector<MSBar>& bars, std::size_t n, int reclen) {
    return reinterpret_cast<uint8_t*>(bars.data()) + n * (sizeof(MSBar) - std::size_t(reclen));
}

// The number of bars a data file's header counts: at most 65534, so a damaged header costs
// no more than a full file would.
std::size_t counted_bars(const uint8_t* header) {
    return std::size_t(std::max(0, int(header[2] | header[3] << 8) - 1));
}

// Reads a data file's header and the records it counts straight into the bars' own
// memory, where they are decoded. A file holding fewer records than counted gives the
// whole ones it holds. False when the file is too short for a header or a read fails.
//
// An array that already holds at least as many bars as the file counts (one array used
// again, security after security) takes the header record and the records in one read,
// the header record just before where the records go. Otherwise the header comes first,
// or the header of that read, and the array grows to the count before the records come.
bool read_data_file(MSHandle handle, const MSRecordLayout& layout, int reclen, std::vector<MSBar>& bars) {
    static_assert(sizeof(MSBar) >= 4 * 8 && std::is_trivially_copyable_v<MSBar>);  // eight fields at most
    auto fail = [&] {
        bars.clear();
        return false;
    };
    const std::size_t record = std::size_t(reclen);
    const std::size_t room = bars.size();
    std::size_t counted;
    if (room >= 2) {  // two bars have room for the header record before two records
        uint8_t* records = records_place(bars, room, reclen);
        const int64_t got = msfile::read_at(handle, 0, records - record, (room + 1) * record);
        if (got < 4) return fail();
        counted = counted_bars(records - record);
        if (counted <= room) {
            const std::size_t present = std::size_t(got) / record;
            const std::size_t whole = std::min(counted, present > 0 ? present - 1 : 0);
            msrecords::decode(layout, records, whole, bars.data());
            bars.resize(whole);
            return true;
        }
    } else {
        uint8_t header[4];
        if (msfile::read_at(handle, 0, header, sizeof header) < 4) return fail();
        counted = counted_bars(header);
    }
    bars.resize(counted);
    if (counted == 0) return true;
    uint8_t* records = records_place(bars, counted, reclen);
    const int64_t got = msfile::read_at(handle, reclen, records, counted * record);
    if (got < 0) return fail();
    const std::size_t whole = std::size_t(got) / record;
    msrecords::decode(layout, records, whole, bars.data());
    bars.resize(whole);
    return true;
}

// The calendar time of a bar record as the security's fields give it.
MSCalendarTime record_time(const Bytes& image, std::size_t at, const MSRecordLayout& layout) {
    uint32_t date = layout.offset[MS_DATE] < 0 ? 0 : get32(image, at + std::size_t(layout.offset[MS_DATE]));
    uint32_t time = layout.offset[MS_TIME] < 0 ? 0 : get32(image, at + std::size_t(layout.offset[MS_TIME]));
    return ms_tm_from_mbf(date, time);
}

bool write_header(MSHandle handle, int bars) {
    const unsigned records = unsigned(bars + 1);
    const uint8_t header[4] = {0, 0, uint8_t(records & 0xFF), uint8_t((records >> 8) & 0xFF)};
    return msfile::write_at(handle, 0, header, sizeof header);
}

void cut_name(char (&field)[32], std::string_view text) { msinternal::copy_text(field, text, 31); }

// The leaving steps; 0 with the last error set when they could not be done whole.
int leave_folder(MSDirectory* dir) {
    if (!ms_open_user_file(dir, MS_OPEN_EXISTING)) {
        // Without the user file nobody can tell who remains: the files stay for the others.
        ms_close_lock_files(dir);
        return 0;
    }
    ms_read_user_file(dir);
    // Locks of the others are current only in the file; ours are dropped before the slot.
    ms_read_lock_file(dir);
    ms_release_my_locks(dir);
    ms_leave_users(dir);
    if (dir->user_count > 0) {
        const bool written = ms_write_lock_file(dir) && ms_write_user_file(dir);
        ms_close_lock_files(dir);
        if (!written) msinternal::set_error("Error writing user");
        return written ? 1 : 0;
    }
    // The last one out writes the masters, with the securities every user added. The
    // security file holds no field count: the ones read from the masters stay as they were.
    std::string error;
    const std::vector<MSSecurity> known = dir->securities;
    if (dir->security_file_behind) {
        error = "Error writing security: the masters were written from this program's list";
    } else if (ms_read_security_file(dir)) {
        for (std::size_t k = 0; k < known.size() && k < dir->securities.size(); ++k)
            if (dir->securities[k].file_number == known[k].file_number)
                dir->securities[k].field_count = known[k].field_count;
    } else {
        error = "Error reading security: the masters were written from this program's list";
    }
    // Written while the lock files still hold the list: when either master cannot be
    // written, the lock files stay (with nobody in the folder) and the next program to
    // leave the folder last writes the masters from them.
    ms_set_read_only(ms_master_path(dir), false);
    ms_set_read_only(ms_emaster_path(dir), false);
    bool written = ms_open_master(dir, MS_OPEN_EXISTING) && ms_write_master(dir);
    msfile::close(dir->master_handle);
    if (written) {
        written = ms_open_emaster(dir, MS_OPEN_EXISTING) && ms_write_emaster(dir);
        msfile::close(dir->emaster_handle);
        if (!written) error = "Error writing emaster";
    } else {
        error = "Error writing master";
    }
    if (!written) {
        ms_set_read_only(ms_master_path(dir), true);
        ms_set_read_only(ms_emaster_path(dir), true);
        if (!ms_write_lock_file(dir) || !ms_write_user_file(dir)) error += " or user";
        ms_close_lock_files(dir);
        msinternal::set_error(error + ": the lock files keep the folder's securities until its last user leaves again");
        return 0;
    }
    ms_close_lock_files(dir);
    msinternal::remove_lock_files(dir);
    msinternal::set_error(error);
    return error.empty() ? 1 : 0;
}

// A lock-file set that the later-user steps could not read and that no other program
// holds: none keeps ~MSFL.SEC open (every user does while it has the folder open), so it is
// a leftover, such as the empty files of a program that ended while it built them.
bool abandoned_lock_files(MSDirectory* dir) {
    ms_close_lock_files(dir);
    const std::string& path = ms_security_file_path(dir);
    if (!msfile::exists(path)) return true;
    MSHandle alone = msfile::open(path, MS_OPEN_EXISTING, {msfile::Access::Read, msfile::Share::None, false});
    const bool abandoned = alone != MS_INVALID_HANDLE;
    msfile::close(alone);
    return abandoned;
}

}  // namespace

MSDirectory* ms_open_directory(std::string_view path, int version, std::string_view app_name,
                               std::string_view user_name) {
    auto dir = std::make_unique<MSDirectory>();
    dir->path = std::string(path);
    dir->version = version;
    cut_name(dir->app_name, app_name);
    cut_name(dir->user_name, user_name);
    dir->refresh_counter = 1;
    if (!msfile::exists(ms_master_path(dir.get())) || !msfile::exists(ms_emaster_path(dir.get()))) return nullptr;
    bool leftover = false;
    if (msfile::exists(ms_user_path(dir.get()))) {
        bool unreadable = false;
        if (ms_attach_lock_files(dir.get(), &unreadable)) return dir.release();
        // A set nobody can read and nobody holds is built anew from the masters; one that
        // could not be joined for now is kept: it may hold securities the masters lack.
        if (!unreadable) return nullptr;
        if (!abandoned_lock_files(dir.get())) {
            msinternal::set_error(ms_last_error() + "; another program holds the folder's lock files, "
                                                    "so they wait for it to leave the folder");
            return nullptr;
        }
        leftover = true;
        *dir = MSDirectory{};
        dir->path = std::string(path);
        dir->version = version;
        cut_name(dir->app_name, app_name);
        cut_name(dir->user_name, user_name);
    }
    if (!ms_rebuild_lock_files(dir.get())) {
        if (leftover)
            msinternal::set_error(ms_last_error() + ": the lock files ~MSFL.* left in " + std::string(path) +
                                  " could not be built again; make the folder's files writable (or copy the "
                                  "folder to a writable disk) and open it again");
        return nullptr;
    }
    return dir.release();
}

int ms_close_directory(MSDirectory* dir) {
    if (!dir) return 1;
    for (MSSecurity& s : dir->securities) msfile::close(s.data_handle);
    const int left = leave_folder(dir);
    delete dir;
    return left;
}

int ms_create_directory(std::string_view path, int version, int n, const MSSecurity* securities) {
    if (n < 0 || (n > 0 && !securities)) return 0;
    if (n > MS_MAX_FILE_NUMBER) {
        msinternal::set_error("More than 255 securities do not fit a folder");
        return 0;
    }
    MSDirectory dir;
    dir.path = std::string(path);
    dir.version = version;
    dir.in_use_count = n;
    dir.highest_file_number = n;
    ms_new_session_id(&dir, 0);
    dir.securities.assign(securities, securities + n);
    for (int i = 0; i < n; ++i) {
        MSSecurity& s = dir.securities[std::size_t(i)];
        s.position = i + 1;
        s.file_number = i + 1;
        ms_normalise_security(&s);
        std::string why = refusal(s);
        if (!why.empty()) {
            msinternal::set_error(why);
            return 0;
        }
    }
    for (MSSecurity& s : dir.securities)
        if (!ms_create_data_file(&dir, &s)) {
            msinternal::set_error("Error creating " + ms_data_file_name(s.file_number));
            return 0;
        }
    int ok = ms_open_master(&dir, MS_CREATE_ALWAYS) && ms_write_master(&dir);
    msfile::close(dir.master_handle);
    ok = ok && ms_open_emaster(&dir, MS_CREATE_ALWAYS) && ms_write_emaster(&dir);
    msfile::close(dir.emaster_handle);
    return ok ? 1 : 0;
}

int ms_delete_directory(std::string_view path, bool remove_folder) {
    MSDirectory dir;
    dir.path = std::string(path);
    int highest = 256;
    if (ms_open_emaster(&dir, MS_OPEN_EXISTING)) {
        Bytes header(4, 0);
        if (msfile::read_at(dir.emaster_handle, 0, header.data(), header.size()) == 4) highest = get16(header, 2);
        msfile::close(dir.emaster_handle);
    }
    for (int number = 1; number <= highest; ++number) msfile::remove(ms_data_path(&dir, number));
    for (const char* name : {"MASTER.", "EMASTER."}) {
        const std::string file = ms_path(dir.path_buffer, dir.path, name);
        msfile::set_read_only(file, false);
        msfile::remove(file);
    }
    msinternal::remove_lock_files(&dir);
    if (remove_folder) msfile::remove_folder(dir.path);
    return 0;
}

int ms_find_security_index(const MSDirectory* dir, std::string_view symbol) {
    for (std::size_t i = 0; i < dir->securities.size(); ++i) {
        const MSSecurity& s = dir->securities[i];
        if (s.in_use && !s.hidden && msinternal::text_of(s.symbol) == symbol) return int(i);
    }
    return -1;
}

MSSecurity* ms_find_security(MSDirectory* dir, std::string_view symbol) {
    int index = ms_find_security_index(dir, symbol);
    return index < 0 ? nullptr : &dir->securities[std::size_t(index)];
}

int ms_add_security(MSDirectory* dir, const MSSecurity* security) {
    MSSecurity added = *security;
    ms_normalise_security(&added);
    std::string why = refusal(added);
    if (!why.empty()) {
        msinternal::set_error(why);
        return 0;
    }
    if (ms_find_security_index(dir, added.symbol) >= 0) return 0;
    if (!ms_open_security_file(dir, MS_OPEN_EXISTING) || !ms_open_lock_file(dir, MS_OPEN_EXISTING) ||
        !ms_open_index_file(dir, MS_OPEN_EXISTING))
        return 0;
    if (!ms_read_security_file(dir)) return 0;
    ms_read_lock_file(dir);
    if (ms_find_security_index(dir, added.symbol) >= 0) return 0;  // another user added it meanwhile
    if (dir->highest_file_number + 1 > MS_MAX_FILE_NUMBER) {
        msinternal::set_error("No file number left for '" + std::string(added.symbol) +
                              "': the folder's masters hold file numbers up to 255");
        return 0;
    }
    ++dir->in_use_count;
    ++dir->highest_file_number;
    added.file_number = dir->highest_file_number;
    added.position = int(dir->securities.size()) + 1;
    dir->securities.push_back(added);
    MSSecurity& stored = dir->securities.back();
    ms_normalise_security(&stored);
    ms_create_data_file(dir, &stored);
    int ok = ms_write_index_file(dir);
    ok = ms_write_lock_file(dir) && ok;
    ok = ms_write_security_file(dir) && ok;
    if (!ok) msinternal::set_error("Error writing lock files");
    return ok ? 1 : 0;
}

int ms_delete_security(MSDirectory* dir, std::string_view symbol) {
    if (!ms_open_security_file(dir, MS_OPEN_EXISTING) || !ms_open_lock_file(dir, MS_OPEN_EXISTING) ||
        !ms_open_index_file(dir, MS_OPEN_EXISTING))
        return 0;
    if (!ms_read_security_file(dir)) return 0;
    ms_read_lock_file(dir);
    MSSecurity* s = ms_find_security(dir, symbol);
    if (!s || s->lock_kinds != 0) return 0;
    s->in_use = 0;
    msfile::close(s->data_handle);
    msfile::remove(ms_data_path(dir, s->file_number));
    --dir->in_use_count;
    if (s->file_number == dir->highest_file_number) --dir->highest_file_number;
    return (ms_write_index_file(dir) && ms_write_security_file(dir)) ? 1 : 0;
}

void ms_normalise_security(MSSecurity* s) {
    s->data_handle = MS_INVALID_HANDLE;
    s->in_use = 1;
    s->hidden = 0;
    s->bar_count = -1;
    s->field_count = ms_bit_count(uint32_t(s->field_mask));
    if (s->flags > 128 || s->flags < 0) s->flags = 0;
    s->lock_kinds = 0;
    s->lock_users = 0;
    if (s->period != 'I' && s->period != 'i') s->interval = 0;
    if (s->interval > 60) s->interval = 60;
    if (s->first_time.year < 1900) s->first_time.year += 1900;
    if (s->last_time.year < 1900) s->last_time.year += 1900;
    if (s->day_start > 86400) s->day_start = 86399;
    if (s->day_end < s->day_start) s->day_end = s->day_start + 1;
    s->symbol[sizeof s->symbol - 1] = 0;
    s->description[sizeof s->description - 1] = 0;
    ms_trim(s->symbol);
    ms_trim(s->description);
    // What the extended master holds, whole characters of the system's code page.
    msinternal::copy_text(s->description, fw::CutForCodePage(fw::SystemCodePage(), s->description, MS_MAX_DESCRIPTION));
}

int ms_create_data_file(MSDirectory* dir, MSSecurity* security) {
    if (!security->in_use || !ms_layout_consistent(*security)) return 0;
    msfile::close(security->data_handle);
    msfile::OpenOptions options;
    options.access = msfile::Access::Write;
    MSHandle handle = msfile::open(ms_data_path(dir, security->file_number), MS_CREATE_ALWAYS, options);
    if (handle == MS_INVALID_HANDLE) return 0;
    Bytes header(std::size_t(record_length(*security)), 0);
    put16(header, 2, 1);
    bool written = msfile::write_at(handle, 0, header.data(), header.size());
    msfile::close(handle);
    if (written) security->bar_count = 0;
    return written ? 1 : 0;
}

namespace {

// Opens the security's data file into its handle, creating the file when there is none.
bool open_data_handle(MSDirectory* dir, MSSecurity* security) {
    msfile::close(security->data_handle);
    const std::string path = ms_data_path(dir, security->file_number);
    // Opened first, and created only when the open found no file: the usual case costs no
    // look-up of its own.
    security->data_handle = msfile::open(path, MS_OPEN_EXISTING, {});
    if (security->data_handle == MS_INVALID_HANDLE) {
        if (msfile::exists(path) || !ms_create_data_file(dir, security)) return false;
        security->data_handle = msfile::open(path, MS_OPEN_EXISTING, {});
    }
    return security->data_handle != MS_INVALID_HANDLE;
}

}  // namespace

namespace {

// ms_open_data_file, also giving the file's length in bytes.
bool open_data_file(MSDirectory* dir, MSSecurity* security, int64_t& length) {
    if (!security->in_use || !ms_layout_consistent(*security)) return false;
    if (!open_data_handle(dir, security)) return false;
    uint8_t header[4];
    const int64_t got = msfile::read_at(security->data_handle, 0, header, sizeof header);
    length = msfile::size(security->data_handle);
    if (got < 4 || length < 0) {
        msfile::close(security->data_handle);
        return false;
    }
    const int reclen = record_length(*security);
    const int present = int(std::min<int64_t>(length / reclen, 0x10000)) - 1;
    security->bar_count = std::max(0, std::min(present, int(header[2] | header[3] << 8) - 1));
    return true;
}

}  // namespace

int ms_open_data_file(MSDirectory* dir, MSSecurity* security) {
    int64_t length;
    return open_data_file(dir, security, length) ? 1 : 0;
}

void ms_compact_data_file(MSSecurity* security, int n) {
    n = std::min(n, MS_WRITE_CHUNK);
    const int keep = MS_KEEP_BARS - n;
    if (security->bar_count + n <= MS_KEEP_BARS || security->data_handle == MS_INVALID_HANDLE) return;
    const int reclen = record_length(*security);
    Bytes image;
    if (!msfile::read_all(security->data_handle, image)) return;
    const int bars = bars_in(image, reclen);
    const int kept = std::min(bars, keep);
    const std::size_t first = std::size_t(bars - kept + 1) * std::size_t(reclen);
    Bytes compacted(std::size_t(kept + 1) * std::size_t(reclen), 0);
    std::copy(image.begin() + std::ptrdiff_t(first), image.begin() + std::ptrdiff_t(first + std::size_t(kept) * std::size_t(reclen)),
              compacted.begin() + reclen);
    put16(compacted, 2, unsigned(kept + 1));
    if (!msfile::write_at(security->data_handle, 0, compacted.data(), compacted.size()) ||
        !msfile::truncate(security->data_handle, int64_t(compacted.size())))
        return;
    security->bar_count = kept;
    if (kept > 0) security->first_time = record_time(compacted, std::size_t(reclen), ms_record_layout(security->field_mask));
}

int ms_write_bars(MSDirectory* dir, MSSecurity* security, const MSBar* bars, int n) {
    if (n < 1) return 0;
    if (!bars) return -1;
    std::string why = refusal(*security);
    if (!why.empty()) {
        msinternal::set_error(why);
        return -1;
    }
    ms_lock_security(dir, security, MS_LOCK_WRITE, true);
    int result = -1;
    std::string error;
    int64_t length;
    if (open_data_file(dir, security, length)) {
        const int reclen = record_length(*security);
        const MSRecordLayout layout = ms_record_layout(security->field_mask);
        int written = 0;
        bool ok = true;
        // One header counts at most 65535 records, so a long array goes in chunks, each
        // making room by compaction first.
        while (ok && written < n) {
            const int chunk = std::min(n - written, MS_WRITE_CHUNK);
            if (security->bar_count + chunk > MS_COMPACT_ABOVE) {
                ms_compact_data_file(security, chunk);
                length = msfile::size(security->data_handle);
            }
            if (security->bar_count + chunk > 0xFFFE) {
                ok = false;
                break;
            }
            const int64_t end = int64_t(security->bar_count + 1) * reclen;
            const int64_t new_end = end + int64_t(chunk) * reclen;
            const int total = security->bar_count + chunk;
            // The records go right after the counted ones (a torn earlier write leaves
            // nothing in between), then the header counts them. What lay past them goes;
            // a file that held nothing past them needs no cut.
            ok = write_records(security->data_handle, end, layout, reclen, bars + written, chunk) &&
                 ((length >= 0 && length <= new_end) || msfile::truncate(security->data_handle, new_end)) &&
                 write_header(security->data_handle, total);
            if (!ok) break;
            length = new_end;
            if (security->bar_count == 0) security->first_time = ms_time_to_tm(bars[written].time);
            security->last_time = ms_time_to_tm(bars[written + chunk - 1].time);
            security->bar_count = total;
            written += chunk;
        }
        // On the disk before the security file says the bars are there.
        ok = ok && msfile::flush(security->data_handle);
        msfile::close(security->data_handle);
        if (ok) {
            result = written;
        } else {
            error = "Error writing " + ms_data_file_name(security->file_number);
        }
    } else {
        error = "Error opening " + ms_data_file_name(security->file_number);
    }
    ms_write_security_record(dir, security);
    ms_lock_security(dir, security, MS_LOCK_WRITE, false);
    // Set after the lock is given back, whose success clears the last error.
    if (!error.empty()) msinternal::set_error(error);
    return result;
}

int ms_cut_bars(MSDirectory* dir, MSSecurity* security, int32_t time) {
    if (time >= ms_tm_to_time(security->last_time)) return 0;
    if (!refusal(*security).empty()) {
        msinternal::set_error(refusal(*security));
        return security->bar_count;
    }
    ms_lock_security(dir, security, MS_LOCK_WRITE, true);
    if (ms_open_data_file(dir, security)) {
        const int reclen = record_length(*security);
        const MSRecordLayout layout = ms_record_layout(security->field_mask);
        Bytes image;
        if (msfile::read_all(security->data_handle, image)) {
            const int bars = bars_in(image, reclen);
            int remaining = 0;
            while (remaining < bars) {
                int32_t t = ms_tm_to_time(record_time(image, std::size_t(remaining + 1) * std::size_t(reclen), layout));
                if (t >= time) {
                    if (t == time) ++remaining;
                    break;
                }
                ++remaining;
            }
            if (remaining == 0) {
                security->first_time = ms_time_to_tm(time);
                security->last_time = security->first_time;
            } else {
                security->last_time = record_time(image, std::size_t(remaining) * std::size_t(reclen), layout);
            }
            image.resize(std::size_t(remaining + 1) * std::size_t(reclen));
            put16(image, 2, unsigned(remaining + 1));
            if (msinternal::write_whole(security->data_handle, image, true, false)) {
                security->bar_count = remaining;
                msfile::flush(security->data_handle);
            }
        }
        msfile::close(security->data_handle);
    }
    ms_write_security_record(dir, security);
    ms_lock_security(dir, security, MS_LOCK_WRITE, false);
    return security->bar_count;
}

int ms_read_bars(MSDirectory* dir, MSSecurity* security, std::vector<MSBar>& bars) {
    // The array is only resized on success, every bar of it then overwritten: an array used
    // again for a file of the same size needs no new bars.
    std::string why = refusal(*security);
    if (!security->in_use || !why.empty()) {
        msinternal::set_error(why.empty() ? "Security not in use" : why);
        bars.clear();
        return 0;
    }
    ms_lock_security(dir, security, MS_LOCK_READ, true);
    const bool ok = open_data_handle(dir, security) &&
                    read_data_file(security->data_handle, ms_record_layout(security->field_mask), record_length(*security), bars);
    msfile::close(security->data_handle);
    if (ok) {
        security->bar_count = int(bars.size());
    } else {
        bars.clear();
    }
    ms_lock_security(dir, security, MS_LOCK_READ, false);
    // Set after the lock is given back, whose success clears the last error.
    if (!ok) msinternal::set_error("Error opening " + ms_data_file_name(security->file_number));
    return int(bars.size());
}

int ms_security_locked(MSDirectory* dir, MSSecurity* security) {
    // Asked before every block a pass writes, and nearly always of a security nobody
    // locks: a record without lock kinds or users has no stale lock to drop, and is free
    // whoever holds which slot.
    ms_read_lock_file(dir);
    if (security->lock_kinds == 0 && security->lock_users == 0) return 0;
    // Which slots are taken must be as current as the locks: users that joined since
    // this program did would otherwise look gone and lose their locks.
    ms_read_user_file(dir);
    ms_read_lock_file(dir);
    ms_clean_locks(dir);
    return security->lock_kinds;
}

std::string ms_temp_file_name(MSDirectory* dir) {
    // Seeded from the clock like the other programs' refresh files, but never the name of
    // a file that exists: two notices in one second get different files.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::minstd_rand random(uint32_t(std::chrono::duration_cast<std::chrono::seconds>(now).count()) ^
                            uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
    std::string path;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char letters[5] = {};
        for (int i = 0; i < 4; ++i) letters[i] = char('a' + random() % 26);
        ms_path(path, dir->path, std::string("MS") + letters + ".TMP");
        if (!msfile::exists(path)) break;
    }
    dir->path_buffer = path;
    return path;
}

namespace {

// The folder's path without its last separator, in the code page.
std::string notice_folder(const MSDirectory& dir) {
    std::string_view folder = dir.path;
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
    return fw::SystemCodePage().FromUtf8(folder);
}

}  // namespace

std::vector<uint8_t> ms_refresh_record(const MSDirectory& dir, const MSSecurity& s) {
    Bytes record(MS_REFRESH_RECORD, 0);
    put32(record, 0, 148);
    put16(record, 4, unsigned(s.file_number) & 0xFFFF);
    put8(record, 7, unsigned(dir.refresh_counter) & 0xFF);
    put_text(record, 8, msinternal::stored_text(s.description, 45), 46, 0);
    put8(record, 53, 0);
    put_text(record, 54, msinternal::stored_text(s.symbol, 14), 15, 0);
    put8(record, 68, 0);
    put8(record, 69, unsigned(s.period) & 0xFF);
    put16(record, 70, unsigned(s.interval) & 0xFFFF);
    put8(record, 80, unsigned(s.flags) & 0xFF);
    put32(record, 108, uint32_t(ms_tm_int_date(s.first_time)));
    put32(record, 112, uint32_t(ms_tm_int_date(s.last_time)));
    put32(record, 116, uint32_t(ms_tm_int_time(s.first_time)));
    put32(record, 120, uint32_t(ms_tm_int_time(s.last_time)));
    put32(record, 124, uint32_t(ms_seconds_int_time(s.day_start)));
    put32(record, 128, uint32_t(ms_seconds_int_time(s.day_end)));
    put32(record, 132, uint32_t(ms_tm_int_date(s.first_time)));
    put16(record, 144, unsigned(s.field_mask) & 0xFFFF);
    put_text(record, 148, notice_folder(dir), 260, 0);
    return record;
}

int ms_prepare_refresh_notice(MSDirectory* dir, const MSSecurity* security, MSRefreshNotice& notice) {
    // MetaStock reads the path in the code page, as it reads the symbol.
    if (notice_folder(*dir).size() > 259) {
        msinternal::set_error("Folder path too long for MetaStock");
        return 0;
    }
    notice.record = ms_refresh_record(*dir, *security);
    ++dir->refresh_counter;
    notice.temp_path = ms_temp_file_name(dir);
    return 1;
}

uintptr_t ms_send_refresh_notice(const MSRefreshNotice& notice) {
    outputs::MetaStockLink& link = outputs::metastock_link();
    const uintptr_t window = link.find_window();
    if (window == 0) return 0;
    if (!link.deliver(window, notice.temp_path, notice.record.data(), notice.record.size())) {
        msinternal::set_error("Error notifying MetaStock");
        return 0;
    }
    return window;
}

uintptr_t ms_notify_metastock(MSDirectory* dir, const MSSecurity* security) {
    if (outputs::metastock_link().find_window() == 0) return 0;
    MSRefreshNotice notice;
    if (!ms_prepare_refresh_notice(dir, security, notice)) return 0;
    return ms_send_refresh_notice(notice);
}

namespace outputs {
namespace {

class NoMetaStock final : public MetaStockLink {
public:
    uintptr_t find_window() override { return 0; }
    bool deliver(uintptr_t, const std::string&, const uint8_t*, std::size_t) override { return false; }
};

NoMetaStock no_metastock;
MetaStockLink* installed = nullptr;

}  // namespace

MetaStockLink* set_metastock_link(MetaStockLink* link) {
    MetaStockLink* previous = installed;
    installed = link;
    return previous;
}

MetaStockLink& metastock_link() { return installed ? *installed : no_metastock; }

}  // namespace outputs
