// The multi-user lock files ~MSFL.INX, ~MSFL.SEC, ~MSFL.LCK and ~MSFL.USR, and the steps
// by which programs join, lock securities in and leave a folder.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "ms_internal.h"

using namespace msbytes;

namespace {

// Writes the ten bytes with which the four lock files begin: magic, version at 4 and session stamp
// at 6. What follows from byte 10 differs from file to file.
void put_header(Bytes& image, uint32_t magic, const MSDirectory& dir) {
    put32(image, 0, magic);
    put16(image, 4, unsigned(dir.version) & 0xFFFF);
    put32(image, 6, dir.stamp);
}

// The list index of a security handed out by the library, -1 when it is not in the list.
int index_of(const MSDirectory* dir, const MSSecurity* security) {
    // The pointer must refer to an element of the present list. ms_read_security_file and
    // ms_rebuild_lock_files replace the list's storage, so pointers taken before them must be
    // fetched anew.
    if (dir->securities.empty() || security < dir->securities.data() ||
        security >= dir->securities.data() + dir->securities.size())
        return -1;
    return int(security - dir->securities.data());
}

int open_lock_file(MSDirectory* dir, MSHandle& handle, const std::string& path, MSDisposition disposition,
                   bool reuse, bool sequential_create, const char* error) {
    // The lock and security files stay open between calls, so their openers pass reuse and get the
    // present handle back. The index and user files are opened afresh each time.
    if (reuse && handle != MS_INVALID_HANDLE) {
        msinternal::set_error("");
        return 1;
    }
    msfile::close(handle);  // a fresh handle replaces, never leaks, the previous one
    msfile::OpenOptions options;
    options.access = (sequential_create && disposition == MS_CREATE_ALWAYS) ? msfile::Access::Write
                                                                            : msfile::Access::ReadWrite;
    options.share = msfile::Share::ReadWrite;
    handle = msfile::open(path, disposition, options);
    (void)dir;
    // Success clears the last error. On failure the short text stays for the caller, and
    // ms_attach_lock_files appends the path and the reason to it.
    msinternal::set_error(handle != MS_INVALID_HANDLE ? "" : error);
    return handle != MS_INVALID_HANDLE;
}

// Joined as app:user, the text by which a program recognises its own slot in the user file.
std::string slot_text(const char* app_name, const char* user_name) {
    return std::string(app_name) + ":" + user_name;
}

void clear_slot(MSUserSlot& slot) { slot = MSUserSlot{}; }

// Fills one record at byte offset at of an image that must already be zeroed, since the gaps
// between the fields are not written. previous and next are list positions counted from 1, with 0
// for no neighbour.
void fill_security_record(Bytes& image, std::size_t at, const MSSecurity& s, int previous, int next) {
    put8(image, at + 0, 1);
    put16(image, at + 1, unsigned(s.position) & 0xFFFF);
    put_text(image, at + 5, msinternal::stored_text(s.symbol, 14), 15, 0);
    put8(image, at + 19, 0);
    put_text(image, at + 20, msinternal::stored_text(s.description, 45), 46, 0);
    put8(image, at + 65, 0);
    put8(image, at + 66, unsigned(s.period) & 0xFF);
    put16(image, at + 67, unsigned(s.interval) & 0xFFFF);
    put16(image, at + 69, unsigned(s.file_number) & 0xFFFF);
    put8(image, at + 73, unsigned(s.flags) & 0xFF);
    put8(image, at + 74, unsigned(s.field_mask) & 0xFF);
    // The first date is stored at both 108 and 112; ms_read_security_file takes it from 112.
    put32(image, at + 108, uint32_t(ms_tm_int_date(s.first_time)));
    put32(image, at + 112, uint32_t(ms_tm_int_date(s.first_time)));
    put32(image, at + 116, uint32_t(ms_tm_int_time(s.first_time)));
    put32(image, at + 120, uint32_t(ms_tm_int_date(s.last_time)));
    put32(image, at + 124, uint32_t(ms_tm_int_time(s.last_time)));
    put32(image, at + 128, uint32_t(ms_seconds_int_time(s.day_start)));
    put32(image, at + 132, uint32_t(ms_seconds_int_time(s.day_end)));
    // The stored byte is the reverse of in_use: 0 marks a security in use, 1 one that is not.
    put8(image, at + 146, s.in_use ? 0 : 1);
    put32(image, at + 162, uint32_t(previous));
    put32(image, at + 166, uint32_t(next));
}

// The header fills a whole record, so it takes place 0 and the security at position p starts at p
// * MS_SECURITY_RECORD.
Bytes security_header(const MSDirectory& dir, int in_use) {
    Bytes image(MS_SECURITY_RECORD, 0);
    put_header(image, MS_SECURITY_MAGIC, dir);
    put32(image, 10, uint32_t(dir.securities.size()));
    put32(image, 14, uint32_t(in_use));
    put32(image, 18, 1);
    put32(image, 22, uint32_t(dir.securities.size()));
    // Stored one higher than the number itself, and ms_read_security_file subtracts it again: -1
    // is written as 0 and comes back as -1.
    put32(image, 26, uint32_t(dir.highest_file_number + 1));
    put_text(image, 30, msinternal::kCopyright, 42, 0);
    put16(image, 75, unsigned(dir.version) & 0xFFFF);
    return image;
}

// The date on which this library's format was settled, as the user file carries it.
const char* build_date(int version) { return version == 100 ? "Oct  7 2004" : "Mar  4 2005"; }


// Matches MS, four characters of whatever kind, then .TMP, ignoring case, as in MS0001.TMP. The
// length test comes first so that both substr calls stay within the name.
bool is_refresh_file(const std::string& name) {
    if (name.size() != 10) return false;
    return msfile::same_name(name.substr(0, 2), "MS") && msfile::same_name(name.substr(6), ".TMP");
}

}  // namespace

// Results are ignored, so a file that is already gone does not stop the others from being deleted.
// The handles should be closed beforehand, because Windows may refuse to delete an open file.
void msinternal::remove_lock_files(MSDirectory* dir) {
    for (const char* name : {"~MSFL.INX", "~MSFL.LCK", "~MSFL.SEC", "~MSFL.USR"})
        msfile::remove(ms_path(dir->path_buffer, dir->path, name));
}

int ms_open_index_file(MSDirectory* dir, MSDisposition disposition) {
    return open_lock_file(dir, dir->index_handle, ms_index_path(dir), disposition, false, true,
                          "Error opening index");
}
int ms_open_lock_file(MSDirectory* dir, MSDisposition disposition) {
    // Read and write even when created: the handle stays open and every lock reads it.
    return open_lock_file(dir, dir->lock_handle, ms_lock_path(dir), disposition, true, false, "Error opening lock");
}
int ms_open_security_file(MSDirectory* dir, MSDisposition disposition) {
    return open_lock_file(dir, dir->security_handle, ms_security_file_path(dir), disposition, true, false,
                          "Error opening security");
}
int ms_open_user_file(MSDirectory* dir, MSDisposition disposition) {
    return open_lock_file(dir, dir->user_handle, ms_user_path(dir), disposition, false, true, "Error opening user");
}

// May be called repeatedly or after a partial open, since closing marks each handle invalid and an
// invalid one is passed over.
void ms_close_lock_files(MSDirectory* dir) {
    msfile::close(dir->index_handle);
    msfile::close(dir->lock_handle);
    msfile::close(dir->security_handle);
    msfile::close(dir->user_handle);
}

int ms_write_index_file(MSDirectory* dir) {
    // In the byte order of the symbols as the file holds them.
    std::vector<std::pair<std::string, const MSSecurity*>> keyed;
    // The keys are the stored form of the symbols, which may order differently from their UTF-8
    // form. The pointers refer into dir->securities, so the list must not change until the image
    // is built.
    for (const MSSecurity& s : dir->securities) keyed.emplace_back(msinternal::stored_text(s.symbol, MS_MAX_SYMBOL), &s);
    // Securities with equal symbols keep their list order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return std::strcmp(a.first.c_str(), b.first.c_str()) < 0;  // strcmp compares as unsigned char
    });
    std::vector<const MSSecurity*> sorted;
    for (const auto& [key, s] : keyed) sorted.push_back(s);
    Bytes image((sorted.size() + 1) * MS_INDEX_RECORD, 0);
    put_header(image, MS_INDEX_MAGIC, *dir);
    // The count has a single byte here, so 300 securities are written as 44.
    put8(image, 10, unsigned(sorted.size() % 256));
    std::size_t at = MS_INDEX_RECORD;
    for (const MSSecurity* s : sorted) {
        put_text(image, at, msinternal::stored_text(s->symbol, 14), 15, 0);
        put8(image, at + 30, s->reserved[0]);
        int letter = s->period;
        // Lower-case period letters are raised to upper case in the index; the security file keeps
        // the letter as it is.
        if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
        put8(image, at + 31, unsigned(letter) & 0xFF);
        put16(image, at + 32, unsigned(s->interval) & 0xFFFF);
        // The index is sorted by symbol while the security file is in list order; the position
        // leads from an entry here to its record there.
        put16(image, at + 34, unsigned(s->position) & 0xFFFF);
        at += MS_INDEX_RECORD;
    }
    return msinternal::write_whole(dir->index_handle, image, false, false);
}

int ms_read_lock_file(MSDirectory* dir) {
    if (!ms_open_lock_file(dir, MS_OPEN_EXISTING)) return 0;
    // Records past the list's own are never taken, so the read asks for no more than the
    // list's size; a shorter file gives what it holds.
    // Every lock goes through here twice, so the bytes are taken straight from a buffer
    // that is only as full as the read made it.
    const std::size_t size = (dir->securities.size() + 1) * MS_LOCK_RECORD;
    // The buffer starts uninitialised, so the steps below use just the bytes that got says were
    // read. Hence the test before byte 10 is looked at.
    const auto image = std::make_unique_for_overwrite<uint8_t[]>(size);
    const int64_t got = msfile::read_at(dir->lock_handle, 0, image.get(), size);
    if (got < 0) return 0;
    const std::size_t present = std::size_t(got) / MS_LOCK_RECORD;
    // The first record is the header and describes no security. An empty file gives 0 here instead
    // of wrapping below zero.
    const std::size_t records = present > 0 ? present - 1 : 0;
    const std::size_t counted = got > 10 ? image[10] : 0;
    // The list, the count in the header and the complete records in the file each set a limit.
    // Securities past the smallest of them keep the lock state they had in memory.
    const std::size_t n = std::min({dir->securities.size(), counted, records});
    const uint8_t* record = image.get() + MS_LOCK_RECORD;
    for (std::size_t k = 0; k < n; ++k, record += MS_LOCK_RECORD) {
        dir->securities[k].lock_kinds = record[0];
        dir->securities[k].lock_users = record[1];
    }
    return 1;
}

// Replaces the records of all securities with what memory holds, including locks other programs
// may have changed since the last read. ms_set_lock therefore uses it only when the file is too
// short for the record it needs.
int ms_write_lock_file(MSDirectory* dir) {
    Bytes image((dir->securities.size() + 1) * MS_LOCK_RECORD, 0);
    put_header(image, MS_LOCK_MAGIC, *dir);
    put8(image, 10, unsigned(dir->securities.size() % 256));
    uint8_t* record = image.data() + MS_LOCK_RECORD;  // the image holds a record for each
    for (const MSSecurity& s : dir->securities) {
        record[0] = uint8_t(s.lock_kinds);
        record[1] = uint8_t(s.lock_users);
        record += MS_LOCK_RECORD;
    }
    return msinternal::write_whole(dir->lock_handle, image, false, false);
}

int ms_read_security_file(MSDirectory* dir) {
    if (!ms_open_security_file(dir, MS_OPEN_EXISTING)) return 0;
    Bytes image;
    // At least the header record must be there; the subtraction of one record below relies on it.
    if (!msfile::read_all(dir->security_handle, image) || image.size() < std::size_t(MS_SECURITY_RECORD)) {
        msinternal::set_error("Error reading security");
        return 0;
    }
    dir->version = get16(image, 4);
    dir->stamp = get32(image, 6);
    std::size_t records = image.size() / MS_SECURITY_RECORD - 1;
    // The count in the header is limited to the complete records present, so a damaged count
    // cannot lead past the end of the image. With 50 in the header and 20 records after it, 20 are
    // read.
    std::size_t count = std::min<std::size_t>(get32(image, 10), records);
    dir->in_use_count = int(std::min<uint32_t>(get32(image, 14), uint32_t(count)));
    // The cap keeps the highest number at 65535 or below, in step with the 16-bit file numbers of
    // the records; a stored 0 gives -1.
    dir->highest_file_number = int(std::min<uint32_t>(get32(image, 26), 0x10000)) - 1;
    std::vector<MSSecurity> list(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t at = (k + 1) * MS_SECURITY_RECORD;
        MSSecurity& s = list[k];
        s.file_number = get16(image, at + 69);
        // The place in the list decides where the record is rewritten, so it is taken
        // from the record's place in the file, never from its contents.
        s.position = int(k + 1);
        s.in_use = get8(image, at + 146) == 0;
        s.field_mask = get8(image, at + 74);
        // The record has no field count, so it is derived from the mask, one field per set bit.
        s.field_count = ms_bit_count(uint32_t(s.field_mask));
        s.bar_count = -1;
        s.flags = get8(image, at + 73);
        s.period = get8(image, at + 66);
        s.interval = get16(image, at + 67);
        s.first_time = ms_tm_from_int(int32_t(get32(image, at + 112)), int32_t(get32(image, at + 116)));
        s.last_time = ms_tm_from_int(int32_t(get32(image, at + 120)), int32_t(get32(image, at + 124)));
        s.day_start = ms_int_time_seconds(int32_t(get32(image, at + 128)));
        s.day_end = ms_int_time_seconds(int32_t(get32(image, at + 132)));
        msinternal::copy_text(s.symbol, msinternal::program_text(get_text(image, at + 5, MS_MAX_SYMBOL)));
        msinternal::copy_text(s.description, msinternal::program_text(get_text(image, at + 20, MS_MAX_DESCRIPTION)));
        ms_trim(s.symbol);
        ms_trim(s.description);
    }
    // The new list is moved in once it is complete, so a failed read leaves the old one in place.
    // Pointers to the old securities end here.
    dir->securities = std::move(list);
    // List and file now agree; ms_write_security_file sets the mark again when a write fails.
    dir->security_file_behind = false;
    return 1;
}

int ms_write_security_file(MSDirectory* dir) {
    const std::size_t count = dir->securities.size();
    Bytes image((count + 1) * MS_SECURITY_RECORD, 0);
    // Counted from the list while it is written, not taken from dir->in_use_count, so the header
    // matches the records that follow it.
    int in_use = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const MSSecurity& s = dir->securities[i];
        in_use += s.in_use ? 1 : 0;
        // Neighbours are linked by position: of three securities at 1, 2 and 3, the middle one
        // gets 1 and 3, the first has previous 0 and the last next 0.
        int previous = i > 0 ? dir->securities[i - 1].position : 0;
        int next = i + 1 < count ? dir->securities[i + 1].position : 0;
        fill_security_record(image, (i + 1) * MS_SECURITY_RECORD, s, previous, next);
    }
    Bytes header = security_header(*dir, in_use);
    std::copy(header.begin(), header.end(), image.begin());
    // The file is cut at the new end, so records of a longer earlier list do not remain behind the
    // last one.
    const int written = msinternal::write_whole(dir->security_handle, image, true, false);
    dir->security_file_behind = !written;
    return written;
}

// Rewrites one record in place and returns its size, or 0 when nothing was written. The security
// file must be open already. Securities not in use are refused, and so is a position outside the
// list, which would write over the header or past the last record.
int ms_write_security_record(MSDirectory* dir, const MSSecurity* security) {
    if (!security->in_use) return 0;
    const int index = security->position - 1;
    if (index < 0 || std::size_t(index) >= dir->securities.size()) return 0;
    const int count = int(dir->securities.size());
    // The neighbours come from the list, while the record itself is filled from the security
    // passed in, which may be a changed copy.
    int previous = index > 0 ? dir->securities[std::size_t(index - 1)].position : 0;
    int next = index + 1 < count ? dir->securities[std::size_t(index + 1)].position : 0;
    Bytes image(MS_SECURITY_RECORD, 0);
    fill_security_record(image, 0, *security, previous, next);
    if (!msfile::write_at(dir->security_handle, int64_t(security->position) * MS_SECURITY_RECORD, image.data(),
                          image.size()))
        return 0;
    return MS_SECURITY_RECORD;
}

// Refreshes the counts at the front of the file without touching the records, for use after single
// records were rewritten.
int ms_write_security_header(MSDirectory* dir) {
    int in_use = 0;
    for (const MSSecurity& s : dir->securities) in_use += s.in_use ? 1 : 0;
    Bytes header = security_header(*dir, in_use);
    return msfile::write_at(dir->security_handle, 0, header.data(), header.size());
}

int ms_read_user_file(MSDirectory* dir) {
    // A handle the caller opened is left open, as ms_register_user needs it for the write that
    // follows; one opened here is closed again before returning.
    const bool opened_here = dir->user_handle == MS_INVALID_HANDLE;
    if (opened_here && !ms_open_user_file(dir, MS_OPEN_EXISTING)) return 0;
    Bytes image;
    const bool read = msfile::read_all(dir->user_handle, image);
    if (opened_here) msfile::close(dir->user_handle);
    if (!read) return 0;
    // The slot this program held keeps being its own while it still names this program;
    // only otherwise does the first slot with our names become ours (a run that ended
    // without leaving).
    const int held = dir->own_slot;
    dir->stamp = get32(image, 6);
    dir->user_count = get16(image, 10);
    dir->slot_count = std::min<int>(get16(image, 12), MS_MAX_SLOTS);
    dir->own_slot = -1;
    // Slots are emptied before loading, so a user who has left the file does not linger in memory.
    for (MSUserSlot& slot : dir->slots) clear_slot(slot);
    const std::string mine = slot_text(dir->app_name, dir->user_name);
    // A slot is ours when its marker byte is set and its whole app:user text equals ours. Slot k
    // lies in record k + 1, after the header.
    auto names_me = [&](int k) {
        return get8(image, std::size_t(k + 1) * MS_USER_RECORD) != 0 &&
               get_text(image, std::size_t(k + 1) * MS_USER_RECORD + 5, MS_USER_RECORD - 6) == mine;
    };
    if (held >= 0 && held < dir->slot_count && names_me(held)) dir->own_slot = held;
    for (int k = 0; k < dir->slot_count; ++k) {
        const std::size_t at = std::size_t(k + 1) * MS_USER_RECORD;
        if (get8(image, at) == 0) continue;
        if (names_me(k) && k != dir->own_slot) {
            if (dir->own_slot < 0) {
                dir->own_slot = k;
            } else {
                // Further slots with our names are not loaded, so the next write of the file
                // leaves them free. With our names in slots 0 and 2, no slot held before and a
                // count of 3, slot 0 becomes ours and the count falls to 2.
                if (dir->user_count > 0) --dir->user_count;  // a leftover of this program
                continue;
            }
        }
        MSUserSlot& slot = dir->slots[k];
        slot.slot_stamp = get16(image, at + 1);
        std::string_view text = get_text(image, at + 5, MS_USER_RECORD - 6);
        // The text is split at the first colon. Without one, the whole text is the program name
        // and the user name stays empty.
        std::size_t colon = text.find(':');
        msinternal::copy_text(slot.app_name, text.substr(0, colon));
        msinternal::copy_text(slot.user_name, colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1));
    }
    return 1;
}

int ms_write_user_file(MSDirectory* dir) {
    Bytes image(std::size_t(dir->slot_count + 1) * MS_USER_RECORD, 0);
    put_header(image, MS_USER_MAGIC, *dir);
    put16(image, 10, unsigned(std::max(dir->user_count, 0)) & 0xFFFF);
    put16(image, 12, unsigned(dir->slot_count) & 0xFFFF);
    put8(image, 16, 1);
    put_text(image, 17, build_date(dir->version), 11, 0);
    const int v = dir->version;
    // Three digits of the version become text: 100 gives v1.00 and 101 gives v1.01.
    const char version_text[5] = {'v', char('0' + v / 100 % 10), '.', char('0' + v / 10 % 10), char('0' + v % 10)};
    put_text(image, 29, std::string_view(version_text, 5), 5, 0);
    for (int k = 0; k < dir->slot_count; ++k) {
        const MSUserSlot& slot = dir->slots[k];
        // A free slot keeps its zeroed record, and the marker byte 0 tells readers to pass over
        // it.
        if (slot.app_name[0] == 0) continue;
        const std::size_t at = std::size_t(k + 1) * MS_USER_RECORD;
        put8(image, at, 1);
        put16(image, at + 1, slot.slot_stamp);
        put_text(image, at + 5, slot_text(slot.app_name, slot.user_name), MS_USER_RECORD - 6, 0);
    }
    // Cut at the new end, because the slot count shrinks when the last slot is given up.
    return msinternal::write_whole(dir->user_handle, image, true, false);
}

// Takes a slot in memory; the caller must write the user file for others to see it. Returns 0
// without a change when this program has a slot already or the slot count has reached its limit.
int ms_join_users(MSDirectory* dir) {
    if (dir->own_slot >= 0 || dir->slot_count >= MS_MAX_SLOTS) return 0;
    // A user is counted only together with the slot it takes.
    int slot = -1;
    // The lowest free slot is used again before the list grows. Free means both an empty program
    // name and a stamp of 0.
    for (int k = 0; k < dir->slot_count && slot < 0; ++k)
        if (dir->slots[k].app_name[0] == 0 && dir->slots[k].slot_stamp == 0) slot = k;
    if (slot < 0) slot = dir->slot_count++;
    ++dir->user_count;
    MSUserSlot& taken = dir->slots[slot];
    msinternal::copy_text(taken.app_name, dir->app_name);
    msinternal::copy_text(taken.user_name, dir->user_name);
    // A stamp of 0 marks a free slot, so a taken slot never carries it.
    const uint16_t stamp = uint16_t(dir->stamp & 0xFFFF);
    taken.slot_stamp = stamp != 0 ? stamp : 1;
    dir->own_slot = slot;
    return 1;
}

// Gives up the slot in memory, leaving the write to the caller. Locks name their users by slot
// number, so a slot in the middle is emptied but keeps its place; only the last one shortens the
// list.
void ms_leave_users(MSDirectory* dir) {
    if (dir->own_slot < 0) return;
    if (dir->user_count > 0) --dir->user_count;
    clear_slot(dir->slots[dir->own_slot]);
    if (dir->own_slot == dir->slot_count - 1) --dir->slot_count;
    dir->own_slot = -1;
}

int ms_register_user(MSDirectory* dir) {
    if (!ms_open_user_file(dir, MS_OPEN_EXISTING)) return 0;
    // Reading first brings in slots that other programs took or left since the last read, so
    // writing the file back does not undo their changes.
    int ok = ms_read_user_file(dir) && ms_write_user_file(dir);
    msfile::close(dir->user_handle);
    return ok;
}

// Switches lock kinds of one security on or off, in memory and in the file, and returns 1 on
// success. The security must belong to the present list.
int ms_set_lock(MSDirectory* dir, MSSecurity* security, int kinds, bool on, int slot) {
    if (!ms_open_lock_file(dir, MS_OPEN_EXISTING)) return 0;
    const int index = index_of(dir, security);
    if (index < 0) return 0;
    // Slots count from the highest bit: slot 0 is 0x80 and slot 2 is 0x20. A slot out of range
    // gives no bit, so the kinds change while the users stay as they are.
    const int bit = (slot >= 0 && slot < MS_MAX_SLOTS) ? (0x80 >> slot) : 0;
    MSSecurity& s = dir->securities[std::size_t(index)];
    auto change = [&] {
        if (on) {
            s.lock_kinds |= kinds;
            s.lock_users |= bit;
        } else {
            s.lock_kinds &= ~kinds;
            s.lock_users &= ~bit;
        }
    };
    // Only the security's own record is read and written back: the other records, which
    // other programs change meanwhile, are never written over with what this one last
    // read of them. A file too short for the record is read and written whole, which
    // gives it every record.
    const int64_t at = int64_t(index + 1) * MS_LOCK_RECORD;
    uint8_t record[2];
    if (msfile::read_at(dir->lock_handle, at, record, sizeof record) == int64_t(sizeof record)) {
        s.lock_kinds = record[0];
        s.lock_users = record[1];
        // The change must come after the file's bytes were loaded, because loading replaces the
        // lock state in memory.
        change();
        record[0] = uint8_t(s.lock_kinds);
        record[1] = uint8_t(s.lock_users);
        return msfile::write_at(dir->lock_handle, at, record, sizeof record) ? 1 : 0;
    }
    if (!ms_read_lock_file(dir)) return 0;
    change();
    return ms_write_lock_file(dir) ? 1 : 0;
}

int ms_lock_security(MSDirectory* dir, MSSecurity* security, int kinds, bool on) {
    return ms_set_lock(dir, security, kinds, on, dir->own_slot);
}

// Removes leftover locks in memory, and needs both the lock file and the user file read
// beforehand. User bits of free slots go first. Kinds and users must then agree in number,
// otherwise both are cleared: kinds 0x03 with users 0xA0 and slot 2 free leaves users 0x80, two
// kinds against one user, so the lock is dropped.
void ms_clean_locks(MSDirectory* dir) {
    for (MSSecurity& s : dir->securities) {
        if (!s.in_use || (s.lock_kinds == 0 && s.lock_users == 0)) continue;
        for (int k = 0; k < MS_MAX_SLOTS; ++k)
            if ((s.lock_users & (0x80 >> k)) && dir->slots[k].slot_stamp == 0) s.lock_users &= ~(0x80 >> k);
        if (ms_bit_count(uint32_t(s.lock_kinds)) != ms_bit_count(uint32_t(s.lock_users))) {
            s.lock_kinds = 0;
            s.lock_users = 0;
        }
    }
}

// Without an own slot there is no bit to look for, and a negative shift would be undefined. The
// change is in memory alone; ms_attach_lock_files writes the lock file afterwards.
void ms_release_my_locks(MSDirectory* dir) {
    if (dir->own_slot < 0) return;
    const int bit = 0x80 >> dir->own_slot;
    for (MSSecurity& s : dir->securities) {
        if (s.in_use && (s.lock_users & bit)) {
            s.lock_kinds = 0;
            s.lock_users = 0;
        }
    }
}

uint32_t ms_new_session_id(MSDirectory* dir, uint32_t previous) {
    uint32_t stamp = previous;
    // Ticks are milliseconds, so a stamp equal to the previous one is cured by waiting for the
    // next tick. The steady clock has no fixed starting date, so a stamp can tell sessions apart
    // but does not give a time of day.
    while (stamp == previous) {
        auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        stamp = uint32_t(ticks.count());
    }
    dir->stamp = stamp;
    return stamp;
}

void ms_reset_lock_files(MSDirectory* dir) {
    // A finished rebuild leaves both masters read-only, so they are made writable before they are
    // opened and written again.
    msfile::set_read_only(ms_master_path(dir), false);
    msfile::set_read_only(ms_emaster_path(dir), false);
    for (const char* name : {"~MSFL.SEC", "~MSFL.INX", "~MSFL.USR", "~MSFL.LCK"}) {
        const std::string path = ms_path(dir->path_buffer, dir->path, name);
        // Windows refuses to delete a read-only file, so the attribute is cleared first.
        msfile::set_read_only(path, false);
        msfile::remove(path);
    }
    // The names are collected before the loop starts, so deleting files does not disturb the
    // listing.
    for (const std::string& name : msfile::list_folder(dir->path))
        if (is_refresh_file(name)) msfile::remove(ms_path(dir->path_buffer, dir->path, name));
}

// Builds the lock files anew from the two masters, for the first program in a folder. On success
// the index, lock and security files stay open, while the user file and the masters are closed. On
// failure the handles are closed, the lock files removed and 0 returned.
int ms_rebuild_lock_files(MSDirectory* dir) {
    ms_reset_lock_files(dir);
    std::string error;
    auto fail = [&]() {
        // The error text is saved first and put back last, because the cleanup in between may
        // replace it.
        error = ms_last_error();
        ms_close_lock_files(dir);
        msfile::close(dir->master_handle);
        msfile::close(dir->emaster_handle);
        // Half-built lock files would send the next program down the later-user road.
        msinternal::remove_lock_files(dir);
        msfile::set_read_only(ms_master_path(dir), false);
        msfile::set_read_only(ms_emaster_path(dir), false);
        msinternal::set_error(error);
        return 0;
    };
    if (!ms_open_index_file(dir, MS_CREATE_ALWAYS) || !ms_open_lock_file(dir, MS_CREATE_ALWAYS) ||
        !ms_open_security_file(dir, MS_CREATE_ALWAYS) || !ms_open_user_file(dir, MS_CREATE_ALWAYS) ||
        !ms_open_master(dir, MS_OPEN_EXISTING) || !ms_open_emaster(dir, MS_OPEN_EXISTING))
        return fail();

    Bytes master, emaster;
    if (!msfile::read_all(dir->master_handle, master) || !msfile::read_all(dir->emaster_handle, emaster)) {
        msinternal::set_error("Error reading master");
        return fail();
    }
    const std::size_t emaster_records = emaster.size() / MS_EMASTER_RECORD;
    const std::size_t present = emaster_records > 0 ? emaster_records - 1 : 0;
    // The smallest of both header counts and the complete records decides. With 12 in the master,
    // 10 in the emaster and 9 records after its header, 9 securities are read.
    const std::size_t count = std::min<std::size_t>({get16(master, 0), get16(emaster, 0), present});
    dir->in_use_count = int(count);
    dir->highest_file_number = std::min(get16(master, 2), get16(emaster, 2));
    // The stamp found in the emaster is passed in so that the new one differs from it. This must
    // precede the writes below, since each lock file header carries the stamp.
    ms_new_session_id(dir, get32(emaster, 49));

    std::vector<MSSecurity> list(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = (i + 1) * MS_EMASTER_RECORD;
        MSSecurity& s = list[i];
        s.position = int(i + 1);
        s.file_number = get8(emaster, at + 2);
        s.in_use = 1;
        s.field_count = get8(emaster, at + 6);
        s.field_mask = get16(emaster, at + 7);
        s.bar_count = -1;
        s.flags = get8(emaster, at + 130);
        s.period = get16(emaster, at + 60) & 0xFF;
        s.interval = get16(emaster, at + 62);
        s.first_time = ms_tm_from_float(get_float(emaster, at + 64), get_float(emaster, at + 68));
        s.last_time = ms_tm_from_float(get_float(emaster, at + 72), get_float(emaster, at + 76));
        s.day_start = ms_float_time_seconds(get_float(emaster, at + 80));
        s.day_end = ms_float_time_seconds(get_float(emaster, at + 84));
        msinternal::copy_text(s.symbol, msinternal::program_text(get_text(emaster, at + 11, MS_MAX_SYMBOL)));
        std::string_view description = get_text(emaster, at + 139, MS_MAX_DESCRIPTION);
        // The long description is preferred; when it is empty, the 16-byte one at offset 32 takes
        // its place.
        if (description.empty()) description = get_text(emaster, at + 32, 16);
        msinternal::copy_text(s.description, msinternal::program_text(description));
        ms_trim(s.symbol);
        ms_trim(s.description);
    }
    // The writers below work from dir->securities, so the list has to be in place before the first
    // of them runs.
    dir->securities = std::move(list);

    if (!ms_write_index_file(dir) || !ms_write_lock_file(dir) || !ms_write_security_file(dir)) {
        msinternal::set_error("Error writing lock files");
        return fail();
    }
    dir->user_count = 0;
    dir->slot_count = 0;
    // ms_join_users refuses a program that already has a slot, so the old one is forgotten first.
    // After the join this program holds slot 0 and the user count is 1.
    dir->own_slot = -1;
    for (MSUserSlot& slot : dir->slots) clear_slot(slot);
    ms_join_users(dir);
    if (!ms_write_user_file(dir)) {
        msinternal::set_error("Error writing user");
        return fail();
    }
    msfile::close(dir->user_handle);
    if (!ms_write_master(dir) || !ms_write_emaster(dir)) {
        msinternal::set_error("Error writing master");
        return fail();
    }
    msfile::close(dir->master_handle);
    msfile::close(dir->emaster_handle);
    // Read-only is set last, after both masters are written and closed; set earlier, it could make
    // those steps fail.
    ms_set_read_only(ms_master_path(dir), true);
    ms_set_read_only(ms_emaster_path(dir), true);
    msinternal::set_error("");
    return 1;
}

// Joins a folder whose lock files already exist. On success the security, lock and index files
// stay open and the user file is closed; on failure the four are closed and the last error says
// why. unreadable may be null; otherwise it tells whether the set itself is unusable or merely
// could not be joined this time.
int ms_attach_lock_files(MSDirectory* dir, bool* unreadable) {
    if (unreadable) *unreadable = false;
    const std::pair<int (*)(MSDirectory*, MSDisposition), const char*> files[] = {
        {ms_open_security_file, "~MSFL.SEC"},
        {ms_open_lock_file, "~MSFL.LCK"},
        {ms_open_index_file, "~MSFL.INX"},
        {ms_open_user_file, "~MSFL.USR"}};
    for (const auto& [open, name] : files) {
        if (open(dir, MS_OPEN_EXISTING)) continue;
        // A file missing or read-only (as from a restored backup or a CD) leaves a set
        // nobody can join; one held by another program may be joined later.
        const std::string path = ms_path(dir->path_buffer, dir->path, name);
        const bool missing = !msfile::exists(path), read_only = !missing && msfile::is_read_only(path);
        std::string error = ms_last_error() + ": " + path;
        error += missing ? " is missing" : read_only ? " is read-only" : " cannot be opened for now";
        ms_close_lock_files(dir);
        msinternal::set_error(error);
        if (unreadable) {
            *unreadable = read_only;
            // The other files are checked too: when the one that failed is merely held by another
            // program, a different one missing still makes the set unusable.
            for (const auto& file : files)
                if (!msfile::exists(ms_path(dir->path_buffer, dir->path, file.second))) *unreadable = true;
        }
        return 0;
    }
    // The order matters: the security file creates the list that the lock file's bytes are stored
    // in, and the cleaning below compares those locks with the slots from the user file.
    if (!ms_read_security_file(dir) || !ms_read_lock_file(dir) || !ms_read_user_file(dir)) {
        std::string error = ms_last_error();
        ms_close_lock_files(dir);
        // A read can fail without leaving a text, so a general one stands in and the caller does
        // not see an empty error.
        msinternal::set_error(error.empty() ? "Error reading security" : error);
        if (unreadable) *unreadable = true;
        return 0;
    }
    ms_clean_locks(dir);
    if (dir->own_slot >= 0) {
        // A slot with this program's names before it joined: a run that ended without
        // leaving (killed, crashed). Its locks are that run's leftovers: no call of its
        // holds them any more, and kept they would lock this program out of its own
        // securities until it left again.
        ms_release_my_locks(dir);
        if (!ms_write_lock_file(dir)) {
            ms_close_lock_files(dir);
            msinternal::set_error("Error writing lock");
            return 0;
        }
    }
    // When a leftover slot was taken over, this changes nothing and its result does not matter.
    // The user file is written in either case, which also drops duplicate slots found while
    // reading.
    ms_join_users(dir);
    const int written = ms_write_user_file(dir);
    msfile::close(dir->user_handle);
    if (!written) {
        ms_close_lock_files(dir);
        msinternal::set_error("Error writing user");
        return 0;
    }
    return 1;
}
