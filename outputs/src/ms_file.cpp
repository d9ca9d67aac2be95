/*
 * Opens, reads, writes, cuts, renames and lists files through plain descriptors, with one branch
 * over the Windows C runtime and one over POSIX calls that imitates Windows path and sharing
 * rules. Paths are converted or respelled before they reach the system, so callers keep UTF-8 text
 * and Windows spellings. A descriptor from open serves size, read_at, write_at, truncate and flush
 * until close marks it invalid. Failures come back as -1, false, MS_INVALID_HANDLE or an empty
 * list. The functions after the two branches build on them and are common to both platforms.
 */
#include "ms_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace msfile {
namespace fs = std::filesystem;

namespace {

// Going through u8string makes the path class read the bytes as UTF-8; a plain std::string would
// be read in the system's narrow encoding, which on Windows need not be UTF-8.
fs::path to_fs_path(const std::string& utf8) {
    std::u8string text(utf8.begin(), utf8.end());
    return fs::path(text);
}

std::string from_fs_path(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Independent of the locale. The bytes of multi-byte UTF-8 characters lie outside A to Z and pass
// unchanged, so accented letters differing in case stay different names.
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    return true;
}

#ifdef _WIN32

std::string native_path(const std::string& path) { return path; }

MSHandle open(const std::string& path, MSDisposition disposition, const OpenOptions& options) {
    // Binary mode stops the runtime from translating line ends, which would alter the records and
    // shift their offsets. Child processes do not inherit the descriptor.
    int flags = _O_BINARY | _O_NOINHERIT;
    switch (options.access) {
        case Access::Read: flags |= _O_RDONLY; break;
        case Access::Write: flags |= _O_WRONLY; break;
        case Access::ReadWrite: flags |= _O_RDWR; break;
    }
    // MS_OPEN_EXISTING adds no flag of its own, so a missing file then makes the open fail.
    if (disposition == MS_CREATE_ALWAYS) flags |= _O_CREAT | _O_TRUNC;
    if (disposition == MS_OPEN_ALWAYS) flags |= _O_CREAT;
    if (options.delete_on_close) flags |= _O_TEMPORARY;
    int share = options.share == Share::None ? _SH_DENYRW : _SH_DENYNO;
    int fd = -1;
    std::wstring wide = to_fs_path(path).wstring();
    if (_wsopen_s(&fd, wide.c_str(), flags, share, _S_IREAD | _S_IWRITE) != 0) return MS_INVALID_HANDLE;
    return fd;
}

void close(MSHandle& handle) {
    if (handle != MS_INVALID_HANDLE) _close(handle);
    handle = MS_INVALID_HANDLE;
}

int64_t size(MSHandle handle) { return handle == MS_INVALID_HANDLE ? -1 : _filelengthi64(handle); }

int64_t read_at(MSHandle handle, int64_t offset, void* buffer, std::size_t n) {
    // The seek moves the descriptor's own position, unlike pread in the other branch, so two
    // threads must not read or write through one handle at the same time.
    if (handle == MS_INVALID_HANDLE || _lseeki64(handle, offset, SEEK_SET) < 0) return -1;
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < n) {
        // The runtime takes an unsigned count but returns an int, so large transfers go in parts
        // of at most 1 GiB.
        unsigned part = unsigned(std::min<std::size_t>(n - done, 1u << 30));
        int got = _read(handle, out + done, part);
        if (got < 0) return -1;
        // End of file is not a failure: the bytes read so far are reported, and the caller
        // compares the number with what it asked for.
        if (got == 0) break;
        done += std::size_t(got);
    }
    return int64_t(done);
}

bool write_at(MSHandle handle, int64_t offset, const void* buffer, std::size_t n) {
    if (handle == MS_INVALID_HANDLE || _lseeki64(handle, offset, SEEK_SET) < 0) return false;
    std::size_t done = 0;
    auto* in = static_cast<const char*>(buffer);
    while (done < n) {
        unsigned part = unsigned(std::min<std::size_t>(n - done, 1u << 30));
        int put = _write(handle, in + done, part);
        if (put <= 0) return false;
        done += std::size_t(put);
    }
    return true;
}

bool truncate(MSHandle handle, int64_t new_size) {
    return handle != MS_INVALID_HANDLE && _chsize_s(handle, new_size) == 0;
}

bool flush(MSHandle handle) { return handle != MS_INVALID_HANDLE && _commit(handle) == 0; }

bool set_read_only(const std::string& path, bool on) {
    std::wstring wide = to_fs_path(path).wstring();
    struct _stat64 st;
    if (_wstat64(wide.c_str(), &st) != 0) return false;
    return _wchmod(wide.c_str(), on ? _S_IREAD : (_S_IREAD | _S_IWRITE)) == 0;
}

bool is_read_only(const std::string& path) {
    std::wstring wide = to_fs_path(path).wstring();
    struct _stat64 st;
    if (_wstat64(wide.c_str(), &st) != 0) return false;
    return (st.st_mode & _S_IWRITE) == 0;
}

#else

namespace {

// The path spelled as Windows reads it (separators, trailing dots and blanks), before any
// look-up; name is empty when the path names no file.
std::string windows_spelling(const std::string& path, std::string& folder, std::string& name) {
    // For example, data\MASTER. gives folder data/, name MASTER and the result data/MASTER.
    std::string unix_path = path;
    for (char& c : unix_path)
        if (c == '\\') c = '/';
    std::size_t slash = unix_path.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : unix_path.substr(0, slash + 1);
    name = slash == std::string::npos ? unix_path : unix_path.substr(slash + 1);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    // A bare "." loses its whole name to the trimming above, so without a folder part the path is
    // returned as given.
    if (name.empty()) return folder.empty() ? unix_path : folder;
    return folder + name;
}

}  // namespace

std::string native_path(const std::string& path) {
    std::string folder, name;
    std::string exact = windows_spelling(path, folder, name);
    if (name.empty()) return exact;
    struct stat st;
    // An exact hit costs one look-up; the folder is scanned only after a miss. The scan compares
    // the last part of the path alone, so the folders before it must already be spelled as on
    // disk.
    if (::stat(exact.c_str(), &st) == 0) return exact;
    std::error_code ec;
    fs::directory_iterator it(to_fs_path(folder.empty() ? std::string(".") : folder), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string candidate = from_fs_path(it->path().filename());
        if (same_name(candidate, name)) return folder + candidate;
    }
    // With no match, or a folder that cannot be read, the caller's spelling stands, and a file
    // created from it gets that name.
    return exact;
}

MSHandle open(const std::string& path, MSDisposition disposition, const OpenOptions& options) {
    int flags = O_CLOEXEC;
    switch (options.access) {
        case Access::Read: flags |= O_RDONLY; break;
        case Access::Write: flags |= O_WRONLY; break;
        case Access::ReadWrite: flags |= O_RDWR; break;
    }
    if (disposition == MS_CREATE_ALWAYS) flags |= O_CREAT | O_TRUNC;
    if (disposition == MS_OPEN_ALWAYS) flags |= O_CREAT;
    // An existing file is opened by its exact spelling first; only when that finds nothing
    // is the folder searched for a name that differs in case. A file that may be created is
    // looked up first, so that it is never created beside one differing in case.
    std::string folder, name;
    std::string target = disposition == MS_OPEN_EXISTING ? windows_spelling(path, folder, name) : native_path(path);
    // A refused share must not empty the file: take the share lock before truncating.
    int fd = ::open(target.c_str(), flags & ~O_TRUNC, 0666);
    // The slower search follows only a missing name; a refusal for another reason, such as
    // permissions, is reported at once.
    if (fd < 0 && errno == ENOENT && disposition == MS_OPEN_EXISTING) {
        target = native_path(path);
        fd = ::open(target.c_str(), flags & ~O_TRUNC, 0666);
    }
    if (fd < 0) return MS_INVALID_HANDLE;
    // Windows' sharing modes, emulated with advisory locks on the open file.
    int lock = options.share == Share::None ? LOCK_EX : LOCK_SH;
    if (::flock(fd, lock | LOCK_NB) != 0) {
        ::close(fd);
        return MS_INVALID_HANDLE;
    }
    if ((flags & O_TRUNC) && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return MS_INVALID_HANDLE;
    }
    // The name disappears at once, while the data lives until the last descriptor is closed. With
    // the Windows flag the file goes when it is closed.
    if (options.delete_on_close) ::unlink(target.c_str());
    return fd;
}

void close(MSHandle& handle) {
    if (handle != MS_INVALID_HANDLE) ::close(handle);
    handle = MS_INVALID_HANDLE;
}

int64_t size(MSHandle handle) {
    struct stat st;
    if (handle == MS_INVALID_HANDLE || ::fstat(handle, &st) != 0) return -1;
    return int64_t(st.st_size);
}

int64_t read_at(MSHandle handle, int64_t offset, void* buffer, std::size_t n) {
    if (handle == MS_INVALID_HANDLE) return -1;
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < n) {
        ssize_t got = ::pread(handle, out + done, n - done, off_t(offset + int64_t(done)));
        if (got < 0) {
            // A signal may interrupt the call before it moves data; the same part is then tried
            // again.
            if (errno == EINTR) continue;
            return -1;
        }
        if (got == 0) break;
        done += std::size_t(got);
    }
    return int64_t(done);
}

bool write_at(MSHandle handle, int64_t offset, const void* buffer, std::size_t n) {
    if (handle == MS_INVALID_HANDLE) return false;
    std::size_t done = 0;
    auto* in = static_cast<const char*>(buffer);
    while (done < n) {
        ssize_t put = ::pwrite(handle, in + done, n - done, off_t(offset + int64_t(done)));
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write without progress counts as failure, since repeating it could loop forever.
        if (put == 0) return false;
        done += std::size_t(put);
    }
    return true;
}

bool truncate(MSHandle handle, int64_t new_size) {
    return handle != MS_INVALID_HANDLE && ::ftruncate(handle, off_t(new_size)) == 0;
}

bool flush(MSHandle handle) { return handle != MS_INVALID_HANDLE && ::fdatasync(handle) == 0; }

bool set_read_only(const std::string& path, bool on) {
    std::string target = native_path(path);
    struct stat st;
    if (::stat(target.c_str(), &st) != 0) return false;
    mode_t mode = st.st_mode & 07777;
    // Setting read-only clears the write bits of owner, group and others; clearing it gives back
    // the owner's alone. Mode 0664 becomes 0444 and then 0644.
    mode = on ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    return ::chmod(target.c_str(), mode) == 0;
}

bool is_read_only(const std::string& path) {
    struct stat st;
    if (::stat(native_path(path).c_str(), &st) != 0) return false;
    return (st.st_mode & 0222) == 0;
}

#endif

bool read_all(MSHandle handle, std::vector<uint8_t>& bytes) {
    bytes.clear();
    int64_t length = size(handle);
    if (length < 0) return false;
    bytes.resize(std::size_t(length));
    int64_t got = read_at(handle, 0, bytes.data(), bytes.size());
    if (got < 0) {
        bytes.clear();
        return false;
    }
    // The file may have shrunk between size and read_at, so the buffer is cut to the bytes that
    // arrived.
    bytes.resize(std::size_t(got));
    return true;
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(to_fs_path(native_path(path)), ec);
}

bool remove(const std::string& path) {
    std::error_code ec;
    return fs::remove(to_fs_path(native_path(path)), ec);
}

bool rename_over(const std::string& from, const std::string& to) {
    std::error_code ec;
    const fs::path source = to_fs_path(native_path(from)), target = to_fs_path(native_path(to));
    fs::rename(source, target, ec);
    if (!ec) return true;
    // Where a rename does not replace a file, the file goes first.
    if (!fs::is_regular_file(target, ec) || !fs::remove(target, ec)) return false;
    fs::rename(source, target, ec);
    return !ec;
}

std::vector<std::string> list_folder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(to_fs_path(native_path(folder)), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // A separate error code lets an entry that cannot be examined be skipped; sharing ec would
        // end the listing there.
        std::error_code type_error;
        if (it->is_regular_file(type_error)) names.push_back(from_fs_path(it->path().filename()));
    }
    return names;
}

bool remove_folder(const std::string& folder) {
    std::error_code ec;
    // The library call refuses a folder that still has entries, so the files must be deleted
    // first.
    return fs::remove(to_fs_path(native_path(folder)), ec);
}

}  // namespace msfile
