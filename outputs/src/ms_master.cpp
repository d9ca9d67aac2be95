// Paths, the last-error text and the master files MASTER and EMASTER.
#include <mutex>

#include "ms_internal.h"

#include "fw/code_page.h"

using namespace msbytes;

namespace {

// Turns an MSDirectory in memory into the two index files and keeps one error text for the whole
// process. Each image is a header record followed by one record for each security in use, laid
// down by a fill callback for its format. The open functions leave a handle in the directory and
// the write functions use it, so opening comes first. Path functions that take a directory all
// build into its one path_buffer, so the next call overwrites the text an earlier reference shows.
std::mutex error_mutex;
// Callers hold error_mutex for as long as they use the reference. A function-local static is built
// on first use, so the text is ready even for a call made during static initialization.
std::string& error_text() {
    static std::string text;
    return text;
}

void fill_master_record(Bytes& image, std::size_t at, const MSSecurity& s) {
    put8(image, at + 0, unsigned(s.file_number) & 0xFF);
    put8(image, at + 1, 'e');
    // Bytes in one data record, at four per field: 7 fields give 28.
    put8(image, at + 3, unsigned(s.field_count * 4) & 0xFF);
    put8(image, at + 4, unsigned(s.field_count) & 0xFF);
    put_text(image, at + 7, msinternal::stored_text(s.description, 16), 16, ' ');
    put32(image, at + 25, ms_tm_mbf_date(s.first_time));
    put32(image, at + 29, ms_tm_mbf_date(s.last_time));
    put8(image, at + 33, unsigned(s.period) & 0xFF);
    put16(image, at + 34, unsigned(s.interval) & 0xFFFF);
    put_text(image, at + 36, msinternal::stored_text(s.symbol, 14), 14, ' ');
    put8(image, at + 50, ' ');
    put8(image, at + 51, ' ');
}

void fill_emaster_record(Bytes& image, std::size_t at, const MSSecurity& s) {
    put8(image, at + 0, '6');
    put8(image, at + 1, '6');
    put8(image, at + 2, unsigned(s.file_number) & 0xFF);
    put8(image, at + 6, unsigned(s.field_count) & 0xFF);
    put16(image, at + 7, unsigned(s.field_mask) & 0xFFFF);
    put8(image, at + 9, ' ');
    put_text(image, at + 11, msinternal::stored_text(s.symbol, 14), 14, 0);
    put_text(image, at + 32, msinternal::stored_text(s.description, 16), 16, 0);
    put16(image, at + 60, unsigned(s.period) & 0xFF);
    put16(image, at + 62, unsigned(s.interval) & 0xFFFF);
    put_float(image, at + 64, ms_tm_float_date(s.first_time));
    put_float(image, at + 68, ms_tm_float_time(s.first_time));
    put_float(image, at + 72, ms_tm_float_date(s.last_time));
    put_float(image, at + 76, ms_tm_float_time(s.last_time));
    put_float(image, at + 80, ms_seconds_float_time(s.day_start));
    put_float(image, at + 84, ms_seconds_float_time(s.day_end));
    put32(image, at + 126, uint32_t(ms_tm_int_date(s.first_time)));
    put8(image, at + 130, unsigned(s.flags) & 0xFF);
    // The description a second time, at its longer width; the field at 32 has room for only 16
    // bytes.
    put_text(image, at + 139, msinternal::stored_text(s.description, MS_MAX_DESCRIPTION), MS_MAX_DESCRIPTION, 0);
}

// The first pass counts, so the image gets its full size at once. With 2 of 3 securities in use it
// is 3 * record bytes, filled at record and 2 * record; with none in use only the header remains.
// A record needs at least 53 bytes, because the stamp takes bytes 49 to 52 of the header.
Bytes master_image(const MSDirectory& dir, std::size_t record, void (*fill)(Bytes&, std::size_t, const MSSecurity&)) {
    std::size_t in_use = 0;
    for (const MSSecurity& s : dir.securities) in_use += s.in_use ? 1 : 0;
    Bytes image((in_use + 1) * record, 0);
    put16(image, 0, unsigned(in_use) & 0xFFFF);
    put16(image, 2, unsigned(dir.highest_file_number) & 0xFFFF);
    put32(image, 49, dir.stamp);
    std::size_t at = record;
    for (const MSSecurity& s : dir.securities) {
        // Skipping leaves at where it is, so records close up without gaps and match the count in
        // the header.
        if (!s.in_use) continue;
        fill(image, at, s);
        at += record;
    }
    return image;
}

int open_master_file(MSDirectory* dir, MSHandle& handle, const std::string& path, MSDisposition disposition,
                     const char* error) {
    // The old handle goes first: the file is opened unshared, so a handle still open on it would
    // stand in the way. If the open then fails, the directory is left with no open master.
    msfile::close(handle);
    msfile::OpenOptions options;
    options.access = disposition == MS_CREATE_ALWAYS ? msfile::Access::Write : msfile::Access::ReadWrite;
    options.share = msfile::Share::None;
    handle = msfile::open(path, disposition, options);
    (void)dir;
    // Success clears the text, so an older error does not linger.
    msinternal::set_error(handle != MS_INVALID_HANDLE ? "" : error);
    return handle != MS_INVALID_HANDLE;
}

}  // namespace

namespace msinternal {

void set_error(std::string text) {
    std::lock_guard<std::mutex> lock(error_mutex);
    error_text() = std::move(text);
}

// Stops at the first step that fails, which can leave the file partly rewritten. The cut follows
// the write and removes the old tail when the new image is shorter; the flush comes last so that
// it covers both.
bool write_whole(MSHandle handle, const Bytes& image, bool cut, bool durable) {
    if (!msfile::write_at(handle, 0, image.data(), image.size())) return false;
    if (cut && !msfile::truncate(handle, int64_t(image.size()))) return false;
    return !durable || msfile::flush(handle);
}

// The view points into field, which must be zero-terminated and outlive it.
std::string_view text_of(const char* field) { return std::string_view(field); }

std::string stored_text(const char* field, std::size_t width) {
    return fw::FitToCodePage(fw::SystemCodePage(), field, width);
}

std::string program_text(std::string_view stored) { return fw::SystemCodePage().ToUtf8(stored); }

}  // namespace msinternal

// Returns a copy, since another thread may replace the text once the lock is released.
std::string ms_last_error() {
    std::lock_guard<std::mutex> lock(error_mutex);
    return error_text();
}

std::string& ms_path(std::string& destination, std::string_view folder, std::string_view name) {
    // Built apart from destination, so folder or name may be views into it.
    std::string result(folder);
    if (result.empty() || (result.back() != '\\' && result.back() != '/')) result += '\\';
    result += name;
    destination = std::move(result);
    return destination;
}

std::string ms_data_file_name(int file_number) {
    // 255 gives F255.DAT and 256 gives F256.MWD.
    return "F" + std::to_string(file_number) + (file_number < 256 ? ".DAT" : ".MWD");
}

std::string& ms_data_file_path(std::string& destination, std::string_view folder, int file_number) {
    return ms_path(destination, folder, ms_data_file_name(file_number));
}

const std::string& ms_master_path(MSDirectory* dir) { return ms_path(dir->path_buffer, dir->path, "MASTER."); }
const std::string& ms_emaster_path(MSDirectory* dir) { return ms_path(dir->path_buffer, dir->path, "EMASTER."); }
const std::string& ms_index_path(MSDirectory* dir) { return ms_path(dir->path_buffer, dir->path, "~MSFL.INX"); }
const std::string& ms_security_file_path(MSDirectory* dir) {
    return ms_path(dir->path_buffer, dir->path, "~MSFL.SEC");
}
const std::string& ms_lock_path(MSDirectory* dir) { return ms_path(dir->path_buffer, dir->path, "~MSFL.LCK"); }
const std::string& ms_user_path(MSDirectory* dir) { return ms_path(dir->path_buffer, dir->path, "~MSFL.USR"); }
const std::string& ms_data_path(MSDirectory* dir, int file_number) {
    return ms_data_file_path(dir->path_buffer, dir->path, file_number);
}

bool ms_set_read_only(const std::string& path, bool on) { return msfile::set_read_only(path, on); }
bool ms_file_exists(const std::string& path) { return msfile::exists(path); }

// The path lies in path_buffer until the file is open, so nothing on the way there may build
// another path for this directory.
int ms_open_master(MSDirectory* dir, MSDisposition disposition) {
    return open_master_file(dir, dir->master_handle, ms_master_path(dir), disposition, "Error opening master");
}

int ms_open_emaster(MSDirectory* dir, MSDisposition disposition) {
    return open_master_file(dir, dir->emaster_handle, ms_emaster_path(dir), disposition, "Error opening emaster");
}

std::vector<uint8_t> ms_master_image(const MSDirectory& dir) {
    return master_image(dir, MS_MASTER_RECORD, fill_master_record);
}

std::vector<uint8_t> ms_emaster_image(const MSDirectory& dir) {
    Bytes image = master_image(dir, MS_EMASTER_RECORD, fill_emaster_record);
    // Goes in after master_image has made the header, right behind the stamp: bytes 53 to 94.
    put_text(image, 53, msinternal::kCopyright, 42, 0);
    return image;
}

// Returns 0 on failure and sets no error text itself.
int ms_write_master(MSDirectory* dir) {
    return msinternal::write_whole(dir->master_handle, ms_master_image(*dir), true);
}

int ms_write_emaster(MSDirectory* dir) {
    return msinternal::write_whole(dir->emaster_handle, ms_emaster_image(*dir), true);
}
